// The editor's expression lane and panel, automation and CC lane panels (main
// and aux) and the device panel: made, and set up at the constructor's lane step.

#include "editor/PluginEditor.h"
#include "editor/EditorViewMakers.h"

#include "devicechain/DevicePanel.h"
#include "lanes/AutomationPanelComponent.h"
#include "lanes/MidiCCLanePanel.h"
#include "pianoroll/PianoRollComponent.h"
#include "vocaledit/ExpressionLaneComponent.h"

namespace EditorViewMakers
{
ExpressionLaneComponent& makeExpressionLane (Owner& owner, ProcessorFacets& p)
{
    return makeInto<ExpressionLaneComponent> (owner, p);
}
ExpressionLanePanel& makeExpressionLanePanel (Owner& owner, ProcessorFacets& p)
{
    return makeInto<ExpressionLanePanel> (owner, p);
}
AutomationPanelComponent& makeAutomationPanel (Owner& owner, ProcessorFacets& p)
{
    return makeInto<AutomationPanelComponent> (owner, p);
}
MidiCCLanePanel& makeCcLanePanel (Owner& owner, ProcessorFacets& p, bool forAuxRoll)
{
    return makeInto<MidiCCLanePanel> (owner, p, forAuxRoll);
}
DevicePanel& makeDevicePanel (Owner& owner, ProcessorFacets& p) { return makeInto<DevicePanel> (owner, p); }
} // namespace EditorViewMakers

void SonvaleEditor::setUpLaneViews()
{
    addChildComponent (expressionLane);
    // The starting size is given here, since resized() hides this lane without setting bounds for
    // it.
    expressionLane.setSize (400, ExpressionLaneComponent::laneHeight);
    addChildComponent (expressionLanePanel);
    addChildComponent (automationPanel);
    // addChildComponent leaves the other views hidden until something shows them, whereas this
    // panel is visible from the start and a layout hides it when it wants no height.
    addAndMakeVisible (ccLanePanel);
    // Each CC panel gets a pointer to its roll's live selection, not a copy, so it sees later
    // changes. The rolls must therefore outlive the panels' use of it, and the main and aux pairs
    // must not be crossed.
    ccLanePanel.selectedNotesSource = &pianoRoll.selectedNoteIds;
    auxCcLanePanel.selectedNotesSource = &auxPianoRoll.selectedNoteIds;
    addChildComponent (auxAutomationPanel);
    addChildComponent (auxCcLanePanel);
    addChildComponent (devicePanel);
}
