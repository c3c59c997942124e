// Splitting a clip at a beat and trimming a clip's edges. The range
// arithmetic lives in editing/ClipRanges; this file finds the clip, takes the
// undo step, swaps the new clips in under the note lock and moves the links
// of the replaced notes to their new ids. Message thread.

#include "processor/ClipEditing.h"
#include "processor/ClipEditingHooks.h"
#include "editing/ProjectNotes.h"

#include "editing/ClipIds.h"
#include "editing/ClipLinkRemap.h"
#include "editing/ClipRanges.h"
#include "editing/ScopedNoteLock.h"
#include "model/TimelineProjection.h"
#include "model/Clip.h"
#include "model/ClipLoopPasses.h"
#include "model/ClipNote.h"
#include "model/Track.h"

#include <algorithm>
#include <unordered_set>

using Sonvale::editing::clipWithId;
using Sonvale::editing::trackWithId;

namespace
{
namespace ed = Sonvale::editing;

// Gives a position, not a pointer, because the split erases the clip by index. Both callers turn
// -1 into a false return before anything changes.
int clipIndex (const Sonvale::Track& track, int clipId)
{
    for (size_t i = 0; i < track.clips.size(); ++i)
        if (track.clips[i].id == clipId)
            return (int) i;
    return -1;
}

// A template because the split passes a clip's own note container and the trim passes a plain
// vector.
template <typename Notes>
bool anyNoteHasSample (const Notes& notes)
{
    return std::any_of (notes.begin(), notes.end(), [] (const Sonvale::ClipNote& n) { return n.details().samplePath.isNotEmpty(); });
}

// Keeps the 60 / tempo conversions below from dividing by zero. A tempo that is not a number also
// fails the comparison and becomes 120.
float tempoOr120 (float bpm) { return bpm > 0.0f ? bpm : 120.0f; }

// Timeline ids of a MIDI clip's notes in every pass that plays them.
std::unordered_set<int32_t> timelineIdsOf (const Sonvale::Clip& clip)
{
    std::unordered_set<int32_t> ids;
    if (clip.kind != Sonvale::Clip::kindMidi)
        return ids;
    // A note of a looping clip has a separate timeline id for each pass, so the pairs of pass and
    // note are walked and those with no range in the pass are left out.
    for (const auto& pass : Sonvale::getClipLoopPasses (clip))
        for (const auto& note : clip.notes)
        {
            Sonvale::ClipLoopPassNoteRange range;
            if (Sonvale::clipNoteRangeInPass (clip, pass, note.startBeat, note.lengthBeats, range))
                ids.insert (Sonvale::projectedClipNoteId (clip.id, note.id, pass.repeatIndex));
        }
    return ids;
}

// The kept cross-iteration patterns of the left half name its new notes:
// the first-pass note each old clip note became there. Patterns whose notes
// did not reach the left half have nothing to name and go.
std::vector<Sonvale::Clip::CrossIterationLinkPattern>
    patternsForLeftHalf (const std::vector<Sonvale::Clip::CrossIterationLinkPattern>& patterns,
                         const std::vector<ed::ClipNoteOrigin>& origins)
{
    // The origins list covers both halves. Segment 0 is the tag the split gives to left-half
    // notes, so a right-half note can never be picked here.
    auto leftId = [&] (int32_t clipNoteId) {
        for (const auto& o : origins)
            if (o.clipNoteId == clipNoteId && o.passIndex == 0 && o.segment == 0)
                return o.newId;
        return -1;
    };
    std::vector<Sonvale::Clip::CrossIterationLinkPattern> kept;
    // Iterates by value: the ids are rewritten in the copy, while the caller's patterns keep the
    // old ids that the link remap is given.
    for (auto pattern : patterns)
    {
        pattern.prevNoteId = leftId (pattern.prevNoteId);
        pattern.nextNoteId = leftId (pattern.nextNoteId);
        if (pattern.prevNoteId >= 0 && pattern.nextNoteId >= 0)
            kept.push_back (pattern);
    }
    return kept;
}
} // namespace

