#pragma once
// The tuned output: output settings, MPE member channels, the tuning
// queue, DAW playback and incoming MIDI, outbound events and the internal
// synth voices. Audio thread unless said.

#include "processor/ProcessorFlavour.h"
#include "processor/ProcessorLimits.h"
#include "preferences/UserPreferences.h"
#include "instances/GlobalInstanceRegistry.h"
#include "model/Track.h"
#include "model/IntervalSets.h"
#include "model/TempoMap.h"
#include "model/TimeSignatureMap.h"
#include "harmony/mts/MtsEspClient.h"
#include "harmony/mts/SharedTuning.h"
#include "instances/MTSMasterWrapper.h"
#include "zoda/ZodaJuceExtensions.h"
#include "graph/engine/ControlEngine.h"
#include "graph/engine/EvalState.h"
#include "graph/engine/SessionGraph.h"
#include "graph/engine/HostedNodes.h"
#include "graph/engine/ZibroGraphEngine.h"
#include "processor/GraphInstrumentNotes.h"
#include "processor/GraphSinkTargets.h"
#include "sampler/SoundfontSynth.h"
#include "sampler/samples/SampleAssetPool.h"
#include "sampler/samples/SampleOverlayEngine.h"
#include "synth/fm/Dx7PresetManager.h"
#include "synth/fm/Dx7VoiceManager.h"
#include "synth/va/VAVoiceManager.h"
#include "effects/EffectChain.h"
#include "effects/EffectRegistry.h"
#include "graph/engine/AudioModulationNotes.h"
#include "hosting/LegacyTuningManager.h"
#include "hosting/VST3PluginScanner.h"
#include "model/AutomationLane.h"
#include "presets/PresetManager.h"
#include "sampler/registry/SoundfontRegistry.h"
#include "samplelib/SampleCatalog.h"
#include "state/UndoHistory.h"
#include "state/SessionDocumentState.h"
#include "state/StateSerializer.h"
#include "state/TreeChangeCount.h"
#include "vocal/pipelines/RenderPipelines.h"
#include "editing/ClipNoteIdIndex.h"
#include "editing/ClipNoteLocator.h"
#include "editing/ClipSampleNames.h"
#include "editing/KeptLoopNotes.h"
#include "editing/NoteStore.h"
#include "editing/TrackChangeHandshake.h"
#include "harmony/IntervalSettings.h"
#include "harmony/ClipNoteSources.h"
#include "harmony/StoredNoteStarts.h"
#include "harmony/LinkStore.h"
#include "harmony/PerfectHarmony.h"
#include "harmony/RootPathTuner.h"
#include "jichord/JIChordGenerator.h"
#include "harmony/RealtimeFrequencyCache.h"
#include "harmony/RenderSnapshotBuilder.h"
#include "harmony/ResolvedNoteGeometry.h"
#include "model/ClipConversions.h"
#include "editing/ClipDivergence.h"
#include "playback/MidiGenerator.h"
#include "playback/RenderContext.h"
#include "playback/RenderProject.h"
#include "playback/SampleChainTable.h"
#include "model/TrackListView.h"
#include "model/SnapshotPublisher.h"
#include "processor/VST3NoteExpressionProvider.h"
#include "state/ZodaUndoExtension.h"
#include "state/ProjectStateStore.h"
#include "presets/ProjectLibrary.h"
#include "effects/AirwindowsReverb.h"
#include "effects/HostTempo.h"
#include "synth/fm/Dx7PostFilter.h"
#include "playback/output/DawPlayback.h"
#include "playback/output/IncomingMidi.h"
#include "playback/output/OutboundEvents.h"
#include "processor/ProcessorTunedOutput.h"
#include "hosting/HostedPluginReaper.h"
#include "editing/TimelineNoteAddress.h"
#include "harmony/LinkRatios.h"
#include "harmony/SolvedProject.h"
#include "model/NoteLoop.h"
#include "playback/preview/PreviewServices.h"
#include "playback/preview/PreviewTypes.h"
#include "model/AutomationClip.h"
#include "analysis/ReferenceAudioTrack.h"
#include "playback/OutputMeters.h"
#include "model/MetronomeEngine.h"
#include "presets/FilePreviewPlayer.h"
#include "video/VideoSidecar.h"
#include "vocal/VocalResynthEngine.h"
#include "vocal/VocalCurveStores.h"
#include "vocal/VocalSegments.h"
#include "vocal/pipelines/DiffSingerSidecar.h"
#include <map>
#include "model/MidiCCAutomation.h"
#include "recording/InputTakeBuffer.h"
#include "recording/ParameterRecorder.h"
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <thread>
#include <unordered_map>
#include <vector>

