// Adding, removing and aux-moving tracks. The track list and every
// per-track vector change length together, only while the audio thread is
// parked by the track-change handshake. Message thread.

#include "processor/SonvaleProcessor.h"

#include <algorithm>

#include "model/TimelineProjection.h"
#include "log/DebugLog.h"

#include <unordered_set>

std::size_t SonvaleProcessor::getTrackArrayLength (int which) const noexcept
{
    switch (which)
    {
        case 0: return tracks.size();
        case 1: return trackChainTail.size();
        case 2: return visibleCCLanes.size();
        case 3: return trackTables.size();
        default: return 0;
    }
}

int SonvaleProcessor::addTrack (bool)
{
    // Undo snapshots are taken here once the project undo history exists.
    if ((int) tracks.size() >= maxTracks)
        return -1;

    Sonvale::editing::ScopedTrackChange change (trackHandshake);
    if (! change.acquired())
    {
        appendDebugLog ("[Tracks] Add refused: audio thread did not pause");
        return -1;
    }

    syncTrackFieldsFromMirrors();
    const int id = nextTrackId++;
    {
        // Readers on other threads copy the clips under noteLock; growing the
        // list may move them.
        const juce::SpinLock::ScopedLockType held (noteStore.lock());
        tracks.emplace_back (id);
    }
    trackChainTail.push_back (false);
    visibleCCLanes.emplace_back();
    resizeTrackCCLanes (tracks.size());
    trackTables.emplace_back().fill (-1);
    resizeTrackSlotOwners (tracks.size());
    const int position = (int) tracks.size() - 1;
    // A new track starts with an empty insert chain whatever the slot held before.
    trackChains[(size_t) position].clear();
    if (position < (int) numParameterTracks)
        seedTrackMirror (position);
    publishedTrackCount.store ((int) tracks.size(), std::memory_order_release);

    if (selectedTrackId != id)
    {
        selectedTrackId = id;
        markStateDirty();
    }
    appendDebugLog ("[Tracks] Added track " + juce::String (id + 1) + " (total: " + juce::String ((int) tracks.size()) + ")");
    return id;
}

void SonvaleProcessor::removeTrack (int trackId)
{
    const auto it = std::find_if (tracks.begin(), tracks.end(), [trackId] (const Sonvale::Track& t) { return t.id == trackId; });
    if (it == tracks.end() || tracks.size() <= 1)
        return;
    const auto j = (std::size_t) (it - tracks.begin());

    Sonvale::editing::ScopedTrackChange change (trackHandshake);
    if (! change.acquired())
    {
        appendDebugLog ("[Tracks] Remove refused: audio thread did not pause");
        return;
    }

    syncTrackFieldsFromMirrors();
    closeAllVST3EditorsForTrack (trackId);
    releaseChainPlugins (trackChains[j]);

    // Every id that names a note of this track: its stored notes and its clip
    // notes in every loop pass (later passes carry their own projected ids).
    std::unordered_set<int> goneIds;
    for (const auto& n : noteStore.notes())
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
        const juce::SpinLock::ScopedLockType held (noteStore.lock());
        auto& links = linkStore.mutableLinks();
        links.erase (std::remove_if (links.begin(), links.end(),
                                     [&goneIds] (const Sonvale::HarmonicLink& l)
                                     { return goneIds.count (l.slaveNoteId) != 0 || goneIds.count (l.masterNoteId) != 0; }),
                     links.end());
        noteStore.editAllNotes ([trackId] (std::vector<Sonvale::Note>& notes) {
            notes.erase (std::remove_if (notes.begin(), notes.end(), [trackId] (const Sonvale::Note& n) { return n.trackId == trackId; }),
                         notes.end());
        });
        // The clips go under the lock too, so no cache is built from the old
        // clips at the new generation; the record itself is destroyed after it.
        removed = std::move (tracks[j]);
        tracks.erase (tracks.begin() + (std::ptrdiff_t) j);
        noteStore.rebuildNoteIdIndex();
        linkStore.rebuildLinkIdIndex (noteLinkGeneration);
    }

    trackChainTail.erase (trackChainTail.begin() + (std::ptrdiff_t) j);
    visibleCCLanes.erase (visibleCCLanes.begin() + (std::ptrdiff_t) j);
    if (j < trackCCLanes.size())
        trackCCLanes.erase (trackCCLanes.begin() + (std::ptrdiff_t) j);
    trackTables.erase (trackTables.begin() + (std::ptrdiff_t) j);
    eraseTrackSlotOwners (j);
    eraseHostedTrackSlots (j);
    // Its voices stop sounding with it; the audio thread is parked.
    internalVoices.freeTrack (trackId);
    // Engines are created lazily by position: the removed track's go, later ones move up.
    if (j < trackFmVoiceManagers.size())
        trackFmVoiceManagers.erase (trackFmVoiceManagers.begin() + (std::ptrdiff_t) j);
    if (j < trackVaVoiceManagers.size())
        trackVaVoiceManagers.erase (trackVaVoiceManagers.begin() + (std::ptrdiff_t) j);
    // Insert chains are kept by position too: later tracks' entries move up one
    // slot and the freed last slot is left empty. The audio thread is parked.
    // Entries and their id counters move together, so ids stay unique per chain.
    trackChains[j].clear();
    for (std::size_t i = j; i < tracks.size() && i + 1 < trackChains.size(); ++i)
        trackChains[i].swapEntries (trackChains[i + 1]);
    // Parameter sets are keyed by position: the tracks that moved up take over theirs.
    for (int i = (int) j; i < std::min ((int) tracks.size(), (int) numParameterTracks); ++i)
        seedTrackMirror (i);
    publishedTrackCount.store ((int) tracks.size(), std::memory_order_release);

    const bool selectedExists = std::any_of (tracks.begin(), tracks.end(),
                                             [this] (const Sonvale::Track& t) { return t.id == selectedTrackId; });
    if (selectedTrackId == trackId || (selectedTrackId != -1 && ! selectedExists))
        selectedTrackId = tracks.empty() ? 0 : tracks.front().id;
    auxTrackIds.erase (trackId);

    appendDebugLog ("[Tracks] Removed track " + juce::String (trackId + 1) + " (total: " + juce::String ((int) tracks.size()) + ")");
}

void SonvaleProcessor::moveTrackToAux (int trackId)
{
    if (std::none_of (tracks.begin(), tracks.end(), [trackId] (const Sonvale::Track& t) { return t.id == trackId; }))
        return;
    auxTrackIds.insert (trackId);
    auxPianoRollCollapsed = false;
    if (selectedTrackId == trackId)
        for (const auto& t : tracks)
            if (auxTrackIds.count (t.id) == 0)
            {
                selectedTrackId = t.id;
                break;
            }
}

void SonvaleProcessor::setSelectedTrackId (int trackId)
{
    if (trackId != -1 && std::none_of (tracks.begin(), tracks.end(), [trackId] (const Sonvale::Track& t) { return t.id == trackId; }))
        trackId = tracks.empty() ? -1 : tracks.front().id;
    if (trackId == selectedTrackId)
        return;
    selectedTrackId = trackId;
    // Marks the project (standalone) or steps the hidden "stateDirty"
    // parameter (plug-in), then tells the host that non-parameter state changed.
    markStateDirty();
}
