// Whole-project exchange with the native project file and the
// just-intonation note file, and the Scala scale import. Message thread.
//
// Readers fill local containers; only a successful read takes the undo step
// and installs what came back, so a failed import changes nothing and leaves
// no undo step behind.

#include "editing/ProjectNotes.h"
#include "processor/Recording.h"
#include "recording/InputTakeBuffer.h"
#include "processor/FileExchange.h"
#include "processor/ProcessorFacets.h"
#include "processor/NotesAndLinks.h"
#include "processor/PluginHosting.h"
#include "processor/SessionGraphs.h"
#include "graph/engine/SessionGraph.h"
#include "processor/GraphInstrument.h"
#include "processor/TrackSettings.h"
#include "processor/TrackEffectChains.h"
#include "effects/AirwindowsReverb.h"
#include "processor/TrackParameterMirrors.h"
#include "processor/Transport.h"
#include "processor/UndoSteps.h"

#include "editing/TrackChangeHandshake.h"
#include "formats/ProjectFile.h"
#include "log/DebugLog.h"
#include "processor/ProcessorStateSession.h"
#include "processor/TrackEffectCapture.h"
#include "processor/DirtyMarks.h"
#include "safeio/AtomicFile.h"
#include "state/SynthSettingsElements.h"
#include "tuningpresets/ScalaImporter.h"
#include "graph/GraphDoc.h"
#include "model/Clip.h"
#include "model/HarmonicLink.h"
#include "model/Note.h"
#include "model/NoteLoop.h"
#include "model/TempoMap.h"
#include "model/TimeSignatureMap.h"
#include "model/Track.h"
#include "state/StateSaveContext.h"

namespace
{
// The built-in synthesizers' settings of every track that has any, by track
// id, in the elements the state document holds them in.
std::map<int32_t, juce::String> captureSynthSettings (ProcessorFacets& owner, const std::vector<Sonvale::Track>& tracks)
{
    // Keyed by track id, not position, so restoreSynthSettings finds the right track even if it
    // stands elsewhere in the list. A track whose writers produce no element gets no entry.
    std::map<int32_t, juce::String> settings;
    ProcessorStateSession session (owner);
    zibro::state::WriteContext w { session, StateSaveContext::Project, false };
    for (std::size_t i = 0; i < tracks.size(); ++i)
    {
        zibro::state::ChildSink sink;
        zibro::state::writeVaParams (sink, i, w);
        zibro::state::writeFmSettings (sink, i, tracks[i], w);
        auto children = sink.take();
        if (children.empty())
            continue;
        juce::XmlElement element ("SynthSettings");
        // addChildElement takes ownership of a raw pointer, so each child is released from its
        // holder and later deleted by the element.
        for (auto& child : children)
            element.addChildElement (child.release());
        settings[tracks[i].id] = element.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
    }
    return settings;
}

// Writes into the live track list, so the imported tracks must be installed before it runs. A
// track with no entry, or with text that does not parse as XML, keeps the settings it has.
void restoreSynthSettings (ProcessorFacets& owner, const std::map<int32_t, juce::String>& settings)
{
    ProcessorStateSession session (owner);
    zibro::state::ReadContext r { session, StateSaveContext::Project };
    auto& tracks = owner.getTrackSettings().getTracksForEdit();
    for (std::size_t i = 0; i < tracks.size(); ++i)
        if (const auto it = settings.find (tracks[i].id); it != settings.end())
            if (const auto xml = juce::parseXML (it->second))
            {
                // The track's own keys hold the FM filter, also while it is off.
                const auto read = tracks[i];
                // The copy above must be taken before these two readers run: whatever they do to
                // the six filter fields is overwritten from it, while everything else they read
                // stays.
                zibro::state::readVaParams (*xml, i, tracks[i], r);
                zibro::state::readFmSettings (*xml, i, tracks[i], r);
                tracks[i].dx7FilterEnabled = read.dx7FilterEnabled;
                tracks[i].dx7FilterType = read.dx7FilterType;
                tracks[i].dx7FilterMode = read.dx7FilterMode;
                tracks[i].dx7FilterCutoff = read.dx7FilterCutoff;
                tracks[i].dx7FilterResonance = read.dx7FilterResonance;
                tracks[i].dx7FilterDrive = read.dx7FilterDrive;
            }
}
} // namespace

