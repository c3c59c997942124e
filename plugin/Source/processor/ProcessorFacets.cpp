// The areas, made in the order they depend on one another and dropped newest first.

#include "processor/ProcessorFacets.h"

#include <juce_audio_processors/juce_audio_processors.h>

// Builds the areas, takes them down again, and passes the host's calls on to the JUCE processor
// held by reference. The makers get this object while it is still being built, so a maker can use
// an area accessor only for areas assigned above its own line; a later one would dereference null.
// The parameter helpers go through getParameters, which is pure virtual in this class, so they
// must not run from this constructor or destructor.
ProcessorFacets::ProcessorFacets (juce::AudioProcessor& self, Sonvale::editing::ProjectNotes& notesModel)
    : audioProcessor (self)
{
    userSettings = makeUserSettings();
    trackSettings = makeTrackSettings (*this, notesModel);
    trackEffectChains = makeTrackEffectChains (notesModel);
    trackInstruments = makeTrackInstruments (*this, notesModel);
    ClipEditingHooks* clipHooks = nullptr; // the same object answers both areas
    // Fills clipHooks through its reference parameter, so it has to run before makeClipEditing
    // dereferences that pointer. notesHooks alone owns the object; clipHooks is a second, unowned
    // view of it.
    notesHooks = makeNotesHooks (*this, clipHooks);
    notesAndLinks = makeNotesAndLinks (notesModel, *notesHooks);
    clipEditing = makeClipEditing (notesModel, *notesAndLinks, *clipHooks);
    harmonyTools = makeHarmonyTools (*this, notesModel);
    renderCopies = makeRenderCopies (*this, notesModel);
    undoSteps = makeUndoSteps (*this, notesModel);
    tuningSharing = makeTuningSharing (*this);
    fileExchange = makeFileExchange (*this, notesModel);
    projectSession = makeProjectSession (*this, notesModel);
    dirtyMarks = makeDirtyMarks (*this, notesModel);
    sessionGraphs = makeSessionGraphs (*this, notesModel);
    pluginHosting = makePluginHosting (*this, notesModel);
    vocalTracks = makeVocalTracks (*this, notesModel);
    tunedOutput = makeTunedOutput (*this, notesModel);
    transport = makeTransport (*this);
    notePreviews = makeNotePreviews (*this, notesModel);
    // Recording is given the transport itself, so the transport must already exist here, and
    // dropAreas must let recording go first.
    recording = makeRecording (*this, notesModel, *transport);
    programServices = makeProgramServices (*this);
    mediaPlayback = makeMediaPlayback (*this);
}

ProcessorFacets::~ProcessorFacets()
{
    // Does nothing for areas the processor's destructor has already dropped, since resetting an
    // empty owner has no effect. It still clears them when a derived constructor throws, because
    // then only this destructor runs.
    dropAreas();
}

// notesHooks is missing from this list on purpose of order: it is declared before the other
// owners, so its own destructor runs after theirs, and the two areas made with references to the
// hooks are gone by then. A new area needs its reset here at the mirrored place of its making.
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
    dirtyMarks.reset();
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

void ProcessorFacets::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    audioProcessor.prepareToPlay (sampleRate, maximumExpectedSamplesPerBlock);
}
void ProcessorFacets::releaseResources() { audioProcessor.releaseResources(); }
void ProcessorFacets::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    audioProcessor.processBlock (buffer, midi);
}
void ProcessorFacets::getStateInformation (juce::MemoryBlock& destData) { audioProcessor.getStateInformation (destData); }
void ProcessorFacets::setStateInformation (const void* data, int sizeInBytes)
{
    audioProcessor.setStateInformation (data, sizeInBytes);
}
void ProcessorFacets::setNonRealtime (bool isNonRealtime) noexcept { audioProcessor.setNonRealtime (isNonRealtime); }
bool ProcessorFacets::isNonRealtime() const noexcept { return audioProcessor.isNonRealtime(); }
void ProcessorFacets::setRateAndBufferSizeDetails (double sampleRate, int blockSize) noexcept
{
    audioProcessor.setRateAndBufferSizeDetails (sampleRate, blockSize);
}
double ProcessorFacets::getSampleRate() const noexcept { return audioProcessor.getSampleRate(); }
int ProcessorFacets::getBlockSize() const noexcept { return audioProcessor.getBlockSize(); }
int ProcessorFacets::getLatencySamples() const noexcept { return audioProcessor.getLatencySamples(); }
int ProcessorFacets::getTotalNumInputChannels() const noexcept { return audioProcessor.getTotalNumInputChannels(); }
int ProcessorFacets::getTotalNumOutputChannels() const noexcept { return audioProcessor.getTotalNumOutputChannels(); }
void ProcessorFacets::setLatencySamples (int newLatency) { audioProcessor.setLatencySamples (newLatency); }
juce::AudioPlayHead* ProcessorFacets::getPlayHead() const noexcept { return audioProcessor.getPlayHead(); }
void ProcessorFacets::setPlayHead (juce::AudioPlayHead* newPlayHead) { audioProcessor.setPlayHead (newPlayHead); }
void ProcessorFacets::updateHostDisplay() { audioProcessor.updateHostDisplay(); }
float ProcessorFacets::getRawParameterValue (juce::StringRef id, float fallback) noexcept
{
    // The tree gives a pointer to the parameter's atomic, or null for an unknown id, so the read
    // is one atomic load.
    const auto* raw = getParameters().getRawParameterValue (id);
    return raw != nullptr ? raw->load() : fallback;
}

bool ProcessorFacets::setRawParameterNotifyingHost (juce::StringRef id, float rawValue)
{
    auto* param = getParameters().getParameter (id);
    if (param == nullptr)
        return false;
    // JUCE takes values from 0 to 1 here, so the raw value goes through the parameter's own range
    // first: in a linear range of 0 to 200, a raw 50 is sent as 0.25.
    param->setValueNotifyingHost (param->convertTo0to1 (rawValue));
    return true;
}

void ProcessorFacets::tellHostStateChanged()
{
    // Only the non-parameter flag is raised; latency, parameter info and program stay unflagged.
    audioProcessor.updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withNonParameterStateChanged (true));
}
