// More notes at once than a route has room for (member channels, MTS keys,
// voices): the notes that find no room are not sent on that route and are
// counted; every note already sounding keeps its pitch, block after block.

#include "harmony/mts/MtsEspClient.h"
#include "support/RouteDecoders.h"

#include "RouteRigs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

using namespace zibro::output;
using namespace outtest;

namespace
{
// Decides how a Scenario sets up its track, which output it decodes and which counter it reads.
enum class Route
{
    outputMemberChannels,
    mtsEsp,
    hostedMemberChannels,
    hostedMtsKeys,
    internalVoices,
};

struct Case
{
    const char* name;
    Route route;
    int capacity;
    // The pitch step assumed for the route, in cents; the test allows an error of half a step.
    double resolutionCents;
};

// Capacity notes start together, two more a while later; all are held.
struct Scenario
{
    PlaybackRig rig;
    // Stands in for rig.host, whose frequencies reindex() fills with equal temperament; the
    // detuned ones below must go into this host.
    MtsEspHost host; // voice table and MTS-ESP master in one
    std::optional<mts::MtsEspClient> client;
    std::optional<routedecode::MidiRouteDecoder> midi;
    std::vector<double> sentHz; // the notes that find room, in start order

    explicit Scenario (const Case& c)
    {
        const bool hosted = c.route == Route::hostedMemberChannels || c.route == Route::hostedMtsKeys;
        if (hosted)
        {
            // Must come before reindex(), which passes the track count of that moment to the
            // hosted state.
            rig.setTracks ({ makeTrack (0, 1, Sonvale::SynthType::HostedVST3) });
            rig.tracks[0].hostedVST3TuningMode = c.route == Route::hostedMtsKeys ? 7 : 0;
        }
        rig.block.mpeActive = c.route == Route::outputMemberChannels || c.route == Route::mtsEsp;
        const int total = c.capacity + 2;
        for (int i = 0; i < total; ++i)
        {
            const bool late = i >= c.capacity;
            // The two late notes ask for a key that sounds with another tuning.
            const int key = late ? 60 : (c.capacity > 64 ? i % 128 : 40 + i);
            // At capacity 15 the first notes take keys 40 to 54; at 128 they take every key once.
            // They end at beat 4.0, the late ones at 4.5.
            rig.notes.push_back (makeNote (i + 1, key, late ? 0.5f : 0.0f, 4.0f));
        }
        rig.reindex();
        for (int i = 0; i < total; ++i)
        {
            const auto& n = rig.notes[(size_t) i];
            // Early notes are 3.0 to 40.4 cents sharp. The late pair gets 55 and 56 cents at
            // capacity 15, or 168 and 169 at 128, so the two cannot share one tuning of key 60
            // either.
            const double cents = i >= c.capacity ? 40.0 + i : 3.0 + 1.7 * (i % 23);
            const auto hz = (float) (routedecode::equalTemperedHz (n.midiNote) * std::pow (2.0, cents / 1200.0));
            host.frequencies[n.id] = hz;
            if (i < c.capacity)
                sentHz.push_back (hz);
        }
        if (c.route == Route::mtsEsp)
        {
            EXPECT_TRUE (host.master.setEnabled (true, false));
            client.emplace (std::vector<std::string> { ZIBRO_FAKE_MTS_PATH });
            midi.emplace (routedecode::MidiRouteDecoder::Pitch::lookup);
            // The lambda keeps this, so a Scenario must stay where it was built and not be copied
            // or moved.
            midi->setLookup ([this] (int key, int ch) { return client->noteToFrequency (key, ch); });
        }
        else if (c.route == Route::hostedMtsKeys)
            midi.emplace (routedecode::MidiRouteDecoder::Pitch::mtsTable);
        else if (c.route != Route::internalVoices)
            midi.emplace (routedecode::MidiRouteDecoder::Pitch::memberBend, rig.block.pitchBendRange);
    }

