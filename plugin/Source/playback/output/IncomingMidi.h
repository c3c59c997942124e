#pragma once

// Live MIDI from the host or the MIDI input: it sounds on the internal
// instruments of the track listening on its channel, passes on to the MIDI
// output (re-channelled to MPE member channels while MPE output is active),
// feeds MIDI recording and step input, and two assignable controllers set
// the preview tempo and the harmonic limit.
//
// Threads: process() on the audio thread, once per block, after the other
// emitters. The recorded-note and step-input rings are single-writer
// (audio thread) / single-reader (message thread). The tempo and harmonic
// controllers only store their values here; the message thread applies them
// (takePendingPreviewBpm / takePendingMaxHarmonics), since applying takes a
// lock and broadcasts to other instances.

#include "model/RecordedNote.h"
#include "model/TrackListView.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace juce
{
class MidiBuffer;
}

namespace zibro::output
{
class DawPlayback;       // playback/output/DawPlayback.h
class OutputHost;        // playback/output/OutputHost.h
struct OutputRoutes;     // playback/output/OutputHost.h

using RecordedNote = Sonvale::RecordedNote;

struct StepInputKey
{
    int32_t key = 60;
    uint8_t velocity = 100;
};

// Single-producer single-consumer ring; full when advancing the write index
// would reach the read index.
template <typename T, int N>
class SpscRing
{
public:
    bool push (const T& v) noexcept
    {
        const int w = writeIndex.load (std::memory_order_relaxed);
        const int next = (w + 1) % N;
        if (next == readIndex.load (std::memory_order_acquire))
            return false;
        items[(size_t) w] = v;
        writeIndex.store (next, std::memory_order_release);
        return true;
    }
    bool pop (T& v) noexcept
    {
        const int r = readIndex.load (std::memory_order_relaxed);
        if (r == writeIndex.load (std::memory_order_acquire))
            return false;
        v = items[(size_t) r];
        readIndex.store ((r + 1) % N, std::memory_order_release);
        return true;
    }

private:
    std::array<T, N> items {};
    std::atomic<int> writeIndex { 0 }, readIndex { 0 };
};

// Live keys sound under ids that never collide with timeline notes.
constexpr int liveNoteId (int channel, int key) noexcept { return -(channel * 128 + key) - 1; }

struct IncomingBlock
{
    Sonvale::TrackListView tracks;
    int selectedTrackId = 0;
    bool mpeActive = false;
    int pitchBendRange = 48;
    bool recordMidiInput = false;
    bool previewPlaying = false;
    double previewPlayheadBeat = 0.0;
    int bpmCC = -1;
    int harmonicsCC = -1;
    bool stepInputEnabled = false;
};

class IncomingMidi
{
public:
    static constexpr int heldNoteSlots = 2176;

    void process (const IncomingBlock& block, const juce::MidiBuffer& in, juce::MidiBuffer& out, OutputRoutes routes,
                  DawPlayback& daw, OutputHost& host) noexcept;

    // Message thread: values the controllers set since the last call; false
    // when none.
    bool takePendingPreviewBpm (float& bpm) noexcept;
    bool takePendingMaxHarmonics (int& harmonics) noexcept;

    // Message thread: the held-note table is written by the audio thread, so
    // its clearing is asked for here and done at the start of the next block,
    // before that block records anything.
    void requestHeldNoteClear() noexcept { heldNoteClearPending.store (true, std::memory_order_release); }
    bool isHeldNoteClearPending() const noexcept { return heldNoteClearPending.load (std::memory_order_acquire); }
    int activeHeldNoteCount() const noexcept;

    SpscRing<RecordedNote, 256>& recordedNotes() noexcept { return recorded; }
    SpscRing<StepInputKey, 64>& stepInputKeys() noexcept { return stepKeys; }
    int stepInputHeldCount() const noexcept { return stepHeld.load(); }
    int memberChannelOf (int inputChannel0, int key) const noexcept;

    // The tempo controller: its number (-1: none), and learning it from the
    // next controller message. Any thread; the audio thread ends a learn by
    // compare-exchange, so a learn the message thread cancels is not taken.
    void startTempoControllerLearn() noexcept { learningTempoController.store (true); }
    void cancelTempoControllerLearn() noexcept { learningTempoController.store (false); }
    bool isLearningTempoController() const noexcept { return learningTempoController.load(); }
    int getTempoController() const noexcept { return tempoController.load(); }
    void setTempoController (int controller) noexcept { tempoController.store (controller >= 0 && controller < 128 ? controller : -1); }

private:
    void silenceEverything (Sonvale::TrackListView tracks, juce::MidiBuffer& out, int t, OutputRoutes& routes,
                            DawPlayback& daw, OutputHost& host) noexcept;

    struct HeldNote
    {
        bool active = false;
        int32_t midiNote = 0;
        int32_t velocity = 0;
        float startBeat = 0.0f;
        int32_t trackId = 0;
    };

    std::array<std::array<int32_t, 128>, 16> incomingMpeChannel {};
    std::array<HeldNote, heldNoteSlots> heldNotes {};
    SpscRing<RecordedNote, 256> recorded;
    SpscRing<StepInputKey, 64> stepKeys;
    std::atomic<int> stepHeld { 0 };
    std::atomic<bool> heldNoteClearPending { false };
    std::atomic<float> pendingBpm { -1.0f };
    std::atomic<int> pendingHarmonics { -1 };
    std::atomic<bool> learningTempoController { false };
    std::atomic<int> tempoController { -1 };
};
} // namespace zibro::output
