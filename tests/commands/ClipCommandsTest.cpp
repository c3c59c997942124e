// The clip and clip-loop commands through the server's dispatch on a real
// processor: cuts, splits, deletion, loop counts and regions, arranger items,
// projected ids across a reload, divergence, editable projections, repeat
// note edits, clones, undo steps, and one real client request per command.

#include "SessionCommandFixture.h"

#include "editing/NoteStore.h"
#include "support/NoteBuilders.h"

#include "model/ClipLoopPasses.h"
#include "model/TimelineProjection.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <set>

namespace
{
// Drives clip editing by JSON command and compares the reply, the stored clips and notes, and the
// undo depth before and after. Two kinds of id run through the tests: a clip note's own id, and
// the id under which a later loop pass shows that note on the timeline. To edit a pass, its notes
// are first taken out of the clip as scratch notes in the note store and then committed back, and
// the tests follow the ids along that path. Refusals are mostly kept in tables and checked to
// leave the undo depth alone. The last two tests run across the commands, first for their undo
// steps and then over a real connection.
class ClipCommands : public commandstest::SessionCommandFixture
{
protected:
    // The rest is the inside of a JSON object without braces, and the comma is added just when
    // there is something to follow. On track 0, a rest of "beat":2 gives {"trackId":0,"beat":2},
    // and an empty rest gives {"trackId":0}.
    juce::String onTrack (int trackId, const juce::String& rest = {})
    {
        return "{\"trackId\":" + juce::String (trackId) + (rest.isEmpty() ? "" : "," + rest) + "}";
    }
    // Names the first track, so it reaches clips there and not on a track a test adds later. The
    // rest follows the same rule as in onTrack.
    juce::String onClip (int clipId, const juce::String& rest = {})
    {
        return onTrack (firstTrack(), "\"clipId\":" + juce::String (clipId) + (rest.isEmpty() ? "" : "," + rest));
    }
    int maxClipId()
    {
        int most = 0;
        for (const auto& t : tracks())
            for (const auto& c : t.clips)
                most = std::max (most, c.id);
        return most;
    }
    // These are the ids stored in the clip, the same for all its passes, not the ids the timeline
    // shows for later repeats.
    std::set<int> clipNoteIds (const Sonvale::Clip& c)
    {
        std::set<int> out;
        for (const auto& n : c.notes)
            out.insert (n.id);
        return out;
    }
    // Reads the projected timeline, so a note of a clip with three passes appears three times,
    // told apart by its repeat index. The notes are copies.
    std::vector<Sonvale::Note> timelineOfClip (int clipId)
    {
        std::vector<Sonvale::Note> out;
        for (const auto& n : notes().getTimelineNotes())
            if (n.fromClipId == clipId)
                out.push_back (n);
        return out;
    }
};

TEST_F (ClipCommands, CutAtOrOutsideTheSpanFailsInsideMakesTwoNamedClips)
{
    const int track = firstTrack();
    // A missing and a negative beat get the same message. The others are valid numbers that fail
    // on the span: the notes below cover beats 0 to 4, and a cut on either edge would leave one
    // side empty.
    const struct
    {
        const char* params;
        const char* error;
    } refusals[] = {
        { "", "beat required" },
        { "\"beat\":-1", "beat required" },
        { "\"beat\":0", "cut failed" },
        { "\"beat\":4", "cut failed" },
        { "\"beat\":9", "cut failed" },
    };
    EXPECT_EQ (error ("cut_midi_to_clips", onTrack (track, "\"beat\":1")), "cut failed") << "a track without free notes";

    const int whole = freeNote (60, 0.0f, 1.0f, track);
    // Runs from beat 1 to 3, so the cut at 2 goes through it and has to divide it into two notes.
    const int crossing = freeNote (62, 1.0f, 2.0f, track);
    const int later = freeNote (64, 2.5f, 1.5f, track);
    const auto before = undoSteps();
    for (const auto& r : refusals)
        EXPECT_EQ (error ("cut_midi_to_clips", onTrack (track, r.params)), r.error) << r.params;
    EXPECT_EQ (undoSteps(), before) << "refusals take no step";

    const auto reply = object ("cut_midi_to_clips", onTrack (track, "\"beat\":2"));
    ASSERT_TRUE (reply.hasProperty ("leftClipId")) << juce::JSON::toString (reply);
    EXPECT_EQ ((int) reply["trackId"], track);
    const int left = reply["leftClipId"], right = reply["rightClipId"];
    EXPECT_EQ (right, left + 1);
    EXPECT_EQ (undoSteps(), before + 1);
    const auto leftClip = clipById (left), rightClip = clipById (right);
    ASSERT_TRUE (leftClip && rightClip);
    EXPECT_EQ (leftClip->name, "Clip " + juce::String (left));
    EXPECT_EQ (rightClip->name, "Clip " + juce::String (right));
    EXPECT_EQ (clipNoteIds (*leftClip), (std::set<int> { whole, crossing })) << "the crossing note's left part keeps its id";
    const auto rightIds = clipNoteIds (*rightClip);
    // The later note and the second half of the crossing one, beats 2 to 3.
    EXPECT_EQ (rightIds.size(), 2u);
    EXPECT_TRUE (rightIds.count (later));
    EXPECT_FALSE (rightIds.count (crossing)) << "the right part takes a new id";
    // The cut moves the free notes into the two clips; none may remain beside them, or they would
    // be on the timeline twice.
    EXPECT_TRUE (notes().getNotes().empty());
}

TEST_F (ClipCommands, SplitAtAClipEdgeFailsInsideGivesTwoNewIds)
{
    clip (3, 2.0f, 4.0f);
    // The clip covers beats 2 to 6, so both of those beats are edges. The first three rows each
    // leave out one of the required parameters; the last names a clip that does not exist.
    const struct
    {
        const char* params;
        const char* error;
    } refusals[] = {
        { "{\"clipId\":3,\"beat\":3}", "missing trackId/clipId/beat" },
        { "{\"trackId\":0,\"beat\":3}", "missing trackId/clipId/beat" },
        { "{\"trackId\":0,\"clipId\":3}", "missing trackId/clipId/beat" },
        { "{\"trackId\":0,\"clipId\":3,\"beat\":2}", "split failed" },
        { "{\"trackId\":0,\"clipId\":3,\"beat\":6}", "split failed" },
        { "{\"trackId\":0,\"clipId\":9,\"beat\":3}", "split failed" },
    };
    // The parameter strings in this test spell out track 0, so they are valid only if the first
    // track has that id.
    ASSERT_EQ (firstTrack(), 0);
    const auto before = undoSteps();
    for (const auto& r : refusals)
        EXPECT_EQ (error ("split_clip", r.params), r.error) << r.params;
    EXPECT_EQ (undoSteps(), before);

    const auto reply = object ("split_clip", "{\"trackId\":0,\"clipId\":3,\"beat\":3}");
    // Clip 3 is the only one, so the halves take the next ids, 4 and 5. The old id is retired, and
    // a caller has to carry on with the ids from the reply.
    EXPECT_EQ ((int) reply["leftClipId"], 4);
    EXPECT_EQ ((int) reply["rightClipId"], 5);
    EXPECT_FALSE (clipById (3).has_value());
    ASSERT_TRUE (clipById (4) && clipById (5));
    EXPECT_FLOAT_EQ (clipById (5)->startBeat, 3.0f);
    EXPECT_EQ (undoSteps(), before + 1);
}

TEST_F (ClipCommands, DeleteWithoutTrackIdFindsTheFirstTrackHoldingTheClip)
{
    const int second = processor->getTrackSettings().addTrack (false);
    ASSERT_GE (second, 0);
    // A track's id is not its position in the list, so the id is turned into an index first. The
    // reference is taken after the track was added, since growing the list could move its
    // elements.
    auto& other = tracks()[(std::size_t) processor->getTrackSettings().trackIndexForId (second)];
    clipOn (other, 8, 0.0f, 2.0f, 1, 0.0f, { 60 }, nullptr);

    EXPECT_EQ (error ("delete_clip"), "clipId required");
    // A negative id is treated like a missing one, while 77 is a proper id that no track holds and
    // gets the other message.
    EXPECT_EQ (error ("delete_clip", "{\"clipId\":-2}"), "clipId required");
    EXPECT_EQ (error ("delete_clip", "{\"clipId\":77}"), "clip not found");
    // A given trackId limits the search to that track, even though clip 8 exists on the second
    // one. The request below leaves it out and reports the track where the clip was found.
    EXPECT_EQ (error ("delete_clip", "{\"clipId\":8,\"trackId\":" + juce::String (firstTrack()) + "}"), "clip not found");
    const auto reply = object ("delete_clip", "{\"clipId\":8}");
    EXPECT_TRUE ((bool) reply["ok"]);
    EXPECT_EQ ((int) reply["trackId"], second);
    EXPECT_EQ ((int) reply["clipId"], 8);
    EXPECT_FALSE (clipById (8).has_value());
}

TEST_F (ClipCommands, LoopCountAndLoopRegionClampClearAndRefuseNoChange)
{
    clip (1, 0.0f, 4.0f);
    // The rows run in order on the same clip, so each expected state includes what the rows before
    // it left. The clip is 4 beats long, so a region starting at 10 is pulled back to 3.999 with
    // 0.001 beats of length left. Setting a region raises a count of 1 to 2, and a length of -1
    // clears the region but leaves the count at 2.
    struct Step
    {
        const char* method;
        const char* params; // the clip id is added
        const char* error;  // null: success
        int loopCount;
        float loopStart, loopLength;
    } steps[] = {
        { "set_clip_loop_count", "\"loopCount\":0", nullptr, 1, 0.0f, 0.0f },
        { "set_clip_loop_count", "\"loopCount\":-4", nullptr, 1, 0.0f, 0.0f },
        { "set_clip_loop_region", "\"loopStartBeat\":0,\"loopLengthBeats\":0", "loop region update failed", 1, 0.0f, 0.0f },
        { "set_clip_loop_region", "\"loopStartBeat\":10,\"loopLengthBeats\":2", nullptr, 2, 3.999f, 0.001f },
        { "set_clip_loop_region", "\"loopStartBeat\":10,\"loopLengthBeats\":2", "loop region update failed", 2, 3.999f, 0.001f },
        { "set_clip_loop_region", "\"loopStartBeat\":1,\"loopLengthBeats\":-1", nullptr, 2, 0.0f, 0.0f },
        { "set_clip_loop_count", "\"loopCount\":1", nullptr, 1, 0.0f, 0.0f },
        { "set_clip_loop_region", "\"loopStartBeat\":1,\"loopLengthBeats\":2", nullptr, 2, 1.0f, 2.0f },
    };
    for (const auto& s : steps)
    {
        // A loop count takes a step; a loop region takes one when it is set, none when refused.
        const bool refused = juce::String (s.method) == "set_clip_loop_region" && s.error != nullptr;
        // Read again for every row, because the expected difference is that of one command.
        // Setting the count to 0 on a clip that plays once changes nothing visible and still takes
        // a step.
        const auto before = undoSteps();
        const auto reply = object (s.method, onClip (1, s.params));
        EXPECT_EQ (undoSteps(), before + (refused ? 0u : 1u)) << s.method << " " << s.params;
        if (s.error == nullptr)
            EXPECT_TRUE ((bool) reply["ok"]) << s.method << " " << s.params << juce::JSON::toString (reply);
        else
            EXPECT_EQ (reply["error"].toString(), s.error) << s.method << " " << s.params;
        const auto c = clipById (1);
        ASSERT_TRUE (c.has_value());
        EXPECT_EQ (c->loopCount, s.loopCount) << s.method << " " << s.params;
        EXPECT_NEAR (c->loopStartBeat, s.loopStart, 1e-5) << s.method << " " << s.params;
        EXPECT_NEAR (c->loopLengthBeats, s.loopLength, 1e-5) << s.method << " " << s.params;
    }
    EXPECT_EQ (error ("set_clip_loop_count", "{\"loopCount\":2}"), "clipId required");
    // The clip id is checked before anything is said about the absent loopCount, so an unknown
    // clip gives the update failure, not a message about a missing parameter.
    EXPECT_EQ (error ("set_clip_loop_count", onClip (5)), "loop update failed");
    EXPECT_EQ (error ("set_clip_loop_region", onClip (5, "\"loopLengthBeats\":1")), "loop region update failed");
}

TEST_F (ClipCommands, UndoTakesBackTheLoopRegionAloneNotTheEditBeforeIt)
{
    // Two clips keep the edits apart: the count goes to one and the region to the other, so an
    // undo that reached too far back would show on clip 1.
    clip (1, 0.0f, 4.0f);
    clip (2, 8.0f, 4.0f);
    ASSERT_TRUE ((bool) object ("set_clip_loop_count", onClip (1, "\"loopCount\":2"))["ok"]);
    ASSERT_TRUE ((bool) object ("set_clip_loop_region", onClip (2, "\"loopStartBeat\":0.5,\"loopLengthBeats\":2"))["ok"]);
    ASSERT_EQ (run ("undo"), "\"ok\"");
    EXPECT_EQ (clipById (1)->loopCount, 2) << "the loop count stays";
    EXPECT_EQ (clipById (2)->loopLengthBeats, 0.0f) << "the region goes";
    // Setting the region had also raised this count from 1 to 2, so the undo has to restore both
    // values together.
    EXPECT_EQ (clipById (2)->loopCount, 1);
}

TEST_F (ClipCommands, PlacementCommandsCheckTheirParametersFirst)
{
    clip (1, 0.0f, 4.0f);
    // Messages ending in "required" answer parameters that are absent or out of range; those
    // ending in "failed" answer well-formed requests the model cannot carry out, mostly because
    // clip 6 does not exist. For projectedNoteIds, an absent value, an empty array and a plain
    // number are treated alike. The wrap fails because the track has no free notes.
    const struct
    {
        const char* method;
        const char* params; // after the track id
        const char* error;
    } refusals[] = {
        { "move_clip", "\"clipId\":1", "clipId and startBeat required" },
        { "move_clip", "\"startBeat\":2", "clipId and startBeat required" },
        { "move_clip", "\"clipId\":1,\"startBeat\":-1", "clipId and startBeat required" },
        { "move_clip", "\"clipId\":6,\"startBeat\":1", "move failed" },
        { "rename_clip", "\"name\":\"x\"", "clipId required" },
        { "rename_clip", "\"clipId\":6", "rename failed" },
        { "set_clip_length", "\"clipId\":1", "clipId and positive lengthBeats required" },
        { "set_clip_length", "\"clipId\":1,\"lengthBeats\":0", "clipId and positive lengthBeats required" },
        { "set_clip_length", "\"clipId\":6,\"lengthBeats\":2", "clip length update failed" },
        { "diverge_clip_loop_instance", "", "clipId required" },
        { "diverge_clip_loop_instance", "\"clipId\":6", "diverge failed" },
        { "diverge_clip_loop_instance_to_editable_projection", "", "clipId required" },
        { "commit_editable_clip_projection", "\"projectedNoteIds\":[1]", "clipId required" },
        { "commit_editable_clip_projection", "\"clipId\":1", "projectedNoteIds required" },
        { "commit_editable_clip_projection", "\"clipId\":1,\"projectedNoteIds\":[]", "projectedNoteIds required" },
        { "commit_editable_clip_projection", "\"clipId\":1,\"projectedNoteIds\":3", "projectedNoteIds required" },
        { "commit_editable_clip_projection", "\"clipId\":6,\"projectedNoteIds\":[1]", "commit editable projection failed" },
        { "dissolve_clips", "\"clipIds\":[6]", "dissolve failed" },
        { "wrap_track_midi_in_clip", "", "wrap failed" },
        { "edit_clip_repeat_note", "\"clipId\":1", "trackId, clipId and clipNoteId required" },
        { "edit_clip_repeat_note", "\"clipId\":1,\"clipNoteId\":99999", "could not create editable projection" },
    };
    const auto before = undoSteps();
    for (const auto& r : refusals)
        EXPECT_EQ (error (r.method, onTrack (firstTrack(), r.params)), r.error) << r.method << " " << r.params;
    // An unknown track is answered like a missing one, with the message about required parameters.
    EXPECT_EQ (error ("edit_clip_repeat_note", "{\"trackId\":99,\"clipId\":1,\"clipNoteId\":1}"),
               "trackId, clipId and clipNoteId required");
    EXPECT_EQ (undoSteps(), before);

    // The same commands succeed once their parameters are valid, which shows that the refusals
    // above came from the parameters and not from the clip. The values are read back after all
    // three edits, so a later one must not undo an earlier one.
    EXPECT_TRUE ((bool) object ("move_clip", onClip (1, "\"startBeat\":3"))["ok"]);
    EXPECT_TRUE ((bool) object ("rename_clip", onClip (1, "\"name\":\"Verse\""))["ok"]);
    EXPECT_TRUE ((bool) object ("set_clip_length", onClip (1, "\"lengthBeats\":6"))["ok"]);
    const auto c = clipById (1);
    ASSERT_TRUE (c.has_value());
    EXPECT_FLOAT_EQ (c->startBeat, 3.0f);
    EXPECT_EQ (c->name, "Verse");
    EXPECT_FLOAT_EQ (c->lengthBeats, 6.0f);
}

TEST_F (ClipCommands, ArrangerItemsGroupFreeNotesWithinAThousandthOfABeat)
{
    // The first note ends at beat 1. A second note at 1.0008 leaves a gap of 0.0008 beats and
    // joins it in one item; at 1.0015 the gap is over a thousandth and a second item begins. At
    // 0.5 the notes overlap and count as one.
    const struct
    {
        float secondStart;
        int items;
    } cases[] = { { 0.5f, 1 }, { 1.0f, 1 }, { 1.0008f, 1 }, { 1.0015f, 2 }, { 3.0f, 2 } };
    for (const auto& c : cases)
    {
        // Notes left from the previous case would join or split the groups, so each case starts
        // from an empty set.
        notes().clearAllNotes();
        freeNote (60, 0.0f, 1.0f, firstTrack());
        freeNote (62, c.secondStart, 1.0f, firstTrack());
        const auto items = object ("get_arranger_items")["items"];
        ASSERT_TRUE (items.isArray());
        EXPECT_EQ (items.size(), c.items) << c.secondStart;
        for (const auto& item : *items.getArray())
        {
            EXPECT_EQ (item["source"].toString(), "freeform");
            EXPECT_EQ (item["name"].toString(), "Freeform MIDI");
            // A group of free notes has no clip behind it, so the clip id is -1 and the count is
            // 1. Callers can use the same keys for both kinds of item.
            EXPECT_EQ ((int) item["clipId"], -1);
            EXPECT_EQ ((int) item["loopCount"], 1);
        }
    }
    notes().clearAllNotes();
    freeNote (60, 2.0f, 1.0f, firstTrack());
    // Stored with a loop count of 0 and at the same beat as the free note, so this one clip tests
    // both the raised count and the order of equal starts.
    clip (4, 2.0f, 4.0f, 0, 0.0f, { 60, 62, 64 });
    const auto items = object ("get_arranger_items")["items"];
    ASSERT_EQ (items.size(), 2);
    EXPECT_EQ (items[0]["source"].toString(), "freeform") << "before a clip at the same beat";
    EXPECT_EQ (items[1]["source"].toString(), "clip");
    EXPECT_EQ ((int) items[1]["loopCount"], 1) << "a stored count of 0 is raised";
    EXPECT_EQ ((int) items[1]["noteCount"], 3);
    EXPECT_EQ ((int) items[1]["clipId"], 4);
}

TEST_F (ClipCommands, GetClipsListsKindSpecificKeys)
{
    clip (2, 0.0f, 4.0f, 3);
    {
        // The clip is written straight into the track, past the commands, so the note lock is held
        // meanwhile. The block ends before get_clips is dispatched, which releases it again.
        const auto lock = notes().lockNotes();
        Sonvale::Clip video;
        video.id = 5;
        video.trackId = firstTrack();
        video.kind = Sonvale::Clip::kindVideo;
        video.lengthBeats = 2.0f;
        video.videoFilePath = "/tmp/v.mp4";
        video.videoMarkers.resize (2);
        tracks().front().clips.push_back (video);
    }
    const auto list = object ("get_clips")["clips"];
    ASSERT_EQ (list.size(), 2);
    // Joins the property names in the order the object holds them, so the comparison fixes the
    // order of the keys as well as which ones are present.
    const auto keys = [] (const juce::var& o)
    {
        juce::StringArray names;
        for (const auto& p : o.getDynamicObject()->getProperties())
            names.add (p.name.toString());
        return names.joinIntoString (",");
    };
    // A clip of notes reports noteCount and none of the media keys; the video clip below has the
    // file, offset and marker keys and no noteCount.
    EXPECT_EQ (keys (list[0]), "id,trackId,kind,name,startBeat,lengthBeats,loopCount,noteCount");
    EXPECT_EQ ((int) list[0]["loopCount"], 3);
    EXPECT_EQ ((int) list[0]["noteCount"], 2);
    EXPECT_EQ (keys (list[1]), "id,trackId,kind,name,startBeat,lengthBeats,loopCount,audioFilePath,audioOffsetSeconds,"
                               "videoFilePath,videoInPointSec,videoStretchMode,videoBeatMarkerCount");
    EXPECT_EQ ((int) list[1]["videoBeatMarkerCount"], 2);
    // An unknown track gives an empty list here and not an error, unlike the editing commands.
    EXPECT_EQ (object ("get_clips", "{\"trackId\":99}")["clips"].size(), 0);
}

TEST_F (ClipCommands, ProjectedIdsOfLaterPassesSurviveSaveAndReload)
{
    // Clip 1 holding clip note 5, three passes of two beats.
    {
        const auto lock = notes().lockNotes();
        // Note 5 is written by hand, so the allocator is moved past 5 first. Otherwise it could
        // later hand out the same id to another note.
        while (notes().getNoteStore().peekNextNoteId() <= 5)
            notes().getNoteStore().allocateNoteId();
        Sonvale::Clip c;
        c.id = 1;
        c.trackId = firstTrack();
        c.lengthBeats = 6.0f;
        c.loopCount = 3;
        c.loopLengthBeats = 2.0f;
        Sonvale::ClipNote n;
        n.id = 5;
        n.lengthBeats = 0.5f;
        c.notes.edit().push_back (n);
        tracks().front().clips.push_back (c);
    }
    // The clip was added without a command, so the change has to be announced before the timeline
    // is read.
    notes().markNoteLinkDataChanged (true);
    // The first pass shows the note under its own id, 5; repeats 1 and 2 use ids computed from the
    // clip, the note and the repeat.
    const std::set<int> expected { 5, Sonvale::projectedClipNoteId (1, 5, 1), Sonvale::projectedClipNoteId (1, 5, 2) };
    // A set drops duplicates, so three entries prove that the computed ids differ from each other
    // and from 5. The sign check below shows that a projected id stays apart from the non-negative
    // stored ones.
    EXPECT_EQ (expected.size(), 3u);
    EXPECT_LT (Sonvale::projectedClipNoteId (1, 5, 1), 0);
    const auto idsOf = [] (const juce::var& list)
    {
        std::set<int> out;
        for (const auto& n : *list.getArray())
            if ((int) n["fromClipId"] == 1)
                out.insert ((int) n["id"]);
        return out;
    };
    EXPECT_EQ (idsOf (object ("get_timeline_notes")), expected);

    // The state goes into a second processor with its own server, so nothing cached in the first
    // can help. The ids must come out the same because they follow from the saved clip and note
    // ids, which lets a client keep using them after a reload.
    juce::MemoryBlock saved;
    processor->getStateInformation (saved);
    auto reloaded = createProcessor (ProcessorFlavour::standaloneProgram());
    reloaded->setStateInformation (saved.getData(), (int) saved.getSize());
    CommandServer other ("ZibroCommandServer", 0, reloaded.get());
    EXPECT_EQ (idsOf (juce::JSON::parse (other.dispatch ("get_timeline_notes", {}))), expected);
}

TEST_F (ClipCommands, DivergingTheMiddleOfThreePassesLeavesThreeOnePassClips)
{
    // Six beats with a loop of two give passes at beats 0, 2 and 4. Repeats count from 0, so
    // repeat 1 is the middle one.
    const auto source = clip (1, 0.0f, 6.0f, 3, 2.0f, { 60 });
    ASSERT_EQ (Sonvale::getClipLoopPasses (*clipById (1)).size(), 3u);
    const auto reply = object ("diverge_clip_loop_instance", onClip (1, "\"repeatIndex\":1"));
    ASSERT_TRUE ((bool) reply["ok"]) << juce::JSON::toString (reply);
    // The looped clip is replaced, not shortened: the pass before, the diverged pass and the pass
    // after become clips of their own.
    EXPECT_FALSE (clipById (1).has_value());
    std::vector<int> ids;
    for (const auto& c : tracks().front().clips)
    {
        ids.push_back (c.id);
        EXPECT_EQ (Sonvale::getClipLoopPasses (c).size(), 1u) << "clip " << c.id;
        // If two of the new clips shared the old note id, an edit or a link by id could not tell
        // them apart.
        EXPECT_FALSE (clipNoteIds (c).count (source[0])) << "every note gets a new id";
    }
    EXPECT_EQ (ids.size(), 3u);
    EXPECT_EQ (ids.front(), (int) reply["divergedClipId"]) << "the diverged clip comes first";
    // The second pass started at 2, and its clip has to stay there for the music to sound
    // unchanged. The reply's id is needed to find it, as the list order is not the order in time.
    EXPECT_FLOAT_EQ (clipById (reply["divergedClipId"])->startBeat, 2.0f);
}

TEST_F (ClipCommands, EditableProjectionInPlaceMapsIdsToThemselvesUntilTheCommit)
{
    const auto source = clip (1, 0.0f, 4.0f);
    EXPECT_EQ (error ("diverge_clip_loop_instance_to_editable_projection", onClip (1, "\"repeatIndex\":1")),
               "editable projection failed")
        << "a clip of one pass has no repeat 1";

    const auto before = undoSteps();
    // Without a repeatIndex the first pass is meant. The clip has no other pass to separate, so
    // the projection opens in the clip itself and the reply names clip 1 again.
    const auto reply = object ("diverge_clip_loop_instance_to_editable_projection", onClip (1));
    ASSERT_TRUE ((bool) reply["ok"]) << juce::JSON::toString (reply);
    EXPECT_EQ (undoSteps(), before + 1);
    EXPECT_EQ ((int) reply["divergedClipId"], 1);
    EXPECT_EQ (reply["projectedNoteIds"].size(), 2);
    const auto mapValue = reply["clipNoteIdToProjectedNoteId"];
    // A bare pointer into the object that mapValue keeps alive, so it must not outlive that
    // variable.
    auto* map = mapValue.getDynamicObject();
    ASSERT_NE (map, nullptr);
    ASSERT_EQ (map->getProperties().size(), 2);
    // In place, the notes move out of the clip with their ids unchanged, so the map leads from
    // each id to itself. A caller can use the map in the same way as for a later repeat, where the
    // ids differ.
    for (const int id : source)
        EXPECT_EQ ((int) map->getProperty (juce::String (id)), id);
    EXPECT_TRUE (clipById (1)->notes.empty()) << "the clip is empty until the commit";
    ASSERT_TRUE (storedNote (source[0]).has_value());
    // The flag marks the note as belonging to an open projection, which sets it apart from an
    // ordinary free note in the same store.
    EXPECT_TRUE (storedNote (source[0])->clipProjectionScratch);

    // The commit keeps only the listed note; the other scratch note goes.
    const auto commit = object ("commit_editable_clip_projection", onClip (1, "\"projectedNoteIds\":" + ids ({ source[1] })));
    // The depth stays at one above the start, so opening and committing form a single step for the
    // user, the one taken when the projection was opened.
    EXPECT_TRUE ((bool) commit["ok"]) << juce::JSON::toString (commit);
    EXPECT_EQ ((int) commit["projectedNoteCount"], 1);
    EXPECT_EQ (undoSteps(), before + 1) << "the commit takes no step";
    EXPECT_EQ (clipNoteIds (*clipById (1)), (std::set<int> { source[1] }));
    EXPECT_FALSE (storedNote (source[0]).has_value());
    // Neither scratch note may stay in the store: one went back into the clip and the unlisted one
    // was dropped.
    EXPECT_TRUE (notes().getNotes().empty());
}

TEST_F (ClipCommands, EditableProjectionOfALaterRepeatMapsItsNotesToScratchNotes)
{
    // Two passes of two beats. Repeat 1 must first be separated from the loop, so the projection
    // belongs to a new clip and the commit has to name that clip, not clip 1.
    const auto source = clip (1, 0.0f, 4.0f, 2, 2.0f);
    const auto reply = object ("diverge_clip_loop_instance_to_editable_projection", onClip (1, "\"repeatIndex\":1"));
    ASSERT_TRUE ((bool) reply["ok"]) << juce::JSON::toString (reply);
    const int diverged = reply["divergedClipId"];
    EXPECT_NE (diverged, 1);
    const auto mapValue = reply["clipNoteIdToProjectedNoteId"];
    auto* map = mapValue.getDynamicObject();
    ASSERT_NE (map, nullptr);
    ASSERT_EQ (map->getProperties().size(), 2);
    // The keys are the note ids of the original clip, so a client can go from the note it was
    // showing to the scratch note that now stands for it.
    EXPECT_EQ (map->getProperties().getName (0).toString(), juce::String (source[0])) << "ascending clip note ids";
    std::vector<int> scratch;
    for (const auto& id : *reply["projectedNoteIds"].getArray())
    {
        scratch.push_back (id);
        ASSERT_TRUE (storedNote (id).has_value());
        EXPECT_TRUE (storedNote (id)->clipProjectionScratch);
        // The scratch notes are not tied to a source note; the map in the reply is what connects
        // them with the originals.
        EXPECT_EQ (storedNote (id)->sourceNoteId, -1);
    }
    EXPECT_TRUE (clipById (diverged)->notes.empty());
    // Listing all the scratch notes puts both back into the diverged clip and leaves the store
    // without free notes.
    EXPECT_TRUE ((bool) object ("commit_editable_clip_projection", onClip (diverged, "\"projectedNoteIds\":" + ids (scratch)))["ok"]);
    EXPECT_EQ (clipById (diverged)->notes.size(), 2u);
    EXPECT_TRUE (notes().getNotes().empty());
}

TEST_F (ClipCommands, RepeatNoteEditClampsVelocityAndShowsInEveryPass)
{
    const auto source = clip (1, 0.0f, 6.0f, 3, 2.0f, { 60 });
    // Velocity is held within 1 to 127, so 0 becomes 1 and 300 becomes 127, while 64 passes
    // unchanged.
    const struct
    {
        int velocity, stored;
    } cases[] = { { 0, 1 }, { 300, 127 }, { 64, 64 } };
    for (const auto& c : cases)
    {
        const auto before = undoSteps();
        // Edits the note through repeat 2, although the passes share one stored clip note. The
        // command opens the projection, changes the scratch note and commits it, all within one
        // undo step.
        const auto reply = object ("edit_clip_repeat_note",
                                   onClip (1, "\"clipNoteId\":" + juce::String (source[0]) + ",\"repeatIndex\":2,\"velocity\":"
                                                  + juce::String (c.velocity) + ",\"midiNote\":67"));
        ASSERT_TRUE ((bool) reply["ok"]) << juce::JSON::toString (reply);
        EXPECT_EQ (undoSteps(), before + 1);
        // The clip note keeps its id through the edit, so the id that repeat 2 shows is the same
        // as before and a client's selection stays valid.
        EXPECT_EQ ((int) reply["stableProjectedNoteId"], Sonvale::projectedClipNoteId (1, source[0], 2));
        EXPECT_FALSE (storedNote (reply["scratchNoteId"]).has_value()) << "the scratch note is gone";
        const auto c1 = clipById (1);
        ASSERT_EQ (c1->notes.size(), 1u);
        EXPECT_EQ (c1->notes[0].velocity, c.stored) << c.velocity;
        EXPECT_EQ (c1->notes[0].midiNote, 67);
        // Goes through the timeline and not the stored clip, to show that the new velocity reaches
        // the other passes as well.
        for (const auto& n : timelineOfClip (1))
            EXPECT_EQ (n.velocity, c.stored) << "pass " << n.fromClipRepeatIndex;
    }
    // The repeats are 0 to 2, so 3 is the first one outside the loop and there is no pass to open.
    EXPECT_EQ (error ("edit_clip_repeat_note", onClip (1, "\"clipNoteId\":" + juce::String (source[0]) + ",\"repeatIndex\":3")),
               "could not create editable projection");
    // The request below depends on this: it has no trackId, and the command falls back to the
    // selected track, which must be the one holding clip 1.
    ASSERT_EQ (processor->getTrackSettings().getSelectedTrackId(), firstTrack());
    EXPECT_TRUE ((bool) object ("edit_clip_repeat_note", "{\"clipId\":1,\"clipNoteId\":" + juce::String (source[0]) + ",\"velocity\":50}")["ok"])
        << "the selected track without a trackId";
    EXPECT_EQ (clipById (1)->notes[0].velocity, 50);
}

TEST_F (ClipCommands, CloneOfAFreeNoteIsAFreeNoteOfItsOwn)
{
    const int original = freeNote (60, 1.0f, 1.0f, firstTrack());
    EXPECT_EQ (error ("clone_timeline_note_for_drag"), "noteId required");
    EXPECT_EQ (error ("clone_timeline_note_for_drag", "{\"noteId\":4242}"), "timeline note not found");
    const auto before = undoSteps();
    // The three values override those of the original. A length of -1 is raised to 0 and not
    // refused, as the last check shows.
    const auto reply = object ("clone_timeline_note_for_drag", "{\"noteId\":" + juce::String (original)
                                                                  + ",\"startBeat\":5,\"midiNote\":72,\"lengthBeats\":-1}");
    ASSERT_TRUE ((bool) reply["ok"]) << juce::JSON::toString (reply);
    EXPECT_EQ (undoSteps(), before + 1);
    const int created = reply["createdNoteId"];
    EXPECT_NE (created, original);
    EXPECT_EQ ((int) reply["originalNoteId"], original);
    EXPECT_EQ ((int) reply["stableOriginalNoteId"], original);
    // The clone is a stored note of its own, so the id to drag and the id that stays valid
    // afterwards are both the new one. No clip takes part, so the scratch and clip ids are -1, the
    // repeat is 0 and nothing is written to a clip.
    EXPECT_EQ ((int) reply["dragNoteId"], created);
    EXPECT_EQ ((int) reply["stableProjectedNoteId"], created);
    EXPECT_EQ ((int) reply["scratchNoteId"], -1);
    EXPECT_FALSE ((bool) reply["wroteToClip"]);
    EXPECT_EQ ((int) reply["clipId"], -1);
    EXPECT_EQ ((int) reply["repeatIndex"], 0);
    EXPECT_TRUE ((bool) reply["committed"]);
    const auto made = storedNote (created);
    ASSERT_TRUE (made.has_value());
    EXPECT_FLOAT_EQ (made->startBeat, 5.0f);
    EXPECT_EQ (made->midiNote, 72);
    EXPECT_FLOAT_EQ (made->lengthBeats, 0.0f);
}

TEST_F (ClipCommands, CloneOfARepeatTwoNoteLandsInItsClipPass)
{
    // Clip note 7 of clip 2, three passes of two beats.
    {
        const auto lock = notes().lockNotes();
        // As with the hand-written note in the reload test, the allocator must be past 7 before
        // that id is used, so that the clone gets a different one.
        while (notes().getNoteStore().peekNextNoteId() <= 7)
            notes().getNoteStore().allocateNoteId();
        Sonvale::Clip c;
        c.id = 2;
        c.trackId = firstTrack();
        c.lengthBeats = 6.0f;
        c.loopCount = 3;
        c.loopLengthBeats = 2.0f;
        Sonvale::ClipNote n;
        n.id = 7;
        n.midiNote = 62;
        n.lengthBeats = 0.5f;
        c.notes.edit().push_back (n);
        tracks().front().clips.push_back (c);
    }
    notes().markNoteLinkDataChanged (true);
    // The id the timeline shows for the note in repeat 2, the third pass. The command has to work
    // back from it to clip 2 and clip note 7.
    const int projected = Sonvale::projectedClipNoteId (2, 7, 2);
    const auto reply = object ("clone_timeline_note_for_drag",
                               "{\"noteId\":" + juce::String (projected) + ",\"startBeat\":4.5,\"linkToOriginal\":true}");
    ASSERT_TRUE ((bool) reply["ok"]) << juce::JSON::toString (reply);
    const int created = reply["createdNoteId"];
    EXPECT_EQ ((int) reply["stableOriginalNoteId"], projected);
    EXPECT_TRUE ((bool) reply["wroteToClip"]);
    EXPECT_EQ ((int) reply["clipId"], 2);
    EXPECT_EQ ((int) reply["repeatIndex"], 2);
    // createdNoteId is the new note's id inside the clip. On the timeline the same note appears in
    // repeat 2 under the computed id, and that one is given as the stable id.
    EXPECT_EQ ((int) reply["stableProjectedNoteId"], Sonvale::projectedClipNoteId (2, created, 2));
    // A scratch note was really used on the way, shown by an id of 0 or more, and it is gone once
    // the clone is in the clip.
    EXPECT_GE ((int) reply["scratchNoteId"], 0);
    EXPECT_FALSE (storedNote (reply["scratchNoteId"]).has_value()) << "committed back into the clip";
    EXPECT_EQ (clipNoteIds (*clipById (2)), (std::set<int> { 7, created }));
    // Both ends lie in one pass of one clip, so the link is kept by their clip
    // note ids and ties the two in every pass.
    const bool linked = zibrotest::linkBetween (notes(), reply["stableProjectedNoteId"], projected) != nullptr
                        || zibrotest::linkBetween (notes(), created, 7) != nullptr;
    // Either form of the link is accepted, between the projected ids or between the clip note ids;
    // the link list is printed if neither is found.
    EXPECT_TRUE (linked) << run ("get_links");
}

TEST_F (ClipCommands, EachCommandTakesOneUndoStepOrNone)
{
    const int track = firstTrack();
    // The preparation runs when its row is reached, not when the table is built, so it sees what
    // the earlier rows did to the session.
    struct Case
    {
        const char* method;
        std::function<juce::String()> prepare; // sets up, gives the parameters
        std::size_t steps;
    };
    int nextClip = 20;
    // Places a 4-beat clip with two passes at 100 times its id, so clip 20 starts at beat 2000 and
    // clip 21 at 2100. The wide spacing keeps neighbouring clips from touching. The split row uses
    // the same rule: 100 times the id plus 1 is one beat inside the clip.
    const auto loopedClip = [&]
    {
        const int id = nextClip++;
        clip (id, 100.0f * id, 4.0f, 2, 2.0f);
        return id;
    };
    const Case cases[] = {
        { "cut_midi_to_clips", [&] { freeNote (60, 0, 1, track); freeNote (62, 1, 1, track); return onTrack (track, "\"beat\":1"); }, 1 },
        { "wrap_track_midi_in_clip", [&] { freeNote (60, 0, 1, track); return onTrack (track); }, 1 },
        { "move_clip", [&] { return onClip (loopedClip(), "\"startBeat\":3000"); }, 1 },
        { "rename_clip", [&] { return onClip (loopedClip(), "\"name\":\"a\""); }, 1 },
        { "delete_clip", [&] { return onClip (loopedClip()); }, 1 },
        { "set_clip_loop_count", [&] { return onClip (loopedClip(), "\"loopCount\":3"); }, 1 },
        { "set_clip_length", [&] { return onClip (loopedClip(), "\"lengthBeats\":8"); }, 1 },
        { "set_clip_loop_region", [&] { return onClip (loopedClip(), "\"loopStartBeat\":1,\"loopLengthBeats\":1"); }, 1 },
        { "split_clip", [&] { const int id = loopedClip(); return onClip (id, "\"beat\":" + juce::String (100 * id + 1)); }, 1 },
        { "dissolve_clips", [&] { return onTrack (track, "\"clipIds\":[" + juce::String (loopedClip()) + "]"); }, 1 },
        { "diverge_clip_loop_instance", [&] { return onClip (loopedClip(), "\"repeatIndex\":1"); }, 1 },
        { "diverge_clip_loop_instance_to_editable_projection", [&] { return onClip (loopedClip()); }, 1 },
        { "commit_editable_clip_projection",
          [&]
          {
              const int id = loopedClip();
              // Opens the projection during the preparation, so the step that takes is already
              // counted when the commit runs. The commit itself is then expected to add none.
              const auto open = object ("diverge_clip_loop_instance_to_editable_projection", onClip (id));
              return onClip (id, "\"projectedNoteIds\":" + juce::JSON::toString (open["projectedNoteIds"], true));
          },
          0 },
        { "edit_clip_repeat_note",
          [&]
          {
              const int id = loopedClip();
              return onClip (id, "\"clipNoteId\":" + juce::String (clipById (id)->notes[0].id) + ",\"repeatIndex\":1,\"velocity\":9");
          },
          1 },
        { "clone_timeline_note_for_drag", [&] { return "{\"noteId\":" + juce::String (freeNote (70, 50, 1, track)) + "}"; }, 1 },
        { "get_clips", [&] { return juce::String ("{}"); }, 0 },
        { "get_arranger_items", [&] { return juce::String ("{}"); }, 0 },
    };
    for (const auto& c : cases)
    {
        // The preparation has to come before the depth is read, because creating notes or opening
        // a projection may take steps of its own.
        const auto params = c.prepare();
        const auto before = undoSteps();
        const auto reply = object (c.method, params);
        // A refused command also takes no step, so without this check a failing row could pass
        // where 0 steps are expected.
        EXPECT_FALSE (reply.hasProperty ("error")) << c.method << " " << juce::JSON::toString (reply);
        EXPECT_EQ (undoSteps(), before + c.steps) << c.method;
    }
}

TEST_F (ClipCommands, EveryCommandAnswersARealClient)
{
    const int track = firstTrack();
    freeNote (60, 0.0f, 1.0f, track);
    freeNote (62, 1.0f, 1.0f, track);
    // Created with id 9 before the cut, so that the clips made by the requests continue at 10. At
    // beat 40 it is well clear of the free notes at 0 to 2.
    const auto source = clip (9, 40.0f, 4.0f, 2, 2.0f);
    // The parameters are fixed before the first request, so they rely on the ids that earlier rows
    // will produce, and the order matters. The cut makes clips 10 and 11, and splitting 11 at 1.5
    // makes 12 and 13. Deleting 12 and dissolving 13 follow, and the dissolved notes are what the
    // wrap then finds free on the track. Moving or inserting a row shifts the ids after it.
    const struct
    {
        const char* method;
        juce::String params;
        const char* key; // a key of the success reply
    } requests[] = {
        { "get_arranger_items", "{}", "items" },
        { "get_clips", "{}", "clips" },
        { "cut_midi_to_clips", onTrack (track, "\"beat\":1"), "leftClipId" },
        { "move_clip", onClip (10, "\"startBeat\":8"), "ok" },
        { "rename_clip", onClip (10, "\"name\":\"b\""), "ok" },
        { "set_clip_length", onClip (10, "\"lengthBeats\":2"), "ok" },
        { "set_clip_loop_count", onClip (10, "\"loopCount\":2"), "ok" },
        { "set_clip_loop_region", onClip (10, "\"loopStartBeat\":0,\"loopLengthBeats\":1"), "ok" },
        { "split_clip", onClip (11, "\"beat\":1.5"), "leftClipId" },
        { "delete_clip", "{\"clipId\":12}", "clipId" },
        { "dissolve_clips", onTrack (track, "\"clipIds\":[13]"), "ok" },
        { "wrap_track_midi_in_clip", onTrack (track), "clipId" },
        { "edit_clip_repeat_note", onClip (9, "\"clipNoteId\":" + juce::String (source[0]) + ",\"repeatIndex\":1"), "changed" },
        { "clone_timeline_note_for_drag", "{\"noteId\":" + juce::String (source[1]) + "}", "createdNoteId" },
        { "diverge_clip_loop_instance", onClip (9, "\"repeatIndex\":1"), "divergedClipId" },
        { "diverge_clip_loop_instance_to_editable_projection", onClip (10), "projectedNoteIds" },
        { "commit_editable_clip_projection", onClip (10, "\"projectedNoteIds\":[1]"), "projectedNoteCount" },
    };
    for (const auto& r : requests)
    {
        // Goes over TCP and not through dispatch as the other tests do, so it also covers the way
        // a request and its reply travel. One key of the success reply is enough here, since an
        // error reply would lack it.
        const auto result = overTcp (r.method, r.params);
        EXPECT_TRUE (result.hasProperty (r.key)) << r.method << " " << juce::JSON::toString (result);
    }
}
} // namespace
