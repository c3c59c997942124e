// Link ends and link copies between notes, which the duplicate and paste
// operations share: the ids a link may name a note by, whether a note is
// some link's slave, and a link's ratio given to a new pair. Message thread.

#include "processor/NotesAndLinks.h"

#include "editing/ProjectNotes.h"
#include "harmony/LinkStore.h"
#include "model/HarmonicLink.h"

#include <algorithm>

std::set<int> NotesAndLinks::linkEndAliases (int noteId) const
{
    std::set<int> aliases { noteId };
    auto n = copyStoredNote (noteId);
    if (! n)
        n = findTimelineNoteById (noteId);
    if (n && n->sourceNoteId >= 0 && n->fromClipId >= 0)
        aliases.insert (n->sourceNoteId);
    return aliases;
}

bool NotesAndLinks::hasIncomingLink (int noteId) const
{
    const auto aliases = linkEndAliases (noteId);
    const auto held = lockNotes();
    const auto& links = model.linkStore;
    return std::any_of (aliases.begin(), aliases.end(), [&links] (int id) { return ! links.linksWithSlave (id).empty(); });
}

int NotesAndLinks::copyLinkToPair (const Sonvale::HarmonicLink& link, int newSlaveId, int newMasterId)
{
    size_t before = 0;
    {
        const auto held = lockNotes();
        before = model.linkStore.links().size();
    }
    if (! createLinkWithRatio (newSlaveId, newMasterId, link.slaveHarmonic, link.masterHarmonic, false, false))
        return -1;
    const auto slaves = linkEndAliases (newSlaveId);
    const auto masters = linkEndAliases (newMasterId);
    int made = -1;
    {
        const auto held = lockNotes();
        auto& store = model.linkStore;
        // A stored link is appended: the new one is the last (a clip's pattern may have taken it instead).
        const auto links = store.links();
        if (links.size() == before + 1 && slaves.count (links[before].slaveNoteId) != 0
            && masters.count (links[before].masterNoteId) != 0)
        {
            made = links[before].id;
            auto* written = store.linkToWriteNow (made);
            written->slaveHarmonic = link.slaveHarmonic;
            written->masterHarmonic = link.masterHarmonic;
            written->octaveTranspose = link.octaveTranspose;
        }
    }
    // Read by the render snapshot and the timeline cache only when the generation moves.
    if (made >= 0)
        markNoteLinkDataChanged (true);
    return made;
}
