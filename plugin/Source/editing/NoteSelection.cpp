/*
 * Works out the selection after a click on a copy of the earlier set; toggling wins when extending
 * is asked for as well.
 */
#include "editing/NoteSelection.h"

namespace Sonvale::editing
{

std::set<int> NoteSelection::afterClick (const std::set<int>& before, int noteId, bool toggling, bool extending)
{
    auto after = before;
    if (toggling)
    {
        if (after.erase (noteId) == 0)
            after.insert (noteId);
    }
    else if (extending)
        after.insert (noteId);
    else if (after.count (noteId) == 0)
        after = { noteId };
    return after;
}

} // namespace Sonvale::editing
