#include "synth/fm/core/Dx7Note.h"

#include "synth/fm/core/Dx7Tables.h"
#include "synth/fm/core/FmAlgorithms.h"
#include "synth/fm/core/FmLanes.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace fmcore
{
namespace
{
constexpr double kTwo32 = 4294967296.0;

// EG bias (a controller): dB at full amount and sensitivity 3.
constexpr float kEgBiasRangeDb = 48.0f;
constexpr float kEgBiasSens[4] = { 0.0f, 0.25f, 0.5f, 1.0f };

std::uint8_t byteAt (const std::uint8_t* p, int index, int maxValue) noexcept
{
    return static_cast<std::uint8_t> (std::min<int> (p[index], maxValue));
}

// Keyboard level scaling in dB (positive = quieter): keys are taken in
// groups of three from the break point, the break key and the two below it
// in group 0.
float keyScalingDb (const std::uint8_t* p, int key) noexcept
{
    // Break point 0 is A-1 (key 21), 39 is C3 (key 60).
    const int distance = key - (std::min<int> (p[voice::breakPoint], 99) + 21);
    if (distance > 0)
        return dx7::levelScalingDb (p[voice::rightCurve] & 3, std::min<int> (p[voice::rightDepth], 99), (distance + 2) / 3);
    return dx7::levelScalingDb (p[voice::leftCurve] & 3, std::min<int> (p[voice::leftDepth], 99), -distance / 3);
}

std::uint32_t incrementFor (double hz, double inverseRate) noexcept
{
    double cycles = hz * inverseRate;
    cycles -= std::floor (cycles);
    return static_cast<std::uint32_t> (static_cast<std::uint64_t> (cycles * kTwo32));
}

// phaseOffsets, with the common case first: inside half a cycle the scaled
// deviation is inside the int32 range, so one conversion gives the offset.
Words modulationOffsets (Lanes cycles) noexcept
{
    const Lanes size = (Lanes) ((Ints) cycles & 0x7FFFFFFF);
    const Ints small = size < 0.5f; // false for NaN
    if ((small[0] & small[1] & small[2] & small[3]) != 0)
        return (Words) __builtin_convertvector (cycles * kPhaseScale, Ints);
    return phaseOffsets (cycles);
}

// A guard on the loudest an operator may play (nothing sets it above full).
constexpr float kLoudestDb = -6.0f;

float gainFor (float db) noexcept { return db >= kSilentDb ? 0.0f : dbToGain (std::max (db, kLoudestDb)); }
} // namespace

Dx7Note::Dx7Note (std::shared_ptr<const TuningState> tuningState) noexcept
    : tuning (std::move (tuningState))
{
}

void Dx7Note::update (const std::uint8_t* patch, int key, int velocity) noexcept
{
    key = std::clamp (key, 0, 127);
    velocity = std::clamp (velocity, 0, 127);

    for (int op = 1; op <= kNumOperators; ++op)
    {
        const std::uint8_t* p = patch + voice::operatorBase (op);
        Operator& o = ops[op - 1];

        std::uint8_t rates[4], levels[4];
        for (int i = 0; i < 4; ++i)
        {
            rates[i] = byteAt (p, voice::egRate1 + i, 99);
            levels[i] = byteAt (p, voice::egLevel1 + i, 99);
        }

        const int outputLevel = byteAt (p, voice::outputLevel, 99);
        o.silentLevel = outputLevel == 0;

        // Output level, scaling and velocity together stop at full level.
        o.staticDb = std::max (0.0f, dx7::outputLevelDb (outputLevel) + keyScalingDb (p, key)
                                         - dx7::velocityDb (velocity, byteAt (p, voice::velocitySens, 7)));
        o.envelope.setup (levels, rates, byteAt (p, voice::rateScaling, 7), key, o.staticDb);
        o.ampModShare = dx7::ampModSensitivityShare (p[voice::ampModSens] & 3);
        o.egBiasShare = kEgBiasSens[p[voice::ampModSens] & 3];

        o.fixed = (p[voice::oscMode] & 1) != 0;
        const int coarse = byteAt (p, voice::freqCoarse, 31);
        const int fine = byteAt (p, voice::freqFine, 99);
        if (o.fixed)
            o.fixedHz = std::pow (10.0, (coarse & 3) + fine / 100.0);
        else
            o.ratio = (coarse == 0 ? 0.5 : static_cast<double> (coarse)) * (1.0 + fine / 100.0);
        o.detune = byteAt (p, voice::detune, 14);
    }

    std::uint8_t pegRates[4], pegLevels[4];
    for (int i = 0; i < 4; ++i)
    {
        pegRates[i] = byteAt (patch, voice::pitchEgRate1 + i, 99);
        pegLevels[i] = byteAt (patch, voice::pitchEgLevel1 + i, 99);
    }
    pitchEnvelope.setup (pegRates, pegLevels);

    algorithmIndex = patch[voice::algorithm] & 31;
    feedbackCycles = dx7::feedbackCycles (patch[voice::feedback] & 7);
    oscKeySync = (patch[voice::oscKeySync] & 1) != 0;
    pitchModDepth = byteAt (patch, voice::lfoPitchDepth, 99) / 99.0f;
    ampModDepth = byteAt (patch, voice::lfoAmpDepth, 99) / 99.0f;
    pitchModSemitones = dx7::pitchModSensitivitySemitones (patch[voice::pitchModSens] & 7);
    patchMask = patch[voice::operatorMask] & voice::allOperators;

    const int transpose = static_cast<int> (byteAt (patch, voice::transpose, 48)) - 24;
    keyLogFreq = tuning->keyToLogFreq (key + transpose);

    for (Operator& o : ops)
        o.detuneHz = o.fixed ? 0.0 : dx7::detuneHz (o.detune);
    carrierGain = 1.0f / static_cast<float> (std::popcount (algorithm (algorithmIndex).carriers));
    pitchesValid = false;
}

void Dx7Note::init (const std::uint8_t* patch, int key, int velocity, const Controllers& controllers) noexcept
{
    const bool wasPlaying = isPlaying();
    update (patch, key, velocity);
    activeMask = patchMask & controllers.operatorSwitches;
    for (auto& o : ops)
    {
        o.envelope.start (wasPlaying);
        if (oscKeySync)
            o.phase = Operator::kKeyOnPhase;
        if (! wasPlaying)
            o.gain = 0.0f;
    }
    if (oscKeySync)
        feedbackHistory[0] = feedbackHistory[1] = 0.0f;
    pitchEnvelope.start();
    pitchOffset = 0;
}

void Dx7Note::keyup() noexcept
{
    for (auto& o : ops)
        o.envelope.release();
    pitchEnvelope.release();
}

bool Dx7Note::isPlaying() const noexcept
{
    const std::uint8_t carriers = algorithm (algorithmIndex).carriers;
    for (int i = 0; i < kNumOperators; ++i)
    {
        const Operator& o = ops[i];
        if ((carriers & (1u << i)) == 0 || (activeMask & voice::operatorBit (i + 1)) == 0 || o.silentLevel)
            continue;
        if (! o.envelope.finishedSilent (o.staticDb) || o.gain > 0.0f)
            return true;
    }
    return false;
}

void Dx7Note::compute (std::int32_t* buffer, float lfoValue, float lfoDelay, const Controllers& controllers) noexcept
{
    Gains gains;
    prepareChunk (lfoValue, lfoDelay, controllers, gains);
    finishChunk (buffer, gains, nullptr);
}

void Dx7Note::computeGroup (Dx7Note* const* notes, std::int32_t* const* buffers, int count, float lfoValue, float lfoDelay,
                            const Controllers& controllers) noexcept
{
    count = std::clamp (count, 0, kMaxGroup);
    Gains gains[kMaxGroup];
    for (int k = 0; k < count; ++k)
        notes[k]->prepareChunk (lfoValue, lfoDelay, controllers, gains[k]);

    // The operator a note feeds back into, when nothing else modulates it,
    // depends only on that note: the notes' loops run side by side, each lane
    // with its note's arithmetic.
    int lanes[kMaxGroup], used = 0;
    for (int k = 0; k < count; ++k)
        if (notes[k]->feedbackRunsAlone (gains[k]))
            lanes[used++] = k;
    alignas (16) float feedbackOutputs[kMaxGroup][kChunk];
    const float* rendered[kMaxGroup] {};
    if (used >= 2)
    {
        Dx7Note* laneNotes[kMaxGroup] {};
        const Gains* laneGains[kMaxGroup] {};
        float* laneOutputs[kMaxGroup] {};
        for (int n = 0; n < used; ++n)
        {
            laneNotes[n] = notes[lanes[n]];
            laneGains[n] = &gains[lanes[n]];
            laneOutputs[n] = feedbackOutputs[lanes[n]];
            rendered[lanes[n]] = feedbackOutputs[lanes[n]];
        }
        renderFeedbackSideBySide (laneNotes, laneGains, laneOutputs, used);
    }

    // Loops across operators (a chain fed back from its last operator) run
    // side by side too, the notes of one algorithm together.
    ChainOutput chainOutputs[kMaxGroup];
    const ChainOutput* chains[kMaxGroup] {};
    used = 0;
    for (int k = 0; k < count; ++k)
        if (notes[k]->chainRunsSideBySide() && (used == 0 || notes[k]->algorithmIndex == notes[lanes[0]]->algorithmIndex))
            lanes[used++] = k;
    if (used >= 2)
    {
        Dx7Note* laneNotes[kMaxGroup] {};
        const Gains* laneGains[kMaxGroup] {};
        ChainOutput* laneOutputs[kMaxGroup] {};
        for (int n = 0; n < used; ++n)
        {
            laneNotes[n] = notes[lanes[n]];
            laneGains[n] = &gains[lanes[n]];
            laneOutputs[n] = &chainOutputs[lanes[n]];
            chains[lanes[n]] = &chainOutputs[lanes[n]];
        }
        renderChainsSideBySide (laneNotes, laneGains, laneOutputs, used);
    }
    for (int k = 0; k < count; ++k)
        notes[k]->finishChunk (buffers[k], gains[k], rendered[k], chains[k]);
}

bool Dx7Note::chainRunsSideBySide() const noexcept
{
    const Algorithm& alg = algorithm (algorithmIndex);
    return ! plainRender && feedbackCycles > 0.0f && alg.feedbackSource != alg.feedbackTarget && isChainLoop (alg);
}

void Dx7Note::renderChainsSideBySide (Dx7Note* const* notes, const Gains* const* gains, ChainOutput* const* outputs, int count) noexcept
{
    // renderChainLoop on four lanes, one note each, every lane that loop's
    // arithmetic in its order. The notes share one algorithm; lanes past
    // count repeat lane 0 and are never stored.
    const SineTable& sine = SineTable::get();
    const Algorithm& alg = algorithm (notes[0]->algorithmIndex);
    constexpr float kStep = 1.0f / kChunk;
    const int source = alg.feedbackSource - 1;
    const int target = alg.feedbackTarget - 1;
    constexpr float kModulationScale = kModulationCycles * kPhaseScale;
    Words phase[kNumOperators], increment[kNumOperators];
    Lanes g0[kNumOperators], dg[kNumOperators];
    Lanes fb, y1, y2;
    for (int n = 0; n < 4; ++n)
    {
        const int k = n < count ? n : 0;
        const Dx7Note& note = *notes[k];
        for (int i = source; i <= target; ++i)
        {
            phase[i][n] = note.ops[i].phase;
            increment[i][n] = note.ops[i].increment;
            g0[i][n] = gains[k]->start[i];
            dg[i][n] = gains[k]->end[i] - gains[k]->start[i];
        }
        fb[n] = note.feedbackCycles * 0.5f * kPhaseScale;
        y1[n] = note.feedbackHistory[0];
        y2[n] = note.feedbackHistory[1];
    }

    alignas (16) float out[kNumOperators][kChunk][4];
    alignas (16) float mix[kChunk][4];
    for (int s = 0; s < kChunk; ++s)
    {
        const float t = static_cast<float> (s + 1) * kStep;
        Lanes offset = (y1 + y2) * fb;
        Lanes y = {};
        Lanes m = {};
        for (int i = target; i >= source; --i)
        {
            const Lanes gain = g0[i] + dg[i] * t;
            const Lanes v = sine.lookup (phase[i] + phaseUnits (offset)) * gain;
            y = (Lanes) ((Ints) v & ~(gain == 0.0f));
            phase[i] += increment[i];
            std::memcpy (out[i][s], &y, sizeof y);
            if ((alg.carriers & (1u << i)) != 0)
                m += y;
            offset = y * kModulationScale;
        }
        std::memcpy (mix[s], &m, sizeof m);
        y2 = y1;
        y1 = y;
    }

    for (int n = 0; n < count; ++n)
    {
        Dx7Note& note = *notes[n];
        ChainOutput& o = *outputs[n];
        o.sounding = 0;
        for (int i = source; i <= target; ++i)
        {
            for (int s = 0; s < kChunk; ++s)
                o.outputs[i][s] = out[i][s][n];
            note.ops[i].phase = phase[i][n];
            if (gains[n]->start[i] != 0.0f || gains[n]->end[i] != 0.0f)
                o.sounding |= 1u << i;
        }
        for (int s = 0; s < kChunk; ++s)
            o.mix[s] = mix[s][n];
        note.feedbackHistory[0] = y1[n];
        note.feedbackHistory[1] = y2[n];
    }
}

bool Dx7Note::feedbackRunsAlone (const Gains& gains) const noexcept
{
    const Algorithm& alg = algorithm (algorithmIndex);
    const int target = alg.feedbackTarget - 1;
    return ! plainRender && feedbackCycles > 0.0f && alg.feedbackSource == alg.feedbackTarget && alg.modulators[target] == 0
           && (gains.start[target] != 0.0f || gains.end[target] != 0.0f);
}

void Dx7Note::renderFeedbackSideBySide (Dx7Note* const* notes, const Gains* const* gains, float* const* outputs, int count) noexcept
{
    // Lanes past count repeat lane 0 and are never stored.
    const SineTable& sine = SineTable::get();
    constexpr float kStep = 1.0f / kChunk;
    Words phase, increment;
    Lanes g0, dg, fb, y1, y2;
    int targets[4];
    for (int n = 0; n < 4; ++n)
    {
        const int k = n < count ? n : 0;
        const Dx7Note& note = *notes[k];
        const int target = algorithm (note.algorithmIndex).feedbackTarget - 1;
        targets[n] = target;
        phase[n] = note.ops[target].phase;
        increment[n] = note.ops[target].increment;
        g0[n] = gains[k]->start[target];
        dg[n] = (gains[k]->end[target] - g0[n]) * kStep;
        fb[n] = note.feedbackCycles * 0.5f * kPhaseScale;
        y1[n] = note.feedbackHistory[0];
        y2[n] = note.feedbackHistory[1];
    }
    Lanes at = { 1.0f, 1.0f, 1.0f, 1.0f };
    alignas (16) float out[kChunk][4];
    for (int s = 0; s < kChunk; ++s)
    {
        const Lanes offset = (y1 + y2) * fb;
        const Lanes y = sine.lookup (phase + phaseUnits (offset)) * (g0 + dg * at);
        phase += increment;
        y2 = y1;
        y1 = y;
        std::memcpy (out[s], &y, sizeof y);
        at += 1.0f;
    }
    for (int n = 0; n < count; ++n)
    {
        Dx7Note& note = *notes[n];
        for (int s = 0; s < kChunk; ++s)
            outputs[n][s] = out[s][n];
        note.ops[targets[n]].phase = phase[n];
        note.feedbackHistory[0] = y1[n];
        note.feedbackHistory[1] = y2[n];
    }
}

void Dx7Note::prepareChunk (float lfoValue, float lfoDelay, const Controllers& controllers, Gains& gains) noexcept
{
    float (&gainStart)[kNumOperators] = gains.start;
    float (&gainEnd)[kNumOperators] = gains.end;
    const double inverseRate = tuning->inverseSampleRate();
    const double chunkSeconds = kChunk * inverseRate;
    activeMask = patchMask & controllers.operatorSwitches;

    // Pitch: envelope, bend and LFO in semitones, plus the note's offset.
    pitchEnvelope.advance (chunkSeconds);
    const float lfoBipolar = (lfoValue * 2.0f - 1.0f) * lfoDelay;
    const float vibrato = pitchModSemitones * std::min (1.0f, pitchModDepth + controllers.pitchMod) * lfoBipolar;
    const double semitones = static_cast<double> (pitchEnvelope.semitones()) + controllers.bendSemitones() + vibrato;
    const double modOctaves = semitones / 12.0 + pitchOffset / kLogFreqPerOctave;
    const double keyOctaves = keyLogFreq / kLogFreqPerOctave;

    // Amplitude loss is greatest at the bottom of the wave (where the pitch
    // swings lowest); its depth in dB follows the depth byte's curve.
    const float ampDepth = std::min (1.0f, ampModDepth + controllers.ampMod) * 99.0f;
    const float tremoloDb = dx7::ampModDepthDb (ampDepth, 3) * (1.0f - lfoValue) * lfoDelay;
    const float egBiasDb = controllers.egBias * kEgBiasRangeDb;

    // The operators' frequencies follow only these (and the voice record,
    // whose update clears pitchesValid): a steady pitch keeps them.
    const bool samePitch = ! plainRender && pitchesValid && modOctaves == lastModOctaves && keyOctaves == lastKeyOctaves && inverseRate == lastInverseRate;
    pitchesValid = true;
    lastModOctaves = modOctaves;
    lastKeyOctaves = keyOctaves;
    lastInverseRate = inverseRate;

    const double keyHz = samePitch ? 0.0 : TuningState::kReferenceHz * std::exp2 (keyOctaves + modOctaves);
    for (int i = 0; i < kNumOperators; ++i)
    {
        Operator& o = ops[i];
        // A fixed-frequency operator ignores the key, every pitch modulation
        // (envelope, bend, LFO, the note's offset) and detune.
        if (! samePitch)
        {
            o.hz = o.fixed ? o.fixedHz : o.ratio * (keyHz + o.detuneHz);
            o.increment = incrementFor (o.hz, inverseRate);
        }

        o.envelope.advance (chunkSeconds);
        gainStart[i] = o.gain;
        if (o.silentLevel || (activeMask & voice::operatorBit (i + 1)) == 0)
            o.gain = 0.0f;
        else
        {
            const float ampDb = o.ampModShare * tremoloDb + o.egBiasShare * egBiasDb;
            o.gain = gainFor (o.staticDb + o.envelope.db() + ampDb);
        }
        gainEnd[i] = o.gain;
    }
}

void Dx7Note::finishChunk (std::int32_t* buffer, const Gains& gains, const float* feedbackOutput, const ChainOutput* chain) noexcept
{
    alignas (16) float mix[kChunk] {};
    const Algorithm& alg = algorithm (algorithmIndex);
    if (plainRender || (alg.feedbackSource != alg.feedbackTarget && feedbackCycles > 0.0f && ! isChainLoop (alg)))
        renderPerSample (gains.start, gains.end, mix);
    else
        renderBlock (gains.start, gains.end, mix, feedbackOutput, chain);

    // The carriers share the output: their sum is divided by their number, so
    // every algorithm peaks at the same level.
    const float carrierScale = carrierGain * static_cast<float> (kCarrierFullScale);
    for (int s = 0; s < kChunk; s += 4)
        addSaturating (buffer + s, loadLanes (mix + s) * carrierScale);
}

void Dx7Note::renderBlock (const float (&gainStart)[kNumOperators], const float (&gainEnd)[kNumOperators], float* mix,
                           const float* feedbackOutput, const ChainOutput* chain) noexcept
{
    const SineTable& sine = SineTable::get();
    const Algorithm& alg = algorithm (algorithmIndex);
    constexpr float kStep = 1.0f / kChunk;
    alignas (16) float outputs[kNumOperators][kChunk];
    alignas (16) float summed[kChunk];
    unsigned sounding = 0; // operators with outputs this chunk; the others are all zero

    // A feedback loop across operators runs a sample at a time, but only the
    // operators of the loop: the ones below its source never reach it.
    int top = kNumOperators - 1;
    if (chain != nullptr)
    {
        // Rendered beside other notes' loops; phases and history are moved on.
        for (int i = alg.feedbackSource - 1; i < alg.feedbackTarget; ++i)
            std::copy (chain->outputs[i], chain->outputs[i] + kChunk, outputs[i]);
        std::copy (chain->mix, chain->mix + kChunk, mix);
        sounding = chain->sounding;
        top = alg.feedbackSource - 2;
    }
    else if (alg.feedbackSource != alg.feedbackTarget && feedbackCycles > 0.0f)
    {
        sounding = renderChainLoop (gainStart, gainEnd, outputs, mix);
        top = alg.feedbackSource - 2;
    }

    for (int i = top; i >= 0; --i)
    {
        Operator& o = ops[i];
        float* out = outputs[i];
        const float g0 = gainStart[i];
        const float dg = (gainEnd[i] - g0) * kStep;
        const bool feedsBack = feedbackCycles > 0.0f && alg.feedbackTarget == i + 1;

        if (g0 == 0.0f && gainEnd[i] == 0.0f)
        {
            o.phase += o.increment * static_cast<std::uint32_t> (kChunk);
            if (feedsBack)
                feedbackHistory[0] = feedbackHistory[1] = 0.0f;
            continue;
        }
        sounding |= 1u << i;

        // Silent modulators add only zeros, and the sign of a zero sum never
        // reaches the output (the phase offset of either zero is 0), so they
        // are left out; one modulator is read in place.
        const float* modulation = nullptr;
        if (const unsigned mods = alg.modulators[i] & sounding; mods != 0)
        {
            int j = std::countr_zero (mods);
            modulation = outputs[j];
            if ((mods >> (j + 1)) != 0)
            {
                std::copy (outputs[j], outputs[j] + kChunk, summed);
                for (++j; j < kNumOperators; ++j)
                    if ((mods & (1u << j)) != 0)
                        for (int s = 0; s < kChunk; ++s)
                            summed[s] += outputs[j][s];
                modulation = summed;
            }
        }

        std::uint32_t phase = o.phase;
        const std::uint32_t increment = o.increment;
        if (feedsBack && feedbackOutput != nullptr)
        {
            // Rendered beside other notes' loops; phase and history are moved on.
            std::copy (feedbackOutput, feedbackOutput + kChunk, out);
            phase = o.phase;
        }
        else if (feedsBack)
        {
            // The loop's latency is the recurrence, so the scale to phase
            // units (2^32, a power of two: exact) is folded into the
            // constants instead of following the sum.
            float y1 = feedbackHistory[0], y2 = feedbackHistory[1];
            const float fb = feedbackCycles * 0.5f * kPhaseScale;
            constexpr float kModulationScale = kModulationCycles * kPhaseScale;
            for (int s = 0; s < kChunk; ++s)
            {
                const float feedback = (y1 + y2) * fb;
                const float offset = modulation != nullptr ? modulation[s] * kModulationScale + feedback : feedback;
                const float y = sine.lookup (phase + static_cast<std::uint32_t> (static_cast<std::int64_t> (offset)))
                                * (g0 + dg * static_cast<float> (s + 1));
                phase += increment;
                y2 = y1;
                y1 = y;
                out[s] = y;
            }
            feedbackHistory[0] = y1;
            feedbackHistory[1] = y2;
        }
        else
        {
            // Four samples at a time: phases p + k x increment, the same
            // integers as stepping k times.
            Words at = { phase, phase + increment, phase + 2 * increment, phase + 3 * increment };
            const std::uint32_t step = increment * 4u;
            Lanes n = { 1.0f, 2.0f, 3.0f, 4.0f };
            for (int s = 0; s < kChunk; s += 4)
            {
                const Words read = modulation != nullptr ? at + modulationOffsets (loadLanes (modulation + s) * kModulationCycles) : at;
                const Lanes y = sine.lookup (read) * (g0 + dg * n);
                std::memcpy (out + s, &y, sizeof y);
                at += step;
                n += 4.0f;
            }
            phase += increment * static_cast<std::uint32_t> (kChunk);
        }
        o.phase = phase;

        if ((alg.carriers & (1u << i)) != 0)
            for (int s = 0; s < kChunk; ++s)
                mix[s] += out[s];
    }
}

bool Dx7Note::isChainLoop (const Algorithm& alg) noexcept
{
    const int source = alg.feedbackSource - 1, target = alg.feedbackTarget - 1;
    if (source >= target || target != kNumOperators - 1 || alg.modulators[target] != 0)
        return false;
    for (int i = source; i < target; ++i)
        if (alg.modulators[i] != 1u << (i + 1))
            return false;
    return true;
}

unsigned Dx7Note::renderChainLoop (const float (&gainStart)[kNumOperators], const float (&gainEnd)[kNumOperators],
                                   float (&outputs)[kNumOperators][kChunk], float* mix) noexcept
{
    // The loop is a chain: the target (fed back, nothing else modulating it)
    // drives the next operator down, and so on to the source. Each step is
    // the per-sample renderer's arithmetic; the 2^32 phase scale is folded
    // into the constants (a power of two, exact, as in the block loop).
    const SineTable& sine = SineTable::get();
    const Algorithm& alg = algorithm (algorithmIndex);
    constexpr float kStep = 1.0f / kChunk;
    const int source = alg.feedbackSource - 1;
    const int target = alg.feedbackTarget - 1;
    const float fb = feedbackCycles * 0.5f * kPhaseScale;
    constexpr float kModulationScale = kModulationCycles * kPhaseScale;
    float y1 = feedbackHistory[0], y2 = feedbackHistory[1];
    unsigned sounding = 0;

    std::uint32_t phase[kNumOperators], increment[kNumOperators];
    bool carrier[kNumOperators];
    float g0[kNumOperators], dg[kNumOperators];
    for (int i = source; i <= target; ++i)
    {
        phase[i] = ops[i].phase;
        increment[i] = ops[i].increment;
        carrier[i] = (alg.carriers & (1u << i)) != 0;
        g0[i] = gainStart[i];
        dg[i] = gainEnd[i] - gainStart[i];
        if (gainStart[i] != 0.0f || gainEnd[i] != 0.0f)
            sounding |= 1u << i;
    }

    for (int s = 0; s < kChunk; ++s)
    {
        const float t = static_cast<float> (s + 1) * kStep;
        float offset = (y1 + y2) * fb;
        float y = 0.0f;
        for (int i = target; i >= source; --i)
        {
            const float gain = g0[i] + dg[i] * t;
            y = gain == 0.0f ? 0.0f : sine.lookup (phase[i] + static_cast<std::uint32_t> (static_cast<std::int64_t> (offset))) * gain;
            phase[i] += increment[i];
            outputs[i][s] = y;
            if (carrier[i])
                mix[s] += y;
            offset = y * kModulationScale;
        }
        y2 = y1;
        y1 = y;
    }
    for (int i = source; i <= target; ++i)
        ops[i].phase = phase[i];
    feedbackHistory[0] = y1;
    feedbackHistory[1] = y2;
    return sounding;
}

void Dx7Note::renderPerSample (const float (&gainStart)[kNumOperators], const float (&gainEnd)[kNumOperators], float* mix) noexcept
{
    // Feedback loops spanning several operators: every operator advances one
    // sample at a time so the loop sees the previous samples of its source.
    const SineTable& sine = SineTable::get();
    const Algorithm& alg = algorithm (algorithmIndex);
    constexpr float kStep = 1.0f / kChunk;
    const int source = alg.feedbackSource - 1;
    const int target = alg.feedbackTarget - 1;
    const float fb = feedbackCycles * 0.5f;
    float y1 = feedbackHistory[0], y2 = feedbackHistory[1];

    for (int s = 0; s < kChunk; ++s)
    {
        float current[kNumOperators] {};
        const float t = static_cast<float> (s + 1) * kStep;
        for (int i = kNumOperators - 1; i >= 0; --i)
        {
            Operator& o = ops[i];
            float cycles = 0.0f;
            const std::uint8_t mods = alg.modulators[i];
            for (int j = i + 1; j < kNumOperators; ++j)
                if ((mods & (1u << j)) != 0)
                    cycles += current[j];
            cycles *= kModulationCycles;
            if (i == target)
                cycles += (y1 + y2) * fb;
            const float gain = gainStart[i] + (gainEnd[i] - gainStart[i]) * t;
            current[i] = gain == 0.0f ? 0.0f : sine.lookup (o.phase + phaseOffset (cycles)) * gain;
            o.phase += o.increment;
            if ((alg.carriers & (1u << i)) != 0)
                mix[s] += current[i];
        }
        y2 = y1;
        y1 = current[source];
    }
    feedbackHistory[0] = y1;
    feedbackHistory[1] = y2;
}
} // namespace fmcore
