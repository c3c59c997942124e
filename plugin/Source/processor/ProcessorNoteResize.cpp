// The resize of notes, for the roll's drag and the resize command alike:
// from the start (start and length, the group by the same offset) or the
// end (to the grid, to a common end, or stretching the sample), the notes
// beyond the edge pushed along or standing at their press starts, loop
// repetitions following their sources. Message thread, inside an edit.

#include "processor/NotesAndLinks.h"
#include "processor/NotesAndLinksHooks.h"

#include "editing/NoteOverlaps.h"
#include "editing/NoteResize.h"
#include "editing/ProjectNotes.h"
#include "editing/ScopedNoteLock.h"
#include "harmony/LinkStore.h"
#include "editing/NoteStore.h"
#include "model/Note.h"
#include "model/NoteLoop.h"

#include <algorithm>
#include <vector>

namespace
{
using Sonvale::editing::ScopedNoteLock;

// A source has iteration 0 and vertical octave 0; a later pass or an octave copy of it has at
// least one of them set.
bool isRepetition (const Sonvale::Note& n) { return n.loopIteration > 0 || n.loopVerticalOctave != 0; }

// A sample's rate once its note of `before` beats is `after` long: it plays
// faster or slower to fill the note. A note of no length keeps its rate.
float stretchedRate (float before, float after, float rate)
{
    // Halving a 4-beat note to 2 beats at rate 1 gives 4 / 2 * 1 = 2.
    return before > 0.0f && after > 0.0f ? before / after * rate : rate;
}
} // namespace

