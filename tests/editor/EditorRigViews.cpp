// The rigs' reads and writes of the arranger, the lane panel and the circle
// of fifths, compiled once: a test that only selects clips, draws an
// automation clip or switches the circle's layout need not parse those views.

#include "EditorRig.h"

#include "arranger/ArrangerViewComponent.h"
#include "arranger/ClipLaneComponent.h"
#include "chordpanel/ChordPanelComponent.h"
#include "chordpanel/CircleOfFifthsComponent.h"
#include "instrumentbrowser/BrowserContainer.h"
#include "instrumentbrowser/BrowserOverlay.h"
#include "instrumentbrowser/InstrumentBrowser.h"
#include "lanes/MidiCCLanePanel.h"
#include "processor/TrackInstruments.h"
#include "sampler/registry/SoundfontRegistry.h"

namespace editortest
{
void setArrangerSelection (SonvaleEditor& editor, const std::vector<std::pair<int, int>>& clips)
{
    // Replaces the earlier selection instead of adding to it; an empty list clears it.
    editor.arrangerView.selection.assign (clips.begin(), clips.end());
}

juce::Component& arrangerComponent (SonvaleEditor& editor) { return editor.arrangerView; }

juce::Component& arrangerViewportComponent (SonvaleEditor& editor) { return editor.arrangerViewport; }

juce::Component& clipLaneComponent (SonvaleEditor& editor) { return editor.clipLane; }

int slipTrimMode() { return ArrangerViewComponent::slip; }

// Makes the clip through the panel's own drag handling, then makes sure it is the selected one, so
// callers can go straight to testing actions on a selection.
bool drawSelectedAutomationClip (SonvaleEditor& editor, ProcessorFacets& p)
{
    editor.ccLanePanel.setVisible (true);
    if (! editor.ccLanePanel.makeAutomationClipFromDrag (7, 1.0f, 3.0f, 0.2f, 0.8f))
        return false;
    // If the drag left nothing selected, the new clip is picked by id. It took the last id handed
    // out, one below the next: if the next id is 5, clip 4 in lane 7 is selected.
    if (! editor.ccLanePanel.hasSelectedAutomationClip())
        editor.ccLanePanel.setSingleAutomationClipSelection (getNextAutomationClipId (p) - 1, 7);
    return true;
}

// A copy of the marks at this moment, filled in the order LoopMarks declares them; call again
// after the loop changes.
LoopMarks laneLoopOf (MidiCCLanePanel& panel) { return { panel.loopShown, panel.loopStart, panel.loopEnd }; }

namespace
{
// Looks the browser up afresh on each call, so no helper holds a pointer to one that has since
// closed. Null means no overlay is open or it has no content.
InstrumentBrowser::BrowserContainer* browserOver (SonvaleEditor& editor)
{
    auto* overlay = InstrumentBrowser::findOpen (&editor);
    return overlay != nullptr ? overlay->getBrowserContent() : nullptr;
}
} // namespace

bool instrumentBrowserOpen (SonvaleEditor& editor) { return browserOver (editor) != nullptr; }

// Gives -1 both without a browser and with one that has no target track; instrumentBrowserOpen
// tells the two apart.
int instrumentBrowserTrack (SonvaleEditor& editor)
{
    auto* c = browserOver (editor);
    return c != nullptr && c->hasTrack ? c->trackId : -1;
}

juce::String instrumentBrowserSelection (SonvaleEditor& editor)
{
    auto* c = browserOver (editor);
    return c != nullptr ? c->selectedId : juce::String();
}

// Does nothing when no browser is open, so check instrumentBrowserOpen first if the test relies on
// the write.
void setInstrumentBrowserSelection (SonvaleEditor& editor, const juce::String& id)
{
    if (auto* c = browserOver (editor))
        c->selectedId = id;
}

void notifySoundfontRegistryChanged (ProcessorFacets& p)
{
    p.getTrackInstruments().getSoundfontRegistry().notifySoundfontRegistryChanged();
}

// Sets the mode field alone, 1 for three rings and 0 otherwise; no repaint is requested here.
void setCircleThreeRingLayout (SonvaleEditor& editor, bool threeRings) { editor.circleOfFifths.layoutMode = threeRings ? 1 : 0; }
} // namespace editortest