// Gathers the project in two stages. Tracks are copied under a short lock and their live effect
// chains captured into the copies without it; then the lock is taken again for notes, links and
// loops and kept until the text is written. The mirrors are synced first because the copies come
// from the track fields.
std::string FileExchange::buildProjectText()
{
    owner.getTrackParameterMirrors().syncTrackFieldsFromMirrors();
    std::vector<Sonvale::Track> trackCopies;
    {
        const juce::SpinLock::ScopedLockType held (model.noteStore.lock());
        trackCopies = model.tracks;
    }
    // Outside the spin lock: a sandboxed plug-in may take seconds to give its state.
    for (std::size_t i = 0; i < trackCopies.size() && i < owner.getTrackEffectChains().trackChains.size(); ++i)
        captureTrackEffectChain (owner.getTrackEffectChains().trackChains[i], trackCopies[i]);
    // The master bus has no record in the track list, so a temporary track with id -1 carries its
    // chain. importFromZibroFile restores the chain under the same -1.
    Sonvale::Track master (-1);
    captureTrackEffectChain (owner.getTrackEffectChains().busChainA, master);
    const auto tempo = owner.getTransport().getTempoMap().getPoints();
    const auto synthSettings = captureSynthSettings (owner, trackCopies);
    // Held until the writer returns, because the input struct stores pointers and noteLoops points
    // straight into the model. The slow captures are finished by now, and nothing called below may
    // take this lock again, since a JUCE SpinLock is not re-entrant.
    const juce::SpinLock::ScopedLockType held (model.noteStore.lock());
    const auto markers = owner.getTransport().getTimeSignatureMap().getMarkers();

    Sonvale::formats::ProjectTextInput in;
    // Kept in a named local because the input stores only its address; a temporary would be gone
    // before the writer reads it. The same holds for linkCopies.
    const auto noteCopies = model.noteStore.notes().toVector();
    in.notes = &noteCopies;
    const std::vector<Sonvale::HarmonicLink> linkCopies = model.linkStore.links();
    in.links = &linkCopies;
    in.tracks = &trackCopies;
    in.timeSignatures = &markers;
    in.automationClips = &owner.getTransport().getMasterAutomationClips();
    in.automationLanes = &owner.getRecording().getAutomationStore();
    in.graph = &owner.getSessionGraphs().getSessionGraph().doc;
    in.videoScriptLanguage = "js";
    in.tempo = &tempo;
    in.masterChain = &master.effectChain;
    in.noteLoops = &model.noteLoops;
    in.trackSynthSettings = &synthSettings;
    return Sonvale::formats::writeProjectText (in);
}

bool FileExchange::exportToZibroFile (const juce::File& file)
{
    juce::String error;
    // The full text exists in memory before the file is touched, and the note lock is already
    // released when the disk write starts.
    const auto text = buildProjectText();
    if (zibro::safeio::writeFileAtomically (file, text.data(), text.size(), &error))
        return true;
    appendDebugLog ("[Export] Project file not written: " + file.getFullPathName() + ": " + error);
    return false;
}

bool FileExchange::exportToJiFile (const juce::File& file)
{
    // Brings the track fields up to date before they are copied. Unlike the project text, this
    // export captures no live effect chains: only notes, links and the track records go to the
    // exporter.
    owner.getTrackParameterMirrors().syncTrackFieldsFromMirrors();
    const juce::SpinLock::ScopedLockType held (model.noteStore.lock());
    const auto trackCopies = model.tracks;
    juce::String error;
    if (MidiExporter::exportToJiFile (file, model.noteStore.notes().toVector(), model.linkStore.links(), trackCopies, &error))
        return true;
    appendDebugLog ("[Export] JI file not written: " + file.getFullPathName() + ": " + error);
    return false;
}

