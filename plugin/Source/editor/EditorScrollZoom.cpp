// One timeline seen through several views: the piano roll with its keyboard,
// the arranger, the ruler, the clip lane, the lane panels and the aux roll
// scroll and zoom together through sharedTimeline. A scroll bar pushes into
// it at once; the refresh pulls every follower back to it, and each follower
// repaints only when something it draws with changed. Message thread.

#include "editor/PluginEditor.h"
#include "editor/EditorViewSettings.h"

#include "arranger/ArrangerViewComponent.h"
#include "arranger/BeatRulerComponent.h"
#include "arranger/ClipLaneComponent.h"
#include "chordpanel/ChordPanelComponent.h"
#include "chordpanel/CircleOfFifthsComponent.h"
#include "editor/EditorNoteReads.h"
#include "jichordpanel/JIChordPanelComponent.h"
#include "lanes/AutomationPanelComponent.h"
#include "lanes/MidiCCLanePanel.h"
#include "pianoroll/PerChordTransform.h"
#include "pianoroll/PianoRollComponent.h"
#include "score/PianoKeyboardComponent.h"
#include "vocaledit/ExpressionLaneComponent.h"

#include <cmath>

namespace
{
// The grid of a lane panel repaints only when something it draws with changed.
bool laneViewDiffers (const MidiCCLanePanel& panel, int x, float ppb, int num, int den, int division, float swing,
                      bool swingOn, int swingDivision)
{
    // The values the panel gets copied verbatim are compared exactly, so a single changed pixel or
    // zoom step counts. Only the swing has slack: 0.50000 against 0.50005 is still the same grid.
    return panel.scrollX != x || panel.pixelsPerBeat != ppb || panel.timeSigNumerator != num
           || panel.timeSigDenominator != den || panel.snapDivision != division
           || std::abs (panel.gridSwingAmount - swing) > 1.0e-4f || panel.gridSwingEnabled != swingOn
           || panel.gridSwingDivision != swingDivision;
}

// The vertical position is kept, so a horizontal sync never moves the pitch a view is looking at.
// A viewport stops at the end of its content, so its position afterwards can be smaller than the x
// asked for.
void scrollViewportX (juce::Viewport& viewport, int x)
{
    if (viewport.getViewPositionX() != x)
        viewport.setViewPosition (x, viewport.getViewPositionY());
}
} // namespace

// Picks the finest grid whose cells stay at least 16 pixels wide. At 40 pixels per beat with
// denominator 4 the unit is 40 pixels; 32, 16, 8 and 4 give cells of 10 pixels or less, and 2
// gives 20, so the result is 2. With denominator 8 the unit is 20 pixels, half of it is too
// narrow, and the result is 1.
int SonvaleEditor::adaptiveLaneDivision (float pixelsPerBeat, int denominator) noexcept
{
    float unit = 4.0f * pixelsPerBeat;
    // The steps amount to a division by the denominator for the powers of two up to 32. A value in
    // between takes the next power up, so 6 divides by 8, and anything above 32 still divides by
    // 32.
    if (denominator > 16)
        unit /= 32.0f;
    else if (denominator > 8)
        unit /= 16.0f;
    else if (denominator > 4)
        unit /= 8.0f;
    else if (denominator > 2)
        unit /= 4.0f;
    else if (denominator > 1)
        unit /= 2.0f;
    // The order matters: from fine to coarse, the first division that fits is the finest one. When
    // none fits, the result is 1 even if the unit itself is narrower than 16 pixels.
    for (int division : { 32, 16, 8, 4, 2 })
        if (unit / (float) division >= 16.0f)
            return division;
    return 1;
}

