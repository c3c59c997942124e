/*
 * Gives the notes of a clip cut from a looping source new ids, then moves the harmonic links onto
 * those notes. The first function handles one resulting clip and returns its old-to-new id maps;
 * the second takes the maps of the resulting clips together and rewrites the link list. The source
 * passed to the second must still hold its old notes and loop passes, because the ids to replace
 * are read from it. Both id counters are advanced in place.
 */
#include "editing/ClipDivergence.h"

#include "model/ClipLoopPasses.h"
#include "model/TimelineProjection.h"

#include <algorithm>
#include <optional>
#include <set>
#include <unordered_set>
#include <utility>

namespace Sonvale::editing
{
DivergedClipNoteIdRemap reassignDivergedClipNoteIds (Clip& result, const Clip& source, int firstSourcePass,
                                                     int passCount, int& nextNoteId)
{
    DivergedClipNoteIdRemap remap;
    remap.clipId = result.id;
    for (auto& note : result.notes.edit())
    {
        const int fresh = nextNoteId++;
        remap.clipNoteIdMap[note.id] = fresh; // a repeated old id: the later one wins
        note.id = fresh;
    }
    // A second loop, because a note's source may stand later in the list and the map must be
    // complete first. A source outside this clip becomes -1.
    for (auto& note : result.notes.edit())
        if (note.sourceNoteId >= 0)
        {
            const auto it = remap.clipNoteIdMap.find (note.sourceNoteId);
            note.sourceNoteId = it != remap.clipNoteIdMap.end() ? it->second : -1;
        }

    // Pass j of the result is source pass firstSourcePass + j. With firstSourcePass 2, passCount 3
    // and two passes in the result, source passes 2 and 3 map to passes 0 and 1.
    const int resultPasses = (int) getClipLoopPasses (result).size();
    for (int j = 0; j < std::min (passCount, resultPasses); ++j)
        for (const auto& [oldId, newId] : remap.clipNoteIdMap)
            remap.timelineIdMap[projectedClipNoteId (source.id, oldId, firstSourcePass + j)] =
                projectedClipNoteId (result.id, newId, j);

    // A pattern joins one pass to the next, so a clip with a single pass keeps none.
    if (resultPasses > 1)
    {
        std::vector<Clip::CrossIterationLinkPattern> kept;
        for (auto pattern : result.crossLinks)
        {
            const auto prev = remap.clipNoteIdMap.find (pattern.prevNoteId);
            const auto next = remap.clipNoteIdMap.find (pattern.nextNoteId);
            if (prev == remap.clipNoteIdMap.end() || next == remap.clipNoteIdMap.end())
                continue;
            pattern.prevNoteId = prev->second;
            pattern.nextNoteId = next->second;
            kept.push_back (pattern);
        }
        result.crossLinks = std::move (kept);
    }
    else
        result.crossLinks.clear();
    return remap;
}

void remapLinksForDivergedClipNotes (const Clip& source, const std::vector<DivergedClipNoteIdRemap>& remaps,
                                     std::vector<HarmonicLink>& links, int& nextLinkId)
{
    if (remaps.empty())
        return;
    std::unordered_set<int> oldIds;
    const auto passes = getClipLoopPasses (source);
    for (const auto& note : source.notes)
    {
        oldIds.insert (note.id);
        for (const auto& pass : passes)
            oldIds.insert (projectedClipNoteId (source.id, note.id, pass.repeatIndex));
    }
    const auto touches = [&oldIds] (const HarmonicLink& l)
    { return oldIds.count (l.slaveNoteId) != 0 || oldIds.count (l.masterNoteId) != 0; };

    // Seeded with the pairs of the links that stay, so a copy cannot repeat one of them.
    std::set<std::pair<int, int>> taken;
    for (const auto& l : links)
        if (! touches (l))
            taken.emplace (l.slaveNoteId, l.masterNoteId);

    std::vector<HarmonicLink> copies;
    for (const auto& l : links)
    {
        if (! touches (l))
            continue;
        for (const auto& remap : remaps)
        {
            const auto mapEnd = [&] (int end) -> std::optional<int> {
                if (const auto it = remap.clipNoteIdMap.find (end); it != remap.clipNoteIdMap.end())
                    return it->second;
                if (const auto it = remap.timelineIdMap.find (end); it != remap.timelineIdMap.end())
                    return it->second;
                if (oldIds.count (end) == 0)
                    return end;
                // A source note this clip doesn't hold: the link gets no copy for this remap.
                return std::nullopt;
            };
            const auto slave = mapEnd (l.slaveNoteId), master = mapEnd (l.masterNoteId);
            // The pair is claimed last, so a copy rejected for a missing or identical end takes no
            // pair.
            if (! slave || ! master || *slave == *master || ! taken.emplace (*slave, *master).second)
                continue;
            auto copy = l;
            copy.id = nextLinkId++;
            copy.slaveNoteId = *slave;
            copy.masterNoteId = *master;
            copies.push_back (copy);
        }
    }
    links.erase (std::remove_if (links.begin(), links.end(), touches), links.end());
    links.insert (links.end(), copies.begin(), copies.end());
}
} // namespace Sonvale::editing
