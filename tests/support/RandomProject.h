#pragma once

// A seeded random project built through the processor's own calls, using
// every kind of content the processor keeps: tracks of every sound source
// with their instrument settings, effect chains and the master chain, clips
// with loops, links of every ratio kind (into clips and across clip passes
// too), note loops, tempo changes and time signatures, automation lanes of
// every type (per-note lanes naming their note), controller lanes, session
// graph nodes and routings, a graph instrument, and each track's mix.
//
// Small but complete: a few tracks and a few dozen notes, so many seeds run
// in a test. The same seed builds the same project.

#include "processor/ProcessorFacets.h"

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace zibrotest
{
struct RandomProjectOptions
{
    // Edits that show faults still open; each is on here, so the generator
    // uses everything the processor offers, and a test turns off the ones
    // whose fault is not fixed yet.
    bool removeTracks = true;           // a track removed (after saveUndoState) amid tracks with chains
    bool addTrackTakingItsOwnStep = true; // addTrack (true) with no saveUndoState before it
    bool cancelledClipPassDrag = true;  // a transform session over a diverged clip pass, cancelled
    bool staleTrackIdWrites = true;     // controller lane writes through a track id no track has
    // Free notes and clip notes starting on the same beats: a file that
    // numbers the notes afresh lists them in another order.
    bool startTiesAcrossFreeAndClipNotes = true;
    // Virtual-analog tracks. Undoing a track's change to the VA synth keeps
    // its engine and settings, which the next save still writes.
    bool vaTracks = true;

    int minTracks = 3, maxTracks = 5; // tracks the project ends with (before removals)
    int maxNotesPerTrack = 6;
};

struct RandomProjectStep
{
    std::string name;
    // The call takes its own undo step: callers recording steps take none.
    bool takesOwnUndoStep = false;
    // The step must leave the session as it was (a refused or cancelled edit).
    bool changesNothing = false;
    // What the step changes lies outside the captured model (chains, engine
    // settings, graph nodes, tempo, automation lanes): its undo step carries
    // the serialised session (saveUndoStateSerialized).
    bool serialisedUndo = false;
};

class RandomProject
{
public:
    explicit RandomProject (std::uint32_t seed, RandomProjectOptions options = {});

    // Builds the project into a fresh processor. beforeStep runs before each
    // edit (a test records undo steps or states there).
    using StepHook = std::function<void (const RandomProjectStep&)>;
    void build (ProcessorFacets& p, const StepHook& beforeStep = {}, const StepHook& afterStep = {});

    const std::vector<RandomProjectStep>& steps() const noexcept { return taken; }

private:
    int uniform (int lo, int hi) { return std::uniform_int_distribution<int> (lo, hi) (rng); }
    bool chance (int percent) { return uniform (0, 99) < percent; }
    // A value on a grid of 1/steps, so text written with a few decimals keeps it.
    float grid (int lo, int hi, int steps) { return (float) uniform (lo * steps, hi * steps) / (float) steps; }
    template <typename T>
    const T& pick (const std::vector<T>& from) { return from[(std::size_t) uniform (0, (int) from.size() - 1)]; }

    void step (const RandomProjectStep& what, const std::function<void()>& run);

    std::mt19937 rng;
    RandomProjectOptions options;
    std::vector<RandomProjectStep> taken;
    StepHook before, after;
};

// Seeds for a round-trip run: ZIBRO_ROUNDTRIP_SEED=<n> runs that one,
// ZIBRO_ROUNDTRIP_SEEDS=<count> that many from 1; otherwise 1..fallbackCount.
std::vector<std::uint32_t> roundTripSeeds (int fallbackCount);
} // namespace zibrotest
