// Presets on the processor: the state document in its preset form through
// the project session, and each value of a settings preset through the
// setter the rest of the program uses for it (the held settings, which have
// no setter, are stored directly).

#include "processor/ProcessorPresetSession.h"

#include "processor/DirtyMarks.h"
#include "processor/HarmonyTools.h"
#include "processor/ProcessorFacets.h"
#include "processor/ProcessorStateSession.h"
#include "processor/ProgramServices.h"
#include "processor/ProjectSession.h"
#include "playback/output/IncomingMidi.h"
#include "processor/TrackInstruments.h"
#include "processor/TrackSettings.h"
#include "processor/TunedOutput.h"
#include "processor/UndoSteps.h"

#include "harmony/IntervalSettings.h"
#include "log/DebugLog.h"
#include "settings/ShortcutManager.h"
#include "state/SessionDocumentState.h"
#include "state/StatePacking.h"
#include "state/StateSerializer.h"

#include <juce_audio_processors/juce_audio_processors.h>

using namespace zibro::presets;

// Goes through the packed form: the project session writes its state into a memory block, and that
// block is unpacked into XML again. The result is null when unpacking fails, so a caller must
// check it; the reason goes to the debug log.
std::unique_ptr<juce::XmlElement> ProcessorPresetSession::presetDocument()
{
    juce::MemoryBlock block;
    owner.getProjectSession().serializeState (block, StateSaveContext::Preset, false);
    juce::String error;
    auto document = zibro::state::unpackXml (block.getData(), block.getSize(), error);
    if (document == nullptr)
        appendDebugLog ("[Presets] the state document could not be made: " + error);
    return document;
}

bool ProcessorPresetSession::restorePresetDocument (const juce::XmlElement& root)
{
    // Refused before anything is taken: a newer document is not a load.
    if (StateSerializer::declaredVersion (root) > StateSerializer::currentStateVersion)
        return false;
    auto& project = owner.getProjectSession();
    // The undo state has to be taken before deserializeState replaces the session, or undo would
    // only bring back the preset itself.
    owner.getUndoSteps().saveUndoStateSerialized();
    juce::MemoryBlock block;
    // deserializeState reads the packed form, so the XML is packed first, the reverse of
    // presetDocument.
    zibro::state::packXml (root, block);
    if (project.deserializeState (block.getData(), (int) block.getSize(), StateSaveContext::Preset)
        != StateSerializer::LoadOutcome::restored)
        return false;
    // Runs only after a load that reported restored. Any other outcome has returned false above,
    // without this finishing step and without the edited mark.
    project.finishHostStateRestore();
    owner.getDirtyMarks().markStateDirty();
    return true;
}

void ProcessorPresetSession::settingsWillApply() { owner.getUndoSteps().saveUndoStateSerialized(); }

// The held settings are stored without a setter of their own: one mark
// covers them, so the change reaches the host, the autosave and the
// project's modified mark.
void ProcessorPresetSession::settingsApplied() { owner.getDirtyMarks().markStateDirty(); }

void ProcessorPresetSession::replaceParameterState (const juce::XmlElement& tree)
{
    // Only a tree of the parameter state's own type: any other would become
    // the tree every later save writes.
    if (tree.getTagName() != owner.getParameters().state.getType().toString())
        return;
    // The session object is a temporary that lives for this one call.
    ProcessorStateSession (owner).replaceParameterTree (tree);
}

void ProcessorPresetSession::applyMidiCC (const MidiCCValues& values)
{
    // The tempo controller number is kept in two places: in the document settings, and in the
    // incoming MIDI engine, which has to be told separately. The harmonics controller is only
    // stored here.
    owner.getProjectSession().documentState.settings.midiCC = { values.bpmCC, values.harmonicsCC };
    owner.getTunedOutput().getIncomingMidi().setTempoController (values.bpmCC);
}

void ProcessorPresetSession::applyInternalSynth (const InternalSynthValues& values)
{
    auto& output = owner.getTunedOutput();
    auto& intervals = owner.getHarmonyTools().getIntervalSettings();
    output.setUseInternalSynth (values.enabled);
    output.setMuteMidiOutput (values.muteMidi);
    output.setUseMPE (values.useMPE);
    output.setPitchBendRange (values.pitchBendRange);
    owner.getProjectSession().documentState.settings.showOnlyActiveChannels = values.showOnlyActiveChannels;
    // The ratio source mode takes precedence. The plain snapping switch is used only when the
    // preset carries no mode, so a preset holding both has its useIntervalSnapping value ignored.
    if (values.ratioSourceMode.has_value())
        intervals.setRatioSourceMode (*values.ratioSourceMode);
    else
        output.setUseIntervalSnapping (values.useIntervalSnapping);
    // A preset without a window start leaves the session's current one in place.
    if (values.harmonicWindowStart.has_value())
        intervals.setHarmonicWindowStart (*values.harmonicWindowStart);
    // The direction wins over the utonal flag: with both present only the direction is applied,
    // with only the flag the flag is applied, and with neither the window keeps its direction.
    if (values.harmonicWindowDirection.has_value())
        intervals.setHarmonicWindowDirection (*values.harmonicWindowDirection);
    else if (values.harmonicWindowUtonal.has_value())
        intervals.setHarmonicWindowUtonal (*values.harmonicWindowUtonal);
    intervals.setUseAutoSubIntervals (values.useAutoSubIntervals);
    intervals.setNaturalIntervalsOnly (values.naturalIntervalsOnly);
}

