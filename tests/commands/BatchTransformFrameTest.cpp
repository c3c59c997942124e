// The frame of batch_transform: name and target checks, where the undo
// snapshot falls, duplicates, the refusals after the snapshot, a real
// client's request, one undo restoring the whole state after any transform,
// and hostile values that must come back cleanly.

#include "BatchTransformRig.h"
#include "processor/UndoSteps.h"

#include <random>

namespace
{
using batchtest::BatchTransforms;

// The undo depth shows where each check falls. A missing name or an empty set of targets is
// answered before the snapshot and adds no step. An unknown transform name or a bad argument is
// found after it, so the refusal leaves one step behind although the state has not changed.
TEST_F (BatchTransforms, FrameChecksAnswerInOrderAndSnapshotOnlyAfterTheTargets)
{
    // Rows without noteIds reach both notes. The join and voicing rows name a alone, one short of
    // the two notes those transforms need.
    const int a = add (60, 0.0f);
    const int b = add (64, 1.0f);
    struct Case
    {
        const char* what;
        juce::String params;
        juce::String reply; // empty: an object reply
        int undoSteps;
    } cases[] = {
        { "no name", "{}", "\"error: transform name required\"", 0 },
        { "empty name", "{\"transform\":\"\"}", "\"error: transform name required\"", 0 },
        { "only unknown ids", "{\"transform\":\"transpose\",\"noteIds\":[999999,-5]}", "\"error: no notes found\"", 0 },
        { "empty id list", "{\"transform\":\"transpose\",\"noteIds\":[]}", "\"error: no notes found\"", 0 },
        { "unknown name", "{\"transform\":\"foo\"}", "\"error: unknown transform: foo\"", 1 },
        { "names match case", "{\"transform\":\"Quantize\"}", "\"error: unknown transform: Quantize\"", 1 },
        { "groove without references", "{\"transform\":\"groove\"}",
          "\"error: groove requires a non-empty referenceNoteIds array\"", 1 },
        { "groove with an empty list", "{\"transform\":\"groove\",\"referenceNoteIds\":[]}",
          "\"error: groove requires a non-empty referenceNoteIds array\"", 1 },
        { "groove with unknown references", "{\"transform\":\"groove\",\"referenceNoteIds\":[424242]}",
          "\"error: no reference notes found\"", 1 },
        { "unknown preset", "{\"transform\":\"articulation_humanizer\",\"preset\":\"Drum\"}",
          "\"error: unknown articulation preset: Drum\"", 1 },
        { "unknown track", "{\"transform\":\"set_track\",\"trackId\":777}", "\"invalid trackId\"", 1 },
        { "join of one", "{\"transform\":\"join\",\"noteIds\":[" + juce::String (a) + "]}",
          "\"error: need at least 2 notes to join\"", 1 },
        { "voicing of one", "{\"transform\":\"voicing_spread\",\"noteIds\":[" + juce::String (a) + "]}",
          "\"error: need at least 2 notes for voicing spread\"", 1 },
    };
    for (const auto& c : cases)
    {
        // Read again for each row: a refusal after the snapshot keeps its step on the stack, so
        // the next row starts one deeper.
        const auto before = undoSteps();
        const auto state = zibrotest::hostStateText (*processor);
        EXPECT_EQ (batch (c.params), c.reply) << c.what;
        EXPECT_EQ (undoSteps(), before + (std::size_t) c.undoSteps) << c.what;
        EXPECT_EQ (zibrotest::hostStateText (*processor), state) << c.what << ": a refusal changes nothing";
    }
    EXPECT_EQ (at (a).trackId, at (b).trackId);
}

// A noteIds value that is not an array (absent, a number, a string) means every note, while an
// array is taken literally, even an empty one. Unknown ids in an array are dropped, and a fraction
// is cut, so c + ".9" still finds c.
TEST_F (BatchTransforms, TargetsAreTheListedNotesOrEveryNoteWhenTheListIsNoArray)
{
    const int a = add (60, 0.0f);
    const int b = add (62, 1.0f);
    const int c = add (64, 2.0f);
    struct Case
    {
        juce::String noteIds; // empty: the key is absent
        int affected;
        // Expected pitch change of each note. A repeated id counts and acts each time: { a, a, 999
        // } reports 2 affected notes and raises a by 2 semitones, while 999 adds nothing.
        int shiftA, shiftB, shiftC;
    } cases[] = {
        { "", 3, 1, 1, 1 },
        { "7", 3, 1, 1, 1 },
        { "\"x\"", 3, 1, 1, 1 },
        { ids ({ b }), 1, 0, 1, 0 },
        { ids ({ a, a, 999 }), 2, 2, 0, 0 },
        { "[" + juce::String (c) + ".9]", 1, 0, 0, 1 },
    };
    for (const auto& k : cases)
    {
        // The rows run on the same notes without undo, so each row measures from the pitches the
        // one before it left; a has risen by 5 after the last row.
        const int pa = at (a).midiNote, pb = at (b).midiNote, pc = at (c).midiNote;
        const auto reply = batchObject ("{\"transform\":\"transpose\",\"semitones\":1"
                                        + (k.noteIds.isEmpty() ? juce::String() : ",\"noteIds\":" + k.noteIds) + "}");
        EXPECT_EQ ((int) reply["notesAffected"], k.affected) << k.noteIds;
        EXPECT_EQ (at (a).midiNote - pa, k.shiftA) << k.noteIds;
        EXPECT_EQ (at (b).midiNote - pb, k.shiftB) << k.noteIds;
        EXPECT_EQ (at (c).midiNote - pc, k.shiftC) << k.noteIds;
    }
}

// Over the socket a transform's object arrives as a JSON object in result, but a refusal arrives
// as a string that still holds its own quote characters, because dispatch already answers with
// quoted text.
TEST_F (BatchTransforms, ARealClientGetsObjectsAndQuotedErrors)
{
    const int a = add (60, 1.13f);
    ASSERT_TRUE (server.start (0));
    // A request is one line of JSON ended by a newline; the port is read from the server after
    // start, which was given port 0.
    const auto request = [this] (const juce::String& params)
    {
        const auto line = "{\"method\":\"batch_transform\",\"id\":5,\"params\":" + params + "}\n";
        return juce::JSON::parse (juce::String (commandstest::roundTrip (server.getPort(), line.toStdString())));
    };
    // 1.13 / 0.25 = 4.52 rounds to step 5, so the note must land on 1.25.
    const auto done = request ("{\"transform\":\"quantize\",\"grid\":0.25,\"noteIds\":" + ids ({ a }) + "}");
    ASSERT_TRUE (done["result"].isObject()) << juce::JSON::toString (done);
    EXPECT_EQ ((int) done["result"]["notesAffected"], 1);
    EXPECT_FLOAT_EQ (at (a).startBeat, 1.25f);

    const auto refused = request ("{\"transform\":\"nope\"}");
    EXPECT_EQ (refused["result"].toString(), "\"error: unknown transform: nope\"") << "the quote characters stay";
}

// Every transform, on a small project with links, bends and a bounced
// sample, leaves one undo step that restores the state document exactly.
TEST_F (BatchTransforms, OneUndoRestoresTheStateAfterAnyTransform)
{
    // 24 names over 48 rounds, so each transform runs twice, on two different random projects. A
    // new transform belongs in this list, and the round count should stay a multiple of its
    // length.
    const char* names[] = { "quantize", "swing", "double_length", "halve_length", "reverse", "legato", "staccato",
                            "transpose", "set_velocity", "scale_velocity", "humanize", "mute", "set_track", "join",
                            "bow_split", "split_sentence", "voicing_spread", "ratchet", "flam", "ghost", "groove",
                            "articulation_humanizer", "riff_machine", "euclidean" };
    // A fixed seed repeats the same projects on every run with the same standard library, so a
    // failing round can be run again.
    std::mt19937 random (20261231);
    for (int round = 0; round < 48; ++round)
    {
        // Tracks and notes are set up anew before the track id is read, so nothing left by the
        // previous round enters this one.
        processor->getTrackSettings().initializeTracks (2);
        notes().clearAllNotes();
        const int track = processor->getTrackSettings().getTracks()[0].id;
        std::vector<int> made;
        // Two fixed notes plus 2 to 9 more make 4 to 11 in a project. Pitches reach at most 84 + 4
        // = 88, and the velocities 20 + k * 11 run from 31 to 119, all within the MIDI range.
        std::uniform_int_distribution<int> pitch (36, 84), count (2, 9);
        std::uniform_real_distribution<float> beat (0.0f, 8.0f), length (0.05f, 9.0f);
        const int first = pitch (random);
        made.push_back (add (first, beat (random), length (random), 30, track));
        // Two pitch classes at least, so the voicing spread has a chord.
        made.push_back (add (first + 4, beat (random), length (random), 60, track));
        for (int k = count (random); k > 0; --k)
            made.push_back (add (pitch (random), beat (random), length (random), 20 + k * 11, track));
        // Three words of lyrics and a two-point bend on the first note, and a link to the second,
        // give the undo more to restore than positions and pitches.
        edit (made[0], [] (Sonvale::Note& n) { n.editDetails().lyrics = "one two three"; n.pitchBendPoints = { { 0.0f, 0.0f }, { 1.0f, 2.0f } }; });
        notes().createLink (made[1], made[0]);
        // Saved before the depth is read below, so this step is not mistaken for the transform's
        // own.
        processor->getUndoSteps().saveUndoState();

        const auto* name = names[(std::size_t) round % std::size (names)];
        // One parameter object serves every transform: it carries the references groove insists on
        // and a valid trackId for set_track, so that no transform is refused for want of an
        // argument.
        juce::String params = "{\"transform\":\"" + juce::String (name) + "\",\"seed\":" + juce::String (round)
                              + ",\"referenceNoteIds\":" + ids ({ made[1] }) + ",\"trackId\":" + juce::String (track)
                              + ",\"semitones\":5,\"velocity\":90,\"spread\":7,\"minSegment\":0.1,\"budget\":1";
        // Every third round passes a list with a repeated id; the others take every note. As 24 is
        // a multiple of 3, both rounds of a transform go the same way: quantize, in rounds 0 and
        // 24, gets the list twice.
        if (round % 3 == 0)
            params << ",\"noteIds\":" << ids ({ made[0], made[1], made[0] });
        params << "}";

        const auto before = zibrotest::hostStateText (*processor);
        const auto steps = undoSteps();
        const auto reply = batch (params);
        // A refusal is quoted text starting with "error". It has to stop the test here, since
        // after one the undo check below would compare a state that was never changed.
        ASSERT_FALSE (reply.startsWith ("\"error")) << name << ": " << reply;
        ASSERT_EQ (undoSteps(), steps + 1) << name;
        processor->getUndoSteps().undo();
        const auto after = zibrotest::hostStateText (*processor);
        ASSERT_EQ (after, before) << name << " " << zibrotest::firstDifference (before, after);
    }
}

// Zero, negative and huge arguments must be answered with an object, not a refusal, and leave
// finite times, velocities from 1 to 127 and a bounded number of notes.
TEST_F (BatchTransforms, HostileValuesComeBackCleanly)
{
    const int a = add (60, 1.3f, 6.0f, 127);
    // A million beats long, so that a split into tiny pieces runs into its cap instead of ending
    // by itself; both velocities start at the top of their range.
    const int b = add (64, 2.0f, 1.0e6f, 127);
    const auto list = ids ({ a, b });
    struct Case
    {
        const char* params;
        // The caps show in the sums: bow_split leaves at most 4096 pieces per note and ratchet 64,
        // in place of the original, while flam keeps the two notes and adds up to 16 to each. The
        // groove row names references 1, 2 and 3 literally, so at least one of those ids must be
        // in the store, or the reply is a refusal.
        std::size_t mostNotes; // the store's size after, at most
    } cases[] = {
        { "\"transform\":\"quantize\",\"grid\":0", 2 },
        { "\"transform\":\"quantize\",\"grid\":-3", 2 },
        { "\"transform\":\"swing\",\"grid\":0,\"division\":0,\"amount\":1e30", 2 },
        { "\"transform\":\"groove\",\"grid\":0,\"strength\":-4,\"referenceNoteIds\":[1,2,3]", 2 },
        { "\"transform\":\"bow_split\",\"budget\":0,\"minSegment\":0,\"refVelocity\":0", 2 * 4096 },
        { "\"transform\":\"bow_split\",\"budget\":-1e30,\"minSegment\":-1", 2 * 4096 },
        { "\"transform\":\"ghost\",\"grid\":0", 6 },
        { "\"transform\":\"flam\",\"flamOffsetBeats\":0,\"rollCount\":1000000", 2 + 2 * 16 },
        { "\"transform\":\"ratchet\",\"count\":1000000", 2 * 64 },
        { "\"transform\":\"scale_velocity\",\"factor\":1e38", 2 },
        { "\"transform\":\"euclidean\",\"steps\":100000,\"pulses\":-5,\"rotation\":-2147483648", 2 },
        { "\"transform\":\"riff_machine\",\"grid\":0,\"length\":0,\"density\":1", 2 + 25 },
    };
    for (const auto& c : cases)
    {
        const auto state = zibrotest::hostStateText (*processor);
        const auto reply = batch ("{" + juce::String (c.params) + ",\"noteIds\":" + list + "}");
        // A refusal would parse to a string, so this also proves that the odd values were
        // accepted.
        EXPECT_TRUE (juce::JSON::parse (reply).isObject()) << c.params << ": " << reply;
        EXPECT_LE (noteCount(), c.mostNotes) << c.params;
        for (const auto& n : notes().getNotes())
        {
            EXPECT_TRUE (std::isfinite (n.startBeat)) << c.params;
            EXPECT_TRUE (std::isfinite (n.lengthBeats)) << c.params;
            EXPECT_GE (n.velocity, 1) << c.params;
            EXPECT_LE (n.velocity, 127) << c.params;
        }
        // Undone after each row so that the next one starts from the same two notes; otherwise the
        // counts would pile up and the listed ids might be gone.
        processor->getUndoSteps().undo();
        EXPECT_EQ (zibrotest::hostStateText (*processor), state) << c.params;
    }
}
} // namespace
