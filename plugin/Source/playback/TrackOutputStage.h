#pragma once

// Pieces of the track output stage that need no processor: the controller
// lanes' pan and gain, and the plain mix of a track into the block's output.

#include "model/MidiCCAutomation.h"
#include "model/Track.h"
#include "model/TrackListView.h"

#include <vector>

namespace Playback
{
// Controller gain of a track at `beat` from its CC 7 and CC 11 lanes (and
// clip events); a CC 10 value replaces `pan`. Any thread on its own data.
float controllerGainAndPan (Sonvale::TrackListView tracks, const MidiCC::TrackCCAutomation& automation,
                            int trackId, float beat, float& pan) noexcept;

// Audio thread. Adds a rendered track into the output with its two gains;
// with outR null only the left side is written. Latency alignment between
// tracks of different chain latency is not done here.
void addTrackToOutput (const float* left, const float* right, float gainL, float gainR, float* outL, float* outR,
                       int numSamples) noexcept;
} // namespace Playback