void ProcessorPresetSession::applyContextMenu (const ContextMenuValues& values)
{
    // These five are replaced as a whole, with no test for absent values, and nothing is marked
    // edited here: settingsApplied does that.
    auto& menu = owner.getProjectSession().getContextMenuSettings();
    menu.intervals = values.intervals;
    menu.chordsFromRoot = values.chordsFromRoot;
    menu.chordsStacked = values.chordsStacked;
    menu.harmonicSeries = values.harmonicSeries;
    menu.consecutive = values.consecutive;
}

void ProcessorPresetSession::applyTrackList (const TrackListValues& values)
{
    // The preset's track id may not exist in this project, so selectedTrackFor is given the ids
    // that do and picks from them. The setter is called only if the outcome differs from the
    // present selection, which avoids a needless change signal.
    auto& tracks = owner.getTrackSettings();
    std::vector<int> ids;
    for (const auto& t : tracks.getTracks())
        ids.push_back (t.id);
    // setSelectedTrackId signals the change itself.
    if (const int selected = selectedTrackFor (values.selectedTrackId, ids); selected != tracks.getSelectedTrackId())
        tracks.setSelectedTrackId (selected);

    auto& view = owner.getProjectSession().getViewSettings();
    // Compared first, so an unchanged switch does not signal a state change.
    if (view.multiTrackEditMode != values.multiTrackEditMode)
    {
        view.multiTrackEditMode = values.multiTrackEditMode;
        owner.getDirtyMarks().markStateDirty();
    }
    // A value the preset does not hold leaves the field as it is, so an absent switch is not taken
    // for false.
    const auto keep = [] (bool& field, const std::optional<bool>& value) {
        if (value.has_value())
            field = *value;
    };
    keep (view.viewShowLinks, values.viewShowLinks);
    keep (view.viewShowWaveformOverlay, values.viewShowWaveformOverlay);
    keep (view.viewShowGhostNotes, values.viewShowGhostNotes);
    keep (view.viewShowNoteLabels, values.viewShowNoteLabels);
    keep (view.viewClipLaneVisible, values.viewClipLaneVisible);
    keep (view.viewPianoRollPreferUndocked, values.viewPianoRollPreferUndocked);
    keep (view.viewArrangerPreferUndocked, values.viewArrangerPreferUndocked);
    keep (view.viewArrangerVisible, values.viewArrangerVisible);
    keep (view.videoEditorPreferDocked, values.videoEditorPreferDocked);
    if (values.viewNoteColorMode.has_value())
        view.viewNoteColorMode = *values.viewNoteColorMode;
}

// This is a count of tracks and not the highest track id; the two need not agree.
int ProcessorPresetSession::numTracks() { return (int) owner.getTrackSettings().getTracks().size(); }

// Each value goes through its setter under the track id carried in the preset, not under a list
// position.
void ProcessorPresetSession::applyTrack (const TrackValues& values)
{
    auto& tracks = owner.getTrackSettings();
    auto& instruments = owner.getTrackInstruments();
    const int id = values.id;
    tracks.setTrackName (id, values.name);
    // With a soundfont name the instrument is chosen by name and preset number. An empty name uses
    // the overload that takes the number alone, so no empty name is passed on.
    if (values.soundfontName.isNotEmpty())
        instruments.setTrackInstrument (id, values.soundfontName, values.soundfontPreset);
    else
        instruments.setTrackInstrument (id, values.soundfontPreset);
    // A negative bank means that the preset names none, and the bank is then not set; bank 0 is a
    // real value and is applied.
    if (values.soundfontBank >= 0)
        instruments.setTrackSoundfontBank (id, values.soundfontBank);
    tracks.setTrackMidiChannel (id, values.midiChannel);
    instruments.setTrackExternalInstrument (id, values.useExternalInstrument);
    // The four envelope values are passed on in the order in which the array holds them.
    tracks.setTrackADSR (id, values.adsr[0], values.adsr[1], values.adsr[2], values.adsr[3]);
    tracks.setTrackVolume (id, values.volume);
    tracks.setTrackPan (id, values.pan);
    tracks.setTrackReverbSize (id, values.reverbSize);
    tracks.setTrackReverbMix (id, values.reverbMix);
}

void ProcessorPresetSession::applyShortcuts (const juce::XmlElement& shortcuts)
{
    owner.getProgramServices().getShortcutManager().fromXml (shortcuts);
}
