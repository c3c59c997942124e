// Undo and redo: the processor's side of the undo history (capture and
// restore of the session model) and the transform snapshots. Message thread.

#include "processor/SonvaleProcessor.h"
#include "editing/ProjectNotes.h"
#include "processor/BlockRenderContext.h"
#include "processor/DirtyMarks.h"
#include "processor/TrackSettings.h"
#include "processor/TrackParameterMirrors.h"
#include "processor/ProjectSession.h"
#include "processor/Recording.h"
#include "recording/InputTakeBuffer.h"
#include "processor/RenderCopies.h"
#include "processor/Transport.h"
#include "processor/TrackInstruments.h"
#include "processor/TunedOutput.h"
#include "processor/UndoSteps.h"
#include "processor/ProcessorFacets.h"
#include "processor/UserSettings.h"

#include "processor/ProcessorStateSession.h"
#include "processor/SessionGraphs.h"
#include "state/DocumentTextCache.h"
#include "model/XmlNumber.h"

#include "editing/ScopedNoteLock.h"
#include "instances/UndoCoordinator.h"
#include "log/DebugLog.h"
#include "graph/GraphDoc.h"
#include "harmony/LinkStore.h"
#include "model/AutomationLane.h"
#include "model/Note.h"
#include "model/NoteSplice.h"
#include "model/StoredNoteChunks.h"
#include "model/TempoMap.h"
#include "model/TimeSignatureMap.h"
#include "model/Track.h"
#include "state/DocumentPieces.h"
#include "state/StateSaveContext.h"
#include "state/UndoHistory.h"

#include <cstring>
#include <mutex>
#include <optional>
#include <utility>

namespace
{
// The text of the last undo document. One for the process: the standalone
// application has one processor; another one starts it afresh. Reuse never
// depends on whose it was (every reused text is of an equal note or link).
struct UndoDocumentText
{
    const SonvaleProcessor* owner = nullptr;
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

bool sameBits (float a, float b) noexcept { return std::memcmp (&a, &b, sizeof (float)) == 0; }
bool sameBits (double a, double b) noexcept { return std::memcmp (&a, &b, sizeof (double)) == 0; }

bool sameAutomation (const Automation::AutomationStore& a, const Automation::AutomationStore& b) noexcept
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

bool sameTempo (const TempoMap::Points& a, const TempoMap::Points& b) noexcept
{
    return a.size() == b.size()
           && std::equal (a.begin(), a.end(), b.begin(), [] (const TempoPoint& x, const TempoPoint& y) {
                  return sameBits (x.beat, y.beat) && sameBits (x.bpm, y.bpm);
              });
}

bool sameSignatures (const TimeSignatureMap::Markers& a, const TimeSignatureMap::Markers& b) noexcept
{
    return a.size() == b.size()
           && std::equal (a.begin(), a.end(), b.begin(), [] (const TimeSignatureMarker& x, const TimeSignatureMarker& y) {
                  return sameBits (x.beat, y.beat) && x.numerator == y.numerator && x.denominator == y.denominator;
              });
}
} // namespace

class ProcessorUndoModel final : public UndoModel
{
public:
    explicit ProcessorUndoModel (SonvaleProcessor& processor) : p (processor) {}

    void lockState() override { held.emplace (p.noteStore.lock()); }
    void unlockState() override { held.reset(); }

    StateSnapshot captureState() override { return capture (nullptr); }
    StateSnapshot captureStateLike (const StateSnapshot& similar) override { return capture (&similar); }

