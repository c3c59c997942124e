#pragma once

// RenderProject: the audio thread's copy of what the block reads of the
// project besides the notes: the track records (mix, instrument and clip
// settings), the automation lanes, the automation clips that belong to no
// track, the loop passes of every audio clip and each track's audibility.
//
// Threads: built on the message thread, which owns the live records, right
// after an edit, and published whole through a SnapshotPublisher; the audio
// thread holds one for a block and never sees it change. Nothing in it is
// written after publication.
// Lifecycle: the processor keeps the newest; replaced copies are freed on
// the message thread once no block holds them.

#include "model/AutomationClip.h"
#include "model/AutomationLane.h"
#include "model/ClipLoopPasses.h"
#include "model/Track.h"

#include <cstdint>
#include <vector>

namespace Playback
{
struct RenderProject
{
    std::vector<Sonvale::Track> tracks;
    Automation::AutomationStore automation;
    std::vector<Sonvale::AutomationClip> tracklessClips;
    // By track position, then clip position: the loop passes of clips with an
    // audio payload (empty for every other clip).
    std::vector<std::vector<std::vector<Sonvale::ClipLoopPass>>> audioClipPasses;
    // By track position: not muted, and soloed when any track is.
    std::vector<std::uint8_t> audible;
    // The track-list change count the copy was taken at; a block that finds
    // a newer count plays silence until the copy catches up.
    std::uint64_t trackListVersion = 0;

    bool isAudible (int trackIndex) const noexcept
    {
        return trackIndex >= 0 && trackIndex < (int) audible.size() && audible[(size_t) trackIndex] != 0;
    }
    bool isAudibleId (int trackId) const noexcept;
    int indexOf (int trackId) const noexcept;
    // Passes of a clip, empty when it has none listed.
    const std::vector<Sonvale::ClipLoopPass>& passesOf (int trackIndex, int clipIndex) const noexcept;
};

// Message thread: copies the live records. Allocates.
RenderProject buildRenderProject (const std::vector<Sonvale::Track>& tracks, const Automation::AutomationStore& automation,
                                  const std::vector<Sonvale::AutomationClip>& tracklessClips,
                                  std::uint64_t trackListVersion);

// Whether a clip carries audio the block plays.
inline bool hasAudioPayload (const Sonvale::Clip& c) noexcept
{
    return c.kind != Sonvale::Clip::kindMidi && c.audioFilePath.isNotEmpty();
}
} // namespace Playback