    std::vector<routedecode::SoundingNote> play (const Case& c, int block)
    {
        rig.playQuiet (rig.blockStart (block), true, host);
        if (c.route == Route::internalVoices)
            return routedecode::soundingVoices (host.table);
        // Both outputs are cleared at the start of each block, so the decoder must be fed after
        // every one to keep track of held notes.
        midi->feed (c.route == Route::hostedMemberChannels || c.route == Route::hostedMtsKeys ? *rig.hosted.stream (0) : rig.out);
        return midi->sounding();
    }

    std::uint64_t notSent (const Case& c) const
    {
        switch (c.route)
        {
            case Route::outputMemberChannels:
            case Route::mtsEsp: return rig.pool.notSent();
            case Route::hostedMemberChannels: return rig.hosted.notSentForChannels();
            case Route::hostedMtsKeys: return rig.hosted.notSentForMtsKeys();
            case Route::internalVoices: return host.table.notSent();
        }
        return 0;
    }
};
} // namespace

TEST (RouteExhaustion, NotesBeyondARoutesRoomAreCountedAndNeverMoveASoundingNote)
{
    const Case cases[] = {
        { "processor member channels", Route::outputMemberChannels, 15, 4800.0 / 8192 },
        { "MTS-ESP on member channels", Route::mtsEsp, 15, 0.02 },
        { "hosted member channels", Route::hostedMemberChannels, 15, 4800.0 / 8192 },
        { "hosted MTS keys", Route::hostedMtsKeys, 128, 100.0 / 16384 },
        { "internal voices", Route::internalVoices, InternalVoiceTable::numSlots, 1e-3 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Scenario s (c);
        std::map<std::pair<int, int>, double> firstHeard; // (channel or id, key) -> Hz
        std::vector<routedecode::SoundingNote> heard;
        // At 120 bpm a block lasts 512 / 48000 * 2 = 0.0213 beats. The late notes at beat 0.5 fall
        // in block 23, and the run stops near beat 0.85, long before a note ends.
        for (int block = 0; block < 40; ++block)
        {
            heard = s.play (c, block);
            for (const auto& n : heard)
            {
                const auto who = std::make_pair (n.id >= 0 ? n.id : n.channel, n.key);
                // emplace() leaves an existing entry alone, so each block is compared with the
                // first pitch heard and a slow drift cannot add up unseen.
                const auto [it, fresh] = firstHeard.emplace (who, n.hz);
                if (! fresh)
                {
                    ASSERT_LE (std::abs (routedecode::centsBetween (n.hz, it->second)), 1e-6)
                        << "a sounding note moved: channel/id " << who.first << " key " << who.second << ", block " << block;
                }
            }
        }
        if (s.midi)
        {
            EXPECT_EQ (s.midi->retunesUnderSoundingNotes(), 0);
            EXPECT_EQ (s.midi->doubledNoteOns(), 0);
        }
        // The late notes are held through blocks 23 to 39, yet each must count once, not once per
        // block.
        EXPECT_EQ (s.notSent (c), 2u);
        ASSERT_EQ (heard.size(), (size_t) c.capacity);
        std::vector<double> got;
        for (const auto& n : heard)
            got.push_back (n.hz);
        // Decoding order need not match start order, so both lists are sorted to pair the pitches.
        // A late note that took an early one's place would spoil the pairs.
        std::sort (got.begin(), got.end());
        std::sort (s.sentHz.begin(), s.sentHz.end());
        double worst = 0.0;
        for (size_t i = 0; i < got.size(); ++i)
            worst = std::max (worst, std::abs (routedecode::centsBetween (got[i], s.sentHz[i])));
        // For member channels the limit is 4800 / 8192 / 2 = 0.293 cents, plus 1e-4 for rounding.
        EXPECT_LE (worst, c.resolutionCents / 2 + 1e-4);
    }
}
