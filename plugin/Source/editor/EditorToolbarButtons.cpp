// The toolbar's buttons: what each shows (icon, hover text, colours) and what
// a click does: the view and project buttons. The panel toggles
// (EditorPanelButtons.cpp), the note transforms,
// harmony, video and trim actions (EditorTransformButtons.cpp), the edit-tool
// row and the category colour bar (EditorToolButtons.cpp) sit beside it.

#include "editor/PluginEditor.h"
#include "editor/EditorEditSteps.h"
#include "editor/EditorProjectState.h"
#include "editor/EditorViewSettings.h"
#include "editor/EditorToolbarIcons.h"
#include "editor/EditorTracksAndTimeline.h"

#include "arranger/ArrangerViewComponent.h"
#include "pianoroll/PianoRollComponent.h"
#include "processor/EditorLink.h"
#include "processor/ProcessorFacets.h"
#include "processor/ProgramServices.h"
#include "processor/TunedOutput.h"
#include "settings/ShortcutManager.h"
#include "sidebar/TrackSidebarComponent.h"
#include "theme/ColorPalette.h"

namespace
{
namespace icons = editortoolbar::icons;

// The on and off looks both come from these TextButton colour ids and the toggle state. For the
// dialog buttons, syncTransformDialogHighlights later overrides the two "on" colours.
void styleIconButtonColours (IconButton& b)
{
    b.setColour (juce::TextButton::buttonColourId, ColorPalette::surfaceButton);
    b.setColour (juce::TextButton::textColourOffId, ColorPalette::textSecondary);
    b.setColour (juce::TextButton::textColourOnId, juce::Colours::white);
    b.setColour (juce::TextButton::buttonOnColourId, ColorPalette::surfaceActive);
}
} // namespace

// Sets the look of an icon button from a hover text that is already formatted. It neither attaches
// the button nor gives it a click handler; the caller does both.
void SonvaleEditor::setupHintedIconButton (IconButton& button, const juce::Path& icon, const juce::String& hover,
                                           bool filled)
{
    // A stroke width of 0 stands for a filled icon; outlined ones are drawn with a 1.6 line.
    button.setIcon (icon, filled ? 0.0f : 1.6f);
    button.repaint();
    button.setTooltip (hover);
    styleIconButtonColours (button);
}

// The binding is looked up at each call, so a shortcut changed in the manager counts from the next
// use.
juce::KeyPress SonvaleEditor::shortcutKeyPress (const juce::String& actionId) const
{
    if (const auto* binding = processor.getProgramServices().getShortcutManager().findBinding (actionId))
        return binding->effective().toKeyPress();
    // An id without a binding gives a default KeyPress, for which isValid() is false. Callers get
    // no other sign of it.
    return {};
}

// Runs a piano roll command through the roll's own key handling, so button and shortcut share one
// implementation. The call is direct, so the roll needs no keyboard focus. The key is stored
// first, and lastKeySentToRoll already holds it while the roll handles it.
void SonvaleEditor::sendShortcutKeyToRoll (const juce::String& actionId)
{
    lastKeySentToRoll = shortcutKeyPress (actionId);
    pianoRoll.keyPressed (lastKeySentToRoll);
}

void SonvaleEditor::updateChordCursor (bool on)
{
    processor.getTunedOutput().setChordCursorEnabled (on);
}

void SonvaleEditor::bringFloatingDialogsToFront()
{
    pianoRoll.bringActiveDialogToFront();
}

// ---------------------------------------------------------------------------
// View, project and panel buttons
// ---------------------------------------------------------------------------

