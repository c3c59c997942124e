#pragma once

// The one call the render copies make into the notes area: after a full
// build whose sums of linked trees stand, the editing side takes them (see
// NotesAndLinks::takePublishedTreeSums). Declared apart, so an edit of the
// notes area's headers does not rebuild the render copies.

class ProcessorFacets;

namespace PublishedTreeSums
{
// Message thread; takes the note lock.
void takeForEditing (ProcessorFacets& processor);
} // namespace PublishedTreeSums
