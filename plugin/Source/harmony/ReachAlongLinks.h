#pragma once

// The notes a partial solve takes again after the links changed: the ends of
// the links that differ from the kept ones, the seeds, and every note linked
// to those. Found by passes over the links that join known notes, so it costs
// the links and the notes reached, not a table over every position.

#include "harmony/RenderSnapshotBuilderShared.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace Sonvale::harmony::snapshotbuilder
{
// The new links against the kept ones: the run of them between the longest
// prefix and suffix that agree for the solve (ends, harmonics, octaves).
struct ChangedLinkRun
{
    size_t prefix = 0, suffix = 0;
};

// The run, and every new link's ends into `ends`: the kept ones outside the
// run (those links join the same notes as before), looked up within it.
inline ChangedLinkRun changedLinkRun (const FrequencySnapshot& s, const std::vector<HarmonicLink>& before,
                                      const std::vector<std::pair<uint32_t, uint32_t>>& keptEnds,
                                      std::vector<std::pair<uint32_t, uint32_t>>& ends)
{
    const auto& after = s.links;
    const auto sameForSolve = [] (const HarmonicLink& a, const HarmonicLink& b) {
        return a.slaveNoteId == b.slaveNoteId && a.masterNoteId == b.masterNoteId && a.slaveHarmonic == b.slaveHarmonic
               && a.masterHarmonic == b.masterHarmonic && a.octaveTranspose == b.octaveTranspose;
    };
    ChangedLinkRun run;
    const auto shorter = std::min (before.size(), after.size());
    while (run.prefix < shorter && sameForSolve (before[run.prefix], after[run.prefix]))
        ++run.prefix;
    while (run.suffix < shorter - run.prefix
           && sameForSolve (before[before.size() - 1 - run.suffix], after[after.size() - 1 - run.suffix]))
        ++run.suffix;

    ends.clear();
    ends.reserve (after.size());
    ends.insert (ends.end(), keptEnds.begin(), keptEnds.begin() + static_cast<std::ptrdiff_t> (run.prefix));
    for (size_t i = run.prefix; i + run.suffix < after.size(); ++i)
        ends.push_back (endsOf (s, after[i]));
    ends.insert (ends.end(), keptEnds.end() - static_cast<std::ptrdiff_t> (run.suffix), keptEnds.end());
    return run;
}

// The positions notesToSolve gives (ascending) into `reached`, and into
// `joining` the links, in their order, whose ends are both reached and whose
// harmonics are usable: the only links a solve of the reached notes uses.
// The links are walked in passes, forwards and backwards by turns, until a
// pass reaches nothing new. False, with nothing usable written, when ids
// repeat or the kept ends are not the kept links' (notesToSolve's plain
// reading) or the walk needs more than `mostPasses` passes (long chains):
// then notesToSolve, whose neighbour table reaches a group in one walk.
inline bool reachAlongLinks (const FrequencySnapshot& s, const std::vector<HarmonicLink>& before,
                             const std::vector<std::pair<uint32_t, uint32_t>>& keptEnds, const std::vector<uint32_t>& seeds,
                             std::vector<std::pair<uint32_t, uint32_t>>& ends, std::vector<uint32_t>& reached,
                             std::vector<HarmonicLink>& joining, size_t mostPasses = 6)
{
    const auto& notes = s.notes;
    const auto& after = s.links;
    reached.clear();
    joining.clear();
    if (s.noteIndex.size() != notes.size() || keptEnds.size() != before.size())
        return false;
    const auto run = changedLinkRun (s, before, keptEnds, ends);

    std::vector<uint8_t> isReached (notes.size(), 0);
    const auto reach = [&] (uint32_t at) {
        if (at != none && isReached[at] == 0)
        {
            isReached[at] = 1;
            reached.push_back (at);
        }
    };
    for (size_t i = run.prefix; i + run.suffix < before.size(); ++i)
    {
        reach (keptEnds[i].first);
        reach (keptEnds[i].second);
    }
    for (size_t i = run.prefix; i + run.suffix < after.size(); ++i)
    {
        reach (ends[i].first);
        reach (ends[i].second);
    }
    for (const auto at : seeds)
        reach (at);
    if (reached.empty())
        return true;

    // The usable links between known notes: the edges notesToSolve walks.
    struct Join
    {
        uint32_t slave, master, link;
    };
    std::vector<Join> joins;
    joins.reserve (after.size());
    for (size_t i = 0; i < after.size(); ++i)
    {
        const auto& link = after[i];
        const auto [slave, master] = ends[i];
        if (link.slaveHarmonic > 0 && link.masterHarmonic > 0 && slave != none && master != none)
            joins.push_back ({ slave, master, static_cast<uint32_t> (i) });
    }
    const auto pass = [&] (const Join& j) {
        if (isReached[j.slave] == isReached[j.master])
            return false;
        reach (j.slave);
        reach (j.master);
        return true;
    };
    for (size_t passes = 0;; ++passes)
    {
        if (passes == mostPasses)
        {
            reached.clear();
            return false;
        }
        bool grew = false;
        if (passes % 2 == 0)
            for (const auto& j : joins)
                grew = pass (j) || grew;
        else
            for (auto j = joins.rbegin(); j != joins.rend(); ++j)
                grew = pass (*j) || grew;
        if (! grew)
            break;
    }
    std::sort (reached.begin(), reached.end());
    // Reached at one end, reached at both: the walk left no link half reached.
    for (const auto& j : joins)
        if (isReached[j.slave] != 0)
            joining.push_back (after[j.link]);
    return true;
}
} // namespace Sonvale::harmony::snapshotbuilder
