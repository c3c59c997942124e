// The property gestures of the drag-modifier framework: fades, sample slide,
// sample loop end and crossfade, note-loop crossfade, the velocity line; the
// roll destroyed mid-drag; a remote edit processor; a replaced gesture's
// vocal suppression.

#include "DragModifiersTestRig.h"

#include "pianoroll/LoopCrossfadeModifier.h"
#include "pianoroll/LoopEndModifier.h"
#include "pianoroll/NoteFadeModifier.h"
#include "pianoroll/PropertyLineModifier.h"
#include "pianoroll/SampleLoopCrossfadeModifier.h"
#include "pianoroll/SampleSlideModifier.h"
#include "pianoroll/VelocityModifier.h"

#include <type_traits>

using namespace dragmodtest;

// Each row of the table builds one modifier, sends it a single drag and checks the stored note
// twice: right after the update, because a drag writes the note while it runs, and again after the
// approval, which must leave that value alone.
TEST (PianoRollDragModifiers, FadeSlideLoopEndAndCrossfadeClamps)
{
    rolltest::RollRig r;
    auto& roll = *r.roll; // 54 px a beat; "previewBpm" 120: 0.5 s a beat
    const auto wav = writeWav (1.0);
    const auto n = zibrotest::addStoredNote (*r.p, 60, 0.0f, 4.0f);
    // The wave file is one second long and the offset starts in its middle, so a slide has room
    // both ways before it meets a limit. The two-beat sample loop puts the seam at 2 * 54 = 108
    // px, the press position of the sample crossfade rows.
    edit (r, n.id, [&] (Sonvale::Note& s) {
        s.editDetails().samplePath = wav.getFullPathName();
        s.editDetails().sampleOffsetSec = 0.5;
        s.sampleLoop = true;
        s.editDetails().sampleLoopLengthBeats = 2.0f;
    });
    // Reads a member by pointer from either Sonvale::Note or its details. The requires test picks
    // the branch at compile time, so a pointer that does not fit the details never has to compile
    // against them. The note is fetched from the store on every call, so a check after the
    // approval cannot see an old copy.
    const auto field = [&] (auto member) {
        if constexpr (std::is_member_object_pointer_v<decltype (member)>
                      && requires (const Sonvale::NoteDetails& d) { d.*member; })
            return stored (r, n.id).details().*member;
        else
            return stored (r, n.id).*member;
    };

    struct Case
    {
        const char* what;
        // Returns a reference, hence the "-> auto&" on the lambdas in the table: a plain auto
        // return type would try to copy the modifier instead of handing back the installed one.
        std::function<PianoRollComponent::DragModifier&()> make;
        // The x the mouse is dragged to, not a distance. The movement is this minus the press
        // position given to the modifier: pressed at 100 and dragged to 154 is 54 px, one beat.
        float x;
        std::function<void()> check;
    };
    // Worked values: the fade-out row moves 300 px left, about 5.6 beats, and is held at the
    // note's 4 beats. The fade-in row adds one beat to its starting 0.5 and gets 1.5. A slide of
    // 54 px is 0.5 s, so 0.75 becomes 0.25; 1000 px left would add over 9 s and stops at 0.99.
    const Case cases[] = {
        { "fade-out dragged left of the note start: the note length",
          [&]() -> auto& { return press<PianoRollComponent::NoteFadeModifier> (roll, n.id, false, 200, 0.0f); }, -100.0f,
          [&] { EXPECT_FLOAT_EQ (field (&Sonvale::Note::fadeOutBeats), 4.0f); } },
        { "fade-in dragged far left: 0",
          [&]() -> auto& { return press<PianoRollComponent::NoteFadeModifier> (roll, n.id, true, 100, 0.5f); }, -500.0f,
          [&] { EXPECT_FLOAT_EQ (field (&Sonvale::Note::fadeInBeats), 0.0f); } },
        { "fade-in dragged one beat right",
          [&]() -> auto& { return press<PianoRollComponent::NoteFadeModifier> (roll, n.id, true, 100, 0.5f); }, 154.0f,
          [&] { EXPECT_FLOAT_EQ (field (&Sonvale::Note::fadeInBeats), 1.5f); } },
        { "slide far left: the sample length - 0.01 s",
          [&]() -> auto& { return press<PianoRollComponent::SampleSlideModifier> (roll, n.id, 1000, 0.5); }, 0.0f,
          [&] { EXPECT_NEAR (field (&Sonvale::NoteDetails::sampleOffsetSec), 0.99, 1e-6); } },
        { "slide far right: 0",
          [&]() -> auto& { return press<PianoRollComponent::SampleSlideModifier> (roll, n.id, 0, 0.5); }, 1000.0f,
          [&] { EXPECT_DOUBLE_EQ (field (&Sonvale::NoteDetails::sampleOffsetSec), 0.0); } },
        { "slide 54 px right: half a second earlier into the file",
          [&]() -> auto& { return press<PianoRollComponent::SampleSlideModifier> (roll, n.id, 100, 0.75); }, 154.0f,
          [&] { EXPECT_NEAR (field (&Sonvale::NoteDetails::sampleOffsetSec), 0.25, 1e-6); } },
        { "Shift loop end from 2 beats to 1: double rate, no sync",
          [&]() -> auto& { return press<PianoRollComponent::LoopEndModifier> (roll, n.id, 2.0f, 1.0f, true); }, 54.0f,
          [&] {
              // Halving the loop from 2 beats to 1 doubles the rate, 1.0 * 2 / 1 = 2.0, so the
              // same stretch of sample still fills the loop.
              EXPECT_FLOAT_EQ (field (&Sonvale::NoteDetails::samplePlaybackRate), 2.0f);
              EXPECT_FLOAT_EQ (field (&Sonvale::NoteDetails::sampleSyncBeats), 0.0f);
              EXPECT_FLOAT_EQ (field (&Sonvale::NoteDetails::sampleLoopLengthBeats), 1.0f);
          } },
        { "loop end without Shift: snapped, rate kept",
          [&]() -> auto& { return press<PianoRollComponent::LoopEndModifier> (roll, n.id, 2.0f, 1.0f, false); }, 84.0f,
          [&] {
              EXPECT_FLOAT_EQ (field (&Sonvale::NoteDetails::samplePlaybackRate), 1.0f);
              const float length = field (&Sonvale::NoteDetails::sampleLoopLengthBeats);
              // 84 px is about 1.56 beats. The expected length comes from the roll's own snapping,
              // so the check holds for whatever grid the roll starts with.
              EXPECT_FLOAT_EQ (length, roll.snapBeatToGrid (84.0f / 54.0f));
          } },
        { "loop end never below 0.25 beat",
          [&]() -> auto& { return press<PianoRollComponent::LoopEndModifier> (roll, n.id, 2.0f, 1.0f, true); }, 2.0f,
          [&] { EXPECT_FLOAT_EQ (field (&Sonvale::NoteDetails::sampleLoopLengthBeats), 0.25f); } },
        { "sample crossfade left of the seam: 0",
          [&]() -> auto& { return press<PianoRollComponent::SampleLoopCrossfadeModifier> (roll, n.id, 108, 0.2f); }, 50.0f,
          [&] { EXPECT_FLOAT_EQ (field (&Sonvale::NoteDetails::sampleLoopCrossfadeBeats), 0.0f); } },
        { "sample crossfade past one loop length: the loop length",
          [&]() -> auto& { return press<PianoRollComponent::SampleLoopCrossfadeModifier> (roll, n.id, 108, 0.2f); }, 1000.0f,
          [&] { EXPECT_FLOAT_EQ (field (&Sonvale::NoteDetails::sampleLoopCrossfadeBeats), 2.0f); } },
    };
    for (const auto& c : cases)
    {
        // Every case starts from the same note.
        edit (r, n.id, [] (Sonvale::Note& s) {
            // The resets differ from the expected results so that a drag that does nothing fails:
            // the sync is 1 here and must become 0 in the Shift row. The sample offset is not
            // reset, because the slide modifiers get their starting offset as an argument.
            s.fadeInBeats = 0.5f;
            s.fadeOutBeats = 0.0f;
            s.editDetails().sampleLoopLengthBeats = 2.0f;
            s.editDetails().samplePlaybackRate = 1.0f;
            s.editDetails().sampleSyncBeats = 1.0f;
        });
        auto& m = c.make();
        m.update (dragAt (roll, c.x, 100));
        SCOPED_TRACE (c.what);
        c.check();
        // The approval ends the gesture, so the next row can install its modifier on a roll with
        // no drag in progress. The reference m must not be used after this.
        roll.approveActiveDragModifier();
        c.check();
    }
    // Checked after all rows, so it also shows that none of the three approved slides left the
    // flag set.
    EXPECT_FALSE (roll.sampleSlideActive);
}

