// A visible automation clip takes quantize before the arranger's clips.

#include "EditorClipRig.h"

#include "arranger/ArrangerViewComponent.h"
#include "lanes/MidiCCLanePanel.h"
#include "model/Clip.h"

namespace
{
using namespace editortest;

TEST (EditorArrangerClipActions, AVisibleAutomationClipTakesQuantizeBeforeTheArrangerClips)
{
    EDITOR_NEEDS_DISPLAY();
    ClipRig r;
    auto& e = r.e();
    const int track = r.trackIds (1).front();
    const int clip = r.addClip (track, 1.13f, 2.0f);
    r.select ({ { track, clip } });
    e.arrangerView.snapDivision = 1;
    e.ccLanePanel.setVisible (true);
    ASSERT_TRUE (e.ccLanePanel.makeAutomationClipFromDrag (7, 1.13f, 3.07f, 0.2f, 0.8f));
    if (! e.ccLanePanel.hasSelectedAutomationClip())
        e.ccLanePanel.setSingleAutomationClipSelection (getNextAutomationClipId (r.p()) - 1, 7);
    ASSERT_TRUE (e.ccLanePanel.hasSelectedAutomationClip());
    e.quantizeButton.onClick();
    EXPECT_FLOAT_EQ (r.clip (track, clip).startBeat, 1.13f) << "the automation clip took it";
    // A hidden panel is not asked: the arranger's clip snaps, the roll is never reached.
    e.ccLanePanel.setVisible (false);
    rollCalls (e).clear();
    e.quantizeButton.onClick();
    EXPECT_NEAR (r.clip (track, clip).startBeat, 1.0f, 1.0e-4f);
    EXPECT_EQ (countOf (rollCalls (e), "applyTransform 0"), 0);
}
} // namespace
