// The MIDI clip integrity report through the server's dispatch: one
// hand-built fault per violation list, the filters, and random clip commands
// that must leave the report clean.

#include "SessionCommandFixture.h"

#include "editing/NoteStore.h"
#include "support/NoteBuilders.h"

#include "model/TimelineProjection.h"

#include <functional>
#include <random>

namespace
{
// Drives a session through note, clip and link edits and checks the consistency report the server
// returns for it. Faults are planted by writing straight to the note store and clips under the
// note lock, then marking the link data changed, so that no command can tidy them away first. The
// report is then reduced to the joined names of its non-empty lists, which one string comparison
// checks both for the expected fault and for the absence of others. The seeded and loop edit tests
// go through the commands instead and expect an empty result. State builds up inside a test, so
// the tests that reuse a session either clear it or undo back to the start between cases.
const char* const violationLists[] = { "idCollisions",       "duplicateLinkPairs",       "missingLinkEndpoints",
                                       "scratchNotes",       "staleFreeformSourceNotes", "aliasedClipNotes",
                                       "invalidCrossIterationPatterns", "missingCrossIterationLinks" };

class ClipIntegrity : public commandstest::SessionCommandFixture
{
protected:
    // Params is JSON text; the default empty object asks for the report on the whole project.
    juce::var report (const juce::String& params = "{}") { return object ("get_midi_clip_integrity", params); }

    // Lists that are not empty, joined by commas.
    static juce::String violated (const juce::var& r)
    {
        juce::StringArray names;
        // Names come out in the order of the array, not the order faults were made, so expected
        // strings must follow it. A name the report lacks reads as a void value of size 0 and
        // would pass as empty; the key check in the first test guards against that.
        for (const char* name : violationLists)
            if (r[name].size() > 0)
                names.add (name);
        return names.joinIntoString (",");
    }

    // Changes a stored note in place, bypassing the commands. The lock is held across the lookup,
    // the change and the mark, so nobody who takes it sees a changed note with unmarked link data.
    // The id must name a stored note, because the lookup result is dereferenced unchecked.
    void editNote (int id, const std::function<void (Sonvale::Note&)>& change)
    {
        const auto lock = notes().lockNotes();
        change (*notes().findNoteForEdit (id));
        notes().markNoteLinkDataChanged (true);
    }

    // Searches the clips of all tracks and returns a reference into the track's own list, so use
    // it before clips are added or removed. An unknown id throws, which ends the test as a failure
    // instead of editing nothing.
    Sonvale::Clip& clipForEdit (int id)
    {
        for (auto& t : tracks())
            for (auto& c : t.clips)
                if (c.id == id)
                    return c;
        throw std::runtime_error ("no clip");
    }

