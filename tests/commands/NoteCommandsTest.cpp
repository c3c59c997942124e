// The note editing and note query commands through the server's dispatch on
// a real processor: defaults, clamps, toggles, refusals and undo steps.

#include "TcpClient.h"

#include "commands/CommandServer.h"
#include "commands/NoteCommandParts.h"
#include "processor/FileExchange.h"
#include "processor/NotePreviews.h"
#include "processor/NotesAndLinks.h"
#include "processor/Transport.h"
#include "processor/ProcessorFacets.h"
#include "processor/TrackSettings.h"
#include "model/TimelineProjection.h"
#include "support/UndoDepth.h"
#include "support/EditingFixtures.h"
#include "support/HostParameters.h"
#include "support/ScopedTempHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>

#include <juce_audio_basics/juce_audio_basics.h>

namespace
{
// Drives the commands through dispatch and checks the stored notes behind them, so that a reply
// and what was really stored can be compared.
class NoteCommands : public ::testing::Test
{
protected:
    // Replies are JSON text; a plain string keeps its quotes, so success reads "\"ok\"".
    juce::String run (const char* method, const juce::String& json = "{}")
    {
        return server.dispatch (method, juce::JSON::parse (json));
    }
    juce::var object (const char* method, const juce::String& json = "{}") { return juce::JSON::parse (run (method, json)); }

    // Goes through the create_note command, so its range checks apply and an undo step is taken.
    // Tests that count steps read the count after calling this.
    int create (int midiNote, float start = 0.0f, float length = 1.0f)
    {
        return (int) object ("create_note", "{\"midiNote\":" + juce::String (midiNote) + ",\"startBeat\":"
                                                 + juce::String (start) + ",\"lengthBeats\":" + juce::String (length) + "}")
            ["noteId"];
    }

    // Copies the note while the lock is held, since a pointer into the store must not be used
    // after the lock is released. An unknown id gives nullopt, so use the result unchecked only
    // for an id known to exist.
    std::optional<Sonvale::Note> note (int id)
    {
        const auto lock = notes().lockNotes();
        if (const auto* n = notes().findNoteById (id))
            return *n;
        return std::nullopt;
    }

    // Changes the stored note directly under the lock, for states that a test needs but does not
    // set up by command. The id must exist.
    void edit (int id, const std::function<void (Sonvale::Note&)>& change)
    {
        const auto lock = notes().lockNotes();
        change (*notes().findNoteForEdit (id));
    }

    NotesAndLinks& notes() { return processor->getNotesAndLinks(); }
    std::size_t undoSteps() const { return zibrotest::undoDepth (*processor); }

