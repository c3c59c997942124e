#pragma once

// The arithmetic of link editing: choosing a link's ratio from where two
// notes sound (the ratio search shared by link creation, re-derivation, note
// deletion and loop pattern updates), reducing caller-given harmonics,
// deriving an octave from equal-tempered keys, the linked frequency of a
// slave, the key it is written on, and the order in which a change cascades
// from a master down through its slaves.
//
// Pure functions of their arguments; any thread. The cascade order allocates.

#include "harmony/LinkStore.h"
#include "model/HarmonicLink.h"
#include "model/IntervalSets.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace Sonvale::harmony
{
// Largest harmonic term a link may carry.
inline constexpr int maxLinkHarmonic = 32767;
// Octave shifts of a link stay within this range.
inline constexpr int maxLinkOctaveShift = 6;
// Keys a linked slave is written on.
inline constexpr int lowestLinkedKey = 21;
inline constexpr int highestLinkedKey = 108;
// A move of a slave by more than this many semitones is logged as a jump.
inline constexpr int octaveJumpSemitones = 11;

// The interval settings a ratio search reads, taken once per operation.
struct RatioSearchSettings
{
    bool useIntervalSnapping = true;
    bool useAutoSubIntervals = false;
    bool naturalIntervalsOnly = false;
    int maxHarmonics = 27;
    std::vector<IntervalRatio> activeIntervals;
    std::vector<IntervalRatio> subIntervals; // the custom sub-interval list when it is switched on, else empty
    float graphTenneyCeiling = 9.0f; // the link graph snap's generated ratios without interval snapping
};

struct LinkRatio
{
    int slaveHarmonic = 1;
    int masterHarmonic = 1;
    int octaveTranspose = 0;

    bool operator== (const LinkRatio&) const = default;
};

// Nearest ratio to a target frequency: the active set with snapping on
// (ranked in hertz), else the master's harmonics 1..maxHarmonics (in cents).
LinkRatio searchRatioAtFrequency (const RatioSearchSettings& settings, float masterHz, float targetHz) noexcept;

// Nearest ratio to a target key, with natural-only (no octave shift) from the
// settings: the form note deletion and loop pattern updates use.
LinkRatio searchRatioForKey (const RatioSearchSettings& settings, float baseHz, int targetMidiNote) noexcept;

// Both terms divided by their greatest common divisor; nothing when either
// term is 0 or less or a reduced term exceeds maxLinkHarmonic.
std::optional<LinkRatio> reduceHarmonics (int slaveHarmonic, int masterHarmonic) noexcept;

// round(log2(slaveEt / (masterEt * slaveH / masterH))), halves away from
// zero, single precision, from the two notes' equal-tempered keys.
int deriveOctaveFromKeys (int slaveMidiNote, int masterMidiNote, int slaveHarmonic, int masterHarmonic) noexcept;

// masterHz * slaveH / masterH shifted by the octaves; masterHz unchanged when
// a harmonic or masterHz is not above 0.
float linkedFrequency (float masterHz, int slaveHarmonic, int masterHarmonic, int octaveTranspose) noexcept;

// round(12 log2(hz / 440) + 69) clamped to 21..108; 21 for a frequency that
// is not positive and finite.
int nearestLinkedKey (float hz) noexcept;
// The same, worked out from the logarithm each call (tests).
int nearestLinkedKeyByLog (float hz) noexcept;

// A solved frequency, or the key's equal-tempered one when it is not above 0
// and finite.
float frequencyOrEqualTempered (float solvedHz, int midiNote) noexcept;

// Octave shift clamped to -6..6.
int clampOctaveShift (int octaves) noexcept;

// Ids of the links a cascade visits, starting with `startLinkId` and going
// depth first through the links whose master is a visited slave, in list
// order. Every slave note is visited once, so a cycle in loaded data ends the
// walk instead of recursing without bound. Empty when no link has the id.
std::vector<int32_t> cascadeLinkOrder (const std::vector<HarmonicLink>& links, int32_t startLinkId);
// The same walk from several links at once (visited in the given order),
// with notes that count as visited already.
std::vector<int32_t> cascadeLinkOrder (const std::vector<HarmonicLink>& links, const std::vector<int32_t>& startLinkIds,
                                       const std::vector<int32_t>& visitedNotes);
// The same walk on the store's indexes: costs the links it visits, not the
// whole list.
std::vector<int32_t> cascadeLinkOrder (const LinkStore& store, const std::vector<int32_t>& startLinkIds,
                                       const std::vector<int32_t>& visitedNotes);
} // namespace Sonvale::harmony