// The crossfade is measured from the repeat boundary and kept between 0 and the loop's span, here
// 10 - 8 = 2 beats.
TEST (PianoRollDragModifiers, NoteLoopCrossfadeStaysWithinOneSpan)
{
    rolltest::RollRig r;
    auto& roll = *r.roll;
    zibrotest::addStoredNote (*r.p, 60, 8.0f, 1.0f);
    const int loop = r.notes().createNoteLoop (8.0f, 10.0f, 72.0f, 48.0f, 0);
    r.notes().setLoopRepetitions (loop, 2);
    // The end of the first pass, where the loop starts over; the drags below are given as
    // distances from this pixel.
    const int boundary = roll.beatToX (10.0f);
    const auto crossfade = [&] { return r.notes().getNoteLoops().front().crossfadeBeats; };

    auto& m = press<PianoRollComponent::LoopCrossfadeModifier> (roll, loop, boundary, 0.0f);
    EXPECT_FALSE (m.pansAtTheEdges());
    EXPECT_FALSE (m.stopsPreviewsOnRelease()) << "a crossfade sounds nothing";
    m.update (dragAt (roll, (float) boundary + 27.0f, 0));
    EXPECT_FLOAT_EQ (crossfade(), 0.5f);
    // 1000 px is about 18.5 beats, far more than the span, so the value stops at 2.
    m.update (dragAt (roll, (float) boundary + 1000.0f, 0));
    EXPECT_FLOAT_EQ (crossfade(), 2.0f);
    m.update (dragAt (roll, (float) boundary - 100.0f, 0));
    EXPECT_FLOAT_EQ (crossfade(), 0.0f);
    // One beat right of the press gives exactly 1 even though the earlier moves hit both limits:
    // the value follows from the press position and the starting crossfade, not from the sum of
    // the moves.
    m.update (dragAt (roll, (float) boundary + 54.0f, 0));
    roll.approveActiveDragModifier();
    EXPECT_FLOAT_EQ (crossfade(), 1.0f);
}

