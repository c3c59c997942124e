/*
 * Builds four tracks that play the same note through the hosted tone instrument, then puts one
 * latency effect on each of tracks 1 to 3. Effects are created directly in this process, except
 * the one the test parameter may send through loadSandboxed. Latency is recomputed and a render
 * rebuild requested only once the chains are filled, so both cover all the effects.
 */
#include "HostedLatencyFixture.h"

#include "processor/PluginHosting.h"
#include "processor/RenderCopies.h"
#include "effects/EffectChain.h"
#include "processor/TrackEffectChains.h"
#include "processor/TrackSettings.h"
#include "processor/Transport.h"
#include "processor/UserSettings.h"


#include "support/NoteBuilders.h"
#include "model/Track.h"
#include "preferences/UserPreferences.h"

#include <cmath>

namespace hostedlatencytest
{
using namespace hostingtest;

// p is bound to *owned, so owned must stay declared before it.
HostedLatency::HostedLatency() : owned (createProcessor (plugin())), p (*owned) {}

HostedLatency::~HostedLatency() = default;

void HostedLatency::SetUp()
{
    // Set before the instruments load; loadSandboxed switches the mode later for its own effect.
    p.getUserSettings().getUserPreferences().setPluginHostingMode (UserPreferences::pluginHostingInProcess);
    p.getTrackSettings().initializeTracks (4);
    tone = knowFixture (p, ZIBRO_FIXTURE_ZIBRO_FIXTURE_TONE_PATH);
    ASSERT_TRUE (tone.isInstrument);
    p.setRateAndBufferSizeDetails (rate, blockSize);
    p.prepareToPlay (rate, blockSize);
    for (int t = 0; t < 4; ++t)
    {
        auto& track = p.getTrackSettings().getTracksForEdit()[(size_t) t];
        track.synthType = Sonvale::SynthType::HostedVST3;
        track.useExternalInstrument = false;
        p.getPluginHosting().loadVST3Instrument (id (t), tone);
        ASSERT_TRUE (pumpUntil ([this, t] { return p.getPluginHosting().isVST3InstrumentReady (id (t)); }));
        // The note starts at beat 1, which leaves 24000 samples before it at 120 bpm, well over
        // the largest latency of 3000.
        zibrotest::addStoredNote (p, 69, 1.0f, 1.0f, id (t));
    }
    for (int i = 0; i < 3; ++i)
    {
        const auto description = knowFixture (p, latents[i].bundle);
        ASSERT_TRUE (description.name.isNotEmpty()) << latents[i].bundle;
        // With latent 2 and sandboxed set, only the effect of track 3 takes this path; the other
        // two are still created below.
        if (GetParam().sandboxed && GetParam().latent == i)
        {
            loadSandboxed (1 + i, description);
            continue;
        }
        juce::String error;
        auto instance = p.getPluginHosting().getPluginFormatManager().createPluginInstance (description, rate, blockSize, error);
        ASSERT_NE (instance, nullptr) << error;
        // The processor was prepared before this effect existed, so the instance is prepared here,
        // with the same rate and block size.
        instance->prepareToPlay (rate, blockSize);
        p.getTrackEffectChains().getTrackEffectChain (1 + i).addVST3Effect (
            std::move (instance), description.createIdentifierString(), description.name,
            description.manufacturerName, {});
    }
    p.getPluginHosting().recomputeEffectChainLatency();
    p.getRenderCopies().requestRenderRebuild();
}
// Playback stops first and loads settle next, so resources are released last.
void HostedLatency::TearDown()
{
    p.getTransport().stopPreviewTransport (false);
    settleLoads();
    p.releaseResources();
}
int HostedLatency::id (int position) const { return p.getTrackSettings().getTracks()[(size_t) position].id; }

} // namespace hostedlatencytest
