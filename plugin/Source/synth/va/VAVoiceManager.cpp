/*
 * Turns note events into voices and adds their stereo mix to the caller's buffers. A note-on picks
 * a voice by mode and either triggers it afresh or glides it; a note-off starts a release or, in
 * Mono, returns to a note still held. processBlock takes the sounding voices through short control
 * steps: modulation and pitch, envelope gains, oscillators, filter, sum. A voice frees itself
 * there once its amplitude envelope is done. Setters keep a master copy and push it to active
 * voices, while idle ones receive it in triggerVoice. Until init has run, notes and blocks are
 * ignored.
 */
#include "synth/va/VAVoiceManager.h"

#include "synth/va/Lanes.h"
#include "synth/va/VAMath.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace
{
constexpr float quarterPi = 0.785398163397448309615660845819875721f;

// NaN fails the first comparison and infinity the second, so only positive finite rates pass.
bool isUsableRate (double rate) noexcept { return rate > 0.0 && std::isfinite (rate); }
} // namespace

VAVoiceManager::VAVoiceManager()
{
    // Brings the global LFOs in line with the default modParams, so they are configured even if
    // setModulationParams is never called.
    for (int j = 0; j < 4; ++j)
        VA::configureLfo (globalLfos[j], modParams.lfos[j]);
}

// Replaces the wavetables that the voices read and takes no lock, so it must not overlap with
// processBlock or a note-on. An unusable rate falls back to 44100 instead of failing.
void VAVoiceManager::init (double newSampleRate)
{
    if (! isUsableRate (newSampleRate))
        newSampleRate = 44100.0;
    sampleRate = newSampleRate;
    // Share of the remaining pitch distance that applyControl covers per call. It gives a 1.5 ms
    // time constant when calls come 32 samples apart: at 48000 Hz the exponent is -32/72 = -0.444,
    // so each call closes about 36% of the gap. It depends on the rate and has to be recomputed
    // with it.
    pitchSmoothing = 1.0 - std::exp (-32.0 / (0.0015 * sampleRate));

    // The bank builds its new tables before releasing the old ones; every
    // voice then takes fresh pointers, so none keeps reading released tables.
    wavetableBank.init (sampleRate);
    for (auto& v : voices)
    {
        v.oscSection.setSampleRate (sampleRate);
        v.oscSection.setWavetableBank (&wavetableBank);
        v.oscSection.rebindWavetables();
        v.filterSection.setSampleRate (sampleRate);
        v.modState.init (sampleRate);
    }
    for (auto& lfo : globalLfos)
        lfo.setSampleRate (sampleRate);
    // Set last, because noteOnInternal and processBlock take this flag to mean that every voice
    // has its tables and rate.
    prepared = true;
}

//==============================================================================
void VAVoiceManager::noteOnInternal (int key, int velocity, double frequencyHz) noexcept
{
    if (! prepared)
        return;
    switch (voiceMode)
    {
        case VAVoiceMode::Poly: noteOnPoly (key, velocity, frequencyHz); break;
        case VAVoiceMode::Mono: noteOnMono (key, velocity, frequencyHz); break;
        case VAVoiceMode::Unison: noteOnUnison (key, velocity, frequencyHz); break;
        default: break;
    }
}

// Chooses a voice in order of how little its loss is heard: an idle one, the oldest already
// releasing, one on the same key, then the oldest of all. The last search accepts every voice, so
// the result is always a valid index. The caller can tell a stolen voice by its active flag still
// being set.
int VAVoiceManager::findFreeVoice (int key) const noexcept
{
    for (int i = 0; i < NUM_VOICES; ++i)
        if (! voices[i].active)
            return i;

    // age is the noteCounter value at the trigger, so the smallest is the oldest. startGlide does
    // not renew it: a voice that glided to a new note still counts from its first one.
    auto oldestOf = [this] (auto&& eligible)
    {
        int best = -1;
        for (int i = 0; i < NUM_VOICES; ++i)
            if (eligible (voices[i]) && (best < 0 || voices[i].age < voices[best].age))
                best = i;
        return best;
    };

    if (const int releasing = oldestOf ([] (const Voice& v) { return v.modState.envelopes[0].isReleasingOrDone(); }); releasing >= 0)
        return releasing;
    for (int i = 0; i < NUM_VOICES; ++i)
        if (voices[i].key == key)
            return i;
    return oldestOf ([] (const Voice&) { return true; });
}

