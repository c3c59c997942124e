// A rendering thread plays a tone through the master chain while a client
// edits that chain and a track's through the commands: structure changes
// under the chain's lock, bypass flags, parameter values and sidechain
// sources as atomic words, so under ThreadSanitizer this shows no race. The
// meters, rings and loudness sums the block publishes are read and reset the
// same way.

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
#include <chrono>
#include <cmath>
#include <random>
#include <thread>

namespace
{
// A processor playing a 220 Hz reference tone on a thread of its own.
class RenderingSession
{
public:
    // Prepares the processor, loads the tone and starts the transport before the thread starts, so
    // the first block already has something to play. The atomics have their initial values by
    // then, as members are initialised before this body runs.
    RenderingSession()
    {
        // getSampleRate() and getBlockSize() answer from this call, as they do when a host sets up
        // a plug-in.
        audio.setRateAndBufferSizeDetails (48000.0, 256);
        audio.prepareToPlay (48000.0, 256);
        // Thirty seconds are 1,440,000 samples or 5625 blocks. With at least 1 ms of sleep per
        // block the tone lasts more than 5.6 seconds of test time.
        juce::AudioBuffer<float> tone (2, 48000 * 30);
        for (int k = 0; k < tone.getNumSamples(); ++k)
            for (int c = 0; c < 2; ++c)
                tone.setSample (c, k, 0.3f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * k / 48000.0));
        auto& reference = processor->getMediaPlayback().getReferenceTrack();
        reference.load (std::move (tone), 48000.0, "/tone.wav");
        reference.setVolume (1.0f);
        processor->getTransport().startPreviewTransport (false);
        renderer = std::thread (
            [this]
            {
                // The buffers belong to the thread and are reused for each block, so nothing here
                // is shared with the test.
                juce::AudioBuffer<float> buffer (audio.getTotalNumOutputChannels(), 256);
                juce::MidiBuffer midi;
                while (running.load())
                {
                    buffer.clear();
                    midi.clear();
                    audio.processBlock (buffer, midi);
                    // The separate load and store lose no update, because this thread is the only
                    // writer. Only channel 0 is measured.
                    loudest.store (std::max (loudest.load(), buffer.getMagnitude (0, 0, 256)));
                    blocks.fetch_add (1);
                    // A few times real time, so the tone lasts the test.
                    std::this_thread::sleep_for (std::chrono::milliseconds (1));
                }
            });
    }

    // The thread is joined first, since a block must not run during releaseResources() and
    // destroying a joinable std::thread would end the program.
    ~RenderingSession()
    {
        stop();
        processor->getTransport().stopPreviewTransport (false);
        audio.releaseResources();
    }

    // May be called twice: the tests stop the session themselves, and the destructor's call then
    // finds nothing to join.
    void stop()
    {
        running.store (false);
        if (renderer.joinable())
            renderer.join();
    }

    juce::String run (const char* method, const juce::String& json) { return server.dispatch (method, juce::JSON::parse (json)); }

    // The order of the members matters. The server and the audio reference are initialised from
    // the processor, so it comes before them, and on destruction it outlives both.
    zibrotest::ScopedTempHome home;
    std::unique_ptr<ProcessorFacets> processor = createProcessor (ProcessorFlavour::standaloneProgram());
    CommandServer server { "ZibroCommandServer", 0, processor.get() };
    juce::AudioProcessor& audio = processor->getAudioProcessor();
    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };
    std::atomic<float> loudest { 0.0f };
    std::thread renderer;
};