    zibrotest::ScopedTempHome home;
    // The server is declared after the processor it points to and so is destroyed first; the
    // temporary home outlives both.
    std::unique_ptr<ProcessorFacets> processor = createProcessor (ProcessorFlavour::standaloneProgram());
    CommandServer server { "ZibroCommandServer", 0, processor.get() };
};

TEST_F (NoteCommands, CreateNoteDefaultsToMiddleCOnTheSelectedTrack)
{
    const auto reply = object ("create_note");
    ASSERT_TRUE (reply.hasProperty ("noteId"));
    const auto made = note ((int) reply["noteId"]);
    ASSERT_TRUE (made.has_value());
    EXPECT_EQ (made->midiNote, 60);
    EXPECT_FLOAT_EQ (made->startBeat, 0.0f);
    EXPECT_FLOAT_EQ (made->lengthBeats, 1.0f);
    EXPECT_EQ (made->velocity, 100);
    EXPECT_EQ (made->trackId, processor->getTrackSettings().getSelectedTrackId());
}

// A new note's fields take only what the project stores as given: anything
// else is refused naming the field, with no note and no undo step (a batch
// all or nothing); and what is taken comes back the same from a native save
// and reload.
TEST_F (NoteCommands, CreateRefusesWhatTheProjectCannotKeepAndKeepsWhatItTakes)
{
    // The values sit just outside each range or in the wrong form. 1e39 is a finite double but
    // above the largest float, about 3.4e38. In the last entry each field is legal alone, but
    // 1048575 + 2 = 1048577 passes the end of the range.
    struct Refusal
    {
        const char* fields;
        const char* error;
    } refusals[] = {
        { "\"midiNote\":128", "error: midiNote must be a whole number from 0 to 127" },
        { "\"midiNote\":-1", "error: midiNote must be a whole number from 0 to 127" },
        { "\"midiNote\":2147483647", "error: midiNote must be a whole number from 0 to 127" },
        { "\"midiNote\":60.5", "error: midiNote must be a whole number from 0 to 127" },
        { "\"midiNote\":\"sixty\"", "error: midiNote must be a whole number from 0 to 127" },
        { "\"velocity\":0", "error: velocity must be a whole number from 1 to 127" },
        { "\"velocity\":300", "error: velocity must be a whole number from 1 to 127" },
        { "\"startBeat\":-0.5", "error: startBeat must be a finite number of beats from 0 to 1048576" },
        { "\"startBeat\":1e39", "error: startBeat must be a finite number of beats from 0 to 1048576" },
        { "\"startBeat\":1048577", "error: startBeat must be a finite number of beats from 0 to 1048576" },
        { "\"lengthBeats\":-1", "error: lengthBeats must be a finite number of beats from 0.001 to 1048576" },
        { "\"lengthBeats\":0", "error: lengthBeats must be a finite number of beats from 0.001 to 1048576" },
        { "\"startBeat\":1048575,\"lengthBeats\":2", "error: startBeat + lengthBeats must be at most 1048576 beats" },
    };
    const auto count = [&] { return notes().getNotes().size(); };
    for (const auto& r : refusals)
    {
        // Read anew for each entry, since no refusal may add a step.
        const auto before = undoSteps();
        const juce::String fields (r.fields);
        const auto quoted = [] (const juce::String& error) { return juce::JSON::toString (juce::var (error)); };
        EXPECT_EQ (run ("create_note", "{" + fields + "}"), quoted (r.error)) << r.fields;
        EXPECT_EQ (run ("create_note_targeting_clip", "{" + fields + "}"), quoted (r.error)) << r.fields;
        // The first note of the batch is valid and the second is not. The error then names the
        // element, as in "error: notes[1].midiNote must be ...", and the count of 0 below shows
        // that the valid note was not kept either.
        EXPECT_EQ (run ("create_notes", "{\"notes\":[{\"midiNote\":61},{" + fields + "}]}"),
                   quoted (juce::String (r.error).replace ("error: ", "error: notes[1]."))) << r.fields;
        EXPECT_EQ (count(), 0u) << r.fields;
        EXPECT_EQ (undoSteps(), before) << r.fields;
    }
    // JSON has no NaN or infinity: a double that became one is refused all the same.
    const auto nan = juce::JSON::parse ("{}");
    // The value is set on the parsed object itself and passed to dispatch as it is, bypassing JSON
    // text. The second setProperty replaces the NaN with infinity under the same key.
    nan.getDynamicObject()->setProperty ("startBeat", std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ (server.dispatch ("create_note", nan), "\"error: startBeat must be a finite number of beats from 0 to 1048576\"");
    nan.getDynamicObject()->setProperty ("startBeat", std::numeric_limits<double>::infinity());
    EXPECT_EQ (server.dispatch ("create_note", nan), "\"error: startBeat must be a finite number of beats from 0 to 1048576\"");

    // The edges taken, each on its own track row of time so none replaces another.
    struct Edge
    {
        // These use the limits themselves: the last note ends at 1048575 + 1 = 1048576, exactly
        // the largest end allowed. They are listed by rising start, which the comparison after the
        // reload relies on.
        int midi, velocity;
        double start, length;
    } edges[] = {
        { 0, 1, 0.0, 0.001 },          { 127, 127, 10.0, 1.0 },  { 64, 100, 20.125, 0.333 },
        { 126, 126, 524288.5, 1000.0 }, { 1, 2, 1048575.0, 1.0 },
    };
    // Three decimals are enough to write each of these values in full, such as 0.001 and 20.125,
    // so the text adds no rounding of its own.
    juce::String list;
    for (const auto& e : edges)
        list << (list.isEmpty() ? "" : ",") << "{\"midiNote\":" << e.midi << ",\"velocity\":" << e.velocity
             << ",\"startBeat\":" << juce::String (e.start, 3) << ",\"lengthBeats\":" << juce::String (e.length, 3) << "}";
    ASSERT_EQ ((int) object ("create_notes", "{\"notes\":[" + list + "]}")["count"], (int) std::size (edges));
    const auto file = home.root() / "edges.zibro";
    const auto path = juce::JSON::toString (juce::String (file.string()));
    ASSERT_EQ (run ("export_zibro", "{\"path\":" + path + "}"), "\"ok\"");
    // Emptying the project first proves that the notes checked below come from the file.
    run ("clear_notes");
    ASSERT_EQ (count(), 0u);
    ASSERT_EQ (run ("import_zibro", "{\"path\":" + path + "}"), "\"ok\"");
    auto back = notes().getNotes();
    ASSERT_EQ (back.size(), std::size (edges));
    // The loaded order is not relied on: sorting by start lines the notes up with the table.
    std::sort (back.begin(), back.end(), [] (const auto& a, const auto& b) { return a.startBeat < b.startBeat; });
    for (std::size_t i = 0; i < back.size(); ++i)
    {
        const auto& e = edges[i];
        SCOPED_TRACE (e.midi);
        EXPECT_EQ (back[i].midiNote, e.midi);
        EXPECT_EQ (back[i].velocity, e.velocity);
        // Compared exactly, not approximately. 0.333 has no exact float, so the rule is that the
        // nearest float survives the round trip unchanged.
        EXPECT_EQ (back[i].startBeat, (float) e.start);
        EXPECT_EQ (back[i].lengthBeats, (float) e.length);
    }
}

TEST_F (NoteCommands, CreateNotesListsEveryIdEvenWhenALaterNoteReplacesAnEarlierOne)
{
    const auto before = undoSteps();
    // The element that is no object gives the defaults: pitch 60 at beat 0, over the first.
    const auto reply = object ("create_notes", "{\"notes\":[{\"midiNote\":60},7,{\"midiNote\":62,\"isRoot\":true}]}");
    ASSERT_TRUE (reply["noteIds"].isArray());
    ASSERT_EQ (reply["noteIds"].size(), 3);
    // The count covers the notes made, including the one that was replaced, so it can be higher
    // than the number of notes left.
    EXPECT_EQ ((int) reply["count"], 3);
    EXPECT_EQ (undoSteps(), before + 1) << "one step for the batch";
    const int first = reply["noteIds"][0], second = reply["noteIds"][1], third = reply["noteIds"][2];
    EXPECT_FALSE (note (first).has_value()) << "the second note at the same start replaced it";
    ASSERT_TRUE (note (second).has_value());
    EXPECT_EQ (note (second)->midiNote, 60);
    EXPECT_FALSE (note (second)->isRoot);
    // The third note also starts at beat 0 but has another pitch, so it replaces nothing.
    ASSERT_TRUE (note (third).has_value());
    EXPECT_TRUE (note (third)->isRoot);
}

TEST_F (NoteCommands, FieldEditsStoreClampOrToggleAsEachCommandSays)
{
    // Each field has its own rule. Velocity 300 is stored as given here, although create_note
    // refuses it. Transposing key 120 by 12 would give 132 and stops at 127; by -200 it stops at
    // 0. Pan, vibrato period and drift are clamped, while cents, portaStartMs and a negative
    // length are stored as sent.
    struct Case
    {
        const char* method;
        const char* params; // the note id is added
        std::function<void (const Sonvale::Note&)> check;
    } cases[] = {
        { "set_note_velocity", "\"velocity\":300", [] (const Sonvale::Note& n) { EXPECT_EQ (n.velocity, 300); } },
        { "set_note_muted", "", [] (const Sonvale::Note& n) { EXPECT_TRUE (n.muted); } },
        { "set_note_root", "\"isRoot\":false", [] (const Sonvale::Note& n) { EXPECT_FALSE (n.isRoot); } },
        { "transpose_note", "\"semitones\":12", [] (const Sonvale::Note& n) { EXPECT_EQ (n.midiNote, 127); } },
        { "transpose_note", "\"semitones\":-200", [] (const Sonvale::Note& n) { EXPECT_EQ (n.midiNote, 0); } },
        { "set_note_expression", "\"vibratoPeriod\":1,\"pan\":300,\"vibratoDrift\":-500,\"portaStartMs\":-3",
          [] (const Sonvale::Note& n)
          {
              EXPECT_FLOAT_EQ (n.details().vibrato.period, 5.0f);
              EXPECT_EQ (n.pan, 127);
              EXPECT_FLOAT_EQ (n.details().vibrato.drift, -100.0f);
              EXPECT_FLOAT_EQ (n.details().portaStartMs, -3.0f);
              EXPECT_FLOAT_EQ (n.details().vibrato.depth, Sonvale::Note::VibratoParams {}.depth) << "absent keys stay";
          } },
        { "set_note_fade", "\"fadeInBeats\":-1",
          [] (const Sonvale::Note& n)
          {
              EXPECT_FLOAT_EQ (n.fadeInBeats, 0.0f);
              EXPECT_FLOAT_EQ (n.fadeOutBeats, 0.5f);
          } },
        { "set_cents_offset", "\"cents\":250", [] (const Sonvale::Note& n) { EXPECT_FLOAT_EQ (n.centsOffset, 250.0f); } },
        { "move_note", "\"startBeat\":3", [] (const Sonvale::Note& n) { EXPECT_FLOAT_EQ (n.startBeat, 3.0f); } },
        { "resize_note", "\"lengthBeats\":-2", [] (const Sonvale::Note& n) { EXPECT_FLOAT_EQ (n.lengthBeats, -2.0f); } },
    };
    for (const auto& c : cases)
    {
        // A fresh note for each case, deleted at the end, so one command's result cannot affect
        // the next case.
        const int id = create (120, 0.0f, 2.0f);
        // A fade-out of 0.5 is put in place so that the fade case can show that setting only the
        // fade-in leaves it alone.
        edit (id, [] (Sonvale::Note& n) { n.fadeOutBeats = 0.5f; });
        // Counted after the set-up, so that only the command under test can add the one step
        // expected.
        const auto before = undoSteps();
        // The separating comma is added only when there are parameters, since set_note_muted is
        // sent with the id alone.
        const juce::String extra (c.params);
        EXPECT_EQ (run (c.method, "{\"noteId\":" + juce::String (id) + (extra.isEmpty() ? "" : "," + extra) + "}"),
                   "\"ok\"")
            << c.method << " " << c.params;
        EXPECT_EQ (undoSteps(), before + 1) << c.method;
        const auto edited = note (id);
        ASSERT_TRUE (edited.has_value()) << c.method;
        c.check (*edited);
        ASSERT_EQ (run ("delete_note", "{\"noteId\":" + juce::String (id) + "}"), "\"ok\"");
    }
}

TEST_F (NoteCommands, MutedAndRootToggleWithoutTheirKey)
{
    // A new note is neither muted nor root, so the first request without the key turns both on,
    // the second off and the third on again.
    const int id = create (64);
    const auto params = "{\"noteId\":" + juce::String (id) + "}";
    for (const bool expected : { true, false, true })
    {
        run ("set_note_muted", params);
        run ("set_note_root", params);
        EXPECT_EQ (note (id)->muted, expected);
        EXPECT_EQ (note (id)->isRoot, expected);
    }
}

TEST_F (NoteCommands, RefusalsAnswerTheirErrorAndTakeNoUndoStep)
{
    const int id = create (60);
    const auto known = juce::String (id);
    // A zero semitones value answers the same error as a missing one, and a negative noteId the
    // same as no id. An id that is well formed but unknown gets "note not found" instead.
    struct Case
    {
        const char* method;
        juce::String params;
        const char* reply;
    } cases[] = {
        { "transpose_note", "{\"noteId\":" + known + ",\"semitones\":0}", "\"error: semitones required\"" },
        { "transpose_note", "{\"noteId\":" + known + "}", "\"error: semitones required\"" },
        { "transpose_note", "{\"noteId\":999999,\"semitones\":3}", "\"error: note not found\"" },
        { "set_note_velocity", "{}", "\"error: noteId required\"" },
        { "set_note_velocity", "{\"noteId\":-4}", "\"error: noteId required\"" },
        { "set_note_muted", "{\"noteId\":999999}", "\"error: note not found\"" },
        { "move_note", "{\"noteId\":999999,\"midiNote\":3}", "\"error: note not found\"" },
        { "resize_note", "{}", "\"error: noteId required\"" },
        { "set_cents_offset", "{\"noteId\":999999}", "\"error: note not found\"" },
        { "set_note_fade", "{\"noteId\":999999}", "\"error: note not found\"" },
        { "set_note_expression", "{\"noteId\":999999}", "\"error: note not found\"" },
        { "delete_note", "{}", "\"error: noteId required\"" },
        { "create_notes", "{\"notes\":{\"midiNote\":60}}", "\"error: 'notes' must be an array\"" },
        { "select_notes", "{\"noteIds\":5}", "\"error: noteIds array required\"" },
        { "get_note_frequency", "{}", "\"error: noteId required\"" },
    };
    for (const auto& c : cases)
    {
        const auto before = undoSteps();
        EXPECT_EQ (run (c.method, c.params), c.reply) << c.method << " " << c.params;
        EXPECT_EQ (undoSteps(), before) << c.method << " " << c.params;
    }
    // The known note appears in several refused requests and must still have its pitch.
    EXPECT_EQ (note (id)->midiNote, 60);

    // The two requests that change nothing yet answer ok take their step.
    for (const auto& params : { juce::String ("{\"noteId\":999999}"), "{\"noteId\":" + known + "}" })
    {
        const auto before = undoSteps();
        // The request with the known id becomes a move with neither pitch nor start, and the one
        // with the unknown id a delete. Unlike the refusals above, both answer ok and add a step.
        EXPECT_EQ (run (params.contains (known) ? "move_note" : "delete_note", params), "\"ok\"");
        EXPECT_EQ (undoSteps(), before + 1) << params;
    }
}

TEST_F (NoteCommands, ResizingABouncedNoteScalesItsPlaybackRate)
{
    const int id = create (60, 0.0f, 2.0f);
    // The bounced state is written directly into the note, with a rate of 1.0 to start from.
    edit (id,
          [] (Sonvale::Note& n)
          {
              n.bounced = true;
              n.editDetails().samplePath = "/tmp/bounce.wav";
              n.editDetails().samplePlaybackRate = 1.0f;
          });
    ASSERT_EQ (run ("resize_note", "{\"noteId\":" + juce::String (id) + ",\"lengthBeats\":4}"), "\"ok\"");
    // The length doubles from 2 to 4 beats, so the rate becomes 1.0 * 2 / 4 = 0.5 and the same
    // sample fills the longer note.
    EXPECT_FLOAT_EQ (note (id)->details().samplePlaybackRate, 0.5f);
    EXPECT_FLOAT_EQ (note (id)->lengthBeats, 4.0f);
}

TEST_F (NoteCommands, CentsOffsetInNineteenStepsStaysWithinHalfAStep)
{
    // Set before the note is created and the offsets are sent, so the limit under test is half of
    // a 19-step key and not half a semitone.
    zibrotest::setRawParameter (*processor, "edoStepsPerOctave", 19.0f);
    const int id = create (69);
    for (const float cents : { 100.0f, -100.0f })
    {
        ASSERT_EQ (run ("set_cents_offset", "{\"noteId\":" + juce::String (id) + ",\"cents\":" + juce::String (cents) + "}"),
                   "\"ok\"");
        const auto n = *note (id);
        // Pitch in cents relative to A4, joining key and offset. Key 69 with an offset of 20 gives
        // 20, and so would key 68 with 120, so the check does not depend on how the pitch is
        // split.
        const double fromA4 = (n.midiNote - 69) * 100.0 + n.centsOffset;
        const double step = 1200.0 / 19.0;
        // A step is 63.16 cents and half of one 31.58, so a request for 100 goes too far. What is
        // left after removing the nearest whole step must be that half step, with the sign of the
        // request.
        EXPECT_NEAR (fromA4 - std::round (fromA4 / step) * step, std::copysign (600.0 / 19.0, cents), 0.05) << cents;
    }
}

TEST_F (NoteCommands, MoveSnapsToTheEqualDivisionOnlyWhenThePitchIsGiven)
{
    // Created before the division changes, so the note starts on an ordinary semitone with no
    // offset.
    const int id = create (61);
    zibrotest::setRawParameter (*processor, "edoStepsPerOctave", 19.0f);
    // The object is left open here; each request below adds its own field and the closing brace.
    const auto params = "{\"noteId\":" + juce::String (id);
    ASSERT_EQ (run ("move_note", params + ",\"startBeat\":2}"), "\"ok\"");
    EXPECT_EQ (note (id)->midiNote, 61);
    EXPECT_FLOAT_EQ (note (id)->centsOffset, 0.0f) << "a start alone never snaps";

    ASSERT_EQ (run ("move_note", params + ",\"midiNote\":61}"), "\"ok\"");
    // Key 61 lies 800 cents under A4, or 12.67 steps. The nearest 19-step key is 13 steps down at
    // -821.05, so the same key number needs an offset other than zero.
    const auto n = *note (id);
    const double fromA4 = (n.midiNote - 69) * 100.0 + n.centsOffset, step = 1200.0 / 19.0;
    EXPECT_NE (n.centsOffset, 0.0f);
    EXPECT_NEAR (fromA4 - std::round (fromA4 / step) * step, 0.0, 0.05) << "on a 19-step key";
    // A request with only a pitch leaves the start from the earlier move in place.
    EXPECT_FLOAT_EQ (n.startBeat, 2.0f);
}

TEST_F (NoteCommands, NoteFrequencyNamesTheNoteOrReportsItUnknown)
{
    const int id = create (69);
    const auto found = object ("get_note_frequency", "{\"noteId\":" + juce::String (id) + "}");
    EXPECT_NEAR ((double) found["frequency"], 440.0, 1e-3);
    EXPECT_EQ (found["noteName"].toString(), juce::String ("A4"));
    EXPECT_TRUE ((bool) found["foundTimelineNote"]);
    EXPECT_EQ ((int) found["midiNote"], 69);

    // An unknown id is no error: it answers with 440 Hz too, so a caller has to read
    // foundTimelineNote to tell the two apart.
    const auto unknown = object ("get_note_frequency", "{\"noteId\":424242}");
    EXPECT_NEAR ((double) unknown["frequency"], 440.0, 1e-3);
    EXPECT_FALSE ((bool) unknown["foundTimelineNote"]);
    EXPECT_FALSE (unknown.hasProperty ("noteName"));
}

TEST (NoteName, FloorDivisionNamesPitchesOutsideTheMidiRange)
{
    // The octave is the floor of the key divided by 12, minus 1. For -1 the floor is -1, giving
    // B-2, where division towards zero would give B-1. For -13 the floor is -2, giving B-3, and
    // 300 / 12 - 1 = 24 gives C24.
    struct Case
    {
        int midiNote;
        const char* name;
    } cases[] = { { 60, "C4" }, { 69, "A4" }, { 0, "C-1" }, { 127, "G9" }, { -1, "B-2" }, { -12, "C-2" }, { -13, "B-3" }, { 300, "C24" } };
    for (const auto& c : cases)
        EXPECT_EQ (zibro::commands::noteName (c.midiNote), juce::String (c.name)) << c.midiNote;
}

TEST_F (NoteCommands, SelectionIsSortedWithoutDuplicates)
{
    // No note has been created here, so the command also accepts ids that belong to no note.
    EXPECT_EQ (run ("select_notes", "{\"noteIds\":[5,3,5]}"), "\"ok\"");
    const auto selection = object ("get_selection");
    ASSERT_TRUE (selection.isArray());
    ASSERT_EQ (selection.size(), 2);
    EXPECT_EQ ((int) selection[0], 3);
    EXPECT_EQ ((int) selection[1], 5);
}

TEST_F (NoteCommands, QueriesListFreeAndTimelineNotes)
{
    create (60);
    create (62, 1.0f);
    // With no clips in the project, both queries must list the same two notes.
    const auto free = object ("get_notes");
    const auto timeline = object ("get_timeline_notes");
    ASSERT_TRUE (free.isArray());
    ASSERT_TRUE (timeline.isArray());
    EXPECT_EQ (free.size(), 2);
    EXPECT_EQ (timeline.size(), 2);
    // The second entry is the note created second, which also starts later.
    EXPECT_EQ ((int) free[1]["midiNote"], 62);
}

TEST_F (NoteCommands, ARealClientCreatesANote)
{
    // Port 0 asks the system for a free port, so tests running side by side do not collide.
    ASSERT_TRUE (server.start (0));
    const auto reply = commandstest::roundTrip (server.getPort(), "{\"method\":\"create_note\",\"id\":1,\"params\":{\"midiNote\":72}}\n");
    const auto parsed = juce::JSON::parse (juce::String (reply));
    // Over the socket the command's answer is nested under result, unlike the direct replies from
    // dispatch.
    ASSERT_TRUE (parsed["result"].isObject()) << reply;
    const auto made = note ((int) parsed["result"]["noteId"]);
    ASSERT_TRUE (made.has_value());
    EXPECT_EQ (made->midiNote, 72);
}
TEST_F (NoteCommands, ANoteInAClipsSecondPassAnswersItsProjectedId)
{
    // A clip goes on the first track, whose id is sent with the request so that the command looks
    // there.
    auto& track = processor->getTrackSettings().getTracksForEdit()[0];
    editingtest::addMidiClip (notes(), track, 7, 0.0f, 6.0f, 3, 2.0f, { 60 }, nullptr);
    const auto reply = object ("create_note_targeting_clip", "{\"startBeat\":2.5,\"midiNote\":64,\"trackId\":"
                                                                 + juce::String (track.id) + "}");
    ASSERT_TRUE (reply.isObject()) << reply.toString();
    EXPECT_TRUE ((bool) reply["wroteToClip"]);
    EXPECT_EQ ((int) reply["clipId"], 7);
    // Passes are counted from 0 and last 2 beats, so beat 2.5 falls in the second one: 2.5 / 2
    // rounds down to 1.
    EXPECT_EQ ((int) reply["repeatIndex"], 1);
    const int projected = reply["projectedNoteId"];
    EXPECT_LT (projected, 0);
    // The projected id is built from the clip, the note inside it and the pass, so the same clip
    // note has a different id in each pass. The noteId in the reply is the stored one.
    EXPECT_EQ (projected, Sonvale::projectedClipNoteId (7, (int) reply["noteId"], 1));
    EXPECT_TRUE (notes().findTimelineNoteById (projected).has_value());

    // Beat 40 is beyond the clip, so a free note is made: clipId is -1 and there is no projected
    // id.
    const auto free = object ("create_note_targeting_clip", "{\"startBeat\":40}");
    EXPECT_FALSE ((bool) free["wroteToClip"]);
    EXPECT_EQ ((int) free["clipId"], -1);
    EXPECT_FALSE (free.hasProperty ("projectedNoteId"));
}

// Pitches the notes area keeps unclamped (a transposition may take a note
// there) must not break previewing, playing, exporting or saving.
TEST_F (NoteCommands, NotesOutsideTheKeyboardPreviewPlayExportAndSave)
{
    const int track = processor->getTrackSettings().getSelectedTrackId();
    // Added straight to the notes area, because create_note would refuse both pitches.
    const int high = notes().addNoteWithParams (300, 0.0f, 1.0f, 100, track);
    const int low = notes().addNoteWithParams (-5, 0.5f, 1.0f, 100, track);
    // Confirms that the pitches really were stored outside the range; if they were clamped here,
    // the rest of the test would prove nothing.
    ASSERT_EQ (note (high)->midiNote, 300);
    ASSERT_EQ (note (low)->midiNote, -5);

    auto& audio = *processor;
    // Preparation comes before the previews and the transport, which sound through the blocks
    // rendered below.
    audio.prepareToPlay (48000.0, 512);
    processor->getNotePreviews().triggerNotePreview (high, 100);
    processor->getNotePreviews().triggerNotePreview (low, 100);
    processor->getTransport().startPreviewTransport (false);
    juce::AudioBuffer<float> buffer (audio.getTotalNumOutputChannels(), 512);
    juce::MidiBuffer midi;
    // 200 blocks of 512 frames at 48 kHz are about 2.1 s of output.
    for (int block = 0; block < 200; ++block)
    {
        buffer.clear();
        midi.clear();
        audio.processBlock (buffer, midi);
        // Byte 0 is the status byte and has its top bit set, so the check starts at 1. The data
        // bytes of a channel message carry seven bits, which makes 127 the limit.
        for (const auto metadata : midi)
            for (int i = 1; i < metadata.numBytes; ++i)
                ASSERT_LE (metadata.data[i], 127) << "a data byte of the block's MIDI output";
    }
    processor->getTransport().stopPreviewTransport (false);
    audio.releaseResources();

    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("outside", ".mid");
    ASSERT_TRUE (processor->getFileExchange().exportToMidiFile (file));
    juce::FileInputStream in (file);
    juce::MidiFile exported;
    ASSERT_TRUE (exported.readFrom (in));
    // Meta and system-exclusive events are skipped, as they are not channel messages with a status
    // byte and one or two data bytes.
    for (int t = 0; t < exported.getNumTracks(); ++t)
        for (const auto* event : *exported.getTrack (t))
            if (! event->message.isMetaEvent() && ! event->message.isSysEx())
            {
                for (int i = 1; i < event->message.getRawDataSize(); ++i)
                    EXPECT_LE (event->message.getRawData()[i], 127) << "an exported data byte";
            }
    file.deleteFile();

    juce::MemoryBlock state;
    audio.getStateInformation (state);
    EXPECT_GT (state.getSize(), 0u);
    // A second processor reads the saved state, so the note found there can only come from that
    // state. Its id and its pitch of 300 must both survive.
    auto restored = createProcessor (ProcessorFlavour::standaloneProgram());
    restored->setStateInformation (state.getData(), (int) state.getSize());
    // Held to the end of the test, because the pointers returned by findNoteById are read under
    // it.
    const auto lock = restored->getNotesAndLinks().lockNotes();
    ASSERT_NE (restored->getNotesAndLinks().findNoteById (high), nullptr);
    EXPECT_EQ (restored->getNotesAndLinks().findNoteById (high)->midiNote, 300);
}
} // namespace
