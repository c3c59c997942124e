// A node-graph instrument whose hosted node gives a NaN is muted until its
// patch starts again.
#include "processor/PluginHosting.h"
#include "processor/SessionGraphs.h"
#include "processor/TrackSettings.h"
#include "HostingTestRig.h"

#include "hosting/HostedPluginBackend.h"
#include "model/Track.h"
#include "support/ScopedTempHome.h"

#include <filesystem>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace hostingtest;

namespace
{
constexpr int blockSize = 128;
} // namespace

// The patch is one hosted node wired to the output. It plays with the switch file in place until
// the fault mutes it, and is then set again with the file gone. The mute belongs to the patch and
// not to the worker, which is the same process throughout.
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
    const auto described = standInInstrument ("nan-while=" + armed.getFullPathName());
    hosting.getKnownPluginList().addType (described);
    auto doc = std::make_shared<grid::GraphDoc>();
    const int node = grid::addNodeOfKind (*doc, "inst.hosted", 220, 120).value;
    const int out = grid::addNodeOfKind (*doc, "audio.out", 560, 120).value;
    doc->addEdge ({ node, 0 }, { out, 0 }, grid::Carrier::audio);
    grid::hostedplugin::Config config;
    config.pluginId = described.createIdentifierString();
    // addNodeOfKind gave an id, not an index, so the node is searched for. Its payload names the
    // plug-in and has to be filled in before the patch is handed over.
    for (auto& n : doc->nodes)
        if (n.id.value == node)
            n.payload = grid::hostedplugin::toPayload (config);
    // The order matters: the patch is set first, the sync then starts backends for the hosted
    // nodes it finds in it, and scope and node id together name the entry to wait for.
    graphs.setTrackGraphInstrumentDoc (trackId, doc, "Hosted");
    hosting.syncTrackGraphInstrumentHostedBackends (trackId);
    const auto scope = graphs.trackGraphInstrumentScope (trackId);
    ASSERT_TRUE (pumpUntil ([&] { return hosting.findReadyHostedEntry (scope, node) != nullptr; }));

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    bool finite = true;
    // The flag only ever goes from true to false, so one bad sample in any block, including those
    // played inside the pumpUntil calls, still shows in the later checks.
    const auto block = [&] {
        buffer.clear();
        midi.clear();
        p.processBlock (buffer, midi);
        for (int k = 0; k < 2; ++k)
            for (int i = 0; i < blockSize; ++i)
                finite = finite && std::isfinite (buffer.getSample (k, i));
    };
    // A hosted node that is loaded but has not yet been played does not mute anything.
    EXPECT_FALSE (graphs.isGraphInstrumentMutedByFault (trackId));
    // The fault is found in played audio, so each poll plays a block; how many it takes depends on
    // when the worker's answers arrive.
    ASSERT_TRUE (pumpUntil ([&] {
        block();
        return graphs.isGraphInstrumentMutedByFault (trackId);
    }));
    // The file is still there, so these blocks would bring the NaN back into the mix if the mute
    // did not hold.
    for (int b = 0; b < 4; ++b)
        block();
    EXPECT_TRUE (finite) << "the mix stays finite";
    EXPECT_TRUE (graphs.isGraphInstrumentMutedByFault (trackId));

    // The patch set again starts it anew (its node keeps the worker, which
    // no longer gives a NaN).
    ASSERT_TRUE (armed.deleteFile());
    graphs.setTrackGraphInstrumentDoc (trackId, doc, "Hosted");
    hosting.syncTrackGraphInstrumentHostedBackends (trackId);
    // Setting the patch lifts the mute by itself, before any block is played.
    EXPECT_FALSE (graphs.isGraphInstrumentMutedByFault (trackId));
    // Asked for again, since the lookup below is for the patch just set and not for the earlier
    // one.
    const auto again = graphs.trackGraphInstrumentScope (trackId);
    // A new mute ends the wait too, so a returning fault fails the last check with its own message
    // instead of running into the time-out here.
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
