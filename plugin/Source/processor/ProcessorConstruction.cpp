// Construction and teardown of the processor, its notes model and render
// context; what they start and stop is in ProcessorStartUp.cpp and
// ProcessorShutDown.cpp, the wiring of its areas in ProcessorWiring.cpp.

#include "processor/SonvaleProcessor.h"
#include "processor/RenderCopies.h"
#include "processor/TrackParameterMirrors.h"
#include "editing/ProjectNotes.h"
#include "log/DebugLog.h"
#include "model/Track.h"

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
      nextLoopId (notesModel.nextLoopId)
{
    wireAreas();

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

SonvaleProcessor::~SonvaleProcessor()
{
    shutDown();
    // The kept loop ids go before the stored starts that show them edits.
    storedNoteStarts.alsoShow (nullptr);
    dropAreas();
}

std::unique_ptr<ProcessorFacets> createProcessor (ProcessorFlavour flavour)
{
    return std::make_unique<SonvaleProcessor> (std::move (flavour));
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return &createProcessor().release()->getAudioProcessor();
}
