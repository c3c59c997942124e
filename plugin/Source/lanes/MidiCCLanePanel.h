#pragma once

// The controller and automation lanes under a piano roll (the main one or,
// with forAuxRoll, the auxiliary one): the velocity lane, the track's MIDI
// controller lanes and its automation lanes, top to bottom, each 80 px high
// beside a 60 px header column; folded lanes take no height. The lane lists
// and fold states live in the processor (the visible controller list per
// track, the view state record "main" or "aux"), so a rebuilt panel shows
// what the last one did and the project saves it. The mouse edits them with
// the tool of the view above (pointer, time selection, pen, eraser, knife).
//
// Message thread. A track's controller lanes are shared with the audio
// thread and touched only under that track's spin lock, for as short as a
// copy or a swap: painting copies the visible points out, strokes build the
// new list on a copy and swap it in.

#include "editing/NoteSelection.h"
#include "lanes/LaneCurves.h"
#include "log/CallRecord.h"
#include "model/AutomationClip.h"
#include "model/AutomationLane.h"
#include "recording/LastTouchedParam.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <set>
#include <vector>

class ProcessorFacets;
namespace MidiCC
{
struct TrackCCAutomation;
}

class MidiCCLanePanel : public juce::Component, public juce::Timer
{
public:
    static constexpr int headerWidth = 60;
    static constexpr int laneHeight = 80;
    // Lane codes: the velocity lane, none, and the base of automation rows (1000 + position).
    static constexpr int velocityLane = -1, noLane = -2, automationLaneBase = 1000;

    struct LaneHit
    {
        int code = noLane;
        int laneTop = 0;
        int laneHeight = 0;
        Automation::LaneId laneId;
        bool isAutomationLane = false;
    };

    // The small box that follows the pointer while a point is dragged; clicks pass through.
    class PointTooltip : public juce::Component
    {
    public:
        PointTooltip() { setInterceptsMouseClicks (false, false); }
        // Sized to the text (at least 36 x 20); nothing when it is unchanged.
        void setText (const juce::String& newText);
        const juce::String& getText() const noexcept { return text; }
        void paint (juce::Graphics&) override;

    private:
        juce::String text;
    };

    MidiCCLanePanel (ProcessorFacets& p, bool forAuxRoll);
    ~MidiCCLanePanel() override;

    ProcessorFacets& processor;
    const bool isAux;
    // The track whose lanes show; -1 is the track-less context of the tempo lane.
    int currentTrackId = 0;
    // The roll's selection the velocity lane shows and a click changes through onNoteSelectionChanged.
    const Sonvale::editing::NoteSelection* selectedNotesSource = nullptr;
    bool loopShown = false;
    float loopStart = 0.0f, loopEnd = 0.0f;
    // When 0 or more, what getDesiredHeight answers instead of the lanes' height.
    int desiredHeight = -1;

    std::function<void (const std::set<int>&)> onNoteSelectionChanged;
    // Lanes were added, removed, folded or unfolded: the desired height may differ.
    std::function<void()> onLayoutChanged, onAutomationClipsChanged;
    std::function<void (bool, float, float)> onTimeSelectionChanged;
    std::function<void (const juce::String&)> onHoverHint;

    // --- frame ---
    void setTrackId (int trackId);
    void setScrollAndZoom (int scrollX, float pixelsPerBeat, int timeSigNumerator, int timeSigDenominator,
                           int snapDivision, float gridSwingAmount, bool gridSwingEnabled, int gridSwingDivision);
    void setTimeSelection (bool has, float start, float end);

    int getDesiredHeight() const;
    int getExpandedLanesHeight() const;
    int getVelocityLaneHeight() const;
    // The quick-add chip row under the lanes: 20 px per row of chips.
    int getAddButtonHeight() const;

    // The current track's visible controller lanes, in order (the processor's list).
    std::vector<int>& getVisibleLanes() const;
    bool isLaneExpanded (int cc) const;
    bool isVST3LaneForCurrentTrack (int position) const;
    static int getVST3LaneExpansionKey (const Automation::LaneId& lane);

