/*
 * Plays one region of a bank as one voice, from its start to the end of its envelope or sample.
 * The start call copies the region's settings into the voice; rendering then runs in pieces, each
 * planned by beginPiece, mixed into the output and booked by endPiece. A piece stops at the next
 * control point, where the LFOs, modulation envelope, pitch, filter and gains are worked out anew,
 * or at the end of an envelope segment. Pieces clear of loop and sample ends take a fast path,
 * others a path that checks each read. Several voices can also run their fast filtered pieces
 * together in lanes.
 */
#include "sampler/sf2/Sf2Voice.h"

#include "sampler/sf2/Sf2Interpolation.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace sf2
{
namespace
{
constexpr double kPi = 3.14159265358979323846;

float triangle (double phase) noexcept
{
    // Starts at 0 rising, +1 at a quarter, -1 at three quarters.
    const double p = phase >= 0.0 && phase < 1.0 ? phase : phase - std::floor (phase);
    if (p < 0.25)
        return (float) (4.0 * p);
    if (p < 0.75)
        return (float) (2.0 - 4.0 * p);
    // Phase 0.9 gives -0.4 and phase 1 would give 0, so the wave joins up where the phase wraps.
    return (float) (4.0 * p - 4.0);
}

// Factor on a hold or decay time for the key: 1 at key 60. With 100 timecents per key, key 72
// gives 2^-1, half the time, and key 48 gives double.
float keyScale (float timecentsPerKey, int key) noexcept
{
    return timecentsPerKey == 0.0f ? 1.0f : (float) std::exp2 ((double) timecentsPerKey * (60 - key) / 1200.0);
}
} // namespace

// noteOff sets released even while the pedal holds the voice, so an untilRelease region leaves its
// loop at key up, not at pedal up.
bool Voice::loopActive() const noexcept
{
    return region->loopMode == LoopMode::continuous || (region->loopMode == LoopMode::untilRelease && ! released);
}

void Voice::start (const Region& r, int channelIndex, int playedKey, float velocity, const ChannelState& ch,
                   const RenderContext& ctx, std::uint32_t order) noexcept
{
    // The voice keeps a pointer, not a copy, so the region must outlive the voice's playing.
    region = &r;
    channel = channelIndex;
    key = playedKey;
    playIndex = order;
    playing = true;
    released = false;
    sustained = false;

    // A fixed keynum stands in for the played key in the time scaling here and in
    // basePitchSemitones; the member key still holds the played one.
    const int k = r.keynum >= 0 ? r.keynum : playedKey;
    // A fixed velocity is on the 0..127 scale and is brought to 0..1. Squared below, 64 of 127
    // gives a gain of about 0.254, near -12 dB.
    const float vel = r.fixedVelocity >= 0 ? (float) r.fixedVelocity / 127.0f : std::clamp (velocity, 0.0f, 1.0f);
    velocityGain = vel * vel;  // the default velocity-to-attenuation curve: 40 log10(127 / v) dB

    delayTime = r.volEnv.delay;
    attack = r.volEnv.attack;
    holdTime = r.volEnv.hold * keyScale (r.volEnv.keynumToHold, k);
    decay = r.volEnv.decay * keyScale (r.volEnv.keynumToDecay, k);
    sustain = r.volEnv.sustain;
    release = r.volEnv.release;
    // The override comes after the key scaling, so an overridden decay is the same for each key.
    // Delay and hold stay the region's.
    if (ch.hasAdsr)
    {
        if (ch.adsr[0] >= 0.0f) attack = ch.adsr[0];
        if (ch.adsr[1] >= 0.0f) decay = ch.adsr[1];
        if (ch.adsr[2] >= 0.0f) sustain = ch.adsr[2];
        if (ch.adsr[3] >= 0.0f) release = ch.adsr[3];
    }
    constexpr float kLongest = 1000.0f;
    attack = std::clamp (attack, 0.0f, kLongest);
    decay = std::clamp (decay, 0.0f, kLongest);
    sustain = std::clamp (sustain, 0.0f, 1.0f);
    // Release has a lower bound of its own because enterSegment divides by it without the zero
    // test that attack and decay get.
    release = std::clamp (release, kMinRelease, kLongest);

    modDelay = r.modEnv.delay;
    modAttack = r.modEnv.attack;
    modHold = r.modEnv.hold * keyScale (r.modEnv.keynumToHold, k);
    modDecay = r.modEnv.decay * keyScale (r.modEnv.keynumToDecay, k);
    modSustain = r.modEnv.sustain;
    modRelease = r.modEnv.release;
    modSegment = EnvSegment::delay;
    modLevel = 0.0f;
    modTime = 0.0;

    pos = (double) r.start;
    wrapped = false;
    voiceTime = 0.0;
    modLfoPhase = vibLfoPhase = 0.0;
    modLfoValue = vibLfoValue = 0.0f;
    modPitchCents = 0.0f;
    // 13500 cents is about 19.9 kHz. At or above that, with nothing moving the cutoff, the filter
    // is skipped, whatever the region's resonance.
    filterOn = r.filterFc < 13500.0f || r.modLfoToFilterFc != 0.0f || r.modEnvToFilterFc != 0.0f;
    lastFc = -1.0f;
    inc = 0.0;  // forces retune to compute
    // Outside the clamped pan range of -0.5..0.5, so the first stereo control update is sure to
    // compute panL and panR.
    lastPan = 2.0f;
    lastDb = 1.0e9;
    dbGain = (float) std::pow (10.0, -(double) r.attenuation * kAttenuationScale / 200.0);
    x1 = x2 = y1 = y2 = 0.0f;
    gainL = gainR = stepL = stepR = 0.0f;
    // With the countdown at 0, beginPiece runs a control update before the first output, and this
    // flag makes it set the gains outright instead of fading in from 0.
    firstControl = true;
    controlCountdown = 0;
    level = 0.0;
    rate = ctx.outputRate;
    // Needs rate and the segment times set above. When delay, attack, hold and decay are all zero
    // and sustain is silent, the voice is already done when this returns.
    enterSegment (EnvSegment::delay);
    retune (ch, ctx);
}

// Enters a segment and prepares its counters. A segment of no length passes straight on to the
// next by recursion, so the voice comes to rest in one that has outputs to render, or in done.
void Voice::enterSegment (EnvSegment s) noexcept
{
    switch (s)
    {
        case EnvSegment::none:
        case EnvSegment::delay:
            segmentSamples = (std::int64_t) std::lround (delayTime * rate);
            level = 0.0;
            if (segmentSamples <= 0)
                return enterSegment (EnvSegment::attack);
            segment = EnvSegment::delay;
            return;
        case EnvSegment::attack:
        {
            const auto n = (std::int64_t) std::lround (attack * rate);
            if (n <= 0)
            {
                level = 1.0;
                return enterSegment (EnvSegment::hold);
            }
            segment = EnvSegment::attack;
            // An attack of 0.01 s at 44100 Hz is 441 samples, so the level rises by 1/441 per
            // sample.
            attackStep = 1.0 / (double) n;
            return;
        }
        case EnvSegment::hold:
            segmentSamples = (std::int64_t) std::lround (holdTime * rate);
            level = 1.0;
            if (segmentSamples <= 0)
                return enterSegment (EnvSegment::decay);
            segment = EnvSegment::hold;
            return;
        case EnvSegment::decay:
            // With sustain at 1 there is nothing to fall to, so decay is skipped whatever its
            // time.
            if (decay <= 0.0f || level <= sustain)
            {
                level = std::min (level, (double) sustain);
                return enterSegment (EnvSegment::sustain);
            }
            segment = EnvSegment::decay;
            // The level is multiplied by this per sample, so decay is the time of a fall by
            // e^-kDecayRate; a higher sustain is reached sooner.
            decayCoef = std::exp (-kDecayRate / ((double) decay * rate));
            // The log serves samplesToSegmentEnd and the power serves whole control periods in
            // beginPiece, which saves a log or pow on each piece.
            decayLogCoef = std::log (decayCoef);
            decayCoefPeriod = std::pow (decayCoef, kControlPeriod);
            return;
        case EnvSegment::sustain:
            segment = EnvSegment::sustain;
            // A silent sustain would hold the voice until key up with nothing to hear, so it ends
            // here.
            if (level <= kSilence)
                return enterSegment (EnvSegment::done);
            return;
        case EnvSegment::release:
            // The fall starts from the current level, so a key let go halfway up the attack fades
            // from there without a jump. In the delay segment the level is 0 and the voice ends at
            // once.
            segment = EnvSegment::release;
            releaseCoef = std::exp (-kDecayRate / ((double) release * rate));
            releaseLogCoef = std::log (releaseCoef);
            releaseCoefPeriod = std::pow (releaseCoef, kControlPeriod);
            if (level <= kSilence)
                return enterSegment (EnvSegment::done);
            return;
        case EnvSegment::done:
            segment = EnvSegment::done;
            level = 0.0;
            // The render loops stop on this flag, and start is what sets it again.
            playing = false;
            return;
    }
}

void Voice::enterRelease() noexcept
{
    // The modulation envelope releases from its present level, so that level and its time are kept
    // for stepModEnvelope to count from.
    modSegment = EnvSegment::release;
    modReleaseLevel = modLevel;
    modReleaseStart = modTime;
    enterSegment (EnvSegment::release);
}

// Marks the key as up and starts the release, unless the pedal is down; then sustained leaves the
// release to pedalUp. A second call does nothing.
void Voice::noteOff (bool pedalDown) noexcept
{
    if (released || ! playing)
        return;
    released = true;
    if (pedalDown)
    {
        sustained = true;
        return;
    }
    enterRelease();
}

// Releases a voice whose key went up under the pedal. One whose key is still down has sustained
// false and plays on.
void Voice::pedalUp() noexcept
{
    if (! sustained || ! playing)
        return;
    sustained = false;
    enterRelease();
}

// Also works on a voice that is already releasing or held by the pedal: it fades from its current
// level at the new, usually quicker, speed.
void Voice::fastRelease (float seconds) noexcept
{
    if (! playing)
        return;
    released = true;
    sustained = false;
    release = seconds;
    enterRelease();
}

float Voice::basePitchSemitones (const ChannelState& ch) const noexcept
{
    const int k = region->keynum >= 0 ? region->keynum : key;
    // Key 72 on root key 60 gives 12 semitones at 100 cents per key and 6 at 50, before tuning and
    // the channel's offset.
    return (float) (k - region->rootKey) * region->scaleTuning / 100.0f + region->tune + ch.pitchOffsetSemitones();
}

// Sets inc, the sample frames advanced per output. A 22050 Hz sample at its root key steps 0.5 at
// 44100 Hz output, and 1.0 an octave higher.
void Voice::retune (const ChannelState& ch, const RenderContext& ctx) noexcept
{
    const double semis = (double) basePitchSemitones (ch) + (double) modPitchCents / 100.0;
    // Skips the exp2 while the pitch and rate stand still; start sets inc to 0 to get past this
    // test.
    if (semis == lastSemis && ctx.outputRate == lastOutputRate && inc > 0.0)
        return;
    lastSemis = semis;
    lastOutputRate = ctx.outputRate;
    // The bank bounds each region's pitch; the channel's bend, coarse tune
    // and tuning come on top. Past 2^24 frames a step the position would run
    // out of range within days of a loop.
    inc = std::min (std::exp2 (semis / 12.0) * (double) region->sampleRate / ctx.outputRate, 16777216.0);
}

void Voice::stepModEnvelope (double dt) noexcept
{
    // Linear segments at control rate; the mod envelope only shapes pitch and filter.
    modTime += dt;
    // Several segments can end within one step, so each continue tests the next one at the same
    // modTime. From delay to decay takes at most four passes.
    for (int guard = 0; guard < 6; ++guard)
    {
        switch (modSegment)
        {
            case EnvSegment::none:
            case EnvSegment::delay:
                modLevel = 0.0f;
                if (modTime < modDelay)
                    return;
                modSegment = EnvSegment::attack;
                continue;
            case EnvSegment::attack:
            {
                // Times count from the voice's start, so each segment subtracts the lengths of
                // those before it and a late transition adds no drift.
                const double t = modTime - modDelay;
                if (modAttack > 0.0f && t < modAttack)
                {
                    modLevel = (float) (t / modAttack);
                    return;
                }
                modSegment = EnvSegment::hold;
                continue;
            }
            case EnvSegment::hold:
                modLevel = 1.0f;
                if (modTime - modDelay - modAttack < modHold)
                    return;
                modSegment = EnvSegment::decay;
                continue;
            case EnvSegment::decay:
            {
                const double t = modTime - modDelay - modAttack - modHold;
                // modDecay is the time of a full fall from 1 to 0: with 2 s and a sustain of 0.5,
                // the sustain is reached after 1 s.
                const float l = modDecay > 0.0f ? 1.0f - (float) (t / modDecay) : modSustain;
                if (l > modSustain)
                {
                    modLevel = l;
                    return;
                }
                modLevel = modSustain;
                modSegment = EnvSegment::sustain;
                return;
            }
            case EnvSegment::sustain:
                modLevel = modSustain;
                return;
            case EnvSegment::release:
            {
                const double t = modTime - modReleaseStart;
                // modRelease is also the time of a full fall, so from a level of 0.5 the release
                // takes half of it.
                modLevel = modRelease > 0.0f ? std::max (0.0f, modReleaseLevel - (float) (t / modRelease)) : 0.0f;
                return;
            }
            case EnvSegment::done:
                modLevel = 0.0f;
                return;
        }
    }
}

// Brings the modulation up to date for the next kControlPeriod outputs. beginPiece calls it when
// the countdown runs out, which is what makes the fixed dt right.
void Voice::controlUpdate (const ChannelState& ch, const RenderContext& ctx) noexcept
{
    const Region& r = *region;
    const double dt = (double) kControlPeriod / ctx.outputRate;

    // The phase stands still during the delay, so an LFO begins at 0 and rises instead of coming
    // in mid-swing.
    modLfoValue = voiceTime < r.modLfoDelay ? 0.0f : triangle (modLfoPhase);
    vibLfoValue = voiceTime < r.vibLfoDelay ? 0.0f : triangle (vibLfoPhase);
    if (voiceTime >= r.modLfoDelay)
        modLfoPhase += r.modLfoFreq * dt;
    if (voiceTime >= r.vibLfoDelay)
        vibLfoPhase += r.vibLfoFreq * dt;
    if (modLfoPhase >= 1.0 || modLfoPhase < 0.0)
        modLfoPhase -= std::floor (modLfoPhase);
    if (vibLfoPhase >= 1.0 || vibLfoPhase < 0.0)
        vibLfoPhase -= std::floor (vibLfoPhase);

    // Read before the step, so pitch and filter use the level at the start of the period; the
    // first update sees 0.
    const float modEnvLevel = modLevel;
    stepModEnvelope (dt);

    // Vibrato from the mod wheel: the default 50 cents at full wheel.
    const float wheelCents = (float) ch.cc1 / 127.0f * 50.0f;
    // Kept in a member, so a retune from a channel change between control points keeps the current
    // vibrato and envelope bend.
    modPitchCents = modLfoValue * r.modLfoToPitch + vibLfoValue * (r.vibLfoToPitch + wheelCents)
                    + modEnvLevel * r.modEnvToPitch;
    retune (ch, ctx);

    if (filterOn)
    {
        const float fc = r.filterFc + modLfoValue * r.modLfoToFilterFc + modEnvLevel * r.modEnvToFilterFc;
        // Changes of half a cent or less keep the old coefficients and save the trigonometry
        // below. Small moves add up, since lastFc is the last cutoff applied.
        if (std::abs (fc - lastFc) > 0.5f)
        {
            lastFc = fc;
            // 6900 cents gives 440 Hz. The upper bound keeps the cutoff below half the output
            // rate, where the low-pass design stops working.
            const double hz = std::clamp (8.176 * std::exp2 ((double) fc / 1200.0), 5.0, 0.45 * ctx.outputRate);
            // 200 centibels gives a Q of 10. The floor of 0.7071 is the flat response with no
            // resonant peak.
            const double q = std::max (0.70710678, std::pow (10.0, (double) r.filterQ / 200.0));
            const double w0 = 2.0 * kPi * hz / ctx.outputRate;
            const double cw = std::cos (w0), alpha = std::sin (w0) / (2.0 * q);
            const double a0 = 1.0 + alpha;
            b0 = (float) ((1.0 - cw) * 0.5 / a0);
            // b1 is twice b0 and b2 equals it, so the filter code takes b0 alone, as b0 * (s + 2 *
            // x1 + x2).
            b1 = (float) ((1.0 - cw) / a0);
            b2 = b0;
            a1 = (float) (-2.0 * cw / a0);
            a2 = (float) ((1.0 - alpha) / a0);
        }
    }

    // Centibels become decibels here: a modLfoToVolume of 30 swings the volume by 3 dB each way.
    const double db = (-(double) r.attenuation * kAttenuationScale + (double) (modLfoValue * r.modLfoToVolume)) / 10.0;
    if (db != lastDb)
    {
        lastDb = db;
        dbGain = (float) std::pow (10.0, db / 20.0);
    }
    // The volume envelope is not in here; it multiplies each sample apart, so a fast attack is not
    // held to the control rate.
    const float amp = dbGain * velocityGain * ch.gain() * ctx.globalGain;
    float tl = amp, tr = 0.0f;
    if (ctx.stereo)
    {
        // The channel's pan adds to the region's: controller 64 adds 0, 0 adds -0.5 and 127 adds
        // about 0.49.
        const float p = std::clamp (r.pan + (float) (ch.cc10 - 64) / 128.0f, -0.5f, 0.5f);
        if (p != lastPan)
        {
            lastPan = p;
            // Equal power: the centre is an angle of 45 degrees and gives 0.707 on both sides, and
            // the squares of the two gains sum to 1 at each pan.
            const double angle = ((double) p + 0.5) * kPi * 0.5;
            panL = (float) std::cos (angle);
            panR = (float) std::sin (angle);
        }
        tl = amp * panL;
        tr = amp * panR;
    }
    if (firstControl)
    {
        gainL = tl;
        gainR = tr;
        stepL = stepR = 0.0f;
        firstControl = false;
    }
    else
    {
        // The gain slides to its target over one period, which avoids a click at each control
        // point. It starts from the actual gain, so rounding does not pile up.
        stepL = (tl - gainL) / (float) kControlPeriod;
        stepR = (tr - gainR) / (float) kControlPeriod;
    }
    voiceTime += dt;
}

namespace
{
// 16-bit frames are read as their integer values and the interpolated value is
// scaled by 2^-15: a power of two, so the result is bit for bit the one read
// from a float pool holding the same frames.
template <typename Sample>
constexpr float kReadScale = 1.0f;
template <>
constexpr float kReadScale<std::int16_t> = 1.0f / 32768.0f;

// Many voices stream through their samples a piece at a time, more streams
// than the hardware follows: ask for the frames a few pieces on now, so they
// are in cache when those pieces read them.
void prefetchAhead (const std::int16_t* src, std::int64_t span) noexcept
{
    // span * 2 is the piece's size in bytes. The address is worked out as an integer because it
    // may lie past the pool's end, where forming a pointer is not allowed; a prefetch there does
    // not fault.
    const auto at = reinterpret_cast<std::uintptr_t> (src) + (std::uintptr_t) (span * 2) + 128u;
    __builtin_prefetch (reinterpret_cast<const void*> (at));
}
template <typename Sample>
void prefetchAhead (const Sample*, std::int64_t) noexcept
{
}
} // namespace

// The checked path, for pieces that may meet a loop end, a loop start or the sample's end. Returns
// the outputs made, fewer than n when the sample runs out.
template <typename Sample, bool Stereo, bool Filter>
int Voice::renderSamples (float* out, int n, const Sample* d, float env, float envStep) noexcept
{
    const Region& r = *region;
    const bool loop = loopActive();
    const std::int64_t start = r.start, end = r.end, ls = r.loopStart, le = r.loopEnd;
    const double loopLen = (double) (le - ls);

    auto fetch = [&] (std::int64_t j) noexcept -> float {
        if (loop)
        {
            // With a loop from 100 to 200, frame 201 is read as 101 and, once wrapped, frame 99 as
            // 199. Before the first wrap, 99 is the real lead-in to the loop.
            if (j >= le)
                j -= (le - ls);
            else if (wrapped && j < ls)
                j += (le - ls);
        }
        // Neighbours outside the region read as silence, so the cubic needs no special case at the
        // first and last frames.
        return (j < start || j >= end) ? 0.0f : (float) d[j];
    };

    int i = 0;
    for (; i < n; ++i)
    {
        const auto idx = (std::int64_t) pos;
        const float f = (float) (pos - (double) idx);
        const float xm1 = fetch (idx - 1), x0 = fetch (idx), xp1 = fetch (idx + 1), xp2 = fetch (idx + 2);
        // Cubic Hermite through four frames: it gives x0 at f = 0 and xp1 at f = 1, with slopes
        // taken from the neighbours, so the curve is smooth from frame to frame.
        const float c1 = 0.5f * (xp1 - xm1);
        const float c2 = xm1 - 2.5f * x0 + 2.0f * xp1 - 0.5f * xp2;
        const float c3 = 0.5f * (xp2 - xm1) + 1.5f * (x0 - xp1);
        float s = (((c3 * f + c2) * f + c1) * f + x0) * kReadScale<Sample>;
        if constexpr (Filter)
        {
            const float y = (b0 * (s + 2.0f * x1 + x2) - a2 * y2) - a1 * y1;
            x2 = x1;
            x1 = s;
            y2 = y1;
            y1 = y;
            s = y;
        }
        s *= env;
        env += envStep;
        if constexpr (Stereo)
        {
            out[2 * i] += s * gainL;
            out[2 * i + 1] += s * gainR;
        }
        else
        {
            out[i] += s * gainL;
        }
        gainL += stepL;
        gainR += stepR;

        pos += inc;
        if (loop)
        {
            if (pos >= (double) le)
            {
                // Subtracting the length keeps the fraction: with a loop from 100 to 200, position
                // 200.25 goes on at 100.25, so the loop stays in tune.
                pos -= loopLen;
                wrapped = true;
            }
        }
        else if (pos >= (double) end)
        {
            enterSegment (EnvSegment::done);
        }
        // The output just written counts too, hence i + 1.
        if (! playing)
            return i + 1;
    }
    return i;
}

// The fast path, with no bounds or loop tests. It may run just when beginPiece has set fast, which
// proves that the reads stay inside.
template <typename Sample, bool Stereo, bool Filter>
void Voice::renderInterior (float* out, int n, const Sample* d, float env, float envStep) noexcept
{
    if constexpr (std::is_same_v<Sample, std::int16_t>)
    {
        // The frames the piece reads are widened to floats first, in one
        // loop that vectorises, so the interpolation reads floats as from a
        // float pool (converting four frames per output costs far more).
        const auto first = (std::int64_t) pos - 1;
        // From one frame before the position to three past the last output's frame, one more than
        // the cubic needs. From 100.5 with step 1 and four outputs, that is frames 99 to 106, 8 in
        // all.
        const std::int64_t span = (std::int64_t) (pos + inc * (n - 1)) - first + 4;
        if (span <= kWideSpan)
        {
            float wide[kWideSpan];
            const Sample* src = d + first;
            prefetchAhead (src, span);
            for (std::int64_t i = 0; i < span; ++i)
                wide[i] = (float) src[i];
            interiorLoop<float, Stereo, Filter> (out, n, wide, first, kReadScale<Sample>, env, envStep);
            return;
        }
    }
    // Float pools come here, as do pieces pitched so high that their frames do not fit in wide.
    interiorLoop<Sample, Stereo, Filter> (out, n, d, 0, kReadScale<Sample>, env, envStep);
}

// Phase in 32.32 fixed point inside a piece: an integer add per sample and
// the fraction straight from the low word (the step's rounding is below
// 1e-6 cent).
namespace
{
constexpr double kOne = 4294967296.0;
}

std::uint64_t Voice::fixedPos() const noexcept
{
    const auto whole = (std::int64_t) pos;
    // Position 100.25 becomes 100 in the high word and 2^30 in the low one.
    return ((std::uint64_t) whole << 32) + (std::uint64_t) ((pos - (double) whole) * kOne);
}

std::uint64_t Voice::fixedStep() const noexcept
{
    // retune caps inc at 2^24, so the step is at most 2^56 and fits.
    return (std::uint64_t) std::llround (inc * kOne);
}

void Voice::setFixedPos (std::uint64_t p) noexcept
{
    pos = (double) (p >> 32) + (double) (std::uint32_t) p / kOne;
}

template <bool Stereo>
void Voice::mixPiece (float* out, int n, const float* buf, float env, float envStep) noexcept
{
    const MixRamp m = mixRamp (n, env, envStep, gainL, stepL, gainR, stepR);
    mixRange<Stereo> (out, 0, n, buf, m);
    gainL = m.endL;
    gainR = m.endR;
}

// base is the pool index of d[0], so a widened copy and the pool itself are read alike. n must not
// exceed kControlPeriod, the size of buf; beginPiece sees to that.
template <typename Sample, bool Stereo, bool Filter>
void Voice::interiorLoop (float* out, int n, const Sample* d, std::int64_t base, float scale, float env, float envStep) noexcept
{
    // Interpolation and filter in one pass, then the mix, which has no
    // recursion and vectorises.
    float buf[kControlPeriod];
    std::uint64_t p = fixedPos();
    // A local copy of the coefficients and history; the history goes back to the members after the
    // pass, or the next piece would start with a click.
    LowPass filter { b0, a1, a2, x1, x2, y1, y2 };
    interpolatePiece<Sample, Filter> (buf, n, d, base, scale, p, fixedStep(), filter);
    setFixedPos (p);
    if constexpr (Filter)
    {
        x1 = filter.x1;
        x2 = filter.x2;
        y1 = filter.y1;
        y2 = filter.y2;
    }
    mixPiece<Stereo> (out, n, buf, env, envStep);
}

// Sets up a fast filtered piece for the lanes without touching the voice's state. On false, too
// many frames for wide, the caller can still render the piece alone. lp points into wide and buf,
// so both must live until the piece is closed.
bool Voice::openLowPassPiece (LowPassPiece& lp, float* buf, float* wide, int n, const RenderContext& ctx) noexcept
{
    // The same reads renderInterior makes.
    if (ctx.pool16 != nullptr)
    {
        const auto first = (std::int64_t) pos - 1;
        const std::int64_t span = (std::int64_t) (pos + inc * (n - 1)) - first + 4;
        if (span > kWideSpan)
            return false;
        const std::int16_t* src = ctx.pool16 + first;
        prefetchAhead (src, span);
        for (std::int64_t i = 0; i < span; ++i)
            wide[i] = (float) src[i];
        lp.d = wide;
        lp.base = first;
        lp.scale = kReadScale<std::int16_t>;
    }
    else
    {
        lp.d = ctx.pool;
        lp.base = 0;
        lp.scale = kReadScale<float>;
    }
    lp.buf = buf;
    lp.n = n;
    lp.p = fixedPos();
    lp.step = fixedStep();
    lp.filter = LowPass { b0, a1, a2, x1, x2, y1, y2 };
    return true;
}

// Writes position, filter history and gains back to the voice, which until now still held those
// from before the piece. endPiece has to follow for the envelope.
void Voice::closeLowPassPiece (const LowPassPiece& lp, float* out, const float* buf, const Piece& pc, bool stereo) noexcept
{
    setFixedPos (lp.p);
    x1 = lp.filter.x1;
    x2 = lp.filter.x2;
    y1 = lp.filter.y1;
    y2 = lp.filter.y2;
    // The lanes mixed the outputs before lp.at; buf holds the rest.
    if (stereo)
        mixRange<true> (out, lp.at, pc.n, buf, lp.ramp);
    else
        mixRange<false> (out, lp.at, pc.n, buf, lp.ramp);
    gainL = lp.ramp.endL;
    gainR = lp.ramp.endR;
}

// Returns the outputs made. The fast path makes all n, as it cannot reach the sample's end; the
// checked one may stop short.
template <typename Sample>
int Voice::renderPiece (float* out, int n, bool fast, bool stereo, const Sample* d, float env, float envStep) noexcept
{
    if (fast)
    {
        if (stereo)
            filterOn ? renderInterior<Sample, true, true> (out, n, d, env, envStep) : renderInterior<Sample, true, false> (out, n, d, env, envStep);
        else
            filterOn ? renderInterior<Sample, false, true> (out, n, d, env, envStep) : renderInterior<Sample, false, false> (out, n, d, env, envStep);
        return n;
    }
    if (stereo)
        return filterOn ? renderSamples<Sample, true, true> (out, n, d, env, envStep) : renderSamples<Sample, true, false> (out, n, d, env, envStep);
    return filterOn ? renderSamples<Sample, false, true> (out, n, d, env, envStep) : renderSamples<Sample, false, false> (out, n, d, env, envStep);
}

// Outputs left in the current segment, at least 1 so that a piece is never empty. kOpen stands for
// an end that is far off or not set by time.
int Voice::samplesToSegmentEnd() const noexcept
{
    constexpr int kOpen = 1 << 30;
    auto samplesFor = [] (double ratio, double logCoef) {
        if (ratio >= 1.0)
            return 1;
        // The smallest n at which coefficient^n is down to ratio: for a ratio of 0.5 and a
        // coefficient of 0.999 that is 692.8, so 693.
        const double n = std::ceil (std::log (ratio) / logCoef);
        return n >= (double) kOpen ? kOpen : std::max (1, (int) n);
    };
    switch (segment)
    {
        case EnvSegment::delay:
        case EnvSegment::hold:
            return (int) std::clamp<std::int64_t> (segmentSamples, 1, kOpen);
        case EnvSegment::attack:
        {
            // The small tolerance stops rounding in the summed level from turning an exact count,
            // say 377, into 378.
            const double n = std::ceil ((1.0 - level) / attackStep - 1e-9);
            return n >= (double) kOpen ? kOpen : std::max (1, (int) n);
        }
        // Any count above the control period plans the same piece, so a
        // segment end that far away takes no log.
        case EnvSegment::decay:
        {
            // An exponential fall does not reach 0, so a sustain below kSilence counts as reached
            // at kSilence.
            const double target = std::max ((double) sustain, (double) kSilence);
            if (decayCoef >= 1.0 || fallEndsBeyond (target, level, decayCoefPeriod))
                return kOpen;
            return samplesFor (target / level, decayLogCoef);
        }
        case EnvSegment::release:
            if (releaseCoef >= 1.0 || fallEndsBeyond ((double) kSilence, level, releaseCoefPeriod))
                return kOpen;
            return samplesFor ((double) kSilence / level, releaseLogCoef);
        default:
            return kOpen;
    }
}

// Plans the next stretch and runs a control update if one is due. The level is left alone;
// endPiece moves it once the piece is rendered.
Voice::Piece Voice::beginPiece (int frames, const ChannelState& ch, const RenderContext& ctx) noexcept
{
    if (controlCountdown <= 0)
    {
        controlUpdate (ch, ctx);
        controlCountdown = kControlPeriod;
    }
    Piece pc;
    const int toSegmentEnd = samplesToSegmentEnd();
    // With 100 frames wanted, 20 to the control point and 50 to the segment's end, the piece is 20
    // long.
    const int n = std::min ({ frames, controlCountdown, toSegmentEnd });
    pc.n = n;
    pc.segmentEnds = n == toSegmentEnd;

    // The envelope moves as a straight line inside each piece; pieces end
    // at control points and at segment ends, so segment times stay exact.
    double endLevel = level;
    switch (segment)
    {
        case EnvSegment::attack: endLevel = pc.segmentEnds ? 1.0 : level + attackStep * n; break;
        case EnvSegment::hold: endLevel = 1.0; break;
        case EnvSegment::decay:
            // A segment's last piece aims at the exact target rather than the computed power, so
            // the next segment starts without a step.
            endLevel = pc.segmentEnds ? std::max ((double) sustain, (double) kSilence) : level * (n == kControlPeriod ? decayCoefPeriod : std::pow (decayCoef, n));
            break;
        case EnvSegment::release: endLevel = pc.segmentEnds ? 0.0 : level * (n == kControlPeriod ? releaseCoefPeriod : std::pow (releaseCoef, n)); break;
        case EnvSegment::delay: endLevel = 0.0; break;
        default: break;
    }
    pc.endLevel = endLevel;
    pc.env = (float) level;
    // n is at least 1: callers pass frames above 0, the countdown was just refilled if spent, and
    // samplesToSegmentEnd gives 1 or more.
    pc.envStep = (float) ((endLevel - level) / n);

    const Region& r = *region;
    const double limit = (double) (loopActive() ? r.loopEnd : r.end);
    // The cubic reads one frame back, so the position must be a frame past the start, or past the
    // loop start once wrapped, where that frame comes from the loop's end.
    const double lowest = wrapped && loopActive() ? (double) r.loopStart + 1.0 : (double) r.start + 1.0;
    // The 3 covers the two frames read ahead and one spare. With a limit of 200, step 1 and 64
    // outputs, position 100 is fast (167) and position 150 is not (217).
    pc.fast = pos >= lowest && pos + inc * n + 3.0 < limit;
    return pc;
}

int Voice::renderPiece (float* out, const Piece& pc, const RenderContext& ctx) noexcept
{
    return ctx.pool16 != nullptr ? renderPiece (out, pc.n, pc.fast, ctx.stereo, ctx.pool16, pc.env, pc.envStep)
                                 : renderPiece (out, pc.n, pc.fast, ctx.stereo, ctx.pool, pc.env, pc.envStep);
}

// Books a rendered piece. False means the sample ran out during it; an envelope that ends here
// still returns true, so callers test playing as well.
bool Voice::endPiece (const Piece& pc, int done) noexcept
{
    controlCountdown -= done;
    if (! playing)
        return false;

    // Taken from the plan and not from the summed steps, so float rounding inside a piece does not
    // build up.
    level = pc.endLevel;
    if (segment == EnvSegment::delay || segment == EnvSegment::hold)
        segmentSamples -= pc.n;
    if (pc.segmentEnds)
    {
        switch (segment)
        {
            case EnvSegment::delay: enterSegment (EnvSegment::attack); break;
            case EnvSegment::attack: level = 1.0; enterSegment (EnvSegment::hold); break;
            case EnvSegment::hold: enterSegment (EnvSegment::decay); break;
            case EnvSegment::decay:
                // The piece may have ended at kSilence, above the real sustain, so the level is
                // set to sustain itself.
                level = sustain;
                enterSegment (sustain <= kSilence ? EnvSegment::done : EnvSegment::sustain);
                break;
            case EnvSegment::release: enterSegment (EnvSegment::done); break;
            default: break;
        }
    }
    return true;
}

// Adds the voice to out. If it ends early, the rest of out is left as it was.
void Voice::render (float* out, int frames, const ChannelState& ch, const RenderContext& ctx) noexcept
{
    const int stride = ctx.stereo ? 2 : 1;
    while (frames > 0 && playing)
    {
        const Piece pc = beginPiece (frames, ch, ctx);
        const int done = renderPiece (out, pc, ctx);
        out += done * stride;
        frames -= done;
        if (! endPiece (pc, done))
            return;
    }
}

// Gives each voice the samples render would give it. A voice may sit in one lane only, since an
// open piece's state lives in the lane until it is closed. Outputs that overlap would be summed in
// another order than voice by voice. Voices beyond kLanes are not rendered.
void Voice::renderSideBySide (Voice* const* voices, float* const* outs, const int* frames,
                              const ChannelState* const* channels, int count, const RenderContext& ctx) noexcept
{
    // Each lane walks its own voice's pieces; a fast filtered piece waits in
    // its lane while the others reach one too, then all run their groups of
    // four outputs together. Voices share nothing but the read-only channel
    // state and context, so interleaving their steps changes no number.
    struct Lane
    {
        Voice* v = nullptr;
        float* out = nullptr;
        int frames = 0;
        const ChannelState* ch = nullptr;
        Piece pc;
        LowPassPiece lp;
        // True while lp holds a piece whose results are not yet back in the voice.
        bool open = false;
        float buf[kControlPeriod];
        // Kept in the lane because lp.d may point here until the piece is closed.
        float wide[kWideSpan];
    };
    const int stride = ctx.stereo ? 2 : 1;
    count = std::clamp (count, 0, kLanes);

    // Renders the lane's pieces until one can run side by side (true) or
    // the voice has rendered all it should (false).
    auto feed = [&ctx, stride] (Lane& l) noexcept {
        Voice& v = *l.v;
        while (l.frames > 0 && v.playing)
        {
            l.pc = v.beginPiece (l.frames, *l.ch, ctx);
            // Unfiltered pieces, those near a loop or sample end and those too wide are rendered
            // alone below, and the walk goes on to the next piece.
            if (l.pc.fast && v.filterOn && v.openLowPassPiece (l.lp, l.buf, l.wide, l.pc.n, ctx))
            {
                // The lanes mix straight into the output, with the ramp
                // mixPiece would take.
                l.lp.mix = l.out;
                // Counts the outputs the lanes have already mixed, so closeLowPassPiece mixes just
                // the rest.
                l.lp.at = 0;
                l.lp.ramp = mixRamp (l.pc.n, l.pc.env, l.pc.envStep, v.gainL, v.stepL, v.gainR, v.stepR);
                return true;
            }
            const int done = v.renderPiece (l.out, l.pc, ctx);
            l.out += done * stride;
            l.frames -= done;
            if (! v.endPiece (l.pc, done))
                break;
        }
        return false;
    };
    // Finishes the lane's open piece: its last outputs alone, and their mix.
    auto close = [&ctx, stride] (Lane& l) noexcept {
        LowPassPiece& lp = l.lp;
        interpolatePiece<float, true> (lp.buf, lp.n, lp.d, lp.base, lp.scale, lp.p, lp.step, lp.filter);
        l.v->closeLowPassPiece (lp, lp.mix, lp.buf, l.pc, ctx.stereo);
        l.out += l.pc.n * stride;
        l.frames -= l.pc.n;
        l.v->endPiece (l.pc, l.pc.n);
        l.open = false;
    };

    Lane lanes[kLanes];
    for (int k = 0; k < count; ++k)
    {
        Lane& l = lanes[k];
        l.v = voices[k];
        l.out = outs[k];
        l.frames = frames[k];
        l.ch = channels[k];
        l.open = l.v->playing && feed (l);
    }
    // Lanes without an open piece run silence that never ends.
    static constexpr float kZeros[4] {};
    float trash[kLanes][2 * kControlPeriod] {};
    LowPassLanes set;
    const bool wide = wideLanes();
    auto rest = [&] (int k) noexcept {
        // With step 0 the position stays on kZeros + 1, so the four reads, from one frame before
        // to two after, fall on the four zeros.
        LowPassPiece silence { trash[k], kControlPeriod, kZeros + 1, 0, 1.0f, 0, 0, LowPass {}, trash[k], 0, MixRamp {} };
        set.load (k, silence);
    };
    // A run works on all kLanes lanes, so the idle ones need valid pointers too.
    for (int k = 0; k < kLanes; ++k)
    {
        if (k < count && lanes[k].open)
            set.load (k, lanes[k].lp);
        else
            rest (k);
    }
    for (;;)
    {
        int live = 0, last = -1, groups = kControlPeriod / 4;
        for (int k = 0; k < count; ++k)
            if (lanes[k].open)
            {
                last = k;
                ++live;
                // The shortest open piece sets the run, so no lane passes its end: with 30 and 17
                // outputs left, four groups run and leave 14 and 1.
                groups = std::min (groups, set.n[k] / 4);
            }
        if (live == 0)
            return;
        if (live == 1)
        {
            // A voice left alone goes on as render does.
            Lane& l = lanes[last];
            // The lane's progress has to come back into lp before close finishes the piece from
            // it.
            set.store (last, l.lp);
            close (l);
            l.v->render (l.out, l.frames, *l.ch, ctx);
            return;
        }
        if (groups > 0)
        {
            if (wide)
                ctx.stereo ? set.runWide<true> (groups) : set.runWide<false> (groups);
            else
                ctx.stereo ? set.run<true> (groups) : set.run<false> (groups);
            for (int k = 0; k < kLanes; ++k)
                if (k >= count || ! lanes[k].open)
                {
                    // Idle lanes go back to the start of their trash after each run. A run makes
                    // at most kControlPeriod outputs, which is what trash holds in stereo.
                    set.mix[k] = trash[k];
                    set.at[k] = 0;
                }
        }
        // A lane with fewer than four outputs left cannot join another group, so its piece is
        // finished alone and the next one loaded. This also moves things on when groups was 0.
        for (int k = 0; k < count; ++k)
            if (lanes[k].open && set.n[k] < 4)
            {
                set.store (k, lanes[k].lp);
                close (lanes[k]);
                lanes[k].open = feed (lanes[k]);
                if (lanes[k].open)
                    set.load (k, lanes[k].lp);
                else
                    rest (k);
            }
    }
}
} // namespace sf2
