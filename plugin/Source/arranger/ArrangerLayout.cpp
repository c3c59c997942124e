// The arranger's structure: construction, lanes, the content size, zoom and
// pan by wheel, snapping with swing and the change-detected repaint.

#include "arranger/ArrangerViewComponent.h"

#include "model/SwingGrid.h"
#include "model/Track.h"
#include "arranger/ArrangerNoteReads.h"
#include "processor/ProcessorFacets.h"
#include "arranger/ArrangerTracksAndTimeline.h"
#include "theme/ColorPalette.h"
#include "video/VideoClipParams.h"
#include "video/VideoInspectorDialogs.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

// Keeps the arranger's size, scroll position and zoom in step with the tracks and the shared
// timeline. Lane positions are sums of laneHeightOf, so the content height, laneIndexAtY and the
// name editor agree. Wheel input goes through applyWheel to panning or zooming, which write to the
// timeline, move the enclosing viewport if there is one and then call onViewChanged. The debug
// flags defined here are static and so shared by all arranger instances.
ArrangerViewComponent::VideoClipRenderFlags ArrangerViewComponent::videoClipDebug;

bool ArrangerViewComponent::VideoClipRenderFlags::set (const juce::String& name, bool on) noexcept
{
    // The two arrays are matched by index, so a new flag goes to the same place in both. An
    // unknown name changes nothing and returns false.
    std::atomic<bool>* flags[] = { &filmstrip, &darkOverlay, &audioBand, &beatMarkers,
                                   &transitionBadge, &renderCacheLine, &crossfade };
    static const char* const names[] = { "filmstrip", "darkOverlay", "audioBand", "beatMarkers",
                                         "transitionBadge", "renderCacheLine", "crossfade" };
    if (name == "all")
    {
        for (auto* f : flags)
            f->store (on);
        return true;
    }
    for (size_t i = 0; i < std::size (names); ++i)
        if (name == names[i])
        {
            flags[i]->store (on);
            return true;
        }
    return false;
}

ArrangerViewComponent::ArrangerViewComponent (ProcessorFacets& p, SharedTimelineState& t) : processor (p), timeline (t)
{
    createCustomCursors();
    clipNameEditor.setSelectAllWhenFocused (true);
    clipNameEditor.setJustification (juce::Justification::centredLeft);
    clipNameEditor.setColour (juce::TextEditor::backgroundColourId, ColorPalette::surfaceInput);
    clipNameEditor.setColour (juce::TextEditor::textColourId, ColorPalette::textBrightest);
    clipNameEditor.setColour (juce::TextEditor::outlineColourId, ColorPalette::focusOutline);
    clipNameEditor.setColour (juce::TextEditor::focusedOutlineColourId, ColorPalette::focusOutline);
    // Added hidden: placeClipNameEditor does nothing until the editor is made visible.
    addChildComponent (clipNameEditor);
    wireClipNameEditor();
    setOpaque (true);
    setWantsKeyboardFocus (true);
}

ArrangerViewComponent::~ArrangerViewComponent() = default;

// --- lanes ---

namespace
{
// The scale is made finite before the clamp, since a NaN would pass through it and cannot be cast
// to int. A base of 43 at scale 1.5 gives 64.5 and so 64, while 45 gives 67.5 and so 68. The upper
// cap lets 256 lanes be added up without overflowing an int.
int laneHeightOf (const Sonvale::Track& track, int base)
{
    float s = track.laneHeightScale;
    if (! std::isfinite (s))
        s = 1.0f;
    s = std::clamp (s, 1.0f, 5.0f);
    // Half to even, as the lanes were always rounded.
    const double h = std::nearbyint ((double) base * (double) s);
    return (int) std::clamp (h, 1.0, (double) std::numeric_limits<int>::max() / 256.0);
}
} // namespace

int ArrangerViewComponent::laneHeightForIndex (int laneIndex) const
{
    const auto& tracks = ArrangerTracks (processor).getTracks();
    if (laneIndex < 0 || laneIndex >= (int) tracks.size())
        return 0;
    return laneHeightOf (tracks[(size_t) laneIndex], baseLaneHeight);
}

