/*
 * Pins down how a single note behaves: its default values, what copying and moving do to the lists
 * it owns, and the numbers its fade, vibrato and sample-rate calculations return. Part of a note
 * sits behind details() for reading and editDetails() for writing, and the copy and move tests
 * check both that part and the bend points held directly in the note. The calculations are driven
 * by tables of cases, each row giving the inputs and the expected result.
 */
#include "model/Note.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace
{
using Sonvale::Note;

// The floats are compared exactly, which works because every default here is a whole number that a
// float holds without rounding.
TEST (NoteRecord, Defaults)
{
    const Note n;
    EXPECT_EQ (n.id, 0);
    EXPECT_EQ (n.midiNote, 60);
    EXPECT_EQ (n.startBeat, 0.0f);
    EXPECT_FALSE (n.hasSwingBase);
    EXPECT_EQ (n.lengthBeats, 1.0f);
    EXPECT_EQ (n.velocity, 100);
    EXPECT_EQ (n.pan, 64);
    EXPECT_EQ (n.expression, 127);
    EXPECT_EQ (n.trackId, 0);
    EXPECT_EQ (n.edoStep, std::numeric_limits<int32_t>::min());
    EXPECT_EQ (n.rootPathSplitGroupId, -1);
    EXPECT_EQ (n.details().portaLengthMs, -1.0f);
    EXPECT_EQ (n.details().portaStartMs, -1.0f);
    EXPECT_EQ (n.details().dsNoteGender, -999.0f);
    EXPECT_EQ (n.details().dsNoteVelocity, -999.0f);
    EXPECT_EQ (n.details().samplePlaybackRate, 1.0f);
    EXPECT_EQ (n.details().sampleReferencePitch, -1);
    EXPECT_EQ (n.details().sampleMode, 0);
    EXPECT_EQ (n.details().originalDetectedPitch, -1);
    EXPECT_EQ (n.details().correctionStrength, 1.0f);
    EXPECT_EQ (n.details().pitchModulationDepth, 1.0f);
    EXPECT_EQ (n.loopId, -1);
    EXPECT_EQ (n.loopIteration, 0);
    EXPECT_EQ (n.sourceNoteId, -1);
    EXPECT_EQ (n.fromClipId, -1);
    EXPECT_EQ (n.fromClipRepeatIndex, 0);
    EXPECT_FALSE (n.clipProjectionScratch);
    EXPECT_TRUE (n.pitchBendPoints.empty());
    EXPECT_TRUE (n.details().samplePath.isEmpty());

    EXPECT_EQ (n.details().vibrato.length, 0.0f);
    EXPECT_EQ (n.details().vibrato.period, 175.0f);
    EXPECT_EQ (n.details().vibrato.depth, 25.0f);
    EXPECT_EQ (n.details().vibrato.fadeIn, 25.0f);
    EXPECT_EQ (n.details().vibrato.fadeOut, 25.0f);
    EXPECT_EQ (n.details().vibrato.shift, 0.0f);
    EXPECT_EQ (n.details().vibrato.drift, 0.0f);
}

// Fills each list that expectAllListsEmpty looks at, so a list added to one belongs in the other
// too. The copy and move tests rely on the sizes and values set here, such as the 440 Hz override
// and the two warp markers.
Note noteWithEveryList()
{
    Note n;
    n.id = 7;
    n.editDetails().lyrics = "la";
    n.editDetails().phonemes = "l a";
    n.pitchBendPoints = { { 0.0f, 0.0f }, { 1.0f, 2.0f } };
    n.editDetails().originalPitchBendPoints = { { 0.5f, -1.0f } };
    n.editDetails().phonemeDurations = { 0.1f, 0.2f };
    n.editDetails().userPitchOverrides = { { 0.25f, 440.0f, true } };
    // The second envelope has no points, so an empty inner list is copied and moved along with a
    // filled one.
    n.editDetails().blobGainEnvelopes = { { { 0.0f, 1.0f }, { 1.0f, 0.5f } }, {} };
    n.editDetails().blobMuted = { false, true };
    n.editDetails().blobTimescales = { 1.0f, 1.5f };
    n.editDetails().warpMarkers = { { 0.0f, 0.0f }, { 2.0f, 4.0f } };
    n.editDetails().samplePath = "/samples/take.wav";
    return n;
}

// Covers lists only. Text is not looked at here, so the move test checks the lyrics itself.
void expectAllListsEmpty (const Note& n)
{
    EXPECT_TRUE (n.pitchBendPoints.empty());
    EXPECT_TRUE (n.details().originalPitchBendPoints.empty());
    EXPECT_TRUE (n.details().phonemeDurations.empty());
    EXPECT_TRUE (n.details().userPitchOverrides.empty());
    EXPECT_TRUE (n.details().blobGainEnvelopes.empty());
    EXPECT_TRUE (n.details().blobMuted.empty());
    EXPECT_TRUE (n.details().blobTimescales.empty());
    EXPECT_TRUE (n.details().warpMarkers.empty());
}

// Each edit below touches the copy at a different depth: an element, an element of a nested list,
// a whole list and a string. If the two notes shared any of that storage, the checks on the
// original would see the change.
TEST (NoteRecord, CopyIsDeep)
{
    const Note original = noteWithEveryList();
    Note copy = original;
    copy.pitchBendPoints[1].semi = 7.0f;
    copy.editDetails().userPitchOverrides[0].hz = 1.0f;
    copy.editDetails().blobGainEnvelopes[0][1].second = 0.0f;
    copy.editDetails().warpMarkers.clear();
    copy.editDetails().lyrics = "lo";

    EXPECT_EQ (original.pitchBendPoints[1].semi, 2.0f);
    EXPECT_EQ (original.details().userPitchOverrides[0].hz, 440.0f);
    EXPECT_EQ (original.details().blobGainEnvelopes[0][1].second, 0.5f);
    EXPECT_EQ (original.details().warpMarkers.size(), 2u);
    EXPECT_EQ (original.details().lyrics, "la");

    Note assigned;
    assigned = original;
    EXPECT_EQ (assigned.id, 7);
    EXPECT_EQ (assigned.details().blobMuted, original.details().blobMuted);
    EXPECT_EQ (assigned.details().originalPitchBendPoints.size(), 1u);
}

TEST (NoteRecord, MoveLeavesSourceListsEmpty)
{
    Note source = noteWithEveryList();
    Note moved (std::move (source));
    EXPECT_EQ (moved.id, 7);
    EXPECT_EQ (moved.pitchBendPoints.size(), 2u);
    EXPECT_EQ (moved.details().blobGainEnvelopes.size(), 2u);
    EXPECT_EQ (moved.details().samplePath, "/samples/take.wav");
    // Reading the source after the move is part of what is tested: details() must still work on a
    // moved-from note and show empty lists.
    expectAllListsEmpty (source); // NOLINT(bugprone-use-after-move)
    EXPECT_TRUE (source.details().lyrics.isEmpty());

    // The target already owns lists, so the assignment must replace them: two warp markers remain,
    // not four. The id 9 tells the incoming note from the old one, which had 7.
    Note target = noteWithEveryList();
    Note other = noteWithEveryList();
    other.id = 9;
    target = std::move (other);
    EXPECT_EQ (target.id, 9);
    EXPECT_EQ (target.details().warpMarkers.size(), 2u);
    expectAllListsEmpty (other); // NOLINT(bugprone-use-after-move)
}

// Length and fades are in beats, while position is a fraction of the note from 0 to 1. Length 2
// with a fade-in of 1 at position 0.25 is 0.5 beats in, so the gain is 0.5.
struct FadeCase
{
    float length, fadeIn, fadeOut, position, expected;
};

TEST (NoteRecord, FadeGain)
{
    // A fade longer than the note is not shortened to fit: a fade-in of 2 on a length of 1 has
    // reached only 0.5 / 2 = 0.25 by the middle. Where both ramps cover a position, their gains
    // multiply, as in 0.3 * 0.7 = 0.21.
    const FadeCase cases[] = {
        { 1.0f, 0.0f, 0.0f, 0.0f, 1.0f },     // no fades: exactly 1
        { 1.0f, 0.0f, 0.0f, 0.5f, 1.0f },
        { 1.0f, 0.0f, 0.0f, 1.0f, 1.0f },
        { 2.0f, 1.0f, 0.0f, 0.25f, 0.5f },    // fade-in over half the note
        { 2.0f, 1.0f, 0.0f, 0.0f, 0.0f },
        { 2.0f, 1.0f, 0.0f, 0.75f, 1.0f },
        { 4.0f, 0.0f, 1.0f, 0.875f, 0.5f },   // fade-out over the last quarter
        { 4.0f, 0.0f, 1.0f, 1.0f, 0.0f },
        { 0.0f, 1.0f, 1.0f, 0.5f, 1.0f },     // zero-length note never fades
        { 1.0f, 1.0f, 1.0f, 0.3f, 0.21f },    // overlapping ramps multiply: x(1-x)
        { 1.0f, 1.0f, 1.0f, 0.5f, 0.25f },
        { 1.0f, 2.0f, 0.0f, 0.5f, 0.25f },    // fade longer than the note
    };
    for (const auto& c : cases)
    {
        Note n;
        n.lengthBeats = c.length;
        n.fadeInBeats = c.fadeIn;
        n.fadeOutBeats = c.fadeOut;
        EXPECT_NEAR (n.evaluateFadeGain (c.position), c.expected, 1e-6f)
            << "length " << c.length << " in " << c.fadeIn << " out " << c.fadeOut << " at " << c.position;
    }

    Note none;
    EXPECT_EQ (none.evaluateFadeGain (0.123f), 1.0f);
}

// Length is the percentage of the note, counted from its end, that has vibrato, so 50 starts it at
// position 0.5. Shift is a percentage of one cycle, period is in milliseconds and the result is in
// semitones. Depth is not a column, so each case uses the default 25, which is a quarter of a
// semitone.
struct VibratoCase
{
    const char* what;
    float length, fadeIn, fadeOut, shift, drift, period;
    float position, durationSec, expectedSemitones;
};

TEST (NoteRecord, VibratoValues)
{
    // With a 1000 ms period over 1 s, position 0.25 is the crest and 0.75 the trough. Drift 100
    // raises the whole wave by its depth, giving 0.25 + 0.25 = 0.5 at the crest and 0 at the
    // trough. The two vibrato fades do not multiply as note fades do: with both at 100, position
    // 0.25 gives 0.25 * 0.25 = 0.0625, the fade-in alone. A NaN period must yield 0 and not spread
    // into the pitch.
    const VibratoCase cases[] = {
        { "no length", 0.0f, 25.0f, 25.0f, 0.0f, 0.0f, 175.0f, 0.9f, 1.0f, 0.0f },
        { "zero duration", 50.0f, 0.0f, 0.0f, 25.0f, 0.0f, 175.0f, 0.6f, 0.0f, 0.0f },
        { "before the span", 50.0f, 0.0f, 0.0f, 25.0f, 0.0f, 175.0f, 0.25f, 1.0f, 0.0f },
        { "just before the span", 50.0f, 0.0f, 0.0f, 25.0f, 0.0f, 175.0f, 0.49f, 1.0f, 0.0f },
        { "faded in from zero", 50.0f, 25.0f, 25.0f, 25.0f, 0.0f, 175.0f, 0.5f, 1.0f, 0.0f },
        { "shift 25 without fade-in", 50.0f, 0.0f, 25.0f, 25.0f, 0.0f, 175.0f, 0.5f, 1.0f, 0.25f },
        // Whole-note vibrato, one cycle per note (period 1000 ms, 1 s note).
        { "drift 100 at the crest", 100.0f, 0.0f, 0.0f, 0.0f, 100.0f, 1000.0f, 0.25f, 1.0f, 0.5f },
        { "drift 100 at the trough", 100.0f, 0.0f, 0.0f, 0.0f, 100.0f, 1000.0f, 0.75f, 1.0f, 0.0f },
        { "drift 100 at the start", 100.0f, 0.0f, 0.0f, 0.0f, 100.0f, 1000.0f, 0.0f, 1.0f, 0.25f },
        { "half way through fade-in", 100.0f, 50.0f, 0.0f, 0.0f, 0.0f, 1000.0f, 0.25f, 1.0f, 0.125f },
        { "half way through fade-out", 100.0f, 0.0f, 50.0f, 0.0f, 0.0f, 1000.0f, 0.75f, 1.0f, -0.125f },
        { "fade-in wins over fade-out", 100.0f, 100.0f, 100.0f, 0.0f, 0.0f, 1000.0f, 0.25f, 1.0f, 0.0625f },
        { "NaN period", 100.0f, 0.0f, 0.0f, 0.0f, 0.0f, std::numeric_limits<float>::quiet_NaN(), 0.25f, 1.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        Note::VibratoParams v;
        v.length = c.length;
        v.fadeIn = c.fadeIn;
        v.fadeOut = c.fadeOut;
        v.shift = c.shift;
        v.drift = c.drift;
        v.period = c.period;
        EXPECT_NEAR (v.evaluate (c.position, c.durationSec), c.expectedSemitones, 1e-5f) << c.what;
    }
}

TEST (NoteRecord, VibratoDriftSwingsBetweenZeroAndTwiceDepth)
{
    // Vibrato covers the whole note without fades, so a low of 0 has to come from the wave itself
    // and not from a silent part.
    Note::VibratoParams v;
    v.length = 100.0f;
    v.fadeIn = 0.0f;
    v.fadeOut = 0.0f;
    v.drift = 100.0f;
    float lo = 1e9f, hi = -1e9f;
    // Steps of 2 ms through a 2 s note give about 87 samples per 175 ms cycle, close enough to the
    // crests and troughs for the tolerance below. With depth 25 the range is 0 to 0.5.
    for (int i = 0; i <= 1000; ++i)
    {
        const float value = v.evaluate (static_cast<float> (i) / 1000.0f, 2.0f);
        lo = std::min (lo, value);
        hi = std::max (hi, value);
    }
    EXPECT_NEAR (lo, 0.0f, 1e-4f);
    EXPECT_NEAR (hi, 2.0f * v.depth / 100.0f, 1e-4f);
}

struct RateCase
{
    const char* what;
    bool bounced;
    const char* path;
    int semitones;
    float expectedRate;
};

// The rate is multiplied by 2 to the power of semitones / 12, but only for a bounced note that has
// a sample path. In the last two rows one of these is missing, and the rate stays as it was.
TEST (NoteRecord, AdjustSampleRateForPitchShift)
{
    const RateCase cases[] = {
        { "octave up", true, "/a.wav", 12, 1.5f * 2.0f },
        { "octave down", true, "/a.wav", -12, 1.5f * 0.5f },
        { "fifth up", true, "/a.wav", 7, 1.5f * static_cast<float> (std::pow (2.0, 7.0 / 12.0)) },
        { "no shift", true, "/a.wav", 0, 1.5f },
        { "not bounced", false, "/a.wav", 12, 1.5f },
        { "no sample", true, "", 12, 1.5f },
    };
    for (const auto& c : cases)
    {
        Note n;
        n.bounced = c.bounced;
        n.editDetails().samplePath = c.path;
        // Starting away from the default 1 shows whether the old rate is kept as a factor: an
        // octave up must give 3, where overwriting it would give 2.
        n.editDetails().samplePlaybackRate = 1.5f;
        n.adjustSampleRateForPitchShift (c.semitones);
        EXPECT_FLOAT_EQ (n.details().samplePlaybackRate, c.expectedRate) << c.what;
    }
}
} // namespace
