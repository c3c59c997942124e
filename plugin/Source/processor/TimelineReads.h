#pragma once

// The timeline read most areas make, through the facets alone. A caller
// that needs only this includes it instead of TimelineState.h, so an edit
// of the timeline's header does not rebuild it.

class ProcessorFacets;

namespace TimelineReads
{
// Any thread: "previewBpm" (120 without the parameter).
float previewBpm (const ProcessorFacets& processor) noexcept;
} // namespace TimelineReads
