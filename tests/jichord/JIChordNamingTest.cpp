/*
 * Checks how chords are turned into keys, names, categories, match errors and flavour labels. Most
 * tests build a ChordNamer over a small table: an exact match goes by the key of the ratios, and
 * other chords get the nearest template by pitch class, with an error in cents per tone. A chord
 * without a match has an empty name and an infinite error, and its label falls back to the
 * flavour. The last test uses the built-in vocabulary.
 */
#include "jichord/JIChordNaming.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
using JIChord::Ratio;
using Sonvale::chords::ChordTemplate;
using Ratios = std::vector<Ratio>;

// A small vocabulary of our own, so the names do not follow the built-in
// table as it grows.
const std::vector<ChordTemplate>& testTable()
{
    // The third number of a tone shifts it by octaves, so { 3, 4, 1 } is 3/2, and the root 1/1 is
    // implied. Row order matters: the first usable template of a key supplies its category, and
    // FourClassesNeverMatchATriad takes the first four rows, which must stay free of four-note
    // chords.
    static const std::vector<ChordTemplate> table {
        { "Harmonic", "0. Harmonic Series", { { 5, 4, 0 }, { 3, 2, 0 } } },
        { "Fifth", "1. Intervals", { { 3, 2, 0 } } },
        { "Major", "2. Major", { { 5, 4, 0 }, { 3, 2, 0 } } },
        { "Minor", "3. Minor", { { 6, 5, 0 }, { 3, 2, 0 } } },
        { "Dominant 7th", "5. Seventh", { { 5, 4, 0 }, { 3, 2, 0 }, { 9, 5, 0 } } },
        { "Add9", "6. Added", { { 5, 4, 0 }, { 3, 2, 0 }, { 9, 8, 1 } } },
        { "Sus4", "4. Suspended", { { 4, 3, 0 }, { 3, 2, 0 } } },
        { "Quartal", "7. Other", { { 4, 3, 0 }, { 3, 4, 1 } } },
        { "Sus", "7. Other", { { 3, 2, -1 }, { 4, 3, 0 } } },
    };
    return table;
}

JIChord::Solution chord (const Ratios& r) { return JIChord::makeSolution (r); }

TEST (JIChordNaming, RatioSetKey)
{
    // The key is sorted and free of duplicates, so neither the order of the tones nor the second
    // 5/4 shows.
    EXPECT_EQ (JIChord::ratioSetKey ({ { 3, 2 }, { 1, 1 }, { 5, 4 }, { 5, 4 } }), "1/1;5/4;3/2;");
    EXPECT_EQ (JIChord::ratioSetKey ({}), "");
}

TEST (JIChordNaming, TablesSkipSeriesAndIntervalsAndJoinSharedKeys)
{
    const JIChord::ChordNamer namer (testTable());
    const auto& names = namer.nameByKey();
    const auto& categories = namer.categoryByKey();
    // Not "Harmonic / Major": series templates never name a chord.
    EXPECT_EQ (names.at ("1/1;5/4;3/2;"), "Major");
    EXPECT_EQ (categories.at ("1/1;5/4;3/2;"), "2. Major");
    EXPECT_EQ (names.count ("1/1;3/2;"), 0u);
    // Octave shifts fold away; a name the entry already holds is not added twice.
    EXPECT_EQ (names.at ("1/1;4/3;3/2;"), "Sus4 / Quartal");
    // Sus4, Quartal and Sus all fold to this key. Sus adds nothing because its text already occurs
    // in Sus4, and the category stays that of the first of them.
    EXPECT_EQ (categories.at ("1/1;4/3;3/2;"), "4. Suspended");
    EXPECT_EQ (names.at ("1/1;9/8;5/4;3/2;"), "Add9");
}

