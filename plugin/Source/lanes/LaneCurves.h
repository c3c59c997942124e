#pragma once

// The lane panel's arithmetic apart from any component: grid lines and grid
// snapping over the time-signature markers, the controller curve geometry,
// the freehand stroke and eraser steps on a point list, the simplification
// after a stroke and the value texts. Pure; any thread on its own data.

#include "model/MidiCCAutomation.h"
#include "model/TimeSignatureMap.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace lanes
{
using CCPoint = MidiCC::AutomationPoint;
using Markers = TimeSignatureMap::Markers;

// Points below this beat are a lane's anchor, which no stroke or sweep removes.
constexpr float anchorBeat = 0.001f;

// The value a new controller lane starts at (its anchor at beat 0).
float defaultCCValue (int cc) noexcept;

// The grid the lane panel mirrors from its piano roll.
struct GridSettings
{
    float pixelsPerBeat = 54.0f;
    int snapDivision = 0; // 0: adaptive
    bool swingEnabled = true;
    float swingAmount = 0.0f;  // -1..1
    int swingDivision = 4;     // swing cells per beat unit
    int numerator = 4, denominator = 4; // used when there are no markers
};

// Grid step in beats at `beat`.
float snapGridSizeAtBeat (const Markers& markers, const GridSettings& grid, float beat);
// `beat` on the (swung) grid, never below 0.
float snapBeat (const Markers& markers, const GridSettings& grid, float beat);

struct GridLine
{
    enum Kind { subdivision, beat, bar };
    float x; // beat x pixels per beat
    Kind kind;
};
// The grid lines of a lane body whose left edge shows `scrollX` (in
// beat x pixels-per-beat units) and is `width` wide; markers in beat order
// (empty: the settings' signature from beat 0). Subdivisions of a segment come
// before its beat and bar lines. `out` is cleared first.
void collectGridLines (const Markers& markers, const GridSettings& grid, int scrollX, int width,
                       std::vector<GridLine>& out);

// One controller lane's drawing, in body coordinates moved by the scroll
// (x = beat x pixels per beat, y = 0 at the lane top).
struct CurveGeometry
{
    std::vector<juce::Point<float>> line; // the curve, left to right
    struct Marker
    {
        juce::Point<float> centre;
        bool anchor;
    };
    std::vector<Marker> markers;
    void clear()
    {
        line.clear();
        markers.clear();
    }
};
// `points` is a run of the lane's points in beat order: `atLaneStart` when it
// begins with the lane's first point, `atLaneEnd` when it ends with its last.
// Only neighbour pairs reaching [left, right] are drawn, so a run that covers
// the view and two points either side draws what the whole lane would.
void buildCurve (const CCPoint* points, int count, bool atLaneStart, bool atLaneEnd, float pixelsPerBeat,
                 float left, float right, float height, CurveGeometry& out);
// The run buildCurve needs for the view [left, right] (pixels, beat x ppb):
// [begin, end) indices into the sorted points.
void visibleRun (const std::vector<CCPoint>& points, float pixelsPerBeat, float left, float right, int& begin,
                 int& end) noexcept;

// One freehand stroke step from (previous beat, value) to (beat, value):
// removes the swept points but the anchor and writes the line between them,
// one point per pixel, at most 100 per beat. First step (no previous): sets one
// point. `points` are replaced by `out`'s contents (`out` gets the old list).
struct StrokeStep
{
    bool first = true;
    float beat = 0.0f, value = 0.0f;
    float previousBeat = 0.0f, previousValue = 0.0f;
    float pixelsPerBeat = 54.0f;
};
void applyStroke (std::vector<CCPoint>& points, const StrokeStep& step, std::vector<CCPoint>& scratch);

// One eraser step at `beat` (from `previousBeat` when not the first): the first
// step removes the first point within `radius`, later ones every point of
// the swept range widened by `radius`; never the anchor. True when any went.
bool applyErase (std::vector<CCPoint>& points, bool first, float beat, float previousBeat, float radius);

// Ramer-Douglas-Peucker on points in beat order, by vertical distance to the
// chord; the first and last point always stay.
std::vector<CCPoint> rdpSimplify (const std::vector<CCPoint>& points, float tolerance);

// The text of a lane value by lane type: tempo in BPM, volume in dB, synth
// parameters in percent, others with three decimals.
juce::String formatPointValue (int laneType, float value);
} // namespace lanes
