#pragma once

// StateSession: what the state document reads and replaces of one session.
// The processor implements it (its adapter lives with the processor), tests
// implement it with plain members. The serializer never sees the processor.
//
// Threads: every call but stateLock() is made with stateLock() held by the
// serializer, on the thread that saves or restores. No call may take that
// lock again (it is a non-recursive spin lock) nor wait for the audio thread.

#include "model/HarmonicLink.h"
#include "model/Note.h"
#include "model/NoteListView.h"
#include "model/NoteLoop.h"
#include "model/TempoMap.h"
#include "model/TimeSignatureMap.h"
#include "model/Track.h"
#include "state/SettingsTypes.h"
#include "state/TrackListSettings.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class VAVoiceManager;
namespace Dx7Mod
{
class Dx7ModMatrix;
}
class AirwindowsEffectChain;
class ShortcutManager;

namespace juce
{
class AudioPluginInstance;
class PluginDescription;
} // namespace juce
namespace Sonvale::grid
{
struct GraphDoc;
}

namespace zibro::state
{
class KeptElements;

// Root attributes that no other part of the session holds yet: the video
// canvas and export settings and the tuning preset name. Defaults are the
// document's own.
struct FrameSettings
{
    bool videoUseProxies = true;
    int videoProxyScalePercent = 50;
    bool videoAutoBeatSync = true;
    bool videoUseRenderCache = false;
    int videoCanvasWidth = 1920;
    int videoCanvasHeight = 1080;
    double videoCanvasFps = 30.0;
    float videoCanvasBg[4] = { 0.04f, 0.04f, 0.05f, 1.0f };
    juce::String videoScriptSource;
    juce::String videoScriptLang = "js";
    juce::String tuningPresetName;
};

// The MTS-ESP switches, carried in the InternalSynth element.
struct MtsEspSwitches
{
    bool useMtsEsp = false;           // the master instance follows an outside MTS-ESP master
    bool publishMtsEspMaster = false; // this session publishes as MTS-ESP master
};

class StateSession
{
public:
    virtual ~StateSession() = default;

    // The session's state lock: guards notes, links, loops, tracks and id counters.
    virtual juce::SpinLock& stateLock() = 0;

    // --- model, lock held ---
    // Each use of the notes is done with the list before it returns: none keeps
    // a pointer or reference into it.
    virtual std::vector<Sonvale::Note>& notes() = 0;
    virtual std::vector<Sonvale::HarmonicLink>& links() = 0;
    // The notes as a save reads them; a session that records every note
    // handed out by notes() as written gives them here without that record.
    virtual Sonvale::NoteListView notesToSave() { return notes(); }
    virtual std::vector<Sonvale::NoteLoop>& noteLoops() = 0;
    virtual const std::vector<Sonvale::Track>& tracks() = 0;

    virtual std::int32_t nextNoteId() = 0;
    virtual void setNextNoteId (std::int32_t next) = 0;
    virtual std::int32_t nextLinkId() = 0;
    virtual void setNextLinkId (std::int32_t next) = 0;
    virtual std::int32_t nextLoopId() = 0;
    virtual void setNextLoopId (std::int32_t next) = 0;

    // After notes or links were replaced: the note-id lookup, then the link
    // lookups; each advances the note/link generation.
    virtual void rebuildNoteIdIndex() = 0;
    virtual void rebuildLinkIdIndex() = 0;

    // --- frame ---
    virtual juce::String instanceUuid() = 0;
    virtual void setInstanceUuid (const juce::String& uuid) = 0;
    virtual juce::String projectUuid() = 0;
    virtual void setProjectUuid (const juce::String& uuid) = 0;
    virtual FrameSettings& frameSettings() = 0;
    // Called after the video attributes were restored, so a running video
    // helper follows the canvas.
    virtual void frameSettingsRestored() {}
    // Start of a save: user-drawn pitch overrides into the notes.
    virtual void copyPitchOverridesIntoNotes() {}
    // Start of every restore, whatever the block holds.
    virtual void applyUserThemePreference() {}
    // Full restores: clears what the document replaces beyond notes, links
    // and loops (automation lanes, CC lanes, overlays, lane panels, graph).
    virtual void clearForFullRestore() {}
    virtual void debugLog (const juce::String& line) { juce::ignoreUnused (line); }

