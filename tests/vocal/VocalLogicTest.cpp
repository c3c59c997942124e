/*
 * Checks the arithmetic behind sung notes on small literal inputs: phrase grouping and hashing,
 * pitch filtering and shaping, time maps, voice lookup, expression curves, snippet cutting and
 * contour thinning. The tests call free functions directly and share no mutable state, so they can
 * run in any order. Expected values are worked by hand or computed elsewhere, except in the pitch
 * shaping test, which uses lowPass4HzZeroPhase to build its reference. A change to that filter
 * should therefore be judged by its own golden first. Analysis frames run at 200 a second
 * throughout the window and time map checks.
 */
#include "analysis/SamplePitchAnalyzer.h"
#include "vocal/VocalExpression.h"
#include "vocal/VocalPhrases.h"
#include "vocal/VocalSnippetCut.h"
#include "vocal/VocalVoices.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using namespace zibro::vocal;
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// The smallest note the grouping accepts: it needs only an id, a start and a length in beats.
struct N
{
    int id;
    float startBeat, lengthBeats;
};

// Reduces the groups to their ids, keeping the order of groups and of notes within them, because N
// has no equality operator to compare by.
std::vector<std::vector<int>> idsOf (const std::vector<std::vector<N>>& groups)
{
    std::vector<std::vector<int>> ids;
    for (const auto& g : groups)
    {
        ids.emplace_back();
        for (const auto& n : g)
            ids.back().push_back (n.id);
    }
    return ids;
}

