// Beat markers of video and audio clips on the arranger: the marker hit test,
// Alt/Ctrl presses that add, delete or grab markers, the marker drag with its
// throttled live sync, one-marker-per-beat snapping and the marker dialog.
// Every edit ends with a background re-warp of the clip.

#include "arranger/ArrangerViewComponent.h"
#include "arranger/ArrangerUndo.h"
#include "arranger/VideoBeatMarkers.h"

#include "model/Clip.h"
#include "model/Track.h"
#include "processor/ProcessorFacets.h"
#include "arranger/ArrangerTracksAndTimeline.h"
#include "video/MediaClipOperations.h"
#include "video/VideoInspectorDialogs.h"

#include <algorithm>
#include <cmath>

namespace
{
bool isMediaClip (const Sonvale::Clip& clip)
{
    return clip.kind == Sonvale::Clip::kindVideo || clip.kind == Sonvale::Clip::kindAudio;
}

// Any kind other than audio yields the video list, so callers check the clip's kind first.
std::vector<VideoBeatMarker>& markersOf (Sonvale::Clip& clip)
{
    return clip.kind == Sonvale::Clip::kindAudio ? clip.audioMarkers : clip.videoMarkers;
}

const std::vector<VideoBeatMarker>& markersOf (const Sonvale::Clip& clip)
{
    return clip.kind == Sonvale::Clip::kindAudio ? clip.audioMarkers : clip.videoMarkers;
}

bool inMarkerZone (const ArrangerViewComponent::ClipHit& hit, int y)
{
    // Only the lower limit is tested: a y above the clip passes too, so the point should come from
    // a hit on this clip.
    return (float) y <= hit.y + VideoBeatMarkers::markerZoneFraction * hit.height;
}
} // namespace

double ArrangerViewComponent::projectBpm() const
{
    return ArrangerTimeline (processor).getPreviewBpm();
}

// The pointer leads into the track's own clip list, so it must not be kept across anything that
// adds or removes clips.
Sonvale::Clip* ArrangerViewComponent::findClipRefAny (int trackId, int clipId)
{
    for (auto& track : ArrangerTracks (processor).getTracksForEdit())
        if (track.id == trackId)
        {
            for (auto& clip : track.clips)
                if (clip.id == clipId)
                    return &clip;
            return nullptr;
        }
    return nullptr;
}

int ArrangerViewComponent::videoMarkerTickIndexAt (const juce::MouseEvent& e, const ClipHit& hit) const
{
    return videoMarkerTickIndexAt (hit, e.x, e.y);
}

int ArrangerViewComponent::videoMarkerTickIndexAt (const ClipHit& hit, int x, int y) const
{
    const auto* clip = findClip (hit.trackId, hit.clipId);
    if (clip == nullptr || ! isMediaClip (*clip) || ! inMarkerZone (hit, y))
        return -1;
    return VideoBeatMarkers::markerIndexNearX (markersOf (*clip), hit.x, timeline.pixelsPerBeat, (float) x);
}

bool ArrangerViewComponent::handleVideoMarkerMouseDown (const juce::MouseEvent& e, const ClipHit& hit)
{
    return handleVideoMarkerPress (hit, e.x, e.y, e.mods);
}

// Fixes the marker's index and limits for the whole drag; dragVideoMarker clamps to these and does
// not compute them again. Pass moved as true for a marker just inserted, since the clip has then
// changed even if the pointer never moves.
void ArrangerViewComponent::startMarkerDrag (const ClipHit& hit, const Sonvale::Clip& clip, int index, bool moved)
{
    const auto range = VideoBeatMarkers::dragRange (markersOf (clip), index);
    dragMode = DragMode::videoMarker;
    markerDragTrackId = hit.trackId;
    markerDragClipId = hit.clipId;
    markerDragIndex = index;
    markerDragIsAudio = clip.kind == Sonvale::Clip::kindAudio;
    markerDragMinBeat = range.first;
    markerDragMaxBeat = range.second;
    markerDragMoved = moved;
    repaint();
}

