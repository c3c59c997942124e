#pragma once

// Voices whose oscillators are one lone saw and whose filter is one undriven
// two-pole model run the saw, the mid/side split, the filter and the output
// gains side by side in vector lanes, sample by sample, with nothing stored
// per voice between the stages: each lane's values stay in its lane from the
// saw to the gained output. Per lane the arithmetic is the voice's own loops'
// in the same order, so every value is the same number.
//
// Threads: audio thread, no allocation; the record lives on the caller's stack.

#include "synth/va/VAFilters.h"

namespace VA
{
struct SawFilterLanes
{
    static constexpr int MOST = 16;
    static constexpr int MOST_SAMPLES = 32;

    // Per lane: the saw's phase, increment, unison gain, pan gains and mix
    // keep; the filter's g, feedback, scale and states; the gains the output
    // takes (velocity x amplitude x pan). Lanes past the voices are padding:
    // all 0 but the filter scale 1, so they stay 0 and never saturate.
    double t[MOST], dt[MOST], gain[MOST], pl[MOST], pr[MOST], keep[MOST];
    double g[MOST], feedback[MOST], scale[MOST], s1[MOST], s2[MOST];
    float baseL[MOST], baseR[MOST];
    // The envelope gains of every sample: with `flat`, lane level x the
    // block's ramp of that sample (a voice in sustain); otherwise gains,
    // one row of lanes per sample.
    float level[MOST];
    float ramp[MOST_SAMPLES];
    float gains[MOST_SAMPLES * MOST];
    // What each lane adds to the left and right outputs, a row per sample.
    float left[MOST_SAMPLES * MOST];
    float right[MOST_SAMPLES * MOST];
};

// Runs lanes first .. first + count - 1 for n samples (1 .. 32), count 1 .. 4
// times the lane width, first a multiple of four times it; the lanes up to
// the next multiple of the width past them must be padding. `sallenKey`
// picks the Sallen-Key saturation, else the state-variable one.
void runSawFilterLanes (SawFilterLanes& lanes, int first, int count, int n, FilterMode mode, bool sallenKey,
                        bool flat) noexcept;
} // namespace VA
