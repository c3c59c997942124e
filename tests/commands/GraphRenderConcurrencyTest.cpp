// A rendering thread evaluates the session graph while a client edits it
// through the graph commands: each edit publishes a new plan that the block
// switches to, payloads are replaced rather than edited under a plan that
// still shares them, so under ThreadSanitizer this shows no race.

#include "commands/CommandServer.h"
#include "processor/ProcessorFacets.h"
#include "processor/SessionGraphs.h"
#include "graph/engine/AudioModulation.h"
#include "processor/TrackSettings.h"
#include "processor/Transport.h"
#include "support/BlockRenderThread.h"
#include "support/ScopedTempHome.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
TEST (GraphRenderConcurrency, TheBlockSwitchesToEachNewPlan)
{
    zibrotest::ScopedTempHome home;
    auto processor = createProcessor (ProcessorFlavour::standaloneProgram());
    CommandServer server ("ZibroCommandServer", 0, processor.get());
    auto& audio = processor->getAudioProcessor();
    audio.prepareToPlay (48000.0, 256);
    processor->getTransport().startPreviewTransport (false);

    zibrotest::BlockRenderThread renderer (audio);
    auto run = [&] (const char* method, const juce::String& json) { return juce::JSON::parse (server.dispatch (method, juce::JSON::parse (json))); };

    const auto trackId = juce::String (processor->getTrackSettings().getTracks()[0].id);
    int volume = -1;
    const auto options = run ("graph_sink_target_options", "{}");
    for (const auto& o : *options.getArray())
        if (o["label"].toString() == "Volume" && volume < 0)
            volume = (int) o["index"];
    ASSERT_GE (volume, 0);

    int kept = 0;
    for (int round = 0; round < 30; ++round)
    {
        const auto lfo = run ("graph_create_node", "{\"kind\":\"control.lfo\"}")["nodeId"].toString();
        run ("graph_set_param", "{\"nodeId\":" + lfo + ",\"param\":\"rate\",\"value\":" + juce::String (1 + round % 4) + "}");
        const auto sink = run ("graph_create_routing", "{\"sourceNodeId\":" + lfo + ",\"optionIndex\":" + juce::String (volume) + "}")["sinkId"].toString();
        run ("graph_set_sink", "{\"nodeId\":" + sink + ",\"depth\":0.25}");
        run ("graph_query", "{}");
        renderer.waitForBlocks (2);
        if (round % 2 == 0)
            run ("graph_routing_action", "{\"nodeId\":" + sink + ",\"action\":\"delete\"}");
        else
            ++kept;
        run ("graph_move_node", "{\"nodeId\":" + lfo + ",\"x\":" + juce::String (round) + "}");
    }
    renderer.waitForBlocks (3);
    renderer.stop();

    // The last block ran the last plan: one sink value per routing left.
    const auto* values = processor->getSessionGraphs().getGridModulations();
    ASSERT_NE (values, nullptr);
    EXPECT_EQ ((int) values->size(), kept);
    const auto lane = run ("graph_modulations_for_target", "{\"laneType\":0,\"trackId\":" + trackId + "}");
    EXPECT_EQ ((int) lane["count"], kept);
    processor->getTransport().stopPreviewTransport (false);
    audio.releaseResources();
}
} // namespace
