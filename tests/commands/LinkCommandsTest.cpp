// The harmonic link and harmonic-note commands through the server's dispatch
// on a real processor: the target pitch and its clamp, the stored ratio,
// refusals, cycles and ratio limits.

#include "commands/CommandServer.h"
#include "processor/NotesAndLinks.h"
#include "processor/ProcessorFacets.h"
#include "processor/TrackSettings.h"
#include "support/UndoDepth.h"
#include "support/EditingFixtures.h"
#include "support/HostParameters.h"
#include "support/ScopedTempHome.h"

#include <gtest/gtest.h>

namespace
{
// Sends link and harmonic-note commands to a real processor and compares each reply with the
// notes, links and undo depth the processor then holds. The tests first create plain notes,
// because the other commands refer to notes by id. They read the undo depth before and after a
// command to tell whether it took a snapshot, which differs between commands even when they
// refuse.
class LinkCommands : public ::testing::Test
{
protected:
    juce::String run (const char* method, const juce::String& json = "{}")
    {
        return server.dispatch (method, juce::JSON::parse (json));
    }
    juce::var object (const char* method, const juce::String& json = "{}") { return juce::JSON::parse (run (method, json)); }

    // Returns the new note's id for later requests. The start beat is given where a test needs
    // notes at different times.
    int create (int midiNote, float start = 0.0f)
    {
        return (int) object ("create_note",
                             "{\"midiNote\":" + juce::String (midiNote) + ",\"startBeat\":" + juce::String (start) + "}")["noteId"];
    }

    // Sends all the ratio terms and puts the new note at beat 4, apart from the masters, which
    // start at beat 0.
    juce::var harmonic (int master, int slaveHarmonic, int masterHarmonic, int octave)
    {
        return object ("create_harmonic_note", "{\"masterNoteId\":" + juce::String (master) + ",\"slaveHarmonic\":"
                                                   + juce::String (slaveHarmonic) + ",\"masterHarmonic\":"
                                                   + juce::String (masterHarmonic) + ",\"octave\":" + juce::String (octave)
                                                   + ",\"startBeat\":4}");
    }

    // Hands back a copy, so the result stays valid when a later command changes the list, and is
    // empty when no link has the id.
    std::optional<Sonvale::HarmonicLink> link (int linkId)
    {
        for (const auto& l : processor->getNotesAndLinks().getLinks())
            if (l.id == linkId)
                return l;
        return std::nullopt;
    }

    std::size_t undoSteps() const { return zibrotest::undoDepth (*processor); }

