// Notes copied where they stand, for the duplicate drag: each copy takes
// the note's fields (cents dropped, no clip pass); a copy whose start lies in
// a MIDI clip goes into the clip and stands as a scratch note of its pass.
// The links among the notes are copied among the copies; with linkToSources
// each copy is tied to its source, or with copyIncomingLinks first to the
// outside masters of the source's links. Message thread, inside an edit.

#include "processor/ClipEditing.h"

#include "processor/NotesAndLinks.h"
#include "model/HarmonicLink.h"
#include "model/Note.h"
#include "model/TimelineProjection.h"

#include <algorithm>

namespace
{
// The id links to this instance are stored under.
int linkEndpointId (const Sonvale::Note& n)
{
    if (n.fromClipId >= 0 && n.sourceNoteId >= 0)
        return Sonvale::projectedClipNoteId (n.fromClipId, n.sourceNoteId, n.fromClipRepeatIndex);
    return n.id;
}

void appendOnce (std::vector<int>& list, int id)
{
    if (std::find (list.begin(), list.end(), id) == list.end())
        list.push_back (id);
}
} // namespace

ClipEditing::DuplicatedNotes ClipEditing::duplicateInPlace (NoteEdit& edit, const std::set<int>& sourceIds,
                                                            bool linkToSources, bool copyIncomingLinks)
{
    jassert (&edit.notes() == &notesAndLinks);
    juce::ignoreUnused (edit);
    auto& notes = notesAndLinks;
    DuplicatedNotes made;
    for (const int id : sourceIds)
    {
        const auto t = notes.findTimelineNoteById (id);
        if (! t)
            continue;
        const int endpoint = linkEndpointId (*t);
        made.endpointOf[id] = endpoint;
        auto copy = *t;
        copy.centsOffset = 0.0f;
        copy.sourceNoteId = -1;
        copy.clipProjectionScratch = false;
        copy.fromClipId = -1;
        copy.fromClipRepeatIndex = 0;
        const auto added = notes.addTimelineNoteTargetingClipByStart (copy, t->startBeat, t->trackId);
        int copyId = added.noteId;
        if (added.wroteToClip)
        {
            int scratch = -1;
            if (createLinkedMidiClipNoteEditableProjection (added.trackId, added.clipId, added.noteId, added.repeatIndex,
                                                            &scratch, false, false)
                && scratch >= 0)
            {
                made.projections.push_back ({ scratch, added.trackId, added.clipId, added.noteId, added.repeatIndex });
                copyId = scratch;
            }
        }
        if (copyId < 0)
            continue;
        made.copies.push_back (copyId);
        made.copyOf[id] = copyId;
        made.copyOf[endpoint] = copyId;
    }

    std::vector<int> createdLinks;
    const auto links = notes.getLinks();
    for (const auto& link : links)
    {
        const auto slave = made.copyOf.find (link.slaveNoteId), master = made.copyOf.find (link.masterNoteId);
        if (slave == made.copyOf.end() || master == made.copyOf.end())
            continue;
        if (const int linkId = notes.copyLinkToPair (link, slave->second, master->second); linkId >= 0)
            appendOnce (createdLinks, linkId);
    }

    if (linkToSources)
        for (const auto& [id, endpoint] : made.endpointOf)
        {
            const auto copy = made.copyOf.find (id);
            if (copy == made.copyOf.end())
                continue;
            bool incoming = notes.hasIncomingLink (copy->second);
            if (copyIncomingLinks)
                for (const auto& link : links)
                {
                    if (link.slaveNoteId != id && link.slaveNoteId != endpoint)
                        continue;
                    if (made.copyOf.count (link.masterNoteId) != 0)
                        continue;
                    if (const int linkId = notes.copyLinkToPair (link, copy->second, link.masterNoteId); linkId >= 0)
                    {
                        appendOnce (createdLinks, linkId);
                        incoming = true;
                    }
                }
            if (! incoming)
                notes.createLink (copy->second, endpoint);
        }

    if (! createdLinks.empty())
    {
        auto writes = edit.write();
        for (const int linkId : createdLinks)
            notes.repositionSlaveForCascade (linkId);
    }
    return made;
}
