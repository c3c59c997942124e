#pragma once

// Client of the video helper program, as far as the audio block needs it:
// while the helper's viewport is open the client holds two regions the helper
// reads, the transport record (a sequence lock) and a ring of the mono mix.
//
// Stand-in: the regions live in this process's memory and the viewport is
// opened locally; the helper client proper maps them as shared memory.
//
// The helper process itself runs under a SidecarProcessManager, started on
// demand by ensureLaunched (stand-in: no install step, no region handshake).
//
// Threads: openViewport/closeViewport on the message thread while no block
// runs; writeTransport/writeAudio on the audio thread (allocation- and
// lock-free); readers in the helper process (or tests). ensureLaunched and
// isHelperRunning on the message thread; requests from any thread but the
// helper's reader.

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace videoshm
{
struct TransportRegion
{
    static constexpr std::uint32_t magicValue = 0x41565443, versionValue = 1;
    std::uint32_t magic = magicValue;
    std::uint32_t version = versionValue;
    std::atomic<std::uint32_t> sequence { 0 };
    std::uint32_t playing = 0;
    double playheadBeat = 0.0;
    double tempo = 0.0;
    std::int64_t samplePosition = 0;
    double sampleRate = 0.0;
    std::int64_t timeStampNs = 0;
    double beatsPerBar = 4.0;
};

struct AudioRingRegion
{
    static constexpr std::uint32_t magicValue = 0x41564152, versionValue = 1;
    static constexpr std::uint32_t capacityValue = 16384;
    std::uint32_t magic = magicValue;
    std::uint32_t version = versionValue;
    std::uint32_t capacity = capacityValue;
    std::uint32_t sampleRate = 0;
    std::uint64_t totalFramesWritten = 0;
    float samples[capacityValue] {};
};

static_assert (sizeof (TransportRegion) == 64);
static_assert (offsetof (TransportRegion, playheadBeat) == 16 && offsetof (TransportRegion, beatsPerBar) == 56);
static_assert (sizeof (AudioRingRegion) == 65560);
static_assert (offsetof (AudioRingRegion, samples) == 24);
} // namespace videoshm

class SidecarProcessManager;

class VideoSidecar
{
public:
    VideoSidecar();
    ~VideoSidecar();
    VideoSidecar (const VideoSidecar&) = delete;
    VideoSidecar& operator= (const VideoSidecar&) = delete;

    // The video helper program, beside the running executable (it may not exist).
    static juce::File findHelperBinary();

    // The program ensureLaunched starts.
    juce::File helperProgram = findHelperBinary();
    bool isHelperRunning() const noexcept;
    // Starts the helper when it is not running; false when it cannot be started.
    bool ensureLaunched();
    // One JSON-RPC request, waiting at most timeoutMs for the reply; a void
    // result and the error text when the helper is not running or fails.
    juce::var sendRequestSync (const juce::String& method, const juce::var& params, int timeoutMs, juce::String& error);

    bool openViewport();
    void closeViewport();
    bool isViewportOpen() const noexcept { return viewportOpen.load (std::memory_order_acquire); }

    // Audio thread.
    void writeTransport (bool playing, double playheadBeat, double bpm, double sampleRate, double beatsPerBar) noexcept;
    void writeAudio (const float* mono, int numSamples, double sampleRate) noexcept;

    const videoshm::TransportRegion* getTransportRegion() const noexcept { return transport.get(); }
    const videoshm::AudioRingRegion* getAudioRegion() const noexcept { return audio.get(); }

private:
    std::unique_ptr<SidecarProcessManager> helper;
    std::atomic<bool> viewportOpen { false };
    std::unique_ptr<videoshm::TransportRegion> transport;
    std::unique_ptr<videoshm::AudioRingRegion> audio;
};