void SonvaleEditor::installViewAndPanelButtons()
{
    const auto& shortcuts = processor.getProgramServices().getShortcutManager();

    struct ViewButton
    {
        IconButton& button;
        juce::Path icon;
        const char* label;
        const char* actionId;
        bool hidden;
    };
    // An empty action id marks a button without a shortcut action. The last column decides whether
    // the button starts hidden.
    const ViewButton viewButtons[] = {
        { harmonicUpButton, icons::arrow (true), "Master Harmonic +1", "harmonic_up", true },
        { harmonicDownButton, icons::arrow (false), "Master Harmonic -1", "harmonic_down", true },
        { arrangerViewButton, ToolbarIcons::arranger(), "Arranger View", "view.toggle_arranger_piano_roll", false },
        { undockPianoRollButton, ToolbarIcons::undock(), "Open Piano Roll undocked from the normal view button", "", false },
        { undockArrangerButton, ToolbarIcons::undock(), "Open Arranger undocked from the normal view button", "", false },
        { undockVideoEditorButton, ToolbarIcons::undock(), "Open Video Editor undocked from the normal Video Editor button", "", false },
        { multiTrackEditButton, ToolbarIcons::multiTrack(), "Multi-Track Edit", "multi_track", false },
        { showLinksButton, icons::chainLinks(), "Show Links", "toggle_links", false },
        { showWaveformButton, icons::zigZag(), "Show Waveform", "toggle_waveform", false },
        { ghostNotesButton, icons::ghost(), "Ghost Notes", "toggle_ghosts", false },
        { clipLaneButton, ToolbarIcons::arranger(), "Clip Lane", "toggle_clip_lane", false },
        { noteLabelsButton, icons::labelTag(), "Show Note Labels", "", false },
        { noteColorsButton, icons::threeBars(), "Note Colors: Interval (by harmonic ratio)", "", false },
        { loadRenderedPitchButton, icons::trayDown(), "Load Rendered Pitch", "load_rendered_pitch", true },
        { bakePitchButton, icons::bakeBox(), "Bake Pitch to Points", "bake_pitch", true },
    };
    for (const auto& v : viewButtons)
    {
        setupIconButton (v.button, v.icon, v.label, v.actionId, shortcuts);
        // Hidden buttons are still attached as children, so setVisible alone is enough to show
        // them later.
        if (v.hidden)
            addChildComponent (v.button);
        else
            addAndMakeVisible (v.button);
    }
    addChildComponent (contextSeparatorLeft);
    addChildComponent (contextSeparatorRight);

    // These four commands have no code of their own here: each sends the key bound to its action
    // id to the piano roll.
    harmonicUpButton.onClick = [this] { sendShortcutKeyToRoll ("harmonic_up"); };
    harmonicDownButton.onClick = [this] { sendShortcutKeyToRoll ("harmonic_down"); };
    loadRenderedPitchButton.onClick = [this] { sendShortcutKeyToRoll ("load_rendered_pitch"); };
    bakePitchButton.onClick = [this] { sendShortcutKeyToRoll ("bake_pitch"); };
    arrangerViewButton.onClick = [this] { handleViewSwitch(); };
    // The view record is looked up at each click: a loaded project replaces it.
    const auto viewSettings = [this]() -> auto& { return editorViewSettings (processor); };
    // A click stores a preference and opens or closes nothing. It is kept twice: in the member
    // that handleViewSwitch reads at the next switch, and in the project's view record.
    undockPianoRollButton.onClick = [this, viewSettings] {
        openPianoRollUndocked = ! openPianoRollUndocked;
        viewSettings().viewPianoRollPreferUndocked = openPianoRollUndocked;
        undockPianoRollButton.setToggleState (openPianoRollUndocked, juce::dontSendNotification);
    };
    undockArrangerButton.onClick = [this, viewSettings] {
        openArrangerUndocked = ! openArrangerUndocked;
        viewSettings().viewArrangerPreferUndocked = openArrangerUndocked;
        undockArrangerButton.setToggleState (openArrangerUndocked, juce::dontSendNotification);
    };
    undockVideoEditorButton.onClick = [this, viewSettings] {
        // Taken by reference, so the flip below changes the record itself. There is no member copy
        // of this preference; toggleVideoEditor reads the record directly.
        auto& view = viewSettings();
        view.videoEditorPreferDocked = ! view.videoEditorPreferDocked;
        // The record stores the opposite sense of the button: when a click turns
        // videeditorPreferDocked from true to false, the undock button lights up.
        undockVideoEditorButton.setToggleState (! view.videoEditorPreferDocked, juce::dontSendNotification);
    };
    multiTrackEditButton.onClick = [this] { toggleMultiTrackEdit (false); };
    using ViewRecord = std::remove_reference_t<decltype (viewSettings())>;
    // Flips a roll flag and copies the result to the view record, so the two agree after a click
    // even if they differed before. The handlers below hold copies of this lambda, which captures
    // by value, so they stay valid after this function returns.
    const auto flagToggle = [this, viewSettings] (bool& rollFlag, bool ViewRecord::*viewFlag) {
        rollFlag = ! rollFlag;
        viewSettings().*viewFlag = rollFlag;
        pianoRoll.repaint();
    };
    showLinksButton.onClick = [flagToggle, this] { flagToggle (pianoRoll.showLinks, &ViewRecord::viewShowLinks); };
    showWaveformButton.onClick = [flagToggle, this] {
        flagToggle (pianoRoll.showWaveformOverlay, &ViewRecord::viewShowWaveformOverlay);
    };
    ghostNotesButton.onClick = [flagToggle, this] {
        flagToggle (pianoRoll.showGhostNotes, &ViewRecord::viewShowGhostNotes);
    };
    clipLaneButton.onClick = [this, viewSettings] {
        clipLaneShown = ! clipLaneShown;
        viewSettings().viewClipLaneVisible = clipLaneShown;
        clipLaneButton.setToggleState (clipLaneShown, juce::dontSendNotification);
        // The layout runs last because it has to see the new clipLaneShown.
        resized();
    };
    noteLabelsButton.onClick = [this, viewSettings] {
        pianoRoll.showNoteLabels = ! pianoRoll.showNoteLabels;
        // Both the second roll and the view record take the main roll's new value and are not
        // flipped themselves, so all three agree after a click.
        auxPianoRoll.showNoteLabels = viewSettings().viewShowNoteLabels = pianoRoll.showNoteLabels;
        noteLabelsButton.setToggleState (pianoRoll.showNoteLabels, juce::dontSendNotification);
        pianoRoll.repaint();
        auxPianoRoll.repaint();
    };
    noteColorsButton.onClick = [this] { cycleNoteColorMode(); };

    // The top row's text buttons.
    multiTrackButton.setButtonText (TRANS ("Single Track"));
    multiTrackButton.setTooltip (TRANS ("Toggle multi-track editing (M)"));
    viewModeButton.setButtonText (TRANS ("Arranger"));
    viewModeButton.setTooltip (TRANS ("Toggle Piano Roll / Arranger view (Tab)"));
    videoEditorButton.setButtonText (TRANS ("Video Editor"));
    videoEditorButton.setTooltip (TRANS ("Open the Video Editor window"));
    sessionGraphButton.setButtonText (TRANS ("Session Graph"));
    sessionGraphButton.setTooltip (
        TRANS (juce::String::fromUTF8 ("Open the Session Graph \xe2\x80\x94 route modulation between sources, audio and video")));
    // These text buttons are attached but start hidden.
    for (auto* b : { &multiTrackButton, &viewModeButton, &videoEditorButton, &sessionGraphButton })
    {
        b->setColour (juce::TextButton::buttonColourId, ColorPalette::glassPanelFill.brighter (0.08f));
        b->setColour (juce::TextButton::buttonOnColourId, ColorPalette::glassActiveGlow);
        b->setColour (juce::TextButton::textColourOffId, ColorPalette::textBrightTint);
        addChildComponent (b);
    }
    multiTrackButton.onClick = [this] { toggleMultiTrackEdit (true); };
    viewModeButton.onClick = [this] { handleViewSwitch(); };
    videoEditorButton.onClick = [this] { toggleVideoEditor(); };
    sessionGraphButton.onClick = [this] {
        // The window's own state decides, not the button's toggle, so a click does the right thing
        // even if the window was closed in another way.
        if (isSessionGraphWindowOpen())
        {
            hideSessionGraphWindow();
            sessionGraphButton.setToggleState (false, juce::dontSendNotification);
        }
        else
            showSessionGraphWindow();
    };

    // Project and application buttons; Load / Import and Save / Export use these two icons on purpose.
    struct ProjectButton
    {
        IconButton& button;
        const char* tooltip;
        juce::Path icon;
        // Passed to setIcon as the line width; 0, as for the project manager's folder, gives a
        // filled icon.
        float stroke;
    };
    const ProjectButton projectButtons[] = {
        { newProjectButton, "New Project", ToolbarIcons::newProject(), 1.45f },
        { loadImportButton, "Load / Import", ToolbarIcons::memoryCardSave(), 1.45f },
        { projectManagerButton, "Project manager", icons::folderTab(), 0.0f },
        { sampleLibraryButton, "Sample library", icons::waveLine(), 1.6f },
        { videoLibraryButton, "Video library", icons::screenPlay(), 1.6f },
        { saveExportButton, "Save / Export", ToolbarIcons::memoryCardLoad(), 1.45f },
        { settingsButton, "Settings", ToolbarIcons::gear(), 1.6f },
        { storeButton, "Store", icons::shoppingBag(), 1.6f },
    };
    // These buttons get their own colours, and an outline colour besides, so they do not go
    // through setupHintedIconButton.
    for (const auto& b : projectButtons)
    {
        b.button.setIcon (b.icon, b.stroke);
        b.button.setTooltip (TRANS (b.tooltip));
        b.button.setColour (juce::TextButton::buttonColourId, ColorPalette::bgBase);
        b.button.setColour (juce::TextButton::buttonOnColourId, ColorPalette::borderSubtle);
        b.button.setColour (juce::TextButton::textColourOffId, ColorPalette::textQuaternary);
        b.button.setColour (juce::TextButton::textColourOnId, ColorPalette::textSecondary);
        b.button.setColour (juce::ComboBox::outlineColourId, ColorPalette::borderSubtle);
        addAndMakeVisible (b.button);
    }
    newProjectButton.onClick = [this] {
        // Without an installed handler the click does nothing.
        if (standaloneActionHandler)
            standaloneActionHandler (4);
    };
    loadImportButton.onClick = [this] { showLoadImportMenu(); };
    projectManagerButton.onClick = [this] {
        // The pointer doubles as the open state: resetting it destroys the browser and closes it,
        // and the next click builds a new one. The settings button below works the same way.
        if (projectBrowser != nullptr)
            projectBrowser.reset();
        else
            showProjectBrowser (nullptr);
    };
    // Both library buttons share one function; the flag is false for samples and true for videos.
    sampleLibraryButton.onClick = [this] { toggleBrowserPanel (false); };
    videoLibraryButton.onClick = [this] { toggleBrowserPanel (true); };
    saveExportButton.onClick = [this] { showSaveExportMenu(); };
    settingsButton.onClick = [this] {
        if (settingsOverlay != nullptr)
            settingsOverlay.reset();
        else
            showSettingsPopup (nullptr);
    };
    storeButton.onClick = [this] { showStoreOverlay (nullptr, {}); };

    instrumentButton.setColour (juce::TextButton::buttonColourId, ColorPalette::surfaceButton);
    instrumentButton.setColour (juce::TextButton::textColourOffId, ColorPalette::textSecondary);
    // The mouse position is taken at the click, relative to this editor.
    instrumentButton.onClick = [this] { showInstrumentBrowser (-1, getMouseXYRelative()); };

    installPanelToggleButtons();
}

