// Construction, teardown and the small fixed overrides of the processor.

#include "processor/MediaPlayback.h"
#include "processor/SonvaleProcessor.h"
#include "processor/MainEditorMaker.h"
#include "processor/BlockRenderContext.h"
#include "editing/ProjectNotes.h"
#include "processor/RenderCopies.h"
#include "processor/NotePreviews.h"
#include "processor/PluginHosting.h"
#include "processor/ProgramServices.h"
#include "processor/ProjectSession.h"
#include "processor/UserSettings.h"
#include "processor/SessionGraphs.h"
#include "processor/TrackInstruments.h"
#include "sampler/registry/SoundfontRegistry.h"
#include "synth/fm/Dx7PresetManager.h"
#include "processor/TrackSettings.h"
#include "processor/TrackEffectChains.h"
#include "processor/TrackParameterMirrors.h"
#include "processor/TunedOutput.h"
#include "processor/VocalTracks.h"
#include "playback/MidiGenerator.h"

#include "instances/UndoCoordinator.h"

#include "preferences/CrashHandler.h"
#include "log/DebugLog.h"
#include "safeio/UntrustedText.h"
#include "editing/TrackChangeHandshake.h"
#include "instances/GlobalInstanceRegistry.h"
#include "model/Track.h"
#include "presets/ProjectLibrary.h"

#include <mutex>

namespace
{
// Render-state poll while no audio runs: host parameter changes still reach
// the track records quickly (a host may automate a suspended plug-in).
constexpr int idleRenderStatePollMs = 16;
} // namespace

ProcessorFlavour ProcessorFlavour::detect()
{
    ProcessorFlavour f;
    f.standalone = juce::JUCEApplicationBase::isStandaloneApp();
    if (! f.standalone)
        f.hostExecutablePath = juce::File::getSpecialLocation (juce::File::hostApplicationPath).getFullPathName();
    return f;
}

ProcessorNotesModel::ProcessorNotesModel()
    : ownedNotes (std::make_unique<Sonvale::editing::ProjectNotes>()),
      notesModel (*ownedNotes)
{
}

ProcessorNotesModel::~ProcessorNotesModel() = default;

std::unique_ptr<BlockRenderContext> SonvaleProcessor::makeBlockContext (SonvaleProcessor& processor)
{
    auto context = std::make_unique<BlockRenderContext> (processor);
    processor.setRenderContext (*context);
    return context;
}

SonvaleProcessor::SonvaleProcessor (ProcessorFlavour f)
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      ProcessorFacets (*this, notesModel),
      flavour (std::move (f)),
      parameters (*this, nullptr, "Parameters", createParameterLayout()),
      tracks (notesModel.tracks),
      trackParameterMirrors (std::make_unique<TrackParameterMirrors> (*this, notesModel)),
      noteLinkGeneration (notesModel.noteLinkGeneration),
      noteStore (notesModel.noteStore),
      linkStore (notesModel.linkStore),
      clipNoteIdIndex (notesModel.clipNoteIdIndex),
      clipNoteLocator (notesModel.clipNoteLocator),
      storedNoteStarts (notesModel.storedNoteStarts),
      clipSampleNames (notesModel.clipSampleNames),
      noteLoops (notesModel.noteLoops),
      nextLoopId (notesModel.nextLoopId),
      ownedBlockContext (makeBlockContext (*this)),
      blockContext (*ownedBlockContext)
{
    pitchBendRangeValue = parameters.getRawParameterValue ("pitchBendRange");
    getUserSettings().loadPreferences();
    // The master gain starts where the host parameter stands (its default is 1).
    if (auto* master = parameters.getRawParameterValue ("masterVolume"))
        blockContext.masterVolumeTarget.store (juce::jlimit (0.0f, 1.0f, master->load()));
    // Previews and timeline playback share one pool of member channels.
    getNotePreviews().setMemberChannelSource (&getTunedOutput().getOutputMemberChannels());
    // The note emitters retune each hosted instrument the way it takes tuning.
    static_assert (ProcessorLimits::maxTracks == zibro::output::HostedRouteState::maxTrackCount);
    midiGenerator.getHostedRoutes().setTuningReachSource (getPluginHosting().getHostedTuningReaches());

    RtDebugLogQueue::addClient();
    logClientRegistered = true;

    // A throw part-way must not leave this half-built object registered anywhere.
    try
    {
        startUp();
    }
    catch (...)
    {
        shutDown();
        throw;
    }
    getRenderCopies().renderStateUpdater.startTimer (idleRenderStatePollMs);
}

