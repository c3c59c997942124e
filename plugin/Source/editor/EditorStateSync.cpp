// Keeping the editor in step with the processor: the 30 Hz timer, the
// processor's change messages and notification callbacks, the scroll bars,
// keys, and the view switches the processor saves with the project.

#include "editor/PluginEditor.h"
#include "editor/MasterOutputStrip.h"

#include "preferences/FreezeWatchdog.h"
#include "processor/EditorLink.h"
#include "processor/ProcessorFacets.h"
#include "processor/ProgramServices.h"
#include "processor/ProjectSession.h"
#include "processor/TrackSettings.h"
#include "processor/UserSettings.h"

#include <cmath>

void SonvaleEditor::timerCallback()
{
    FreezeWatchdog::setCurrentRegion ("editor.timerCallback");
    syncPlayheadStop();
    auto& flags = viewRefreshFlags;
    if (flags[0] != 0)
    {
        if (flags[1] != 0)
        {
            pianoRoll.geometryDirty = pianoRoll.paintCacheDirty = pianoRoll.layoutDirty = true;
            flags[1] = 0;
        }
        flags[0] = 0;
        pianoRoll.repaint();
        if (ccLanePanel.isVisible())
            ccLanePanel.repaint();
    }
    if (flags[2] != 0)
    {
        flags[2] = 0;
        beatRuler.repaint();
    }
    if (flags[3] != 0)
    {
        flags[3] = 0;
        pianoKeyboard.repaint();
    }
    // The aux side's flags wait while the aux roll is hidden.
    if (auxPianoRollShown)
    {
        if (flags[4] != 0)
        {
            flags[4] = 0;
            auxPianoRoll.repaint();
        }
        if (flags[5] != 0)
        {
            flags[5] = 0;
            auxPianoKeyboard.repaint();
        }
    }
    FreezeWatchdog::setCurrentRegion ("idle");
}

void SonvaleEditor::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    juce::ignoreUnused (source);
    repaint();
}

void SonvaleEditor::scrollBarMoved (juce::ScrollBar* bar, double newRangeStart)
{
    // A range change without a move (the roll resized) is no scroll.
    if (bar == &pianoRollViewport.getHorizontalScrollBar() && (int) newRangeStart != sharedTimeline.scrollX)
    {
        sharedTimeline.scrollX = (int) newRangeStart;
        ++sharedTimeline.changeCounter;
        beatRuler.scrollX = sharedTimeline.scrollX;
        beatRuler.repaint();
    }
}

// The toolbar rows are still empty: laying them out again is all there is to do.
void SonvaleEditor::updateToolbarVisibility() { layoutToolbarRight(); }

void SonvaleEditor::syncViewOptionsFromProcessor()
{
    const auto& view = processor.getProjectSession().getViewSettings();
    clipLaneShown = view.viewClipLaneVisible;
    pianoRoll.noteColorMode = view.viewNoteColorMode;
    auxPianoRoll.noteColorMode = view.viewNoteColorMode;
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
    undockVideoEditorButton.setToggleState (! view.videoEditorPreferDocked, juce::dontSendNotification);
    noteColorsButton.setTooltip (noteColorModeText (view.viewNoteColorMode));
    noteColorsButton.setToggleState (view.viewNoteColorMode != 0, juce::dontSendNotification);
}

void SonvaleEditor::syncMainTrackSelection (int trackId, bool exclusive)
{
    auto& tracks = processor.getTrackSettings();
    // The processor marks the state dirty itself on a change; an unchanged
    // selection (the strip selected the master just before) has nothing to mark.
    if (tracks.getSelectedTrackId() != trackId)
        tracks.setSelectedTrackId (trackId);
    pianoRoll.selectedTrackId = tracks.getSelectedTrackId();
    if (exclusive)
    {
        pianoRoll.selectedTrackIds.clear();
        if (pianoRoll.selectedTrackId >= 0)
            pianoRoll.selectedTrackIds.insert (pianoRoll.selectedTrackId);
    }
    pianoKeyboard.previewChannel = pianoRoll.selectedTrackId;
    trackSidebar.selectedTrackId = pianoRoll.selectedTrackId;
    viewRefreshFlags[0] = 1;
    // The single-lane editor offers the new track's lanes, from "Volume".
    if (automationPanel.currentTrackId != pianoRoll.selectedTrackId)
    {
        automationPanel.currentTrackId = pianoRoll.selectedTrackId;
        automationPanel.populateLaneSelector();
        automationPanel.repaint();
    }
    ccLanePanel.currentTrackId = pianoRoll.selectedTrackId;
    if (masterOutputStrip != nullptr)
        masterOutputStrip->repaint();
    trackSidebar.repaint();
    pianoRoll.repaint();
    updateInstrumentButtonText();
}

