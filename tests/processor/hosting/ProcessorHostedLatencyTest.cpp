// Tracks line up whatever their chains delay: the same note on a dry track
// and on tracks through fixture plug-ins that delay by 0, 256 and 3000
// samples (and report it) comes out of the mix on the same sample, and the
// host is told the slowest chain's latency. The slowest plug-in runs in
// process and in the sandbox worker.
#include "HostedLatencyFixture.h"

#include "processor/TrackSettings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace hostingtest;
using namespace hostedlatencytest;

// One pass per latent track, each in a fresh processor, so every tone
// instrument starts its note at the same phase.
TEST_P (HostedLatency, ATrackThroughALatentPluginLinesUpWithTheDryTrackToTheSample)
{
    if (GetParam().sandboxed && ! workerStarted)
        GTEST_SKIP() << "the plug-in worker did not start here";
    const auto& latent = latents[GetParam().latent];
    EXPECT_EQ (p.getLatencySamples(), 3000);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (trackChainLatency (p, 1 + i), latents[i].latency);
        EXPECT_FALSE (p.getTrackSettings().isTrackLatencyBeyondAlignment (id (1 + i)));
    }

    std::vector<float> dry, delayed;
    render (1 + GetParam().latent, dry, delayed);
    const int start = onset (dry);
    // Beat 1, delayed as far as the slowest chain.
    ASSERT_GE (start, 24000 + 3000) << latent.latency;
    ASSERT_LT (start, 24000 + 3000 + 8) << latent.latency;
    EXPECT_EQ (onset (delayed), start) << latent.latency;
    float worst = 0.0f;
    for (size_t k = 0; k < dry.size(); ++k)
        worst = std::max (worst, std::abs (dry[k] - delayed[k]));
    EXPECT_LT (worst, 1.0e-4f) << latent.latency;
}

INSTANTIATE_TEST_SUITE_P (Latencies, HostedLatency,
                          ::testing::Values (Pass { 0, false }, Pass { 1, false }, Pass { 2, false }, Pass { 2, true }),
                          [] (const auto& info) {
                              return "latency" + std::to_string (latents[info.param.latent].latency)
                                     + (info.param.sandboxed ? "Sandboxed" : "");
                          });
