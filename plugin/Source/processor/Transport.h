#pragma once

// The program's own transport and the timeline settings: start, stop,
// shuttle, tempo, the machine-control messages for the host, time
// signatures, swing and the tempo lane.

#include "processor/ProcessorAreaTypes.h"

class SonvaleProcessor;

class Transport
{
    SonvaleProcessor& owner;

public:
    explicit Transport (SonvaleProcessor& processor) noexcept : owner (processor) {}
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
    // Any thread: "previewBpm" (120 without the parameter).
    float getPreviewBpm() const noexcept;
    const TempoMap& getTempoMap() const noexcept;
    double getPreviewStartBeat() const noexcept { return previewStartBeat.load(); }
    // Views: where playback starts and a stop returns.
    void setPreviewStartBeat (double beat) noexcept;
    // Views: moves the playhead; the next block re-collects what sounds there.
    void movePreviewPlayhead (double beat) noexcept;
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
    void setInternalVoiceControl (Sonvale::preview::InternalVoiceControl* control) noexcept;
    // The metronome's shared switches and signature, as the transport and the
    // timeline settings read and write them.
    Sonvale::preview::MetronomeSettings& getMetronomeSettings() noexcept;
    Sonvale::preview::EngineReleaseQueue& getEngineReleaseQueue() noexcept;
    std::uint64_t getDeferredTransportStartCount() const noexcept;

    std::atomic<double> previewStartBeat { 0.0 };
    std::atomic<bool> previewResyncPending { false };
    std::atomic<bool> bridgePlayRequest { false };
    std::atomic<bool> hostIsPlaying { false };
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
    int getBeatDenominator() const noexcept;
    float getGridSwingAmount() const noexcept;
    bool isGridSwingEnabled() const noexcept;
    int getGridSwingDivision() const noexcept;
    // Tempo map -> tempo lane. False (lane unchanged) when a tempo lies
    // outside what the lane holds (20..250 bpm).
    bool syncTempoMapToAutomationTempo (bool markDirty);
    // Tempo lane and track-less tempo clips -> tempo map and "previewBpm".
    void syncAutomationTempoToTempoMap (bool markDirty);
    // Applies a setting another instance shared; true when the key was one of these.
    bool applySharedTimelineSetting (const juce::String& key, const juce::var& value);
    // Automation clips that belong to no track (saved as the master automation).
    std::vector<Sonvale::AutomationClip>& getMasterAutomationClips() noexcept;
    const std::vector<Sonvale::AutomationClip>& getMasterAutomationClips() const noexcept;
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
    friend struct TransportTestAccess;
    void runTransportStartSteps (bool notifyBridge);
    void queueTransportMidi (const juce::MidiMessage& message);
    juce::CriticalSection transportLock;
    std::vector<Sonvale::preview::TransportMidiEvent> outgoingTransportMidi; // guarded by transportLock
    void closeHeldRecordedNotes();
    Sonvale::preview::TransportBridge* transportBridge = nullptr;
    void broadcastIfOwn (const char* key, const juce::var& value);
};
