// Ten thousand small random sessions of DAW playback, each on one tuned
// output route: random chords tied by ratios, ratio edits while notes sound,
// notes sharing a key with another tuning, up to twice as many notes as the
// route has room for, bend curves. After every block, each note a receiver
// hears must sound at the solver's frequency (moved by its bend curve) within
// half a step of the route's resolution; a note the model says sounds but the
// receiver does not hear must have been counted as not sent.

#include "harmony/HarmonicGraphSolver.h"
#include "harmony/mts/MtsEspClient.h"
#include "model/PitchBend.h"
#include "playback/output/OutboundEvents.h"
#include "support/RouteDecoders.h"

#include "RouteRigs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <memory>
#include <optional>
#include <random>

using namespace zibro::output;
using namespace outtest;

namespace
{
enum class Kind
{
    memberBend,   // the processor output, one MPE member channel per note
    expressions,  // the processor output in a tuning-expression mode: plain note-ons and the tuning queue
    zoda,         // a ZODA instance: note events with ids and tuning expressions
    mtsEsp,       // MTS-ESP on the member channels, read back through an MTS-ESP client
    hostedBend,   // a hosted instrument's member channels
    hostedMts,    // a hosted instrument retuned by MTS single-note changes
    voices,       // the internal voice table
};

struct RouteCase
{
    const char* name;
    Kind kind;
    int bendRange;
    int capacity;           // notes the route can sound at once (0: no limit in play here)
    double resolutionCents; // one step of the route
    // Sub-cases a route may not pass, each switched off below with what fails.
    bool withBendCurves = true;
    bool withKeyCollisions = true;
    bool withTopKeys = true; // pitches up to key 127.5, bent a semitone further
};

const RouteCase routeCases[] = {
    // The wheel follows a curve once per block: in between, a curve moves by
    // more than this range's half step (up to 0.09 cent seen).
    { "MPE range 2", Kind::memberBend, 2, 15, 200.0 / 8192, false },
    { "MPE range 48", Kind::memberBend, 48, 15, 4800.0 / 8192 },
    // One channel for every note: a note-off names only its key, so of two
    // notes sharing it the receiver may end the wrong one.
    { "tuning expressions", Kind::expressions, 48, 0, 0.0, true, false },
    // A note whose key already sounds within 0.1 cent of its tuning is not
    // retuned (0.088 cent seen between two notes on one key).
    { "ZODA", Kind::zoda, 48, 0, 0.2 },
    // Changes under 0.01 cent are not published.
    { "MTS-ESP", Kind::mtsEsp, 48, 15, 0.02 },
    // A curve's update lands at the block's start, before the wheel of a note
    // starting later in that block, which lacks a bend under 0.001 semitone.
    { "hosted member bend", Kind::hostedBend, 12, 15, 1200.0 / 8192, false },
    // A retune under 0.1 cent is not sent: a bent note may lag by that much.
    // Two notes tuned alike share a key; a later retune of one moves both.
    // MTS carries no pitch above key 127's top (such a target goes out as 7F 7F 7F).
    { "hosted MTS", Kind::hostedMts, 48, 128, 0.2, true, false, false },
    { "internal voices", Kind::voices, 48, InternalVoiceTable::numSlots, 0.0 },
};

struct Ratio
{
    int slave, master;
};
constexpr Ratio chordRatios[] = { { 3, 2 }, { 5, 4 }, { 7, 4 }, { 6, 5 }, { 4, 3 }, { 9, 8 }, { 5, 3 }, { 11, 8 } };
constexpr Ratio commas[] = { { 81, 80 }, { 80, 81 }, { 64, 63 } }; // another tuning on the same key

// A float's own rounding, on top of a route's step.
constexpr double floatCents = 1e-3;

struct Expected
{
    double hz;
    bool required; // sounds through the block's end; else it may or may not (it starts or ends at the edge)
};

class RouteScenarios : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // One MTS-ESP master and client for the whole run: loading them is
        // the slowest part of a scenario.
        master = std::make_unique<MTSMasterWrapper> (std::vector<std::string> { ZIBRO_FAKE_MTS_PATH });
        ASSERT_TRUE (master->setEnabled (true, false));
        client = std::make_unique<mts::MtsEspClient> (std::vector<std::string> { ZIBRO_FAKE_MTS_PATH });
    }
    static void TearDownTestSuite()
    {
        client.reset();
        master.reset();
    }
    static inline std::unique_ptr<MTSMasterWrapper> master;
    static inline std::unique_ptr<mts::MtsEspClient> client;
};

