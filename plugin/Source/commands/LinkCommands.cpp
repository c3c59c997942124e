// The harmonic link and harmonic-note commands. The link list is read only
// through copies made under the note lock; the one direct write (a new
// harmonic note's requested ratio) is made under that lock, then the change
// mark follows.

#include "commands/CommandFamilies.h"
#include "commands/CommandEditSteps.h"
#include "commands/CommandParams.h"
#include "commands/CommandTable.h"
#include "commands/NoteCommandParts.h"

#include "harmony/LinkStore.h"
#include "model/TimelineProjection.h"
#include "processor/NotesAndLinks.h"
#include "processor/ProcessorFacets.h"
#include "commands/CommandTracksAndTimeline.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace zibro::commands
{
namespace
{
// The quotes are part of the value, as in the error texts below, so a plain outcome is itself JSON
// text just like the objects written by objectText.
const juce::String ok ("\"ok\"");
const juce::String noSession ("\"error: no session\"");
// The link store's limit on one term of a ratio.
constexpr int maxHarmonic = 32767;

// The true asks juce for everything on one line.
juce::String objectText (const juce::var& value) { return juce::JSON::toString (value, true); }

// The terms are written as they are given, so 6 and 4 make "6/4", not "3/2".
juce::String ratioText (int slave, int master) { return juce::String (slave) + "/" + juce::String (master); }

using LinkHandler = juce::String (*) (ProcessorFacets&, const juce::var&);

// Does the null test on the processor once for every command, so the handlers below can take a
// reference. The lambda captures a plain function pointer by value, so it depends on nothing that
// could go away before the command runs.
CommandHandler withSession (LinkHandler handler)
{
    return [handler] (CommandContext& context, const juce::var& params)
    {
        if (context.processor == nullptr)
            return noSession;
        return handler (*context.processor, params);
    };
}

// Serves both as the test that a note is stored and as the source of its track; nothing comes back
// for an unknown id.
std::optional<int> freeNoteTrack (NotesAndLinks& notes, int noteId)
{
    if (const auto note = notes.copyStoredNote (noteId))
        return note->trackId;
    return std::nullopt;
}

// The nearest key to a frequency, clamped before it becomes an integer, so a
// target far outside the keyboard (an octave of 2000) gives 127, never an
// undefined conversion.
int nearestKey (double frequency)
{
    // Key 69 is 440 Hz and an octave is 12 keys: 880 Hz gives 81, and 660 Hz gives about 76.02, so
    // 76. A frequency of zero gives minus infinity, which the clamp turns into 0.
    const double key = 69.0 + 12.0 * std::log2 (frequency / 440.0);
    // Must come before the clamp: comparisons with NaN are false, so the clamp would hand it on to
    // the integer conversion.
    if (std::isnan (key))
        return 0;
    return (int) std::round (std::clamp (key, 0.0, 127.0));
}

// One request as read, unchecked until refuseHarmonicRequest has accepted it.
struct HarmonicRequest
{
    int master, slaveHarmonic, masterHarmonic;
};

// What every harmonic-note request is checked for before any change.
juce::String refuseHarmonicRequest (NotesAndLinks& notes, const HarmonicRequest& request)
{
    if (! freeNoteTrack (notes, request.master))
        return "\"error: masterNoteId not found\"";
    // Keeps a zero out of the division in createHarmonicNote, and a zero or negative target out of
    // the logarithm in nearestKey.
    if (request.slaveHarmonic <= 0 || request.masterHarmonic <= 0)
        return "\"error: harmonics must be > 0\"";
    // The upper limit has to be tested here because createHarmonicNote writes the terms straight
    // into the link's fields.
    if (request.slaveHarmonic > maxHarmonic || request.masterHarmonic > maxHarmonic)
        return "\"error: invalid ratio\"";
    // An empty text means the request is accepted; both callers test for that.
    return {};
}

// Absent terms give 1/1, the master's own pitch before any octave shift.
HarmonicRequest readHarmonicRequest (const juce::var& params)
{
    return { getInt (params, "masterNoteId", -1), getInt (params, "slaveHarmonic", 1), getInt (params, "masterHarmonic", 1) };
}

// A checked request: the new note at the nearest key, tied to its master by
// the requested ratio, unreduced.
juce::var createHarmonicNote (NoteEdit& edit, const HarmonicRequest& request, const juce::var& params)
{
    auto& notes = edit.notes();
    // Without a trackId the new note goes to its master's track. In a batch, params is the single
    // element, so each note has its own settings.
    const int trackId = getInt (params, "trackId", freeNoteTrack (notes, request.master).value_or (0));
    const int velocity = getInt (params, "velocity", 100);
    const float lengthBeats = getFloat (params, "lengthBeats", 1.0f);
    const float startBeat = getFloat (params, "startBeat", 0.0f);
    const int octave = getInt (params, "octave", 0);

    const float masterFrequency = notes.getActualNoteFrequency (request.master);
    // The casts keep 3/2 from becoming 1 in integer division. With 3/2, octave 1 and a master at
    // 220 Hz the target is 1.5 * 2 * 220 = 660 Hz; a negative octave halves instead.
    const double target = (double) request.slaveHarmonic / (double) request.masterHarmonic * std::pow (2.0, (double) octave)
                          * (double) masterFrequency;
    // The key is only the closest one; the exact relation is carried by the link's ratio.
    const int key = nearestKey (target);
    // The note has to exist first, since the link needs its id.
    const int noteId = notes.addNoteWithParams (key, startBeat, lengthBeats, velocity, trackId);
    notes.createLink (noteId, request.master);

    // Stays -1 in the reply when no link between the two notes is found.
    int linkId = -1;
    {
        // The braces end the write access before the reply is built; store and the link pointer
        // belong to it and must not be used past them.
        auto writes = edit.write();
        auto& store = writes.links();
        for (const auto& link : store.links())
            if (link.slaveNoteId == noteId && link.masterNoteId == request.master)
            {
                linkId = link.id;
                break;
            }
        // The search above walks const links, so the one to change is fetched again by its id.
        if (auto* link = linkId >= 0 ? store.findLinkById (linkId) : nullptr)
        {
            link->slaveHarmonic = request.slaveHarmonic;
            link->masterHarmonic = request.masterHarmonic;
            // The octave is kept apart from the ratio: 3/2 one octave up is stored as 3/2 and 1,
            // not as 3/1.
            link->octaveTranspose = octave;
        }
    }

    juce::DynamicObject::Ptr reply (new juce::DynamicObject());
    reply->setProperty ("noteId", noteId);
    reply->setProperty ("linkId", linkId);
    reply->setProperty ("midiNote", key);
    reply->setProperty ("ratio", ratioText (request.slaveHarmonic, request.masterHarmonic));
    reply->setProperty ("octave", octave);
    // The wanted frequency, which may lie between keys or outside the keyboard, not that of the
    // key in midiNote.
    reply->setProperty ("frequency", target);
    return juce::var (reply.get());
}

juce::String createHarmonicNoteCommand (ProcessorFacets& processor, const juce::var& params)
{
    auto& notes = processor.getNotesAndLinks();
    const auto request = readHarmonicRequest (params);
    // Checked before the edit begins, so a refused request takes no step.
    if (auto refusal = refuseHarmonicRequest (notes, request); refusal.isNotEmpty())
        return refusal;
    auto edit = CommandEditSteps (processor).beginEdit ("Create harmonic note");
    const auto reply = createHarmonicNote (edit, request, params);
    edit.markChanged();
    edit.commit();
    return objectText (reply);
}

// Makes all the notes of the list within a single edit step, marked and committed once at the end.
juce::String createHarmonicNotes (ProcessorFacets& processor, const juce::var& params)
{
    const auto* list = params.isObject() ? params["notes"].getArray() : nullptr;
    if (list == nullptr)
        return "\"error: 'notes' must be an array\"";
    auto& notes = processor.getNotesAndLinks();
    auto edit = CommandEditSteps (processor).beginEdit ("Create harmonic notes");
    juce::Array<juce::var> entries;
    for (const auto& element : *list)
    {
        const auto request = readHarmonicRequest (element);
        // A refused element leaves an empty value in its place, so the reply's entries line up
        // with the request's. With the second of three refused, the reply holds an object, null
        // and an object, and count is 3.
        entries.add (refuseHarmonicRequest (notes, request).isEmpty() ? createHarmonicNote (edit, request, element)
                                                                       : juce::var());
    }
    edit.markChanged();
    edit.commit();
    juce::DynamicObject::Ptr reply (new juce::DynamicObject());
    reply->setProperty ("notes", entries);
    reply->setProperty ("count", entries.size());
    return objectText (juce::var (reply.get()));
}

juce::String createLink (ProcessorFacets& processor, const juce::var& params)
{
    const int slave = getInt (params, "slaveNoteId", -1);
    if (! hasParam (params, "masterNoteId"))
        return "\"error: slaveNoteId and masterNoteId required\"";
    const int master = getInt (params, "masterNoteId", -1);
    if (slave < 0 || master < 0)
        return "\"error: slaveNoteId and masterNoteId required\"";
    auto& notes = processor.getNotesAndLinks();
    // The read access is a temporary that ends with this condition, so it is gone before the edit
    // begins.
    if (notes.read().links().wouldCreateCycle (slave, master))
        return "\"error: would create circular dependency\"";
    // Has to stay a named local: a temporary would be gone before the link is made.
    auto edit = CommandEditSteps (processor).beginEdit ("Create link");
    notes.createLink (slave, master);
    return ok;
}

juce::String deleteLink (ProcessorFacets& processor, const juce::var& params)
{
    const int linkId = hasParam (params, "linkId") ? getInt (params, "linkId", -1) : -1;
    if (linkId < 0)
        return "\"error: linkId required\"";
    auto edit = CommandEditSteps (processor).beginEdit ("Delete link");
    edit.notes().deleteLinkById (linkId);
    return ok;
}

// Gives a copy, so changing the result does not change the stored link.
std::optional<Sonvale::HarmonicLink> findLink (NotesAndLinks& notes, int linkId)
{
    for (const auto& link : notes.getLinks())
        if (link.id == linkId)
            return link;
    return std::nullopt;
}

juce::String setLinkRatio (ProcessorFacets& processor, const juce::var& params)
{
    const int linkId = hasParam (params, "linkId") ? getInt (params, "linkId", -1) : -1;
    if (linkId < 0)
        return "\"error: linkId required\"";
    if (! hasParam (params, "slaveHarmonic") && ! hasParam (params, "masterHarmonic"))
        return "\"error: slaveHarmonic or masterHarmonic required\"";
    auto& notes = processor.getNotesAndLinks();
    const auto link = findLink (notes, linkId);
    if (! link)
        return "\"error: link not found\"";
    // A term left out keeps its present value: a 3/2 link given only slaveHarmonic 5 becomes 5/2.
    const int slave = getInt (params, "slaveHarmonic", link->slaveHarmonic);
    const int master = getInt (params, "masterHarmonic", link->masterHarmonic);
    // The step is taken even when the ratio is refused.
    auto edit = CommandEditSteps (processor).beginEdit ("Set link ratio");
    // The terms are not range checked here; a false result from the call is what becomes the
    // error.
    return notes.setLinkRatio (linkId, slave, master, false) ? ok : juce::String ("\"error: invalid ratio\"");
}

juce::String getLinks (ProcessorFacets& processor, const juce::var&)
{
    const auto links = processor.getNotesAndLinks().getLinks();
    juce::Array<juce::var> items;
    items.ensureStorageAllocated ((int) links.size());
    for (const auto& link : links)
    {
        juce::DynamicObject::Ptr item (new juce::DynamicObject());
        item->setProperty ("id", link.id);
        item->setProperty ("slaveNoteId", link.slaveNoteId);
        item->setProperty ("masterNoteId", link.masterNoteId);
        item->setProperty ("slaveHarmonic", link.slaveHarmonic);
        item->setProperty ("masterHarmonic", link.masterHarmonic);
        item->setProperty ("octaveTranspose", link.octaveTranspose);
        // Leaves the octave out, so a reader needs octaveTranspose as well to know the full
        // interval.
        item->setProperty ("ratio", ratioText (link.slaveHarmonic, link.masterHarmonic));
        items.add (juce::var (item.get()));
    }
    return objectText (juce::var (items));
}

// An error as an object with an "error" field, used by createClipRepeatLink; the other commands
// here answer errors with a JSON string.
juce::String errorObject (const char* message)
{
    juce::DynamicObject::Ptr reply (new juce::DynamicObject());
    reply->setProperty ("error", message);
    return objectText (juce::var (reply.get()));
}

// Links two notes of one MIDI clip, each in a chosen repeat. The clip's own note ids are checked
// first, then turned into timeline ids, and those are what the link ties together.
juce::String createClipRepeatLink (ProcessorFacets& processor, const juce::var& params)
{
    auto tracks = CommandTracks (processor);
    const int trackId = getInt (params, "trackId", tracks.getSelectedTrackId());
    const int clipId = getInt (params, "clipId", -1);
    const int slaveClipNote = getInt (params, "slaveClipNoteId", -1);
    const int masterClipNote = getInt (params, "masterClipNoteId", -1);
    const int slaveRepeat = getInt (params, "slaveRepeatIndex", 0);
    const int masterRepeat = getInt (params, "masterRepeatIndex", 0);
    auto& notes = processor.getNotesAndLinks();

    // How far the search got. It starts at noTrack and moves on with each level found, so the
    // error can name what is missing.
    enum class Found
    {
        noTrack,
        noClip,
        noNote,
        both
    } found = Found::noTrack;
    {
        // Not used by name, but it must live through the walk over tracks and clips; the braces
        // release it before the later calls on notes.
        const auto reads = notes.read();
        for (const auto& track : tracks.getTracks())
        {
            if (track.id != trackId)
                continue;
            found = Found::noClip;
            for (const auto& clip : track.clips)
            {
                // A clip with the right id but of another kind is passed over, and so ends as
                // "midi clip not found".
                if (clip.id != clipId || clip.kind != Sonvale::Clip::kindMidi)
                    continue;
                auto has = [&clip] (int id)
                { return std::any_of (clip.notes.begin(), clip.notes.end(), [id] (const auto& n) { return n.id == id; }); };
                found = has (slaveClipNote) && has (masterClipNote) ? Found::both : Found::noNote;
                break;
            }
            break;
        }
    }
    // Ids left out are -1 and are caught here, before the clip and note errors, so they are
    // reported as required rather than as not found.
    if (found == Found::noTrack || clipId < 0 || slaveClipNote < 0 || masterClipNote < 0)
        return errorObject ("trackId, clipId, slaveClipNoteId and masterClipNoteId required");
    if (found == Found::noClip)
        return errorObject ("midi clip not found");
    if (found == Found::noNote)
        return errorObject ("clip note not found");

    // Both may name the same clip note; the repeat index is what then tells slave from master.
    const int slave = Sonvale::projectedClipNoteId (clipId, slaveClipNote, slaveRepeat);
    const int master = Sonvale::projectedClipNoteId (clipId, masterClipNote, masterRepeat);
    // The repeat indices have not been checked until now: one with no note on the timeline is
    // refused here, before any edit begins.
    if (! notes.findTimelineNoteById (slave) || ! notes.findTimelineNoteById (master))
        return errorObject ("requested clip repeat note is not visible in the current loop pass model");

    // Taken before the link is made, because the plain createLink path judges success by the
    // count: 4 then 5 is created, 4 then 4 is not.
    const int linksBefore = (int) notes.getLinks().size();
    auto edit = CommandEditSteps (processor).beginEdit ("Create link");
    bool created = false;
    if (! hasParam (params, "slaveHarmonic") && ! hasParam (params, "masterHarmonic"))
    {
        notes.createLink (slave, master);
        created = (int) notes.getLinks().size() != linksBefore;
    }
    else
    {
        // Here a missing term counts as 1, so slaveHarmonic 3 alone asks for 3/1.
        created = notes.createLinkWithRatio (slave, master, getInt (params, "slaveHarmonic", 1),
                                             getInt (params, "masterHarmonic", 1), false, true);
    }
    juce::DynamicObject::Ptr reply (new juce::DynamicObject());
    // True whenever the request got this far; whether a link came of it is told by created.
    reply->setProperty ("ok", true);
    reply->setProperty ("created", created);
    reply->setProperty ("slaveNoteId", slave);
    reply->setProperty ("masterNoteId", master);
    reply->setProperty ("linksBefore", linksBefore);
    reply->setProperty ("linksAfter", (int) notes.getLinks().size());
    return objectText (juce::var (reply.get()));
}
} // namespace

// The strings are the names the commands are called by. Each handler must match LinkHandler
// exactly to pass through withSession.
void registerLinkCommands (CommandTable& table)
{
    table.add ("create_harmonic_note", withSession (&createHarmonicNoteCommand));
    table.add ("create_harmonic_notes", withSession (&createHarmonicNotes));
    table.add ("create_link", withSession (&createLink));
    table.add ("create_clip_repeat_link", withSession (&createClipRepeatLink));
    table.add ("delete_link", withSession (&deleteLink));
    table.add ("set_link_ratio", withSession (&setLinkRatio));
    table.add ("get_links", withSession (&getLinks));
}
} // namespace zibro::commands
