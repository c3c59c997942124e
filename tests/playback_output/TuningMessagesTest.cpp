#include "playback/output/ChannelPools.h"
#include "playback/output/OutputModes.h"
#include "playback/output/TuningMessages.h"

#include "OutputTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>

using namespace zibro::output;
using outtest::flatten;

TEST (TuningMessages, PerfectFifthAboveA440)
{
    const auto t = tuneFrequency (660.0f, 69, 48);
    EXPECT_EQ (t.key, 76);
    EXPECT_EQ (t.bend + pitchWheelCentre, 8195);
    EXPECT_DOUBLE_EQ (t.semitones, 0.017578125);

    // Within 0.01 Hz of the key: no bend, the note's own key.
    const auto flat = tuneFrequency (440.005f, 69, 48);
    EXPECT_EQ (flat.key, 69);
    EXPECT_EQ (flat.bend, 0);
    EXPECT_EQ (flat.semitones, 0.0);
}

// 99/70 above A1 lies 0.088 cent above D#2, 0.004 Hz: seven bend steps at a
// range of one semitone, under half a step at 48. A low note keeps its bend
// whenever the route can carry it.
TEST (TuningMessages, LowNoteOffsetComparedInBendSteps)
{
    const float hz = static_cast<float> (55.0 * 99.0 / 70.0);
    const double exact = 12.0 * std::log2 (static_cast<double> (hz) / static_cast<double> (equalTemperedHz (39)));
    for (const int range : { 1, 2, 12, 48, 96 })
    {
        const auto t = tuneFrequency (hz, 39, range);
        const double step = range / 8192.0;
        EXPECT_EQ (t.key, 39) << range;
        EXPECT_LE (std::abs (t.semitones - exact), 0.5 * step + 1e-12) << range;
        EXPECT_EQ (t.bend, semitonesToBend (exact, range)) << range;
        EXPECT_NEAR (t.exactSemitones, exact, 1e-12) << range;
    }
    EXPECT_EQ (tuneFrequency (hz, 39, 1).bend, 7);
    EXPECT_EQ (tuneFrequency (hz, 39, 48).bend, 0);
}

TEST (TuningMessages, BendClampsAtTheRange)
{
    EXPECT_EQ (semitonesToBend (2.0, 2), 8191);
    EXPECT_EQ (semitonesToBend (-2.0, 2), -8192);
    EXPECT_EQ (semitonesToBend (1.0, 2), 4096);
    EXPECT_EQ (semitonesToBend (1.0, 0), 0);
}

TEST (TuningMessages, MpeConfigurationBytes)
{
    juce::MidiBuffer b;
    writeMpeConfiguration (b, 48);
    const auto msgs = flatten (b);
    ASSERT_EQ (msgs.size(), 64u);
    const std::vector<std::vector<int>> zone { { 0xB0, 101, 0 }, { 0xB0, 100, 6 }, { 0xB0, 6, 15 }, { 0xB0, 38, 0 } };
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ (msgs[i].bytes, zone[i]);
    for (int ch = 2; ch <= 16; ++ch)
    {
        const size_t base = (size_t) (ch - 1) * 4;
        const int status = 0xB0 | (ch - 1);
        EXPECT_EQ (msgs[base + 0].bytes, (std::vector<int> { status, 101, 0 }));
        EXPECT_EQ (msgs[base + 1].bytes, (std::vector<int> { status, 100, 0 }));
        EXPECT_EQ (msgs[base + 2].bytes, (std::vector<int> { status, 6, 48 }));
        EXPECT_EQ (msgs[base + 3].bytes, (std::vector<int> { status, 38, 0 }));
    }
    for (const auto& m : msgs)
        EXPECT_EQ (m.offset, 0);
}

TEST (TuningMessages, MtsDataBytes)
{
    struct Case
    {
        double hz;
        std::array<std::uint8_t, 3> expected;
        bool clamped = false;
    };
    const auto hzOf = [] (double n) { return 440.0 * std::pow (2.0, (n - 69.0) / 12.0); };
    const double nearlyNext = hzOf (70.0 - 0.00001); // fraction rounds to 16384
    // 7F 7F 7F is "no change" to a receiver: nothing above 7F 7F 7E is sent.
    const Case cases[] = {
        { 440.0, { 69, 0, 0 } },
        { hzOf (69.5), { 69, 0x40, 0 } },                                  // half a semitone: 8192
        { nearlyNext, { 70, 0, 0 } },                                      // next semitone, fraction 0
        { hzOf (127.0), { 127, 0, 0 } },                                   // the top key
        { hzOf (127.0 + 16382.4 / 16384.0), { 127, 127, 126 } },           // the highest pitch
        { hzOf (127.0 + 16382.6 / 16384.0), { 127, 127, 126 }, true },     // would round to 7F 7F 7F
        { hzOf (127.99995), { 127, 127, 126 }, true },                     // above the top
        { 13289.75, { 127, 127, 126 }, true },                             // key 128
        { 20000.0, { 127, 127, 126 }, true },
        { 5.0, { 0, 0, 0 } },                                              // below key 0
        { 0.0005, { 0, 0, 0 } },
    };
    for (const auto& c : cases)
    {
        bool clamped = ! c.clamped;
        EXPECT_EQ (mtsTuningData (c.hz, &clamped), c.expected) << c.hz;
        EXPECT_EQ (clamped, c.clamped) << c.hz;
    }
    EXPECT_NEAR (mtsHighestEncodableHz(), hzOf (127.0 + 16382.0 / 16384.0), 1e-9);
    EXPECT_LT (mtsHighestEncodableHz(), 13289.75);

    const auto bytes = mtsSingleNoteTuningBytes (76, 660.0);
    const auto d = mtsTuningData (660.0);
    const MtsMessageBytes expected { 0xF0, 0x7F, 0x7F, 0x08, 0x02, 0x00, 0x01, 76, d[0], d[1], d[2], 0xF7 };
    EXPECT_EQ (bytes, expected);
    EXPECT_NEAR (1200.0 * std::log2 (decodeMtsTuningHz (d[0], d[1], d[2]) / 660.0), 0.0, 0.0061);
}

