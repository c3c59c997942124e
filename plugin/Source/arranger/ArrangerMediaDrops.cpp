// Media files dragged onto the arranger, from the desktop or from the
// program's own browsers. An audio file gets a real clip that follows the
// pointer while it is dragged (kept on release, deleted when the drag
// leaves); a video or still image only marks its target and is imported
// after the drop as a background video job. Below the last lane the drop
// may create a track.
//
// Dropped text reaches the processor and the media decoder, which read names
// like "concat:…" or "http://…" as protocols: only an absolute path of an
// existing regular file is taken, and passed on as its full path.

#include "arranger/ArrangerViewComponent.h"
#include "arranger/ArrangerUndo.h"
#include "arranger/MediaDropPaths.h"

#include "model/Track.h"
#include "processor/ClipEditing.h"
#include "processor/ProcessorFacets.h"
#include "processor/TrackInstruments.h"
#include "sampler/samples/SampleAssetPool.h"
#include "arranger/ArrangerTracksAndTimeline.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace
{
// The full path of a droppable file; empty when the path is not droppable.
juce::String droppableFullPath (const juce::String& path)
{
    if (path.isEmpty() || ! MediaDropPaths::isRootedPath (path)
        || MediaDropPaths::kindOf (path) == MediaDropPaths::Kind::none)
        return {};
    std::error_code error;
    if (! std::filesystem::is_regular_file (std::filesystem::path (path.toStdString()), error))
        return {};
    const auto full = juce::File (path).getFullPathName();
    // The canonical form must still name a file of the same kind.
    return MediaDropPaths::kindOf (full) == MediaDropPaths::kindOf (path) ? full : juce::String();
}
} // namespace

juce::String ArrangerViewComponent::normaliseDroppedPath (const juce::String& path)
{
    return MediaDropPaths::normalise (path);
}

bool ArrangerViewComponent::isDroppablePath (const juce::String& path) const
{
    return droppableFullPath (path).isNotEmpty();
}

juce::String ArrangerViewComponent::firstAudioPath (const juce::StringArray& paths) const
{
    for (const auto& p : paths)
        if (auto full = droppableFullPath (normaliseDroppedPath (p)); full.isNotEmpty())
            return full;
    return {};
}

// --- the two drag sources ---

bool ArrangerViewComponent::isInterestedInFileDrag (const juce::StringArray& files)
{
    return firstAudioPath (files).isNotEmpty();
}

void ArrangerViewComponent::fileDragEnter (const juce::StringArray& files, int x, int y)
{
    updateAudioDragPreview (firstAudioPath (files), x, y);
}

void ArrangerViewComponent::fileDragMove (const juce::StringArray& files, int x, int y)
{
    updateAudioDragPreview (firstAudioPath (files), x, y);
}

void ArrangerViewComponent::fileDragExit (const juce::StringArray&)
{
    clearAudioDragPreview();
}

void ArrangerViewComponent::filesDropped (const juce::StringArray& files, int x, int y)
{
    dropMediaFile (firstAudioPath (files), x, y);
}

namespace
{
juce::String droppedItemPath (const juce::DragAndDropTarget::SourceDetails& details)
{
    return droppableFullPath (ArrangerViewComponent::normaliseDroppedPath (details.description.toString()));
}
} // namespace

bool ArrangerViewComponent::isInterestedInDragSource (const juce::DragAndDropTarget::SourceDetails& details)
{
    return droppedItemPath (details).isNotEmpty();
}

void ArrangerViewComponent::itemDragEnter (const juce::DragAndDropTarget::SourceDetails& details)
{
    updateAudioDragPreview (droppedItemPath (details), details.localPosition.x, details.localPosition.y);
}

void ArrangerViewComponent::itemDragMove (const juce::DragAndDropTarget::SourceDetails& details)
{
    updateAudioDragPreview (droppedItemPath (details), details.localPosition.x, details.localPosition.y);
}

