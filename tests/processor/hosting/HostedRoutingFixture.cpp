/*
 * Sets up three hosted-instrument tracks and gives tests short calls to load plug-ins, read and
 * set their parameters, play and read meters. SetUp only makes the fixtures known, so load() has
 * to succeed on a track before its parameters are touched. Callers name tracks by position; id()
 * turns that into the track id plug-in hosting asks for. Meters are filled by rendering, so
 * block() or blocks() comes before meter().
 */
#include "HostedRoutingFixture.h"

#include "processor/BlockRenderContext.h"
#include "processor/PluginHosting.h"
#include "processor/TrackSettings.h"
#include "processor/Transport.h"
#include "processor/UserSettings.h"

#include "model/Track.h"
#include "preferences/UserPreferences.h"

#include <algorithm>

namespace hostedroutingtest
{
using namespace hostingtest;

// The plug-in's parameter index travels in subParam, and effectIndex says which plug-in of the
// track is meant. Fields not set here keep their defaults.
Automation::LaneId pluginLane (int param, int trackId, int effectIndex)
{
    Automation::LaneId id;
    id.type = 6;
    id.subParam = param;
    id.trackId = trackId;
    id.effectIndex = effectIndex;
    return id;
}

HostedRouting::HostedRouting() : owned (createProcessor (plugin())), p (*owned) {}

HostedRouting::~HostedRouting() = default;

void HostedRouting::SetUp()
{
    p.getUserSettings().getUserPreferences().setPluginHostingMode (UserPreferences::pluginHostingInProcess);
    p.getTrackSettings().initializeTracks (3);
    for (auto& track : p.getTrackSettings().getTracksForEdit())
    {
        track.synthType = Sonvale::SynthType::HostedVST3;
        track.useExternalInstrument = false;
    }
    gain = knowFixture (p, ZIBRO_FIXTURE_ZIBRO_FIXTURE_GAIN_PATH);
    tone = knowFixture (p, ZIBRO_FIXTURE_ZIBRO_FIXTURE_TONE_PATH);
    sidechain = knowFixture (p, ZIBRO_FIXTURE_ZIBRO_FIXTURE_SIDECHAIN_PATH);
    failing = knowFixture (p, ZIBRO_FIXTURE_ZIBRO_FIXTURE_FAILING_TONE_PATH);
    // Tone and failing must count as instruments, as load() takes them as such; for gain and
    // sidechain a name is enough to show they were found.
    ASSERT_TRUE (gain.name.isNotEmpty() && tone.isInstrument && sidechain.name.isNotEmpty() && failing.isInstrument);
    p.setRateAndBufferSizeDetails (rate, blockSize);
    p.prepareToPlay (rate, blockSize);
    midi.ensureSize (1 << 16);
}

void HostedRouting::TearDown()
{
    // A test's own play head may end with the test body, and the processor holds only a pointer to
    // it, so it is detached first.
    p.setPlayHead (nullptr);
    p.getTransport().stopPreviewTransport (false);
    settleLoads();
    p.releaseResources();
}

int HostedRouting::id (int position) const { return p.getTrackSettings().getTracks()[(size_t) position].id; }

// Starts the load and pumps until the instrument is ready, looking the id up again at each check.
bool HostedRouting::load (int position, const juce::PluginDescription& description)
{
    p.getPluginHosting().loadVST3Instrument (id (position), description);
    return pumpUntil ([this, position] { return p.getPluginHosting().isVST3InstrumentReady (id (position)); });
}

// Needs a loaded instrument and a valid index, as neither is checked. The value is normalised,
// from 0 to 1.
float HostedRouting::parameter (int position, int index)
{
    return p.getPluginHosting().getVST3Instrument (id (position))->getParameters()[index]->getValue();
}

void HostedRouting::setParameter (int position, int index, float value)
{
    // Unlike a plain setValue, this also tells the parameter's listeners.
    p.getPluginHosting().getVST3Instrument (id (position))->getParameters()[index]->setValueNotifyingHost (value);
}

void HostedRouting::play (double from)
{
    // The start beat is stored before the transport starts, so that playback begins from it.
    p.getTransport().previewStartBeat.store (from);
    p.getTransport().startPreviewTransport (false);
}

void HostedRouting::block()
{
    buffer.clear();
    midi.clear();
    p.processBlock (buffer, midi);
}

void HostedRouting::blocks (int count)
{
    for (int b = 0; b < count; ++b)
        block();
}

// Gives the louder channel's peak. The meter is found by position, not by track id.
float HostedRouting::meter (int position) const
{
    auto& m = const_cast<ProcessorFacets&> (p).getRenderContext().getOutputMeters().getTrackMeter (position);
    return std::max (m.peakL.load(), m.peakR.load());
}
} // namespace hostedroutingtest
