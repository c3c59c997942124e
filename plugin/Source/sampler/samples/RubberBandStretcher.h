#pragma once

// Stretcher on the Rubber Band library, run in its real-time engine with the
// start padding and delay compensation the library asks for, and a small
// output FIFO that turns its bursty output into exact per-call frame counts.
//
// Threads: the constructor and configure run on the message thread (or the
// offline worker); the stream calls are allocation-free afterwards and may
// run on the audio thread.

#include "sampler/samples/Stretcher.h"

#include <memory>
#include <vector>

namespace RubberBand
{
class RubberBandStretcher;
}

namespace zibro::samples
{
class RubberBandStretch final : public Stretcher
{
public:
    enum class Quality
    {
        faster, // the cheaper engine; its pitch can be off by tens of cents
        finer   // the higher-quality engine, exact in pitch
    };

    // `reserveFrames` (output frames of extra lag that absorb the library's
    // bursty output; below 0 = the quality's default) sets outputLatency()
    // at normal speed; slower streams add what the engine holds back.
    RubberBandStretch (double sampleRate, Quality quality, int reserveFrames = -1);
    ~RubberBandStretch() override;

    bool configure (int channels, int blockSamples, int intervalSamples, int maxFramesPerCall) override;
    int channels() const noexcept override { return numChannels; }
    int blockSamples() const noexcept override { return block; }
    int intervalSamples() const noexcept override { return interval; }

    void setTransposeFactor (double factor) noexcept override;
    void seek (const float* const* inputs, int frames, double playbackRate) noexcept override;
    void process (const float* const* inputs, int inFrames, float* const* outputs, int outFrames) noexcept override;
    void flush (float* const* outputs, int outFrames) noexcept override;
    int outputLatency() const noexcept override { return latency; }
    int outputLatencyFor (double playbackRate) const noexcept override;

    // Calls since the last seek that found too little output (a gap in the stream).
    int underruns() const noexcept { return underrunCount; }

private:
    void feed (const float* const* inputs, int frames, bool final) noexcept;
    void collect() noexcept;
    void pop (float* const* outputs, int frames) noexcept;
    void updateRatio (double ratio) noexcept;

    double rate;
    Quality quality;
    int reserve;
    std::unique_ptr<RubberBand::RubberBandStretcher> engine;
    int numChannels = 0;
    int block = 0;
    int interval = 0;
    int maxChunk = 0;
    int baseLatency = 0; // at a time ratio of 1 or less
    int latency = 0;     // of the stream since the last seek

    // FIFO of output frames per channel.
    std::vector<std::vector<float>> fifo;
    size_t fifoCapacity = 0;
    size_t fifoRead = 0;
    size_t fifoCount = 0;

    std::vector<std::vector<float>> scratch; // retrieve target and zero source
    std::vector<const float*> inPtrs;
    std::vector<float*> outPtrs;

    long long discard = 0;   // output frames still to drop (negative: zeros to emit first)
    double totalIn = 0.0;    // input and output frames since seek, for the time ratio
    double totalOut = 0.0;
    double currentRatio = 1.0;
    double pitch = 1.0;
    bool finished = false;
    long long tailFed = 0;     // silent input frames fed behind the last input since seek
    long long tailBudget = 0;  // the most of them flush feeds before closing the stream
    int underrunCount = 0;
};
} // namespace zibro::samples
