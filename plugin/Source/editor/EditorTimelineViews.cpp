// The editor's beat ruler, arranger (with its viewport) and clip lane: made,
// and set up at the constructor's timeline steps.

#include "editor/PluginEditor.h"
#include "editor/EditorViewMakers.h"

#include "arranger/ArrangerViewComponent.h"
#include "arranger/BeatRulerComponent.h"
#include "arranger/ClipLaneComponent.h"

namespace EditorViewMakers
{
BeatRulerComponent& makeBeatRuler (Owner& owner) { return makeInto<BeatRulerComponent> (owner); }
ArrangerViewport& makeArrangerViewport (Owner& owner) { return makeInto<ArrangerViewport> (owner); }
ArrangerViewComponent& makeArrangerView (Owner& owner, ProcessorFacets& p, SharedTimelineState& timeline)
{
    return makeInto<ArrangerViewComponent> (owner, p, timeline);
}
ClipLaneComponent& makeClipLane (Owner& owner, ProcessorFacets& p, SharedTimelineState& timeline)
{
    return makeInto<ClipLaneComponent> (owner, p, timeline);
}
} // namespace EditorViewMakers

void SonvaleEditor::setUpTimelineViews()
{
    addChildComponent (arrangerViewport);
    arrangerViewport.setViewedComponent (&arrangerView, false);
    arrangerViewport.setScrollBarsShown (true, true, true, true);
    arrangerViewport.setScrollBarThickness (12);
    arrangerViewport.setSingleStepSizes (20, 20);
    clipLane.setOpaque (true);
    clipLane.setWantsKeyboardFocus (true);
    addChildComponent (clipLane);
}

void SonvaleEditor::setUpBeatRuler()
{
    // The track rows' scale the roll step gives the sidebars.
    arrangerView.laneHeight = arrangerLaneHeightFor ((float) sidebarWidth / 180.0f);

    beatRuler.setProcessor (&processor);
    beatRuler.setWantsKeyboardFocus (true);
    beatRuler.beatWidth = sharedTimeline.beatWidth;
    addAndMakeVisible (beatRuler);
}
