// The chord template and chord suggestion commands through the server's
// dispatch on a real processor: listing, ranking, voicing with inversions,
// insertion as linked notes with its undo step, and the editor's hooks.

#include "commands/CommandServer.h"
#include "chords/ChordSuggestion.h"
#include "chords/ChordTemplates.h"
#include "processor/NotesAndLinks.h"
#include "processor/ProcessorFacets.h"
#include "processor/ProgramServices.h"
#include "processor/UndoSteps.h"
#include "support/EditingFixtures.h"
#include "support/ScopedTempHome.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Sends JSON requests to a command server in process and checks the reply text together with the
// notes, links, selection and undo depth the request leaves behind. The helpers split along that
// line: some build a request and read the reply, others look straight into the processor that the
// server works on. Tests therefore create their notes by command, set the selection directly in
// the editor link, run the chord command and look the notes up by the ids in the reply. The
// selection is shared state: it feeds the ranking, decides which previewed voices are ghosts, and
// is what an insertion without a place replaces.
class ChordCommands : public ::testing::Test
{
protected:
    // Returns the raw reply text, which the error tests need: an error comes back as a quoted JSON
    // string, so the expected values carry their own quotation marks.
    juce::String run (const char* method, const juce::String& json = "{}")
    {
        return server.dispatch (method, juce::JSON::parse (json));
    }
    juce::var parsed (const char* method, const juce::String& json = "{}") { return juce::JSON::parse (run (method, json)); }

    // Goes through the create_note command and hands back the id from its reply, so the note
    // exists in the same processor the later commands act on.
    int create (int midiNote, float start = 0.0f, float length = 1.0f)
    {
        return (int) parsed ("create_note", "{\"midiNote\":" + juce::String (midiNote) + ",\"startBeat\":" + juce::String (start)
                                                + ",\"lengthBeats\":" + juce::String (length) + "}")["noteId"];
    }
    void select (std::set<int> ids) { processor->getProgramServices().getEditorLink().selectedNoteIds = std::move (ids); }
    const std::set<int>& selection() { return processor->getProgramServices().getEditorLink().selectedNoteIds; }
    const Sonvale::Note* note (int id) { return processor->getNotesAndLinks().findNoteById (id); }
    // The direction counts: a link stored with the two ids swapped is not found. The result is a
    // copy, empty when no link joins the pair this way round.
    std::optional<Sonvale::HarmonicLink> linkOf (int slave, int master)
    {
        for (const auto& l : processor->getNotesAndLinks().getLinks())
            if (l.slaveNoteId == slave && l.masterNoteId == master)
                return l;
        return std::nullopt;
    }
    // Fixed to the Major template, so a caller varies just the root and the inversion. The reply
    // is an array with an entry per voice, the root first.
    juce::var preview (int root, int inversion)
    {
        return parsed ("preview_chord_suggestion", "{\"chordName\":\"Major\",\"rootMidi\":" + juce::String (root)
                                                       + ",\"inversion\":" + juce::String (inversion) + "}");
    }

    // Members are built in this order and destroyed in reverse. The home has to exist before the
    // processor is created, and the server holds a bare pointer to the processor, so it must go
    // first.
    zibrotest::ScopedTempHome home;
    std::unique_ptr<ProcessorFacets> processor = createProcessor (ProcessorFlavour::standaloneProgram());
    CommandServer server { "ZibroCommandServer", 0, processor.get() };
};

// Collects one property from each entry in list order, so a comparison checks order as well as
// content. The list must be an array, since the pointer from getArray is used without a test.
juce::StringArray names (const juce::var& list, const char* key)
{
    juce::StringArray out;
    for (const auto& item : *list.getArray())
        out.add (item[key].toString());
    return out;
}

