// Keeping the editor in step with the processor: the 30 Hz timer, the
// processor's change messages and notification callbacks, the scroll bars,
// keys, and the view switches the processor saves with the project.

#include "editor/PluginEditor.h"
#include "editor/EditorViewSettings.h"

#include "editor/EditorTracksAndTimeline.h"
#include "lanes/AutomationPanelComponent.h"
#include "lanes/MidiCCLanePanel.h"
#include "pianoroll/PianoRollComponent.h"
#include "processor/EditorLink.h"
#include "sidebar/TrackSidebarComponent.h"

#include <cmath>

// Brings the editor's views and buttons in line with state held elsewhere.
// syncViewOptionsFromProcessor copies the saved view settings into both rolls and the toolbar,
// while the aux functions follow the set of aux tracks and whether their roll is collapsed.
// Instance mode lives in the main sidebar, and getActiveProcessor and setMultiInstanceMode work on
// it there. A change message repaints the whole editor, whichever broadcaster sent it.
void SonvaleEditor::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    juce::ignoreUnused (source);
    repaint();
}

// Data flows one way here, from the settings to the views. The buttons are set with
// dontSendNotification, so their click handlers do not run and write the same values back.
void SonvaleEditor::syncViewOptionsFromProcessor()
{
    const auto& view = editorViewSettings (processor);
    clipLaneShown = view.viewClipLaneVisible;
    for (auto* roll : { &pianoRoll, &auxPianoRoll })
    {
        // The saved number may be outside the known modes; it is limited to 0 to 5, so 9 becomes
        // 5.
        roll->noteColorMode = juce::jlimit (0, 5, view.viewNoteColorMode);
        roll->showLinks = view.viewShowLinks;
        roll->showWaveformOverlay = view.viewShowWaveformOverlay;
        roll->showGhostNotes = view.viewShowGhostNotes;
        roll->showNoteLabels = view.viewShowNoteLabels;
        roll->repaint();
    }
    // This can hide the arranger but not bring it up, since the current state is one of the
    // conditions. The button further down shows this result and not the saved wish.
    arrangerViewShown = view.viewArrangerVisible && ! view.viewArrangerPreferUndocked && arrangerViewShown;
    showLinksButton.setToggleState (view.viewShowLinks, juce::dontSendNotification);
    showWaveformButton.setToggleState (view.viewShowWaveformOverlay, juce::dontSendNotification);
    ghostNotesButton.setToggleState (view.viewShowGhostNotes, juce::dontSendNotification);
    noteLabelsButton.setToggleState (view.viewShowNoteLabels, juce::dontSendNotification);
    clipLaneButton.setToggleState (view.viewClipLaneVisible, juce::dontSendNotification);
    multiTrackEditButton.setToggleState (view.multiTrackEditMode, juce::dontSendNotification);
    pianoRoll.multiTrackEdit = auxPianoRoll.multiTrackEdit = view.multiTrackEditMode;
    arrangerViewButton.setToggleState (arrangerViewShown, juce::dontSendNotification);
    openPianoRollUndocked = view.viewPianoRollPreferUndocked;
    openArrangerUndocked = view.viewArrangerPreferUndocked;
    undockPianoRollButton.setToggleState (openPianoRollUndocked, juce::dontSendNotification);
    undockArrangerButton.setToggleState (openArrangerUndocked, juce::dontSendNotification);
    // Inverted on purpose of meaning: the setting stores a preference for docked, the button
    // stands for undocked.
    undockVideoEditorButton.setToggleState (! view.videoEditorPreferDocked, juce::dontSendNotification);
    noteColorsButton.setTooltip (noteColorModeText (view.viewNoteColorMode));
    noteColorsButton.setToggleState (view.viewNoteColorMode != 0, juce::dontSendNotification);
}

void SonvaleEditor::updateMultiTrackEditBtnText()
{
    // Reads the saved setting and not a roll's flag, so a caller has to store the new value first.
    multiTrackButton.setButtonText (editorViewSettings (processor).multiTrackEditMode
                                        ? TRANS ("Multi Track")
                                        : TRANS ("Single Track"));
}

ProcessorFacets* SonvaleEditor::getActiveProcessor()
{
    // Looks at selectedInstance, while the roll's editProcessorProvider looks at activeProcessor.
    // Without a selected instance the editor's own processor is returned.
    if (trackSidebar.instanceMode && trackSidebar.selectedInstance != nullptr)
        return trackSidebar.selectedInstance;
    return &processor;
}

bool SonvaleEditor::isMultiInstanceMode() const noexcept { return trackSidebar.instanceMode; }

void SonvaleEditor::setMultiInstanceMode (bool on)
{
    auto& sidebar = trackSidebar;
    // Setting the current mode again must not reach the resets below, which would throw away the
    // channel filter and the scroll position.
    if (sidebar.instanceMode == on)
        return;
    sidebar.instanceMode = on;
    sidebar.channelFilterActive = false;
    sidebar.channelFilter.clear();
    sidebar.hideChannelPopup();
    sidebar.scrollOffset = 0;
    // Back to tracks: the roll edits this editor's own project again.
    if (! on && sidebar.activeProcessor != &processor)
    {
        // Assigned before the callback runs, so that code asking for the active processor from
        // within it already gets the new one.
        sidebar.activeProcessor = &processor;
        sidebar.repaint();
        if (sidebar.onActiveProcessorChanged)
            sidebar.onActiveProcessorChanged (&processor);
    }
    sidebar.updateButtons();
    sidebar.resized();
    sidebar.repaint();
    repaint();
}

// With aux tracks present but collapsed, the roll is hidden and the button stays, as the way to
// open it again. Without aux tracks both are hidden.
void SonvaleEditor::syncAuxVisibility()
{
    const auto tracks = EditorTracks (processor);
    const bool hasAux = ! tracks.getAuxTrackIds().empty();
    const bool hidden = tracks.isAuxPianoRollCollapsed();
    auxToggleButton.setButtonText (hidden ? TRANS ("Show Aux Piano Roll") : TRANS ("Hide Aux Piano Roll"));
    auxToggleButton.setVisible (hasAux);
    // The old state is kept so that the clean-up runs only on the change from shown to hidden. It
    // also drops the track filter, so the roll does not come back filtered.
    const bool wasShown = auxPianoRollShown;
    auxPianoRollShown = hasAux && ! hidden;
    if (wasShown && ! auxPianoRollShown)
    {
        auxAutomationPanel.setVisible (false);
        auxCcLanePanel.setVisible (false);
        auxPianoRoll.trackFilterActive = false;
        auxPianoRoll.trackFilter.clear();
    }
    auxPianoRollViewport.setVisible (auxPianoRollShown);
    auxTrackSidebarViewport.setVisible (auxPianoRollShown);
}

// Both the roll and its sidebar are compared, since either can hold an outdated id. With aux
// tracks {2, 5}, a selected 3 becomes 2; with none it becomes -1.
void SonvaleEditor::syncAuxLocalTrackSelection()
{
    const auto& aux = EditorTracks (processor).getAuxTrackIds();
    int id = auxPianoRoll.selectedTrackId;
    if (aux.count (id) == 0)
        id = aux.empty() ? -1 : *aux.begin();
    if (id != auxPianoRoll.selectedTrackId || id != auxTrackSidebar.selectedTrackId)
    {
        auxPianoRoll.selectedTrackId = id;
        auxTrackSidebar.selectedTrackId = id;
        auxPianoRoll.repaint();
        auxTrackSidebar.repaint();
    }
}