    // Declared in the order of need: the home before the processor that runs in it, and the
    // processor before the server that points to it. Destruction goes the other way round.
    zibrotest::ScopedTempHome home;
    std::unique_ptr<ProcessorFacets> processor = createProcessor (ProcessorFlavour::standaloneProgram());
    CommandServer server { "ZibroCommandServer", 0, processor.get() };
};

TEST_F (LinkCommands, HarmonicNoteTakesTheNearestKeyAndTheExactRatio)
{
    // The expected frequency is the master's, times slaveHarmonic / masterHarmonic, times two to
    // the octave. For key 69 at 440 Hz, 3/2 gives 660 Hz, whose nearest key is 76. From key 0, 1/4
    // and two octaves down divide by 16, and the key stays at 0 instead of going negative. Octave
    // 2000 overflows to infinity and the key stops at 127.
    struct Case
    {
        int masterKey, slaveHarmonic, masterHarmonic, octave;
        double frequency;
        int key;
    } cases[] = {
        { 69, 3, 2, 0, 660.0, 76 },
        { 69, 1, 1, -1, 220.0, 57 },
        { 0, 1, 4, -2, 8.1757989 / 16.0, 0 },
        { 69, 4, 2, 0, 880.0, 81 }, // unreduced pairs stay
        { 69, 1, 1, 2000, std::numeric_limits<double>::infinity(), 127 },
    };
    for (const auto& c : cases)
    {
        const int master = create (c.masterKey);
        // Taken after the master note is made, so the one step expected below belongs to the
        // harmonic note alone.
        const auto before = undoSteps();
        const auto reply = harmonic (master, c.slaveHarmonic, c.masterHarmonic, c.octave);
        ASSERT_TRUE (reply.isObject()) << c.masterKey << " " << c.octave;
        EXPECT_EQ (undoSteps(), before + 1);
        EXPECT_EQ ((int) reply["midiNote"], c.key) << c.octave;
        EXPECT_EQ (reply["ratio"].toString(), juce::String (c.slaveHarmonic) + "/" + juce::String (c.masterHarmonic));
        // An infinite frequency has no usable difference to measure, so for that row the key and
        // the link are what is checked.
        if (std::isfinite (c.frequency))
        {
            // The tolerance is relative, about 0.066 Hz at 660 Hz, so that it also means something
            // for the very low row.
            EXPECT_NEAR ((double) reply["frequency"], c.frequency, c.frequency * 1e-4) << c.octave;
        }
        // The link is found through the id in the reply, which ties the reply to what was really
        // stored. The octave is kept as given, even 2000, although the key was clamped.
        const auto made = link ((int) reply["linkId"]);
        ASSERT_TRUE (made.has_value()) << c.octave;
        EXPECT_EQ (made->slaveNoteId, (int) reply["noteId"]);
        EXPECT_EQ (made->masterNoteId, master);
        EXPECT_EQ (made->slaveHarmonic, c.slaveHarmonic);
        EXPECT_EQ (made->masterHarmonic, c.masterHarmonic);
        EXPECT_EQ (made->octaveTranspose, c.octave);
    }
}

TEST_F (LinkCommands, HarmonicNoteRefusalsComeBeforeTheSnapshot)
{
    const int master = create (69);
    // The first row is wrong in two ways, and its reply shows that the master id is checked before
    // the harmonics. The last row passes the check for positive numbers but is too large for a
    // ratio term.
    struct Case
    {
        juce::String params;
        const char* reply;
    } cases[] = {
        { "{\"masterNoteId\":99999,\"slaveHarmonic\":0}", "\"error: masterNoteId not found\"" },
        { "{\"masterNoteId\":" + juce::String (master) + ",\"slaveHarmonic\":0}", "\"error: harmonics must be > 0\"" },
        { "{\"masterNoteId\":" + juce::String (master) + ",\"masterHarmonic\":-2}", "\"error: harmonics must be > 0\"" },
        { "{\"masterNoteId\":" + juce::String (master) + ",\"slaveHarmonic\":40000}", "\"error: invalid ratio\"" },
    };
    for (const auto& c : cases)
    {
        const auto before = undoSteps();
        const auto notesBefore = processor->getNotesAndLinks().getNotes().size();
        EXPECT_EQ (run ("create_harmonic_note", c.params), c.reply) << c.params;
        // A refusal must leave neither an undo step nor a stray note behind.
        EXPECT_EQ (undoSteps(), before) << c.params;
        EXPECT_EQ (processor->getNotesAndLinks().getNotes().size(), notesBefore);
    }
}

TEST_F (LinkCommands, HarmonicNotesBatchMarksSkippedEntriesNull)
{
    const int master = create (69);
    // One entry that works, one with an unknown master and one with a term that is too large.
    const auto reply = object ("create_harmonic_notes", "{\"notes\":[{\"masterNoteId\":" + juce::String (master)
                                                            + ",\"slaveHarmonic\":3,\"masterHarmonic\":2},{\"masterNoteId\":-1},"
                                                              "{\"masterNoteId\":"
                                                            + juce::String (master) + ",\"slaveHarmonic\":40000}]}");
    ASSERT_TRUE (reply["notes"].isArray());
    // The count covers the entries asked for, not the notes made: it is 3 with one note created.
    // The skipped ones hold their place as null, so a client can match results to requests by
    // position.
    EXPECT_EQ ((int) reply["count"], 3);
    EXPECT_EQ ((int) reply["notes"][0]["midiNote"], 76);
    EXPECT_TRUE (reply["notes"][1].isVoid());
    EXPECT_TRUE (reply["notes"][2].isVoid());
    EXPECT_EQ (run ("create_harmonic_notes", "{\"notes\":{}}"), "\"error: 'notes' must be an array\"");
}

TEST_F (LinkCommands, TwelveTetOnlyAddsTheNoteUnlinked)
{
    const int master = create (69);
    // Switched on after the master exists and before the harmonic note is made, since it is the
    // latter it has to affect.
    zibrotest::setNormalisedParameter (*processor, "twelvetETOnly", 1.0f);
    const auto reply = harmonic (master, 3, 2, 0);
    // -1 says that no link was made. The note still lands on key 76, the same as with a link.
    EXPECT_EQ ((int) reply["linkId"], -1);
    EXPECT_EQ ((int) reply["midiNote"], 76);
    EXPECT_TRUE (processor->getNotesAndLinks().findNoteById ((int) reply["noteId"]) != nullptr);
}

TEST_F (LinkCommands, CreateLinkRefusesCyclesAndMissingIds)
{
    // Three notes to be chained, with b following a and c following b.
    const int a = create (60), b = create (64, 1.0f), c = create (67, 2.0f);
    auto linkText = [] (int slave, int master)
    { return "{\"slaveNoteId\":" + juce::String (slave) + ",\"masterNoteId\":" + juce::String (master) + "}"; };
    ASSERT_EQ (run ("create_link", linkText (b, a)), "\"ok\"");
    ASSERT_EQ (run ("create_link", linkText (c, b)), "\"ok\"");
    // Taken after the two good links, so the refusals below must add nothing to it.
    const auto before = undoSteps();
    // The first row links a note to itself. The second would make a follow c, and since c follows
    // b and b follows a, the chain would close. The last two each lack one of the ids.
    struct Case
    {
        juce::String params;
        const char* reply;
    } cases[] = {
        { linkText (a, a), "\"error: would create circular dependency\"" },
        { linkText (a, c), "\"error: would create circular dependency\"" },
        { "{\"slaveNoteId\":1}", "\"error: slaveNoteId and masterNoteId required\"" },
        { "{\"masterNoteId\":1}", "\"error: slaveNoteId and masterNoteId required\"" },
    };
    for (const auto& k : cases)
        EXPECT_EQ (run ("create_link", k.params), k.reply) << k.params;
    EXPECT_EQ (undoSteps(), before);
    // The two links of the chain are still there, and no refused one was added.
    EXPECT_EQ (processor->getNotesAndLinks().getLinks().size(), 2u);

    const auto links = object ("get_links");
    ASSERT_EQ (links.size(), 2);
    // The links are listed in the order they were made, so the first is the one from b to a.
    EXPECT_EQ ((int) links[0]["slaveNoteId"], b);
    EXPECT_EQ ((int) links[0]["masterNoteId"], a);
    EXPECT_TRUE (links[0]["ratio"].toString().contains ("/"));

    EXPECT_EQ (run ("delete_link", "{}"), "\"error: linkId required\"");
    // The id comes from the list reply, as a client would get it.
    EXPECT_EQ (run ("delete_link", "{\"linkId\":" + links[0]["id"].toString() + "}"), "\"ok\"");
    EXPECT_EQ (processor->getNotesAndLinks().getLinks().size(), 1u);
}

TEST_F (LinkCommands, SetLinkRatioReducesAndRefusesTermsBeyondTheLimit)
{
    const int master = create (69);
    const int linkId = (int) harmonic (master, 3, 2, 0)["linkId"];
    const auto id = juce::String (linkId);
    // The limit applies to the reduced ratio. 65534:2 becomes 32767:1 and is taken although 65534
    // is larger than the limit, while 65536:2 becomes 32768:1 and is refused. The stored pair
    // shows that a refusal leaves the 3:2 from before.
    struct Case
    {
        int slave, master;
        const char* reply;
        int storedSlave, storedMaster;
    } cases[] = {
        { 6, 4, "\"ok\"", 3, 2 },
        { 65536, 2, "\"error: invalid ratio\"", 3, 2 },
        { 0, 3, "\"error: invalid ratio\"", 3, 2 },
        { 65534, 2, "\"ok\"", 32767, 1 },
    };
    for (const auto& c : cases)
    {
        // Read again for each row, because here even a refused ratio adds a step, unlike in
        // create_harmonic_note.
        const auto before = undoSteps();
        EXPECT_EQ (run ("set_link_ratio", "{\"linkId\":" + id + ",\"slaveHarmonic\":" + juce::String (c.slave)
                                              + ",\"masterHarmonic\":" + juce::String (c.master) + "}"),
                   c.reply)
            << c.slave << ":" << c.master;
        EXPECT_EQ (undoSteps(), before + 1) << "a refused ratio still took its step";
        EXPECT_EQ (link (linkId)->slaveHarmonic, c.storedSlave);
        EXPECT_EQ (link (linkId)->masterHarmonic, c.storedMaster);
    }
    // Requests that lack a term or an id, or name no existing link, are turned away earlier,
    // before a step is taken.
    const auto before = undoSteps();
    EXPECT_EQ (run ("set_link_ratio", "{\"linkId\":" + id + "}"), "\"error: slaveHarmonic or masterHarmonic required\"");
    EXPECT_EQ (run ("set_link_ratio", "{\"linkId\":9999,\"slaveHarmonic\":2}"), "\"error: link not found\"");
    EXPECT_EQ (run ("set_link_ratio", "{\"slaveHarmonic\":2}"), "\"error: linkId required\"");
    EXPECT_EQ (undoSteps(), before);
}
TEST_F (LinkCommands, ClipRepeatLinkTiesTwoPassesOrRefusesAPassBeyondTheClip)
{
    auto& track = processor->getTrackSettings().getTracksForEdit()[0];
    std::vector<int> ids;
    // The ids of the two clip notes come back in the list, and the requests below are built from
    // them. The clip id 7 is the one they name.
    editingtest::addMidiClip (processor->getNotesAndLinks(), track, 7, 0.0f, 6.0f, 3, 2.0f, { 60, 64 }, &ids);
    // The second note is the slave and the first is the master. The extra text goes in just before
    // the closing brace, so it must be empty or begin with a comma.
    auto request = [&] (int slaveRepeat, int masterRepeat, const juce::String& extra)
    {
        return object ("create_clip_repeat_link", "{\"trackId\":" + juce::String (track.id) + ",\"clipId\":7,\"slaveClipNoteId\":"
                                                      + juce::String (ids[1]) + ",\"masterClipNoteId\":" + juce::String (ids[0])
                                                      + ",\"slaveRepeatIndex\":" + juce::String (slaveRepeat)
                                                      + ",\"masterRepeatIndex\":" + juce::String (masterRepeat) + extra + "}");
    };
    // Pass 0 exists for the slave, so it is the master's pass 5 that lies beyond the clip.
    EXPECT_EQ (request (0, 5, "")["error"].toString(),
               juce::String ("requested clip repeat note is not visible in the current loop pass model"));
    EXPECT_EQ (object ("create_clip_repeat_link", "{\"clipId\":7}")["error"].toString(),
               juce::String ("trackId, clipId, slaveClipNoteId and masterClipNoteId required"));
    // Both note ids are present, so this request gets past the check for missing values and fails
    // at the lookup of clip 8.
    EXPECT_EQ (object ("create_clip_repeat_link", "{\"clipId\":8,\"slaveClipNoteId\":1,\"masterClipNoteId\":2}")["error"].toString(),
               juce::String ("midi clip not found"));

    // Read after the refusals, so the single step expected below is that of the link itself.
    const auto before = undoSteps();
    // Both notes are taken from the same later pass, index 1, so the reply names a repeat and not
    // the clip's stored note.
    const auto made = request (1, 1, ",\"slaveHarmonic\":5,\"masterHarmonic\":4");
    EXPECT_TRUE ((bool) made["ok"]);
    EXPECT_TRUE ((bool) made["created"]) << juce::JSON::toString (made);
    EXPECT_LT ((int) made["slaveNoteId"], 0) << "a later pass's projected id";
    EXPECT_EQ (undoSteps(), before + 1);
}
} // namespace