    void addLane (int cc);
    void removeLane (int cc);
    // The header's close mark: a lane holding user data folds, an empty one goes.
    void closeOrCollapseLane (int cc);
    void showLaneContextMenu (int cc);
    // The menu's "Clear All Points": only the anchor stays, at the controller's default.
    void clearAllPoints (int cc);

    LaneHit findLaneAtY (int y) const;
    LaneHit findLaneForCC (int code) const;

    // Lanes of the current track that gained points elsewhere join the list, folded.
    void revealAutomationLanesWithDataForCurrentTrack();
    void persistUIStateChange();
    void loadUIStateFromProcessor();
    void timerCallback() override;

    // --- automation clips (message thread) ---
    // The CC family works on the current track's clip list; the lane family
    // on the lane id's list (the master list for track id -1). With no track
    // at all the CC family and the lane family with a track id refuse.
    struct AutomationClipSelectionKey
    {
        int clipId = -1;
        int cc = -1; // -1 for a lane key
        Sonvale::AutomationClipLaneId lane;
        bool isLane = false;
        bool operator< (const AutomationClipSelectionKey& other) const;
    };
    struct AutomationClipHit
    {
        bool hit = false;
        int clipId = -1;
        int part = 0; // 0 miss, 1 body, 2 left edge, 3 right edge, 4 loop boundary
        int passIndex = 1;
    };

    bool makeAutomationClipFromDrag (int cc, float beatA, float beatB, float valueA, float valueB);
    bool makeAutomationClipFromDrag (const Automation::LaneId&, float beatA, float beatB, float valueA, float valueB);
    bool makeAutomationClipFromTimeSelection (int cc);
    bool makeAutomationClipFromTimeSelection (const Automation::LaneId&);
    bool duplicateAutomationClip (int clipId, int cc);
    bool duplicateAutomationClip (int clipId, const Automation::LaneId&);
    bool deleteAutomationClip (int clipId);
    bool activateAutomationClipLoopAtCurrentLength (int clipId);
    Sonvale::AutomationClip* findAutomationClipById (int clipId);
    const Sonvale::AutomationClip* findAutomationClipById (int clipId) const;
    static bool automationClipHasCC (const Sonvale::AutomationClip&, int cc);

    // Split, consolidation and dissolution read clips through their loop
    // passes; the caller takes the undo snapshot.
    bool splitAutomationClip (int clipId, float beat);
    bool splitAutomationClip (int clipId, const Automation::LaneId&, float beat);
    bool consolidateAutomationClips (int clipId, int cc);
    bool consolidateAutomationClips (int clipId, const Automation::LaneId&);
    bool dissolveAutomationClip (int clipId, int cc);
    bool dissolveAutomationClip (int clipId, const Automation::LaneId&);

    void clearAutomationClipSelection();
    void setSingleAutomationClipSelection (int clipId, int cc);
    void setSingleAutomationClipSelection (int clipId, const Automation::LaneId&);
    bool toggleAutomationClipSelection (int clipId, int cc);
    bool toggleAutomationClipSelection (int clipId, const Automation::LaneId&);
    bool isAutomationClipSelected (int clipId, int cc) const;
    bool isAutomationClipSelected (int clipId, const Automation::LaneId&) const;
    bool hasSelectedAutomationClip() const;
    AutomationClipHit hitTestAutomationClip (juce::Point<int>, int cc, int laneTop, int laneHeight) const;
    AutomationClipHit hitTestAutomationClip (juce::Point<int>, const Automation::LaneId&, int laneTop,
                                             int laneHeight) const;
    void paintAutomationClipBlocks (juce::Graphics&, juce::Rectangle<int> lane, int cc);
    void paintAutomationClipBlocks (juce::Graphics&, juce::Rectangle<int> lane, const Automation::LaneId&);

    std::set<AutomationClipSelectionKey> selectedAutomationClips;
    int automationClipAnchorId = -1, automationClipAnchorCC = -1;
    // The clip-drawing gesture's span, shown as a preview on its controller's lane.
    bool drawingAutomationClip = false;
    int drawingAutomationClipCC = -1;
    float drawingAutomationClipStartBeat = 0.0f, drawingAutomationClipCurrentBeat = 0.0f;

