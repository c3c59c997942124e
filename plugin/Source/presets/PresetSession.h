#pragma once

// What the preset manager reads and changes of one session: the state
// document in its preset form, and the settings an older settings preset
// names, each handed over as plain values read from the document (with the
// document's defaults) for the session to apply through its own setters.
// The processor implements it (processor/ProcessorPresetSession.h); tests
// implement it with plain members.
//
// Threads: message thread only.

#include <juce_core/juce_core.h>

#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace zibro::presets
{
// "MidiCC": controller numbers for tempo and the harmonic count, -1 for none.
struct MidiCCValues
{
    int bpmCC = -1;
    int harmonicsCC = -1;
};

// "InternalSynth", applied in this order. An empty optional is left alone.
struct InternalSynthValues
{
    bool enabled = false;
    bool muteMidi = false;
    bool useMPE = true;
    int pitchBendRange = 48;
    bool showOnlyActiveChannels = false;
    std::optional<int> ratioSourceMode; // when present, useIntervalSnapping is not applied
    bool useIntervalSnapping = true;
    std::optional<int> harmonicWindowStart;
    std::optional<int> harmonicWindowDirection; // when present, harmonicWindowUtonal is not applied
    std::optional<bool> harmonicWindowUtonal;
    bool useAutoSubIntervals = true;
    bool naturalIntervalsOnly = false;
};

// "ContextMenu": which groups the chord menu offers.
struct ContextMenuValues
{
    bool intervals = true;
    bool chordsFromRoot = true;
    bool chordsStacked = true;
    bool harmonicSeries = true;
    bool consecutive = true;
};

// The attributes of "Tracks". The view switches keep their current value
// where the document has none.
struct TrackListValues
{
    int selectedTrackId = 0;
    bool multiTrackEditMode = false;
    std::optional<bool> viewShowLinks, viewShowWaveformOverlay, viewShowGhostNotes, viewShowNoteLabels,
        viewClipLaneVisible, viewPianoRollPreferUndocked, viewArrangerPreferUndocked, viewArrangerVisible,
        videoEditorPreferDocked;
    std::optional<int> viewNoteColorMode;
};

// One "Track" of "Tracks"; adsr is attack, decay, sustain, release (-1: the instrument's own).
struct TrackValues
{
    int id = 0;
    juce::String name;
    juce::String soundfontName;
    int soundfontPreset = 0;
    int soundfontBank = -1; // applied only when >= 0
    int midiChannel = 1;
    bool useExternalInstrument = false;
    std::array<float, 4> adsr { -1.0f, -1.0f, -1.0f, -1.0f };
    float volume = 0.5011872f; // -6 dB
    float pan = 0.0f;
    float reverbSize = 0.3f;
    float reverbMix = 0.0f;
};

// The track a settings document selects: its value clamped to the track
// positions, then the first track's id when no track has that id; -1 with
// no tracks.
int selectedTrackFor (int wanted, const std::vector<int>& trackIds);

class PresetSession
{
public:
    virtual ~PresetSession() = default;

    // The whole state document as a preset keeps it (no undo history); null
    // when none could be made.
    virtual std::unique_ptr<juce::XmlElement> presetDocument() = 0;
    // Restores a "SonvaleState" document as a preset; false when the session
    // refuses it (written by a newer version) and nothing changed.
    virtual bool restorePresetDocument (const juce::XmlElement& root) = 0;

    // A settings document is applied between these two calls, its elements
    // in document order (an element given twice is applied twice).
    virtual void settingsWillApply() {}
    virtual void settingsApplied() {}
    // The parameter tree of "APVTS"; a tree of another type than the
    // session's own parameter state is skipped.
    virtual void replaceParameterState (const juce::XmlElement& tree) = 0;
    virtual void applyMidiCC (const MidiCCValues& values) = 0;
    virtual void applyInternalSynth (const InternalSynthValues& values) = 0;
    virtual void applyContextMenu (const ContextMenuValues& values) = 0;
    virtual void applyTrackList (const TrackListValues& values) = 0;
    // Only with an id from 0 to numTracks() - 1.
    virtual int numTracks() = 0;
    virtual void applyTrack (const TrackValues& values) = 0;
    // A "Shortcuts" element: every custom key cleared, then each binding of a known action set.
    virtual void applyShortcuts (const juce::XmlElement& shortcuts) = 0;
};
} // namespace zibro::presets
