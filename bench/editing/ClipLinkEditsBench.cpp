// Link edits between notes of a MIDI clip through the processor, on a
// project of n free notes linked in groups of eight beside a clip of n notes
// (1k, 10k, 100k). Kind 0 links two clip notes of different groups without
// a cascade and deletes the link again: what the link edit costs besides the
// solve. Kind 1 does the same with the cascade (one solve per edit). Kind 2
// sets the ratio of a link between clip notes without a cascade. Kind 3
// removes every link of a clip note (most have none: what finding them
// costs). Each edit runs inside `oneEdit`, so `valgrind --tool=callgrind
// --toggle-collect='*oneEdit*'` counts the edits alone.

#include "ProcessorBenchSetUp.h"
#include "harmony/LinkStore.h"
#include "processor/SonvaleProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <vector>

namespace
{
constexpr int groupSize = 8;

struct ClipLinkProject
{
    std::unique_ptr<SonvaleProcessor> p;
    std::vector<int> clipNotes;
    std::vector<int> clipLinks;
};

ClipLinkProject makeProject (int numNotes)
{
    zibrobench::startInTempHome();

    ClipLinkProject cp;
    cp.p = std::make_unique<SonvaleProcessor> (ProcessorFlavour::pluginIn ("/usr/bin/bench-host"));
    auto& p = *cp.p;
    std::mt19937 rng (7);
    std::vector<int> freeNotes;
    for (int k = 0; k < numNotes; ++k)
    {
        Sonvale::Note n;
        n.id = p.getNoteStore().allocateNoteId();
        n.midiNote = 48 + (int) (rng() % 36);
        n.startBeat = 0.5f * (float) (k / groupSize);
        n.lengthBeats = 0.5f;
        n.trackId = p.getTracks().empty() ? 0 : p.getTracks().front().id;
        freeNotes.push_back (n.id);
        p.appendStoredNote (n);
    }
    for (int g = 0; g + groupSize <= numNotes; g += groupSize)
        for (int i = 1; i < groupSize; ++i)
            p.createLinkWithRatio (freeNotes[(size_t) (g + i)], freeNotes[(size_t) (g + (int) (rng() % (unsigned) i))], 3, 2, false, true);
    cp.clipNotes = zibrobench::addClipOfNotes (p, numNotes, groupSize);
    // Eight groups of clip notes linked among themselves.
    const auto groups = cp.clipNotes.size() / groupSize;
    for (std::size_t k = 0; k < 8 && groups > 0; ++k)
    {
        const auto g = (k * groups / 8) * groupSize;
        for (std::size_t i = 1; i < groupSize; ++i)
            if (p.createLinkWithRatio (cp.clipNotes[g + i], cp.clipNotes[g + rng() % i], 3, 2, false, true))
                cp.clipLinks.push_back (p.getLinkStore().links().back().id);
    }
    return cp;
}

ClipLinkProject& project (int numNotes)
{
    // Never destroyed: closing a processor writes its autosave.
    static auto& projects = *new std::map<int, ClipLinkProject>();
    auto it = projects.find (numNotes);
    if (it == projects.end())
        it = projects.emplace (numNotes, makeProject (numNotes)).first;
    return it->second;
}

[[gnu::noinline]] void oneEdit (ClipLinkProject& cp, int kind, std::mt19937& rng)
{
    auto& p = *cp.p;
    const auto pick = [&] { return cp.clipNotes[rng() % cp.clipNotes.size()]; };
    if (kind == 3)
    {
        p.removeAllLinksForNote (pick());
        return;
    }
    if (kind == 2)
    {
        p.setLinkRatio (cp.clipLinks[rng() % cp.clipLinks.size()], 3 + (int) (rng() % 4), 2, false);
        return;
    }
    if (p.createLinkWithRatio (pick(), pick(), 7, 4, kind == 1, true))
        p.deleteLinkById (p.getLinkStore().links().back().id);
}

void BM_ClipLinkEdit (benchmark::State& state)
{
    auto& cp = project ((int) state.range (0));
    const int kind = (int) state.range (1);
    std::mt19937 rng (59);
    for (auto _ : state)
        oneEdit (cp, kind, rng);
}
} // namespace

BENCHMARK (BM_ClipLinkEdit)->ArgsProduct ({ { 1000, 10000, 100000 }, { 0, 1, 2, 3 } })->Iterations (50)->Unit (benchmark::kMicrosecond);
