/*
 * Checks note editing rules on plain model values, with no processor: snapping to an equal
 * division of the octave, choosing the clip pass for a new note, resolving same-pitch overlaps and
 * comparing bent pitches. Snapping changes the note it is given, while the planning calls return a
 * plan whose ids and lengths are compared with the expected ones. The last test is separate and
 * asks which thread holds a note lock.
 */
#include "editing/EdoGrid.h"
#include "editing/NoteLoopRegeneration.h"
#include "editing/NoteOverlaps.h"
#include "editing/ScopedNoteLock.h"

#include "model/ClipLoopPasses.h"

#include <gtest/gtest.h>

#include <thread>

namespace ed = Sonvale::editing;

namespace
{
Sonvale::Note note (int id, int midi, float start, float length, int track = 0)
{
    Sonvale::Note n;
    n.id = id;
    n.midiNote = midi;
    n.startBeat = start;
    n.lengthBeats = length;
    n.trackId = track;
    return n;
}

Sonvale::Clip midiClip (int id, float start, float length, int loopCount = 1, float loopStart = 0.0f, float loopLength = 0.0f)
{
    Sonvale::Clip c;
    c.id = id;
    c.kind = Sonvale::Clip::kindMidi;
    c.startBeat = start;
    c.lengthBeats = length;
    c.loopCount = loopCount;
    c.loopStartBeat = loopStart;
    c.loopLengthBeats = loopLength;
    return c;
}
} // namespace

// Steps count from key 69. In 24 steps, key 60 plus 20 cents lies at -8.8 * 2 = -17.6, which
// rounds to -18, exactly key 60. In 19 steps, key 60 lies at -14.25 and goes to -14, or key
// 60.158, hence the 15.79 cents.
TEST (EdoGrid, SnapsStepsAndMicroOffsets)
{
    auto n = note (1, 60, 0, 1);
    n.centsOffset = 20.0f;
    ed::applyEdoGridSnapToNote (n, 24);
    EXPECT_EQ (n.edoStep, -18);
    EXPECT_EQ (n.midiNote, 60);
    EXPECT_NEAR (n.centsOffset, 0.0f, 1e-3);
    EXPECT_EQ (n.edoMicroCents, 0.0f);

    n = note (1, 60, 0, 1);
    ed::applyEdoGridSnapToNote (n, 19);
    EXPECT_EQ (n.edoStep, -14);
    EXPECT_EQ (n.midiNote, 60);
    EXPECT_NEAR (n.centsOffset, 15.79f, 0.01f);

    ed::setNoteToEdoStepValue (n, 0, 19);
    EXPECT_EQ (n.midiNote, 69);
    EXPECT_NEAR (n.centsOffset, 0.0f, 1e-3);
    ed::setNoteToEdoStepValue (n, 19, 19);
    EXPECT_EQ (n.midiNote, 81);
    EXPECT_NEAR (n.centsOffset, 0.0f, 1e-3);

    n = note (1, 69, 0, 1);
    // The offset is limited to half a step: a step of 31 is 1200 / 31, about 38.71 cents, so 100
    // is cut to 19.35 and the step itself stays 0.
    ed::setNoteEdoMicroCentsValue (n, 100.0f, 31);
    EXPECT_NEAR (n.edoMicroCents, 600.0f / 31.0f, 1e-3); // about 19.35
    EXPECT_EQ (n.edoStep, 0);
    EXPECT_EQ (n.midiNote, 69);
    EXPECT_NEAR (n.centsOffset, 19.35f, 0.01f);

    // Far below the key range: key 0, cents from the unclamped nearest key.
    ed::setNoteToEdoStepValue (n, -300, 19);
    EXPECT_EQ (n.midiNote, 0);
    // Here x is about -120.47 and its nearest key -120, so the cents are about -47.37 even though
    // the stored key is held at 0.
    const float x = 69.0f + 12.0f * (-300.0f / 19.0f);
    EXPECT_NEAR (n.centsOffset, (x - std::round (x)) * 100.0f, 0.01f);
}

