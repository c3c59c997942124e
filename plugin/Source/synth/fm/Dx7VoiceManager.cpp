#include "synth/fm/Dx7VoiceManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace
{
constexpr double kLn1000 = 6.9078;
} // namespace

//==============================================================================
void Dx7VoiceManager::MasterAdsr::configure (float a, float d, float s, float r, double rate) noexcept
{
    if (a < 0.0f && d < 0.0f && s < 0.0f && r < 0.0f)
    {
        bypassed = true;
        return;
    }
    bypassed = false;
    if (a < 0.0f) a = 0.004f;
    if (d < 0.0f) d = 0.0f;
    if (s < 0.0f) s = 1.0f;
    if (r < 0.0f) r = 0.4f;
    attackStep = a > 0.0001f ? static_cast<float> (1.0 / (a * rate)) : 1.0f;
    sustain = std::clamp (s, 0.0f, 1.0f);
    decayCoefficient = d > 0.0001f ? static_cast<float> (std::exp (-kLn1000 / (d * rate))) : 0.0f;
    releaseCoefficient = r > 0.0001f ? static_cast<float> (std::exp (-kLn1000 / (r * rate))) : 0.0f;
}

float Dx7VoiceManager::MasterAdsr::step() noexcept
{
    if (bypassed)
        return 1.0f;
    switch (stage)
    {
        case attack:
            if (level + attackStep < 1.0f)
                level += attackStep;
            else
            {
                stage = decay;
                level = 1.0f;
            }
            break;
        case decay:
            level = (level - sustain) * decayCoefficient + sustain;
            if (std::abs (level - sustain) < 0.0001f)
            {
                stage = sustainStage;
                level = sustain;
            }
            break;
        case sustainStage: level = sustain; break;
        case release:
            level *= releaseCoefficient;
            if (level < 0.0001f)
            {
                level = 0.0f;
                stage = finished;
            }
            break;
        case idle:
        case finished:
        default: level = 0.0f; break;
    }
    return level;
}

bool Dx7VoiceManager::MasterAdsr::steadyGain (float& gain) noexcept
{
    if (bypassed)
        gain = 1.0f;
    else if (stage == sustainStage)
        gain = level = sustain;
    else
        return false;
    return true;
}

//==============================================================================
Dx7VoiceManager::Dx7VoiceManager()
    : tuning (std::make_shared<fmcore::TuningState>())
{
    for (auto& v : voices)
        v = std::make_unique<Voice> (tuning);
    lfo.setSampleRate (sampleRate);
}

Dx7VoiceManager::~Dx7VoiceManager() = default;

void Dx7VoiceManager::init (double rate) noexcept
{
    if (! (rate > 0.0) || ! std::isfinite (rate))
        return;
    sampleRate = rate;
    tuning->setSampleRate (rate);
    lfo.setSampleRate (rate);
    lfo.reset (lfoParams.data());
    initialised = true;
}

void Dx7VoiceManager::setPatch (const std::uint8_t* voiceData) noexcept
{
    std::memcpy (patch.data(), voiceData, patch.size());
    std::memcpy (lfoParams.data(), patch.data() + fmcore::voice::lfoParamsFirst, lfoParams.size());
    lfo.reset (lfoParams.data());
    patchLoaded = true;
    for (auto& v : voices)
        if (v->active)
            v->note.update (patch.data(), v->key, v->velocity);
}

//==============================================================================
void Dx7VoiceManager::writePitchOffset (Voice& v) noexcept
{
    const double cents = static_cast<double> (v.detune) + v.bend + v.glideOffset;
    v.note.setPitchOffset (static_cast<std::int32_t> (cents * kUnitsPerCent));
}