    // --- elements ---
    // The parameter tree as one element; null when there is none.
    virtual std::unique_ptr<juce::XmlElement> parameterTreeXml() { return nullptr; }
    // What the parameter tree's text follows from: its changes so far and
    // the parameter values not yet written into it. Equal marks, one taken
    // after a parameterTreeXml() that saw the same values, mean the tree
    // gives the same text. False: nothing known.
    struct ParameterTreeMark
    {
        std::uint64_t treeChanges = 0;
        std::vector<float> values;
    };
    virtual bool parameterTreeMark (ParameterTreeMark& mark) { juce::ignoreUnused (mark); return false; }
    virtual void replaceParameterTree (const juce::XmlElement& tree) { juce::ignoreUnused (tree); }
    virtual TempoMap* tempoMap() { return nullptr; }
    virtual TimeSignatureMap* timeSignatureMap() { return nullptr; }

    // --- post-load ---
    // The signature in force at the start of the restored map, for the
    // metronome and the processor's own numerator and denominator.
    virtual void timeSignatureRestored (int numerator, int denominator, double barOriginBeat)
    {
        juce::ignoreUnused (numerator, denominator, barOriginBeat);
    }
    // The processor's current signature, for a document without a map.
    virtual int currentNumerator() { return 4; }
    virtual int currentDenominator() { return 4; }
    // Tempo lane and tempo map after a restore (tempoMapApplied: the document
    // carried a TempoMap).
    virtual void reconcileTempoAfterLoad (bool tempoMapApplied) { juce::ignoreUnused (tempoMapApplied); }
    virtual void syncHostedBackends() {}
    virtual MtsEspSwitches mtsEspSwitches() { return {}; }
    // A restore read the switches (lock held): publication is re-applied by
    // the session once the lock is released, since it opens a library.
    virtual void mtsEspSwitchesRestored (const MtsEspSwitches& switches) { juce::ignoreUnused (switches); }

    // Elements kept unchanged for the parts of the document this build does not read.
    virtual KeptElements& keptElements() = 0;

    // --- tracks, track instruments and built-in synth settings ---
    // List-wide settings of the Tracks element that no other part of the session
    // holds: the multi-track edit switch and the editor's view and window flags.
    using TrackListSettings = zibro::state::TrackListSettings;
    // The track list to restore into; null when the session has none to edit
    // (a tool that only carries documents), which keeps the Tracks element as
    // it came and writes it back unchanged.
    virtual std::vector<Sonvale::Track>* tracksForEdit() { return nullptr; }
    // Sizes the list (clamped to 1..256): tracks below the count keep their
    // records and engines, missing positions get default tracks. May park the
    // audio thread (bounded; the audio thread never waits on the state lock).
    virtual void initializeTracks (int count) { juce::ignoreUnused (count); }
    // Every track record was read: engines and mirrors follow the records.
    virtual void tracksRestored() {}
    virtual std::int32_t nextTrackId() { return 0; }
    virtual void setNextTrackId (std::int32_t next) { juce::ignoreUnused (next); }
    virtual std::int32_t selectedTrackId() { return 0; }
    virtual void setSelectedTrackId (std::int32_t id) { juce::ignoreUnused (id); }
    // Null: the defaults are written and read values are dropped.
    virtual TrackListSettings* trackListSettings() { return nullptr; }

