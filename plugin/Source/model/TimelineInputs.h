#pragma once

// What a timeline projection read, kept beside its result so a later rebuild
// can tell exactly whether the same notes and clips stand there now (the
// projection is a function of them alone) and keep the old timeline instead.
// Holds a copy of every projected clip's notes; free notes are checked
// against the timeline they landed in. Fields compare bit for bit.
//
// Plain value; any thread, on inputs no other thread changes during a call
// (callers hold the processor's note lock).

#include "model/ClipNote.h"
#include "model/Note.h"
#include "model/Track.h"

#include <cstdint>
#include <vector>

namespace Sonvale
{
// buildTimelineNotesWithClips; freePositions gets, for each free note, its
// position in the result.
std::vector<Note> buildTimelineNotesWithClips (const std::vector<Note>& freeNotes, const std::vector<Track>& tracks,
                                               std::vector<uint32_t>& freePositions);

// Every field the same, floats and doubles bit for bit.
bool sameNote (const Note& a, const Note& b);
bool sameClipNote (const ClipNote& a, const ClipNote& b);

class TimelineInputs
{
public:
    TimelineInputs() = default;
    // freePositions as buildTimelineNotesWithClips gave it.
    TimelineInputs (const std::vector<Track>& tracks, std::vector<uint32_t> freePositions);

    // True when projecting freeNotes and tracks would give `timeline` again
    // (the timeline these inputs were taken with; clip notes there may have
    // been renamed since, free notes not).
    bool unchanged (const std::vector<Note>& freeNotes, const std::vector<Track>& tracks,
                    const std::vector<Note>& timeline) const;

private:
    struct ClipInput
    {
        int32_t id = 0;
        int32_t trackId = 0;
        float startBeat = 0.0f;
        float lengthBeats = 0.0f;
        int32_t loopCount = 1;
        float loopStartBeat = 0.0f;
        float loopLengthBeats = 0.0f;
        Clip::LoopEventMode loopEventMode = Clip::LoopEventMode::StartsOnly;
        std::vector<ClipNote> notes;
    };
    static bool sameClip (const ClipInput& kept, const Clip& clip);

    std::vector<uint32_t> freePositions;
    std::vector<ClipInput> clips; // the clips the projection walks, in its order
};
} // namespace Sonvale
