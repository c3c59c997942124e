/*
 * Computes what a controller lane shows and how strokes change its points, as free functions that
 * work on vectors owned by the caller. The grid half finds the time signature in force at a beat
 * and derives from it both the snapping step and the visible grid lines. For drawing, visibleRun
 * finds an index range of points and buildCurve turns such a run into line vertices and point
 * markers. For editing, applyStroke and applyErase change the points in place and keep them sorted
 * by beat, which the binary searches and merges here depend on. The x positions produced are beat
 * times pixels per beat, with the scroll offset not subtracted.
 */
#include "lanes/LaneCurves.h"

#include "model/SwingGrid.h"

#include <algorithm>
#include <cmath>

namespace lanes
{
// Values are normalised to 0..1: pan (10) rests at its centre, volume (7) and expression (11) at
// full, and other controllers at zero.
float defaultCCValue (int cc) noexcept
{
    if (cc == 10)
        return 0.5f;
    return (cc == 7 || cc == 11) ? 1.0f : 0.0f;
}

namespace
{
int validSwingDivision (int division) noexcept
{
    // Anything but a power of two from 1 to 32 becomes 4, so the result can be divided by without
    // a zero check.
    switch (division)
    {
        case 1: case 2: case 4: case 8: case 16: case 32: return division;
        default: return 4;
    }
}

// Share of a whole note that one counted note of this denominator is.
float unitShare (int denominator) noexcept
{
    // Denominators between powers of two take the next larger one's share: 6 counts as 8 and gives
    // 0.125. Anything above 16 gives 1/32.
    if (denominator <= 1) return 1.0f;
    if (denominator <= 2) return 0.5f;
    if (denominator <= 4) return 0.25f;
    if (denominator <= 8) return 0.125f;
    if (denominator <= 16) return 0.0625f;
    return 0.03125f;
}

// The signature's grid in force at one beat: where its counting starts, and the length of one
// counted note in beats and in pixels.
struct SignatureAt
{
    double origin = 0.0;
    float unit = 1.0f;
    float pixelsPerUnit = 0.0f;
};

// With no markers the defaults stand: counting from beat 0 in units of one beat.
SignatureAt signatureAt (const Markers& markers, const GridSettings& grid, float beat)
{
    SignatureAt s;
    if (markers.empty())
    {
        s.pixelsPerUnit = grid.pixelsPerBeat;
        return s;
    }
    const auto& m = markers[(std::size_t) TimeSignatureMap::getMarkerIndexAtBeat (markers, beat)];
    s.origin = m.beat;
    // One beat is a quarter note, so 6/8 counts in units of 4 / 8 = 0.5 beat; at 40 px per beat
    // that unit is 4 * 40 * 0.125 = 20 px wide. The denominator is held at 1 or more to avoid
    // dividing by zero.
    s.unit = 4.0f / (float) juce::jmax (1, m.denominator);
    s.pixelsPerUnit = 4.0f * grid.pixelsPerBeat * unitShare (m.denominator);
    return s;
}

// A division of 1 or more is taken as given. Otherwise the finest one whose steps are at least 16
// px wide wins: a 40 px unit rejects 4 (10 px) and takes 2 (20 px). When even halves are too
// narrow, the step is the whole unit.
float stepFor (const SignatureAt& s, int snapDivision)
{
    if (snapDivision >= 1)
        return s.unit / (float) snapDivision;
    for (int n : { 32, 16, 8, 4, 2 })
        if (s.pixelsPerUnit / (float) n >= 16.0f)
            return s.unit / (float) n;
    return s.unit;
}
} // namespace

// Gives the straight step; swing displaces positions in snapBeat but does not change this size.
float snapGridSizeAtBeat (const Markers& markers, const GridSettings& grid, float beat)
{
    return stepFor (signatureAt (markers, grid, beat), grid.snapDivision);
}

// Snaps relative to the marker in force, not to beat 0, so a signature change that falls off the
// old grid starts its own. The result is never below beat 0.
float snapBeat (const Markers& markers, const GridSettings& grid, float beat)
{
    const auto sig = signatureAt (markers, grid, beat);
    const double d = stepFor (sig, grid.snapDivision);
    const double o = sig.origin;
    const double r = (double) beat - o;
    double snapped = r;
    if (d > 0.0)
    {
        // Swing works in cells of its own division, which may differ from the snapping step.
        const double cell = sig.unit / (double) validSwingDivision (grid.swingDivision);
        const double a = juce::jlimit (-1.0, 1.0, (double) grid.swingAmount);
        const double u = std::round (r / d);
        if (! grid.swingEnabled || std::abs (a) <= 0.0001 || cell <= 0.0)
            snapped = u * d;
        else
        {
            // Swing can make a neighbouring step nearer than the one plain rounding picks, so
            // candidates on both sides are tried. The reach is at least 4 steps and covers at
            // least 4 cells: a cell of 0.25 with steps of 0.0625 gives K = 16.
            const int K = juce::jmax (4, 4 * (int) std::ceil (cell / d));
            const auto moved = [&] (double j) {
                const double straight = j * d;
                const auto cellIndex = (long long) std::round (straight / cell);
                // Odd cells move by half a cell times the amount. The test is for non-zero because
                // the remainder of a negative odd index is -1.
                return (cellIndex % 2 != 0) ? straight + a * cell / 2.0 : straight;
            };
            // With step and cell 0.25 and amount 0.5, position 0.13 rounds to step 1, which swings
            // to 0.3125 and lies 0.1825 away. The search then finds step 0 only 0.13 away and
            // snaps there.
            snapped = moved (u);
            double best = std::abs (snapped - r);
            for (int j = -K; j <= K; ++j)
            {
                const double candidate = moved (u + j);
                if (std::abs (candidate - r) < best)
                {
                    best = std::abs (candidate - r);
                    snapped = candidate;
                }
            }
        }
    }
    return (float) juce::jmax (0.0, o + snapped);
}

// Refills out on each call; a scale that is not positive leaves it empty. Within each signature
// the subdivisions come before the beats and bars, so drawing in order puts the stronger lines on
// top.
void collectGridLines (const Markers& given, const GridSettings& grid, int scrollX, int width,
                       std::vector<GridLine>& out)
{
    out.clear();
    const float ppb = grid.pixelsPerBeat;
    if (! (ppb > 0.0f))
        return;
    const Markers fallback { TimeSignatureMarker { 0.0, grid.numerator, grid.denominator } };
    const Markers& markers = given.empty() ? fallback : given;
    const float visibleEnd = (float) (scrollX + width);
    const double endBeat = visibleEnd / ppb;
    // Lines left of the view are clipped anyway; start a little before it.
    const double firstShown = juce::jmax (0.0, (double) scrollX / ppb);

    // Starts at the last marker at or before beat 0, as earlier ones are superseded before the
    // visible timeline begins.
    std::size_t first = 0;
    for (std::size_t i = 0; i < markers.size(); ++i)
        if (markers[i].beat <= 0.001)
            first = i;

    const double swingAmount = grid.swingEnabled ? (double) grid.swingAmount : 0.0;
    for (std::size_t i = first; i < markers.size(); ++i)
    {
        const auto& m = markers[i];
        const double start = m.beat;
        if (start > endBeat + 1.0)
            break;
        // A signature rules up to the next marker; the last one runs one beat past the view.
        const double end = i + 1 < markers.size() ? markers[i + 1].beat : endBeat + 1.0;
        const double u = 4.0 / (double) m.denominator;
        const double barLength = m.numerator * u;
        // Skips a marker whose bar has no positive length, which would give no usable spacing for
        // the loops below.
        if (! (u > 0.0) || ! (barLength > 0.0))
            continue;

        int n = grid.snapDivision;
        // The same 16 px rule as in snapping. If no candidate fits, n stays 0 and only beats and
        // bars are drawn.
        if (n == 0)
        {
            const double pixelsPerUnit = 4.0 * ppb * unitShare (m.denominator);
            for (int candidate : { 32, 16, 8, 4, 2 })
                if (pixelsPerUnit / candidate >= 16.0)
                {
                    n = candidate;
                    break;
                }
        }
        // Grid positions from the last one at or before both beat 0 and the view's left edge.
        const double from = juce::jmax (start, firstShown - u);
        // Steps in whole units from the marker, so lines do not shift with scrolling: with start
        // 0, unit 1 and a view from 10.3, from is 9.3 and g is 9.
        double g = start + std::floor ((from - start) / u) * u;
        if (start < 0.0 && g > 0.0)
            g = start + std::floor ((0.0 - start) / u) * u;
        if (n > 1)
        {
            const double s = u / n;
            const double q = u / validSwingDivision (grid.swingDivision);
            for (double p = g; p <= end + 1e-4; p += u)
                for (int k = 1; k < n; ++k)
                {
                    // Taken relative to the marker, since swing is projected from the signature's
                    // start; start is added back for x.
                    double r = (p - start) + k * s;
                    if (std::abs (swingAmount) > 1e-4 && q > 0.0)
                        r = SwingGrid::projectBeat ((float) r, (float) q, (float) swingAmount);
                    const float x = (float) ((r + start) * ppb);
                    if (x >= 0.0f && x <= visibleEnd)
                        out.push_back ({ x, GridLine::subdivision });
                }
        }
        for (double p = g; p <= end + 1e-4; p += u)
        {
            const float x = (float) (p * ppb);
            if (x < 0.0f || x > visibleEnd)
                continue;
            // A line is a bar when a whole number of bars separates it from the marker, within
            // 0.001 for rounding. In 6/8 a bar is 3 beats, so beat 6 after a marker at 0 gives 2
            // and is a bar.
            const double bars = (p - start) / barLength;
            const bool onBar = std::abs (bars - std::round (bars)) < 0.001;
            out.push_back ({ x, onBar ? GridLine::bar : GridLine::beat });
        }
    }
}

// Returns the half-open index range [begin, end) around the view, found by binary search, so
// points must be sorted by beat and the scale positive. The 5 px margin matches the one buildCurve
// uses for markers.
void visibleRun (const std::vector<CCPoint>& points, float pixelsPerBeat, float left, float right, int& begin,
                 int& end) noexcept
{
    const float leftBeat = (left - 5.0f) / pixelsPerBeat, rightBeat = (right + 5.0f) / pixelsPerBeat;
    const auto lo = std::lower_bound (points.begin(), points.end(), leftBeat,
                                      [] (const CCPoint& p, float b) { return p.beat < b; });
    const auto hi = std::upper_bound (points.begin(), points.end(), rightBeat,
                                      [] (float b, const CCPoint& p) { return b < p.beat; });
    // Two neighbours either side: the spline of the first and last pair in view needs them.
    begin = juce::jmax (0, (int) (lo - points.begin()) - 3);
    // Both ends are clamped to the vector, so an empty lane yields 0 and 0.
    end = juce::jmin ((int) points.size(), (int) (hi - points.begin()) + 3);
}

// atLaneStart and atLaneEnd say whether the run includes the lane's real first and last points.
// Only then is the curve extended flat beyond them; at a cut end the value outside is not
// constant.
void buildCurve (const CCPoint* pts, int n, bool atLaneStart, bool atLaneEnd, float ppb, float left,
                 float right, float height, CurveGeometry& out)
{
    out.clear();
    if (n <= 0 || ! (ppb > 0.0f))
        return;
    const auto y = [height] (float v) { return (1.0f - v) * height; };
    const float endBeat = right / ppb;
    // A lane of one point holds a single value everywhere, so it becomes a horizontal line across
    // the view.
    if (n == 1 && atLaneStart && atLaneEnd)
    {
        out.line.push_back ({ juce::jmax (0.0f, left), y (pts[0].value) });
        out.line.push_back ({ endBeat * ppb, y (pts[0].value) });
    }
    else
    {
        if (atLaneStart)
        {
            // The flat lead-in starts at the view's left edge but never to the right of the first
            // point: with that point at x 100, left 50 starts at 50 and left 200 starts at 100.
            const float startX = juce::jmax (0.0f, juce::jmin (juce::jmax (0.0f, left), pts[0].beat * ppb));
            out.line.push_back ({ startX, y (pts[0].value) });
        }
        for (int i = 0; i + 1 < n; ++i)
        {
            const float x0 = pts[i].beat * ppb, x1 = pts[i + 1].beat * ppb;
            if (x1 < left || x0 > right)
                continue; // a pair wholly outside the view
            // Neighbours outside the run exist only where the run was cut, and
            // there the pair is outside the view.
            const float P0 = y (pts[juce::jmax (i - 1, 0)].value), P1 = y (pts[i].value);
            // At the ends of the run the missing outer neighbour is replaced by the end point
            // itself, which keeps the indices in range.
            const float P2 = y (pts[i + 1].value), P3 = y (pts[juce::jmin (i + 2, n - 1)].value);
            if (out.line.empty())
                out.line.push_back ({ juce::jmax (0.0f, x0), P1 });
            // About one vertex per 4 px, between 2 and 32: a pair 80 px apart gets 20 steps.
            const int steps = juce::jlimit (2, 32, (int) (0.25f * (x1 - x0)));
            for (int k = 1; k <= steps; ++k)
            {
                const float t = (float) k / (float) steps;
                const float x = juce::jmax (0.0f, x0 + (x1 - x0) * t);
                // A Catmull-Rom spline on y alone, with x advancing evenly. It passes through P1
                // at t = 0 and P2 at t = 1, so consecutive pairs join without a gap.
                const float v = 0.5f * (2.0f * P1 + (P2 - P0) * t + (2.0f * P0 - 5.0f * P1 + 4.0f * P2 - P3) * t * t
                                        + (3.0f * P1 - P0 - 3.0f * P2 + P3) * t * t * t);
                // The spline can overshoot its points near sharp changes; the clamp keeps it
                // within the lane's height.
                out.line.push_back ({ x, juce::jlimit (0.0f, height, v) });
            }
        }
        if (atLaneEnd && endBeat > pts[n - 1].beat)
        {
            if (out.line.empty())
                out.line.push_back ({ juce::jmax (0.0f, left), y (pts[n - 1].value) });
            out.line.push_back ({ endBeat * ppb, y (pts[n - 1].value) });
        }
    }
    for (int i = 0; i < n; ++i)
    {
        const float x = pts[i].beat * ppb;
        // The flag marks points before anchorBeat, the ones applyStroke and applyErase refuse to
        // remove.
        if (x >= left - 5.0f && x <= right + 5.0f)
            out.markers.push_back ({ { x, y (pts[i].value) }, pts[i].beat < anchorBeat });
    }
}

namespace
{
// Merges points sorted by beat into `kept` (sorted): a new point within 0.001
// beat of a kept one overwrites its value, as Lane::setPoint does.
void mergeInto (const std::vector<CCPoint>& kept, const CCPoint* fresh, int count, std::vector<CCPoint>& out)
{
    // out is cleared before kept is read, so the two must be different vectors.
    out.clear();
    out.reserve (kept.size() + (std::size_t) count);
    std::size_t k = 0;
    for (int i = 0; i < count; ++i)
    {
        const auto p = fresh[i];
        while (k < kept.size() && kept[k].beat < p.beat - 0.001f)
            out.push_back (kept[k++]);
        // A match keeps the existing beat and takes only the new value: 1.0005 meeting a point at
        // 1.0 leaves one point at 1.0. Checking the last output first also merges fresh points
        // that lie this close to each other.
        if (! out.empty() && std::abs (out.back().beat - p.beat) <= 0.001f)
            out.back().value = p.value;
        else if (k < kept.size() && std::abs (kept[k].beat - p.beat) <= 0.001f)
            out.push_back ({ kept[k++].beat, p.value });
        else
            out.push_back (p);
    }
    while (k < kept.size())
        out.push_back (kept[k++]);
}
} // namespace

// Replaces everything between the previous and current pointer positions with a straight ramp, so
// a fast drag leaves no old points in between. scratch receives the merged result and is swapped
// in, which lets its storage be reused by the next step.
void applyStroke (std::vector<CCPoint>& points, const StrokeStep& step, std::vector<CCPoint>& scratch)
{
    const float b = juce::jmax (0.0f, step.beat);
    const float v = juce::jlimit (0.0f, 1.0f, step.value);
    // The first step has no previous position, so it sets a single point and sweeps nothing.
    if (step.first)
    {
        const CCPoint p { b, v };
        mergeInto (points, &p, 1, scratch);
        points.swap (scratch);
        return;
    }
    const float p = juce::jmax (0.0f, step.previousBeat);
    const float w = step.previousValue;
    const float lo = juce::jmin (b, p), hi = juce::jmax (b, p);
    const bool right = b > p;
    // The values are reordered along with the beats, so that atLo belongs to the earlier beat
    // whichever way the pointer moved.
    const float atLo = right ? w : v, atHi = right ? v : w;

    // The swept range goes (the anchor stays); what is left is still sorted.
    points.erase (std::remove_if (points.begin(), points.end(),
                                  [lo, hi] (const CCPoint& q) { return q.beat >= anchorBeat && q.beat >= lo && q.beat <= hi; }),
                  points.end());

    // One point per pixel, but no closer than 0.01 beat: 40 px per beat gives 0.025, and 200 px
    // per beat is held at 0.01.
    const double spacing = juce::jmax (0.01, 1.0 / (double) step.pixelsPerBeat);
    // Counts both ends: from 1.0 to 1.5 at 0.025 there are 21 points. The small addend keeps a
    // quotient that rounding left just under a whole number from losing its last point.
    const int count = 1 + (int) std::floor (((double) hi - lo) / spacing + 1e-9);
    thread_local std::vector<CCPoint> fresh;
    fresh.clear();
    fresh.reserve ((std::size_t) count);
    for (int k = 0; k < count; ++k)
    {
        const float s = (float) (lo + k * spacing);
        if (s > hi)
            break;
        // With no horizontal movement t is 0 and atLo holds the current value, so a purely
        // vertical drag leaves the latest value.
        const float t = hi > lo ? (s - lo) / (hi - lo) : 0.0f;
        fresh.push_back ({ s, juce::jlimit (0.0f, 1.0f, atLo + (atHi - atLo) * t) });
    }
    mergeInto (points, fresh.data(), (int) fresh.size(), scratch);
    points.swap (scratch);
}

// Returns whether any point was removed. A first press takes at most one point, while later steps
// clear the whole swept range widened by the radius.
bool applyErase (std::vector<CCPoint>& points, bool first, float beat, float previousBeat, float radius)
{
    if (first)
    {
        for (auto it = points.begin(); it != points.end(); ++it)
            if (std::abs (it->beat - beat) < radius)
            {
                // The first point in beat order within the radius decides: if it is the anchor,
                // nothing is erased and the search ends.
                if (it->beat < anchorBeat)
                    return false;
                points.erase (it);
                return true;
            }
        return false;
    }
    const float lo = juce::jmin (beat, previousBeat) - radius, hi = juce::jmax (beat, previousBeat) + radius;
    const auto before = points.size();
    points.erase (std::remove_if (points.begin(), points.end(),
                                  [lo, hi] (const CCPoint& q) { return q.beat >= anchorBeat && q.beat >= lo && q.beat <= hi; }),
                  points.end());
    return points.size() != before;
}

std::vector<CCPoint> rdpSimplify (const std::vector<CCPoint>& points, float tolerance)
{
    const int n = (int) points.size();
    if (n <= 2)
        return points;
    // The recursion as a stack of ranges; a range keeps its ends and splits at
    // its farthest interior point while that lies beyond the tolerance.
    std::vector<char> keep ((std::size_t) n, 0);
    // Both ends are kept in any case, so the simplified curve spans the same beats.
    keep.front() = keep.back() = 1;
    std::vector<std::pair<int, int>> ranges { { 0, n - 1 } };
    while (! ranges.empty())
    {
        const auto [first, last] = ranges.back();
        ranges.pop_back();
        if (last - first < 2)
            continue;
        const auto& A = points[(std::size_t) first];
        const auto& Z = points[(std::size_t) last];
        const double dx = (double) Z.beat - A.beat, dy = (double) Z.value - A.value;
        const double len2 = dx * dx + dy * dy;
        int farthest = -1;
        double worst = -1.0;
        for (int i = first + 1; i < last; ++i)
        {
            const auto& P = points[(std::size_t) i];
            double deviation;
            // When the ends practically coincide there is no line to project on, so the difference
            // from the first end's value is used.
            if (len2 < 1e-12)
                deviation = std::abs ((double) P.value - A.value);
            else
            {
                const double t = juce::jlimit (0.0, 1.0, (((double) P.beat - A.beat) * dx + ((double) P.value - A.value) * dy) / len2);
                // The deviation is measured in value only, not perpendicular to the line. Between
                // (0, 0) and (4, 0), a point at (1, 0.3) projects to t = 0.25 and deviates by 0.3.
                deviation = std::abs ((double) P.value - (A.value + t * dy));
            }
            if (deviation > worst)
            {
                worst = deviation;
                farthest = i;
            }
        }
        // A deviation equal to the tolerance is dropped. The split point becomes an end of both
        // new ranges, and since results go into keep by index, the order in which ranges are
        // handled does not matter.
        if (worst > tolerance)
        {
            keep[(std::size_t) farthest] = 1;
            ranges.push_back ({ first, farthest });
            ranges.push_back ({ farthest, last });
        }
    }
    std::vector<CCPoint> out;
    out.reserve ((std::size_t) std::count (keep.begin(), keep.end(), 1));
    for (int i = 0; i < n; ++i)
        if (keep[(std::size_t) i])
            out.push_back (points[(std::size_t) i]);
    return out;
}

juce::String formatPointValue (int laneType, float v)
{
    switch (laneType)
    {
        // Maps 0..1 linearly onto 20 to 250 BPM, so 0.5 reads "135.0 BPM".
        case 3: return juce::String (20.0f + 230.0f * v, 1) + " BPM";
        case 0:
            // Below 0.01 the text is fixed, which keeps zero out of the logarithm; 0.5 reads "V:
            // -6.0 dB" and 1 reads 0.0 dB.
            if (v < 0.01f)
                return "V: -inf dB";
            return "V: " + juce::String (20.0f * std::log10 (v), 1) + " dB";
        // The cast truncates, so 0.999 reads 99%.
        case 7: return "V: " + juce::String ((int) (100.0f * v)) + "%";
        default: return juce::String (v, 3);
    }
}
} // namespace lanes