TEST_F (ChordCommands, TemplatesListInTableOrderAndFilterByCategoryOrNameInAnyCase)
{
    const auto table = Sonvale::chords::getChordTemplates();
    const auto all = parsed ("get_chord_templates", "{\"includeScales\":true}");
    ASSERT_TRUE (all.isArray());
    ASSERT_EQ (all.size(), (int) table.size());
    for (int i = 0; i < all.size(); ++i)
    {
        EXPECT_EQ (all[i]["name"].toString(), juce::String (table[(std::size_t) i].name));
        // The table's voices leave out the root, while the reply counts it, hence the one added: a
        // triad has two voices in the table and reports three.
        EXPECT_EQ ((int) all[i]["numVoices"], (int) table[(std::size_t) i].voices.size() + 1);
    }
    // Without includeScales the scale categories are left out; the request above had to ask for
    // them to match the whole table.
    const auto chordsOnly = parsed ("get_chord_templates");
    for (const auto& item : *chordsOnly.getArray())
        EXPECT_FALSE (Sonvale::chords::ChordSuggestion::isScaleCategory (item["category"].toString().toStdString()));

    // The filter matches part of a name as well as part of a category, whatever the case. That is
    // how a name such as Septimal Minor, with the word at its end, belongs in the result.
    EXPECT_EQ (names (parsed ("get_chord_templates", "{\"category\":\"mINor\"}"), "name"),
               juce::StringArray ({ "Minor", "Minor 7th", "Minor-Major 7th", "Minor 6th", "Minor Add9", "Minor 6/9",
                                    "Minor 9th", "Minor-Major 9th", "Minor 11th", "Minor 13th", "Septimal Minor" }));
    // A category match keeps every template of the group.
    EXPECT_EQ (names (parsed ("get_chord_templates", "{\"category\":\"SUSPENDED\"}"), "category"),
               juce::StringArray ({ "4. Suspended", "4. Suspended", "4. Suspended", "4. Suspended", "4. Suspended" }));
}

TEST_F (ChordCommands, SuggestionsRankTheSelectedNotes)
{
    EXPECT_EQ (run ("get_chord_suggestions"), "[]");
    select ({ 12345 }); // gone ids are skipped
    EXPECT_EQ (run ("get_chord_suggestions"), "[]");

    // An equal-tempered C major triad, which the Major template fits without a missing or an extra
    // voice.
    select ({ create (60), create (64), create (67) });
    const auto list = parsed ("get_chord_suggestions");
    ASSERT_TRUE (list.isArray());
    ASSERT_GT (list.size(), 1);
    const auto best = list[0];
    EXPECT_EQ (best["chordName"].toString(), "Major");
    EXPECT_EQ ((int) best["rootMidi"], 60);
    EXPECT_EQ ((int) best["missingNotes"], 0);
    EXPECT_EQ ((int) best["totalVoices"], 3);
    // The sum of the distances from the pure intervals in cents: 5/4 is 386.31 against the played
    // 400, which is 13.69 off, and 3/2 is 701.96 against 700, which is 1.96 off. Together they
    // make 15.64.
    EXPECT_NEAR ((double) best["totalError"], 15.64, 0.05);
    // Half the error is added to 15, so this match scores about 22.82. The expected value uses the
    // reported error, which keeps the check independent of rounding in the figure above.
    EXPECT_NEAR ((double) best["score"], 15.0 + 0.5 * (double) best["totalError"], 1e-3);
    EXPECT_EQ (juce::JSON::toString (best["voiceMidis"], true), "[60, 64, 67]");

    // The ranking's own order, each entry within the octave from its root.
    const std::vector<float> frequencies { 261.6256f, 329.6276f, 391.9954f };
    // Calls the ranking directly with the tempered frequencies of the same three keys. The command
    // must return the same number of entries in the same order, so a change to the ranking's
    // inputs on either side shows up here.
    const auto ranked = Sonvale::chords::ChordSuggestion::suggestChords (frequencies, { 60, 64, 67 }, 50.0f);
    ASSERT_EQ ((int) ranked.size(), list.size());
    for (int i = 0; i < list.size(); ++i)
    {
        EXPECT_EQ (list[i]["chordName"].toString(), juce::String (ranked[(std::size_t) i].chordTemplate.name));
        const int root = (int) list[i]["rootMidi"];
        for (const auto& m : *list[i]["voiceMidis"].getArray())
        {
            EXPECT_GE ((int) m, root);
            EXPECT_LE ((int) m, root + 12);
        }
    }
}

