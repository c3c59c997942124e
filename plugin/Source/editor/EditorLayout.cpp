// The editor's layout by hand in its unscaled pixels (the GUI scale is the
// editor's transform): each region takes min(its wanted size, what is left) in
// a fixed order, so the regions taken last shrink first, down to zero, and
// nothing is hidden for lack of space. Every layout also re-derives which view
// shows, keeps the track filters of the rolls and lists in step with the aux
// set, fits the overlays and writes the sizes back for saving.

#include "arranger/ArrangerViewComponent.h"
#include "arranger/BeatRulerComponent.h"
#include "arranger/ClipLaneComponent.h"
#include "chordpanel/ChordPanelComponent.h"
#include "chordpanel/CircleOfFifthsComponent.h"
#include "devicechain/DevicePanel.h"
#include "editor/EditorProjectState.h"
#include "editor/MasterOutputStrip.h"
#include "editor/PluginEditor.h"
#include "ui/FloatingPanel.h"
#include "jichordpanel/JIChordPanelComponent.h"
#include "lanes/AutomationPanelComponent.h"
#include "lanes/MidiCCLanePanel.h"
#include "pianoroll/PianoRollComponent.h"
#include "editor/ProjectBrowserOverlay.h"
#include "samplelib/MediaBrowserPanel.h"
#include "score/PianoKeyboardComponent.h"
#include "settings/SettingsOverlayComponent.h"
#include "sidebar/TrackSidebarComponent.h"
#include "store/StoreOverlayComponent.h"
#include "synth/SynthEditorOverlay.h"
#include "tutorial/TutorialOverlay.h"
#include "video/VideoViews.h"
#include "vocaledit/ExpressionLaneComponent.h"

#include "editor/EditorNoteReads.h"
#include "editor/EditorTracksAndTimeline.h"

#include <set>

namespace
{
template <typename View>
void setTrackFilter (View& view, const std::set<int>& ids)
{
    view.trackFilter = ids;
    // An empty set switches the filter off, so the view shows every track instead of none.
    view.trackFilterActive = ! ids.empty();
}

void hideWithEmptyBounds (juce::Component& c)
{
    c.setVisible (false);
    // The bounds are emptied as well, so code that reads them later does not find the area of an
    // earlier layout.
    c.setBounds ({});
}
} // namespace

juce::Viewport& SonvaleEditor::activeViewport() noexcept
{
    // The split comes before the arranger because resized() shows the two rolls whenever it is on,
    // even with the arranger chosen.
    if (auxPianoRollShown)
        return auxPianoRollViewport;
    if (arrangerViewShown)
        return arrangerViewport;
    return pianoRollViewport;
}

void SonvaleEditor::layoutProjectGrid (juce::Rectangle<int> area)
{
    regions.projectGrid = area;
    const int left = area.getX() + 4, top = area.getY() + 3;
    // Two rows share the height left after 3 pixels above and below and 2 between them: a grid 62
    // high gives (56 - 2) / 2 = 27 each. Too little space ends at zero, not below.
    const int rh = (juce::jmax (0, area.getHeight() - 6) - 2) / 2;
    const int inner = juce::jmax (0, area.getWidth() - 8);
    const int cwid = (inner - 4) / 3;
    // The third column takes what the division left over, so the right edge stays exact. A width
    // of 181 leaves 173 inside and columns of 56, 56 and 57.
    const int widths[] = { cwid, cwid, inner - 2 * (cwid + 2) };
    juce::Button* rows[2][3] = { { &newProjectButton, &loadImportButton, &saveExportButton },
                                 { &projectManagerButton, &storeButton, &settingsButton } };
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c)
            rows[r][c]->setBounds (left + c * (cwid + 2), top + r * (rh + 2), juce::jmax (0, widths[c]),
                                   juce::jmax (0, rh));
}

