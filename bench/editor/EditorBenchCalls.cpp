// The stand-ins' call records, emptied for the editor bench (EditorBenchRig.h).

#include "EditorBenchRig.h"

#include "arranger/ArrangerViewComponent.h"
#include "editor/PluginEditor.h"
#include "lanes/AutomationPanelComponent.h"
#include "lanes/MidiCCLanePanel.h"
#include "pianoroll/PianoRollComponent.h"
#include "sidebar/TrackSidebarComponent.h"

// Clears each component's call record through a pointer to it, so the editor's own records are
// emptied rather than copies. The nine addresses share one type, which the braced list needs for
// auto.
void forgetCalls (SonvaleEditor& e)
{
    for (auto* calls : { &e.pianoRoll.calls, &e.auxPianoRoll.calls, &e.trackSidebar.calls, &e.auxTrackSidebar.calls,
                         &e.arrangerView.calls, &e.ccLanePanel.calls, &e.auxCcLanePanel.calls,
                         &e.automationPanel.calls, &e.auxAutomationPanel.calls })
        calls->clear();
}