// Shared by the arranger icon button and the text button. The preference that counts is that of
// the view being switched to: from the arranger it is openPianoRollUndocked, from the roll
// openArrangerUndocked. In the undocked cases setArrangerViewVisible is not called from here.
void SonvaleEditor::handleViewSwitch()
{
    if (arrangerViewShown)
    {
        if (openPianoRollUndocked)
            showUndockedPianoRoll();
        else
            setArrangerViewVisible (false);
    }
    else if (openArrangerUndocked)
        showUndockedArranger();
    else
        setArrangerViewVisible (true);
}

// The view record holds the mode; the rolls and the button text are set from it. `textForm` is
// true for the top row's text button, which also updates its caption and hides the sidebar's own
// button, and false for the icon button.
void SonvaleEditor::toggleMultiTrackEdit (bool textForm)
{
    // The record is fetched at each call, because a loaded project replaces it.
    auto& view = editorViewSettings (processor);
    view.multiTrackEditMode = ! view.multiTrackEditMode;
    const bool on = view.multiTrackEditMode;
    markProjectChanged();
    pianoRoll.multiTrackEdit = on;
    if (textForm)
    {
        // The second roll is updated only while it is shown.
        if (auxPianoRollShown)
            auxPianoRoll.multiTrackEdit = on;
        trackSidebar.multiTrackButton.setVisible (false);
        multiTrackButton.setButtonText (on ? TRANS ("Multi Track") : TRANS ("Single Track"));
    }
    else
        trackSidebar.repaint();
    // The layout and the repaint come last, once the flags, the caption and the visibility they
    // depend on are set.
    resized();
    pianoRoll.repaint();
}

