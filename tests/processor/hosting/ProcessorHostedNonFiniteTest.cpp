// A hosted instrument that gives a NaN or an infinity: the block is silenced
// before it reaches the track's effects and the mix, the slot is muted and
// says why, and a restart lets it play again from a reset (in process) or in
// a new worker (sandboxed: the stand-in worker). A node-graph instrument
// whose hosted node gives one is muted until its patch starts again.
#include "processor/PluginHosting.h"
#include "processor/SessionGraphs.h"
#include "processor/TrackSettings.h"
#include "HostingTestRig.h"

#include "graph/GraphDoc.h"
#include "hosting/HostedPluginBackend.h"
#include "hosting/ProxyPluginInstance.h"
#include "model/Track.h"
#include "support/NullProcessor.h"
#include "support/ScopedTempHome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace hostingtest;

namespace
{
using Phase = PluginHosting::HostedSlotStatus::Phase;

constexpr int blockSize = 128;

// A steady 0.25 on both sides; on its block `blowAt` (0-based) one sample
// is `bad` instead.
class BlowingInstrument final : public zibrotest::NullProcessor<juce::AudioPluginInstance>
{
public:
    BlowingInstrument (float badValue, int blowAtBlock)
        : NullProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
          bad (badValue), blowAt (blowAtBlock)
    {
    }
    void fillInPluginDescription (juce::PluginDescription& d) const override
    {
        d.name = "Blower";
        d.pluginFormatName = "VST3";
        d.isInstrument = true;
    }
    const juce::String getName() const override { return "Blower"; }
    bool acceptsMidi() const override { return true; }
    void reset() override { ++resets; }
    void processBlock (juce::AudioBuffer<float>& audio, juce::MidiBuffer&) override
    {
        for (int k = 0; k < audio.getNumChannels(); ++k)
            juce::FloatVectorOperations::fill (audio.getWritePointer (k), 0.25f, audio.getNumSamples());
        if (blocks++ == blowAt)
            audio.setSample (1, 17, bad);
    }

    const float bad;
    const int blowAt;
    int blocks = 0;
    int resets = 0;
};

// A known plug-in the stand-in worker plays; its "file" is the worker's switches.
juce::PluginDescription standIn (const juce::String& switches)
{
    juce::PluginDescription d;
    d.name = "Stand-in";
    d.pluginFormatName = "VST3";
    d.fileOrIdentifier = switches;
    d.uniqueId = d.deprecatedUid = switches.hashCode();
    d.numInputChannels = d.numOutputChannels = 2;
    d.isInstrument = true;
    return d;
}

float peakOf (const juce::AudioBuffer<float>& buffer)
{
    return std::max (buffer.getMagnitude (0, 0, buffer.getNumSamples()), buffer.getMagnitude (1, 0, buffer.getNumSamples()));
}
} // namespace

TEST (HostedInstrumentNonFinite, ANaNOrInfinityIsSilencedMutesTheSlotAndARestartPlaysAgain)
{
    const float values[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity() };
    for (const float bad : values)
    {
        SCOPED_TRACE (bad);
        zibrotest::ScopedTempHome home;
        auto owned = createProcessor (plugin());
        auto& p = *owned;
        p.getTrackSettings().initializeTracks (1);
        auto& track = p.getTrackSettings().getTracksForEdit()[0];
        track.useExternalInstrument = false;
        track.synthType = Sonvale::SynthType::HostedVST3;
        const int trackId = track.id;
        p.prepareToPlay (48000.0, blockSize);
        auto instance = std::make_unique<BlowingInstrument> (bad, 3);
        auto* blower = instance.get();
        auto& hosting = p.getPluginHosting();
        hosting.installVST3Instrument (0, std::move (instance));

        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        const auto block = [&] {
            buffer.clear();
            midi.clear();
            p.processBlock (buffer, midi);
            for (int k = 0; k < 2; ++k)
                for (int i = 0; i < blockSize; ++i)
                    if (! std::isfinite (buffer.getSample (k, i)))
                        return false;
            return true;
        };
        for (int b = 0; b < 3; ++b)
            ASSERT_TRUE (block()) << b;
        EXPECT_GT (peakOf (buffer), 0.01f) << "it sounds before";
        EXPECT_EQ (hosting.getHostedInstrumentStatus (trackId).phase, Phase::running);
        EXPECT_FALSE (hosting.restartHostedInstrument (trackId)) << "nothing to restart";

        for (int b = 0; b < 6; ++b)
            ASSERT_TRUE (block()) << "the mix stays finite, block " << b;
        EXPECT_EQ (peakOf (buffer), 0.0f) << "the slot is muted";
        EXPECT_EQ (blower->blocks, 4) << "and no longer called";
        const auto status = hosting.getHostedInstrumentStatus (trackId);
        EXPECT_EQ (status.phase, Phase::failed);
        EXPECT_EQ (status.message, "Blower gave a non-finite output (NaN or infinity) and was muted");
        EXPECT_TRUE (status.canRestart);
        EXPECT_EQ (hosting.getTrackHostedStatus (trackId).message, status.message);

        const int resetsBefore = blower->resets;
        ASSERT_TRUE (hosting.restartHostedInstrument (trackId));
        EXPECT_EQ (blower->resets, resetsBefore + 1);
        EXPECT_EQ (hosting.getHostedInstrumentStatus (trackId).phase, Phase::running);
        for (int b = 0; b < 3; ++b)
            ASSERT_TRUE (block()) << b;
        EXPECT_GT (peakOf (buffer), 0.01f) << "it sounds again";
        p.releaseResources();
    }
}

