// The toolbar's panel toggles: step input, musical typing, the circle of
// fifths, the score view, the lattice and the two chord panels, and the step
// input panel they open.

#include "editor/PluginEditor.h"
#include "editor/EditorToolbarIcons.h"
#include "editor/EditorTracksAndTimeline.h"

#include "chordpanel/ChordPanelComponent.h"
#include "chordpanel/CircleOfFifthsComponent.h"
#include "jichordpanel/JIChordPanelComponent.h"
#include "processor/EditorLink.h"
#include "processor/ProcessorFacets.h"
#include "processor/ProgramServices.h"
#include "score/PianoKeyboardComponent.h"

namespace
{
namespace icons = editortoolbar::icons;
} // namespace

// Sets up the buttons' icons and hints, adds the buttons and the panels as children, and hooks up
// the clicks. The handlers that keep a flag of their own flip it first, since the window, cursor
// and layout calls after it read the flags, and set the button's lit state at the end without a
// notification.
void SonvaleEditor::installPanelToggleButtons()
{
    const auto& shortcuts = processor.getProgramServices().getShortcutManager();
    // Panel toggles.
    const auto hint = [&shortcuts] (const char* title, const char* description, const char* actionId) {
        return formatToolbarHint (title, description, actionId, shortcuts);
    };
    setupHintedIconButton (stepInputButton, icons::stepKeys(),
                           hint ("Step Input", "Insert MIDI notes at cursor", "toggle_step_input"), false);
    setupHintedIconButton (musicalTypingButton, icons::keyboardNote(),
                           hint ("Musical Typing", "Use computer keyboard as MIDI controller", ""), false);
    setupHintedIconButton (circleOfFifthsButton, icons::concentric(),
                           hint ("Circle of Fifths", "Toggle circle overlay", "circle_toggle"), false);
    setupHintedIconButton (scoreViewButton, icons::staffNote(),
                           hint ("Score View", "Toggle HEJI just-intonation notation", ""), true);
    setupHintedIconButton (latticeButton, icons::latticeTriangle(),
                           hint ("Lattice", "Toggle prime-factor (Tonnetz) harmonic lattice", ""), true);
    setupHintedIconButton (chordPanelButton, icons::stackedBars(),
                           hint ("Chord Panel", "Hover to preview, click to create chords", "toggle_chord_panel"), true);
    setupHintedIconButton (jiChordButton, icons::circleTriangle(),
                           hint ("JI Chord Helper", "Generate pairwise-clean harmonic chords", ""),
                           true);
    for (auto* b : { &stepInputButton, &circleOfFifthsButton, &scoreViewButton, &latticeButton, &chordPanelButton,
                     &jiChordButton })
        addAndMakeVisible (b);
    // The musical typing button is left out of the loop above and kept hidden, though its handler
    // is still set below.
    musicalTypingButton.setVisible (false);
    // Added without being shown; the handlers below make these two panels visible when they are
    // switched on.
    addChildComponent (musicalTyping);
    addChildComponent (stepInputPanel);

    // The state is read from the editor link's atomic flag, not from a member of the editor. The
    // button and the panel's own close both go through setStepInputActive, so flag, panel and
    // button change together.
    stepInputButton.onClick = [this] { setStepInputActive (! processor.getProgramServices().getEditorLink().stepInputActive.load()); };
    stepInputPanel.onClose = [this] { setStepInputActive (false); };
    musicalTypingButton.onClick = [this] {
        musicalTypingEnabled = ! musicalTypingEnabled;
        // The component has its own enabled flag, and the work is done only if the two differ.
        if (musicalTyping.enabled != musicalTypingEnabled)
        {
            musicalTyping.enabled = musicalTypingEnabled;
            if (! musicalTypingEnabled)
            {
                // Sounding previews are stopped before the held keys are forgotten, so that
                // switching off in the middle of a note does not leave it playing.
                EditorTimeline (processor).stopAllPreviews();
                musicalTyping.heldKeys.clear();
            }
            musicalTyping.setVisible (musicalTypingEnabled);
            musicalTyping.repaint();
        }
        if (musicalTypingEnabled)
        {
            // The layout runs first to place the panel, then the panel is raised, and last the
            // floating dialogs, which would otherwise end up under it.
            resized();
            musicalTyping.toFront (false);
            bringFloatingDialogsToFront();
        }
        musicalTypingButton.setToggleState (musicalTypingEnabled, juce::dontSendNotification);
    };
    circleOfFifthsButton.onClick = [this] {
        circleOfFifthsShown = ! circleOfFifthsShown;
        circleOfFifths.setVisible (circleOfFifthsShown);
        // The chord cursor is shared by the circle, both chord panels and step input, so it goes
        // off only when none of them is on. Closing the circle with the chord panel still open
        // passes true.
        updateChordCursor (circleOfFifthsShown || chordPanelVisible || jiChordPanelVisible
                           || processor.getProgramServices().getEditorLink().stepInputActive.load());
        if (circleOfFifthsShown)
        {
            circleOfFifths.repaint();
            updateCircleProgression();
            circleOfFifths.toFront (false);
            bringFloatingDialogsToFront();
        }
        circleOfFifthsButton.setToggleState (circleOfFifthsShown, juce::dontSendNotification);
    };
    // The score view is still to come: its button is greyed out and says so.
    scoreViewButton.onClick = [this] { setScoreNotationVisible (! scoreNotationVisible); };
    scoreViewButton.setEnabled (false);
    // Replaces the hint set above. As the button is disabled, a click does not reach the handler.
    scoreViewButton.setTooltip (TRANS ("Score View") + ": " + TRANS ("not available yet"));
    latticeButton.onClick = [this] { setLatticeVisible (! latticeVisible); };
    chordPanelButton.onClick = [this] {
        chordPanelVisible = ! chordPanelVisible;
        // The window and the cursor both follow the flag flipped above, so neither call may move
        // ahead of it.
        setChordWindowShown (chordPanelVisible);
        syncChordCursorWithPanels();
        if (chordPanelVisible)
        {
            const auto& link = processor.getProgramServices().getEditorLink();
            // The panel's two options are taken over from the editor link at every opening, before
            // the repaint, so it shows the link's current settings.
            chordPanel.commonOnly = link.chordCommonOnly;
            chordPanel.stacked = link.chordStackedInsert;
            chordPanel.repaint();
            bringFloatingDialogsToFront();
        }
        chordPanelButton.setToggleState (chordPanelVisible, juce::dontSendNotification);
        updateContextToolbar();
        resized();
    };
    jiChordButton.onClick = [this] {
        jiChordPanelVisible = ! jiChordPanelVisible;
        setJIChordWindowShown (jiChordPanelVisible);
        syncChordCursorWithPanels();
        if (jiChordPanelVisible)
        {
            // Forgets the last selection handled before asking for suggestions, so the reopened
            // panel starts from the present one.
            lastJIChordSelection.clear();
            updateChordSuggestions();
            bringFloatingDialogsToFront();
        }
        else
        {
            // Closing empties the panel: notes and tones go first, then the popup (which may not
            // exist) and the reference bar are hidden. The layout then runs without the bar, and
            // the solutions are rebuilt last, from the empty tones.
            jiChordPanel.songNoteIds.clear();
            jiChordPanel.selectedTones.clear();
            if (jiChordPanel.secondaryPopup != nullptr && jiChordPanel.secondaryPopup->isVisible())
                jiChordPanel.secondaryPopup->setVisible (false);
            jiChordPanel.referenceBar.setVisible (false);
            jiChordPanel.resized();
            jiChordPanel.rebuildSolutions();
        }
        jiChordButton.setToggleState (jiChordPanelVisible, juce::dontSendNotification);
        updateContextToolbar();
        resized();
    };
}

