#pragma once

// The program's own transport and the timeline settings: start, stop,
// shuttle, tempo, the machine-control messages for the host, time
// signatures, swing and the tempo lane. What they read is TimelineState's.

#include "model/MetronomeEngine.h"
#include "playback/preview/PreviewServices.h"
#include "playback/preview/PreviewTypes.h"
#include "processor/TimelineState.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace Automation
{
struct LaneId;
}
// Named by reference only; a caller that fills or reads them includes juce_audio_basics.
namespace juce
{
class MidiBuffer;
class MidiMessage;
} // namespace juce

class Transport : public TimelineState
{
public:
    // Sets the tempo map to the default tempo and the signature to 4/4.
    explicit Transport (ProcessorFacets& processor);
    ~Transport();
    Transport (const Transport&) = delete;
    Transport& operator= (const Transport&) = delete;

    // --- preview transport (ProcessorTransport.cpp) ---
    // The program's own transport: it plays the timeline when no host drives
    // playback. Message thread (and the command server's thread) unless said.
    // Starts (or restarts) from the start beat, with the count-in.
    void startPreviewTransport (bool notifyBridge);
    // Audio thread (the generator, when the host starts after a bridge play
    // request): sets the transport running at once without waiting or
    // locking; the slow steps of a start follow on the message thread.
    void requestPreviewTransportStart() noexcept;

    // Stops and returns the playhead to the start beat.
    void stopPreviewTransport (bool notifyBridge);
    void togglePreviewTransport();
    // Forward (>= 0) or backward (< 0) shuttle step; starts a stopped transport.
    void shuttleStep (int direction);
    // Ends a shuttle and stops, keeping the playhead where the shuttle left it.
    void shuttleStop();
    // Clamped to 20..999; rewrites a constant tempo map (and tempo lane).
    void setPreviewBpm (double bpm);
    // Views: where playback starts and a stop returns.
    void setPreviewStartBeat (double beat) noexcept;
    // Views: moves the playhead; the next block re-collects what sounds there.
    void movePreviewPlayhead (double beat) noexcept;
    // Start beat and playhead to `beat` (the next block seeks there), and the DAW bridge told.
    void seekTo (double beat);
    // Queue a MIDI Machine Control locate / play-stop for the host.
    void setPlayheadPosition (double beats);
    void toggleTransport();
    // Audio thread: moves the queued transport messages into `out` at offset
    // 0 when transportLock is free; false when it was busy.
    bool drainOutgoingTransportMidi (juce::MidiBuffer& out) noexcept;

    // The DAW bridge's transport callback (message thread).
    void handleBridgeTransportState (bool bridgePlaying);
    // Audio thread, before the FM and VA engines render: releases asked for
    // from other threads are applied here, where the engines are not rendering.
    void applyPendingEngineReleases() noexcept;

    // Any thread, lock-free: hands the signature in force at `startBeat` to
    // the metronome and gives the start moved back by its count-in
    // (standalone program only; the plug-in has no count-in).
    double armMetronomeForStart (double startBeat) noexcept;
    void setTransportBridge (Sonvale::preview::TransportBridge* bridge) noexcept { transportBridge = bridge; }
    // The connected DAW bridge, or null; views tell it where they moved the play position.
    Sonvale::preview::TransportBridge* getTransportBridge() const noexcept { return transportBridge; }
    void setInternalVoiceControl (Sonvale::preview::InternalVoiceControl* control) noexcept;
    Sonvale::preview::InternalVoiceControl* getInternalVoiceControl() const noexcept { return internalVoiceControl; }
    // The metronome's shared switches and signature, as the transport and the
    // timeline settings read and write them.
    Sonvale::preview::MetronomeSettings& getMetronomeSettings() noexcept;
    // The click itself (ProcessorMetronome.cpp): follows the settings above.
    MetronomeEngine& getMetronome() noexcept { return metronome; }
    // Audio thread, standalone program, timeline playing: the metronome step of the block.
    void runMetronomeStep (float* left, float* right, int n, double blockStartBeat) noexcept;
    Sonvale::preview::EngineReleaseQueue& getEngineReleaseQueue() noexcept;
    std::uint64_t getDeferredTransportStartCount() const noexcept;
    // Message thread (the chores): runs the start steps an audio-thread start left behind.
    void runDeferredTransportSteps();