bool ArrangerViewComponent::handleVideoMarkerPress (const ClipHit& hit, int x, int y, juce::ModifierKeys mods)
{
    auto* clip = findClipRefAny (hit.trackId, hit.clipId);
    const float ppb = timeline.pixelsPerBeat;
    // A zoom of zero or less is refused here because the pointer's beat is found by dividing by
    // it.
    if (clip == nullptr || ! isMediaClip (*clip) || ppb <= 0.0f)
        return false;
    const bool audio = clip->kind == Sonvale::Clip::kindAudio;
    const bool alt = mods.isAltDown();
    const bool ctrl = mods.isCtrlDown();
    const bool zone = inMarkerZone (hit, y);
    const int near = VideoBeatMarkers::markerIndexNearX (markersOf (*clip), hit.x, ppb, (float) x);
    // Beats from the clip's left edge, not from the project start: x 250 on a clip drawn at 100
    // with 50 pixels per beat gives 3.0.
    const double pointerBeat = ((double) x - hit.x) / ppb;

    if (alt)
    {
        // Alt counts only in the marker zone; below it the press is handed back to the caller.
        if (! zone)
            return false;
        auto edit = ArrangerUndo (processor).beginEdit (near >= 0 ? "Delete Beat Marker" : "Add Beat Marker");
        // Looked up again so that nothing here depends on the old pointer surviving the undo step.
        clip = findClipRefAny (hit.trackId, hit.clipId);
        if (clip == nullptr)
            return true;
        auto& list = markersOf (*clip);
        if (near >= 0)
            list.erase (list.begin() + near);
        else
            VideoBeatMarkers::insertWarpNeutralMarker (*clip, list, audio, projectBpm(), pointerBeat);
        rewarpVideoClipAsync (hit.trackId, hit.clipId);
        repaint();
        return true;
    }
    // Ctrl works at any height of the clip, not just in the marker zone. It grabs a marker near
    // the pointer, or else inserts one and drags it at once.
    if (ctrl)
    {
        if (near >= 0)
        {
            // No undo step yet: dragVideoMarker takes it when the drag begins, so a click that
            // only grabs leaves none.
            startMarkerDrag (hit, *clip, near, false);
            return true;
        }
        auto edit = ArrangerUndo (processor).beginEdit ("Add Beat Marker");
        // Stops dragVideoMarker from taking a second step, so adding the marker and dragging it
        // are undone together.
        dragUndoTaken = true;
        clip = findClipRefAny (hit.trackId, hit.clipId);
        if (clip == nullptr)
            return false;
        const int index = VideoBeatMarkers::insertWarpNeutralMarker (*clip, markersOf (*clip), audio, projectBpm(), pointerBeat);
        startMarkerDrag (hit, *clip, index, true);
        return true;
    }
    // A plain press only grabs an existing marker inside the zone; other presses go back to the
    // caller.
    if (! zone || near < 0)
        return false;
    startMarkerDrag (hit, *clip, near, false);
    return true;
}

