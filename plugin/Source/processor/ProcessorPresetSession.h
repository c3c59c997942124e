#pragma once

// The processor's side of presets: the state document in its preset form
// and the setters a settings preset goes through. A preset applied to the
// session is one undo step and marks the state edited, so it can be taken
// back and is neither lost on quit nor missed by the host.
//
// Threads: message thread only. Lifecycle: made with the preset manager by
// ProgramServices and dropped with it.

#include "presets/PresetSession.h"

class ProcessorFacets;

class ProcessorPresetSession final : public zibro::presets::PresetSession
{
public:
    explicit ProcessorPresetSession (ProcessorFacets& processor) : owner (processor) {}

    std::unique_ptr<juce::XmlElement> presetDocument() override;
    bool restorePresetDocument (const juce::XmlElement& root) override;

    void settingsWillApply() override;
    void settingsApplied() override;
    void replaceParameterState (const juce::XmlElement& tree) override;
    void applyMidiCC (const zibro::presets::MidiCCValues& values) override;
    void applyInternalSynth (const zibro::presets::InternalSynthValues& values) override;
    void applyContextMenu (const zibro::presets::ContextMenuValues& values) override;
    // The selected track by selectedTrackFor and a change of the multi-track
    // switch each signal a state change (DirtyMarks::markStateDirty).
    void applyTrackList (const zibro::presets::TrackListValues& values) override;
    int numTracks() override;
    void applyTrack (const zibro::presets::TrackValues& values) override;
    void applyShortcuts (const juce::XmlElement& shortcuts) override;

private:
    ProcessorFacets& owner;
};
