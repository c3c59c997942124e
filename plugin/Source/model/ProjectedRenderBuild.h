#pragma once

// The projected graph on a timeline's render records, built with other work
// running beside its slowest part (the note groups).
//
// Message thread or a worker, never the audio thread (it starts threads).

#include "model/HarmonicLink.h"
#include "model/ProjectedHarmonicGraph.h"
#include "model/RenderNote.h"

#include <functional>
#include <vector>

namespace Sonvale
{
// buildProjectedRenderGraph (timeline, links), the same graph. Once the
// notes carry their graph ids, the links are carried and then `alongside`
// called on one thread while the groups are built on another: it may read
// graph.notes and graph.links, never graph.graphIdsByNoteId (being built).
ProjectedRenderGraph buildProjectedRenderGraph (RenderNoteList&& timeline, const std::vector<HarmonicLink>& links,
                                                const std::function<void (const ProjectedRenderGraph& graph)>& alongside);
} // namespace Sonvale
