#pragma once

// Records of the preview transport and the note previews: what the message
// thread queues, what sounds, and what the audio thread still has to end.
// Plain values; the processor guards its lists of them with its preview locks.

#include "model/RecordedNote.h"
#include "model/RenderNoteIdentity.h"

#include <atomic>
#include <cstdint>
#include <limits>
#include <vector>

namespace juce
{
class SpinLock;
}

namespace Sonvale::preview
{
// A queued preview request, taken by the audio thread at its next block.
struct PendingPreview
{
    int32_t noteId = -1;     // timeline note; -1 a key preview; caller's id for a frequency preview
    int32_t midiNote = 60;   // 0..127 (a key preview passes the caller's value)
    int32_t velocity = 100;  // as given
    int32_t pitchWheel = 8192;
    int32_t channel = 2;     // member channel 2..16
    int32_t trackId = 0;
    float gain = 1.0f;
    // The exact offset from midiNote in semitones, which every route but the
    // wheel carries; NaN: the wheel's own offset (a request without one).
    double semitones = std::numeric_limits<double>::quiet_NaN();
};

// A sounding preview (audio thread creates it from a request).
struct PreviewNote
{
    int32_t noteId = -1;
    int32_t midiNote = 60;
    int64_t startTimeMs = 0;
    int32_t channel = 2;
    int32_t pitchWheel = 8192;
    bool sentToOutput = false;
    bool isSoundFont = false;
    bool isFm = false;
    bool isVa = false;
    bool isHosted = false;
    int32_t fmEngineIndex = -1;
    int32_t vaEngineIndex = -1;
    int32_t hostedTrackIndex = -1;
    int32_t hostedChannel = -1;
    int32_t hostedInstance = -1;
    int32_t hostedKey = -1; // key on the hosted stream when an MTS retune moved it off midiNote
};

// A note the preview transport sounds, or a note-off still to be sent.
struct PreviewGeneratedNote
{
    int32_t noteId = 0; // a ghost note i sounds as -(i + 1)
    int32_t midiNote = 0;
    int32_t channel = 1;
    float endBeat = 0.0f;
    int32_t trackId = 0;
    bool isHosted = false;
    int32_t hostedTrackIndex = -1;
    int32_t hostedChannel = -1;
    int32_t hostedInstance = -1;
    double sentSemitones = 0.0;
    bool hasInternalVoice = false;
    int32_t hostedKey = -1; // key on the hosted stream when an MTS retune moved it off midiNote
    // A stopped note preview's member channel: it goes back to the pool when
    // the note-off leaves, so no other preview takes it while this one sounds.
    bool releasesMemberChannel = false;
    Sonvale::RenderNoteIdentity identity; // a timeline note's, followed across snapshot swaps
};

// A candidate note shown over the timeline before the user commits it.
struct GhostNote
{
    float frequencyHz = 440.0f;
    float startBeat = 0.0f;
    float lengthBeats = 1.0f;
    int32_t velocity = 100;
    int32_t trackId = 0;
};

// A key held while MIDI input is recorded.
struct HeldNote
{
    bool active = false;
    int32_t midiNote = 0;
    int32_t velocity = 0;
    float startBeat = 0.0f;
    int32_t trackId = 0;
};

using RecordedNote = Sonvale::RecordedNote;

// A short MIDI message held by value (the transport's Machine Control
// commands), so handing it to the audio thread never frees memory there.
struct TransportMidiEvent
{
    uint8_t bytes[16] {};
    int32_t size = 0;
};

// Id of the ghost note at list index i while it sounds.
constexpr int32_t ghostNoteId (int index) noexcept { return -(index + 1); }

// The ghost notes and their guard, owned by the processor.
struct GhostNoteSource
{
    const std::vector<GhostNote>* notes = nullptr;
    juce::SpinLock* lock = nullptr;
    std::atomic<bool>* changed = nullptr;
};
} // namespace Sonvale::preview