void Dx7VoiceManager::startVoice (Voice& v, int key, int velocity, int k, int n, float glideOffset, bool gliding) noexcept
{
    v.active = true;
    v.key = key;
    v.velocity = velocity;
    v.age = ageCounter++;
    v.bend = 0.0f;
    v.glideTarget = 0.0f;
    v.note.init (patch.data(), key, velocity, controllers);
    v.envelope.configure (masterAttack, masterDecay, masterSustain, masterRelease, sampleRate);
    if (v.envelope.bypassed)
    {
        v.envelope.stage = MasterAdsr::sustainStage;
        v.envelope.level = 1.0f;
    }
    else
    {
        v.envelope.stage = MasterAdsr::attack;
        v.envelope.level = 0.0f;
    }
    v.unisonIndex = k;
    v.unisonCount = n;
    unisonPlacement (k, n, v.detune, v.pan);
    v.glideOffset = glideOffset;
    v.gliding = gliding;
    writePitchOffset (v);
}

void Dx7VoiceManager::releaseOne (Voice& v) noexcept
{
    v.note.keyup();
    v.envelope.stage = v.envelope.bypassed ? MasterAdsr::finished : MasterAdsr::release;
}

void Dx7VoiceManager::unisonPlacement (int k, int n, float& detune, float& pan) const noexcept
{
    if (n <= 1)
    {
        detune = pan = 0.0f;
        return;
    }
    const double l = 2.0 * k / (n - 1) - 1.0;
    const double sign = l > 0.0 ? 1.0 : (l < 0.0 ? -1.0 : 0.0);
    detune = static_cast<float> (sign * std::pow (std::abs (l), 1.5) * unisonDetune * maxUnisonDetune);
    pan = static_cast<float> (l * stereoSpread);
}

int Dx7VoiceManager::chooseVoice() const noexcept
{
    for (int i = 0; i < kNumVoices; ++i)
        if (! voices[static_cast<std::size_t> (i)]->active)
            return i;
    for (int i = 0; i < kNumVoices; ++i)
        if (! voices[static_cast<std::size_t> (i)]->note.isPlaying())
            return i;
    int oldest = 0;
    for (int i = 1; i < kNumVoices; ++i)
        if (voices[static_cast<std::size_t> (i)]->age < voices[static_cast<std::size_t> (oldest)]->age)
            oldest = i;
    return oldest;
}

void Dx7VoiceManager::noteOn (int key, int velocity, int) noexcept
{
    if (! patchLoaded)
        return;

    if (voiceMode == 0)
    {
        const bool glide = glideMode == 2 && lastKey >= 0;
        const float offset = glide ? static_cast<float> ((lastKey - key) * 100) : 0.0f;
        const int n = std::clamp (unisonVoices, 1, kNumVoices);
        for (int k = 0; k < n; ++k)
            startVoice (*voices[static_cast<std::size_t> (chooseVoice())], key, velocity, k, n, offset, glide);
        lastKey = key;
        lfo.keydown();
    }
    else if (voiceMode == 2)
    {
        for (auto& v : voices)
            if (v->active)
                releaseOne (*v);
        const bool glide = glideMode != 0 && lastKey >= 0;
        const float offset = glide ? static_cast<float> ((lastKey - key) * 100) : 0.0f;
        const int n = std::clamp (unisonVoices, 1, kNumVoices);
        for (int k = 0; k < n; ++k)
            startVoice (*voices[static_cast<std::size_t> (k)], key, velocity, k, n, offset, glide);
        lastKey = key;
        lfo.keydown();
    }
    else if (voiceMode == 1)
    {
        if (heldCount < kMaxHeld)
        {
            heldKeys[static_cast<std::size_t> (heldCount)] = key;
            heldVelocities[static_cast<std::size_t> (heldCount)] = velocity;
            ++heldCount;
        }
        Voice& v0 = *voices[0];
        if (v0.active && (glideMode == 1 || glideMode == 2) && currentKey >= 0)
        {
            lastKey = currentKey = key;
            v0.gliding = true;
            v0.velocity = velocity;
            v0.glideTarget = static_cast<float> ((key - v0.key) * 100);
            writePitchOffset (v0);
        }
        else
        {
            const bool glide = glideMode == 2 && ! v0.active && lastKey >= 0;
            const float offset = glide ? static_cast<float> ((lastKey - key) * 100) : 0.0f;
            startVoice (v0, key, velocity, 0, 1, offset, glide);
            lastKey = currentKey = key;
            lfo.keydown();
        }
    }
}

