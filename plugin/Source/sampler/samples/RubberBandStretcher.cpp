#include "sampler/samples/RubberBandStretcher.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zibro::samples
{
namespace
{
constexpr int feedChunk = 1024;       // frames per library call
constexpr double minRatio = 1.0 / 16.0;
constexpr double maxRatio = 16.0;
// Input the engine holds back beyond its start delay (about 2,400 to 2,800
// frames of the finer engine's analysis): at a time ratio r it is r times
// as much output, which the lag must cover, or slow notes start silent and
// run dry (a quarter speed held back 9,600 frames).
constexpr int heldInputFrames = 3072;
} // namespace

RubberBandStretch::RubberBandStretch (double sampleRate, Quality q, int reserveFrames)
    : rate (sampleRate > 0.0 ? sampleRate : 48000.0), quality (q), reserve (reserveFrames)
{
}

RubberBandStretch::~RubberBandStretch() = default;

bool RubberBandStretch::configure (int channels, int blockSamples, int intervalSamples, int maxFramesPerCall)
{
    if (channels < 1 || channels > 8 || blockSamples <= 0 || intervalSamples <= 0 || maxFramesPerCall <= 0)
        return false;

    using RB = RubberBand::RubberBandStretcher;
    RB::Options options = RB::OptionProcessRealTime | RB::OptionPitchHighConsistency | RB::OptionThreadingNever
                          | RB::OptionChannelsTogether
                          | (quality == Quality::finer ? RB::OptionEngineFiner : RB::OptionEngineFaster);
    RB::setDefaultDebugLevel (0);
    engine = std::make_unique<RB> (static_cast<size_t> (std::lround (rate)), static_cast<size_t> (channels), options, 1.0, 1.0);
    engine->setMaxProcessSize (feedChunk);

    numChannels = channels;
    block = blockSamples;
    interval = intervalSamples;
    maxChunk = maxFramesPerCall;
    // Extra lag that absorbs the library's bursty output, so the FIFO never
    // runs dry; the finer engine delivers in larger bursts when fed large chunks.
    if (reserve < 0)
        reserve = quality == Quality::finer ? 16384 : 8192;
    baseLatency = static_cast<int> (engine->getStartDelay()) + reserve;
    latency = baseLatency;
    // Input frames of silence that carry the held-back tail out at any time ratio.
    tailBudget = static_cast<long long> (engine->getStartDelay()) * static_cast<long long> (maxRatio) + 4 * feedChunk;

    fifoCapacity = static_cast<size_t> (outputLatencyFor (1.0 / maxRatio)) + static_cast<size_t> (feedChunk) * static_cast<size_t> (maxRatio) + 16384;
    fifo.assign (static_cast<size_t> (channels), std::vector<float> (fifoCapacity, 0.0f));
    scratch.assign (static_cast<size_t> (channels), std::vector<float> (std::max<size_t> (fifoCapacity, feedChunk), 0.0f));
    inPtrs.assign (static_cast<size_t> (channels), nullptr);
    outPtrs.assign (static_cast<size_t> (channels), nullptr);
    pitch = 1.0;
    seek (nullptr, 0, 1.0);
    return true;
}

int RubberBandStretch::outputLatencyFor (double playbackRate) const noexcept
{
    const double ratio = (std::isfinite (playbackRate) && playbackRate > 0.0) ? std::clamp (1.0 / playbackRate, minRatio, maxRatio) : 1.0;
    return baseLatency + static_cast<int> (std::ceil (heldInputFrames * std::max (ratio - 1.0, 0.0)));
}

void RubberBandStretch::setTransposeFactor (double factor) noexcept
{
    if (! std::isfinite (factor) || factor <= 0.0)
        return;
    factor = std::clamp (factor, minRatio, maxRatio);
    if (factor == pitch)
        return;
    pitch = factor;
    if (engine != nullptr)
        engine->setPitchScale (pitch);
}

void RubberBandStretch::updateRatio (double ratio) noexcept
{
    if (! std::isfinite (ratio) || ratio <= 0.0)
        return;
    ratio = std::clamp (ratio, minRatio, maxRatio);
    if (std::abs (ratio / currentRatio - 1.0) > 1e-4)
    {
        currentRatio = ratio;
        engine->setTimeRatio (currentRatio);
    }
}

void RubberBandStretch::collect() noexcept
{
    for (;;)
    {
        const int avail = engine->available();
        if (avail <= 0)
            return;
        const size_t n = std::min (static_cast<size_t> (avail), scratch[0].size());
        for (size_t c = 0; c < scratch.size(); ++c)
            outPtrs[c] = scratch[c].data();
        const size_t got = engine->retrieve (outPtrs.data(), n);
        if (got == 0)
            return;

        size_t skip = 0;
        if (discard > 0)
        {
            skip = static_cast<size_t> (std::min<long long> (discard, static_cast<long long> (got)));
            discard -= static_cast<long long> (skip);
        }
        for (size_t i = skip; i < got && fifoCount < fifoCapacity; ++i)
        {
            const size_t w = (fifoRead + fifoCount) % fifoCapacity;
            for (size_t c = 0; c < fifo.size(); ++c)
                fifo[c][w] = scratch[c][i];
            ++fifoCount;
        }
    }
}

void RubberBandStretch::feed (const float* const* inputs, int frames, bool final) noexcept
{
    int done = 0;
    do
    {
        const int n = std::min (feedChunk, frames - done);
        for (int c = 0; c < numChannels; ++c)
        {
            if (inputs != nullptr)
                inPtrs[static_cast<size_t> (c)] = inputs[c] + done;
            else
            {
                std::fill_n (scratch[static_cast<size_t> (c)].data(), n, 0.0f);
                inPtrs[static_cast<size_t> (c)] = scratch[static_cast<size_t> (c)].data();
            }
        }
        const bool last = done + n >= frames;
        engine->process (inPtrs.data(), static_cast<size_t> (n), final && last);
        done += n;
        collect();
    } while (done < frames);
}

void RubberBandStretch::seek (const float* const* inputs, int frames, double playbackRate) noexcept
{
    if (engine == nullptr)
        return;
    engine->reset();
    fifoRead = fifoCount = 0;
    finished = false;
    tailFed = 0;
    underrunCount = 0;
    totalIn = totalOut = 0.0;
    currentRatio = (std::isfinite (playbackRate) && playbackRate > 0.0) ? std::clamp (1.0 / playbackRate, minRatio, maxRatio) : 1.0;
    latency = outputLatencyFor (playbackRate);
    engine->setTimeRatio (currentRatio);
    engine->setPitchScale (pitch);

    const auto delay = static_cast<long long> (engine->getStartDelay());
    frames = std::max (frames, 0);
    // The pad's output is part of the start delay; history output beyond the
    // fixed latency is dropped, a shortfall becomes leading silence.
    discard = delay + std::llround (frames * currentRatio) - latency;

    const int pad = static_cast<int> (engine->getPreferredStartPad());
    if (pad > 0)
        feed (nullptr, pad, false);
    if (frames > 0 && inputs != nullptr)
        feed (inputs, frames, false);
}

void RubberBandStretch::pop (float* const* outputs, int frames) noexcept
{
    int written = 0;
    if (discard < 0 && frames > 0)
    {
        const int z = static_cast<int> (std::min<long long> (-discard, frames));
        for (int c = 0; c < numChannels; ++c)
            std::fill_n (outputs[c], z, 0.0f);
        discard += z;
        written = z;
    }
    const int take = static_cast<int> (std::min<size_t> (fifoCount, static_cast<size_t> (frames - written)));
    for (int i = 0; i < take; ++i)
    {
        for (int c = 0; c < numChannels; ++c)
            outputs[c][written + i] = fifo[static_cast<size_t> (c)][fifoRead];
        fifoRead = (fifoRead + 1) % fifoCapacity;
    }
    fifoCount -= static_cast<size_t> (take);
    written += take;
    if (written < frames && ! finished)
        ++underrunCount;
    for (int c = 0; c < numChannels; ++c)
        std::fill (outputs[c] + written, outputs[c] + frames, 0.0f);
}

void RubberBandStretch::process (const float* const* inputs, int inFrames, float* const* outputs, int outFrames) noexcept
{
    if (outFrames < 0)
        outFrames = 0;
    if (engine == nullptr)
    {
        for (int c = 0; c < numChannels; ++c)
            std::fill_n (outputs[c], outFrames, 0.0f);
        return;
    }
    if (finished || inFrames <= 0)
    {
        pop (outputs, outFrames);
        return;
    }

    totalIn += inFrames;
    totalOut += outFrames;
    updateRatio (totalOut / totalIn);

    // Feed in chunks and hand output on as it arrives, so the FIFO stays small.
    int written = 0;
    int done = 0;
    while (done < inFrames)
    {
        const int n = std::min (feedChunk, inFrames - done);
        for (int c = 0; c < numChannels; ++c)
            inPtrs[static_cast<size_t> (c)] = inputs[c] + done;
        engine->process (inPtrs.data(), static_cast<size_t> (n), false);
        done += n;
        collect();
        const int ready = static_cast<int> (std::min<size_t> (fifoCount, static_cast<size_t> (outFrames - written)));
        if (ready > 0 && discard >= 0)
        {
            float* shifted[8];
            for (int c = 0; c < numChannels; ++c)
                shifted[c] = outputs[c] + written;
            pop (shifted, ready);
            written += ready;
        }
    }
    float* shifted[8];
    for (int c = 0; c < numChannels; ++c)
        shifted[c] = outputs[c] + written;
    pop (shifted, outFrames - written);
}

void RubberBandStretch::flush (float* const* outputs, int outFrames) noexcept
{
    if (engine == nullptr)
    {
        for (int c = 0; c < numChannels; ++c)
            std::fill_n (outputs[c], std::max (outFrames, 0), 0.0f);
        return;
    }
    // The engine holds back about its start delay of material, and a final
    // call alone does not push that out in the real-time engine: silence is
    // fed behind the last input until the tail has come through (a piece at
    // a time, so the FIFO stays bounded), and only then is the stream closed.
    outFrames = std::max (outFrames, 0);
    while (! finished && fifoCount < static_cast<size_t> (outFrames))
    {
        if (tailFed >= tailBudget)
        {
            finished = true;
            feed (nullptr, 0, true);
            break;
        }
        feed (nullptr, feedChunk, false);
        tailFed += feedChunk;
    }
    collect();
    pop (outputs, outFrames);
}
} // namespace zibro::samples
