#pragma once

// The audio-thread half of the note previews: once per block it takes the
// queued preview requests, sounds each on the MIDI output (always an MPE-style
// note on its own member channel) and on its track's instrument, records the
// sounding previews, and ends timeline-note previews after two seconds.
//
// A sounding preview is never retuned: a new pitch arrives as a new request
// with the same id, which replaces it.
//
// Threads: audio thread only. The preview lock is only tried: when the
// message thread holds it, the block does nothing and the requests wait.
// Under it the sink may take the channel-pool and tuning spin locks.
// Lifecycle: owned by the playback generator; the clock is injected.

#include "playback/preview/PreviewQueues.h"
#include "playback/preview/PreviewServices.h"
#include "playback/preview/PreviewTypes.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace Sonvale::preview
{
class PreviewNoteSink
{
public:
    virtual ~PreviewNoteSink() = default;

    // Instrument kinds the preview path tells apart.
    enum class Instrument
    {
        samplePlayer, // every kind without its own path (sample player, singers, node graph)
        fm,
        virtualAnalog,
        hosted
    };

    // --- processor state, audio-thread safe ---
    virtual int selectedTrackId() noexcept = 0;
    // Track of the stored note with that id, -1 when it no longer exists.
    virtual int storedNoteTrackId (int noteId) noexcept = 0;
    virtual int trackIndexForId (int trackId) noexcept = 0;
    virtual bool muteMidiOutput() noexcept = 0;
    virtual bool useInternalSynth() noexcept = 0;
    virtual int pitchBendRange() noexcept = 0;
    virtual Instrument instrumentOf (int trackIndex) noexcept = 0;
    virtual bool usesExternalInstrument (int trackIndex) noexcept = 0;
    virtual bool samplePlayerLoaded() noexcept = 0;
    virtual void ensureMpeConfiguration() noexcept = 0;
    virtual void releaseChannel (int channel) noexcept = 0;

    // --- the block's MIDI output ---
    virtual void pitchWheel (int channel, int value) noexcept = 0;
    virtual void noteOn (int channel, int key, int velocity) noexcept = 0;
    virtual void noteOff (int channel, int key) noexcept = 0;
    virtual void queueTuningExpression (int key, int channelIndex, double velocity01, double semitones) noexcept = 0;

    // --- instruments (only called when the internal synth is on and the
    // track plays its own instrument) ---
    // FM: note-on, then the per-note pitch offset.
    virtual void fmNoteOn (int trackIndex, int key, int velocity, double cents) noexcept = 0;
    virtual void fmNoteOff (int trackIndex, int key) noexcept = 0;
    // Virtual analog: the key for note matching, the exact frequency for pitch.
    virtual void vaNoteOn (int trackIndex, int key, int velocity, double frequencyHz) noexcept = 0;
    virtual void vaNoteOff (int trackIndex, int key) noexcept = 0;
    // Sample player voice `channel + 200`.
    virtual void samplePlayerNoteOn (const PendingPreview& request, int trackIndex, double cents) noexcept = 0;
    virtual void samplePlayerNoteOff (int voice) noexcept = 0;
    // Hosted instrument start: sets the hosted channel and legacy instance it
    // used, and the key when an MTS retune moved the note off its own (else -1).
    virtual void hostedNoteOn (const PendingPreview& request, int trackIndex, double semitones, int& hostedChannel,
                               int& hostedInstance, int& hostedKey) noexcept = 0;
    // Hosted or legacy end of a sounding preview; `timedOut` adds the legacy wheel reset.
    virtual void hostedNoteOff (const PreviewNote& preview, bool timedOut) noexcept = 0;
};

class PreviewNotePlayer
{
public:
    static constexpr int64_t timeoutMs = 2000;

    explicit PreviewNotePlayer (const PreviewClock& clock) noexcept : clock (clock) {}

    // Audio thread. False when the request lock was busy (nothing happened).
    bool run (PreviewNoteSink& sink, PreviewQueues& queues) noexcept;
    // The same block over lists the caller guards.
    void play (PreviewNoteSink& sink, std::vector<PendingPreview>& pending, std::vector<PreviewNote>& active) noexcept;

    // The request's exact offset in semitones; without one, the offset its
    // pitch wheel carries (double precision).
    static double semitonesOf (const PendingPreview& request, int bendRange) noexcept;

private:
    void sound (PreviewNoteSink& sink, const PendingPreview& request, int trackIndex, std::vector<PreviewNote>& active,
                int64_t now) noexcept;
    static void end (PreviewNoteSink& sink, const PreviewNote& preview, bool timedOut) noexcept;

    const PreviewClock& clock;
};
} // namespace Sonvale::preview
