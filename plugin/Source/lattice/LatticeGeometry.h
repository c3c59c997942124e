#pragma once

// What the harmonic lattice view draws, computed apart from the drawing: the
// ratio a note's chain of links gives it, its place on the prime lattice or on
// an equal-division grid, and the geometry of the three overlays (sheets,
// comma drift, comma pump). The view paints these; tests and benchmarks call
// them directly.
//
// Pure functions; message thread in practice, any thread would do.

#include "model/HarmonicLink.h"
#include "model/Note.h"

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

namespace zibro::latticeview
{
// One placed note, in the order of the processor's timeline notes.
struct PlacedNode
{
    int32_t noteId = 0;
    juce::Point<float> position;
    int32_t trackId = 0;
    // Lattice: the chain ratio (not octave-folded), 1/1 without one. Grid: step class k and division N.
    int64_t num = 1, den = 1;
    bool hasRatio = false;
    bool selected = false;
    bool sounding = false;
    juce::Point<float> planePosition; // from the 3 and 5 exponents alone
    int32_t highPrime = 0;            // 13, 11 or 7 when that exponent is not zero, else 0
    bool isEdo = false;
};

using LinkBySlave = std::unordered_map<int32_t, Sonvale::HarmonicLink>;
using NotesById = std::unordered_map<int32_t, const Sonvale::Note*>;

// The ratio of a note to the root of its chain of masters.
struct ChainRatio
{
    int64_t num = 1, den = 1; // gcd-reduced
    int32_t rootId = 0;
    bool overflowed = false;  // the product left 64 bits: the ratio is 1/1
};

// Follows slave -> master links from noteId; stops at a note met twice.
// Multiplies in checked 64-bit arithmetic: an overflowing chain gives 1/1
// (placed as a note without a ratio) but still finds its root.
ChainRatio walkChain (int32_t noteId, const LinkBySlave& linkBySlave);

// Fifths from C of a pitch class, in -5..6 (C 0, G 1, F -1, C# -5).
int rootFifths (int pitchClass) noexcept;

// The largest prime factor of n (> 0), capped at 100000; 1 for powers of two.
int64_t largestPrimeFactor (int64_t n) noexcept;
// The same for a product a x b, without forming it.
int64_t largestPrimeFactorOfProduct (int64_t a, int64_t b) noexcept;

// num/den folded into [1, 2) and reduced.
std::pair<int64_t, int64_t> foldIntoOctave (int64_t num, int64_t den) noexcept;

// An equal division's fifth and major-third steps (rounded half away from zero), N' = max(2, N).
struct EdoSteps
{
    int division = 12, fifth = 7, third = 4;
};
EdoSteps edoStepsFor (int division) noexcept;

// The grid coordinates (fifths a, thirds b) of step class k: the smallest
// a^2 + b^2 with a x fifth + b x third = k (mod N), first of equal minima in
// the order a, b from -N up; (0, 0) when no pair reaches k.
std::pair<int, int> edoGridCoordinates (const EdoSteps& steps, int stepClass) noexcept;
// The cache of those coordinates, by division and step class.
using EdoLayoutCache = std::map<int, std::map<int, std::pair<int, int>>>;

// The links the view works on: the stored ones, or, when a timeline note is
// a projection of a clip note, those of the projected harmonic graph mapped
// back to timeline ids.
std::vector<Sonvale::HarmonicLink> workingLinks (const std::vector<Sonvale::Note>& timelineNotes,
                                                 const std::vector<Sonvale::HarmonicLink>& links);
// The last link of the list with each slave.
LinkBySlave linksBySlave (const std::vector<Sonvale::HarmonicLink>& links);

// Screen axes (one step along 3, 5, 7, 11, 13) in pixels.
struct Axes
{
    juce::Point<float> axis[5];
    juce::Point<float> of (int prime) const noexcept;
};
Axes axesOf (bool weighted, float pixelScale) noexcept;

struct PlacementInput
{
    const std::vector<Sonvale::Note>* notes = nullptr;
    const NotesById* notesById = nullptr;
    const LinkBySlave* linkBySlave = nullptr;
    std::set<int> selectedIds;
    double playheadBeat = -1.0; // -1: not playing
    int division = 12;          // 12: the prime lattice, else a grid
    juce::Point<float> origin;
    Axes axes;
};
struct Placement
{
    std::vector<PlacedNode> placed;
    std::unordered_map<int32_t, juce::Point<float>> positionById; // a later note with the same id wins
    std::optional<juce::Point<float>> rootPosition;              // first placed note with its root flag
};
// Muted notes are skipped.
Placement placeNotes (const PlacementInput& in, EdoLayoutCache& cache);

// The step class of a note on a grid of N' steps.
int edoStepClassOf (const Sonvale::Note& note, int divisionPrime) noexcept;

// --- overlays ---

// Frequency of a note in Hz as one resolved-geometry snapshot gives it; 0 or
// less (also for an id the snapshot lacks) means unsolved.
using FrequencyOf = std::function<float (int32_t noteId)>;

struct SheetGeometry
{
    struct Sheet
    {
        int prime = 0;
        juce::Rectangle<float> bounds;
    };
    struct DropLine
    {
        int prime = 0;
        juce::Point<float> from, to; // plane position -> node position
    };
    std::vector<Sheet> sheets; // 7, 11, 13 in this order, those present
    std::vector<DropLine> dropLines;
};
SheetGeometry computeSheets (const std::vector<PlacedNode>& placed, const Axes& axes);

struct DriftLine
{
    juce::Point<float> from, to; // lowest- to highest-tuned note of one pitch class
    double spreadCents = 0.0;
    int pitchClass = 0;
};
std::vector<DriftLine> computeCommaDrift (const std::vector<PlacedNode>& placed, const NotesById& notesById,
                                          const FrequencyOf& frequencyOf);

struct PumpGeometry
{
    struct Seg
    {
        juce::Point<float> centre;
        double driftCents = 0.0;
    };
    std::vector<Seg> segs; // empty when fewer than two
    struct Arrow
    {
        juce::Point<float> from, to;
    };
    std::vector<Arrow> arrows;
    std::optional<double> pumpCents; // last minus first drift, when above 2 cents
};
PumpGeometry computeCommaPump (const std::vector<PlacedNode>& placed, const NotesById& notesById,
                               const FrequencyOf& frequencyOf);
} // namespace zibro::latticeview
