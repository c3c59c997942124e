// The editor's secondary windows. So far the undocked piano roll and
// arranger open as empty windows of their own.

#include "editor/PluginEditor.h"

#include "editor/EditorTracksAndTimeline.h"
#include "model/Track.h"
#include "synth/SynthEditorOverlay.h"
#include "theme/ColorPalette.h"

namespace
{
// A window of the editor's that closes through the editor, so the editor's
// layout follows.
class UndockedWindow : public juce::DocumentWindow
{
public:
    // The window only reports that it should close. The editor owns it and destroys it through the
    // callback passed here.
    UndockedWindow (const juce::String& title, std::function<void()> closeRequested)
        : juce::DocumentWindow (title, ColorPalette::surfaceButton, juce::DocumentWindow::allButtons),
          onCloseRequested (std::move (closeRequested))
    {
        setUsingNativeTitleBar (false);
        setResizable (true, false);
        setSize (900, 500);
    }
    void closeButtonPressed() override
    {
        // The request is deferred because its handler destroys this window, which must not happen
        // while its own method is running. The function is copied into the message, since the
        // member may be gone when the message is delivered.
        if (onCloseRequested)
            juce::MessageManager::callAsync ([call = onCloseRequested] { call(); });
    }

private:
    std::function<void()> onCloseRequested;
};
} // namespace

void SonvaleEditor::showUndockedPianoRoll()
{
    // At most one piano roll window exists, so a request while it is open changes nothing.
    if (undockedPianoRollWindow != nullptr)
        return;
    // The close request arrives as a later message, and by then the editor may have been deleted.
    // The safe pointer turns null in that case and the call is dropped.
    juce::Component::SafePointer<SonvaleEditor> safe (this);
    undockedPianoRollWindow = std::make_unique<UndockedWindow> (TRANS ("Piano Roll"), [safe] {
        if (auto* editor = safe.getComponent())
            editor->closeUndockedPianoRoll();
    });
    undockedPianoRollWindow->setVisible (true);
    layoutBottomBarSubRow();
}

// Works like showUndockedPianoRoll, with its own window pointer, so both windows can be open
// together.
void SonvaleEditor::showUndockedArranger()
{
    if (undockedArrangerWindow != nullptr)
        return;
    juce::Component::SafePointer<SonvaleEditor> safe (this);
    undockedArrangerWindow = std::make_unique<UndockedWindow> (TRANS ("Arranger"), [safe] {
        if (auto* editor = safe.getComponent())
            editor->closeUndockedArranger();
    });
    undockedArrangerWindow->setVisible (true);
    layoutBottomBarSubRow();
}

void SonvaleEditor::closeUndockedPianoRoll()
{
    // Two quick clicks on the close button can queue two requests. The second finds the pointer
    // null and skips the layout.
    if (undockedPianoRollWindow == nullptr)
        return;
    undockedPianoRollWindow.reset();
    layoutBottomBarSubRow();
}

void SonvaleEditor::closeUndockedArranger()
{
    if (undockedArrangerWindow == nullptr)
        return;
    undockedArrangerWindow.reset();
    layoutBottomBarSubRow();
}

// The synth editor and video editor are still to come: their requests are
// recorded, so the wiring that asks for them is testable.
void SonvaleEditor::showSynthEditor (int trackId, bool fromDevicePanel)
{
    // Recorded before the track is looked up, so requests for unknown tracks are listed too. Track
    // 3 asked for from the device panel gives "synthEditor 3 1".
    windowRequests.push_back ("synthEditor " + juce::String (trackId) + (fromDevicePanel ? " 1" : " 0"));
    // Only the two built-in synthesizers have a panel.
    const auto& tracks = EditorTracks (processor).getTracks();
    const auto track = std::find_if (tracks.begin(), tracks.end(), [trackId] (const auto& t) { return t.id == trackId; });
    if (track == tracks.end()
        || (track->synthType != Sonvale::SynthType::FM && track->synthType != Sonvale::SynthType::VirtualAnalog))
        return;
    // A repeated request for the track already shown closes the overlay, except from the device
    // panel, which asks it to rebuild and leaves it open.
    if (synthEditorOverlay != nullptr && synthEditorTrackId == trackId)
    {
        if (fromDevicePanel)
        {
            synthEditorOverlay->calls.push_back ("rebuild");
            return;
        }
        synthEditorOverlay.reset();
        // -1 stands for no track while there is no overlay.
        synthEditorTrackId = -1;
        return;
    }
    // Assigning here also destroys an overlay that belonged to another track. The new one is added
    // as a hidden child.
    synthEditorOverlay = std::make_unique<SynthEditorOverlay>();
    synthEditorOverlay->calls.push_back ("open " + juce::String (trackId));
    addChildComponent (*synthEditorOverlay);
    synthEditorTrackId = trackId;
}
void SonvaleEditor::showVideoEditorDocked (int clipId) { windowRequests.push_back ("videoEditorDocked " + juce::String (clipId)); }
void SonvaleEditor::showVideoEditorWindow (int clipId) { windowRequests.push_back ("videoEditorWindow " + juce::String (clipId)); }
