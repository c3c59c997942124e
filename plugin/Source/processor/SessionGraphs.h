#pragma once

// The node graphs: track graph instruments, the session graph's parameter
// sinks and routings, and the graph parameter sources and audio modulation
// the block evaluates.

#include "graph/engine/AudioModulationNotes.h"
#include "graph/engine/SnapshotHolder.h"
#include "processor/GraphSinkTargets.h"
#include "recording/PendingPointQueue.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace Automation
{
struct LaneId;
}
namespace Sonvale::grid
{
class ZibroGraphEngine;
class AudioModulation;
class SessionGraph;
struct AudioModulationEntry;
struct CompiledGraph;
struct EvalState;
struct GraphDoc;
struct Node;
}
namespace zibro::graphinst
{
class SoundingNotes;
}
struct GraphInstrument; // processor/GraphInstrument.h
class ProcessorFacets;
namespace Sonvale::editing
{
struct ProjectNotes;
}

class SessionGraphs
{
    ProcessorFacets& owner;
    Sonvale::editing::ProjectNotes& model;

public:
    explicit SessionGraphs (ProcessorFacets& processor, Sonvale::editing::ProjectNotes& notes);
    ~SessionGraphs();
    SessionGraphs (const SessionGraphs&) = delete;
    SessionGraphs& operator= (const SessionGraphs&) = delete;

    // The session graph: its document, compiled plan and recompile hook
    // (graph/engine/SessionGraph.h).
    Sonvale::grid::SessionGraph& getSessionGraph() noexcept { return sessionGraph; }

    // --- node-graph instruments (ProcessorGraphInstruments.cpp) ---
    // One per track that ever needed one, kept while the processor lives
    // (switching instrument or deleting the track leaves it). The engine is
    // never replaced, so its address is the record's stable scope id.
    using GraphInstrument = ::GraphInstrument;
    // Message thread. Creates the record (engine prepared, no document) when absent.
    GraphInstrument& getOrCreateTrackGraphInstrument (int trackId);
    // Message thread. Compiles a copy of doc (the default patch when empty)
    // and binds it to the track's engine; an empty name becomes "Patch".
    void setTrackGraphInstrumentDoc (int trackId, std::shared_ptr<Sonvale::grid::GraphDoc> doc, const juce::String& name);
    static std::shared_ptr<Sonvale::grid::GraphDoc> makeDefaultGraphInstrumentDoc();
    // 0 when the track has no record.
    juce::int64 trackGraphInstrumentScope (int trackId) const;
    // Message thread: the record, or null (never creates one).
    const GraphInstrument* findTrackGraphInstrument (int trackId) const;
    // Audio thread (the playback generator): one try of the lock per block;
    // a true begin is followed by one end. Between them renderGraphInstrument
    // plays the track's patch into left/right, false when it has no runnable plan.
    bool beginGraphInstrumentBlock() noexcept;
    void endGraphInstrumentBlock() noexcept;
    bool renderGraphInstrument (int trackId, float* left, float* right, int numSamples, double beat, double bpm) noexcept;
    // The notes the graph instruments sound, started and stopped by the note
    // emitters on the audio thread (processor/GraphInstrumentNotes.h).
    zibro::graphinst::SoundingNotes& getGraphInstrumentNotes() noexcept { return graphInstrumentNotes; }
    // Message thread: returns once no block renders graph instruments (their
    // lock taken and let go).
    void waitForGraphInstrumentBlock() const noexcept { const juce::SpinLock::ScopedLockType held (graphInstrumentLock); }
    // Message thread: the track ids that have a record, in no order.
    std::vector<int> getGraphInstrumentTrackIds() const;
    // Message thread: the record's document and name, read under the lock;
    // false when the track has no record or the record no document.
    bool copyTrackGraphInstrumentDoc (int trackId, std::shared_ptr<Sonvale::grid::GraphDoc>& doc, juce::String& name) const;
    // Message thread: the track's patch gave a NaN or an infinity and is
    // muted (read under the lock); a new patch or the processor's next
    // preparation lets it play again.
    bool isGraphInstrumentMutedByFault (int trackId) const;

