// The first part of the processor's start-up, before its tracks are made:
// the areas' first state and the registries and caches they read.

#include "processor/SonvaleProcessor.h"

#include "processor/MediaPlayback.h"
#include "processor/ProgramServices.h"
#include "processor/SessionGraphs.h"
#include "graph/engine/SessionGraph.h"
#include "processor/TrackEffectChains.h"
#include "effects/EffectRegistry.h"
#include "processor/TrackInstruments.h"
#include "processor/UserSettings.h"
#include "sampler/registry/SoundfontRegistry.h"
#include "synth/fm/Dx7PresetManager.h"

#include "preferences/CrashHandler.h"
#include "log/DebugLog.h"
#include "presets/ProjectLibrary.h"

#include <mutex>

void SonvaleProcessor::startAreas()
{
    getTrackInstruments().installGraphNodeKinds();
    auto& sessionGraph = getSessionGraphs().getSessionGraph();
    sessionGraph.onRecompiled = [this]
    {
        getMediaPlayback().syncGridVideoRoutings();
        getSessionGraphs().rebuildGridParamSources (getSessionGraphs().getSessionGraph().compiled);
    };
    getSessionGraphs().rebuildGridParamSources (sessionGraph.compiled);
    getTrackInstruments().getDx7PresetManager().createInit();

    crash::installCrashHandlerOnce (flavour.standalone);

    // The log is kept: it rotates by size, so earlier runs stay readable after a crash.
    // Its first line of a run says which build wrote what follows.
    appendDebugLog (flavour.standalone ? "=== Desktop program started (Zibro standalone) ==="
                                       : "=== Plugin started (VST3 NoteExpression build) ===");
    appendStartupLog ("processor constructor begin");
    appendDebugLog ("[DispatchTest] result=" + juce::String (8));

    getUserSettings().applyAtStartUp();
    getProgramServices().loadTranslations();
    // Once per process: later instances find the folders swept already.
    static std::once_flag interruptedSavesRemoved;
    std::call_once (interruptedSavesRemoved, [] { ProjectLibrary::removeInterruptedSaves(); });

    getTrackEffectChains().effectRegistry.initialise();
    appendStartupLog ("airwindows registry ready");
    getTrackInstruments().getSoundfontRegistry().loadCache();
}