// Marks the work as unsaved in the way that fits the run mode: the standalone program marks its
// project as modified, while the plugin marks its state dirty. The host is notified in both cases.
void SonvaleEditor::markProjectChanged()
{
    if (processor.isStandalone())
        EditorProjectState (processor).markProjectModified();
    else
        EditorEditSteps (processor).markStateDirty();
    // Tells the host that state outside the parameters changed, which a host can use to mark its
    // own session as unsaved.
    processor.getAudioProcessor().updateHostDisplay (
        juce::AudioProcessor::ChangeDetails().withNonParameterStateChanged (true));
}

// Gives the hover text for a colour mode. The text is returned untranslated.
juce::String SonvaleEditor::noteColorModeText (int mode)
{
    // The position in this list is the mode number, so the order must not change on its own. A new
    // mode also needs the limit of 5 below and the modulo 6 in cycleNoteColorMode raised.
    static const char* const texts[] = {
        "Note Colors: Role (master/slave)",
        "Note Colors: Interval (by harmonic ratio)",
        "Note Colors: Role - Accessible (colorblind-friendly)",
        "Note Colors: Interval - Accessible (colorblind-friendly)",
        "Note Colors: Prime Limit (by highest prime)",
        "Note Colors: Prime Limit - Accessible (colorblind-friendly)",
    };
    // Out-of-range modes are clamped and never index outside the list: -1 gives the first text, 9
    // the last.
    return texts[juce::jlimit (0, 5, mode)];
}