// Works from the values at the press, so a drag can call it over and over without drift. The edges
// are set first, then the notes beyond them, then loop repetitions, all within one write scope. If
// the grabbed note is gone, nothing is changed.
Sonvale::editing::NoteResizeStep NotesAndLinks::resizeNotes (NoteEdit& edit, const Sonvale::editing::NoteResize& r)
{
    jassert (&edit.notes() == this);
    Sonvale::editing::NoteResizeStep step;
    const float s0 = r.startAtPress, l0 = r.lengthAtPress;
    const float minLen = r.minLength;
    // The grabbed note must be part of the selection; otherwise it is resized alone.
    const bool group = r.noteIds.count (r.grabbedNoteId) != 0 && r.noteIds.size() > 1;
    const auto stretches = [&] (const Sonvale::Note& n) {
        return n.details().samplePath.isNotEmpty() && (n.bounced || r.stretchSample);
    };

    // Push shifts neighbours by delta, release puts them back to their press starts. Both branches
    // below choose one of the two, so none is just the starting value.
    enum class Ripple { none, push, release } ripple = Ripple::none;
    float delta = 0.0f;
    {
        auto writes = edit.write();
        auto* grabbed = writes.note (r.grabbedNoteId);
        if (grabbed == nullptr)
            return step;
        // The grabbed note alone takes the new length (a stretched sample its rate).
        const auto resizeGrabbed = [&] (float length) {
            // The rate must come from l0 and rateAtPress; using the stored values would stretch
            // the sample again with each drag step.
            if (stretches (*grabbed))
            {
                grabbed->editDetails().sampleSyncBeats = 0.0f;
                grabbed->editDetails().samplePlaybackRate = stretchedRate (l0, length, r.rateAtPress);
            }
            grabbed->lengthBeats = length;
        };
        if (r.fromStart)
        {
            // A later start shortens the note by the same amount. Start 4 with length 2 dragged to
            // 3 gives delta -1 and length 3, so the end stays at 6.
            delta = r.start - s0;
            const float newLength = l0 - delta;
            // A step that makes the grabbed note too short or starts it before 0 is refused whole:
            // no note is resized and the neighbours are released.
            if (newLength >= minLen && r.start >= 0.0f)
            {
                if (group)
                {
                    for (const int id : r.noteIds)
                    {
                        auto* q = writes.note (id);
                        const auto a = r.lengthsAtPress.find (id);
                        const auto s = r.startsAtPress.find (id);
                        if (q == nullptr || a == r.lengthsAtPress.end() || s == r.startsAtPress.end())
                            continue;
                        // Each note of the group is tested by its own press values. One that would
                        // get too short or start before 0 sits this step out while the others go
                        // on.
                        if (a->second - delta < minLen || s->second + delta < 0.0f)
                            continue;
                        q->startBeat = s->second + delta;
                        q->lengthBeats = a->second - delta;
                        if (stretches (*q))
                        {
                            // Press length over new length: 4 beats cut by 2 doubles the rate.
                            // Without a recorded rate the sample keeps the one it has.
                            if (const auto rate = r.ratesAtPress.find (id); rate != r.ratesAtPress.end())
                                q->editDetails().samplePlaybackRate = a->second / (a->second - delta) * rate->second;
                            q->editDetails().sampleSyncBeats = 0.0f;
                        }
                    }
                }
                else
                {
                    grabbed->startBeat = r.start;
                    resizeGrabbed (newLength);
                }
                ripple = r.push ? Ripple::push : Ripple::release;
                if (ripple == Ripple::push)
                    for (const auto& [otherId, start] : r.startsAtPress)
                    {
                        auto* n = writes.note (otherId);
                        if (n == nullptr || otherId == r.grabbedNoteId || r.noteIds.count (otherId) != 0)
                            continue;
                        // Moves notes that ended by the old start, with 0.001 beats allowed for
                        // rounding. With s0 at 4 and delta -1, a note at 3 of length 1 goes to 2.
                        // The position comes from the press start, the length from the stored
                        // note.
                        if (start + n->lengthBeats <= s0 + 0.001f)
                            n->startBeat = start + delta;
                    }
            }
            else
                ripple = Ripple::release;
        }
        else
        {
            const float end = r.end;
            // A negative value says that this step has no common end; the group loop below tests
            // for the same sign.
            step.commonEndBeat = -1.0f;
            float newLength = 0.0f, commonEnd = -1.0f;
            if (r.commonEnd && group)
            {
                // Stretching follows the unsnapped end; otherwise the end on the grid is taken.
                const float wanted = r.stretchSample ? end : r.snappedEnd;
                // The common end may not come before the latest start plus the minimum length.
                // Starts at 0 and 3 with a minimum of 0.25 hold it at 3.25, even if the drag asks
                // for 2.
                float floor = minLen + grabbed->startBeat;
                for (const int id : r.noteIds)
                    if (const auto* q = writes.find (id))
                        floor = std::max (floor, minLen + q->startBeat);
                commonEnd = std::max (floor, wanted);
                step.commonEndBeat = commonEnd;
                newLength = commonEnd - grabbed->startBeat;
            }
            else if (r.stretchSample)
                newLength = end - grabbed->startBeat;
            else
                newLength = r.snappedLength;
            newLength = std::max (newLength, minLen);
            // Taken after the minimum is applied, so pushed notes travel as far as the length
            // really changed and not as far as the pointer went.
            delta = newLength - l0;
            if (group)
            {
                for (const int id : r.noteIds)
                {
                    auto* q = writes.note (id);
                    const auto a = r.lengthsAtPress.find (id);
                    if (q == nullptr || a == r.lengthsAtPress.end())
                        continue;
                    // Up to the common end if there is one, else the note's own press length plus
                    // the shared delta. A 2-beat note with delta -0.5 becomes 1.5; neither way
                    // goes below minLen.
                    const float w = std::max (commonEnd >= 0.0f ? commonEnd - q->startBeat : a->second + delta, minLen);
                    if (stretches (*q))
                    {
                        if (const auto rate = r.ratesAtPress.find (id); rate != r.ratesAtPress.end())
                            q->editDetails().samplePlaybackRate = a->second / w * rate->second;
                        q->editDetails().sampleSyncBeats = 0.0f;
                    }
                    q->lengthBeats = w;
                }
            }
            else
                resizeGrabbed (newLength);
            ripple = r.push ? Ripple::push : Ripple::release;
            if (ripple == Ripple::push)
                for (const auto& [otherId, start] : r.startsAtPress)
                {
                    auto* n = writes.note (otherId);
                    if (n == nullptr || otherId == r.grabbedNoteId
                        || (r.noteIds.size() > 1 && r.noteIds.count (otherId) != 0))
                        continue;
                    // Takes notes that started at or after the old end, again with 0.001 beats of
                    // tolerance. For a note from 4 to 5 made half a beat longer, a neighbour at 5
                    // goes to 5.5.
                    if (start >= s0 + l0 - 0.001f)
                        n->startBeat = start + delta;
                }
        }
        // Undoes pushes from earlier steps of the same drag, for instance once push is switched
        // off. Resized notes are left out, as their starts were just set.
        if (ripple == Ripple::release)
            for (const auto& [otherId, start] : r.startsAtPress)
            {
                if (otherId == r.grabbedNoteId || (r.noteIds.size() > 1 && r.noteIds.count (otherId) != 0))
                    continue;
                if (auto* n = writes.note (otherId); n != nullptr && n->startBeat != start)
                    n->startBeat = start;
            }

        // Repetitions of a note loop follow their source's length and start.
        std::vector<int> affected;
        if (group)
            affected.assign (r.noteIds.begin(), r.noteIds.end());
        else
            affected.push_back (r.grabbedNoteId);
        for (const int id : affected)
        {
            const auto* q = writes.find (id);
            if (q == nullptr || q->loopId < 0)
                continue;
            const auto* loop = writes.loop (q->loopId);
            if (loop == nullptr)
                continue;
            // The loop's length in beats, the distance between one pass and the next.
            const float span = loop->endBeat - loop->startBeat;
            const bool repetition = isRepetition (*q);
            // A resized repetition leads to its source, which must take the change first; any
            // other note is its own source.
            const int sourceId = repetition ? q->sourceNoteId : q->id;
            auto* source = writes.note (sourceId);
            if (source == nullptr)
                continue;
            if (repetition)
            {
                // Copied before the source is written. The start is carried back by whole passes:
                // iteration 2 at beat 9 with a span of 4 puts the source at 1.
                const auto moved = *writes.find (id);
                source->lengthBeats = moved.lengthBeats;
                source->startBeat = moved.startBeat - (float) moved.loopIteration * span;
            }
            const auto src = *source;
            std::vector<int> repetitions;
            // Ids are gathered first, so the list isn't being walked while its notes are fetched
            // for writing. The resized note and the source already have their values and are left
            // out.
            for (const auto& n : writes.store().notes())
                if (n.sourceNoteId == sourceId && n.id != id && n.id != sourceId)
                    repetitions.push_back (n.id);
            for (const int repetitionId : repetitions)
            {
                auto* n = writes.note (repetitionId);
                n->lengthBeats = src.lengthBeats;
                // The reverse of the step above: source 1, span 4 and iteration 2 give 9. An
                // octave copy in iteration 0 starts together with its source.
                n->startBeat = (float) n->loopIteration * span + src.startBeat;
            }
        }
    }
    return step;
}

