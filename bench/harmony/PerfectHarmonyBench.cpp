/*
 * Times making links over generated chords from the note table to the final statistics. The table
 * is filled and sorted, candidates are scanned and ranked, and the link passes then work through
 * ListHost, which holds the notes, the link store and the solved frequencies. Each iteration
 * builds a fresh host, so links made in one run cannot carry into the next.
 */
#include "harmony/HarmonicGraphSolver.h"
#include "harmony/LinkRatios.h"
#include "harmony/LinkStore.h"
#include "harmony/PerfectHarmony.h"

#include <benchmark/benchmark.h>

#include <random>

namespace
{
namespace ph = Sonvale::harmony::perfect;
namespace hy = Sonvale::harmony;

// Links made like the processor makes them; frequencies solved once per link
// change, as the processor's host remembers reads per change generation.
struct ListHost : ph::LinkHost
{
    std::vector<Sonvale::Note> notes;
    std::unordered_map<int, size_t> byId;
    hy::LinkStore store;
    hy::FrequencyMap solved;
    // Starts true so the first read solves the notes while no link exists. createLink must set it
    // again, or later reads would return frequencies from before the new link.
    bool stale = true;

    bool wouldCreateCycle (int s, int m) override { return store.wouldCreateCycle (s, m); }
    bool createLink (int s, int m, int sh, int mh) override
    {
        // Reduced first: a pair that cannot be reduced returns false before an id is allocated or
        // the store changes.
        const auto r = hy::reduceHarmonics (sh, mh);
        if (! r)
            return false;
        auto l = hy::blankLink();
        l.id = store.allocateLinkId();
        l.slaveNoteId = s;
        l.masterNoteId = m;
        l.slaveHarmonic = r->slaveHarmonic;
        l.masterHarmonic = r->masterHarmonic;
        l.octaveTranspose = hy::deriveOctaveFromKeys (notes[byId.at (s)].midiNote, notes[byId.at (m)].midiNote,
                                                      r->slaveHarmonic, r->masterHarmonic);
        store.appendLink (l);
        stale = true;
        return true;
    }
    double presentFrequency (int id) override
    {
        if (stale)
        {
            solved = hy::solveHarmonicGraphFrequencies (notes, store.links());
            stale = false;
        }
        const auto it = solved.find (id);
        // An id missing from the solved map reads as 440 Hz instead of failing.
        return it == solved.end() ? 440.0 : it->second;
    }
    std::optional<int> storedNoteKey (int id) override { return notes[byId.at (id)].midiNote; }
    void log (const std::string&) override {}
};

// Six-voice chords, one per beat, voiced from a few chord shapes over a moving bass.
std::vector<Sonvale::Note> denseChords (int count)
{
    static const int shapes[][6] = { { 0, 7, 12, 16, 19, 24 }, { 0, 7, 10, 15, 19, 22 }, { 0, 4, 7, 11, 14, 19 },
                                     { 0, 3, 7, 10, 14, 17 } };
    std::mt19937 rng (45);
    std::vector<Sonvale::Note> notes;
    for (int i = 0; i < count; ++i)
    {
        // Note i = 8 falls in chord 1 as voice 2: it starts at beat 1 and takes offset 10 from the
        // second shape. A count that is no multiple of six leaves the last chord short, as 200
        // gives 33 full chords and two notes.
        const int chord = i / 6;
        const int bass = 40 + (int) (rng() % 12);
        Sonvale::Note n;
        n.id = i + 1;
        n.midiNote = bass + shapes[chord % 4][i % 6];
        n.startBeat = (float) chord;
        n.lengthBeats = 1.0f;
        notes.push_back (n);
    }
    return notes;
}

void perfectHarmonyRun (benchmark::State& state)
{
    const auto notes = denseChords ((int) state.range (0));
    int links = 0;
    for (auto _ : state)
    {
        ListHost host;
        host.notes = notes;
        for (size_t i = 0; i < notes.size(); ++i)
            host.byId[notes[i].id] = i;
        ph::PerfectHarmonyResult result;
        std::vector<ph::NoteInfo> table;
        // Needs host.notes filled first: the first read solves the whole graph, and the reads
        // after it reuse that result because no link is made in this loop.
        for (auto& n : notes)
            table.push_back ({ n.id, n.midiNote, n.startBeat, n.startBeat + n.lengthBeats, host.presentFrequency (n.id) });
        result.notesConsidered = (int) table.size();
        ph::sortNoteTable (table);
        const auto options = ph::clampOptions ({});
        const auto ratios = ph::ratioList (options);
        const auto ranked = ph::scanCandidates (table, ratios, options, result);
        const auto applied = ph::runLinkPasses (table, ranked, ratios, options, host, result);
        ph::fillStatistics (applied, result);
        links = result.linksCreated;
        benchmark::DoNotOptimize (result);
    }
    state.counters["links"] = links;
}
BENCHMARK (perfectHarmonyRun)->Arg (200)->Arg (1000)->Arg (3000)->Unit (benchmark::kMillisecond);
} // namespace
