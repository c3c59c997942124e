#pragma once

// The small services previews need from the rest of the processor, as
// interfaces so that the preview logic has no processor dependency:
// - MemberChannelSource: the MPE member-channel pool (channels 2..16). A simple
//   pool is given here; the processor's own pool replaces it when present.
// - PreviewClock: wall-clock milliseconds, injectable for the time-outs.
// - EngineReleaseQueue: note-offs for engines that only the audio thread may
//   touch (FM and virtual-analog voices), handed over lock-free.

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>

namespace Sonvale::preview
{
class MemberChannelSource
{
public:
    virtual ~MemberChannelSource() = default;
    // Any thread, short spin lock. The lowest free member channel 2..16, marked
    // in use; 0 when all fifteen are taken (the note then stays off the MIDI
    // output: a bent channel is never shared).
    virtual int allocateChannel() noexcept = 0;
    // Any thread. Channels outside 2..16 are ignored.
    virtual void releaseChannel (int channel) noexcept = 0;
};

class MemberChannelPool final : public MemberChannelSource
{
public:
    static constexpr int firstChannel = 2;
    static constexpr int lastChannel = 16;

    int allocateChannel() noexcept override;
    void releaseChannel (int channel) noexcept override;
    bool isInUse (int channel) const noexcept;
    void releaseAll() noexcept;

private:
    mutable juce::SpinLock lock;
    std::array<bool, lastChannel - firstChannel + 1> inUse {};
};

class PreviewClock
{
public:
    virtual ~PreviewClock() = default;
    // Any thread, no allocation.
    virtual int64_t nowMs() const noexcept = 0;
};

class SystemPreviewClock final : public PreviewClock
{
public:
    int64_t nowMs() const noexcept override { return juce::Time::currentTimeMillis(); }
};

// Message thread(s) push, the audio thread drains before it renders the
// engines. Pushing takes a spin lock between producers only; the drain is
// lock-free. A full queue drops the request and counts it.
class EngineReleaseQueue
{
public:
    enum class Kind : int32_t
    {
        fmKey,        // FM engine of track index `engineIndex`: key up `key`
        vaKey,        // virtual-analog engine: release `key`
        fmAllVoices,  // every playing voice of the FM engine keys up
        vaAllVoices,  // every active voice of the VA engine releases
        auditionFmAllVoices, // the instrument browser's audition FM engine
        fmStopAllVoices,     // every voice of the FM engine silent at once, no release
        vaResetAllVoices     // every voice of the VA engine idle at once, held notes dropped
    };
    struct Request
    {
        Kind kind = Kind::fmKey;
        int32_t engineIndex = -1;
        int32_t key = -1;
    };
    static constexpr int capacity = 1024;

    bool push (const Request& request) noexcept;

    // Audio thread. Calls handle(request) for each queued request in order.
    template <typename Handler>
    int drain (Handler&& handle) noexcept
    {
        int count = 0;
        auto r = readIndex.load (std::memory_order_relaxed);
        const auto w = writeIndex.load (std::memory_order_acquire);
        while (r != w)
        {
            handle (slots[r % capacity]);
            ++r;
            ++count;
        }
        readIndex.store (r, std::memory_order_release);
        return count;
    }

    uint64_t droppedCount() const noexcept { return dropped.load (std::memory_order_relaxed); }
    bool empty() const noexcept { return readIndex.load() == writeIndex.load(); }

private:
    juce::SpinLock producerLock;
    std::array<Request, capacity> slots {};
    std::atomic<uint64_t> writeIndex { 0 }, readIndex { 0 };
    std::atomic<uint64_t> dropped { 0 };
};
} // namespace Sonvale::preview

namespace Sonvale::preview
{
// The DAW bridge's transport messages; the processor skips them while no
// bridge is connected (null).
class TransportBridge
{
public:
    virtual ~TransportBridge() = default;
    virtual void sendTransportPlay() = 0;
    virtual void sendTransportStop() = 0;
    virtual void sendTransportPosition (double beats) = 0;
};

// The internal synth voice table as the transport and previews need it.
class InternalVoiceControl
{
public:
    virtual ~InternalVoiceControl() = default;
    // Any thread but the audio thread: every active voice not yet released
    // is released with target gain 0 (and its sample-player slot keyed off).
    virtual void releaseAllVoices() noexcept = 0;
    // Re-tunes the first active voice of the note; false when none sounds.
    virtual bool retuneVoice (int noteId, float frequencyHz) noexcept = 0;
};

// What the metronome shares with the transport: its switches and the
// signature it counts. All atomics: the editor, the transport and the audio
// block read and write them from their own threads.
struct MetronomeSettings
{
    std::atomic<bool> enabled { false };
    std::atomic<int> countInBars { 0 }; // 0..4
    std::atomic<int> beatsPerBar { 4 };
    std::atomic<double> beatLengthQuarters { 1.0 };
    std::atomic<double> signatureStartBeat { 0.0 };

    // The metronome's clamping: numerator at least 1, denominator 1..32.
    void setTimeSignature (int numerator, int denominator, double startBeat) noexcept
    {
        beatsPerBar.store (numerator < 1 ? 1 : numerator);
        const int d = denominator < 1 ? 1 : (denominator > 32 ? 32 : denominator);
        beatLengthQuarters.store (4.0 / d);
        signatureStartBeat.store (startBeat);
    }
};
} // namespace Sonvale::preview
