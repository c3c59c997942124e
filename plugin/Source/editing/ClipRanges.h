#pragma once

// Range arithmetic of clips: what a clip plays through its loop passes, cut
// to a beat range of the timeline and written into another clip as plain
// notes and controller events, plus the placement arithmetic of splitting and
// trimming (source offsets, trimmed loop windows, video markers). Splitting,
// trimming and consolidating clips rest on these.
//
// Every written note gets a new id; an optional origin list records which
// clip note and pass each one came from, so the links of the old notes can
// follow them to their new ids.
//
// Pure functions on values; any thread; no lock, no undo, no change generation.

#include "model/Clip.h"
#include "model/ClipLoopPasses.h"

#include <cstdint>
#include <vector>

namespace Sonvale::editing
{
// Where one written note came from.
struct ClipNoteOrigin
{
    int32_t clipId = 0;     // the clip that played it
    int32_t clipNoteId = 0; // the clip note it was cut from
    int32_t passIndex = 0;  // the loop pass that played it
    int32_t segment = 0;      // the caller's tag of the destination (0 the left, 1 the right half of a split)
    int32_t newId = 0;      // the id of the written note
};

// Appends to destination.notes the notes that source's passes play inside
// [rangeStart, rangeEnd) of the timeline, with source's notes replaced by
// sourceNotes, each clipped to the range and placed relative to
// destination.startBeat, in pass order and within a pass in the order of
// sourceNotes. Ids come from nextId, which advances once per note; the loop
// tags of the written notes are cleared. Nothing when rangeStart >= rangeEnd.
void appendClipNotesInTimelineRange (Clip& destination, const Clip& source, const ClipNotes& sourceNotes,
                                     float rangeStart, float rangeEnd, int& nextId,
                                     std::vector<ClipNoteOrigin>* origins = nullptr, int32_t segment = 0);

// Appends to destination.ccAutomation the events of source that its passes
// play inside [rangeStart, rangeEnd), relative to destination.startBeat.
// Events are never carried into a later pass past their window.
void appendClipCCAutomationInTimelineRange (Clip& destination, const Clip& source, float rangeStart, float rangeEnd);
// The same with source's events replaced by `events`.
void appendClipCCAutomationInTimelineRange (Clip& destination, const Clip& source,
                                            const std::vector<ClipCCAutomationEvent>& events, float rangeStart,
                                            float rangeEnd);

// Beats into the source material shown at timeline beat `beat`: through the
// first pass whose window holds it, else measured from the clip's start.
float clipSourceOffsetAtBeat (const Clip& clip, float beat);

// The notes of a trim that keeps the loop layout: each source note (clip
// start `clipStart`) cut to the timeline range [s, e), kept with its id,
// dropped when less than 0.0001 beat would remain; starts relative to s.
std::vector<ClipNote> keepClipNotesInTimelineRange (float clipStart, const ClipNotes& sourceNotes, float s,
                                                    float e);
// The events of such a trim: those at timeline beats in [s, e), relative to s.
std::vector<ClipCCAutomationEvent> keepClipEventsInTimelineRange (float clipStart,
                                                                  const std::vector<ClipCCAutomationEvent>& events,
                                                                  float s, float e);

// The loop window of a looping clip trimmed to [s, s + length) that keeps its
// place on the timeline, clamped into the new clip (at least 0.001 beat).
struct TrimmedLoopWindow
{
    float loopStartBeat = 0.0f;
    float loopLengthBeats = 0.001f;
};
TrimmedLoopWindow trimmedLoopWindow (const Clip& before, float s, float length) noexcept;

// The video beat markers of a video clip split `offset` beats into its
// source: markers at or before the offset stay with the left half; later ones
// go to the right half, `inPointShiftSec` seconds and `offset` beats earlier.
void splitVideoMarkers (const std::vector<VideoBeatMarker>& markers, double offset, double inPointShiftSec,
                        std::vector<VideoBeatMarker>& left, std::vector<VideoBeatMarker>& right);
} // namespace Sonvale::editing
