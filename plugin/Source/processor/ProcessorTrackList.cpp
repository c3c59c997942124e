// Adding, removing and aux-moving tracks. The track list and every
// per-track vector change length together, only while the audio thread is
// parked by the track-change handshake. Message thread.

#include "processor/ProcessorFacets.h"
#include "processor/TrackSlotParameters.h"
#include "editing/ProjectNotes.h"
#include "processor/ProcessorLimits.h"
#include "processor/PluginHosting.h"
#include "processor/Recording.h"
#include "recording/InputTakeBuffer.h"
#include "processor/RenderCopies.h"
#include "processor/TrackInstruments.h"
#include "processor/TrackEffectChains.h"
#include "effects/EffectChain.h"
#include "processor/TrackParameterMirrors.h"
#include "processor/TrackSettings.h"
#include "processor/UndoSteps.h"
#include "processor/TunedOutput.h"
#include "playback/output/InternalVoices.h"
#include "processor/DirtyMarks.h"


#include <algorithm>

#include "model/TimelineProjection.h"
#include "log/DebugLog.h"
#include "editing/TrackChangeHandshake.h"
#include "model/AutomationLane.h"
#include "model/Clip.h"
#include "model/ClipLoopPasses.h"
#include "model/HarmonicLink.h"
#include "model/Note.h"
#include "model/NoteLoop.h"
#include "model/Track.h"

#include <unordered_set>

std::size_t TrackSettings::getTrackArrayLength (int which) const noexcept
{
    switch (which)
    {
        case 0: return model.tracks.size();
        case 1: return trackChainTail.size();
        case 2: return visibleCCLanes.size();
        case 3: return trackTables.size();
        default: return 0;
    }
}

int TrackSettings::addTrack (bool saveUndo)
{
    if ((int) model.tracks.size() >= ProcessorLimits::maxTracks)
        return -1;
    const auto step = saveUndo ? owner.getUndoSteps().saveUndoState ("Add Track") : 0;

    Sonvale::editing::ScopedTrackChange change (trackHandshake);
    if (! change.acquired())
    {
        appendDebugLog ("[Tracks] Add refused: audio thread did not pause");
        owner.getUndoSteps().discardUndoStep (step); // nothing was added
        return -1;
    }

    owner.getTrackParameterMirrors().syncTrackFieldsFromMirrors();
    const int id = nextTrackId++;
    {
        // Readers on other threads copy the clips under noteLock; growing the
        // list may move them.
        const juce::SpinLock::ScopedLockType held (model.noteStore.lock());
        model.tracks.emplace_back (id);
    }
    trackChainTail.push_back (false);
    visibleCCLanes.emplace_back();
    owner.getRecording().resizeTrackCCLanes (model.tracks.size());
    trackTables.emplace_back().fill (-1);
    owner.getTrackInstruments().resizeTrackSlotOwners (model.tracks.size());
    const int position = (int) model.tracks.size() - 1;
    // A new track starts with an empty insert chain whatever the slot held before.
    owner.getTrackEffectChains().trackChains[(size_t) position].clear();
    if (position < (int) ProcessorLimits::numParameterTracks)
        owner.getTrackParameterMirrors().seedTrackMirror (position);
    {
        const ProcessorFacets::ParameterCallbackPause pause (owner);
        publishSlotParameters (owner, model.tracks, position);
    }
    publishedTrackCount.store ((int) model.tracks.size(), std::memory_order_release);

    if (selectedTrackId != id)
    {
        selectedTrackId = id;
        owner.getDirtyMarks().markStateDirty();
    }
    appendDebugLog ("[Tracks] Added track " + juce::String (id + 1) + " (total: " + juce::String ((int) model.tracks.size()) + ")");
    return id;
}

