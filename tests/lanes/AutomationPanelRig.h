/*
 * Builds a standalone processor with two tracks and an automation panel showing the first, with
 * the window bounds and the pointer warps replaced by lambdas that tests control. The constructor
 * fills the selector once, so a test that changes a track or currentTrackId afterwards has to call
 * populateLaneSelector() again before texts() and select() can see the new items.
 */
#pragma once

// What the automation panel tests share.

#include "AutomationPanelSetups.h"
#include "LanesRig.h"

#include "lanes/AutomationPanelComponent.h"
#include "model/Track.h"

#include <cmath>

namespace automationpaneltest
{
struct PanelRig
{
    zibrotest::ScopedTempHome home;
    // Destruction runs in reverse: the panel goes before the processor it refers to, and the
    // processor before the temporary home.
    std::unique_ptr<ProcessorFacets> p = createProcessor (ProcessorFlavour::standaloneProgram());
    std::unique_ptr<AutomationPanelComponent> panel;
    std::vector<juce::Point<float>> warps;

    PanelRig()
    {
        p->getTrackSettings().initializeTracks (2);
        panel = std::make_unique<AutomationPanelComponent> (*p);
        panel->setSize (800, 122); // a 100 px lane under the 22 px header
        panel->windowScreenBounds = [] { return juce::Rectangle<int> (0, 0, 1000, 600); };
        panel->moveMouseTo = [this] (juce::Point<float> at) { warps.push_back (at); };
        panel->currentTrackId = id (0);
        panel->populateLaneSelector();
    }

    int id (int position) const { return p->getTrackSettings().getTracks()[(std::size_t) position].id; }

    juce::StringArray texts() const
    {
        juce::StringArray out;
        for (int i = 0; i < panel->laneSelector.getNumItems(); ++i)
            out.add (panel->laneSelector.getItemText (i));
        return out;
    }

    void select (const juce::String& text)
    {
        // The match returns from inside the loop, so FAIL() is reached only when no item has the
        // text. The synchronous notification means the panel has already switched lanes on return.
        for (int i = 0; i < panel->laneSelector.getNumItems(); ++i)
            if (panel->laneSelector.getItemText (i) == text)
                return panel->laneSelector.setSelectedId (panel->laneSelector.getItemId (i), juce::sendNotificationSync);
        FAIL() << "no item " << text;
    }

    Automation::AutomationLane& lane() { return panel->getActiveLane(); }

    // Local y of a lane value.
    static int yFor (float value) { return 22 + (int) std::lround (100.0f * (1.0f - value)); }
};

} // namespace automationpaneltest
