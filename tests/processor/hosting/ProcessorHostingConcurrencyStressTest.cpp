#include "processor/PluginHosting.h"
#include "processor/TrackSettings.h"
#include "HostingTestRig.h"

#include "processor/TrackEffectCapture.h"
#include "support/ScopedTempHome.h"
#include "model/Track.h"

#include <gtest/gtest.h>

using namespace hostingtest;

// Worker starts still running when their processor goes: they must skip
// their work, post nothing that touches it, and stop their workers.
TEST (HostedLoadsConcurrencyStress, DestructionWithLoadsInFlight)
{
    zibrotest::ScopedTempHome home;
    const ScopedWorker worker (ZIBRO_PLUGIN_HOST);
    for (int round = 0; round < 3; ++round)
    {
        {
            auto owned = createProcessor (plugin());
            auto& p = *owned;
            const auto gain = knowFixture (p, ZIBRO_FIXTURE_ZIBRO_FIXTURE_GAIN_PATH);
            ASSERT_TRUE (gain.name.isNotEmpty());
            Sonvale::Track::SerializedEffect r;
            r.type = Sonvale::Track::SerializedEffect::typeVST3;
            r.pluginId = gain.createIdentifierString();
            r.name = gain.name;
            for (int t = 0; t < 3; ++t)
                p.getPluginHosting().loadVST3Instrument (p.getTrackSettings().getTracks()[(size_t) t].id, gain);
            restoreTrackEffectChain (p, -1, { r, r });
            // Let some starts get going, others not, before the processor goes.
            juce::MessageManager::getInstance()->runDispatchLoopUntil (round * 300);
        }
        ASSERT_TRUE (settleLoads());
    }
}