void VAVoiceManager::noteOnPoly (int key, int velocity, double frequencyHz) noexcept
{
    const int index = findFreeVoice (key);
    Voice& v = voices[index];
    if (! v.active)
    {
        triggerVoice (v, key, velocity, frequencyHz);
        return;
    }
    // Reached only when a sounding voice was taken over; an idle one has no pitch to glide from.
    // Legato additionally asks that the voice was already playing this same key.
    const bool glide = glideMode == VAGlideMode::Always || (glideMode == VAGlideMode::Legato && v.key == key);
    if (glide)
        startGlide (v, key, velocity, frequencyHz);
    else
        triggerVoice (v, key, velocity, frequencyHz);
}

// Plays everything on voice 0 and keeps the held keys in order of arrival, newest last, so that
// noteOff can fall back to the previous one. A full list drops the new entry, but the note still
// sounds.
void VAVoiceManager::noteOnMono (int key, int velocity, double frequencyHz) noexcept
{
    if (heldCount >= 0 && heldCount < MAX_HELD_NOTES)
        heldNotes[heldCount++] = { key, velocity, frequencyHz };

    Voice& v = voices[0];
    if (v.active && glideMode != VAGlideMode::Off)
    {
        startGlide (v, key, velocity, frequencyHz);
        // startGlide leaves the gain alone, so the new note's velocity is applied here with the
        // same square law as in triggerVoice.
        const float vel = static_cast<float> (velocity) / 127.0f;
        v.velocityGain = vel * vel;
    }
    else
    {
        triggerVoice (v, key, velocity, frequencyHz);
    }
}

void VAVoiceManager::noteOnUnison (int key, int velocity, double frequencyHz) noexcept
{
    for (auto& v : voices)
        if (v.active)
            v.modState.noteOff();
    // Every voice gets the same note. As each triggerVoice call advances noteCounter, the voices
    // still differ in age and in the last argument passed to modState.noteOn.
    for (auto& v : voices)
        triggerVoice (v, key, velocity, frequencyHz);
}

// Retunes a sounding voice without restarting its envelopes, oscillators or filter.
// currentFrequency is deliberately left as it is: it is the starting point from which beginVoice
// moves toward the target.
void VAVoiceManager::startGlide (Voice& v, int key, int velocity, double frequencyHz) noexcept
{
    v.key = key;
    v.velocity = velocity;
    v.gliding = true;
    v.centsOffset = 0.0;
    v.noteFrequency = frequencyHz;
    v.targetFrequency = frequencyHz;
    calculateGlideRate (v);
}

void VAVoiceManager::calculateGlideRate (Voice& v) noexcept
{
    // Written as a negated comparison so that a NaN time also lands here and jumps straight to the
    // target. It also keeps the division below away from zero.
    if (! (glideTime > 0.001f))
    {
        v.gliding = false;
        v.currentFrequency = v.targetFrequency;
        return;
    }
    // The remaining distance falls to 1/1000 after glideTime.
    v.glideCoefficient = 1.0 - std::exp (-6.9078 / (static_cast<double> (glideTime) * sampleRate));
}

// In Mono the key leaves the held list first, and voice 0 is released only when the list is empty.
// Example: hold 60, then 64; releasing 64 moves the voice back to 60 with its envelopes running
// on, and releasing 60 then empties the list and falls through to the release loop.
void VAVoiceManager::noteOff (int key, int) noexcept
{
    if (voiceMode == VAVoiceMode::Mono && heldCount > 0)
    {
        // Searches from the newest entry and removes just one, so a key listed twice needs two
        // note-offs. The entries after it move down to keep the order of arrival.
        for (int i = std::min<int> (heldCount, MAX_HELD_NOTES) - 1; i >= 0; --i)
        {
            if (heldNotes[i].key == key)
            {
                for (int j = i; j + 1 < heldCount; ++j)
                    heldNotes[j] = heldNotes[j + 1];
                --heldCount;
                break;
            }
        }
        if (heldCount > 0)
        {
            Voice& v = voices[0];
            if (v.active)
            {
                const HeldNote& top = heldNotes[std::min<int> (heldCount, MAX_HELD_NOTES) - 1];
                v.key = top.key;
                v.noteFrequency = top.frequency;
                v.targetFrequency = top.frequency;
                if (glideMode != VAGlideMode::Off)
                {
                    v.gliding = true;
                    calculateGlideRate (v);
                }
                else
                {
                    v.gliding = false;
                    v.currentFrequency = v.targetFrequency;
                }
            }
            // Another key is still held, so the release below must not run.
            return;
        }
    }

    for (auto& v : voices)
        if (v.active && v.key == key)
            v.modState.noteOff();
}

