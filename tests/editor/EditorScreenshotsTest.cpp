// Screenshots of the editor (to ZIBRO_EDITOR_SHOTS, else editor-shots in the
// working folder): at the limits, in the split view and at scale two, and
// after a wide sidebar drag and a keyboard zoom.

#include "EditorPaintRig.h"

#include "editor/EditorProjectState.h"

#include "arranger/ArrangerViewComponent.h"
#include "devicechain/DevicePanel.h"
#include "score/PianoKeyboardComponent.h"
#include "sidebar/TrackSidebarComponent.h"

#include "support/MessagePump.h"

namespace
{
using namespace editortest;

TEST (EditorPaint, ScreenshotsAtTheLimitsInTheSplitViewAndAtScaleTwo)
{
    EDITOR_NEEDS_DISPLAY();
    PaintRig r;
    auto& e = *r.editor;
    r.openLibraryProject ("Evening Song");
    EditorProjectState (*r.rig.p).markProjectModified();
    e.followPlayheadMode = true;
    e.heldKeyLabels = { "Ctrl", "Shift", "S" };
    e.heldKeysText = e.heldKeyLabels.joinIntoString (" + ");
    e.devicePanel.panelHeight = 120;
    e.automationPanelShown = true;
    desiredHeightOf (e.ccLanePanel) = 60;

    struct Shot
    {
        const char* name;
        int w, h;
        bool split;
        float scale;
    };
    const Shot shots[] = {
        { "editor-800x500", 800, 500, false, 1.0f },
        { "editor-1400x900", 1400, 900, false, 1.0f },
        { "editor-4000x2800", 4000, 2800, false, 1.0f },
        { "editor-1400x900-split", 1400, 900, true, 1.0f },
        { "editor-1400x900-scale2", 1400, 900, false, 2.0f },
    };
    // The once-per-processor splash would cover the editor.
    for (auto* child : e.getChildren())
        if (child->isAlwaysOnTop())
            child->setVisible (false);
    for (const auto& s : shots)
    {
        SCOPED_TRACE (s.name);
        auto& p = *r.rig.p;
        if (s.split && ! hasAuxTracks (p))
            moveTrackToAux (p, addTrack (p));
        setAuxRollCollapsed (p, ! s.split);
        e.setGuiScale (s.scale);
        e.setSize (s.w, s.h);
        e.resized();
        EXPECT_EQ (e.auxPianoRollShown, s.split);
        shoot (e, s.name, s.scale);
    }
}

// The wiring moves views: the widest sidebar drag, the aux roll toggled on,
// a keyboard zoom of the main roll, then the arranger view with the aux roll hidden.
TEST (EditorPaint, ScreenshotsAfterAWideSidebarDragAndAKeyboardZoom)
{
    EDITOR_NEEDS_DISPLAY();
    PaintRig r;
    auto& e = *r.editor;
    for (auto* child : e.getChildren())
        if (child->isAlwaysOnTop())
            child->setVisible (false);
    e.setSize (1400, 900);
    auto& p = *r.rig.p;
    moveTrackToAux (p, addTrack (p));
    setAuxRollCollapsed (p, true);
    e.syncAuxVisibility();
    e.auxToggleButton.triggerClick();
    zibrotest::pumpPending();
    ASSERT_TRUE (e.auxPianoRollShown);

    e.trackSidebar.onResizeDragStart();
    e.trackSidebar.onResizeDrag (3.0f, 60);
    EXPECT_EQ (e.sidebarWidth, SonvaleEditor::maxSidebarWidth);
    e.pianoKeyboard.onNoteHeightChanged (24.0f, 200, 0);
    shoot (e, "editor-wide-sidebar-zoomed-roll", 1.0f);

    // The aux roll hidden again, so the arranger takes the column.
    e.auxToggleButton.onClick();
    ASSERT_FALSE (e.auxPianoRollShown);
    e.setArrangerViewVisible (true);
    e.handleTrackLayoutChanged();
    EXPECT_EQ (e.arrangerView.laneHeight, (int) (38.0f * 400.0f / 180.0f));
    shoot (e, "editor-wide-sidebar-arranger", 1.0f);
}
} // namespace
