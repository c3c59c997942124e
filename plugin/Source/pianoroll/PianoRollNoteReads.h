#pragma once

// The piano roll's reads of the notes area: notes and links, the note lock,
// notes changed in place and their marks, the solved frequencies and
// geometry. Answered in PianoRollNoteReads.cpp alone, so an edit of the
// area's read headers recompiles that one file of the roll. Made on the spot
// from the processor the roll edits.

#include "editing/ScopedNoteLock.h"
#include "harmony/ResolvedNoteGeometry.h"
#include "model/HarmonicLink.h"
#include "model/Note.h"
#include "model/NoteLoop.h"

#include <cstdint>
#include <memory>
#include <optional>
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
    Sonvale::Note* findNoteForEdit (int id) const noexcept;
    std::vector<Sonvale::Note> getNotes() const;
    std::shared_ptr<const std::vector<Sonvale::Note>> getTimelineNotesShared() const;
    std::vector<Sonvale::Note> getTimelineNotes() const { return *getTimelineNotesShared(); }
    std::optional<Sonvale::Note> findTimelineNoteById (int id) const;
    std::optional<Sonvale::Note> copyStoredNote (int id) const;
    [[nodiscard]] Sonvale::editing::ScopedNoteLock lockNotes() const;
    Sonvale::editing::NoteStore& getNoteStore() const noexcept;
    void setSuppressVocalRender (bool suppress) const noexcept;
    void markNoteLinkDataChanged (bool scheduleStateUpdate) const;
    std::uint64_t getNoteLinkGeneration() const noexcept;
    std::vector<Sonvale::HarmonicLink> getLinks() const;
    Sonvale::harmony::LinkStore& getLinkStore() const noexcept;
    std::vector<Sonvale::NoteLoop> getNoteLoops() const;
    float getActualNoteFrequency (int noteId, int channel = 0) const;
    std::shared_ptr<const Sonvale::harmony::ResolvedGeometryMap> getResolvedNoteGeometrySnapshot() const;
    Sonvale::harmony::RatioSearchSettings getRatioSearchSettings() const;
    bool is12TETOnlyEffective() const;
    int getEdoStepsPerOctave() const;

private:
    ProcessorFacets& processor;
};
