// Whole-project exchange with the native project file and the
// just-intonation note file, and the Scala scale import. Message thread.
//
// Readers fill local containers; only a successful read takes the undo step
// and installs what came back, so a failed import changes nothing and leaves
// no undo step behind.

#include "processor/SonvaleProcessor.h"

#include "editing/TrackChangeHandshake.h"
#include "formats/ProjectFile.h"
#include "log/DebugLog.h"
#include "processor/TrackEffectCapture.h"
#include "safeio/AtomicFile.h"
#include "tuningpresets/ScalaImporter.h"

std::string SonvaleProcessor::buildProjectText()
{
    syncTrackFieldsFromMirrors();
    std::vector<Sonvale::Track> trackCopies;
    {
        const juce::SpinLock::ScopedLockType held (noteStore.lock());
        trackCopies = tracks;
    }
    // Outside the spin lock: a sandboxed plug-in may take seconds to give its state.
    for (std::size_t i = 0; i < trackCopies.size() && i < trackChains.size(); ++i)
        captureTrackEffectChain (trackChains[i], trackCopies[i]);
    const juce::SpinLock::ScopedLockType held (noteStore.lock());
    const auto markers = timeSignatureMap.getMarkers();

    Sonvale::formats::ProjectTextInput in;
    const auto noteCopies = noteStore.notes().toVector();
    in.notes = &noteCopies;
    const std::vector<Sonvale::HarmonicLink> linkCopies = linkStore.links();
    in.links = &linkCopies;
    in.tracks = &trackCopies;
    in.timeSignatures = &markers;
    in.automationClips = &masterAutomationClips;
    in.automationLanes = &automationStore;
    in.graph = &sessionGraph.doc;
    in.videoScriptLanguage = "js";
    return Sonvale::formats::writeProjectText (in);
}

bool SonvaleProcessor::exportToZibroFile (const juce::File& file)
{
    juce::String error;
    const auto text = buildProjectText();
    if (zibro::safeio::writeFileAtomically (file, text.data(), text.size(), &error))
        return true;
    appendDebugLog ("[Export] Project file not written: " + file.getFullPathName() + ": " + error);
    return false;
}

bool SonvaleProcessor::exportToJiFile (const juce::File& file)
{
    syncTrackFieldsFromMirrors();
    const juce::SpinLock::ScopedLockType held (noteStore.lock());
    const auto trackCopies = tracks;
    juce::String error;
    if (MidiExporter::exportToJiFile (file, noteStore.notes().toVector(), linkStore.links(), trackCopies, &error))
        return true;
    appendDebugLog ("[Export] JI file not written: " + file.getFullPathName() + ": " + error);
    return false;
}

// Message thread, audio parked: the track list and its per-track arrays
// become those read, the live chains follow the records.
bool SonvaleProcessor::replaceProjectContents (std::vector<Sonvale::Note>&& notes, std::vector<Sonvale::HarmonicLink>&& links,
                                               std::vector<Sonvale::Track>* newTracks, int nextNote, int nextLink,
                                               const ProjectContentsReplacement& how)
{
    std::optional<Sonvale::editing::ScopedTrackChange> change;
    if (newTracks != nullptr)
    {
        change.emplace (trackHandshake);
        if (! change->acquired())
        {
            appendDebugLog (how.refusedLog);
            return false;
        }
    }
    if (how.serialisedUndoStep)
        saveUndoStateSerialized();
    else
        saveUndoState();
    syncTrackFieldsFromMirrors();
    {
        const juce::SpinLock::ScopedLockType held (noteStore.lock());
        noteStore.replaceAllNotes (std::move (notes));
        linkStore.mutableLinks() = std::move (links);
        noteStore.setNextNoteId (nextNote);
        linkStore.setNextLinkId (nextLink);
        if (newTracks != nullptr && ! newTracks->empty())
        {
            tracks.swap (*newTracks);
            initializeTracks ((int) tracks.size());
        }
        noteStore.rebuildNoteIdIndex();
        linkStore.rebuildLinkIdIndex (noteLinkGeneration);
        if (how.advanceLinkGeneration)
            noteLinkGeneration.fetch_add (1);
    }
    if (how.whilePaused)
        how.whilePaused();
    keepClipNoteTablesAfterLoad();
    return true;
}

