#pragma once

// The multi-track clip timeline: one lane per track of the processor, each
// showing that track's clips and its groups of free notes on a beat axis
// (x = beat x pixelsPerBeat, beat 0 at x = 0). The component is as wide as
// the content and sits inside an ArrangerViewport, which scrolls it; every
// host shares one SharedTimelineState with its other timeline views.
//
// Threads: message thread only. The model is read through the processor's
// areas; free notes are copied under the note lock, time-signature markers
// under their map's lock (painting) or from its published copy (snapping).
// Lifecycle: the host owns the viewport and this view, installs the callbacks
// it needs (each is tested before it is called) and drives repaintIfNeeded
// from its 30 Hz timer.
//
// Files: ArrangerLayout.cpp (lanes, content size, wheel, snapping, change-
// detected repaint), ArrangerPainting.cpp, ArrangerHitTesting.cpp (hit
// test, cursors, hover hints, tooltip), ArrangerSelection.cpp (selection,
// keys, inline rename), ArrangerGestures.cpp (the mouse gestures),
// ArrangerClipCreation.cpp (drawn clips, time-selection duplicate),
// ArrangerVideoJobs.cpp (background video jobs, re-warp, tempo scaling),
// ArrangerVideoMarkers.cpp (beat-marker gestures, snapping, marker dialog),
// ArrangerVideoAttributes.cpp (attribute copy and paste, selection queries),
// ArrangerMediaDrops.cpp (media files dragged in, the audio preview clip),
// ArrangerTrimModes.cpp (ripple, roll, slip, slide), ArrangerContextMenus.cpp
// (clip and empty-area menus), ArrangerGeneratedClips.cpp (generator and
// adjustment clips made through background jobs).

#include "arranger/LabelLayoutCache.h"
#include "arranger/SharedTimelineState.h"
#include "log/CallRecord.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class ProcessorFacets;
class VideoBeatMarkerDialog;
class PasteAttributesDialog;
struct VideoClipParams;

namespace Sonvale
{
struct Clip;
struct ClipNote;
struct ClipCCAutomationEvent;
struct Track;
struct GeneratorSpec;
class ClipMediaSources;
class MediaClipOperations;
} // namespace Sonvale

// One clip of one track.
struct ClipRef
{
    int trackId = -1;
    int clipId = -1;

    ClipRef() = default;
    ClipRef (int track, int clip) : trackId (track), clipId (clip) {}
    // The (track id, clip id) pairs the editor used before this record existed.
    ClipRef (std::pair<int, int> p) : trackId (p.first), clipId (p.second) {}
    operator std::pair<int, int>() const { return { trackId, clipId }; }

    bool operator== (const ClipRef& other) const { return trackId == other.trackId && clipId == other.clipId; }
    bool operator!= (const ClipRef& other) const { return ! (*this == other); }
};

enum class HitZone : int
{
    none = 0,
    body = 1,
    leftEdge = 2,
    rightEdge = 3,
    loopBoundary = 4
};

enum class DragMode : int
{
    none = 0,
    move,
    resizeLeft,
    resizeRight,
    rubberBand,
    loopBoundary,
    timeSelection,
    drawClip,
    videoMarker,
    slip,
    slide,
    laneHeight
};