int ArrangerViewComponent::totalLanesHeight() const
{
    int sum = 0;
    for (const auto& track : ArrangerTracks (processor).getTracks())
        sum += laneHeightOf (track, baseLaneHeight);
    return sum;
}

int ArrangerViewComponent::laneTopForIndex (int laneIndex) const
{
    int top = 0;
    const auto& tracks = ArrangerTracks (processor).getTracks();
    for (int i = 0; i < laneIndex && i < (int) tracks.size(); ++i)
        top += laneHeightOf (tracks[(size_t) i], baseLaneHeight);
    return top;
}

// A y equal to a lane's bottom belongs to the next lane; -1 stands for no lane.
int ArrangerViewComponent::laneIndexAtY (int y) const
{
    if (y < 0)
        return -1;
    int bottom = 0;
    const auto& tracks = ArrangerTracks (processor).getTracks();
    for (size_t i = 0; i < tracks.size(); ++i)
    {
        bottom += laneHeightOf (tracks[i], baseLaneHeight);
        if (y < bottom)
            return (int) i;
    }
    return -1;
}

bool ArrangerViewComponent::isNewTrackDropLaneShown() const
{
    return (mediaDragActive || dragOverNewTrackLane)
           && (int) ArrangerTracks (processor).getTracks().size() <= maxTracksWithDropLane;
}

// --- content size ---

juce::Viewport* ArrangerViewComponent::enclosingViewport() const
{
    return findParentComponentOfClass<juce::Viewport>();
}

namespace
{
// A width computed in double, limited to the int range before the cast: content
// at beat 1e9 times 200 pixels per beat does not fit an int.
int widthToInt (double width)
{
    // Checked first because clamp lets a NaN through, and casting that to int is undefined.
    if (! std::isfinite (width))
        return std::numeric_limits<int>::max();
    return (int) std::clamp (width, 1.0, (double) std::numeric_limits<int>::max());
}
} // namespace

void ArrangerViewComponent::updateContentSize()
{
    const double ppb = timeline.pixelsPerBeat;
    // At least 256 beats, and 64 beats of room after the last note or clip.
    const double contentBeats = ArrangerNotes (processor).getArrangerContentBeats();
    int width = widthToInt (contentBeats * ppb);

    int visibleHeight = 0;
    auto* viewport = enclosingViewport();
    if (viewport != nullptr)
    {
        visibleHeight = viewport->getMaximumVisibleHeight();
        // Leaves 64 beats of room to the right of the view. At 50 pixels per beat, view position
        // 1000 and 800 visible pixels, the width is at least 1000 + 800 + 3200 = 5000.
        if (extendBeyondView)
            width = std::max (width, widthToInt ((double) viewport->getViewPositionX()
                                                 + (double) viewport->getMaximumVisibleWidth() + std::floor (64.0 * ppb)));
    }

    int height = totalLanesHeight();
    if (isNewTrackDropLaneShown())
        height += baseLaneHeight;
    // The provider is told how far the lanes overflow the view: 900 pixels in a view of 600 pass
    // 300, and lanes that fit pass 0. A negative answer counts as 0.
    if (viewport != nullptr && extraHeightProvider)
        height += std::max (0, extraHeightProvider (std::max (0, height - visibleHeight)));
    height = std::max ({ 1, visibleHeight, height });

    // setSize leads to resized, which calls back here; the comparison ends that cycle once the
    // size has settled.
    if (width != getWidth() || height != getHeight())
        setSize (width, height);
}

void ArrangerViewComponent::resized()
{
    updateContentSize();
    placeClipNameEditor();
}

// The pointer leads into the track's own clip list, so it must not be kept across a change to the
// clips.
const Sonvale::Clip* ArrangerViewComponent::findClip (int trackId, int clipId) const
{
    for (const auto& track : ArrangerTracks (processor).getTracks())
        if (track.id == trackId)
        {
            for (const auto& clip : track.clips)
                if (clip.id == clipId)
                    return &clip;
            return nullptr;
        }
    return nullptr;
}

