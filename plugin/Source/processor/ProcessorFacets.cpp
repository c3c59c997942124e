#include "processor/ProcessorFacets.h"

#include "processor/TrackSettings.h"
#include "processor/TrackInstruments.h"
#include "processor/NotesAndLinks.h"
#include "editing/ProjectNotes.h"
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

ProcessorFacets::ProcessorFacets (const BusesProperties& buses, Sonvale::editing::ProjectNotes& notesModel,
                                  BlockRenderContext& context)
    : juce::AudioProcessor (buses),
      renderContext (context)
{
    userSettings = std::make_unique<UserSettings>();
    trackSettings = std::make_unique<TrackSettings> (*this, notesModel);
    trackInstruments = std::make_unique<TrackInstruments> (*this, notesModel);
    auto hooks = std::make_unique<ProcessorNotesHooks> (*this);
    ClipEditingHooks& clipHooks = *hooks; // the same object answers both areas
    notesHooks = std::move (hooks);
    notesAndLinks = std::make_unique<NotesAndLinks> (notesModel, *notesHooks);
    clipEditing = std::make_unique<ClipEditing> (notesModel, *notesAndLinks, clipHooks);
    harmonyTools = std::make_unique<HarmonyTools> (*this, notesModel);
    renderCopies = std::make_unique<RenderCopies> (*this, notesModel);
    undoSteps = std::make_unique<UndoSteps> (*this, notesModel);
    tuningSharing = std::make_unique<TuningSharing> (*this);
    fileExchange = std::make_unique<FileExchange> (*this, notesModel);
    projectSession = std::make_unique<ProjectSession> (*this, notesModel);
    sessionGraphs = std::make_unique<SessionGraphs> (*this, notesModel);
    pluginHosting = std::make_unique<PluginHosting> (*this, notesModel);
    vocalTracks = std::make_unique<VocalTracks> (*this, notesModel);
    tunedOutput = std::make_unique<TunedOutput> (*this, notesModel);
    transport = std::make_unique<Transport> (*this);
    notePreviews = std::make_unique<NotePreviews> (*this, notesModel);
    recording = std::make_unique<Recording> (*this, notesModel, *transport);
    programServices = std::make_unique<ProgramServices> (*this);
    mediaPlayback = std::make_unique<MediaPlayback> (*this);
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
