// The processor's undo model, restoring side: an undo entry or document
// written back into the session model, each part only where it differs,
// and the host parameters set once the note lock is released. Message thread.

#include "processor/ProcessorUndoModel.h"

#include "editing/ProjectNotes.h"
#include "processor/BlockRenderContext.h"
#include "processor/ProcessorFacets.h"
#include "processor/ProjectSession.h"
#include "processor/Recording.h"
#include "recording/InputTakeBuffer.h"
#include "processor/RenderCopies.h"
#include "processor/SessionGraphs.h"
#include "graph/engine/SessionGraph.h"
#include "processor/TrackInstruments.h"
#include "processor/TrackParameterMirrors.h"
#include "processor/TrackSettings.h"
#include "editing/TrackChangeHandshake.h"
#include "processor/Transport.h"
#include "processor/TunedOutput.h"

#include "graph/GraphDoc.h"
#include "harmony/LinkStore.h"
#include "log/DebugLog.h"
#include "model/AutomationLane.h"
#include "model/NoteSplice.h"
#include "model/StoredNoteChunks.h"
#include "model/TempoMap.h"
#include "model/TimeSignatureMap.h"
#include "model/Track.h"
#include "model/XmlNumber.h"
#include "state/DocumentPieces.h"
#include "state/StateSaveContext.h"

#include <utility>

