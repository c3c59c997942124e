#pragma once

// Byte layout of the 156-byte unpacked voice record the FM core plays.
// Bytes 0..154 follow the DX7 single-voice parameter order (six operator
// blocks of 21 bytes, operator 6 first, then the global part); byte 155 is
// our operator switch mask.

#include <cstdint>

namespace fmcore
{
static constexpr int kVoiceSize = 156;
static constexpr int kNumOperators = 6;
static constexpr int kOperatorBlockSize = 21;
static constexpr int kNumAlgorithms = 32;
static constexpr int kNameLength = 10;

namespace voice
{
// Offsets inside one operator block.
static constexpr int egRate1 = 0;       // 4 rates
static constexpr int egLevel1 = 4;      // 4 levels
static constexpr int breakPoint = 8;
static constexpr int leftDepth = 9;
static constexpr int rightDepth = 10;
static constexpr int leftCurve = 11;
static constexpr int rightCurve = 12;
static constexpr int rateScaling = 13;
static constexpr int ampModSens = 14;
static constexpr int velocitySens = 15;
static constexpr int outputLevel = 16;
static constexpr int oscMode = 17;
static constexpr int freqCoarse = 18;
static constexpr int freqFine = 19;
static constexpr int detune = 20;

// Global part.
static constexpr int pitchEgRate1 = 126;
static constexpr int pitchEgLevel1 = 130;
static constexpr int algorithm = 134;
static constexpr int feedback = 135;
static constexpr int oscKeySync = 136;
static constexpr int lfoSpeed = 137;
static constexpr int lfoDelay = 138;
static constexpr int lfoPitchDepth = 139;
static constexpr int lfoAmpDepth = 140;
static constexpr int lfoKeySync = 141;
static constexpr int lfoWave = 142;
static constexpr int pitchModSens = 143;
static constexpr int transpose = 144;
static constexpr int name = 145;
static constexpr int operatorMask = 155;

static constexpr int lfoParamsFirst = lfoSpeed; // the six LFO bytes 137..142
static constexpr int lfoParamsCount = 6;

// First byte of operator op's block (op 1..6); the record stores operator 6 first.
constexpr int operatorBase (int op) noexcept { return (kNumOperators - op) * kOperatorBlockSize; }

// Bit of operator op (1..6) in the switch mask: operator 1 is bit 5 down to
// operator 6 in bit 0, the same order in which the record stores the blocks
// read from the end. 0x3F switches all six on.
constexpr std::uint8_t operatorBit (int op) noexcept
{
    return static_cast<std::uint8_t> (1u << (kNumOperators - op));
}
static constexpr std::uint8_t allOperators = 0x3F;
} // namespace voice
} // namespace fmcore
