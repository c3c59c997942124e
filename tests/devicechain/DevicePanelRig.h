#pragma once

// A real processor in a temporary home with a device panel over it, inside a
// parent standing for the editor, and plug-ins of the tests' own whose
// parameters are plain, boolean or stepped and whose names are long.

#include "devicechain/DevicePanel.h"
#include "effects/EffectChain.h"
#include "model/Track.h"
#include "processor/ProcessorFacets.h"
#include "processor/TrackEffectChains.h"
#include "processor/TrackInstruments.h"
#include "processor/TrackList.h"
#include "processor/TrackSettings.h"

#include "support/MessagePump.h"
#include "support/NullProcessor.h"
#include "support/ScopedTempHome.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <memory>

namespace devicepaneltest
{
struct Param final : juce::AudioPluginInstance::HostedParameter
{
    enum class Kind
    {
        plain,
        boolean,
        stepped
    };
    Param (juce::String n, Kind k = Kind::plain, int s = 0) : name (std::move (n)), kind (k), steps (s) {}
    float getValue() const override { return value; }
    // Stores the value as it comes, neither clamped nor snapped, so a test reads exactly what was
    // written.
    void setValue (float v) override { value = v; }
    float getDefaultValue() const override { return 0.0f; }
    juce::String getName (int maximum) const override { return name.substring (0, maximum); }
    juce::String getLabel() const override { return {}; }
    float getValueForText (const juce::String& text) const override { return text.getFloatValue(); }
    juce::String getParameterID() const override { return name; }
    bool isBoolean() const override { return kind == Kind::boolean; }
    bool isDiscrete() const override { return kind != Kind::plain; }
    // A boolean has 2 steps whatever `steps` holds; a plain parameter gives the huge count JUCE
    // uses for continuous ones.
    int getNumSteps() const override { return kind == Kind::stepped ? steps : kind == Kind::boolean ? 2 : 0x7fffffff; }
    juce::String name;
    Kind kind;
    int steps;
    float value = 0.0f;
};

class Plugin final : public zibrotest::NullProcessor<juce::AudioPluginInstance>
{
public:
    Plugin() = default;
    explicit Plugin (int plainCount)
    {
        for (int i = 0; i < plainCount; ++i)
            add (std::make_unique<Param> ("p" + juce::String (i)));
    }
    Param& add (std::unique_ptr<Param> p)
    {
        // Taken before the move, which leaves `p` empty; the plug-in owns the parameter from then
        // on.
        auto& ref = *p;
        addHostedParameter (std::move (p));
        return ref;
    }
    void fillInPluginDescription (juce::PluginDescription& d) const override { d.name = "Params"; }
};

struct Rig
{
    Rig() : processor (createProcessor (ProcessorFlavour::standaloneProgram()))
    {
        auto& tracks = processor->getTrackSettings();
        while (processor->getTrackList().getNumTracks() < 2)
            tracks.addTrack (false);
        // Set before the panel exists, so -1 is the first selection it meets.
        tracks.setSelectedTrackId (-1);
        panel = std::make_unique<DevicePanel> (*processor);
        parent.setSize (1200, 400);
        parent.addAndMakeVisible (*panel);
        panel->setBounds (0, 300, 1200, 100);
    }
    ~Rig()
    {
        // The panel refers to the processor, so it goes first; messages it left pending then run
        // while the processor still lives.
        panel.reset();
        zibrotest::pumpPending();
    }

    ProcessorFacets& p() { return *processor; }
    int trackId (int position) const { return processor->getTrackList().getTracks()[(size_t) position].id; }
    AirwindowsEffectChain& chainOf (int id) { return *processor->getTrackEffectChains().getEffectChain (id); }
    // The panel shows the channel on its next tick.
    void select (int id)
    {
        processor->getTrackSettings().setSelectedTrackId (id);
        panel->timerCallback();
    }
    // A hosted entry holding a plug-in of the test's own.
    Plugin& addHosted (AirwindowsEffectChain& chain, std::unique_ptr<Plugin> plugin, const juce::String& name = "Fake")
    {
        auto& ref = *plugin;
        chain.insertVST3Effect (chain.size(), std::move (plugin), "id-" + name, name, "Maker");
        return ref;
    }

    // Declared first, so it is in place before the processor is created and outlives it.
    zibrotest::ScopedTempHome home;
    std::unique_ptr<ProcessorFacets> processor;
    juce::Component parent;
    std::unique_ptr<DevicePanel> panel;
};
} // namespace devicepaneltest
