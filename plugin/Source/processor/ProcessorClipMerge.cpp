// Consolidating MIDI clips into one and dissolving MIDI clips into stored
// notes. Both replace clip notes by new notes and carry the links of the old
// notes over (editing/ClipLinkRemap). Message thread.

#include "processor/ClipEditing.h"
#include "processor/ClipEditingHooks.h"
#include "editing/ProjectNotes.h"
#include "model/Track.h"

#include "editing/ClipIds.h"
#include "editing/ClipLinkRemap.h"
#include "editing/ClipRanges.h"
#include "editing/ScopedNoteLock.h"
#include "model/ClipConversions.h"
#include "model/TimelineProjection.h"
#include "model/Clip.h"
#include "model/ClipLoopPasses.h"
#include "model/ClipNote.h"
#include "model/Note.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

using Sonvale::editing::clipWithId;
using Sonvale::editing::trackWithId;

namespace
{
namespace ed = Sonvale::editing;

// A start that sorts: NaN after every number, so the order is a strict weak one.
float startKey (const Sonvale::Clip& clip) noexcept
{
    // Starts of 4, NaN and 2 sort as 2, 4, NaN. The stored start is not changed; infinity serves
    // only as the sort key.
    return std::isnan (clip.startBeat) ? std::numeric_limits<float>::infinity() : clip.startBeat;
}
} // namespace

// Builds the merged clip aside, then swaps it for its sources in one lock hold. Every refusal
// comes before the undo snapshot, so a call that returns false leaves no undo step and no change
// to the track.
bool ClipEditing::consolidateMidiClips (int trackId, const std::vector<int>& clipIds, int* outClipId)
{
    // Set before the first return, so a refused call reports -1 and not a stale id.
    if (outClipId != nullptr)
        *outClipId = -1;
    auto* track = trackWithId (model.tracks, trackId);
    // This counts list entries, not clips: { 5, 5 } passes here and is turned away below, where
    // the clips found are counted.
    if (track == nullptr || clipIds.size() < 2)
        return false;

    const std::unordered_set<int> wanted (clipIds.begin(), clipIds.end());
    // The same test picks the clips to copy and later the clips to erase, so the two sets match.
    auto merged = [&] (const Sonvale::Clip& c) { return c.kind == Sonvale::Clip::kindMidi && wanted.count (c.id) != 0; };
    // These point into track->clips and are dead once the erase below has run. All reading of the
    // source clips has to come before it.
    std::vector<const Sonvale::Clip*> copies;
    for (const auto& c : track->clips)
        if (merged (c))
            copies.push_back (&c);
    if (copies.size() < 2)
        return false;

    // Clips that start together keep their track order, so the new ids and
    // the new clip's name do not depend on the sort's whims.
    std::stable_sort (copies.begin(), copies.end(),
                      [] (const Sonvale::Clip* a, const Sonvale::Clip* b) { return startKey (*a) < startKey (*b); });

    const float start = copies.front()->startBeat;
    // Gaps between clips count towards the span: clips at 0 to 4 and 6 to 8 give start 0, end 8
    // and length 8. A negative length counts as 0, and a clip with a NaN start leaves the end as
    // it was.
    float end = start;
    for (const auto* c : copies)
        end = std::max (end, c->startBeat + std::max (c->lengthBeats, 0.0f));

    const int newId = ed::nextFreeClipId (model.tracks);
    // A local count of the ids handed out. The store learns of it only through setNextNoteId
    // below, in the same hold that adds the notes.
    int counter = model.noteStore.peekNextNoteId();
    hooks.saveUndoState ({});

    Sonvale::Clip combined;
    combined.id = newId;
    combined.trackId = track->id;
    combined.kind = Sonvale::Clip::kindMidi;
    combined.name = copies.front()->name;
    // One pass over the whole span, since the content is gathered by timeline range below. A
    // source's own loop count must not be carried over.
    combined.loopCount = 1;
    combined.startBeat = start;
    combined.lengthBeats = end - start;

    ed::ReplacedClipNotes replaced;
    std::vector<Sonvale::Clip::CrossIterationLinkPattern> patterns;
    std::vector<ed::ClipNoteOrigin> origins;
    for (const auto* c : copies)
    {
        const float from = c->startBeat, to = c->startBeat + std::max (c->lengthBeats, 0.0f);
        // The counter runs on from clip to clip, so no two merged notes share an id. Each clip
        // adds only what lies in its own range, and overlapping clips each add theirs.
        ed::appendClipNotesInTimelineRange (combined, *c, c->notes, from, to, counter, &origins);
        ed::appendClipCCAutomationInTimelineRange (combined, *c, from, to);
        replaced.removeClipContent (*c);
        // Copied by value, because the clips that hold the patterns are gone when the links are
        // remapped.
        patterns.insert (patterns.end(), c->crossLinks.begin(), c->crossLinks.end());
    }
    for (const auto& o : origins)
        replaced.record (o);
    // Asked before the clip is moved into the track, as `combined` must not be read after that.
    const bool preloadSamples = std::any_of (combined.notes.begin(), combined.notes.end(),
                                             [] (const Sonvale::ClipNote& n) { return n.details().samplePath.isNotEmpty(); });

    {
        // Removal, insertion, id counter and links change in one hold, so a reader that takes this
        // lock finds either the old clips or the merged one.
        ed::ScopedNoteLock held (model.noteStore.lock());
        auto& clips = track->clips;
        clips.erase (std::remove_if (clips.begin(), clips.end(), merged), clips.end());
        clips.push_back (std::move (combined));
        model.noteStore.setNextNoteId (counter);
        ed::applyClipLinkRemap (model.linkStore, replaced, patterns, model.noteLinkGeneration);
    }
    if (outClipId != nullptr)
        *outClipId = newId;
    clipPlacementChanged (preloadSamples);
    return true;
}

