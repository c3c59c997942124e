/*
 * Answers the piano roll's questions about notes, links, loops and solved pitches by forwarding
 * each call to one of the processor's facets. RollNotes holds only a reference to the processor
 * and caches nothing, so each call asks the processor afresh. Its methods are const because the
 * reference itself does not change; some still act on the processor, such as the render
 * suppression and the change mark.
 */
#include "pianoroll/PianoRollNoteReads.h"

#include "harmony/ResolvedNoteGeometry.h"
#include "processor/NotesAndLinks.h"
#include "processor/ProcessorFacets.h"
#include "processor/NoteFrequencies.h"
#include "harmony/LinkRatios.h"

const Sonvale::Note* RollNotes::findNoteById (int id) const noexcept
{
    // Hands out a pointer, not a copy, so it is of no use once the note it points at is moved or
    // destroyed. copyStoredNote returns a value without that tie.
    return processor.getNoteStoreAccess().findNoteById (id);
}

std::vector<Sonvale::Note> RollNotes::getNotes() const
{
    return processor.getNoteStoreAccess().getNotes();
}

std::shared_ptr<const std::vector<Sonvale::Note>> RollNotes::getTimelineNotesShared() const
{
    return processor.getNoteStoreAccess().getTimelineNotesShared();
}

std::optional<Sonvale::Note> RollNotes::findTimelineNoteById (int id) const
{
    return processor.getNoteStoreAccess().findTimelineNoteById (id);
}

std::optional<Sonvale::Note> RollNotes::copyStoredNote (int id) const
{
    return processor.getNoteStoreAccess().copyStoredNote (id);
}

std::vector<Sonvale::Note> RollNotes::copyStoredNotes (const std::set<int>& ids) const
{
    // A set iterates in ascending order without duplicates, so there is at most one copy per id.
    // Do not pair the result with the ids by position: for {3, 7, 9} with 7 not stored, the second
    // copy is note 9.
    std::vector<Sonvale::Note> copies;
    for (const int id : ids)
        if (auto copy = copyStoredNote (id))
            copies.push_back (std::move (*copy));
    return copies;
}

NoteReads RollNotes::read() const { return processor.getNoteStoreAccess().read(); }

NoteEdit RollNotes::continueLastStep() const { return processor.getNotesAndLinks().continueLastStep(); }

const Sonvale::editing::NoteStore& RollNotes::storedNotes() const noexcept
{
    return processor.getNoteStoreAccess().storedNotes();
}

const Sonvale::harmony::LinkStore& RollNotes::storedLinks() const noexcept
{
    return processor.getNoteStoreAccess().storedLinks();
}

void RollNotes::setSuppressVocalRender (bool suppress) const noexcept
{
    processor.getNoteStoreAccess().setSuppressVocalRender (suppress);
}

void RollNotes::markNoteLinkDataChanged (bool scheduleStateUpdate) const
{
    processor.getNoteStoreAccess().markNoteLinkDataChanged (scheduleStateUpdate);
}

std::uint64_t RollNotes::getNoteLinkGeneration() const noexcept
{
    return processor.getNoteStoreAccess().getNoteLinkGeneration();
}

std::vector<Sonvale::HarmonicLink> RollNotes::getLinks() const
{
    return processor.getNoteStoreAccess().getLinks();
}

std::vector<Sonvale::NoteLoop> RollNotes::getNoteLoops() const
{
    return processor.getNoteStoreAccess().getNoteLoops();
}

float RollNotes::getActualNoteFrequency (int noteId, int channel) const
{
    return processor.getNoteFrequencies().getActualNoteFrequency (noteId, channel);
}

std::shared_ptr<const Sonvale::harmony::ResolvedGeometryMap> RollNotes::getResolvedNoteGeometrySnapshot() const
{
    return processor.getNoteFrequencies().getResolvedNoteGeometrySnapshot();
}

Sonvale::harmony::RatioSearchSettings RollNotes::getRatioSearchSettings() const
{
    return processor.getNoteFrequencies().getRatioSearchSettings();
}

bool RollNotes::is12TETOnlyEffective() const
{
    return processor.getNoteFrequencies().is12TETOnlyEffective();
}

int RollNotes::getEdoStepsPerOctave() const
{
    return processor.getNoteFrequencies().getEdoStepsPerOctave();
}
