/*
 * Makes a plug-in processor that knows the gain and emitter fixtures and picks the track the tests
 * load them on. Nothing is loaded here: a test chooses the hosting mode, starts a load and then
 * waits in ready().
 */
#include "HostedInstrumentsFixture.h"

#include "HostingTestRig.h"
#include "model/Track.h"
#include "preferences/UserPreferences.h"
#include "processor/PluginHosting.h"
#include "processor/ProcessorFacets.h"
#include "processor/TrackSettings.h"
#include "processor/UserSettings.h"

using namespace hostingtest;

HostedInstruments::HostedInstruments()
    : owned (createProcessor (plugin())), p (*owned)
{
}

HostedInstruments::~HostedInstruments() = default;

void HostedInstruments::SetUp()
{
    gain = knowFixture (p, ZIBRO_FIXTURE_ZIBRO_FIXTURE_GAIN_PATH);
    emitter = knowFixture (p, ZIBRO_FIXTURE_ZIBRO_FIXTURE_EMITTER_PATH);
    ASSERT_TRUE (gain.name.isNotEmpty());
    ASSERT_TRUE (emitter.name.isNotEmpty());
    // Needs at least two tracks at the start.
    trackId = p.getTrackSettings().getTracks()[1].id;
}

// Runs while the processor is still alive, as owned goes only with the fixture.
void HostedInstruments::TearDown() { settleLoads(); }

void HostedInstruments::inProcess() { p.getUserSettings().getUserPreferences().setPluginHostingMode (UserPreferences::pluginHostingInProcess); }

bool HostedInstruments::ready()
{
    return pumpUntil ([this] { return p.getPluginHosting().isVST3InstrumentReady (trackId); });
}

// Finds the track by id each time, so a changed order does no harm; the id must still exist.
const Sonvale::Track& HostedInstruments::track()
{
    return p.getTrackSettings().getTracks()[(size_t) p.getTrackSettings().trackIndexForId (trackId)];
}
