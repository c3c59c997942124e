#pragma once

// The processor's side of tuned note output: the adapters through which the
// output library (playback/output) reaches the processor's engines, voices
// and MTS-ESP publication.
//
// Threads: the adapters are called on the audio thread (and, for the voice
// engines, on whichever thread holds the voice table's lock).

#include "playback/output/InternalVoices.h"
#include "playback/output/OutputHost.h"
#include "playback/preview/PreviewServices.h"

class ProcessorFacets;

class ProcessorVoiceEngines final : public zibro::output::VoiceEngines
{
public:
    explicit ProcessorVoiceEngines (ProcessorFacets& p) noexcept : processor (p) {}

    bool sampleLoaded() noexcept override;
    bool sampleNoteOn (int slot, const zibro::output::VoiceStartRequest& r, int key, float velocity,
                       float cents) noexcept override;
    void sampleNoteOff (int slot) noexcept override;
    void sampleSetPitch (int slot, float cents) noexcept override;
    void sampleSetTrackId (int slot, int trackId) noexcept override;
    void sampleVoiceCC (int slot, int controller, int value) noexcept override;
    bool fmExists (int trackIndex) noexcept override;
    bool fmReady (int trackIndex) noexcept override;
    void fmNoteOn (int trackIndex, int key, int velocity) noexcept override;
    void fmNoteOff (int trackIndex, int key) noexcept override;
    void fmSetPitchBend (int trackIndex, int key, float cents) noexcept override;
    void fmSetController (int trackIndex, int controller, int value) noexcept override;
    bool vaExists (int trackIndex) noexcept override;
    bool vaReady (int trackIndex) noexcept override;
    void vaNoteOn (int trackIndex, int key, int velocity, double hz, int startOffset) noexcept override;
    void vaNoteOff (int trackIndex, int key) noexcept override;
    void vaRetune (int trackIndex, int key, double hz) noexcept override;
    int trackIndexForId (int trackId) noexcept override;

private:
    ProcessorFacets& processor;
};

class ProcessorOutputHost final : public zibro::output::OutputHost
{
public:
    explicit ProcessorOutputHost (ProcessorFacets& p) noexcept : processor (p) {}

    float noteFrequency (int noteId) noexcept override;
    void startVoice (int noteId, float hz, int trackId, int sampleOffset) noexcept override;
    void stopVoice (int noteId) noexcept override;
    void renameVoice (int fromId, int toId) noexcept override;
    void releaseAllVoices() noexcept override;
    void releaseAllEngineVoices() noexcept override;
    void releaseEngineVoicesHeld() noexcept;
    void setVoiceFade (int noteId, int value) noexcept override;
    bool setTrackSustain (int trackIndex, bool held) noexcept override;
    void releaseSustainedVoices (int trackId) noexcept override;
    void sampleSendMidiCC (int channel0, int controller, int value) noexcept override;
    void publishMtsNoteTuning (int key, int channel0, double hz) noexcept override;
    void endPreviewTransportNotes (juce::MidiBuffer& out, int sampleOffset) noexcept override;
    void trace (const char* line) noexcept override;
    // ProcessorLegacyTuning.cpp
    bool legacyNoteStart (int trackIndex, int cents, int key, int velocity, int sampleOffset, bool withBendRange,
                          int& instance) noexcept override;
    void legacyNoteEnd (int trackIndex, int instance, int key, int sampleOffset) noexcept override;
    void legacyRetune (int trackIndex, int instance, int cents, int sampleOffset) noexcept override;
    void legacyAllNotesOff (int trackIndex) noexcept override;

private:
    ProcessorFacets& processor;
};

// The processor output's member-channel pool as the previews take channels
// from it (any thread, short spin lock).
class OutputMemberChannels final : public Sonvale::preview::MemberChannelSource
{
public:
    explicit OutputMemberChannels (zibro::output::MpeChannelPool& p) noexcept : pool (p) {}
    // A full pool gives no channel: the preview is then kept off the MIDI
    // output rather than bending a channel another note sounds on.
    int allocateChannel() noexcept override { return pool.allocateFree(); }
    void releaseChannel (int channel) noexcept override { pool.release (channel); }

private:
    zibro::output::MpeChannelPool& pool;
};
