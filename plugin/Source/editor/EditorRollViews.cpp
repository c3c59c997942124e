// The editor's track sidebars, keyboards and piano rolls (main and aux), the
// step input panel and the musical typing view: made, and set up at the
// constructor's roll steps.

#include "editor/PluginEditor.h"
#include "editor/EditorViewMakers.h"

#include "pianoroll/PianoRollComponent.h"
#include "score/PianoKeyboardComponent.h"
#include "sidebar/TrackSidebarComponent.h"

namespace EditorViewMakers
{
// Like the makers below, this hands back a reference rather than a pointer, so a caller gets a
// view it can use at once without a null check.
TrackSidebarComponent& makeTrackSidebar (Owner& owner, ProcessorFacets& p)
{
    return makeInto<TrackSidebarComponent> (owner, p);
}
PianoKeyboardComponent& makePianoKeyboard (Owner& owner, ProcessorFacets& p)
{
    return makeInto<PianoKeyboardComponent> (owner, p);
}
PianoRollComponent& makePianoRoll (Owner& owner, ProcessorFacets& p) { return makeInto<PianoRollComponent> (owner, p); }
StepInputPanel& makeStepInputPanel (Owner& owner) { return makeInto<StepInputPanel> (owner); }
MusicalTypingComponent& makeMusicalTyping (Owner& owner, ProcessorFacets& p)
{
    return makeInto<MusicalTypingComponent> (owner, p);
}
} // namespace EditorViewMakers

namespace
{
// The vertical bar is always on and the caller chooses the horizontal one: the rolls ask for both
// because they also scroll along time, the sidebars for the vertical one alone.
void setUpViewport (juce::Viewport& viewport, bool horizontal, int thickness)
{
    viewport.setScrollBarsShown (true, horizontal);
    viewport.setScrollBarThickness (thickness);
}
} // namespace

void SonvaleEditor::setUpRollViews()
{
    // False tells the viewport not to delete the sidebar when its content is replaced or it is
    // destroyed, since the editor goes on using the sidebar directly.
    trackSidebarViewport.setViewedComponent (&trackSidebar, false);
    setUpViewport (trackSidebarViewport, false, 8);
    addAndMakeVisible (trackSidebarViewport);
    // Added as a hidden child, so it stays unseen until something makes it visible.
    addChildComponent (pianoKeyboard);

    // Both rolls point at one timeline, but pixelsPerBeat is a copy of its beatWidth. Code that
    // changes beatWidth later has to write the copies again, as applyAuxZoom does.
    for (auto* roll : { &pianoRoll, &auxPianoRoll })
    {
        roll->sharedTimeline = &sharedTimeline;
        roll->pixelsPerBeat = sharedTimeline.beatWidth;
    }
}

void SonvaleEditor::setUpRollViewports()
{
    // The rows are at scale 1 when the sidebar is 180 wide; a width of 270 gives 1.5. Both
    // sidebars take the same scale.
    trackSidebar.rowScale = auxTrackSidebar.rowScale = (float) sidebarWidth / 180.0f;
    // The viewport takes its scroll range from the content's bounds, so the roll is sized before
    // it is handed over.
    pianoRoll.updateSize();
    pianoRollViewport.setViewedComponent (&pianoRoll, false);
    setUpViewport (pianoRollViewport, true, 12);
    addAndMakeVisible (pianoRollViewport);

    auxTrackSidebar.isAuxSidebar = true;
    auxTrackSidebarViewport.setViewedComponent (&auxTrackSidebar, false);
    setUpViewport (auxTrackSidebarViewport, false, 8);
    // The aux views join hidden, unlike the main roll's viewport; syncAuxVisibility is run when
    // the aux area is toggled.
    addChildComponent (auxTrackSidebarViewport);
    // The zone takes mouse clicks itself, while its child components get none.
    auxDropZone.setInterceptsMouseClicks (true, false);
    addChildComponent (auxDropZone);
    addChildComponent (auxPianoKeyboard);
    auxPianoRoll.showAuxTracks = true;
    auxPianoRoll.useLocalTrackSelection = true;
    auxPianoRoll.updateSize();
    auxPianoRollViewport.setViewedComponent (&auxPianoRoll, false);
    setUpViewport (auxPianoRollViewport, true, 12);
    addChildComponent (auxPianoRollViewport);
    addChildComponent (auxToggleButton);
    addAndMakeVisible (hintBar);
}

void SonvaleEditor::attachRollsToBeatRuler()
{
    pianoRoll.setBeatRuler (&beatRuler);
    auxPianoRoll.setBeatRuler (&beatRuler);
}
