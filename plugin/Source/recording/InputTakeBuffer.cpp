/*
 * Records input blocks into a preallocated stereo buffer and copies the take out, with one atomic
 * word as the lock between the two threads. The audio side tries that word once and gives up the
 * block, while the message side spins until it gets it. The written count marks how much of the
 * buffer holds valid samples, and the full flag stops capture until clearTake, release or a new
 * allocate resets it.
 */
#include "recording/InputTakeBuffer.h"

#include <algorithm>
#include <new>

namespace zibro::recording
{
// One attempt at the lock, with the outcome in held. The strong exchange cannot fail spuriously,
// which would drop a block for no reason. The destructor frees the word only if this object took
// it; otherwise it would release the other thread's lock.
struct InputTakeBuffer::TryLock
{
    explicit TryLock (std::atomic<int>& w) noexcept : word (w)
    {
        int expected = 0;
        held = word.compare_exchange_strong (expected, 1, std::memory_order_acquire);
    }
    ~TryLock()
    {
        if (held)
            word.store (0, std::memory_order_release);
    }
    std::atomic<int>& word;
    bool held = false;
};

// The message thread's side: the audio thread holds the lock for one block's
// copy at most, so spinning (with yields) is short.
struct InputTakeBuffer::Lock
{
    explicit Lock (std::atomic<int>& w) noexcept : word (w)
    {
        // A failed exchange overwrites expected with the value found, so it is set back to 0 each
        // round; left at 1, the next exchange would match a held lock and succeed.
        for (int expected = 0; ! word.compare_exchange_weak (expected, 1, std::memory_order_acquire); expected = 0)
            juce::Thread::yield();
    }
    ~Lock() { word.store (0, std::memory_order_release); }
    std::atomic<int>& word;
};

bool InputTakeBuffer::allocate (int sampleRate)
{
    const Lock held (lockWord);
    written.store (0, std::memory_order_release);
    full.store (false, std::memory_order_release);
    // Computed in 64 bits so that the range check sees the true product: 48000 Hz gives 14,400,000
    // samples, while rates above 7,158,278 Hz no longer fit an int and are refused.
    const auto samples = (juce::int64) sampleRate * maxSeconds;
    bool ok = sampleRate > 0 && samples <= std::numeric_limits<int>::max();
    if (ok)
    {
        try
        {
            buffer.setSize (2, (int) samples, false, false, false);
            buffer.clear();
        }
        catch (const std::bad_alloc&)
        {
            ok = false;
        }
    }
    if (! ok)
    {
        buffer.setSize (0, 0);
        rate.store (0, std::memory_order_release);
        capacitySamples.store (0, std::memory_order_release);
        return false;
    }
    rate.store (sampleRate, std::memory_order_release);
    capacitySamples.store ((int) samples, std::memory_order_release);
    return true;
}

InputTakeBuffer::Capture InputTakeBuffer::capture (const float* const* channels, int numChannels, int numSamples,
                                                   bool inputIsClear) noexcept
{
    if (full.load (std::memory_order_acquire))
        return Capture::skipped;
    const TryLock held (lockWord);
    if (! held.held)
        return Capture::busy;
    // Zero before allocate and after release, when the buffer has no channels, so such blocks are
    // skipped.
    const int used = std::min ({ numChannels, 2, buffer.getNumChannels() });
    if (used <= 0 || numSamples <= 0 || channels == nullptr)
        return Capture::skipped;

    const int at = written.load (std::memory_order_relaxed);
    const int room = std::max (0, capacitySamples.load (std::memory_order_relaxed) - at);
    const int k = std::min (numSamples, room);
    if (k > 0)
    {
        for (int c = 0; c < 2; ++c)
        {
            const float* source = channels[used == 1 ? 0 : c];
            if (inputIsClear || source == nullptr)
                juce::FloatVectorOperations::clear (buffer.getWritePointer (c, at), k);
            else
                juce::FloatVectorOperations::copy (buffer.getWritePointer (c, at), source, k);
        }
        written.store (at + k, std::memory_order_release);
    }
    // A block that fits exactly still counts as captured and leaves full unset; the next one finds
    // no room, writes nothing and returns filledUp.
    if (k < numSamples)
    {
        full.store (true, std::memory_order_release);
        return Capture::filledUp;
    }
    return Capture::captured;
}

RecordedTake InputTakeBuffer::copyTake() const
{
    // Allocated before the lock: capture is disarmed while a take is read
    // out, so the count cannot grow meanwhile (a shorter count is copied as is).
    RecordedTake take;
    take.audio.setSize (2, std::max (0, writtenSamples()));
    const Lock held (lockWord);
    take.sampleRate = rate.load (std::memory_order_relaxed);
    // The count may have changed between sizing and locking, so the smallest of the three keeps
    // the copy inside both buffers.
    take.samples = std::min ({ written.load (std::memory_order_relaxed), buffer.getNumSamples(),
                               take.audio.getNumSamples() });
    take.audio.setSize (2, take.samples, true, false, true);
    for (int c = 0; c < 2; ++c)
    {
        if (c < buffer.getNumChannels() && take.samples > 0)
            take.audio.copyFrom (c, 0, buffer, c, 0, take.samples);
        else
            take.audio.clear (c, 0, take.samples);
    }
    return take;
}

void InputTakeBuffer::clearTake()
{
    const Lock held (lockWord);
    written.store (0, std::memory_order_release);
    full.store (false, std::memory_order_release);
}

void InputTakeBuffer::release()
{
    // Declared outside the locked scope so that the swapped-out memory is freed after the lock is
    // released, keeping the hold time to a few stores and a swap.
    juce::AudioBuffer<float> gone;
    {
        const Lock held (lockWord);
        written.store (0, std::memory_order_release);
        full.store (false, std::memory_order_release);
        capacitySamples.store (0, std::memory_order_release);
        std::swap (gone, buffer);
    }
}

double InputTakeBuffer::durationSeconds() const noexcept
{
    const int r = sampleRate();
    return (double) writtenSamples() / (r > 0 ? r : 1);
}

// At 48000 Hz this is 2400 samples; at 8000 Hz the 400 samples of 50 ms give way to 512.
int minimumTakeSamples (int sampleRate) noexcept { return std::max (512, sampleRate / 20); }

float takeLengthInBeats (double seconds, double bpm) noexcept
{
    // The comparison also sends a NaN tempo to 120. At 120 bpm, 2.5 s make 5 beats, and 0.01 s
    // would be 0.02 beat and is raised to 0.05.
    const double tempo = bpm > 0.0 ? bpm : 120.0;
    return std::max (0.05f, (float) (tempo * seconds / 60.0));
}
} // namespace zibro::recording