// Starts a voice from a clean state, whatever it played before. Idle voices are skipped by the
// parameter setters, so rate, tables and all parameters are handed over again here.
void VAVoiceManager::triggerVoice (Voice& v, int key, int velocity, double frequencyHz) noexcept
{
    v.active = true;
    v.key = key;
    v.velocity = velocity;
    v.age = noteCounter++;
    // The note begins this many samples into the coming audio; beginVoice counts it down. Negative
    // offsets mean no delay.
    v.startDelay = std::max<std::int32_t> (0, pendingStartOffset);
    v.noteFrequency = v.currentFrequency = v.targetFrequency = frequencyHz;
    v.centsOffset = 0.0;
    v.gliding = false;

    v.oscSection.setSampleRate (sampleRate);
    v.oscSection.setWavetableBank (&wavetableBank);
    v.oscSection.setParams (oscParams);
    v.oscSection.setFrequency (frequencyHz);
    v.oscSection.reset();
    // Both start at the note itself, so the smoothing in applyControl does not slide in from the
    // pitch of the voice's previous note.
    v.smoothedFrequency = v.appliedFrequency = frequencyHz;

    v.filterSection.setSampleRate (sampleRate);
    v.filterSection.setParams (filterParams);
    // Has to follow setParams, which stores the base cutoffs that key tracking and velocity scale.
    v.filterSection.applyModulation (key, velocity);
    v.filterSection.reset();

    VA::configureVoiceModulation (v.modState, modParams, sampleRate);
    v.modState.noteOn (key, velocity, static_cast<std::uint32_t> (noteCounter));
    v.modState.modWheel = modWheel;
    v.modState.aftertouch = aftertouch;

    // cos and sin of a quarter pi, the centre position. Clearing panKnown makes the first
    // applyControl work the gains out from the actual pan value.
    v.panLeft = v.panRight = 0.70710677f;
    v.panKnown = false;
    v.amplitudeGain = 1.0f;
    const float vel = static_cast<float> (velocity) / 127.0f;
    // Square law: velocity 64 gives (64/127)^2 = 0.254, about 12 dB below full velocity.
    v.velocityGain = vel * vel;
}

//==============================================================================
void VAVoiceManager::setOscParams (const VA::OscParams& params) noexcept
{
    oscParams = params;
    for (auto& v : voices)
    {
        if (! v.active)
            continue;
        v.oscSection.setParams (oscParams);
        v.oscSection.setFrequency (v.oscSection.getFrequency());
    }
}

void VAVoiceManager::setFilterParams (const VA::FilterParams& params) noexcept
{
    filterParams = params;
    for (auto& v : voices)
    {
        if (! v.active)
            continue;
        // setParams puts the plain cutoffs back, so each voice's own key and velocity scaling must
        // be applied again after it.
        v.filterSection.setParams (filterParams);
        v.filterSection.applyModulation (v.key, v.velocity);
    }
}

void VAVoiceManager::setModulationParams (const VA::ModulationParams& params) noexcept
{
    modParams = params;
    for (int j = 0; j < 4; ++j)
        VA::configureLfo (globalLfos[j], modParams.lfos[j]);
    for (auto& v : voices)
        if (v.active)
            VA::configureVoiceModulation (v.modState, modParams, sampleRate);
    // Envelope 0 is held in two places, here and in modParams. This method and setMasterADSR each
    // update both, so that neither copy goes stale.
    const auto& amp = modParams.envelopes[0];
    masterAdsr[0] = amp.attack;
    masterAdsr[1] = amp.decay;
    masterAdsr[2] = amp.sustain;
    masterAdsr[3] = amp.release;
}

