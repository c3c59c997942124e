#pragma once
// Harmony tools over the selection: perfect harmony, root-path tuning and
// the interval-set settings their ratio searches read. Message thread.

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

class HarmonyTools
{
    SonvaleProcessor& owner;

public:
    explicit HarmonyTools (SonvaleProcessor& processor) noexcept : owner (processor) {}
    HarmonyTools (const HarmonyTools&) = delete;
    HarmonyTools& operator= (const HarmonyTools&) = delete;

    // --- perfect harmony and project note ratios (ProcessorPerfectHarmony.cpp); message thread ---
    // Field names double as the command server's JSON keys.
    using PerfectHarmonyOptions = Sonvale::harmony::perfect::PerfectHarmonyOptions;
    using PerfectHarmonyResult = Sonvale::harmony::perfect::PerfectHarmonyResult;
    // Replaces the links among the selected stored notes by pure intervals.
    // Refusals are counters of the result; an early return changes nothing.
    PerfectHarmonyResult applyPerfectHarmony (const std::set<int>& noteIds, const PerfectHarmonyOptions& options);
    PerfectHarmonyResult applyPerfectHarmony (const std::set<int>& noteIds);
    // Each timeline note's just ratio to the root by its links; empty off 12-EDO.
    // Takes noteLock only to copy the links.
    std::vector<JIChord::ProjectNoteRatio> getProjectNoteRatios() const;

    // --- root-path tuning (ProcessorRootPathTune.cpp); message thread ---
    // Field names double as the command server's JSON keys.
    using RootPathTuneOptions = Sonvale::harmony::rootpath::RootPathTuneOptions;
    using RootPathTuneResult = Sonvale::harmony::rootpath::RootPathTuneResult;
    using RootPathTunePreviewZone = Sonvale::harmony::rootpath::RootPathTunePreviewZone;
    // Chooses a root per harmonic frame of the selection (empty: every note
    // off the aux tracks) and, with `apply`, links the notes to those roots.
    RootPathTuneResult optimizeRootPathTune (const std::set<int>& selectedNoteIds, const RootPathTuneOptions& options);
    RootPathTuneResult optimizeRootPathTune (const std::set<int>& selectedNoteIds);
    // The chord vocabulary root-path tuning fits frames against.
    void setRootPathChordTemplates (std::vector<Sonvale::chords::ChordTemplate> templates) { rootPathChordTemplates = std::move (templates); }

    // --- interval-set settings (ProcessorIntervals.cpp); message thread ---
    Sonvale::harmony::IntervalSettings& getIntervalSettings() noexcept;
    const Sonvale::harmony::IntervalSettings& getIntervalSettings() const noexcept;
    const std::vector<Sonvale::IntervalRatio>& getActiveIntervals() const;
    const std::vector<Sonvale::IntervalRatio>& getCustomIntervals() const noexcept;
    const std::vector<Sonvale::IntervalRatio>& getCustomSubIntervals() const noexcept;

private:
    friend class SonvaleProcessor;
    std::vector<Sonvale::chords::ChordTemplate> rootPathChordTemplates = Sonvale::chords::getChordTemplates();
};
