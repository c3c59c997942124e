// The first edit of another kind after free notes were erased: n free notes
// (a beat apart in runs of four, every other one linked to the one before),
// through the note and link stores' change hints as the processor hands
// them. Each round erases three free notes from the middle of the list
// (every free note after them counts on from a lower index) with a build
// after each, then times one edit: a link's ratio toggled (arg 1 = 0; free
// notes alone), the loop count of a looped clip beside them changed (1), or
// a free note after the erased ones moved by a beat and back in turn (2;
// free notes alone). The notes are put back untimed. The timed build should cost what the edit touches, not
// what the erasures left to be written into every note's kept origin.
//
// BM_RenderSnapshotLinkedFreeNoteErasure: n free notes and n / 2 links as
// above; each round erases one linked free note from the middle of the list
// with its links, as the editor does, and times the build that follows (the
// stores' edits are not timed: the note store's erasure from the middle of
// its list is a cost of its own; the note and its link are put back untimed,
// the links as an undo puts them back). It should cost the linked group the
// erasure touches, not the link count.
//
// BM_RenderSnapshotLinkedFreeNoteErasureUndo: the same erasure, and its undo
// (the note drawn back where it stood, its links put back as an undo puts
// them), both builds timed: an erasure, its undo and the next erasure each
// cost what they touch, not the link count.

#include "editing/NoteStore.h"
#include "harmony/LinkStore.h"
#include "harmony/FrequencySnapshot.h"
#include "harmony/RealtimeFrequencyCache.h"
#include "harmony/RenderSnapshotBuilder.h"
#include "support/ClipProjectFixture.h"
#include "support/FreeNoteProjectFixture.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <span>
#include <vector>

namespace
{
void BM_RenderSnapshotEditAfterFreeErasures (benchmark::State& state)
{
    const auto count = static_cast<int> (state.range (0));
    const auto kind = state.range (1);
    const bool linkEdit = kind == 0;
    const bool freeMove = kind == 2;
    std::atomic<uint64_t> storeGeneration { 0 };
    Sonvale::editing::NoteStore store (storeGeneration);
    Sonvale::harmony::LinkStore links;
    zibrobench::fillFreeNoteProject (store, links, storeGeneration, count);
    int clipNoteId = 10 + 2 * count + 1000; // above every free note's id
    std::vector<Sonvale::Track> tracks;
    tracks.emplace_back (0);
    if (kind == 1)
        tracks[0].clips.push_back (zibrobench::loopedClip (1, 0, 16.0f, clipNoteId));
    Sonvale::harmony::RenderSnapshotBuilder builder;
    uint64_t generation = 1;
    const auto rebuild = [&] {
        const auto hint = store.takeChangeHint();
        builder.take (store.notes(), tracks, links, &hint, links.takeLinkChangeHint());
        return builder.build (++generation);
    };
    auto snapshot = rebuild();
    const auto editedLink = links.links().size() / 4;
    double reused = 1.0;
    std::vector<Sonvale::Note> erased;
    std::unique_ptr<Sonvale::harmony::FrequencySnapshot> last;
    for (auto _ : state)
    {
        state.PauseTiming();
        // Near the end of the list, so the store moves few notes, yet
        // before most of the free notes' indexes.
        erased.clear();
        for (const int back : { 300, 200, 100 })
        {
            const auto& note = store.notes()[static_cast<size_t> (std::max (0, static_cast<int> (store.notes().size()) - back))];
            erased.push_back (note);
            store.eraseNotesWithId (note.id);
            last = rebuild();
        }
        state.ResumeTiming();
        if (linkEdit)
        {
            auto& link = links.linkForEditAt (editedLink);
            link.slaveHarmonic = link.slaveHarmonic == 3 ? 5 : 3;
        }
        else if (freeMove)
        {
            auto& note = store.noteForEdit (store.notes().size() - 50);
            note.startBeat += generation % 4 < 2 ? 1.0f : -1.0f;
        }
        else
        {
            auto& clip = tracks[0].clips[0];
            clip.loopCount = clip.loopCount == 8 ? 1 : 8;
        }
        snapshot = rebuild();
        reused = std::min (reused, builder.lastBuildReused() ? 1.0 : 0.0);
        state.PauseTiming();
        for (const auto& note : erased)
            store.appendIndexed (note);
        last = rebuild();
        state.ResumeTiming();
        benchmark::DoNotOptimize (snapshot);
    }
    state.counters["notes"] = static_cast<double> (count);
    state.counters["reused"] = reused;
}
BENCHMARK (BM_RenderSnapshotEditAfterFreeErasures)->ArgsProduct ({ { 1000, 10000, 100000 }, { 0, 1, 2 } })->Unit (benchmark::kMillisecond);

// A free-note project with links, built once, whose middle notes are erased
// with their links as the editor does and put back as an undo does.
struct LinkedErasureRig
{
    explicit LinkedErasureRig (int count)
    {
        zibrobench::fillFreeNoteProject (store, links, storeGeneration, count);
        snapshot = rebuild();
    }

