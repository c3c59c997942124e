// A note loop's cross-iteration patterns read again, as after a link made
// across two of its iterations: n free notes (1k, 10k, 100k) linked in groups
// of eight beside a loop of eight source notes repeated three times, with
// one link from a source to a repeat of another in the next iteration.
// BM_LoopCrossLinkReplication: replicateCrossIterationLinks, which reads the
// loop's links into patterns and regenerates the repeats from them. Each run
// is inside `oneReplication`, so `valgrind --tool=callgrind
// --toggle-collect='*oneReplication*'` counts the runs alone.
// BM_LoopRepetitionChange: setLoopRepetitions between three and four
// repetitions, each run inside `oneRepetitionChange`.
// BM_AddNoteToLoop: a new note in the loop's window, with a plain note
// where its first repeat goes, put into the loop (`oneNoteAdded`), which
// erases that note and regenerates the repeats; the note is deleted again
// outside the count. BM_DeleteNoteLoop: the loop made again over its
// sources and repeated three times outside the count, then deleted
// (`oneLoopDeleted`). BM_CreateNoteLoop: the loop dissolved outside the
// count and made again over its window (`oneLoopCreated`). BM_ResizeNoteLoop:
// the loop's end moved back and forth by half a beat, which takes its last
// source out and in again, each with its regeneration (`oneResize`);
// BM_ResizeNoteLoopVertical the same with its top key (`oneVerticalResize`).
// BM_LoopEditAfterNoteEdit: a free note's velocity changed outside the
// count, then the repetitions changed (`oneRepetitionChange`).
// Each runs on a project of its own.
// Counters: "notes", "links", "patterns".

#include "ProcessorBenchSetUp.h"
#include "harmony/LinkStore.h"
#include "processor/ProcessorFacets.h"
#include "processor/NotesAndLinks.h"
#include "editing/NoteStore.h"
#include "processor/TrackSettings.h"
#include "model/Note.h"
#include "model/NoteLoop.h"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <random>