void VAVoiceManager::setMasterADSR (float attack, float decay, float sustain, float release) noexcept
{
    masterAdsr[0] = attack;
    masterAdsr[1] = decay;
    masterAdsr[2] = sustain;
    masterAdsr[3] = release;
    auto& amp = modParams.envelopes[0];
    amp.attack = attack;
    amp.decay = decay;
    amp.sustain = sustain;
    amp.release = release;
    for (auto& v : voices)
        if (v.active)
            v.modState.envelopes[0].configure (attack, decay, sustain, release);
}

void VAVoiceManager::setModWheel (float value) noexcept
{
    // The self-comparison is false only for NaN, which becomes 0 and cannot reach the modulation
    // of the voices.
    modWheel = value == value ? std::min (value, 1.0f) : 0.0f;
    for (auto& v : voices)
        if (v.active)
            v.modState.modWheel = modWheel;
}

// Silences every voice at once, with no release phase, and forgets the held Mono notes. Parameters
// stay.
void VAVoiceManager::resetAllVoices() noexcept
{
    for (auto& v : voices)
    {
        v.active = false;
        v.gliding = false;
        v.startDelay = 0;
        v.oscSection.reset();
        v.filterSection.reset();
    }
    heldCount = 0;
}

void VAVoiceManager::restart() noexcept
{
    resetAllVoices();
    for (auto& v : voices)
        v.oscSection.restart();
    for (auto& lfo : globalLfos)
        lfo.restart();
    // Starting the count over makes the ages, and the numbers passed to modState.noteOn, repeat
    // exactly as after construction.
    noteCounter = 0;
    lastActiveCount = 0;
    voiceGain = 1.0f;
}

int VAVoiceManager::getActiveVoiceCount() const noexcept
{
    int count = 0;
    for (const auto& v : voices)
        count += v.active ? 1 : 0;
    return count;
}

//==============================================================================
void VAVoiceManager::processBlock (float* left, float* right, int numSamples) noexcept
{
    if (! prepared || left == nullptr || right == nullptr)
        return;

    // Each global LFO yields one value per block, shared by all voices and control steps. They
    // advance before the check for an empty block and regardless of sounding voices, so their
    // phase does not depend on the notes played.
    VA::GlobalLfoValues globals;
    for (int j = 0; j < 4; ++j)
    {
        globals.global[j] = modParams.lfos[j].global;
        if (globals.global[j])
            globals.values[j] = numSamples >= 1 ? globalLfos[j].advanceBy (numSamples) : globalLfos[j].process();
    }
    if (numSamples <= 0)
        return;
    activeSlots = modMatrix.findActive();

    // 1/sqrt(voices) keeps the sum level; the change is ramped across the
    // block so sounding voices do not step when a note starts or ends.
    const int count = getActiveVoiceCount();
    const float target = count > 1 ? 1.0f / std::sqrt (static_cast<float> (count)) : 1.0f;
    // With nothing sounding in the previous block there is no level to ramp from, so the gain
    // starts at its target.
    const float start = lastActiveCount > 0 ? voiceGain : target;
    const float step = (target - start) / static_cast<float> (numSamples);

    // Each voice adds to the outputs after the voices before it, whichever
    // way it renders, so every output sample sums in the same order.
    constexpr int groupSize = NUM_VOICES;
    Voice* group[groupSize];
    int grouped = 0;
    for (auto& v : voices)
    {
        if (! v.active)
            continue;
        const int first = beginVoice (v, numSamples);
        if (first < 0)
            continue;
        // A voice that starts inside the block cannot share the group's step boundaries. The group
        // collected so far is rendered before it to keep the order of summing: with voices 0 to 3
        // and voice 2 delayed, the order is 0 and 1 together, then 2, then 3.
        if (first > 0 || ! renderSideBySide)
        {
            renderGroup (group, grouped, left, right, numSamples, globals, start, step);
            grouped = 0;
            renderVoice (v, first, left, right, numSamples, globals, start, step);
            continue;
        }
        group[grouped++] = &v;
        if (grouped == groupSize)
        {
            renderGroup (group, grouped, left, right, numSamples, globals, start, step);
            grouped = 0;
        }
    }
    renderGroup (group, grouped, left, right, numSamples, globals, start, step);

    voiceGain = target;
    lastActiveCount = count;

    // Keeps a mono copy of the output in a ring. It reads the finished buffers, so whatever they
    // held before the voices were added is included.
    for (int i = 0; i < numSamples; ++i)
        scope[(scopeWriteIndex + static_cast<std::uint32_t> (i)) % SCOPE_SIZE] = (left[i] + right[i]) * 0.5f;
    scopeWriteIndex += static_cast<std::uint32_t> (numSamples);
}

