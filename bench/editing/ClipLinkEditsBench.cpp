// Link edits between notes of a MIDI clip through the processor, on a
// project of n free notes linked in groups of eight beside a clip of n notes
// (1k, 10k, 100k). Kind 0 links two clip notes of different groups without
// a cascade and deletes the link again: what the link edit costs besides the
// solve. Kind 1 does the same with the cascade (one solve per edit). Kind 2
// sets the ratio of a link between clip notes without a cascade. Kind 3
// removes every link of a clip note (most have none: what finding them
// costs). Each edit runs inside `oneEdit`, so `valgrind --tool=callgrind
// --toggle-collect='*oneEdit*'` counts the edits alone.
//
// BM_LaterPassLinkEdit: the same n free notes beside a clip of n / 8 notes
// looped eight times (n notes on the timeline), without cascades. Kind 0
// links a note of a later pass to one two passes on (ids hashed per pass,
// no pattern) and deletes the link again; kind 1 sets the ratio of such a
// link; kind 2 links adjacent passes (the link becomes a pattern of the
// clip, made between every pair of passes) and deletes one of its links
// (the pattern goes with all of them); kind 3 sets the ratio of one of a
// pattern's links (all of them take it). BM_FreeLinkEdit: links among the
// free notes alone, without cascades: kind 0 links two notes of different
// groups and deletes the link again, kind 1 sets a ratio, kind 2 deletes a
// random link and links its ends again (the link goes to the end of the
// list with a new id).

#include "ProcessorBenchSetUp.h"
#include "harmony/LinkStore.h"
#include "model/TimelineProjection.h"
#include "processor/ProcessorFacets.h"
#include "processor/NotesAndLinks.h"
#include "editing/NoteStore.h"
#include "model/Track.h"
#include "processor/TrackSettings.h"
#include "model/Clip.h"
#include "model/ClipNote.h"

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
    std::unique_ptr<ProcessorFacets> p;
    std::vector<int> clipNotes;
    std::vector<int> clipLinks;
};

// n free notes linked in groups of eight (the links' ids), on the first track.
std::vector<int> addLinkedFreeNotes (ProcessorFacets& p, int numNotes, std::mt19937& rng, std::vector<int>& links)
{
    const auto freeNotes = zibrobench::addFreeNotes (p, numNotes, groupSize, rng);
    for (int g = 0; g + groupSize <= numNotes; g += groupSize)
        for (int i = 1; i < groupSize; ++i)
            if (p.getNotesAndLinks().createLinkWithRatio (freeNotes[(size_t) (g + i)], freeNotes[(size_t) (g + (int) (rng() % (unsigned) i))], 3, 2, false,
                                       true))
                links.push_back (p.getNotesAndLinks().getLinkStore().links().back().id);
    return freeNotes;
}

ClipLinkProject makeProject (int numNotes)
{
    zibrobench::startInTempHome();

    ClipLinkProject cp;
    cp.p = createProcessor (ProcessorFlavour::pluginIn ("/usr/bin/bench-host"));
    auto& p = *cp.p;
    std::mt19937 rng (7);
    std::vector<int> freeLinks;
    addLinkedFreeNotes (p, numNotes, rng, freeLinks);
    cp.clipNotes = zibrobench::addClipOfNotes (p, numNotes, groupSize);
    cp.clipLinks = zibrobench::linkClipNoteGroups (p, cp.clipNotes, groupSize, rng);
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
        p.getNotesAndLinks().removeAllLinksForNote (pick());
        return;
    }
    if (kind == 2)
    {
        p.getNotesAndLinks().setLinkRatio (cp.clipLinks[rng() % cp.clipLinks.size()], 3 + (int) (rng() % 4), 2, false);
        return;
    }
    if (p.getNotesAndLinks().createLinkWithRatio (pick(), pick(), 7, 4, kind == 1, true))
        p.getNotesAndLinks().deleteLinkById (p.getNotesAndLinks().getLinkStore().links().back().id);
}

void BM_ClipLinkEdit (benchmark::State& state)
{
    auto& cp = project ((int) state.range (0));
    const int kind = (int) state.range (1);
    std::mt19937 rng (59);
    for (auto _ : state)
        oneEdit (cp, kind, rng);
}

