#pragma once

// The track-list reads most areas make, through the facets alone. A caller
// that needs only these includes this instead of TrackList.h, so an edit of
// the list's header does not rebuild it.

class ProcessorFacets;

namespace TrackListReads
{
// Track position of an id, -1 when no track has it.
int trackIndexForId (const ProcessorFacets& processor, int trackId) noexcept;
// Any thread, lock-free against the published track count.
int numTracks (const ProcessorFacets& processor) noexcept;
int selectedTrackId (const ProcessorFacets& processor) noexcept;
// The records themselves, as the message thread sees them.
int recordCount (const ProcessorFacets& processor) noexcept;
} // namespace TrackListReads