// Runs once per control step and brings pan, level, filter and pitch up to date before any sample
// of the step is made. The matrix must be evaluated first, since everything below reads its
// outputs.
void VAVoiceManager::applyControl (Voice& v, const VA::GlobalLfoValues& globals) noexcept
{
    modMatrix.evaluate (v.modState, globals, activeSlots);
    const auto& out = v.modState.outputs;

    const float p = out.get (VA::ModDest::Pan);
    // Mostly the same from one control step to the next: the gains are
    // worked out again only when it moves.
    if (! v.panKnown || p != v.panFrom)
    {
        v.panFrom = p;
        v.panKnown = true;
        if (p < -1.0f)
        {
            v.panLeft = 1.0f;
            v.panRight = 0.0f;
        }
        else if (p > 1.0f)
        {
            v.panLeft = std::cos (2.0f * quarterPi);
            v.panRight = 1.0f;
        }
        else
        {
            // Equal-power pan: the squares of the two gains add up to 1. Pan 0 gives 0.707 on both
            // sides; pan 0.5 gives an angle of 1.178, so left 0.383 and right 0.924.
            const float theta = (p + 1.0f) * quarterPi;
            v.panLeft = std::cos (theta);
            v.panRight = std::sin (theta);
        }
    }

    v.amplitudeGain = std::clamp (1.0f + out.get (VA::ModDest::Amplitude), 0.0f, 2.0f);

    const double env2 = v.modState.envelopes[1].getLevel();
    const double filtEnv = out.get (VA::ModDest::FiltEnv);
    const double amount1 = std::clamp (modParams.filterEnvAmount + filtEnv, -1.0, 1.0);
    const double amount2 = std::clamp (modParams.filterEnvAmount2 + filtEnv, -1.0, 1.0);
    // Offsets are in Hz and linear: envelope 0.5 with amount 0.25 adds 1000 Hz, so a 1000 Hz
    // cutoff becomes 2000 Hz before key tracking and velocity scale it.
    const double cutOffset1 = env2 * amount1 * 8000.0 + out.get (VA::ModDest::Filt1Cut);
    const double cutOffset2 = env2 * amount2 * 8000.0 + out.get (VA::ModDest::Filt2Cut);
    const double resOffset1 = out.get (VA::ModDest::Filt1Res);
    const double resOffset2 = out.get (VA::ModDest::Filt2Res);
    if (std::abs (cutOffset1) > 0.1 || std::abs (cutOffset2) > 0.1 || std::abs (resOffset1) > 0.001 || std::abs (resOffset2) > 0.001)
    {
        // Starts from the unmodulated master copy each time, so offsets from successive steps
        // never add up.
        VA::FilterParams modulated = filterParams;
        modulated.cutoff1 = std::clamp (filterParams.cutoff1 + cutOffset1, 20.0, 20000.0);
        modulated.cutoff2 = std::clamp (filterParams.cutoff2 + cutOffset2, 20.0, 20000.0);
        modulated.resonance1 = std::clamp (filterParams.resonance1 + resOffset1, 0.0, 1.0);
        modulated.resonance2 = std::clamp (filterParams.resonance2 + resOffset2, 0.0, 1.0);
        v.filterSection.setParams (modulated);
        v.filterSection.applyModulation (v.key, v.velocity);
    }

    const double pitch = out.get (VA::ModDest::Osc1Pitch);
    // No offset is a ratio of exactly 1.
    const double cents = v.centsOffset != 0.0 ? VA::centsToRatio (v.centsOffset) : 1.0;
    const double target = v.currentFrequency * cents * (pitch != 0.0 ? std::exp2 (pitch / 12.0) : 1.0);
    v.smoothedFrequency += (target - v.smoothedFrequency) * pitchSmoothing;
    // The smoothing alone only creeps toward the target. Snapping within 1e-5 of it (0.0044 Hz at
    // 440 Hz) lets the comparison below become equal, so a steady note stops calling setFrequency.
    if (std::abs (v.smoothedFrequency - target) < 1e-5 * target)
        v.smoothedFrequency = target;
    if (v.smoothedFrequency != v.appliedFrequency)
    {
        v.oscSection.setFrequency (v.smoothedFrequency);
        v.appliedFrequency = v.smoothedFrequency;
    }
}

