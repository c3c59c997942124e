#pragma once

// The graph of sounding notes that the frequency solver works on, built from
// the projected timeline and the stored links. Every projected clip note gets
// a fresh graph id; each stored link is carried to every place it applies
// (each loop pass of a clip, each adjacent pair of passes for a cross-pass
// link, the instance of a clip note a free note depends on). The maps turn an
// id a caller asks about (stored, projected or clip-note id) back into graph
// ids, so a solved frequency can be found for it.
//
// Pure; any thread. Allocates (flat indexes): built only when notes or links
// changed.

#include "model/IdGroups.h"
#include "model/HarmonicLink.h"
#include "model/Note.h"
#include "model/RenderNote.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

namespace Sonvale
{
struct ProjectedHarmonicGraph
{
    std::vector<Note> notes;
    std::vector<HarmonicLink> links;
    IdHashMap<int32_t, int32_t> graphIdByTimelineId;
    IdGroups graphIdsByNoteId;
};

ProjectedHarmonicGraph buildProjectedHarmonicGraph (const std::vector<Note>& timelineNotes,
                                                    const std::vector<HarmonicLink>& links);
// The same, taking over the timeline instead of copying every note.
ProjectedHarmonicGraph buildProjectedHarmonicGraph (std::vector<Note>&& timelineNotes,
                                                    const std::vector<HarmonicLink>& links);

// What a projection read of its records as it made them, chunk by chunk
// (chunkRange (records, chunks.size(), c)), for the first round of giving
// them graph ids: that round then reads none of them.
struct TimelineRecordFacts
{
    struct OfChunk
    {
        int64_t largestId = 0; // and 0
        size_t clipNotes = 0;
        int64_t lowestSource = INT64_MAX, highestSource = INT64_MIN; // of the clip notes
        bool read = false;

        void take (const RenderNote& note) noexcept
        {
            largestId = std::max<int64_t> (largestId, note.id);
            if (note.fromClipId < 0)
                return;
            ++clipNotes;
            const int64_t source = note.sourceNoteId >= 0 ? note.sourceNoteId : note.id;
            lowestSource = std::min (lowestSource, source);
            highestSource = std::max (highestSource, source);
        }
    };
    size_t records = 0;
    std::vector<OfChunk> chunks;

    // Whether every chunk of this many records in this many chunks was read.
    bool cover (size_t count, size_t chunkCount) const noexcept
    {
        return records == count && chunks.size() == chunkCount
               && std::all_of (chunks.begin(), chunks.end(), [] (const OfChunk& c) { return c.read; });
    }
};

// The same graph on render records (what a render snapshot keeps), without
// the timeline-id map (the snapshot answers through graphIdsByNoteId).
struct ProjectedRenderGraph
{
    RenderNoteList notes;
    std::vector<HarmonicLink> links;
    IdGroups graphIdsByNoteId;
    // Of the notes as projected, when known (read by the id assignment).
    TimelineRecordFacts recordFacts;
    // Once the ids are given: the k-th clip note (fromClipId set) in list
    // order has the graph id firstClipId + k, for every k below clipNotes
    // (0: not known to hold).
    int32_t firstClipId = 0;
    size_t clipNotes = 0;
};

// buildProjectedHarmonicGraph on the records of the same timeline: the same
// graph ids, links and groups.
ProjectedRenderGraph buildProjectedRenderGraph (RenderNoteList&& timeline, const std::vector<HarmonicLink>& links);

// FrequencyMap: hash map from graph id to frequency in Hz (find/end).
template <typename FrequencyMap>
std::optional<float> resolveProjectedFrequencyForRequestedNoteId (const ProjectedHarmonicGraph& graph,
                                                                 const FrequencyMap& frequencies,
                                                                 int requestedNoteId,
                                                                 float toleranceHz)
{
    if (auto it = frequencies.find (requestedNoteId); it != frequencies.end())
        return static_cast<float> (it->second);

    if (auto mapped = graph.graphIdByTimelineId.find (requestedNoteId); mapped != graph.graphIdByTimelineId.end())
        if (auto it = frequencies.find (mapped->second); it != frequencies.end())
            return static_cast<float> (it->second);

    if (auto entry = graph.graphIdsByNoteId.find (requestedNoteId); entry != graph.graphIdsByNoteId.end())
    {
        std::optional<float> first;
        for (const auto graphId : entry->second)
        {
            auto it = frequencies.find (graphId);
            if (it == frequencies.end())
                continue;
            const auto hz = static_cast<float> (it->second);
            if (! first)
                first = hz;
            else if (std::abs (hz - *first) > toleranceHz)
                return std::nullopt; // the instances disagree
        }
        return first;
    }
    return std::nullopt;
}
} // namespace Sonvale
