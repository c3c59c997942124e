#pragma once

// Time-stretch and pitch-shift behind a small interface of our own, so the
// overlay voices and the offline stretch do not depend on one library.
//
// Calls follow one stream: configure (allocates; message thread), then any
// number of seek / process / flush cycles. seek clears the stream and primes
// it with the material just before the next process input; process consumes
// `inFrames` and always writes exactly `outFrames` (silence while output is
// not ready yet), so the stream's time scale is outFrames / inFrames; flush
// drains what the stream still holds. Output lags input by outputLatency()
// output frames, which depends on the playback rate of the last seek. After configure, seek/process/flush/setTransposeFactor are
// real-time safe as long as block sizes stay within the configured maximum.

namespace zibro::samples
{
class Stretcher
{
public:
    virtual ~Stretcher() = default;

    // Sets the channel count, the analysis block and the hop ("interval") in
    // samples and the largest process() input and output the caller will ask
    // for. Allocates. Returns false when the settings are unusable.
    virtual bool configure (int channels, int blockSamples, int intervalSamples, int maxFramesPerCall) = 0;

    virtual int channels() const noexcept = 0;
    virtual int blockSamples() const noexcept = 0; // 0 until configured
    virtual int intervalSamples() const noexcept = 0;

    // Pitch factor (2 = an octave up), independent of the time scale.
    virtual void setTransposeFactor (double factor) noexcept = 0;

    // Restarts the stream. `inputs` holds `frames` of material that precedes
    // the next process() input; `playbackRate` is the expected input frames
    // per output frame.
    virtual void seek (const float* const* inputs, int frames, double playbackRate) noexcept = 0;

    virtual void process (const float* const* inputs, int inFrames, float* const* outputs, int outFrames) noexcept = 0;

    // Writes the next `outFrames` of the stream's tail (after the last input).
    virtual void flush (float* const* outputs, int outFrames) noexcept = 0;

    // Output frames between an input frame entering and its output leaving,
    // in the stream since the last seek.
    virtual int outputLatency() const noexcept = 0;

    // The latency a seek at `playbackRate` gives (slower streams lag more).
    virtual int outputLatencyFor (double playbackRate) const noexcept = 0;
};
} // namespace zibro::samples
