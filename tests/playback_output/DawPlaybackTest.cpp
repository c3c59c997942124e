#include "harmony/HarmonicGraphSolver.h"
#include "model/PitchBend.h"
#include "playback/output/TuningMessages.h"

#include "OutputTestSupport.h"
#include "support/RouteDecoders.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>

using namespace zibro::output;
using namespace outtest;

namespace
{
struct Hit
{
    int block = -1;
    Msg msg;
};

// Plays blocks [from, to) and returns every message with its block.
std::vector<Hit> run (PlaybackRig& rig, int from, int to)
{
    std::vector<Hit> hits;
    for (int b = from; b < to; ++b)
        for (const auto& m : rig.play (rig.blockStart (b)))
            hits.push_back ({ b, m });
    return hits;
}

std::vector<Hit> filter (const std::vector<Hit>& hits, int status)
{
    std::vector<Hit> r;
    for (const auto& h : hits)
        if ((h.msg.bytes[0] & 0xF0) == status && ! (status == 0x90 && h.msg.bytes[2] == 0))
            r.push_back (h);
    return r;
}

double hzOfBend (int key, int wheel, int range)
{
    return 440.0 * std::pow (2.0, (key - 69 + (wheel - 8192) / 8192.0 * range) / 12.0);
}

double cents (double a, double b) { return 1200.0 * std::log2 (a / b); }
} // namespace

TEST (DawPlayback, NoteStartsAndEndsOnTheHostsSamples)
{
    PlaybackRig rig;
    rig.notes = { makeNote (1, 69, 1.0f, 1.0f) };
    rig.reindex();
    const auto hits = run (rig, 0, 100);
    const auto ons = filter (hits, 0x90);
    const auto offs = filter (hits, 0x80);
    ASSERT_EQ (ons.size(), 1u);
    EXPECT_EQ (ons[0].block, 46);
    EXPECT_EQ (ons[0].msg.offset, 448);
    ASSERT_EQ (offs.size(), 1u);
    EXPECT_EQ (offs[0].block, 93); // beat 2 is sample 48000 = block 93, offset 384
    EXPECT_EQ (offs[0].msg.offset, 383);

    // A note ending exactly at a block end ends in that block at n - 1; one
    // starting there starts in the next block at 0.
    PlaybackRig exact;
    exact.block.numSamples = 375; // 1/64 beat per block at 120 bpm and 48 kHz
    exact.notes = { makeNote (1, 60, 1.0f, 1.0f), makeNote (2, 62, 2.0f, 1.0f) };
    exact.reindex();
    const auto hits2 = run (exact, 0, 200);
    const auto offs2 = filter (hits2, 0x80);
    const auto ons2 = filter (hits2, 0x90);
    ASSERT_GE (offs2.size(), 1u);
    EXPECT_EQ (offs2[0].block, 127);
    EXPECT_EQ (offs2[0].msg.offset, 374);
    ASSERT_EQ (ons2.size(), 2u);
    EXPECT_EQ (ons2[1].block, 128);
    EXPECT_EQ (ons2[1].msg.offset, 0);
}

TEST (DawPlayback, PerfectFifthGoesOutAsMpeBendTuningAndVoice)
{
    PlaybackRig rig;
    rig.notes = { makeNote (1, 69, 0.0f, 4.0f), makeNote (2, 76, 0.0f, 4.0f) };
    const std::vector<Sonvale::HarmonicLink> links { { 1, 2, 1, 3, 2, 0 } };
    for (const auto& [id, hz] : Sonvale::harmony::solveHarmonicGraphFrequencies (rig.notes, links))
        rig.host.frequencies[id] = hz;
    ASSERT_FLOAT_EQ (rig.host.frequencies[2], 660.0f);
    rig.reindex();

    const auto msgs = rig.play (0.0);
    // MPE configuration first, then per note: centred wheel + note-on on its own member channel.
    ASSERT_GE (msgs.size(), 68u);
    EXPECT_EQ (msgs[2].bytes, (std::vector<int> { 0xB0, 6, 15 }));
    const std::vector<Msg> notes (msgs.begin() + 64, msgs.end());
    ASSERT_EQ (notes.size(), 4u);
    EXPECT_EQ (notes[0].bytes, (std::vector<int> { 0xE1, 0x00, 0x40 }));
    EXPECT_EQ (notes[1].bytes, (std::vector<int> { 0x91, 69, 100 }));
    EXPECT_EQ (notes[2].bytes, (std::vector<int> { 0xE2, 0x03, 0x40 })); // 8195
    EXPECT_EQ (notes[3].bytes, (std::vector<int> { 0x92, 76, 100 }));

    // The expression carries the exact offset, not the bend grid's 3 / 8192 * 48.
    EXPECT_NEAR (rig.queue.tuningForNote (76, 1), 12.0 * std::log2 (660.0 / (double) equalTemperedHz (76)), 1e-9);
    EXPECT_EQ (rig.queue.tuningForNote (69), 0.0);
    bool voice = false;
    for (const auto& v : rig.host.voices)
        if (v.kind == 's' && v.noteId == 2)
            voice = std::abs (v.hz - 660.0f) < 1e-3f;
    EXPECT_TRUE (voice);
}