TEST (NoteOverlaps, ClipTargetingTable)
{
    Sonvale::Track t (1);
    t.clips.push_back (midiClip (1, 0.0f, 8.0f));
    t.clips.push_back (midiClip (2, 4.0f, 8.0f)); // overlaps the first; later in the list wins
    Sonvale::Clip audio = midiClip (3, 20.0f, 4.0f);
    audio.kind = Sonvale::Clip::kindAudio;
    t.clips.push_back (audio);
    t.clips.push_back (midiClip (4, 30.0f, 12.0f, 3, 0.0f, 4.0f)); // three passes of 4 beats

    struct Case
    {
        float start, length;
        bool inClip;
        int clipId, pass;
        float localStart, localLength, clipLength;
    };
    // Clip 2 starts at 4, so a note at 11.5 has local start 7.5 and, with 2 beats, stretches the
    // clip to 9.5. Clip 4's passes start at 30, 34 and 38: beat 35 is local 1 in pass 1, and a
    // note at local 3.5 can last at most 12 - 3.5 = 8.5. Rows outside a clip leave the remaining
    // fields at zero, and the loop doesn't read them.
    const Case cases[] = {
        { 1.0f, 1.0f, true, 1, 0, 1.0f, 1.0f, 8.0f },
        { 5.0f, 1.0f, true, 2, 0, 1.0f, 1.0f, 8.0f },
        { 11.5f, 2.0f, true, 2, 0, 7.5f, 2.0f, 9.5f },  // grows the single-pass clip
        { 12.0f, 1.0f, false, 0, 0, 0, 0, 0 },          // the end of a pass is outside it
        { 21.0f, 1.0f, false, 0, 0, 0, 0, 0 },          // audio clips take no notes
        { 35.0f, 1.0f, true, 4, 1, 1.0f, 1.0f, 12.0f },
        { 33.5f, 10.0f, true, 4, 0, 3.5f, 8.5f, 12.0f }, // shortened to N - R in a looped clip
        { 38.0f, 0.0f, true, 4, 2, 0.0f, 0.25f, 12.0f }, // zero length gets a quarter beat
        { 30.0f, 1.0f, true, 4, 0, 0.0f, 1.0f, 12.0f },  // a pass's start is inside it
        { 42.0f, 1.0f, false, 0, 0, 0, 0, 0 },
    };
    for (const auto& c : cases)
    {
        const auto plan = ed::planClipInsertByStart (t, c.start, c.length);
        ASSERT_EQ (plan.has_value(), c.inClip) << "start " << c.start;
        if (! plan)
            continue;
        EXPECT_EQ (t.clips[plan->clipIndex].id, c.clipId) << c.start;
        EXPECT_EQ (plan->repeatIndex, c.pass) << c.start;
        EXPECT_NEAR (plan->localStart, c.localStart, 1e-4) << c.start;
        EXPECT_NEAR (plan->localLength, c.localLength, 1e-4) << c.start;
        EXPECT_NEAR (plan->clipLength, c.clipLength, 1e-4) << c.start;
    }

    // A loop region reaching the clip's end grows with it.
    Sonvale::Track looped (1);
    // The loop region covers 4 to 8. The note below ends at 9.5, so the clip grows to 9.5 and the
    // region to 9.5 - 4 = 5.5.
    looped.clips.push_back (midiClip (7, 0.0f, 8.0f, 2, 4.0f, 4.0f));
    looped.clips.back().lengthBeats = 8.0f;
    const auto passes = Sonvale::getClipLoopPasses (looped.clips.back());
    ASSERT_EQ (passes.size(), 1u);
    const auto plan = ed::planClipInsertByStart (looped, 7.5f, 2.0f);
    ASSERT_TRUE (plan);
    EXPECT_NEAR (plan->clipLength, 9.5f, 1e-4);
    EXPECT_NEAR (plan->loopLength, 5.5f, 1e-4);
}