    // Quantize (0), Double (1), Halve (2) and Reverse (3) on the selected
    // clips; Quantize, Double and Halve once per clip, Reverse once per key.
    bool applySelectedAutomationClipTransformById (int transformId);

    // The clip's context menu, shown asynchronously; its result goes to
    // handleAutomationClipMenuResult for the clip and controller (or lane).
    void showAutomationClipContextMenu (int clipId, int cc);
    void showAutomationClipContextMenu (int clipId, const Automation::LaneId&);
    juce::PopupMenu buildAutomationClipContextMenu (int clipId) const;
    // lane null: the CC overloads for `cc`. 0 (dismissed) does nothing.
    void handleAutomationClipMenuResult (int result, int clipId, int cc, const Automation::LaneId* lane);
    // Opens the rename dialog when the clip exists.
    void renameAutomationClip (int clipId);
    // The dialog's answer: on 1 the clip, when it still exists, takes the trimmed text.
    void applyAutomationClipRename (int result, int clipId, const juce::String& text);

    // --- velocity lane (velocity, pan or expression of the current track's stored notes) ---
    void paintVelocityLane (juce::Graphics&, juce::Rectangle<int> lane);
    void paintVelocityBars (juce::Graphics&, juce::Rectangle<int> body);
    // Ids of the notes under the pointer: selected first, then higher notes first.
    std::vector<int> findNotesAtVelocityPos (int x, int y, int laneTop, int laneHeight) const;
    // One pick; repeated left clicks on the same spot walk the overlapping notes.
    int findNoteAtVelocityPos (int x, int y, int laneTop, int laneHeight);
    void showVelocityContextMenu();
    juce::PopupMenu buildVelocityContextMenu() const;
    // The batch edit of menu item 1..4 with the typed value on those notes:
    // one undo step, then the processor's in-place note edit.
    void applyVelocityBatchEdit (int item, float typedValue, const std::set<int>& noteIds, int mode);
    static const juce::Colour velColor;
    juce::Point<int> lastVelocityClickPos { -10000, -10000 };
    juce::uint32 lastVelocityClickTime = 0;
    int velocityCycleIndex = -1;
    std::vector<int> velocityCycleIds;
    // What the pick asks of the outside world; tests inject their own.
    std::function<juce::uint32()> velocityClock = [] { return juce::Time::getMillisecondCounter(); };
    std::function<bool()> leftButtonDown = [] {
        return juce::ModifierKeys::getCurrentModifiers().isLeftButtonDown();
    };

    // --- automation rows (vst3Lanes) ---
    bool isVST3LaneExpanded (int index) const;
    // Shows the lane as a row unless a row of the same lane exists.
    void addVST3Lane (const Automation::LaneId& lane);
    void removeVST3Lane (int index);
    // The row's close mark: a row whose stored lane holds points folds, another goes.
    void closeOrCollapseVST3Lane (int index);
    void paintVST3Lane (juce::Graphics&, juce::Rectangle<int> row, int index);
    void paintVST3LaneCurve (juce::Graphics&, juce::Rectangle<int> body, const Automation::LaneId& lane);
    // The row header's label and colour.
    juce::String getVST3LaneLabel (int index) const;
    juce::Colour getVST3LaneHeaderColour (int index) const;
    int findVST3Lane (const Automation::LaneId& lane) const; // -1: no row

    // --- add-lane menu and quick-add chips ---
    struct QuickAddChip
    {
        juce::String label;
        juce::Colour colour;
        int code = 0;
        bool existing = false;
        Automation::LaneId laneId;
        bool isAutomationLane = false;
    };
    struct VideoMenuLane
    {
        Automation::LaneId lane;
        int effectType = -1;
    };
    // The menu's items by id; ids are the table's where free, else fresh ones.
    struct AddLaneAction
    {
        enum Kind
        {
            customCC, lastAdjusted, ccLane, instrumentParam, effectParam, vocalExpression, trackVolume,
            synthEnvelope, tempo, videoParam
        };
        Kind kind = customCC;
        int a = 0, b = 0; // ccLane: controller; *Param: (parameter, slot); vocal: parameter; envelope: 1..4; video: entry
    };
    std::vector<VideoMenuLane> addMenuVideoLanes;
    std::map<int, AddLaneAction> addMenuActions;
    zibro::recording::TouchedParam addMenuLastTouched; // as the last menu was built, with its name
    juce::String addMenuLastTouchedName;