TEST (DawPlayback, HostedRoutesByMode)
{
    struct Case
    {
        int mode;
        std::vector<std::vector<int>> prefix; // stream messages before the note-on (MPE configuration skipped)
        int noteChannel;
    };
    const auto d = mtsTuningData (660.0);
    const auto marker = [] (int flags) {
        // 660 Hz on key 76: +0.0176 semitone, which rounds to 2 cents.
        return std::vector<int> { 0xF0, 0x7D, 0x5A, 0x49, 0x42, 0x54, 0x55, 0x4E, 0x01, flags, 1, 76, 0x02, 0x40, 0xF7 };
    };
    const Case cases[] = {
        { 0, { { 0xE1, 0x03, 0x40 } }, 2 },
        { 1, { marker (0x05) }, 1 },
        { 2, { marker (0x06) }, 1 },
        { 4, {}, 1 },
        { 7, { { 0xF0, 0x7F, 0x7F, 0x08, 0x02, 0x00, 0x01, 76, d[0], d[1], d[2], 0xF7 } }, 1 },
    };
    for (const auto& c : cases)
    {
        PlaybackRig rig;
        rig.setTracks ({ makeTrack (0, 1, Sonvale::SynthType::HostedVST3) });
        rig.tracks[0].hostedVST3TuningMode = c.mode;
        rig.notes = { makeNote (2, 76, 0.0f, 1.0f) };
        rig.host.frequencies[2] = 660.0f;
        rig.reindex();
        rig.play (0.0);
        auto stream = flatten (*rig.hosted.stream (0));
        if (c.mode == 0)
        {
            ASSERT_GE (stream.size(), 64u) << c.mode;
            EXPECT_EQ (stream[2].bytes, (std::vector<int> { 0xB0, 6, 15 }));
            EXPECT_EQ (stream[6].bytes, (std::vector<int> { 0xB1, 6, 48 }));
            stream.erase (stream.begin(), stream.begin() + 64);
        }
        ASSERT_EQ (stream.size(), c.prefix.size() + 1) << c.mode;
        for (size_t i = 0; i < c.prefix.size(); ++i)
            EXPECT_EQ (stream[i].bytes, c.prefix[i]) << c.mode;
        EXPECT_EQ (stream.back().bytes, (std::vector<int> { 0x90 | (c.noteChannel - 1), 76, 100 })) << c.mode;
        // Every hosted note also leaves on the processor output.
        EXPECT_EQ (count (flatten (rig.out), 0x90), 1) << c.mode;
    }
}

TEST (DawPlayback, MtsRetunesOnlyWhenTheFrequencyMoves)
{
    PlaybackRig rig;
    rig.setTracks ({ makeTrack (0, 1, Sonvale::SynthType::HostedVST3) });
    rig.tracks[0].hostedVST3TuningMode = 7;
    rig.notes = { makeNote (1, 76, 0.0f, 0.5f), makeNote (2, 76, 1.0f, 0.5f), makeNote (3, 76, 2.0f, 0.5f) };
    rig.host.frequencies = { { 1, 660.0f }, { 2, 660.0f }, { 3, 660.5f } };
    rig.reindex();
    int sysex = 0;
    for (int b = 0; b < 120; ++b)
    {
        rig.play (rig.blockStart (b));
        for (const auto& m : flatten (*rig.hosted.stream (0)))
            sysex += m.bytes[0] == 0xF0 ? 1 : 0;
    }
    EXPECT_EQ (sysex, 2); // the second 660 Hz start is within 0.1 cent of what the key holds
}

TEST (DawPlayback, RootPathContinuationGlidesWithoutANewAttack)
{
    PlaybackRig rig;
    auto a = makeNote (1, 69, 0.0f, 1.0f);
    auto b = makeNote (2, 69, 1.0f, 1.0f);
    a.rootPathSplitGroupId = b.rootPathSplitGroupId = 5;
    rig.notes = { a, b };
    rig.host.frequencies = { { 1, 440.0f }, { 2, 445.0f } };
    rig.reindex();
    const auto hits = run (rig, 0, 100);
    EXPECT_EQ (filter (hits, 0x90).size(), 1u);
    const auto offs = filter (hits, 0x80);
    ASSERT_EQ (offs.size(), 1u);
    EXPECT_EQ (offs[0].block, 93); // the second part's end, beat 2
    bool glide = false;
    for (const auto& h : filter (hits, 0xE0))
        glide = glide || (h.block == 46 && h.msg.bytes != std::vector<int> { 0xE1, 0x00, 0x40 });
    EXPECT_TRUE (glide);
    bool renamed = false;
    for (const auto& v : rig.host.voices)
        renamed = renamed || (v.kind == 'r' && v.noteId == 1 && v.trackId == 2);
    EXPECT_TRUE (renamed);
}

// A start or jump restarts the notes already sounding at the play head;
// with the longest length given they are found near it in start order and
// must come out as from the walk over every note.
TEST (DawPlayback, NotesSoundingAtAStartOrJumpAreTheSameWithTheLongestLengthGiven)
{
    std::mt19937 random (5);
    std::uniform_int_distribution<int> step (0, 320), length (0, 64), key (36, 90);
    std::vector<Sonvale::Note> notes;
    for (int i = 0; i < 400; ++i)
    {
        auto n = makeNote (i + 1, key (random), (float) step (random) * 0.125f, (float) length (random) * 0.0625f);
        n.muted = i % 9 == 0;
        notes.push_back (n);
    }
    notes.push_back (makeNote (5000, 40, 1.0f, 30.0f)); // one long note
    std::shuffle (notes.begin(), notes.end(), random);
    double longest = 0.0;
    for (const auto& n : notes)
        longest = std::max (longest, (double) n.lengthBeats);

    for (const double start : { 0.0, 3.0, 17.03125, 30.99, 31.0, 38.5 })
    {
        std::vector<Msg> played[2];
        for (int given = 0; given < 2; ++given)
        {
            PlaybackRig rig;
            rig.notes = notes;
            rig.reindex();
            rig.longest = given == 1 ? longest : -1.0;
            for (const double ppq : { start, start + 0.5, start - 2.0, start - 1.5 }) // a start, then a jump back
            {
                const auto msgs = rig.play (ppq);
                played[given].insert (played[given].end(), msgs.begin(), msgs.end());
            }
        }
        EXPECT_FALSE (start == 17.03125 && withStatus (played[0], 0x90).size() < 5u) << "notes sound there";
        EXPECT_EQ (played[1], played[0]) << start;
    }
}

