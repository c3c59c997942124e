#pragma once

// The steps after the children of a restored document were read: the time
// signature and tempo fall-backs, the id clean-up (counters past clip-note
// ids, links whose notes do not exist) and the re-sync of hosted backends.
// Under the session's state lock.

#include "state/DocumentElements.h"

namespace zibro::state
{
void runPostLoadSteps (ReadContext& r);

// Links whose slave or master names none of the known notes (free notes, the
// notes of MIDI clips and their projected loop passes, over both track lists)
// are removed, the order of the others kept. Returns how many went.
std::size_t removeDanglingLinks (std::vector<Sonvale::HarmonicLink>& links, const std::vector<Sonvale::Note>& notes,
                                 const std::vector<Sonvale::Track>& tracks, const std::vector<Sonvale::Track>& keptTracks);
} // namespace zibro::state