    std::unique_ptr<Sonvale::harmony::FrequencySnapshot> rebuild()
    {
        const auto hint = store.takeChangeHint();
        builder.take (store.notes(), tracks, links, &hint, links.takeLinkChangeHint());
        return builder.build (++generation);
    }

    struct Erased
    {
        Sonvale::Note note;
        std::vector<Sonvale::HarmonicLink> linksBefore;
    };

    // A slave one round, a master the next.
    Erased erase()
    {
        Erased erased { store.notes()[store.notes().size() / 2 + static_cast<size_t> (generation % 2)], links.links() };
        std::vector<size_t> positions;
        for (const auto& found : { links.linksWithSlave (erased.note.id), links.linksWithMaster (erased.note.id) })
            positions.insert (positions.end(), found.begin(), found.end());
        store.eraseNotesWithId (erased.note.id);
        links.eraseLinksAt (positions, storeGeneration);
        return erased;
    }

    void putBack (const Erased& erased)
    {
        store.appendIndexed (erased.note);
        links.restoreLinks ({ std::span<const Sonvale::HarmonicLink> (erased.linksBefore) }, storeGeneration);
    }

    void setCounters (benchmark::State& state, int count, double reused) const
    {
        state.counters["notes"] = static_cast<double> (count);
        state.counters["links"] = static_cast<double> (links.links().size());
        state.counters["reused"] = reused;
    }

    std::atomic<uint64_t> storeGeneration { 0 };
    Sonvale::editing::NoteStore store { storeGeneration };
    Sonvale::harmony::LinkStore links;
    std::vector<Sonvale::Track> tracks;
    Sonvale::harmony::RenderSnapshotBuilder builder;
    uint64_t generation = 1;
    std::unique_ptr<Sonvale::harmony::FrequencySnapshot> snapshot;
};

void BM_RenderSnapshotLinkedFreeNoteErasure (benchmark::State& state)
{
    const auto count = static_cast<int> (state.range (0));
    LinkedErasureRig rig (count);
    double reused = 1.0;
    std::unique_ptr<Sonvale::harmony::FrequencySnapshot> last;
    for (auto _ : state)
    {
        state.PauseTiming();
        const auto erased = rig.erase();
        state.ResumeTiming();
        rig.snapshot = rig.rebuild();
        reused = std::min (reused, rig.builder.lastBuildReused() ? 1.0 : 0.0);
        state.PauseTiming();
        rig.putBack (erased);
        last = rig.rebuild();
        state.ResumeTiming();
        benchmark::DoNotOptimize (rig.snapshot);
    }
    rig.setCounters (state, count, reused);
}
BENCHMARK (BM_RenderSnapshotLinkedFreeNoteErasure)->Arg (2000)->Arg (20000)->Arg (200000)->Unit (benchmark::kMillisecond);

void BM_RenderSnapshotLinkedFreeNoteErasureUndo (benchmark::State& state)
{
    const auto count = static_cast<int> (state.range (0));
    LinkedErasureRig rig (count);
    double reused = 1.0;
    std::unique_ptr<Sonvale::harmony::FrequencySnapshot> last;
    for (auto _ : state)
    {
        state.PauseTiming();
        const auto erased = rig.erase();
        state.ResumeTiming();
        last = rig.rebuild();
        reused = std::min (reused, rig.builder.lastBuildReused() ? 1.0 : 0.0);
        state.PauseTiming();
        rig.putBack (erased);
        state.ResumeTiming();
        rig.snapshot = rig.rebuild();
        reused = std::min (reused, rig.builder.lastBuildReused() ? 1.0 : 0.0);
        benchmark::DoNotOptimize (rig.snapshot);
    }
    rig.setCounters (state, count, reused);
}
BENCHMARK (BM_RenderSnapshotLinkedFreeNoteErasureUndo)->Arg (2000)->Arg (20000)->Arg (200000)->Unit (benchmark::kMillisecond);

// A link's ratio toggled with nothing erased before it, through the link
// store's hint: it should cost the linked group it touches, not the link count.
void BM_RenderSnapshotFreeNoteRatioEdit (benchmark::State& state)
{
    const auto count = static_cast<int> (state.range (0));
    LinkedErasureRig rig (count);
    const auto edited = rig.links.links().size() / 4;
    const auto toggle = [&] {
        auto& link = rig.links.linkForEditAt (edited);
        link.slaveHarmonic = link.slaveHarmonic == 3 ? 5 : 3;
        return rig.rebuild();
    };
    rig.snapshot = toggle(); // the first edit after a whole build makes the kept neighbours
    double reused = 1.0;
    for (auto _ : state)
    {
        rig.snapshot = toggle();
        reused = std::min (reused, rig.builder.lastBuildReused() ? 1.0 : 0.0);
        benchmark::DoNotOptimize (rig.snapshot);
    }
    rig.setCounters (state, count, reused);
}
BENCHMARK (BM_RenderSnapshotFreeNoteRatioEdit)->Arg (2000)->Arg (20000)->Arg (200000)->Unit (benchmark::kMillisecond);
} // namespace
