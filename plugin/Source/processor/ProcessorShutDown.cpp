// What the processor stops before its areas go (from the destructor, or a
// constructor that threw part-way): the hosted editors, the services, the
// threads, a last autosave and its registrations.

#include "processor/SonvaleProcessor.h"
#include "processor/PluginHosting.h"
#include "processor/ProgramServices.h"
#include "processor/ProjectSession.h"
#include "processor/RenderCopies.h"
#include "processor/TrackInstruments.h"

#include "instances/GlobalInstanceRegistry.h"
#include "instances/UndoCoordinator.h"
#include "log/DebugLog.h"

void SonvaleProcessor::shutDown()
{
    aliveFlag->exchange (false);
    if (listenersAdded)
        removeParameterListeners();

    getPluginHosting().closeAllVST3Editors();
    getPluginHosting().saveVST3ScanCache();
    // A half-built session is never saved over the user's project or recovery file.
    if (flavour.standalone && startUpComplete)
        getProjectSession().saveProjectAtTeardown();

    getProgramServices().stopCommandServer();
    stopTimer();
    choreTimer.stopTimer();
    getRenderCopies().renderStateUpdater.stopTimer();
    getRenderCopies().renderStateUpdater.cancelPendingUpdate();
    cancelPendingUpdate();
    getProjectSession().joinAutosaveThread();
    getTrackInstruments().joinSampleCatalogThread();
    if (startUpComplete)
        getProjectSession().flushAutosaveIfPending();
    startUpComplete = false;

    getProgramServices().releaseServices();

    if (registeredWithRegistry)
    {
        GlobalInstanceRegistry::removeSettingsListener (this);
        GlobalInstanceRegistry::unregisterInstance (static_cast<const ProcessorFacets*> (this));
        registeredWithRegistry = false;
    }
    // Another instance's cross-instance undo must not reach this one once it
    // is gone (unregistering drops the records too; a processor whose start
    // failed before registering may still be named by none).
    UndoCoordinator::getInstance().removeRecordsForInstance (this);

    if (logClientRegistered)
    {
        RtDebugLogQueue::removeClient();
        logClientRegistered = false;
    }
}

void SonvaleProcessor::removeParameterListeners()
{
    parameters.removeParameterListener ("maxHarmonics", this);
    parameters.removeParameterListener ("masterVolume", this);
    for (int t = 0; t < numParameterTracks; ++t)
        for (auto* name : perTrackParameterNames)
            parameters.removeParameterListener (trackParamId (t, name), this);
    listenersAdded = false;
}