    // --- parameter sinks and session-graph routings (ProcessorSinkTargets.cpp), message thread ---
    std::vector<GridSinkTargetOption> enumerateGridSinkTargets();
    int gridSinkCurrentOptionIndex (int sinkNodeId);
    int classifyGridSink (const Sonvale::grid::Node& node) const;
    static void writeSinkTargetPayload (Sonvale::grid::Node& node, const Sonvale::grid::SinkTarget& target);
    void applyGridSinkTarget (int sinkNodeId, const Sonvale::grid::SinkTarget& target);
    int createSessionGraphRouting (int sourceNodeId, int sourcePort, const Sonvale::grid::SinkTarget& target);
    void parkSessionGraphRouting (int sinkNodeId);
    void deleteSessionGraphRouting (int sinkNodeId);
    int sessionGraphPortalForSink (int sinkNodeId) const;
    std::vector<ModulationOnTarget> findSessionGraphModulationsForTarget (const Automation::LaneId& lane) const;
    int removeSessionGraphModulationForTarget (const Automation::LaneId& lane);

    // --- graph parameter sources and audio modulation (ProcessorGridModulation.cpp) ---
    // Message thread, on every recompile of the session graph: prepares the
    // evaluation for the plan (engine, parameter sources, room for the
    // observations) and hands it to the audio thread.
    void rebuildGridParamSources (const std::shared_ptr<const Sonvale::grid::CompiledGraph>& plan);
    // Audio thread, once per block before any instrument renders.
    void evaluateGridAudioModulation (double beat) noexcept;
    // The block's audio sink values and evaluation state; null before the
    // first evaluation or without a session graph.
    const std::vector<Sonvale::grid::AudioModulationEntry>* getGridModulations() const noexcept;
    const Sonvale::grid::EvalState* getGridEvalState() const noexcept;
    // Audio thread, graph-instrument render: the block's links and the
    // track's graph-port sink values go into its engine and state.
    void applyGridModulationToGraphInstrument (int trackId, Sonvale::grid::ZibroGraphEngine& engine,
                                               Sonvale::grid::EvalState& eval) noexcept;
    // The current value 0..1 of an audio target a parameter source reads.
    float readGridHostParam (const Sonvale::grid::SinkTarget& target) const noexcept;
    // One prepared evaluation; the audio thread is its only user once handed
    // over (ProcessorGridModulation.cpp).
    struct GridModulationSlot;
    Sonvale::grid::GraphSnapshotHolderT<GridModulationSlot> gridModulationSlots;
    const GridModulationSlot* gridModulationInBlock = nullptr; // audio thread: pinned by the last evaluation
    // Sinks aimed at a track's own settings (volume, pan, envelope, mute,
    // reverb): the block queues a changed value, the message thread writes
    // the record on its render-state tick and the block's copy follows.
    struct GridTrackSetting
    {
        std::int32_t type = 0, subParam = 0, trackId = -1;
        float value = 0.0f;
    };
    zibro::recording::MultiWriterQueue<GridTrackSetting, 256> gridTrackSettings;
    void applyGridTrackSettings();
    void queueGridTrackSettings (const Sonvale::grid::AudioModulation& modulation) noexcept;
    Sonvale::grid::SoundingNoteWindow gridSoundingNotes; // audio thread

private:
    friend class SonvaleProcessor;
    int graphInstrumentBlockSize = 0; // of the last prepareToPlay
    void reserveGraphInstrumentEval();
    double graphEngineRate() const noexcept;
    int graphEngineBlockSize() const noexcept;
    void prepareGraphInstruments (double rate, int blockSize);
    // Every graph instrument's running state as a new patch starts it.
    void restartGraphInstruments() noexcept;

    // The graphs themselves, held apart so that this header leaves out their
    // types; the references name them (ProcessorGraphInstruments.cpp).
    struct Held;
    const std::unique_ptr<Held> held;
    Sonvale::grid::SessionGraph& sessionGraph;

    // node-graph instruments: the lock guards the map's structure and every
    // record's doc, name and bound plan; the audio thread only tries it.
    std::unordered_map<int, GraphInstrument>& graphInstruments;
    juce::SpinLock graphInstrumentLock;
    zibro::graphinst::SoundingNotes& graphInstrumentNotes;
    Sonvale::grid::EvalState& graphInstrumentEval; // audio thread, notes reserved beforehand
};
