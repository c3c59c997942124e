#pragma once

// The pure steps of turning a track's stored notes into MIDI clips: wrapping
// them into one clip under fresh ids (and carrying their links over), and,
// for cutting them into two clips, moving the track's controller points into
// the clips as clip CC events. The processor takes the locks and the undo
// step; these only compute. Any thread; values in, values out.

#include "model/Clip.h"
#include "model/HarmonicLink.h"
#include "model/MidiCCAutomation.h"
#include "model/Note.h"

#include <cstddef>
#include <map>
#include <optional>
#include <vector>

namespace Sonvale::editing
{
struct WrappedNotes
{
    Clip clip;
    // Old note id -> the clip note's id (a repeated old id keeps the later one).
    std::map<int, int> newIdByOldId;
};

// One MIDI clip named "Clip" spanning `notes` (taken in order, whatever their
// track field), note i under newIds[i]. Nothing when `notes` is empty or
// there are fewer new ids than notes.
std::optional<WrappedNotes> wrapNotesInClip (const std::vector<Note>& notes, int trackId, int clipId,
                                             const std::vector<int>& newIds);

// A note moved into a clip stands on its own: no note loop, iteration,
// layer or source note.
void clearLoopTags (ClipNote& note) noexcept;

// Rewrites the slave, then the master end of the links at `positions`
// (ascending, no repeats) that name an old id of the map. Returns the number
// of ends rewritten.
int remapLinkEnds (std::vector<HarmonicLink>& links, const std::vector<std::size_t>& positions,
                   const std::map<int, int>& newIdByOldId);

// A lane value (0..1) as a clip CC value: x 127, rounded to nearest with
// halves to even, clamped to 0..127; a value that is not a number gives 0.
int clipCCValueFromLaneValue (float value) noexcept;

// Every point of every lane, lanes in order and points in order, as a CC
// event at its timeline beat.
std::vector<ClipCCAutomationEvent> laneEventsOnTimeline (const std::vector<MidiCC::Lane>& lanes);

// The span of timeline beats [start, end) whose controller points a cut moves
// into its two clips: the left clip holds [start, cut), the right [cut, end).
struct CutSpan
{
    float start = 0.0f;
    float cut = 0.0f;
    float end = 0.0f;
};

// The span of a cut into `left` and `right`. The cut is the right clip's
// start itself, so a point at the cut goes to exactly one clip.
CutSpan cutSpanOf (const Clip& left, const Clip& right) noexcept;

// Appends each timeline event inside the span to the clip it falls in, with
// its beat made relative to that clip's start; events outside are skipped.
void distributeCCEvents (const std::vector<ClipCCAutomationEvent>& events, const CutSpan& span, Clip& left, Clip& right);

// Removes from every lane the points inside [span.start, span.end) (the ones
// distributeCCEvents placed) and returns how many went.
std::size_t removeLanePointsInSpan (std::vector<MidiCC::Lane>& lanes, const CutSpan& span);
} // namespace Sonvale::editing
