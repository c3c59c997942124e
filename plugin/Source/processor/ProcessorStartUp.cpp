// What the processor starts once its areas exist (from the constructor):
// the areas' first state (ProcessorAreasStartUp.cpp), the tracks, the
// registry, the areas' services and the parameter listeners.

#include "processor/SonvaleProcessor.h"
#include "processor/PluginHosting.h"
#include "processor/ProgramServices.h"
#include "processor/ProjectSession.h"
#include "processor/TrackInstruments.h"
#include "processor/TrackSettings.h"
#include "processor/VocalTracks.h"

#include "instances/GlobalInstanceRegistry.h"
#include "log/DebugLog.h"
#include "model/Track.h"

void SonvaleProcessor::startUp()
{
    startAreas();

    const int count = flavour.standalone ? 1 : numParameterTracks;
    getTrackSettings().initializeTracks (count);
    for (int i = 0; i < count; ++i)
        tracks[(size_t) i] = Sonvale::Track (i);
    getTrackSettings().applyStartupDefaultInstrument (count);

    // Registered by its facets' address: the areas name this instance so.
    GlobalInstanceRegistry::registerInstance (static_cast<const ProcessorFacets*> (this));
    GlobalInstanceRegistry::addSettingsListener (this);
    registeredWithRegistry = true;

    startAreaServices();

    addParameterListeners();
    listenersAdded = true;
    startUpComplete = true;
    appendStartupLog ("processor constructor end");
}

void SonvaleProcessor::addParameterListeners()
{
    parameters.addParameterListener ("maxHarmonics", this);
    parameters.addParameterListener ("masterVolume", this);
    for (int t = 0; t < numParameterTracks; ++t)
        for (auto* name : perTrackParameterNames)
            parameters.addParameterListener (trackParamId (t, name), this);
}

// Once the instance is registered: the autosave id, the sample overlay, the
// services, the vocal pipelines, the sample catalog and the plug-in scan cache.
void SonvaleProcessor::startAreaServices()
{
    getProjectSession().getAutosaveSessionId(); // the recovery file is named after it from the start
    getTrackInstruments().wireSampleOverlay();

    getProgramServices().startServices();

    getVocalTracks().wireVocalPipelines();
    if (flavour.standalone)
        getTrackInstruments().ensureSampleCatalogReadyAsync();
    getPluginHosting().loadVST3ScanCache();
}