    // --- transport and block state read by the audio block ---
    // Written by the transport operations and the playback generator, read
    // by the block; all atomics, so any thread may read them.
    void setPreviewPlaying (bool playing) noexcept { previewTransportPlaying.store (playing); }
    void setPreviewPlayheadBeat (double beat) noexcept { previewPlayheadBeat.store (beat); }
    void setShuttleRate (double rate) noexcept { shuttleRate.store (rate); }
    // The loop section's start, end and switch as the session stores them.
    void setLoopSection (bool enabled, double startBeat, double endBeat) noexcept;
    // Any thread: counts the time-selection stretches the piano roll ends.
    void countTimeSelectionStretch() noexcept { timeSelectionStretches.fetch_add (1); }
    std::uint64_t getTimeSelectionStretchCount() const noexcept { return timeSelectionStretches.load(); }
    void requestMetronomeReset() noexcept { metronomeResetPending.store (true); }
    bool isMetronomeResetPending() const noexcept { return metronomeResetPending.load(); }
    // Audio thread: true once after a request.
    bool takeMetronomeReset() noexcept { return metronomeResetPending.exchange (false); }
    // An offline render on `thread` owns the block until endExport.
    void beginExport (std::thread::id thread) noexcept;
    void endExport() noexcept { exportInProgress.store (false); }
    bool isExportInProgress() const noexcept { return exportInProgress.load(); }
    // True while an export runs on a thread other than the caller's.
    bool isExportingOnOtherThread() const noexcept;
    void setExportSoloTrackId (int trackId) noexcept { exportSoloTrackId.store (trackId); }

    std::atomic<bool> previewResyncPending { false };
    std::atomic<bool> bridgePlayRequest { false };
    std::atomic<bool> hostLooping { false };
    // --- end preview transport ---

    // --- timeline settings (ProcessorTimeline.cpp); message thread ---
    void setBeatsPerBar (int numerator);
    void setBeatDenominator (int denominator);
    void setBaseTimeSignature (int numerator, int denominator);
    // Index of the marker; a beat below 0.001 sets the base signature (0).
    int addOrUpdateTimeSignatureMarker (double beat, int numerator, int denominator);
    bool removeTimeSignatureMarkerAtBeat (double beat, double tolerance);
    void resetTimeSignatureMap (int numerator, int denominator);
    void setGridSwingAmount (float amount);
    void setGridSwingEnabled (bool enabled);
    void setGridSwingDivision (int division);
    // Tempo map -> tempo lane. False (lane unchanged) when a tempo lies
    // outside what the lane holds (20..250 bpm).
    bool syncTempoMapToAutomationTempo (bool markDirty);
    // Tempo lane and track-less tempo clips -> tempo map and "previewBpm".
    void syncAutomationTempoToTempoMap (bool markDirty);
    // Stores the base signature's numbers alone (the map and the metronome are the caller's).
    void storeSignatureNumbers (int numerator, int denominator) noexcept;
    // Stores restored swing settings as given (no broadcast, no dirty mark).
    void restoreGridSwing (float amount, bool enabled, int division) noexcept;
    TimeSignatureMap& getTimeSignatureMapForEdit() noexcept { return timeSignatureMap; }
    TempoMap& getTempoMapForEdit() noexcept { return tempoMap; }
    // Applies a setting another instance shared; true when the key was one of these.
    bool applySharedTimelineSetting (const juce::String& key, const juce::var& value);
    // Automation clips that belong to no track (saved as the master automation).
    std::vector<Sonvale::AutomationClip>& getMasterAutomationClips() noexcept;
    using TimelineState::getMasterAutomationClips;
    // The tempo lane identity and its normalisation (20 + 230 x value bpm).
    static Automation::LaneId tempoLaneId();
    static constexpr double tempoLaneMinBpm = 20.0;
    static constexpr double tempoLaneMaxBpm = 250.0;
    bool applyingSharedSetting = false;
    // --- end timeline settings ---

    void releaseEnginesForStop();
    void reservePreviewLists();
    void updateMetronomeSignature (int numerator, int denominator, double beat) noexcept;
private:
    friend class SonvaleProcessor;
    friend class BlockRenderContext; // binds the block's shared state to the atomics below
    friend class Recording;          // binds its recording sink to the playing flag and the playhead
    friend struct TransportTestAccess;
    void runTransportStartSteps (bool notifyBridge);
    void queueTransportMidi (const juce::MidiMessage& message);
    juce::CriticalSection transportLock;
    std::vector<Sonvale::preview::TransportMidiEvent> outgoingTransportMidi; // guarded by transportLock
    void closeHeldRecordedNotes();
    Sonvale::preview::TransportBridge* transportBridge = nullptr;
    void broadcastIfOwn (const char* key, const juce::var& value);

    // --- preview transport ---
    struct DeferredTransportSteps : juce::AsyncUpdater
    {
        explicit DeferredTransportSteps (Transport& t) : owner (t) {}
        void handleAsyncUpdate() override;
        Transport& owner;
    };
    Sonvale::preview::MetronomeSettings metronomeSettings;
    MetronomeEngine metronome;
    Sonvale::preview::EngineReleaseQueue engineReleases;
    Sonvale::preview::InternalVoiceControl* internalVoiceControl = nullptr;
    std::vector<Sonvale::preview::TransportMidiEvent> audioSideTransportMidi; // audio thread only
    std::atomic<std::uint64_t> deferredTransportStarts { 0 };
    DeferredTransportSteps deferredTransportSteps { *this };
    std::atomic<bool> deferredTransportPending { false };

    // --- transport and block state read by the audio block ---
    std::atomic<std::uint64_t> timeSelectionStretches { 0 };
    std::atomic<bool> metronomeResetPending { false };
    std::atomic<bool> exportInProgress { false };
    std::atomic<std::thread::id> exportThreadId {};
};