// Returns the first sample of this block at which the voice sounds, or -1 if it still waits. With
// blocks of 64 and a delay of 100, the first call leaves 36 and returns -1; the second returns 36.
// A waiting voice does not advance its glide.
int VAVoiceManager::beginVoice (Voice& v, int numSamples) noexcept
{
    int first = 0;
    if (v.startDelay > 0)
    {
        if (v.startDelay >= numSamples)
        {
            v.startDelay -= numSamples;
            return -1;
        }
        first = v.startDelay;
        v.startDelay = 0;
    }

    if (v.gliding)
    {
        // One step per sample makes the glide time independent of the block size. The whole block
        // then uses the end value, and applyControl smooths the jump from block to block.
        for (int i = 0; i < numSamples; ++i)
            v.currentFrequency += (v.targetFrequency - v.currentFrequency) * v.glideCoefficient;
        const double ratio = v.currentFrequency / v.targetFrequency;
        // The approach is exponential, so it is ended once within 1/100000 of the target, about
        // 0.02 cent.
        if (ratio > 0.99999 && ratio < 1.00001)
        {
            v.currentFrequency = v.targetFrequency;
            v.gliding = false;
        }
    }
    return first;
}

void VAVoiceManager::prepareChunk (Voice& v, int start, int end, const VA::GlobalLfoValues& globals, float gainStart,
                                   float gainStep, Chunk& c) noexcept
{
    prepareControl (v, start, end, globals, gainStart, gainStep, c);
    v.oscSection.processMidSide (c.mid, c.side, c.count);
}

void VAVoiceManager::prepareControl (Voice& v, int start, int end, const VA::GlobalLfoValues& globals, float gainStart,
                                     float gainStep, Chunk& c) noexcept
{
    applyControl (v, globals);
    c.start = start;
    // A note at or above half the sample rate would only sound as an
    // alias: it runs on (envelopes, release) but adds nothing.
    c.audible = v.appliedFrequency < 0.5 * sampleRate;
    c.baseL = v.velocityGain * v.amplitudeGain * v.panLeft;
    c.baseR = v.velocityGain * v.amplitudeGain * v.panRight;

    // The envelope first: it fixes how many samples the voice still
    // sounds, and oscillators and filter then run over exactly those,
    // each through the whole run at once.
    auto& amp = v.modState.envelopes[0];
    const auto stage = amp.getStage();
    // count is shorter than the step when the envelope ends inside it. Everything later in the
    // step uses c.count, so no sample past the end of the note is read or added.
    const int count = amp.processRun (c.gains, end - start);
    c.count = count;
    c.done = amp.getStage() == VA::ADSREnvelope::Stage::Done;
    c.flat = stage == VA::ADSREnvelope::Stage::Sustain || stage == VA::ADSREnvelope::Stage::Idle;
    c.level = amp.getLevel();
    // The block-wide gain ramp is folded into the envelope gains. Its position counts from the
    // start of the block, not of the chunk, so it runs on across steps: from 1 to 0.5 over 64
    // samples the step is -0.0078125, and the last sample gets exactly 0.5.
    for (int i = 0; i < count; ++i)
        c.gains[i] *= gainStart + gainStep * static_cast<float> (start + i + 1);
}

