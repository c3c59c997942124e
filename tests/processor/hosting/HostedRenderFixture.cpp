/*
 * Prepares one hosted-instrument track with a long note and measures how loud the processor's
 * output is. SetUp loads no instrument: a test loads one, waits in ready(), calls play() and then
 * pulls blocks, each of which carries on where the last ended.
 */
#include "HostedRenderFixture.h"

#include "HostingTestRig.h"
#include "model/Track.h"
#include "processor/PluginHosting.h"
#include "processor/ProcessorFacets.h"
#include "processor/TrackSettings.h"
#include "processor/Transport.h"
#include "support/ProjectBuilders.h"

using namespace hostingtest;

HostedRender::HostedRender()
    : owned (createProcessor (plugin())), p (*owned)
{
}

HostedRender::~HostedRender() = default;

void HostedRender::SetUp()
{
    p.getTrackSettings().initializeTracks (1);
    auto& track = p.getTrackSettings().getTracksForEdit()[0];
    track.synthType = Sonvale::SynthType::HostedVST3;
    track.useExternalInstrument = false;
    trackId = track.id;
    tone = knowFixture (p, ZIBRO_FIXTURE_ZIBRO_FIXTURE_TONE_PATH);
    emitter = knowFixture (p, ZIBRO_FIXTURE_ZIBRO_FIXTURE_EMITTER_PATH);
    ASSERT_TRUE (tone.isInstrument);
    ASSERT_TRUE (emitter.name.isNotEmpty());
    p.prepareToPlay (rate, blockSize);
    midi.ensureSize (8192);
    // Starts at beat 0 and lasts 64 beats, which at 120 bpm is 32 seconds or 3000 blocks, so the
    // note holds through a test's renders.
    zibrotest::addStoredNote (p, 69, 0.0f, 64.0f, trackId);
}

// The transport stops before loads settle and resources go.
void HostedRender::TearDown()
{
    p.getTransport().stopPreviewTransport (false);
    settleLoads();
    p.releaseResources();
}

bool HostedRender::ready()
{
    return pumpUntil ([this] { return p.getPluginHosting().isVST3InstrumentReady (trackId); });
}

void HostedRender::play()
{
    p.getTransport().previewStartBeat.store (0.0);
    p.getTransport().startPreviewTransport (false);
}

float HostedRender::block()
{
    // The buffers are reused, so the last block's output must not come back as input.
    buffer.clear();
    midi.clear();
    p.processBlock (buffer, midi);
    return std::max (buffer.getMagnitude (0, 0, blockSize), buffer.getMagnitude (1, 0, blockSize));
}

// Renders the blocks as it measures, so playback moves on by that many; gives 0 for a count of 0.
float HostedRender::loudestOf (int blocks)
{
    float peak = 0.0f;
    for (int b = 0; b < blocks; ++b)
        peak = std::max (peak, block());
    return peak;
}
