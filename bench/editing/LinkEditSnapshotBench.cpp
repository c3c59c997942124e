// A link edit through the processor followed by the render snapshot it
// leads to, as the message thread's poll makes it: projects of 1k, 10k and
// 100k free notes linked in groups of eight (as many links). Kind 0 links
// two notes of different groups and deletes the link again (two edits, two
// snapshots); kind 1 deletes a random link from the middle of the list and
// makes it again (it goes to the end with a new id); kind 2 sets a ratio;
// kind 3 deletes a random link from the middle (the list shrinks by one an
// edit: many erasures in a row, each its own stretch of the link rows).
// No cascades: the edit and the snapshot are what is timed. Each edit runs
// inside `oneEdit`, so `valgrind --tool=callgrind --toggle-collect='*oneEdit*'`
// counts the edits and their snapshots alone.

#include "ProcessorBenchSetUp.h"
#include "harmony/LinkStore.h"
#include "processor/ProcessorFacets.h"
#include "processor/NotesAndLinks.h"
#include "processor/RenderCopies.h"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <random>
#include <vector>

namespace
{
constexpr int groupSize = 8;

struct LinkedProject
{
    std::unique_ptr<ProcessorFacets> p;
    std::vector<int> notes;
};

LinkedProject& project (int numNotes)
{
    // Never destroyed: closing a processor writes its autosave.
    static auto& projects = *new std::map<int, LinkedProject>();
    auto it = projects.find (numNotes);
    if (it != projects.end())
        return it->second;
    zibrobench::startInTempHome();
    LinkedProject lp;
    lp.p = createProcessor (ProcessorFlavour::pluginIn ("/usr/bin/bench-host"));
    auto& p = *lp.p;
    std::mt19937 rng (7);
    lp.notes = zibrobench::addFreeNotes (p, numNotes, groupSize, rng);
    zibrobench::linkNoteGroupsInCycles (p, lp.notes, groupSize, rng);
    p.getRenderCopies().refreshRenderSnapshot();
    return projects.emplace (numNotes, std::move (lp)).first->second;
}

[[gnu::noinline]] void oneEdit (LinkedProject& lp, int kind, std::mt19937& rng)
{
    auto& p = *lp.p;
    const auto& links = p.getNotesAndLinks().getLinkStore().links();
    if (kind == 0)
    {
        const int slave = lp.notes[rng() % lp.notes.size()];
        const int master = lp.notes[rng() % lp.notes.size()];
        if (p.getNotesAndLinks().createLinkWithRatio (slave, master, 7, 4, false, true))
        {
            p.getRenderCopies().refreshRenderSnapshot();
            p.getNotesAndLinks().deleteLinkById (links.back().id);
        }
        p.getRenderCopies().refreshRenderSnapshot();
        return;
    }
    const auto link = links[links.size() / 4 + rng() % (links.size() / 2)];
    if (kind == 3)
        p.getNotesAndLinks().deleteLinkById (link.id);
    else if (kind == 1)
    {
        p.getNotesAndLinks().deleteLinkById (link.id);
        p.getRenderCopies().refreshRenderSnapshot();
        p.getNotesAndLinks().createLinkWithRatio (link.slaveNoteId, link.masterNoteId, link.slaveHarmonic, link.masterHarmonic, false, true);
    }
    else
        p.getNotesAndLinks().setLinkRatio (link.id, 3 + (int) (rng() % 4), 2, false);
    p.getRenderCopies().refreshRenderSnapshot();
}

void BM_LinkEditWithSnapshot (benchmark::State& state)
{
    auto& lp = project ((int) state.range (0));
    const int kind = (int) state.range (1);
    std::mt19937 rng (29);
    for (auto _ : state)
        oneEdit (lp, kind, rng);
    state.counters["links"] = (double) lp.p->getNotesAndLinks().getLinkStore().links().size();
}
} // namespace

BENCHMARK (BM_LinkEditWithSnapshot)->ArgsProduct ({ { 1000, 10000, 100000 }, { 0, 1, 2, 3 } })->Iterations (100)->Unit (benchmark::kMicrosecond);
