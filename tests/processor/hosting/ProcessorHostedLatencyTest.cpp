// Tracks line up whatever their chains delay: the same note on a dry track
// and on tracks through fixture plug-ins that delay by 0, 256 and 3000
// samples (and report it) comes out of the mix on the same sample, and the
// host is told the slowest chain's latency. The slowest plug-in runs in
// process and in the sandbox worker.
#include "processor/PluginHosting.h"
#include "processor/RenderCopies.h"
#include "processor/TrackEffectCapture.h"
#include "processor/TrackEffectChains.h"
#include "processor/TrackSettings.h"
#include "processor/Transport.h"
#include "processor/UserSettings.h"
#include "HostingTestRig.h"

#include "hosting/ProxyPluginInstance.h"

#include "support/NoteBuilders.h"
#include "support/ScopedTempHome.h"
#include "model/Track.h"
#include "preferences/UserPreferences.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace hostingtest;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

struct Latent
{
    const char* bundle;
    int latency;
};
const Latent latents[] = { { ZIBRO_FIXTURE_ZIBRO_FIXTURE_LATENCY_0_PATH, 0 },
                           { ZIBRO_FIXTURE_ZIBRO_FIXTURE_LATENCY_256_PATH, 256 },
                           { ZIBRO_FIXTURE_ZIBRO_FIXTURE_LATENCY_3000_PATH, 3000 } };

struct Pass
{
    int latent;     // the index into latents of the track heard beside the dry one
    bool sandboxed; // its plug-in runs in the worker
};

// Track 0 plays dry, track 1 + i through latents[i]; every track plays the
// tone fixture on the same key at the same time.
class HostedLatency : public ::testing::TestWithParam<Pass>
{
protected:
    void SetUp() override
    {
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
            zibrotest::addStoredNote (p, 69, 1.0f, 1.0f, id (t));
        }
        for (int i = 0; i < 3; ++i)
        {
            const auto description = knowFixture (p, latents[i].bundle);
            ASSERT_TRUE (description.name.isNotEmpty()) << latents[i].bundle;
            if (GetParam().sandboxed && GetParam().latent == i)
            {
                loadSandboxed (1 + i, description);
                continue;
            }
            juce::String error;
            auto instance = p.getPluginHosting().getPluginFormatManager().createPluginInstance (description, rate, blockSize, error);
            ASSERT_NE (instance, nullptr) << error;
            instance->prepareToPlay (rate, blockSize);
            p.getTrackEffectChains().getTrackEffectChain (1 + i).addVST3Effect (
                std::move (instance), description.createIdentifierString(), description.name,
                description.manufacturerName, {});
        }
        p.getPluginHosting().recomputeEffectChainLatency();
        p.getRenderCopies().requestRenderRebuild();
    }
    void TearDown() override
    {
        p.getTransport().stopPreviewTransport (false);
        settleLoads();
        p.releaseResources();
    }

    int id (int position) const { return p.getTrackSettings().getTracks()[(size_t) position].id; }

    void loadSandboxed (int position, const juce::PluginDescription& description)
    {
        p.getUserSettings().getUserPreferences().setPluginHostingMode (UserPreferences::pluginHostingSandboxed);
        const ScopedWorker worker (ZIBRO_PLUGIN_HOST);
        Sonvale::Track::SerializedEffect record;
        record.type = Sonvale::Track::SerializedEffect::typeVST3;
        record.pluginId = description.createIdentifierString();
        record.name = description.name;
        record.manufacturer = description.manufacturerName;
        restoreTrackEffectChain (p, id (position), { record });
        ASSERT_TRUE (settleLoads());
        auto& chain = p.getTrackEffectChains().getTrackEffectChain (position);
        ASSERT_EQ (chain.size(), 1);
        workerStarted = dynamic_cast<ProxyPluginInstance*> (chain.effects[0].hosted.get()) != nullptr;
    }

    // Plays from beat 0 with only tracks 0 (hard left) and `other` (hard
    // right) heard; gives the left and right output.
    void render (int other, std::vector<float>& left, std::vector<float>& right)
    {
        for (int t = 0; t < 4; ++t)
        {
            p.getTrackSettings().setTrackMuted (id (t), t != 0 && t != other);
            p.getTrackSettings().setTrackPan (id (t), t == 0 ? -1.0f : 1.0f);
        }
        p.getTransport().previewStartBeat.store (0.0);
        p.getTransport().startPreviewTransport (false);
        left.clear();
        right.clear();
        // Beat 1 is at 24000 samples (120 bpm); the slowest chain adds 3000.
        for (int b = 0; b < 64; ++b)
        {
            buffer.clear();
            midi.clear();
            p.processBlock (buffer, midi);
            left.insert (left.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);
            right.insert (right.end(), buffer.getReadPointer (1), buffer.getReadPointer (1) + blockSize);
        }
    }

    static int onset (const std::vector<float>& v)
    {
        for (size_t i = 0; i < v.size(); ++i)
            if (std::abs (v[i]) > 1.0e-4f)
                return (int) i;
        return -1;
    }

    zibrotest::ScopedTempHome home;
    std::unique_ptr<ProcessorFacets> owned = createProcessor (plugin());
    ProcessorFacets& p = *owned;
    juce::AudioBuffer<float> buffer { 2, blockSize };
    juce::MidiBuffer midi;
    juce::PluginDescription tone;
    bool workerStarted = false;
};
} // namespace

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
