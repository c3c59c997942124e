// The piano rolls', keyboards' and aux drop zone's callbacks: track clicks,
// repaint requests, keys, vertical zoom, the aux roll's zoom published to the
// shared timeline, dropping a track on the aux area and the aux toggle.

#include "editor/PluginEditor.h"
#include "editor/EditorEditSteps.h"

#include "arranger/ArrangerViewComponent.h"
#include "arranger/BeatRulerComponent.h"
#include "arranger/ClipLaneComponent.h"
#include "chordpanel/ChordPanelComponent.h"
#include "chordpanel/CircleOfFifthsComponent.h"
#include "editor/EditorTracksAndTimeline.h"
#include "instrumentbrowser/InstrumentBrowser.h"
#include "lanes/AutomationPanelComponent.h"
#include "lanes/MidiCCLanePanel.h"
#include "pianoroll/PianoRollComponent.h"
#include "processor/ProcessorFacets.h"
#include "processor/ProgramServices.h"
#include "score/PianoKeyboardComponent.h"
#include "sidebar/TrackSidebarComponent.h"
#include "theme/ColorPalette.h"

#include <algorithm>
#include <cmath>

namespace
{
// noteHeight is a plain field, so writing it tells the roll nothing. Whoever changes it calls this
// to have geometry, paint cache and layout treated as stale together.
void markRollDirty (PianoRollComponent& roll)
{
    roll.geometryDirty = true;
    roll.paintCacheDirty = true;
    roll.layoutDirty = true;
}
} // namespace