TEST (JIChordNaming, TheoryMatches)
{
    const JIChord::ChordNamer namer (testTable());
    struct Case
    {
        Ratios ratios;
        std::string name, category;
        bool exact;
        double error; // cents per tone
        std::string label;
    };
    // An exact match requires the key itself to agree, so an error of 0 can still be inexact, and
    // the label then gains the flavour. For 7/4 against 9/5 the gap is 48.8 cents, which over four
    // tones gives 12.2.
    const Case cases[] = {
        { { { 1, 1 }, { 5, 4 }, { 3, 2 } }, "Major", "2. Major", true, 0.0, "Major" },
        { { { 3, 2 }, { 1, 1 }, { 5, 4 } }, "Major", "2. Major", true, 0.0, "Major" },
        { { { 1, 1 }, { 5, 4 }, { 3, 2 }, { 9, 5 } }, "Dominant 7th", "5. Seventh", true, 0.0, "Dominant 7th" },
        // No 1/1: the major triad from 3/2 by pitch classes.
        { { { 9, 8 }, { 3, 2 }, { 15, 8 } }, "Major", "2. Major", false, 0.0, "Major 5-limit" },
        // A minor triad on 5/4: Major, met first, is 23.6 cents a tone off.
        { { { 5, 4 }, { 3, 2 }, { 15, 8 } }, "Minor", "3. Minor", false, 0.0, "Minor 5-limit" },
        // Wider than an octave: never exact.
        { { { 1, 1 }, { 5, 4 }, { 3, 1 } }, "Major", "2. Major", false, 0.0, "Major 5-limit" },
        // 0.005 cents apart: one pitch class.
        { { { 1, 1 }, { 346001, 346000 }, { 5, 4 }, { 3, 2 } }, "Major", "2. Major", false, 0.0, "Major 5-limit" },
        // Four classes find the four-note template, 12.2 cents a tone off.
        { { { 1, 1 }, { 5, 4 }, { 3, 2 }, { 7, 4 } }, "Dominant 7th", "5. Seventh", false, 12.2, "Dominant 7th septimal" },
        // Two classes: the only two-note template is an interval.
        { { { 1, 1 }, { 3, 2 } }, "", "", false, INFINITY, "3-limit chord" },
        { {}, "", "", false, INFINITY, "3-limit chord" },
    };
    for (const auto& c : cases)
    {
        const auto s = chord (c.ratios);
        const auto m = namer.match (s);
        EXPECT_EQ (m.name, c.name) << s.ratioText();
        EXPECT_EQ (m.category, c.category) << s.ratioText();
        EXPECT_EQ (m.exact, c.exact) << s.ratioText();
        if (std::isinf (c.error))
            EXPECT_TRUE (std::isinf (m.errorCents)) << s.ratioText();
        else
            EXPECT_NEAR (m.errorCents, c.error, 0.05) << s.ratioText();
        EXPECT_EQ (namer.label (s), c.label) << s.ratioText();
    }
}

TEST (JIChordNaming, FiftyFiveCentsATone)
{
    // The category is not that of the intervals, or the namer would skip this two-note template.
    const std::vector<ChordTemplate> fifths { { "Fifth", "4. Dyads", { { 3, 2, 0 } } } };
    const JIChord::ChordNamer namer (fifths);
    // From its upper tone 5/4 reads as 813.7 cents, 111.7 from the fifth over
    // two tones; 155/97 reads as 811.5.
    const auto far = namer.match (chord ({ { 1, 1 }, { 5, 4 } }));
    // 111.7 over two tones is 55.9 cents, just past the limit, while 109.5 gives 54.75 and passes.
    EXPECT_TRUE (far.name.empty());
    EXPECT_TRUE (std::isinf (far.errorCents));
    const auto near = namer.match (chord ({ { 1, 1 }, { 155, 97 } }));
    EXPECT_EQ (near.name, "Fifth");
    EXPECT_NEAR (near.errorCents, 54.75, 0.01);
}

TEST (JIChordNaming, FourClassesNeverMatchATriad)
{
    const std::vector<ChordTemplate> triads (testTable().begin(), testTable().begin() + 4);
    const JIChord::ChordNamer namer (triads);
    const auto s = chord ({ { 1, 1 }, { 5, 4 }, { 3, 2 }, { 15, 8 } });
    // The chord contains an exact major triad, but its fourth pitch class rules out the three-note
    // templates.
    EXPECT_TRUE (namer.match (s).name.empty());
    EXPECT_EQ (namer.label (s), "5-limit chord");
}

TEST (JIChordNaming, Flavours)
{
    struct Case
    {
        Ratios ratios;
        const char* flavour;
    };
    // The largest prime of 3, 5, 7, 11 and 13 in any term decides, denominators included: 16/15
    // has its 5 below the line. 17 and 19 are ignored, hence 3-limit.
    const Case cases[] = {
        { {}, "3-limit" },
        { { { 1, 1 }, { 3, 2 } }, "3-limit" },
        { { { 1, 1 }, { 5, 4 } }, "5-limit" },
        { { { 1, 1 }, { 7, 6 } }, "septimal" },
        { { { 1, 1 }, { 11, 8 } }, "11-limit" },
        { { { 1, 1 }, { 11, 8 }, { 13, 8 } }, "13-limit" },
        { { { 17, 16 }, { 19, 16 } }, "3-limit" },
        { { { 1, 1 }, { 16, 15 } }, "5-limit" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (JIChord::getJIFlavor (chord (c.ratios)), c.flavour) << chord (c.ratios).ratioText();
}

TEST (JIChordNaming, BuiltInVocabularyIsBuiltOnce)
{
    EXPECT_EQ (&JIChord::getRegularChordNameMap(), &JIChord::getRegularChordNameMap());
    EXPECT_FALSE (JIChord::getRegularChordNameMap().empty());
    const auto m = JIChord::getTheoryMatch (chord ({ { 1, 1 }, { 5, 4 }, { 3, 2 } }));
    EXPECT_TRUE (m.exact);
    // rfind from position 0 is a prefix test; other names sharing the key may follow after Major.
    EXPECT_EQ (m.name.rfind ("Major", 0), 0u) << m.name;
    EXPECT_EQ (JIChord::getRegularChordCategoryMap().at ("1/1;5/4;3/2;"), m.category);
    EXPECT_EQ (JIChord::getJIChordLabel (chord ({ { 1, 1 }, { 5, 4 }, { 3, 2 } })), m.name);
}
} // namespace
