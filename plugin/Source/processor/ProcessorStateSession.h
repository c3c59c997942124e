#pragma once

// The processor's side of the state document: the session the serializer
// reads and replaces. Members are defined in the processor file of the
// area they touch (ProcessorStateDocument.cpp, ProcessorStateSettings.cpp,
// ProcessorStateTracks.cpp, ProcessorStateChains.cpp), so this header
// includes no area's.
//
// Every callback runs with the note lock (the state lock) held by the
// serializer. None may take that lock again, wait for the audio thread or
// call an operation that does: they touch the model members directly, the
// tempo and time-signature maps (their own mutexes, taken after the note
// lock), the automation store and the parameter tree (callbacks muted while
// it is replaced). Nothing here calls markStateDirty or saveUndoState.

#include "editing/TrackChangeHandshake.h"
#include "state/StateSession.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <utility>
#include <vector>

class ProcessorFacets;
class SonvaleProcessor;

namespace StateSerializer
{
enum class LoadOutcome;
}

class ProcessorStateSession final : public zibro::state::StateSession
{
public:
    // The processor's own session: only SonvaleProcessor implements the facets.
    explicit ProcessorStateSession (ProcessorFacets& processor);

    // --- the notes, links, loops, ids and document fields ---
    // (ProcessorStateDocument.cpp)
    juce::SpinLock& stateLock() override;

    // The loader is done with the list within each use (StateSession::notes).
    std::vector<Sonvale::Note>& notes() override;
    std::vector<Sonvale::HarmonicLink>& links() override;
    Sonvale::NoteListView notesToSave() override;
    std::vector<Sonvale::NoteLoop>& noteLoops() override;
    const std::vector<Sonvale::Track>& tracks() override;

    std::int32_t nextNoteId() override;
    void setNextNoteId (std::int32_t next) override;
    std::int32_t nextLinkId() override;
    void setNextLinkId (std::int32_t next) override;
    std::int32_t nextLoopId() override;
    void setNextLoopId (std::int32_t next) override;

    void rebuildNoteIdIndex() override;
    void rebuildLinkIdIndex() override;

    juce::String instanceUuid() override;
    void setInstanceUuid (const juce::String& uuid) override;
    juce::String projectUuid() override;
    void setProjectUuid (const juce::String& uuid) override;
    zibro::state::FrameSettings& frameSettings() override;
    zibro::state::KeptElements& keptElements() override;

    void applyUserThemePreference() override;
    void debugLog (const juce::String& line) override;

    zibro::state::MtsEspSwitches mtsEspSwitches() override;
    void mtsEspSwitchesRestored (const zibro::state::MtsEspSwitches& switches) override;

    // --- tracks, track instruments and built-in synth settings ---
    // (ProcessorStateTracks.cpp)
    std::vector<Sonvale::Track>* tracksForEdit() override;
    void initializeTracks (int count) override;
    void tracksRestored() override;
    std::int32_t nextTrackId() override;
    void setNextTrackId (std::int32_t next) override;
    std::int32_t selectedTrackId() override;
    void setSelectedTrackId (std::int32_t id) override;
    zibro::state::StateSession::TrackListSettings* trackListSettings() override;
    // (ProcessorStateHostedInstruments.cpp)
    juce::MemoryBlock hostedInstrumentState (std::size_t position, const Sonvale::Track& record) override;
    std::unique_ptr<juce::XmlElement> graphInstrumentPatch (int trackId, juce::String& name) override;
    void restoreGraphInstrument (int trackId, const juce::XmlElement* graph, const juce::String& name) override;
    void prepareTrackEngine (std::size_t position, const Sonvale::Track& record) override;
    VAVoiceManager* vaEngineAt (std::size_t position) override;
    VAVoiceManager* createVaEngine (int trackId) override;
    void releaseVaEngine (std::size_t position) override;
    int loadVaWavetable (int trackId, const juce::String& path) override;
    Dx7Mod::Dx7ModMatrix* fmModMatrixAt (std::size_t position) override;
    // Safe under the state lock: it takes only the chains' and the graph
    // instruments' spin locks, which the audio thread holds while rendering
    // and never while waiting for the state lock, and starts its loads on
    // threads of their own.
    void syncHostedBackends() override;

    // What a restore leaves for the moment the state lock is released (the
    // session outlives the serializer's lock): the audio pause taken for the
    // track list ends, then the hosted instruments are assigned, since an
    // assignment marks the state dirty and so reaches the host and listeners.
    struct AfterTrackRestore
    {
        ProcessorFacets* processor = nullptr;
        const std::vector<Sonvale::Track>* tracks = nullptr;
        std::optional<Sonvale::editing::ScopedTrackChange> pause;
        std::vector<std::pair<int, juce::String>> hostedInstruments; // track id, plug-in id
        std::vector<int> previousTrackIds;
        AfterTrackRestore() = default;
        AfterTrackRestore (const AfterTrackRestore&) = delete;
        AfterTrackRestore& operator= (const AfterTrackRestore&) = delete;
        ~AfterTrackRestore();
    };
    AfterTrackRestore afterTrackRestore;

