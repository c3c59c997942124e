#pragma once

// What the automation panel tests share.

#include "LanesRig.h"

#include "effects/EffectChain.h"
#include "lanes/AutomationPanelComponent.h"
#include "model/Track.h"
#include "processor/DirtyMarks.h"
#include "processor/PluginHosting.h"
#include "processor/TrackEffectChains.h"
#include "processor/Transport.h"
#include "processor/VocalTracks.h"
#include "support/NullProcessor.h"
#include "support/ParamPlugin.h"
#include "vocal/ExpressionCurves.h"
#include "vocal/VocalCurveStores.h"
#include "vocal/pipelines/DiffSingerSidecar.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>

namespace automationpaneltest
{
// A client whose one voice has three speakers, two of them named.
struct FakeDiffSinger final : DiffSingerSidecar
{
    std::vector<DiffSinger::VoicebankInfo> getInstalledVoices() const override
    {
        return { { "Other", "/voices/other", { "solo" } }, { "Choir", "/voices/choir_v2", { "sop", "alt", "ten" } } };
    }
    ModelCapabilities getModelCapabilities() override
    {
        ModelCapabilities c;
        c.speakerDisplayNames = { { "sop", "Soprano" }, { "alt", "" } };
        return c;
    }
};

struct PanelRig
{
    zibrotest::ScopedTempHome home;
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
        for (int i = 0; i < panel->laneSelector.getNumItems(); ++i)
            if (panel->laneSelector.getItemText (i) == text)
                return panel->laneSelector.setSelectedId (panel->laneSelector.getItemId (i), juce::sendNotificationSync);
        FAIL() << "no item " << text;
    }

    Automation::AutomationLane& lane() { return panel->getActiveLane(); }

    // Local y of a lane value.
    static int yFor (float value) { return 22 + (int) std::lround (100.0f * (1.0f - value)); }
};

const juce::StringArray fixedItems { "Volume", "Pan", "Mod Wheel (CC1)", "Expression (CC11)", "Sustain (CC64)",
                                     "Cutoff (CC74)", "Resonance (CC71)" };
} // namespace automationpaneltest