class CommandServer;
class FreezeWatchdog;
class HostedPluginBackend;
namespace Sonvale
{
struct ProjectedTimeline;
}

class SonvaleProcessor;

class TunedOutput
{
    SonvaleProcessor& owner;

public:
    explicit TunedOutput (SonvaleProcessor& processor) noexcept;
    TunedOutput (const TunedOutput&) = delete;
    TunedOutput& operator= (const TunedOutput&) = delete;

    // --- tuned output (ProcessorTuningOutput.cpp, ProcessorOutboundEvents.cpp, ProcessorInternalVoices.cpp) ---
    using NoteExpressionEvent = zibro::output::NoteExpressionEvent;
    using InternalSynthVoice = zibro::output::InternalSynthVoice;
    using GeneratedNote = zibro::output::GeneratedNote;

    // Message thread: output settings as host parameters. A missing
    // parameter is skipped.
    void setSyncToHostTempo (bool on);
    void setMuteMidiOutput (bool on);
    void setUseIntervalSnapping (bool on);
    void setUseInternalSynth (bool on);
    void setPitchBendRange (int semitones); // clamped to 1..96, shared with other instances
    void setUseMPE (bool on);               // shared; does not change the mode here
    void setTuningOutputMode (int mode);    // clamped to 0..6; sets "useMPE" by the mode's family
    void setChordCursorEnabled (bool on) noexcept;
    // Message thread: a setting another instance shared; true when it was an output setting.
    bool applySharedOutputSetting (const juce::String& key, const juce::var& value);
    // Message thread: tempo and harmonic limit that incoming controllers set.
    void applyPendingIncomingControls();

    // Any thread. The VST3NoteExpressionProvider queries are declared with
    // the host extensions; the five queue queries live in ProcessorTuningOutput.cpp.

    std::atomic<bool> chordCursorEnabled { false };
    std::atomic<double> chordCursorBeat { -1.0 };

    // Processor output member channels; any thread.

    // Audio thread: MPE configuration into the block's output at offset 0.

    // For setMemberChannelSource: previews then share the output's pool.
    Sonvale::preview::MemberChannelSource& getOutputMemberChannels() noexcept { return outputMemberChannels; }
    bool mpeConfigurationSent = false; // audio thread

    // The shared output state the emitters write through (audio thread).
    zibro::output::OutputRoutes getOutputRoutes (zibro::output::HostedRouteState& hosted) noexcept;
    zibro::output::OutputHost& getOutputHost() noexcept;
    zibro::output::DawPlayback& getDawPlayback() noexcept;
    zibro::output::IncomingMidi& getIncomingMidi() noexcept;
    // The command server's thread reads the started notes under this lock.
    juce::SpinLock& getDawNotesLock() noexcept;
    std::vector<GeneratedNote> copyDawGeneratedNotes();
    // Audio thread: the per-block values DAW playback needs besides positions.
    void fillDawBlockSettings (zibro::output::DawBlock& block) const noexcept;
    // Audio thread, the generator's DAW playback step: positions and edges
    // from the block cycle; plays the current render snapshot into `out` and
    // the hosted streams. Allocates only when the snapshot was rebuilt.

    // Audio thread, the generator's incoming-MIDI step.


    // ZODA capabilities and the block's outbound events (audio thread).


    // Internal synth voices; audio thread unless said.

    void releaseVocalFallbackVoices (int trackId) noexcept;
    // Any thread (transport stop, previews): releases every voice, lifts every pedal.
    void releaseAllInternalSynthVoices() noexcept;
    // Audio thread: the fields of the render snapshot's note, else of a
    // stored note; nothing when none.

    // --- end tuned output ---

    void setParameterNotifying (const char* id, float plainValue);
private:
    friend class SonvaleProcessor;
    OutputMemberChannels outputMemberChannels;
};