// Every refusal comes before the undo step and leaves the model untouched. Both halves are then
// built in locals while the original clip stays in the track, and only the exchange itself runs
// under the note lock.
bool ClipEditing::splitMidiClipAtBeat (int trackId, int clipId, float splitBeat, int* outLeftClipId,
                                            int* outRightClipId)
{
    if (outLeftClipId != nullptr)
        *outLeftClipId = -1;
    if (outRightClipId != nullptr)
        *outRightClipId = -1;

    auto* track = trackWithId (model.tracks, trackId);
    const int index = track == nullptr ? -1 : clipIndex (*track, clipId);
    if (index < 0)
        return false;
    const Sonvale::Clip& clip = track->clips[(size_t) index];
    // Written as a negated comparison so that a split beat that is not a number is refused too.
    // The beat must lie strictly inside the clip: with start 4 and length 8, beats 4 and 12 are
    // both refused, since one half would be empty.
    if (! (clip.startBeat < splitBeat))
        return false;
    // A negative length counts as zero, which puts the end on the start, so no beat can pass the
    // next test.
    const float end = clip.startBeat + std::max (clip.lengthBeats, 0.0f);
    if (! (splitBeat < end))
        return false;

    // Neither half keeps the old clip's id. The second id is derived from the first because the
    // track list has not changed yet, so a second query would look at the same clips.
    const int leftId = ed::nextFreeClipId (model.tracks);
    const int rightId = leftId + 1;

    Sonvale::Clip left, right;
    ed::ReplacedClipNotes replaced;
    std::vector<Sonvale::Clip::CrossIterationLinkPattern> patterns;
    int counter = model.noteStore.peekNextNoteId();
    bool preloadSamples = false;

    if (clip.kind == Sonvale::Clip::kindMidi)
    {
        // Must stay outside the lock scope further down, because taking the snapshot acquires the
        // note lock itself.
        hooks.saveUndoState ({});

        // The left half keeps the clip's settings, not its content.
        left = clip;
        left.notes.edit().clear();
        left.ccAutomation.clear();
        left.id = leftId;
        // The notes of all passes before the cut are written out one by one, so the half must play
        // only once or they would repeat.
        left.loopCount = 1;
        left.lengthBeats = splitBeat - clip.startBeat;

        // Starts from a fresh Clip, not a copy: settings that are not assigned here keep their
        // defaults, unlike in the left half.
        right.id = rightId;
        right.trackId = clip.trackId;
        right.kind = clip.kind;
        right.name = clip.name;
        right.startBeat = splitBeat;
        right.lengthBeats = end - splitBeat;
        right.loopCount = 1;

        std::vector<ed::ClipNoteOrigin> origins;
        // Both calls share the counter, so the ids of the right half continue after those of the
        // left. The closing 0 and 1 are the segment tags that patternsForLeftHalf tells the halves
        // apart by.
        ed::appendClipNotesInTimelineRange (left, clip, clip.notes, clip.startBeat, splitBeat, counter, &origins, 0);
        ed::appendClipNotesInTimelineRange (right, clip, clip.notes, splitBeat, end, counter, &origins, 1);
        ed::appendClipCCAutomationInTimelineRange (left, clip, clip.startBeat, splitBeat);
        ed::appendClipCCAutomationInTimelineRange (right, clip, splitBeat, end);

        for (const auto& o : origins)
            replaced.record (o);
        replaced.removeClipContent (clip);
        // The remap needs the patterns under their old note ids, and the original clip is gone by
        // then, so they are copied here.
        patterns = clip.crossLinks;
        left.crossLinks = patternsForLeftHalf (clip.crossLinks, origins);
        // Has to be worked out before the halves are moved into the track, after which the locals
        // can no longer be read.
        preloadSamples = anyNoteHasSample (left.notes) || anyNoteHasSample (right.notes);
    }
    else
    {
        hooks.saveUndoState ({});

        const float offset = ed::clipSourceOffsetAtBeat (clip, splitBeat);
        const float tempo = tempoOr120 (hooks.previewBpm());

        // The left half keeps the loop settings and source offset and only gets shorter. The right
        // half becomes a single pass that starts further into the source.
        left = clip;
        left.id = leftId;
        left.lengthBeats = splitBeat - clip.startBeat;

        right = clip;
        right.id = rightId;
        right.loopCount = 1;
        right.loopStartBeat = 0.0f;
        right.loopLengthBeats = 0.0f;
        right.startBeat = splitBeat;
        right.lengthBeats = end - splitBeat;
        // Beats become seconds at the preview tempo: an offset of 4 beats at 120 bpm is 2 s, so a
        // clip that began 1.5 s into its file continues at 3.5 s.
        right.audioOffsetSeconds = offset * 60.0f / tempo + clip.audioOffsetSeconds;

        if (clip.kind == Sonvale::Clip::kindVideo)
        {
            right.videoInPointSec = (float) clip.mapDisplayBeatToVideoSourceSec (offset, tempo);
            // Markers are read from the original clip, which is still in the track, so writing to
            // the two copies cannot disturb the source.
            ed::splitVideoMarkers (clip.videoMarkers, offset,
                                   (double) right.videoInPointSec - (double) clip.videoInPointSec, left.videoMarkers,
                                   right.videoMarkers);
        }
    }

    if (outLeftClipId != nullptr)
        *outLeftClipId = leftId;
    if (outRightClipId != nullptr)
        *outRightClipId = rightId;

    {
        ed::ScopedNoteLock held (model.noteStore.lock());
        auto& clips = track->clips;
        // From here on the reference to the original clip is dangling and must not be used. The
        // halves go to the end of the list, not to the old position.
        clips.erase (clips.begin() + index);
        clips.push_back (std::move (left));
        clips.push_back (std::move (right));
        model.noteStore.setNextNoteId (counter);
        // Runs under the same hold as the exchange, so no other holder of the lock sees links that
        // name notes of the erased clip.
        ed::applyClipLinkRemap (model.linkStore, replaced, patterns, model.noteLinkGeneration);
    }
    clipPlacementChanged (preloadSamples);
    return true;
}

