// Hosted plug-ins in a chain, in process: fixture VST3s of our own with a
// latency, a mono one (whose bus layout refuses stereo) and one whose
// sidechain bus is stereo or mono (four or three inputs); and a sandboxed
// one on the stand-in worker, whose crash the chain fades over.
#include "effects/EffectChain.h"
#include "hosting/ProxyPluginInstance.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
std::unique_ptr<juce::AudioPluginInstance> loadFixture (const juce::String& bundlePath, bool monoSidechain)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundlePath);
    if (found.isEmpty())
        return nullptr;
    juce::String error;
    auto plugin = format.createInstanceFromDescription (*found[0], 48000.0, 256, error);
    if (plugin == nullptr)
        return nullptr;
    configureHostedEffectAudioBuses (*plugin);
    if (monoSidechain && plugin->getBusCount (true) > 1)
        plugin->getBus (true, 1)->setCurrentLayout (juce::AudioChannelSet::mono());
    plugin->prepareToPlay (48000.0, 256);
    return plugin;
}

// A chain holding one fixture; audio of other tracks comes from `sources`.
struct HostedRig
{
    explicit HostedRig (const juce::String& path, bool monoSidechain = false)
    {
        auto plugin = loadFixture (path, monoSidechain);
        if (plugin == nullptr)
            return;
        instance = plugin.get();
        chain.setSampleRate (48000.0f, 256);
        chain.addVST3Effect (std::move (plugin), "fixture", "Fixture", "Zibro Fixtures", {});
    }
    juce::AudioPluginInstance* instance = nullptr;
    AirwindowsEffectChain chain;
    std::vector<float> srcL = std::vector<float> (256), srcR = std::vector<float> (256);
    int asked = 0;
    AirwindowsEffectChain::SidechainSourceFn source = [this] (int id, const float*& a, const float*& b) {
        ++asked;
        if (id != 4)
            return false;
        a = srcL.data();
        b = srcR.data();
        return true;
    };
};

// What the hosted plug-in allocates by itself over `blocks` blocks (JUCE's
// VST3 host and the plug-in's wrapper), measured on a buffer of its width.
std::uint64_t pluginOwnAllocations (juce::AudioPluginInstance& plugin, int blocks)
{
    juce::AudioBuffer<float> buffer (std::max ({ plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels(), 2 }), 256);
    buffer.clear();
    juce::MidiBuffer midi;
    for (int i = 0; i < 4; ++i)
        plugin.processBlock (buffer, midi);
    zibrotest::ScopedAllocationCounter counter;
    for (int i = 0; i < blocks; ++i)
        plugin.processBlock (buffer, midi);
    return counter.allocations();
}

void fill (std::vector<float>& v, float start, float step)
{
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = start + step * (float) i;
}
} // namespace

TEST (HostedChainEffect, LatencyIsReportedAndTheChainAddsNoAllocation)
{
    HostedRig rig (ZIBRO_FIXTURE_ZIBRO_FIXTURE_LATENCY_GAIN_PATH);
    ASSERT_NE (rig.instance, nullptr);
    EXPECT_EQ (rig.instance->getTotalNumInputChannels(), 2);
    EXPECT_EQ (rig.chain.getLatencySamples(), 64);
    std::vector<float> l (256), r (256);
    fill (l, 1.0f, 1.0f);
    fill (r, -1.0f, -1.0f);
    rig.chain.process (l.data(), r.data(), 256, &rig.source);
    EXPECT_EQ (rig.asked, 0); // two inputs: never asks for a sidechain
    EXPECT_FLOAT_EQ (l[63], 0.0f);
    EXPECT_FLOAT_EQ (l[64], 1.0f); // delayed by its latency, on the caller's own buffers
    EXPECT_FLOAT_EQ (r[100], -37.0f);
    rig.chain.getChainEffect (0)->setBypassed (true);
    EXPECT_EQ (rig.chain.getLatencySamples(), 0);
    rig.chain.getChainEffect (0)->setBypassed (false);

    // The chain adds no allocation of its own to what the plug-in makes.
    const auto own = pluginOwnAllocations (*rig.instance, 16);
    for (int i = 0; i < 4; ++i)
        rig.chain.process (l.data(), r.data(), 256, &rig.source);
    zibrotest::ScopedAllocationCounter counter;
    for (int i = 0; i < 16; ++i)
        rig.chain.process (l.data(), r.data(), 256, &rig.source);
    EXPECT_EQ (counter.allocations(), own);
}

