#pragma once

// The commands' reads of the notes area: notes, the stores read at once
// under the note lock (read()), the change marks, the solved geometry.
// Answered in CommandNoteReads.cpp alone, so an edit of the area's read
// headers recompiles that one file of the commands. Made on the spot from
// the processor a command acts on.

#include "harmony/ResolvedNoteGeometry.h"
#include "processor/NoteReads.h"
#include "model/Note.h"

#include <memory>
#include <vector>

class ProcessorFacets;
namespace Sonvale::editing
{
class NoteStore;
}
namespace Sonvale::harmony
{
class LinkStore;
}

class CommandNotes
{
public:
    explicit CommandNotes (ProcessorFacets& p) noexcept : processor (p) {}

    const Sonvale::Note* findNoteById (int id) const noexcept;
    std::vector<Sonvale::Note> getNotes() const;
    std::shared_ptr<const std::vector<Sonvale::Note>> getTimelineNotesShared() const;
    [[nodiscard]] NoteReads read() const;
    void markNoteLinkDataChanged (bool scheduleStateUpdate) const;
    std::shared_ptr<const Sonvale::harmony::ResolvedGeometryMap> getResolvedNoteGeometrySnapshot() const;

private:
    ProcessorFacets& processor;
};