    StateSnapshot capture (const StateSnapshot* similar)
    {
        jassert (held.has_value());
        StateSnapshot s;
        // Runs the store has not touched since the last capture or restore are
        // those of the copy taken then, moved along where notes came or went.
        auto& store = p.noteStore;
        const auto record = store.changeRecord();
        s.notes.capture (
            store.notes(), similar != nullptr ? &similar->notes : nullptr, p.getUndoSteps().undoNoteReference,
            [&record] (std::size_t begin, std::size_t end) { return record.mayDiffer (begin, end); }, record.splice);
        p.getUndoSteps().undoNoteReference = s.notes;
        store.markUnchanged();
        // Links outside what the link store marked since the last capture or
        // restore are those of the copy taken then; with nothing known every
        // run is compared. Links handed out in the period before are compared
        // where they stand, not with everything between them and this edit.
        const auto linkRecord = p.linkStore.linkChangeRecord();
        if (linkRecord.everyLink)
            s.links.capture (p.linkStore.links(), similar != nullptr ? &similar->links : nullptr);
        else
            s.links.capture (p.linkStore.links(), &p.getUndoSteps().undoLinkReference, linkRecord.writtenFront, linkRecord.writtenBack,
                             linkRecord.heldFront, linkRecord.heldBack);
        p.getUndoSteps().undoLinkReference = s.links;
        p.linkStore.markLinksUnchanged();
        linksAreReference = true;
        s.noteLoops = p.noteLoops;
        // Tracks, clips and lanes equal to those of `similar` are its blocks.
        s.tracks.capture (p.tracks, similar != nullptr ? &similar->tracks : nullptr);
        // Clip edits move controller points between the lanes and the clips.
        s.ccLanes.capture (p.getTrackSettings().trackCCLanes, similar != nullptr ? &similar->ccLanes : nullptr);
        s.nextNoteId = p.noteStore.peekNextNoteId();
        s.nextLinkId = p.linkStore.nextLinkId();
        s.nextLoopId = p.nextLoopId.load();
        s.nextTrackId = p.getTrackSettings().nextTrackId;
        s.selectedTrackId = p.getTrackSettings().selectedTrackId;
        s.auxPianoRollTrackIds = p.getTrackSettings().auxTrackIds;
        s.customIntervals = p.intervalSettings.getCustomIntervals();
        s.customSubIntervals = p.intervalSettings.getCustomSubIntervals();
        s.useAutoSubIntervals = raw ("useAutoSubIntervals") > 0.5f;
        s.useCustomSubIntervals = raw ("useCustomSubIntervals") > 0.5f;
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
        const int published = std::min ((int) p.tracks.size(), (int) ProcessorLimits::numParameterTracks);
        s.trackParameters.reserve ((std::size_t) published * std::size (ProcessorFacets::perTrackParameterNames));
        const auto& params = trackParameterRefs();
        for (std::size_t k = 0; k < (std::size_t) published * std::size (ProcessorFacets::perTrackParameterNames); ++k)
            s.trackParameters.push_back (params[k] != nullptr ? params[k]->getValue() : 0.0f);
        s.previewBpm = raw ("previewBpm");
        const auto& graph = p.getSessionGraphs().getSessionGraph().doc;
        if (similar != nullptr && similar->sessionGraph != nullptr && Sonvale::grid::sameDocument (*similar->sessionGraph, graph))
            s.sessionGraph = similar->sessionGraph;
        else
            s.sessionGraph = std::make_shared<const Sonvale::grid::GraphDoc> (graph);
        return s;
    }

