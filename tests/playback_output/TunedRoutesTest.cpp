// Every output route against the solver: what a receiver decodes from the
// MIDI (or the ZODA events) must sound at the solved frequency, within half
// of the route's own resolution.

#include "harmony/HarmonicGraphSolver.h"
#include "harmony/mts/MtsEspClient.h"
#include "instances/MTSMasterWrapper.h"
#include "playback/output/OutboundEvents.h"
#include "playback/output/TuningMessages.h"

#include "OutputTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>

using namespace zibro::output;
using namespace outtest;

namespace
{
struct Chord
{
    const char* name;
    std::vector<Sonvale::Note> notes;
    std::vector<Sonvale::HarmonicLink> links;
};

std::vector<Chord> chords()
{
    std::vector<Chord> r;
    // 4:5:6:7 over A2.
    r.push_back ({ "7-limit chord",
                   { makeNote (1, 45, 0, 4), makeNote (2, 49, 0, 4), makeNote (3, 52, 0, 4), makeNote (4, 55, 0, 4) },
                   { { 10, 2, 1, 5, 4, 0 }, { 11, 3, 1, 3, 2, 0 }, { 12, 4, 1, 7, 4, 0 } } });
    // Six fifths up from C4, each folded back into the octave above it.
    Chord pyth { "Pythagorean chain", { makeNote (1, 60, 0, 4) }, {} };
    const int keys[] = { 67, 62, 69, 64, 71, 66 };
    for (int i = 0; i < 6; ++i)
    {
        pyth.notes.push_back (makeNote (i + 2, keys[i], 0, 4));
        const bool down = keys[i] < (i == 0 ? 60 : keys[i - 1]);
        pyth.links.push_back ({ 20 + i, i + 2, i + 1, 3, down ? 4 : 2, 0 });
    }
    r.push_back (pyth);
    // A4 and a syntonic comma above it: one key, two tunings.
    r.push_back ({ "two notes on one key", { makeNote (1, 69, 0, 4), makeNote (2, 69, 0, 4) }, { { 30, 2, 1, 81, 80, 0 } } });
    return r;
}

struct Route
{
    const char* name;
    int range;              // bend range, semitones (0: no bend grid)
    int hostedMode;         // -1: the processor output
    bool expressions;       // decode ZODA note-ons with their tuning expressions
    double resolutionCents; // one step of the route
    bool mtsEsp = false;    // published as MTS-ESP master, read back by an MTS-ESP client
    bool oneChannel = false;  // no MPE: every note on the track's channel
    bool globalTable = false; // the client reads the table of all channels
};

// The processor's forwarding of MTS-ESP note tunings, into a real master
// wrapper over the fake library.
struct MtsEspHost : FakeHost
{
    MTSMasterWrapper master { std::vector<std::string> { ZIBRO_FAKE_MTS_PATH } };
    void publishMtsNoteTuning (int key, int ch, double hz) noexcept override
    {
        FakeHost::publishMtsNoteTuning (key, ch, hz);
        master.publishNoteTuning (key, ch, hz);
    }
};

struct ZodaCapture
{
    std::vector<std::pair<int, int>> ons;   // (note id, key)
    std::map<int, double> tuning;           // note id -> semitones
    zoda_output_events queue { this, &ZodaCapture::tryPush };

