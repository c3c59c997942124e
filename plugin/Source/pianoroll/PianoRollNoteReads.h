#pragma once

// The piano roll's reads of the notes area: notes and links, the stores read
// at once under the note lock (read()), the change marks, the solved
// frequencies and geometry. Answered in PianoRollNoteReads.cpp alone, so an edit of the
// area's read headers recompiles that one file of the roll. Made on the spot
// from the processor the roll edits.

#include "harmony/ResolvedNoteGeometry.h"
#include "model/HarmonicLink.h"
#include "model/Note.h"
#include "model/NoteLoop.h"
#include "processor/NoteEdit.h"
#include "processor/NoteReads.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class ProcessorFacets;
namespace Sonvale::editing
{
class NoteStore;
}
namespace Sonvale::harmony
{
class LinkStore;
struct RatioSearchSettings;
}

class RollNotes
{
public:
    explicit RollNotes (ProcessorFacets& p) noexcept : processor (p) {}

    const Sonvale::Note* findNoteById (int id) const noexcept;
    std::vector<Sonvale::Note> getNotes() const;
    std::shared_ptr<const std::vector<Sonvale::Note>> getTimelineNotesShared() const;
    std::vector<Sonvale::Note> getTimelineNotes() const { return *getTimelineNotesShared(); }
    std::optional<Sonvale::Note> findTimelineNoteById (int id) const;
    std::optional<Sonvale::Note> copyStoredNote (int id) const;
    // Copies of the stored notes among the ids, in id order (others skipped).
    std::vector<Sonvale::Note> copyStoredNotes (const std::set<int>& ids) const;
    [[nodiscard]] NoteReads read() const;
    // An edit writing into the undo step the caller took (a roll command
    // whose helpers write), or into none when it took none.
    [[nodiscard]] NoteEdit continueLastStep() const;
    // The stores without the lock: the message thread writes them alone.
    const Sonvale::editing::NoteStore& storedNotes() const noexcept;
    const Sonvale::harmony::LinkStore& storedLinks() const noexcept;
    void setSuppressVocalRender (bool suppress) const noexcept;
    void markNoteLinkDataChanged (bool scheduleStateUpdate) const;
    std::uint64_t getNoteLinkGeneration() const noexcept;
    std::vector<Sonvale::HarmonicLink> getLinks() const;
    std::vector<Sonvale::NoteLoop> getNoteLoops() const;
    float getActualNoteFrequency (int noteId, int channel = 0) const;
    std::shared_ptr<const Sonvale::harmony::ResolvedGeometryMap> getResolvedNoteGeometrySnapshot() const;
    Sonvale::harmony::RatioSearchSettings getRatioSearchSettings() const;
    bool is12TETOnlyEffective() const;
    int getEdoStepsPerOctave() const;

private:
    ProcessorFacets& processor;
};