VA_WIDE_CLONES void VAVoiceManager::finishChunk (Voice& v, const Chunk& c, float* left, float* right) noexcept
{
    if (c.audible)
    {
        const float baseL = c.baseL, baseR = c.baseR;
        float* outL = left + c.start;
        float* outR = right + c.start;
        for (int i = 0; i < c.count; ++i)
        {
            // Rebuilds left and right from mid and side. Only mid has been through the filter;
            // side arrives as the oscillators made it.
            outL[i] += static_cast<float> (c.mid[i] + c.side[i]) * c.gains[i] * baseL;
            outR[i] += static_cast<float> (c.mid[i] - c.side[i]) * c.gains[i] * baseR;
        }
    }
    endChunk (v, c);
}

void VAVoiceManager::endChunk (Voice& v, const Chunk& c) noexcept
{
    if (c.done)
        v.active = false;
    // The double version of processBlock and processGroup leave tiny states in place, so they are
    // cleared here, once per control step.
    v.filterSection.flushDenormals();
}

void VAVoiceManager::renderVoice (Voice& v, int first, float* left, float* right, int numSamples,
                                  const VA::GlobalLfoValues& globals, float gainStart, float gainStep) noexcept
{
    Chunk c;
    // endChunk clears active when the envelope is done, which ends the loop before the block does.
    for (int start = first; start < numSamples && v.active; start += CONTROL_STEP)
    {
        prepareChunk (v, start, std::min (start + CONTROL_STEP, numSamples), globals, gainStart, gainStep, c);
        v.filterSection.processBlock (c.mid, c.count);
        finishChunk (v, c, left, right);
    }
}

// Renders voices that all start at sample 0, step by step in parallel. A single voice takes the
// plain renderVoice path, and an empty group does nothing.
void VAVoiceManager::renderGroup (Voice* const* group, int count, float* left, float* right, int numSamples,
                                  const VA::GlobalLfoValues& globals, float gainStart, float gainStep) noexcept
{
    if (count == 1)
        renderVoice (*group[0], 0, left, right, numSamples, globals, gainStart, gainStep);
    if (count <= 1)
        return;
    constexpr int most = NUM_VOICES;
    Chunk chunks[most];
    for (int start = 0; start < numSamples; start += CONTROL_STEP)
    {
        const int end = std::min (start + CONTROL_STEP, numSamples);
        Voice* lanes[most];
        int laneCount = 0;
        // Collected anew for every step, because a voice may have ended in the one before. The
        // lanes keep the order of the group.
        for (int k = 0; k < count; ++k)
            if (group[k]->active)
                lanes[laneCount++] = group[k];
        if (laneCount == 0)
            break;
        for (int k = 0; k < laneCount; ++k)
            prepareControl (*lanes[k], start, end, globals, gainStart, gainStep, chunks[k]);
        // Lanes whose envelope ran the whole step run their oscillators and
        // filters together; one that ended inside it runs its shorter run alone.
        VA::OscillatorSection* oscillators[most];
        VA::FilterSection* sections[most];
        double* io[most];
        double* sides[most];
        int together = 0;
        for (int k = 0; k < laneCount; ++k)
        {
            if (chunks[k].count == end - start)
            {
                oscillators[together] = &lanes[k]->oscSection;
                sections[together] = &lanes[k]->filterSection;
                sides[together] = chunks[k].side;
                // The increment comes last so that all four arrays use the same index for a lane.
                io[together++] = chunks[k].mid;
            }
            else
            {
                lanes[k]->oscSection.processMidSide (chunks[k].mid, chunks[k].side, chunks[k].count);
                lanes[k]->filterSection.processBlock (chunks[k].mid, chunks[k].count);
            }
        }
        VA::OscillatorSection::processMidSideGroup (oscillators, io, sides, together, end - start);
        VA::FilterSection::processGroup (sections, io, together, end - start);

        // Summing waits until all lanes are ready and then goes in lane order, including those
        // that ran alone: float addition depends on its order, and this keeps the one processBlock
        // promises.
        for (int k = 0; k < laneCount; ++k)
            finishChunk (*lanes[k], chunks[k], left, right);
    }
}