struct LoopedClipProject
{
    std::unique_ptr<ProcessorFacets> p;
    std::vector<int> freeNotes;
    std::vector<int> freeLinks;
    int clipId = 2;
    std::vector<int> clipNotes; // one pass's
    std::vector<int> laterPassLinks;
};

constexpr int loopPasses = 8;

LoopedClipProject makeLoopedProject (int numNotes)
{
    zibrobench::startInTempHome();
    LoopedClipProject lp;
    lp.p = createProcessor (ProcessorFlavour::pluginIn ("/usr/bin/bench-host"));
    auto& p = *lp.p;
    std::mt19937 rng (7);
    lp.freeNotes = addLinkedFreeNotes (p, numNotes, rng, lp.freeLinks);
    const int perPass = std::max (numNotes / loopPasses, groupSize);
    {
        auto held = p.getNotesAndLinks().lockNotes();
        auto& track = p.getTrackSettings().getTracksForEdit().front();
        Sonvale::Clip c;
        c.id = lp.clipId;
        c.trackId = track.id;
        c.kind = Sonvale::Clip::kindMidi;
        c.loopLengthBeats = 0.5f * (float) (perPass / groupSize + 1);
        c.loopCount = loopPasses;
        c.lengthBeats = c.loopLengthBeats * (float) loopPasses;
        for (int k = 0; k < perPass; ++k)
        {
            Sonvale::ClipNote cn;
            cn.id = p.getNotesAndLinks().getNoteStore().allocateNoteId();
            cn.midiNote = 48 + k % 36;
            cn.startBeat = 0.5f * (float) (k / groupSize);
            cn.lengthBeats = 0.5f;
            lp.clipNotes.push_back (cn.id);
            c.notes.edit().push_back (cn);
        }
        track.clips.push_back (std::move (c));
    }
    p.getNotesAndLinks().markNoteLinkDataChanged (true);
    // Links from pass 3 to pass 5 in eight places.
    const auto count = lp.clipNotes.size();
    for (std::size_t k = 0; k < 8; ++k)
    {
        const auto at = k * count / 8;
        const int slave = Sonvale::projectedClipNoteId (lp.clipId, lp.clipNotes[at], 3);
        const int master = Sonvale::projectedClipNoteId (lp.clipId, lp.clipNotes[(at + 1) % count], 5);
        if (p.getNotesAndLinks().createLinkWithRatio (slave, master, 3, 2, false, true))
            lp.laterPassLinks.push_back (p.getNotesAndLinks().getLinkStore().links().back().id);
    }
    return lp;
}

LoopedClipProject& loopedProject (int numNotes)
{
    static auto& projects = *new std::map<int, LoopedClipProject>();
    auto it = projects.find (numNotes);
    if (it == projects.end())
        it = projects.emplace (numNotes, makeLoopedProject (numNotes)).first;
    return it->second;
}

[[gnu::noinline]] bool oneLaterPassEdit (LoopedClipProject& lp, int kind, std::mt19937& rng)
{
    auto& p = *lp.p;
    if (kind == 1)
        return p.getNotesAndLinks().setLinkRatio (lp.laterPassLinks[rng() % lp.laterPassLinks.size()], 3 + (int) (rng() % 4), 2, false);
    // Kind 0: passes 1 .. 6 and two on, never adjacent, so no pattern is
    // made. Kind 2: adjacent passes, the link kept as a pattern of the clip
    // and made in every pair of passes; deleting one of them drops it.
    const int apart = kind == 2 ? 1 : 2;
    const int pass = 1 + (int) (rng() % (unsigned) (loopPasses - apart));
    const int slave = Sonvale::projectedClipNoteId (lp.clipId, lp.clipNotes[rng() % lp.clipNotes.size()], pass + apart);
    const int master = Sonvale::projectedClipNoteId (lp.clipId, lp.clipNotes[rng() % lp.clipNotes.size()], pass);
    const auto before = p.getNotesAndLinks().getLinkStore().links().size();
    if (! p.getNotesAndLinks().createLinkWithRatio (slave, master, 7, 4, false, true) || p.getNotesAndLinks().getLinkStore().links().size() == before)
        return false;
    p.getNotesAndLinks().deleteLinkById (p.getNotesAndLinks().getLinkStore().links().back().id);
    return p.getNotesAndLinks().getLinkStore().links().size() == before;
}