// Writes each note out once for every pass it sounds in, and moves the controller events to the
// track's lanes. An empty `clipIds` selects every MIDI clip of the track.
bool ClipEditing::dissolveTrackMidiClips (int trackId, const std::vector<int>& clipIds)
{
    auto* track = trackWithId (model.tracks, trackId);
    if (track == nullptr)
        return false;

    const std::unordered_set<int> wanted (clipIds.begin(), clipIds.end());
    auto dissolved = [&] (const Sonvale::Clip& c) {
        return c.kind == Sonvale::Clip::kindMidi && (wanted.empty() || wanted.count (c.id) != 0);
    };
    std::vector<const Sonvale::Clip*> selected;
    for (const auto& c : track->clips)
        if (dissolved (c))
            selected.push_back (&c);
    if (selected.empty())
        return false;

    int counter = model.noteStore.peekNextNoteId();
    std::vector<Sonvale::Note> made;
    ed::ReplacedClipNotes replaced;
    std::vector<Sonvale::Clip::CrossIterationLinkPattern> patterns;
    for (const auto* clip : selected)
    {
        // Ids follow pass order: with the counter at 50, two notes sounding in two passes get 50
        // and 51 for the first pass, 52 and 53 for the second. A note that is silent in a pass
        // uses up no id.
        for (const auto& pass : Sonvale::getClipLoopPasses (*clip))
            for (const auto& clipNote : clip->notes)
            {
                Sonvale::ClipLoopPassNoteRange range;
                if (! Sonvale::clipNoteRangeInPass (*clip, pass, clipNote.startBeat, clipNote.lengthBeats, range))
                    continue;
                auto note = Sonvale::makeTimelineNoteFromClipLoopPassRange (*clip, clipNote, pass, range);
                note.id = counter++;
                note.trackId = track->id;
                // The loop and clip marks are reset so that the result stands as a plain stored
                // note, not as a projection of a clip that is about to go.
                note.loopId = -1;
                note.loopIteration = 0;
                note.loopVerticalOctave = 0;
                note.sourceNoteId = -1;
                note.clipProjectionScratch = false;
                note.fromClipId = -1;
                note.fromClipRepeatIndex = 0;
                // Keyed by clip, note and pass, so each pass's copy is tied to its own new note.
                replaced.record ({ clip->id, clipNote.id, pass.repeatIndex, 0, note.id });
                made.push_back (std::move (note));
            }
        replaced.removeClipContent (*clip);
        patterns.insert (patterns.end(), clip->crossLinks.begin(), clip->crossLinks.end());
    }

    std::vector<Sonvale::Clip> selectedCopies;
    selectedCopies.reserve (selected.size());
    for (const auto* clip : selected)
    {
        // The events are all that is read of the copies.
        Sonvale::Clip shell;
        // Only the kind, the fields that shape the passes and the events are filled in, which
        // spares copying the notes. A field that the event conversion comes to need must be added
        // here.
        shell.kind = clip->kind;
        shell.startBeat = clip->startBeat;
        shell.lengthBeats = clip->lengthBeats;
        shell.loopCount = clip->loopCount;
        shell.loopStartBeat = clip->loopStartBeat;
        shell.loopLengthBeats = clip->loopLengthBeats;
        shell.ccAutomation = clip->ccAutomation;
        selectedCopies.push_back (std::move (shell));
    }
    const auto events = Sonvale::dissolveClipCCAutomation (selectedCopies);
    // Clips that yield neither a note nor an event stay in the track, and no undo step is made.
    if (made.empty() && events.empty())
        return false;

    hooks.saveUndoState ({});
    // Has to precede the loop below, which moves the notes out of `made`.
    const bool preloadSamples = std::any_of (made.begin(), made.end(),
                                             [] (const Sonvale::Note& n) { return n.details().samplePath.isNotEmpty(); });
    {
        // Notes, links and the clips' removal in one hold, so the audio
        // thread never plays the new notes and the clips together.
        ed::ScopedNoteLock held (model.noteStore.lock());
        for (auto& note : made)
            model.noteStore.appendIndexed (std::move (note));
        ed::applyClipLinkRemap (model.linkStore, replaced, patterns, model.noteLinkGeneration);
        auto& clips = track->clips;
        clips.erase (std::remove_if (clips.begin(), clips.end(), dissolved), clips.end());
        model.noteStore.setNextNoteId (counter);
    }

    if (! events.empty())
    {
        // The lanes have their own lock, taken after the note lock is released, so the two are not
        // nested here.
        auto& automation = hooks.trackCCAutomation (trackId);
        const juce::SpinLock::ScopedLockType lanesHeld (automation.lock);
        for (const auto& event : events)
        {
            // MIDI controllers are numbered 0 to 127; an event outside that range has no lane and
            // is skipped.
            if (event.cc < 0 || event.cc > 127)
                continue;
            // Lanes hold 0 to 1: a value of 64 becomes about 0.504, and 200 is clamped to 127 and
            // becomes 1.
            automation.getOrCreateLane (event.cc)
                .setPoint (event.beat, (float) std::clamp (event.value, 0, 127) / 127.0f);
        }
    }

    clipPlacementChanged (preloadSamples);
    return true;
}