void SonvaleEditor::placeCcLanePanel (MidiCCLanePanel& panel, int trackId, bool arrangerOrder,
                                      juce::Rectangle<int>& area)
{
    // Points the panel at another track. The id is stored before the callback runs, so if the
    // callback leads to a further layout, that one finds the track already set and stops here
    // instead of recursing.
    const auto trackCheck = [&] {
        if (panel.currentTrackId == trackId)
            return;
        panel.currentTrackId = trackId;
        panel.revealAutomationLanesWithDataForCurrentTrack();
        if (panel.onLayoutChanged)
            panel.onLayoutChanged();
        panel.repaint();
    };
    // For a roll the switch comes before the height is read, so that lanes revealed for the new
    // track count at once. For the arranger it waits until the panel is known to want height, and
    // a hidden panel keeps its old track.
    if (! arrangerOrder)
        trackCheck();
    const int d = panel.getDesiredHeight();
    if (d < 1)
    {
        hideWithEmptyBounds (panel);
        return;
    }
    if (arrangerOrder)
        trackCheck();
    // area is the caller's rectangle and shrinks here, so whatever is placed next gets what is
    // left above the panel.
    panel.setBounds (area.removeFromBottom (juce::jmin (d, area.getHeight())));
    panel.setVisible (true);
    // Added to the lanes already placed, which is why regions has to start empty in each layout.
    regions.lanes = regions.lanes.getUnion (panel.getBounds());
}

bool SonvaleEditor::placeAutomationPanel (AutomationPanelComponent& panel, int trackId, juce::Rectangle<int>& area)
{
    if (! automationPanelShown)
    {
        hideWithEmptyBounds (panel);
        return false;
    }
    panel.setBounds (area.removeFromBottom (juce::jmin (120, area.getHeight())));
    panel.setVisible (true);
    // The lane selector is filled again only for a different track, so resizing the window does
    // not rebuild it.
    if (panel.currentTrackId != trackId)
    {
        panel.currentTrackId = trackId;
        panel.populateLaneSelector();
        panel.repaint();
    }
    // True tells the caller that the panel has an area worth recording among the lanes.
    return true;
}

void SonvaleEditor::applyTrackFilters()
{
    const auto tracks = EditorTracks (processor);
    const auto& aux = tracks.getAuxTrackIds();
    // The main views show every existing track outside the aux set; ids only
    // grow, so the set is built from the tracks there are, not a fixed range.
    std::set<int> mainIds;
    // Without aux tracks the set stays empty, which setTrackFilter takes as no filter.
    if (! aux.empty())
        for (const auto& t : tracks.getTracks())
            if (aux.count (t.id) == 0)
                mainIds.insert (t.id);

    setTrackFilter (pianoRoll, mainIds);
    // The roll keeps geometry and drawing caches that depend on the filter, so both are marked
    // stale before the repaint.
    pianoRoll.geometryDirty = pianoRoll.paintCacheDirty = true;
    pianoRoll.repaint();
    setTrackFilter (trackSidebar, mainIds);
    // Fewer rows may leave the old scroll offset past the end, so it is limited before the meters
    // are laid out.
    trackSidebar.clampScrollOffset();
    trackSidebar.layoutMeterStrips();
    trackSidebar.repaint();
    if (auxPianoRollShown)
    {
        setTrackFilter (auxPianoRoll, aux);
        setTrackFilter (auxTrackSidebar, aux);
    }
}

