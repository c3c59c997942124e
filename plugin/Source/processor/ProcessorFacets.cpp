// The areas, made in the order they depend on one another and dropped newest first.

#include "processor/ProcessorFacets.h"

ProcessorFacets::ProcessorFacets (const BusesProperties& buses, Sonvale::editing::ProjectNotes& notesModel)
    : juce::AudioProcessor (buses)
{
    userSettings = makeUserSettings();
    trackSettings = makeTrackSettings (*this, notesModel);
    trackEffectChains = makeTrackEffectChains (notesModel);
    trackInstruments = makeTrackInstruments (*this, notesModel);
    ClipEditingHooks* clipHooks = nullptr; // the same object answers both areas
    notesHooks = makeNotesHooks (*this, clipHooks);
    notesAndLinks = makeNotesAndLinks (notesModel, *notesHooks);
    clipEditing = makeClipEditing (notesModel, *notesAndLinks, *clipHooks);
    harmonyTools = makeHarmonyTools (*this, notesModel);
    renderCopies = makeRenderCopies (*this, notesModel);
    undoSteps = makeUndoSteps (*this, notesModel);
    tuningSharing = makeTuningSharing (*this);
    fileExchange = makeFileExchange (*this, notesModel);
    projectSession = makeProjectSession (*this, notesModel);
    sessionGraphs = makeSessionGraphs (*this, notesModel);
    pluginHosting = makePluginHosting (*this, notesModel);
    vocalTracks = makeVocalTracks (*this, notesModel);
    tunedOutput = makeTunedOutput (*this, notesModel);
    transport = makeTransport (*this);
    notePreviews = makeNotePreviews (*this, notesModel);
    recording = makeRecording (*this, notesModel, *transport);
    programServices = makeProgramServices (*this);
    mediaPlayback = makeMediaPlayback (*this);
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
    trackEffectChains.reset();
    trackSettings.reset();
    userSettings.reset();
}
