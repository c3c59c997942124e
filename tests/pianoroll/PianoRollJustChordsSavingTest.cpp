// Saving a user chord under a known or typed name, and too few notes to build one.

#include "JustChordsTestRig.h"

using namespace justchordstest;

// A chord's name is its key. The same name is given twice with different notes, and another chord
// is saved in between so that a replacement can be told from a removal followed by an append.
TEST (PianoRollJustChords, SavingUnderAKnownNameReplacesThatChordInPlace)
{
    RollRig r;
    const auto c = zibrotest::addStoredNote (*r.p, 60, 0.0f);
    const auto e = zibrotest::addStoredNote (*r.p, 64, 0.0f);
    const auto g = zibrotest::addStoredNote (*r.p, 67, 0.0f);
    r.roll->selectedNoteIds = { c.id, g.id };
    ASSERT_TRUE (r.roll->buildCustomChordFromSelection ("First"));
    r.roll->selectedNoteIds = { c.id, e.id };
    ASSERT_TRUE (r.roll->buildCustomChordFromSelection ("Second"));
    r.roll->selectedNoteIds = { c.id, e.id, g.id };
    ASSERT_TRUE (r.roll->buildCustomChordFromSelection ("First"));
    ASSERT_EQ (savedChords (r).size(), 2u);
    EXPECT_EQ (savedChords (r)[0].name, "First");
    // Voices are counted without the reference note: three selected notes give two, while the
    // first save from two notes gave one. A count of 2 therefore proves the contents were
    // replaced.
    EXPECT_EQ (savedChords (r)[0].voices.size(), 2u) << "the new voices, at the old place";
    EXPECT_EQ (savedChords (r)[1].name, "Second");

    // The file holds them too.
    UserPreferences reloaded;
    // A separate preferences object sees just what was written out, not the roll's copy in memory.
    reloaded.load();
    EXPECT_EQ (reloaded.getCustomChords().size(), 2u);

    // A blank name measures but stores nothing.
    EXPECT_TRUE (r.roll->buildCustomChordFromSelection ("   "));
    EXPECT_EQ (savedChords (r).size(), 2u);
}

// Refusals leave neither a stored chord nor a log line.
TEST (PianoRollJustChords, FewerThanTwoMeasurableFreeNotesBuildNoChord)
{
    RollRig r;
    EXPECT_FALSE (r.roll->buildCustomChordFromSelection ("Empty"));
    const auto c = zibrotest::addStoredNote (*r.p, 60, 0.0f);
    r.roll->selectedNoteIds = { c.id };
    EXPECT_FALSE (r.roll->buildCustomChordFromSelection ("One"));
    // Two ids but one stored note: the minimum counts notes that are found, not the size of the
    // selection.
    r.roll->selectedNoteIds = { c.id, 4242 };
    EXPECT_FALSE (r.roll->buildCustomChordFromSelection ("Unknown")) << "an id that names no stored note";
    EXPECT_TRUE (savedChords (r).empty());
    EXPECT_TRUE (r.log.empty());
}

TEST (PianoRollJustChords, TheNameDialogSavesUnderTheTypedName)
{
    if (std::getenv ("DISPLAY") == nullptr || juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        GTEST_SKIP() << "needs an X display (xvfb-run)";
    prepareXServerForWindows();
    RollRig r;
    const auto c = zibrotest::addStoredNote (*r.p, 60, 0.0f);
    const auto g = zibrotest::addStoredNote (*r.p, 67, 0.0f);
    r.roll->selectedNoteIds = { c.id, g.id };
    // The dismissed dialog comes first, so the single chord found after the loop shows that result
    // 0 stored nothing. The spaces around the second name are trimmed on saving.
    for (const auto& [result, typed] : { std::pair { 0, "Kept Out" }, std::pair { 1, "  Fifth  " } })
    {
        r.roll->promptAndAddCustomChordFromSelection();
        auto* dialog = r.roll->customChordNameDialog.getComponent();
        ASSERT_NE (dialog, nullptr);
        EXPECT_EQ (dialog->getName(), "Add Chord");
        ASSERT_NE (dialog->getTextEditor ("name"), nullptr);
        EXPECT_EQ (dialog->getTextEditorContents ("name"), "My Chord");
        dialog->getTextEditor ("name")->setText (typed);
        dialog->exitModalState (result);
        // The modal result is delivered through the message loop, so the saving and the deletion
        // happen here. The raw dialog pointer must not be used after this; the roll's own
        // reference turns null instead.
        zibrotest::pumpPending();
        EXPECT_EQ (r.roll->customChordNameDialog.getComponent(), nullptr) << "destroyed after either result";
    }
    ASSERT_EQ (savedChords (r).size(), 1u);
    EXPECT_EQ (savedChords (r)[0].name, "Fifth");
    EXPECT_EQ (r.log.back(), "[CUSTOM CHORD] Added 'Fifth' from selected notes");
}