void TrackSettings::removeTrack (int trackId)
{
    const auto it = std::find_if (model.tracks.begin(), model.tracks.end(), [trackId] (const Sonvale::Track& t) { return t.id == trackId; });
    if (it == model.tracks.end() || model.tracks.size() <= 1)
        return;
    const auto j = (std::size_t) (it - model.tracks.begin());
    // Its engines, chain and hosted plug-ins go with it: only the whole session brings them back.
    owner.getUndoSteps().holdWholeSessionForNextEdit();

    Sonvale::editing::ScopedTrackChange change (trackHandshake);
    if (! change.acquired())
    {
        appendDebugLog ("[Tracks] Remove refused: audio thread did not pause");
        return;
    }

    owner.getTrackParameterMirrors().syncTrackFieldsFromMirrors();
    owner.getPluginHosting().closeAllVST3EditorsForTrack (trackId);
    owner.getPluginHosting().releaseChainPlugins (owner.getTrackEffectChains().trackChains[j]);

    // Every id that names a note of this track: its stored notes and its clip
    // notes in every loop pass (later passes carry their own projected ids).
    std::unordered_set<int> goneIds;
    for (const auto& n : model.noteStore.notes())
        if (n.trackId == trackId)
            goneIds.insert (n.id);
    for (const auto& clip : it->clips)
    {
        if (clip.kind != Sonvale::Clip::kindMidi)
            continue;
        const auto passes = Sonvale::getClipLoopPasses (clip);
        for (const auto& clipNote : clip.notes)
        {
            goneIds.insert (clipNote.id);
            for (const auto& pass : passes)
                goneIds.insert (Sonvale::projectedClipNoteId (clip.id, clipNote.id, pass.repeatIndex));
        }
    }

    Sonvale::Track removed (trackId);
    {
        const juce::SpinLock::ScopedLockType held (model.noteStore.lock());
        auto& links = model.linkStore.mutableLinks();
        links.erase (std::remove_if (links.begin(), links.end(),
                                     [&goneIds] (const Sonvale::HarmonicLink& l)
                                     { return goneIds.count (l.slaveNoteId) != 0 || goneIds.count (l.masterNoteId) != 0; }),
                     links.end());
        model.noteStore.editAllNotes ([trackId] (std::vector<Sonvale::Note>& notes) {
            notes.erase (std::remove_if (notes.begin(), notes.end(), [trackId] (const Sonvale::Note& n) { return n.trackId == trackId; }),
                         notes.end());
        });
        // Loops gather notes of every track: they keep the others' and stop
        // naming the gone ones.
        for (auto& loop : model.noteLoops)
        {
            std::erase_if (loop.sourceNoteIds, [&goneIds] (int32_t id) { return goneIds.count (id) != 0; });
            std::erase_if (loop.crossLinks, [&goneIds] (const Sonvale::NoteLoop::CrossIterationLinkPattern& c)
                           { return goneIds.count (c.prevNoteId) != 0 || goneIds.count (c.nextNoteId) != 0; });
        }
        // The clips go under the lock too, so no cache is built from the old
        // clips at the new generation; the record itself is destroyed after it.
        removed = std::move (model.tracks[j]);
        model.tracks.erase (model.tracks.begin() + (std::ptrdiff_t) j);
        model.noteStore.rebuildNoteIdIndex();
        model.linkStore.rebuildLinkIdIndex (model.noteLinkGeneration);
    }

    // Per-note lanes of its notes drive nothing any more.
    if (std::erase_if (owner.getRecording().getAutomationStore().lanes, [&goneIds] (const Automation::AutomationLane& l)
                       { return l.laneId.type >= 14 && goneIds.count (l.laneId.noteId) != 0; })
        > 0)
        owner.getRenderCopies().requestRenderRebuild();

    trackChainTail.erase (trackChainTail.begin() + (std::ptrdiff_t) j);
    visibleCCLanes.erase (visibleCCLanes.begin() + (std::ptrdiff_t) j);
    if (j < trackCCLanes.size())
        trackCCLanes.erase (trackCCLanes.begin() + (std::ptrdiff_t) j);
    trackTables.erase (trackTables.begin() + (std::ptrdiff_t) j);
    owner.getTrackInstruments().eraseTrackSlotOwners (j);
    owner.getPluginHosting().eraseHostedTrackSlots (j);
    // Its voices stop sounding with it; the audio thread is parked.
    owner.getTunedOutput().getInternalVoices().freeTrack (trackId);
    owner.getTrackInstruments().eraseTrackEngines (j);
    // Insert chains are kept by position too: later tracks' entries move up one
    // slot and the freed last slot is left empty. The audio thread is parked.
    // Entries and their id counters move together, so ids stay unique per chain.
    auto& chains = owner.getTrackEffectChains().trackChains;
    chains[j].clear();
    for (std::size_t i = j; i < model.tracks.size() && i + 1 < chains.size(); ++i)
        chains[i].swapEntries (chains[i + 1]);
    // Parameter sets are keyed by position: the tracks that moved up take over theirs.
    for (int i = (int) j; i < std::min ((int) model.tracks.size(), (int) ProcessorLimits::numParameterTracks); ++i)
        owner.getTrackParameterMirrors().seedTrackMirror (i);
    // The host sees the same: moved tracks' values, and the freed slot as a new track would find it.
    {
        const ProcessorFacets::ParameterCallbackPause pause (owner);
        for (int i = (int) j; i <= (int) model.tracks.size(); ++i)
            publishSlotParameters (owner, model.tracks, i);
    }
    publishedTrackCount.store ((int) model.tracks.size(), std::memory_order_release);

    const bool selectedExists = std::any_of (model.tracks.begin(), model.tracks.end(),
                                             [this] (const Sonvale::Track& t) { return t.id == selectedTrackId; });
    if (selectedTrackId == trackId || (selectedTrackId != -1 && ! selectedExists))
        selectedTrackId = model.tracks.empty() ? 0 : model.tracks.front().id;
    auxTrackIds.erase (trackId);

    appendDebugLog ("[Tracks] Removed track " + juce::String (trackId + 1) + " (total: " + juce::String ((int) model.tracks.size()) + ")");
}

void TrackSettings::moveTrackToAux (int trackId)
{
    if (std::none_of (model.tracks.begin(), model.tracks.end(), [trackId] (const Sonvale::Track& t) { return t.id == trackId; }))
        return;
    auxTrackIds.insert (trackId);
    auxPianoRollCollapsed = false;
    if (selectedTrackId == trackId)
        for (const auto& t : model.tracks)
            if (auxTrackIds.count (t.id) == 0)
            {
                selectedTrackId = t.id;
                break;
            }
}

void TrackSettings::setSelectedTrackId (int trackId)
{
    if (trackId != -1 && std::none_of (model.tracks.begin(), model.tracks.end(), [trackId] (const Sonvale::Track& t) { return t.id == trackId; }))
        trackId = model.tracks.empty() ? -1 : model.tracks.front().id;
    if (trackId == selectedTrackId)
        return;
    selectedTrackId = trackId;
    // Marks the project (standalone) or steps the hidden "stateDirty"
    // parameter (plug-in), then tells the host that non-parameter state changed.
    owner.getDirtyMarks().markStateDirty();
}
