// The right-click chord menu's sections: the category names shown, and the
// section table built from the switches, the selection, the user's chords and
// the clicked note.

#include "ChordMenuTestRig.h"

using namespace chordmenutest;

// --- sections ---

TEST (PianoRollChordMenu, CategoryDisplayNamesAndTheSectionTable)
{
    // The shown name starts two characters after the dot, whatever the second one is. "2. Major"
    // gives "Major", "3.x" loses its x and becomes empty, and "Ends.", with nothing behind its
    // dot, is kept whole.
    for (const auto& [name, shown] : std::vector<std::pair<std::string, juce::String>> {
             { "0b. Subharmonic Series", "Subharmonic Series" }, { "2. Major", "Major" }, { "Plain", "Plain" },
             { "Ends.", "Ends." }, { "3.x", "" } })
        EXPECT_EQ (menu::categoryDisplayName (name), shown) << name;

    const auto templates = rolltest::menuFixtureTemplates();
    // Default facts have the five chord switches on, with no selection and no clicked note, which
    // gives exactly the five chord sections.
    menu::Facts facts;
    auto sections = menu::buildSections (templates, facts);
    ASSERT_EQ (sections.size(), 5u);
    EXPECT_EQ (chordNames (sections[0].chordItems), (std::vector<juce::String> { "Fifth", "Sub Fifth" }));
    EXPECT_EQ (chordNames (sections[1].chordItems), (std::vector<juce::String> { "Major", "Major 7", "Minor" }))
        << "general categories in first-appearance order, each in table order";
    EXPECT_EQ (sections[1].chordItems[2].group, "Minor");
    // The stacked section offers the same chords in the same order as the one from the root. The
    // stacked flag on each item is what makes them insert differently.
    EXPECT_EQ (chordNames (sections[2].chordItems), chordNames (sections[1].chordItems));
    for (const auto& item : sections[2].chordItems)
        EXPECT_TRUE (item.stacked);
    EXPECT_FALSE (sections[1].chordItems[0].stacked);
    EXPECT_EQ (chordNames (sections[3].chordItems), (std::vector<juce::String> { "Otonal 4:5:6", "Utonal 6:5:4" }));
    EXPECT_EQ (chordNames (sections[4].chordItems), (std::vector<juce::String> { "Super Steps", "Sub Steps" }))
        << "Consecutive Super before Sub, whatever the table order";

    // Captures facts by reference and rebuilds the table on each call, so changing a field between
    // calls is enough.
    const auto labels = [&] {
        std::vector<juce::String> l;
        for (const auto& s : menu::buildSections (templates, facts))
            l.push_back (s.label);
        return l;
    };
    // Clears the chord sections so that the lists below show what the user's chords, the tracks
    // and the selection contribute.
    facts.intervals = facts.chordsFromRoot = facts.chordsStacked = facts.harmonicSeries = facts.consecutive = false;
    facts.customChords = { { "Mine", { { 7, 4, 0 } } } };
    facts.trackLabels = { "Lead", "Bass" };
    facts.selectedNotes = 1;
    EXPECT_EQ (labels(), (std::vector<juce::String> { "My Chords", "Move to Track", "Portamento" }));
    // Chord Actions needs at least two selected notes, whereas Move to Track and Portamento appear
    // from one.
    facts.selectedNotes = 2;
    EXPECT_EQ (labels(), (std::vector<juce::String> { "My Chords", "Chord Actions", "Move to Track", "Portamento" }));
    // The clicked note adds two sections after the four above: 4 + 2 = 6.
    facts.note = menu::ClickedNote { false, true, true, true };
    sections = menu::buildSections (templates, facts);
    ASSERT_EQ (sections.size(), 6u);
    EXPECT_EQ (sections[0].chordItems[0].chord.category, "My Chords");
    // The id is what a command list hands to its callback, so the id and the label of a row must
    // refer to the same track, here the second one.
    EXPECT_EQ (sections[2].commandItems[1].commandId, 91002);
    EXPECT_EQ (sections[2].commandItems[1].label, "Bass");
    EXPECT_EQ (sections[3].commandItems.size(), 6u);
    EXPECT_EQ (sections[4].commandItems.size(), 2u) << "lyrics and the pitch editor of a sample note";
    EXPECT_EQ (sections[5].commandItems.size(), 4u);
    // Checking the first and the last row pins the order of the section as well as its size.
    EXPECT_EQ (sections[5].commandItems.front().commandId, 93004);
    EXPECT_EQ (sections[5].commandItems.back().label, "Disable Pitch Editor");
}
