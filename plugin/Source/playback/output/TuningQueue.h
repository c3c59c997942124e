#pragma once

// The outbound tuning queue: one record per tuned note start and per tuning
// change of a sounding note, filled by the note emitters while they write a
// block's MIDI and drained by the ZODA conversion (OutboundEvents.h) or by a
// plug-in wrapper's note-expression queries.
//
// Threads: push and takeAll from the audio thread; the queries from the audio
// thread or a wrapper thread. Every call holds the queue's spin lock for one
// push or one scan, but the audio thread's only try it: a push that finds a
// query scanning keeps its record aside (the audio thread's own room) and
// the next push or takeAll that gets the lock puts it in first, in order; a
// takeAll that finds it busy takes nothing, the records wait for the next
// block. Storage is fixed, so pushing never allocates; when no consumer
// drains the queue (the standalone program) it simply fills up and further
// records are dropped until it is cleared.

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace zibro::output
{
struct NoteExpressionEvent
{
    int32_t sampleOffset = 0;
    int16_t key = 0;
    int16_t channel = 0; // zero-based
    int32_t expressionId = 0;
    double velocity = 0.0;
    double semitones = 0.0;
    bool atNoteOn = false;
    // A note end: no tuning, it names the note (by expression id) that the
    // note-off on its channel and key ends, for a dialect that ends notes by
    // id. Only the ZODA conversion reads it.
    bool atNoteOff = false;
};

struct ContinuousTuningEvent
{
    int key = 0;
    int channel = 0;
    double semitones = 0.0;
    int sampleOffset = 0;
};

class TuningQueue
{
public:
    static constexpr int capacity = 1024;

    // False (record dropped) when the queue is full or disabled.
    bool push (const NoteExpressionEvent& e) noexcept;
    // Audio thread: the queue fills only while a consumer exists.
    void setEnabled (bool on) noexcept { enabled.store (on, std::memory_order_relaxed); }
    bool isEnabled() const noexcept { return enabled.load (std::memory_order_relaxed); }

    // Post-incremented per note start.
    int32_t nextExpressionId() noexcept { return expressionIdCounter.fetch_add (1, std::memory_order_relaxed); }

    bool hasPending() const noexcept;
    int size() const noexcept;
    void clear() noexcept;
    // Semitones of the first note-start record for the key (and channel,
    // falling back to any channel); 0 when none.
    double tuningForNote (int key) const noexcept;
    double tuningForNote (int key, int channel) const noexcept;
    // Moves the tuning updates out in queue order; note-start records stay,
    // note ends are dropped. Wrapper thread: allocates the result.
    std::vector<ContinuousTuningEvent> takeContinuous();

    // Audio thread: moves every record into `out` (at most maxCount) and
    // empties the queue. Returns the count.
    int takeAll (NoteExpressionEvent* out, int maxCount) noexcept;

private:
    void putKeptIn() noexcept; // with the lock held

    mutable juce::SpinLock lock;
    std::array<NoteExpressionEvent, capacity> records {};
    int count = 0;
    // Audio thread only: records a busy push kept aside.
    std::array<NoteExpressionEvent, capacity> kept {};
    int keptCount = 0;
    std::atomic<bool> enabled { true };
    std::atomic<int32_t> expressionIdCounter { 0 };
};
} // namespace zibro::output