TEST_F (ChordCommands, PreviewVoicesTheTemplateWithItsInversion)
{
    // A positive inversion repeatedly lifts the lowest voice by an octave, a negative one
    // repeatedly drops the highest. For -4 the keys 60, 64, 67 lose 67 to 55, 64 to 52, 60 to 48,
    // and then 55, again the highest, goes to 43. Entries stay in template order and are not
    // sorted by pitch, and invAdj counts the octaves moved.
    struct Case
    {
        int inversion;
        int keys[3];
        int adjustments[3];
    } cases[] = {
        { 0, { 60, 64, 67 }, { 0, 0, 0 } },
        { 1, { 72, 64, 67 }, { 1, 0, 0 } },    // the lowest voice, the root, goes up
        { 2, { 72, 76, 67 }, { 1, 1, 0 } },
        { 3, { 72, 76, 79 }, { 1, 1, 1 } },    // a whole octave
        { -1, { 60, 64, 55 }, { 0, 0, -1 } },  // only the highest goes down
        { -4, { 48, 52, 43 }, { -1, -1, -2 } },
    };
    for (const auto& c : cases)
    {
        const auto voices = preview (60, c.inversion);
        ASSERT_EQ (voices.size(), 3) << c.inversion;
        for (int v = 0; v < 3; ++v)
        {
            EXPECT_EQ ((int) voices[v]["midiNote"], c.keys[v]) << c.inversion << " voice " << v;
            EXPECT_EQ ((int) voices[v]["invAdj"], c.adjustments[v]) << c.inversion << " voice " << v;
        }
    }
    const auto plain = preview (60, 0);
    EXPECT_NEAR ((double) plain[0]["frequency"], 261.6256, 1e-3);
    EXPECT_EQ (plain[0]["role"].toString(), "root");
    EXPECT_EQ (plain[1]["role"].toString(), "voice_0");
    EXPECT_EQ (plain[2]["ratio"].toString(), "3/2");
    // The pure fifth is 392.44 Hz and the tempered key 67 is 391.995 Hz, so this tolerance tells
    // the template's ratio apart from the pitch of the nearest key.
    EXPECT_NEAR ((double) plain[2]["frequency"], 261.6256 * 1.5, 1e-2);
    EXPECT_EQ ((int) preview (60, -1)[2]["effectiveOctave"], -1);

    // A voice counts as a ghost while no selected note covers it. With key 64 selected, the middle
    // voice of 60, 64, 67 is the one already there.
    select ({ create (64) });
    const auto ghosts = preview (60, 0);
    EXPECT_TRUE ((bool) ghosts[0]["isGhost"]);
    EXPECT_FALSE ((bool) ghosts[1]["isGhost"]);
    EXPECT_TRUE ((bool) ghosts[2]["isGhost"]);
}

TEST_F (ChordCommands, ParameterAndTemplateErrorsChangeNothing)
{
    const int kept = create (62);
    select ({ kept });
    for (const char* method : { "preview_chord_suggestion", "apply_chord_suggestion", "trigger_suggestion_hover",
                                "trigger_suggestion_click" })
    {
        EXPECT_EQ (run (method, "{\"rootMidi\":60}"), "\"error: chordName and rootMidi required\"") << method;
        EXPECT_EQ (run (method, "{\"chordName\":\"Major\"}"), "\"error: chordName and rootMidi required\"") << method;
    }
    // Template names are looked up with exact case, unlike the filter of get_chord_templates, so
    // the lower-case spelling finds nothing.
    EXPECT_EQ (run ("preview_chord_suggestion", "{\"chordName\":\"major\",\"rootMidi\":60}"), "\"error: chord template not found\"");
    // The depth is read after the setup, so it isolates the failed insertion. An unknown template
    // has to be refused before the selected note is deleted or an undo step is opened.
    const auto steps = processor->getUndoSteps().undoDepth();
    EXPECT_EQ (run ("apply_chord_suggestion", "{\"chordName\":\"Nope\",\"rootMidi\":60}"), "\"error: chord template not found\"");
    EXPECT_NE (note (kept), nullptr);
    EXPECT_EQ (selection(), std::set<int> { kept });
    EXPECT_EQ (processor->getUndoSteps().undoDepth(), steps);
}