// Message thread, audio parked: the track list and its per-track arrays
// become those read, the live chains follow the records.
bool FileExchange::replaceProjectContents (std::vector<Sonvale::Note>&& notes, std::vector<Sonvale::HarmonicLink>&& links,
                                               std::vector<Sonvale::Track>* newTracks, int nextNote, int nextLink,
                                               const ProjectContentsReplacement& how)
{
    // Lives to the end of the method, so the track change covers the swap, the whilePaused hook
    // and the table work after it. It stays empty when newTracks is null, as in the Scala import,
    // and the track list is then left alone.
    std::optional<Sonvale::editing::ScopedTrackChange> change;
    if (newTracks != nullptr)
    {
        change.emplace (owner.getTrackSettings().trackHandshake);
        // Checked before the undo step is taken and before anything is moved, so a refusal leaves
        // the project and the undo history as they were.
        if (! change->acquired())
        {
            appendDebugLog (how.refusedLog);
            return false;
        }
    }
    // Must come before the replacement below, since the step has to hold the project as it was.
    if (how.serialisedUndoStep)
        owner.getUndoSteps().saveUndoStateSerialized();
    else
        owner.getUndoSteps().saveUndoState();
    owner.getTrackParameterMirrors().syncTrackFieldsFromMirrors();
    {
        // Notes, links, their next ids and the tracks change under one lock, so no other holder of
        // it can see new links beside old notes.
        const juce::SpinLock::ScopedLockType held (model.noteStore.lock());
        model.noteStore.replaceAllNotes (std::move (notes));
        model.linkStore.mutableLinks() = std::move (links);
        model.noteStore.setNextNoteId (nextNote);
        model.linkStore.setNextLinkId (nextLink);
        if (newTracks != nullptr && ! newTracks->empty())
        {
            // Reached only with a non-empty list, so an import that yields no tracks keeps the
            // present ones. After the swap the caller's vector holds the old tracks, which are
            // therefore destroyed after the spin lock is released.
            model.tracks.swap (*newTracks);
            owner.getTrackSettings().initializeTracks ((int) model.tracks.size());
        }
        // Both indexes describe the old lists until rebuilt, so this follows the replacement and
        // stays under the same lock.
        model.noteStore.rebuildNoteIdIndex();
        model.linkStore.rebuildLinkIdIndex (model.noteLinkGeneration);
        if (how.advanceLinkGeneration)
            model.noteLinkGeneration.fetch_add (1);
    }
    // The note lock is released by now, so the hook may take it itself, while a track change that
    // was acquired is still held.
    if (how.whilePaused)
        how.whilePaused();
    owner.getNotesAndLinks().keepClipNoteTablesAfterLoad();
    return true;
}

