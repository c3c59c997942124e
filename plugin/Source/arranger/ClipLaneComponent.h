#pragma once

// The single clip lane above the piano roll: the clips of the processor's
// selected track and that track's free notes as one block, 36 pixels high,
// with the arranger's clip gestures for that one track (select, move,
// resize, loop length, loop activation, draw, erase, split, rename) and a
// menu per clip and one for the free notes. It scrolls and zooms with the
// other timeline views through the shared state: x = beat x pixelsPerBeat -
// scrollX; it is not inside a viewport.
//
// Threads: message thread only; the model changes through the processor's
// clip operations. Lifecycle: the main editor owns it, sets the tool, the
// snap division and the time selection, and repaints it when the model changes.
//
// Files: ClipLaneEditing.cpp (hit test, snapping, the gestures, keys, menus
// and rename), ClipLanePainting.cpp.

#include "arranger/ArrangerViewComponent.h"
#include "arranger/SharedTimelineState.h"
#include "log/CallRecord.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

class ProcessorFacets;

namespace Sonvale
{
struct Clip;
struct ClipNote;
struct ClipCCAutomationEvent;
struct Track;
class MediaClipOperations;
class ClipMediaSources;
} // namespace Sonvale

class ClipLaneComponent : public juce::Component
{
public:
    static constexpr int laneHeight = 36;
    static constexpr int blockTop = 3, blockHeight = 30;
    static constexpr int freeNotesId = -2; // selectedClipId of the track's free notes

    enum class LaneDragMode : int
    {
        none = 0,
        moveClip,
        resizeLeft,
        resizeRight,
        loopBoundary,
        drawClip
    };

    struct LaneHit
    {
        int clipId = -1; // -2: the free notes
        float startBeat = 0.0f, lengthBeats = 0.0f;
        float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;
        HitZone zone = HitZone::none;
        int loopBoundaryIndex = 1;
    };

    // The part of a clip that repeats: it starts `start` beats into the clip
    // and is `length` long (both 0 for a clip without length).
    struct LoopWindow
    {
        float start = 0.0f, length = 0.0f;
    };
    static LoopWindow loopWindowOf (const Sonvale::Clip& clip);

    ClipLaneComponent (ProcessorFacets& p, SharedTimelineState& timeline);
    ~ClipLaneComponent() override;

    std::function<void (const juce::String&)> onHoverHint;
    int selectedClipId = -1;
    ProcessorFacets& processor;
    SharedTimelineState& timeline;
    SharedTimelineState& sharedTimeline = timeline; // the editor's name for it
    juce::TextEditor clipNameEditor;
    juce::TextEditor& nameEditor = clipNameEditor; // the editor's name for it
    int renameTrackId = -1, renameClipId = -1;
    bool renameGuard = false;
    LaneDragMode dragMode = LaneDragMode::none;
    float dragBeatOffset = 0.0f;
    float resizeOriginalStart = 0.0f, resizeOriginalLength = 0.0f;
    std::vector<Sonvale::ClipNote> resizeOriginalNotes;
    std::vector<Sonvale::ClipCCAutomationEvent> resizeOriginalCC;
    bool dragUndoTaken = false;
    float loopDragRegionStart = 0.0f;
    int loopDragBoundaryIndex = 1;
    int drawClipId = -1;
    float drawAnchorBeat = 0.0f;
    int tool = ArrangerViewComponent::pointer;
    juce::MouseCursor pencilCursor, eraserCursor, knifeCursor;
    bool timeSelectionActive = false;
    float timeSelectionStart = -1.0f, timeSelectionEnd = -1.0f;
    int snapDivision = 0;
    // The host's copy of the loop section; the lane does not draw it.
    bool loopShown = false;
    float loopStart = 0.0f, loopEnd = 0.0f;
    // The audio clips' waveforms; none until a host sets it.
    Sonvale::ClipMediaSources* mediaSources = nullptr;
    // Audio-to-MIDI conversion of the clip menu; none until a host sets it.
    Sonvale::MediaClipOperations* mediaOperations = nullptr;

    LaneHit classifyHit (float x, float y) const;
    float snapBeat (float beat) const;
    // The grid step at `beat` before swing, at least 0.1 beat.
    float gridStepAt (float beat) const;
    int createMidiClipAt (int trackId, float beat);
    void showClipContextMenu (int trackId, int clipId);
    void showFreeNotesMenu (int trackId);
    // The menu actions by id, as a chosen entry runs them (0: dismissed).
    void performClipMenuAction (int trackId, int clipId, int itemId);
    void performFreeNotesMenuAction (int trackId, int itemId);
    void beginClipRename (int trackId, int clipId);
    void commitClipRename();
    void cancelClipRename();
    void drawLaneGrid (juce::Graphics& g, float pixelsPerBeat, int scrollX);
    void createCustomCursors();

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;

    // Kept for the editor's tests of the stand-in this class replaced; the lane records nothing.
    CallRecord calls;

private:
    const Sonvale::Track* laneTrack() const;
    const Sonvale::Clip* findClip (int clipId) const;
    void placeClipNameEditor();
    void eraseAt (const LaneHit& hit, int trackId);
    LabelLayoutCache labelLayouts;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ClipLaneComponent)
};