TEST_F (ChordCommands, ApplyPlacesLinkedNotesWithTheTemplatesExactRatios)
{
    const int other = create (50, 7.0f);
    select ({ other });
    const auto placed = parsed ("apply_chord_suggestion",
                                "{\"chordName\":\"Dominant 9th\",\"rootMidi\":48,\"startBeat\":4,\"lengthBeats\":2,\"velocity\":90}");
    ASSERT_EQ (placed.size(), 5);
    EXPECT_EQ (selection(), std::set<int> { other }); // given a place, the selection stays
    EXPECT_NE (note (other), nullptr);
    const int root = (int) placed[0]["noteId"];
    // Each key is the one nearest to the pure pitch. The 9/5 voice lies 1017.6 cents above 48 and
    // lands on 58; the 9/4 voice lies 1403.9 cents above and lands on 62.
    const int expectedKeys[] = { 48, 52, 55, 58, 62 };
    for (int i = 0; i < 5; ++i)
    {
        const auto* n = note ((int) placed[i]["noteId"]);
        ASSERT_NE (n, nullptr);
        EXPECT_EQ (n->midiNote, expectedKeys[i]) << i;
        EXPECT_FLOAT_EQ (n->startBeat, 4.0f);
        EXPECT_FLOAT_EQ (n->lengthBeats, 2.0f);
        EXPECT_EQ (n->velocity, 90);
    }
    EXPECT_NEAR (note (root)->centsOffset, 0.0f, 0.01f);
    // Link creation may pick a simpler ratio; the template's own stands.
    const auto ninth = linkOf ((int) placed[4]["noteId"], root);
    ASSERT_TRUE (ninth.has_value());
    EXPECT_EQ (ninth->slaveHarmonic, 9); // 9/4 as the table writes it, not 9/8 an octave up
    EXPECT_EQ (ninth->masterHarmonic, 4);
    EXPECT_EQ (ninth->octaveTranspose, 0);
    const auto seventh = linkOf ((int) placed[3]["noteId"], root);
    ASSERT_TRUE (seventh.has_value());
    EXPECT_EQ (seventh->slaveHarmonic, 9);
    EXPECT_EQ (seventh->masterHarmonic, 5);
    EXPECT_EQ (placed[4]["ratio"].toString(), "9/4");
    EXPECT_EQ ((int) placed[4]["effectiveOctave"], 0);
}

TEST_F (ChordCommands, ApplyReplacesTheSelectionAsOneUndoStep)
{
    const int first = create (40, 2.0f, 3.0f);
    const int second = create (45, 6.0f);
    select ({ second, first });
    // No startBeat or lengthBeats is given, so the selected notes supply the place and are removed
    // in exchange.
    const auto placed = parsed ("apply_chord_suggestion", "{\"chordName\":\"Minor\",\"rootMidi\":57}");
    ASSERT_EQ (placed.size(), 3);
    EXPECT_EQ (note (first), nullptr);
    EXPECT_EQ (note (second), nullptr);
    EXPECT_TRUE (selection().empty());
    for (const auto& item : *placed.getArray())
    {
        // Start and length both come from the note at beat 2. The span of the two selected notes,
        // beats 2 to 7, would have given a length of 5.
        EXPECT_FLOAT_EQ (note ((int) item["noteId"])->startBeat, 2.0f);
        EXPECT_FLOAT_EQ (note ((int) item["noteId"])->lengthBeats, 3.0f);
    }

    // A single undo must bring back both removed notes and take away the placed ones, so deletion
    // and insertion have to share one step.
    processor->getUndoSteps().undo();
    EXPECT_NE (note (first), nullptr);
    EXPECT_NE (note (second), nullptr);
    for (const auto& item : *placed.getArray())
        EXPECT_EQ (note ((int) item["noteId"]), nullptr);
}