void ArrangerViewComponent::placeClipNameEditor()
{
    if (! clipNameEditor.isVisible() || renameTrackId < 0 || renameClipId < 0)
        return;
    const float p = timeline.pixelsPerBeat;
    const int lane = ArrangerTracks (processor).trackIndexForId (renameTrackId);
    const auto* clip = findClip (renameTrackId, renameClipId);
    // The clip may be gone while its name is being edited; empty bounds take the editor out of
    // sight without closing it.
    if (clip == nullptr || lane < 0 || p <= 0.0f)
    {
        clipNameEditor.setBounds ({});
        return;
    }
    const int laneTop = laneTopForIndex (lane);
    const int laneH = laneHeightForIndex (lane);
    // At 50 pixels per beat, a clip of 2 beats from beat 4 gives x 204 and width 92. Half a beat
    // would give 17, so the minimum of 48 applies and the editor reaches past the clip.
    clipNameEditor.setBounds ((int) std::round (p * clip->startBeat) + 4, laneTop + 5,
                              std::max (48, (int) std::round (p * clip->lengthBeats) - 8), std::max (20, laneH - 10));
}

// --- change-detected repaint ---

bool ArrangerViewComponent::repaintIfNeeded()
{
    // Only these four values are compared, so any other change that should show must also change
    // timeline.version or call repaint itself.
    RepaintKey key;
    key.version = timeline.version;
    key.tracks = (int) ArrangerTracks (processor).getTracks().size();
    key.base = baseLaneHeight;
    key.lanes = totalLanesHeight();
    if (key == repaintKey)
        return false;
    repaintKey = key;
    updateContentSize();
    if (clipNameEditor.isVisible())
        placeClipNameEditor();
    repaint();
    return true;
}

// --- grid and snapping ---

void ArrangerViewComponent::setGridSwingSettings (bool enabled, float amount, int division)
{
    amount = std::isfinite (amount) ? std::clamp (amount, -1.0f, 1.0f) : 0.0f;
    division = SwingGrid::sanitizeDivision (division);
    // Compared after the values are limited, so out-of-range input that ends up the same causes no
    // repaint.
    if (enabled != swingEnabled || std::abs (amount - swingAmount) >= 0.0001f || division != swingDivision)
    {
        swingEnabled = enabled;
        swingAmount = amount;
        swingDivision = division;
        repaint();
        return;
    }
    swingAmount = amount;
}

namespace
{
// Pixels of one signature beat per pixel of a quarter-note beat.
float signatureFactor (int denominator)
{
    if (denominator <= 1) return 4.0f;
    if (denominator == 2) return 2.0f;
    if (denominator <= 4) return 1.0f;
    if (denominator <= 8) return 0.5f;
    if (denominator <= 16) return 0.25f;
    return 0.125f;
}

struct GridOrigin
{
    double origin = 0.0;
    float beatUnit = 1.0f;
    float factor = 1.0f;
};

GridOrigin gridOriginAt (const TimeSignatureMap& map, float beat)
{
    // published has to stay in scope while markers refers into it; the returned struct holds plain
    // values and outlives both.
    const auto published = map.readPublished();
    const auto& markers = published.get();
    if (markers.empty())
        return {};
    const auto m = TimeSignatureMap::getSignatureAtBeat (markers, beat);
    const int den = std::max (1, m.denominator);
    return { m.beat, 4.0f / (float) den, signatureFactor (den) };
}

// With snapDivision at 0 or below, the finest split with lines at least 16 pixels apart is chosen.
// In 4/4 at 100 pixels per beat, 100 / 8 = 12.5 is too tight and 100 / 4 = 25 fits, so the step is
// 0.25. If not even a whole beat reaches 16 pixels, the step is one beat.
float stepFor (const GridOrigin& o, int snapDivision, float ppb)
{
    if (snapDivision > 0)
        return o.beatUnit / (float) snapDivision;
    const float p = o.factor * ppb;
    for (int n : { 32, 16, 8, 4, 2, 1 })
        if (p / (float) n >= 16.0f)
            return o.beatUnit / (float) n;
    return o.beatUnit;
}
} // namespace

float ArrangerViewComponent::gridStepAt (float beat) const
{
    const auto o = gridOriginAt (ArrangerTimeline (processor).getTimeSignatureMap(), beat);
    return stepFor (o, snapDivision, timeline.pixelsPerBeat);
}