void SonvaleProcessor::startUp()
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

    const int count = flavour.standalone ? 1 : numParameterTracks;
    getTrackSettings().initializeTracks (count);
    for (int i = 0; i < count; ++i)
        tracks[(size_t) i] = Sonvale::Track (i);
    getTrackSettings().applyStartupDefaultInstrument (count);

    // Registered by its facets' address: the areas name this instance so.
    GlobalInstanceRegistry::registerInstance (static_cast<const ProcessorFacets*> (this));
    GlobalInstanceRegistry::addSettingsListener (this);
    registeredWithRegistry = true;

    getProjectSession().getAutosaveSessionId(); // the recovery file is named after it from the start
    getTrackInstruments().wireSampleOverlay();

    getProgramServices().startServices();

    getVocalTracks().wireVocalPipelines();
    if (flavour.standalone)
        getTrackInstruments().ensureSampleCatalogReadyAsync();
    getPluginHosting().loadVST3ScanCache();

    addParameterListeners();
    listenersAdded = true;
    startUpComplete = true;
    appendStartupLog ("processor constructor end");
}

SonvaleProcessor::~SonvaleProcessor()
{
    shutDown();
    // The kept loop ids go before the stored starts that show them edits.
    storedNoteStarts.alsoShow (nullptr);
    dropAreas();
}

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
    // Another instance's cross-instance undo must not reach this one once it is gone.
    UndoCoordinator::getInstance().forgetInstance (this);

    if (logClientRegistered)
    {
        RtDebugLogQueue::removeClient();
        logClientRegistered = false;
    }
}

void SonvaleProcessor::addParameterListeners()
{
    parameters.addParameterListener ("maxHarmonics", this);
    parameters.addParameterListener ("masterVolume", this);
    for (int t = 0; t < numParameterTracks; ++t)
        for (auto* name : perTrackParameterNames)
            parameters.addParameterListener (trackParamId (t, name), this);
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

namespace
{
std::atomic<MainEditorMaker> mainEditorMaker { nullptr };
}

void setMainEditorMaker (MainEditorMaker maker) noexcept { mainEditorMaker.store (maker); }
MainEditorMaker getMainEditorMaker() noexcept { return mainEditorMaker.load(); }

juce::AudioProcessorEditor* SonvaleProcessor::createEditor()
{
    if (auto* maker = getMainEditorMaker())
        return maker (*this);
    return new juce::GenericAudioProcessorEditor (*this);
}

void SonvaleProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    getProjectSession().saveHostState (destData);
}

void SonvaleProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    {
        // A whole-session swap parks the audio thread like every other one. The
        // restore itself changes only what the note lock guards, so a block that
        // did not park in time does not stop the host's restore.
        Sonvale::editing::ScopedTrackChange change (getTrackSettings().trackHandshake);
        if (! change.acquired())
            appendDebugLog ("[STATE] host state restored without pausing audio: the audio thread did not pause");
        getProjectSession().loadHostState (data, sizeInBytes);
    }
    getProjectSession().finishHostStateRestore();
}

void SonvaleProcessor::updateTrackProperties (const TrackProperties& properties)
{
    getProgramServices().setHostTrackProperties (properties.name, properties.colour);
}

bool SonvaleProcessor::isBusesLayoutSupported (const BusesLayout& layout) const
{
    const auto out = layout.getMainOutputChannelSet();
    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;
    const auto in = layout.getMainInputChannelSet();
    return in.isDisabled() || in == juce::AudioChannelSet::mono() || in == juce::AudioChannelSet::stereo();
}

std::unique_ptr<ProcessorFacets> createProcessor (ProcessorFlavour flavour)
{
    return std::make_unique<SonvaleProcessor> (std::move (flavour));
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return &createProcessor().release()->getAudioProcessor();
}