    void restoreState (const StateSnapshot& s) override
    {
        jassert (held.has_value());
        const std::set<int> oldTrackIds = trackIds();
        // Only what differs is written: an undo step of one edit touches that edit.
        // Read before the restore writes the notes, which it records.
        auto& store = p.noteStore;
        const auto record = store.changeRecord();
        UndoNoteRuns::Restored madeNotes;
        // Recorded as the notes it wrote, so the snapshot builder and the kept
        // answers read those again, not every note.
        store.editTelling ([&] (Sonvale::StoredNoteChunks& notes, std::vector<std::size_t>& written, Sonvale::NoteSplice& moved) {
            madeNotes = s.notes.restoreTelling (
                notes, p.getUndoSteps().undoNoteReference, [&record] (std::size_t begin, std::size_t end) { return record.mayDiffer (begin, end); },
                record.splice);
            written = std::move (madeNotes.written);
            moved = madeNotes.moved;
            return madeNotes.told;
        });
        // Writes only the links that differ and patches their index entries.
        // Links that are the copy taken last (in a step it was taken just
        // now, under the same lock) differ from the entry only between the
        // blocks both hold.
        const auto linkRecord = p.linkStore.linkChangeRecord();
        const auto linkCount = p.linkStore.links().size();
        const bool untouched = ! linkRecord.everyLink && linkRecord.sameFront == linkCount;
        if ((linksAreReference || untouched) && p.getUndoSteps().undoLinkReference.size() == linkCount)
        {
            std::vector<Sonvale::harmony::LinkStore::LinkSplice> splices;
            for (const auto& d : s.links.splicesFrom (p.getUndoSteps().undoLinkReference))
                splices.push_back ({ d.at, d.removed, d.targetAt, d.inserted });
            p.linkStore.restoreLinksSpliced (s.links.pieces(), splices, p.noteLinkGeneration);
        }
        else
            p.linkStore.restoreLinks (s.links.pieces(), p.noteLinkGeneration);
        p.noteLoops = s.noteLoops;
        // Only the track fields and clips that differ are written. Right
        // after the document of the same step, the hosted instruments'
        // states it gave the records stay: their loads read them.
        std::vector<std::pair<int, decltype (Sonvale::Track::vst3State)>> hostedStates;
        if (std::exchange (afterDocument, false))
            for (const auto& t : p.tracks)
                hostedStates.emplace_back (t.id, t.vst3State);
        s.tracks.restoreInto (p.tracks);
        for (auto& [id, state] : hostedStates)
            for (auto& t : p.tracks)
                if (t.id == id)
                    t.vst3State = std::move (state);
        p.noteStore.setNextNoteId (s.nextNoteId);
        p.linkStore.setNextLinkId (s.nextLinkId);
        p.nextLoopId.store (s.nextLoopId);

        int maxId = -1;
        for (const auto& t : p.tracks)
            maxId = std::max (maxId, t.id);
        p.getTrackSettings().nextTrackId = std::max (std::max (s.nextTrackId, 0), maxId + 1);
        const bool selectedExists = std::any_of (p.tracks.begin(), p.tracks.end(),
                                                 [&s] (const Sonvale::Track& t) { return t.id == s.selectedTrackId; });
        p.getTrackSettings().selectedTrackId = selectedExists ? s.selectedTrackId : (p.tracks.empty() ? 0 : p.tracks.front().id);
        p.getTrackSettings().auxTrackIds = s.auxPianoRollTrackIds;
        p.intervalSettings.setCustomIntervals (s.customIntervals);
        p.intervalSettings.setCustomSubIntervals (s.customSubIntervals);

        static constexpr int divisions[] = { 1, 2, 4, 8, 16, 32 };
        p.getTransport().restoreGridSwing (juce::jlimit (-1.0f, 1.0f, std::isfinite (s.gridSwingAmount) ? s.gridSwingAmount : 0.0f),
                                           s.gridSwingEnabled,
                                           std::find (std::begin (divisions), std::end (divisions), s.gridSwingDivision) != std::end (divisions)
                                               ? s.gridSwingDivision
                                               : 4);

        // Per-track arrays follow the track count; the audio thread is parked.
        const auto n = p.tracks.size();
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
            p.noteStore.reindexStretch (madeNotes.stretch, madeNotes.goneIds);
        else if (! madeNotes.sameIds || ! p.noteStore.indexInStep())
            p.noteStore.rebuildNoteIdIndex();
        p.getUndoSteps().undoNoteReference = s.notes;
        store.markUnchanged();
        p.getUndoSteps().undoLinkReference = s.links;
        p.linkStore.markLinksUnchanged();
        linksAreReference = false;
        p.blockContext.restoreMasterVolumeTarget (juce::jlimit (0.0f, 1.0f, s.masterVolume));
        // The graph is compiled once the lock is released; an unchanged one keeps its plan.
        static const Sonvale::grid::GraphDoc emptyGraph;
        const auto& graph = s.sessionGraph != nullptr ? *s.sessionGraph : emptyGraph;
        if (! Sonvale::grid::sameDocument (p.getSessionGraphs().getSessionGraph().doc, graph))
        {
            p.getSessionGraphs().getSessionGraph().doc = graph;
            graphChanged = true;
        }
        restoreTimeline (s);
        p.noteLinkGeneration.fetch_add (1);

        // Host parameters notify listeners, which may take the note lock:
        // they are set once the lock is released.
        pendingParameters = { s.useAutoSubIntervals, s.useCustomSubIntervals, s.masterVolume, s.trackParameters, s.previewBpm };
    }

