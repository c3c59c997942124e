// A rendering thread plays a tone through the master chain while a client
// edits that chain and a track's through the commands: structure changes
// under the chain's lock, bypass flags, parameter values and sidechain
// sources as atomic words, so under ThreadSanitizer this shows no race.

#include "analysis/ReferenceAudioTrack.h"
#include "commands/CommandServer.h"
#include "effects/EffectChain.h"
#include "processor/MediaPlayback.h"
#include "processor/ProcessorFacets.h"
#include "processor/TrackEffectChains.h"
#include "processor/Transport.h"
#include "support/ScopedTempHome.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <thread>

namespace
{
TEST (EffectChainRenderConcurrency, ChainEditsWhileABlockThreadRenders)
{
    zibrotest::ScopedTempHome home;
    auto processor = createProcessor (ProcessorFlavour::standaloneProgram());
    CommandServer server ("ZibroCommandServer", 0, processor.get());
    auto& audio = processor->getAudioProcessor();
    audio.setRateAndBufferSizeDetails (48000.0, 256);
    audio.prepareToPlay (48000.0, 256);

    juce::AudioBuffer<float> tone (2, 48000 * 30);
    for (int k = 0; k < tone.getNumSamples(); ++k)
        for (int c = 0; c < 2; ++c)
            tone.setSample (c, k, 0.3f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * k / 48000.0));
    auto& reference = processor->getMediaPlayback().getReferenceTrack();
    reference.load (std::move (tone), 48000.0, "/tone.wav");
    reference.setVolume (1.0f);
    processor->getTransport().startPreviewTransport (false);

    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };
    std::atomic<float> loudest { 0.0f };
    std::thread renderer (
        [&]
        {
            juce::AudioBuffer<float> buffer (audio.getTotalNumOutputChannels(), 256);
            juce::MidiBuffer midi;
            while (running.load())
            {
                buffer.clear();
                midi.clear();
                audio.processBlock (buffer, midi);
                loudest.store (std::max (loudest.load(), buffer.getMagnitude (0, 0, 256)));
                blocks.fetch_add (1);
            }
        });

    auto run = [&] (const char* method, const juce::String& json) { return server.dispatch (method, juce::JSON::parse (json)); };
    std::mt19937 random (7);
    const char* names[] = { "Gain", "Compressor", "Saturation", "Reverb", "StereoWidth" };
    for (int round = 0; round < 60; ++round)
    {
        for (const juce::String level : { "\"level\":\"master\"", "\"trackId\":0" })
        {
            run ("add_effect", "{" + level + ",\"effectName\":\"" + names[random() % 5] + "\",\"position\":" + juce::String ((int) (random() % 4)) + "}");
            const auto index = juce::String ((int) (random() % 3));
            run ("set_effect_param", "{" + level + ",\"effectIndex\":" + index + ",\"paramIndex\":" + juce::String ((int) (random() % 3))
                                         + ",\"value\":" + juce::String ((random() % 1000) / 1000.0) + "}");
            run ("set_effect_bypass", "{" + level + ",\"effectIndex\":" + index + "}");
            run ("set_effect_sidechain", "{" + level + ",\"effectIndex\":" + index + ",\"sourceTrackId\":" + (round % 2 == 0 ? "0" : "-1") + "}");
            run ("move_effect", "{" + level + ",\"fromIndex\":0,\"toIndex\":" + index + "}");
            run ("get_effect_chain", "{" + level + "}");
            if (round % 3 == 2)
                run ("remove_effect", "{" + level + ",\"effectIndex\":" + index + "}");
        }
        run ("get_tracks", "{}");
    }
    running.store (false);
    renderer.join();
    processor->getTransport().stopPreviewTransport (false);
    audio.releaseResources();
    EXPECT_GT (blocks.load(), 0);
    EXPECT_GT (loudest.load(), 0.0f) << "the chains ran on a tone";
    EXPECT_GT (processor->getTrackEffectChains().getMasterChain().size(), 0);
}
} // namespace