TEST (HostedInstrumentNonFinite, ASandboxedInstrumentIsMutedAndRestartsInANewWorker)
{
    zibrotest::ScopedTempHome home;
    const ScopedWorker worker { ZIBRO_FAKE_PLUGIN_HOST };
    auto owned = createProcessor (plugin());
    auto& p = *owned;
    auto& track = p.getTrackSettings().getTracksForEdit()[0];
    track.useExternalInstrument = false;
    track.synthType = Sonvale::SynthType::HostedVST3;
    const int trackId = track.id;
    p.prepareToPlay (48000.0, blockSize);
    auto& hosting = p.getPluginHosting();

    // A worker started while the switch file is there gives a NaN in every
    // block: a block that misses its deadline (played as the last one faded)
    // or a stall restart cannot lose the NaN.
    const auto armed = juce::File (home.root().string()).getChildFile ("give-nan");
    ASSERT_TRUE (armed.create());
    hosting.loadVST3Instrument (trackId, standIn ("nan-if=" + armed.getFullPathName()));
    ASSERT_TRUE (settleLoads());
    ASSERT_TRUE (pumpUntil ([&] { return hosting.isVST3InstrumentReady (trackId); }));
    auto* proxy = dynamic_cast<ProxyPluginInstance*> (hosting.getVST3Instrument (trackId));
    ASSERT_NE (proxy, nullptr);
    ASSERT_TRUE (proxy->getSandbox().waitUntilReady (30.0));

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    bool finite = true;
    const auto block = [&] {
        buffer.clear();
        midi.clear();
        p.processBlock (buffer, midi);
        for (int k = 0; k < 2; ++k)
            for (int i = 0; i < blockSize; ++i)
                finite = finite && std::isfinite (buffer.getSample (k, i));
    };
    const juce::String expected = "Stand-in gave a non-finite output (NaN or infinity) and was muted";
    ASSERT_TRUE (pumpUntil ([&] {
        block();
        return hosting.getHostedInstrumentStatus (trackId).message == expected;
    }));
    EXPECT_TRUE (finite) << "the mix stays finite";
    const auto status = hosting.getHostedInstrumentStatus (trackId);
    EXPECT_EQ (status.phase, Phase::failed);
    EXPECT_TRUE (status.canRestart);
    EXPECT_FALSE (hosting.isVST3InstrumentReady (trackId));
    const int firstWorker = proxy->getSandbox().getWorkerProcessId();
    const auto answered = proxy->getSandbox().getProcessedBlocks();
    for (int b = 0; b < 4; ++b)
        block();
    EXPECT_EQ (proxy->getSandbox().getProcessedBlocks(), answered) << "muted: no block goes to the worker";
    EXPECT_EQ (hosting.getHostedInstrumentStatus (trackId).message, expected) << "still muted";

    // The worker that gave the NaN gives one in any block it takes: after the
    // restart only the new one (started without the file) may answer, and
    // the block it replaced is never played again.
    ASSERT_TRUE (armed.deleteFile());
    ASSERT_TRUE (hosting.restartHostedInstrument (trackId));
    EXPECT_NE (hosting.getHostedInstrumentStatus (trackId).phase, Phase::failed);
    ASSERT_TRUE (pumpUntil ([&] {
        block();
        return proxy->getSandbox().getProcessedBlocks() > answered + 4
            || hosting.getHostedInstrumentStatus (trackId).phase == Phase::failed;
    }));
    ASSERT_NE (hosting.getHostedInstrumentStatus (trackId).phase, Phase::failed)
        << hosting.getHostedInstrumentStatus (trackId).message;
    const int secondWorker = proxy->getSandbox().getWorkerProcessId();
    EXPECT_NE (secondWorker, firstWorker);
    EXPECT_GT (secondWorker, 0);
    for (int b = 0; b < 8; ++b)
        block();
    EXPECT_TRUE (finite);
    EXPECT_EQ (hosting.getHostedInstrumentStatus (trackId).phase, Phase::running);
    EXPECT_TRUE (hosting.isVST3InstrumentReady (trackId)) << "not muted again";
    hosting.unloadVST3Instrument (trackId);
    hosting.waitForPluginReaper();
    p.releaseResources();
}

