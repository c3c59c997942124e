#pragma once

// The track list as most callers read it: the records in order, a track's
// position by id, the count the audio thread sees, the selected track and
// the aux tracks. TrackSettings, built on it, changes the list; a caller
// that only reads includes this header alone.

#include "model/Track.h"

#include <atomic>
#include <set>
#include <vector>

namespace Sonvale::editing
{
struct ProjectNotes;
}

class TrackList
{
public:
    TrackList (const TrackList&) = delete;
    TrackList& operator= (const TrackList&) = delete;

    const std::vector<Sonvale::Track>& getTracks() const noexcept;
    int getNextTrackId() const noexcept;
    // Any thread, lock-free against the published track count.
    int getNumTracks() const noexcept;
    // Track position of an id, -1 when no track has it.
    int trackIndexForId (int trackId) const noexcept;
    int getSelectedTrackId() const noexcept;
    const std::set<int>& getAuxTrackIds() const noexcept;
    bool isAuxPianoRollCollapsed() const noexcept;

protected:
    explicit TrackList (Sonvale::editing::ProjectNotes& notes) : model (notes) {}
    ~TrackList() = default;

    // the records themselves are the notes model's tracks
    Sonvale::editing::ProjectNotes& model;
    std::atomic<int> publishedTrackCount { 0 };
    int nextTrackId = 0;
    int selectedTrackId = 0;
    std::set<int> auxTrackIds;
    bool auxPianoRollCollapsed = false;
};