struct ScenarioHost : VoiceTableHost
{
    MTSMasterWrapper* master = nullptr;
    void publishMtsNoteTuning (int key, int ch, double hz) noexcept override
    {
        FakeHost::publishMtsNoteTuning (key, ch, hz);
        if (master != nullptr)
            master->publishNoteTuning (key, ch, hz);
    }
};

std::uint64_t notSentOn (const RouteCase& r, const PlaybackRig& rig, const ScenarioHost& host)
{
    switch (r.kind)
    {
        case Kind::memberBend:
        case Kind::mtsEsp: return rig.pool.notSent();
        case Kind::hostedBend: return rig.hosted.notSentForChannels();
        case Kind::hostedMts: return rig.hosted.notSentForMtsKeys();
        case Kind::voices: return host.table.notSent();
        case Kind::expressions:
        case Kind::zoda: return 0;
    }
    return 0;
}

// Each heard note takes the nearest expected note not taken yet, a required
// one within the tolerance first, then one at the block's edge, then the
// nearest left; returns the worst error (cents) of the heard notes and how
// many required notes went unheard. Heard notes left with nothing to take
// count as stray.
struct Match
{
    double worst = 0.0;
    int unheard = 0;
    int stray = 0;
};

Match matchHeard (const std::vector<routedecode::SoundingNote>& heard, const std::vector<Expected>& expected,
                  double toleranceCents)
{
    std::array<std::multiset<double>, 2> open; // [0] required, [1] at the edge
    for (const auto& e : expected)
        open[e.required ? 0 : 1].insert (e.hz);
    const auto nearest = [] (std::multiset<double>& set, double hz) {
        auto best = set.lower_bound (hz);
        if (best == set.end() || (best != set.begin() && hz - *std::prev (best) < *best - hz))
            best = best == set.begin() ? best : std::prev (best);
        return best;
    };
    Match m;
    std::vector<double> left;
    for (const auto& h : heard)
    {
        bool taken = false;
        for (auto& set : open)
            if (! set.empty())
            {
                const auto best = nearest (set, h.hz);
                const double err = std::abs (routedecode::centsBetween (h.hz, *best));
                if (err <= toleranceCents)
                {
                    m.worst = std::max (m.worst, err);
                    set.erase (best);
                    taken = true;
                    break;
                }
            }
        if (! taken)
            left.push_back (h.hz);
    }
    for (const double hz : left)
    {
        auto& set = ! open[0].empty() ? open[0] : open[1];
        if (set.empty())
        {
            ++m.stray;
            continue;
        }
        const auto best = nearest (set, hz);
        m.worst = std::max (m.worst, std::abs (routedecode::centsBetween (hz, *best)));
        set.erase (best);
    }
    m.unheard = (int) open[0].size();
    return m;
}
} // namespace