TEST (DawPlayback, JumpBackSilencesAndRestartsAtOffsetZero)
{
    PlaybackRig rig;
    rig.notes = { makeNote (1, 60, 0.0f, 4.0f), makeNote (2, 64, 1.0f, 1.0f) };
    rig.reindex();
    run (rig, 0, 50);
    const auto msgs = rig.play (0.5); // host jumped back
    int allOff = 0;
    for (const auto& m : msgs)
        allOff += (m.bytes[0] & 0xF0) == 0xB0 && m.bytes[1] == 123 ? 1 : 0;
    EXPECT_EQ (allOff, 16);
    const auto ons = withStatus (msgs, 0x90);
    ASSERT_EQ (ons.size(), 1u);
    EXPECT_EQ (ons[0].bytes[1], 60);
    EXPECT_EQ (ons[0].offset, 0);
    EXPECT_GE (rig.host.releaseAllCount, 1);
}

TEST (DawPlayback, DeletedTrackStillEndsItsNote)
{
    PlaybackRig rig;
    rig.notes = { makeNote (1, 60, 0.0f, 4.0f, 0) };
    rig.reindex();
    const auto first = rig.play (0.0);
    const auto on = withStatus (first, 0x90);
    ASSERT_EQ (on.size(), 1u);
    const int channel = (on[0].bytes[0] & 0x0F) + 1;
    ASSERT_TRUE (rig.pool.isInUse (channel));

    rig.tracks.clear();
    rig.notes.clear();
    rig.reindex();
    const auto next = rig.play (rig.blockStart (1));
    const auto offs = withStatus (next, 0x80);
    ASSERT_EQ (offs.size(), 1u);
    EXPECT_EQ (offs[0].bytes, (std::vector<int> { 0x80 | (channel - 1), 60, 0 }));
    EXPECT_FALSE (rig.pool.isInUse (channel));
    EXPECT_EQ (rig.daw.findActive (1), nullptr);
}

TEST (DawPlayback, NoMpeConfigurationWithoutMpeOutput)
{
    PlaybackRig rig;
    rig.block.mpeActive = false;
    rig.tracks[0].midiChannel = 3;
    rig.notes = { makeNote (1, 69, 0.0f, 1.0f) };
    rig.host.frequencies[1] = 660.0f;
    rig.reindex();
    const auto msgs = rig.play (0.0);
    ASSERT_EQ (msgs.size(), 1u); // the note-on alone, on the track's channel
    EXPECT_EQ (msgs[0].bytes, (std::vector<int> { 0x92, 76, 100 }));
}

TEST (DawPlayback, SteadyStateBlocksDoNotAllocate)
{
    PlaybackRig rig;
    rig.tracks.push_back (makeTrack (1, 2, Sonvale::SynthType::HostedVST3));
    rig.tracks[1].hostedVST3TuningMode = 3;
    for (int i = 0; i < 40; ++i)
    {
        rig.notes.push_back (makeNote (i + 1, 60 + i % 12, 0.25f * i, 0.5f, i % 2));
        rig.host.frequencies[i + 1] = 261.0f + 3.3f * i;
    }
    rig.notes[3].pitchBendPoints.push_back ({});
    rig.reindex();
    run (rig, 0, 5); // warm up: first note starts, MPE configuration
    zibrotest::ScopedAllocationCounter counter;
    for (int b = 5; b < 400; ++b)
        rig.playQuiet (rig.blockStart (b));
    EXPECT_EQ (counter.allocations(), 0u);
}

TEST (DawPlayback, DecodedTuningMatchesTheSolver)
{
    // Ratios over A220 and a syntonic comma pump C-G-D-A-C'.
    struct Link
    {
        int slaveHarmonic, masterHarmonic;
    };
    const Link ratios[] = { { 3, 2 }, { 5, 4 }, { 7, 4 }, { 11, 8 }, { 13, 8 } };
    std::vector<Sonvale::Note> notes { makeNote (1, 57, 0.0f, 8.0f) };
    std::vector<Sonvale::HarmonicLink> links;
    int id = 2;
    for (const auto& r : ratios)
    {
        const int key = (int) std::lround (57 + 12 * std::log2 ((double) r.slaveHarmonic / r.masterHarmonic));
        notes.push_back (makeNote (id, key, 0.0f, 8.0f));
        links.push_back ({ id, id, 1, r.slaveHarmonic, r.masterHarmonic, 0 });
        ++id;
    }
    const int c = id;
    notes.push_back (makeNote (c, 60, 0.0f, 8.0f));     // C
    notes.push_back (makeNote (c + 1, 67, 0.0f, 8.0f)); // G = C * 3/2
    notes.push_back (makeNote (c + 2, 62, 0.0f, 8.0f)); // D = G * 3/4
    notes.push_back (makeNote (c + 3, 69, 0.0f, 8.0f)); // A = D * 3/2
    notes.push_back (makeNote (c + 4, 60, 0.0f, 8.0f)); // C' = A * 3/5, a comma above C
    links.push_back ({ 100, c + 1, c, 3, 2, 0 });
    links.push_back ({ 101, c + 2, c + 1, 3, 4, 0 });
    links.push_back ({ 102, c + 3, c + 2, 3, 2, 0 });
    links.push_back ({ 103, c + 4, c + 3, 3, 5, 0 });
    const auto solved = Sonvale::harmony::solveHarmonicGraphFrequencies (notes, links);
    ASSERT_NEAR (cents (solved.at (c + 4), solved.at (c)), 21.506, 0.01);

    // The MPE copy on track 0; the MTS copy (ids + 1000) on a hosted track in mode 7.
    PlaybackRig rig;
    rig.setTracks ({ makeTrack (0, 1), makeTrack (1, 2, Sonvale::SynthType::HostedVST3) });
    rig.tracks[1].hostedVST3TuningMode = 7;
    const size_t count = notes.size();
    for (size_t i = 0; i < count; ++i)
    {
        auto copy = notes[i];
        copy.id += 1000;
        copy.trackId = 1;
        copy.startBeat = 0.5f; // a later block, so the hosted channel pool is separate in time
        rig.notes.push_back (notes[i]);
        rig.notes.push_back (copy);
        rig.host.frequencies[notes[i].id] = solved.at (notes[i].id);
        rig.host.frequencies[copy.id] = solved.at (notes[i].id);
    }
    rig.reindex();

    std::map<int, int> wheelByChannel;
    std::vector<std::pair<int, int>> onsWithWheel; // (key, wheel in effect at its note-on)
    std::vector<std::array<int, 4>> mts;             // key, data
    for (int b = 0; b < 40; ++b)
    {
        for (const auto& m : rig.play (rig.blockStart (b)))
        {
            const int status = m.bytes[0] & 0xF0, ch = (m.bytes[0] & 0x0F) + 1;
            if (status == 0xE0)
                wheelByChannel[ch] = m.bytes[1] | (m.bytes[2] << 7);
            else if (status == 0x90 && m.bytes[2] > 0 && wheelByChannel.count (ch) != 0)
                onsWithWheel.push_back ({ m.bytes[1], wheelByChannel[ch] });
        }
        for (const auto& m : flatten (*rig.hosted.stream (1)))
            if (m.bytes[0] == 0xF0 && m.bytes[1] == 0x7F)
                mts.push_back ({ m.bytes[7], m.bytes[8], m.bytes[9], m.bytes[10] });
    }

    // The processor output: each MPE note on its own member channel (more
    // notes than channels: the oldest give theirs up).
    std::vector<double> mpeHz;
    for (const auto& [key, wheel] : onsWithWheel)
        mpeHz.push_back (hzOfBend (key, wheel, 48));
    std::vector<double> mtsHz;
    for (const auto& d : mts)
        mtsHz.push_back (decodeMtsTuningHz ((std::uint8_t) d[1], (std::uint8_t) d[2], (std::uint8_t) d[3]));
    ASSERT_GE (mpeHz.size(), count);
    ASSERT_GE (mtsHz.size(), count);

    for (size_t i = 0; i < count; ++i)
    {
        const double want = solved.at (notes[i].id);
        double bestMpe = 1e9;
        for (double hz : mpeHz)
            bestMpe = std::min (bestMpe, std::abs (cents (hz, want)));
        EXPECT_LE (bestMpe, 0.3) << notes[i].id; // half a step of 48 semitones / 8192
    }
    for (size_t i = 0; i < count; ++i)
    {
        const double want = solved.at (notes[i].id);
        double best = 1e9;
        for (double hz : mtsHz)
            best = std::min (best, std::abs (cents (hz, want)));
        EXPECT_LE (best, 0.0061) << notes[i].id;
    }
}

