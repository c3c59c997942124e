// The main editor's one file that calls the track list and transport areas.

#include "editor/EditorTracksAndTimeline.h"

#include "processor/NotePreviews.h"
#include "processor/ProcessorFacets.h"
#include "processor/Recording.h"
#include "processor/TrackList.h"
#include "processor/TrackSettings.h"
#include "processor/TimelineState.h"
#include "processor/Transport.h"
#include "playback/preview/PreviewServices.h"
#include "model/AutomationLane.h"

// Forwards the editor's track, transport and preview calls to the processor's facets, through
// handles that hold nothing but a reference to the processor. Reads and writes take different
// routes: track reads go to the track list and writes to the track settings, while tempo, loop and
// grid reads go to the timeline state and changes to the transport. Setters are const because the
// handle itself does not change, though the processor does. Only tempoLaneHasPoints has logic of
// its own.
const std::vector<Sonvale::Track>& EditorTracks::getTracks() const { return processor.getTrackList().getTracks(); }
int EditorTracks::trackIndexForId (int trackId) const { return processor.getTrackList().trackIndexForId (trackId); }
int EditorTracks::getSelectedTrackId() const { return processor.getTrackList().getSelectedTrackId(); }
void EditorTracks::setSelectedTrackId (int trackId) const { processor.getTrackSettings().setSelectedTrackId (trackId); }
const std::set<int>& EditorTracks::getAuxTrackIds() const { return processor.getTrackList().getAuxTrackIds(); }
bool EditorTracks::isAuxPianoRollCollapsed() const { return processor.getTrackList().isAuxPianoRollCollapsed(); }
void EditorTracks::setAuxPianoRollCollapsed (bool collapsed) const { processor.getTrackSettings().setAuxPianoRollCollapsed (collapsed); }

// Returned as float although setPreviewBpm takes a double, so a tempo such as 120.1 reads back
// rounded to float precision.
float EditorTimeline::getPreviewBpm() const { return processor.getTimelineState().getPreviewBpm(); }
double EditorTimeline::getPreviewStartBeat() const { return processor.getTimelineState().getPreviewStartBeat(); }
bool EditorTimeline::isPreviewPlaying() const { return processor.getTimelineState().isPreviewPlaying(); }
// load() reads the flag in one atomic step, and the value may already differ at the next call.
bool EditorTimeline::isHostPlaying() const { return processor.getTimelineState().hostIsPlaying.load(); }
double EditorTimeline::getPreviewPlayheadBeat() const { return processor.getTimelineState().getPreviewPlayheadBeat(); }
bool EditorTimeline::isLoopEnabled() const { return processor.getTimelineState().isLoopEnabled(); }
double EditorTimeline::getLoopSectionStart() const { return processor.getTimelineState().getLoopSectionStart(); }
double EditorTimeline::getLoopSectionEnd() const { return processor.getTimelineState().getLoopSectionEnd(); }
const TempoMap& EditorTimeline::getTempoMap() const { return processor.getTimelineState().getTempoMap(); }
const TimeSignatureMap& EditorTimeline::getTimeSignatureMap() const { return processor.getTimelineState().getTimeSignatureMap(); }
int EditorTimeline::getBeatsPerBar() const { return processor.getTimelineState().getBeatsPerBar(); }
int EditorTimeline::getBeatDenominator() const { return processor.getTimelineState().getBeatDenominator(); }
float EditorTimeline::getGridSwingAmount() const { return processor.getTimelineState().getGridSwingAmount(); }
bool EditorTimeline::isGridSwingEnabled() const { return processor.getTimelineState().isGridSwingEnabled(); }
int EditorTimeline::getGridSwingDivision() const { return processor.getTimelineState().getGridSwingDivision(); }
// Sets the switch and both ends in one call. To change one of them, read the other two and pass
// them back.
void EditorTimeline::setLoopSection (bool enabled, double startBeat, double endBeat) const { processor.getTransport().setLoopSection (enabled, startBeat, endBeat); }
void EditorTimeline::seekTo (double beat) const { processor.getTransport().seekTo (beat); }
void EditorTimeline::shuttleStep (int direction) const { processor.getTransport().shuttleStep (direction); }
void EditorTimeline::shuttleStop() const { processor.getTransport().shuttleStop(); }
void EditorTimeline::setPreviewBpm (double bpm) const { processor.getTransport().setPreviewBpm (bpm); }
void EditorTimeline::setBaseTimeSignature (int numerator, int denominator) const { processor.getTransport().setBaseTimeSignature (numerator, denominator); }
void EditorTimeline::setGridSwingAmount (float amount) const { processor.getTransport().setGridSwingAmount (amount); }
void EditorTimeline::setGridSwingEnabled (bool enabled) const { processor.getTransport().setGridSwingEnabled (enabled); }
void EditorTimeline::setGridSwingDivision (int division) const { processor.getTransport().setGridSwingDivision (division); }
// Hands out a mutable reference from a const method, so edits through it change the settings
// themselves. The header only forward-declares the type, and a caller that uses its fields must
// include the full definition.
Sonvale::preview::MetronomeSettings& EditorTimeline::getMetronomeSettings() const { return processor.getTransport().getMetronomeSettings(); }
MetronomeEngine& EditorTimeline::getMetronome() const { return processor.getTransport().getMetronome(); }
Automation::LaneId EditorTimeline::tempoLaneId() { return Transport::tempoLaneId(); }

void EditorTimeline::stopMidiNotePreview (int midiNote) const
{
    processor.getNotePreviews().stopMidiNotePreview (midiNote);
}
void EditorTimeline::stopAllPreviews() const { processor.getNotePreviews().stopAllPreviews(); }
// The MIDI input recording switch is reached through the note previews; the recording facet is
// used here only for the automation lanes.
bool EditorTimeline::isRecordingMidiInput() const { return processor.getNotePreviews().isRecordingMidiInput(); }
void EditorTimeline::setRecordMidiInput (bool on) const { processor.getNotePreviews().setRecordMidiInput (on); }

// Gives false for a missing lane as well as for one without points, so a caller cannot tell the
// two apart.
bool EditorTimeline::tempoLaneHasPoints() const
{
    const Automation::AutomationLane* tempoLane = nullptr;
    // There is no break, so the last matching lane wins. If two lanes match and only the first has
    // points, the answer is false.
    for (const auto& lane : processor.getRecording().getAutomationStore().lanes)
        if (lane.laneId.sameLaneAs (tempoLaneId()))
            tempoLane = &lane;
    return tempoLane != nullptr && ! tempoLane->points.empty();
}
