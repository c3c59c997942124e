#pragma once

// Records of a parsed SoundFont 2 / SF3 bank: presets flattened into regions
// (preset zones added onto instrument zones, global zones applied), and one
// sample pool. A parsed bank is immutable and may be shared by players.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "model/UninitialisedAllocator.h"

namespace sf2
{
// Sized and then filled by a read, so not first cleared.
using Pool16 = std::vector<std::int16_t, Sonvale::UninitialisedAllocator<std::int16_t>>;

// Generator operators of the SoundFont 2.01 format.
enum class Gen : int
{
    startAddrsOffset = 0, endAddrsOffset = 1, startloopAddrsOffset = 2, endloopAddrsOffset = 3,
    startAddrsCoarseOffset = 4, modLfoToPitch = 5, vibLfoToPitch = 6, modEnvToPitch = 7,
    initialFilterFc = 8, initialFilterQ = 9, modLfoToFilterFc = 10, modEnvToFilterFc = 11,
    endAddrsCoarseOffset = 12, modLfoToVolume = 13, chorusEffectsSend = 15, reverbEffectsSend = 16,
    pan = 17, delayModLFO = 21, freqModLFO = 22, delayVibLFO = 23, freqVibLFO = 24,
    delayModEnv = 25, attackModEnv = 26, holdModEnv = 27, decayModEnv = 28, sustainModEnv = 29,
    releaseModEnv = 30, keynumToModEnvHold = 31, keynumToModEnvDecay = 32,
    delayVolEnv = 33, attackVolEnv = 34, holdVolEnv = 35, decayVolEnv = 36, sustainVolEnv = 37,
    releaseVolEnv = 38, keynumToVolEnvHold = 39, keynumToVolEnvDecay = 40, instrument = 41,
    keyRange = 43, velRange = 44, startloopAddrsCoarseOffset = 45, keynum = 46, velocity = 47,
    initialAttenuation = 48, endloopAddrsCoarseOffset = 50, coarseTune = 51, fineTune = 52,
    sampleID = 53, sampleModes = 54, scaleTuning = 56, exclusiveClass = 57, overridingRootKey = 58,
    endOper = 60
};

static constexpr int kGenCount = 61;

// Envelope times in seconds. For the volume envelope `sustain` is a linear
// amplitude (from centibels of attenuation), for the modulation envelope 0..1.
// keynumTo* are timecents per key, applied at note start around key 60.
struct Envelope
{
    float delay = 0.0f;
    float attack = 0.0f;
    float hold = 0.0f;
    float decay = 0.0f;
    float sustain = 1.0f;
    float release = 0.0f;
    float keynumToHold = 0.0f;
    float keynumToDecay = 0.0f;
};

enum class LoopMode : int
{
    none = 0,
    continuous = 1,
    untilRelease = 3
};

// One playable zone: an instrument zone with its preset zone added.
// Sample addresses are absolute frame indexes into SoundFontData::samples,
// ends exclusive.
struct Region
{
    int keyLo = 0, keyHi = 127;
    int velLo = 0, velHi = 127;
    int sampleIndex = -1;
    std::uint32_t start = 0, end = 0, loopStart = 0, loopEnd = 0;
    LoopMode loopMode = LoopMode::none;
    int rootKey = 60;
    int keynum = -1;           // fixed key for pitch and key tracking, -1 = played key
    int fixedVelocity = -1;    // -1 = played velocity
    float tune = 0.0f;         // semitones: coarse + fine + the sample's pitch correction
    float scaleTuning = 100.0f;// cents per key
    float attenuation = 0.0f;  // centibels
    float pan = 0.0f;          // -0.5 (left) .. 0.5 (right)
    int exclusiveClass = 0;
    float sampleRate = 44100.0f;
    Envelope volEnv;
    Envelope modEnv;
    float modLfoDelay = 0.0f, modLfoFreq = 8.176f;
    float vibLfoDelay = 0.0f, vibLfoFreq = 8.176f;
    float modLfoToPitch = 0.0f, vibLfoToPitch = 0.0f, modEnvToPitch = 0.0f;   // cents
    float modLfoToFilterFc = 0.0f, modEnvToFilterFc = 0.0f;                   // cents
    float modLfoToVolume = 0.0f;                                             // centibels
    float filterFc = 13500.0f;  // absolute cents
    float filterQ = 0.0f;       // centibels
};

struct Preset
{
    std::string name;
    int program = 0;
    int bank = 0;
    std::vector<Region> regions;
};

struct SampleHeader
{
    std::string name;
    std::uint32_t start = 0, end = 0, loopStart = 0, loopEnd = 0;
    std::uint32_t sampleRate = 44100;
    int originalPitch = 60;
    int pitchCorrection = 0;
    int link = 0;
    int type = 1;
};

struct SoundFontData
{
    std::string bankName;      // INFO/INAM
    int versionMajor = 2, versionMinor = 1;
    std::vector<Preset> presets;  // in file order
    std::vector<SampleHeader> samples;
    // Every sample, in one of two forms: 16-bit banks (and decoded SF3) keep
    // their 16-bit frames, which halves memory and load time against floats;
    // 24-bit banks keep floats -1..1, exact for every 24-bit value. Exactly
    // one of the two is filled; voices read either.
    Pool16 pool16;
    std::vector<float> pool;

    std::size_t poolFrames() const noexcept { return pool16.empty() ? pool.size() : pool16.size(); }
    // Frame i as -1..1, read as the voices read it.
    float sampleAt (std::size_t i) const noexcept
    {
        return pool16.empty() ? pool[i] : (float) pool16[i] * (1.0f / 32768.0f);
    }
};
} // namespace sf2
