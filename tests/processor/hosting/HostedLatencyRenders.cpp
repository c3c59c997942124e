/*
 * Loads one effect through the worker and renders two tracks side by side so that their delays can
 * be compared. SetUp calls loadSandboxed while it fills the chains; a test then calls render and
 * passes each side to onset. As the tracks play the same note, equal onsets mean that the latency
 * was made up for.
 */
#include "HostedLatencyFixture.h"

#include "processor/TrackEffectCapture.h"
#include "processor/TrackEffectChains.h"
#include "processor/TrackSettings.h"
#include "processor/Transport.h"
#include "processor/UserSettings.h"

#include "hosting/ProxyPluginInstance.h"

#include "model/Track.h"
#include "preferences/UserPreferences.h"

#include <cmath>

// The fixture's sandboxed load and its renders, beside its set-up.
namespace hostedlatencytest
{
using namespace hostingtest;

void HostedLatency::loadSandboxed (int position, const juce::PluginDescription& description)
{
    p.getUserSettings().getUserPreferences().setPluginHostingMode (UserPreferences::pluginHostingSandboxed);
    // Stays in scope past settleLoads(), so it covers the whole load.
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
    // A null or in-process instance gives false, so a test can tell whether the effect really went
    // through the proxy.
    workerStarted = dynamic_cast<ProxyPluginInstance*> (chain.effects[0].hosted.get()) != nullptr;
}
void HostedLatency::render (int other, std::vector<float>& left, std::vector<float>& right)
{
    for (int t = 0; t < 4; ++t)
    {
        // With other = 2, tracks 1 and 3 are muted, track 0 goes hard left and track 2 hard right.
        p.getTrackSettings().setTrackMuted (id (t), t != 0 && t != other);
        p.getTrackSettings().setTrackPan (id (t), t == 0 ? -1.0f : 1.0f);
    }
    p.getTransport().previewStartBeat.store (0.0);
    p.getTransport().startPreviewTransport (false);
    // The vectors then grow to 64 blocks of 512, or 32768 samples, past the latest onset at 27000.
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
// Gives the index of the first sample above 0.0001 in size, or -1 for silence, which keeps it
// apart from an onset at sample 0.
int HostedLatency::onset (const std::vector<float>& v)
{
    for (size_t i = 0; i < v.size(); ++i)
        if (std::abs (v[i]) > 1.0e-4f)
            return (int) i;
    return -1;
}} // namespace hostedlatencytest