TEST (HostedChainEffect, AMonoPluginWorksOnTheCallersLeftChannel)
{
    HostedRig rig (ZIBRO_FIXTURE_ZIBRO_FIXTURE_MONO_PATH);
    ASSERT_NE (rig.instance, nullptr);
    EXPECT_EQ (rig.instance->getTotalNumInputChannels(), 1);
    EXPECT_EQ (rig.instance->getTotalNumOutputChannels(), 1);
    rig.instance->getParameters()[0]->setValueNotifyingHost (0.25f); // gain 0.5
    std::vector<float> l (256, 0.8f), r (256, 0.6f);
    rig.chain.process (l.data(), r.data(), 256, &rig.source);
    EXPECT_FLOAT_EQ (l[17], 0.4f); // JUCE's VST3 host silences the channel the plug-in lacks
}

TEST (HostedChainEffect, SidechainInputsReachTheThirdAndFourthChannels)
{
    struct Case
    {
        bool monoSidechain;
        int inputs;
    };
    // The fixture's sidechain bus is stereo (four inputs) unless switched to mono (three).
    for (const auto& c : { Case { true, 3 }, Case { false, 4 } })
    {
        SCOPED_TRACE (c.inputs);
        HostedRig rig (ZIBRO_FIXTURE_ZIBRO_FIXTURE_SIDECHAIN_PATH, c.monoSidechain);
        ASSERT_NE (rig.instance, nullptr);
        ASSERT_EQ (rig.instance->getTotalNumInputChannels(), c.inputs);
        fill (rig.srcL, 0.0f, 0.001f);
        fill (rig.srcR, 0.5f, 0.0f);
        auto& entry = *rig.chain.getChainEffect (0);

        // Without a source the sidechain channels are silent: the main signal passes.
        std::vector<float> l (256, 0.1f), r (256, 0.2f);
        rig.chain.process (l.data(), r.data(), 256, &rig.source);
        EXPECT_FLOAT_EQ (l[9], 0.1f);
        EXPECT_FLOAT_EQ (r[9], 0.2f);

        entry.sidechainSourceTrackId = 7; // unknown track: silent again
        rig.chain.process (l.data(), r.data(), 256, &rig.source);
        EXPECT_FLOAT_EQ (l[9], 0.1f);

        entry.sidechainSourceTrackId = 4;
        std::fill (l.begin(), l.end(), 0.0f);
        std::fill (r.begin(), r.end(), 0.0f);
        rig.chain.process (l.data(), r.data(), 256, &rig.source);
        // The fixture adds its first sidechain channel to the left output and
        // its last one to the right.
        for (int i : { 0, 10, 255 })
        {
            const float scL = rig.srcL[(size_t) i], scR = rig.srcR[(size_t) i];
            if (c.inputs == 3)
            {
                EXPECT_FLOAT_EQ (l[(size_t) i], 0.5f * scL + 0.5f * scR) << i;
                EXPECT_FLOAT_EQ (r[(size_t) i], 0.5f * scL + 0.5f * scR) << i;
            }
            else
            {
                EXPECT_FLOAT_EQ (l[(size_t) i], scL) << i;
                EXPECT_FLOAT_EQ (r[(size_t) i], scR) << i;
            }
        }

        const auto own = pluginOwnAllocations (*rig.instance, 8);
        for (int i = 0; i < 4; ++i)
            rig.chain.process (l.data(), r.data(), 256, &rig.source);
        zibrotest::ScopedAllocationCounter counter;
        for (int i = 0; i < 8; ++i)
            rig.chain.process (l.data(), r.data(), 256, &rig.source);
        EXPECT_EQ (counter.allocations(), own); // the copy through the scratch buffer allocates nothing
    }
}