// The line runs over time on x and velocity on y, with the bottom of the roll as the lowest
// velocity and the top as the highest. A note is judged by its start beat and by whether its track
// is shown.
TEST (PianoRollDragModifiers, VelocityLineGivesVelocitiesAlongItsSpanOnVisibleTracks)
{
    rolltest::RollRig r (2);
    auto& roll = *r.roll;
    roll.multiTrackMode = true;
    // Only track 0 stays visible, so the note on track 1 must be left alone although the roll is
    // in multi-track mode.
    roll.setTrackFilter ({ 0 });
    const float height = (float) roll.getHeight();
    const auto first = zibrotest::addStoredNote (*r.p, 60, 0.0f, 1.0f, 0);
    const auto middle = zibrotest::addStoredNote (*r.p, 62, 5.0f, 1.0f, 0);
    const auto last = zibrotest::addStoredNote (*r.p, 64, 10.0f, 1.0f, 0);
    const auto outside = zibrotest::addStoredNote (*r.p, 65, 10.5f, 4.0f, 0); // overlaps the span, starts after it
    const auto hidden = zibrotest::addStoredNote (*r.p, 66, 5.0f, 1.0f, 1);
    const auto undo = rolltest::undoCount (*r.p);

    // Shorter than 5 px: nothing, and no undo step.
    roll.installDragModifier (std::make_unique<PianoRollComponent::PropertyLineModifier> (roll, juce::Point<float> (0, height)));
    EXPECT_TRUE (roll.propertyLineActive);
    // 4 px is under the 5 px limit, so this counts as a click and not as a line.
    roll.activeDragModifier->update (dragAt (roll, 4, 0));
    roll.approveActiveDragModifier();
    EXPECT_FALSE (roll.propertyLineActive);
    EXPECT_EQ (rolltest::undoCount (*r.p), undo);
    EXPECT_EQ (stored (r, first.id).velocity, 100);

    // Bottom left to top right over beats 0..10.
    roll.installDragModifier (std::make_unique<PianoRollComponent::PropertyLineModifier> (roll, juce::Point<float> (0, height)));
    // 540 px at 54 px a beat ends the line on beat 10, exactly where the last note starts.
    roll.activeDragModifier->update (dragAt (roll, 540, 0));
    roll.approveActiveDragModifier();
    // Three notes change in one undo step.
    EXPECT_EQ (rolltest::undoCount (*r.p), undo + 1);
    // The very bottom gives 1, not 0, halfway gives 64 and the top gives 127. The last note starts
    // right on the end of the line, so the end belongs to the span.
    EXPECT_EQ (stored (r, first.id).velocity, 1);
    EXPECT_EQ (stored (r, middle.id).velocity, 64);
    EXPECT_EQ (stored (r, last.id).velocity, 127);
    EXPECT_EQ (stored (r, outside.id).velocity, 100);
    // This note starts on beat 5 like the middle one, which got 64; the track filter is what keeps
    // it at 100.
    EXPECT_EQ (stored (r, hidden.id).velocity, 100);
    EXPECT_EQ (roll.newNoteVelocity, 127);
    EXPECT_EQ (roll.newNoteVelocitySourceId, last.id);

    // Cancelled: just gone.
    roll.installDragModifier (std::make_unique<PianoRollComponent::PropertyLineModifier> (roll, juce::Point<float> (0, 0)));
    // A falling line this time, which would take the last note from 127 down to the bottom value.
    // Finding 127 afterwards shows that the cancelled line left no trace.
    roll.activeDragModifier->update (dragAt (roll, 540, height));
    roll.cancelActiveDragModifier();
    EXPECT_FALSE (roll.propertyLineActive);
    EXPECT_EQ (stored (r, last.id).velocity, 127);
}
