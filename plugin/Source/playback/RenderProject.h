#pragma once

// RenderProject: the audio thread's copy of what the block reads of the
// project besides the notes: the track records (mix, instrument and clip
// settings), the automation lanes, the automation clips that belong to no
// track, the loop passes of every audio clip and each track's audibility.
//
// Each track's record (with its audio-clip loop passes), the automation lanes
// and the track-less clips are immutable shared pieces: a copy made after a
// change of one track's mix settings takes a new record for that track only
// and shares every other piece with the copy before it.
//
// Threads: built on the message thread, which owns the live records, right
// after an edit, and published whole through a SnapshotPublisher; the audio
// thread holds one for a block and never sees it change. Nothing in it is
// written after publication.
// Lifecycle: the processor keeps the newest; replaced copies are freed on
// the message thread once no block holds them (a shared piece lives as long
// as the newest copy that holds it).

#include "model/AutomationClip.h"
#include "model/AutomationLane.h"
#include "model/ClipLoopPasses.h"
#include "model/Track.h"
#include "model/TrackListView.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Playback
{
// One track as the block sees it.
struct RenderTrack
{
    explicit RenderTrack (const Sonvale::Track& live);

    Sonvale::Track track;
    // By clip position: the loop passes of clips with an audio payload (empty
    // for every other clip).
    std::vector<std::vector<Sonvale::ClipLoopPass>> audioClipPasses;
};

// An audio clip the block may play: the beats it sounds in and where its
// record sits.
struct AudioClipSpan
{
    float startBeat = 0.0f, endBeat = 0.0f;
    int trackIndex = 0, clipIndex = 0;
    // Its range in RenderProject::audioClipNeighbours: the other audio clips
    // of its track that overlap it (the only ones that can cross-fade with it).
    int neighbourBegin = 0, neighbourEnd = 0;
};

struct RenderProject
{
    RenderProject();

    std::vector<std::shared_ptr<const RenderTrack>> records;
    // records[i]->track, for the view.
    std::vector<const Sonvale::Track*> trackPointers;
    std::shared_ptr<const Automation::AutomationStore> automation;
    std::shared_ptr<const std::vector<Sonvale::AutomationClip>> tracklessClips;
    // By track position: not muted, and soloed when any track is.
    std::vector<std::uint8_t> audible;
    // The track-list change count the copy was taken at; a block that finds
    // a newer count plays silence until the copy catches up.
    std::uint64_t trackListVersion = 0;
    // Every audio clip with a length, by start beat; audioClipReach[i] is the
    // latest end among the first i + 1, so a block finds the clips under its
    // playhead without walking the others.
    std::vector<AudioClipSpan> audioClips;
    std::vector<float> audioClipReach;
    std::vector<int> audioClipNeighbours; // clip positions in their track

    Sonvale::TrackListView tracks() const noexcept { return { trackPointers.data(), trackPointers.size() }; }
    bool isAudible (int trackIndex) const noexcept
    {
        return trackIndex >= 0 && trackIndex < (int) audible.size() && audible[(size_t) trackIndex] != 0;
    }
    bool isAudibleId (int trackId) const noexcept;
    int indexOf (int trackId) const noexcept;
    // Passes of a clip, empty when it has none listed.
    const std::vector<Sonvale::ClipLoopPass>& passesOf (int trackIndex, int clipIndex) const noexcept;

    // Calls f (span) for every audio clip that sounds at beat (start <= beat
    // < end), in start order. Costs a binary search and the clips that start
    // between the earliest one still sounding and the beat. Audio thread.
    template <typename F>
    void forEachAudioClipAt (float beat, F&& f) const
    {
        // The earliest clip whose reach passes the beat (reach never falls) and
        // one past the latest that starts at or before it.
        const auto first = (size_t) (std::upper_bound (audioClipReach.begin(), audioClipReach.end(), beat)
                                     - audioClipReach.begin());
        const auto last = (size_t) (std::upper_bound (audioClips.begin() + (std::ptrdiff_t) first, audioClips.end(), beat,
                                                      [] (float b, const AudioClipSpan& s) { return b < s.startBeat; })
                                    - audioClips.begin());
        for (size_t i = first; i < last; ++i)
            if (audioClips[i].startBeat <= beat && beat < audioClips[i].endBeat)
                f (audioClips[i]);
    }
};

// Message thread: copies the live records. Allocates.
RenderProject buildRenderProject (const std::vector<Sonvale::Track>& tracks, const Automation::AutomationStore& automation,
                                  const std::vector<Sonvale::AutomationClip>& tracklessClips,
                                  std::uint64_t trackListVersion);

// Message thread: a copy of `previous` in which only the tracks whose ids are
// listed take new records from the live ones; every other piece is shared.
// Needs the live track list to be the one `previous` was taken from (same
// ids in the same order); otherwise, or when a listed id is unknown, it makes
// a full copy. Allocates.
RenderProject updateRenderProject (const RenderProject& previous, const std::vector<Sonvale::Track>& tracks,
                                   const std::vector<int>& changedTrackIds);

// Whether a clip carries audio the block plays.
inline bool hasAudioPayload (const Sonvale::Clip& c) noexcept
{
    return c.kind != Sonvale::Clip::kindMidi && c.audioFilePath.isNotEmpty();
}
} // namespace Playback