bool SonvaleProcessor::importFromZibroFile (const juce::File& file)
{
    std::vector<Sonvale::Note> notes;
    std::vector<Sonvale::HarmonicLink> links;
    std::vector<Sonvale::Track> trackCopies = tracks;
    for (auto& t : trackCopies)
        t.effectChain.clear();
    int32_t nextNote = 1, nextLink = 1;
    std::vector<TimeSignatureMarker> markers;
    auto clips = masterAutomationClips;
    auto lanes = automationStore;
    Sonvale::grid::GraphDoc graph;

    Sonvale::formats::ProjectReadTargets targets;
    targets.notes = &notes;
    targets.links = &links;
    targets.tracks = &trackCopies;
    targets.nextNoteId = &nextNote;
    targets.nextLinkId = &nextLink;
    targets.timeSignatures = &markers;
    targets.automationClips = &clips;
    targets.automationLanes = &lanes;
    targets.graph = &graph;
    Sonvale::formats::ProjectReadReport report;
    if (! MidiExporter::importFromZibroFile (file, targets, {}, &report))
    {
        appendDebugLog ("[Import] " + file.getFullPathName() + ": " + report.error);
        return false;
    }

    if (! replaceProjectContents (std::move (notes), std::move (links), &trackCopies, nextNote, nextLink, {}))
        return false;
    masterAutomationClips = std::move (clips);
    automationStore = std::move (lanes);
    sessionGraph.doc = std::move (graph);
    sessionGraph.recompile();

    if (markers.empty())
        resetTimeSignatureMap (beatsPerBar.load(), beatDenominator.load());
    else
    {
        timeSignatureMap.reset (markers.front().numerator, markers.front().denominator);
        for (const auto& m : markers)
            timeSignatureMap.addOrUpdateMarker (m.beat, m.numerator, m.denominator);
        const auto base = timeSignatureMap.getSignatureAtBeat (0.0);
        beatsPerBar.store (base.numerator);
        beatDenominator.store (base.denominator);
        updateMetronomeSignature (base.numerator, base.denominator, 0.0);
    }

    for (int i = 0; i < (int) tracks.size() && i < (int) trackChains.size(); ++i)
        restoreTrackEffectChain (*this, tracks[(size_t) i].id, tracks[(size_t) i].effectChain);
    // The file carries no patch: a graph track without one of ours plays the default patch.
    std::vector<int> graphTracksWithoutPatch;
    for (const auto& t : tracks)
        if (t.synthType == Sonvale::SynthType::NodeGraph)
            if (const auto* graph = findTrackGraphInstrument (t.id); graph == nullptr || graph->doc == nullptr)
                graphTracksWithoutPatch.push_back (t.id);
    for (const int trackId : graphTracksWithoutPatch)
        setTrackGraphInstrumentDoc (trackId, nullptr, "Patch");
    // The restored chains set the records from their "Reverb"; every slot's
    // reverb now follows its record, also where the record already agreed
    // and past the parameter tracks, which no block-start push reaches.
    for (int k = 0; k < (int) tracks.size(); ++k)
        if (auto* reverb = getTrackReverb (k))
        {
            reverb->setRoomSize (juce::jlimit (0.0f, 1.0f, tracks[(size_t) k].reverbSize));
            reverb->setMix (juce::jlimit (0.0f, 1.0f, tracks[(size_t) k].reverbMix));
        }
    // The reader keeps each hosted instrument's id and saved state; load them.
    std::vector<std::pair<int, juce::String>> hostedInstrumentIds;
    for (const auto& t : tracks)
        if (t.synthType == Sonvale::SynthType::HostedVST3 && t.vst3PluginId.isNotEmpty())
            hostedInstrumentIds.emplace_back (t.id, t.vst3PluginId);
    for (const auto& [trackId, pluginId] : hostedInstrumentIds)
        setTrackVST3Plugin (trackId, pluginId);
    for (const auto& t : std::vector<Sonvale::Track> (tracks))
        for (const auto& c : t.clips)
            if (c.kind == Sonvale::Clip::kindMidi && ! c.crossLinks.empty())
                regenerateClipLoopBoundaryLinks (t.id, c.id);

    markStateDirty();
    markNoteLinkDataChanged();
    updateHostDisplay (ChangeDetails().withNonParameterStateChanged (true));
    return true;
}

bool SonvaleProcessor::importFromJiFile (const juce::File& file)
{
    std::vector<Sonvale::Note> notes;
    std::vector<Sonvale::HarmonicLink> links;
    std::vector<Sonvale::Track> trackCopies = tracks;
    int nextNote = 1, nextLink = 1;
    if (! MidiExporter::importFromJiFile (file, notes, links, trackCopies, nextNote, nextLink))
    {
        appendDebugLog ("[Import] JI file not read: " + file.getFullPathName());
        return false;
    }
    if (! replaceProjectContents (std::move (notes), std::move (links), &trackCopies, nextNote, nextLink, {}))
        return false;
    markStateDirty();
    markNoteLinkDataChanged();
    updateHostDisplay (ChangeDetails().withNonParameterStateChanged (true));
    return true;
}

bool SonvaleProcessor::importFromScalaFile (const juce::File& scaleFile, const juce::File& keyboardMappingFile)
{
    std::vector<Sonvale::Note> notes;
    int nextNote = 1;
    if (! ScalaImporter::importScalaFile (scaleFile, notes, nextNote, keyboardMappingFile))
    {
        appendDebugLog ("[Import] Scala scale not read: " + scaleFile.getFullPathName());
        return false;
    }
    if (! replaceProjectContents (std::move (notes), {}, nullptr, nextNote, 1, {}))
        return false;
    updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withNonParameterStateChanged (true));
    markNoteLinkDataChanged();
    return true;
}
