// The hint bar's line on each refresh tick: the override while one is set,
// else the context hint of the tool, view and selection (hints/ContextHint.h),
// from a record gathered here from the views and the processor.

#include "editor/PluginEditor.h"
#include "editor/EditorNoteReads.h"
#include "editor/EditorTracksAndTimeline.h"

#include "arranger/ArrangerViewComponent.h"
#include "arranger/ClipLaneComponent.h"
#include "harmony/IntervalSettings.h"
#include "harmony/ResolvedNoteGeometry.h"
#include "lanes/MidiCCLanePanel.h"
#include "pianoroll/PianoRollComponent.h"
#include "processor/HarmonyTools.h"
#include "processor/ProcessorFacets.h"
#include "processor/ProgramServices.h"

// Fills the cheap fields first and returns early when no note is selected or the arranger is
// shown; the per-note fields then keep their defaults. It changes nothing in the views or the
// processor.
zibro::hints::ContextHintInput SonvaleEditor::gatherContextHintInput() const
{
    zibro::hints::ContextHintInput in;
    in.shortcuts = &processor.getProgramServices().getShortcutManager();
    in.tool = (int) pianoRoll.currentTool;
    in.arrangerShown = arrangerViewShown;
    in.selectedClipCount = (int) arrangerView.selection.size();
    in.automationLanesVisible = ccLanePanel.isVisible();
    in.clipLaneVisible = clipLane.isVisible();
    in.selectedLinkId = pianoRoll.selectedLinkId;
    in.selectedLoopId = pianoRoll.selectedLoopId;
    in.linkDragActive = pianoRoll.isDraggingLinkLine;
    in.linkDragSourceNoteId = pianoRoll.linkLineSourceNoteId;
    in.equalTemperament = processor.getHarmonyTools().getIntervalSettings().is12TETEffective();

    const auto tracks = EditorTracks (processor);
    const auto& trackList = tracks.getTracks();
    const int selectedTrackId = tracks.getSelectedTrackId();
    const Sonvale::Track* current = nullptr;
    for (const auto& t : trackList)
        if (t.id == selectedTrackId)
            current = &t;
    // Asked before the fallback below, so it speaks only of the track really selected. If the
    // selected id is 7 and the tracks are 1 and 2, this is false, while singingTrack is answered
    // from track 1.
    in.selectedTrackHasClips = current != nullptr && ! current->clips.empty();
    if (current == nullptr && ! trackList.empty())
        current = &trackList.front();
    in.singingTrack = current != nullptr && Sonvale::isVocalTrack (current->synthType);

    if (in.selectedLoopId >= 0 && ! in.arrangerShown)
        in.selectedLoopBeats = EditorNotes (processor).loopLengthBeats (in.selectedLoopId);

    const auto& ids = pianoRoll.selectedNoteIds;
    // Counts the ids, not the notes found: with three ids of which one is gone, this is 3 while
    // selectedNotes ends up with two entries.
    in.selectedNoteCount = (int) ids.size();
    if (ids.empty() || in.arrangerShown)
        return in;
    const EditorNotes notes (processor);
    // A lone note or a selection above the limit skips both the geometry snapshot and the link
    // search, which bounds the work done on each tick.
    const bool nameChord = in.selectedNoteCount >= 2 && in.selectedNoteCount <= zibro::hints::chordNamingLimit;
    // One snapshot of the solved geometry for the whole tick, of the note-link generation.
    std::shared_ptr<const Sonvale::harmony::ResolvedGeometryMap> geometry;
    if (nameChord)
        geometry = notes.getResolvedNoteGeometrySnapshot();
    in.selectedNotes.reserve (ids.size());
    for (const int id : ids)
    {
        const auto* note = notes.findNoteById (id);
        if (note == nullptr)
            continue; // deleted meanwhile
        zibro::hints::SelectedNote n;
        n.id = id;
        n.midiNote = note->midiNote;
        n.hasSample = note->details().samplePath.isNotEmpty();
        n.sampleMode = note->details().sampleMode;
        n.loopId = note->loopId;
        n.loopIteration = note->loopIteration;
        n.loopVerticalOctave = note->loopVerticalOctave;
        // Without a snapshot the frequency keeps its default; the note is still listed.
        if (geometry != nullptr)
            n.frequency = EditorNotes::frequencyIn (*geometry, id);
        in.selectedNotes.push_back (n);
    }
    // The braces fill the record by position: slave id, master id, slave harmonic, master
    // harmonic. Reordering its fields means reordering these.
    if (nameChord)
        for (const auto& link : notes.linksAmong (ids))
            in.linksAmongSelection.push_back (
                { link.slaveNoteId, link.masterNoteId, link.slaveHarmonic, link.masterHarmonic });
    return in;
}

// The context record is gathered only when no override is set. The override is copied rather than
// moved, because it has to serve every later tick until it is cleared.
void SonvaleEditor::updateHintText()
{
    auto hint = hasHintOverride() ? zibro::hints::Hint { hintOverrideTitle, hintOverrideSegments }
                                  : zibro::hints::buildContextHint (gatherContextHintInput());
    // An idle tick paints nothing: the bar is repainted only when its line changed.
    if (hint.text == hintBar.text && hint.segments == hintBar.segments)
        return;
    // Moving is fine only after the comparison above, which still needs both parts of the local
    // hint.
    hintBar.text = std::move (hint.text);
    hintBar.segments = std::move (hint.segments);
    hintBar.repaint();
}