TEST (HostedInstrumentNonFinite, AGraphInstrumentWhoseHostedNodeGivesANaNIsMutedUntilItsPatchStartsAgain)
{
    namespace grid = Sonvale::grid;
    zibrotest::ScopedTempHome home;
    const ScopedWorker worker { ZIBRO_FAKE_PLUGIN_HOST };
    auto owned = createProcessor (plugin());
    auto& p = *owned;
    auto& track = p.getTrackSettings().getTracksForEdit()[0];
    track.useExternalInstrument = false;
    track.synthType = Sonvale::SynthType::NodeGraph;
    const int trackId = track.id;
    p.prepareToPlay (48000.0, blockSize);
    auto& hosting = p.getPluginHosting();
    auto& graphs = p.getSessionGraphs();

    // The worker gives a NaN in every block while the switch file is there,
    // so no missed block can lose it.
    const auto armed = juce::File (home.root().string()).getChildFile ("give-nan");
    ASSERT_TRUE (armed.create());
    const auto described = standIn ("nan-while=" + armed.getFullPathName());
    hosting.getKnownPluginList().addType (described);
    auto doc = std::make_shared<grid::GraphDoc>();
    const int node = grid::addNodeOfKind (*doc, "inst.hosted", 220, 120).value;
    const int out = grid::addNodeOfKind (*doc, "audio.out", 560, 120).value;
    doc->addEdge ({ node, 0 }, { out, 0 }, grid::Carrier::audio);
    grid::hostedplugin::Config config;
    config.pluginId = described.createIdentifierString();
    for (auto& n : doc->nodes)
        if (n.id.value == node)
            n.payload = grid::hostedplugin::toPayload (config);
    graphs.setTrackGraphInstrumentDoc (trackId, doc, "Hosted");
    hosting.syncTrackGraphInstrumentHostedBackends (trackId);
    const auto scope = graphs.trackGraphInstrumentScope (trackId);
    ASSERT_TRUE (pumpUntil ([&] { return hosting.findReadyHostedEntry (scope, node) != nullptr; }));

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    bool finite = true;
    const auto block = [&] {
        buffer.clear();
        midi.clear();
        p.processBlock (buffer, midi);
        for (int k = 0; k < 2; ++k)
            for (int i = 0; i < blockSize; ++i)
                finite = finite && std::isfinite (buffer.getSample (k, i));
    };
    EXPECT_FALSE (graphs.isGraphInstrumentMutedByFault (trackId));
    ASSERT_TRUE (pumpUntil ([&] {
        block();
        return graphs.isGraphInstrumentMutedByFault (trackId);
    }));
    for (int b = 0; b < 4; ++b)
        block();
    EXPECT_TRUE (finite) << "the mix stays finite";
    EXPECT_TRUE (graphs.isGraphInstrumentMutedByFault (trackId));

    // The patch set again starts it anew (its node keeps the worker, which
    // no longer gives a NaN).
    ASSERT_TRUE (armed.deleteFile());
    graphs.setTrackGraphInstrumentDoc (trackId, doc, "Hosted");
    hosting.syncTrackGraphInstrumentHostedBackends (trackId);
    EXPECT_FALSE (graphs.isGraphInstrumentMutedByFault (trackId));
    const auto again = graphs.trackGraphInstrumentScope (trackId);
    ASSERT_TRUE (pumpUntil ([&] {
        block();
        const auto* entry = hosting.findReadyHostedEntry (again, node);
        return graphs.isGraphInstrumentMutedByFault (trackId)
            || (entry != nullptr && (*entry)->getInstance()->getSandbox().getProcessedBlocks() > 4);
    }));
    for (int b = 0; b < 4; ++b)
        block();
    EXPECT_TRUE (finite);
    EXPECT_FALSE (graphs.isGraphInstrumentMutedByFault (trackId)) << "muted again without a NaN";
    p.releaseResources();
}