TEST_F (ChordCommands, ApplyClampsTheRootAndKeepsTheOffsetFinite)
{
    // The inversion lifts the root to 139, above the highest key. The key stops at 127 and the
    // remaining 12 semitones go into the offset as 1200 cents, which keeps the sounding pitch.
    auto placed = parsed ("apply_chord_suggestion", "{\"chordName\":\"Major\",\"rootMidi\":127,\"inversion\":1,\"startBeat\":0}");
    const auto* root = note ((int) placed[0]["noteId"]);
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (root->midiNote, 127);
    EXPECT_NEAR (root->centsOffset, 1200.0f, 0.5f);

    // For this root the frequency formula overflows a float. Insertion still places three notes,
    // all on key 127, and the offset must not take over the infinity.
    placed = parsed ("apply_chord_suggestion", "{\"chordName\":\"Major\",\"rootMidi\":10000,\"startBeat\":8}");
    ASSERT_EQ (placed.size(), 3);
    for (const auto& item : *placed.getArray())
    {
        EXPECT_EQ ((int) item["midiNote"], 127);
        EXPECT_TRUE (std::isfinite (note ((int) item["noteId"])->centsOffset));
    }
}

TEST_F (ChordCommands, PreviewLeavesOutTonesBeyondAnyFrequency)
{
    // 440 * 2^((1700 - 69) / 12) overflows a float for the root and its voices alike.
    const auto text = run ("preview_chord_suggestion", "{\"chordName\":\"Major\",\"rootMidi\":1700}");
    // JSON has no way to write infinity, so a leaked value could spoil the whole reply. Checking
    // for an array first separates broken text from a properly empty list.
    const auto tones = juce::JSON::parse (text);
    ASSERT_TRUE (tones.isArray()) << text;
    EXPECT_EQ (tones.size(), 0);
    // Key 1000 is far beyond hearing, but its frequency is around 2 to the power 86 and fits a
    // float, whose limit is near 2 to the power 128. Such tones are still shown; the cut-off is
    // finiteness, not the key range.
    for (const int root : { 127, 1000 })
    {
        const auto shown = preview (root, 0);
        ASSERT_TRUE (shown.isArray());
        EXPECT_GT (shown.size(), 0) << root;
        for (const auto& tone : *shown.getArray())
            EXPECT_TRUE (std::isfinite ((double) tone["frequency"])) << root;
    }
}

TEST_F (ChordCommands, HoverAndClickForwardToTheEditorOnceInstalled)
{
    const juce::String params ("{\"chordName\":\"Minor 7th\",\"rootMidi\":62,\"inversion\":2}");
    EXPECT_EQ (run ("trigger_suggestion_hover", params), "\"error: editor not connected\"");
    EXPECT_EQ (run ("trigger_suggestion_click", params), "\"error: editor not connected\"");

    auto& link = processor->getProgramServices().getEditorLink();
    juce::String heard;
    // Records the arguments in the order they arrive, which shows that name, root and inversion
    // pass through the server unchanged.
    link.suggestionHoverHandler = [&] (const juce::String& name, int root, int inversion)
    {
        heard = name + " " + juce::String (root) + " " + juce::String (inversion);
        return juce::String ("[{\"midiNote\":62,\"centsOffset\":0}]");
    };
    link.suggestionClickHandler = [] (const juce::String&, int, int) { return juce::String ("\"error: chord not found\""); };
    // The handler's text is the reply as it stands, without another layer of quoting. The click
    // handler's error below passes through in the same way.
    EXPECT_EQ (run ("trigger_suggestion_hover", params), "[{\"midiNote\":62,\"centsOffset\":0}]");
    EXPECT_EQ (heard, "Minor 7th 62 2");
    EXPECT_EQ (run ("trigger_suggestion_click", params), "\"error: chord not found\"");
    // The hover handler refers to a local of this test, while the editor link belongs to the
    // processor and lives on until the fixture is destroyed. Clearing both handlers ends that
    // reference in time.
    link.suggestionHoverHandler = nullptr;
    link.suggestionClickHandler = nullptr;
}
} // namespace
