#pragma once

// The cold full build of a render snapshot straight from the projected
// timeline's records, and the answer a query gets from a snapshot.

#include "harmony/FrequencySnapshot.h"
#include "harmony/RealtimeFrequencyCache.h"
#include "model/HarmonicLink.h"
#include "model/ProjectedGraphNodes.h"
#include "model/RenderNote.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace Sonvale::harmony
{
// buildFrequencySnapshot (buildProjectedRenderGraph (timeline, links), generation),
// the same snapshot, with the stages that need only the graph ids (links and
// solve, note groups, id index and start order) run on a few threads at once.
// Message thread or a worker (it starts threads).
std::unique_ptr<FrequencySnapshot> buildFrequencySnapshot (RenderNoteList timeline, const std::vector<HarmonicLink>& links,
                                                           uint64_t generation);
// The same, also giving the graph nodes the ids came from (what later carries
// of links onto the same ids need).
std::unique_ptr<FrequencySnapshot> buildFrequencySnapshot (RenderNoteList timeline, const std::vector<HarmonicLink>& links,
                                                           uint64_t generation, std::shared_ptr<const ProjectedGraphNodes>& nodes);
// The same, with `beside` run on the notes once they carry their graph ids,
// on another thread beside the solve (it must write only what it owns), and
// with what the projection read of the timeline's records as it made them.
std::unique_ptr<FrequencySnapshot> buildFrequencySnapshot (RenderNoteList timeline, const std::vector<HarmonicLink>& links,
                                                           uint64_t generation, std::shared_ptr<const ProjectedGraphNodes>& nodes,
                                                           const std::function<void (const RenderNoteRecords& notes)>& beside,
                                                           TimelineRecordFacts facts = {});

// What RealtimeFrequencyCache::frequencyFor answers from this snapshot: the
// note's solved frequency, its note group's (a group of one: its member's),
// equal temperament of the indexed note, else 440 Hz. Any thread; lock-free
// and allocation-free.
float frequencyIn (const FrequencySnapshot& snapshot, int32_t noteId) noexcept;
} // namespace Sonvale::harmony