    // The hosted instrument's state block to save: the live instance's when
    // one is loaded and answers, else the last state known for the track.
    virtual juce::MemoryBlock hostedInstrumentState (std::size_t position, const Sonvale::Track& record)
    {
        juce::ignoreUnused (position);
        return record.vst3State;
    }
    // The track's node-graph patch as a "Graph" element and its name; null
    // when the track has no patch document.
    virtual std::unique_ptr<juce::XmlElement> graphInstrumentPatch (int trackId, juce::String& name)
    {
        juce::ignoreUnused (trackId, name);
        return nullptr;
    }
    // Installs a patch read from a "Graph" element; null installs the default patch.
    virtual void restoreGraphInstrument (int trackId, const juce::XmlElement* graph, const juce::String& name)
    {
        juce::ignoreUnused (trackId, graph, name);
    }
    // Prepares the engine of the record's synth type (FM, VA, hosted
    // instrument) from the restored record at that position.
    virtual void prepareTrackEngine (std::size_t position, const Sonvale::Track& record)
    {
        juce::ignoreUnused (position, record);
    }
    // The VA engine at a position (null when none was made), one made for the
    // track id, and a user wavetable loaded into it (its bank index, or -1).
    virtual VAVoiceManager* vaEngineAt (std::size_t position) { juce::ignoreUnused (position); return nullptr; }
    virtual VAVoiceManager* createVaEngine (int trackId) { juce::ignoreUnused (trackId); return nullptr; }
    // A track the document gives no VA settings keeps no VA engine at its position.
    virtual void releaseVaEngine (std::size_t position) { juce::ignoreUnused (position); }
    virtual int loadVaWavetable (int trackId, const juce::String& path)
    {
        juce::ignoreUnused (trackId, path);
        return -1;
    }
    // The FM modulation matrix of the track slot; null when there is none.
    virtual Dx7Mod::Dx7ModMatrix* fmModMatrixAt (std::size_t position) { juce::ignoreUnused (position); return nullptr; }

    // --- clips and effect chains ---
    // The chains are the session's own; the state document rebuilds their
    // entries in place. Defaults: a session without chains or plug-ins.
    // The insert chain of the track at a position; null where there is none.
    virtual AirwindowsEffectChain* trackInsertChain (std::size_t position);
    virtual AirwindowsEffectChain* masterEffectChain();
    virtual AirwindowsEffectChain* trackBusEffectChain();
    // Every per-sample chain with the path that keys it, in the session's order.
    virtual void forEachSampleEffectChain (const std::function<void (const juce::String& path, AirwindowsEffectChain&)>& visit);
    // The chain of a sample path, made when there is none.
    virtual AirwindowsEffectChain* sampleEffectChainFor (const juce::String& path);
    // Takes every entry out of a chain about to be rebuilt; its id counter stays.
    virtual void emptyEffectChain (AirwindowsEffectChain& chain);
    // A chain was rebuilt (its latency may have changed).
    virtual void effectChainRestored (AirwindowsEffectChain& chain);

    // The first known plug-in whose identifier string is `pluginId`.
    virtual bool findKnownPlugin (const juce::String& pluginId, juce::PluginDescription& found);
    // Whether a restored chain effect of a chain that may use the sandbox runs there.
    virtual bool sandboxRestoredChainEffect (int sidechainSourceTrackId);
    // An in-process instance, not yet prepared; null with the reason when it cannot be made.
    virtual std::unique_ptr<juce::AudioPluginInstance> createPluginInstance (const juce::PluginDescription& description,
                                                                             double sampleRate, int blockSize,
                                                                             juce::String& error);
    // Starts the background load of the sandboxed plug-in that the entry `effectId`
    // of the chain (-1 the master chain, else a track id) waits for.
    virtual void startSandboxedChainEffectLoad (int chainId, int effectId, const juce::PluginDescription& description,
                                                const juce::MemoryBlock& state);
    // The session's audio settings; 0 while not prepared.
    virtual double currentSampleRate();
    virtual int currentBlockSize();

    // Note effects (hosted MIDI plug-ins) of the track at a position.
    struct NoteEffectView
    {
        juce::AudioPluginInstance* instance = nullptr;
        juce::String pluginId, name, manufacturer;
    };
    virtual std::vector<NoteEffectView> noteEffects (std::size_t position);
    // Destroys every note effect of the track.
    virtual void clearNoteEffects (std::size_t position);
    virtual void appendNoteEffect (std::size_t position, std::unique_ptr<juce::AudioPluginInstance> instance,
                                   const juce::String& pluginId, const juce::String& name,
                                   const juce::String& manufacturer);

