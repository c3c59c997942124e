#pragma once

// The looped-clip project the projection and snapshot benchmarks share:
// tracks of 25 clips (or as many as asked), each 64 notes looped over 8
// passes (512 timeline notes a clip), with the second to eleventh notes of
// every clip linked 3:2 to its first.

#include "model/ProjectedHarmonicGraph.h"
#include "model/TimelineProjection.h"

#include <vector>

namespace zibrobench
{
struct ClipProject
{
    std::vector<Sonvale::Track> tracks;
    std::vector<Sonvale::HarmonicLink> links;
};

// One clip of the project: 64 notes, ids from noteId on (moved past
// them), looped over 8 passes of 4 beats from startBeat.
inline Sonvale::Clip loopedClip (int clipId, int trackId, float startBeat, int& noteId)
{
    Sonvale::Clip clip;
    clip.id = clipId;
    clip.trackId = trackId;
    clip.startBeat = startBeat;
    clip.lengthBeats = 32;
    clip.loopCount = 8;
    clip.loopLengthBeats = 4;
    for (int n = 0; n < 64; ++n)
    {
        Sonvale::ClipNote note;
        note.id = noteId++;
        note.startBeat = static_cast<float> (n) * 0.0625f;
        note.lengthBeats = 0.25f;
        note.midiNote = 48 + n % 24;
        clip.notes.edit().push_back (note);
    }
    return clip;
}

inline ClipProject makeClipProject (int trackCount, int clipsPerTrack = 25)
{
    ClipProject project;
    int noteId = 1;
    int linkId = 1;
    for (int t = 0; t < trackCount; ++t)
    {
        Sonvale::Track track (t);
        for (int c = 0; c < clipsPerTrack; ++c)
        {
            auto clip = loopedClip (t * 100 + c, t, static_cast<float> (c * 32), noteId);
            for (int l = 0; l < 10; ++l)
                project.links.push_back ({ linkId++, clip.notes[static_cast<std::size_t> (l + 1)].id,
                                           clip.notes[0].id, 3, 2, 0 });
            track.clips.push_back (std::move (clip));
        }
        project.tracks.push_back (std::move (track));
    }
    return project;
}

// Free notes among the clip project's notes, ids from 1,000,000 up (above
// every clip note and link id), one every eight beats over the tracks.
inline std::vector<Sonvale::Note> freeNotesBesideClips (int count)
{
    std::vector<Sonvale::Note> notes;
    for (int i = 0; i < count; ++i)
    {
        Sonvale::Note note;
        note.id = 1'000'000 + i;
        note.startBeat = static_cast<float> (i) * 8.0f + 0.03125f;
        note.trackId = i % 8;
        notes.push_back (note);
    }
    return notes;
}
} // namespace zibrobench