// Brings one lane panel into line with the roll it belongs to: first scroll, zoom and grid, then
// the ruler's time selection. The two parts are compared separately, so a new selection alone does
// not push the view again.
void SonvaleEditor::pushLanePanelView (MidiCCLanePanel& panel, const PianoRollComponent& roll, int rollX, bool useSnapCopy)
{
    // The panel's body starts right of its header column, under the roll's
    // pixel rollX + headerWidth: given that scroll, a beat has one x in both.
    const int x = rollX + MidiCCLanePanel::headerWidth;
    const int den = roll.getBeatDenominator();
    // A snap division set on the roll wins. Only when it is 0 does useSnapCopy decide between the
    // roll's effective snap and the division chosen from the zoom.
    const int division = roll.snapDivision != 0 ? roll.snapDivision
                         : useSnapCopy         ? roll.getEffectiveSnapDivisionForDenominator (den)
                                               : adaptiveLaneDivision (roll.pixelsPerBeat, den);
    // The limited value is both compared and handed over, so a roll amount outside the range does
    // not look like a change against its own limited copy.
    const float swing = juce::jlimit (-1.0f, 1.0f, roll.getGridSwingAmount());
    if (laneViewDiffers (panel, x, roll.pixelsPerBeat, roll.getBeatsPerBar(), den, division, swing,
                         roll.getGridSwingEnabled(), roll.getGridSwingDivision()))
        panel.setScrollAndZoom (x, roll.pixelsPerBeat, roll.getBeatsPerBar(), den, division, swing,
                                roll.getGridSwingEnabled(), roll.getGridSwingDivision());
    // The ends are compared only while there is a selection; leftover ends of a cleared one cause
    // no push.
    const bool has = beatRuler.hasSelection();
    if (has != panel.hasTimeSelection
        || (has && (panel.timeSelectionStart != beatRuler.selectionStartBeat || panel.timeSelectionEnd != beatRuler.selectionEndBeat)))
        panel.setTimeSelection (has, beatRuler.selectionStartBeat, beatRuler.selectionEndBeat);
}

// Serves both scroll bars of both rolls. Positions are read from the viewport rather than from
// newRangeStart, because the views need whole pixels of the content.
void SonvaleEditor::scrollBarMoved (juce::ScrollBar* bar, double newRangeStart)
{
    juce::ignoreUnused (newRangeStart);
    const bool mainBar = bar == &pianoRollViewport.getHorizontalScrollBar();
    const bool auxBar = bar == &auxPianoRollViewport.getHorizontalScrollBar();
    // A vertical move concerns only the keyboard beside that roll. It returns before the shared
    // timeline is touched, so the two rolls can look at different pitches while sharing one x.
    if (bar == &pianoRollViewport.getVerticalScrollBar() || bar == &auxPianoRollViewport.getVerticalScrollBar())
    {
        auto& keyboard = bar == &pianoRollViewport.getVerticalScrollBar() ? pianoKeyboard : auxPianoKeyboard;
        auto& viewport = &keyboard == &pianoKeyboard ? pianoRollViewport : auxPianoRollViewport;
        auto& roll = &keyboard == &pianoKeyboard ? pianoRoll : auxPianoRoll;
        keyboard.viewY = viewport.getViewPositionY();
        keyboard.noteHeight = roll.noteHeight;
        keyboard.repaint();
        return;
    }
    if (! mainBar && ! auxBar)
        return;
    auto& roll = mainBar ? pianoRoll : auxPianoRoll;
    auto& viewport = mainBar ? pianoRollViewport : auxPianoRollViewport;
    const int x = juce::jmax (0, viewport.getViewPositionX());
    bool changed = false;
    if (x != sharedTimeline.scrollX)
    {
        sharedTimeline.scrollX = x;
        changed = true;
    }
    // The zoom is taken from the same roll as the scroll, so the shared pair describes one view.
    // The counter below rises once, even when both values changed.
    if (std::abs (roll.pixelsPerBeat - sharedTimeline.pixelsPerBeat) >= 1.0e-6f)
    {
        sharedTimeline.pixelsPerBeat = roll.pixelsPerBeat;
        changed = true;
    }
    if (changed)
        ++sharedTimeline.changeCounter;
    // The main roll follows the aux bar here; the other direction waits for the check further
    // down, since the aux roll follows only while it is shown.
    if (auxBar)
        scrollViewportX (pianoRollViewport, sharedTimeline.scrollX);
    beatRuler.scrollX = sharedTimeline.scrollX;
    beatRuler.updateTimeSignatureEditorBounds();
    beatRuler.repaint();
    // The followers move in the same event, not a tick later.
    if (ccLanePanel.isVisible())
        pushLanePanelView (ccLanePanel, pianoRoll, sharedTimeline.scrollX, true);
    if (auxPianoRollShown)
    {
        if (mainBar)
            scrollViewportX (auxPianoRollViewport, sharedTimeline.scrollX);
        // The aux panel takes the position its own viewport really reached, which can differ from
        // the shared x when the aux roll's content is shorter.
        if (auxCcLanePanel.isVisible())
            pushLanePanelView (auxCcLanePanel, auxPianoRoll, auxPianoRollViewport.getViewPositionX(), true);
    }
    syncSubPanelScrollAndZoom();
}