TEST (TuningMessages, HostedTuningMarker)
{
    const auto half = hostedTuningMarkerBytes (3, 60, 0.5, true, true, true);
    const MarkerBytes expected { 0xF0, 0x7D, 0x5A, 0x49, 0x42, 0x54, 0x55, 0x4E, 0x01, 0x07, 3, 60, 0x32, 0x40, 0xF7 };
    EXPECT_EQ (half, expected);

    const auto none = hostedTuningMarkerBytes (0, 200, 0.0, false, true, false);
    EXPECT_EQ (none[9], 0x02);
    EXPECT_EQ (none[10], 1);   // channel clamped
    EXPECT_EQ (none[11], 127); // key clamped
    EXPECT_EQ (none[12], 0x00);
    EXPECT_EQ (none[13], 0x40);

    const auto low = hostedTuningMarkerBytes (1, 60, -200.0, false, false, true);
    EXPECT_EQ (low[12] | (low[13] << 7), 0); // -8192 clamped
}

TEST (ChannelPools, ProcessorPool)
{
    MpeChannelPool pool;
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ (pool.allocate(), i + 2);
    EXPECT_EQ (pool.allocate(), 2); // all taken: 2, still marked
    for (int bad : { 0, 1, 17 })
        pool.release (bad);
    EXPECT_TRUE (pool.isInUse (2));
    pool.release (2);
    EXPECT_FALSE (pool.isInUse (2));
    EXPECT_EQ (pool.allocate(), 2);
}

TEST (ChannelPools, HostedPoolAndMtsMemory)
{
    HostedRouteState s;
    EXPECT_EQ (s.allocateChannel (0), 2); // no tracks yet
    s.ensureTrackCount (2);
    EXPECT_EQ (s.allocateChannel (1), 2);
    EXPECT_EQ (s.allocateChannel (1), 3);
    s.releaseChannel (1, 2);
    EXPECT_EQ (s.allocateChannel (1), 2);
    s.releaseAllChannels (1);
    EXPECT_FALSE (s.isChannelInUse (1, 3));

    // Two retunes within 0.1 cent send one message; a reset table always sends.
    EXPECT_TRUE (s.addMtsRetuneIfNeeded (0, 60, 0.10, 5));
    EXPECT_FALSE (s.addMtsRetuneIfNeeded (0, 60, 0.1005, 6));
    EXPECT_TRUE (s.addMtsRetuneIfNeeded (0, 60, 0.102, 7));
    EXPECT_EQ (flatten (*s.stream (0)).size(), 2u);
    EXPECT_EQ (flatten (*s.stream (0))[0].offset, 5);
    s.ensureTrackCount (3);
    EXPECT_TRUE (s.addMtsRetuneIfNeeded (0, 60, 0.102, 0));
    EXPECT_FALSE (s.addMtsRetuneIfNeeded (-1, 60, 0.0, 0));
    EXPECT_FALSE (s.addMtsRetuneIfNeeded (3, 60, 0.0, 0));
}

// A retune above 13289.75 Hz goes out as the highest pitch MTS encodes (not
// 7F 7F 7F, which would leave the key where it was) and is counted.
TEST (ChannelPools, MtsRetuneAboveTheTopIsClampedAndCounted)
{
    HostedRouteState s;
    s.ensureTrackCount (2);
    EXPECT_TRUE (s.addMtsRetuneIfNeeded (0, 127, 0.5, 0)); // in range
    EXPECT_EQ (s.getMtsClampedRetunes(), 0);
    EXPECT_TRUE (s.addMtsRetuneIfNeeded (0, 127, 1.5, 3)); // 13681 Hz
    EXPECT_FALSE (s.addMtsRetuneIfNeeded (0, 127, 1.5, 4)); // already sent
    EXPECT_TRUE (s.addMtsRetuneIfNeeded (1, 120, 9.0, 0)); // key 129 on another track
    EXPECT_EQ (s.getMtsClampedRetunes(), 2);
    const auto msgs = flatten (*s.stream (0));
    ASSERT_EQ (msgs.size(), 2u);
    EXPECT_EQ (msgs[1].bytes, (std::vector<int> { 0xF0, 0x7F, 0x7F, 0x08, 0x02, 0x00, 0x01, 127, 127, 127, 126, 0xF7 }));
    EXPECT_EQ (flatten (*s.stream (1))[0].bytes[10], 126);
}