namespace
{
constexpr int groupSize = 8;

struct LoopProject
{
    std::unique_ptr<ProcessorFacets> p;
    int loopId = -1;
};

LoopProject makeProject (int numNotes)
{
    zibrobench::startInTempHome();
    LoopProject lp;
    lp.p = createProcessor (ProcessorFlavour::pluginIn ("/usr/bin/bench-host"));
    auto& p = *lp.p;
    std::mt19937 rng (7);
    const auto freeNotes = zibrobench::addFreeNotes (p, numNotes, groupSize, rng);
    for (int g = 0; g + groupSize <= numNotes; g += groupSize)
        for (int i = 1; i < groupSize; ++i)
            p.getNotesAndLinks().createLinkWithRatio (freeNotes[(size_t) (g + i)], freeNotes[(size_t) (g + (int) (rng() % (unsigned) i))], 3, 2, false, true);
    // The loop's sources after every free note.
    const float from = 0.5f * (float) (numNotes / groupSize) + 8.0f;
    std::vector<int> sources;
    for (int k = 0; k < 8; ++k)
    {
        Sonvale::Note n;
        n.id = p.getNotesAndLinks().getNoteStore().allocateNoteId();
        n.midiNote = 60 + k;
        n.startBeat = from + 0.5f * (float) k;
        n.lengthBeats = 0.5f;
        n.trackId = p.getTrackSettings().getTracks().front().id;
        sources.push_back (n.id);
        p.getNotesAndLinks().appendStoredNote (n);
    }
    lp.loopId = p.getNotesAndLinks().createNoteLoop (from, from + 4.0f, 127.0f, 0.0f, p.getTrackSettings().getTracks().front().id);
    p.getNotesAndLinks().setLoopRepetitions (lp.loopId, 3);
    // A source linked to the next iteration's repeat of another.
    for (const auto& n : p.getNotesAndLinks().getNoteStore().notes())
        if (n.loopId == lp.loopId && n.loopIteration == 1 && n.sourceNoteId == sources[3])
        {
            p.getNotesAndLinks().createLinkWithRatio (n.id, sources[0], 5, 4, false, true);
            break;
        }
    return lp;
}

// One project per size and per bench that changes it (`use`).
LoopProject& project (int numNotes, int use = 0)
{
    // Never destroyed: closing a processor writes its autosave.
    static auto& projects = *new std::map<std::pair<int, int>, LoopProject>();
    auto it = projects.find ({ numNotes, use });
    if (it == projects.end())
        it = projects.emplace (std::make_pair (numNotes, use), makeProject (numNotes)).first;
    return it->second;
}

[[gnu::noinline]] void oneReplication (LoopProject& lp) { lp.p->getNotesAndLinks().replicateCrossIterationLinks (lp.loopId); }
[[gnu::noinline]] void oneRepetitionChange (LoopProject& lp, int repetitions) { lp.p->getNotesAndLinks().setLoopRepetitions (lp.loopId, repetitions); }
[[gnu::noinline]] void oneNoteAdded (LoopProject& lp, int noteId) { lp.p->getNotesAndLinks().addNoteToLoop (noteId, lp.loopId); }
[[gnu::noinline]] void oneLoopDeleted (LoopProject& lp) { lp.p->getNotesAndLinks().deleteNoteLoop (lp.loopId); }
[[gnu::noinline]] int oneLoopCreated (LoopProject& lp, const Sonvale::NoteLoop& l)
{
    return lp.p->getNotesAndLinks().createNoteLoop (l.startBeat, l.endBeat, l.yTop, l.yBottom, l.trackId);
}
[[gnu::noinline]] void oneResize (LoopProject& lp, float from, float to) { lp.p->getNotesAndLinks().resizeNoteLoop (lp.loopId, from, to); }
[[gnu::noinline]] void oneVerticalResize (LoopProject& lp, float top, float bottom)
{
    lp.p->getNotesAndLinks().resizeNoteLoopVertical (lp.loopId, top, bottom);
}

void BM_LoopCrossLinkReplication (benchmark::State& state)
{
    auto& lp = project ((int) state.range (0));
    for (auto _ : state)
        oneReplication (lp);
    state.counters["notes"] = (double) lp.p->getNotesAndLinks().getNoteStore().notes().size();
    state.counters["links"] = (double) lp.p->getNotesAndLinks().getLinkStore().links().size();
    state.counters["patterns"] = (double) lp.p->getNotesAndLinks().findLoopById (lp.loopId)->crossLinks.size();
}

void BM_LoopRepetitionChange (benchmark::State& state)
{
    auto& lp = project ((int) state.range (0));
    int repetitions = 3;
    for (auto _ : state)
    {
        repetitions = 7 - repetitions;
        oneRepetitionChange (lp, repetitions);
    }
    oneRepetitionChange (lp, 3);
    state.counters["notes"] = (double) lp.p->getNotesAndLinks().getNoteStore().notes().size();
    state.counters["links"] = (double) lp.p->getNotesAndLinks().getLinkStore().links().size();
}

void BM_AddNoteToLoop (benchmark::State& state)
{
    auto& lp = project ((int) state.range (0), 1);
    auto& p = *lp.p;
    const auto loop = *p.getNotesAndLinks().findLoopById (lp.loopId);
    const float length = loop.endBeat - loop.startBeat;
    const auto stored = [&p] (float start) {
        Sonvale::Note n;
        n.id = p.getNotesAndLinks().getNoteStore().allocateNoteId();
        n.midiNote = 100;
        n.startBeat = start;
        n.lengthBeats = 0.25f;
        n.trackId = p.getTrackSettings().getTracks().front().id;
        p.getNotesAndLinks().appendStoredNote (n);
        return n.id;
    };
    for (auto _ : state)
    {
        state.PauseTiming();
        const int added = stored (loop.startBeat + 0.25f);
        stored (loop.startBeat + 0.25f + length); // where its first repeat goes
        state.ResumeTiming();
        oneNoteAdded (lp, added);
        state.PauseTiming();
        p.getNotesAndLinks().deleteNoteById (added);
        state.ResumeTiming();
    }
    state.counters["notes"] = (double) p.getNotesAndLinks().getNoteStore().notes().size();
    state.counters["links"] = (double) p.getNotesAndLinks().getLinkStore().links().size();
}

void BM_DeleteNoteLoop (benchmark::State& state)
{
    auto& lp = project ((int) state.range (0), 2);
    auto& p = *lp.p;
    const auto loop = *p.getNotesAndLinks().findLoopById (lp.loopId);
    for (auto _ : state)
    {
        state.PauseTiming();
        if (p.getNotesAndLinks().findLoopById (lp.loopId) == nullptr)
        {
            lp.loopId = p.getNotesAndLinks().createNoteLoop (loop.startBeat, loop.endBeat, loop.yTop, loop.yBottom, loop.trackId);
            p.getNotesAndLinks().setLoopRepetitions (lp.loopId, 3);
        }
        state.ResumeTiming();
        oneLoopDeleted (lp);
    }
    state.counters["notes"] = (double) p.getNotesAndLinks().getNoteStore().notes().size();
    state.counters["links"] = (double) p.getNotesAndLinks().getLinkStore().links().size();
}

void BM_CreateNoteLoop (benchmark::State& state)
{
    auto& lp = project ((int) state.range (0), 3);
    auto& p = *lp.p;
    const auto loop = *p.getNotesAndLinks().findLoopById (lp.loopId);
    for (auto _ : state)
    {
        state.PauseTiming();
        p.getNotesAndLinks().dissolveNoteLoop (lp.loopId);
        state.ResumeTiming();
        lp.loopId = oneLoopCreated (lp, loop);
    }
    state.counters["notes"] = (double) p.getNotesAndLinks().getNoteStore().notes().size();
}

void BM_ResizeNoteLoop (benchmark::State& state)
{
    auto& lp = project ((int) state.range (0), 4);
    const auto loop = *lp.p->getNotesAndLinks().findLoopById (lp.loopId);
    bool shorter = false;
    for (auto _ : state)
    {
        shorter = ! shorter;
        oneResize (lp, loop.startBeat, loop.endBeat - (shorter ? 0.5f : 0.0f));
    }
    state.counters["notes"] = (double) lp.p->getNotesAndLinks().getNoteStore().notes().size();
}

void BM_ResizeNoteLoopVertical (benchmark::State& state)
{
    auto& lp = project ((int) state.range (0), 5);
    bool lower = false;
    for (auto _ : state)
    {
        lower = ! lower;
        oneVerticalResize (lp, lower ? 66.0f : 127.0f, 0.0f); // the top source (key 67) out and in again
    }
    state.counters["notes"] = (double) lp.p->getNotesAndLinks().getNoteStore().notes().size();
}

void BM_LoopEditAfterNoteEdit (benchmark::State& state)
{
    auto& lp = project ((int) state.range (0), 6);
    auto& p = *lp.p;
    const int freeNote = p.getNotesAndLinks().getNoteStore().notes()[p.getNotesAndLinks().getNoteStore().notes().size() / 3].id;
    int repetitions = 3;
    for (auto _ : state)
    {
        state.PauseTiming();
        {
            auto held = p.getNotesAndLinks().lockNotes();
            auto* n = p.getNotesAndLinks().getNoteStore().findNoteForEdit (freeNote);
            n->velocity = n->velocity == 90 ? 100 : 90;
        }
        p.getNotesAndLinks().markNoteLinkDataChanged (true);
        state.ResumeTiming();
        repetitions = 7 - repetitions;
        oneRepetitionChange (lp, repetitions);
    }
    state.counters["notes"] = (double) p.getNotesAndLinks().getNoteStore().notes().size();
}
} // namespace

BENCHMARK (BM_LoopCrossLinkReplication)->Arg (1000)->Arg (10000)->Arg (100000)->Iterations (20)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_LoopRepetitionChange)->Arg (1000)->Arg (10000)->Arg (100000)->Iterations (20)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_AddNoteToLoop)->Arg (1000)->Arg (10000)->Arg (100000)->Iterations (20)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_DeleteNoteLoop)->Arg (1000)->Arg (10000)->Arg (100000)->Iterations (20)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_CreateNoteLoop)->Arg (1000)->Arg (10000)->Arg (100000)->Iterations (20)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_ResizeNoteLoop)->Arg (1000)->Arg (10000)->Arg (100000)->Iterations (20)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_ResizeNoteLoopVertical)->Arg (1000)->Arg (10000)->Arg (100000)->Iterations (20)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_LoopEditAfterNoteEdit)->Arg (1000)->Arg (10000)->Arg (100000)->Iterations (20)->Unit (benchmark::kMicrosecond);