TEST (DawPlayback, MutedShortenedAndCollectedNotes)
{
    PlaybackRig rig;
    rig.block.traceEnabled = true;
    rig.notes = { makeNote (1, 60, 0.0f, 4.0f), makeNote (2, 62, 0.0f, 4.0f) };
    rig.reindex();
    rig.play (0.0);
    // Mute one and shorten the other behind the playhead: both end at the next block's first sample.
    rig.notes[0].muted = true;
    rig.notes[1].lengthBeats = 0.001f;
    rig.reindex();
    const auto msgs = rig.play (rig.blockStart (1));
    const auto offs = withStatus (msgs, 0x80);
    ASSERT_EQ (offs.size(), 2u);
    EXPECT_EQ (offs[0].offset, 0);
    EXPECT_EQ (offs[1].offset, 0);
    bool mutedTrace = false;
    for (const auto& t : rig.host.traces)
        mutedTrace = mutedTrace
                     || (t.find ("note-off noteId=1 midi=60") != std::string::npos
                         && t.find ("reason=muted") != std::string::npos);
    EXPECT_TRUE (mutedTrace);

    // Many short notes: ended entries far behind the playhead are collected.
    PlaybackRig many;
    for (int i = 0; i < 150; ++i)
        many.notes.push_back (makeNote (i + 1, 60, 0.05f * i, 0.02f));
    many.notes.push_back (makeNote (999, 50, 0.0f, 100.0f));
    many.reindex();
    for (int b = 0; b < 700; ++b)
        many.playQuiet (many.blockStart (b));
    EXPECT_LE (many.daw.notes().size(), 101u);
    EXPECT_NE (many.daw.findActive (999), nullptr);
}

TEST (DawPlayback, PreviewTransportStoppedWhileHostPlaysSilencesUntilTheHostStops)
{
    PlaybackRig rig;
    rig.notes = { makeNote (1, 60, 0.0f, 1.0f), makeNote (2, 64, 0.5f, 1.0f) };
    rig.reindex();
    rig.block.previewPlaying = true;
    EXPECT_TRUE (rig.play (0.0).empty()); // passive while the preview transport plays
    rig.block.previewPlaying = false;
    rig.block.previewPlayedLastBlock = true;
    EXPECT_TRUE (rig.play (rig.blockStart (1)).empty());
    rig.block.previewPlayedLastBlock = false;
    for (int b = 2; b < 40; ++b)
        EXPECT_TRUE (rig.play (rig.blockStart (b)).empty()) << b;
    rig.play (rig.blockStart (40), false); // host stops
    const auto again = rig.play (0.0);     // and starts again
    EXPECT_EQ (count (again, 0x90), 1);
}

TEST (DawPlayback, BendCurvesRetuneTheHostedRouteAndQueueUpdates)
{
    PlaybackRig rig;
    rig.setTracks ({ makeTrack (0, 1, Sonvale::SynthType::HostedVST3) });
    rig.tracks[0].hostedVST3TuningMode = 0;
    auto n = makeNote (1, 60, 0.0f, 2.0f);
    Sonvale::PitchBendPoint start, end;
    start.pos = 0.0f;
    start.semi = 0.0f;
    end.pos = 1.0f;
    end.semi = 1.0f;
    n.pitchBendPoints = { start, end };
    rig.notes = { n };
    rig.reindex();
    for (int b = 0; b < 47; ++b)
        rig.play (rig.blockStart (b));
    rig.queue.clear();
    rig.play (rig.blockStart (47)); // halfway: about half a semitone up
    const auto stream = withStatus (flatten (*rig.hosted.stream (0)), 0xE0);
    ASSERT_FALSE (stream.empty());
    const int wheel = stream.back().bytes[1] | (stream.back().bytes[2] << 7);
    EXPECT_GT (wheel, 8192);
    const auto updates = rig.queue.takeContinuous();
    ASSERT_EQ (updates.size(), 1u);
    EXPECT_GT (updates[0].semitones, 0.3);
    EXPECT_LT (updates[0].semitones, 0.7);
    // The processor output's member channel follows the curve too.
    const auto wheels = withStatus (rig.play (rig.blockStart (48)), 0xE0);
    ASSERT_EQ (wheels.size(), 1u);
    EXPECT_GT (wheels[0].bytes[1] | (wheels[0].bytes[2] << 7), 8192);
}

