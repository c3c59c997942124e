/*
 * Answers the editor's questions about notes, links and loops from the processor's note store and
 * note frequencies. Many methods forward a single call, while the others walk the stored notes,
 * the timeline or the link list to work out a result. The object holds only a reference to the
 * processor, so it must not outlive it.
 */
#include "editor/EditorNoteReads.h"

#include <algorithm>

#include "editing/NoteStore.h"
#include "harmony/LinkStore.h"
#include "harmony/ResolvedNoteGeometry.h"
#include "model/NoteLoop.h"
#include "processor/NoteReads.h"
#include "processor/ProcessorFacets.h"
#include "processor/NoteFrequencies.h"

const Sonvale::Note* EditorNotes::findNoteById (int id) const noexcept
{
    return processor.getNoteStoreAccess().findNoteById (id);
}

std::vector<Sonvale::Note> EditorNotes::getNotes() const
{
    return processor.getNoteStoreAccess().getNotes();
}

int EditorNotes::getArrangerContentBeats() const
{
    return processor.getNoteStoreAccess().getArrangerContentBeats();
}

bool EditorNotes::getTrackFreeformMidiBounds (int trackId, float& minStart, float& maxEnd, int& count) const
{
    return processor.getNoteStoreAccess().getTrackFreeformMidiBounds (trackId, minStart, maxEnd, count);
}

void EditorNotes::markNoteLinkDataChanged (bool scheduleStateUpdate) const
{
    processor.getNoteStoreAccess().markNoteLinkDataChanged (scheduleStateUpdate);
}

std::shared_ptr<const Sonvale::harmony::ResolvedGeometryMap> EditorNotes::getResolvedNoteGeometrySnapshot() const
{
    return processor.getNoteFrequencies().getResolvedNoteGeometrySnapshot();
}

bool EditorNotes::is12TETOnlyEffective() const
{
    return processor.getNoteFrequencies().is12TETOnlyEffective();
}

std::uint64_t EditorNotes::getNoteLinkGeneration() const noexcept
{
    return processor.getNoteStoreAccess().getNoteLinkGeneration();
}

std::set<int> EditorNotes::missingNotes (const std::set<int>& ids) const
{
    auto& access = processor.getNoteStoreAccess();
    std::set<int> missing;
    for (const int id : ids)
        if (access.findNoteById (id) == nullptr)
            missing.insert (id);
    // Skips fetching the timeline when the lookups by id accounted for every id.
    if (missing.empty())
        return missing;
    const auto timeline = access.getTimelineNotesShared();
    // Strikes out each id the timeline has and stops at the last one. With ids 3, 7 and 9, where 3
    // is stored and 9 is on the timeline, missing goes from {7, 9} to {7}.
    for (const auto& note : *timeline)
        if (missing.erase (note.id) > 0 && missing.empty())
            break;
    return missing;
}

std::size_t EditorNotes::getFreeNoteCount() const { return processor.getNoteStoreAccess().storedNotes().notes().size(); }

void EditorNotes::getFreeNotePitchRange (int& lowest, int& highest) const
{
    const auto reads = processor.getNoteStoreAccess().read();
    // Start values lie just outside the MIDI range 0 to 127, so the first note replaces both.
    // Without notes, lowest stays above highest.
    lowest = 128;
    highest = -1;
    for (const auto& note : reads.store().notes())
    {
        lowest = juce::jmin (lowest, note.midiNote);
        highest = juce::jmax (highest, note.midiNote);
    }
}

double EditorNotes::getFreeNotesEndBeat() const
{
    const auto reads = processor.getNoteStoreAccess().read();
    double end = 0.0;
    // Both terms are widened before the sum, so a short length is not rounded away in float at a
    // late start.
    for (const auto& note : reads.store().notes())
        end = juce::jmax (end, (double) note.startBeat + (double) note.lengthBeats);
    return end;
}

std::vector<Sonvale::HarmonicLink> EditorNotes::linksAmong (const std::set<int>& ids) const
{
    const auto& store = processor.getNoteStoreAccess().storedLinks();
    const auto links = store.links();
    std::vector<std::size_t> positions;
    // Looking up by slave alone finds each link once, since the ids are distinct; the master is
    // then checked against the same set.
    for (const int slave : ids)
        for (const auto position : store.linksWithSlave (slave))
            if (ids.count (links[position].masterNoteId) != 0)
                positions.push_back (position);
    // Positions were gathered in order of slave id, so sorting restores list order: 5 then 2
    // becomes 2 then 5.
    std::sort (positions.begin(), positions.end());
    std::vector<Sonvale::HarmonicLink> among;
    among.reserve (positions.size());
    for (const auto position : positions)
        among.push_back (links[position]);
    return among;
}

std::optional<double> EditorNotes::loopLengthBeats (int loopId) const
{
    const auto reads = processor.getNoteStoreAccess().read();
    // The loop pointer is used only while reads is alive; the caller gets a plain number.
    if (const auto* loop = reads.loop (loopId))
        return (double) (loop->endBeat - loop->startBeat);
    return std::nullopt;
}

float EditorNotes::frequencyIn (const Sonvale::harmony::ResolvedGeometryMap& geometry, int noteId) noexcept
{
    return Sonvale::harmony::ResolvedGeometryCache::frequencyOf (geometry, noteId);
}