    void showAddLaneMenu();
    // Builds the menu and its id table (and addMenuVideoLanes) for the current track.
    juce::PopupMenu buildAddLaneMenu();
    void handleAddLaneMenuResult (int id);
    // The "Add CC Lane" dialog's answer: text read as a number, clamped to 0..127.
    void applyAddCCLaneDialog (int result, const juce::String& text);
    std::vector<QuickAddChip> getQuickAddChips() const;
    static int getChipWidth (const QuickAddChip& chip);
    // The row's height for chips of these widths in a panel that wide (800 when 0 or less).
    static int getChipRowHeight (const std::vector<int>& chipWidths, int width);
    // A press in the chip row (panel coordinates): reveals or adds the chip's lane, else opens the menu.
    void handleQuickAddClick (juce::Point<int> position);
    // The chips' places in a row starting at rowTop; the "+" button last.
    std::vector<juce::Rectangle<float>> layoutQuickAddChips (const std::vector<QuickAddChip>& chips, int rowTop) const;
    // The lane's name in the add-lane menu: the common name + " (CCn)", else "CCn".
    static juce::String getMenuCCName (int cc);
    // The normalised default of a new video parameter lane (effect type -1 for a clip's own parameters).
    static float getVideoLaneDefaultValue (int parameterId, int effectType);
    // "Last Adjusted" naming: instrument or hosted effect + ": " + parameter (maxLength characters).
    juce::String getLastAdjustedName (const zibro::recording::TouchedParam& param, int maxLength) const;

    // --- view mirror, written by setScrollAndZoom and setTimeSelection ---
    // The timeline pixel at the body's left edge (the header column's right
    // edge): beside a roll scrolled to pixel S, S + headerWidth.
    int scrollX = 0;
    float pixelsPerBeat = 54.0f;
    int timeSigNumerator = 4, timeSigDenominator = 4;
    int snapDivision = 0; // 0: adaptive
    float gridSwingAmount = 0.0f;
    bool gridSwingEnabled = true;
    int gridSwingDivision = 4;
    bool hasTimeSelection = false;
    float timeSelectionStart = 0.0f, timeSelectionEnd = 0.0f;

    // --- lane state (panel-wide; copied into the processor's record on change) ---
    std::map<int, bool> ccLaneExpanded;           // controller -> unfolded (absent: unfolded)
    std::vector<Automation::LaneId> vst3Lanes;    // automation lanes, all tracks
    std::map<int, bool> vst3LaneExpanded;         // expansion key -> unfolded (absent: unfolded)
    bool velocityVisible = true, velocityExpanded = true;
    int velocityLaneMode = 0; // 0 velocity, 1 pan, 2 expression

    // --- painting ---
    void paint (juce::Graphics&) override;
    void paintLaneBackground (juce::Graphics&, juce::Rectangle<int> lane, int cc, bool expanded);
    void paintLaneHeader (juce::Graphics&, juce::Rectangle<int> lane, int cc, bool expanded);
    static void paintHeaderBox (juce::Graphics&, int y, int h, juce::Colour, const juce::String& label, bool expanded);
    void paintLaneGrid (juce::Graphics&, juce::Rectangle<int> body);
    void paintAddButton (juce::Graphics&, juce::Rectangle<int> row);
    void paintLaneCurve (juce::Graphics&, juce::Rectangle<int> body, int cc);
    static juce::Colour getCCColor (int cc);
    static juce::Colour getVST3LaneColor (int position);
    static juce::Rectangle<int> getCloseButtonRect (int laneTop) { return { 46, laneTop + 3, 11, 11 }; }
    // The header label: the controller's common name, else "CC" and its number.
    static juce::String getLaneLabel (int cc);