    static bool tryPush (const zoda_output_events* list, const zoda_event_header* e)
    {
        auto* self = static_cast<ZodaCapture*> (list->ctx);
        if (e->type == ZODA_EVENT_NOTE_ON)
        {
            zoda_event_note n;
            std::memcpy (&n, e, sizeof (n));
            self->ons.push_back ({ n.note_id, n.key });
        }
        else if (e->type == ZODA_EVENT_NOTE_EXPRESSION)
        {
            zoda_event_note_expression x;
            std::memcpy (&x, e, sizeof (x));
            self->tuning[x.note_id] = x.value;
        }
        return true;
    }
};

// Plays the chord on one route and returns the frequencies a receiver hears.
std::vector<double> decodedHz (const Chord& chord, const Route& route, const Sonvale::harmony::FrequencyMap& solved)
{
    PlaybackRig rig;
    MtsEspHost mtsHost;
    std::optional<mts::MtsEspClient> client;
    if (route.mtsEsp)
    {
        EXPECT_TRUE (mtsHost.master.setEnabled (true, false));
        client.emplace (std::vector<std::string> { ZIBRO_FAKE_MTS_PATH });
    }
    FakeHost& host = route.mtsEsp ? mtsHost : rig.host;
    if (route.hostedMode >= 0)
    {
        rig.setTracks ({ makeTrack (0, 1, Sonvale::SynthType::HostedVST3) });
        rig.tracks[0].hostedVST3TuningMode = route.hostedMode;
    }
    rig.block.pitchBendRange = route.range > 0 ? route.range : 48;
    rig.block.mpeActive = ! route.expressions && ! route.oneChannel;
    rig.block.mtsMasterPublishing = route.mtsEsp;
    rig.notes = chord.notes;
    rig.reindex();
    for (const auto& [id, hz] : solved)
        host.frequencies[id] = hz;
    rig.playQuiet (0.0, true, host);

    std::vector<double> heard;
    if (route.expressions)
    {
        ZodaCapture zoda;
        OutboundEventConverter converter;
        converter.convert (&zoda.queue, rig.out, 0, rig.queue);
        for (const auto& [id, key] : zoda.ons)
            heard.push_back (equalTemperedHz (key) * std::pow (2.0, zoda.tuning[id] / 12.0));
        return heard;
    }
    const auto msgs = route.hostedMode >= 0 ? flatten (*rig.hosted.stream (0)) : flatten (rig.out);
    // Read once the block is over: a key retuned later sounds retuned.
    std::map<int, int> wheel;
    std::map<int, double> mtsHz;
    std::vector<std::pair<int, int>> ons; // (channel, key)
    for (const auto& m : msgs)
    {
        const int status = m.bytes[0] & 0xF0, ch = (m.bytes[0] & 0x0F) + 1;
        if (m.bytes[0] == 0xF0 && m.bytes.size() == 12)
            mtsHz[m.bytes[7]] = decodeMtsTuningHz ((std::uint8_t) m.bytes[8], (std::uint8_t) m.bytes[9], (std::uint8_t) m.bytes[10]);
        else if (status == 0xE0)
            wheel[ch] = m.bytes[1] | (m.bytes[2] << 7);
        else if (status == 0x90 && m.bytes[2] > 0)
            ons.push_back ({ ch, m.bytes[1] });
    }
    for (const auto& [ch, key] : ons)
        if (route.mtsEsp)
            heard.push_back (client->noteToFrequency (key, route.globalTable ? -1 : ch - 1));
        else
            heard.push_back (route.hostedMode == 7 ? mtsHz[key] : hzOfBend (key, wheel[ch], route.range));
    return heard;
}
} // namespace

TEST (TunedRoutes, EveryRouteMatchesTheSolverWithinHalfItsResolution)
{
    const Route routes[] = {
        { "MPE range 1", 1, -1, false, 100.0 / 8192 },
        { "MPE range 2", 2, -1, false, 200.0 / 8192 },
        { "MPE range 12", 12, -1, false, 1200.0 / 8192 },
        { "MPE range 48", 48, -1, false, 4800.0 / 8192 },
        { "MPE range 96", 96, -1, false, 9600.0 / 8192 },
        { "tuning expressions", 0, -1, true, 0.0 },
        { "hosted member bend", 48, 0, false, 4800.0 / 8192 },
        { "hosted MTS", 0, 7, false, 100.0 / 16384 },
        // Changes under 0.01 cent are not published: never more than that off.
        { "MTS-ESP", 48, -1, false, 0.02, true },
        // One tuning per key: a client of the table of all channels, or of
        // the one channel every note shares, hears each note too.
        { "MTS-ESP, table of all channels", 48, -1, false, 0.02, true, false, true },
        { "MTS-ESP, one channel", 48, -1, false, 0.02, true, true, false },
    };
    for (const auto& chord : chords())
    {
        const auto solved = Sonvale::harmony::solveHarmonicGraphFrequencies (chord.notes, chord.links);
        std::vector<double> want;
        for (const auto& n : chord.notes)
            want.push_back (solved.at (n.id));
        std::sort (want.begin(), want.end());
        for (const auto& route : routes)
        {
            SCOPED_TRACE (std::string (chord.name) + " / " + route.name);
            auto heard = decodedHz (chord, route, solved);
            ASSERT_EQ (heard.size(), want.size());
            std::sort (heard.begin(), heard.end());
            double worst = 0.0;
            for (size_t i = 0; i < want.size(); ++i)
                worst = std::max (worst, std::abs (1200.0 * std::log2 (heard[i] / want[i])));
            // Float frequencies leave about 1e-4 cent of their own.
            EXPECT_LE (worst, route.resolutionCents / 2 + 1e-4);
        }
    }
}