// Note 1 covers beats 2 to 4. Note 2 shares its start and is deleted, and note 3 began earlier, so
// it is cut to end at 2. Note 5 has another pitch and note 6 another track, so neither appears in
// the plan.
TEST (NoteOverlaps, EditedNoteWinsAgainstSamePitchNotes)
{
    std::vector<Sonvale::Note> notes { note (1, 60, 2.0f, 2.0f), note (2, 60, 2.0f, 1.0f), note (3, 60, 0.0f, 3.0f),
                                       note (4, 60, 3.0f, 2.0f), note (5, 61, 2.0f, 1.0f), note (6, 60, 2.5f, 1.0f, 1),
                                       note (7, 60, 3.5f, 1.0f) };
    notes[6].loopId = 1;
    notes[6].loopIteration = 1; // a loop repeat: never touched
    const auto plan = ed::planNoteOverlaps (notes, 1, { 4 });
    EXPECT_EQ (plan.deleteIds, (std::vector<int32_t> { 2 }));
    ASSERT_EQ (plan.cuts.size(), 1u);
    EXPECT_EQ (plan.cuts[0].first, 3);
    EXPECT_FLOAT_EQ (plan.cuts[0].second, 2.0f);
    EXPECT_FALSE (plan.editedLength); // note 4 is protected, note 7 a repeat

    // With note 4 no longer protected, the edited note gives way and ends where that one starts,
    // at 3 - 2 = 1 beat.
    const auto shortened = ed::planNoteOverlaps (notes, 1, {});
    ASSERT_TRUE (shortened.editedLength);
    EXPECT_FLOAT_EQ (*shortened.editedLength, 1.0f);
    EXPECT_TRUE (ed::planNoteOverlaps (notes, 99, {}).deleteIds.empty());
}

// Both notes have the same key and span, so the bend alone keeps them apart: 0.6 semitones
// throughout is enough, but falling to 0 at the end is not. A note without length never counts as
// apart.
TEST (NoteOverlaps, BendsHalfASemitoneApartDoNotCollide)
{
    auto a = note (1, 60, 0.0f, 2.0f);
    auto b = note (2, 60, 0.0f, 2.0f);
    Sonvale::PitchBendPoint p0, p1;
    p0.pos = 0.0f;
    p0.semi = 0.6f;
    p1.pos = 1.0f;
    p1.semi = 0.6f;
    b.pitchBendPoints = { p0, p1 };
    EXPECT_TRUE (ed::bentPitchesStayApart (a, b));
    b.pitchBendPoints[1].semi = 0.0f; // converges at the end
    EXPECT_FALSE (ed::bentPitchesStayApart (a, b));
    a.lengthBeats = 0.0f;
    EXPECT_FALSE (ed::bentPitchesStayApart (a, b));
}

TEST (ScopedNoteLockConcurrency, KnowsWhichThreadHoldsIt)
{
    juce::SpinLock lock;
    EXPECT_FALSE (ed::ScopedNoteLock::isHeldByCurrentThread (lock));
    {
        ed::ScopedNoteLock held (lock);
        EXPECT_TRUE (ed::ScopedNoteLock::isHeldByCurrentThread (lock));
        held.release();
        EXPECT_FALSE (ed::ScopedNoteLock::isHeldByCurrentThread (lock));
        // A second release must do nothing, and so must the destructor after it.
        held.release();
    }
    // Starts as true so that the final check passes just if the thread ran and wrote false. The
    // join comes before the read, so the plain bool is not shared between running threads.
    bool otherThreadSees = true;
    ed::ScopedNoteLock held (lock);
    std::thread t ([&] { otherThreadSees = ed::ScopedNoteLock::isHeldByCurrentThread (lock); });
    t.join();
    EXPECT_FALSE (otherThreadSees);
}
