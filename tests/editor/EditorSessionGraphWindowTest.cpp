// The session graph window as the command server reaches it through the
// editor's link: opened or raised on request, its patch editor's layers
// descended into from a device reference and climbed back, and the hooks
// gone with the editor.

#include "EditorRig.h"

#include "graph/NodeRegistry.h"
#include "graph/PatchEditorWindow.h"
#include "graph/engine/SessionGraph.h"
#include "processor/EditorLink.h"
#include "processor/ProgramServices.h"
#include "processor/SessionGraphs.h"

namespace
{
using namespace editortest;

TEST (EditorSessionGraphWindow, OpensDescendsAndAscendsThroughTheLink)
{
    EDITOR_NEEDS_DISPLAY();
    ProcessorRig rig (true);
    auto& window = rig.p->getProgramServices().getEditorLink().sessionGraphWindow;
    {
        auto editor = openEditor (*rig.p);
        ASSERT_TRUE (window.show);
        EXPECT_EQ (editor->sessionGraphWindow, nullptr);
        EXPECT_TRUE (window.show());
        ASSERT_NE (editor->sessionGraphWindow, nullptr);
        EXPECT_TRUE (editor->sessionGraphWindow->isVisible());
        EXPECT_EQ (editor->getSessionGraphPatchEditor(), &editor->sessionGraphWindow->patchEditor);
        const auto* opened = editor->sessionGraphWindow.get();
        EXPECT_TRUE (window.show()); // raised, not made again
        EXPECT_EQ (editor->sessionGraphWindow.get(), opened);

        EXPECT_EQ (window.depth(), 0);
        EXPECT_FALSE (window.ascend());
        auto& doc = rig.p->getSessionGraphs().getSessionGraph().doc;
        const int gain = Sonvale::grid::addNodeOfKind (doc, "audio.gain", 0, 0).value;
        const int ref = Sonvale::grid::addNodeOfKind (doc, "structure.deviceref", 0, 0).value;
        window.descendIntoDeviceRef (gain); // not a device reference: stays
        EXPECT_EQ (window.depth(), 0);
        window.descendIntoDeviceRef (ref);
        EXPECT_EQ (window.depth(), 1);
        EXPECT_TRUE (window.ascend());
        EXPECT_EQ (window.depth(), 0);
        EXPECT_NE (std::find (editor->windowRequests.begin(), editor->windowRequests.end(), "descendIntoDeviceRef " + juce::String (ref)),
                   editor->windowRequests.end());
        closeEditor (*rig.p, editor);
    }
    EXPECT_FALSE (window.show);
    EXPECT_FALSE (window.ascend);
}
} // namespace