// A sandboxed entry whose worker crashes fades to the dry signal over the
// bypass fade, the dry delayed by the plug-in's latency, and fades back in
// once the restarted worker answers: never a step, before or after. The
// stand-in worker halves its input (the gain parameter at 0.25), reports 64
// samples of latency and crashes on its 30th block, once.
TEST (HostedChainEffect, ACrashedSandboxedEntryFadesToTheAlignedDryAndBack)
{
    constexpr int block = 128, latency = 64;
    constexpr double rate = 48000.0;
    constexpr float amplitude = 0.5f;
    const auto marker = juce::File::createTempFile ("crash-once");
    juce::PluginDescription description;
    description.name = "Crashing Gain";
    description.pluginFormatName = "VST3";
    description.numInputChannels = description.numOutputChannels = 2;
    auto proxy = std::make_unique<ProxyPluginInstance> (juce::File (ZIBRO_FAKE_PLUGIN_HOST), "VST3",
                                                        "crash-at=30,latency=" + juce::String (latency)
                                                            + ",once=" + marker.getFullPathName(),
                                                        0, description);
    proxy->prepareToPlay (rate, block);
    ASSERT_TRUE (proxy->isSandboxReady());
    proxy->enqueueParamChange (0, 0.25f);
    auto* sandbox = &proxy->getSandbox();
    const auto* instance = proxy.get();

    AirwindowsEffectChain chain;
    chain.setSampleRate ((float) rate, block);
    AirwindowsEffectChain::Entry entry;
    entry.kind = AirwindowsEffectChain::Kind::hostedPlugin;
    entry.hosted = std::move (proxy);
    chain.addEffect (std::move (entry));
    const int fade = chain.effects[0].getBypassFadeSamples();

    std::vector<float> input, output;
    std::vector<char> workerAnswers, noWorker; // per block
    std::vector<float> l (block), r (block);
    bool crashed = false;
    int blocksBack = 0;
    for (int b = 0; b < 4000 && blocksBack < 40; ++b)
    {
        for (int i = 0; i < block; ++i)
            l[(size_t) i] = r[(size_t) i] = amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0
                                                                           * (double) (b * block + i) / rate);
        input.insert (input.end(), l.begin(), l.end());
        // What the chain reads as the block starts: a worker that stalls for
        // a moment on a loaded machine may answer again by the block's end.
        const bool answeredBefore = instance->isSandboxReady() && sandbox->takesBlocks();
        chain.process (l.data(), r.data(), block, nullptr);
        output.insert (output.end(), l.begin(), l.end());
        const bool answers = sandbox->takesBlocks();
        workerAnswers.push_back (answers ? 1 : 0);
        noWorker.push_back (sandbox->header()->status.load() != pluginhostipc::statusRunning ? 1 : 0);
        crashed = crashed || ! answers;
        blocksBack = crashed && answers && answeredBefore ? blocksBack + 1 : 0;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1); // the loss notice comes here
    }
    marker.deleteFile();
    ASSERT_TRUE (crashed) << "the worker never crashed";
    ASSERT_EQ (blocksBack, 40) << "no worker came back";

    double dryStep = 0.0;
    for (size_t i = 1; i < input.size(); ++i)
        dryStep = std::max (dryStep, (double) std::abs (input[i] - input[i - 1]));
    // The fade moves between a half and a whole sine, one step a sample; the
    // last answered block fades out over one block.
    const double allowed = dryStep + 1.5 * amplitude / fade + amplitude / block + 1e-4;
    for (size_t i = 1; i < output.size(); ++i)
        ASSERT_LE (std::abs (output[i] - output[i - 1]), allowed) << "a step at sample " << i;

    // Settled while no worker runs: the input delayed by the latency, exactly.
    const auto firstDown = (int) (std::find (workerAnswers.begin(), workerAnswers.end(), 0) - workerAnswers.begin());
    int settledDryBlocks = 0;
    int b = firstDown + (fade + block) / block + 1;
    // The loss shows in the worker's status a little after its last answer
    // (later still on a loaded machine): still no answer until then.
    while (b < (int) noWorker.size() && noWorker[(size_t) b] == 0 && workerAnswers[(size_t) b] == 0)
        ++b;
    for (; b < (int) noWorker.size() && noWorker[(size_t) b] != 0; ++b)
    {
        for (int i = 0; i < block; ++i)
        {
            const auto at = (size_t) (b * block + i);
            ASSERT_EQ (output[at], input[at - latency]) << "block " << b << " sample " << i;
        }
        ++settledDryBlocks;
    }
    EXPECT_GT (settledDryBlocks, 0);
    // Back and settled: the plug-in's own output again.
    for (size_t i = output.size() - block; i < output.size(); ++i)
        ASSERT_NEAR (output[i], 0.5f * input[i], 1e-6f) << i;
}