// The MIDI that leaves, decoded as a receiver of the MPE configuration would
// (each member channel's key and wheel at the range the configuration sets):
// over the whole note the pitch follows the curve, on top of the note's own
// tuning, within half a step of the bend grid at each block.
TEST (DawPlayback, BendCurveLeavesAsMemberChannelPitchBend)
{
    struct Case
    {
        int range;
        float peak; // semitones the curve rises to
        float vibratoCents;
    };
    const Case cases[] = { { 48, 7.0f, 40.0f }, { 2, 1.5f, 25.0f }, { 12, -5.0f, 0.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.range);
        PlaybackRig rig;
        rig.block.pitchBendRange = c.range;
        auto n = makeNote (1, 64, 0.5f, 3.0f);
        Sonvale::PitchBendPoint a, b, d;
        a.pos = 0.0f;
        b.pos = 0.6f;
        b.semi = c.peak;
        b.sCurve = 0.5f;
        d.pos = 1.0f;
        d.semi = c.peak * 0.5f;
        d.tension = -0.4f;
        d.vibDepth = c.vibratoCents;
        d.vibRate = 5.0f;
        n.pitchBendPoints = { a, b, d };
        rig.notes = { n };
        rig.reindex();
        const float own = equalTemperedHz (64) * 1.25f / std::pow (2.0f, 4.0f / 12.0f); // 5/4 over C4
        rig.host.frequencies[1] = own;

        int range = -1, key = -1, channel = -1;
        std::array<int, 17> wheel {};
        wheel.fill (8192);
        int checked = 0;
        double worst = 0.0;
        for (int blk = 0; blk < 200; ++blk)
        {
            const double beat = rig.blockStart (blk);
            for (const auto& m : rig.play (beat))
            {
                const int status = m.bytes[0] & 0xF0, ch = (m.bytes[0] & 0x0F) + 1;
                if (status == 0xB0 && m.bytes[1] == 6 && ch >= 2)
                    range = m.bytes[2];
                else if (status == 0xE0)
                    wheel[(size_t) ch] = m.bytes[1] | (m.bytes[2] << 7);
                else if (status == 0x90 && m.bytes[2] > 0)
                    key = m.bytes[1], channel = ch;
                else if (status == 0x80 || status == 0x90)
                    channel = -1;
            }
            if (channel < 0 || beat < n.startBeat)
                continue;
            ASSERT_EQ (range, c.range);
            const float bend = Sonvale::interpolatePitchBend (n.pitchBendPoints, (float) ((beat - n.startBeat) / n.lengthBeats),
                                                              n.lengthBeats / 120.0f * 60.0f);
            const double wanted = own * std::pow (2.0, bend / 12.0);
            worst = std::max (worst, std::abs (cents (hzOfBend (key, wheel[(size_t) channel], range), wanted)));
            ++checked;
        }
        EXPECT_GT (checked, 135); // the note spans about 140 blocks
        // Half a step of the grid, plus the single-precision frequency.
        EXPECT_LE (worst, 0.5 * c.range * 100.0 / 8192.0 + 0.002);
    }
}

// Seventeen detuned notes held at once on fifteen member channels: a channel
// is never bent or given a note-on while another note sounds on it, so no
// sounding note's pitch moves; the two that find no channel are not sent on
// the output (counted) and sound on their internal voices only.
TEST (DawPlayback, MoreNotesThanMemberChannelsNeverShareABentChannel)
{
    PlaybackRig rig;
    for (int i = 0; i < 17; ++i)
        rig.notes.push_back (makeNote (i + 1, 50 + i, 0.05f * (float) i, 8.0f));
    rig.reindex();
    for (int i = 0; i < 17; ++i)
        rig.host.frequencies[i + 1] = equalTemperedHz (50 + i) * std::pow (2.0f, (float) (i + 1) * 3.0f / 1200.0f);

    std::map<int, int> soundingKey; // channel -> key
    int ons = 0, offs = 0;
    for (const auto& h : run (rig, 0, 60))
    {
        const int status = h.msg.bytes[0] & 0xF0, channel = (h.msg.bytes[0] & 0x0F) + 1;
        const bool on = status == 0x90 && h.msg.bytes[2] > 0;
        const bool off = status == 0x80 || (status == 0x90 && h.msg.bytes[2] == 0);
        if (status == 0xE0)
            EXPECT_EQ (soundingKey.count (channel), 0u) << "bend under a sounding note on channel " << channel;
        if (on)
        {
            EXPECT_EQ (soundingKey.count (channel), 0u) << "second note on channel " << channel;
            soundingKey[channel] = h.msg.bytes[1];
            ++ons;
        }
        if (off)
            ++offs;
    }
    EXPECT_EQ (ons, 15);
    EXPECT_EQ (offs, 0); // no sounding note gave its channel up
    EXPECT_EQ (soundingKey.size(), 15u);
    EXPECT_EQ (soundingKey[2], 50); // the oldest still sounds where it started
    EXPECT_EQ (rig.pool.notSent(), 2u);
    // The two not sent still sound on their internal voices.
    EXPECT_NE (rig.daw.findActive (16), nullptr);
    EXPECT_NE (rig.daw.findActive (17), nullptr);
    int started = 0;
    for (const auto& v : rig.host.voices)
        started += v.kind == 's' && v.noteId >= 16 ? 1 : 0;
    EXPECT_EQ (started, 2);
}

