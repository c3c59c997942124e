// The clip and clip-loop commands: making, reshaping and listing MIDI clips,
// splitting one loop repeat off, and editing the notes of a repeat through
// editable projections. The clip operations check their arguments before they
// take their own undo step, so a refused request leaves the history alone; the
// handlers check parameters first. A scratch or drag note is written only under
// the note lock; clip lookups read the track list directly (message thread).

#include "commands/CommandFamilies.h"
#include "commands/CommandEditSteps.h"
#include "commands/CommandParams.h"
#include "commands/CommandTable.h"
#include "commands/NoteCommandParts.h"

#include "model/ClipConversions.h"
#include "model/TimelineProjection.h"
#include "processor/ClipEditing.h"
#include "processor/NotesAndLinks.h"
#include "processor/ProcessorFacets.h"
#include "commands/CommandTracksAndTimeline.h"

#include <algorithm>
#include <optional>
#include <map>
#include <vector>

namespace zibro::commands
{
namespace
{
using Object = juce::DynamicObject::Ptr;

// Returned as a counted pointer, so an object that never reaches a reply is freed with its last
// holder.
Object newObject() { return new juce::DynamicObject(); }

// The whole reply goes on one line, unlike the chord commands' lists.
juce::String reply (const Object& object) { return juce::JSON::toString (juce::var (object.get()), true); }

// The handlers here refuse through this one helper, so a caller can recognise any failure by the
// same shape.
juce::String failure (const juce::String& message) { return videoErrorJson (message); }

// For commands that have nothing to tell beyond success; those that create or pick something build
// their own object.
juce::String okReply()
{
    auto object = newObject();
    object->setProperty ("ok", true);
    return reply (object);
}

using ClipHandler = juce::String (*) (ProcessorFacets&, const juce::var&);

// Turns a handler that needs a processor into a table entry. A context without one is answered
// here, so no handler runs with a null processor.
CommandHandler withSession (ClipHandler handler)
{
    return [handler] (CommandContext& context, const juce::var& params)
    {
        if (context.processor == nullptr)
            return failure ("no session");
        return handler (*context.processor, params);
    };
}

// Falls back to the selected track when the request names none. A given id is passed on as it is;
// whether such a track exists is left to the operation or to trackExists.
int selectedTrack (ProcessorFacets& processor, const juce::var& params)
{
    return getInt (params, "trackId", CommandTracks (processor).getSelectedTrackId());
}

// The ids of an array parameter; null when the key is absent or no array.
const juce::Array<juce::var>* arrayParam (const juce::var& params, const char* key)
{
    // The pointer leads into the array held by params and is good only as long as params is. The
    // handlers copy the ids out with idsOf before passing them on.
    return params.isObject() ? params[key].getArray() : nullptr;
}

// Keeps order and duplicates. Elements go through juce::var's integer conversion, so the text "12"
// counts as 12 and text without a number as 0.
std::vector<int> idsOf (const juce::Array<juce::var>& list)
{
    std::vector<int> ids;
    ids.reserve ((std::size_t) list.size());
    for (const auto& element : list)
        ids.push_back ((int) element);
    return ids;
}

juce::String cutMidiToClips (ProcessorFacets& processor, const juce::var& params)
{
    const int trackId = selectedTrack (processor, params);
    // Beat 0 is accepted; a missing or a negative beat gets the same refusal.
    if (! hasParam (params, "beat") || getFloat (params, "beat", -1.0f) < 0.0f)
        return failure ("beat required");
    // Both start at -1, so an id that the cut does not fill in goes out as -1 rather than as a
    // stray value.
    int left = -1, right = -1;
    if (! processor.getClipEditing().cutTrackMidiToClips (trackId, getFloat (params, "beat", 0.0f), &left, &right))
        return failure ("cut failed");
    auto object = newObject();
    object->setProperty ("trackId", trackId);
    object->setProperty ("leftClipId", left);
    object->setProperty ("rightClipId", right);
    return reply (object);
}

juce::String moveClip (ProcessorFacets& processor, const juce::var& params)
{
    const int trackId = selectedTrack (processor, params);
    const int clipId = getInt (params, "clipId", -1);
    const float start = getFloat (params, "startBeat", -1.0f);
    // Presence is tested apart from the value, but beat 0 is a valid target, so only negative
    // starts are refused.
    if (! hasParam (params, "startBeat") || clipId < 0 || start < 0.0f)
        return failure ("clipId and startBeat required");
    if (! processor.getClipEditing().moveClip (trackId, clipId, start, true))
        return failure ("move failed");
    return okReply();
}

juce::String renameClip (ProcessorFacets& processor, const juce::var& params)
{
    const int trackId = selectedTrack (processor, params);
    const int clipId = getInt (params, "clipId", -1);
    if (clipId < 0)
        return failure ("clipId required");
    // A missing name is not refused: it is passed on as an empty string.
    if (! processor.getClipEditing().renameClip (trackId, clipId, getString (params, "name", {})))
        return failure ("rename failed");
    return okReply();
}

// Unlike its neighbours it does not fall back to the selected track, since that could be a
// different track from the one holding the clip.
juce::String deleteClip (ProcessorFacets& processor, const juce::var& params)
{
    const int clipId = getInt (params, "clipId", -1);
    if (clipId < 0)
        return failure ("clipId required");
    int trackId = getInt (params, "trackId", -1);
    // Without a track id the clip is looked up by its own id, and the first track that holds it is
    // taken. A given track id skips the search, so a clip on another track is not found through
    // it.
    if (trackId < 0)
        for (const auto& track : CommandTracks (processor).getTracks())
            if (std::any_of (track.clips.begin(), track.clips.end(), [&] (const Sonvale::Clip& c) { return c.id == clipId; }))
            {
                trackId = track.id;
                break;
            }
    // The test order matters: deleteClip is not called when the search found no track. Either way
    // the caller sees the same message.
    if (trackId < 0 || ! processor.getClipEditing().deleteClip (trackId, clipId))
        return failure ("clip not found");
    auto object = newObject();
    object->setProperty ("ok", true);
    object->setProperty ("trackId", trackId);
    object->setProperty ("clipId", clipId);
    return reply (object);
}

juce::String wrapTrackMidiInClip (ProcessorFacets& processor, const juce::var& params)
{
    const int trackId = selectedTrack (processor, params);
    // Filled in by the wrap with the id reported below.
    int clipId = -1;
    if (! processor.getClipEditing().wrapTrackMidiInClip (trackId, &clipId))
        return failure ("wrap failed");
    auto object = newObject();
    object->setProperty ("ok", true);
    object->setProperty ("trackId", trackId);
    object->setProperty ("clipId", clipId);
    return reply (object);
}

juce::String setClipLoopCount (ProcessorFacets& processor, const juce::var& params)
{
    const int trackId = selectedTrack (processor, params);
    const int clipId = getInt (params, "clipId", -1);
    if (clipId < 0)
        return failure ("clipId required");
    // A missing loopCount means 1. The value is not limited here; the clip operation decides
    // whether to accept it.
    if (! processor.getClipEditing().setClipLoopCount (trackId, clipId, getInt (params, "loopCount", 1)))
        return failure ("loop update failed");
    return okReply();
}

juce::String setClipLength (ProcessorFacets& processor, const juce::var& params)
{
    const int trackId = selectedTrack (processor, params);
    const int clipId = getInt (params, "clipId", -1);
    const float length = getFloat (params, "lengthBeats", 0.0f);
    // Written as "not greater than zero" so that NaN is refused too; a test for length <= 0 would
    // let it through.
    if (! hasParam (params, "lengthBeats") || clipId < 0 || ! (length > 0.0f))
        return failure ("clipId and positive lengthBeats required");
    if (! processor.getClipEditing().setClipLengthForTest (trackId, clipId, length))
        return failure ("clip length update failed");
    return okReply();
}

juce::String setClipLoopRegion (ProcessorFacets& processor, const juce::var& params)
{
    const int trackId = selectedTrack (processor, params);
    const int clipId = getInt (params, "clipId", -1);
    if (clipId < 0)
        return failure ("clipId required");
    // Both default to 0 when absent. The handler judges neither value and leaves refusal to the
    // operation, which is why that path has to cancel the step.
    const float start = getFloat (params, "loopStartBeat", 0.0f), length = getFloat (params, "loopLengthBeats", 0.0f);
    // Its own undo step, as every other clip edit; a refused edit leaves none.
    auto edit = CommandEditSteps (processor).beginEdit ("Clip Loop Region");
    if (! processor.getClipEditing().setClipLoopRegion (trackId, clipId, start, length))
    {
        edit.cancel();
        return failure ("loop region update failed");
    }
    edit.commit();
    return okReply();
}

juce::String splitClip (ProcessorFacets& processor, const juce::var& params)
{
    const int trackId = getInt (params, "trackId", -1);
    const int clipId = getInt (params, "clipId", -1);
    const float beat = getFloat (params, "beat", -1.0f);
    if (trackId < 0 || clipId < 0 || beat < 0.0f)
        return failure ("missing trackId/clipId/beat");
    // The two ids come back through these pointers and name the clips on either side of the beat.
    int left = -1, right = -1;
    if (! processor.getClipEditing().splitMidiClipAtBeat (trackId, clipId, beat, &left, &right))
        return failure ("split failed");
    auto object = newObject();
    object->setProperty ("leftClipId", left);
    object->setProperty ("rightClipId", right);
    return reply (object);
}

juce::String dissolveClips (ProcessorFacets& processor, const juce::var& params)
{
    const int trackId = selectedTrack (processor, params);
    // Stays empty when clipIds is absent or is no array, and is handed over that way; such a
    // request is not refused here.
    std::vector<int> clipIds;
    if (const auto* list = arrayParam (params, "clipIds"))
        clipIds = idsOf (*list);
    if (! processor.getClipEditing().dissolveTrackMidiClips (trackId, clipIds))
        return failure ("dissolve failed");
    return okReply();
}

// Writes edited projection notes back into their clip. It takes the ids that
// divergeToEditableProjection returned as projectedNoteIds, so that command comes first.
juce::String commitEditableProjection (ProcessorFacets& processor, const juce::var& params)
{
    const int trackId = selectedTrack (processor, params);
    const int clipId = getInt (params, "clipId", -1);
    if (clipId < 0)
        return failure ("clipId required");
    const auto* list = arrayParam (params, "projectedNoteIds");
    // An absent list, a value that is no array and an empty array are all refused alike, before
    // the clip is touched.
    if (list == nullptr || list->isEmpty())
        return failure ("projectedNoteIds required");
    if (! processor.getClipEditing().commitEditableProjectionToMidiClip (trackId, clipId, idsOf (*list)))
        return failure ("commit editable projection failed");
    auto object = newObject();
    object->setProperty ("ok", true);
    object->setProperty ("trackId", trackId);
    object->setProperty ("clipId", clipId);
    // Counts the ids in the request, duplicates included, not the notes that were changed.
    object->setProperty ("projectedNoteCount", list->size());
    return reply (object);
}

// Makes one loop repeat a clip of its own and returns the new clip's id. Repeats count from 0, and
// without a repeatIndex the first one is taken.
juce::String divergeLoopInstance (ProcessorFacets& processor, const juce::var& params)
{
    const int trackId = selectedTrack (processor, params);
    const int clipId = getInt (params, "clipId", -1);
    if (clipId < 0)
        return failure ("clipId required");
    int diverged = -1;
    if (! processor.getClipEditing().divergeMidiClipLoopInstance (trackId, clipId, getInt (params, "repeatIndex", 0), {},
                                                                  &diverged))
        return failure ("diverge failed");
    auto object = newObject();
    object->setProperty ("ok", true);
    object->setProperty ("trackId", trackId);
    object->setProperty ("divergedClipId", diverged);
    return reply (object);
}

// Splits off a repeat as divergeLoopInstance does, but also lays its notes out as scratch notes
// that can be edited on the timeline. The reply holds what commitEditableProjection needs later:
// the clip id and the scratch note ids.
juce::String divergeToEditableProjection (ProcessorFacets& processor, const juce::var& params)
{
    const int trackId = selectedTrack (processor, params);
    const int clipId = getInt (params, "clipId", -1);
    if (clipId < 0)
        return failure ("clipId required");
    // Three results of the one call: the scratch notes, the new clip, and which scratch note
    // stands for which clip note.
    std::vector<int> scratchIds;
    std::map<int, int> clipNoteToScratch;
    int diverged = -1;
    if (! processor.getClipEditing().divergeMidiClipLoopInstanceToEditableProjection (
            trackId, clipId, getInt (params, "repeatIndex", 0), &scratchIds, &diverged, &clipNoteToScratch))
        return failure ("editable projection failed");
    juce::Array<juce::var> ids;
    for (const int id : scratchIds)
        ids.add (id);
    // std::map walks the clip note ids in ascending numeric order.
    auto map = newObject();
    // Property names in JSON are text, so the note id becomes a string. The object keeps insertion
    // order, so 9 comes before 10 in the reply, which sorting by text would reverse.
    for (const auto& [clipNoteId, scratchId] : clipNoteToScratch)
        map->setProperty (juce::String (clipNoteId), scratchId);
    auto object = newObject();
    object->setProperty ("ok", true);
    object->setProperty ("trackId", trackId);
    object->setProperty ("divergedClipId", diverged);
    object->setProperty ("projectedNoteIds", ids);
    object->setProperty ("clipNoteIdToProjectedNoteId", map.get());
    return reply (object);
}

// The lookup gives an index, and a negative one means that no track has this id.
bool trackExists (ProcessorFacets& processor, int trackId)
{
    return CommandTracks (processor).trackIndexForId (trackId) >= 0;
}

// Changes one note of one loop repeat in three stages that must stay in order: project the clip
// note to a scratch note, write the requested fields into it, then commit the scratch note back to
// the clip. Fields absent from the request keep the values the projection gave them.
juce::String editClipRepeatNote (ProcessorFacets& processor, const juce::var& params)
{
    const int trackId = selectedTrack (processor, params);
    const int clipId = getInt (params, "clipId", -1);
    const int clipNoteId = getInt (params, "clipNoteId", -1);
    const int repeatIndex = getInt (params, "repeatIndex", 0);
    if (! trackExists (processor, trackId) || clipId < 0 || clipNoteId < 0)
        return failure ("trackId, clipId and clipNoteId required");
    auto& clips = processor.getClipEditing();
    int scratchId = -1;
    // Called before any edit is opened here, because continueLastStep below joins the undo step
    // this call makes. The clone command has already begun a step of its own and passes false for
    // the last two arguments.
    if (! clips.createLinkedMidiClipNoteEditableProjection (trackId, clipId, clipNoteId, repeatIndex, &scratchId, true, true))
        return failure ("could not create editable projection");
    // The projection took the step: the scratch note's fields are written into it.
    auto edit = processor.getNotesAndLinks().continueLastStep();
    {
        // The block lets go of the write handle before the projection is committed. The scratch
        // pointer belongs to that handle and must not be used after it.
        auto writes = edit.write();
        auto* scratch = writes.note (scratchId);
        if (scratch == nullptr)
            return failure ("editable projection missing");
        if (hasParam (params, "midiNote"))
            scratch->midiNote = getInt (params, "midiNote", scratch->midiNote);
        if (hasParam (params, "startBeat"))
            scratch->startBeat = getFloat (params, "startBeat", scratch->startBeat);
        // A negative length becomes 0 rather than being refused.
        if (hasParam (params, "lengthBeats"))
            scratch->lengthBeats = std::max (getFloat (params, "lengthBeats", scratch->lengthBeats), 0.0f);
        // The floor is 1 because in MIDI a note-on with velocity 0 means note-off. A request for 0
        // gives 1, one for 200 gives 127.
        if (hasParam (params, "velocity"))
            scratch->velocity = std::clamp (getInt (params, "velocity", scratch->velocity), 1, 127);
    }
    // Each entry ties a scratch note to its target: track, clip, clip note and repeat. A negative
    // repeat index is taken as the first repeat.
    const bool changed = clips.commitLinkedMidiClipNoteEditableProjections (
        { { scratchId, trackId, clipId, clipNoteId, std::max (repeatIndex, 0) } });
    edit.commitUnmarked(); // the projection's commit marked what it wrote
    auto object = newObject();
    object->setProperty ("ok", true);
    // A request that altered nothing still succeeds, so the caller learns from this field, not
    // from "ok", whether the commit changed the clip.
    object->setProperty ("changed", changed);
    object->setProperty ("scratchNoteId", scratchId);
    object->setProperty ("stableProjectedNoteId", Sonvale::projectedClipNoteId (clipId, clipNoteId, repeatIndex));
    return reply (object);
}

// Copies a timeline note and returns the id of a note the user can drag. A copy that lands in a
// clip is dragged through a scratch projection and committed back; a freeform copy is dragged
// directly. All of it belongs to the one "Clone note" step.
juce::String cloneTimelineNoteForDrag (ProcessorFacets& processor, const juce::var& params)
{
    if (! hasParam (params, "noteId"))
        return failure ("noteId required");
    auto& notes = processor.getNotesAndLinks();
    auto& clips = processor.getClipEditing();
    const int noteId = getInt (params, "noteId", -1);
    const auto found = notes.findTimelineNoteById (noteId);
    if (! found)
        return failure ("timeline note not found");
    // Only noteId is required: without a startBeat the clone stays where the found note starts.
    const float startBeat = getFloat (params, "startBeat", found->startBeat);
    const bool linkToOriginal = getBool (params, "linkToOriginal", false);
    // A note shown from a clip is named by clip, source note and repeat together, since the same
    // clip note appears once in each repeat. A freeform note has neither clip nor source id and
    // goes by its own id.
    const int stableOriginal = found->fromClipId >= 0 && found->sourceNoteId >= 0
                                   ? Sonvale::projectedClipNoteId (found->fromClipId, found->sourceNoteId,
                                                                   found->fromClipRepeatIndex)
                                   : found->id;

    // The copy keeps key, length and velocity but drops its tie to the clip, source note and
    // repeat it was shown from; left in place, those fields would make a new note pass for an
    // existing projection. The cents offset is cleared as well, so the clone begins on its plain
    // key.
    auto clone = *found;
    clone.centsOffset = 0.0f;
    clone.sourceNoteId = -1;
    clone.clipProjectionScratch = false;
    clone.fromClipId = -1;
    clone.fromClipRepeatIndex = 0;

    auto edit = CommandEditSteps (processor).beginEdit ("Clone note");
    // At the found note's start, so the clone lands in the pass that holds it.
    const auto created = notes.addTimelineNoteTargetingClipByStart (clone, found->startBeat, found->trackId);
    // A negative id means nothing was created, so there is no note to project or drag.
    if (created.noteId < 0)
        return failure ("clone creation failed");

    // These values fit a freeform clone: the created note is itself dragged, its id is also the
    // stable one, and there is no scratch note. The branch below replaces all three when the note
    // went into a clip.
    int dragId = created.noteId, scratchId = -1, stableProjected = created.noteId;
    if (created.wroteToClip)
    {
        // In a clip the created id belongs to the clip's own note, so a scratch note is needed to
        // stand for it on the timeline. The id is checked as well as the result, because the steps
        // after this look the note up by it.
        if (! clips.createLinkedMidiClipNoteEditableProjection (created.trackId, created.clipId, created.noteId,
                                                                created.repeatIndex, &scratchId, false, false)
            || scratchId < 0)
            return failure ("could not materialize clone projection");
        dragId = scratchId;
        stableProjected = Sonvale::projectedClipNoteId (created.clipId, created.noteId, created.repeatIndex);
    }
    // Made after dragId is final, so the link is attached to the scratch note when there is one,
    // and before the projection is committed.
    if (linkToOriginal)
        notes.createLink (dragId, stableOriginal);
    {
        auto writes = edit.write();
        auto* drag = writes.note (dragId);
        if (drag == nullptr)
            return failure ("clone drag note missing");
        // The requested start is set only now. Given at creation, it could have put the clone in
        // another clip or repeat than the original: a note at beat 2 dragged to beat 9 is created
        // at 2, then moved.
        drag->startBeat = startBeat;
        if (hasParam (params, "midiNote"))
            drag->midiNote = getInt (params, "midiNote", drag->midiNote);
        if (hasParam (params, "lengthBeats"))
            drag->lengthBeats = std::max (getFloat (params, "lengthBeats", drag->lengthBeats), 0.0f);
    }
    // Stays true for a freeform clone, which has no projection to commit; for a clip it carries
    // the commit's own result into the reply.
    bool committed = true;
    if (created.wroteToClip)
    {
        committed = clips.commitLinkedMidiClipNoteEditableProjections (
            { { scratchId, created.trackId, created.clipId, created.noteId, std::max (created.repeatIndex, 0) } });
        edit.commitUnmarked(); // the projection's commit marked what it wrote
    }
    else
    {
        // Nothing else marks a freeform clone as changed, so the step is marked here before it is
        // closed.
        edit.markChanged();
        edit.commit();
    }

    auto object = newObject();
    object->setProperty ("ok", true);
    object->setProperty ("originalNoteId", noteId);
    object->setProperty ("stableOriginalNoteId", stableOriginal);
    object->setProperty ("createdNoteId", created.noteId);
    object->setProperty ("dragNoteId", dragId);
    // Is -1 for a freeform clone, where dragNoteId equals createdNoteId. In a clip, dragNoteId and
    // scratchNoteId are the same.
    object->setProperty ("scratchNoteId", scratchId);
    object->setProperty ("stableProjectedNoteId", stableProjected);
    object->setProperty ("wroteToClip", created.wroteToClip);
    object->setProperty ("clipId", created.clipId);
    object->setProperty ("repeatIndex", created.repeatIndex);
    object->setProperty ("committed", committed);
    return reply (object);
}

juce::String getClips (ProcessorFacets& processor, const juce::var& params)
{
    // Absent or negative lists the clips of all tracks; the selected track plays no part. An id
    // that matches no track gives an empty list, not an error.
    const int trackId = getInt (params, "trackId", -1);
    juce::Array<juce::var> list;
    for (const auto& track : CommandTracks (processor).getTracks())
    {
        if (trackId >= 0 && track.id != trackId)
            continue;
        for (const auto& clip : track.clips)
        {
            auto object = newObject();
            object->setProperty ("id", clip.id);
            object->setProperty ("trackId", track.id);
            object->setProperty ("kind", clip.kind);
            object->setProperty ("name", clip.name);
            object->setProperty ("startBeat", (double) clip.startBeat);
            object->setProperty ("lengthBeats", (double) clip.lengthBeats);
            object->setProperty ("loopCount", clip.loopCount);
            // The fields depend on the kind: every clip that is not MIDI reports an audio file and
            // offset, a video clip adds its video fields to those, and only a MIDI clip has a note
            // count. A reader must expect absent keys.
            if (clip.kind != Sonvale::Clip::kindMidi)
            {
                object->setProperty ("audioFilePath", clip.audioFilePath);
                object->setProperty ("audioOffsetSeconds", (double) clip.audioOffsetSeconds);
            }
            if (clip.kind == Sonvale::Clip::kindVideo)
            {
                object->setProperty ("videoFilePath", clip.videoFilePath);
                object->setProperty ("videoInPointSec", (double) clip.videoInPointSec);
                object->setProperty ("videoStretchMode", clip.videoStretchMode);
                object->setProperty ("videoBeatMarkerCount", (int) clip.videoMarkers.size());
            }
            if (clip.kind == Sonvale::Clip::kindMidi)
                object->setProperty ("noteCount", (int) clip.notes.size());
            list.add (object.get());
        }
    }
    auto object = newObject();
    object->setProperty ("clips", list);
    return reply (object);
}

// Lists what the arranger shows: clips, together with stretches of notes that lie outside clips.
juce::String getArrangerItems (ProcessorFacets& processor, const juce::var&)
{
    juce::Array<juce::var> list;
    for (const auto& item : processor.getNotesAndLinks().getArrangerTimelineItems())
    {
        // Decides every field below that only a clip has. Any other kind is reported as freeform
        // with fixed values: clip id -1, kind 0, a loop count of 1 and a set name, so each entry
        // has the same keys.
        const bool clip = item.kind == 1;
        auto object = newObject();
        object->setProperty ("source", clip ? "clip" : "freeform");
        object->setProperty ("trackId", item.trackId);
        object->setProperty ("clipId", clip ? item.clipId : -1);
        object->setProperty ("kind", clip ? item.clipKind : 0);
        object->setProperty ("name", clip ? item.name : juce::String ("Freeform MIDI"));
        object->setProperty ("startBeat", (double) item.startBeat);
        object->setProperty ("lengthBeats", (double) item.lengthBeats);
        // A clip's stored count below 1 is reported as 1, so a reader can multiply the length by
        // it without getting zero.
        object->setProperty ("loopCount", clip ? std::max (item.loopCount, 1) : 1);
        object->setProperty ("noteCount", item.noteCount);
        list.add (object.get());
    }
    auto object = newObject();
    object->setProperty ("items", list);
    return reply (object);
}
} // namespace

// Binds each command name to its handler. The names are what callers send, so renaming one breaks
// them, while the functions behind can be renamed freely. Each handler goes through withSession,
// which a new entry needs too for its null check.
void registerClipCommands (CommandTable& table)
{
    table.add ("get_arranger_items", withSession (&getArrangerItems));
    table.add ("cut_midi_to_clips", withSession (&cutMidiToClips));
    table.add ("move_clip", withSession (&moveClip));
    table.add ("rename_clip", withSession (&renameClip));
    table.add ("delete_clip", withSession (&deleteClip));
    table.add ("wrap_track_midi_in_clip", withSession (&wrapTrackMidiInClip));
    table.add ("set_clip_loop_count", withSession (&setClipLoopCount));
    table.add ("set_clip_length", withSession (&setClipLength));
    table.add ("set_clip_loop_region", withSession (&setClipLoopRegion));
    table.add ("edit_clip_repeat_note", withSession (&editClipRepeatNote));
    table.add ("clone_timeline_note_for_drag", withSession (&cloneTimelineNoteForDrag));
    table.add ("diverge_clip_loop_instance", withSession (&divergeLoopInstance));
    table.add ("diverge_clip_loop_instance_to_editable_projection", withSession (&divergeToEditableProjection));
    table.add ("commit_editable_clip_projection", withSession (&commitEditableProjection));
    table.add ("dissolve_clips", withSession (&dissolveClips));
    table.add ("get_clips", withSession (&getClips));
    table.add ("split_clip", withSession (&splitClip));
}
} // namespace zibro::commands
