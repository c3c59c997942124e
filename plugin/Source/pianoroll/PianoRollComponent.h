#pragma once

// The note editor: one large component (the whole timeline by all 128 pitch
// rows) inside a viewport that does not own it. It holds the view settings
// the editor writes, the tool and its cursor, the selection, the state of
// every gesture in progress, and paints the notes of the edit processor in a
// fixed order of layers.
//
// One processor: everything that looks up, hits, edits, undoes or notifies
// goes to getEditProcessor() (a remote instance when the editor's provider
// names one), never straight to `processor`.
// Writes: every gesture and command of the roll writes inside one edit of
// the notes area (NoteEdit, begun at its press or by the command), whose
// write() guard holds the note lock for one batch of in-place writes and is
// let go before the area's calls, which lock themselves; reads go through
// the area's const views and copies. No note pointer outlives its guard.
//
// Threads: message thread only (mouse, keys, the auto-pan timer, paint).
// Lifecycle: lives as long as its owner; starts no timer and registers no
// listener when made. Area files: PianoRollState.cpp (construction, tools,
// cursors, velocity memory, previews, auto-pan, hit test), PianoRollTracks.cpp
// (edit targets), PianoRollGeometry.cpp (coordinates, note heights, size,
// visibility), PianoRollSnap.cpp (grid snapping and swing), PianoRollPaint.cpp
// (the paint pass), PianoRollGrid.cpp (the cached grid), PianoRollNotes.cpp
// and PianoRollLabels.cpp (notes, their labels and vocal text),
// PianoRollRelationshipData.cpp, PianoRollRelationshipLines.cpp and
// PianoRollRelationshipLabels.cpp (the harmonic links), PianoRollGhosts.cpp
// (ghost notes and playhead), PianoRollZones.cpp (root-path zones and the
// pitch reference strip), PianoRollLayers.cpp (the other layers: the
// reference waveform so far, the rest still to come and empty),
// PianoRollSelection.cpp (selection by id and timeline address, the box),
// PianoRollHitTest.cpp (notes, link labels, bend points under a pixel),
// PianoRollProjections.cpp (editable clip projections),
// PianoRollDragModifiers.cpp (the drag-modifier framework and the property
// gestures, one header each: VelocityModifier.h, NoteFadeModifier.h, ...),
// PianoRollNoteCreate.cpp (the pen and its creation drag),
// PianoRollDuplicate.cpp (the duplicate drag), PianoRollHover.cpp
// (hover cursors, double clicks, the wheel), PianoRollPitchBend.cpp (the
// bend tools), PianoRollVibrato.cpp (the vibrato tool and handles) and
// PianoRollEditOverlays.cpp (the tools' marks and the vibrato preview).
//
// The names the editor used before the roll existed stay as aliases of the
// members they meant (totalBeats of timelineBeats, trackFilter of
// trackFilterIds, onViewsNeedRepaint of onUndoRedo...).

#include "editing/NoteCut.h"
#include "editing/NoteMove.h"
#include "editing/NoteSelection.h"
#include "editing/TimelineNoteAddress.h"
#include "harmony/LinkGraphSnap.h"
#include "jichord/JIChordGenerator.h"
#include "log/CallRecord.h"
#include "model/HarmonicLink.h"
#include "model/IntervalSets.h"
#include "model/MidiCCAutomation.h"
#include "model/Note.h"
#include "model/TimelineNoteAddressKey.h"
#include "pianoroll/PianoRollClock.h"
#include "processor/NoteEdit.h"
#include "processor/ClipProjectionEdits.h"
#include "tuningpresets/ui/TuningDialogRoll.h"
#include "ui/DropShadow.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

class AudioImportDialog;
class BeatRulerComponent;
class ProcessorFacets;
struct SharedTimelineState;
struct TransformStateSnapshot;
namespace Sonvale
{
struct Clip;
struct ClipLoopPass;
}
namespace Sonvale::harmony
{
class ResolvedGeometryMap;
struct RatioSearchSettings;
}
namespace Sonvale::harmony::rootpath
{
struct RootPathTunePreviewZone;
}
namespace Sonvale::chords
{
struct ChordTemplate;
}
namespace JIChord
{
struct Solution;
}
namespace PerChord
{
class PerChordTransformController;
}

class RootPathTuneDialog;
class PerfectHarmonyDialog;
class TransformDialog;