TEST (OutputModes, EffectiveModesAndMpeActivity)
{
    std::vector<Sonvale::Track> tracks { outtest::makeTrack (0, 1), outtest::makeTrack (1, 2) };
    EXPECT_FALSE (isMpeOutputActive (tracks, 4, false));
    tracks[1].tuningOutputMode = 5;
    EXPECT_TRUE (isMpeOutputActive (tracks, 4, false));
    EXPECT_FALSE (isMpeOutputActive (tracks, 4, true)); // never in a ZODA instance
    tracks[0].tuningOutputMode = 9;
    EXPECT_EQ (effectiveTrackMode (tracks[0], 3), 6);
    EXPECT_EQ (modeForChannel (tracks, 1, 4), 5);
    EXPECT_EQ (modeForChannel (tracks, 7, 4), 4); // no track on channel 8

    const auto outOfRange = hostedTuningFlags (nullptr);
    EXPECT_EQ (outOfRange.mode, 2);
    EXPECT_TRUE (outOfRange.noteExpression);
    const auto mts = hostedTuningFlagsForMode (7);
    EXPECT_TRUE (mts.mtsRetune);
    EXPECT_FALSE (mts.noteExpression || mts.memberChannelBend || mts.noteOnTuning);
    const auto all = hostedTuningFlagsForMode (3);
    EXPECT_TRUE (all.memberChannelBend && all.noteOnTuning && all.noteExpression);
}

// A mode that asks only for NoteOn.tuning or note expression retunes a hosted
// instrument by the MTS or MPE it takes; a mode with its own route, or an
// instrument that takes neither (or none loaded), keeps the mode's flags.
TEST (OutputModes, HostedMarkerModesRetuneByWhatTheInstrumentTakes)
{
    using R = HostedTuningReach;
    struct Case
    {
        int mode;
        R reach;
        bool bend, mts;
    };
    const Case cases[] = {
        { -1, R::mts, false, true },     { 1, R::mts, false, true },      { 2, R::mts, false, true },
        { 6, R::mts, false, true },      { -1, R::mpe, true, false },     { 1, R::mpe, true, false },
        { 2, R::mpe, true, false },      { 6, R::mpe, true, false },      { 1, R::neither, false, false },
        { 2, R::unknown, false, false }, { 0, R::mts, true, false },      { 3, R::mts, true, false },
        { 5, R::mts, true, false },      { 4, R::mpe, false, false },     { 7, R::mpe, false, true },
        { 4, R::mts, false, false },
    };
    for (const auto& c : cases)
    {
        auto track = outtest::makeTrack (0, 1, Sonvale::SynthType::HostedVST3);
        track.hostedVST3TuningMode = c.mode;
        const auto plain = hostedTuningFlags (&track);
        const auto f = hostedTuningFlags (&track, c.reach);
        SCOPED_TRACE ("mode " + std::to_string (c.mode) + ", reach " + std::to_string ((int) c.reach));
        EXPECT_EQ (f.memberChannelBend, c.bend);
        EXPECT_EQ (f.mtsRetune, c.mts);
        EXPECT_EQ (f.mode, plain.mode);
        EXPECT_EQ (f.noteOnTuning, plain.noteOnTuning);
        EXPECT_EQ (f.noteExpression, plain.noteExpression);
    }

    // The route state reads each track's entry of the loader's table; no
    // table, a track outside it or a stray value reads as unknown.
    HostedRouteState s;
    s.ensureTrackCount (2);
    auto marker = outtest::makeTrack (0, 1, Sonvale::SynthType::HostedVST3);
    marker.hostedVST3TuningMode = 1;
    EXPECT_FALSE (s.tuningFlags (0, &marker).mtsRetune);
    std::array<std::atomic<std::uint8_t>, HostedRouteState::maxTrackCount> table {};
    table[0].store ((std::uint8_t) R::mts);
    table[1].store (200);
    s.setTuningReachSource (table.data());
    EXPECT_EQ (s.tuningReach (0), R::mts);
    EXPECT_TRUE (s.tuningFlags (0, &marker).mtsRetune);
    EXPECT_EQ (s.tuningReach (1), R::unknown);
    EXPECT_EQ (s.tuningReach (-1), R::unknown);
    EXPECT_EQ (s.tuningReach (HostedRouteState::maxTrackCount), R::unknown);
}