bool SonvaleEditor::keyPressed (const juce::KeyPress& key)
{
    if (musicalTyping.enabled && musicalTyping.handleKeyPress (key))
        return true;
    if (pianoRoll.onKeyPressed && pianoRoll.onKeyPressed (key))
        return true;
    return false;
}

bool SonvaleEditor::keyPressed (const juce::KeyPress& key, juce::Component* origin)
{
    return origin == this ? false : keyPressed (key);
}

bool SonvaleEditor::keyStateChanged (bool isKeyDown, juce::Component* origin)
{
    juce::ignoreUnused (isKeyDown, origin);
    return false;
}

// The sidebar's width is dragged at its right edge.
void SonvaleEditor::mouseDown (const juce::MouseEvent& e)
{
    sidebarDragStartX = e.x;
    sidebarWidthAtDragStart = sidebarWidth;
}

void SonvaleEditor::mouseDrag (const juce::MouseEvent& e)
{
    if (std::abs (sidebarDragStartX - sidebarWidthAtDragStart) > 6)
        return;
    sidebarWidth = juce::jlimit (120, 400, sidebarWidthAtDragStart + e.x - sidebarDragStartX);
    resized();
    repaint();
}

void SonvaleEditor::mouseMove (const juce::MouseEvent& e)
{
    setMouseCursor (std::abs (e.x - sidebarWidth) <= 3 ? juce::MouseCursor::LeftRightResizeCursor
                                                        : juce::MouseCursor::NormalCursor);
}

void SonvaleEditor::mouseUp (const juce::MouseEvent& e) { juce::ignoreUnused (e); }

void SonvaleEditor::setGuiScale (float scale)
{
    guiScale = juce::jlimit (0.75f, 3.0f, std::isfinite (scale) ? scale : 1.0f);
    processor.getUserSettings().setUIScaleFactor (guiScale);
    lookAndFeel.scale = guiScale;
    // The layout works in unscaled units; the whole editor is scaled.
    setTransform (juce::AffineTransform::scale (guiScale));
    if (videoEditorWindow != nullptr)
        videoEditorWindow->calls.push_back ("setGuiScale " + juce::String (guiScale));
}

void SonvaleEditor::setArrangerViewVisible (bool shown)
{
    arrangerViewShown = shown;
    viewModeButton.setButtonText (shown ? TRANS ("Piano Roll") : TRANS ("Arranger"));
    arrangerViewButton.setToggleState (shown, juce::dontSendNotification);
    resized();
    repaint();
}

void SonvaleEditor::updateMultiTrackEditBtnText()
{
    multiTrackButton.setButtonText (processor.getProjectSession().getViewSettings().multiTrackEditMode
                                        ? TRANS ("Multi Track")
                                        : TRANS ("Single Track"));
}

void SonvaleEditor::syncAuxVisibility()
{
    const auto& tracks = processor.getTrackSettings();
    const bool hasAux = ! tracks.getAuxTrackIds().empty();
    const bool hidden = tracks.isAuxPianoRollCollapsed();
    auxToggleButton.setButtonText (hidden ? TRANS ("Show Aux Piano Roll") : TRANS ("Hide Aux Piano Roll"));
    auxToggleButton.setVisible (hasAux);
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

void SonvaleEditor::syncAuxLocalTrackSelection()
{
    const auto& aux = processor.getTrackSettings().getAuxTrackIds();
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

void SonvaleEditor::scrollToInitialPosition()
{
    const int middleC = juce::roundToInt ((127 - 60) * pianoRoll.noteHeight);
    pianoRollViewport.setViewPosition (0, juce::jmax (0, middleC - pianoRollViewport.getHeight() / 2));
}
