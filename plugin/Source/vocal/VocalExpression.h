#pragma once

// The per-frame expression curves sent with a sung phrase: each parameter is
// sampled from the track's expression automation lane on the renderer's frame
// grid, else taken from the phrase's curves in the expression curve store
// (inferred frames with the user's edits laid over), else left empty so the
// renderer infers it itself.
//
// Pure functions; any thread.

#include "vocal/VocalCurveStores.h"

#include <functional>
#include <vector>

namespace zibro::vocal
{
// Frames of a phrase of `durationSec` at `hopSize` samples per frame: at least 1.
int expressionFrameCount (double durationSec, int hopSize, int sampleRate) noexcept;

// Lane value at frame k, normalised 0..1; negative or NaN means no value there.
using LaneSampler = std::function<float (int frame)>;

// One expression parameter (0..8) over `frames` frames; empty when neither
// the lane nor a matching store phrase gives a value.
std::vector<float> sampleExpressionParameter (int param, int frames, const LaneSampler& laneValue,
                                              const std::vector<ExpressionCurves::ExpressionCurveStore::PhraseCurves>& phrases,
                                              double startSec, double durationSec);

// A speaker's mix weight per frame (0..1, 0 where the lane has no value);
// empty when the lane has no value in any frame.
std::vector<float> sampleSpeakerWeights (int frames, const LaneSampler& laneValue);
} // namespace zibro::vocal