    // --- drawing ---
    int activeCCLane = -1; // the controller of the running stroke or sweep
    juce::Point<int> lastMousePosition { -1, -1 }; // (-1, -1) before a gesture's first step
    // One step of a freehand stroke / eraser sweep on the active lane; the
    // caller stores the position in lastMousePosition after each.
    void handleDraw (juce::Point<int> position, int laneTop, int laneHeight);
    void handleErase (juce::Point<int> position);
    // The end of a stroke: the active lane is simplified (tolerance 0.04).
    void finishStroke();
    float snapBeat (float beat) const;
    float getSnapGridSizeAtBeat (float beat) const;
    float beatAtX (int x) const noexcept { return ((float) x - (float) headerWidth + (float) scrollX) / pixelsPerBeat; }
    static float valueAtY (int y, int laneTop, int laneHeight) noexcept
    {
        return juce::jlimit (0.0f, 1.0f, 1.0f - (float) (y - laneTop) / (float) juce::jmax (1, laneHeight));
    }

    PointTooltip pointTooltip;
    CallRecord calls;

    // --- pointer editing (LaneGestures.cpp, AutomationClipDrag.cpp) ---
    // The editor mirrors the piano roll's or the arranger's tool into the panel.
    enum Tool
    {
        Pointer = 0,
        TimeSelect = 1,
        Pen = 2,
        Eraser = 3,
        Knife = 4
    };
    Tool currentTool = Pointer;
    void setTool (Tool tool) noexcept { currentTool = tool; }
    juce::MouseCursor getCursorForTool (int tool) const;
    static juce::String getHintForTool (int tool);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    // The gestures by position and modifiers: mouseDown and the others pass
    // theirs on (the benchmark calls these directly). At most one gesture
    // runs from a press to its release; the release leaves the panel idle.
    void handlePress (juce::Point<int> position, juce::ModifierKeys mods);
    void handleDrag (juce::Point<int> position, juce::ModifierKeys mods);
    void handleRelease (juce::Point<int> position, juce::ModifierKeys mods);
    void handleHover (juce::Point<int> position);

    void showVelocityModeMenu();
    juce::PopupMenu buildVelocityModeMenu() const;
    void handleVelocityModeMenuResult (int result);
    void showAutomationLaneMenu (int index);
    juce::PopupMenu buildAutomationLaneMenu (int index) const;
    void handleAutomationLaneMenuResult (int result, int index);

    // Gesture state; the release returns all of it to idle.
    bool ccDrawing = false, ccErasing = false, ccPointDragging = false;
    int ccDragLaneTop = 0, ccDragLaneHeight = 0;
    float ccDragPointBeat = 0.0f; // where the grabbed controller point is now
    bool eraseChangedLane = false;
    bool gestureEdited = false; // the running gesture changed the project: its release marks it
    bool selectingTime = false;
    float timeSelectionAnchorBeat = 0.0f;

    struct AutomationClipEditSnapshot
    {
        int clipId = -1;
        float startBeat = 0.0f, lengthBeats = 0.0f;
        int loopCount = 1;
        float loopStartBeat = 0.0f, loopLengthBeats = 0.0f;
    };
    int clipDragMode = 0; // 0 none, else the hit part: 1 body, 2 left edge, 3 right edge, 4 loop boundary
    int clipDragClipId = -1, clipDragLane = -1, clipDragBoundaryIndex = 1;
    float clipDragPressBeat = 0.0f;
    AutomationClipEditSnapshot clipDragPressed; // the pressed clip at the press
    bool clipDragUndoTaken = false;
    std::vector<AutomationClipEditSnapshot> clipDragSnapshots;
    // A press on a clip: selection by modifiers, then delete, split or a drag by tool.
    void pressAutomationClip (const AutomationClipHit& hit, int cc, const Automation::LaneId* lane,
                              juce::Point<int> position, juce::ModifierKeys mods);
    void dragAutomationClip (juce::Point<int> position, juce::ModifierKeys mods);

    bool clipDrawActive = false, clipDrawOnAutomationLane = false;
    int clipDrawCCLane = -1, clipDrawLaneTop = 0, clipDrawLaneHeight = 0, clipDrawPressX = -1;
    Automation::LaneId clipDrawLaneId;
    float clipDrawStartBeat = 0.0f, clipDrawEndBeat = 0.0f, clipDrawStartValue = 0.0f;