float ArrangerViewComponent::snapBeat (float beat) const
{
    // The grid is measured from the signature marker, not from beat 0: with a marker at beat 3,
    // beat 5.3 is snapped as 2.3 and 3 is added back.
    const auto o = gridOriginAt (ArrangerTimeline (processor).getTimeSignatureMap(), beat);
    const float step = stepFor (o, snapDivision, timeline.pixelsPerBeat);
    const float swingStep = o.beatUnit / (float) SwingGrid::sanitizeDivision (swingDivision);
    const float amount = swingEnabled ? swingAmount : 0.0f;
    return (float) o.origin
           + SwingGrid::nearestProjectedGridBeat (beat - (float) o.origin, step, swingStep, amount);
}

// --- wheel ---

void ArrangerViewComponent::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (e.mods.isMiddleButtonDown())
        return;
    applyWheel ((float) e.x, wheel.deltaX, wheel.deltaY, e.mods.isCtrlDown() || e.mods.isCommandDown(),
                e.mods.isShiftDown());
}

void ArrangerViewComponent::applyWheel (float mouseX, float dx, float dy, bool ctrl, bool shift)
{
    if (middlePanActive)
        return;
    // Ctrl forces zoom. Without it, a mostly horizontal move pans, and a vertical one zooms unless
    // Shift is held; equal amounts count as vertical.
    const bool pan = std::abs (dx) > std::abs (dy) ? ! ctrl : (! ctrl && shift);
    if (pan)
        panByWheel (dx, dy);
    else
        zoomByWheel (mouseX, dy);
}

void ArrangerViewComponent::panHorizontallyByWheel (const juce::MouseWheelDetails& wheel)
{
    panByWheel (wheel.deltaX, wheel.deltaY);
}

void ArrangerViewComponent::panByWheel (float dx, float dy)
{
    // Each delta is cut to whole pixels on its own and both are subtracted: at scrollX 400, a dy
    // of 0.5 alone gives 400 - 40 = 360.
    const int newX = std::max (0, timeline.scrollX - (int) (dx * 80.0f) - (int) (dy * 80.0f));
    if (newX == timeline.scrollX)
        return;
    if (auto* viewport = enclosingViewport())
    {
        viewport->setViewPosition (newX, viewport->getViewPositionY());
        // Read back because the viewport limits the position to the content.
        timeline.setScrollX (std::max (0, viewport->getViewPositionX()));
    }
    else
    {
        timeline.setScrollX (newX);
    }
    if (onViewChanged)
        onViewChanged();
}

void ArrangerViewComponent::zoomByWheel (float mouseX, float dy)
{
    const float old = timeline.pixelsPerBeat;
    // A dy of 0.2 scales by 1.1. At a zoom limit the value stays the same and the next test ends
    // the call.
    const float newPpb = std::clamp ((dy * 0.5f + 1.0f) * old, SharedTimelineState::minPixelsPerBeat,
                                     SharedTimelineState::maxPixelsPerBeat);
    if (! std::isfinite (newPpb) || std::abs (newPpb - old) < 0.001f)
        return;
    auto* viewport = enclosingViewport();
    // The beat under the mouse stays under the mouse.
    const float anchorBeat = old > 0.0f ? mouseX / old : 0.0f;
    const int viewX = viewport != nullptr ? viewport->getViewPositionX() : 0;
    timeline.setPixelsPerBeat (newPpb);
    // The new size has to be in place before the view moves, or the viewport would limit the
    // target to the old width.
    updateContentSize();
    if (viewport != nullptr)
    {
        // With old 50, mouseX 1000 and viewX 800, the anchor is beat 20, seen 200 pixels into the
        // view. At 55 pixels per beat it lies at 1100, so the view goes to 900.
        const double target = (double) newPpb * anchorBeat - ((double) mouseX - viewX);
        const int newViewX = (int) std::clamp (target, 0.0, (double) std::numeric_limits<int>::max());
        viewport->setViewPosition (newViewX, viewport->getViewPositionY());
        timeline.setScrollX (std::max (0, viewport->getViewPositionX()));
    }
    if (onViewChanged)
        onViewChanged();
}
