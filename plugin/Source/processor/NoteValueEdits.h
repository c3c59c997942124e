#pragma once

// The in-place edit of one small field of stored notes that the lane panel's
// velocity lane and the piano roll's velocity drag make: velocity, pan or
// expression (each 0..127).
//
// Message thread. The notes are written under the note lock, then the model's
// generation advances (so the render snapshot, which follows it, plays the
// new values from the next block) and the state is marked dirty (the project
// counts as modified). The caller takes the undo step first.

#include <functional>
#include <set>

class ProcessorFacets;
namespace Sonvale
{
struct NoteDetails;
}

namespace zibro::noteedits
{
enum class NoteValueField
{
    velocity = 0,
    pan = 1,
    expression = 2
};

// Each stored note whose id is listed gets edit (its old value) as its new
// value of the field. Ids of no stored note are skipped. Returns how many
// notes were visited; with none nothing is marked.
int editStoredNoteValues (ProcessorFacets& processor, const std::set<int>& noteIds, NoteValueField field,
                          const std::function<int (int oldValue)>& edit);
// Each stored note whose id is listed and that carries a sample gets edit
// on its details (the sample's mode, sync and rate fields). Returns how many
// notes were edited; with none nothing is marked.
int editStoredSampleNotes (ProcessorFacets& processor, const std::set<int>& noteIds,
                           const std::function<void (Sonvale::NoteDetails& details)>& edit);
} // namespace zibro::noteedits