void SonvaleEditor::syncTimelineScrollAndZoom()
{
    // A roll that zoomed itself since the last tick is pushed into the shared state later in the tick.
    const bool rollZoomedItself = pianoRoll.pixelsPerBeat != refreshCache.rollPixelsPerBeat;
    if (! rollZoomedItself && std::abs (pianoRoll.pixelsPerBeat - sharedTimeline.pixelsPerBeat) > 1.0e-4f)
    {
        // The size is updated before the viewport is scrolled below, because a viewport cannot go
        // past the present width of its content.
        pianoRoll.pixelsPerBeat = sharedTimeline.pixelsPerBeat;
        pianoRoll.updateSize();
        if (pianoRoll.perChordTransform != nullptr)
            pianoRoll.relayoutPerChordTransform();
    }
    if (! arrangerViewShown)
        scrollViewportX (pianoRollViewport, sharedTimeline.scrollX);
    // The ruler measures the content of whichever view is under it, so its length can change on a
    // view switch without any scroll or zoom.
    const int length = arrangerViewShown ? contentTimelineBeats() : pianoRoll.totalBeats;
    if (beatRuler.pixelsPerBeat != sharedTimeline.pixelsPerBeat || beatRuler.totalBeats != length
        || beatRuler.scrollX != sharedTimeline.scrollX)
    {
        beatRuler.pixelsPerBeat = sharedTimeline.pixelsPerBeat;
        beatRuler.totalBeats = length;
        beatRuler.scrollX = sharedTimeline.scrollX;
        beatRuler.updateTimeSignatureEditorBounds();
        // The ruler is only flagged here, whereas scrollBarMoved repaints it directly.
        viewRefreshFlags[2] = 1;
    }
    if (arrangerViewShown)
        scrollViewportX (arrangerViewport, sharedTimeline.scrollX);
}

void SonvaleEditor::syncSubPanelScrollAndZoom()
{
    const std::pair<int, float> shared { sharedTimeline.scrollX, sharedTimeline.pixelsPerBeat };
    // Each view has its own copy of the last scroll and zoom it was repainted for. A hidden view
    // leaves its copy alone, so it is repainted on the first sync after it is shown again if the
    // timeline moved meanwhile.
    auto follow = [] (juce::Component& view, std::pair<int, float>& copy, std::pair<int, float> now) {
        if (view.isVisible() && copy != now)
        {
            copy = now;
            view.repaint();
        }
    };
    follow (expressionLane, expressionLaneView, shared);
    follow (expressionLanePanel, expressionPanelView, shared);
    if (automationPanel.isVisible() && (automationPanel.scrollX != shared.first || automationPanel.pixelsPerBeat != shared.second))
    {
        automationPanel.scrollX = shared.first;
        automationPanel.pixelsPerBeat = shared.second;
    }
    follow (automationPanel, automationPanelView, shared);
    if (ccLanePanel.isVisible())
        pushLanePanelView (ccLanePanel, pianoRoll, sharedTimeline.scrollX, false);
    if (clipLane.isVisible())
    {
        const bool has = beatRuler.hasSelection();
        const float a = beatRuler.selectionStartBeat, b = beatRuler.selectionEndBeat;
        // Without a selection the ends are stored in ascending order, so 8 and 3 become 3 and 8.
        // The comparison below uses the same ordered values and therefore settles after one
        // repaint.
        const float start = has ? a : juce::jmin (a, b), end = has ? b : juce::jmax (a, b);
        if (clipLane.timeSelectionActive != has || clipLane.timeSelectionStart != start || clipLane.timeSelectionEnd != end)
        {
            clipLane.timeSelectionActive = has;
            clipLane.timeSelectionStart = start;
            clipLane.timeSelectionEnd = end;
            clipLane.repaint();
        }
    }
    if (auxPianoRollShown)
    {
        // The aux panels follow the aux roll's own position and zoom, not the shared pair, so they
        // stay under the notes they belong to.
        const std::pair<int, float> aux { auxPianoRollViewport.getViewPositionX(), auxPianoRoll.pixelsPerBeat };
        if (auxAutomationPanel.isVisible())
        {
            auxAutomationPanel.scrollX = aux.first;
            auxAutomationPanel.pixelsPerBeat = aux.second;
        }
        follow (auxAutomationPanel, auxAutomationPanelView, aux);
        if (auxCcLanePanel.isVisible())
            pushLanePanelView (auxCcLanePanel, auxPianoRoll, aux.first, false);
    }
}

