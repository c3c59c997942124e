// What the command server's view commands reach in the editor: the windows
// the screenshots picture.

#include "editor/PluginEditor.h"
#include "graph/PatchEditorWindow.h"
#include "processor/ProcessorFacets.h"
#include "processor/SessionGraphs.h"
#include "graph/engine/SessionGraph.h"
#include "video/VideoViews.h"


// Null means that no video editor window exists. A window without content is returned itself, so a
// caller still has something to picture.
juce::Component* SonvaleEditor::getVideoEditorWindowComponent() const noexcept
{
    if (videoEditorWindow == nullptr)
        return nullptr;
    if (auto* content = videoEditorWindow->getContentComponent())
        return content;
    return videoEditorWindow.get();
}

void SonvaleEditor::showSessionGraphWindow()
{
    // Recorded on each call, even when the window is already open.
    windowRequests.push_back ("sessionGraphWindow");
    // The window is built on the first call and reused later, so hiding it and showing it again
    // keeps its state.
    if (sessionGraphWindow == nullptr)
    {
        sessionGraphWindow = std::make_unique<Sonvale::grid::PatchEditorWindow>();
        // The size is set before the content is attached, because the true flag below fits the
        // window to its content.
        sessionGraphWindow->patchEditor.setSize (900, 600);
        // Not owned, since patchEditor is a member of this very window and would otherwise be
        // deleted twice.
        sessionGraphWindow->setContentNonOwned (&sessionGraphWindow->patchEditor, true);
        sessionGraphWindow->setResizable (true, false);
    }
    sessionGraphWindow->setVisible (true);
    // Raises the window without taking the keyboard focus.
    sessionGraphWindow->toFront (false);
    sessionGraphButton.setToggleState (true, juce::dontSendNotification);
}

bool SonvaleEditor::isSessionGraphWindowOpen() const noexcept
{
    // A hidden window still exists but counts as closed.
    return sessionGraphWindow != nullptr && sessionGraphWindow->isVisible();
}

void SonvaleEditor::hideSessionGraphWindow()
{
    if (sessionGraphWindow != nullptr)
        sessionGraphWindow->setVisible (false);
}

Sonvale::grid::PatchEditor* SonvaleEditor::getSessionGraphPatchEditor() const
{
    return sessionGraphWindow != nullptr ? dynamic_cast<Sonvale::grid::PatchEditor*> (sessionGraphWindow->getContentComponent())
                                         : nullptr;
}

// The patch editor opens the referenced graph itself once it exists; until
// then a layer named after the reference stands for it.
void SonvaleEditor::descendIntoDeviceRef (int nodeId)
{
    // Queued before the checks, so the request is on record even when no layer is pushed.
    windowRequests.push_back ("descendIntoDeviceRef " + juce::String (nodeId));
    auto* patchEditor = getSessionGraphPatchEditor();
    const auto* node = Sonvale::grid::detail::findNode (processor.getSessionGraphs().getSessionGraph().doc, nodeId);
    if (patchEditor == nullptr || node == nullptr || node->kind != "structure.deviceref")
        return;
    // A payload with ref "lead" pushes a layer "lead"; without a payload or that attribute the
    // layer is called "instrument".
    patchEditor->pushLayer (node->payload != nullptr ? node->payload->getStringAttribute ("ref", "instrument") : juce::String ("instrument"));
}

juce::Component* SonvaleEditor::getSessionGraphContentComponent() const noexcept
{
    return sessionGraphWindow != nullptr ? sessionGraphWindow->getContentComponent() : nullptr;
}

juce::Component* SonvaleEditor::getSessionGraphWindowComponent() const noexcept
{
    return sessionGraphWindow != nullptr ? &sessionGraphWindow->patchEditor : nullptr;
}