    // --- clips and effect chains ---
    AirwindowsEffectChain* trackInsertChain (std::size_t position) override;
    AirwindowsEffectChain* masterEffectChain() override;
    AirwindowsEffectChain* trackBusEffectChain() override;
    void forEachSampleEffectChain (const std::function<void (const juce::String&, AirwindowsEffectChain&)>& visit) override;
    AirwindowsEffectChain* sampleEffectChainFor (const juce::String& path) override;
    void emptyEffectChain (AirwindowsEffectChain& chain) override;
    void effectChainRestored (AirwindowsEffectChain& chain) override;
    bool findKnownPlugin (const juce::String& pluginId, juce::PluginDescription& found) override;
    bool sandboxRestoredChainEffect (int sidechainSourceTrackId) override;
    std::unique_ptr<juce::AudioPluginInstance> createPluginInstance (const juce::PluginDescription& description,
                                                                     double sampleRate, int blockSize,
                                                                     juce::String& error) override;
    void startSandboxedChainEffectLoad (int chainId, int effectId, const juce::PluginDescription& description,
                                        const juce::MemoryBlock& state) override;
    double currentSampleRate() override;
    int currentBlockSize() override;
    std::vector<NoteEffectView> noteEffects (std::size_t position) override;
    void clearNoteEffects (std::size_t position) override;
    void appendNoteEffect (std::size_t position, std::unique_ptr<juce::AudioPluginInstance> instance,
                           const juce::String& pluginId, const juce::String& name,
                           const juce::String& manufacturer) override;
    // One latency update per restore, posted: it tells the host, which must
    // not run while the state lock is held.
    bool latencyUpdatePosted = false;

    // --- session settings, automation, media and graph ---
    // (ProcessorStateSettings.cpp)
    void clearForFullRestore() override;

    std::unique_ptr<juce::XmlElement> parameterTreeXml() override;
    bool parameterTreeMark (ParameterTreeMark& mark) override;
    void replaceParameterTree (const juce::XmlElement& tree) override;

    TempoMap* tempoMap() override;
    TimeSignatureMap* timeSignatureMap() override;
    void timeSignatureRestored (int numerator, int denominator, double barOriginBeat) override;
    int currentNumerator() override;
    int currentDenominator() override;
    void reconcileTempoAfterLoad (bool tempoMapApplied) override;

    bool editorSettings (zibro::state::EditorSettings& out) override;
    void applyEditorSettings (const zibro::state::EditorSettings& s) override;
    bool loopSection (zibro::state::LoopSectionSettings& out) override;
    void applyLoopSection (const zibro::state::LoopSectionSettings& s) override;
    bool midiCCAssignments (zibro::state::MidiCCAssignments& out) override;
    void applyMidiCCAssignments (const zibro::state::MidiCCAssignments& s) override;
    bool customIntervals (bool sub, std::vector<Sonvale::IntervalRatio>& out) override;
    void applyCustomIntervals (bool sub, std::vector<Sonvale::IntervalRatio> list) override;
    bool contextMenu (zibro::state::ContextMenuSettings& out) override;
    void applyContextMenu (const zibro::state::ContextMenuSettings& s) override;
    bool auxPianoRoll (zibro::state::AuxPianoRollSettings& out) override;
    void applyAuxPianoRoll (const zibro::state::AuxPianoRollSettings& s) override;
    ShortcutManager* shortcutManager() override;
    bool theme (zibro::state::ThemeChoice& out) override;
    void themeRestored (const zibro::state::ThemeChoice& choice) override;
    bool internalSynth (zibro::state::InternalSynthSettings& out) override;
    void applyInternalSynth (const zibro::state::InternalSynthRestore& s) override;
    bool bridgePorts (zibro::state::BridgePorts& out) override;
    void applyBridgePorts (const zibro::state::BridgePorts& s) override;
    void applyMaxHarmonics (int value) override;
    Automation::AutomationStore* automationLanes() override;
    std::vector<Sonvale::AutomationClip>* masterAutomationClips() override;
    bool holdsCCAutomation() override { return true; }
    void withTrackCCAutomation (std::size_t position,
                                const std::function<void (MidiCC::TrackCCAutomation&, std::vector<int>&)>& use) override;
    bool lanePanel (bool aux, zibro::state::LanePanelState& out) override;
    void applyLanePanel (bool aux, const zibro::state::LanePanelState& s) override;
    Sonvale::grid::GraphDoc* sessionGraph() override;
    void restoreSessionGraph (const juce::XmlElement& graph) override;
    void recompileSessionGraph() override;
    int chainEffectId (int trackId, int index) override;
    // The part of a full restore's clearing that these elements refill.
    void clearSettingsForFullRestore();
    // After a restore, with the state lock released: what calls out to
    // listeners (the theme).
    static void applyAfterRestore (SonvaleProcessor& processor);
    // The host-state restore of a parsed document (null: none, only the theme
    // preference is applied) with the steps every restore ends with. The
    // caller parks the audio thread, then calls finishHostStateRestore.
    static StateSerializer::LoadOutcome restoreHostDocument (ProcessorFacets& processor, const juce::XmlElement* root);

private:
    template <typename T>
    T& held (T& member) const
    {
        jassert (stateLockIsHeld());
        return member;
    }
    bool stateLockIsHeld() const;

    SonvaleProcessor& p;
    // The same processor as its areas, and its track records: what the
    // track and timeline files of the session need (ProcessorStateTracks.cpp,
    // ProcessorStateHostedInstruments.cpp, ProcessorStateTimeline.cpp).
    ProcessorFacets& areas;
    std::vector<Sonvale::Track>& trackRecords;
};