void SonvaleEditor::resized()
{
    for (auto* sidebar : { &trackSidebar, &auxTrackSidebar })
    {
        // Row size follows the sidebar's width: 180 is scale 1, 270 is 1.5. It is set before the
        // scroll is limited, as it changes how tall the rows are.
        sidebar->rowScale = (float) sidebarWidth / 180.0f;
        sidebar->clampScrollOffset();
        sidebar->repaint();
    }
    // The user may have dragged the browser's edge.
    if (mediaBrowserPanel != nullptr && mediaBrowserPanel->getPreferredWidth() > 0)
        browserPanelWidth = mediaBrowserPanel->getPreferredWidth();

    // The roll's rows keep their place on screen when the clip lane comes or
    // goes above it (a first note, another track chosen): the lane covers,
    // or gives back, the roll's top rather than moving its rows.
    const bool clipLaneBefore = clipLane.isVisible();
    // Taken before anything moves; the scroll correction near the end compares these with the new
    // position.
    const auto rollBefore = pianoRollViewport.getBounds();
    const int rollViewYBefore = pianoRollViewport.getViewPositionY();

    // Emptied first, so a region this layout does not place reads as empty instead of keeping its
    // old area.
    regions = {};
    int x = 0, y = 0, w = getWidth(), h = getHeight();
    if (updateBanner.isVisible())
    {
        // The banner pushes everything down: y and h change here and all the areas below are
        // measured from them.
        const int b = juce::jmin (32, h);
        updateBanner.setBounds (x, y, w, b);
        updateBanner.toFront (false);
        y += b;
        h -= b;
    }

    // Runs ahead of this pass's first read of auxPianoRollShown, which chooses between the single
    // and the split layout.
    syncAuxVisibility();
    multiTrackButton.setVisible (! auxPianoRollShown && ! arrangerViewShown);
    for (auto* b : { &viewModeButton, &videoEditorButton, &sessionGraphButton })
        b->setVisible (! auxPianoRollShown);
    trackSidebar.multiTrackButton.setVisible (auxPianoRollShown);
    auxTrackSidebar.multiTrackButton.setVisible (auxPianoRollShown);

    if (devicePanelShown)
    {
        // Taken from the bottom across the full width before the columns are cut, so the sidebar
        // and the browser end above it.
        const int d = juce::jlimit (0, h, devicePanel.panelHeight);
        devicePanel.setBounds (x, y + h - d, w, d);
        devicePanel.setVisible (true);
        h -= d;
    }
    expressionLane.setVisible (false);
    expressionLanePanel.setVisible (false);

    const int topRow = juce::jmin (30, h);
    const int sw = juce::jmin (sidebarWidth, w);
    const int cx = x + sw;
    int cw = w - sw;
    regions.leftColumn = { x, y, sw, h };

    int columnTop = y, columnHeight = h;
    if (masterOutputStrip != nullptr)
    {
        regions.masterStrip = { x, y, sw, topRow };
        masterOutputStrip->setBounds (regions.masterStrip);
        // The strip's height comes off the left column alone; the ruler and the views beside it
        // still start at y.
        columnTop += topRow;
        columnHeight -= topRow;
    }

    if (mediaBrowserPanel != nullptr)
    {
        if (browserPanelVisible)
        {
            // The browser gets no more than the sidebar left over. In a window 500 wide with a
            // sidebar of 180, a preferred 400 becomes 320 and the content column is zero wide.
            const int bw = juce::jmin (browserPanelWidth, cw);
            mediaBrowserPanel->setBounds (x + w - bw, y, bw, h);
            mediaBrowserPanel->setVisible (true);
            for (juce::Component* browser : std::initializer_list<juce::Component*> { sampleBrowser.get(),
                                                  videoBrowser.get() })
                if (browser != nullptr)
                    browser->setBounds (4, 32, juce::jmax (0, bw - 4), juce::jmax (0, h - 32));
            cw -= bw;
        }
        else
        {
            mediaBrowserPanel->setVisible (false);
        }
    }

    auto content = juce::Rectangle<int> (cx, y, cw, h);
    regions.ruler = content.removeFromTop (juce::jmin (30, content.getHeight()));
    beatRuler.setBounds (regions.ruler);

    const auto tracks = EditorTracks (processor);
    const int selectedTrack = tracks.getSelectedTrackId();

    if (! auxPianoRollShown)
    {
        // Left column, from the project grid at the bottom upwards.
        const int grid = juce::jmin (62, columnHeight);
        layoutProjectGrid ({ x, columnTop + columnHeight - grid, sw, grid });
        int remaining = columnHeight - grid;
        // Stacked upwards in this order, so the first visible button lies lowest, and a hidden one
        // takes no slot. With 538 pixels remaining, the first slot runs from 508 to 538 and its
        // button from 510 to 536.
        for (auto* b : { &videoEditorButton, &sessionGraphButton, &viewModeButton, &multiTrackButton })
        {
            if (! b->isVisible())
                continue;
            const int a = juce::jmin (30, remaining);
            remaining -= a;
            b->setBounds (x + 4, columnTop + remaining + 2, juce::jmax (0, sw - 8), juce::jmax (0, a - 4));
        }
        viewModeButton.setButtonText (arrangerViewShown ? TRANS ("Piano Roll") : TRANS ("Arranger"));
        if (! tracks.getAuxTrackIds().empty())
        {
            const int a = juce::jmin (30, remaining);
            remaining -= a;
            auxToggleButton.setBounds (x + 4, columnTop + remaining + 3, juce::jmax (0, sw - 8), juce::jmax (0, a - 6));
        }
        regions.trackList = { x, columnTop, sw, remaining };
        trackSidebarViewport.setBounds (regions.trackList);
        trackSidebarViewport.setVisible (true);
        trackSidebar.setVisible (true);
        // The list is kept at least 670 high inside its viewport, so a low window scrolls it
        // instead of squeezing it.
        trackSidebar.setSize (sidebarWidth - 8, juce::jmax (remaining, 670));

        // Arranger rows follow the sidebar's rows.
        const int rowHeight = juce::jmax (1, (int) (38.0 * sidebarWidth / 180.0));
        // A lane is 38 high at a sidebar width of 180 and 57 at 270, rounded down and at least 1.
        // The content is resized and redrawn here only when that figure changes.
        if (rowHeight != arrangerView.laneHeight)
        {
            arrangerView.laneHeight = rowHeight;
            arrangerView.updateContentSize();
            arrangerView.repaint();
        }

        // Content column under the ruler.
        bool trackHasClips = false;
        // A selection that is not in the track list, such as the master, has a negative index and
        // so counts as having no clips.
        if (const int index = tracks.trackIndexForId (selectedTrack); index >= 0)
            trackHasClips = ! tracks.getTracks()[(std::size_t) index].clips.empty();
        float freeStart = 0.0f, freeEnd = 0.0f;
        int freeCount = 0;
        // The lane needs something to show: clips, or failing those, notes outside clips, which
        // are looked up only when there are no clips. It gives way to the arranger and to
        // multi-track editing.
        const bool showClipLane =
            clipLaneShown
            && (trackHasClips
                || EditorNotes (processor).getTrackFreeformMidiBounds (selectedTrack, freeStart, freeEnd, freeCount))
            && ! arrangerViewShown && ! pianoRoll.multiTrackEdit;
        if (showClipLane)
        {
            regions.clipLane = content.removeFromTop (juce::jmin (36, content.getHeight()));
            clipLane.setBounds (regions.clipLane);
            clipLane.setVisible (true);
        }
        else
        {
            hideWithEmptyBounds (clipLane);
        }
        hideWithEmptyBounds (auxAutomationPanel);
        hideWithEmptyBounds (auxCcLanePanel);

        if (arrangerViewShown)
        {
            hideWithEmptyBounds (automationPanel);
            pianoKeyboard.setVisible (false);
            pianoRollViewport.setVisible (false);
            // The arranger has no automation panel, so the CC lanes lie at the very bottom and the
            // arranger takes the rest.
            placeCcLanePanel (ccLanePanel, selectedTrack, true, content);
            regions.arranger = content;
            arrangerViewport.setBounds (content);
            arrangerViewport.setVisible (true);
            arrangerView.setVisible (true);
            arrangerView.updateContentSize();
        }
        else
        {
            arrangerView.setVisible (false);
            arrangerViewport.setVisible (false);
            pianoRollViewport.setVisible (true);
            // Assigned before the CC panel is placed, because that call joins its own bounds on;
            // the other way round this would overwrite them. The CC lanes end up above the
            // automation panel.
            if (placeAutomationPanel (automationPanel, selectedTrack, content))
                regions.lanes = automationPanel.getBounds();
            placeCcLanePanel (ccLanePanel, selectedTrack, false, content);
            pianoKeyboard.setBounds ({});
            pianoKeyboard.setVisible (false);
            regions.pianoRoll = content;
            pianoRollViewport.setBounds (content);
            pianoRollViewport.setScrollBarsShown (true, true);
        }

        const auto list = trackSidebarViewport.getBounds();
        // The drop zone lies over the lower end of the track list, so the list must have its
        // bounds first.
        const int z = AuxDropZoneComponent::heightFor (list.getHeight());
        auxDropZone.setBounds (list.getX(), list.getBottom() - z, list.getWidth(), z);
    }
    else
    {
        // Split: the main roll over the aux roll, the arranger and the clip lane hidden.
        arrangerView.setVisible (false);
        arrangerViewport.setVisible (false);
        hideWithEmptyBounds (clipLane);
        // Brought up to date before the aux roll is asked for its track, since the aux panels
        // below are set to that answer.
        syncAuxLocalTrackSelection();
        const int auxTrack = auxPianoRoll.getEffectiveSelectedTrackId();

        const int top = content.getY(), H = content.getHeight();
        // The fraction is the aux roll's share. At 0.25 and a height of 600 the main part gets 450
        // and the aux part 150, of which 6 go to the gap and 144 to the roll and its lanes.
        const int m = juce::jmin (H, (int) ((1.0f - auxSplitFraction) * (float) H));
        const int a = H - m;
        auxSplitY = top + m;

        auto mainPart = juce::Rectangle<int> (cx, top, cw, m);
        if (placeAutomationPanel (automationPanel, selectedTrack, mainPart))
            regions.lanes = automationPanel.getBounds();
        placeCcLanePanel (ccLanePanel, selectedTrack, false, mainPart);
        hideWithEmptyBounds (pianoKeyboard);
        regions.pianoRoll = mainPart;
        pianoRollViewport.setBounds (mainPart);
        pianoRollViewport.setVisible (true);
        pianoRollViewport.setScrollBarsShown (true, true);

        const int gap = juce::jmin (6, a);
        auto auxPart = juce::Rectangle<int> (cx, top + m + gap, cw, a - gap);
        placeAutomationPanel (auxAutomationPanel, auxTrack, auxPart);
        placeCcLanePanel (auxCcLanePanel, auxTrack, false, auxPart);
        hideWithEmptyBounds (auxPianoKeyboard);
        regions.auxPianoRoll = auxPart;
        auxPianoRollViewport.setBounds (auxPart);
        auxPianoRollViewport.setScrollBarsShown (true, true);

        // Left column: main list, gap, aux list, project grid.
        const int C = columnHeight;
        // The same fraction is applied to the column's own height, so the lists divide roughly
        // where the rolls do. A column of 570 gives 427 above, 6 of gap, and 137 below, of which
        // the grid takes 62 and the aux list 75.
        int s = juce::jmin (C, (int) ((1.0f - auxSplitFraction) * (float) C));
        const int columnGap = juce::jmin (6, C - s);
        const int rest = C - s - columnGap;
        const int grid = juce::jmin (62, rest);
        const int auxShare = rest - grid;
        layoutProjectGrid ({ x, columnTop + C - grid, sw, grid });
        auxTrackSidebarViewport.setBounds (x, columnTop + s + columnGap, sw, auxShare);
        auxTrackSidebar.setSize (sidebarWidth - 8, juce::jmax (auxShare, 100));
        if (auxToggleButton.isVisible())
        {
            const int slot = juce::jmin (30, s);
            auxToggleButton.setBounds (x + 4, columnTop + s - slot + 3, juce::jmax (0, sw - 8), juce::jmax (0, slot - 6));
            // The button takes its slot from the bottom of the main list, so the list's bounds are
            // set only after this.
            s -= slot;
        }
        regions.trackList = { x, columnTop, sw, s };
        trackSidebarViewport.setBounds (regions.trackList);
        trackSidebarViewport.setVisible (true);
        trackSidebar.setVisible (true);
        trackSidebar.setSize (sidebarWidth - 8, juce::jmax (s, 200));
    }
    // Follows both branches because it limits the sidebar's scrolling and lays out its meters,
    // which need the new sizes.
    applyTrackFilters();

    // --- common tail ---
    const int sb = pianoRollViewport.getScrollBarThickness();
    layoutToolbarRight();

    const auto raise = [this] (juce::Component& c) {
        // A view that has been given another parent is left out, since toFront would reorder it
        // among that parent's children instead.
        if (c.getParentComponent() == this)
            c.toFront (false);
    };
    // While the roll has a floating dialog open the tool buttons are not raised, so they are not
    // brought over it.
    if (! pianoRoll.floatingDialogOpen)
    {
        for (juce::Component* c : std::initializer_list<juce::Component*> {
                 &musicalTypingButton, &stepInputButton, &circleOfFifthsButton, &chordPanelButton, &jiChordButton,
                 &quantizeButton, &legatoButton, &doubleLengthButton, &halveLengthButton, &reverseButton, &linkButton,
                 &autoTuneButton, &perfectHarmonyButton, &rootPathTuneButton, &chainMastersButton, &chainRetuneButton,
                 &toolbarSeparators[2], &drawPitchToolButton, &erasePitchToolButton, &freezePitchToolButton,
                 &fillLyricsButton, &toolbarSeparators[3], &toolbarSeparators[6], &vpeFormantButton,
                 &vpeAmplitudeButton, &vpeTimeButton, &vpeSplitButton, &vpeHealButton, &vpeTransitionButton,
                 &toolbarSeparators[0], &pointerToolButton, &timeSelectToolButton, &penToolButton, &eraserToolButton,
                 &knifeToolButton, &pitchBendToolButton })
            raise (*c);
    }
    if (auxToggleButton.isVisible())
        raise (auxToggleButton);
    // Raised after the buttons, so an open overlay covers them; among these the last in the list
    // ends up on top.
    for (juce::Component* overlay : std::initializer_list<juce::Component*> { synthEditorOverlay.get(), settingsOverlay.get(),
                                                                              projectBrowser.get(), storeOverlay.get() })
        if (overlay != nullptr)
            raise (*overlay);

    // Read only now that the viewports are placed; the hint bar and the library buttons hang on
    // the lower right corner of the view in use, inside its scroll bars.
    const auto V = activeViewport().getBounds();
    const int right = V.getRight() - sb, bottom = V.getBottom() - sb;
    // At most 800 wide. With a right edge of 1400 and a sidebar of 180 the bar starts at 595; in a
    // very narrow view hw turns negative and the width is held at zero.
    const int hw = juce::jmin (right - sidebarWidth - 10, 800);
    regions.hintBar = { right - hw - 5, bottom - 20, juce::jmax (0, hw), 18 };
    hintBar.setBounds (regions.hintBar);
    sampleLibraryButton.setBounds (right - 30, bottom - 48, 24, 24);
    videoLibraryButton.setBounds (right - 58, bottom - 48, 24, 24);
    sampleLibraryButton.setVisible (true);
    videoLibraryButton.setVisible (true);

    layoutBottomIconRow();
    layoutBottomBarSubRow();

    // Skipped on the first layout, which has no earlier position worth keeping. If a clip lane 36
    // high appears, the roll moves down 36 and a scroll of 500 becomes 536, so a row that stays
    // visible keeps its height on screen.
    if (initialScrollDone && clipLaneBefore != clipLane.isVisible() && ! rollBefore.isEmpty()
        && pianoRollViewport.isVisible())
        if (const int moved = pianoRollViewport.getY() - rollBefore.getY(); moved != 0)
            pianoRollViewport.setViewPosition (pianoRollViewport.getViewPositionX(),
                                               juce::jmax (0, rollViewYBefore + moved));

    if (! initialScrollDone)
    {
        // Waits until the viewports have bounds and runs once; later layouts leave the scrolling
        // to the user.
        scrollToInitialPosition();
        if (auxPianoRollShown)
        {
            auxPianoRoll.noteHeight = pianoRoll.noteHeight;
            // The aux roll is resized for the copied row height before its scroll is set, because
            // a viewport limits the position to the size of its content.
            auxPianoRoll.updateSize();
            auxPianoRollViewport.setViewPosition (pianoRollViewport.getViewPosition());
        }
        initialScrollDone = true;
    }

    const auto P = pianoRollViewport.getBounds();
    circleOfFifths.setBounds (P.getRight() - sb - 340, P.getY() + 28, 340, 340);
    if (scoreView != nullptr && scoreView->isVisible())
        scoreView->setBounds (P.getX(), P.getBottom() - 300, P.getWidth(), 300);

    // Floating panels stay inside the window.
    for (juce::Component* panel : { latticePanel.get(), static_cast<juce::Component*> (chordWindow.get()),
                                    static_cast<juce::Component*> (jiChordWindow.get()) })
    {
        if (panel == nullptr || ! panel->isVisible())
            continue;
        // A panel 300 wide at x 1000 in a window 1200 wide moves to 900. One wider than the window
        // goes to 0, which keeps its left edge in reach.
        const int px = juce::jlimit (0, juce::jmax (0, getWidth() - panel->getWidth()), panel->getX());
        const int py = juce::jlimit (0, juce::jmax (0, getHeight() - panel->getHeight()), panel->getY());
        if (px != panel->getX() || py != panel->getY())
            panel->setTopLeftPosition (px, py);
    }

    // It keeps clear of the rows at the bottom: 26 pixels for bar group 0, 52 for the others.
    if (musicalTyping.isVisible())
        musicalTyping.setBounds (V.getX() + 10, V.getBottom() - sb - 114 - (bottomBarGroup == 0 ? 26 : 52), 310, 110);

    // Full-window overlays.
    if (dockedVideoEditor != nullptr)
    {
        dockedVideoEditor->setBounds (getLocalBounds());
        // Raised after the toolbar and the overlays, so the docked editor covers them.
        raise (*dockedVideoEditor);
    }
    for (juce::Component* overlay :
         std::initializer_list<juce::Component*> { settingsOverlay.get(), projectBrowser.get(), storeOverlay.get() })
        if (overlay != nullptr && overlay->getParentComponent() == this)
            overlay->setBounds (getLocalBounds());
    for (juce::Component* overlay : std::initializer_list<juce::Component*> { tutorialOverlay.get(), tutorialPicker.get() })
        if (overlay != nullptr)
        {
            overlay->setBounds (getLocalBounds());
            // Raised later still, so a tutorial lies over the docked video editor too.
            raise (*overlay);
        }

    EditorProjectState session (processor);
    session.storeEditorSize (getWidth(), getHeight());
    // The width saved is the preferred one, not the narrower one a small window may have forced
    // above, so the browser regains it when there is space.
    session.storeBrowserPanel (browserPanelVisible, browserPanelWidth);
    // The limits of 0.15 and 0.85 apply to the saved value; auxSplitFraction itself stays as it
    // was.
    session.storeAuxSplitFraction (juce::jlimit (0.15f, 0.85f, auxSplitFraction));

    // Comes last because the raising above has just changed the stacking order.
    pianoRoll.bringActiveDialogToFront();
}
