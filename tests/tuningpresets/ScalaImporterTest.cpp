#include "tuningpresets/ScalaImporter.h"

#include "support/ScopedTempHome.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
juce::File write (const zibrotest::ScopedTempHome& home, const char* name, const juce::String& text)
{
    const auto f = juce::File (home.root().string()).getChildFile (name);
    f.replaceWithText (text);
    return f;
}

const char* twelveEqual = "! 12edo.scl\n!\n12-tone equal temperament\n 12\n!\n"
                          " 100.0\n 200.\n 300.0\n 400.0\n 500.0\n 600.0\n 700.0\n 800.0\n 900.0\n 1000.0\n 1100.0\n 2/1\n";

TEST (ScalaImporter, EqualTemperamentGivesPlainNotesFromMiddleC)
{
    zibrotest::ScopedTempHome home;
    std::vector<Sonvale::Note> notes (3);
    int next = 1;
    ASSERT_TRUE (ScalaImporter::importScalaFile (write (home, "a.scl", twelveEqual), notes, next, juce::File()));
    ASSERT_EQ (notes.size(), 13u); // degrees 0..12 inclusive
    for (int d = 0; d <= 12; ++d)
    {
        const auto& n = notes[(size_t) d];
        EXPECT_EQ (n.id, d + 1);
        EXPECT_EQ (n.midiNote, 60 + d);
        EXPECT_NEAR (n.centsOffset, 0.0f, 1e-3f);
        EXPECT_EQ (n.startBeat, (float) d);
        EXPECT_EQ (n.lengthBeats, 1.0f);
        EXPECT_EQ (n.velocity, 80);
        EXPECT_EQ (n.trackId, 0);
    }
    EXPECT_EQ (next, 14);
}

TEST (ScalaImporter, JustRatiosAndAKeyboardMappingSetThePitch)
{
    zibrotest::ScopedTempHome home;
    const auto scale = write (home, "just.scl", "Just major third\n2\n5/4 the third\n2\n");
    // Middle note 62 sounds at the reference 62 = 300 Hz.
    const auto kbm = write (home, "m.kbm", "! map\n0\n0\n127\n62\n62\n300.0\n2\n");
    std::vector<Sonvale::Note> notes;
    int next = 10;
    ASSERT_TRUE (ScalaImporter::importScalaFile (scale, notes, next, kbm));
    ASSERT_EQ (notes.size(), 3u);
    const double degrees[] = { 300.0, 375.0, 600.0 };
    for (int d = 0; d < 3; ++d)
    {
        const double exact = 12.0 * std::log2 (degrees[d] / 440.0) + 69.0;
        EXPECT_EQ (notes[(size_t) d].midiNote, (int) std::lround (exact));
        EXPECT_NEAR (notes[(size_t) d].midiNote + notes[(size_t) d].centsOffset / 100.0, exact, 1e-4);
    }
    EXPECT_EQ (notes[0].id, 10);

    // Without a readable mapping: middle 60, 69 at 440 Hz. Key 69 lies nine
    // degrees up, four periods and one step: 440 / (16 * 5/4) = 22 Hz at 60.
    const auto badKbm = write (home, "bad.kbm", "junk\n");
    ASSERT_TRUE (ScalaImporter::importScalaFile (scale, notes, next, badKbm));
    EXPECT_EQ (notes[0].midiNote, 17);
    EXPECT_NEAR (notes[0].midiNote + notes[0].centsOffset / 100.0, 12.0 * std::log2 (22.0 / 440.0) + 69.0, 1e-4);
}

TEST (ScalaImporter, UnreadableScalesLeaveTheNotesAlone)
{
    zibrotest::ScopedTempHome home;
    const char* bad[] = {
        "",                               // nothing
        "desc only\n",                    // no count
        "desc\nthree\n1/1\n",             // count not a number
        "desc\n3\n5/4\n3/2\n",            // fewer pitches than the count
        "desc\n1\n-5/4\n",                // negative ratio
        "desc\n1\n5/0\n",                 // zero denominator
        "desc\n1\nabc\n",                 // not a pitch
        "desc\n99999\n",                  // absurd size
    };
    for (const char* text : bad)
    {
        std::vector<Sonvale::Note> notes (2);
        notes[0].id = 77;
        int next = 5;
        EXPECT_FALSE (ScalaImporter::importScalaFile (write (home, "bad.scl", text), notes, next, juce::File())) << text;
        EXPECT_EQ (notes.size(), 2u);
        EXPECT_EQ (notes[0].id, 77);
        EXPECT_EQ (next, 5);
    }
    std::vector<Sonvale::Note> notes (1);
    int next = 1;
    EXPECT_FALSE (ScalaImporter::importScalaFile (juce::File ("/no/such.scl"), notes, next, juce::File()));
    EXPECT_EQ (notes.size(), 1u);
}

TEST (ScalaImporter, AMappingThatPlacesEveryDegreeOutsideItsKeysMakesNoNote)
{
    zibrotest::ScopedTempHome home;
    const auto kbm = write (home, "narrow.kbm", "0\n0\n10\n60\n69\n440\n12\n");
    std::vector<Sonvale::Note> notes (4);
    int next = 1;
    EXPECT_FALSE (ScalaImporter::importScalaFile (write (home, "a.scl", twelveEqual), notes, next, kbm));
    EXPECT_TRUE (notes.empty()); // emptied, as the importer promises, but nothing made
}
} // namespace
