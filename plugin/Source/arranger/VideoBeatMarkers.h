#pragma once

// The beat-marker arithmetic of audio and video clips as free functions: the
// warp map from a clip-relative beat to source seconds, the marker hit test,
// a dragged marker's range, warp-neutral insertion, one-per-beat snapping,
// tempo scaling, the media left past a video clip's right edge and the live
// sync throttle. No state; any thread.

#include "video/VideoBeatMarker.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace Sonvale
{
struct Clip;
}

namespace VideoBeatMarkers
{
inline constexpr double minNeighbourGapBeats = 0.05;
inline constexpr double openEndBeat = 1.0e9;
inline constexpr float hitPixels = 5.0f;       // a marker is hit strictly closer than this
inline constexpr float markerZoneFraction = 0.45f; // the top part of a clip where markers are hit
inline constexpr std::uint32_t syncIntervalMs = 40;

// Seconds per beat at the project tempo (bpm <= 0 counts as 120).
double secondsPerBeat (double projectBpm) noexcept;

// The warp map over an ascending marker list; no markers: 1:1 at the tempo.
double warpSeconds (const std::vector<VideoBeatMarker>& markers, double secondsPerBeat, double beat) noexcept;

// The clip's map under its stretch mode (video or audio fields), without the in-point.
double clipWarpSeconds (const Sonvale::Clip& clip, bool audio, double projectBpm, double beat);

// Index of the marker nearest x within hitPixels, -1 when none; clipX is the clip's left in pixels.
int markerIndexNearX (const std::vector<VideoBeatMarker>& markers, float clipX, float pixelsPerBeat, float x) noexcept;

// The clip-relative range marker `index` may take: 0.05 beat from its neighbours.
std::pair<double, double> dragRange (const std::vector<VideoBeatMarker>& markers, int index) noexcept;

// Inserts a marker at `beat` (raised to 0) that pins the moment already playing
// there; returns its index.
int insertWarpNeutralMarker (const Sonvale::Clip& clip, std::vector<VideoBeatMarker>& list, bool audio,
                             double projectBpm, double beat);

// Sorts by source seconds and puts the markers on consecutive whole project
// beats; false (nothing changed) for fewer than two markers.
bool snapToWholeBeats (std::vector<VideoBeatMarker>& list, double clipStartBeat);

// Multiplies every beat and a positive detected bpm by factor; false (nothing
// changed) for an empty list or a factor <= 0.
bool scaleTempo (std::vector<VideoBeatMarker>& list, float& detectedBpm, double factor);

// (media left past the right edge, source seconds at the right edge) of a video clip.
std::pair<double, double> rightMediaHeadroomSec (const Sonvale::Clip& clip, double projectBpm);

// True when the live sync may run again; unsigned difference, so the 32-bit
// millisecond counter's wrap does not stall it.
inline bool syncDue (std::uint32_t nowMs, std::uint32_t lastMs) noexcept
{
    return (std::uint32_t) (nowMs - lastMs) >= syncIntervalMs;
}
} // namespace VideoBeatMarkers
