// The switches of the views that hang off the editor: the chord and JI chord
// windows, the lattice window and the score view. Each is made on its first
// show and then only hidden; the chord cursor follows the chord panels.

#include "editor/PluginEditor.h"

#include "chordpanel/ChordPanelComponent.h"
#include "jichordpanel/JIChordPanelComponent.h"
#include "lattice/LatticeFloatingPanel.h"
#include "pianoroll/PianoRollComponent.h"
#include "processor/HarmonyTools.h"
#include "processor/ProcessorFacets.h"
#include "processor/TunedOutput.h"
#include "ui/FloatingPanel.h"

namespace
{
// What tells the two chord windows apart.
struct ChordWindowLook
{
    const char* title;
    // The first size is used only while no usable bounds are remembered; the minimum is handed to
    // the window when it is made.
    int minWidth, minHeight, firstWidth, firstHeight;
};
constexpr ChordWindowLook chordLook { "Chords", 300, 260, 400, 520 };
constexpr ChordWindowLook jiChordLook { "JI Chords", 380, 320, 540, 600 };

// A rectangle moved into the editor; one larger than it lands at 0.
juce::Rectangle<int> clampedInto (juce::Rectangle<int> r, const juce::Component& editor)
{
    // Only the position changes, not the size. In an editor 1000 wide, a window 400 wide at x 800
    // moves to 600. The inner jmax keeps the upper limit from falling below 0 when the window is
    // the larger one.
    return r.withPosition (juce::jlimit (0, juce::jmax (0, editor.getWidth() - r.getWidth()), r.getX()),
                           juce::jlimit (0, juce::jmax (0, editor.getHeight() - r.getHeight()), r.getY()));
}

// Shows or hides either chord window. The first show makes it and hands it to the caller's
// pointer; hiding keeps the object, and hiding one that was never made does nothing. onClose is
// stored only when the window is made, so the one passed on later calls is dropped.
void showChordWindow (juce::Component& editor, OwnedPointer<FloatingPanel>& window, juce::Component& content,
                      juce::Rectangle<int>& bounds, const ChordWindowLook& look, std::function<void()> onClose,
                      bool shown)
{
    if (! shown)
    {
        if (window != nullptr)
            window->setVisible (false);
        return;
    }
    if (window == nullptr)
    {
        auto made = std::make_unique<FloatingPanel> (content, TRANS (look.title), bounds, look.minWidth, look.minHeight);
        made->onClose = std::move (onClose);
        editor.addChildComponent (*made);
        window = std::move (made);
        // Without remembered bounds the window is centred at its first size: 400 x 520 in an
        // editor of 1200 x 800 lands at 400, 140.
        if (bounds.getWidth() < 1 || bounds.getHeight() < 1)
            bounds = { editor.getWidth() / 2 - look.firstWidth / 2, editor.getHeight() / 2 - look.firstHeight / 2,
                       look.firstWidth, look.firstHeight };
    }
    const bool wasVisible = window->isVisible();
    window->setVisible (true);
    // Position and front order are set only on the change from hidden to shown, so showing an open
    // window again does not move it. The clamp brings it back inside if the editor has become
    // smaller since.
    if (! wasVisible)
    {
        window->setBounds (clampedInto (bounds, editor));
        window->toFront (false);
    }
}

// The JI chord panel with no tones: the bar hides and the chords go.
void emptyJIChordTones (JIChordPanelComponent& panel)
{
    panel.selectedTones.clear();
    // The layout is redone only if the bar was showing. The rebuild below has to come after the
    // tones are cleared, or the old chords would come back.
    if (panel.referenceBar.isVisible())
    {
        panel.referenceBar.setVisible (false);
        panel.resized();
    }
    panel.rebuildSolutions();
}
} // namespace

// Reads the three flags, so callers must set theirs before calling.
void SonvaleEditor::syncChordCursorWithPanels()
{
    processor.getTunedOutput().setChordCursorEnabled (jiChordPanelVisible || chordPanelVisible || circleOfFifthsShown);
}

void SonvaleEditor::setChordWindowShown (bool shown)
{
    // The handler runs when the window closes itself. It calls back into this method with false,
    // which only hides the window, so the object whose callback is running stays alive. The flag
    // is cleared before the cursor is synced.
    showChordWindow (*this, chordWindow, chordPanel, chordWindowBounds, chordLook, [this] {
        chordPanelVisible = false;
        setChordWindowShown (false);
        syncChordCursorWithPanels();
        chordPanelButton.setToggleState (false, juce::dontSendNotification);
    }, shown);
}

void SonvaleEditor::setJIChordWindowShown (bool shown)
{
    // As for the chord window, but closing also drops the tones, so the panel opens empty next
    // time.
    showChordWindow (*this, jiChordWindow, jiChordPanel, jiChordWindowBounds, jiChordLook, [this] {
        jiChordPanelVisible = false;
        setJIChordWindowShown (false);
        emptyJIChordTones (jiChordPanel);
        syncChordCursorWithPanels();
        jiChordButton.setToggleState (false, juce::dontSendNotification);
    }, shown);
}