// Resolves overlaps for the edited notes in ascending id order, either one by one over the whole
// list or through an index of the tracks and keys they lie on. Both ways hand over the full id
// set.
void NotesAndLinks::resolveEditedOverlaps (NoteEdit& edit, const std::set<int>& noteIds)
{
    jassert (&edit.notes() == this);
    // The parameter serves the assertion alone, which release builds leave out.
    juce::ignoreUnused (edit);
    // Shared ids (loaded data) make a lookup name one of several notes: one
    // note at a time, over the whole list.
    if (noteIds.size() < 2 || ! model.noteStore.idsUnique())
    {
        for (const int id : noteIds)
            resolveNoteOverlaps (id, noteIds);
        return;
    }
    // As resolveNoteOverlaps (id, noteIds) one after another, each note
    // against the notes of its track and key near it rather than the project.
    std::set<std::pair<int32_t, int32_t>> keys;
    {
        // Held just while the keys are read; the lambda below takes the lock for itself on each
        // build.
        ScopedNoteLock held (model.noteStore.lock());
        for (const int id : noteIds)
            if (const auto* n = model.noteStore.findNoteById (id))
                keys.insert ({ n->trackId, n->midiNote });
    }
    Sonvale::editing::SamePitchNoteIndex index;
    const auto rebuild = [&] {
        ScopedNoteLock held (model.noteStore.lock());
        index.build (model.noteStore.notes(), keys);
    };
    rebuild();
    for (const int id : noteIds)
    {
        // A false result skips the rebuild. After a true one the index is built again, so the next
        // note is compared with the list as it now stands.
        if (! resolveOverlapsThroughIndex (id, index, &noteIds, false))
            continue;
        // Asked again after each such note, since the index relies on an id naming a single note.
        if (! model.noteStore.idsUnique())
        {
            // What is left goes one note at a time, as above.
            for (auto rest = noteIds.upper_bound (id); rest != noteIds.end(); ++rest)
                resolveNoteOverlaps (*rest, noteIds);
            return;
        }
        rebuild();
    }
}
