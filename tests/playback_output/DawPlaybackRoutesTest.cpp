// DAW playback of retunes, shared keys, MTS-ESP collisions and legacy tuned
// tracks on every route.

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
        EXPECT_LE (std::abs (routedecode::centsBetween (hzOf (key, processorOut.wheel[ch], 48), want)), 0.3) << "channel " << ch;
    // Hosted member bend, marker and MTS.
    ASSERT_EQ (hostedOut[1].key.size(), 1u);
    const auto [hc, hk] = *hostedOut[1].key.begin();
    EXPECT_LE (std::abs (routedecode::centsBetween (hzOf (hk, hostedOut[1].wheel[hc], 48), want)), 0.3);
    EXPECT_EQ (hostedOut[2].markers, 2);
    EXPECT_LE (std::abs (hostedOut[2].markerCents - routedecode::centsBetween (want, equalTemperedHz (76))), 0.5);
    ASSERT_EQ (hostedOut[3].key.size(), 1u);
    EXPECT_LE (std::abs (routedecode::centsBetween (hostedOut[3].mtsHz[hostedOut[3].key.begin()->second], want)), 0.0061);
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
            retuned = retuned || (v.kind == 's' && v.noteId == 10 + t && std::abs (routedecode::centsBetween (v.hz, want)) < 1e-3);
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
            EXPECT_LE (std::abs (routedecode::centsBetween (got[(size_t) i], tunedHz[i])), 0.0061);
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
        EXPECT_LE (std::abs (routedecode::centsBetween (tableHz[g->midiNote], rig.host.frequencies[id])), 0.01) << id;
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