namespace
{
// Decoded state of one output stream: the wheel and sounding key of each
// channel, the last MTS target of each key and the last tuning marker.
struct Decoded
{
    std::map<int, int> wheel;         // channel -> wheel
    std::map<int, int> key;           // channel -> sounding key
    std::map<int, double> mtsHz;      // key -> Hz
    double markerCents = 0.0;
    int markers = 0;

    void feed (const std::vector<Msg>& msgs)
    {
        for (const auto& m : msgs)
        {
            const int status = m.bytes[0] & 0xF0, ch = (m.bytes[0] & 0x0F) + 1;
            if (m.bytes[0] == 0xF0 && m.bytes.size() == 12 && m.bytes[1] == 0x7F)
                mtsHz[m.bytes[7]] = decodeMtsTuningHz ((std::uint8_t) m.bytes[8], (std::uint8_t) m.bytes[9],
                                                       (std::uint8_t) m.bytes[10]);
            else if (m.bytes[0] == 0xF0 && m.bytes.size() == 15 && m.bytes[1] == 0x7D)
            {
                markerCents = (m.bytes[12] | (m.bytes[13] << 7)) - 8192;
                ++markers;
            }
            else if (status == 0xE0)
                wheel[ch] = m.bytes[1] | (m.bytes[2] << 7);
            else if (status == 0x90 && m.bytes[2] > 0)
                key[ch] = m.bytes[1];
        }
    }
};
} // namespace

TEST (DawPlayback, RatioChangeWhileSoundingIsFollowedOnEveryRouteInTheNextBlock)
{
    // One fifth above A4 per track: the processor output (MPE), hosted member
    // bend (0), hosted note expression (2) and hosted MTS (7). The link then
    // changes to 5:3 while everything sounds.
    PlaybackRig rig;
    rig.setTracks ({ makeTrack (0, 1), makeTrack (1, 2, Sonvale::SynthType::HostedVST3),
                     makeTrack (2, 3, Sonvale::SynthType::HostedVST3), makeTrack (3, 4, Sonvale::SynthType::HostedVST3) });
    const int modes[] = { 0, 2, 7 };
    for (int t = 1; t <= 3; ++t)
        rig.tracks[(size_t) t].hostedVST3TuningMode = modes[t - 1];
    for (int t = 0; t <= 3; ++t)
        rig.notes.push_back (makeNote (10 + t, 76, 0.0f, 16.0f, t));
    rig.reindex();
    for (int t = 0; t <= 3; ++t)
        rig.host.frequencies[10 + t] = 660.0f;

    Decoded processorOut, hostedOut[4];
    const auto block = [&] (int b) {
        processorOut.feed (rig.play (rig.blockStart (b)));
        for (int t = 1; t <= 3; ++t)
            hostedOut[t].feed (flatten (*rig.hosted.stream (t)));
    };
    for (int b = 0; b < 3; ++b)
        block (b);
    rig.queue.clear();
    rig.host.voices.clear();

    const float changed = 440.0f * 5.0f / 3.0f;
    for (int t = 0; t <= 3; ++t)
        rig.host.frequencies[10 + t] = changed;
    rig.rebuilt = true;
    block (3);

    const double want = changed;
    const auto hzOf = [] (int key, int wheel, int range) { return hzOfBend (key, wheel, range); };
    // Processor output: the note's member channel is re-bent.
    ASSERT_EQ (processorOut.key.size(), 4u);
    for (const auto& [ch, key] : processorOut.key)
        EXPECT_LE (std::abs (cents (hzOf (key, processorOut.wheel[ch], 48), want)), 0.3) << "channel " << ch;
    // Hosted member bend, marker and MTS.
    ASSERT_EQ (hostedOut[1].key.size(), 1u);
    const auto [hc, hk] = *hostedOut[1].key.begin();
    EXPECT_LE (std::abs (cents (hzOf (hk, hostedOut[1].wheel[hc], 48), want)), 0.3);
    EXPECT_EQ (hostedOut[2].markers, 2);
    EXPECT_LE (std::abs (hostedOut[2].markerCents - cents (want, equalTemperedHz (76))), 0.5);
    ASSERT_EQ (hostedOut[3].key.size(), 1u);
    EXPECT_LE (std::abs (cents (hostedOut[3].mtsHz[hostedOut[3].key.begin()->second], want)), 0.0061);
    // Tuning expressions: one update per note, exact.
    const auto updates = rig.queue.takeContinuous();
    ASSERT_EQ (updates.size(), 4u);
    for (const auto& u : updates)
        EXPECT_NEAR (u.semitones, 12.0 * std::log2 (want / equalTemperedHz (76)), 1e-6);
    // Internal voices: retuned under the same ids.
    for (int t = 0; t <= 3; ++t)
    {
        bool retuned = false;
        for (const auto& v : rig.host.voices)
            retuned = retuned || (v.kind == 's' && v.noteId == 10 + t && std::abs (cents (v.hz, want)) < 1e-3);
        EXPECT_TRUE (retuned) << "track " << t;
    }
}