void ProcessorUndoModel::restoreState (const StateSnapshot& s)
{
    jassert (held.has_value());
    const std::set<int> oldTrackIds = trackIds();
    // Only what differs is written: an undo step of one edit touches that edit.
    // Read before the restore writes the notes, which it records.
    auto& store = model.noteStore;
    const auto record = store.changeRecord();
    UndoNoteRuns::Restored madeNotes;
    // Captured in this hold (a step's own capture): the notes are that copy
    // exactly, so the runs it shares with the entry need no reading. The
    // record still names runs handed out before, which the next capture reads.
    const bool notesAreReference = notesCapturedInHold == lockHolds;
    // Recorded as the notes it wrote, so the snapshot builder and the kept
    // answers read those again, not every note.
    store.editTelling ([&] (Sonvale::StoredNoteChunks& notes, std::vector<std::size_t>& written, Sonvale::NoteSplice& moved) {
        madeNotes = s.notes.restoreTelling (
            notes, p.getUndoSteps().undoNoteReference, [&record, notesAreReference] (std::size_t begin, std::size_t end) {
                return ! notesAreReference && record.mayDiffer (begin, end);
            },
            record.splice);
        written = std::move (madeNotes.written);
        moved = madeNotes.moved;
        return madeNotes.told;
    });
    // Writes only the links that differ and patches their index entries.
    // Links that are the copy taken last (in a step it was taken just
    // now, under the same lock) differ from the entry only between the
    // blocks both hold.
    const auto linkRecord = model.linkStore.linkChangeRecord();
    const auto linkCount = model.linkStore.links().size();
    const bool untouched = ! linkRecord.everyLink && linkRecord.sameFront == linkCount;
    if ((linksAreReference || untouched) && p.getUndoSteps().undoLinkReference.size() == linkCount)
    {
        std::vector<Sonvale::harmony::LinkStore::LinkSplice> splices;
        std::vector<std::pair<std::size_t, std::size_t>> stretches;
        for (const auto& d : s.links.splicesFrom (p.getUndoSteps().undoLinkReference))
        {
            splices.push_back ({ d.at, d.removed, d.targetAt, d.inserted });
            stretches.emplace_back (d.targetAt, d.inserted);
        }
        // Only the runs the splices read, not every run of the entry.
        Sonvale::harmony::LinkStore::LinkPiecesNear near;
        s.links.piecesCovering (stretches, near.pieces, near.starts);
        near.total = s.links.size();
        model.linkStore.restoreLinksSpliced (near, [&s] { return s.links.pieces(); }, splices, model.noteLinkGeneration);
    }
    else
        model.linkStore.restoreLinks (s.links.pieces(), model.noteLinkGeneration);
    model.noteLoops = s.noteLoops;
    // Only the track fields and clips that differ are written. Right
    // after the document of the same step, the hosted instruments'
    // states it gave the records stay: their loads read them.
    std::vector<std::pair<int, decltype (Sonvale::Track::vst3State)>> hostedStates;
    if (std::exchange (afterDocument, false))
        for (const auto& t : model.tracks)
            hostedStates.emplace_back (t.id, t.vst3State);
    s.tracks.restoreInto (model.tracks);
    for (auto& [id, state] : hostedStates)
        for (auto& t : model.tracks)
            if (t.id == id)
                t.vst3State = std::move (state);
    model.noteStore.setNextNoteId (s.nextNoteId);
    model.linkStore.setNextLinkId (s.nextLinkId);
    model.nextLoopId.store (s.nextLoopId);

    int maxId = -1;
    for (const auto& t : model.tracks)
        maxId = std::max (maxId, t.id);
    p.getTrackSettings().nextTrackId = std::max (std::max (s.nextTrackId, 0), maxId + 1);
    const bool selectedExists = std::any_of (model.tracks.begin(), model.tracks.end(),
                                             [&s] (const Sonvale::Track& t) { return t.id == s.selectedTrackId; });
    p.getTrackSettings().selectedTrackId = selectedExists ? s.selectedTrackId : (model.tracks.empty() ? 0 : model.tracks.front().id);
    p.getTrackSettings().auxTrackIds = s.auxPianoRollTrackIds;
    restoreProcessorFields (s);

    static constexpr int divisions[] = { 1, 2, 4, 8, 16, 32 };
    p.getTransport().restoreGridSwing (juce::jlimit (-1.0f, 1.0f, std::isfinite (s.gridSwingAmount) ? s.gridSwingAmount : 0.0f),
                                       s.gridSwingEnabled,
                                       std::find (std::begin (divisions), std::end (divisions), s.gridSwingDivision) != std::end (divisions)
                                           ? s.gridSwingDivision
                                           : 4);

    // Per-track arrays follow the track count; the audio thread is parked.
    const auto n = model.tracks.size();
    p.getTrackSettings().trackChainTail.resize (n, false);
    p.getTrackSettings().visibleCCLanes.resize (n);
    p.getRecording().resizeTrackCCLanes (n);
    for (std::size_t i = 0; i < n; ++i)
    {
        auto& lanes = *p.getTrackSettings().trackCCLanes[i];
        const juce::SpinLock::ScopedLockType lanesHeld (lanes.lock);
        s.ccLanes.restoreInto (i, lanes.lanes);
    }
    if (p.getTrackSettings().trackTables.size() > n)
        p.getTrackSettings().trackTables.resize (n);
    while (p.getTrackSettings().trackTables.size() < n)
        p.getTrackSettings().trackTables.emplace_back().fill (-1);
    p.getTrackInstruments().resizeTrackSlotOwners (n);
    const std::set<int> newTrackIds = trackIds();
    for (const int id : oldTrackIds)
        if (newTrackIds.count (id) == 0)
            p.getTunedOutput().getInternalVoices().freeTrack (id);
    for (int i = 0; i < std::min ((int) n, (int) ProcessorLimits::numParameterTracks); ++i)
        p.getTrackParameterMirrors().seedTrackMirror (i);
    p.getTrackSettings().publishedTrackCount.store ((int) n, std::memory_order_release);

    // Indexes of lists whose ids all stayed in place still hold; where
    // notes came or went in one stretch only that stretch is indexed anew.
    if (madeNotes.idsKeptOutside && madeNotes.stretch.any() && ! madeNotes.sameIds)
        model.noteStore.reindexStretch (madeNotes.stretch, madeNotes.goneIds);
    else if (! madeNotes.sameIds || ! model.noteStore.indexInStep())
        model.noteStore.rebuildNoteIdIndex();
    p.getUndoSteps().undoNoteReference = s.notes;
    store.markUnchanged();
    p.getUndoSteps().undoLinkReference = s.links;
    model.linkStore.markLinksUnchanged();
    linksAreReference = false;
    p.getRenderContext().restoreMasterVolumeTarget (juce::jlimit (0.0f, 1.0f, s.masterVolume));
    // The graph is compiled once the lock is released; an unchanged one keeps its plan.
    static const Sonvale::grid::GraphDoc emptyGraph;
    const auto& graph = s.sessionGraph != nullptr ? *s.sessionGraph : emptyGraph;
    if (! Sonvale::grid::sameDocument (p.getSessionGraphs().getSessionGraph().doc, graph))
    {
        p.getSessionGraphs().getSessionGraph().doc = graph;
        graphChanged = true;
    }
    restoreTimeline (s);
    model.noteLinkGeneration.fetch_add (1);

    // Host parameters notify listeners, which may take the note lock:
    // they are set once the lock is released.
    pendingParameters = { s.useAutoSubIntervals, s.useCustomSubIntervals, s.masterVolume, s.trackParameters, s.previewBpm };
}

