// The output's measurements, taken at the end of each block: CPU load,
// master meters, sample rings, loudness sums, track meters. Nothing here
// changes the audio; one pass over the block, no lock, no allocation.

#include "playback/OutputMeters.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace Playback
{
namespace
{
// Lock-free maximum that several threads may touch at once. A NaN compares false against the held
// value, so it leaves the maximum as it was.
void raiseTo (std::atomic<float>& held, float value) noexcept
{
    auto current = held.load (std::memory_order_relaxed);
    // A failed exchange reloads current, so the loop ends once value is stored or another thread
    // has put something at least as large there.
    while (value > current && ! held.compare_exchange_weak (current, value, std::memory_order_relaxed))
    {
    }
}

// The block's value, and the held one raised to it.
void show (std::atomic<float>& now, std::atomic<float>& held, float value) noexcept
{
    now.store (value, std::memory_order_relaxed);
    raiseTo (held, value);
}

// Adds by exchange and retries with the fresh sum on failure, so a reset or another add landing
// between the load and the store is not overwritten.
void addTo (std::atomic<double>& sum, double value) noexcept
{
    auto current = sum.load (std::memory_order_relaxed);
    while (! sum.compare_exchange_weak (current, current + value, std::memory_order_relaxed))
    {
    }
}

struct ChannelStats
{
    float peak = 0.0f;
    double sumSquares = 0.0;
    int over = 0;
    int jumps = 0;
};

// Peak, energy and fault counts of one channel. previous is the last sample of the block before,
// so a step across the block border counts too: from 0.0 to 0.25 is one jump. A sample of exactly
// 1.0 is not over.
ChannelStats scan (const float* x, int n, float previous) noexcept
{
    ChannelStats s;
    for (int k = 0; k < n; ++k)
    {
        const float a = std::abs (x[k]);
        s.peak = std::max (s.peak, a);
        s.sumSquares += (double) x[k] * (double) x[k];
        if (a > 1.0f)
            ++s.over;
        if (std::abs (x[k] - previous) > 0.1f)
            ++s.jumps;
        previous = x[k];
    }
    return s;
}
} // namespace

OutputMeters::OutputMeters()
{
    // Atomics can be neither copied nor moved, so each ring is built at its full size and moved in
    // whole; the audio thread then only stores into existing slots.
    scopeRing.samples = std::vector<std::atomic<float>> ((std::size_t) scopeRingSize);
    spectrumRing.samples = std::vector<std::atomic<float>> ((std::size_t) spectrumRingSize);
}

// Only the weighting filters take the new rate; meters, rings and loudness sums carry on across
// the change.
void OutputMeters::prepare (double sampleRate)
{
    for (auto& filter : kWeighting)
        filter.prepare (sampleRate);
}


// Audio thread.
void OutputMeters::measureCpuLoad (std::int64_t startNs, int n, double sampleRate) noexcept
{
    // startNs must come from steady_clock as well, or the difference means nothing.
    const auto nowNs = (std::int64_t) std::chrono::duration_cast<std::chrono::nanoseconds> (
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count();
    const double elapsedMs = (double) (nowNs - startNs) / 1.0e6;
    const double blockMs = sampleRate > 0.0 ? (double) n / sampleRate * 1000.0 : 0.0;
    // Share of the block's real time that was used: 512 samples at 48000 Hz last about 10.67 ms,
    // so 2.67 ms of work gives 0.25. Above 1 the block took longer than it lasts. Without a valid
    // rate the load is 0.
    const auto load = blockMs > 0.0 ? (float) (elapsedMs / blockMs) : 0.0f;
    // Smoothed over blocks: a first load of 0.25 moves the average from 0 to 0.025. Load and store
    // are separate steps, so this needs a single writer.
    master.dspLoad.store (0.9f * master.dspLoad.load (std::memory_order_relaxed) + 0.1f * load,
                                std::memory_order_relaxed);
    raiseTo (master.dspPeak, load);
}

// Audio thread; the block has at least one sample and one channel.
void OutputMeters::measureOutput (const juce::AudioBuffer<float>& buffer, int hostRate) noexcept
{
    auto& m = master;
    const int n = buffer.getNumSamples();
    const bool stereo = buffer.getNumChannels() >= 2;
    const float* left = buffer.getReadPointer (0);
    const float* right = stereo ? buffer.getReadPointer (1) : left;

    // Meters.
    const auto l = scan (left, n, m.lastSampleL);
    const auto r = stereo ? scan (right, n, m.lastSampleR) : l;
    // The pre-clip peak from recordPreClip wins when larger: with 1.4 recorded and 1.0 left in the
    // buffer, the meter shows 1.4. It must therefore be recorded before this call, and it stays in
    // force until replaced or cleared.
    const float peakL = std::max (l.peak, m.preClipPeakL.load (std::memory_order_relaxed));
    const float peakR = std::max (r.peak, m.preClipPeakR.load (std::memory_order_relaxed));
    const auto rmsL = (float) std::sqrt (l.sumSquares / n);
    const auto rmsR = (float) std::sqrt (r.sumSquares / n);
    show (m.peakL, m.heldPeakL, peakL);
    show (m.peakR, m.heldPeakR, peakR);
    show (m.rmsL, m.heldRmsL, rmsL);
    show (m.rmsR, m.heldRmsR, rmsR);
    // Kept for the next block's scan, so set only after both scans. For mono, right is left, which
    // gives a later stereo block a valid previous sample on both sides.
    m.lastSampleL = left[n - 1];
    m.lastSampleR = right[n - 1];
    const int over = l.over + r.over; // a mono block counts each sample for both sides
    const int jumps = stereo ? l.jumps + r.jumps : l.jumps;
    if (over > 0)
        m.clipSamples.fetch_add (over, std::memory_order_relaxed);
    if (jumps > 0)
        m.clickDetections.fetch_add (jumps, std::memory_order_relaxed);
    // Counts silent blocks in a row; the limit is -80 dBFS, and one louder block starts again from
    // 0.
    if (std::max (peakL, peakR) < 0.0001f)
        m.silentBlocks.fetch_add (1, std::memory_order_relaxed);
    else
        m.silentBlocks.store (0, std::memory_order_relaxed);

    // Sample rings.
    {
        int w = scopeRing.writeIndex.load (std::memory_order_relaxed);
        for (int k = 0; k < n; ++k)
        {
            scopeRing.samples[(size_t) w].store (left[k], std::memory_order_relaxed);
            w = (w + 1) % scopeRingSize;
        }
        // Published after the samples: a reader that acquires this index sees everything written
        // before it.
        scopeRing.writeIndex.store (w, std::memory_order_release);
        scopeRing.sampleRate.store (hostRate, std::memory_order_relaxed);
    }
    {
        int w = spectrumRing.writeIndex.load (std::memory_order_relaxed);
        for (int k = 0; k < n; ++k)
        {
            // The mean of both sides, so opposite signals such as 0.5 and -0.5 cancel to 0.
            spectrumRing.samples[(size_t) w].store (stereo ? (left[k] + right[k]) * 0.5f : left[k],
                                                    std::memory_order_relaxed);
            w = w + 1 >= spectrumRingSize ? 0 : w + 1;
        }
        spectrumRing.writeIndex.store (w, std::memory_order_release);
        spectrumRing.sampleRate.store (hostRate, std::memory_order_relaxed);
    }

    // Loudness accumulators.
    double energy = 0.0;
    float inputPeak = 0.0f;
    for (int k = 0; k < n; ++k)
    {
        // The filters carry state from sample to sample, so every sample passes through in order,
        // once.
        const double yl = kWeighting[0].process (left[k]);
        energy += yl * yl;
        inputPeak = std::max (inputPeak, std::abs (left[k]));
        if (stereo)
        {
            const double yr = kWeighting[1].process (right[k]);
            energy += yr * yr;
            inputPeak = std::max (inputPeak, std::abs (right[k]));
        }
    }
    // Taken from the buffer alone, without the pre-clip peak the meters include.
    raiseTo (loudness.samplePeak, inputPeak);
    const int li = loudness.writeIndex.load (std::memory_order_relaxed);
    // Channel energies are summed but divided by frames only: two channels with a mean square of
    // 0.1 each store 0.2. The length goes beside it because blocks may differ in size.
    loudness.blockMeanSquare[(size_t) li].store ((float) (energy / n), std::memory_order_relaxed);
    loudness.blockSamples[(size_t) li].store (n, std::memory_order_relaxed);
    loudness.writeIndex.store ((li + 1) % loudnessRingSize, std::memory_order_release);
    addTo (loudness.totalEnergy, energy);
    loudness.totalSamples.fetch_add ((std::uint64_t) n, std::memory_order_relaxed);
}

void OutputMeters::recordPreClip (float peakL, float peakR, int clippedSamples) noexcept
{
    master.preClipPeakL.store (peakL, std::memory_order_relaxed);
    master.preClipPeakR.store (peakR, std::memory_order_relaxed);
    raiseTo (master.heldPreClipPeakL, peakL);
    raiseTo (master.heldPreClipPeakR, peakR);
    if (clippedSamples > 0)
    {
        master.masterClipSamples.fetch_add (clippedSamples, std::memory_order_relaxed);
        // This total also takes the samples above 1.0 that measureOutput finds; masterClipSamples
        // holds only those reported here.
        master.clipSamples.fetch_add (clippedSamples, std::memory_order_relaxed);
    }
}

// With zeros here the buffer's own peaks decide the meters again; the held pre-clip peaks stay.
void OutputMeters::clearPreClip() noexcept
{
    master.preClipPeakL.store (0.0f);
    master.preClipPeakR.store (0.0f);
}

void OutputMeters::publishTrackPeak (int trackIndex, float peakL, float peakR, int clippedSamples) noexcept
{
    // Tracks outside the meter table are ignored.
    if (trackIndex < 0 || trackIndex >= maxTracks)
        return;
    auto& meter = trackMeters[(std::size_t) trackIndex];
    show (meter.peakL, meter.heldL, peakL);
    show (meter.peakR, meter.heldR, peakR);
    // A second pair of held peaks, separate from the first, so clearing one leaves the other
    // standing.
    raiseTo (meter.displayHeldL, peakL);
    raiseTo (meter.displayHeldR, peakR);
    if (clippedSamples > 0)
        meter.clippedSamples.fetch_add (clippedSamples, std::memory_order_relaxed);
}
} // namespace Playback
