// The aux roll's wiring: its toggle and drop zone, the project mark the
// toggle sets in either flavour, and the instance it edits in instance mode.

#include "EditorWiringRig.h"

#include "editor/EditorProjectState.h"

#include "score/PianoKeyboardComponent.h"
#include "sidebar/TrackSidebarComponent.h"
#include "support/HostParameters.h"

namespace
{
using namespace editortest;

TEST (EditorRollWiring, AuxToggleAndDrop)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    auto ids = r.trackIds (4);

    // No aux tracks: the toggle does nothing; a drop selects nothing.
    r.clearFlags();
    const bool collapsed = auxRollCollapsed (r.p());
    e.auxToggleButton.onClick();
    EXPECT_EQ (auxRollCollapsed (r.p()), collapsed);
    EXPECT_FALSE (r.allFlags());
    rollFields (e.auxPianoRoll).selectedTrackId = ids[0];
    e.auxDropZone.onTrackDropped();
    EXPECT_EQ (rollFields (e.auxPianoRoll).selectedTrackId, -1);
    EXPECT_EQ (e.auxTrackSidebar.selectedTrackId, -1);
    EXPECT_EQ (e.auxPianoKeyboard.previewChannel, -1);

    moveTrackToAux (r.p(), ids[3]);
    moveTrackToAux (r.p(), ids[2]);
    // The roll's track is not an aux track: the smallest aux id.
    rollFields (e.auxPianoRoll).selectedTrackId = ids[0];
    r.clearFlags();
    e.auxDropZone.onTrackDropped();
    EXPECT_EQ (rollFields (e.auxPianoRoll).selectedTrackId, ids[2]);
    EXPECT_EQ (e.auxTrackSidebar.selectedTrackId, ids[2]);
    EXPECT_EQ (e.auxPianoKeyboard.previewChannel, ids[2]);
    EXPECT_TRUE (r.allFlags());
    // An aux track stays.
    rollFields (e.auxPianoRoll).selectedTrackId = ids[3];
    e.auxDropZone.onTrackDropped();
    EXPECT_EQ (rollFields (e.auxPianoRoll).selectedTrackId, ids[3]);

    // With aux tracks the toggle flips the hidden flag and the aux side follows.
    for (int i = 0; i < 2; ++i)
    {
        const bool wasCollapsed = auxRollCollapsed (r.p());
        r.clearFlags();
        e.auxToggleButton.onClick();
        EXPECT_NE (auxRollCollapsed (r.p()), wasCollapsed);
        EXPECT_EQ (e.auxPianoRollShown, wasCollapsed);
        EXPECT_TRUE (r.allFlags());
    }
}

TEST (EditorRollWiring, AuxToggleMarksTheProjectInEitherFlavour)
{
    EDITOR_NEEDS_DISPLAY();
    for (const bool standalone : { true, false })
    {
        SCOPED_TRACE (standalone ? "standalone" : "plug-in");
        WiringRig r (standalone);
        auto ids = r.trackIds (2);
        moveTrackToAux (r.p(), ids[1]);
        setProjectModified (r.p(), false);
        const float dirtyBefore = standalone ? 0.0f : zibrotest::normalisedParameter (r.p(), "stateDirty");
        r.e().auxToggleButton.onClick();
        if (standalone)
            EXPECT_TRUE (EditorProjectState (r.p()).isProjectModified());
        else
            EXPECT_NEAR (zibrotest::normalisedParameter (r.p(), "stateDirty"), dirtyBefore + 0.0001f, 1.0e-6);
    }
}

TEST (EditorRollWiring, AuxRollEditsTheSelectedInstanceInInstanceMode)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    ProcessorRig other (true);
    auto& e = r.e();
    EXPECT_EQ (editProcessorOf (e.auxPianoRoll), &r.p());
    e.trackSidebar.instanceMode = true;
    EXPECT_EQ (editProcessorOf (e.auxPianoRoll), &r.p()) << "no instance selected";
    e.trackSidebar.selectedInstance = other.p.get();
    EXPECT_EQ (editProcessorOf (e.auxPianoRoll), other.p.get());
    e.trackSidebar.instanceMode = false;
    EXPECT_EQ (editProcessorOf (e.auxPianoRoll), &r.p());
}
} // namespace