void ArrangerViewComponent::dragVideoMarker (const juce::MouseEvent& e)
{
    const float ppb = timeline.pixelsPerBeat;
    auto* clip = findClipRefAny (markerDragTrackId, markerDragClipId);
    if (clip == nullptr || ppb <= 0.0f
        || clip->kind != (markerDragIsAudio ? Sonvale::Clip::kindAudio : Sonvale::Clip::kindVideo))
        return;
    // The index dates from the press, so it is checked against the current list before each use.
    if (markerDragIndex < 0 || markerDragIndex >= (int) markersOf (*clip).size())
        return;
    // The first drag call takes the step before anything is written, so one undo brings back the
    // position from before the drag.
    if (! dragUndoTaken)
    {
        auto edit = ArrangerUndo (processor).beginEdit ("Move Beat Marker");
        dragUndoTaken = true;
        clip = findClipRefAny (markerDragTrackId, markerDragClipId);
        if (clip == nullptr)
            return;
    }
    // Component x maps straight to project beats, while markers count from the clip's start. With
    // 40 pixels per beat, x 430 is beat 10.75; snapped to 11 on a clip starting at 8 it becomes
    // 3.0. Holding Alt skips the snapping.
    float beat = (float) e.x / ppb;
    if (! e.mods.isAltDown())
        beat = snapBeat (beat);
    // Clamped after snapping, so the limits win over the grid: with a maximum of 2.5, a snapped
    // 3.0 ends at 2.5.
    const double d = std::clamp ((double) beat - clip->startBeat, markerDragMinBeat, markerDragMaxBeat);
    auto& marker = markersOf (*clip)[(size_t) markerDragIndex];
    // Pointer moves that stay on the same snapped beat write nothing and trigger no sync.
    if (std::abs (marker.b - d) > 1.0e-9)
    {
        marker.b = d;
        markerDragMoved = true;
        if (! markerDragIsAudio && mediaOperations != nullptr && mediaOperations->videoHelperExists)
        {
            const juce::uint32 now = millisecondClock ? millisecondClock() : juce::Time::getMillisecondCounter();
            if (VideoBeatMarkers::syncDue (now, markerDragLastSyncMs))
            {
                // The time is stored only when a sync is sent, so the interval runs from the last
                // sync and not from the last mouse move.
                markerDragLastSyncMs = now;
                mediaOperations->videoViewportSyncTimeline ({}, false);
            }
        }
    }
    repaint();
}

void ArrangerViewComponent::snapVideoMarkersToGrid (int trackId, int clipId)
{
    auto* clip = findClipRefAny (trackId, clipId);
    // With fewer than two markers the clip stays as it is, and no undo step is taken.
    if (clip == nullptr || ! isMediaClip (*clip) || markersOf (*clip).size() < 2)
        return;
    auto edit = ArrangerUndo (processor).beginEdit ("Snap Markers to Grid");
    clip = findClipRefAny (trackId, clipId);
    if (clip == nullptr)
        return;
    // Marker beats are relative to the clip, so its start is needed to relate them to project
    // beats: a marker at 1.3 in a clip starting at 2.5 lies on beat 3.8.
    VideoBeatMarkers::snapToWholeBeats (markersOf (*clip), clip->startBeat);
    rewarpVideoClipAsync (trackId, clipId);
    repaint();
}

std::pair<double, double> ArrangerViewComponent::clipRightMediaHeadroomSec (const Sonvale::Clip& clip) const
{
    return VideoBeatMarkers::rightMediaHeadroomSec (clip, projectBpm());
}

void ArrangerViewComponent::showVideoBeatMarkerDialog (int trackId, int clipId)
{
    beatMarkerDialog.reset();
    beatMarkerDialog = std::make_unique<VideoBeatMarkerDialog> (processor, trackId, clipId);
    juce::Component::SafePointer<ArrangerViewComponent> safe (this);
    // Runs directly, since a repaint leaves the dialog alive; closing destroys it and is therefore
    // posted, so the dialog is not deleted inside its own callback.
    beatMarkerDialog->onChange = [safe] {
        if (auto* view = safe.getComponent())
            view->repaint();
    };
    beatMarkerDialog->onClose = [safe] {
        juce::MessageManager::callAsync ([safe] {
            if (auto* view = safe.getComponent())
                view->beatMarkerDialog.reset();
        });
    };
    addAndMakeVisible (*beatMarkerDialog);
    beatMarkerDialog->setTopLeftPosition ((getWidth() - beatMarkerDialog->getWidth()) / 2,
                                          (getHeight() - beatMarkerDialog->getHeight()) / 2);
    beatMarkerDialog->toFront (true);
}