void Dx7VoiceManager::noteOff (int key, int) noexcept
{
    if (voiceMode == 1)
    {
        if (heldCount > 0)
        {
            for (int i = 0; i < heldCount; ++i)
                if (heldKeys[static_cast<std::size_t> (i)] == key)
                {
                    for (int j = i; j + 1 < heldCount; ++j)
                    {
                        heldKeys[static_cast<std::size_t> (j)] = heldKeys[static_cast<std::size_t> (j + 1)];
                        heldVelocities[static_cast<std::size_t> (j)] = heldVelocities[static_cast<std::size_t> (j + 1)];
                    }
                    --heldCount;
                    break;
                }
        }
        Voice& v0 = *voices[0];
        if (heldCount > 0)
        {
            const int topKey = heldKeys[static_cast<std::size_t> (heldCount - 1)];
            const int topVelocity = heldVelocities[static_cast<std::size_t> (heldCount - 1)];
            currentKey = topKey;
            if (glideMode == 0)
            {
                startVoice (v0, topKey, topVelocity, 0, 1, 0.0f, false);
                lfo.keydown();
            }
            else
            {
                v0.gliding = true;
                v0.velocity = topVelocity;
                v0.glideTarget = static_cast<float> ((topKey - v0.key) * 100);
            }
        }
        else if (v0.active)
            releaseOne (v0);
        return;
    }

    for (auto& v : voices)
        if (v->active && v->key == key)
            releaseOne (*v);
}

void Dx7VoiceManager::releaseVoice (int index) noexcept
{
    if (index < 0 || index >= kNumVoices)
        return;
    Voice& v = *voices[static_cast<std::size_t> (index)];
    if (v.active)
        releaseOne (v);
}

void Dx7VoiceManager::allNotesOff() noexcept
{
    for (auto& v : voices)
        if (v->active)
            releaseOne (*v);
}

void Dx7VoiceManager::stopAllVoicesImmediately() noexcept
{
    for (auto& v : voices)
    {
        v->active = false;
        v->gliding = false;
        v->envelope.stage = MasterAdsr::finished;
        v->envelope.level = 0.0f;
    }
    heldCount = 0;
    currentKey = -1;
    carryCount = 0;
    carryPosition = 0;
}

void Dx7VoiceManager::setPitchBend (int key, float cents) noexcept
{
    if (voiceMode == 1)
    {
        Voice& v0 = *voices[0];
        if (v0.active && currentKey == key)
        {
            v0.bend = cents;
            writePitchOffset (v0);
        }
        return;
    }
    for (auto& v : voices)
        if (v->active && v->key == key)
        {
            v->bend = cents;
            writePitchOffset (*v);
        }
}

void Dx7VoiceManager::setMasterADSR (float attack, float decay, float sustain, float release) noexcept
{
    masterAttack = attack;
    masterDecay = decay;
    masterSustain = sustain;
    masterRelease = release;
    for (auto& v : voices)
        if (v->active)
            v->envelope.configure (attack, decay, sustain, release, sampleRate);
}

//==============================================================================
void Dx7VoiceManager::stepChunkControls() noexcept
{
    lfoValue = lfo.getsample();
    lfoDelay = lfo.getdelay();
    controllers.refresh();

    const float c = glideTime > 0.001f
                        ? static_cast<float> (1.0 - std::exp (-kLn1000 / (static_cast<double> (glideTime) * sampleRate / kChunk)))
                        : 1.0f;
    for (auto& v : voices)
    {
        if (! v->active || ! v->gliding)
            continue;
        v->glideOffset += (v->glideTarget - v->glideOffset) * c;
        if (std::abs (v->glideTarget - v->glideOffset) < 0.1f)
        {
            v->glideOffset = v->glideTarget;
            v->gliding = false;
        }
        writePitchOffset (*v);
    }
}

