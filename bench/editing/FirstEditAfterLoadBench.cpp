// The first link edit on a project just loaded from its saved state: the
// kept tables of clip notes (the ids clip notes may carry, where each clip
// note sits, the clip notes by source) are made by the load, which reads
// every clip note anyway, so this edit reads none. A clip of as many notes as free notes, eight groups of
// its notes linked among themselves. 0 sets the ratio of a link between clip
// notes, 1 links two clip notes of different groups and deletes the link.
// "first_op_us": the first edit after the load; "next_op_us": the one after;
// "load_ms": the load itself, which makes those tables.
// BM_FirstClipNoteEditAfterLoad: the same with a clip note edit: 0 moves a
// clip note through its scratch note (made, moved, committed back, as the
// piano roll drags one), 1 adds a note into the clip, 2 deletes a clip note;
// 3 sets a link's ratio first and moves a clip note next, 4 moves first and
// sets a ratio next.

#include "editing/ScopedNoteLock.h"
#include "harmony/LinkStore.h"
#include "processor/ProcessorFacets.h"
#include "processor/NotesAndLinks.h"
#include "editing/NoteStore.h"
#include "processor/ClipEditing.h"
#include "processor/TrackSettings.h"
#include "ProcessorBenchSetUp.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace
{
constexpr int groupSize = 8;

// Processors are kept to the end: they must not outlive JUCE's own shutdown.
std::vector<std::unique_ptr<ProcessorFacets>>& kept()
{
    static auto& all = *new std::vector<std::unique_ptr<ProcessorFacets>>();
    return all;
}

void BM_FirstClipLinkEditAfterLoad (benchmark::State& state)
{
    zibrobench::startInTempHome();
    const int numNotes = (int) state.range (0);
    const int kind = (int) state.range (1);
    auto made = createProcessor (ProcessorFlavour::pluginIn ("/usr/bin/bench-host"));
    std::mt19937 rng (7);
    zibrobench::addFreeNotes (*made, numNotes, groupSize, rng);
    const auto clipNotes = zibrobench::addClipOfNotes (*made, numNotes, groupSize);
    const auto clipLinks = zibrobench::linkClipNoteGroups (*made, clipNotes, groupSize, rng);
    juce::MemoryBlock saved;
    made->getStateInformation (saved);
    kept().push_back (std::move (made));

    const auto edit = [&] (ProcessorFacets& p) {
        if (kind == 0)
            p.getNotesAndLinks().setLinkRatio (clipLinks[rng() % clipLinks.size()], 3 + (int) (rng() % 4), 2, true);
        else if (p.getNotesAndLinks().createLinkWithRatio (clipNotes[rng() % clipNotes.size()], clipNotes[rng() % clipNotes.size()], 7, 4, true, true))
            p.getNotesAndLinks().deleteLinkById (p.getNotesAndLinks().getLinkStore().links().back().id);
    };
    // Named apart, so a profile can take each edit on its own.
    const auto firstEdit = [&] (ProcessorFacets& p) __attribute__ ((noinline)) { edit (p); };
    const auto nextEdit = [&] (ProcessorFacets& p) __attribute__ ((noinline)) { edit (p); };
    double firstSeconds = 0.0, nextSeconds = 0.0, loadSeconds = 0.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        auto p = createProcessor (ProcessorFlavour::pluginIn ("/usr/bin/bench-host"));
        const auto loadStart = std::chrono::steady_clock::now();
        p->setStateInformation (saved.getData(), (int) saved.getSize());
        loadSeconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - loadStart).count();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        firstEdit (*p);
        const auto between = std::chrono::steady_clock::now();
        nextEdit (*p);
        const auto end = std::chrono::steady_clock::now();
        firstSeconds += std::chrono::duration<double> (between - start).count();
        nextSeconds += std::chrono::duration<double> (end - between).count();
        state.PauseTiming();
        kept().push_back (std::move (p));
        state.ResumeTiming();
    }
    state.counters["first_op_us"] = benchmark::Counter (firstSeconds * 1e6, benchmark::Counter::kAvgIterations);
    state.counters["next_op_us"] = benchmark::Counter (nextSeconds * 1e6, benchmark::Counter::kAvgIterations);
    state.counters["load_ms"] = benchmark::Counter (loadSeconds * 1e3, benchmark::Counter::kAvgIterations);
    state.counters["clip_links"] = (double) clipLinks.size();
}
void BM_FirstClipNoteEditAfterLoad (benchmark::State& state)
{
    zibrobench::startInTempHome();
    const int numNotes = (int) state.range (0);
    const int kind = (int) state.range (1);
    auto made = createProcessor (ProcessorFlavour::pluginIn ("/usr/bin/bench-host"));
    std::mt19937 rng (7);
    zibrobench::addFreeNotes (*made, numNotes, groupSize, rng);
    const auto clipNotes = zibrobench::addClipOfNotes (*made, numNotes, groupSize);
    const auto clipLinks = zibrobench::linkClipNoteGroups (*made, clipNotes, groupSize, rng);
    const int trackId = made->getTrackSettings().getTracks().front().id;
    const float clipLength = made->getTrackSettings().getTracks().front().clips.front().lengthBeats;
    juce::MemoryBlock saved;
    made->getStateInformation (saved);
    kept().push_back (std::move (made));

    const auto pickClipNote = [&] (ProcessorFacets& p) {
        const auto& notes = p.getTrackSettings().getTracks().front().clips.front().notes;
        return notes[rng() % notes.size()].id;
    };
    const auto move = [&] (ProcessorFacets& p) {
        const int id = pickClipNote (p);
        int scratch = -1;
        if (! p.getClipEditing().createLinkedMidiClipNoteEditableProjection (trackId, 1, id, 0, &scratch, true, false))
            return;
        {
            auto held = p.getNotesAndLinks().lockNotes();
            if (auto* n = p.getNotesAndLinks().getNoteStore().findNoteForEdit (scratch))
                n->startBeat = std::fmod (n->startBeat + 0.5f, clipLength - 1.0f);
        }
        p.getClipEditing().commitLinkedMidiClipNoteEditableProjections ({ { scratch, trackId, 1, id, 0 } });
    };
    const auto ratio = [&] (ProcessorFacets& p) { p.getNotesAndLinks().setLinkRatio (clipLinks[rng() % clipLinks.size()], 3 + (int) (rng() % 4), 2, true); };
    const auto edit = [&] (ProcessorFacets& p, bool first) {
        if (kind == 0 || (kind == 3 && ! first) || (kind == 4 && first))
            move (p);
        else if (kind == 1)
            p.getNotesAndLinks().addNoteWithParamsTargetingClipByStart (60, 0.25f + 0.5f * (float) (rng() % (unsigned) (clipLength - 1.0f)), 0.25f, 100, trackId);
        else if (kind == 2)
            p.getNotesAndLinks().deleteNoteById (pickClipNote (p));
        else
            ratio (p);
    };
    const auto firstEdit = [&] (ProcessorFacets& p) __attribute__ ((noinline)) { edit (p, true); };
    const auto nextEdit = [&] (ProcessorFacets& p) __attribute__ ((noinline)) { edit (p, false); };
    double firstSeconds = 0.0, nextSeconds = 0.0, loadSeconds = 0.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        auto p = createProcessor (ProcessorFlavour::pluginIn ("/usr/bin/bench-host"));
        const auto loadStart = std::chrono::steady_clock::now();
        p->setStateInformation (saved.getData(), (int) saved.getSize());
        loadSeconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - loadStart).count();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        firstEdit (*p);
        const auto between = std::chrono::steady_clock::now();
        nextEdit (*p);
        const auto end = std::chrono::steady_clock::now();
        firstSeconds += std::chrono::duration<double> (between - start).count();
        nextSeconds += std::chrono::duration<double> (end - between).count();
        state.PauseTiming();
        kept().push_back (std::move (p));
        state.ResumeTiming();
    }
    state.counters["first_op_us"] = benchmark::Counter (firstSeconds * 1e6, benchmark::Counter::kAvgIterations);
    state.counters["next_op_us"] = benchmark::Counter (nextSeconds * 1e6, benchmark::Counter::kAvgIterations);
    state.counters["load_ms"] = benchmark::Counter (loadSeconds * 1e3, benchmark::Counter::kAvgIterations);
}
} // namespace

BENCHMARK (BM_FirstClipLinkEditAfterLoad)->ArgsProduct ({ { 1000, 10000, 100000 }, { 0, 1 } })->Iterations (2)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_FirstClipNoteEditAfterLoad)->ArgsProduct ({ { 1000, 10000, 100000 }, { 0, 1, 2, 3, 4 } })->Iterations (2)->Unit (benchmark::kMillisecond);