void ProcessorUndoModel::deserializeSession (const zibro::state::DocumentPieces& document)
{
    const auto block = document.joined();
    p.getProjectSession().deserializeState (block.getData(), (int) block.getSize(), StateSaveContext::Duplicate);
    linksAreReference = false; // the document wrote every link
    afterDocument = true;
}

bool ProcessorUndoModel::pauseAudio()
{
    if (p.getTrackSettings().trackHandshake.begin())
        return true;
    appendDebugLog ("[Undo] Undo refused: audio thread did not pause");
    return false;
}

void ProcessorUndoModel::resumeAudio() { p.getTrackSettings().trackHandshake.end(); }

void ProcessorUndoModel::restored (bool fromSerializedBlock)
{
    if (fromSerializedBlock)
        model.noteLinkGeneration.fetch_add (1);
    if (std::exchange (graphChanged, false))
        p.getSessionGraphs().getSessionGraph().recompile();
    if (std::exchange (signatureChanged, false))
        p.getTransport().updateMetronomeSignature (std::max (1, p.getTransport().getBeatsPerBar()), juce::jlimit (1, 32, p.getTransport().getBeatDenominator()), 0.0);
    if (pendingParameters)
    {
        p.getTunedOutput().setParameterNotifying ("useAutoSubIntervals", pendingParameters->autoSub ? 1.0f : 0.0f);
        p.getTunedOutput().setParameterNotifying ("useCustomSubIntervals", pendingParameters->customSub ? 1.0f : 0.0f);
        p.getTunedOutput().setParameterNotifying ("masterVolume", pendingParameters->masterVolume);
        restoreTrackParameters (*pendingParameters);
        pendingParameters.reset();
    }
    p.tellHostStateChanged();
    if (p.getUndoSteps().onStateRestored)
        p.getUndoSteps().onStateRestored();
}

// Automation lanes, tempo and time signatures, each only when it differs.
void ProcessorUndoModel::restoreTimeline (const StateSnapshot& s)
{
    if (s.automation != nullptr && ! sameAutomation (*s.automation, p.getRecording().getAutomationStore()))
    {
        p.getRecording().getAutomationStore() = *s.automation;
        p.getRenderCopies().requestRenderRebuild(); // the block reads its own copy of the lanes
    }
    if (! s.tempo.empty() && ! sameTempo (s.tempo, p.getTransport().getTempoMap().getPoints()))
        p.getTransport().getTempoMapForEdit().setPoints (s.tempo);
    if (! s.timeSignatures.empty() && ! sameSignatures (s.timeSignatures, p.getTransport().getTimeSignatureMap().getMarkers()))
    {
        // Written as the map saves them, so every beat comes back exactly.
        auto xml = p.getTransport().getTimeSignatureMap().toXml();
        xml->deleteAllChildElements();
        for (const auto& m : s.timeSignatures)
        {
            auto* e = xml->createNewChildElement ("TimeSignatureMarker");
            e->setAttribute ("beat", Sonvale::exactDecimal (m.beat));
            e->setAttribute ("numerator", m.numerator);
            e->setAttribute ("denominator", m.denominator);
        }
        p.getTransport().getTimeSignatureMapForEdit().fromXml (*xml);
    }
    if (s.beatsPerBar != p.getTransport().getBeatsPerBar() || s.beatDenominator != p.getTransport().getBeatDenominator())
    {
        p.getTransport().storeSignatureNumbers (s.beatsPerBar, s.beatDenominator);
        signatureChanged = true;
    }
}

std::set<int> ProcessorUndoModel::trackIds() const
{
    std::set<int> ids;
    for (const auto& t : model.tracks)
        ids.insert (t.id);
    return ids;
}