    bool automationPointDragging = false;
    int activeAutomationLane = -1, pointDragLaneTop = 0, pointDragLaneHeight = 0;
    Automation::LaneId activeAutomationLaneId;
    float pointDragStartValue = 0.0f, pointDragBeat = 0.0f;

    int velocityDragNoteId = -1;
    bool velocityDragging = false;

private:
    MidiCC::TrackCCAutomation& ccAutomation() const;
    lanes::GridSettings gridSettings() const;
    template <typename Visit>
    void walkLanes (Visit&& visit) const; // visit (code, top, position) per laid-out lane; false stops

    void paintDenseCurve (juce::Graphics&, juce::Colour, float height, int firstColumn, int columns);
    void paintDenseDots (juce::Graphics&, juce::Colour, int firstColumn, int columns);

    // Reused so painting and strokes allocate nothing once warm.
    std::vector<lanes::CCPoint> strokeCopy, strokeScratch, paintPoints;
    lanes::CurveGeometry curve;
    std::vector<lanes::GridLine> gridLines;
    std::vector<float> columnLo, columnHi;
    lanes::Markers paintMarkers;

    // The clip lists the two families work on; null when there is none.
    std::vector<Sonvale::AutomationClip>* currentTrackClips();
    const std::vector<Sonvale::AutomationClip>* currentTrackClips() const;
    std::vector<Sonvale::AutomationClip>* clipsForLane (const Automation::LaneId&);
    const std::vector<Sonvale::AutomationClip>* clipsForLane (const Automation::LaneId&) const;
    int currentClipTrackId() const;
    void clipsChanged (int trackId, bool tempo);
    // After an automation lane edit: the tempo map follows a tempo lane, any other marks the state.
    void finishAutomationLaneEdit (const Automation::LaneId&);
    void startTimeSelection (juce::Point<int>, juce::ModifierKeys);
    void startClipDrawing (juce::Point<int>, juce::ModifierKeys, const LaneHit&);
    void pressVelocityLane (juce::Point<int>, juce::ModifierKeys, const LaneHit&);
    void pressCCLaneBody (juce::Point<int>, juce::ModifierKeys, const LaneHit&);
    void pressAutomationLaneBody (juce::Point<int>, juce::ModifierKeys, const LaneHit&, int index);
    void dragVelocity (juce::Point<int>);
    void dragCCPoint (juce::Point<int>);
    void dragAutomationPoint (juce::Point<int>, juce::ModifierKeys);
    void showPointTooltip (int laneType, float value, juce::Point<int>);
    void createCustomCursors();
    juce::MouseCursor penCursor, eraserCursor, knifeCursor;
    std::set<int> velocityDragIds; // reused by each velocity drag step
    void selectionChanged();
    juce::Colour laneClipColour (const Automation::LaneId&) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiCCLanePanel)
};

// Free helpers of the automation clips.
bool automationClipHasLane (const Sonvale::AutomationClip&, const Automation::LaneId&);
int getNextAutomationClipId (const ProcessorFacets&);
// The clip's value of that lane at a timeline beat, -1 for none.
float getAutomationClipLaneValueAtBeat (const Sonvale::AutomationClip&, const Automation::LaneId&, float beat);
void drawAutomationLoopBoundary (juce::Graphics&, float x, float top, float bottom, juce::Colour, float thickness);

// The lane walk every layout query, hit test and the painting share.
template <typename Visit>
void MidiCCLanePanel::walkLanes (Visit&& visit) const
{
    int y = 0;
    if (velocityVisible && velocityExpanded)
    {
        if (! visit (velocityLane, y, -1))
            return;
        y += laneHeight;
    }
    for (int cc : getVisibleLanes())
    {
        if (! isLaneExpanded (cc))
            continue;
        if (! visit (cc, y, -1))
            return;
        y += laneHeight;
    }
    for (int i = 0; i < (int) vst3Lanes.size(); ++i)
    {
        if (! isVST3LaneForCurrentTrack (i))
            continue;
        const auto it = vst3LaneExpanded.find (getVST3LaneExpansionKey (vst3Lanes[(std::size_t) i]));
        if (it != vst3LaneExpanded.end() && ! it->second)
            continue;
        if (! visit (automationLaneBase + i, y, i))
            return;
        y += laneHeight;
    }
}
