// Adding, removing and aux-moving tracks. The track list and every
// per-track vector change length together, only while the audio thread is
// parked by the track-change handshake. Message thread.

#include "processor/SonvaleProcessor.h"

#include <algorithm>

#include "processor/DebugLog.h"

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
    tracks.emplace_back (id);
    trackChainTail.push_back (false);
    visibleCCLanes.emplace_back();
    trackTables.emplace_back().fill (-1);
    resizeTrackSlotOwners (tracks.size());
    const int position = (int) tracks.size() - 1;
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
    {
        const juce::SpinLock::ScopedLockType held (noteStore.lock());
        auto& notes = noteStore.notesForEdit();
        notes.erase (std::remove_if (notes.begin(), notes.end(), [trackId] (const Sonvale::Note& n) { return n.trackId == trackId; }),
                     notes.end());
        noteStore.rebuildNoteIdIndex();
    }

    tracks.erase (tracks.begin() + (std::ptrdiff_t) j);
    trackChainTail.erase (trackChainTail.begin() + (std::ptrdiff_t) j);
    visibleCCLanes.erase (visibleCCLanes.begin() + (std::ptrdiff_t) j);
    trackTables.erase (trackTables.begin() + (std::ptrdiff_t) j);
    eraseTrackSlotOwners (j);
    // Engines are created lazily by position: the removed track's go, later ones move up.
    if (j < trackFmVoiceManagers.size())
        trackFmVoiceManagers.erase (trackFmVoiceManagers.begin() + (std::ptrdiff_t) j);
    if (j < trackVaVoiceManagers.size())
        trackVaVoiceManagers.erase (trackVaVoiceManagers.begin() + (std::ptrdiff_t) j);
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
