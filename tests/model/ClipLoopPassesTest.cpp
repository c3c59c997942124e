/*
 * Clips with different loop settings are cut into passes, and each pass is checked for where it
 * lies on the timeline and which source beats it plays. Those passes are then fed to the rule that
 * decides whether a note sounds in a pass and over which range. A last test cuts one note down to
 * a segment and checks the data that has to move with it. The tests share only the clip builder
 * and no state.
 */
#include "model/ClipLoopPasses.h"

#include <gtest/gtest.h>


namespace
{
using Sonvale::Clip;

// The loop start counts from the clip's own start, not from the timeline. Fields not set here keep
// the defaults of Clip, the loop event mode among them.
Clip loopedClip (float start, float length, int loopCount, float loopStart, float loopLength)
{
    Clip clip;
    clip.startBeat = start;
    clip.lengthBeats = length;
    clip.loopCount = loopCount;
    clip.loopStartBeat = loopStart;
    clip.loopLengthBeats = loopLength;
    return clip;
}

// Timeline beats are absolute and source beats count from the clip's start: an unlooped clip at
// beat 1, 4 long, gives 1 to 5 against 0 to 4.
struct PassRow
{
    float timelineStart, timelineEnd, sourceStart, sourceEnd;
};

struct PassCase
{
    const char* name;
    Clip clip;
    std::vector<PassRow> expected;
};

TEST (ClipLoopPasses, PassTable)
{
    // The first pass plays from source 0 to the loop's end, and later ones only the window. With a
    // clip at 16, 8 long, and window 2 to 4, the first pass takes 16 to 20 and two more of 2 beats
    // reach 24, though the loop count is 2.
    const PassCase cases[] = {
        { "window reaching the end is one pass", loopedClip (0, 8, 2, 2, 0), { { 0, 8, 0, 8 } } },
        { "loop shorter than the clip, partial last pass",
          loopedClip (0, 10, 4, 0, 4),
          { { 0, 4, 0, 4 }, { 4, 8, 0, 4 }, { 8, 10, 0, 2 } } },
        { "loop count only switches looping on",
          loopedClip (16, 8, 2, 2, 2),
          { { 16, 20, 0, 4 }, { 20, 22, 2, 4 }, { 22, 24, 2, 4 } } },
        { "negative loop start loops from the clip start",
          loopedClip (0, 4, 2, -3, 2),
          { { 0, 2, 0, 2 }, { 2, 4, 0, 2 } } },
        { "loop count 1 ignores the loop region", loopedClip (1, 4, 1, 1, 1), { { 1, 5, 0, 4 } } },
        { "loop count 0 ignores the loop region", loopedClip (1, 4, 0, 1, 1), { { 1, 5, 0, 4 } } },
        { "zero-length clip has no passes", loopedClip (0, 0, 4, 0, 1), {} },
    };

    for (const auto& c : cases)
    {
        const auto passes = Sonvale::getClipLoopPasses (c.clip);
        // The sizes must agree before the loop below indexes the expected rows by pass.
        ASSERT_EQ (passes.size(), c.expected.size()) << c.name;
        for (std::size_t i = 0; i < passes.size(); ++i)
        {
            EXPECT_EQ (passes[i].repeatIndex, static_cast<int> (i)) << c.name;
            EXPECT_EQ (passes[i].firstPass, i == 0) << c.name;
            EXPECT_FLOAT_EQ (passes[i].timelineStartBeat, c.expected[i].timelineStart) << c.name << " pass " << i;
            EXPECT_FLOAT_EQ (passes[i].timelineEndBeat, c.expected[i].timelineEnd) << c.name << " pass " << i;
            EXPECT_FLOAT_EQ (passes[i].sourceStartBeat, c.expected[i].sourceStart) << c.name << " pass " << i;
            EXPECT_FLOAT_EQ (passes[i].sourceEndBeat, c.expected[i].sourceEnd) << c.name << " pass " << i;
        }
    }
}

TEST (ClipLoopPasses, TinyLoopLengthBecomesOneThousandth)
{
    const auto window = Sonvale::computeEffectiveLoopWindow (1.0f, 0.0f, 0.0005f);
    EXPECT_FLOAT_EQ (window.loopLen, 0.001f);
    // At 0.001 a pass, 0.01 beats hold about ten passes; asking for nine leaves room for rounding.
    // A length left at 0.0005 would fail the check on the second pass.
    const auto passes = Sonvale::getClipLoopPasses (loopedClip (0, 0.01f, 2, 0, 0.0005f));
    ASSERT_GE (passes.size(), 9u);
    EXPECT_NEAR (passes[1].sourceEndBeat - passes[1].sourceStartBeat, 0.001f, 1e-6f);
}

TEST (ClipLoopPasses, PathologicalClipStopsAtThePassCap)
{
    // Unbounded, 100000 beats at 0.001 each would be a hundred million passes. The lower bound of
    // 1000 shows that the cap does not cut in too early.
    const auto passes = Sonvale::getClipLoopPasses (loopedClip (0, 100000.0f, 2, 0, 0.001f));
    EXPECT_LE (passes.size(), static_cast<std::size_t> (Sonvale::maxClipLoopPasses));
    EXPECT_GT (passes.size(), 1000u);
    for (std::size_t i = 1; i < passes.size(); ++i)
        ASSERT_GT (passes[i].timelineStartBeat, passes[i - 1].timelineStartBeat - 0.002f);
    // Far out, single precision no longer advances by 0.001: the loop must end
    // rather than spin (a hang would be caught by the test time-out).
    const auto stalled = Sonvale::getClipLoopPasses (loopedClip (40000.0f, 100000.0f, 2, 0, 0.001f));
    // Near 40000 neighbouring floats lie 1/256 apart, so adding 0.001 rounds back to the same
    // beat.
    EXPECT_LE (stalled.size(), static_cast<std::size_t> (Sonvale::maxClipLoopPasses));
}

// The start and end are compared only where the note is present, so the zeros in the other rows
// carry no meaning.
struct WindowCase
{
    Clip::LoopEventMode mode;
    int pass;
    bool present;
    float start, end;
};

TEST (ClipLoopPasses, PassWindowRuleInBothModes)
{
    // Clip 8 long, window [2, 4): passes [0,4), [2,4), [2,4). Note 1..5.
    for (const auto& c : { WindowCase { Clip::LoopEventMode::StartsOnly, 0, true, 1, 5 },
                           WindowCase { Clip::LoopEventMode::StartsOnly, 1, false, 0, 0 },
                           WindowCase { Clip::LoopEventMode::StartsOnly, 2, false, 0, 0 },
                           WindowCase { Clip::LoopEventMode::WindowOverlap, 0, true, 1, 5 },
                           WindowCase { Clip::LoopEventMode::WindowOverlap, 1, true, 2, 4 },
                           WindowCase { Clip::LoopEventMode::WindowOverlap, 2, true, 2, 4 } })
    {
        auto clip = loopedClip (0, 8, 2, 2, 2);
        clip.loopEventMode = c.mode;
        const auto passes = Sonvale::getClipLoopPasses (clip);
        ASSERT_EQ (passes.size(), 3u);
        Sonvale::ClipLoopPassNoteRange range;
        // The note starts at 1 and is 4 long. By its start it belongs to the first pass alone, and
        // there it keeps its end at 5, past the pass's end at 4. By overlap it also sounds in
        // later passes, cut to the window 2 to 4.
        const bool present = Sonvale::clipNoteRangeInPass (clip, passes[static_cast<std::size_t> (c.pass)], 1.0f, 4.0f, range);
        EXPECT_EQ (present, c.present) << "mode " << static_cast<int> (c.mode) << " pass " << c.pass;
        if (present)
        {
            EXPECT_FLOAT_EQ (range.startBeat, c.start);
            EXPECT_FLOAT_EQ (range.endBeat, c.end);
        }
    }

    auto clip = loopedClip (0, 8, 2, 2, 2);
    Sonvale::ClipLoopPassNoteRange range;
    EXPECT_FALSE (Sonvale::clipNoteRangeInPass (clip, Sonvale::getClipLoopPasses (clip)[0], 1.0f, 0.0f, range))
        << "a zero-length note never sounds";
}

TEST (ClipLoopPasses, RebasingCutsCurvesAndSampleData)
{
    Sonvale::ClipNote note;
    note.startBeat = 2.0f;
    note.lengthBeats = 4.0f;
    Sonvale::PitchBendPoint a, b;
    a.pos = 0.25f;
    a.semi = 1.0f;
    b.pos = 0.75f;
    b.semi = 2.0f;
    note.pitchBendPoints = { a, b };
    note.editDetails().userPitchOverrides = { { 0.1f, 220.0f, false }, { 0.9f, 330.0f, true } };
    note.editDetails().warpMarkers = { { 0.0f, 0.5f }, { 1.5f, 3.0f } };
    note.editDetails().blobGainEnvelopes = { { { 1.0f, 0.5f }, { 3.0f, 0.8f } }, { { 0.5f, 1.0f } } };
    note.fadeInBeats = 3.0f;
    note.editDetails().originalSliceDurationSec = 8.0;
    note.editDetails().sampleOffsetSec = 1.0;
    note.editDetails().sampleSyncBeats = 4.0f;

    auto whole = note;
    // The segment starts 0.00005 beats late, close enough to count as the whole note, so no
    // position is rescaled.
    Sonvale::rebaseClipLoopSegmentNoteData (whole, 2.0f, 4.0f, { 2.00005f, 6.0f });
    EXPECT_EQ (whole.pitchBendPoints.size(), 2u) << "the whole note is left untouched";
    EXPECT_FLOAT_EQ (whole.pitchBendPoints[0].pos, 0.25f);

    auto half = note;
    // Half the note is cut away. The bend at 0.75 lay 3 beats in; less the 2 cut it is 1 beat into
    // a segment of 2, so 0.5. The override at 0.9 goes to 0.8 the same way, and points before the
    // cut are dropped.
    Sonvale::rebaseClipLoopSegmentNoteData (half, 2.0f, 4.0f, { 4.0f, 6.0f });
    ASSERT_EQ (half.pitchBendPoints.size(), 1u);
    EXPECT_FLOAT_EQ (half.pitchBendPoints[0].pos, 0.5f);
    EXPECT_FLOAT_EQ (half.pitchBendPoints[0].semi, 2.0f);
    ASSERT_EQ (half.details().userPitchOverrides.size(), 1u);
    EXPECT_NEAR (half.details().userPitchOverrides[0].p, 0.8f, 1e-6f);
    EXPECT_TRUE (half.details().userPitchOverrides[0].frozen);
    ASSERT_EQ (half.details().warpMarkers.size(), 1u);
    EXPECT_FLOAT_EQ (half.details().warpMarkers[0].beatPos, 1.0f);
    ASSERT_EQ (half.details().blobGainEnvelopes.size(), 2u);
    ASSERT_EQ (half.details().blobGainEnvelopes[0].size(), 1u);
    EXPECT_FLOAT_EQ (half.details().blobGainEnvelopes[0][0].first, 1.0f);
    // An envelope that loses all its points stays as an empty one, so the others keep their index.
    EXPECT_TRUE (half.details().blobGainEnvelopes[1].empty());
    EXPECT_FLOAT_EQ (half.fadeInBeats, 2.0f);
    // Eight seconds over 4 beats is 2 seconds a beat: cutting 2 beats moves the offset from 1 to 5
    // and leaves 4 seconds.
    EXPECT_DOUBLE_EQ (half.details().sampleOffsetSec, 5.0);
    EXPECT_DOUBLE_EQ (half.details().originalSliceDurationSec, 4.0);
    EXPECT_FLOAT_EQ (half.details().sampleSyncBeats, 2.0f);
}
} // namespace