// Each round sends the same kinds of edit to the master chain and to the chain of track 0 while
// blocks are playing. The replies are ignored; what counts is that the edits and the rendering
// overlap, and that sound came through.
TEST (EffectChainRenderConcurrency, ChainEditsWhileABlockThreadRenders)
{
    RenderingSession session;
    auto run = [&] (const char* method, const juce::String& json) { return session.run (method, json); };
    // A fixed seed gives the same sequence of numbers in each run, though how the edits fall
    // between the blocks still varies.
    std::mt19937 random (7);
    const char* names[] = { "Gain", "Compressor", "Saturation", "Reverb", "StereoWidth" };
    for (int round = 0; round < 60; ++round)
    {
        // The text picks the chain and is spliced into each command, so both levels go through the
        // same handlers.
        for (const juce::String level : { "\"level\":\"master\"", "\"trackId\":0" })
        {
            run ("add_effect", "{" + level + ",\"effectName\":\"" + names[random() % 5] + "\",\"position\":" + juce::String ((int) (random() % 4)) + "}");
            // Drawn without asking for the chain's length, so an index may lie past its end and
            // the handlers have to cope with that.
            const auto index = juce::String ((int) (random() % 3));
            run ("set_effect_param", "{" + level + ",\"effectIndex\":" + index + ",\"paramIndex\":" + juce::String ((int) (random() % 3))
                                         + ",\"value\":" + juce::String ((random() % 1000) / 1000.0) + "}");
            run ("set_effect_bypass", "{" + level + ",\"effectIndex\":" + index + "}");
            run ("set_effect_sidechain", "{" + level + ",\"effectIndex\":" + index + ",\"sourceTrackId\":" + (round % 2 == 0 ? "0" : "-1") + "}");
            run ("move_effect", "{" + level + ",\"fromIndex\":0,\"toIndex\":" + index + "}");
            run ("get_effect_chain", "{" + level + "}");
            // One effect is added per round and level but removed only in rounds 2, 5, up to 59.
            // That is 60 adds against at most 20 removals, so the chain is not empty at the end.
            if (round % 3 == 2)
                run ("remove_effect", "{" + level + ",\"effectIndex\":" + index + "}");
        }
        run ("get_tracks", "{}");
    }
    // With the thread joined, the chain's size can be read below without a block running beside
    // it.
    session.stop();
    EXPECT_GT (session.blocks.load(), 0);
    EXPECT_GT (session.loudest.load(), 0.0f) << "the chains ran on a tone";
    EXPECT_GT (session.processor->getTrackEffectChains().getMasterChain().size(), 0);
}

// Polls the meters, spectrum and loudness for 200 rounds and resets them in between, all while
// blocks are being published. Afterwards the tone's frequency and loudness show that the values
// read were real measurements.
TEST (EffectChainRenderConcurrency, MetersAreReadAndResetWhileABlockThreadRenders)
{
    RenderingSession session;
    // 64 blocks are 16384 samples, about a third of a second, so the first spectrum is read after
    // the tone has been playing.
    while (session.blocks.load() < 64)
        std::this_thread::yield();
    double spectrumPeakHz = 0;
    int blocksAtReset = 0;
    for (int round = 0; round < 200; ++round)
    {
        juce::JSON::parse (session.run ("get_audio_meters", "{}"));
        const auto spectrum = juce::JSON::parse (session.run ("get_spectrum", "{}"));
        juce::JSON::parse (session.run ("get_loudness", "{}"));
        // Resets in rounds 5, 15, up to 195, so reads happen both just after a reset and well
        // after one.
        if (round % 10 == 5)
        {
            session.run ("reset_audio_meters", "{}");
            session.run ("reset_loudness", "{}");
            // Taken after both resets, so the wait below counts only blocks finished since then.
            blocksAtReset = session.blocks.load();
        }
        // Finds the band with the highest level. The result is overwritten in each round, so the
        // check at the end judges the last spectrum.
        int loudestBand = 0;
        for (int b = 1; b < spectrum["bandsDb"].size(); ++b)
            if ((double) spectrum["bandsDb"][b] > (double) spectrum["bandsDb"][loudestBand])
                loudestBand = b;
        spectrumPeakHz = spectrum["bandsHz"][loudestBand];
    }
    // The momentary loudness reads silence until a window (400 ms, 75 blocks)
    // has played since the last reset: on a busy machine the rounds above
    // may end sooner.
    while (session.blocks.load() < blocksAtReset + 150)
        std::this_thread::yield();
    // The 150 blocks waited for are 0.8 seconds, two full windows, so the reading no longer
    // reaches back to the reset.
    const double momentary = juce::JSON::parse (session.run ("get_loudness", "{}"))["momentaryLufs"];
    session.stop();
    // That band runs from about 178 to 224 Hz, and the reply names it by its nominal centre, not
    // by the tone's frequency.
    EXPECT_DOUBLE_EQ (spectrumPeakHz, 200.0) << "220 Hz falls in the 200 Hz third octave";
    EXPECT_GT (momentary, -70.0);
}
} // namespace