    // Stores a link pattern on the clip without making the links it calls for. The ids are those
    // of stored clip notes, prev in the earlier pass and next in the later one. Until something
    // regenerates the clip's links, the report sees a pattern whose link is missing, which several
    // tests rely on.
    void addPattern (int clipId, int prev, int next)
    {
        const auto lock = notes().lockNotes();
        clipForEdit (clipId).crossLinks.push_back ({ prev, next, 3, 2, 0 });
        notes().markNoteLinkDataChanged (true);
    }
};

TEST_F (ClipIntegrity, AnEmptyProjectIsConsistent)
{
    const auto r = report();
    EXPECT_EQ ((int) r["freeformNoteCount"], 0);
    EXPECT_EQ ((int) r["timelineNoteCount"], 0);
    EXPECT_EQ ((int) r["linkCount"], 0);
    EXPECT_EQ (r["clips"].size(), 0);
    EXPECT_EQ (violated (r), "");
    EXPECT_TRUE ((bool) r["ok"]);
    const auto keys = [] (const juce::var& o)
    {
        juce::StringArray names;
        for (const auto& p : o.getDynamicObject()->getProperties())
            names.add (p.name.toString());
        return names.joinIntoString (",");
    };
    // Properties keep the order they were added in, so this pins the order of the fields as well
    // as their names.
    EXPECT_EQ (keys (r), "freeformNoteCount,timelineNoteCount,linkCount,clips,idCollisions,duplicateLinkPairs,"
                         "missingLinkEndpoints,scratchNotes,staleFreeformSourceNotes,aliasedClipNotes,"
                         "invalidCrossIterationPatterns,missingCrossIterationLinks,ok");

    // Four beats in two passes of two beats, so that the comparison with the TCP reply covers a
    // report with a clip in it.
    clip (1, 0.0f, 4.0f, 2, 2.0f);
    const auto local = report();
    EXPECT_EQ (local["clips"].size(), 1);
    // Compares the JSON text, so a difference in field order or number format fails too.
    EXPECT_EQ (juce::JSON::toString (overTcp ("get_midi_clip_integrity")), juce::JSON::toString (local)) << "a real client";
}

TEST_F (ClipIntegrity, EachHandBuiltFaultLandsInItsOwnList)
{
    // Build plants one fault in a cleared session, and check looks at the single entry the named
    // list must then hold. An ASSERT inside either lambda leaves just that lambda, so the loop
    // still goes on to the next statement.
    struct Case
    {
        const char* list;
        std::function<void()> build;
        std::function<void (const juce::var& entry)> check;
    };
    const Case cases[] = {
        { "idCollisions",
          [&]
          {
              const int free = freeNote (60, 10.0f, 1.0f, firstTrack());
              clip (1, 0.0f, 2.0f, 1, 0.0f, { 62 });
              const auto lock = notes().lockNotes();
              auto& cn = clipForEdit (1).notes.edit()[0];
              // Gives the clip's note the id of the free note, so one id turns up in two contexts,
              // giving a count of 2.
              cn.id = free;
          },
          [] (const juce::var& e)
          {
              EXPECT_EQ ((int) e["count"], 2);
              EXPECT_EQ (e["contexts"].size(), 2);
          } },
        { "duplicateLinkPairs",
          [&]
          {
              const int a = freeNote (60, 0.0f, 1.0f, firstTrack()), b = freeNote (67, 1.0f, 1.0f, firstTrack());
              // The same pair with the same numbers is linked twice. The two links are reported as
              // one entry that carries both link ids, not as two entries.
              zibrotest::addLink (*processor, b, a, 3, 2);
              zibrotest::addLink (*processor, b, a, 3, 2);
          },
          [] (const juce::var& e)
          {
              EXPECT_EQ ((int) e["count"], 2);
              EXPECT_EQ (e["linkIds"].size(), 2);
          } },
        { "missingLinkEndpoints",
          [&] { zibrotest::addLink (*processor, freeNote (60, 0.0f, 1.0f, firstTrack()), 99999, 3, 2); },
          [] (const juce::var& e)
          {
              EXPECT_FALSE ((bool) e["slaveMissing"]);
              EXPECT_TRUE ((bool) e["masterMissing"]);
          } },
        { "scratchNotes",
          [&] { editNote (freeNote (60, 0.0f, 1.0f, firstTrack()), [] (Sonvale::Note& n) { n.clipProjectionScratch = true; }); },
          [] (const juce::var& e) { EXPECT_EQ ((int) e["fromClipId"], -1); } },
        { "staleFreeformSourceNotes",
          [&] { editNote (freeNote (60, 0.0f, 1.0f, firstTrack()), [] (Sonvale::Note& n) { n.sourceNoteId = 3; }); },
          [] (const juce::var& e) { EXPECT_EQ ((int) e["sourceNoteId"], 3); } },
        { "aliasedClipNotes",
          [&]
          {
              const auto ids = clip (1, 0.0f, 2.0f);
              const auto lock = notes().lockNotes();
              // Points the clip's second stored note at its first as source, so both stand for the
              // same note.
              clipForEdit (1).notes.edit()[1].sourceNoteId = ids[0];
          },
          [] (const juce::var& e) { EXPECT_EQ ((int) e["clipId"], 1); } },
        { "invalidCrossIterationPatterns",
          [&]
          {
              const auto ids = clip (1, 0.0f, 4.0f, 2, 2.0f);
              // No note has id 99999, so the earlier side of the pattern is missing while the
              // later side is found.
              addPattern (1, 99999, ids[1]);
          },
          [] (const juce::var& e)
          {
              EXPECT_TRUE ((bool) e["prevMissing"]);
              EXPECT_FALSE ((bool) e["nextMissing"]);
          } },
        { "missingCrossIterationLinks",
          [&]
          {
              const auto ids = clip (1, 0.0f, 4.0f, 2, 2.0f);
              // Both notes exist, so the pattern is valid, but nothing has made its link from pass
              // 0 to pass 1.
              addPattern (1, ids[0], ids[1]);
          },
          [] (const juce::var& e)
          {
              EXPECT_EQ ((int) e["prevRepeatIndex"], 0);
              EXPECT_EQ ((int) e["nextRepeatIndex"], 1);
          } },
        // A boundary link the regeneration refused because it would close a
        // cycle through a free note: a (pass 0) -> free -> b (pass 1).
        { "missingCrossIterationLinks",
          [&]
          {
              const auto ids = clip (1, 0.0f, 4.0f, 2, 2.0f);
              const int free = freeNote (50, 20.0f, 1.0f, firstTrack());
              // A note's copy in pass 0 has the id of the stored note, while later passes use
              // projected ids. The first link makes a the slave of the free note, the second makes
              // the free note the slave of b's copy in pass 1. The pattern wants b's copy as slave
              // of a, which would close the ring.
              zibrotest::addLink (*processor, ids[0], free, 3, 2);
              zibrotest::addLink (*processor, free, Sonvale::projectedClipNoteId (1, ids[1], 1), 3, 2);
              addPattern (1, ids[0], ids[1]);
              // The clip already has two passes, so the count stays the same; the command is sent
              // to make the links be regenerated with the pattern in place.
              ASSERT_TRUE ((bool) object ("set_clip_loop_count", "{\"trackId\":0,\"clipId\":1,\"loopCount\":2}")["ok"]);
          },
          [&] (const juce::var& e)
          {
              const auto c = clipById (1);
              ASSERT_TRUE (c.has_value());
              // The entry names the link that should exist by timeline ids: the projected id for
              // pass 1 as slave, the stored id for pass 0 as master.
              EXPECT_EQ ((int) e["expectedSlaveNoteId"], Sonvale::projectedClipNoteId (1, c->notes[1].id, 1));
              EXPECT_EQ ((int) e["expectedMasterNoteId"], c->notes[0].id);
          } },
    };
    // The commands below name track 0 in their JSON text, so the first track must have that id.
    ASSERT_EQ (firstTrack(), 0);
    for (const auto& c : cases)
    {
        // Cases reuse clip id 1 and expect just their own fault, so the previous one is wiped
        // first. Clips are cleared on the first track alone; a case that puts clips on another
        // track would leak into the next.
        notes().clearAllNotes();
        tracks().front().clips.clear();
        notes().markNoteLinkDataChanged (true);
        c.build();
        const auto r = report();
        EXPECT_FALSE ((bool) r["ok"]) << c.list;
        // Equality with a single name also proves that the other lists stayed empty.
        EXPECT_EQ (violated (r), c.list);
        ASSERT_EQ (r[c.list].size(), 1) << c.list << juce::JSON::toString (r);
        c.check (r[c.list][0]);
    }
}

TEST_F (ClipIntegrity, FiltersNarrowTheClipChecksButNotTheProjectWideOnes)
{
    const int second = processor->getTrackSettings().addTrack (false);
    // A track id is not its position in the list, so it is turned into an index. The reference is
    // taken after the track is added, since adding may move the list.
    auto& other = tracks()[(std::size_t) processor->getTrackSettings().trackIndexForId (second)];
    // Clip 1 on the first track; clip 2 on the other holds a note beyond its
    // passes (stored, never on the timeline) that a link names.
    const auto first = clip (1, 0.0f, 4.0f, 2, 2.0f);
    std::vector<int> hidden;
    // The clip is one beat long and plays one pass, so hidden[1] is the stored note that never
    // sounds.
    clipOn (other, 2, 0.0f, 1.0f, 1, 0.0f, { 60, 62 }, &hidden);
    zibrotest::addLink (*processor, hidden[1], first[0], 3, 2);
    addPattern (1, first[0], first[1]);
    editNote (freeNote (70, 30.0f, 1.0f, second), [] (Sonvale::Note& n) { n.clipProjectionScratch = true; });
    const int twin = freeNote (72, 40.0f, 1.0f, second);
    // Two equal links from a free note on the second track. Duplicates are looked for
    // project-wide, so they appear in all three reports below, whatever the filter.
    zibrotest::addLink (*processor, twin, first[1], 5, 4);
    zibrotest::addLink (*processor, twin, first[1], 5, 4);

    const auto whole = report();
    // The hidden note is not a missing endpoint here, because clip 2 is examined and its stored
    // notes count as existing.
    EXPECT_EQ (violated (whole), "duplicateLinkPairs,scratchNotes,missingCrossIterationLinks");
    EXPECT_EQ (whole["clips"].size(), 2);

    const auto firstOnly = report ("{\"trackId\":0}");
    EXPECT_EQ (violated (firstOnly), "duplicateLinkPairs,missingLinkEndpoints,missingCrossIterationLinks")
        << "the other track's scratch note is not examined; its clip's stored note no longer counts";
    EXPECT_EQ (firstOnly["clips"].size(), 1);
    EXPECT_EQ ((int) firstOnly["missingLinkEndpoints"][0]["slaveNoteId"], hidden[1]);
    // Both free notes, 70 and 72, are on the second track, yet the filter for track 0 leaves the
    // count at 2.
    EXPECT_EQ ((int) firstOnly["freeformNoteCount"], 2) << "counts cover the whole project";

    const auto otherClip = report ("{\"clipId\":2}");
    // The clip filter skips the pattern of clip 1 but still examines free notes, so the scratch
    // note shows. The link from the hidden note has both ends: clip 2 stores one, and the other is
    // on the timeline.
    EXPECT_EQ (violated (otherClip), "duplicateLinkPairs,scratchNotes");
    ASSERT_EQ (otherClip["clips"].size(), 1);
    EXPECT_EQ ((int) otherClip["clips"][0]["clipId"], 2);
    EXPECT_EQ (otherClip["clips"][0]["passes"].size(), 1);
}

// Random clip commands never leave the report with a violation.
class RandomClipCommands : public ClipIntegrity, public ::testing::WithParamInterface<int>
{
};

TEST_P (RandomClipCommands, KeepTheReportClean)
{
    // The parameter seeds the generator, so a failing run can be repeated by its seed. The float
    // distribution is left to the standard library, so another library may give other steps for
    // the same seed.
    std::mt19937 random ((unsigned) GetParam());
    // Gives 0 to n - 1. An n of 0 is raised to 1, so the remainder never divides by zero and the
    // result is 0.
    const auto pick = [&] (int n) { return (int) (random() % (unsigned) std::max (n, 1)); };
    const auto beat = [&] (float most) { return juce::String (std::uniform_real_distribution<float> (0.0f, most) (random), 3); };
    ASSERT_EQ (firstTrack(), 0);
    const juce::String track ("\"trackId\":0");

    for (int step = 0; step < 300; ++step)
    {
        // A snapshot from before this step's command, so picks are made from the clips as they
        // stood at its start.
        std::vector<Sonvale::Clip> clips (tracks().front().clips.begin(), tracks().front().clips.end());

        const auto timeline = notes().getTimelineNotes();
        // Commands name clip notes by stored id. A copy that carries a source id gives that one,
        // and a note without a source gives its own.
        const auto sourceOf = [] (const Sonvale::Note& n) { return n.sourceNoteId >= 0 ? n.sourceNoteId : n.id; };
        // A random clip copy on the timeline that passes the filter, or null.
        const auto pickCopy = [&] (const std::function<bool (const Sonvale::Note&)>& wanted) -> const Sonvale::Note*
        {
            std::vector<const Sonvale::Note*> found;
            for (const auto& n : timeline)
                if (n.fromClipId >= 0 && wanted (n))
                    found.push_back (&n);
            return found.empty() ? nullptr : found[(std::size_t) pick ((int) found.size())];
        };
        // Without clips the id falls back to 0. Commands may well be refused here; the loop checks
        // the report, not their replies.
        const juce::String clipId = clips.empty() ? "0" : juce::String (clips[(std::size_t) pick ((int) clips.size())].id);
        // Left without its closing brace, so that each case can add its own fields and close the
        // object.
        const auto onClip = "{" + track + ",\"clipId\":" + clipId;
        juce::String method, params;
        // Draws 0 to 11, with 11 falling to the default. Adding notes and loop edits hold two
        // numbers each, so they come up twice as often as the others.
        switch (pick (12))
        {
            case 0:
            case 1:
                method = "create_note";
                params = "{\"midiNote\":" + juce::String (48 + pick (24)) + ",\"startBeat\":" + beat (16.0f)
                         + ",\"lengthBeats\":" + beat (3.0f) + "," + track + "}";
                break;
            case 2: method = "wrap_track_midi_in_clip"; params = "{" + track + "}"; break;
            case 3: method = "cut_midi_to_clips"; params = "{" + track + ",\"beat\":" + beat (16.0f) + "}"; break;
            case 4:
            case 5:
            {
                // Loop edits, mostly on clips with link patterns: the links
                // of the passes they drop go with them.
                std::vector<int> linked;
                for (const auto& c : clips)
                    if (! c.crossLinks.empty())
                        linked.push_back (c.id);
                // With linked clips present, three draws in four take one of them; the fourth uses
                // the clip picked above, linked or not.
                const auto onEdited = linked.empty() || pick (4) == 0
                                          ? onClip
                                          : "{" + track + ",\"clipId\":" + juce::String (linked[(std::size_t) pick ((int) linked.size())]);
                const int kind = pick (3);
                method = kind == 0 ? "set_clip_loop_count" : kind == 1 ? "set_clip_loop_region" : "set_clip_length";
                // The ranges include awkward values on purpose of coverage: a loop count from 0 to
                // 4, and lengths that can round to 0.000.
                params = kind == 0   ? onEdited + ",\"loopCount\":" + juce::String (pick (5)) + "}"
                         : kind == 1 ? onEdited + ",\"loopStartBeat\":" + beat (2.0f) + ",\"loopLengthBeats\":" + beat (3.0f) + "}"
                                     : onEdited + ",\"lengthBeats\":" + beat (12.0f) + "}";
                break;
            }
            case 6: method = "split_clip"; params = onClip + ",\"beat\":" + beat (20.0f) + "}"; break;
            case 7: method = "diverge_clip_loop_instance"; params = onClip + ",\"repeatIndex\":" + juce::String (pick (4)) + "}"; break;
            case 8:
            {
                // A clip note in a pass that plays it.
                method = "edit_clip_repeat_note";
                const auto* copy = pickCopy ([] (const Sonvale::Note&) { return true; });
                // With no clip copy on the timeline the command goes out with no note named, and
                // the report must survive that as well.
                params = copy == nullptr ? onClip + "}"
                                         : "{" + track + ",\"clipId\":" + juce::String (copy->fromClipId) + ",\"clipNoteId\":"
                                               + juce::String (sourceOf (*copy)) + ",\"repeatIndex\":"
                                               + juce::String (copy->fromClipRepeatIndex) + ",\"midiNote\":"
                                               + juce::String (50 + pick (20)) + "}";
                break;
            }
            case 9:
            {
                // A boundary link from a note of one pass to one of the next:
                // links always point to the earlier pass, so they never close a cycle.
                method = "create_clip_repeat_link";
                const auto* master = pickCopy ([] (const Sonvale::Note&) { return true; });
                // The slave must come from the same clip, one pass after the master. A pass index
                // below 0 counts as pass 0, so a master at -1 needs a slave at 1, and a master at
                // 1 needs one at 2.
                const auto* slave = master == nullptr ? nullptr
                                                      : pickCopy ([&] (const Sonvale::Note& n)
                                                                  { return n.fromClipId == master->fromClipId
                                                                           && n.fromClipRepeatIndex == std::max (master->fromClipRepeatIndex, 0) + 1; });
                // Nothing has been changed in this step, so there is no new state to report on.
                if (slave == nullptr)
                    continue;
                params = "{" + track + ",\"clipId\":" + juce::String (master->fromClipId) + ",\"slaveClipNoteId\":"
                         + juce::String (sourceOf (*slave)) + ",\"masterClipNoteId\":" + juce::String (sourceOf (*master))
                         + ",\"slaveRepeatIndex\":" + juce::String (slave->fromClipRepeatIndex) + ",\"masterRepeatIndex\":"
                         + juce::String (std::max (master->fromClipRepeatIndex, 0)) + ",\"slaveHarmonic\":3,\"masterHarmonic\":2}";
                break;
            }
            case 10:
                method = pick (2) == 0 ? "dissolve_clips" : "delete_clip";
                // Carries both the single id and a list holding it, so the same text serves either
                // command.
                params = onClip + ",\"clipIds\":[" + clipId + "]}";
                break;
            default:
            {
                method = "diverge_clip_loop_instance_to_editable_projection";
                // Takes two commands: this one opens a pass as editable notes, and the commit
                // below is sent by the shared call after the switch, using the clip id and note
                // ids from this reply.
                const auto opened = object (method.toRawUTF8(), onClip + ",\"repeatIndex\":" + juce::String (pick (3)) + "}");
                if (! opened.hasProperty ("ok"))
                    continue;
                method = "commit_editable_clip_projection";
                // Copies the array, so the reply stays whole. Half the time the first id is
                // dropped to commit fewer notes than were opened, but a list of one is kept, so
                // this never empties it.
                auto listed = *opened["projectedNoteIds"].getArray();
                if (listed.size() > 1 && pick (2) == 0)
                    listed.remove (0);
                params = "{" + track + ",\"clipId\":" + opened["divergedClipId"].toString()
                         + ",\"projectedNoteIds\":" + juce::JSON::toString (juce::var (listed), true) + "}";
                break;
            }
        }
        run (method.toRawUTF8(), params);
        const auto r = report();
        // Stops at the first violation, since later steps would build on a broken session; the
        // message gives the step and the command that caused it.
        ASSERT_TRUE ((bool) r["ok"]) << "step " << step << ": " << method << " " << params << "\n"
                                     << violated (r) << "\n"
                                     << juce::JSON::toString (r, true);
    }
}
// Loop edits that drop a clip's last pass take the links into its copies
// along, the boundary link and a plain one alike; one undo step brings them
// back. A loop region edit takes that step only because it drops links.
TEST_F (ClipIntegrity, LoopEditsThatDropPassesLeaveNoDanglingBoundaryLinks)
{
    const auto ids = clip (1, 0.0f, 6.0f, 3, 2.0f); // passes 0..2, 2..4, 4..6
    // Linking pass 1 to pass 2 stores a pattern that applies at each boundary, so a link from pass
    // 0 to pass 1 appears as well.
    ASSERT_TRUE ((bool) object ("create_clip_repeat_link",
                                "{\"trackId\":0,\"clipId\":1,\"slaveClipNoteId\":" + juce::String (ids[1]) + ",\"masterClipNoteId\":"
                                    + juce::String (ids[0]) + ",\"slaveRepeatIndex\":2,\"masterRepeatIndex\":1}")["ok"]);
    const int free = freeNote (67, 20.0f, 1.0f, firstTrack());
    // Ties a free note to the copy in the last pass, a link that belongs to no pattern but must
    // vanish with that pass.
    zibrotest::addLink (*processor, free, Sonvale::projectedClipNoteId (1, ids[0], 2), 3, 2);
    const auto full = report();
    ASSERT_TRUE ((bool) full["ok"]) << violated (full);
    const int links = (int) full["linkCount"];
    ASSERT_EQ (links, 3); // pass 0 to 1 and 1 to 2 by the pattern, the free note's

    struct Case
    {
        const char* method;
        const char* params;
        int linksLeft;
    };
    // One pass has no boundary, so no links are left. Four beats keep passes 0..2 and 2..4, and
    // three-beat passes over six beats give 0..3 and 3..6; both have one boundary and so one
    // pattern link. The free note's link needs pass 2 and is lost in all three.
    const Case cases[] = {
        { "set_clip_loop_count", "\"loopCount\":1", 0 },
        { "set_clip_length", "\"lengthBeats\":4", 1 },
        { "set_clip_loop_region", "\"loopStartBeat\":0,\"loopLengthBeats\":3", 1 },
    };
    for (const auto& c : cases)
    {
        const auto steps = undoSteps();
        ASSERT_TRUE ((bool) object (c.method, "{\"trackId\":0,\"clipId\":1," + juce::String (c.params) + "}")["ok"]) << c.method;
        // Exactly one new step, so the single undo below must bring back the clip and its links
        // together.
        EXPECT_EQ (undoSteps(), steps + 1) << c.method;
        const auto r = report();
        EXPECT_TRUE ((bool) r["ok"]) << c.method << "\n" << violated (r);
        EXPECT_EQ ((int) r["linkCount"], c.linksLeft) << c.method;

        // The reply is raw JSON, hence the quotes inside the string. The undo also resets the
        // session for the next case, which expects the three links again.
        ASSERT_EQ (run ("undo"), "\"ok\"") << c.method;
        const auto back = report();
        EXPECT_TRUE ((bool) back["ok"]) << c.method << " undone\n" << violated (back);
        EXPECT_EQ ((int) back["linkCount"], links) << c.method << " undone";
        EXPECT_EQ (clipById (1)->lengthBeats, 6.0f) << c.method << " undone";
    }
}

// Each seed becomes a test of its own, starting from a fresh fixture.
INSTANTIATE_TEST_SUITE_P (Seeds, RandomClipCommands, ::testing::Values (1234, 7, 99, 2024, 31337));
} // namespace