    // As serializeState; the text of notes and links the last undo document
    // wrote is reused. Its copy of the notes shares the newest capture's runs
    // wherever the store's change record says they are untouched, so only
    // the runs an edit touched are looked at.
    void serializeSession (zibro::state::DocumentPieces& out) override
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
            auto record = p.noteStore.changeRecord();
            if (! record.everyNote)
            {
                auto splice = record.splice;
                told = { &p.getUndoSteps().undoNoteReference, [record = std::move (record)] (std::size_t begin, std::size_t end) {
                            return record.mayDiffer (begin, end);
                        },
                         true, splice };
            }
            if (const auto links = p.linkStore.linkChangeRecord(); ! links.everyLink)
                told.links = { &p.getUndoSteps().undoLinkReference, links.sameFront, links.sameBack };
            return told;
        });
    }
    void deserializeSession (const zibro::state::DocumentPieces& document) override
    {
        const auto block = document.joined();
        p.getProjectSession().deserializeState (block.getData(), (int) block.getSize(), StateSaveContext::Duplicate);
        linksAreReference = false; // the document wrote every link
        afterDocument = true;
    }

    bool pauseAudio() override
    {
        if (p.getTrackSettings().trackHandshake.begin())
            return true;
        appendDebugLog ("[Undo] Undo refused: audio thread did not pause");
        return false;
    }
    void resumeAudio() override { p.getTrackSettings().trackHandshake.end(); }

    void restored (bool fromSerializedBlock) override
    {
        if (fromSerializedBlock)
            p.noteLinkGeneration.fetch_add (1);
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

private:
    // Automation lanes, tempo and time signatures, each only when it differs.
    void restoreTimeline (const StateSnapshot& s)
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

    float raw (const char* id) const
    {
        const auto* v = p.parameters.getRawParameterValue (id);
        return v != nullptr ? v->load() : 0.0f;
    }
    std::set<int> trackIds() const
    {
        std::set<int> ids;
        for (const auto& t : p.tracks)
            ids.insert (t.id);
        return ids;
    }

    struct Parameters
    {
        bool autoSub, customSub;
        float masterVolume;
        std::vector<float> tracks;
        float previewBpm;
    };
    // As the entry holds them, only those that differ; the values come from
    // the entry, so the listener does not write them back into the tracks.
    void restoreTrackParameters (const Parameters& values)
    {
        const bool wasGuarded = p.suppressParameterCallbacks.exchange (true);
        const auto set = [] (juce::RangedAudioParameter* param, float normalised) {
            if (param != nullptr && param->getValue() != normalised)
                param->setValueNotifyingHost (normalised);
        };
        const int published = std::min ((int) p.tracks.size(), (int) ProcessorLimits::numParameterTracks);
        const auto& params = trackParameterRefs();
        for (std::size_t k = 0; k < (std::size_t) published * std::size (ProcessorFacets::perTrackParameterNames); ++k)
            if (k < values.tracks.size())
                set (params[k], values.tracks[k]);
        if (auto* bpm = p.parameters.getParameter ("previewBpm"))
            set (bpm, bpm->convertTo0to1 (values.previewBpm));
        p.suppressParameterCallbacks.store (wasGuarded);
    }
    // Each published track parameter, by track position and name; found once
    // (the parameter tree is fixed at construction), not by its id each step.
    const std::vector<juce::RangedAudioParameter*>& trackParameterRefs();

    SonvaleProcessor& p;
    std::optional<Sonvale::editing::ScopedNoteLock> held;
    std::optional<Parameters> pendingParameters;
    // Set by a capture: nothing writes links between it and the restore of the same step.
    bool linksAreReference = false;
    bool graphChanged = false; // restoreState wrote the session graph: recompile it
    bool signatureChanged = false; // the base signature changed: the metronome follows
    bool afterDocument = false;    // a document was just read: restoreState keeps its hosted states
};

namespace
{
bool snapshotNamesFile (const StateSnapshot& s, const juce::String& path)
{
    for (const auto& n : s.notes)
        if (n.details().samplePath == path)
            return true;
    for (std::size_t t = 0; t < s.tracks.size(); ++t)
        for (std::size_t c = 0; c < s.tracks.clipCount (t); ++c)
            for (const auto& cn : s.tracks.clip (t, c).notes)
                if (cn.details().samplePath == path)
                    return true;
    // A session restored from its block alone may name the file only there.
    return s.serializedState.getSize() > 0 && s.serializedState.toString().contains (path);
}
} // namespace

// The entries a save dropped are freed on the message loop once the step
// is done, not inside the edit that took the entry.
struct UndoSteps::Held final : juce::AsyncUpdater
{
    ~Held() override { cancelPendingUpdate(); }
    void handleAsyncUpdate() override { undoHistory.releaseDropped(); }