TEST (DawPlayback, TwoNotesOnOneKeyEachKeepTheirOwnTuning)
{
    // A4 and A4 x 81/80 both land on key 69.
    const float comma = 440.0f * 81.0f / 80.0f;
    // Tuning expressions (no MPE): one record per note-on, in order.
    {
        PlaybackRig rig;
        rig.block.mpeActive = false;
        rig.notes = { makeNote (1, 69, 0.0f, 4.0f), makeNote (2, 69, 0.0f, 4.0f) };
        rig.reindex();
        rig.host.frequencies[2] = comma;
        rig.play (0.0);
        NoteExpressionEvent records[8];
        const int n = rig.queue.takeAll (records, 8);
        ASSERT_EQ (n, 2);
        EXPECT_EQ (records[0].semitones, 0.0);
        EXPECT_NEAR (records[1].semitones, 12.0 * std::log2 (81.0 / 80.0), 1e-6);
    }
    // Hosted MTS: the second note moves to a key of its own, both tuned.
    {
        PlaybackRig rig;
        rig.setTracks ({ makeTrack (0, 1, Sonvale::SynthType::HostedVST3) });
        rig.tracks[0].hostedVST3TuningMode = 7;
        rig.notes = { makeNote (1, 69, 0.0f, 1.0f), makeNote (2, 69, 0.0f, 1.0f) };
        rig.reindex();
        rig.host.frequencies[2] = comma;
        Decoded hosted;
        std::vector<int> offs;
        for (int b = 0; b < 60; ++b) // past the notes' end at beat 1
        {
            rig.play (rig.blockStart (b));
            const auto msgs = flatten (*rig.hosted.stream (0));
            if (b == 0)
                hosted.feed (msgs);
            for (const auto& m : withStatus (msgs, 0x80))
                offs.push_back (m.bytes[1]);
        }
        std::vector<int> keys;
        for (const auto& m : withStatus (flatten (rig.out), 0x90))
            keys.push_back (m.bytes[1]);
        ASSERT_EQ (hosted.mtsHz.size(), 2u);
        const double tunedHz[] = { 440.0, comma };
        std::vector<double> got;
        for (const auto& [key, hz] : hosted.mtsHz)
            got.push_back (hz);
        std::sort (got.begin(), got.end());
        for (int i = 0; i < 2; ++i)
            EXPECT_LE (std::abs (cents (got[(size_t) i], tunedHz[i])), 0.0061);
        // Each key is ended where it sounded.
        std::sort (offs.begin(), offs.end());
        std::vector<int> onKeys;
        for (const auto& [key, hz] : hosted.mtsHz)
            onKeys.push_back (key);
        EXPECT_EQ (offs, onKeys);
        EXPECT_EQ (rig.hosted.holdMtsKey (0, 69, 440.0), 69); // both keys were given back
    }
}

// Published as MTS-ESP master, every key of the table holds one tuning: a note
// tuned otherwise than the note on its key moves to the nearest silent key,
// a note tuned alike shares it, and a note that finds no silent key is counted.
TEST (DawPlayback, MtsEspNotesTakeAKeyOfTheirOwnOrCountTheCollision)
{
    PlaybackRig rig;
    rig.block.mpeActive = false; // one channel: its table is the shared one too
    rig.block.mtsMasterPublishing = true;
    // On key 60 in this order: a note, one tuned alike, then 128 notes 0.7
    // cent apart (all nearest to key 60), the last of which finds every other
    // key taken.
    for (int id = 1; id <= 130; ++id)
    {
        rig.notes.push_back (makeNote (id, 60, 0.0f, 4.0f));
        const double offsetCents = ((id == 2 ? 1 : id) - 65) * 0.7;
        rig.host.frequencies[id] = (float) (261.6256 * std::pow (2.0, offsetCents / 1200.0));
    }
    rig.reindex();
    const auto msgs = rig.play (0.0);

    std::map<int, double> tableHz; // what the master last published for each key
    for (const auto& [key, ch, hz] : rig.host.mts)
        tableHz[(int) key] = hz;
    std::map<int, int> notesOnKey;
    for (const auto& m : withStatus (msgs, 0x90))
        ++notesOnKey[m.bytes[1]];
    EXPECT_EQ (notesOnKey.size(), 128u);
    EXPECT_EQ (notesOnKey[60], 3); // its own note, the one tuned alike and the collision
    EXPECT_EQ (rig.daw.getMtsEspKeyCollisions(), 1);
    ASSERT_NE (rig.daw.findActive (2), nullptr);
    EXPECT_EQ (rig.daw.findActive (2)->midiNote, 60);
    // Every moved note is what its key publishes.
    for (int id = 3; id < 130; ++id)
    {
        const auto* g = rig.daw.findActive (id);
        ASSERT_NE (g, nullptr);
        EXPECT_NE (g->midiNote, 60) << id;
        EXPECT_LE (std::abs (cents (tableHz[g->midiNote], rig.host.frequencies[id])), 0.01) << id;
    }
}

TEST (DawPlayback, MoreNotesThanHostedMemberChannelsNeverShareABentChannel)
{
    PlaybackRig rig;
    rig.setTracks ({ makeTrack (0, 1, Sonvale::SynthType::HostedVST3) });
    rig.tracks[0].hostedVST3TuningMode = 0;
    for (int i = 0; i < 17; ++i)
        rig.notes.push_back (makeNote (i + 1, 50 + i, 0.05f * (float) i, 8.0f));
    rig.reindex();
    for (int i = 0; i < 17; ++i)
        rig.host.frequencies[i + 1] = equalTemperedHz (50 + i) * std::pow (2.0f, (float) (i + 1) * 3.0f / 1200.0f);

    std::map<int, int> soundingKey; // hosted channel -> key
    int ons = 0;
    for (int b = 0; b < 60; ++b)
    {
        rig.play (rig.blockStart (b));
        for (const auto& m : flatten (*rig.hosted.stream (0)))
        {
            const int status = m.bytes[0] & 0xF0, channel = (m.bytes[0] & 0x0F) + 1;
            if (status == 0xE0 && channel >= 2)
                EXPECT_EQ (soundingKey.count (channel), 0u) << "bend under a sounding note on channel " << channel;
            else if (status == 0x90 && m.bytes[2] > 0)
            {
                EXPECT_EQ (soundingKey.count (channel), 0u) << "second note on channel " << channel;
                soundingKey[channel] = m.bytes[1];
                ++ons;
            }
            else if (status == 0x80 && soundingKey.count (channel) != 0 && soundingKey[channel] == m.bytes[1])
                soundingKey.erase (channel);
        }
    }
    EXPECT_EQ (ons, 15); // the two that found no channel are not sent on this stream
    EXPECT_EQ (soundingKey.size(), 15u);
    EXPECT_EQ (rig.hosted.notSentForChannels(), 2u);
}

