// A rendering thread plays the session, reading the controller lanes and the
// notes' bend curves, while a client replaces 100,000 controller points and
// rewrites bends through the commands: the lanes change only by copies and
// swaps under their spin lock and the curves only under the note lock, so
// under ThreadSanitizer this shows no race and nothing deadlocks.

#include "commands/CommandServer.h"
#include "processor/ProcessorFacets.h"
#include "processor/Transport.h"
#include "support/BlockRenderThread.h"
#include "support/ScopedTempHome.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
juce::var manyPoints (int count, float offset)
{
    juce::Array<juce::var> points;
    points.ensureStorageAllocated (count);
    for (int i = 0; i < count; ++i)
    {
        auto* point = new juce::DynamicObject();
        point->setProperty ("beat", i * 0.002 + offset);
        point->setProperty ("value", (i % 128) / 127.0);
        points.add (point);
    }
    return points;
}

TEST (AutomationRenderConcurrency, ControllerAndBendEditsWhileABlockThreadRenders)
{
    zibrotest::ScopedTempHome home;
    auto processor = createProcessor (ProcessorFlavour::standaloneProgram());
    CommandServer server ("ZibroCommandServer", 0, processor.get());
    auto run = [&] (const char* method, const juce::var& params) { return server.dispatch (method, params); };
    auto parsed = [&] (const char* method, const juce::String& json) { return juce::JSON::parse (run (method, juce::JSON::parse (json))); };

    std::vector<int> ids;
    for (int i = 0; i < 8; ++i)
        ids.push_back ((int) parsed ("create_note", "{\"midiNote\":" + juce::String (60 + i) + ",\"startBeat\":"
                                                        + juce::String (i * 0.25) + ",\"lengthBeats\":4}")["noteId"]);

    auto& audio = processor->getAudioProcessor();
    audio.prepareToPlay (48000.0, 256);
    processor->getTransport().startPreviewTransport (false);
    zibrotest::BlockRenderThread renderer (audio);

    for (int round = 0; round < 3; ++round)
    {
        for (const int cc : { 74, 74, 1 })
        {
            auto* params = new juce::DynamicObject();
            params->setProperty ("trackId", 0);
            params->setProperty ("ccNumber", cc);
            params->setProperty ("points", manyPoints (100000, (float) round * 0.0001f));
            const auto reply = juce::JSON::parse (run ("set_cc_automation", juce::var (params)));
            EXPECT_EQ ((int) reply["pointCount"], 100000) << juce::JSON::toString (reply);
        }
        parsed ("set_cc_automation", "{\"ccNumber\":7,\"beat\":" + juce::String (round) + ",\"value\":0.3}");
        run ("get_cc_automation", juce::JSON::parse ("{\"ccNumber\":74}"));
        parsed ("clear_cc_automation", "{\"ccNumber\":7}");
        // The bend edits take undo snapshots, which write every lane: the big
        // ones go first.
        parsed ("clear_cc_automation", "{}");
        for (const int id : ids)
        {
            const auto note = "{\"noteId\":" + juce::String (id);
            parsed ("set_pitch_bend", note + ",\"points\":[{\"position\":0,\"semitones\":0},{\"position\":1,\"semitones\":"
                                          + juce::String (round + 1) + "}]}");
            parsed ("apply_vibrato", note + ",\"depthCents\":80}");
            parsed ("set_pitch_bend", note + ",\"position\":0.5,\"semitones\":-1}");
        }
    }
    parsed ("clear_pitch_bend", "{\"noteId\":" + juce::String (ids[0]) + "}");

    renderer.stop();
    processor->getTransport().stopPreviewTransport (false);
    audio.releaseResources();
    EXPECT_GT (renderer.blocks(), 0);
}
} // namespace
