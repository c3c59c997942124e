#include "processor/ProcessorFacets.h"

#include "processor/TrackSettings.h"
#include "processor/TrackInstruments.h"
#include "processor/NotesAndLinks.h"
#include "processor/ProcessorNotesHooks.h"
#include "processor/ClipEditing.h"
#include "processor/HarmonyTools.h"
#include "processor/RenderCopies.h"
#include "processor/UndoSteps.h"
#include "processor/TuningSharing.h"
#include "processor/FileExchange.h"
#include "processor/ProjectSession.h"
#include "processor/SessionGraphs.h"
#include "processor/PluginHosting.h"
#include "processor/VocalTracks.h"
#include "processor/TunedOutput.h"
#include "processor/Transport.h"
#include "processor/NotePreviews.h"
#include "processor/Recording.h"
#include "processor/UserSettings.h"
#include "processor/ProgramServices.h"
#include "processor/MediaPlayback.h"

ProcessorFacets::ProcessorFacets (const BusesProperties& buses, SonvaleProcessor& processor,
                                  Sonvale::editing::ProjectNotes& notesModel, BlockRenderContext& context)
    : juce::AudioProcessor (buses),
      renderContext (context)
{
    userSettings = std::make_unique<UserSettings>();
    trackSettings = std::make_unique<TrackSettings> (processor);
    trackInstruments = std::make_unique<TrackInstruments> (processor);
    auto hooks = std::make_unique<ProcessorNotesHooks> (processor);
    ClipEditingHooks& clipHooks = *hooks; // the same object answers both areas
    notesHooks = std::move (hooks);
    notesAndLinks = std::make_unique<NotesAndLinks> (notesModel, *notesHooks);
    clipEditing = std::make_unique<ClipEditing> (notesModel, *notesAndLinks, clipHooks);
    harmonyTools = std::make_unique<HarmonyTools> (processor);
    renderCopies = std::make_unique<RenderCopies> (processor);
    undoSteps = std::make_unique<UndoSteps> (processor);
    tuningSharing = std::make_unique<TuningSharing> (processor);
    fileExchange = std::make_unique<FileExchange> (processor);
    projectSession = std::make_unique<ProjectSession> (processor);
    sessionGraphs = std::make_unique<SessionGraphs> (processor);
    pluginHosting = std::make_unique<PluginHosting> (processor);
    vocalTracks = std::make_unique<VocalTracks> (processor);
    tunedOutput = std::make_unique<TunedOutput> (processor);
    transport = std::make_unique<Transport> (processor);
    notePreviews = std::make_unique<NotePreviews> (processor);
    recording = std::make_unique<Recording> (processor, *transport);
    programServices = std::make_unique<ProgramServices> (processor);
    mediaPlayback = std::make_unique<MediaPlayback> (processor);
}

ProcessorFacets::~ProcessorFacets()
{
    dropAreas();
}

void ProcessorFacets::dropAreas() noexcept
{
    mediaPlayback.reset();
    programServices.reset();
    recording.reset();
    notePreviews.reset();
    transport.reset();
    tunedOutput.reset();
    vocalTracks.reset();
    pluginHosting.reset();
    sessionGraphs.reset();
    projectSession.reset();
    fileExchange.reset();
    tuningSharing.reset();
    undoSteps.reset();
    renderCopies.reset();
    harmonyTools.reset();
    clipEditing.reset();
    notesAndLinks.reset();
    trackInstruments.reset();
    trackSettings.reset();
    userSettings.reset();
}