    // --- session settings, automation, media and graph ---
    // Each getter answers false (or null) when the session holds no such
    // part: its element is then kept unread and written back as it came.
    virtual bool editorSettings (EditorSettings& out) { juce::ignoreUnused (out); return false; }
    virtual void applyEditorSettings (const EditorSettings& s) { juce::ignoreUnused (s); }
    virtual bool loopSection (LoopSectionSettings& out) { juce::ignoreUnused (out); return false; }
    virtual void applyLoopSection (const LoopSectionSettings& s) { juce::ignoreUnused (s); }
    virtual bool midiCCAssignments (MidiCCAssignments& out) { juce::ignoreUnused (out); return false; }
    virtual void applyMidiCCAssignments (const MidiCCAssignments& s) { juce::ignoreUnused (s); }
    // sub: the custom sub-interval list, else the custom interval list.
    virtual bool customIntervals (bool sub, std::vector<Sonvale::IntervalRatio>& out) { juce::ignoreUnused (sub, out); return false; }
    virtual void applyCustomIntervals (bool sub, std::vector<Sonvale::IntervalRatio> list) { juce::ignoreUnused (sub, list); }
    virtual bool contextMenu (ContextMenuSettings& out) { juce::ignoreUnused (out); return false; }
    virtual void applyContextMenu (const ContextMenuSettings& s) { juce::ignoreUnused (s); }
    virtual bool auxPianoRoll (AuxPianoRollSettings& out) { juce::ignoreUnused (out); return false; }
    virtual void applyAuxPianoRoll (const AuxPianoRollSettings& s) { juce::ignoreUnused (s); }
    // The keyboard shortcut table whose custom keys the document carries.
    virtual ShortcutManager* shortcutManager() { return nullptr; }
    virtual bool theme (ThemeChoice& out) { juce::ignoreUnused (out); return false; }
    // The theme manager calls out to its listeners: a session applies the
    // choice once the state lock is released.
    virtual void themeRestored (const ThemeChoice& choice) { juce::ignoreUnused (choice); }
    virtual bool internalSynth (InternalSynthSettings& out) { juce::ignoreUnused (out); return false; }
    virtual void applyInternalSynth (const InternalSynthRestore& s) { juce::ignoreUnused (s); }
    virtual bool bridgePorts (BridgePorts& out) { juce::ignoreUnused (out); return false; }
    virtual void applyBridgePorts (const BridgePorts& s) { juce::ignoreUnused (s); }
    // The legacy "Settings" element's harmonic limit (1..128).
    virtual void applyMaxHarmonics (int value) { juce::ignoreUnused (value); }

    virtual Automation::AutomationStore* automationLanes() { return nullptr; }
    virtual std::vector<Sonvale::AutomationClip>* masterAutomationClips() { return nullptr; }
    // The controller lanes and visible-lane list of the track at `position`,
    // handed to `use` while the track's own controller lock is held.
    virtual bool holdsCCAutomation() { return false; }
    virtual void withTrackCCAutomation (std::size_t position,
                                        const std::function<void (MidiCC::TrackCCAutomation&, std::vector<int>&)>& use)
    {
        juce::ignoreUnused (position, use);
    }
    virtual bool lanePanel (bool aux, LanePanelState& out) { juce::ignoreUnused (aux, out); return false; }
    virtual void applyLanePanel (bool aux, const LanePanelState& s) { juce::ignoreUnused (aux, s); }

    // The session graph's document; null when the session has none.
    virtual Sonvale::grid::GraphDoc* sessionGraph() { return nullptr; }
    // Replaces the graph by the element's document and recompiles it.
    virtual void restoreSessionGraph (const juce::XmlElement& graph) { juce::ignoreUnused (graph); }
    virtual void recompileSessionGraph() {}
    // Id of the effect at `index` of a chain: trackId -1 the master chain, -3
    // the track-bus chain, otherwise the chain of the track with that id (or,
    // when none has it, the track at that position, clamped). -1 when there
    // is no such effect.
    virtual int chainEffectId (int trackId, int index) { juce::ignoreUnused (trackId, index); return -1; }
};
} // namespace zibro::state