// Changes the clip in place, so it keeps its id. With keepLoopLayout the loop survives and its
// window is recomputed; otherwise the passes are flattened into one run of notes with new ids.
// Null sources mean the clip's own content. Unlike the split, it takes no undo step itself.
bool ClipEditing::trimClipEdges (int trackId, int clipId, float newStart, float newLength,
                                      const std::vector<Sonvale::ClipNote>* sourceNotes,
                                      const std::vector<Sonvale::ClipCCAutomationEvent>* sourceEvents,
                                      bool keepLoopLayout, float sourceStartBeat)
{
    auto* track = trackWithId (model.tracks, trackId);
    const int index = track == nullptr ? -1 : clipIndex (*track, clipId);
    if (index < 0)
        return false;
    Sonvale::Clip& clip = track->clips[(size_t) index];

    // Clamping the start does not shorten the clip: start -2 with length 8 gives beats 0 to 8.
    const float s = std::max (newStart, 0.0f);
    const float length = newLength > 0.1f ? newLength : 0.1f;
    const float e = s + length;
    const Sonvale::ClipNotes noteSource = sourceNotes != nullptr ? Sonvale::ClipNotes (*sourceNotes) : clip.notes;
    // May refer to the clip's own list, so it must not be read once that list is replaced under
    // the lock. The note source is a separate object.
    const auto& eventSource = sourceEvents != nullptr ? *sourceEvents : clip.ccAutomation;
    int counter = model.noteStore.peekNextNoteId();

    std::vector<Sonvale::ClipNote> notes;
    std::vector<Sonvale::ClipCCAutomationEvent> events;
    ed::ReplacedClipNotes replaced;
    std::vector<Sonvale::Clip::CrossIterationLinkPattern> patterns;
    if (keepLoopLayout)
    {
        // A negative source start means the clip's current start; 0 is a valid origin.
        const float origin = sourceStartBeat >= 0.0f ? sourceStartBeat : clip.startBeat;
        notes = ed::keepClipNotesInTimelineRange (origin, noteSource, s, e);
        events = ed::keepClipEventsInTimelineRange (origin, eventSource, s, e);
    }
    else
    {
        // Scratch clip that only collects the flattened content. The passes are read from the real
        // clip, so this must happen before its start, length or loop fields change.
        Sonvale::Clip flat;
        flat.startBeat = s;
        std::vector<ed::ClipNoteOrigin> origins;
        ed::appendClipNotesInTimelineRange (flat, clip, noteSource, s, e, counter, &origins);
        ed::appendClipCCAutomationInTimelineRange (flat, clip, eventSource, s, e);
        notes = flat.notes.toVector();
        events = std::move (flat.ccAutomation);
        for (const auto& o : origins)
            replaced.record (o);
        // The flattened clip no longer loops: its patterns become plain links.
        patterns = clip.crossLinks;
    }

    // The note source may be the clip's own list, replaced below.
    std::vector<int32_t> sourceIds;
    if (! keepLoopLayout)
        for (const auto& n : noteSource)
            sourceIds.push_back (n.id);
    const auto idsBefore = timelineIdsOf (clip);
    // The loop window is computed after start and length have been overwritten, so the four fields
    // it needs are saved first, without copying the notes.
    const Sonvale::Clip before = [&] {
        Sonvale::Clip fields;
        fields.startBeat = clip.startBeat;
        fields.lengthBeats = clip.lengthBeats;
        fields.loopStartBeat = clip.loopStartBeat;
        fields.loopLengthBeats = clip.loopLengthBeats;
        return fields;
    }();
    const bool preloadSamples = anyNoteHasSample (notes);

    {
        ed::ScopedNoteLock held (model.noteStore.lock());
        if (clip.kind != Sonvale::Clip::kindMidi && clip.loopCount <= 1)
        {
            const float tempo = tempoOr120 (hooks.previewBpm());
            // Has to precede the assignment of the new start. Moving the start from beat 4 to 6 at
            // 120 bpm gives 1 s, so an offset of 0.5 s becomes 1.5 s. Moving it earlier gives a
            // negative shift, and the offset then stops at 0.
            const float d = (s - clip.startBeat) * 60.0f / tempo;
            clip.audioOffsetSeconds = std::max (clip.audioOffsetSeconds + d, 0.0f);
            if (clip.kind == Sonvale::Clip::kindVideo)
                clip.videoInPointSec = std::max (clip.videoInPointSec + d, 0.0f);
            clip.startBeat = s;
            clip.lengthBeats = length;
            clip.loopCount = 1;
            clip.loopStartBeat = 0.0f;
            clip.loopLengthBeats = 0.0f;
        }
        else
        {
            clip.startBeat = s;
            clip.lengthBeats = length;
            if (clip.loopCount <= 1 || ! keepLoopLayout)
            {
                clip.loopCount = 1;
                clip.loopStartBeat = 0.0f;
                clip.loopLengthBeats = 0.0f;
            }
            else
            {
                const auto window = ed::trimmedLoopWindow (before, s, length);
                clip.loopStartBeat = window.loopStartBeat;
                clip.loopLengthBeats = window.loopLengthBeats;
            }
        }
        clip.notes = std::move (notes);
        clip.ccAutomation = std::move (events);
        if (! keepLoopLayout)
            clip.crossLinks.clear();
        model.noteStore.setNextNoteId (counter);

        // Whatever of the clip no longer sounds takes its links along, unless
        // a new note stands for it.
        const auto idsAfter = timelineIdsOf (clip);
        for (const int32_t id : idsBefore)
            if (idsAfter.count (id) == 0)
                replaced.removeId (id);
        // With keepLoopLayout this list is empty and the loop does nothing.
        for (const int32_t id : sourceIds)
            if (idsAfter.count (id) == 0)
                replaced.removeId (id);
        ed::applyClipLinkRemap (model.linkStore, replaced, patterns, model.noteLinkGeneration);
    }
    clipPlacementChanged (preloadSamples);
    return true;
}