void SonvaleEditor::extendTimelineIfNearEdge()
{
    const float ppb = pianoRoll.pixelsPerBeat;
    const int bar = juce::jmax (1, pianoRoll.getBeatsPerBar());
    // The edge lies two bars before the end. With 64 beats of 20 pixels and 4 beats a bar it is
    // 1280 - 160 = 1120; a view 800 wide at x 400 ends at 1200, so the roll grows by 32 beats. One
    // call adds eight bars at most.
    const int edge = (int) ((float) pianoRoll.totalBeats * ppb) - (int) (2.0f * (float) bar * ppb);
    if (pianoRollViewport.getViewWidth() + pianoRollViewport.getViewPositionX() <= edge)
        return;
    pianoRoll.totalBeats += 8 * bar;
    pianoRoll.updateSize();
    if (pianoRoll.perChordTransform != nullptr)
        pianoRoll.relayoutPerChordTransform();
    viewRefreshFlags[0] = viewRefreshFlags[2] = 1;
}

void SonvaleEditor::scrollToInitialPosition()
{
    // Rows count down from pitch 127 at the top, so pitch 60 is row 127 - 60 = 67. It stays in
    // force when no notes are found and highest is still -1.
    int centreRow = 67; // middle C
    {
        int lowest = 128, highest = -1;
        EditorNotes (processor).getFreeNotePitchRange (lowest, highest);
        if (highest >= 0)
            centreRow = 127 - (lowest + highest) / 2;
    }
    // Half the view height is taken off to put the row in the middle; for very high notes the
    // result would be negative and is held at the top.
    pianoRollViewport.setViewPosition (
        0, juce::jmax (0, (int) (pianoRoll.noteHeight * (float) centreRow) - pianoRollViewport.getHeight() / 2));
}

void SonvaleEditor::setArrangerViewVisible (bool shown)
{
    auto& view = editorViewSettings (processor);
    arrangerViewShown = shown;
    sharedTimeline.arrangerVisible = shown;
    view.viewArrangerVisible = shown;
    if (shown)
    {
        // The overlay and its preview live on the roll, which the arranger hides.
        if (auto* perChord = pianoRoll.getPerChordController())
            perChord->cancel();
        scrollViewportX (arrangerViewport, sharedTimeline.scrollX);
    }
    else
    {
        scrollViewportX (pianoRollViewport, sharedTimeline.scrollX);
    }
    // The ruler is filled here rather than on the next tick, so the layout and repaint at the end
    // already use the new view's length and scroll.
    beatRuler.pixelsPerBeat = sharedTimeline.pixelsPerBeat;
    beatRuler.totalBeats = shown ? juce::jmax (EditorNotes (processor).getArrangerContentBeats(), pianoRoll.totalBeats)
                                 : pianoRoll.totalBeats;
    beatRuler.scrollX = sharedTimeline.scrollX;
    beatRuler.updateTimeSignatureEditorBounds();
    viewRefreshFlags[2] = 1;
    refreshCache.viewX = refreshCache.viewY = -1; // the next tick syncs again
    // The roll's own panels follow the roll.
    setChordWindowShown (chordPanelVisible && ! shown);
    setJIChordWindowShown (jiChordPanelVisible && ! shown);
    // circleOfFifthsShown is not changed, so the circle comes back when the arranger is hidden
    // again.
    circleOfFifths.setVisible (circleOfFifthsShown && ! shown);
    arrangerViewButton.setToggleState (shown, juce::dontSendNotification);
    // The button names the view it leads to, not the one on screen.
    viewModeButton.setButtonText (shown ? TRANS ("Piano Roll") : TRANS ("Arranger"));
    resized();
    repaint();
}
