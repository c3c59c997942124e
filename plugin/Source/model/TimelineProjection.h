#pragma once

// The projected timeline: the free notes plus one timeline note for every
// clip note in every loop pass of every MIDI clip, in start order. Playback,
// tuning, editors, exporters and commands all read this one list. Every
// projected note records the clip, clip note and pass it came from; the
// identifier scheme is stable across rebuilds, which is how consumers find
// the same note again.
//
// Pure functions; any thread. Callers hold the processor's note lock while
// they read the stored notes and tracks (the audio thread only by try-lock).

#include "model/ClipLoopPasses.h"
#include "model/Note.h"
#include "model/NoteListView.h"
#include "model/NoteIdRanges.h"
#include "model/RenderNote.h"
#include "model/TimelineNoteAddressKey.h"
#include "model/Track.h"

#include <array>
#include <cstdint>
#include <tuple>
#include <vector>

namespace Sonvale
{
// The projected timeline orders notes by start; starts this close are
// ordered by id instead.
inline constexpr float timelineStartTolerance = 0.0001f;

// Identifier of clip note `clipNoteId` of clip `clipId` in pass `repeatIndex`:
// the clip note's own id in the first pass, else a 32-bit FNV-1a over the
// three whole integers folded into projectedRepeatIdMin..-1.
int32_t projectedClipNoteId (int32_t clipId, int32_t clipNoteId, int32_t repeatIndex) noexcept;

// Every clip note id whose note in pass `repeatIndex` (1 and above) of clip
// `clipId` may carry the later-pass id `id`: the id keeps 30 bits, which give
// the clip note id but for its top two bits. Each still needs checking with
// projectedClipNoteId.
std::array<int32_t, 4> clipNoteIdsNamedBy (int32_t clipId, int32_t repeatIndex, int32_t id) noexcept;

Note makeTimelineNoteFromClipNote (const Clip& clip, const ClipNote& clipNote, int repeatIndex);
Note makeTimelineNoteFromClipLoopPassRange (const Clip& clip, const ClipNote& clipNote, const ClipLoopPass& pass,
                                            const ClipLoopPassNoteRange& range);
ClipNote makeClipNoteFromTimelineNote (const Note& note, float startBeat, float endBeat, float clipStartBeat, int id);

std::vector<Note> buildTimelineNotesWithClips (NoteListView freeNotes, const std::vector<Track>& tracks);

struct TimelineOrigin;
// The same timeline as render records, in the same order, without making a
// whole Note for the notes the record alone gives back (noteOf of each
// record equals the note buildTimelineNotesWithClips makes there).
// freePositions and origins as buildTimelineNotesWithClips gives them.
RenderNoteList buildTimelineRecordsWithClips (NoteListView freeNotes, const std::vector<Track>& tracks);
RenderNoteList buildTimelineRecordsWithClips (NoteListView freeNotes, const std::vector<Track>& tracks,
                                              std::vector<uint32_t>& freePositions,
                                              std::vector<TimelineOrigin>* origins = nullptr);

// Sorts notes by start, starts within 0.0001 beat of each other by id.
// "Within 0.0001" is not transitive, so notes are first put in exact start
// order and then grouped into runs that lie within 0.0001 of the run's first
// note; each run is ordered by id. Starts more than 0.0001 apart always keep
// start order. Deterministic (stable for equal start and id).
void sortTimelineNotes (std::vector<Note>& notes);
} // namespace Sonvale
