// The processor's undo model, taking side: the capture of the session
// model into an undo entry, the bitwise compares that let an entry share
// the blocks of the one before, and the undo document's text. Message thread.

#include "processor/ProcessorUndoModel.h"

#include "editing/ProjectNotes.h"
#include "processor/BlockRenderContext.h"
#include "processor/DirtyMarks.h"
#include "processor/ProcessorFacets.h"
#include "processor/ProcessorStateSession.h"
#include "processor/ProjectSession.h"
#include "state/SessionDocumentState.h"
#include "processor/Recording.h"
#include "processor/SessionGraphs.h"
#include "graph/engine/SessionGraph.h"
#include "processor/TrackSettings.h"
#include "processor/Transport.h"

#include "graph/GraphDoc.h"
#include "harmony/LinkStore.h"
#include "model/AutomationLane.h"
#include "model/StoredNoteChunks.h"
#include "model/TempoMap.h"
#include "model/TimeSignatureMap.h"
#include "state/DocumentPieces.h"
#include "state/DocumentTextCache.h"
#include "state/StateSaveContext.h"

#include <cstring>
#include <mutex>

namespace
{
// The text of the last undo document. One for the process: the standalone
// application has one processor; another one starts it afresh. Reuse never
// depends on whose it was (every reused text is of an equal note or link).
struct UndoDocumentText
{
    const ProcessorFacets* owner = nullptr;
    zibro::state::DocumentTextCache text;
};

UndoDocumentText& undoDocumentText()
{
    static UndoDocumentText cache;
    return cache;
}

std::mutex& undoDocumentLock()
{
    static std::mutex lock;
    return lock;
}
} // namespace

bool ProcessorUndoModel::sameBits (float a, float b) noexcept { return std::memcmp (&a, &b, sizeof (float)) == 0; }
bool ProcessorUndoModel::sameBits (double a, double b) noexcept { return std::memcmp (&a, &b, sizeof (double)) == 0; }

bool ProcessorUndoModel::sameAutomation (const Automation::AutomationStore& a, const Automation::AutomationStore& b) noexcept
{
    if (a.lanes.size() != b.lanes.size())
        return false;
    for (std::size_t i = 0; i < a.lanes.size(); ++i)
    {
        const auto& x = a.lanes[i];
        const auto& y = b.lanes[i];
        const auto& u = x.laneId;
        const auto& v = y.laneId;
        if (u.type != v.type || u.subParam != v.subParam || u.trackId != v.trackId || u.effectIndex != v.effectIndex
            || u.nodeId != v.nodeId || u.portIndex != v.portIndex || u.noteId != v.noteId || u.vst3Name != v.vst3Name
            || ! sameBits (x.defaultValue, y.defaultValue) || x.points.size() != y.points.size())
            return false;
        for (std::size_t k = 0; k < x.points.size(); ++k)
        {
            const auto& m = x.points[k];
            const auto& n = y.points[k];
            if (! sameBits (m.beat, n.beat) || ! sameBits (m.value, n.value) || ! sameBits (m.tension, n.tension)
                || ! sameBits (m.sCurve, n.sCurve))
                return false;
        }
    }
    return true;
}

bool ProcessorUndoModel::sameTempo (const TempoMap::Points& a, const TempoMap::Points& b) noexcept
{
    return a.size() == b.size()
           && std::equal (a.begin(), a.end(), b.begin(), [] (const TempoPoint& x, const TempoPoint& y) {
                  return sameBits (x.beat, y.beat) && sameBits (x.bpm, y.bpm);
              });
}

bool ProcessorUndoModel::sameSignatures (const TimeSignatureMap::Markers& a, const TimeSignatureMap::Markers& b) noexcept
{
    return a.size() == b.size()
           && std::equal (a.begin(), a.end(), b.begin(), [] (const TimeSignatureMarker& x, const TimeSignatureMarker& y) {
                  return sameBits (x.beat, y.beat) && x.numerator == y.numerator && x.denominator == y.denominator;
              });
}

void ProcessorUndoModel::lockState()
{
    held.emplace (model.noteStore.lock());
    ++lockHolds;
}

