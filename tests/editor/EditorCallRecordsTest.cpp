// The stand-ins' call records stay bounded however long the program runs:
// ten thousand layouts, transforms and session-graph refreshes leave each
// record at most its bound, holding the latest calls.

#include "EditorWiringRig.h"

#include "graph/PatchEditorWindow.h"
#include "pianoroll/PianoRollComponent.h"
#include "sidebar/TrackSidebarComponent.h"

namespace
{
using namespace editortest;

TEST (EditorCallRecords, TenThousandLayoutsKeepEveryRecordBounded)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    for (int i = 0; i < 10000; ++i)
    {
        e.resized();
        e.windowRequests.push_back ("request " + juce::String (i));
    }
    for (const auto* record : { &e.pianoRoll.calls, &e.trackSidebar.calls, &e.windowRequests })
    {
        EXPECT_LE (record->size(), CallRecord::maxCalls);
        EXPECT_FALSE (record->empty());
    }
    EXPECT_EQ (e.windowRequests.back(), "request 9999") << "the latest stay";
    EXPECT_GE (e.windowRequests.size(), CallRecord::maxCalls / 2);
    EXPECT_LE (e.windowRequests.capacity(), 2 * CallRecord::maxCalls) << "the storage stays flat too";

    e.showSessionGraphWindow();
    if (auto* graph = e.getSessionGraphPatchEditor())
    {
        for (int i = 0; i < 10000; ++i)
            e.handleSessionGraphChanged();
        EXPECT_LE (graph->calls.size(), CallRecord::maxCalls);
    }
}
} // namespace
