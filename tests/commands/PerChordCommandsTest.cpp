// The per-chord transform session commands through the server's dispatch:
// headless sessions on the notes area, and with the main editor open the overlay's life from
// opening on a selection to commit (one undo step) or cancel.

#include "commands/CommandServer.h"
#include "processor/MainEditorMaker.h"
#include "processor/NotesAndLinks.h"
#include "processor/PerChordSession.h"
#include "transforms/PerChordDescriptors.h"
#include "processor/ProcessorFacets.h"
#include "processor/ProgramServices.h"
#include "processor/UndoSteps.h"
#include "support/MessagePump.h"
#include "PerChordEditorRig.h"
#include "support/UndoDepth.h"
#include "support/ScopedTempHome.h"
#include "support/XServerErrors.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
const juce::String notOpen ("\"error: per-chord transform not open\"");
const juce::String refused (
    "\"error: could not open per-chord transform (unknown kind, already open, or no qualifying chord groups)\"");

class PerChordCommands : public ::testing::Test
{
protected:
    juce::String run (const char* method, const juce::String& json = "{}") { return server.dispatch (method, juce::JSON::parse (json)); }
    juce::var parsed (const char* method, const juce::String& json = "{}") { return juce::JSON::parse (run (method, json)); }
    int create (int midiNote, float start)
    {
        return (int) parsed ("create_note", "{\"midiNote\":" + juce::String (midiNote) + ",\"startBeat\":" + juce::String (start)
                                                + "}")["noteId"];
    }
    std::size_t undoSteps() const { return zibrotest::undoDepth (*processor); }

    zibrotest::ScopedTempHome home;
    std::unique_ptr<ProcessorFacets> processor = createProcessor (ProcessorFlavour::standaloneProgram());
    CommandServer server { "ZibroCommandServer", 0, processor.get() };
};

TEST_F (PerChordCommands, HeadlessSessionsOpenOnTheChosenNotesAndEndWithoutAnEditor)
{
    EXPECT_EQ (run ("per_chord_state"), "{\"open\": false}");
    for (const char* method : { "per_chord_set_param", "per_chord_commit", "per_chord_cancel" })
        EXPECT_EQ (run (method, "{\"group\":0,\"param\":0}"), notOpen) << method;
    EXPECT_EQ (run ("open_per_chord_transform", "{\"kind\":\"strum\"}"), refused) << "no notes chosen, no chord group";

    const int a = create (60, 0.0f), b = create (64, 0.0f);
    const auto ids = "[" + juce::String (a) + "," + juce::String (b) + "]";
    const auto state = parsed ("open_per_chord_transform", "{\"kind\":\"strum\",\"noteIds\":" + ids + "}");
    ASSERT_TRUE ((bool) state["open"]) << juce::JSON::toString (state);
    EXPECT_EQ ((int) state["groupCount"], 1);
    EXPECT_EQ (state["params"][0]["name"].toString(), "Direction");
    EXPECT_EQ (run ("open_per_chord_transform", "{\"kind\":\"strum\"}"), refused) << "already open";
    // Note edits wait, as the next preview would wipe them; reading still answers.
    EXPECT_TRUE (run ("create_note", "{\"midiNote\":50}").contains ("the per-chord transform is open"));
    EXPECT_EQ (parsed ("get_notes").size(), 2);
    EXPECT_DOUBLE_EQ ((double) parsed ("per_chord_set_param", "{\"group\":0,\"param\":1,\"value\":0.5}")["groups"][0]["values"][1],
                      0.5);
    // The strum's commit keeps the chord strummed (half a beat, up) as one undo step.
    const auto before = undoSteps();
    EXPECT_EQ (run ("per_chord_commit"), "\"ok\"");
    EXPECT_EQ (undoSteps(), before + 1);
    EXPECT_EQ (run ("per_chord_commit"), notOpen);
    EXPECT_FALSE ((bool) parsed ("per_chord_state")["open"]);
    EXPECT_FLOAT_EQ (processor->getNotesAndLinks().copyStoredNote (b)->startBeat, 0.5f);
    const auto selection = parsed ("get_selection");
    ASSERT_EQ (selection.size(), 2);
    EXPECT_EQ ((int) selection[0], a);

    // A cancel leaves no step (the strummed notes still overlap: one arpeggio chord).
    ASSERT_TRUE ((bool) parsed ("open_per_chord_transform", "{\"kind\":\"arpeggio\"}")["open"]) << "on the kept selection";
    EXPECT_EQ (run ("per_chord_cancel"), "\"ok\"");
    EXPECT_EQ (undoSteps(), before + 1);
    EXPECT_FALSE (run ("create_note", "{\"midiNote\":50,\"startBeat\":30}").contains ("error")) << "closed: edits again";
}