// The lambdas hold a bare pointer to the editor, so none of them may run once the editor is gone.
void SonvaleEditor::installRollCallbacks()
{
    pianoRoll.onNoteTrackClicked = [this] (int id) { handleMainNoteTrackClicked (id); };
    pianoRoll.onViewsNeedRepaint = [this] {
        // The casts give the braced list a single element type; with mixed component pointers the
        // loop would not compile.
        for (juce::Component* c : { (juce::Component*) &trackSidebar, (juce::Component*) &auxTrackSidebar,
                                    (juce::Component*) &ccLanePanel, (juce::Component*) &auxCcLanePanel,
                                    (juce::Component*) &automationPanel, (juce::Component*) &auxAutomationPanel,
                                    (juce::Component*) &pianoKeyboard, (juce::Component*) &auxPianoKeyboard,
                                    (juce::Component*) &beatRuler })
            c->repaint();
        // The arranger and the clip lane are repainted just while they are showing, which spares
        // the work for views nobody sees.
        if (arrangerViewShown)
            arrangerView.repaint();
        if (clipLane.isVisible())
            clipLane.repaint();
        viewRefreshFlags[0] = 1;
    };
    pianoRoll.onSelectionChanged = [this] { ccLanePanel.repaint(); };
    pianoRoll.onNotesChanged = [this] { ccLanePanel.repaint(); };
    for (auto* roll : { &pianoRoll, &auxPianoRoll })
    {
        roll->onKeyPressed = [this] (const juce::KeyPress& key) { return handleRollKeyPress (key); };
        roll->onMouseDownInRoll = [] { InstrumentBrowser::closeIfOpen(); };
        // The chord menu's popups stay in the roll's view, above the bottom
        // icon row and scroll bar that lie over its foot.
        auto& viewport = roll == &pianoRoll ? pianoRollViewport : auxPianoRollViewport;
        // The capture refers to the chosen viewport itself, not to the loop's local name, so it
        // stays valid after this pass of the loop ends.
        roll->popupScreenArea = [&viewport] {
            auto area = viewport.getScreenBounds();
            // With a bar 12 thick, 42 pixels come off the foot, so a view 600 high leaves 558. The
            // jmin covers a view lower than that: at 20 high it trims 20 and leaves an empty area,
            // not a negative height.
            return area.withTrimmedBottom (juce::jmin (area.getHeight(), viewport.getScrollBarThickness() + 30));
        };
    }
    pianoKeyboard.onNoteHeightChanged = [this] (float h, int anchorY, int anchorOffset) {
        applyVerticalZoom (pianoRoll, pianoRollViewport, pianoKeyboard, h, anchorY, anchorOffset);
    };
    pianoKeyboard.onScrollBy = [this] (int dy) {
        pianoRollViewport.setViewPosition (pianoRollViewport.getViewPositionX(), pianoRollViewport.getViewPositionY() + dy);
    };

    // The processor is looked up on each call instead of being stored, so the aux roll follows a
    // change of the active one.
    auxPianoRoll.editProcessorProvider = [this] { return auxEditProcessor(); };
    // A click here updates the aux sidebar and keyboard and leaves the main selection alone,
    // whereas a click in the main roll goes through syncMainTrackSelection.
    auxPianoRoll.onNoteTrackClicked = [this] (int id) {
        auxTrackSidebar.selectedTrackId = id;
        auxTrackSidebar.selectionRefreshPending = true;
        auxTrackSidebar.repaint();
        auxPianoKeyboard.previewChannel = id;
    };
    auxPianoRoll.onViewsNeedRepaint = [this] {
        auxTrackSidebar.repaint();
        auxCcLanePanel.repaint();
        auxAutomationPanel.repaint();
        auxPianoKeyboard.repaint();
    };
    auxPianoRoll.onSelectionChanged = [this] { auxCcLanePanel.repaint(); };
    auxPianoRoll.onNotesChanged = [this] { auxCcLanePanel.repaint(); };
    auxPianoRoll.onZoomChanged = [this] { applyAuxZoom(); };
    auxPianoKeyboard.onNoteHeightChanged = [this] (float h, int anchorY, int anchorOffset) {
        applyVerticalZoom (auxPianoRoll, auxPianoRollViewport, auxPianoKeyboard, h, anchorY, anchorOffset);
    };
    auxPianoKeyboard.onScrollBy = [this] (int dy) {
        auxPianoRollViewport.setViewPosition (auxPianoRollViewport.getViewPositionX(),
                                              auxPianoRollViewport.getViewPositionY() + dy);
    };
    auxDropZone.onTrackDropped = [this] { handleAuxTrackDropped(); };

    auxToggleButton.setTooltip (TRANS ("Show or hide the Aux Piano Roll"));
    auxToggleButton.setColour (juce::TextButton::buttonColourId, ColorPalette::surfaceButton.withAlpha (0.92f));
    auxToggleButton.setColour (juce::TextButton::buttonOnColourId, ColorPalette::surfaceActive);
    auxToggleButton.setColour (juce::TextButton::textColourOffId, ColorPalette::textSecondary);
    auxToggleButton.setColour (juce::TextButton::textColourOnId, juce::Colours::white);
    auxToggleButton.onClick = [this] { handleAuxToggle(); };

    // The circle-of-fifths overlay's options; the context toolbar shows them with the overlay.
    const auto& shortcuts = processor.getProgramServices().getShortcutManager();
    juce::Path rings, roman, stacked;
    // The rings share the centre (10, 10); the largest, with radius 9, spans 1 to 19 on both axes.
    for (float r : { 3.0f, 6.0f, 9.0f })
        rings.addEllipse (10.0f - r, 10.0f - r, 2.0f * r, 2.0f * r);
    // One upright stroke followed by a V, so the icon reads as the numeral IV.
    roman.startNewSubPath (3.0f, 3.0f);
    roman.lineTo (3.0f, 17.0f);
    roman.startNewSubPath (8.0f, 3.0f);
    roman.lineTo (12.5f, 17.0f);
    roman.lineTo (17.0f, 3.0f);
    // Three bars 3.5 high, starting 5.5 apart, which leaves gaps of 2.
    for (float y : { 3.0f, 8.5f, 14.0f })
        stacked.addRoundedRectangle (3.0f, y, 14.0f, 3.5f, 1.5f);
    setupIconButton (circleLayoutButton, rings, TRANS ("3-Ring Layout"), "circle_layout", shortcuts);
    setupIconButton (circleRomanButton, roman, TRANS ("Roman Numerals"), "circle_roman", shortcuts);
    setupIconButton (circleStackedButton, stacked, TRANS ("Stacked Link Mode"), "circle_stacked", shortcuts);
    circleLayoutButton.onClick = [this] {
        // Mode 0 becomes 1, and any other value falls back to 0.
        circleOfFifths.layoutMode = circleOfFifths.layoutMode == 0 ? 1 : 0;
        circleOfFifths.repaint();
    };
    circleRomanButton.onClick = [this] {
        circleOfFifths.romanNumerals = ! circleOfFifths.romanNumerals;
        circleOfFifths.repaint();
    };
    for (auto* b : { &circleLayoutButton, &circleRomanButton, &circleStackedButton })
        addChildComponent (b);
}

ProcessorFacets* SonvaleEditor::auxEditProcessor()
{
    return getActiveProcessor();
}

void SonvaleEditor::handleMainNoteTrackClicked (int trackId)
{
    // With multiTrackEdit on, the flag stays true. Otherwise it is false when the clicked track is
    // already selected: with tracks 2 and 5 selected, clicking 5 passes false and clicking 7
    // passes true. When the set is empty, the effective selected track is compared instead.
    bool exclusive = true;
    if (! pianoRoll.multiTrackEdit)
        exclusive = ! pianoRoll.selectedTrackIds.empty() ? pianoRoll.selectedTrackIds.count (trackId) == 0
                                                         : trackId != pianoRoll.getEffectiveSelectedTrackId();
    syncMainTrackSelection (trackId, exclusive);
    trackSidebar.repaint();
}

void SonvaleEditor::resizeRollToContent (PianoRollComponent& roll)
{
    // The content is as wide as all its beats and 128 note rows high: 64 beats at 40 pixels and
    // rows of 12.5 give 2560 by 1600. Fractions are cut off, and the casts to float come first so
    // that the products are not rounded early.
    roll.setSize ((int) ((float) roll.totalBeats * roll.pixelsPerBeat), (int) (128.0f * roll.noteHeight));
    if (roll.perChordTransform != nullptr)
        roll.relayoutPerChordTransform();
}

