#pragma once

// What the note emitters (DAW playback, incoming MIDI) need of the processor
// beyond the shared output state: note frequencies, the internal voices, the
// MTS-ESP publication and the trace log. The processor implements it with
// thin forwarding methods; tests implement it with a recording fake.
//
// Threads: every call comes from the audio thread and must not block or
// allocate.

#include "playback/output/ChannelPools.h"
#include "playback/output/LegacyCopies.h"
#include "playback/output/TuningQueue.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace zibro::output
{
class OutputHost : public LegacyCopies
{
public:
    virtual ~OutputHost() = default;

    // The note's solved frequency (render snapshot, lock-free).
    virtual float noteFrequency (int noteId) noexcept = 0;

    virtual void startVoice (int noteId, float hz, int trackId, int sampleOffset) noexcept = 0;
    virtual void stopVoice (int noteId) noexcept = 0;
    virtual void renameVoice (int fromId, int toId) noexcept = 0;
    // Releases every internal voice and lifts every sustain pedal.
    virtual void releaseAllVoices() noexcept = 0;
    // Releases every voice the built-in engines hold, also those that
    // previews start on them directly, outside the voice table (panic).
    virtual void releaseAllEngineVoices() noexcept = 0;
    virtual void setVoiceFade (int noteId, int value) noexcept = 0;
    // Sustain pedal of the track at `trackIndex`; returns whether it was held.
    virtual bool setTrackSustain (int trackIndex, bool held) noexcept = 0;
    virtual void releaseSustainedVoices (int trackId) noexcept = 0;
    // Controller to the sample player's channel (zero-based).
    virtual void sampleSendMidiCC (int channel0, int controller, int value) noexcept = 0;

    virtual void publishMtsNoteTuning (int key, int channel0, double hz) noexcept = 0;

    // Ends the preview transport's sounding notes (note-offs into out at offset).
    virtual void endPreviewTransportNotes (juce::MidiBuffer& out, int sampleOffset) noexcept = 0;

    virtual void trace (const char* line) noexcept = 0;
};

// The output state every emitter shares.
struct OutputRoutes
{
    MpeChannelPool& channelPool;
    bool& mpeConfigurationSent;
    TuningQueue& tuningQueue;
    HostedRouteState& hosted;
};
} // namespace zibro::output