void ArrangerViewComponent::itemDragExit (const juce::DragAndDropTarget::SourceDetails&)
{
    clearAudioDragPreview();
}

void ArrangerViewComponent::itemDropped (const juce::DragAndDropTarget::SourceDetails& details)
{
    dropMediaFile (droppedItemPath (details), details.localPosition.x, details.localPosition.y);
}

// --- the target ---

bool ArrangerViewComponent::mediaDropTargetAt (int x, int y, MediaDropTarget& target) const
{
    const float ppb = timeline.pixelsPerBeat;
    if (! (ppb > 0.0f) || x < 0 || y < 0)
        return false;
    const auto& tracks = ArrangerTracks (processor).getTracks();
    const float beat = std::max (snapBeat ((float) x / ppb), 0.0f);
    if (const int lane = laneIndexAtY (y); lane >= 0)
    {
        target = { beat, tracks[(size_t) lane].id, false };
        return true;
    }
    const int lanesBottom = totalLanesHeight();
    if (y >= lanesBottom && y - lanesBottom < baseLaneHeight && (int) tracks.size() <= maxTracksWithDropLane)
    {
        target = { beat, -1, true };
        return true;
    }
    return false;
}

// --- the live preview ---

namespace
{
// Refreshes the content size when the new-track lane appeared or went.
struct DropLaneWatch
{
    ArrangerViewComponent& view;
    const bool before = view.isNewTrackDropLaneShown();
    ~DropLaneWatch()
    {
        if (view.isNewTrackDropLaneShown() != before)
            view.updateContentSize();
    }
};

void restDragState (ArrangerViewComponent& v)
{
    v.mediaDragActive = v.mediaDropValid = v.mediaDropOnNewTrackLane = false;
    v.mediaDropBeat = -1.0f;
    v.mediaDropTrackId = -1;
    v.mediaDragPath = {};
}
} // namespace

void ArrangerViewComponent::clearSpawnedAudioPreview()
{
    if (previewClipId >= 0 && ArrangerTracks (processor).trackIndexForId (previewTrackId) >= 0)
    {
        processor.getClipEditing().deleteClip (previewTrackId, previewClipId);
        if (onViewChanged)
            onViewChanged();
        repaint();
    }
    previewTrackId = previewClipId = -1;
    previewPath = {};
}

void ArrangerViewComponent::updateAudioDragPreview (const juce::String& path, int x, int y)
{
    {
        DropLaneWatch watch { *this };
        const auto full = droppableFullPath (path);
        mediaDragActive = full.isNotEmpty();
        mediaDragPath = full;
        mediaDropBeat = -1.0f;
        mediaDropTrackId = -1;
        mediaDropValid = mediaDropOnNewTrackLane = false;

        MediaDropTarget target;
        if (! mediaDragActive || ! mediaDropTargetAt (x, y, target))
            clearSpawnedAudioPreview();
        else if (target.newTrackLane)
        {
            mediaDropValid = mediaDropOnNewTrackLane = true;
            mediaDropBeat = target.beat;
            clearSpawnedAudioPreview(); // no preview clip on the new-track lane
        }
        else
        {
            mediaDropValid = true;
            mediaDropTrackId = target.trackId;
            mediaDropBeat = target.beat;
            auto& clips = processor.getClipEditing();
            if (isVideoOrImageFile (full))
                clearSpawnedAudioPreview();
            else if (previewClipId >= 0 && previewPath == full)
            {
                // A move fires no callback: the drag paints its own view.
                if (previewTrackId == target.trackId)
                    clips.moveClip (previewTrackId, previewClipId, target.beat, false);
                else if (clips.moveClipToTrack (previewTrackId, previewClipId, target.trackId, target.beat))
                    previewTrackId = target.trackId;
            }
            else
            {
                clearSpawnedAudioPreview();
                auto edit = ArrangerUndo (processor).beginEdit ("Add Audio Clip");
                const int id = clips.addAudioClipFromFile (full, target.trackId, target.beat, 0.0, 0.0);
                if (id >= 0)
                {
                    previewTrackId = target.trackId;
                    previewClipId = id;
                    previewPath = full;
                    if (onViewChanged)
                        onViewChanged();
                }
            }
        }
    }
    repaint();
}