StateSnapshot ProcessorUndoModel::capture (const StateSnapshot* similar)
{
    jassert (held.has_value());
    StateSnapshot s;
    // Runs the store has not touched since the last capture or restore are
    // those of the copy taken then, moved along where notes came or went.
    auto& store = model.noteStore;
    const auto record = store.changeRecord();
    s.notes.capture (
        store.notes(), similar != nullptr ? &similar->notes : nullptr, p.getUndoSteps().undoNoteReference,
        [&record] (std::size_t begin, std::size_t end) { return record.mayDiffer (begin, end); }, record.splice);
    p.getUndoSteps().undoNoteReference = s.notes;
    store.markUnchanged();
    notesCapturedInHold = lockHolds;
    // Links outside what the link store marked since the last capture or
    // restore are those of the copy taken then; with nothing known every
    // run is compared. Links handed out in the period before are compared
    // where they stand, not with everything between them and this edit.
    const auto linkRecord = model.linkStore.linkChangeRecord();
    if (linkRecord.everyLink)
        s.links.capture (model.linkStore.links(), similar != nullptr ? &similar->links : nullptr);
    else
        s.links.capture (model.linkStore.links(), &p.getUndoSteps().undoLinkReference, linkRecord.writtenFront, linkRecord.writtenBack,
                         linkRecord.heldFront, linkRecord.heldBack);
    p.getUndoSteps().undoLinkReference = s.links;
    model.linkStore.markLinksUnchanged();
    linksAreReference = true;
    s.noteLoops = model.noteLoops;
    // Tracks, clips and lanes equal to those of `similar` are its blocks.
    s.tracks.capture (model.tracks, similar != nullptr ? &similar->tracks : nullptr);
    // Clip edits move controller points between the lanes and the clips.
    s.ccLanes.capture (p.getTrackSettings().trackCCLanes, similar != nullptr ? &similar->ccLanes : nullptr);
    s.nextNoteId = model.noteStore.peekNextNoteId();
    s.nextLinkId = model.linkStore.nextLinkId();
    s.nextLoopId = model.nextLoopId.load();
    s.nextTrackId = p.getTrackSettings().nextTrackId;
    s.selectedTrackId = p.getTrackSettings().selectedTrackId;
    s.auxPianoRollTrackIds = p.getTrackSettings().auxTrackIds;
    captureProcessorFields (s);
    s.gridSwingAmount = p.getTransport().getGridSwingAmount();
    s.gridSwingEnabled = p.getTransport().isGridSwingEnabled();
    s.gridSwingDivision = p.getTransport().getGridSwingDivision();
    s.masterVolume = p.getRenderContext().getMasterVolumeTarget();
    if (similar != nullptr && similar->automation != nullptr && sameAutomation (*similar->automation, p.getRecording().getAutomationStore()))
        s.automation = similar->automation;
    else
        s.automation = std::make_shared<const Automation::AutomationStore> (p.getRecording().getAutomationStore());
    s.tempo = p.getTransport().getTempoMap().getPoints();
    s.timeSignatures = p.getTransport().getTimeSignatureMap().getMarkers();
    s.beatsPerBar = p.getTransport().getBeatsPerBar();
    s.beatDenominator = p.getTransport().getBeatDenominator();
    const auto& graph = p.getSessionGraphs().getSessionGraph().doc;
    if (similar != nullptr && similar->sessionGraph != nullptr && Sonvale::grid::sameDocument (*similar->sessionGraph, graph))
        s.sessionGraph = similar->sessionGraph;
    else
        s.sessionGraph = std::make_shared<const Sonvale::grid::GraphDoc> (graph);
    return s;
}

// As serializeState; the text of notes and links the last undo document
// wrote is reused. Its copy of the notes shares the newest capture's runs
// wherever the store's change record says they are untouched, so only
// the runs an edit touched are looked at.
void ProcessorUndoModel::serializeSession (zibro::state::DocumentPieces& out)
{
    if (p.getProjectSession().documentState.instanceUuid.isEmpty())
        p.getProjectSession().documentState.instanceUuid = juce::Uuid().toString();
    const std::lock_guard<std::mutex> held (undoDocumentLock());
    auto& cache = undoDocumentText();
    if (cache.owner != &p)
        cache = { &p, {} };
    ProcessorStateSession session (p);
    StateSerializer::serializeReusing (session, out, StateSaveContext::Duplicate, false, cache.text, [this] {
        zibro::state::NotesSinceCopy told;
        // With every note (or link) marked the record says nothing: the cache finds the change itself.
        auto record = model.noteStore.changeRecord();
        if (! record.everyNote)
        {
            auto splice = record.splice;
            told = { &p.getUndoSteps().undoNoteReference, [record = std::move (record)] (std::size_t begin, std::size_t end) {
                        return record.mayDiffer (begin, end);
                    },
                     true, splice };
        }
        if (const auto links = model.linkStore.linkChangeRecord(); ! links.everyLink)
            told.links = { &p.getUndoSteps().undoLinkReference, links.sameFront, links.sameBack };
        return told;
    });
}