class ArrangerViewComponent : public juce::Component,
                              public juce::TooltipClient,
                              public juce::FileDragAndDropTarget,
                              public juce::DragAndDropTarget
{
public:
    // Plain enums: hosts store and compare them as the ints they were before.
    enum Tool : int
    {
        pointer = 0,
        timeSelect = 1,
        pen = 2,
        eraser = 3,
        knife = 4
    };
    enum TrimMode : int
    {
        normal = 0,
        ripple = 1,
        roll = 2,
        slip = 3,
        slide = 4
    };

    // What lies under a point (classifyHit).
    struct ClipHit
    {
        int trackId = -1;
        int clipId = -1;
        bool isFreeMidi = false; // a group of free notes, which has no clip id
        int loopCount = 1;
        float startBeat = 0.0f, lengthBeats = 0.0f;
        float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f; // component pixels
        HitZone zone = HitZone::none;
        int loopBoundaryIndex = 1; // which repeat boundary, from 1
    };

    // The seven painting switches shared by every arranger, in this order.
    struct VideoClipRenderFlags
    {
        std::atomic<bool> filmstrip { true }, darkOverlay { true }, audioBand { true }, beatMarkers { true },
            transitionBadge { true }, renderCacheLine { true }, crossfade { true };
        // By name ("all" sets every flag); false for an unknown name.
        bool set (const juce::String& name, bool on) noexcept;
    };
    static VideoClipRenderFlags videoClipDebug;

    static constexpr int edgeZonePixels = 7;
    static constexpr int dividerZonePixels = 5;
    static constexpr int bandInset = 3; // the clip band starts this far below a lane's top and ends as far above its bottom
    static constexpr int maxTracksWithDropLane = 255;

    ArrangerViewComponent (ProcessorFacets& p, SharedTimelineState& timeline);
    ~ArrangerViewComponent() override;

    ProcessorFacets& processor;
    SharedTimelineState& timeline;
    SharedTimelineState& sharedTimeline = timeline; // the editor's name for it

    int baseLaneHeight = 48;
    int& laneHeight = baseLaneHeight; // the editor's name for it
    int tool = pointer;
    int trimMode = normal;
    int snapDivision = 0; // grid parts per signature beat, 0 adaptive
    bool swingEnabled = true;
    float swingAmount = 0.0f;
    int swingDivision = 4;
    bool extendBeyondView = false;

    std::vector<ClipRef> selection;
    int primaryClipId = -1, primaryTrackId = -1;
    DragMode dragMode = DragMode::none;
    bool dragInProgress = false; // set by the host's gestures while one runs
    bool middlePanActive = false;
    juce::Point<int> rubberBandStart, rubberBandCurrent;
    bool rubberBandMoved = false;
    bool timeSelectionActive = false;
    float timeSelectionAnchor = 0.0f, timeSelectionStart = -1.0f, timeSelectionEnd = -1.0f;

    // The host's copy of the loop section; the arranger does not draw it.
    bool loopShown = false;
    float loopStart = 0.0f, loopEnd = 0.0f;

    // Media drag preview (set by the drop handling).
    juce::String mediaDragPath;
    bool mediaDragActive = false, mediaDropValid = false, mediaDropOnNewTrackLane = false;
    int mediaDropTrackId = -1;
    float mediaDropBeat = -1.0f;
    bool dragOverNewTrackLane = false; // a moved clip is over the area below the last lane

    // The playhead as the host's timer sets it.
    double playheadBeat = 0.0;
    bool showPlayhead = false;
    bool playheadFromPreview = true;
    float playheadPinnedX = -1.0f;

    int renameTrackId = -1, renameClipId = -1;
    juce::TextEditor clipNameEditor;
    juce::MouseCursor pencilCursor, eraserCursor, knifeCursor;

    // Thumbnails, clip audio and render-cache state; none until a host sets it.
    Sonvale::ClipMediaSources* mediaSources = nullptr;
    // Beat taps, multicamera cuts and the video viewport's sync; none until a host sets it.
    Sonvale::MediaClipOperations* mediaOperations = nullptr;

    // --- gesture state, between a press and its release (ArrangerGestures.cpp) ---
    float dragGrabOffset = 0.0f; // move: press beat minus the pressed clip's start
    float dragPressBeat = 0.0f;
    int dragStartLane = -1;
    float resizeOriginalStart = 0.0f, resizeOriginalLength = 0.0f;
    std::vector<Sonvale::ClipNote> resizeOriginalNotes;
    std::vector<Sonvale::ClipCCAutomationEvent> resizeOriginalCC;
    ClipRef dragReference; // the pressed clip: reference of move, resize and loop drags
    float loopDragRegionStart = 0.0f;
    int loopDragBoundaryIndex = 1;
    int newClipTrackId = -1, newClipId = -1;
    float newClipStartBeat = -1.0f;
    float pendingPlayheadBeat = -1.0f;
    juce::Point<int> middlePanStartScreen;
    int middlePanStartScrollX = 0, middlePanStartViewY = 0;
    int laneResizeTrackId = -1, laneResizeStartHeight = 0, laneResizeStartY = 0;
    bool dragUndoTaken = false;
    bool renameGuard = false;

    // --- callbacks (each may be empty) ---
    std::function<int (int overflow)> extraHeightProvider;
    std::function<void()> onViewChanged;
    std::function<void()> onLaneHeightsChanged;
    std::function<void (int viewY)> onVerticalScroll;
    std::function<void (bool active, float startBeat, float endBeat)> onTimeSelectionChanged;
    std::function<void (int trackId)> onTrackSelected;
    std::function<void (const juce::String&)> onHoverHint;
    std::function<void (int clipId)> onOpenVideoClip;
    std::function<int (int trackId, int clipId)> onAudioClipToNotes;
    // False while the conversion behind onAudioClipToNotes is still to come:
    // its menu row is then greyed out and says so. Unset: available.
    std::function<bool()> audioClipToNotesAvailable;
    // The editor's names for three of them; the same function objects.
    std::function<int (int)>& onQueryExtraContentHeight = extraHeightProvider;
    std::function<void()>& onContentChanged = onViewChanged;
    std::function<void()>& onTrackHeightsChanged = onLaneHeightsChanged;
    std::function<int (int, int)>& onConvertAudioClipToNotes = onAudioClipToNotes;

    // --- lanes, size, zoom and snapping (ArrangerLayout.cpp) ---
    void updateContentSize();
    int laneHeightForIndex (int laneIndex) const;
    int totalLanesHeight() const;
    int laneTopForIndex (int laneIndex) const;
    int laneIndexAtY (int y) const;
    // The new-track drop lane: a media drag or a dragged clip below the lanes, at most 255 tracks.
    bool isNewTrackDropLaneShown() const;
    // Relayout and repaint when the shared state or the lanes changed; true when it repainted.
    bool repaintIfNeeded();
    void setGridSwingSettings (bool enabled, float amount, int division);
    float snapBeat (float beat) const;
    // The grid step at `beat` (before swing), in beats.
    float gridStepAt (float beat) const;

    // The wheel rule, on plain values: x in component pixels, the wheel deltas and modifiers.
    void applyWheel (float mouseX, float deltaX, float deltaY, bool ctrl, bool shift);
    void panHorizontallyByWheel (const juce::MouseWheelDetails& wheel);
    void panByWheel (float deltaX, float deltaY);
    void zoomByWheel (float mouseX, float deltaY);

    // --- hit testing and hover (ArrangerHitTesting.cpp) ---
    ClipHit classifyHit (int x, int y) const;
    void createCustomCursors();
    juce::MouseCursor cursorForTool (int toolValue) const;
    // The hover rule of mouseMove at a point: sets the cursor, sends the hint.
    void updateHover (int x, int y);
    juce::String tooltipAt (int x, int y) const;
    juce::String getTooltip() override;
    // Beat numbers as the tooltip writes them: two decimals, trailing zeros and point dropped.
    static juce::String formatBeat (float beat);

    // --- painting (ArrangerPainting.cpp) ---
    void paint (juce::Graphics& g) override;
    void drawGrid (juce::Graphics& g, juce::Rectangle<int> visible);
    void paintNewTrackDropLane (juce::Graphics& g, juce::Rectangle<int> visible);
    void paintMediaCrossfadeOverlay (juce::Graphics& g, const std::vector<Sonvale::Clip>& trackClips,
                                     const Sonvale::Clip& clip, float x, float width, float y, float height);
    // Video and still-image files (the drop lane's accent), case-insensitive.
    static bool isVideoFileExtension (const juce::String& extensionWithDot);
    static bool isVideoOrImageFile (const juce::String& path);
    // The label of a clip or group as painted ("Bass x4", "Freeform MIDI (5 notes)").
    static juce::String itemLabel (const juce::String& name, bool isGroup, int noteCount, int loopCount);
    // The shuttle badge text ("◀◀ 2x"); empty at rate 0.
    static juce::String shuttleBadgeText (double rate);

    // --- selection, keys and rename (ArrangerSelection.cpp) ---
    void addToSelection (int trackId, int clipId);
    void removeFromSelection (int trackId, int clipId);
    void clearSelection();
    bool keyPressed (const juce::KeyPress& key) override;
    void beginClipRename (int trackId, int clipId);
    void commitClipRename();
    void cancelClipRename();

    // --- clip creation (ArrangerClipCreation.cpp) ---
    // The new clip's id, or -1 for an unknown track.
    int createMidiClipAt (int trackId, float beat);
    void duplicateTimeSelection();

    // --- mouse gestures (ArrangerGestures.cpp) ---
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;

    void resized() override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;

    // --- media drops: files from the desktop, paths dragged inside the program (ArrangerMediaDrops.cpp) ---
    // Where one drop goes: a lane's track, or the new-track lane (track -1).
    struct MediaDropTarget
    {
        float beat = 0.0f; // snapped, never below 0
        int trackId = -1;
        bool newTrackLane = false;
    };
    // The audio clip spawned as the preview of an audio drag; -1 ids: none.
    int previewTrackId = -1, previewClipId = -1;
    juce::String previewPath;
    static juce::String normaliseDroppedPath (const juce::String& path);
    // An absolute path of an existing regular file of an accepted kind.
    bool isDroppablePath (const juce::String& path) const;
    // The first droppable of the normalised paths, as its full path; empty when none.
    juce::String firstAudioPath (const juce::StringArray& paths) const;
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragMove (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;
    bool isInterestedInDragSource (const juce::DragAndDropTarget::SourceDetails& details) override;
    void itemDragEnter (const juce::DragAndDropTarget::SourceDetails& details) override;
    void itemDragMove (const juce::DragAndDropTarget::SourceDetails& details) override;
    void itemDragExit (const juce::DragAndDropTarget::SourceDetails& details) override;
    void itemDropped (const juce::DragAndDropTarget::SourceDetails& details) override;
    // The target under (x, y) and the preview clip that follows it.
    void updateAudioDragPreview (const juce::String& path, int x, int y);
    void clearSpawnedAudioPreview();
    void clearAudioDragPreview();
    // A drop: keeps the preview clip, else posts the import to handleMediaFileDrop.
    void dropMediaFile (const juce::String& path, int x, int y);
    void finalizeAudioDrop (const juce::String& path, int x, int y);
    void handleMediaFileDrop (const juce::String& path, int x, int y);
    int materializeDropTrack (const MediaDropTarget& target, bool& created);
    // False when (x, y) is over no lane and not over the new-track lane.
    bool mediaDropTargetAt (int x, int y, MediaDropTarget& target) const;

    // --- background video jobs (ArrangerVideoJobs.cpp) ---
    // A job runs on its own thread and returns an error text, empty on success.
    using VideoJob = std::function<juce::String()>;
    static constexpr int rewarpRetryMs = 300;
    // True from a job's acceptance until its result was handled on the message thread.
    std::atomic<bool> videoJobRunning { false };
    // Starts the job unless one runs (then it is dropped); a non-empty result shows the "Video" box.
    void runVideoJobAsync (VideoJob job);
    void importVideoAtBeat (const juce::String& path, int trackId, float beat, bool undoAlreadySaved);
    // Re-applies the clip's stretch; while a job runs it retries every 300 ms.
    void rewarpVideoClipAsync (int trackId, int clipId);
    void syncOrRewarpAfterInPointChange (int trackId, int clipId);
    void scaleVideoMarkerTempo (int trackId, int clipId, double factor);
    void videoDetectBeatsOnSelection();
    void videoSetStretchModeOnSelection (int mode);
    // Seams, each defaulting to the framework: a delayed call, the warning box, the millisecond counter.
    std::function<void (int delayMs, std::function<void()> call)> scheduleAfter;
    std::function<void (const juce::String& title, const juce::String& message)> showVideoWarning;
    std::function<juce::uint32()> millisecondClock;

    // --- beat markers of video and audio clips (ArrangerVideoMarkers.cpp) ---
    int markerDragTrackId = -1, markerDragClipId = -1, markerDragIndex = 0;
    double markerDragMinBeat = 0.0, markerDragMaxBeat = 0.0;
    bool markerDragMoved = false, markerDragIsAudio = false;
    juce::uint32 markerDragLastSyncMs = 0;
    std::unique_ptr<VideoBeatMarkerDialog> beatMarkerDialog;
    // The marker under (x, y) of a hit clip, -1 when none.
    int videoMarkerTickIndexAt (const juce::MouseEvent& e, const ClipHit& hit) const;
    int videoMarkerTickIndexAt (const ClipHit& hit, int x, int y) const;
    // Alt, Ctrl and plain presses on markers; true when the press was taken.
    bool handleVideoMarkerMouseDown (const juce::MouseEvent& e, const ClipHit& hit);
    bool handleVideoMarkerPress (const ClipHit& hit, int x, int y, juce::ModifierKeys mods);
    void snapVideoMarkersToGrid (int trackId, int clipId);
    // (media left past the right edge, source seconds there) of a video clip.
    std::pair<double, double> clipRightMediaHeadroomSec (const Sonvale::Clip& clip) const;
    void showVideoBeatMarkerDialog (int trackId, int clipId);
    Sonvale::Clip* findClipRefAny (int trackId, int clipId);
    double projectBpm() const;

    // --- video attribute copy and paste (ArrangerVideoAttributes.cpp) ---
    std::unique_ptr<VideoClipParams> copiedVideoParams;
    std::unique_ptr<PasteAttributesDialog> pasteAttributesDialog;
    std::vector<ClipRef> getSelectedVideoClips() const;
    bool selectedVideoClipStretched() const;
    void copyVideoAttributesFromSelection();
    void showPasteAttributesDialog (int trackId, int clipId);

    // Kept for the editor's tests of the stand-in this class replaced; the view records nothing.
    CallRecord calls;

    // --- video clip actions of the toolbar (ArrangerVideoActions.cpp) ---
    // The beat-marker dialog of the first selected video clip.
    void showVideoBeatMarkerDialog();
    // The transition and speed-ramp dialogs are still to come: they record the first selected video clip.
    void showVideoTransitionDialog() { recordVideoDialog ("transitionDialog"); }
    void showSpeedRampDialog() { recordVideoDialog ("speedRampDialog"); }
    bool hasCopiedVideoAttributes() const noexcept { return copiedVideoParams != nullptr; }
    void recordVideoDialog (const juce::String& kind);

    // --- trim modes, context menus and generated clips (ArrangerTrimModes.cpp,
    // ArrangerContextMenus.cpp, ArrangerGeneratedClips.cpp) ---
    // Everything a trim drag needs, saved at its start: every step recomputes
    // the clips from these values, so steps never accumulate rounding.
    struct TrimModeDragState
    {
        bool active = false;
        TrimMode mode = normal;
        int trackId = -1, clipId = -1;
        bool leftEdge = false;
        float origStart = 0.0f, origLength = 0.0f;
        float origAudioOffsetSec = 0.0f;
        float origVideoInPointSec = 0.0f;
        int loopCount = 1;
        bool isMidi = true, isVideo = false;
        std::vector<Sonvale::ClipNote> origNotes;
        std::vector<Sonvale::ClipCCAutomationEvent> origCC;
        int leftNeighbourId = -1;
        float leftNeighbourStart = 0.0f, leftNeighbourLength = 0.0f;
        std::vector<Sonvale::ClipNote> leftNeighbourNotes;
        std::vector<Sonvale::ClipCCAutomationEvent> leftNeighbourCC;
        int rightNeighbourId = -1;
        float rightNeighbourStart = 0.0f, rightNeighbourLength = 0.0f;
        std::vector<Sonvale::ClipNote> rightNeighbourNotes;
        std::vector<Sonvale::ClipCCAutomationEvent> rightNeighbourCC;
        float minEdge = -1.0e9f, maxEdge = 1.0e9f;
        float slideMin = 0.0f, slideMax = 1.0e9f;
        double slipMinSec = -1.0e18, slipMaxSec = 1.0e18;
        std::vector<std::pair<int, float>> rippleFollowers; // (clip id, start at set-up)
        bool applied = false;
        bool clipInPointChanged = false;
        bool rightNeighbourInPointChanged = false;

        TrimModeDragState();
        ~TrimModeDragState();
        TrimModeDragState (TrimModeDragState&&) noexcept;
        TrimModeDragState& operator= (TrimModeDragState&&) noexcept;
        TrimModeDragState (const TrimModeDragState&) = delete;
        TrimModeDragState& operator= (const TrimModeDragState&) = delete;
    };
    TrimModeDragState trimDrag;
    void resetTrimDrag();
    // Fills trimDrag for the clip; false (state reset) for a missing clip, mode
    // normal, slip on MIDI and roll without an abutting neighbour on that side.
    bool beginTrimModeDrag (int trackId, int clipId, TrimMode mode, bool leftEdge);
    void applyRippleTick (float beat);
    void applyRollTick (float cutBeat);
    // deltaSec: the wanted change of the media offset, before clamping.
    void applySlipTick (double deltaSec);
    void applySlideTick (float newStart);
    // The release of a trim drag that changed something: in-point syncs; then the reset.
    void finishTrimDrag();
    // A whole trim by a beat delta ("ripple_left", "ripple_right", "roll_left",
    // "roll_right", "slip", "slide"); empty on success, else the error text.
    juce::String performTrimOp (int trackId, int clipId, const juce::String& mode, float deltaBeats);
    // 60 / previewBpm, or 0.5 when the tempo is not above 0.
    double trimSecondsPerBeat() const;

    void showClipContextMenu (int trackId, int clipId);
    void showEmptyAreaContextMenu (int trackId, float beat);
    // The menus as shown, and their result handlers (0: dismissed, nothing).
    juce::PopupMenu buildClipContextMenu (int trackId, int clipId);
    juce::PopupMenu buildEmptyAreaContextMenu (int trackId, float beat);
    void performClipMenuAction (int trackId, int clipId, int itemId);
    void performEmptyAreaMenuAction (int trackId, float beat, int itemId);
    // Shows a built menu and hands the chosen id (0: dismissed) to the callback;
    // empty: the framework's asynchronous menu at the mouse, on this view.
    std::function<void (const juce::PopupMenu& menu, std::function<void (int)> onResult)> presentContextMenu;
    void presentMenu (juce::PopupMenu menu, std::function<void (int)> onResult);
    // The particle entry: enabled unless the video helper reports no GPU compute.
    std::pair<juce::String, bool> particleMenuEntry();
    void createGeneratorClipAt (int trackId, float beat, const Sonvale::GeneratorSpec& spec, const juce::String& name);
    void createAdjustmentClipAt (int trackId, float beat);
    // The GLSL the "Shader Clip" entry starts with.
    static const juce::String& shaderStarterSource();

private:
    juce::Viewport* enclosingViewport() const;
    juce::Rectangle<int> visibleArea() const;
    const Sonvale::Clip* findClip (int trackId, int clipId) const;
    bool isSelected (int trackId, int clipId) const;
    void placeClipNameEditor();
    void wireClipNameEditor();
    void startTimeSelection (float beat, bool keepSelection);
    void startRubberBand (juce::Point<int> at, float beat, bool keepSelection);
    void rebuildRubberBandSelection();
    void dragMove (const juce::MouseEvent& e, float beat);
    void dragVideoMarker (const juce::MouseEvent& e);
    void startMarkerDrag (const ClipHit& hit, const Sonvale::Clip& clip, int index, bool moved);
    void sendHint (const juce::String& text);

    // Kept between paints: laying out a label and blurring a marker's shadow
    // cost more than everything else the pass draws.
    struct ShadowImage
    {
        juce::Image image;
        juce::uint32 colour = 0;
        int radius = 0;
    };
    ShadowImage playStartShadow, playheadShadow;
    LabelLayoutCache labelLayouts;
    void drawBarShadow (juce::Graphics& g, ShadowImage& cache, juce::Colour colour, int radius, int offsetY,
                        juce::Rectangle<float> bar);

    struct RepaintKey
    {
        std::uint64_t version = ~std::uint64_t { 0 };
        int tracks = -1, base = -1, lanes = -1;
        bool operator== (const RepaintKey& o) const
        {
            return version == o.version && tracks == o.tracks && base == o.base && lanes == o.lanes;
        }
    };
    RepaintKey repaintKey;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ArrangerViewComponent)
};

// The arranger's scrolling host: reports its view position and hands wheel
// events to the host when it installs a handler.
class ArrangerViewport : public juce::Viewport
{
public:
    std::function<void (int x, int y)> onVisibleAreaChanged;
    std::function<void (const juce::MouseEvent&, const juce::MouseWheelDetails&)> onMouseWheel;
    std::function<void (const juce::MouseEvent&, const juce::MouseWheelDetails&)>& onWheel = onMouseWheel; // the editor's name

    void visibleAreaChanged (const juce::Rectangle<int>& area) override
    {
        juce::Viewport::visibleAreaChanged (area);
        if (onVisibleAreaChanged)
            onVisibleAreaChanged (getViewPositionX(), getViewPositionY());
    }
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override
    {
        if (onMouseWheel)
            onMouseWheel (e, wheel);
        else
            juce::Viewport::mouseWheelMove (e, wheel);
    }
};