// Steps to the next colour mode and writes it to both rolls and the view record, so they agree
// even if the second roll had another mode.
void SonvaleEditor::cycleNoteColorMode()
{
    // The modulo wraps the last mode to the first: 4 becomes 5, and 5 becomes 6 % 6 = 0.
    const int mode = (pianoRoll.noteColorMode + 1) % 6;
    pianoRoll.noteColorMode = auxPianoRoll.noteColorMode = mode;
    editorViewSettings (processor).viewNoteColorMode = mode;
    noteColorsButton.setTooltip (noteColorModeText (mode));
    // Mode 0, the role colours, counts as off; the other five light the button.
    noteColorsButton.setToggleState (mode != 0, juce::dontSendNotification);
    pianoRoll.repaint();
    auxPianoRoll.repaint();
}

// Opens the video editor if neither form of it exists, otherwise asks for it to close. The docked
// preference is read only on opening, so changing it does not move an editor that is already open.
void SonvaleEditor::toggleVideoEditor()
{
    if (videoEditorWindow == nullptr && dockedVideoEditor == nullptr)
    {
        if (editorViewSettings (processor).videoEditorPreferDocked)
            showVideoEditorDocked (-1);
        else
            showVideoEditorWindow (-1);
    }
    else if (! videoEditorClosePending)
    {
        // Set before the request so that further clicks during the close do not send a second one.
        // This function does not clear the flag, so the code that completes the close has to.
        videoEditorClosePending = true;
        requestCloseVideoEditorWindow();
    }
}

// Parts of the editor still to come: each request is recorded.
void SonvaleEditor::requestCloseVideoEditorWindow() { windowRequests.push_back ("closeVideoEditor"); }
void SonvaleEditor::showAiMenu() { windowRequests.push_back ("aiMenu"); }
void SonvaleEditor::updateCircleProgression() { ++circleProgressionUpdates; }
void SonvaleEditor::pollAiJob() { ++aiJobPolls; }

// Lights the button of each dialog that is open. The state is read from the roll each time, so the
// buttons also go out when a dialog closes without a click on them.
void SonvaleEditor::syncTransformDialogHighlights()
{
    // Setting a colour or a toggle to what it is already repaints nothing, so this runs every tick.
    IconButton* const dialogButtons[] = { &arpeggioButton,    &strumButton,      &humanizeButton,     &generativeButton,
                                          &consolidateButton, &splitNotesButton, &voicingSpreadButton };
    // With no dialog open the index is -1, which matches no button. Otherwise transformDialogType
    // is used as a position in the list above, so the list has to keep the order of those type
    // numbers: type 1 lights strumButton.
    const int open = pianoRoll.transformDialog != nullptr ? pianoRoll.transformDialogType : -1;
    for (int i = 0; i < 7; ++i)
    {
        auto& button = *dialogButtons[i];
        const bool on = i == open;
        // The button of the open dialog gets a translucent blue; the others go back to the "on"
        // colours that styleIconButtonColours gives.
        button.setColour (juce::TextButton::buttonOnColourId,
                          on ? ColorPalette::accentBlue.withAlpha (0.55f) : ColorPalette::surfaceActive);
        button.setColour (juce::TextButton::textColourOnId, on ? ColorPalette::accentBlue : juce::Colours::white);
        button.setToggleState (on, juce::dontSendNotification);
    }
    // These dialogs are tracked apart from transformDialog, so their buttons can be lit together
    // with one of the seven above.
    perfectHarmonyButton.setToggleState (pianoRoll.perfectHarmonyDialog != nullptr, juce::dontSendNotification);
    rootPathTuneButton.setToggleState (pianoRoll.rootPathTuneDialog != nullptr, juce::dontSendNotification);
    fillLyricsButton.setToggleState (pianoRoll.isFillLyricsDialogOpen(), juce::dontSendNotification);
}