// Reads everything into locals, replaces notes, links and tracks in one call, then brings the
// parts that depend on them into line. A failed read or a refused track change returns false with
// the project untouched; once the contents are replaced, the method runs to its end and returns
// true. projectFileNotice is set in either case after the read.
bool FileExchange::importFromZibroFile (const juce::File& file)
{
    std::vector<Sonvale::Note> notes;
    std::vector<Sonvale::HarmonicLink> links;
    // The reader works on copies of the present tracks, so a field it leaves alone keeps its
    // present value. Their effect chains are emptied first, so an old effect cannot pass for one
    // from the file.
    std::vector<Sonvale::Track> trackCopies = model.tracks;
    for (auto& t : trackCopies)
        t.effectChain.clear();
    int32_t nextNote = 1, nextLink = 1;
    std::vector<TimeSignatureMarker> markers;
    // Clips and lanes also start as copies of the live ones: if the reader does not touch them,
    // moving them back changes nothing.
    auto clips = owner.getTransport().getMasterAutomationClips();
    auto lanes = owner.getRecording().getAutomationStore();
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
    // An optional tells a missing part from an empty one. An unset master chain leaves the live
    // chain alone, while a set but empty one is still restored; unset loops clear the loops; tempo
    // is applied only when set and not empty.
    std::optional<std::vector<TempoPoint>> tempo;
    std::optional<std::vector<Sonvale::Track::SerializedEffect>> masterChain;
    targets.tempo = &tempo;
    targets.masterChain = &masterChain;
    std::optional<std::vector<Sonvale::NoteLoop>> loops;
    targets.noteLoops = &loops;
    std::map<int32_t, juce::String> synthSettings;
    targets.trackSynthSettings = &synthSettings;
    Sonvale::formats::ProjectReadReport report;
    const bool read = MidiExporter::importFromZibroFile (file, targets, {}, &report);
    // A good read can still carry a notice, which is logged below. After a failed read, a file of
    // a newer version gives the report's notice and other failures give its error text.
    projectFileNotice = read ? report.notice() : (report.newerVersion ? report.notice() : report.error);
    if (! read)
    {
        appendDebugLog ("[Import] " + file.getFullPathName() + ": " + report.error);
        return false;
    }
    if (projectFileNotice.isNotEmpty())
        appendDebugLog ("[Import] " + file.getFullPathName() + ": " + projectFileNotice);

    if (! replaceProjectContents (std::move (notes), std::move (links), &trackCopies, nextNote, nextLink, {}))
        return false;
    {
        // The loops name the notes just read; loops of the notes they replaced go.
        const juce::SpinLock::ScopedLockType held (model.noteStore.lock());
        // The next id only grows, so a later loop cannot share an id with one just read. With 5
        // stored and loops 3 and 9 read it becomes 10; with loops 1 and 2 it stays 5.
        int nextLoop = model.nextLoopId.load();
        for (const auto& loop : loops.value_or (std::vector<Sonvale::NoteLoop> {}))
            nextLoop = std::max (nextLoop, loop.id + 1);
        // The pass above used a copy made by value_or, so the vector is still whole and can be
        // moved out here.
        model.noteLoops = std::move (loops).value_or (std::vector<Sonvale::NoteLoop> {});
        model.nextLoopId.store (nextLoop);
    }
    owner.getTransport().getMasterAutomationClips() = std::move (clips);
    owner.getRecording().getAutomationStore() = std::move (lanes);
    owner.getSessionGraphs().getSessionGraph().doc = std::move (graph);
    // Moving in a new doc does not by itself renew what was compiled from the old one.
    owner.getSessionGraphs().getSessionGraph().recompile();

    // Without markers the map is reset to the signature now in use, which drops the old project's
    // markers.
    if (markers.empty())
        owner.getTransport().resetTimeSignatureMap (owner.getTransport().getBeatsPerBar(), owner.getTransport().getBeatDenominator());
    else
    {
        // Starts the map from the first marker's signature, then adds each marker, the first
        // included. Whatever the finished map gives at beat 0 goes to the stored numbers and the
        // metronome, so all three agree.
        owner.getTransport().getTimeSignatureMapForEdit().reset (markers.front().numerator, markers.front().denominator);
        for (const auto& m : markers)
            owner.getTransport().getTimeSignatureMapForEdit().addOrUpdateMarker (m.beat, m.numerator, m.denominator);
        const auto base = owner.getTransport().getTimeSignatureMap().getSignatureAtBeat (0.0);
        owner.getTransport().storeSignatureNumbers (base.numerator, base.denominator);
        owner.getTransport().updateMetronomeSignature (base.numerator, base.denominator, 0.0);
    }

    // Bounded by both lists, since there may be more tracks than chain slots; the record is taken
    // by position, but the chain is restored by track id.
    for (int i = 0; i < (int) model.tracks.size() && i < (int) owner.getTrackEffectChains().trackChains.size(); ++i)
        restoreTrackEffectChain (owner, model.tracks[(size_t) i].id, model.tracks[(size_t) i].effectChain);
    if (masterChain)
        restoreTrackEffectChain (owner, -1, *masterChain);
    restoreSynthSettings (owner, synthSettings);
    if (tempo && ! tempo->empty())
    {
        // The first tempo is read before the vector is moved into the map on the next line; the
        // other way round, front() would read a moved-from vector.
        owner.getTransport().setPreviewBpm (tempo->front().bpm);
        owner.getTransport().getTempoMapForEdit().setPoints (std::move (*tempo));
    }
    // The file carries no patch: a graph track without one of ours plays the default patch.
    std::vector<int> graphTracksWithoutPatch;
    // Ids are collected first and patches set in a second loop, so the calls that set them never
    // run while this loop holds iterators into the track list.
    for (const auto& t : model.tracks)
        if (t.synthType == Sonvale::SynthType::NodeGraph)
            if (const auto* graph = owner.getSessionGraphs().findTrackGraphInstrument (t.id); graph == nullptr || graph->doc == nullptr)
                graphTracksWithoutPatch.push_back (t.id);
    for (const int trackId : graphTracksWithoutPatch)
        owner.getSessionGraphs().setTrackGraphInstrumentDoc (trackId, nullptr, "Patch");
    // The restored chains set the records from their "Reverb"; every slot's
    // reverb now follows its record, also where the record already agreed
    // and past the parameter tracks, which no block-start push reaches.
    for (int k = 0; k < (int) model.tracks.size(); ++k)
        if (auto* reverb = owner.getTrackEffectChains().getTrackReverb (k))
        {
            // Limits values from the file to the range 0 to 1: a stored 1.3 becomes 1.0 and -0.2
            // becomes 0.0.
            reverb->setRoomSize (juce::jlimit (0.0f, 1.0f, model.tracks[(size_t) k].reverbSize));
            reverb->setMix (juce::jlimit (0.0f, 1.0f, model.tracks[(size_t) k].reverbMix));
        }
    // The reader keeps each hosted instrument's id and saved state; load them.
    std::vector<std::pair<int, juce::String>> hostedInstrumentIds;
    for (const auto& t : model.tracks)
        if (t.synthType == Sonvale::SynthType::HostedVST3 && t.vst3PluginId.isNotEmpty())
            hostedInstrumentIds.emplace_back (t.id, t.vst3PluginId);
    // Works on copied ids and strings, so the references stay valid whatever loading a plug-in
    // does to the track records.
    for (const auto& [trackId, pluginId] : hostedInstrumentIds)
        owner.getPluginHosting().setTrackVST3Plugin (trackId, pluginId);
    // Walks a copy of the track list, so regenerating links cannot disturb the iteration. Only
    // MIDI clips that have cross links are regenerated.
    for (const auto& t : std::vector<Sonvale::Track> (model.tracks))
        for (const auto& c : t.clips)
            if (c.kind == Sonvale::Clip::kindMidi && ! c.crossLinks.empty())
                owner.getNotesAndLinks().regenerateClipLoopBoundaryLinks (t.id, c.id);

    // Comes after all parts are in place, so the host is told about a finished project; the early
    // returns above skip these calls.
    owner.getDirtyMarks().markStateDirty();
    owner.getDirtyMarks().markNoteLinkDataChanged();
    owner.tellHostStateChanged();
    return true;
}