TEST (VocalPhrases, GroupingJoinsNotesThatFollowOneAnother)
{
    using Groups = std::vector<std::vector<int>>;
    struct Case
    {
        const char* what;
        std::vector<N> notes;
        Groups expected;
    };
    // A note joins a group when its start lies close to the end of that group's last note, on
    // either side: 0.01 beat of overlap still joins, 0.05 does not. It must also start far enough
    // after that last note's start. In the fifth case the second note begins 0.005 beat before the
    // first ends, near enough to join, yet only 0.005 beat after its start, so it is split off. In
    // the last case notes 1 and 2 both end at beat 1, and note 3 goes to the group opened first.
    const Case cases[] = {
        { "second starts at the first's end", { { 1, 0.0f, 1.0f }, { 2, 1.0f, 1.0f } }, { { 1, 2 } } },
        { "a gap of 0.05 beat", { { 1, 0.0f, 1.0f }, { 2, 1.05f, 1.0f } }, { { 1 }, { 2 } } },
        { "an overlap of 0.01 beat", { { 1, 0.0f, 1.0f }, { 2, 0.99f, 1.0f } }, { { 1, 2 } } },
        { "an overlap of 0.05 beat", { { 1, 0.0f, 1.0f }, { 2, 0.95f, 1.0f } }, { { 1 }, { 2 } } },
        { "starts under 0.01 beat after the last note's start", { { 1, 0.0f, 0.01f }, { 2, 0.005f, 1.0f } }, { { 1 }, { 2 } } },
        { "sorted by start first", { { 3, 2.0f, 1.0f }, { 1, 0.0f, 1.0f }, { 2, 1.0f, 1.0f } }, { { 1, 2, 3 } } },
        { "first open group that accepts", { { 1, 0.0f, 1.0f }, { 2, 0.5f, 0.5f }, { 3, 1.0f, 1.0f } }, { { 1, 3 }, { 2 } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (idsOf (groupPhraseNotes (c.notes)), c.expected);
    }
}

// Goldens computed outside the program: JUCE's 64-bit string hash (h = 101 h + code point)
// and the FNV-1a steps written out in Python.
TEST (VocalPhrases, HashGoldens)
{
    // These values pin the exact byte order and width of what is hashed. A change to either gives
    // other hashes for the same phrase, even if the function stays consistent with itself.
    EXPECT_EQ (phraseHash (7, "/s/voice.wav"), 0x54f9e6199cc298a2ULL);
    EXPECT_EQ (phraseHash (-3, "/s/voice.wav"), 0xab061de6633d69a0ULL); // the id sign-extended
    EXPECT_EQ (samplePhraseHash (5, "/s/a.wav", 1.25, 2.0f), 0x5c57574eed2f92aeULL);
    EXPECT_EQ (samplePhraseHash (-1, "/s/b.wav", 0.1, 0.3f), 0x2e5c4b34af43d0ddULL); // length as float, widened
}

// Golden: a step of 100 after 8 zero frames, filtered forward and backward in
// double precision (Python, the same coefficients; they are the bilinear
// Butterworth design for 4 Hz at 200 Hz). No padding: both ends fall towards 0.
TEST (VocalPhrases, ZeroPhaseLowPassGolden)
{
    std::vector<float> x (24, 0.0f);
    for (int k = 8; k < 24; ++k)
        x[(size_t) k] = 100.0f;
    // The output is already about 17 at frame 0, eight frames before the step, because the
    // backward pass carries the step towards earlier frames.
    const std::vector<float> expected { 17.155729f, 18.684604f, 20.187499f, 21.633355f, 22.986060f, 24.204090f,
                                        25.240176f, 26.041003f, 26.548528f, 26.706047f, 26.467482f, 25.803610f,
                                        24.703693f, 23.175650f, 21.246328f, 18.961882f, 16.388253f, 13.611734f,
                                        10.739605f, 7.900810f,  5.246667f,  2.951559f,  1.213575f,  0.255063f };
    const auto y = lowPass4HzZeroPhase (x);
    // Stops here on a wrong length, since the loop below indexes both vectors by the same k.
    ASSERT_EQ (y.size(), expected.size());
    for (size_t k = 0; k < y.size(); ++k)
        EXPECT_NEAR (y[k], expected[k], 1.0e-4) << k;
}

TEST (VocalPhrases, PitchShapingCentresAndRemovesDrift)
{
    // 450 Hz with a slow wobble and two unvoiced frames, on A4 (440 Hz).
    std::vector<float> f0 (120);
    // The base lies about 39 cents above A4 and the wobble swings 30 cents either way, so the
    // centring has a clear offset to remove.
    for (size_t k = 0; k < f0.size(); ++k)
        f0[k] = 450.0f * std::pow (2.0f, 0.3f * std::sin ((float) k * 0.05f) / 12.0f);
    // A frequency of 0 marks an unvoiced frame. Shaping must leave it at 0 and keep it out of the
    // average, as its logarithm has no finite value.
    f0[10] = f0[11] = 0.0f;
    const FrameWindow all { 0, (int) f0.size() };
    auto cents = [] (float f) { return 1200.0 * std::log2 (f / 440.0); };

    auto centred = f0;
    // Full centring with no drift removal: the average of the voiced frames moves to the note, and
    // the wobble keeps its shape.
    shapeNotePitch (centred, all, 69, 1.0f, 0.0f, 1.0f);
    double sum = 0.0;
    int voiced = 0;
    for (size_t k = 0; k < f0.size(); ++k)
    {
        if (f0[k] <= 0.0f)
        {
            EXPECT_EQ (centred[k], 0.0f);
            continue;
        }
        sum += cents (centred[k]);
        ++voiced;
        // no filtering: every frame moves by the same interval
        EXPECT_NEAR (cents (centred[k]) - cents (f0[k]), cents (centred[0]) - cents (f0[0]), 1.0e-3);
    }
    // The average runs over the 118 voiced frames only. Dividing by all 120 would hide a small
    // error in the centring.
    EXPECT_NEAR (sum / voiced, 0.0, 1.0e-3);

    auto flattened = f0;
    // The opposite setting: no centring and full drift removal, so the slow part of the curve is
    // subtracted from it.
    shapeNotePitch (flattened, all, 69, 0.0f, 1.0f, 1.0f);
    std::vector<float> c (f0.size(), 0.0f);
    // Unvoiced frames enter the filter as 0 cents, which is the note's own pitch. Another filler
    // would leak into the neighbouring voiced frames and change the expected values there.
    for (size_t k = 0; k < f0.size(); ++k)
        c[k] = f0[k] > 0.0f ? (float) cents (f0[k]) : 0.0f;
    const auto low = lowPass4HzZeroPhase (c);
    for (size_t k = 0; k < f0.size(); ++k)
    {
        if (f0[k] > 0.0f)
        {
            EXPECT_NEAR (cents (flattened[k]), c[k] - low[k], 2.0e-3) << k; // only the fast part stays
        }
    }

    // With no centring and no drift removal, a last argument of 1 leaves the pitch as it is, so
    // shaping can be skipped; 0.5 alone is enough to need it.
    EXPECT_FALSE (wantsPitchShaping (0.0f, 0.0f, 1.0f));
    EXPECT_TRUE (wantsPitchShaping (0.0f, 0.0f, 0.5f));
}

TEST (VocalPhrases, FrameWindowsAndTimeMap)
{
    // A window is clamped to the analysed frames and its end is exclusive. A start of -0.1 s would
    // be frame -20 and becomes 0; an end at 1.0 s would be frame 200 and becomes 150 when only 150
    // frames exist. A start at or beyond the last frame's end, as with 2.0 s, gives an empty
    // window.
    EXPECT_EQ (noteFrameWindow (-0.1, 0.5, 200).k0, 0);
    EXPECT_EQ (noteFrameWindow (0.5, 0.5, 200).k0, 100);
    EXPECT_EQ (noteFrameWindow (0.5, 0.5, 150).k1, 150);
    EXPECT_TRUE (noteFrameWindow (2.0, 0.5, 200).empty());

    // 1 s analysed (200 frames).
    const std::vector<TimeMapNote> one { { 0.0, 1.005, 0.0, 0.0 } };
    // An empty map is a valid answer meaning no stretching, not a failure: 1.005 s differs from
    // the analysed 1.0 s by only 0.005 s.
    EXPECT_TRUE (buildTimeMap (one, 0.0, 1.005, 200).empty()) << "within 0.01 s: played one to one";

    const std::vector<TimeMapNote> stretched { { 0.0, 2.0, 0.0, 0.0 } }; // slice length unknown: the rest of the analysis
    // Two seconds at 200 frames a second need 400 entries, and each moves half a source frame on,
    // so entry 200 reads frame 100.
    const auto map = buildTimeMap (stretched, 0.0, 2.0, 200);
    ASSERT_EQ (map.size(), 400u);
    EXPECT_FLOAT_EQ (map[0], 0.0f);
    EXPECT_FLOAT_EQ (map[200], 100.0f);
    // Frame 199 is the last one analysed. Without a limit, entry 399 would ask for 199.5 and point
    // between that frame and one that does not exist.
    for (float f : map)
        EXPECT_LE (f, 199.0f);

    // Two notes; the first's source length is the distance to the second's slice.
    const std::vector<TimeMapNote> two { { 0.0, 1.0, 0.0, 0.0 }, { 1.0, 1.0, 0.25, 0.0 } };
    const auto map2 = buildTimeMap (two, 0.0, 2.0, 200);
    EXPECT_FLOAT_EQ (map2[100], 25.0f); // half of the first note: half of its 0.25 s
    EXPECT_FLOAT_EQ (map2[200], 50.0f); // the second starts at its offset
}

TEST (VocalVoices, MatchingRules)
{
    const std::vector<DiffSinger::VoicebankInfo> voices { { "Alice Soft", "/v/alice", {} },
                                                          { "Kiritan Natural", "/v/kiri_v2", {} },
                                                          { "Ayaka", "/v/ayaka/", {} } };
    struct Case
    {
        const char* voice;
        int setter, context, speakers;
    };
    // The numbers are indices into the list, with -1 for no match. The three rules differ in how
    // loosely they compare: a single word of a display name satisfies the first two but not
    // speakerCurves, and only renderContext accepts a longer text that contains a folder name.
    for (const auto& c : { Case { "alice", 0, 0, 0 },          // folder name
                           Case { "kiritan", 1, 1, -1 },       // lower-case word of a display name
                           Case { "Ayaka", 2, 2, 2 },          // display name (folder with a trailing slash)
                           Case { "my kiri_v2 take", -1, 1, -1 }, // holds a folder name
                           Case { "Soft", 0, 0, -1 },
                           Case { "nobody", -1, -1, -1 },
                           Case { "", -1, -1, -1 } })
    {
        SCOPED_TRACE (c.voice);
        EXPECT_EQ (findVoice (voices, c.voice, VoiceRule::setterAndServer), c.setter);
        EXPECT_EQ (findVoice (voices, c.voice, VoiceRule::renderContext), c.context);
        EXPECT_EQ (findVoice (voices, c.voice, VoiceRule::speakerCurves), c.speakers);
    }
}

TEST (VocalExpression, SamplerValues)
{
    using P = ExpressionCurves::ParamType;
    const std::vector<ExpressionCurves::ExpressionCurveStore::PhraseCurves> none;
    // The vector is captured by copy, so the returned sampler stays valid after the argument is
    // gone.
    auto lane = [] (std::vector<float> v) { return [v] (int k) { return v[(size_t) k]; }; };

    struct Case
    {
        P param;
        std::vector<float> lane, expected;
    };
    // A lane value runs from 0 to 1, and -1 or NaN means the frame has none. Gender maps to -1..1,
    // so 0.75 gives 2 * 0.75 - 1 = 0.5; ToneShift puts 0 cents at 0.5 and 1200 at 1. A frame
    // without a value gets the parameter's neutral one: 0 for these two, 1 for Velocity, 0.5 for
    // Breathiness.
    for (const auto& c : { Case { P::Gender, { -1.0f, 0.75f, nan, 0.25f }, { 0.0f, 0.5f, 0.0f, -0.5f } },
                           Case { P::ToneShift, { 0.5f, -1.0f, 1.0f }, { 0.0f, 0.0f, 1200.0f } },
                           Case { P::Velocity, { 1.0f, -1.0f }, { 2.0f, 1.0f } },
                           Case { P::Breathiness, { 0.0f, -1.0f }, { 0.0f, 0.5f } } })
    {
        SCOPED_TRACE ((int) c.param);
        const auto got = sampleExpressionParameter (c.param, (int) c.lane.size(), lane (c.lane), none, 0.0, 1.0);
        ASSERT_EQ (got.size(), c.expected.size());
        for (size_t k = 0; k < got.size(); ++k)
            EXPECT_FLOAT_EQ (got[k], c.expected[k]) << k;
    }

    // No lane value: the store phrase (start within 0.01 s, end within 0.1 s) with the user's edits over it.
    ExpressionCurves::ExpressionCurveStore::PhraseCurves phrase;
    // The phrase ends at 3.055 s. A request for 1.0 s plus 2.0 s is 0.005 s off at the start and
    // 0.055 s off at the end, so both tolerances hold.
    phrase.offsetSec = 1.005;
    phrase.durationSec = 2.05;
    phrase.inferred[P::Tension] = { 0.1f, 0.2f, 0.3f };
    // NaN marks a frame the user did not edit, so the inferred value shows through; the same goes
    // for frames past the end of the shorter user curve.
    phrase.user[P::Tension] = { nan, 0.9f };
    phrase.inferred[P::Energy] = { 0.4f, 0.4f };
    phrase.user[P::Energy] = { nan, nan };
    const std::vector<ExpressionCurves::ExpressionCurveStore::PhraseCurves> store { phrase };
    const LaneSampler empty = [] (int) { return -1.0f; };
    // Five frames are asked for but three come back: a result from the store keeps the length of
    // the stored curve.
    EXPECT_EQ (sampleExpressionParameter (P::Tension, 5, empty, store, 1.0, 2.0), (std::vector<float> { 0.1f, 0.9f, 0.3f }));
    EXPECT_TRUE (sampleExpressionParameter (P::Energy, 5, empty, store, 1.0, 2.0).empty()) << "no user edits";
    // Here the end is still near enough, 3.02 against 3.055 s, so the start alone rejects the
    // phrase. The next check turns this round with an exact 0.145 s miss at the end.
    EXPECT_TRUE (sampleExpressionParameter (P::Tension, 5, empty, store, 1.02, 2.0).empty()) << "start too far";
    EXPECT_TRUE (sampleExpressionParameter (P::Tension, 5, empty, store, 1.0, 2.2).empty()) << "end too far";

    // Weights are limited to 1, and a frame without a value counts as 0. If no frame has a value
    // the result is empty, which a caller can tell apart from a row of zeros.
    EXPECT_EQ (sampleSpeakerWeights (3, lane ({ 1.5f, -1.0f, 0.3f })), (std::vector<float> { 1.0f, 0.0f, 0.3f }));
    EXPECT_TRUE (sampleSpeakerWeights (2, lane ({ -1.0f, nan })).empty());

    // Part of a hop counts as a whole frame: 44.1 samples still need one, and 44100 / 512 = 86.13
    // needs 87.
    EXPECT_EQ (expressionFrameCount (0.001, 512, 44100), 1);
    EXPECT_EQ (expressionFrameCount (1.0, 512, 44100), 87);
}

TEST (VocalSnippetCut, CutRateAndFades)
{
    // 44.1 kHz phrase at a 48 kHz output, no transposition: pitch and duration kept.
    const auto same = planSnippetCut (44100, 1.0, 44100, 1.5, 0.5, 64, 64, 48000.0);
    ASSERT_TRUE (same.has_value());
    EXPECT_DOUBLE_EQ (same->rate, 0.91875);
    EXPECT_EQ (same->sourceStart, 22050);
    EXPECT_EQ (same->count, 22050);
    EXPECT_EQ (same->fade, 220);

    const auto nearEnd = planSnippetCut (44100, 0.0, 44100, 0.75, 0.5, 60, 60, 44100.0);
    ASSERT_TRUE (nearEnd.has_value());
    EXPECT_EQ (nearEnd->count, 44100 - 33075) << "shortened to the phrase's last sample";
    EXPECT_FALSE (planSnippetCut (44100, 0.0, 44100, 1.0, 0.5, 60, 60, 44100.0).has_value()) << "starts past the end";
    EXPECT_FALSE (planSnippetCut (44100, 0.0, 44100, 0.0, 1.0e-6, 60, 60, 44100.0).has_value()) << "under one sample";

    // The source pitch of 60.4 rounds to 60, so the note at 62 plays two semitones up, at a rate
    // of about 1.1225.
    const auto up = planSnippetCut (44100, 0.0, 44100, 0.0, 0.5, 62, nearestMidi (60.4f), 44100.0);
    EXPECT_NEAR (up->rate, std::pow (2.0, 2.0 / 12.0), 1.0e-12);
    // Halves round away from zero, for negative values too.
    EXPECT_EQ (nearestMidi (60.5f), 61);
    EXPECT_EQ (nearestMidi (-0.5f), -1);

    juce::AudioBuffer<float> phrase (1, 1000);
    for (int k = 0; k < 1000; ++k)
        phrase.setSample (0, k, 1.0f);
    // One second is asked for but only 1000 samples exist, so the count is 1000. The constant
    // input of 1 makes the output equal to the fade gain: sample 110 is halfway through the
    // 220-sample fade.
    const auto cut = planSnippetCut (1000, 0.0, 44100, 0.0, 1.0, 60, 60, 44100.0);
    const auto audio = cutSnippet (phrase, *cut);
    EXPECT_EQ (audio.getNumSamples(), 1000);
    EXPECT_EQ (audio.getSample (0, 0), 0.0f);
    EXPECT_EQ (audio.getSample (0, 999), 0.0f);
    EXPECT_FLOAT_EQ (audio.getSample (0, 110), 0.5f);
    EXPECT_FLOAT_EQ (audio.getSample (0, 500), 1.0f);
}

TEST (SamplePitchAnalyzer, RdpKeepsEndsAndCorners)
{
    using SamplePitchAnalyzer::detail::ContourPoint;
    std::vector<ContourPoint> points;
    for (int k = 0; k <= 10; ++k)
        points.push_back ({ k / 10.0f, k == 5 ? 1.0f : 0.0f });
    // The peak lies furthest from the line between the ends and is kept. On the new line from 0 up
    // to the peak, point 4 is then furthest off and is kept as well, and point 6 likewise on the
    // other side.
    const auto kept = SamplePitchAnalyzer::detail::rdpSimplify (points, 0.05f);
    ASSERT_EQ (kept.size(), 5u); // ends, the peak and the two corners beside it
    EXPECT_FLOAT_EQ (kept[2].semitones, 1.0f);
    // A tolerance of 2 semitones is wider than the peak of 1, so just the two ends remain.
    EXPECT_EQ (SamplePitchAnalyzer::detail::rdpSimplify (points, 2.0f).size(), 2u);
}
} // namespace