void SonvaleEditor::applyVerticalZoom (PianoRollComponent& roll, juce::Viewport& viewport, PianoKeyboardComponent& keyboard,
                                       float newNoteHeight, int anchorY, int anchorOffset)
{
    // The old height is read before it is overwritten, because the scroll position below is scaled
    // by the ratio of new to old.
    const float oldNoteHeight = roll.noteHeight;
    roll.noteHeight = newNoteHeight;
    markRollDirty (roll);
    // The resize comes before the scroll, since the viewport limits a position to the content's
    // current size; zooming in would otherwise stop at the old lower edge.
    resizeRollToContent (roll);
    // Keeps the note under the anchor in place. With the view at 200, anchorY 100, no offset and
    // rows going from 10 to 20, content position 300 is row 30, which moves to 600, so the view
    // goes to 500. An old height of zero or less cannot be divided by and sends the view to the
    // top.
    const double y = oldNoteHeight > 0.0f
                         ? (double) (viewport.getViewPositionY() + anchorOffset + anchorY) / oldNoteHeight * newNoteHeight
                               - anchorY
                         : 0.0;
    viewport.setViewPosition (viewport.getViewPositionX(), juce::jmax (0, (int) y));
    keyboard.noteHeight = newNoteHeight;
    roll.repaint();
    keyboard.repaint();
}

void SonvaleEditor::applyAuxZoom()
{
    // The width is limited before it is shared, and the shared value is written back to both rolls
    // below, so a zoom past either limit is pulled back in the aux roll too.
    const float w = juce::jlimit (minBeatWidth, maxBeatWidth, auxPianoRoll.pixelsPerBeat);
    const int x = juce::jmax (0, auxPianoRollViewport.getViewPositionX());
    bool changed = false;
    if (x != sharedTimeline.scrollX)
    {
        sharedTimeline.scrollX = x;
        changed = true;
    }
    // A tolerance is used so that float noise does not count as a zoom.
    if (std::abs (w - sharedTimeline.beatWidth) >= 1.0e-6f)
    {
        sharedTimeline.beatWidth = w;
        changed = true;
    }
    // The counter goes up once per call even if scroll and width both changed, and stays put if
    // neither did.
    if (changed)
        ++sharedTimeline.changeCounter;

    pianoRoll.pixelsPerBeat = sharedTimeline.beatWidth;
    auxPianoRoll.pixelsPerBeat = sharedTimeline.beatWidth;
    // The main roll's width is beats times pixelsPerBeat, so both must be set before it is
    // resized, and it must be resized before it is scrolled to the shared position.
    pianoRoll.totalBeats = auxPianoRoll.totalBeats;
    resizeRollToContent (pianoRoll);
    pianoRollViewport.setViewPosition (sharedTimeline.scrollX, pianoRollViewport.getViewPositionY());
    beatRuler.beatWidth = sharedTimeline.beatWidth;
    beatRuler.updateTimeSignatureEditorBounds();
    beatRuler.totalBeats = auxPianoRoll.totalBeats;
}

void SonvaleEditor::handleAuxTrackDropped()
{
    const auto& aux = EditorTracks (processor).getAuxTrackIds();
    int t = -1;
    // The aux roll's track is kept if it is still among the aux tracks; otherwise the set's first
    // one is taken. With tracks 4 and 9, a selection of 9 stays, while 3 is replaced. With no aux
    // tracks the id is -1.
    if (! aux.empty())
        t = aux.count (auxPianoRoll.selectedTrackId) != 0 ? auxPianoRoll.selectedTrackId : *aux.begin();
    auxPianoRoll.selectedTrackId = t;
    auxTrackSidebar.selectedTrackId = t;
    auxTrackSidebar.selectionRefreshPending = true;
    auxPianoKeyboard.previewChannel = t;
    auxTrackSidebar.repaint();
    resized();
    raiseAllViewRefreshFlags();
}

void SonvaleEditor::handleAuxToggle()
{
    // Without aux tracks the click does nothing, so the collapsed state is not flipped and the
    // project is not marked as changed.
    auto tracks = EditorTracks (processor);
    if (tracks.getAuxTrackIds().empty())
        return;
    tracks.setAuxPianoRollCollapsed (! tracks.isAuxPianoRollCollapsed());
    // The host sees the project change; the standalone program marks it modified.
    EditorEditSteps (processor).markStateDirty();
    // Visibility is matched to the new collapsed state first, so that the layout pass in resized
    // runs with the aux views already shown or hidden.
    syncAuxVisibility();
    resized();
    repaint();
    raiseAllViewRefreshFlags();
}

bool SonvaleEditor::handleRollKeyPress (const juce::KeyPress& key)
{
    // This does not consume the key: it still goes on to musical typing, whose answer is the one
    // returned. With typing off the result is false, which reports the key as unhandled.
    if (followPlayheadMode)
        noteYoutubeShortcutKey (key);
    return musicalTyping.enabled ? musicalTyping.handleKeyPress (key) : false;
}