// A note at or above half the sample rate would only sound as an alias: it
// runs on (envelopes, release) but adds nothing to the output. The answer is
// kept while the key, the cents and the rate hold.
bool Dx7VoiceManager::aboveNyquist (Voice& v) const noexcept
{
    const double cents = static_cast<double> (v.detune) + v.bend + v.glideOffset;
    if (cents != v.nyquistCents || v.key != v.nyquistKey || sampleRate != v.nyquistRate)
    {
        const double hz = 440.0 * std::exp2 ((v.key - 69) / 12.0 + cents / 1200.0);
        v.nyquistAbove = ! (hz < 0.5 * sampleRate);
        v.nyquistCents = cents;
        v.nyquistKey = v.key;
        v.nyquistRate = sampleRate;
    }
    return v.nyquistAbove;
}

template <typename Target, typename After>
void Dx7VoiceManager::computeVoices (Target target, After after) noexcept
{
    // Up to four sounding voices at a time: their notes render side by
    // side, then each voice's output is taken in voice order.
    Voice* group[fmcore::Dx7Note::kMaxGroup];
    int count = 0;
    const auto flush = [&] {
        fmcore::Dx7Note* notes[fmcore::Dx7Note::kMaxGroup];
        std::int32_t* buffers[fmcore::Dx7Note::kMaxGroup];
        for (int k = 0; k < count; ++k)
        {
            notes[k] = &group[k]->note;
            buffers[k] = target (*group[k], k);
        }
        fmcore::Dx7Note::computeGroup (notes, buffers, count, lfoValue, lfoDelay, controllers);
        for (int k = 0; k < count; ++k)
            after (*group[k], buffers[k]);
        count = 0;
    };
    for (auto& v : voices)
    {
        if (! v->active)
            continue;
        group[count++] = v.get();
        if (count == fmcore::Dx7Note::kMaxGroup)
            flush();
    }
    if (count > 0)
        flush();
}

void Dx7VoiceManager::renderMonoChunk (float* chunk, bool sharedBuffer) noexcept
{
    std::fill (chunk, chunk + kChunk, 0.0f);
    if (sharedBuffer)
    {
        std::int32_t buffer[kChunk] {};
        std::int32_t silent[kChunk];
        bool silentCleared = false;
        computeVoices (
            [&] (Voice& v, int) {
                if (! aboveNyquist (v))
                    return buffer;
                if (! silentCleared)
                    std::fill (silent, silent + kChunk, 0);
                silentCleared = true;
                return silent;
            },
            [] (Voice& v, const std::int32_t*) {
                if (! v.note.isPlaying())
                    v.active = false;
            });
        for (int s = 0; s < kChunk; ++s)
            chunk[s] = static_cast<float> (buffer[s]) * kOutputScale;
        return;
    }

    std::int32_t buffers[fmcore::Dx7Note::kMaxGroup][kChunk];
    computeVoices (
        [&] (const Voice&, int k) {
            std::fill (buffers[k], buffers[k] + kChunk, 0);
            return buffers[k];
        },
        [&] (Voice& v, const std::int32_t* buffer) {
            const float audible = aboveNyquist (v) ? 0.0f : kOutputScale;
            if (float gain; v.envelope.steadyGain (gain))
                for (int s = 0; s < kChunk; ++s)
                    chunk[s] += static_cast<float> (buffer[s]) * audible * gain;
            else
                for (int s = 0; s < kChunk; ++s)
                    chunk[s] += static_cast<float> (buffer[s]) * audible * v.envelope.step();
            if (! v.note.isPlaying() && (v.envelope.stage == MasterAdsr::finished || v.envelope.bypassed))
                v.active = false;
        });
}

