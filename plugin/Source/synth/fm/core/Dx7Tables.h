#pragma once

// The instrument's response curves, written as data. Each table notes where
// its numbers come from: the DX7's documented parameter behaviour (level and
// rate scaling of its envelope generator, its velocity curve, its measured
// LFO speeds and pitch-modulation depths) and, where the documents give only
// a shape, the figures measured on a reference DX7 emulation (Debian's
// hexter) that the tests compare against. All functions are pure and cheap;
// they run when a note starts or once per chunk.

#include <cstdint>

namespace fmcore::dx7
{
// --- Levels ------------------------------------------------------------------
// The instrument turns a 0..99 output or envelope level into a 0..127
// attenuation index of 0.75 dB per step. From 20 up the index is level + 28;
// below 20 the documented curve falls faster, so the lowest levels reach
// silence (index 0 for level 0).
int scaledLevel (int level) noexcept;

// dB per step of the 0..127 index, and its internal resolution (1/32 step).
static constexpr float kDbPerLevelStep = 0.75f;
static constexpr float kDbPerUnit = kDbPerLevelStep / 32.0f; // 0.0234375 dB

// Attenuation (dB below full) of an envelope level: the same 0.75 dB steps
// as output levels, at full resolution.
float envelopeLevelDb (int level) noexcept;
// Attenuation of an output level byte.
float outputLevelDb (int level) noexcept;
// An operator whose total attenuation reaches this is silent: the sum of
// envelope and output level has reached the bottom of the range.
static constexpr float kSilentDb = 90.0f;

// --- Envelope rates ----------------------------------------------------------
// Effective rate 0..99: the rate plus keyboard rate scaling, which adds
// sensitivity (0..7) x (key - 21) x 0.0614 rates, rounded down (A-1 and
// below take none; sensitivity 7 adds 16 rates at C3, 42 at key 120).
int effectiveRate (int rate, int rateScaling, int key) noexcept;
// Falling speed in dB per second of an effective rate: the reference's
// decays, measured at every rate from 15 to 89 (60.6 dB/s at rate 50,
// 300 dB/s at 65); below 15 and above 89 they continue the measured trend
// (9 % a rate below, 12.6 % a rate above, 13 600 dB/s at 99).
double envelopeDbPerSecond (int effective) noexcept;
// Rising segments are straight lines in dB too, measured in the operator's
// total attenuation (envelope plus output level), after a jump over the
// inaudible bottom: a rise never starts below kAttackFloorDb. A rise from
// a to b takes riseSeconds(effective rate) x (riseFraction(b) -
// riseFraction(a)): the fraction is 0 at the floor and 1 at full level, and
// grows faster near the top, so short rises to low levels are quick.
static constexpr float kAttackFloorDb = 52.5f;
double riseSeconds (int effective) noexcept;
double riseFraction (float attenuationDb) noexcept;

// --- Pitch envelope ----------------------------------------------------------
// Pitch envelope speed in semitones per second for a rate 0..99: the pitch
// moves in a straight line (in cents) toward each level, 6.1 semitones a
// second at rate 0, doubling about every 17.6 rates up to 314 at rate 99
// (measured on the reference every third rate, log-linear in between).
double pitchEnvelopeSemitonesPerSecond (int rate) noexcept;

// Pitch envelope level in octaves. The documented table: level 50 is no
// shift, one step is 1/32 octave (37.5 cents) between levels 17 and 85, and
// the ends steepen to about four octaves down (level 0) and up (level 99).
float pitchEnvelopeOctaves (int level) noexcept;

// --- LFO ---------------------------------------------------------------------
// LFO frequency in Hz of a speed byte: the speeds measured on the
// instrument, every step up to 10 and every fifth step above, linear in
// between (0.0625 Hz at 0, 5.57 Hz at 35, 7.89 Hz at 50, 15.8 Hz at 70,
// 47.2 Hz at 99).
double lfoSpeedHz (int speed) noexcept;
// LFO delay of a delay byte 0..99: silence for onset seconds, then the
// depth rises in a straight line to full over ramp seconds (measured on the
// reference: 0.35 s of ramp and no silence at 10, 0.35 s of silence and a
// 0.85 s ramp at 50, 2.75 s and 0.91 s at 99). Delay 0 starts at full depth.
struct LfoDelayTimes
{
    double onset, ramp;
};
LfoDelayTimes lfoDelayTimes (int delay) noexcept;

// Amplitude modulation depth in dB at the LFO's extreme for a depth byte
// 0..99 and an operator's amplitude-modulation sensitivity 0..3: 39.7 dB at
// full depth and sensitivity 3, halving every 16 steps of depth below it;
// sensitivities 1 and 2 give 0.238 and 0.46 of it.
float ampModDepthDb (float depth, int sensitivity) noexcept;
// The share of the sensitivity-3 depth that sensitivity 0..3 gets.
float ampModSensitivityShare (int sensitivity) noexcept;

// Peak pitch deviation in semitones at full depth (PMD 99) for a
// pitch-modulation sensitivity 0..7: the instrument's measured depths (about
// +-1.47 semitones at 3, one octave at 7). Depth scales linearly with PMD.
float pitchModSensitivitySemitones (int pms) noexcept;

// --- Operators ---------------------------------------------------------------
// Level change in dB (positive = louder) for key velocity 0..127 at key
// velocity sensitivity 0..7: whole 0.75 dB steps, sensitivity times the
// curve's steps at that velocity, rounded. Velocities 95..100 are neutral;
// at sensitivity 7 velocity 64 gives -10.5 dB, 127 +5.25 dB. The sum with
// the output level never passes full level (see Dx7Note).
float velocityDb (int velocity, int sensitivity) noexcept;

// Keyboard level scaling: the level change in dB (positive = quieter) for a
// curve (0 -LIN, 1 -EXP, 2 +EXP, 3 +LIN) at depth 0..99, group keys of three
// from the break point. Linear curves move depth x group / 15 whole steps of
// 0.75 dB; exponential ones double every three groups, reaching 40 steps at
// group 20 and depth 99 (whole steps, rounded down, as the linear ones).
float levelScalingDb (int curve, int depth, int group) noexcept;

// Feedback in phase cycles per unit of the averaged last two outputs, for a
// feedback byte 0..7. Level 7 is a quarter cycle (pi/2); each step below
// divides by 2^0.39, which gives the second-harmonic ratios measured on the
// reference (-11.9 dB at 3, -8.6 dB at 5, -7.0 dB at 7).
float feedbackCycles (int feedback) noexcept;

// Detune in Hz for a detune byte 0..14 (7 is centre): 1/32 Hz a step, added
// to the key's frequency before the operator's ratio multiplies it, so the
// same on every key (the beating between detuned operators keeps its speed
// up the keyboard). Fixed-frequency operators take no detune.
double detuneHz (int detune) noexcept;
} // namespace fmcore::dx7
