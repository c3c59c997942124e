// The note editing and note query commands. Every check comes before the undo
// snapshot, so a refused request leaves no undo step. A handler reads and
// writes a free note's fields only while it holds the note lock, and never
// holds it across a call into the processor's editing operations, which take
// it themselves.

#include "commands/CommandFamilies.h"
#include "commands/CommandEditSteps.h"
#include "commands/CommandParams.h"
#include "commands/CommandTable.h"
#include "commands/NewNoteChecks.h"
#include "commands/NoteCommandParts.h"
#include "commands/NoteJson.h"

#include "model/TimelineProjection.h"
#include "processor/EditorLink.h"
#include "processor/NotesAndLinks.h"
#include "processor/ProcessorFacets.h"
#include "processor/ProgramServices.h"
#include "commands/CommandTracksAndTimeline.h"

#include <algorithm>
#include <optional>
#include <set>

namespace zibro::commands
{
namespace
{
// The quotes belong to the text: these constants are complete JSON strings and go out as they are.
const juce::String ok ("\"ok\"");
const juce::String noteIdRequired ("\"error: noteId required\"");
const juce::String noteNotFound ("\"error: note not found\"");
const juce::String noSession ("\"error: no session\"");

juce::String objectReply (juce::DynamicObject::Ptr object) { return juce::JSON::toString (juce::var (object.get()), true); }

juce::String arrayReply (const juce::Array<juce::var>& items) { return juce::JSON::toString (juce::var (items), true); }

// The (P) and (D) readings of noteId end alike: absent or negative is refused.
std::optional<int> readNoteId (const juce::var& params)
{
    if (! hasParam (params, "noteId"))
        return std::nullopt;
    // A present value is still tested below, so an explicit -5 is refused just like a missing id.
    const int id = getInt (params, "noteId", -1);
    if (id < 0)
        return std::nullopt;
    return id;
}

// The read access is a temporary that ends with this expression, and only a bool leaves it. The
// note can therefore be gone by the time an edit starts, which is why editFreeNote looks it up
// again.
bool freeNoteExists (NotesAndLinks& notes, int noteId) { return notes.read().find (noteId) != nullptr; }

// Runs edit on the free note in the command's edit; false when it is gone.
template <typename Edit>
bool editFreeNote (NoteEdit& edit, int noteId, Edit&& write)
{
    // The write access lives until this function returns, so it covers the callback. The callback
    // should only touch the note's fields: an editing operation of the processor called from there
    // would want the same lock.
    auto writes = edit.write();
    auto* note = writes.note (noteId);
    if (note == nullptr)
        return false;
    write (*note);
    return true;
}

// The shared opening of the commands that edit one existing free note: the
// id checks, then the snapshot. Empty reply text when the edit may go on.
juce::String openNoteEdit (ProcessorFacets& processor, const juce::var& params, int& noteId)
{
    // noteId is set only when both checks pass. No edit is begun here; the caller does that after
    // an empty reply, so a refused request has not started one.
    const auto id = readNoteId (params);
    if (! id)
        return noteIdRequired;
    if (! freeNoteExists (processor.getNotesAndLinks(), *id))
        return noteNotFound;
    noteId = *id;
    return {};
}

using NoteHandler = juce::String (*) (ProcessorFacets&, const juce::var&);

CommandHandler withSession (NoteHandler handler)
{
    return [handler] (CommandContext& context, const juce::var& params)
    {
        // The handlers take the processor by reference, so a missing one has to be answered before
        // the call.
        if (context.processor == nullptr)
            return noSession;
        return handler (*context.processor, params);
    };
}

// The caller supplies the fallback; the creating commands pass the selected track.
int readTrackId (const juce::var& params, int defaultTrack) { return getInt (params, "trackId", defaultTrack); }

juce::String createNote (ProcessorFacets& processor, const juce::var& params)
{
    // Runs before beginEdit, so a refused note leaves nothing to undo. Absent fields pass the
    // check and get their defaults below.
    if (const auto refused = checkNewNoteFields (params); refused.isNotEmpty())
        return refused;
    auto& notes = processor.getNotesAndLinks();
    const int defaultTrack = CommandTracks (processor).getSelectedTrackId();
    auto edit = CommandEditSteps (processor).beginEdit ("Create note");
    // An empty request gives pitch 60 at beat 0, one beat long, with velocity 100, on the selected
    // track.
    const int id = notes.addNoteWithParams (getInt (params, "midiNote", 60), getFloat (params, "startBeat", 0.0f),
                                            getFloat (params, "lengthBeats", 1.0f), getInt (params, "velocity", 100),
                                            readTrackId (params, defaultTrack));
    // Needs the id of the note just added, so it can only follow the add.
    notes.resolveNoteOverlaps (id, {});
    juce::DynamicObject::Ptr reply (new juce::DynamicObject());
    reply->setProperty ("noteId", id);
    return objectReply (reply);
}

juce::String createNotes (ProcessorFacets& processor, const juce::var& params)
{
    // Anything but an object is answered by the same error as a missing or mistyped list, without
    // looking for the key in it.
    const auto* list = params.isObject() ? params["notes"].getArray() : nullptr;
    if (list == nullptr)
        return "\"error: 'notes' must be an array\"";
    // All or nothing: one note the project cannot keep refuses the batch.
    for (int i = 0; i < list->size(); ++i)
        if (const auto refused = checkNewNoteFields ((*list)[i], "notes[" + juce::String (i) + "]."); refused.isNotEmpty())
            return refused;
    // The whole list has passed by now and nothing below refuses it. A bad velocity in the third
    // note would have answered "error: notes[2].velocity must be a whole number from 1 to 127"
    // with no note added.
    auto& notes = processor.getNotesAndLinks();
    auto edit = CommandEditSteps (processor).beginEdit ("Create notes");
    // Read once before the loop, so the notes that name no track all land on the same one.
    const int defaultTrack = CommandTracks (processor).getSelectedTrackId();
    std::vector<NotesAndLinks::NoteToAdd> batch;
    batch.reserve ((size_t) list->size());
    for (const auto& element : *list)
        batch.push_back ({ getInt (element, "midiNote", 60), getFloat (element, "startBeat", 0.0f),
                           getFloat (element, "lengthBeats", 1.0f), getInt (element, "velocity", 100),
                           readTrackId (element, defaultTrack), getBool (element, "isRoot", false) });
    juce::Array<juce::var> ids;
    ids.ensureStorageAllocated (list->size());
    // Overlaps are settled in one call for the whole batch, where createNote adds its note and
    // then settles overlaps in a second call.
    for (const int id : notes.addNotesResolvingOverlaps (batch))
        ids.add (id);
    notes.markNoteLinkDataChanged (true);
    juce::DynamicObject::Ptr reply (new juce::DynamicObject());
    reply->setProperty ("noteIds", ids);
    // Counts the ids handed back, not the entries in the request.
    reply->setProperty ("count", ids.size());
    return objectReply (reply);
}

juce::String createNoteTargetingClip (ProcessorFacets& processor, const juce::var& params)
{
    if (const auto refused = checkNewNoteFields (params); refused.isNotEmpty())
        return refused;
    auto& notes = processor.getNotesAndLinks();
    const int defaultTrack = CommandTracks (processor).getSelectedTrackId();
    auto edit = CommandEditSteps (processor).beginEdit ("Create note");
    // The target is worked out inside this call, so the reply takes the track, clip and repeat
    // from the result and not from the request: the track can differ from the one asked for.
    const auto result = notes.addNoteWithParamsTargetingClipByStart (
        getInt (params, "midiNote", 60), getFloat (params, "startBeat", 0.0f), getFloat (params, "lengthBeats", 1.0f),
        getInt (params, "velocity", 100), readTrackId (params, defaultTrack));
    juce::DynamicObject::Ptr reply (new juce::DynamicObject());
    reply->setProperty ("noteId", result.noteId);
    reply->setProperty ("trackId", result.trackId);
    reply->setProperty ("wroteToClip", result.wroteToClip);
    reply->setProperty ("clipId", result.clipId);
    reply->setProperty ("repeatIndex", result.repeatIndex);
    // A note written into a clip gets a second id, built from the clip, the note and the repeat,
    // which names it as projected on the timeline. Without a clip, or when no note was made, the
    // property is absent, so a reader must test for it.
    if (result.noteId >= 0 && result.wroteToClip)
        reply->setProperty ("projectedNoteId",
                            Sonvale::projectedClipNoteId (result.clipId, result.noteId, result.repeatIndex));
    return objectReply (reply);
}

juce::String deleteNote (ProcessorFacets& processor, const juce::var& params)
{
    // Only the form of the id is checked. Unlike the field edits, this command does not ask
    // whether the note exists, so it has no "note not found" reply.
    const auto id = readNoteId (params);
    if (! id)
        return noteIdRequired;
    auto edit = CommandEditSteps (processor).beginEdit ("Delete note");
    // The deletion goes through the edit's own access to the notes, not through the processor's,
    // so it belongs to the edit begun above.
    edit.notes().deleteNoteById (*id);
    return ok;
}

// The plain field edits: checks, snapshot, the write under the lock, the change mark.
template <typename Edit>
juce::String editExistingNote (ProcessorFacets& processor, const juce::var& params, Edit&& edit)
{
    // Stays -1 unless openNoteEdit accepts the request.
    int noteId = -1;
    if (auto refusal = openNoteEdit (processor, params, noteId); refusal.isNotEmpty())
        return refusal;
    auto change = CommandEditSteps (processor).beginEdit ("Edit note");
    // The callback runs while the write access is held, so the edits passed in by the setters
    // below should change fields of this note and nothing else.
    editFreeNote (change, noteId, [&] (Sonvale::Note& n) { edit (n); });
    // The write access ended inside editFreeNote, so neither this call nor the commit runs with it
    // held. The mark comes before the commit, so that it is part of what is committed.
    change.markChanged();
    change.commit();
    return ok;
}

juce::String setNoteVelocity (ProcessorFacets& processor, const juce::var& params)
{
    // Without a velocity parameter the note's own value is written back and the note stays as it
    // was.
    return editExistingNote (processor, params,
                             [&] (Sonvale::Note& n) { n.velocity = getInt (params, "velocity", n.velocity); });
}

juce::String setNoteMuted (ProcessorFacets& processor, const juce::var& params)
{
    // Without the parameter the flag flips: a muted note becomes audible and an audible one muted.
    // A script that needs a certain state should pass it.
    return editExistingNote (processor, params, [&] (Sonvale::Note& n) { n.muted = getBool (params, "muted", ! n.muted); });
}

juce::String setNoteRoot (ProcessorFacets& processor, const juce::var& params)
{
    // Flips in the same way when isRoot is absent, so two calls without it cancel out.
    return editExistingNote (processor, params,
                             [&] (Sonvale::Note& n) { n.isRoot = getBool (params, "isRoot", ! n.isRoot); });
}

juce::String setNoteFade (ProcessorFacets& processor, const juce::var& params)
{
    return editExistingNote (processor, params,
                             [&] (Sonvale::Note& n)
                             {
                                 // Each fade is written only when its key is present, so one can
                                 // be changed without resetting the other. Negative lengths become
                                 // 0: -0.5 is stored as 0.
                                 if (hasParam (params, "fadeInBeats"))
                                     n.fadeInBeats = std::max (getFloat (params, "fadeInBeats", 0.0f), 0.0f);
                                 if (hasParam (params, "fadeOutBeats"))
                                     n.fadeOutBeats = std::max (getFloat (params, "fadeOutBeats", 0.0f), 0.0f);
                             });
}

juce::String setNoteExpression (ProcessorFacets& processor, const juce::var& params)
{
    return editExistingNote (processor, params,
                             [&] (Sonvale::Note& n)
                             {
                                 // The three helpers leave a field alone when its key is absent.
                                 // This one and the next pull a value into range instead of
                                 // refusing it, unlike the checks for new notes.
                                 auto clampedInt = [&] (const char* key, int& field, int low, int high)
                                 {
                                     if (hasParam (params, key))
                                         field = std::clamp (getInt (params, key, field), low, high);
                                 };
                                 auto number = [&] (const char* key, float& field, float low, float high)
                                 {
                                     if (hasParam (params, key))
                                         field = std::clamp (getFloat (params, key, field), low, high);
                                 };
                                 // Stores the value as given; the four fields that use it have no
                                 // range here.
                                 auto plain = [&] (const char* key, float& field)
                                 {
                                     if (hasParam (params, key))
                                         field = getFloat (params, key, field);
                                 };
                                 // Out-of-range requests end at the nearest limit: a pan of 200 is
                                 // stored as 127 and -3 as 0.
                                 clampedInt ("pan", n.pan, 0, 127);
                                 clampedInt ("expression", n.expression, 0, 127);
                                 // The argument n.editDetails() is evaluated even when the key is
                                 // absent, so the details are opened for editing on every call.
                                 // That is why dropIfDefault has to run after the last of these
                                 // lines.
                                 number ("vibratoLength", n.editDetails().vibrato.length, 0.0f, 100.0f);
                                 // The lower limit is 5, not 0, so a requested period of 0 is
                                 // stored as 5.
                                 number ("vibratoPeriod", n.editDetails().vibrato.period, 5.0f, 500.0f);
                                 number ("vibratoDepth", n.editDetails().vibrato.depth, 0.0f, 200.0f);
                                 number ("vibratoFadeIn", n.editDetails().vibrato.fadeIn, 0.0f, 100.0f);
                                 number ("vibratoFadeOut", n.editDetails().vibrato.fadeOut, 0.0f, 100.0f);
                                 number ("vibratoShift", n.editDetails().vibrato.shift, 0.0f, 100.0f);
                                 // The only range here that reaches below zero.
                                 number ("vibratoDrift", n.editDetails().vibrato.drift, -100.0f, 100.0f);
                                 plain ("portaLengthMs", n.editDetails().portaLengthMs);
                                 plain ("portaStartMs", n.editDetails().portaStartMs);
                                 plain ("dsNoteGender", n.editDetails().dsNoteGender);
                                 plain ("dsNoteVelocity", n.editDetails().dsNoteVelocity);
                                 n.sharedDetails.dropIfDefault(); // only pan or expression set
                             });
}

// The mouse's move, asked for by numbers: the same request, so the same
// notes, links and sound.
juce::String moveNote (ProcessorFacets& processor, const juce::var& params)
{
    int noteId = -1;
    if (auto refusal = openNoteEdit (processor, params, noteId); refusal.isNotEmpty())
        return refusal;
    auto& notes = processor.getNotesAndLinks();
    // This one edit is handed to the move and to the overlap pass, so both write through it and
    // are committed together.
    auto edit = notes.beginEdit ("Move note");
    // An absent parameter stays empty instead of taking a default. Otherwise a request that names
    // only startBeat could not be told from one that also asks for pitch 60.
    const auto key = hasParam (params, "midiNote") ? std::optional<int> (getInt (params, "midiNote", 60)) : std::nullopt;
    const auto start = hasParam (params, "startBeat") ? std::optional<float> (getFloat (params, "startBeat", 0.0f))
                                                      : std::nullopt;
    // noteMovePress is evaluated before moveNotes runs, so the move is worked out from the note as
    // it stood before the change.
    notes.moveNotes (edit, Sonvale::editing::moveOfOneNote (noteId, notes.noteMovePress ({ noteId }), key, start,
                                                            notes.getEdoStepsPerOctave()));
    // Overlaps depend on where the note ends up, so this has to follow the move.
    notes.resolveEditedOverlaps (edit, { noteId });
    edit.markChanged();
    edit.commit();
    return ok;
}

// The mouse's resize of the end, asked for by numbers. The length is stored
// as given; the bounced audio keeps filling the note.
juce::String resizeNote (ProcessorFacets& processor, const juce::var& params)
{
    int noteId = -1;
    if (auto refusal = openNoteEdit (processor, params, noteId); refusal.isNotEmpty())
        return refusal;
    auto& notes = processor.getNotesAndLinks();
    auto edit = notes.beginEdit ("Resize note");
    // Works on a copy, so no access to the stored note is held while resizeNotes runs. An absent
    // lengthBeats asks for the present length, and a note that has gone since the check is
    // skipped.
    if (const auto note = notes.copyStoredNote (noteId))
        notes.resizeNotes (edit, Sonvale::editing::resizeOfOneNote (*note, getFloat (params, "lengthBeats", note->lengthBeats)));
    // Runs after the new length is stored, since a longer note may now reach into the next one.
    notes.resolveEditedOverlaps (edit, { noteId });
    edit.markChanged();
    edit.commit();
    return ok;
}

juce::String transposeNote (ProcessorFacets& processor, const juce::var& params)
{
    const auto id = readNoteId (params);
    if (! id)
        return noteIdRequired;
    auto& notes = processor.getNotesAndLinks();
    if (! freeNoteExists (notes, *id))
        return noteNotFound;
    const int semitones = getInt (params, "semitones", 0);
    // A missing and an explicit zero get the same refusal. It comes before beginEdit, so a request
    // that would change nothing makes no undo step.
    if (semitones == 0)
        return "\"error: semitones required\"";
    auto edit = CommandEditSteps (processor).beginEdit ("Transpose note");
    // The pitch stops at the ends of the range, so a transposition cannot always be reversed: 120
    // up 12 is stored as 127, and down 12 again gives 115.
    editFreeNote (edit, *id, [&] (Sonvale::Note& n) { n.midiNote = std::clamp (n.midiNote + semitones, 0, 127); });
    // Follows the write, so that the loop copies are brought in line with the new pitch, and comes
    // before the commit, so that they belong to the same edit.
    notes.syncLoopCopiesOfEditedNotes ({ *id });
    edit.markChanged();
    edit.commit();
    return ok;
}

juce::String setCentsOffset (ProcessorFacets& processor, const juce::var& params)
{
    int noteId = -1;
    if (auto refusal = openNoteEdit (processor, params, noteId); refusal.isNotEmpty())
        return refusal;
    auto& notes = processor.getNotesAndLinks();
    auto edit = CommandEditSteps (processor).beginEdit ("Set cents");
    // Without a cents parameter the offset goes back to 0.
    const float cents = getFloat (params, "cents", 0.0f);
    // With twelve steps to the octave the offset is a plain field of the note and is written
    // directly. Other divisions go through the processor's own call, which also needs to know the
    // tuning.
    if (notes.getEdoStepsPerOctave() == 12)
    {
        editFreeNote (edit, noteId, [&] (Sonvale::Note& n) { n.centsOffset = cents; });
        edit.markChanged();
        edit.commit();
    }
    else
    {
        // Called with no write access open, as the processor's editing operations take the note
        // lock themselves.
        notes.setNoteEdoMicroCents (noteId, cents);
    }
    return ok;
}

// The note lists answer in pieces written from a copy taken on the message
// thread, so a reply of any size costs that thread only the copy.
constexpr std::size_t notesPieceBytes = std::size_t (256) << 10;

StreamedReply notesReply (std::shared_ptr<const std::vector<Sonvale::Note>> notes)
{
    StreamedReply reply;
    // The lambda holds its own share of the list, so the notes live until the reply has been
    // written, even though the handler returned long before. The list is const, so writing it
    // needs no note lock. A piece is 262144 bytes.
    reply.write = [notes] (const StreamedReply::Emit& emit) { writeNotesJson (*notes, emit, notesPieceBytes); };
    return reply;
}

StreamedReply getNotes (ProcessorFacets& processor, const juce::var&)
{
    // getNotes copies under the note lock.
    return notesReply (std::make_shared<const std::vector<Sonvale::Note>> (processor.getNotesAndLinks().getNotes()));
}

StreamedReply getTimelineNotes (ProcessorFacets& processor, const juce::var&)
{
    // The list arrives already shared, so this handler makes no vector of its own as getNotes
    // does.
    return notesReply (processor.getNotesAndLinks().getTimelineNotesShared());
}

StreamedHandler streamedWithSession (StreamedReply (*handler) (ProcessorFacets&, const juce::var&))
{
    return [handler] (CommandContext& context, const juce::var& params)
    {
        // The error fills the text part of the reply and the write function stays empty, so there
        // is nothing to stream.
        if (context.processor == nullptr)
            return StreamedReply { noSession, {} };
        return handler (*context.processor, params);
    };
}

juce::String selectNotes (ProcessorFacets& processor, const juce::var& params)
{
    const auto* list = params.isObject() ? params["noteIds"].getArray() : nullptr;
    if (list == nullptr)
        return "\"error: noteIds array required\"";
    // A set drops repeats and forgets the order of the request: [5, 3, 5] becomes 3 and 5. The ids
    // are not compared with the existing notes.
    std::set<int> chosen;
    for (const auto& element : *list)
        chosen.insert ((int) element);
    // Replaces the former selection instead of adding to it, so an empty array clears the stored
    // one.
    processor.getProgramServices().getEditorLink().selectedNoteIds = std::move (chosen);
    return ok;
}

juce::String getSelection (ProcessorFacets& processor, const juce::var&)
{
    // This query can also write: a non-empty editor selection overwrites the stored ids. When the
    // editor is absent or has nothing selected, the ids left by select_notes or by an earlier
    // query are answered.
    auto& link = processor.getProgramServices().getEditorLink();
    // An open editor's own selection, while it has one, is the selection.
    if (link.getSelectedNoteIds)
        if (const auto editorIds = link.getSelectedNoteIds(); ! editorIds.isEmpty())
            link.selectedNoteIds = std::set<int> (editorIds.begin(), editorIds.end());
    juce::Array<juce::var> items;
    // The set yields its ids in ascending order, not in the order they were selected.
    for (const int id : link.selectedNoteIds)
        items.add (id);
    return arrayReply (items);
}

juce::String getNoteFrequency (ProcessorFacets& processor, const juce::var& params)
{
    if (! hasParam (params, "noteId"))
        return noteIdRequired;
    // Only a missing id is refused. A negative one is looked up like the others, which readNoteId
    // would not allow.
    const int noteId = getInt (params, "noteId", -1);
    auto& notes = processor.getNotesAndLinks();
    const float frequency = notes.getActualNoteFrequency (noteId);
    std::optional<std::pair<int, float>> found;
    // Stored notes are searched first. The timeline is asked only when that fails, which covers
    // ids that exist only as projected notes.
    if (const auto note = notes.copyStoredNote (noteId))
        found = std::pair { note->midiNote, note->centsOffset };
    if (! found)
        if (const auto note = notes.findTimelineNoteById (noteId))
            found = std::pair { note->midiNote, note->centsOffset };

    juce::DynamicObject::Ptr reply (new juce::DynamicObject());
    reply->setProperty ("noteId", noteId);
    reply->setProperty ("frequency", (double) frequency);
    // True for a stored note as well as for one found on the timeline. When it is false, noteName,
    // midiNote and centsOffset are missing, but the frequency is still in the reply.
    reply->setProperty ("foundTimelineNote", found.has_value());
    if (found)
    {
        reply->setProperty ("noteName", noteName (found->first));
        reply->setProperty ("midiNote", found->first);
        reply->setProperty ("centsOffset", (double) found->second);
    }
    return objectReply (reply);
}
} // namespace

bool hasParam (const juce::var& params, const juce::Identifier& key)
{
    // Null for anything that is not an object, such as a number or an array, so those hold no
    // parameters. A key whose value is null still counts as present.
    const auto* object = params.getDynamicObject();
    return object != nullptr && object->hasProperty (key);
}

juce::String noteName (int midiNote)
{
    static const char* const names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    // Floor division and modulo, so a pitch below 0 still names a key.
    const int pitchClass = ((midiNote % 12) + 12) % 12;
    // Taking the pitch class away first leaves an exact multiple of 12, so the division has
    // nothing to round. Pitch -13 has class 11, (-13 - 11) / 12 is -2, and the name is "B-3".
    const int octave = (midiNote - pitchClass) / 12 - 1;
    return juce::String (names[pitchClass]) + juce::String (octave);
}

void registerNoteCommands (CommandTable& table)
{
    // The two note lists can grow large, so they are registered as streamed; the other commands
    // answer with one finished text.
    table.addStreamed ("get_notes", streamedWithSession (&getNotes));
    table.addStreamed ("get_timeline_notes", streamedWithSession (&getTimelineNotes));
    table.add ("create_note", withSession (&createNote));
    table.add ("create_notes", withSession (&createNotes));
    table.add ("create_note_targeting_clip", withSession (&createNoteTargetingClip));
    table.add ("delete_note", withSession (&deleteNote));
    table.add ("move_note", withSession (&moveNote));
    table.add ("resize_note", withSession (&resizeNote));
    table.add ("set_note_velocity", withSession (&setNoteVelocity));
    table.add ("get_note_frequency", withSession (&getNoteFrequency));
    table.add ("set_note_muted", withSession (&setNoteMuted));
    table.add ("set_note_root", withSession (&setNoteRoot));
    table.add ("transpose_note", withSession (&transposeNote));
    table.add ("set_cents_offset", withSession (&setCentsOffset));
    table.add ("set_note_fade", withSession (&setNoteFade));
    table.add ("set_note_expression", withSession (&setNoteExpression));
    table.add ("select_notes", withSession (&selectNotes));
    table.add ("get_selection", withSession (&getSelection));
}
int addNoteWithParams (ProcessorFacets& processor, int midiNote, float startBeat, float lengthBeats, int velocity,
                       int trackId)
{
    // These forwarding functions begin no edit and check no fields. A caller that wants an undo
    // step or the new-note rules has to see to both first.
    return processor.getNotesAndLinks().addNoteWithParams (midiNote, startBeat, lengthBeats, velocity, trackId);
}

void deleteNoteById (ProcessorFacets& processor, int noteId) { processor.getNotesAndLinks().deleteNoteById (noteId); }

int createLink (ProcessorFacets& processor, int slaveNoteId, int masterNoteId)
{
    // Only the id is passed on from the result, so callers need not know its type.
    return processor.getNotesAndLinks().createLink (slaveNoteId, masterNoteId).linkId;
}

void clearAllNotes (ProcessorFacets& processor) { processor.getNotesAndLinks().clearAllNotes(); }
} // namespace zibro::commands