// A session whose descriptor has a transform (one that moves each group up an
// octave) commits through the command as one undo step, with no editor.
TEST_F (PerChordCommands, HeadlessCommitOfATransformIsOneUndoStep)
{
    const int a = create (60, 0.0f), b = create (64, 0.0f);
    auto descriptor = PerChord::makeVoicingDescriptor();
    descriptor.apply = [] (ProcessorFacets& p, const std::vector<int>& ids, const std::vector<double>&, std::set<int>&)
    {
        auto& notes = p.getNotesAndLinks();
        {
            const auto held = notes.lockNotes();
            for (const int id : ids)
                notes.findNoteForEdit (id)->midiNote += 12;
        }
        notes.markNoteLinkDataChanged (true);
    };
    const auto session = PerChord::Session::start (*processor, std::move (descriptor), { a, b }, {});
    ASSERT_NE (session, nullptr);
    session->applyFromBase();
    const auto before = undoSteps();
    EXPECT_EQ (run ("per_chord_commit"), "\"ok\"");
    EXPECT_EQ (undoSteps(), before + 1);
    EXPECT_EQ (run ("per_chord_commit"), notOpen);
    auto& notes = processor->getNotesAndLinks();
    EXPECT_EQ (notes.copyStoredNote (a)->midiNote, 72);
    EXPECT_EQ (notes.copyStoredNote (b)->midiNote, 76);
}

class PerChordWithEditor : public PerChordCommands
{
protected:
    void SetUp() override
    {
        if (std::getenv ("DISPLAY") == nullptr)
            GTEST_SKIP() << "needs an X display (xvfb-run)";
        prepareXServerForWindows();
        previousMaker = getMainEditorMaker();
        editor = std::make_unique<zibrotest::PerChordEditor> (*processor);
        ASSERT_TRUE (editor->isOpen());
        editor->setPianoRollLog ([this] (const juce::String& line) { log.add (line); });
        // Two chords of two notes and one lone note, which forms no group.
        chordA = { create (60, 0.0f), create (64, 0.0f) };
        chordB = { create (62, 4.0f), create (65, 4.05f) };
        lone = create (70, 8.0f);
    }
    void TearDown() override
    {
        editor.reset();
        setMainEditorMaker (previousMaker);
    }
    juce::var open (const juce::String& kind)
    {
        juce::StringArray ids;
        for (const int id : { chordA[0], chordA[1], chordB[0], chordB[1], lone })
            ids.add (juce::String (id));
        return parsed ("open_per_chord_transform", "{\"kind\":\"" + kind + "\",\"noteIds\":[" + ids.joinIntoString (",") + "]}");
    }
    int commitLines() const
    {
        int n = 0;
        for (const auto& line : log)
            n += line.startsWith ("[PERCHORD] commit: groups=2") ? 1 : 0;
        return n;
    }

    std::unique_ptr<zibrotest::PerChordEditor> editor;
    MainEditorMaker previousMaker = nullptr;
    juce::StringArray log;
    std::vector<int> chordA, chordB;
    int lone = -1;
};

TEST_F (PerChordWithEditor, OpensOnTheGivenNotesWithTheKindsDescriptor)
{
    auto state = open ("voicing_spread");
    ASSERT_TRUE ((bool) state["open"]) << juce::JSON::toString (state);
    EXPECT_EQ ((int) state["groupCount"], 2);
    EXPECT_EQ (state["params"][0]["name"].toString(), "Spread");
    EXPECT_EQ ((int) state["params"][3]["kind"], 2);
    EXPECT_DOUBLE_EQ ((double) state["groups"][1]["startBeat"], 4.0);
    EXPECT_EQ (juce::JSON::toString (state["groups"][0]["values"], true), "[4.0, 2.0, 0.0, 1.0]");
    EXPECT_EQ (run ("open_per_chord_transform", "{\"kind\":\"strum\"}"), refused); // already open
    EXPECT_EQ (run ("per_chord_cancel"), "\"ok\"");

    // An unknown kind fails after the selection was replaced.
    EXPECT_EQ (run ("open_per_chord_transform", "{\"kind\":\"chop\",\"noteIds\":[" + juce::String (lone) + "]}"), refused);
    EXPECT_EQ (editor->selectedNoteIds(), std::set<int> { lone });
    // One lone note gives no chord group.
    EXPECT_EQ (run ("open_per_chord_transform", "{\"kind\":\"strum\"}"), refused);
    EXPECT_FALSE ((bool) parsed ("per_chord_state")["open"]);
}

