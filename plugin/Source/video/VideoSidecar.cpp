/*
 * Starts a helper program through a process manager and forwards requests to it; separately, it
 * publishes playback state and mono audio in two memory regions. The write methods do nothing
 * until openViewport has allocated those regions. They test only the region pointers, so
 * closeViewport, which just clears a flag, does not by itself stop them.
 */
#include "video/VideoSidecar.h"

#include "sidecar/SidecarProcessManager.h"

#include <chrono>

// Defined here because destroying the unique_ptr member needs the complete SidecarProcessManager
// type, which the header only forward-declares.
VideoSidecar::VideoSidecar() = default;
VideoSidecar::~VideoSidecar() = default;

bool VideoSidecar::isHelperRunning() const noexcept { return helper != nullptr && helper->isRunning(); }

bool VideoSidecar::ensureLaunched()
{
    if (isHelperRunning())
        return true;
    if (! helperProgram.existsAsFile())
        return false;
    if (helper == nullptr)
        helper = std::make_unique<SidecarProcessManager>();
    SidecarProcessManager::Config config;
    config.executable = helperProgram;
    return helper->launch (config);
}

juce::var VideoSidecar::sendRequestSync (const juce::String& method, const juce::var& params, int timeoutMs,
                                         juce::String& error)
{
    if (! isHelperRunning())
    {
        error = "video helper not running";
        return {};
    }
    return helper->sendRequestSync (method, params, timeoutMs, error);
}

bool VideoSidecar::openViewport()
{
    // Regions are made once and kept across close and reopen, so the counters run on and pointers
    // from the getters stay valid.
    if (transport == nullptr)
        transport = std::make_unique<videoshm::TransportRegion>();
    if (audio == nullptr)
        audio = std::make_unique<videoshm::AudioRingRegion>();
    viewportOpen.store (true, std::memory_order_release);
    return true;
}

void VideoSidecar::closeViewport() { viewportOpen.store (false, std::memory_order_release); }

void VideoSidecar::writeTransport (bool playing, double playheadBeat, double bpm, double sampleRate,
                                   double beatsPerBar) noexcept
{
    auto* t = transport.get();
    if (t == nullptr)
        return;
    t->sequence.fetch_add (1, std::memory_order_acq_rel); // odd: write in progress
    t->playing = playing ? 1u : 0u;
    t->playheadBeat = playheadBeat;
    t->tempo = bpm;
    t->samplePosition = 0;
    t->sampleRate = sampleRate;
    const auto ticks = std::chrono::high_resolution_clock::now().time_since_epoch();
    t->timeStampNs = (std::int64_t) std::chrono::duration_cast<std::chrono::nanoseconds> (ticks).count();
    t->beatsPerBar = beatsPerBar;
    // Even again: the record is whole. One update takes the number from 0 to 1 to 2, which holds
    // only with a single writer.
    t->sequence.fetch_add (1, std::memory_order_acq_rel);
}

void VideoSidecar::writeAudio (const float* mono, int numSamples, double sampleRate) noexcept
{
    auto* a = audio.get();
    if (a == nullptr || mono == nullptr || numSamples <= 0)
        return;
    // The count keeps growing and only the index wraps: 8 samples at total 16380 fill slots 16380
    // to 16383, then 0 to 3.
    const auto total = a->totalFramesWritten;
    for (int k = 0; k < numSamples; ++k)
        a->samples[(total + (std::uint64_t) k) % videoshm::AudioRingRegion::capacityValue] = mono[k];
    a->sampleRate = (std::uint32_t) sampleRate;
    std::atomic_thread_fence (std::memory_order_release);
    a->totalFramesWritten = total + (std::uint64_t) numSamples;
}

juce::File VideoSidecar::findHelperBinary()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("zibro-video-helper");
}
