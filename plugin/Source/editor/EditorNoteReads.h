#pragma once

// The editor's reads of the notes area: notes, the stored notes, a track's free
// MIDI bounds, the timeline's length, the solved geometry, the change mark.
// Answered in EditorNoteReads.cpp alone, so an edit of the area's read
// headers recompiles that one file of the editor. Made on the spot from the
// processor the editor shows.

#include "model/HarmonicLink.h"
#include "model/Note.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class ProcessorFacets;
namespace Sonvale::harmony
{
class ResolvedGeometryMap; // harmony/ResolvedNoteGeometry.h
}

class EditorNotes
{
public:
    explicit EditorNotes (ProcessorFacets& p) noexcept : processor (p) {}

    const Sonvale::Note* findNoteById (int id) const noexcept;
    std::vector<Sonvale::Note> getNotes() const;
    int getArrangerContentBeats() const;
    bool getTrackFreeformMidiBounds (int trackId, float& minStart, float& maxEnd, int& count) const;
    // The store's free notes: how many (read without the note lock, as the
    // note count around an import is), their lowest and highest pitch (-1
    // highest without notes) and their latest end in beats (0 without notes),
    // the last two under the note lock.
    std::size_t getFreeNoteCount() const;
    void getFreeNotePitchRange (int& lowest, int& highest) const;
    double getFreeNotesEndBeat() const;
    void markNoteLinkDataChanged (bool scheduleStateUpdate) const;
    std::shared_ptr<const Sonvale::harmony::ResolvedGeometryMap> getResolvedNoteGeometrySnapshot() const;
    bool is12TETOnlyEffective() const;
    // Moves with every note or link change.
    std::uint64_t getNoteLinkGeneration() const noexcept;
    // Those of the ids that name no stored note and no note of the timeline:
    // free notes are looked up by id, the rest in one pass over the timeline.
    std::set<int> missingNotes (const std::set<int>& ids) const;
    // The links whose two notes are both among the ids, in the link list's
    // order; costs the links of those notes, not a pass over all.
    std::vector<Sonvale::HarmonicLink> linksAmong (const std::set<int>& ids) const;
    // End minus start of the note loop; none when no loop has the id.
    std::optional<double> loopLengthBeats (int loopId) const;
    // The note's sounding frequency in the snapshot, with the fallbacks of
    // NoteFrequencies::getActualNoteFrequency: 440 for an id it lacks.
    static float frequencyIn (const Sonvale::harmony::ResolvedGeometryMap& geometry, int noteId) noexcept;

private:
    ProcessorFacets& processor;
};