// A ratio set on one of a pattern's links: the pattern and all its links take it.
[[gnu::noinline]] bool onePatternRatioEdit (LoopedClipProject& lp, const std::vector<int>& generated, std::mt19937& rng)
{
    return lp.p->getNotesAndLinks().setLinkRatio (generated[rng() % generated.size()], 3 + (int) (rng() % 4), 2, false);
}

void BM_LaterPassLinkEdit (benchmark::State& state)
{
    auto& lp = loopedProject ((int) state.range (0));
    const int kind = (int) state.range (1);
    std::mt19937 rng (61);
    int done = 0;
    if (kind == 3)
    {
        // A pattern made for the run and dropped after it.
        auto& p = *lp.p;
        const auto before = p.getNotesAndLinks().getLinkStore().links().size();
        p.getNotesAndLinks().createLinkWithRatio (Sonvale::projectedClipNoteId (lp.clipId, lp.clipNotes[1], 2),
                               Sonvale::projectedClipNoteId (lp.clipId, lp.clipNotes[0], 1), 5, 4, false, true);
        std::vector<int> generated;
        for (auto k = before; k < p.getNotesAndLinks().getLinkStore().links().size(); ++k)
            generated.push_back (p.getNotesAndLinks().getLinkStore().links()[k].id);
        for (auto _ : state)
            done += onePatternRatioEdit (lp, generated, rng) ? 1 : 0;
        state.counters["pattern_links"] = (double) generated.size();
        if (! generated.empty())
            p.getNotesAndLinks().deleteLinkById (generated.front());
    }
    else
        for (auto _ : state)
            done += oneLaterPassEdit (lp, kind, rng) ? 1 : 0;
    state.counters["done"] = (double) done; // edits that went through
    state.counters["links"] = (double) lp.laterPassLinks.size();
}

[[gnu::noinline]] void oneFreeLinkEdit (LoopedClipProject& lp, int kind, std::mt19937& rng)
{
    auto& p = *lp.p;
    const auto& links = p.getNotesAndLinks().getLinkStore().links();
    if (kind == 0)
    {
        const int slave = lp.freeNotes[rng() % lp.freeNotes.size()];
        const int master = lp.freeNotes[rng() % lp.freeNotes.size()];
        if (p.getNotesAndLinks().createLinkWithRatio (slave, master, 7, 4, false, true))
            p.getNotesAndLinks().deleteLinkById (links.back().id);
        return;
    }
    // A free-note link: the first from a random place on (the looped clip's
    // eight are the only others).
    auto at = rng() % links.size();
    while (links[at].slaveNoteId < 0 || links[at].masterNoteId < 0)
        at = (at + 1) % links.size();
    const auto& link = links[at];
    if (kind == 1)
    {
        p.getNotesAndLinks().setLinkRatio (link.id, 3 + (int) (rng() % 4), 2, false);
        return;
    }
    const auto copy = link;
    p.getNotesAndLinks().deleteLinkById (copy.id);
    p.getNotesAndLinks().createLinkWithRatio (copy.slaveNoteId, copy.masterNoteId, copy.slaveHarmonic, copy.masterHarmonic, false, true);
}

void BM_FreeLinkEdit (benchmark::State& state)
{
    auto& lp = loopedProject ((int) state.range (0));
    const int kind = (int) state.range (1);
    std::mt19937 rng (67);
    for (auto _ : state)
        oneFreeLinkEdit (lp, kind, rng);
}
} // namespace

BENCHMARK (BM_LaterPassLinkEdit)->ArgsProduct ({ { 1000, 10000, 100000 }, { 0, 1, 2, 3 } })->Iterations (50)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_FreeLinkEdit)->ArgsProduct ({ { 1000, 10000, 100000 }, { 0, 1, 2 } })->Iterations (200)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_ClipLinkEdit)->ArgsProduct ({ { 1000, 10000, 100000 }, { 0, 1, 2, 3 } })->Iterations (50)->Unit (benchmark::kMicrosecond);