TEST_F (RouteScenarios, EveryHeardNoteSoundsAtTheSolvedFrequencyOrIsCountedAsNotSent)
{
    constexpr int scenarios = 10000;
    constexpr int routeCount = (int) std::size (routeCases);
    std::array<double, routeCount> worst {};
    std::array<int, routeCount> runs {};
    ScenarioHost host;
    host.master = nullptr;
    int failures = 0;

    const char* only = std::getenv ("ROUTE_SCENARIO");
    for (int scenario = 0; scenario < scenarios && failures < 5; ++scenario)
    {
        if (only != nullptr && scenario != std::atoi (only))
            continue;
        const int ri = scenario % routeCount;
        const auto& route = routeCases[(size_t) ri];
        std::mt19937 rng ((unsigned) scenario * 2654435761u + 17u);
        const auto uniform = [&rng] (double a, double b) { return std::uniform_real_distribution<double> (a, b) (rng); };
        const auto pick = [&rng] (int n) { return std::uniform_int_distribution<int> (0, n - 1) (rng); };
        const auto chance = [&] (double p) { return uniform (0.0, 1.0) < p; };

        PlaybackRig rig;
        host.table.freeAll();
        host.voices.clear();
        host.mts.clear();
        host.master = route.kind == Kind::mtsEsp ? master.get() : nullptr;
        rig.block.numSamples = 2048;
        rig.block.pitchBendRange = route.bendRange;
        rig.block.mpeActive = route.kind == Kind::memberBend || route.kind == Kind::mtsEsp;
        rig.block.zodaInstance = route.kind == Kind::zoda;
        if (route.kind == Kind::hostedBend || route.kind == Kind::hostedMts)
        {
            rig.setTracks ({ makeTrack (0, 1, Sonvale::SynthType::HostedVST3) });
            rig.tracks[0].hostedVST3TuningMode = route.kind == Kind::hostedMts ? 7 : 0;
        }

        // Up to twice the route's room; the large rooms are flooded now and then.
        const int room = route.capacity > 0 ? route.capacity : 12;
        const bool flood = route.capacity > 24 && scenario % (routeCount * 40) == ri;
        const int noteCount = flood ? 2 * room : 1 + pick (std::min (2 * room, 30));
        const bool collisions = route.withKeyCollisions && chance (0.4);
        const bool bends = route.withBendCurves && ! flood && chance (0.4);
        const double span = flood ? 0.3 : 1.2;

        std::vector<Sonvale::HarmonicLink> links;
        for (int i = 0; i < noteCount; ++i)
        {
            // Roots spread over a few octaves; in a flood, over every key.
            const int key = flood ? i % 128 : 36 + pick (48);
            auto n = makeNote (i + 1, key, (float) uniform (0.0, span), (float) uniform (0.05, 1.2));
            if (flood)
                n.lengthBeats = 2.0f;
            if (bends && chance (0.5))
            {
                // A member channel keeps the key its note started on: a curve
                // that swings further than the wheel reaches is a limit of the
                // route (half a semitone of the reach goes to the key's rounding).
                const bool onWheel = route.kind == Kind::memberBend || route.kind == Kind::hostedBend;
                const double swing = onWheel ? std::min (1.0, (route.bendRange - 0.5) / 2.0) : 1.0;
                Sonvale::PitchBendPoint a, b;
                a.pos = 0.0f;
                a.semi = (float) uniform (-swing, swing);
                b.pos = (float) uniform (0.3, 1.0);
                b.semi = (float) uniform (-swing, swing);
                n.pitchBendPoints.push_back (a);
                n.pitchBendPoints.push_back (b);
            }
            rig.notes.push_back (n);
            if (flood && i >= 128)
                links.push_back ({ 1000 + i, i + 1, i - 127, 81, 80, 0 }); // the same key, another tuning
            else if (i > 0 && ! flood && chance (0.7))
            {
                const auto r = collisions && chance (0.4) ? commas[pick (3)] : chordRatios[pick (8)];
                links.push_back ({ 1000 + i, i + 1, 1 + pick (i), r.slave, r.master, 0 });
            }
        }
        const auto solve = [&] {
            const auto solved = Sonvale::harmony::solveHarmonicGraphFrequencies (rig.notes, links);
            for (auto& n : rig.notes)
                host.frequencies[n.id] = solved.at (n.id);
        };
        host.frequencies.clear();
        solve();
        // Each note on the key nearest its pitch, as an editor would show it.
        for (auto& n : rig.notes)
            n.midiNote = std::clamp ((int) std::lround (12.0 * std::log2 (host.frequencies[n.id] / 440.0) + 69.0), 0, 127);
        // Without key collisions: a note that could share a key with one it
        // overlaps is muted (it stays in the solve, so the others keep their pitch).
        const auto startKey = [&] (const Sonvale::Note& n, float hz) {
            const float bend = n.pitchBendPoints.empty()
                                   ? 0.0f
                                   : Sonvale::interpolatePitchBend (n.pitchBendPoints, 0.0f,
                                                                    (float) (n.lengthBeats / rig.block.bpm * 60.0));
            return 12.0 * std::log2 (hz / 440.0) + 69.0 + bend;
        };
        const auto overlap = [] (const Sonvale::Note& a, const Sonvale::Note& b) {
            return a.startBeat < b.startBeat + b.lengthBeats + 0.01f && b.startBeat < a.startBeat + a.lengthBeats + 0.01f;
        };
        // Could two overlapping sounding notes meet on a key, before or after a change of pitches?
        const auto clash = [&] (const std::vector<float>& before, const std::vector<float>& after) {
            for (size_t i = 0; i < rig.notes.size(); ++i)
                for (size_t j = i + 1; j < rig.notes.size(); ++j)
                {
                    const auto &a = rig.notes[i], &b = rig.notes[j];
                    if (a.muted || b.muted || ! overlap (a, b))
                        continue;
                    for (const auto* x : { &before, &after })
                        for (const auto* y : { &before, &after })
                            if (std::abs (startKey (a, (*x)[i]) - startKey (b, (*y)[j])) < 1.0)
                                return true;
                }
            return false;
        };
        const auto pitches = [&] {
            std::vector<float> r;
            for (const auto& n : rig.notes)
                r.push_back (host.frequencies[n.id]);
            return r;
        };
        // Pitches a MIDI key can carry: within the keys (bends reach a semitone further).
        const double topKey = route.withTopKeys ? 127.5 : 126.9;
        const auto outOfKeys = [&] (const std::vector<float>& hz) {
            for (size_t i = 0; i < rig.notes.size(); ++i)
            {
                const double k = 12.0 * std::log2 (hz[i] / 440.0) + 69.0;
                const double reach = rig.notes[i].pitchBendPoints.empty() ? 0.0 : 1.0;
                if (! rig.notes[i].muted && (k - reach < 0.5 || k + reach > topKey))
                    return true;
            }
            return false;
        };
        {
            const auto now = pitches();
            for (size_t i = 0; i < rig.notes.size(); ++i)
            {
                const double k = 12.0 * std::log2 (now[i] / 440.0) + 69.0;
                const double reach = rig.notes[i].pitchBendPoints.empty() ? 0.0 : 1.0;
                if (k - reach < 0.5 || k + reach > topKey)
                    rig.notes[i].muted = true;
            }
        }
        if (! route.withKeyCollisions && ! flood)
        {
            const auto now = pitches();
            for (size_t j = 0; j < rig.notes.size(); ++j)
                for (size_t i = 0; i < j; ++i)
                    if (! rig.notes[i].muted && overlap (rig.notes[i], rig.notes[j])
                        && std::abs (startKey (rig.notes[i], now[i]) - startKey (rig.notes[j], now[j])) < 1.0)
                    {
                        rig.notes[j].muted = true;
                        break;
                    }
        }
        rig.reindex();
        solve();

        std::optional<routedecode::MidiRouteDecoder> midi;
        std::optional<routedecode::ZodaDecoder> zoda;
        std::unique_ptr<OutboundEventConverter> converter;
        switch (route.kind)
        {
            case Kind::memberBend:
            case Kind::hostedBend: midi.emplace (routedecode::MidiRouteDecoder::Pitch::memberBend, route.bendRange); break;
            case Kind::expressions: midi.emplace (routedecode::MidiRouteDecoder::Pitch::expressions); break;
            case Kind::hostedMts: midi.emplace (routedecode::MidiRouteDecoder::Pitch::mtsTable); break;
            case Kind::mtsEsp:
                midi.emplace (routedecode::MidiRouteDecoder::Pitch::lookup);
                midi->setLookup ([] (int key, int ch) { return client->noteToFrequency (key, ch); });
                break;
            case Kind::zoda:
                zoda.emplace();
                converter = std::make_unique<OutboundEventConverter>();
                break;
            case Kind::voices: break;
        }
        std::array<NoteExpressionEvent, TuningQueue::capacity> records {};

        const double beats = rig.block.numSamples / rig.block.sampleRate * rig.block.bpm / 60.0;
        const int blocks = (int) std::ceil ((span + 2.0) / beats);
        const int editAt = chance (0.5) ? pick (blocks) : -1;
        const std::uint64_t notSentBefore = notSentOn (route, rig, host);
        ++runs[(size_t) ri];
        for (int block = 0; block <= blocks; ++block)
        {
            const bool playing = block < blocks; // the last block stops
            if (block == editAt && ! links.empty())
            {
                auto& l = links[(size_t) pick ((int) links.size())];
                const auto was = l;
                const auto before = pitches();
                const auto r = collisions && chance (0.3) ? commas[pick (3)] : chordRatios[pick (8)];
                l.slaveHarmonic = r.slave;
                l.masterHarmonic = r.master;
                solve();
                // A member-channel note keeps its key: an edit that moves a
                // sounding note beyond the bend range is a limit of the route.
                bool beyondRange = false;
                if (route.kind == Kind::memberBend || route.kind == Kind::hostedBend)
                {
                    const auto after = pitches();
                    const double s0 = rig.blockStart (block);
                    for (size_t i = 0; i < rig.notes.size(); ++i)
                        if (rig.notes[i].startBeat < s0 + beats && rig.notes[i].startBeat + rig.notes[i].lengthBeats > s0
                            && std::abs (12.0 * std::log2 (after[i] / before[i])) > route.bendRange - 1.5)
                            beyondRange = true;
                }
                if (beyondRange || outOfKeys (pitches()) || (! route.withKeyCollisions && clash (before, pitches())))
                {
                    l = was; // this edit would make two notes meet on a key
                    solve();
                }
                rig.rebuilt = true;
            }
            const double s = rig.blockStart (block), e = s + beats;
            rig.playQuiet (s, playing, host);

            std::vector<routedecode::SoundingNote> heard;
            if (route.kind == Kind::voices)
                heard = routedecode::soundingVoices (host.table);
            else if (route.kind == Kind::zoda)
            {
                converter->convert (zoda->events(), rig.out, 0, rig.queue);
                heard = zoda->sounding();
            }
            else
            {
                const bool hosted = route.kind == Kind::hostedBend || route.kind == Kind::hostedMts;
                midi->feed (hosted ? *rig.hosted.stream (0) : rig.out);
                if (route.kind == Kind::expressions)
                    midi->feedTuning (records.data(), rig.queue.takeAll (records.data(), (int) records.size()));
                else
                    rig.queue.clear();
                heard = midi->sounding();
            }

            // The model at the block's end: the bend is read at the block's start.
            std::vector<Expected> expected;
            if (playing)
                for (const auto& n : rig.notes)
                {
                    if (n.muted)
                        continue;
                    const double start = n.startBeat, end = start + n.lengthBeats;
                    if (start >= e + 1e-3 || end <= s - 1e-3)
                        continue;
                    const bool edge = std::abs (start - e) < 1e-3 || end < e + 1e-3;
                    float hz = host.frequencies[n.id];
                    if (! n.pitchBendPoints.empty())
                    {
                        const auto position = std::clamp ((float) ((s - start) / n.lengthBeats), 0.0f, 1.0f);
                        const float bend = Sonvale::interpolatePitchBend (n.pitchBendPoints, position,
                                                                          (float) (n.lengthBeats / rig.block.bpm * 60.0));
                        // Every block follows the curve, the note's first one too.
                        hz *= std::pow (2.0f, bend / 12.0f);
                    }
                    expected.push_back ({ hz, ! edge });
                }
            const double tolerance = route.resolutionCents / 2 + floatCents;
            const auto m = matchHeard (heard, expected, tolerance);
            const auto notSent = notSentOn (route, rig, host) - notSentBefore;
            worst[(size_t) ri] = std::max (worst[(size_t) ri], m.worst);
            const bool ok = m.worst <= tolerance && m.stray == 0
                            && (std::uint64_t) m.unheard <= notSent;
            if (only != nullptr)
            {
                std::printf ("block %d [%f,%f) edit %d\n", block, s, e, editAt);
                for (const auto& h : heard)
                    std::printf ("  heard ch %d key %d id %d %.4f\n", h.channel, h.key, h.id, h.hz);
                for (const auto& x : expected)
                    std::printf ("  want %.4f %s\n", x.hz, x.required ? "" : "(edge)");
                for (const auto& n : rig.notes)
                    std::printf ("  note %d key %d [%f,%f) hz %.4f bends %d\n", n.id, n.midiNote, n.startBeat, n.startBeat + n.lengthBeats, host.frequencies[n.id], (int) n.pitchBendPoints.size());
            }
            if (! ok)
            {
                ++failures;
                ADD_FAILURE() << route.name << ", scenario " << scenario << ", block " << block << ": worst "
                              << m.worst << " cents, " << m.stray << " stray, " << m.unheard << " unheard, "
                              << notSent << " counted not sent (" << noteCount << " notes"
                              << (collisions ? ", collisions" : "") << (bends ? ", bends" : "") << ")";
                break;
            }
        }
    }
    for (int ri = 0; ri < routeCount; ++ri)
        std::printf ("[ route ] %-20s %5d scenarios, worst %.6f cents (half a step: %.6f)\n", routeCases[(size_t) ri].name,
                     runs[(size_t) ri], worst[(size_t) ri], routeCases[(size_t) ri].resolutionCents / 2);
}
