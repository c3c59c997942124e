#pragma once

// Per-voice DSP pieces of the SFZ player: the DAHDSR envelope and the region
// filter. Audio thread only; no allocation.

#include "sampler/sfz/SfzRegion.h"

namespace sfz
{
// Linear attack; decay and release either exponential (linear in dB: the
// amplitude envelope, whose release fades by 80 dB over its time) or straight
// lines (the pitch envelope, whose stages the format defines as linear moves
// between its levels). The envelope ends with its release.
class Envelope
{
public:
    static constexpr float minRelease = 0.001f;
    enum class Shape { exponential, linear };

    void start (const EnvelopeTimes& times, float sampleRate, Shape shape = Shape::exponential) noexcept;
    void release() noexcept;
    void releaseOver (float seconds) noexcept;
    float next() noexcept;

    bool isDone() const noexcept { return stage == Stage::done; }
    bool isReleased() const noexcept { return stage == Stage::release || stage == Stage::done; }
    bool inDelay() const noexcept { return stage == Stage::delay; }
    bool isIdle() const noexcept { return stage == Stage::done || stage == Stage::sustain; }
    float level() const noexcept { return value; }

private:
    enum class Stage { delay, attack, hold, decay, sustain, release, done };
    Stage stage = Stage::done;
    float value = 0.0f;
    float rate = 44100.0f;
    int counter = 0;
    float attackStep = 0.0f, decayCoeff = 0.0f, releaseCoeff = 0.0f;
    int attackSamples = 0, holdSamples = 0;
    float sustain = 1.0f, releaseSeconds = minRelease;
    Shape shape = Shape::exponential;
    float decayStep = 0.0f, releaseStep = 0.0f; // per sample, linear shape

    void enterAttack() noexcept;
    void enterDecay() noexcept;
};

class Filter
{
public:
    void setType (FilterType t) noexcept { type = t; }
    FilterType getType() const noexcept { return type; }
    void setup (float cutoffHz, float resonanceDb, float sampleRate) noexcept;
    void reset() noexcept;
    float process (float x, int channel) noexcept;

private:
    FilterType type = FilterType::none;
    float b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0, g = 1;
    float z1[2] {}, z2[2] {}, lp[2] {}, lp2[2] {};
};
} // namespace sfz