void Dx7VoiceManager::renderStereoChunk (float* left, float* right) noexcept
{
    std::fill (left, left + kChunk, 0.0f);
    std::fill (right, right + kChunk, 0.0f);
    const float unisonGain = 1.0f / std::sqrt (static_cast<float> (std::max (1, unisonVoices)));
    std::int32_t buffers[fmcore::Dx7Note::kMaxGroup][kChunk];
    computeVoices (
        [&] (const Voice&, int k) {
            std::fill (buffers[k], buffers[k] + kChunk, 0);
            return buffers[k];
        },
        [&] (Voice& v, const std::int32_t* buffer) {
            const float u = aboveNyquist (v) ? 0.0f : (v.unisonCount >= 2 ? unisonGain : 1.0f);
            // Equal-power pan scaled so that a centred voice has the mono
            // render's level on both sides: switching to the stereo render (as
            // unison does) keeps the loudness of a single voice.
            const float theta = (v.pan + 1.0f) * std::numbers::pi_v<float> * 0.25f;
            const float gl = std::cos (theta) * std::numbers::sqrt2_v<float> * u * kOutputScale;
            const float gr = std::sin (theta) * std::numbers::sqrt2_v<float> * u * kOutputScale;
            if (float gain; v.envelope.steadyGain (gain))
                for (int s = 0; s < kChunk; ++s)
                {
                    const float x = static_cast<float> (buffer[s]) * gain;
                    left[s] += x * gl;
                    right[s] += x * gr;
                }
            else
                for (int s = 0; s < kChunk; ++s)
                {
                    const float x = static_cast<float> (buffer[s]) * v.envelope.step();
                    left[s] += x * gl;
                    right[s] += x * gr;
                }
            if (! v.note.isPlaying() && (v.envelope.stage == MasterAdsr::finished || v.envelope.bypassed))
                v.active = false;
        });
}

void Dx7VoiceManager::processBlock (float* out, int numSamples, bool evaluateModulation) noexcept
{
    if (numSamples <= 0)
        return;
    if (! patchLoaded)
    {
        std::fill (out, out + numSamples, 0.0f);
        return;
    }

    int pos = std::min (numSamples, carryCount);
    for (int i = 0; i < pos; ++i)
        out[i] += carryLeft[static_cast<std::size_t> (carryPosition + i)];
    carryCount -= pos;
    carryPosition += pos;

    if (evaluateModulation)
        modOutputs = (modMatrix == nullptr || ! modMatrix->hasActiveSlot()) ? Dx7Mod::ModOutputs {} : modMatrix->evaluate();

    bool anyEnvelope = false;
    for (const auto& v : voices)
        anyEnvelope = anyEnvelope || (v->active && ! v->envelope.bypassed);

    while (pos < numSamples)
    {
        float chunk[kChunk];
        stepChunkControls();
        renderMonoChunk (chunk, ! anyEnvelope);
        const int remaining = numSamples - pos;
        if (remaining >= kChunk)
        {
            for (int s = 0; s < kChunk; ++s)
                out[pos + s] += chunk[s];
            pos += kChunk;
        }
        else
        {
            for (int s = 0; s < remaining; ++s)
                out[pos + s] += chunk[s];
            std::copy (chunk, chunk + kChunk, carryLeft.begin());
            std::copy (chunk, chunk + kChunk, carryRight.begin());
            carryCount = kChunk - remaining;
            carryPosition = remaining;
            break;
        }
    }
}

void Dx7VoiceManager::processBlockStereo (float* left, float* right, int numSamples) noexcept
{
    if (numSamples <= 0)
        return;
    if (! patchLoaded)
    {
        std::fill (left, left + numSamples, 0.0f);
        std::fill (right, right + numSamples, 0.0f);
        return;
    }

    int pos = std::min (numSamples, carryCount);
    for (int i = 0; i < pos; ++i)
    {
        left[i] += carryLeft[static_cast<std::size_t> (carryPosition + i)];
        right[i] += carryRight[static_cast<std::size_t> (carryPosition + i)];
    }
    carryCount -= pos;
    carryPosition += pos;

    while (pos < numSamples)
    {
        float chunkLeft[kChunk], chunkRight[kChunk];
        stepChunkControls();
        renderStereoChunk (chunkLeft, chunkRight);
        const int remaining = numSamples - pos;
        const int used = std::min (remaining, kChunk);
        for (int s = 0; s < used; ++s)
        {
            left[pos + s] += chunkLeft[s];
            right[pos + s] += chunkRight[s];
        }
        if (remaining < kChunk)
        {
            std::copy (chunkLeft, chunkLeft + kChunk, carryLeft.begin());
            std::copy (chunkRight, chunkRight + kChunk, carryRight.begin());
            carryCount = kChunk - remaining;
            carryPosition = remaining;
            break;
        }
        pos += kChunk;
    }
}