void ArrangerViewComponent::clearAudioDragPreview()
{
    {
        DropLaneWatch watch { *this };
        clearSpawnedAudioPreview();
        restDragState (*this);
    }
    repaint();
}

// --- the drop ---

void ArrangerViewComponent::dropMediaFile (const juce::String& path, int x, int y)
{
    if (previewClipId >= 0)
    {
        updateAudioDragPreview (path, x, y); // lands exactly at the drop point
        if (previewClipId >= 0)
        {
            // Kept: its undo step was taken when it was spawned.
            previewTrackId = previewClipId = -1;
            previewPath = {};
            {
                DropLaneWatch watch { *this };
                restDragState (*this);
            }
            if (onViewChanged)
                onViewChanged();
            repaint();
            return;
        }
    }
    previewTrackId = previewClipId = -1;
    previewPath = {};
    {
        DropLaneWatch watch { *this };
        restDragState (*this);
    }
    repaint();
    if (path.isNotEmpty())
        finalizeAudioDrop (path, x, y); // after the drag-and-drop callback has returned
}

void ArrangerViewComponent::finalizeAudioDrop (const juce::String& path, int x, int y)
{
    juce::Component::SafePointer<ArrangerViewComponent> safe (this);
    juce::MessageManager::callAsync ([safe, path, x, y] {
        if (auto* view = safe.getComponent())
            view->handleMediaFileDrop (path, x, y);
    });
}

int ArrangerViewComponent::materializeDropTrack (const MediaDropTarget& target, bool& created)
{
    auto tracks = ArrangerTracks (processor);
    if (! target.newTrackLane)
        return tracks.trackIndexForId (target.trackId) >= 0 ? target.trackId : -1;
    auto edit = ArrangerUndo (processor).beginEdit ("Add Track");
    created = true;
    const int id = tracks.addTrack (false);
    if (id < 0 || tracks.trackIndexForId (id) < 0)
        return -1;
    tracks.setSelectedTrackId (id);
    if (onTrackSelected)
        onTrackSelected (id);
    if (onViewChanged)
        onViewChanged();
    return id;
}

void ArrangerViewComponent::handleMediaFileDrop (const juce::String& path, int x, int y)
{
    const auto full = droppableFullPath (path); // the file may have gone since the drop
    if (full.isEmpty())
        return;
    MediaDropTarget target;
    if (! mediaDropTargetAt (x, y, target))
        return;

    if (isVideoOrImageFile (full))
    {
        if (videoJobRunning)
            return; // one job at a time; the drop is dropped without a message
        bool created = false;
        const int trackId = materializeDropTrack (target, created);
        if (ArrangerTracks (processor).trackIndexForId (trackId) < 0)
            return;
        if (! created)
            auto edit = ArrangerUndo (processor).beginEdit ("Import Video");
        importVideoAtBeat (full, trackId, target.beat, true);
        return;
    }

    const auto sample = processor.getTrackInstruments().getSampleAssetPool().acquire (full);
    if (sample == nullptr)
        return;
    bool created = false;
    const int trackId = materializeDropTrack (target, created);
    if (trackId < 0)
        return;
    if (! created)
        auto edit = ArrangerUndo (processor).beginEdit ("Add Audio Clip");
    // A failed add leaves a created track in place.
    if (processor.getClipEditing().addAudioClipFromFile (full, trackId, target.beat, sample->duration,
                                                         (double) sample->sampleRate)
        >= 0)
    {
        if (onViewChanged)
            onViewChanged();
        repaint();
    }
}
