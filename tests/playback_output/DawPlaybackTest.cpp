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
    ASSERT_NEAR (routedecode::centsBetween (solved.at (c + 4), solved.at (c)), 21.506, 0.01);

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
            bestMpe = std::min (bestMpe, std::abs (routedecode::centsBetween (hz, want)));
        EXPECT_LE (bestMpe, 0.3) << notes[i].id; // half a step of 48 semitones / 8192
    }
    for (size_t i = 0; i < count; ++i)
    {
        const double want = solved.at (notes[i].id);
        double best = 1e9;
        for (double hz : mtsHz)
            best = std::min (best, std::abs (routedecode::centsBetween (hz, want)));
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
            worst = std::max (worst, std::abs (routedecode::centsBetween (hzOfBend (key, wheel[(size_t) channel], range), wanted)));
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
        {
            EXPECT_EQ (soundingKey.count (channel), 0u) << "bend under a sounding note on channel " << channel;
        }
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
