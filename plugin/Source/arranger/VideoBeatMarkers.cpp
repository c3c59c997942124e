/*
 * Turns clip-relative beats into source seconds and edits the marker lists that shape that map.
 * clipWarpSeconds chooses the map by stretch mode, and marker insertion and the headroom
 * calculation both read it from there. The binary search in warpSeconds needs markers ascending in
 * beats: insertion keeps that order, and snapping rebuilds it from the source times.
 */
#include "arranger/VideoBeatMarkers.h"

#include "model/Clip.h"

#include <algorithm>
#include <cmath>

namespace VideoBeatMarkers
{
double secondsPerBeat (double projectBpm) noexcept
{
    const double p = projectBpm > 0.0 ? projectBpm : 120.0;
    // At or below 1e-6 bpm the result is held at 60 / 1e-6 = 6.0e7, so it stays finite.
    return p > 1.0e-6 ? 60.0 / p : 6.0e7;
}

double warpSeconds (const std::vector<VideoBeatMarker>& m, double k, double beat) noexcept
{
    if (m.empty())
        return beat * k;
    // Before the first marker the map runs at project tempo: with k = 0.5 and a marker at beat 2,
    // second 3, beat 0 gives 3 - 0.5 * 2 = 2. Returning here also ensures that the search below
    // has a marker to its left.
    if (beat <= m.front().b)
        return m.front().s - k * (m.front().b - beat);
    // First marker at or after the beat; markers are ascending in b.
    const auto it = std::lower_bound (m.begin() + 1, m.end(), beat,
                                      [] (const VideoBeatMarker& marker, double v) { return marker.b < v; });
    if (it == m.end())
        return m.back().s + (beat - m.back().b) * k;
    const auto& hi = *it;
    const auto& lo = *(it - 1);
    const double span = hi.b - lo.b;
    const double t = span > 1.0e-9 ? (beat - lo.b) / span : 0.0;
    return lo.s + (hi.s - lo.s) * t;
}

double clipWarpSeconds (const Sonvale::Clip& clip, bool audio, double projectBpm, double beat)
{
    const double k = secondsPerBeat (projectBpm);
    const int mode = audio ? clip.audioStretchMode : clip.videoStretchMode;
    if (mode == 1)
        return warpSeconds (audio ? clip.audioMarkers : clip.videoMarkers, k, beat);
    if (mode == 2)
    {
        const double d = audio ? clip.audioSourceDurationSec : clip.videoSourceDurationSec;
        const double manual = audio ? clip.audioManualBpm : clip.videoManualBpm;
        const double b = manual > 0.0 ? manual : (audio ? clip.audioDetectedBpm : clip.videoDetectedBpm);
        // A 10 s source at 120 bpm gets its end marker at beat 120 * 10 / 60 = 20, so beat 10
        // reads second 5 whatever the project tempo.
        if (d > 0.0 && b > 0.0 && projectBpm > 0.0)
            return warpSeconds ({ { 0.0, 0.0 }, { d, b * d / 60.0 } }, k, beat);
    }
    // Also reached in mode 2 when the duration or tempo is unknown.
    return beat * k;
}

int markerIndexNearX (const std::vector<VideoBeatMarker>& markers, float clipX, float ppb, float x) noexcept
{
    int best = -1;
    float bestDistance = hitPixels;
    for (int i = 0; i < (int) markers.size(); ++i)
    {
        const float d = std::abs (clipX + (float) markers[(size_t) i].b * ppb - x);
        if (d < bestDistance)
            best = i, bestDistance = d;
    }
    return best;
}

std::pair<double, double> dragRange (const std::vector<VideoBeatMarker>& m, int i) noexcept
{
    const int n = (int) m.size();
    const double lo = i > 0 && i - 1 < n ? m[(size_t) i - 1].b + minNeighbourGapBeats : 0.0;
    const double hi = i + 1 < n ? m[(size_t) i + 1].b - minNeighbourGapBeats : openEndBeat;
    // Neighbours at beats 1 and 1.06 give lo 1.05 and hi 1.01; raising hi to lo leaves a single
    // point instead of an inverted range.
    return { lo, std::max (hi, lo) };
}

int insertWarpNeutralMarker (const Sonvale::Clip& clip, std::vector<VideoBeatMarker>& list, bool audio,
                             double projectBpm, double beat)
{
    beat = std::max (beat, 0.0);
    // Read the map before inserting, since the new marker may become part of it.
    const double s = std::max (clipWarpSeconds (clip, audio, projectBpm, beat), 0.0);
    const auto at = std::upper_bound (list.begin(), list.end(), beat,
                                      [] (double v, const VideoBeatMarker& marker) { return v < marker.b; });
    const auto index = at - list.begin();
    list.insert (at, VideoBeatMarker { s, beat });
    return (int) index;
}

bool snapToWholeBeats (std::vector<VideoBeatMarker>& list, double clipStartBeat)
{
    if (list.size() < 2)
        return false;
    std::stable_sort (list.begin(), list.end(), [] (const auto& a, const auto& b) { return a.s < b.s; });
    // The first marker's nearest whole project beat sets the offset: a clip starting at 3.5 with
    // that marker at 0.7 gives round(4.2) - 3.5 = 0.5, so the markers land on 0.5, 1.5, 2.5.
    const double o = std::max (std::round (clipStartBeat + list.front().b) - clipStartBeat, 0.0);
    for (size_t n = 0; n < list.size(); ++n)
        list[n].b = (double) n + o;
    return true;
}

bool scaleTempo (std::vector<VideoBeatMarker>& list, float& detectedBpm, double factor)
{
    // The negated comparison also rejects a NaN factor.
    if (list.empty() || ! (factor > 0.0))
        return false;
    for (auto& marker : list)
        marker.b *= factor;
    if (detectedBpm > 0.0f)
        detectedBpm = (float) (detectedBpm * factor);
    return true;
}

std::pair<double, double> rightMediaHeadroomSec (const Sonvale::Clip& clip, double projectBpm)
{
    // The map starts at the clip's left edge, so the in-point is added to get a position in the
    // source.
    const double e = clip.videoInPointSec + clipWarpSeconds (clip, false, projectBpm, clip.lengthBeats);
    return { std::max ((double) clip.videoSourceDurationSec - e, 0.0), e };
}
} // namespace VideoBeatMarkers