    UndoHistory undoHistory;
    UndoNoteRuns undoNoteReference;
    std::vector<juce::RangedAudioParameter*> trackParameters; // empty until first asked
};

const std::vector<juce::RangedAudioParameter*>& ProcessorUndoModel::trackParameterRefs()
{
    auto& refs = p.getUndoSteps().held->trackParameters;
    if (refs.empty())
        for (int i = 0; i < (int) ProcessorLimits::numParameterTracks; ++i)
            for (const auto* name : ProcessorFacets::perTrackParameterNames)
                refs.push_back (p.parameters.getParameter (ProcessorFacets::trackParamId (i, name)));
    return refs;
}

UndoSteps::UndoSteps (ProcessorFacets& processor, Sonvale::editing::ProjectNotes& notes)
    : owner (processor), model (notes), held (std::make_unique<Held>()), undoHistory (held->undoHistory),
      undoNoteReference (held->undoNoteReference)
{
}

UndoSteps::~UndoSteps() = default;

std::uint64_t UndoSteps::saveUndoState (const juce::String& label)
{
    if (undoHistory.suppressed())
        return 0;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    owner.getTrackParameterMirrors().syncTrackFieldsFromMirrors();
    followMemoryLimit();
    ProcessorUndoModel undoModel (SonvaleProcessor::of (owner));
    const auto serial = undoHistory.save (undoModel, owner.isStandalone(), false, label);
    if (undoHistory.hasDropped())
        held->triggerAsyncUpdate();
    entryTaken (serial);
    const auto totalMs = juce::Time::getMillisecondCounterHiRes() - start;
    if (totalMs > 50.0)
        appendDebugLog ("[PERF] saveUndoState slow ms=" + juce::String (totalMs, 1) + " notes="
                        + juce::String ((int) model.noteStore.notes().size()) + " links=" + juce::String ((int) model.linkStore.links().size())
                        + " undo=" + juce::String ((int) undoHistory.undoStack().size()));
    return serial;
}

void UndoSteps::followMemoryLimit()
{
    undoHistory.setMemoryLimit ((std::size_t) owner.getUserSettings().getUserPreferences().getUndoMemoryLimitMB() << 20);
}

void UndoSteps::entryTaken (std::uint64_t serial)
{
    owner.tellHostStateChanged();
    if (! owner.getProjectSession().projectModified)
        owner.getProjectSession().markProjectModified();
    owner.getProjectSession().markAutosavePending();
    owner.getDirtyMarks().armAutosaveTimer();
    if (auto& processor = SonvaleProcessor::of (owner); processor.canUseHostUndo() && ! processor.hostUndoInProgress)
        processor.notifyHostUndoStepCreated ("Edit");
    lastTakenSerial = serial;
    editMarkAtLastTaken = owner.getDirtyMarks().getSessionEditMark();
}

void UndoSteps::holdWholeSessionForNextEdit()
{
    if (undoHistory.suppressed())
        return;
    // An edit since the caller's step (the mark moved) keeps that step as it
    // is: the edit takes one of its own.
    const auto& undos = undoHistory.undoStack();
    auto serial = lastTakenSerial;
    if (owner.getDirtyMarks().getSessionEditMark() != editMarkAtLastTaken || undos.empty() || undos.back().serial != serial)
        serial = saveUndoState();
    owner.getTrackParameterMirrors().syncTrackFieldsFromMirrors();
    ProcessorUndoModel undoModel (SonvaleProcessor::of (owner));
    undoHistory.holdSessionInNewest (undoModel, serial);
}

std::uint64_t UndoSteps::saveUndoStateSerialized()
{
    if (undoHistory.suppressed())
        return 0;
    owner.getTrackParameterMirrors().syncTrackFieldsFromMirrors();
    followMemoryLimit();
    ProcessorUndoModel undoModel (SonvaleProcessor::of (owner));
    const auto serial = undoHistory.save (undoModel, owner.isStandalone(), true, {});
    if (undoHistory.hasDropped())
        held->triggerAsyncUpdate();
    entryTaken (serial);
    return serial;
}

void UndoSteps::releaseDroppedEntries()
{
    held->cancelPendingUpdate();
    undoHistory.releaseDropped();
}