namespace
{
// Stands in for the processor's instrument copies: hands out copies in turn
// (or none, or drops every note) and records what the emitter asks of them.
struct LegacyHost : FakeHost
{
    enum class Copies { present, absent, dropEverything };
    Copies copies = Copies::present;
    int next = 0;
    std::vector<std::array<int, 6>> starts; // track, cents, key, velocity, offset, with bend range
    std::vector<std::array<int, 4>> ends;   // track, copy, key, offset
    std::vector<int> allOff;

    bool legacyNoteStart (int track, int cents, int key, int velocity, int offset, bool withBendRange,
                          int& instance) noexcept override
    {
        instance = -1;
        if (copies == Copies::absent)
            return false;
        starts.push_back ({ track, cents, key, velocity, offset, withBendRange ? 1 : 0 });
        if (copies == Copies::present)
            instance = next++;
        return true;
    }
    void legacyNoteEnd (int track, int copy, int key, int offset) noexcept override { ends.push_back ({ track, copy, key, offset }); }
    void legacyAllNotesOff (int track) noexcept override { allOff.push_back (track); }
};
} // namespace

// A legacy-tuned hosted track plays on the copies while they exist: each start
// asks for one (its detune in whole cents, the bend-range RPN asked for), the
// end and the full stop go to the copy that took the note, a dropped note
// ends nowhere on the hosted routes, and without copies the single instance plays.
TEST (DawPlayback, LegacyTunedTrackPlaysOnTheInstrumentCopies)
{
    for (const auto copies : { LegacyHost::Copies::present, LegacyHost::Copies::dropEverything, LegacyHost::Copies::absent })
    {
        PlaybackRig rig;
        LegacyHost host;
        host.copies = copies;
        rig.setTracks ({ makeTrack (0, 1, Sonvale::SynthType::HostedVST3) });
        rig.tracks[0].vst3LegacyTuning = true;
        rig.tracks[0].hostedVST3TuningMode = 0; // member-channel bend, were it the single instance
        rig.notes = { makeNote (2, 76, 0.0f, 0.03f), makeNote (3, 64, 0.0f, 4.0f) };
        rig.reindex();
        host.frequencies[2] = 660.0f; // +1.76 cents on key 76
        host.frequencies[3] = zibro::output::equalTemperedHz (64) * std::pow (2.0f, -31.0f / 1200.0f);

        rig.playQuiet (0.0, true, host);
        const auto single = flatten (*rig.hosted.stream (0));
        if (copies == LegacyHost::Copies::absent)
        {
            EXPECT_EQ (count (single, 0x90), 2);
            EXPECT_TRUE (host.starts.empty());
            continue;
        }
        EXPECT_EQ (count (single, 0x90), 0);
        ASSERT_EQ (host.starts.size(), 2u);
        EXPECT_EQ (host.starts[0], (std::array<int, 6> { 0, 2, 76, 100, 0, 1 }));
        EXPECT_EQ (host.starts[1], (std::array<int, 6> { 0, -31, 64, 100, 0, 1 }));
        EXPECT_EQ (count (flatten (rig.out), 0x90), 2); // the processor output still gets both

        rig.playQuiet (rig.blockStart (1), true, host); // the short note ends in this block
        rig.playQuiet (rig.blockStart (2), false, host); // the host stops: full stop
        const auto ended = flatten (*rig.hosted.stream (0));
        EXPECT_EQ (count (ended, 0x80) + count (ended, 0x90), 0) << "nothing on the single instance";
        EXPECT_EQ (host.allOff, std::vector<int> { 0 });
        if (copies == LegacyHost::Copies::dropEverything)
        {
            EXPECT_TRUE (host.ends.empty());
            continue;
        }
        ASSERT_EQ (host.ends.size(), 2u);
        EXPECT_EQ (host.ends[0][1], 0);
        EXPECT_EQ (host.ends[0][2], 76);
        EXPECT_GT (host.ends[0][3], 0);
        EXPECT_EQ (host.ends[1], (std::array<int, 4> { 0, 1, 64, 0 }));
    }
}

// A note ending late in a block gives its member channel (and hosted channel)
// back only after the block's starts: a note starting earlier in that block on
// the same channel would have its bend reset by the end's centred wheel.
TEST (DawPlayback, ChannelFreedLateInABlockIsNotTakenByAnEarlierStart)
{
    for (const bool hosted : { false, true })
    {
        SCOPED_TRACE (hosted ? "hosted member channels" : "processor member channels");
        PlaybackRig rig;
        if (hosted)
        {
            rig.setTracks ({ makeTrack (0, 1, Sonvale::SynthType::HostedVST3) });
            rig.tracks[0].hostedVST3TuningMode = 0;
        }
        const double block10 = rig.blockStart (10), blockBeats = rig.blockStart (1);
        rig.notes.push_back (makeNote (1, 60, 0.0f, (float) (block10 + 0.8 * blockBeats)));  // ends late in block 10
        rig.notes.push_back (makeNote (2, 64, (float) (block10 + 0.2 * blockBeats), 2.0f)); // starts early in it
        rig.reindex();
        const float want = equalTemperedHz (64) * std::pow (2.0f, 30.0f / 1200.0f);
        rig.host.frequencies[2] = want;

        routedecode::MidiRouteDecoder decoder (routedecode::MidiRouteDecoder::Pitch::memberBend);
        for (int b = 0; b < 14; ++b)
        {
            rig.play (rig.blockStart (b));
            decoder.feed (hosted ? *rig.hosted.stream (0) : rig.out);
        }
        const auto heard = decoder.sounding();
        ASSERT_EQ (heard.size(), 1u);
        EXPECT_EQ (heard[0].key, 64);
        EXPECT_NEAR (routedecode::centsBetween (heard[0].hz, want), 0.0, 0.3);
        EXPECT_EQ (decoder.retunesUnderSoundingNotes(), 0);
    }
}