class PianoRollComponent : public juce::Component,
                           public juce::FileDragAndDropTarget,
                           public juce::DragAndDropTarget,
                           public juce::Timer,
                           public TuningDialogRoll
{
public:
    static constexpr int NUM_NOTES = 128;
    static constexpr int BASE_MIDI_NOTE = 0;
    static constexpr float MIN_NOTE_LENGTH = 0.0625f;

    enum Tool
    {
        Pointer = 1, TimeSelect, Pen, Eraser, Knife, PitchBend, DrawPitch, ErasePitch, FreezePitch, Vibrato,
        VpeFormant, VpeAmplitude, VpeTime, VpeSplit, VpeHeal, VpeTransition, DrawBend
    };

    // A drag gesture in progress; the move, resize, creation and property
    // drags derive from it. The roll asks it what it does (pansAtTheEdges,
    // stopsPreviewsOnRelease, noteStayedAtPress), never which one it is.
    // It edits the processor that was the edit processor at its press, in
    // the one edit the press began (its undo step; cancel returns to it).
    struct DragModifier
    {
        explicit DragModifier (PianoRollComponent& ownerRoll);
        virtual ~DragModifier();
        DragModifier (const DragModifier&) = delete;
        DragModifier& operator= (const DragModifier&) = delete;
        virtual void update (const juce::MouseEvent& event) = 0;
        virtual void approve() = 0;
        virtual void cancel() = 0;
        // Whether the roll pans when the pointer nears its edges (the move only).
        virtual bool pansAtTheEdges() const { return false; }
        // Whether the release stops every preview before the gesture approves
        // (the gestures that sound notes as they go).
        virtual bool stopsPreviewsOnRelease() const { return false; }
        // Whether the note still stands where this gesture found it at the press
        // (a release without movement); only the move knows.
        virtual bool noteStayedAtPress (int noteId) const { juce::ignoreUnused (noteId); return false; }

        // Adopts the edit the press just began (saveGestureUndoState); begins
        // one when the press began none. Call outside the note lock.
        void captureUndoState();
        // The gesture's edit; for one that adopted none, an edit writing into
        // the step its press took.
        NoteEdit& currentEdit();
        // Switches vocal rendering off on the target until the gesture ends.
        void suppressVocalRenderWhileDragging();
        // The end of every path out of a gesture: vocal rendering back on.
        void releaseVocalRenderSuppression();
        bool suppressesVocalRender() const noexcept { return vocalRenderSuppressed; }

        PianoRollComponent& owner;
        ProcessorFacets& target;
        // The gesture's edit from captureUndoState on; null for a gesture that edits only at its release.
        std::unique_ptr<NoteEdit> edit;
        // The serial of the edit's undo step (0: capture was suspended, none was taken).
        std::uint64_t undoSerial = 0;

    protected:
        // The edit cancelled: the press's notes, links, loops and clips back
        // and the gesture's own undo step gone.
        void restorePressState();
        // The edit committed with the project's change mark (or without it, when nothing changed).
        void commitEdit (bool markChanged = true);

    private:
        bool vocalRenderSuppressed = false;
    };
    struct VelocityModifier;
    struct NoteCreateModifier;
    struct NoteMoveModifier;
    struct NoteResizeModifier;
    // One moved note as it stood at the press.
    using NotePosition = Sonvale::editing::NoteMovePosition;
    struct NoteFadeModifier;
    struct SampleSlideModifier;
    struct LoopEndModifier;
    struct SampleLoopCrossfadeModifier;
    struct LoopCrossfadeModifier;
    struct PropertyLineModifier;

    // The scratch notes written back into one clip at the commit.
    struct EditableClipProjectionGroup
    {
        int trackId = -1;
        int clipId = -1;
        std::vector<int> noteIds;
    };

    // One drawn link instance: its label box (centre, moved apart from the
    // others), the straight master-to-slave line it sits on, and the ends.
    struct LabelInfo
    {
        float labelX = 0.0f, labelY = 0.0f;
        float anchorX = 0.0f, anchorY = 0.0f;
        float labelWidth = 0.0f, labelHeight = 18.0f;
        float masterX = 0.0f, masterY = 0.0f;
        float slaveX = 0.0f, slaveY = 0.0f;
        juce::Rectangle<float> slaveBounds;
        bool highlighted = false;
        int linkId = -1;
        int masterNoteId = -1;
        int slaveHarmonic = 1;
        int masterHarmonic = 1;
        int slaveNoteId = -1;
        juce::Rectangle<float> bounds; // the label box at its final place
    };

    // One stroke of the link lines, as onLinkStroke reports it.
    struct LinkStroke
    {
        enum Kind { single, chain, fan, trunk, branch } kind = single;
        juce::Point<float> from, to;
        bool curvedThroughLabel = false;
        float bend = 0.0f;
        float alpha = 1.0f;
        int linkId = -1; // -1 for a trunk
    };

    // The layers of the paint pass, back to front, as onPaintLayer reports them.
    enum class PaintLayer
    {
        grid, loopSection, timeSelection, rootPathZones, noteLoopRegions, clipLoopTarget, ghostNotes,
        referenceWaveform, waveformOverlay, pitchReference, relationshipBackLayer, relationshipLabelsBack, notes,
        relationshipFrontLayer, relationshipLabelsFront, sampleOverlays, virtualRoots, pendingLinkPreview,
        vocalOverlays, bendStroke, playhead, loopCreationBox, selectionBox, linkLine, velocityTooltip,
        commonResizeEnd, velocityLine, remoteBanner, dropPreviews,
        // Drawn into the cached relationship images, not onto the roll.
        relationshipLinesBack, relationshipLinesFront
    };

    // The nine custom cursors, in the order createCustomCursors makes them.
    enum class CustomCursor
    {
        pen, eraser, knife, pitchBend, vibrato, fadeIn, fadeOut, loopSeam, plusBadge
    };

    explicit PianoRollComponent (ProcessorFacets& p);
    ~PianoRollComponent() override;
    PianoRollComponent (const PianoRollComponent&) = delete;
    PianoRollComponent& operator= (const PianoRollComponent&) = delete;

    // --- callbacks and view settings (the editor writes them) ---
    // The roll's containers of its own types live in one owner (made in
    // PianoRollState.cpp) and are reached through references of their old names
    // in their old places, so a file that includes the roll instantiates none
    // of them unless it uses them.
    struct Containers;
    std::unique_ptr<Containers> containers;

    std::function<void (int trackId)> onTrackSelected;
    std::function<void()> onUndoRedo;
    std::function<bool (const juce::KeyPress&)> keyPressInterceptor;
    std::function<void (const juce::MouseEvent&)> onMouseDown;
    std::function<ProcessorFacets*()> editProcessorProvider;
    bool multiTrackMode = false;
    bool showLinks = true;
    bool showWaveformOverlay = true;
    bool showReferenceWaveform = true;
    bool showGhostNotes = true;
    bool showNoteLabels = true;
    bool linkDuplicatesToSources = true;
    int noteColorMode = 1; // 0 colours by role
    int noteLabelMode = 0;
    std::set<int> trackFilterIds;
    bool trackFilterActive = false;
    std::set<int> selectedTrackIds;
    bool showAuxTracks = false;
    bool useLocalTrackSelection = false;
    int localSelectedTrackId = -1;
    std::function<void()> onZoomChanged;
    float noteHeight = 27.0f;
    float pixelsPerBeat = 54.0f;
    int timelineBeats = 128;
    int snapDivision = 0; // 0: adaptive
    float swingAmount = 0.0f;
    bool swingEnabled = true;
    int swingDivision = 4;
    int beatsPerBar = 4;
    int beatDenominator = 4;
    float guiScale = 1.0f;

    // --- editor links and playhead ---
    float clipboardSpanBeats = 0.0f;
    std::function<void()> onSelectionChanged;
    std::function<void()> onVelocityChanged;
    std::function<void()> onNotesChanged;
    ProcessorFacets& processor;
    BeatRulerComponent* beatRuler = nullptr; // not owned
    double playheadBeat = 0.0;
    bool showPlayhead = false;
    bool playheadIsLocal = true;
    float playheadPixelX = -1.0f;
    bool playStopKeyLatched = false;
    Tool currentTool = Pointer;
    juce::MouseCursor penCursor, eraserCursor, knifeCursor, pitchBendCursor, vibratoCursor, fadeInCursor,
        fadeOutCursor, loopSeamCursor, plusBadgeCursor;
    melatonin::DropShadow& playheadGlow;

    // --- paint caches ---
    juce::Image relationshipBackLayer, relationshipFrontLayer;
    bool relationshipLayersDirty = true;
    juce::Rectangle<int> relationshipKeyBounds;
    float relationshipKeyPixelsPerBeat = -1.0f, relationshipKeyNoteHeight = -1.0f;
    bool relationshipKeySimpleLinks = false, relationshipKeyAltDown = false;
    std::set<int> relationshipKeySelection;
    int relationshipKeyTrackId = -2;
    bool relationshipKeyMultiTrack = false;
    std::uint64_t relationshipKeyGeneration = 0;
    int lastSeenSelectedLinkId = -2;
    juce::Rectangle<int> viewportCacheBounds;
    juce::Image gridImage;
    juce::Image gridSpareImage; // the memory of the last emptied grid image
    juce::Rectangle<int> gridKeyBounds;
    float gridKeyPixelsPerBeat = -1.0f, gridKeyNoteHeight = -1.0f;
    int gridKeyTimelineBeats = -1, gridKeyTimeSigNumerator = -1, gridKeyTimeSigDenominator = -1;
    std::uint64_t gridKeyTimeSigRevision = 0;
    int gridKeySnapDivision = -1;
    float gridKeySwingAmount = 0.0f;
    int gridKeySwingDivision = -1, gridKeyStepsPerOctave = -1;
    bool gridRebuiltThisPaint = false;
    std::int64_t gridBuildMicros = 0;

    // --- selection ---
    Sonvale::editing::NoteSelection selectedNoteIds;
    std::set<int> lastSeenSelection;
    std::map<Sonvale::TimelineNoteAddressKey, Sonvale::TimelineNoteAddress>& selectedTimelineAddresses;
    int newNoteVelocity = 100;
    int newNoteVelocitySourceId = -1;
    int selectedLinkId = -1;
    // The note under the last findNoteAtPosition (cleared by every call).
    std::optional<Sonvale::TimelineNoteAddress>& lastHitTimelineAddress;
    int lastHitClipId = -1, lastHitRepeatIndex = -1, lastHitClipTrackId = -1;
    // Overlap cycling of repeated presses in multi-track mode.
    juce::Point<int> noteCycleClickPos;
    juce::uint32 noteCycleClickTimeMs = 0;
    int noteCycleIndex = 0;
    std::vector<int> noteCycleCandidateIds;
    bool linkHitOnRightHalf = false;
    // The link query's labels of the whole timeline, for projects whose labels
    // do not depend on the area asked (no collision pass), kept while nothing
    // they are made of changes.
    struct LinkHitLabels
    {
        bool valid = false;
        const ProcessorFacets* processor = nullptr;
        std::uint64_t generation = 0;
        float pixelsPerBeat = 0.0f, noteHeight = 0.0f;
        std::set<int> trackFilter, auxTracks;
        bool trackFilterActive = false, showAuxTracks = false;
        size_t trackCount = 0;
        std::vector<LinkedClipProjectionEdit> hiddenSources;
        std::vector<LabelInfo> labels;
    } linkHitLabels;
    // The selection a box started from; the box always recomputes from it.
    std::set<int> boxBaseSelectedNoteIds;
    std::map<Sonvale::TimelineNoteAddressKey, Sonvale::TimelineNoteAddress>& boxBaseTimelineAddresses;
    bool boxSelectAdditive = false;

    // --- editable clip projections ---
    int editableProjectionTrackId = -1;
    int editableProjectionClipId = -1;
    std::vector<int> editableProjectionNoteIds;
    std::vector<EditableClipProjectionGroup>& editableProjectionGroups;
    std::vector<LinkedClipProjectionEdit>& linkedProjectionEdits;
    // The armed duplicate drag (a press that a drag of 5 px turns into copies).
    bool duplicateDragPending = false;
    bool duplicateDragCopiesIncomingLinks = false;
    int duplicateDragNoteId = -1;

    // --- gesture state (the gestures that set them come later) ---
    bool noteMoveActive = false;
    int noteMoveAnchorNoteId = -1;
    bool resizingFromStart = false, resizingFromEnd = false;
    // The creation drag's press state; the move's start at the press, which the clip-loop target reads.
    juce::Point<int> noteMoveStartPoint;
    float dragAnchorOriginalStart = 0.0f;
    int noteMoveOriginalPitch = 60, noteMoveCurrentPitch = 60;
    // Copy id -> the note it was copied from (the duplicate drag's copies).
    std::unordered_map<int, int>& duplicateSourceIds;
    // The resize drag's press state.
    int resizeNoteId = -1;
    bool isBoxSelecting = false;
    juce::Rectangle<int> selectionBox;
    bool isDrawingBendStroke = false;
    std::vector<juce::Point<float>> bendStrokePoints; // x in beats, y in pixels
    int vibratoNoteId = -1;
    bool isCreatingLoop = false;
    float loopCreateStart = 0.0f, loopCreateEnd = 0.0f;
    float loopCreateTopY = 0.0f, loopCreateBottomY = 0.0f;
    bool velocityDragActive = false;
    int velocityDragNoteId = -1;
    int velocityDragStartY = 0;
    int velocityDragStartVelocity = 0;
    std::unordered_map<int, int>& velocityDragOriginals;
    juce::uint32 velocityPreviewLastMs = 0; // 0: no preview yet
    int velocityPreviewLastValue = -1;
    bool sampleSlideActive = false;
    int sampleSlideNoteId = -1;
    // The edit the press just began, until a modifier adopts it.
    std::unique_ptr<NoteEdit> gestureEdit;
    float resizeCommonEndBeat = -1.0f;
    bool propertyLineActive = false;
    juce::Point<float> propertyLineStart, propertyLineEnd;
    juce::Point<int> lastMousePosition { -1, -1 };
    bool mouseInside = false;
    bool isDraggingLinkLine = false;
    int linkLineSourceNoteId = -1;
    juce::Point<float> linkLineEnd;
    // The start of a time-selection stretch: one note as it stood at the press.
    struct NoteSnapshot
    {
        int id = -1;
        float startBeat = 0.0f;
        float lengthBeats = 0.0f;
    };
    // View drag (middle button): pan, or a vertical zoom from the pitch reference strip.
    bool isViewDragging = false, viewDragZooms = false;
    juce::Point<int> viewDragLastScreenPos;
    float viewDragStartNoteHeight = 0.0f;
    int viewDragZoomAnchorY = 0;
    // Time selection and its stretch.
    bool isTimeSelecting = false;
    float timeSelectionAnchorBeat = 0.0f, timeSelectionCurrentBeat = 0.0f;
    bool isStretchingSelection = false, stretchFromRightEdge = false;
    float stretchAnchorBeat = 0.0f, stretchOriginalStart = 0.0f, stretchOriginalEnd = 0.0f;
    std::vector<NoteSnapshot>& stretchOriginals;
    // The draw-bend stroke's notes (-1: none).
    int bendStrokePressedNoteId = -1, bendStrokeCreatedNoteId = -1;
    // Note-loop gestures.
    bool isResizingLoopHorizontally = false, isResizingLoopVertically = false;
    bool isDraggingLoopRepetitions = false, isDraggingLoopVerticalRepetitions = false, isMovingLoop = false;
    int loopDragLoopId = -1, selectedLoopId = -1;

    // --- note loops and sample waveforms: the loop gestures (PianoRollNoteLoops.cpp),
    // the loop regions and the clip-loop target (PianoRollLoopRegions.cpp), the
    // waveform overlays (PianoRollSampleWaveforms.cpp) ---
    // The press picks the gesture on the first loop whose zone it hits, else a
    // new loop box; each gesture takes one undo step at the press.
    void handleLoopMouseDown (const juce::Point<int>& position, float beat);
    void handleLoopMouseDrag (const juce::Point<int>& position);
    // Within 12 px of a seam between iterations of a repeated loop.
    bool isNearLoopIterationBoundary (const juce::Point<int>& position) const;
    // One of a moved loop's own notes as it stood at the press.
    struct LoopMoveNoteSnapshot
    {
        int noteId = -1;
        float startBeat = 0.0f;
        int midiNote = 60;
    };
    std::vector<LoopMoveNoteSnapshot>& loopMoveNotes;
    bool loopResizeRightEdge = false, loopResizeTopEdge = false, loopVerticalRepsUpward = false;
    float loopDragStartBeat = 0.0f, loopDragEndBeat = 0.0f, loopDragTopPitch = 0.0f, loopDragBottomPitch = 0.0f;
    int loopDragStartRepetitions = 0, loopDragStartVerticalRepUp = 0, loopDragStartVerticalRepDown = 0;
    float loopDragPressX = 0.0f, loopDragPressY = 0.0f;
    float loopMovePressBeat = 0.0f;
    int loopMovePressPitch = 127;
    // The loop pass of a MIDI clip that the gesture of the moment writes into,
    // and the clip content that pass plays (on the timeline at the clip's place).
    struct ClipLoopTargetHighlight
    {
        int trackId = -1;
        int clipId = -1;
        int repeatIndex = 0;
        float passStartBeat = 0.0f, passEndBeat = 0.0f;
        float sourceStartBeat = 0.0f, sourceEndBeat = 0.0f;
        bool outlineOnly = false;
    };
    std::optional<ClipLoopTargetHighlight> getClipLoopTargetHighlight() const;
    std::optional<ClipLoopTargetHighlight> findClipLoopTargetAtBeat (float beat, int trackId) const;
    std::optional<ClipLoopTargetHighlight> findClipLoopTargetByClipId (int trackId, int clipId, int repeatIndex,
                                                                       float beat) const;
    std::optional<ClipLoopTargetHighlight> makeClipLoopTargetHighlight (int trackId, const Sonvale::Clip& clip,
                                                                        const Sonvale::ClipLoopPass& pass) const;
    // A dashed outline of 1 px lines in the current colour.
    void drawDashedRectangle (juce::Graphics& g, float x, float y, float width, float height, float dashLength,
                              float gapLength) const;
    // Peak levels of the samples and rendered phrases drawn, kept between paints
    // (made at the first; PianoRollWaveformPeaks.h).
    struct WaveformPeakCache;
    std::shared_ptr<WaveformPeakCache> waveformPeaks;
    WaveformPeakCache& getWaveformPeaks();
    // Bend point drag.
    bool isDraggingBendPoint = false, bendDragTensionOnly = false, bendDragSCurveOnly = false;
    bool bendDragShapeMode = false;
    int bendDragNoteId = -1, bendDragPointIndex = -1, selectedBendPointIndex = -1;
    int bendDragStartX = 0, bendDragStartY = 0;
    float bendDragStartTension = 0.0f, bendDragStartSCurve = 0.0f, bendDragStartSemitones = 0.0f;
    // Phoneme boundary drag: the boundary at the start of segment phonemeDragBoundaryIndex.
    bool isDraggingPhonemeBoundary = false;
    int phonemeDragNoteId = -1, phonemeDragBoundaryIndex = -1;
    // Vibrato handle drag (kind 2 length .. 6 fade-out).
    bool isDraggingVibratoHandle = false;
    int vibratoHandleKind = 0, vibratoHandleNoteId = -1, vibratoHandleStartY = 0;
    float vibratoHandleStartValue = 0.0f;
    // Vocal pitch curve and vocal editor tool drags.
    bool isShiftingVocalPitch = false, vocalPitchShiftRange = false;
    int vocalPitchShiftNoteId = -1;
    float vocalPitchShiftAnchorY = 0.0f, vocalPitchShiftStartMidi = 0.0f;
    float vocalPitchShiftRangeStart = 0.0f, vocalPitchShiftRangeEnd = 0.0f;
    bool isDrawingVocalPitch = false, vocalPitchErasing = false;
    int vocalPitchDrawMode = 0; // 0 draws, 1 line, 2 sine, 3 smooths
    float vocalPitchShapeStartBeat = 0.0f, vocalPitchShapeStartHz = 0.0f, vocalPitchLastBeat = 0.0f;
    bool isVocalToolDragging = false;
    int vocalToolNoteId = -1, vocalToolSegmentIndex = -1, vocalToolPointIndex = -1, vocalToolFrameIndex = -1;
    // Pointer presses: the plain click on a note of a larger selection, the empty click's beat,
    // the chord-cursor box that clears only once it grows, and the quick-repeat record.
    int clickSelectNoteId = -1;
    float emptyClickBeat = -1.0f;
    bool boxSelectPendingClear = false;
    juce::Point<int> boxSelectStart;
    bool duplicateDragNoteWasSelected = false;
    juce::Point<int> duplicateDragStart;
    juce::Time lastPointerPressTime;
    juce::Point<int> lastPointerPressPos { -1000, -1000 };
    bool resizeStretchesSample = false;
    // Link ratio drag on a link label (20 px per harmonic step).
    bool isDraggingLinkRatio = false;
    int linkRatioDragLinkId = -1, linkRatioDragStartY = 0;
    int linkRatioDragStartSlaveHarmonic = 1, linkRatioDragStartMasterHarmonic = 1, linkRatioDragSlaveStartMidi = 60;
    // A context popup of the roll is open, or closed at this millisecond counter (0: never).
    // The eraser's press or sweep took the gesture's undo step.
    bool eraserSweepSnapshotTaken = false;
    bool contextMenuOpen = false;
    juce::uint32 contextMenuClosedMs = 0;
    std::unique_ptr<DragModifier> activeDragModifier;

    // --- edge auto-pan ---
    juce::Point<int> autoPanMousePos;
    bool autoPanActive = false;
    double autoPanLastTickMs = 0.0;
    double autoPanRemainderX = 0.0, autoPanRemainderY = 0.0;

    // --- previews, relationship data, colours ---
    // A proposed note shown as a preview (chord menu, proposals of the editor).
    struct PreviewNote
    {
        int midiNote = 60;
        float cents = 0.0f;
        float startBeat = 0.0f;
        float lengthBeats = 1.0f;
    };
    std::vector<PreviewNote>& previewNotes;
    std::set<int> previewMarkedNoteIds;
    SharedTimelineState* sharedTimelineState = nullptr; // not owned
    bool relationshipDataDirty = true;
    std::uint64_t relationshipDataGeneration = 0; // of the notes and links the labels were made from
    bool relationshipDataSimpleLinks = false;
    juce::Rectangle<int> relationshipDataBounds;
    std::set<int> relationshipDataSelection;
    int relationshipDataSelectedLinkId = -2;
    // Link id -> the clickable area of the virtual-root badge drawn for it at the last paint.
    std::map<int, juce::Rectangle<float>>& virtualRootHitAreas;
    std::vector<LabelInfo>& relationshipLabels;
    juce::Colour roleColours[4], roleColoursLight[4];
    juce::Colour accessibleRoleColours[4] { juce::Colour (0xffaaaaaa), juce::Colour (0xff4466ff),
                                            juce::Colour (0xffff8800), juce::Colour (0xff9944cc) };
    juce::Colour accessibleRoleColoursLight[4] { juce::Colour (0xffcccccc), juce::Colour (0xff6688ff),
                                                 juce::Colour (0xffffaa44), juce::Colour (0xffbb66ee) };
    // Zones of the root-path tuning preview and each previewed note's zone, while that dialog previews.
    using RootPathPreviewZone = Sonvale::harmony::rootpath::RootPathTunePreviewZone;
    std::vector<RootPathPreviewZone>& rootPathPreviewZones;
    std::unordered_map<int, size_t>& rootPathPreviewZoneByNoteId;
    // The phoneme boundary under the mouse (-1: none).
    int hoveredPhonemeNoteId = -1;
    int hoveredPhonemeBoundaryIndex = -1;

    // --- drag and drop over the roll ---
    struct MidiDragGhostNote
    {
        int pitch = 60;
        float startBeat = 0.0f; // from the drop beat
        float lengthBeats = 1.0f;
    };
    bool isAudioDragOver = false;
    int audioDragTargetNoteId = -1;
    juce::Point<int> audioDragPosition;
    bool isMidiDragOver = false;
    std::vector<MidiDragGhostNote>& midiDragGhostNotes;
    juce::Point<int> midiDragPosition;
    int midiDragAnchorPitch = 60;
    std::unique_ptr<AudioImportDialog> audioImportDialog; // open while set
    // The audio-to-MIDI dialog for a file over the roll's host, replacing an
    // open one (PianoRollAudioImport.cpp).
    void openAudioImportDialog (const juce::File& audioFile);

    // --- seams for tests ---
    pianoroll::Clock* clock = &pianoroll::Clock::system(); // never null
    std::function<void (PaintLayer)> onPaintLayer;          // told each layer as it is drawn
    std::function<void (const juce::String&)> debugLog;     // empty: the program's debug log
    std::function<void (const LinkStroke&)> onLinkStroke;   // told each link line as it is drawn
    // Told the pending creation's box and each anchor's dot centre and radius as they are drawn.
    std::function<void (juce::Rectangle<float>)> onPendingPreviewBox;
    std::function<void (int noteId, juce::Point<float> centre, float radius)> onPendingPreviewAnchor;
    // Told why a repeated clip selection could not be prepared; empty: a warning box.
    std::function<void (const juce::String&)> onProjectionFailure;

    // --- the names the editor used before the roll existed ---
    SharedTimelineState*& sharedTimeline = sharedTimelineState;
    int& totalBeats = timelineBeats;
    int& selectedTrackId = localSelectedTrackId;
    std::set<int>& trackFilter = trackFilterIds;
    bool followClickedNoteTrack = true;
    bool& multiTrackEdit = multiTrackMode;
    std::map<juce::String, int>& selectedNoteAddresses;
    int& velocityAnchorNoteId = newNoteVelocitySourceId;
    int& velocityAnchorValue = newNoteVelocity;
    bool& showWaveforms = showWaveformOverlay;
    bool& autoLink = autoLinkEnabled;
    int& noteLabelStyle = noteLabelMode;
    int& timeSigNumerator = beatsPerBar;
    int& timeSigDenominator = beatDenominator;
    bool floatingDialogOpen = false; // one of the roll's own floating dialogs is open
    bool& geometryDirty = relationshipDataDirty;
    bool& paintCacheDirty = relationshipLayersDirty;
    bool layoutDirty = false;
    bool& playheadPlaying = showPlayhead;
    int& vibratoEditNoteId = vibratoNoteId;
    std::function<void (int)>& onNoteTrackClicked = onTrackSelected;
    std::function<void()>& onViewsNeedRepaint = onUndoRedo;
    std::function<bool (const juce::KeyPress&)>& onKeyPressed = keyPressInterceptor;
    std::function<void()> onMouseDownInRoll;
    // Calls of the parts still to come, for the editor's tests.
    CallRecord calls;
    // How often the clip-repeat preparation (and with which reason last) and the
    // projection commit ran: counted, not listed, as they run on every edit.
    int clipRepeatPreparations = 0, projectionCommitChecks = 0;
    juce::String lastClipRepeatPreparation;

    // --- the processor (PianoRollState.cpp) ---
    // The processor to edit: the provider's when it names one, else `processor`. Never null.
    ProcessorFacets* getEditProcessor() const;
    bool isEditingRemoteProcessor() const;

    // --- settings ---
    void setBeatRuler (BeatRulerComponent* ruler) { beatRuler = ruler; }
    void setSharedTimelineState (SharedTimelineState* state) { sharedTimelineState = state; }
    void setGuiScale (float scale) { guiScale = scale; }
    void setDisplayedPlayhead (double beat, bool shown, bool isLocal, float pixelX);
    void onKeyReleased() { playStopKeyLatched = false; }

    // --- grid snapping and swing (PianoRollSnap.cpp) ---
    void setGridSwingSettings (bool enabled, float amount, int division);
    bool getGridSwingEnabled() const noexcept { return swingEnabled; }
    float getGridSwingAmount() const noexcept { return swingAmount; }
    int getGridSwingDivision() const noexcept { return swingDivision; }
    float getActiveGridSwingAmount() const noexcept;
    void setSnapDivision (int division);
    void setBeatsPerBar (int beats);
    void setBeatDenominator (int denominator);
    int getBeatsPerBar() const noexcept { return beatsPerBar; }
    int getBeatDenominator() const noexcept { return beatDenominator; }
    int getEffectiveSnapDivisionForDenominator (int denominator) const override;
    int getEffectiveSnapDivision() const;
    float getSnapGridSizeAtBeat (float beat) const;
    float snapBeatToGridOnly (float beat) const;
    // The nearest grid line, or a note edge strictly nearer than it.
    float snapBeatToGrid (float beat) const;
    // The absolute or the relative (distance moved from anchorBeat) grid snap, or a strictly nearer note edge.
    float dualSnap (float beat, float anchorBeat, int excludedNoteId) const;
    float getGlobalSwingGridSize() const;
    // Records the straight grid position of each swung note (all notes when null).
    void refreshSwingMorphAnchorsForCurrentNotes (const std::set<int>* noteIds);

    // --- what the editor asks of layers still to come ---
    // An audio file dropped at a point of the roll: its menu of what the file
    // becomes is not available yet, and says so at the point (PianoRollAudioImport.cpp).
    void handleAudioFileDrop (const juce::String& path, int x, int y);
    // The vocal import runs a resynthesis that is not here yet; tests add what it would add.
    std::function<void (const juce::String& audioPath, float startBeat, int trackId)> vocalImportFixture;
    bool vocalResynthImportAvailable() const noexcept { return (bool) vocalImportFixture; }
    void handleVocalResynthImport (const juce::String& audioPath, float startBeat, int trackId)
    {
        calls.push_back ("handleVocalResynthImport");
        if (vocalImportFixture)
            vocalImportFixture (audioPath, startBeat, trackId);
    }

    // --- tools and cursors ---
    Tool getCurrentTool() const noexcept { return currentTool; }
    static juce::String getToolName (int tool);
    static juce::String getToolActionId (int tool);
    void setCurrentTool (Tool tool);
    void updateCursorForTool();
    void createCustomCursors();
    // The 24 x 24 drawing of a custom cursor and its hot spot.
    static juce::Image drawCustomCursor (CustomCursor which, juce::Point<int>& hotSpot);

    // --- velocity for new notes ---
    void rememberVelocityForNewNotes (int velocity, int noteId);
    void rememberVelocityForNewNotesFromNoteId (int noteId);
    void rememberVelocityForNewNotesFromSelection();
    void applyNewNoteCreationVelocity (Sonvale::Note& note);

    // --- previews ---
    void setPreviewNotes (std::vector<PreviewNote> notes);
    void setPreviewNotes (std::vector<PreviewNote> notes, std::set<int> markedIds);
    void clearPreviewNotes();

    // --- edge auto-pan during a note move ---
    void updateDragAutoPanFromEvent (const juce::MouseEvent& event);
    void updateDragAutoPanAt (juce::Point<int> positionInRoll);
    // Pixels per second along one axis of visible length `length` at `position`.
    static double calculateDragAutoPanVelocity (double position, double length);
    void stopDragAutoPan();
    juce::Viewport* findEnclosingViewport() const;
    void timerCallback() override;

    // --- edit targets (PianoRollTracks.cpp) ---
    int getEffectiveSelectedTrackId() const;
    std::set<int> getEffectiveSelectedTrackIds() const;
    bool isTrackSelectedForSingleMode (int trackId) const;
    bool isTrackEditableInCurrentMode (int trackId) const;
    void setSelectedTrackIds (const std::set<int>& ids);
    void setLocalSelectedTrack (int trackId) { localSelectedTrackId = trackId; }
    void setTrackFilter (const std::set<int>& ids);
    void clearTrackFilter();

    // --- geometry (PianoRollGeometry.cpp) ---
    float xToBeat (int x) const noexcept { return pixelsPerBeat <= 0.0f ? 0.0f : (float) x / pixelsPerBeat; }
    int beatToX (float beat) const noexcept { return (int) (beat * pixelsPerBeat); }
    int yToMidiNote (int y) const noexcept { return noteHeight <= 0.0f ? 127 : 127 - (int) ((float) y / noteHeight); }
    int midiNoteToY (int note) const noexcept { return (int) ((float) (127 - note) * noteHeight); }
    bool edoGridActive() const;
    int gridStepsPerOctave() const;
    float gridRowHeight() const { return 12.0f * noteHeight / (float) gridStepsPerOctave(); }
    float edoStepToYf (int step) const;
    int yToEdoStep (int y) const;
    float getVisualNoteY (int noteId, int midiNote) const;
    bool isNoteVisibleInFilter (int trackId) const;
    void updateSize();
    void applyAnchoredVerticalZoom (float newNoteHeight, int anchorY, int extraY);
    void repaintBeatRange (double beatA, double beatB, int marginPx);
    int beatRangeRepaintCount = 0; // strips asked for, for the editor's tests

    // The visual height of notes, memoised for one drawing routine.
    class PaintGeometryCache
    {
    public:
        explicit PaintGeometryCache (const PianoRollComponent& owner);
        PaintGeometryCache (const PianoRollComponent& owner, const std::vector<Sonvale::Note>& notes,
                            const std::vector<Sonvale::HarmonicLink>& links);
        float getVisualY (int noteId, int midiNote);
        float getActualFrequency (int noteId);
        void ensureNoteIndex();

    private:
        void initialize();
        const PianoRollComponent* owner;
        std::unordered_map<int, const Sonvale::Note*> noteIndex;
        bool noteIndexBuilt = false;
        const std::vector<Sonvale::Note>* notes = nullptr;
        std::shared_ptr<const Sonvale::harmony::ResolvedGeometryMap> geometry;
        std::unordered_map<int, float> visualYMemo;
    };

    // --- paint pass (PianoRollPaint.cpp) ---
    void paint (juce::Graphics& g) override;
    void markRelationshipCacheDirty() { relationshipDataDirty = relationshipLayersDirty = true; }
    void invalidateRelationshipCache() { relationshipDataDirty = relationshipLayersDirty = true; }
    juce::Rectangle<int> getViewportCacheBounds (juce::Rectangle<int> clip);
    static void drawCachedLayer (juce::Graphics& g, const juce::Image& layer, juce::Rectangle<int> at);
    // The velocity a point of the velocity line stands for: 127 at the top of the roll, 1 at its bottom.
    static int velocityForLineY (float y, int rollHeight);
    std::vector<LabelInfo> prepareRelationshipData (bool simpleLinks, const std::vector<Sonvale::Note>& notes,
                                                    const std::vector<Sonvale::HarmonicLink>& links,
                                                    juce::Rectangle<int> cacheBounds);
    // The labels near `area` (already grown by the caller), without the cache.
    std::vector<LabelInfo> computeRelationshipLabels (bool simpleLinks, const std::vector<Sonvale::Note>& notes,
                                                      const std::vector<Sonvale::HarmonicLink>& links,
                                                      juce::Rectangle<int> area) const;
    struct RenderSnapshotDiagnostics
    {
        int visibleNotes = 0, totalNotes = 0, labels = 0, links = 0, trackId = -1;
        bool multiTrack = false;
        juce::Rectangle<int> clip;
    };
    RenderSnapshotDiagnostics buildRenderSnapshotDiagnostics (const std::vector<Sonvale::Note>& notes,
                                                              const std::vector<Sonvale::HarmonicLink>& links,
                                                              juce::Rectangle<int> clip) const;
    // Millisecond counter of the last slow-paint line, shared by every roll so
    // that the log gets at most one such line a second.
    inline static juce::uint32 lastPaintLogMs = 0;

    // --- layers of the paint pass still to come (PianoRollLayers.cpp) ---
    void drawGrid (juce::Graphics& g);
    void drawGridUncached (juce::Graphics& g, juce::Rectangle<int> area);
    void drawPitchLanes (juce::Graphics& g, juce::Rectangle<int> area);
    void drawBeatLines (juce::Graphics& g, juce::Rectangle<int> area);
    void drawRootPathPreviewZones (juce::Graphics& g);
    void drawNoteLoopRegions (juce::Graphics& g, ProcessorFacets& p, const std::vector<Sonvale::Note>& notes);
    void drawClipLoopTargetHighlight (juce::Graphics& g);
    void drawGhostNotes (juce::Graphics& g, const std::vector<Sonvale::Note>& notes,
                         const std::vector<Sonvale::HarmonicLink>& links, int trackId);
    void drawReferenceWaveform (juce::Graphics& g);
    void drawWaveformOverlay (juce::Graphics& g, ProcessorFacets& p, int trackId);
    void drawPitchReferenceOverlay (juce::Graphics& g);
    // Note drawing (PianoRollNotes.cpp) and its label step (PianoRollLabels.cpp).
    void drawNotes (juce::Graphics& g, const std::vector<Sonvale::Note>& notes,
                    const std::vector<Sonvale::HarmonicLink>& links, int trackId);
    void drawNoteBadges (juce::Graphics& g, const Sonvale::Note& note, int x, int y, int w, int h, juce::Font& badgeFont,
                         int& badgeFontSize);
    static juce::Colour getIntervalColour (int slaveHarmonic, int masterHarmonic);
    static juce::Colour getIntervalColourCB (int slaveHarmonic, int masterHarmonic);
    static juce::Colour getPrimeLimitColour (int slaveHarmonic, int masterHarmonic);
    static juce::Colour getPrimeLimitColourCB (int slaveHarmonic, int masterHarmonic);
    static int highestPrimeFactor (int n);
    static int ratioHighestPrime (int a, int b);
    void drawGlowLine (juce::Graphics& g, float x1, float y1, float x2, float y2, float thickness,
                       juce::Colour colour, bool glow);
    void drawGlowCurveThrough (juce::Graphics& g, float x1, float y1, float throughX, float throughY, float x2,
                               float y2, float thickness, juce::Colour colour, bool glow);
    void drawSCurve (juce::Graphics& g, float x1, float y1, float x2, float y2, float thickness, float bendAmount,
                     bool glow, juce::Colour glowColour);
    juce::Colour getRootPathPreviewZoneColour (size_t zoneIndex) const;
    bool getRootPathPreviewZoneColourForNoteId (int noteId, juce::Colour& colour) const;
    bool getRootPathPreviewZoneColourForBeat (float beat, juce::Colour& colour) const;
    // What the label step gets of one note of the pass.
    struct NoteLabelContext
    {
        const Sonvale::Note* note = nullptr;
        int x = 0, y = 0, w = 0, h = 0;
        bool selected = false;
        const juce::ColourGradient* fill = nullptr;
        const Sonvale::HarmonicLink* slaveLink = nullptr; // the link that colours a linked slave
        PaintGeometryCache* geometry = nullptr;
        const juce::Font* labelFont = nullptr; // the bold 18 of the note label, made once a pass
    };
    void drawNoteLabel (juce::Graphics& g, const NoteLabelContext& context);
    // The text of the note label (interval, numeral, ratio or pitch name); empty for 0.5 beat or less.
    static juce::String noteLabelText (const Sonvale::Note& note, const Sonvale::HarmonicLink* slaveLink,
                                       int labelMode, float actualFrequency);
    // Which one text a note body carries, and at what alpha.
    struct NoteBodyText
    {
        enum Kind { none, sung, lyric, sample, label } kind = none;
        juce::String text;
        float alpha = 0.0f;
    };
    static NoteBodyText chooseNoteBodyText (const Sonvale::Note& note, bool vocalTrack, bool utauTrack,
                                            bool showLabels, const Sonvale::HarmonicLink* slaveLink, int labelMode,
                                            float actualFrequency);
    // Label text and its shadow on a note whose fill reads `fill` there: dark text on light fills.
    static juce::Colour labelTextColour (juce::Colour fill, float alpha);
    static juce::Colour labelShadowColour (juce::Colour fill, float alpha);
    void drawRelationshipLines (juce::Graphics& g, const std::vector<LabelInfo>& labels, bool highlighted,
                                bool simpleLinks);
    void drawRelationshipLabels (juce::Graphics& g, const std::vector<LabelInfo>& labels, bool highlighted);

    // --- relationship data (PianoRollRelationshipData.cpp) ---
    // Pushes overlapping labels apart from each other and from the notes.
    void resolveLabelCollisions (std::vector<LabelInfo>& labels, const std::vector<Sonvale::Note>& notes,
                                 PaintGeometryCache& geometry) const;

    // --- relationship lines and trees (PianoRollRelationshipLines.cpp) ---
    struct DestInfo
    {
        size_t index = 0;
        float angle = 0.0f, distance = 0.0f;
        float slaveX = 0.0f, slaveY = 0.0f;
    };
    void drawHierarchicalTree (juce::Graphics& g, const std::vector<LabelInfo>& labels,
                               const std::map<int, std::vector<size_t>>& masterMap, int noteId, float startX,
                               float startY, std::set<size_t>& drawn, std::set<int>& visited, int depth);
    void drawBranchTree (juce::Graphics& g, const std::vector<LabelInfo>& labels,
                         const std::map<int, std::vector<size_t>>& masterMap, const std::vector<size_t>& indices,
                         float originX, float originY, float thickness, std::set<size_t>& drawn,
                         std::set<int>& visited, int depth, float bend);
    void drawSingleLink (juce::Graphics& g, const LabelInfo& label);
    static void drawArrowHeadAt (juce::Graphics& g, float fromX, float fromY, float tipX, float tipY,
                                 juce::Colour colour);
    juce::Point<float> getArrowTipOnSlaveEdge (float fromX, float fromY, const LabelInfo& label) const;
    static juce::Point<float> getInsetArrowTip (float fromX, float fromY, const LabelInfo& label);
    float getLinkOpacity (const LabelInfo& label) const;

    // --- relationship labels and virtual roots (PianoRollRelationshipLabels.cpp) ---
    static float getLinkDimFactor();
    // The two halves of a label (slave harmonic left, master right, 2 px apart) in the 14 px bold font.
    struct LabelHalves
    {
        juce::Rectangle<float> numerator, denominator;
    };
    static LabelHalves relationshipLabelHalves (const LabelInfo& label);
    struct LabelColours
    {
        juce::Colour fill, text, divider;
    };
    static LabelColours relationshipLabelColours (const LabelInfo& label, float dim);
    // The grid under the links as it shows them least: its lightest lane.
    static juce::Colour linkGround();
    // A link's stroke colour lifted, where the theme's is too faint, to a
    // contrast of 3:1 over linkGround(); label text is kept at 4.5:1.
    static juce::Colour legibleLinkStroke (juce::Colour c);
    // The MIDI note of the fundamental below a master that is harmonic n of its link; -1 when n is 1 or less.
    static int virtualRootMidiNote (int masterMidiNote, int masterHarmonic);
    const Sonvale::Note* findNoteById (int id) const;
    void drawSampleWaveformOverlays (juce::Graphics& g, ProcessorFacets& p, const std::vector<Sonvale::Note>& notes);
    void drawSampleSlideGhost (juce::Graphics& g, ProcessorFacets& p);
    void drawVirtualRoots (juce::Graphics& g, const std::vector<Sonvale::HarmonicLink>& links);
    void drawPendingCreationLinkPreview (juce::Graphics& g, const std::vector<Sonvale::Note>& notes);
    void drawPitchCurveOverlay (juce::Graphics& g, ProcessorFacets& p, int trackId);
    void drawSampleF0CurveOverlay (juce::Graphics& g, ProcessorFacets& p, int trackId,
                                   const std::vector<Sonvale::Note>& notes);
    void drawVpeToolOverlays (juce::Graphics& g, const std::vector<Sonvale::Note>& notes, int trackId);
    void drawPlayhead (juce::Graphics& g);
    // Ghosts and playhead (PianoRollGhosts.cpp): projects this big get the playhead without glows.
    static bool playheadGlowsSkipped (size_t noteCount, size_t linkCount) noexcept
    {
        return noteCount >= 3000 || linkCount >= 2000;
    }
    // The chord cursor's dashes (from y, to y) down a roll of this height.
    static std::vector<std::pair<float, float>> chordCursorDashes (float height);
    // Where the displayed playhead stands, in pixels.
    float displayedPlayheadX() const noexcept
    {
        return playheadPixelX >= 0.0f ? playheadPixelX : (float) (playheadBeat * (double) pixelsPerBeat);
    }

    // --- root-path zones and the pitch reference strip (PianoRollZones.cpp) ---
    void setRootPathPreviewZones (const std::vector<RootPathPreviewZone>& zones) override;
    void clearRootPathPreviewZones() override;
    bool hasRootPathPreviewZones() const override;
    static juce::String getRootPathPreviewNoteName (int midiNote);
    static juce::String getRootPathPreviewZoneLabel (const RootPathPreviewZone& zone);
    static float rootPathZoneBoundaryAlpha (double boundaryStrength);
    juce::Rectangle<int> getPitchReferenceOverlayBounds (juce::Rectangle<int> fallbackArea) const;
    bool isInPitchReferenceOverlay (juce::Point<int> position) const;
    // One labelled row of the pitch reference strip.
    struct PitchReferenceRow
    {
        juce::String label;
        float y = 0.0f, height = 0.0f, fontHeight = 8.0f;
        juce::Colour colour;
        bool root = false;
    };
    std::vector<PitchReferenceRow> pitchReferenceRows (juce::Rectangle<int> strip) const;
    // Drag-and-drop previews and the notes of a running transcription (PianoRollPaint.cpp).
    void drawAudioDragOverlay (juce::Graphics& g);
    void drawMidiDragGhostNotes (juce::Graphics& g);
    void drawTranscriptionPreview (juce::Graphics& g);
    // The move drag's step; the auto-pan calls it so that the dragged notes follow the scroll.
    void handleNoteMoveDragAt (juce::Point<int> positionInRoll);
    // The move's release work on the processor of its press: the log, bounces
    // of overlapped vocal sources, vocal renders.
    void handleNoteMoveComplete (ProcessorFacets& target, const Sonvale::editing::NoteMovePress& press);
    // Installs the move (vocal rendering off until its end) or the resize of a stored note;
    // the press has taken the undo step they adopt.
    void beginNoteMoveDrag (int noteId, juce::Point<int> pressPoint, int masterHarmonic);
    void beginNoteResizeDrag (int noteId, bool fromStart);
    // The resize drag's step, recomputed from the press.
    void handleNoteResizeDrag (const juce::MouseEvent& event, bool fromStart);
    // The link graph snap (harmony/LinkGraphSnap.h), by the names the roll gave it.
    using GraphSnapAnchor = Sonvale::harmony::GraphSnapAnchor;
    using GraphSnapResult = Sonvale::harmony::GraphSnapResult;
    using GraphSnapCandidate = Sonvale::harmony::GraphSnapCandidate;
    static std::vector<GraphSnapCandidate> graphSnapCandidates (const std::vector<GraphSnapAnchor>& anchors,
                                                                double targetHz,
                                                                const std::vector<JIChord::Ratio>& ratios)
    {
        return Sonvale::harmony::graphSnapCandidates (anchors, targetHz, ratios);
    }
    static GraphSnapResult snapToLinkGraph (const std::vector<GraphSnapAnchor>& anchors, float targetPitch,
                                            const std::vector<JIChord::Ratio>& ratios)
    {
        return Sonvale::harmony::snapToLinkGraph (anchors, targetPitch, ratios);
    }
    static std::vector<JIChord::Ratio> generatedGraphSnapRatios (double tenneyCeiling)
    {
        return Sonvale::harmony::generatedGraphSnapRatios (tenneyCeiling);
    }
    static size_t graphSnapRatioCacheSize() { return Sonvale::harmony::graphSnapRatioCacheSize(); }
    // The active intervals (interval snapping on), else the cached 5-limit set below the Tenney ceiling.
    std::vector<JIChord::Ratio> collectGraphSnapRatios (ProcessorFacets& target) const;
    static std::optional<std::pair<Sonvale::HarmonicMatch, double>>
        findBestRatioMatch (double a, double b, const std::vector<JIChord::Ratio>& ratios)
    {
        return Sonvale::harmony::findBestRatioMatch (a, b, ratios);
    }
    // The vocal render pipeline's interim shift and note overrides, recorded until they are built.
    void updateVocalInterimPosition (int trackId) { calls.push_back ("updateInterimPosition " + juce::String (trackId)); }
    void createVocalNoteOverrides (int trackId) { calls.push_back ("createNoteOverrides " + juce::String (trackId)); }

    // --- mouse press and release (PianoRollMouse.cpp), the pointer tool's press
    // (PianoRollPointerPress.cpp) and drag routing (PianoRollDrag.cpp) ---
    // A press starts at most one gesture; each drag event advances the first
    // gesture found in a fixed order; the release ends the first it finds.
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void handleRightMouseDown (const juce::MouseEvent& event, juce::Point<int> position);
    void handleTimeSelectionMouseDown (const juce::Point<int>& position, float snappedBeat);
    void handleEraserMouseDown (const juce::Point<int>& position);
    void handleDrawBendMouseDown (const juce::MouseEvent& event, juce::Point<int> position);
    void handlePointerMouseDown (const juce::MouseEvent& event, juce::Point<int> position, int midi, float beat);
    void handlePointerNotePress (const juce::MouseEvent& event, juce::Point<int> position, int hit);
    void finishDrawBendStroke (const juce::MouseEvent& event);
    void handleLoopMouseUp (const juce::Point<int>& position);
    void handleVpeToolMouseUp (const juce::MouseEvent& event);
    void finishLinkLine (const juce::MouseEvent& event, juce::Point<int> position);
    void handlePhonemeBoundaryDrag (juce::Point<int> position);
    void handleVocalPitchShiftDrag (juce::Point<int> position);
    void handleVocalPitchDrawDrag (juce::Point<int> position);
    void handleSelectionStretchDrag (juce::Point<int> position);
    void handleTimeSelectionDrag (juce::Point<int> position);
    void handleEraserDrag (juce::Point<int> position);
    void handleLinkRatioDrag (juce::Point<int> position);
    void handleViewDrag (const juce::MouseEvent& event);
    void handleBoxSelectionDrag (juce::Point<int> position);
    // True while a context popup of the roll takes the mouse (open, or closed
    // less than 120 ms ago); every running gesture has then been ended.
    bool consumeMouseEventForContextMenu (const juce::MouseEvent& event, bool isPress);
    // Ends whatever gesture runs, without an edit of its own.
    void endAllMouseGestures();
    // Handle geometry of a note drawn from x over w pixels: the two resize handles.
    struct NoteHandles
    {
        int noteX = 0, width = 0, handleWidth = 2, barLeft = 0, barRight = 0;
        bool inLeft (int x) const noexcept { return x >= barLeft && x <= barLeft + handleWidth; }
        bool inRight (int x) const noexcept { return ! inLeft (x) && x >= barRight - handleWidth && x <= barRight; }
    };
    NoteHandles noteHandlesFor (const Sonvale::Note& note) const;
    // The menu the virtual-root badge opens; empty: shown as a popup.
    std::function<void (juce::PopupMenu&, const juce::PopupMenu::Options&, std::function<void (int)>)> onShowMenu;

    // --- handlers of the other tools and menus, recorded until they are built ---
    void handlePitchCurveMouseDown (const juce::MouseEvent&, juce::Point<int>) { calls.push_back ("handlePitchCurveMouseDown"); }
    void handleVpeToolMouseDown (const juce::MouseEvent&, juce::Point<int>, int, float) { calls.push_back ("handleVpeToolMouseDown"); }
    void handleVpeToolMouseDrag (const juce::MouseEvent&, juce::Point<int>) { calls.push_back ("handleVpeToolMouseDrag"); }

    // --- pitch-bend tools (PianoRollPitchBend.cpp) ---
    // The pitch-bend tool places, moves, shapes and deletes single points; the
    // draw-bend tool fits a free-hand stroke with a few shaped points. Both
    // snap heights to just intervals (or harmonics) of a reference note.
    void handlePitchBendMouseDown (const juce::MouseEvent& event, juce::Point<int> position);
    void handleBendPointDrag (const juce::MouseEvent& event);
    void handleDrawBendStrokeDrag (const juce::MouseEvent& event);
    // The snapped height in semitones (the unsnapped one when nothing qualifies).
    float snapBendToIntervals (const Sonvale::Note* note, float semitones) const;
    // True when points were written; sends no notice and takes no undo step.
    bool applyDrawBendToNote (int noteId, const std::vector<juce::Point<float>>& stroke, bool noSnap, bool toNoteEnd);
    bool applyDrawBendAcrossNotes (int pressedNoteId, const std::vector<juce::Point<float>>& stroke, bool noSnap);
    // The segment shape shared with the bend curve: f in 0..1, tension g, S-curve c.
    static float shapedBendFraction (float f, float tension, float sCurve) noexcept;

    // --- vibrato tool and note vibrato handles (PianoRollVibrato.cpp) ---
    // The tool cuts one note into segments and bakes them into its bend at
    // the commit; the handles edit a sung note's own vibrato settings.
    void handleVibratoMouseDown (const juce::MouseEvent& event, juce::Point<int> position);
    void commitVibrato();
    // Drops the tool's unbaked work on its note.
    void discardVibrato();
    void handleVibratoHandleDrag (const juce::MouseEvent& event);

    // --- note edit overlays and the vibrato preview (PianoRollEditOverlays.cpp) ---
    struct VibratoSegmentData;
    // The bend marks of one note drawn at (x, y, w, h): the curve (bend tools
    // only), the point handles and the segment rings (pitch-bend tool only).
    struct BendOverlayMarks
    {
        struct Handle
        {
            float x = 0.0f, y = 0.0f, size = 6.0f, tension = 0.0f, sCurve = 0.0f;
            bool selected = false, dragged = false, tensionArc = false, sCurveMark = false;
        };
        struct Ring
        {
            float x = 0.0f, y = 0.0f, d = 6.0f, alpha = 0.8f;
        };
        std::vector<juce::Point<float>> curve;
        std::vector<Handle> handles;
        std::vector<Ring> segmentRings;
    };
    BendOverlayMarks bendOverlayMarks (const Sonvale::Note& note, int x, int y, int w, int h) const;
    void drawNoteEditOverlays (juce::Graphics& g, const Sonvale::Note& note, int x, int y, int w, int h, bool selected,
                               bool vocal);
    void drawEditOverlaysAfterNotes (juce::Graphics& g, const std::vector<Sonvale::Note>& notes,
                                     PaintGeometryCache& geometry, const std::function<bool (int)>& onShownTrack);
    // The dashes of a proposed note's box: 4 px every 7 px, on the edges of positive extent.
    static std::vector<juce::Line<float>> proposedNoteDashes (juce::Rectangle<float> box);
    void paintVibratoPreview (juce::Graphics& g, const Sonvale::Note& note, float x, float width, float y,
                              float rowHeight);
    // The preview's curve of segment i (empty when the segment has no extent).
    std::vector<juce::Point<float>> vibratoPreviewCurve (const Sonvale::Note& note, size_t i, float x, float width,
                                                         float y, float rowHeight) const;
    static juce::String vibratoPreviewLabel (const VibratoSegmentData& segment);
    // --- the chord context menu and its three popups (PianoRollChordMenu.cpp) ---
    // A right-click opens the root selector (one row per section), whose rows
    // open a chord browser or a command list beside it; a single section
    // opens its popup directly. Popups that close from their own callbacks go
    // one message later. The chord cursor is on while the menu is open.
    class ChordDropdownComponent;          // PianoRollChordBrowser.h
    class ContextCommandDropdownComponent; // PianoRollCommandList.h
    class ContextRootDropdownComponent;    // PianoRollRootSelector.h
    std::unique_ptr<ChordDropdownComponent> chordDropdown;
    std::unique_ptr<ContextRootDropdownComponent> contextRootDropdown;
    std::unique_ptr<ContextCommandDropdownComponent> contextCommandDropdown;
    // Until this high-resolution millisecond time the roll swallows presses (0: never).
    double contextMenuQuietUntilMs = 0.0;
    // The chord table the menu lists; empty: the built-in vocabulary.
    std::function<std::vector<Sonvale::chords::ChordTemplate>()> chordMenuTemplates;
    // Where the popups read the mouse; empty: the main mouse source.
    std::function<juce::Point<int>()> popupMouseScreenPosition;
    // Where the chord menu's popups may lie on the screen: set by the host to
    // the part of the roll nothing covers; empty: the roll's visible part.
    std::function<juce::Rectangle<int>()> popupScreenArea;
    void showChordContextMenu (int screenX, int screenY, int midiNote, float beat, int noteId,
                               const juce::String& category, std::function<void()> onChordInserted,
                               bool ignoreSelection);
    void cancelPianoRollGestureForContextMenu();
    void suppressPianoRollMouseEventsForContextMenu (int milliseconds);
    void closeContextPopupsAsync();
    // Destroys every popup now (command list, chord browser, root selector).
    void destroyContextPopups();
    // Dismisses each popup (its dismissal steps run), then destroys them.
    void closeContextDropdownsNow();
    bool hasOpenContextDropdowns() const noexcept;
    // On a showing popup of the menu, grown by 10 px.
    bool isScreenPointInsideOpenContextDropdown (juce::Point<int> screen) const;
    // --- end of the chord context menu ---

    // --- the chord menu's commands, the bounce and virtual-root menus and the
    //     link ratio field (PianoRollContextCommands.cpp, PianoRollBounceMenu.cpp,
    //     PianoRollVirtualRoot.cpp, PianoRollRatioField.cpp) ---
    // "N. " and what sounds on the track at position N - 1 (its instrument,
    // voice or plug-in). The menu lists tracks by position and moves to them.
    juce::String trackMenuLabel (int trackIndex) const;
    // One chosen command row of the chord menu, with what its opening captured.
    void runContextCommand (int commandId, int noteId, bool wasChordCursorEnabled);
    // "Bounce to Audio" for a note of a singing track: enabled on UTAU, and on
    // DiffSinger when a rendered phrase covers the note within 10 ms.
    void showBounceContextMenu (int screenX, int screenY, int noteId);
    // "Create Root Note": the link's virtual root becomes a note that both ends
    // are linked to (one undo step); nothing when the link or a note is gone.
    void showVirtualRootContextMenu (int linkId, int screenX, int screenY);
    void createNoteFromVirtualRoot (int linkId);
    // The one-line field over a link's ratio label: Return or focus loss sets
    // the typed ratio (one undo step), Escape leaves the link alone.
    void showRatioInputDialog (int linkId, int masterHarmonic, int slaveHarmonic, juce::Point<int> at);
    void commitRatioEdit();
    void cancelRatioEdit();
    // True when the text was a ratio and the link took it.
    bool parseAndApplyRatio (int linkId, const juce::String& text);
    // "3/2", "3:2" or "3" reduced (slave, master); none for anything else or a term above 32767.
    static std::optional<std::pair<int, int>> parseRatioText (const juce::String& text);
    int ratioEditLinkId = -1;
    bool ratioEditClosing = false;
    std::unique_ptr<juce::TextEditor> ratioEditor;
    // The vocal editor's entry points, recorded until that editor is built.
    void openVocalPitchEditor (int noteId) { calls.push_back ("openVocalPitchEditor " + juce::String (noteId)); }
    void openVocalNotePropertiesDialog (int noteId)
    {
        calls.push_back ("openVocalNotePropertiesDialog " + juce::String (noteId));
    }
    void enableVocalModeForNote (int noteId, const char* entry)
    {
        calls.push_back ("enableVocalModeForNote " + juce::String (noteId) + " " + entry);
    }
    // --- end of the chord menu's commands ---

    // --- pen note creation (PianoRollNoteCreate.cpp) ---
    // The pen's press: a note under it is edited (move, resize, velocity,
    // sample slide), empty space starts a creation. The creation makes its
    // note only at the release, linked as slave to the anchors it gathered:
    // another track's note under the press (1:1), the lowest selected note
    // with Shift, and one note per pitch class that the drag path crosses.
    void handlePenMouseDown (const juce::MouseEvent& event, juce::Point<int> position, int midi, float beat);
    void beginDeferredNoteCreationDrag (const juce::MouseEvent& event, juce::Point<int> position, int midi, float beat);
    void handleNoteCreateDrag (const juce::MouseEvent& event);
    // The anchors one path segment crosses; true when one was added.
    bool addCreationDragLinksAlongPath (juce::Point<int> from, juce::Point<int> to);
    static int getCreationAnchorPitchClass (int midiNote) noexcept { return ((midiNote % 12) + 12) % 12; }
    void resetCreationDragLinkAnchors (juce::Point<int> pressPoint);
    void rememberCreationDragLinkAnchor (int noteId, int midiNote, bool unison);
    void resetCreationMembers();
    bool noteCreateDragActive = false;
    int creationNoteId = -1;
    int lastCreatedNoteId = -1;
    int creationAnchorNoteId = -1;
    std::set<int> creationLinkAnchorIds;
    std::set<int> creationUnisonAnchorIds;
    std::set<int> creationAnchorPitchClasses;
    juce::Point<int> creationDragLastPoint;
    float creationGridStep = 0.25f;
    float creationLength = 0.25f;

    // --- duplicate drag (PianoRollDuplicate.cpp) ---
    // An armed duplicate that has moved more than 5 px copies the selection in
    // place (one undo step) and goes on as a move of the copies.
    void handleDuplicateDrag (const juce::MouseEvent& event);

    // --- hover, double click and wheel (PianoRollHover.cpp) ---
    void mouseMove (const juce::MouseEvent& event) override;
    void mouseDoubleClick (const juce::MouseEvent& event) override;
    // The link whose ratio a double click at pos edits: its label, or its line within 10 px.
    struct RatioFieldTarget
    {
        int linkId = -1, masterHarmonic = 1, slaveHarmonic = 1;
    };
    std::optional<RatioFieldTarget> ratioFieldTargetAt (juce::Point<int> pos, bool altDown);
    void mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;
    void handlePointerMouseMove (juce::Point<int> position, bool penForm);
    void handleVibratoMouseMove (juce::Point<int> position);
    bool handleVibratoMouseWheel (const juce::MouseEvent& event, float delta);
    bool handleBendPointVibratoWheel (const juce::MouseEvent& event, float delta);
    int findVibratoControlPointAt (int x, int noteX, int width) const;
    int findVibratoSegmentAt (int x, int noteX, int width) const;
    bool isNearSampleLoopBoundary (const Sonvale::Note& note, int x) const;
    // One piece of a vibrato the vibrato tool edits (its cuts in vibratoSplitPositions, 0..1).
    struct VibratoSegmentData
    {
        float depthCents = 25.0f;
        float rateHz = 5.5f;
        bool triangle = false;
        float fadeIn = 0.0f, fadeOut = 0.0f; // beats
    };
    std::vector<VibratoSegmentData>& vibratoSegments;
    std::vector<float> vibratoSplitPositions;
    int vibratoHoveredSegmentIndex = -1, vibratoHoveredSplitIndex = -1;
    juce::Point<int> vpeHoverPosition;

    // --- component overrides ---
    bool hitTest (int x, int y) override;
    void mouseExit (const juce::MouseEvent& event) override;

    // --- drops (their handlers come later) ---
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;
    bool isInterestedInDragSource (const SourceDetails& details) override;
    void itemDropped (const SourceDetails& details) override;

    // --- selection by id and by timeline address (PianoRollSelection.cpp) ---
    // None repaints or calls onSelectionChanged; the callers do.
    static std::optional<Sonvale::TimelineNoteAddress> makeTimelineNoteAddress (const Sonvale::Note& note);
    static Sonvale::TimelineNoteAddressKey keyOf (const Sonvale::TimelineNoteAddress& address) noexcept;
    static bool sameInstance (const Sonvale::TimelineNoteAddress& a, const Sonvale::TimelineNoteAddress& b) noexcept;
    std::optional<Sonvale::Note> findTimelineNoteCopyById (int id) const;
    bool isTimelineNoteSelected (const Sonvale::Note& note) const;
    bool isCurrentHitTimelineNoteSelected (int noteId) const;
    bool selectedTimelineAddressesContainNoteId (int noteId) const;
    std::optional<Sonvale::TimelineNoteAddress> getSelectedTimelineAddressForNoteId (int noteId) const;
    void addTimelineSelectionAddress (const Sonvale::TimelineNoteAddress& address);
    bool eraseTimelineSelectionAddress (const Sonvale::TimelineNoteAddress& address);
    void rebuildLegacySelectionFromTimelineAddresses();
    // Notes deleted or replaced leave the selection (both forms, the box's
    // base) and what the pointer marked; true when any of them was there.
    bool forgetNotes (const std::set<int>& gone);
    void selectOnlyTimelineNote (int noteId);
    std::map<Sonvale::TimelineNoteAddressKey, Sonvale::TimelineNoteAddress> captureSelectedTimelineAddresses() const;
    bool deleteTimelineAddressForNoteIfAvailable (int noteId);
    void updateSelectionFromBox();
    void clearSelection();

    // --- delete, merge, join, tiny notes, sample consolidation (PianoRollDeleteMerge.cpp) ---
    // Delete and tiny notes take no undo step (the key handler does); merge
    // and join take one only when they change something; consolidation's
    // step is the processor's, one per note.
    void deleteSelectedNotes();
    void deleteTinyNotes();
    void mergeSelectedNotes();
    void joinSelectedNotes();
    void consolidateSelectedSamples();

    // --- note loops from the roll (PianoRollNoteLoopCommands.cpp) ---
    // A new, pasted or moved note inside a loop's area joins that loop,
    // moved first from a repetition or octave copy onto the source region.
    void tryAddNoteToLoop (int noteId);
    // Edits of selected loop notes written back to their sources and the
    // loops regenerated; edited repetitions stay selected.
    void propagateLoopChangesForSelectedNotes();
    // The note's links to repetitions of the loop moved onto their sources.
    void remapLinksFromRepetitionsToSources (int noteId, int loopId);

    // --- hit testing (PianoRollHitTest.cpp) ---
    int findNoteAtPosition (int x, int y, bool ignoreTrackSelection, bool forPress);
    int findLinkAtPosition (int x, int y);
    int findBendPointAtPosition (const Sonvale::Note* note, int x, int y) const;
    // A clip-note instance that a linked scratch note stands in for: hidden and never hit.
    bool isLinkedProjectionSourceNoteSuppressed (const Sonvale::Note& note) const
    {
        if (note.fromClipId < 0 || note.clipProjectionScratch)
            return false;
        const int clipNote = note.sourceNoteId >= 0 ? note.sourceNoteId : note.id;
        for (const auto& e : linkedProjectionEdits)
            if (e.trackId == note.trackId && e.clipId == note.fromClipId && e.clipNoteId == clipNote
                && e.repeatIndex == note.fromClipRepeatIndex)
                return true;
        return false;
    }
    void removeLinkedProjectionSourceNotes (std::vector<Sonvale::Note>& notes) const;

    // --- editable clip projections (PianoRollProjections.cpp) ---
    int prepareEditableClipProjectionForHit (int hitNoteId, juce::Point<int> position);
    int prepareEditableClipProjectionForSelectedHit();
    void includeNoteInEditableClipProjection (int noteId);
    void addEditableClipProjectionGroup (int trackId, int clipId, const std::vector<int>& noteIds);
    void clearEditableClipProjection();
    bool isEditableClipProjectionNoteId (int noteId) const;
    // Whether some projection stands and waits for its commit.
    bool editableClipProjectionStands() const;
    void commitEditableClipProjectionIfNeeded();

    // --- drag modifiers (PianoRollDragModifiers.cpp) ---
    // The press of an editing gesture: its edit begun on the edit processor
    // (one undo step), which the next modifier made adopts. Returns the
    // step's serial (0 while capture is suspended).
    std::uint64_t saveGestureUndoState (NoteEdit::Cancelling cancelling = NoteEdit::Cancelling::always);
    // The edit the gesture of the moment writes in: the active modifier's,
    // else the one its press began, else one writing into the step the press
    // took (the gestures that are flags of the roll, not modifiers).
    NoteEdit& gestureEditNow();
    // The release: the press's edit, when no modifier adopted it, commits
    // (its writes marked what they changed).
    void finishGestureEdit();
    // Installs the gesture, destroying any held one without cancel or approve.
    void installDragModifier (std::unique_ptr<DragModifier> modifier);
    // The release: previews stopped for move, create and velocity, approve,
    // the modifier destroyed, projections committed.
    void approveActiveDragModifier();
    // The one abort path (the deselect key, the chord menus, destruction):
    // previews and auto-pan stopped, cancel, vocal rendering back on, the
    // modifier destroyed, a standing projection committed. True when a gesture was cancelled.
    bool cancelActiveDragModifier();

    // --- parts still to come, kept for the editor ---
    // The perfect-harmony dialog over the roll's host (PianoRollPerfectHarmony.cpp): nothing
    // while another floating dialog is open, in 12-TET-only mode, or with fewer than two notes.
    void openPerfectHarmonyDialog();
    std::unique_ptr<PerfectHarmonyDialog> perfectHarmonyDialog;
    // The selected notes on visible tracks, or, when none is, every visible note with a length.
    std::set<int> getPerfectHarmonyNoteScope() const;
    // Whether that scope holds two notes or more (what the toolbar asks).
    bool perfectHarmonyScopeHoldsTwo() const;
    // What the tuning dialogs ask of the roll.
    std::set<int> getDialogSelection() const override { return selectedNoteIds; }
    void setDialogSelection (const std::set<int>& noteIds) override;
    void refreshAfterDialogEdit() override;
    int getDialogTimeSignatureDenominator() const override { return beatDenominator; }
    int getDialogGridDivision() const override { return snapDivision; }
    void markDialogLayersStale() override { invalidateRelationshipCache(); }
    void repaintRoll() override { repaint(); }
    // The live root-path tuning dialog over the roll's host (PianoRollRootPathTune.cpp):
    // nothing while another harmony or transform dialog is open or the project has no notes.
    void openRootPathTuneDialog();
    std::unique_ptr<RootPathTuneDialog> rootPathTuneDialog;
    bool anyFloatingDialogOpen() const;
    // Where a tuning dialog floats: the viewport's parent when there is one, else the roll.
    juce::Component& placeTuningDialog (juce::Component& dialog, int height, int bottomMargin);
    void openFillLyricsDialog() { calls.push_back ("openFillLyricsDialog"); }
    bool isFillLyricsDialogOpen() const noexcept { return false; }
    std::vector<int> selectedClipRepeatNotes; // notes selected inside repeated clips
    // Splits the selected repeats off into editable projections before a
    // mutation of the selection; false (with a message) when one cannot be.
    bool prepareAddressSelectedClipRepeatsForSelectedNoteMutation (const juce::String& what);

    // --- note transforms and the transform and per-chord launchers
    //     (PianoRollTransforms.cpp, PianoRollTransformLaunch.cpp, PianoRollPerChord.cpp) ---
    // One-shot transform of the selection (0 quantize, 1 double, 2 halve,
    // 3 reverse, 4 legato, 5 lyric split, 7 swing; others only refresh); one undo step.
    void applyTransform (int id);
    // Transform dialog 0..13 over the roll's host; nothing while an exclusive
    // dialog is open, with an empty selection or for another index.
    void openTransformDialogById (int index);
    std::unique_ptr<TransformDialog> transformDialog;
    int transformDialogType = -1;
    // Lifts every open dialog of the roll above its siblings.
    void bringActiveDialogToFront();
    // The per-chord overlay for the current selection ("strum", "arpeggio",
    // "voicing" or "voicing_spread"); false when it or another exclusive
    // dialog is open, for another kind, or when no chord group qualifies.
    bool openPerChordTransform (const juce::String& kind, const std::vector<double>& seedValues);
    PerChord::PerChordTransformController* getPerChordController() const noexcept { return perChordTransform.get(); }
    std::unique_ptr<PerChord::PerChordTransformController> perChordTransform;
    // The per-chord host's note rectangles: the editable visible timeline notes at their resolved height.
    std::vector<juce::Rectangle<int>> perChordNoteRects() const;
    void relayoutPerChordTransform();
    // Just intonation on and two notes selected or in the harmony scope.
    bool canPerformPerfectHarmony() const;
    // Where the transform and harmony dialogs float: the viewport's parent when there is one, else the roll.
    juce::Component& dialogHost();
    // Replaces the selection by ids (no clip-note addresses), takes the new-note
    // velocity from its anchor, repaints and tells the selection listener.
    void setSelectedNotes (const std::set<int>& ids);

    // --- chord insertion (PianoRollChordInsert.cpp, PianoRollJustChords.cpp) ---
    // A template inserted as a root (new, or the existing note) and one note
    // per voice, each linked with the template's exact ratio: to the root
    // (insertChord) or to the next lower tone (insertStackedChord). One undo
    // step; the chord's notes join the selection. The arithmetic is in
    // ChordInsertSteps.h.
    std::vector<int> computeInversionAdjustments (const Sonvale::chords::ChordTemplate& chord, int inversion);
    void insertChord (const Sonvale::chords::ChordTemplate& chord, int clickedMidi, float startBeat, int existingNoteId,
                      int pivotVoiceIndex, int inversionIdx, int referenceNoteId);
    void insertStackedChord (const Sonvale::chords::ChordTemplate& chord, int clickedMidi, float startBeat,
                             int existingNoteId, int pivotVoiceIndex, int inversionIdx, int referenceNoteId);
    // A just chord as notes all linked to one another; the selection becomes its tones.
    void insertJIChord (const JIChord::Solution& chord, int clickedMidi, float startBeat, int inversion,
                        int existingNoteId, int referenceNoteId, int pivotIndex);
    // The selected free notes measured into a user chord saved under the
    // trimmed name (nothing saved when it is blank); false under two notes.
    bool buildCustomChordFromSelection (const juce::String& name);
    // The "Add Chord" name dialog (asynchronous); open while set.
    void promptAndAddCustomChordFromSelection();
    juce::Component::SafePointer<juce::AlertWindow> customChordNameDialog;
    // What both template forms place before their voices.
    struct ChordRootPlacement
    {
        std::vector<int> adjustments;
        int rootId = -1;
        int rootMidi = 60;
        float rootCents = 0.0f;
        float startBeat = 0.0f, lengthBeats = 1.0f;
        int velocity = 100, trackId = 0;
        int pivot = -1; // voice index, -1: the root sits on the clicked pitch
    };
    // Steps up to the root: the undo step, the pivot, the reference note, the
    // time selection, the root note. None when the root could not be placed.
    std::optional<ChordRootPlacement> placeChordRoot (const Sonvale::chords::ChordTemplate& chord, int clickedMidi,
                                                      float startBeat, int existingNoteId, int pivotVoiceIndex,
                                                      int inversionIdx, int referenceNoteId, bool logged);
    // Writes a template's ratio into a link createLink has just made, under
    // the edit lock, and advances the note/link generation so that the render
    // snapshot takes it. The link as createLink made it; none for an unknown id.
    std::optional<Sonvale::HarmonicLink> overwriteChordLinkRatio (int linkId, int slaveHarmonic, int masterHarmonic,
                                                                  int octaveTranspose);
    // --- harmonic link commands on the selection (PianoRollLinkCommands.cpp) ---
    // Each command that edits the selection prepares its clip repeats, takes
    // one undo step, links through linkNoteToMaster and commits the
    // projection, also when it stops early after the preparation. Their
    // frequencies are read once, before the first edit: the pitches heard.
    // The slave's earlier links go, then one link with the ratio the interval
    // settings choose from the two frequencies (cascaded). No undo step.
    void linkNoteToMaster (int slaveId, int masterId, float slaveFreq, float masterFreq);
    // The chosen note becomes the master of the selection; links that crossed
    // the selection's border are routed through it.
    void linkSelectedToMaster (int masterId);
    // The selection linked to its lowest note, or as a chain when linkModeChained is on.
    void autoLinkSelectedNotes();
    // The roots of the selection's link trees chained in time order.
    void chainMastersSelectedNotes();
    // Slaves of octave-transposed links moved to the rows their ratios give, the octaves dropped.
    void untangleSelectedNotes();
    // The same for one link; the caller takes the undo step.
    void untangleLink (int linkId);
    // Two notes of one pass of one clip are named by the clip's own notes; true when replaced.
    bool canonicalizeSameClipRepeatLinkEndpoints (int& slaveId, int& masterId) const;
    // The note and, for a clip-note instance, the clip note it stands for.
    std::set<int> harmonicEndpointAliasesForNoteId (int noteId) const;
    // A link between the new pair with the link's harmonics and octave; its id, or -1.
    int copyHarmonicLinkToNewPair (const Sonvale::HarmonicLink& link, int newSlaveId, int newMasterId);
    // Whether the note, or a note standing for the same link end, is the slave of a link.
    bool hasIncomingHarmonicLink (int noteId) const;
    // Every link touching the selection goes (one undo step).
    void deleteLinksForSelectedNotes();
    // --- auto-tune (PianoRollAutoTune.cpp) ---
    // The notes cut into chords by time (groupMode 0 overlapping, 1 same
    // start) and linked inside each chord, lone notes hung on the chord
    // before; groupMode 2 hands them to root-path tuning. One undo step.
    void autoTuneNotes (const std::set<int>& noteIds, int groupMode);
    // --- knife and keyboard (PianoRollKnife.cpp, PianoRollKeyboard.cpp) ---
    // The knife cuts at the beat the press handler snapped: the pressed note,
    // or every selected note spanning the beat when the pressed one is selected.
    void handleKnifeMouseDown (const juce::Point<int>& position, float cutBeat);
    // One bend list cut at fraction c, each side with an end point at the cut's height (editing/NoteCut.h).
    using KnifeBendSplit = Sonvale::editing::BendSplit;
    static KnifeBendSplit splitBendAtFraction (const Sonvale::CompactVector<Sonvale::PitchBendPoint>& points, float c)
    {
        return Sonvale::editing::splitBendAtFraction (points, c);
    }
    // Text fields and dialogs first, then the bound actions in a fixed order;
    // false lets the key travel on to the editor.
    bool keyPressed (const juce::KeyPress& key) override;
    // A release of the play key ends its latch (held, it toggled the
    // transport once); the key still travels on.
    bool keyStateChanged (bool isKeyDown) override;
    // Whether some mouse gesture runs (a drag modifier or a gesture flag).
    bool mouseGestureInProgress() const;
    // The inline lyric field over one note; the commit is one undo step.
    void startLyricsEdit (int noteId);
    void commitLyricsEdit();
    int lyricsEditNoteId = -1;
    std::unique_ptr<juce::TextEditor> lyricsEditor;
    // Fine tuning of the selected notes' cents: each press moves by exactly its
    // step from where the run of presses began (no drift), so steps back return exactly.
    static constexpr double fineTuneSemitoneStep = 0.001, fineTuneCentStep = 0.1; // in semitones, in cents
    bool fineTuneSelectedNotes (double centsDelta, const juce::String& label);
    struct FineTuneRun
    {
        float baseCents = 0.0f;    // the cents before the first press of the run
        int tenthsOfCent = 0;      // the run's steps so far, counted: a sum of 0.1s would drift
        float writtenCents = 0.0f; // what the last press wrote; anything else ends the run
        bool microCents = false;   // the run moves an equal-division note's offset from its step
    };
    std::unordered_map<int, FineTuneRun>& fineTuneRuns;
    // The arrow moves (dx beats, dy pitch steps) and the octave moves of the selection.
    void moveSelectedNotesByKey (float dx, int dy);
    void shiftSelectedNotesOctave (int direction);
    // Commands of the edit menus the keys reach, recorded until they are built.
    void loadRenderedPitch() { calls.push_back ("loadRenderedPitch"); }
    void bakePitchToPoints() { calls.push_back ("bakePitchToPoints"); }
    // --- note clipboard and duplicate (PianoRollClipboard.cpp, PianoRollDuplicateNotes.cpp) ---
    // The roll's own clipboard (never the system's, never saved): the notes of
    // the time selection or the selection, the links among them and every
    // track's CC points over the span (clipboardSpanBeats long). Copy replaces
    // it whole; paste (one undo step) never changes it. Duplicate repeats the
    // passage right after itself; its caller takes the undo step and repaints.
    struct ClipboardNote
    {
        int copiedNoteId = -1;
        float offsetBeats = 0.0f; // from the span start; negative for a note begun before it
        Sonvale::Note note;
    };
    struct ClipboardLink
    {
        int slaveNoteId = -1, masterNoteId = -1; // copied ids
        int slaveHarmonic = 1, masterHarmonic = 1, octaveTranspose = 0;
    };
    struct ClipboardCCKey
    {
        int trackId = 0, ccNumber = 0;
        bool operator< (const ClipboardCCKey& other) const noexcept
        {
            return trackId != other.trackId ? trackId < other.trackId : ccNumber < other.ccNumber;
        }
    };
    std::vector<ClipboardNote>& clipboardNotes;
    std::vector<ClipboardLink>& clipboardLinks;
    // Point beats relative to the span start; no empty lists.
    std::map<ClipboardCCKey, std::vector<MidiCC::AutomationPoint>>& clipboardCCAutomation;
    // The Auto-Link switch: duplicated notes are tied to their sources (or the sources' masters).
    bool autoLinkEnabled = true;
    void copyNotesToClipboard();
    void pasteNotesFromClipboard();
    void copyCCAutomationToClipboard (float fromBeat, float toBeat);
    void pasteCCAutomationFromClipboard (float atBeat);
    void duplicateNotes (bool inheritMaster);
    // The pure steps. A lane's points over from..to relative to `from`: the
    // value at `from` first, the points inside, the value at `to` last (unless
    // a point already lies within 0.001 of it); empty for a lane without points.
    static std::vector<MidiCC::AutomationPoint> captureLanePoints (const MidiCC::Lane& lane, float from, float to);
    // The lane's points (in beat order) with those of at..at + length (from
    // beat 0.001 up) taken out and each relative point then set at at + rel,
    // as Lane::setPoint sets them one after another.
    static std::vector<MidiCC::AutomationPoint> pasteLanePoints (const std::vector<MidiCC::AutomationPoint>& lane,
                                                                 const std::vector<MidiCC::AutomationPoint>& relative,
                                                                 float at, float length);
    // The track a pasted note lands on: its track's position moved by
    // `offsetPositions`, kept within the tracks; `fallbackTrackId` for a track
    // that is gone, the id itself without tracks.
    static int pastedTrackId (const std::vector<int>& trackIds, int copiedTrackId, int offsetPositions,
                              int fallbackTrackId);
    // The span's length rounded up to whole cells of `division` per beat.
    static float duplicateOffsetBeats (float startBeat, float endBeat, int division);

private:
    // The frequency a link command reads: solved, else the stored note's 12-TET; none without either.
    std::optional<float> linkCommandFrequency (int noteId) const;
    void linkNoteToMasterWith (const Sonvale::harmony::RatioSearchSettings& settings, int slaveId, int masterId,
                               float slaveFreq, float masterFreq);
    // One link's untangling, in an edit's writes; true when it changed something.
    bool untangleStoredLink (NoteEdit::Writes& writes, int linkId);
    void logLine (const juce::String& line) const;
    bool snapToNoteEdge (float beat, int excludedNoteId, float& edge, float& distance) const;
    void emitLayer (PaintLayer layer) const
    {
        if (onPaintLayer)
            onPaintLayer (layer);
    }
};