// The one place that switches step input, used by the toolbar button and by the panel's close. The
// flag is set before the views are updated, and the button is set at the end, so it also goes dark
// when the panel was closed by its own button.
void SonvaleEditor::setStepInputActive (bool on)
{
    auto& link = processor.getProgramServices().getEditorLink();
    const bool was = link.stepInputActive.exchange (on);
    // Cleared both ways, so a count left from keys held during the switch does not carry over.
    heldStepKeyCount = 0;
    if (! on)
    {
        juce::ignoreUnused (was);
        // Step input no longer needs the cursor, but it stays on while the circle or a chord panel
        // does.
        updateChordCursor (circleOfFifthsShown || chordPanelVisible || jiChordPanelVisible);
        stepInputPanel.setVisible (false);
    }
    else
    {
        updateChordCursor (true);
        const auto vp = pianoRollViewport.getBounds();
        // Placed anew at every switch-on, 12 pixels in from the viewport's right edge and 36 below
        // its top, which clears the 28 pixel glass band. With the right edge at 1000 the panel
        // spans 608 to 988.
        stepInputPanel.setBounds (vp.getRight() - 392, vp.getY() + 36, 380, 140);
        stepInputPanel.setVisible (true);
        stepInputPanel.toFront (false);
        bringFloatingDialogsToFront();
    }
    stepInputButton.setToggleState (on, juce::dontSendNotification);
}