void UndoSteps::undoInternal()
{
    owner.getTrackParameterMirrors().syncTrackFieldsFromMirrors();
    ProcessorUndoModel undoModel (SonvaleProcessor::of (owner));
    undoHistory.undo (undoModel, owner.isStandalone());
}

void UndoSteps::redoInternal()
{
    owner.getTrackParameterMirrors().syncTrackFieldsFromMirrors();
    ProcessorUndoModel undoModel (SonvaleProcessor::of (owner));
    undoHistory.redo (undoModel, owner.isStandalone());
}

void UndoSteps::discardUndoState (std::size_t index)
{
    ProcessorUndoModel undoModel (SonvaleProcessor::of (owner));
    undoHistory.discardAt (undoModel, index);
}

bool UndoSteps::discardUndoStep (std::uint64_t serial)
{
    ProcessorUndoModel undoModel (SonvaleProcessor::of (owner));
    return undoHistory.discardSerial (undoModel, serial);
}

bool UndoSteps::undoHistoryRefersTo (const juce::String& path) const
{
    if (path.isEmpty())
        return false;
    for (const auto* stack : { &undoHistory.undoStack(), &undoHistory.redoStack() })
        for (const auto& s : *stack)
            if (snapshotNamesFile (s, path))
                return true;
    return false;
}

UndoSteps::TransformStateSnapshot UndoSteps::captureTransformState() const
{
    TransformStateSnapshot s;
    const Sonvale::editing::ScopedNoteLock held (model.noteStore.lock());
    s.notes = model.noteStore.notes().toVector();
    s.links = model.linkStore.links();
    s.noteLoops = model.noteLoops;
    for (const auto& t : model.tracks)
        s.clips.push_back ({ t.id, t.clips });
    s.nextNoteId = model.noteStore.peekNextNoteId();
    s.nextLinkId = model.linkStore.nextLinkId();
    s.nextLoopId = model.nextLoopId.load();
    return s;
}

void UndoSteps::restoreTransformState (const TransformStateSnapshot& s)
{
    {
        const Sonvale::editing::ScopedNoteLock held (model.noteStore.lock());
        model.noteStore.editAllNotes ([&s] (std::vector<Sonvale::Note>& notes) { notes = s.notes; });
        model.linkStore.mutableLinks() = s.links;
        model.noteLoops = s.noteLoops;
        for (const auto& kept : s.clips)
            for (auto& t : model.tracks)
                if (t.id == kept.trackId)
                    t.clips = kept.clips;
        model.noteStore.setNextNoteId (s.nextNoteId);
        model.linkStore.setNextLinkId (s.nextLinkId);
        model.nextLoopId.store (s.nextLoopId);
        model.noteStore.rebuildNoteIdIndex();
        model.linkStore.rebuildLinkIdIndex (model.noteLinkGeneration);
    }
    owner.getDirtyMarks().markNoteLinkDataChanged();
}

std::uint64_t UndoSteps::saveUndoStateBy (ProcessorFacets* source)
{
    const auto serial = saveUndoState();
    if (source != nullptr && source != &owner)
        UndoCoordinator::getInstance().recordEdit (source, &owner);
    return serial;
}

bool UndoSteps::undoCrossInstanceEdit (ProcessorFacets* source)
{
    if (source == nullptr)
        return false;
    const auto record = UndoCoordinator::getInstance().getLastEditBySource (source);
    if (record.target == nullptr || record.target->getUndoSteps().undoHistory.undoStack().empty())
        return false;
    record.target->getUndoSteps().undoInternal();
    return true;
}

void UndoSteps::suspendUndoCapture() noexcept
{
    ++undoHistory.suppression();
}

void UndoSteps::resumeUndoCapture() noexcept
{
    auto& count = undoHistory.suppression();
    for (int c = count.load(); c > 0 && ! count.compare_exchange_weak (c, c - 1);) {}
}

auto UndoSteps::getUndoHistoriesForEdit() noexcept -> UndoHistory&
{
    return undoHistory;
}

AreaPtr<UndoSteps> ProcessorFacets::makeUndoSteps (ProcessorFacets& facets, Sonvale::editing::ProjectNotes& notes)
{
    return AreaPtr<UndoSteps> (new UndoSteps (facets, notes));
}

void dropArea (UndoSteps* area) noexcept { delete area; }