TEST_F (PerChordWithEditor, SetParamChecksIndicesAndStoresTheValueAsGiven)
{
    const auto state = open ("strum");
    ASSERT_TRUE ((bool) state["open"]);
    const int paramCount = state["params"].size();
    EXPECT_EQ (run ("per_chord_set_param", "{\"group\":-1,\"param\":0,\"value\":1}"), "\"error: invalid group/param index\"");
    EXPECT_EQ (run ("per_chord_set_param", "{\"group\":0,\"param\":" + juce::String (paramCount) + ",\"value\":1}"),
               "\"error: invalid group/param index\"");
    EXPECT_EQ (run ("per_chord_set_param", "{\"group\":2,\"param\":0}"), "\"error: invalid group/param index\"");

    const auto changed = parsed ("per_chord_set_param", "{\"group\":1,\"param\":2,\"value\":1.6}");
    EXPECT_DOUBLE_EQ ((double) changed["groups"][1]["values"][2], 1.6);
    EXPECT_DOUBLE_EQ ((double) changed["groups"][0]["values"][2], 0.0);
    const auto choice = editor->panelChoiceItemId (1, 2);
    ASSERT_TRUE (choice.has_value());
    EXPECT_EQ (*choice, 3);
    // Outside the range is stored as given.
    EXPECT_DOUBLE_EQ ((double) parsed ("per_chord_set_param", "{\"group\":0,\"param\":1,\"value\":9}")["groups"][0]["values"][1], 9.0);
    EXPECT_FLOAT_EQ (processor->getNotesAndLinks().copyStoredNote (chordA[1])->startBeat, 2.0f) << "applied within its range";
}

// Every kind commits its chords as one undo step, with one commit line, and
// the overlay closes.
TEST_F (PerChordWithEditor, CommitOfEveryKindIsOneUndoStep)
{
    for (const char* kind : { "arpeggio", "strum", "voicing" })
    {
        SCOPED_TRACE (kind);
        const auto notesBefore = processor->getNotesAndLinks().getNotes();
        ASSERT_TRUE ((bool) open (kind)["open"]);
        const auto before = undoSteps();
        run ("per_chord_set_param", "{\"group\":0,\"param\":0,\"value\":1}");
        EXPECT_EQ (run ("per_chord_commit"), "\"ok\"");
        EXPECT_EQ (undoSteps(), before + 1);
        EXPECT_EQ (commitLines(), 1);
        EXPECT_FALSE ((bool) parsed ("per_chord_state")["open"]);
        EXPECT_EQ (run ("per_chord_commit"), notOpen);
        log.clear();
        processor->getUndoSteps().undo();
        EXPECT_EQ (processor->getNotesAndLinks().getNotes().size(), notesBefore.size()) << "undo is the state before";
        zibrotest::pumpPending();
    }
}

TEST_F (PerChordWithEditor, CancelLeavesNotesAndSelectionWithoutAnUndoStep)
{
    auto& selected = editor->selectedNoteIds();
    const auto notes = processor->getNotesAndLinks().getNotes();
    ASSERT_TRUE ((bool) open ("voicing")["open"]);
    const std::set<int> selection { chordA[0], chordA[1], chordB[0], chordB[1], lone };
    EXPECT_GT (processor->getNotesAndLinks().getNotes().size(), notes.size()) << "the extra notes of the preview";
    EXPECT_GT (selected.size(), selection.size()) << "shown selected";
    const auto before = undoSteps();
    run ("per_chord_set_param", "{\"group\":0,\"param\":0,\"value\":12}");
    selected = { lone };
    EXPECT_EQ (run ("per_chord_cancel"), "\"ok\"");
    EXPECT_EQ (selected, selection);
    ASSERT_EQ (processor->getNotesAndLinks().getNotes().size(), notes.size());
    for (std::size_t i = 0; i < notes.size(); ++i)
        EXPECT_EQ (processor->getNotesAndLinks().getNotes()[i].midiNote, notes[i].midiNote);
    EXPECT_EQ (undoSteps(), before);
    EXPECT_EQ (commitLines(), 0);
    EXPECT_EQ (run ("per_chord_cancel"), notOpen);
}
} // namespace

namespace
{
// The open editor installs the chord suggestion hooks; the commands pass its text on.
TEST_F (PerChordWithEditor, SuggestionHoverAndClickAnswerWithTheEditorsText)
{
    auto& link = processor->getProgramServices().getEditorLink();
    ASSERT_TRUE (link.suggestionHoverHandler && link.suggestionClickHandler);
    const juce::String params ("{\"chordName\":\"Major\",\"rootMidi\":60,\"inversion\":0}");
    const auto hover = run ("trigger_suggestion_hover", params);
    EXPECT_NE (hover, "\"error: editor not connected\"");
    EXPECT_EQ (hover, link.suggestionHoverHandler ("Major", 60, 0));
    EXPECT_NE (run ("trigger_suggestion_click", "{\"chordName\":\"Nope\",\"rootMidi\":60}"), "\"error: editor not connected\"");
}
} // namespace
