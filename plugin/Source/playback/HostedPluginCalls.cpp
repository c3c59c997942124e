// What the render does to a hosted plug-in instance: its channel counts and
// block, and automation onto its parameters. Apart from the rest of the
// render, as only this needs the processors module.

#include "playback/HostedPluginCalls.h"

#include "playback/RenderAutomation.h"

#include "recording/AutomationPlaybackScope.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace Playback
{
// JUCE's total adds up the channels of the enabled buses, so a sidechain input counts here as well
// as the main one.
int hostedInputChannels (juce::AudioPluginInstance& instance) noexcept { return instance.getTotalNumInputChannels(); }
int hostedOutputChannels (juce::AudioPluginInstance& instance) noexcept { return instance.getTotalNumOutputChannels(); }

void processHosted (juce::AudioPluginInstance& instance, juce::AudioBuffer<float>& audio, juce::MidiBuffer& midi)
{
    // JUCE processes in place: audio carries the input on entry and the output on return, so it
    // needs room for the larger of the two channel counts.
    instance.processBlock (audio, midi);
}
} // namespace Playback

namespace AutomationEval
{
void setHostedPluginParameter (juce::AudioPluginInstance& instance, int param, float value) noexcept
{
    const auto& params = instance.getParameters();
    // An index outside this instance's parameter list is ignored, negative ones included.
    if (param < 0 || param >= params.size())
        return;
    if (auto* p = params[param])
    {
        // The scope stays open across the set call, as JUCE tells parameter listeners
        // synchronously from inside it.
        const zibro::recording::AutomationPlaybackScope playing;
        p->setValueNotifyingHost (value);
    }
}

void applyHostedInstrumentAutomation (juce::AudioPluginInstance& instance, int trackId, float beat,
                                      const Automation::AutomationStore& store,
                                      const Playback::RenderContext& processor) noexcept
{
    const auto& params = instance.getParameters();
    // One scope covers the whole loop, so each parameter set below happens inside it.
    const zibro::recording::AutomationPlaybackScope playing;
    for (const auto& lane : store.lanes)
    {
        const auto& id = lane.laneId;
        if (id.type != pluginParameter || id.trackId != trackId || id.effectIndex != -1 || lane.points.empty()
            || id.subParam < 0 || id.subParam >= params.size())
            continue;
        // A negative result means the lane has nothing to apply at this beat, and the parameter
        // keeps its value.
        const float v = getEffectiveAutomationLaneValueAtBeat (processor, &lane, id, beat);
        if (v >= 0.0f)
            if (auto* p = params[id.subParam])
                p->setValueNotifyingHost (v);
    }
}
} // namespace AutomationEval