// Opens the JI chord panel in a given view, or closes it. map counts only when opening. shape
// picks what follows: 0 and up applies that shape, -1 nothing more, -2 song view 1, and anything
// lower song view 2.
void SonvaleEditor::setJIChordPanelVisible (bool visible, bool map, int shape)
{
    jiChordPanelVisible = visible;
    setJIChordWindowShown (visible);
    syncChordCursorWithPanels();
    if (visible)
    {
        lastJIChordSelection.clear();
        updateChordSuggestions();
        // Switching drops a shown shape or song view, so the view asked for is switched to anew.
        if (jiChordPanel.mapView != map || jiChordPanel.shapeActive || jiChordPanel.songViewMode != 0)
            jiChordPanel.setMapView (map);
        if (shape >= 0)
            jiChordPanel.applyShape (shape);
        else if (shape < -1)
        {
            // The ratios are fetched before the switch to the song view. If one is still on, its
            // items are rebuilt and laid out from the new ratios first.
            jiChordPanel.projectNoteRatios = processor.getHarmonyTools().getProjectNoteRatios();
            if (jiChordPanel.songViewMode != 0)
            {
                jiChordPanel.buildSongItems();
                jiChordPanel.layoutContent();
                jiChordPanel.content.repaint();
            }
            jiChordPanel.setSongView (shape == -2 ? 1 : 2);
        }
        // Showing the window may have raised it, so the roll's active dialog is brought to the
        // front again afterwards.
        pianoRoll.bringActiveDialogToFront();
    }
    else
        emptyJIChordTones (jiChordPanel);
    jiChordButton.setToggleState (jiChordPanelVisible, juce::dontSendNotification);
    updateContextToolbar();
    resized();
}

void SonvaleEditor::setScoreNotationVisible (bool visible)
{
    // The score view itself is made by its own component, which is still to
    // come; until then the switch keeps the flag, the layout and the button.
    scoreNotationVisible = visible;
    // While there is no view, only the flag, the layout and the button change.
    if (scoreView != nullptr)
    {
        scoreView->setVisible (scoreNotationVisible);
        if (scoreNotationVisible)
            scoreView->toFront (false);
    }
    resized();
    scoreViewButton.setToggleState (scoreNotationVisible, juce::dontSendNotification);
}

// Shows or hides the lattice window; its button and its own close both come through here, so flag,
// window and button agree.
void SonvaleEditor::setLatticeVisible (bool visible)
{
    latticeVisible = visible;
    if (visible && latticePanel == nullptr)
    {
        auto panel = std::make_unique<LatticeFloatingPanel> (processor);
        auto& view = panel->getView();
        // Hands out a copy of the roll's selection on each call, so the view holds no reference
        // into the roll's set.
        view.selectionProvider = [this] { return std::set<int> (pianoRoll.selectedNoteIds); };
        view.onNoteClicked = [this] (int noteId, bool additive) { selectNoteFromView (noteId, additive); };
        panel->onClose = [this] { setLatticeVisible (false); };
        addChildComponent (*panel);
        // Placed once, when made; hiding and showing again leaves it where it was.
        panel->setBounds (LatticeFloatingPanel::placementIn (getLocalBounds()));
        latticePanel = std::move (panel);
    }
    if (latticePanel != nullptr)
    {
        latticePanel->setVisible (latticeVisible);
        if (latticeVisible)
        {
            latticePanel->toFront (false);
            // The pointer's type is more general, but the panel stored above is a
            // LatticeFloatingPanel, which the cast relies on. Focus is asked for after the panel
            // is shown, and wanting it must be set first, as JUCE gives none to a component that
            // does not want it.
            auto& view = static_cast<LatticeFloatingPanel&> (*latticePanel).getView();
            view.setWantsKeyboardFocus (true);
            view.grabKeyboardFocus();
        }
    }
    latticeButton.setToggleState (latticeVisible, juce::dontSendNotification);
}

// Makes a click in another view select a note in the roll. With 3 and 5 selected, an additive
// click on 7 gives 3, 5, 7 and a plain one just 7. An additive click on a selected note changes
// nothing, as the set holds each id once.
void SonvaleEditor::selectNoteFromView (int noteId, bool additive)
{
    std::set<int> selection;
    if (additive)
        selection = pianoRoll.selectedNoteIds;
    selection.insert (noteId);
    pianoRoll.selectedNoteIds = std::move (selection);
    pianoRoll.selectedClipRepeatNotes.clear();
    if (! pianoRoll.selectedNoteIds.empty())
        pianoRoll.rememberVelocityForNewNotesFromSelection();
    pianoRoll.repaint();
    // Writing the set directly tells nobody, so the callback is called by hand, after all the
    // selection state is in place. It is tested first because calling an empty std::function
    // throws.
    if (pianoRoll.onSelectionChanged)
        pianoRoll.onSelectionChanged();
}