// Takes notes, links and tracks from the file through the same replacement as the project import.
// The reader gets copies of the present tracks, and a failed read returns before the undo step,
// leaving the project alone.
bool FileExchange::importFromJiFile (const juce::File& file)
{
    std::vector<Sonvale::Note> notes;
    std::vector<Sonvale::HarmonicLink> links;
    std::vector<Sonvale::Track> trackCopies = model.tracks;
    int nextNote = 1, nextLink = 1;
    if (! MidiExporter::importFromJiFile (file, notes, links, trackCopies, nextNote, nextLink))
    {
        appendDebugLog ("[Import] JI file not read: " + file.getFullPathName());
        return false;
    }
    if (! replaceProjectContents (std::move (notes), std::move (links), &trackCopies, nextNote, nextLink, {}))
        return false;
    owner.getDirtyMarks().markStateDirty();
    owner.getDirtyMarks().markNoteLinkDataChanged();
    owner.tellHostStateChanged();
    return true;
}

bool FileExchange::importFromScalaFile (const juce::File& scaleFile, const juce::File& keyboardMappingFile)
{
    std::vector<Sonvale::Note> notes;
    int nextNote = 1;
    // No mapping named: the one next to the scale, when there is one.
    const auto mapping = keyboardMappingFile == juce::File() ? scaleFile.withFileExtension (".kbm") : keyboardMappingFile;
    if (! ScalaImporter::importScalaFile (scaleFile, notes, nextNote, mapping))
    {
        appendDebugLog ("[Import] Scala scale not read: " + scaleFile.getFullPathName());
        return false;
    }
    // The null track list leaves tracks as they are and skips the track change. The empty link
    // list removes the old links, whose notes are being replaced, and link ids start again at 1.
    if (! replaceProjectContents (std::move (notes), {}, nullptr, nextNote, 1, {}))
        return false;
    owner.tellHostStateChanged();
    owner.getDirtyMarks().markNoteLinkDataChanged();
    return true;
}

AreaPtr<FileExchange> ProcessorFacets::makeFileExchange (ProcessorFacets& facets, Sonvale::editing::ProjectNotes& notes)
{
    return AreaPtr<FileExchange> (new FileExchange (facets, notes));
}

// Needs the full class, so it sits where FileExchange.h is included: deleting through the bare
// forward declaration could not run the destructor. AreaPtr never passes null.
void dropArea (FileExchange* area) noexcept { delete area; }
