#pragma once

// The editor's always-present views, each made into the owner member beside
// its reference and returned for that reference. Made in the area files
// (EditorRollViews.cpp, EditorTimelineViews.cpp, EditorLaneViews.cpp,
// EditorPanelViews.cpp), so the constructor's file needs none of the views' headers.

#include <memory>

namespace juce
{
class Component;
}
class ArrangerViewComponent;
class ArrangerViewport;
class AutomationPanelComponent;
class BeatRulerComponent;
class ChordPanelComponent;
class CircleOfFifthsComponent;
class ClipLaneComponent;
class DevicePanel;
class ExpressionLaneComponent;
class ExpressionLanePanel;
class JIChordPanelComponent;
class MidiCCLanePanel;
class MusicalTypingComponent;
class PianoKeyboardComponent;
class PianoRollComponent;
class ProcessorFacets;
class SettingsMenuComponent;
class StepInputPanel;
class TrackSidebarComponent;
struct SharedTimelineState;

namespace EditorViewMakers
{
using Owner = std::unique_ptr<juce::Component>;

// EditorRollViews.cpp
TrackSidebarComponent& makeTrackSidebar (Owner& owner, ProcessorFacets& p);
PianoKeyboardComponent& makePianoKeyboard (Owner& owner, ProcessorFacets& p);
PianoRollComponent& makePianoRoll (Owner& owner, ProcessorFacets& p);
StepInputPanel& makeStepInputPanel (Owner& owner);
MusicalTypingComponent& makeMusicalTyping (Owner& owner, ProcessorFacets& p);

// EditorTimelineViews.cpp
BeatRulerComponent& makeBeatRuler (Owner& owner);
ArrangerViewport& makeArrangerViewport (Owner& owner);
ArrangerViewComponent& makeArrangerView (Owner& owner, ProcessorFacets& p, SharedTimelineState& timeline);
ClipLaneComponent& makeClipLane (Owner& owner, ProcessorFacets& p, SharedTimelineState& timeline);

// EditorLaneViews.cpp
ExpressionLaneComponent& makeExpressionLane (Owner& owner, ProcessorFacets& p);
ExpressionLanePanel& makeExpressionLanePanel (Owner& owner, ProcessorFacets& p);
AutomationPanelComponent& makeAutomationPanel (Owner& owner, ProcessorFacets& p);
MidiCCLanePanel& makeCcLanePanel (Owner& owner, ProcessorFacets& p, bool forAuxRoll);
DevicePanel& makeDevicePanel (Owner& owner, ProcessorFacets& p);

// EditorPanelViews.cpp
SettingsMenuComponent& makeSettingsMenu (Owner& owner, ProcessorFacets& p);
CircleOfFifthsComponent& makeCircleOfFifths (Owner& owner);
ChordPanelComponent& makeChordPanel (Owner& owner);
JIChordPanelComponent& makeJIChordPanel (Owner& owner);

// Makes a view, hands it to its owner and returns it (for the area files).
template <typename View, typename... Args>
View& makeInto (Owner& owner, Args&&... args)
{
    auto view = std::make_unique<View> (std::forward<Args> (args)...);
    auto& made = *view;
    owner = std::move (view);
    return made;
}
} // namespace EditorViewMakers
