// The built-in chord vocabulary: its shape (rows, categories in one run each,
// in order), the rows other tools look up by name, and ratios kept as written.

#include "chords/ChordSuggestion.h"
#include "chords/ChordTemplates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <utility>

namespace
{
using Sonvale::chords::ChordTemplate;
using Sonvale::chords::getChordTemplates;

const ChordTemplate& named (const std::vector<ChordTemplate>& table, const std::string& name)
{
    for (const auto& t : table)
        if (t.name == name)
            return t;
    throw std::runtime_error ("no template " + name);
}

std::vector<std::tuple<int, int, int>> voicesOf (const ChordTemplate& t)
{
    std::vector<std::tuple<int, int, int>> out;
    for (const auto& v : t.voices)
        out.emplace_back (v.numerator, v.denominator, v.octave);
    return out;
}

TEST (ChordTemplates, CategoriesRunInOrderWithTheirRowCounts)
{
    const auto table = getChordTemplates();
    ASSERT_EQ (table.size(), 130u);
    const std::vector<std::pair<std::string, std::size_t>> expected {
        { "0. Harmonic Series", 8 }, { "0b. Subharmonic Series", 8 }, { "0c. Consecutive Sub", 15 },
        { "0d. Consecutive Super", 15 }, { "1. Intervals", 14 }, { "1b. Sub-Intervals", 14 },
        { "2. Major", 14 }, { "3. Minor", 10 }, { "4. Suspended", 5 }, { "5. Diminished", 4 },
        { "6. Augmented", 3 }, { "7. Altered", 5 }, { "8. Microtonal", 5 }, { "9. Other", 10 },
    };
    std::vector<std::pair<std::string, std::size_t>> runs;
    std::map<std::string, int> names;
    for (std::size_t i = 0; i < table.size(); ++i)
    {
        const auto& t = table[i];
        if (runs.empty() || runs.back().first != t.category)
            runs.emplace_back (t.category, 0);
        ++runs.back().second;
        ++names[t.name];
        ASSERT_FALSE (t.voices.empty()) << t.name;
        for (const auto& v : t.voices)
            EXPECT_TRUE (v.numerator > 0 && v.denominator > 0) << t.name;
        // Rows 1 to 74 are scale material, the rest chords.
        EXPECT_EQ (Sonvale::chords::ChordSuggestion::isScaleCategory (t.category), i < 74) << t.name;
    }
    EXPECT_EQ (runs, expected);
    for (const auto& [name, count] : names)
        EXPECT_EQ (count, name == "1/1" ? 2 : 1) << name;
}

TEST (ChordTemplates, RowsKeepTheirVoicesAsWritten)
{
    const auto table = getChordTemplates();
    using V = std::vector<std::tuple<int, int, int>>;
    EXPECT_EQ (voicesOf (table[0]), (V { { 1, 1, 0 } }));
    EXPECT_EQ (voicesOf (table[8]), voicesOf (table[0])); // the two "1/1" rows sound alike
    EXPECT_EQ (table[8].name, "1/1");
    // Series names read against their voices: "1/3" sounds 3/2 above the root, "3/1" 2/3 of it.
    EXPECT_EQ (voicesOf (named (table, "1/3")), (V { { 3, 1, -1 } }));
    EXPECT_EQ (voicesOf (named (table, "3/1")), (V { { 1, 3, 1 } }));
    EXPECT_EQ (voicesOf (named (table, "Harmonic 7th")), (V { { 5, 4, 0 }, { 3, 2, 0 }, { 7, 4, 0 } }));
    // Stored order is not pitch order.
    EXPECT_EQ (voicesOf (named (table, "7b13")), (V { { 5, 4, 0 }, { 3, 2, 0 }, { 9, 5, 0 }, { 8, 5, 0 } }));
    EXPECT_EQ (voicesOf (named (table, "Mu")), (V { { 9, 8, 0 }, { 5, 4, 0 }, { 3, 2, 0 } }));
    EXPECT_EQ (voicesOf (named (table, "Utonal 7th")), (V { { 1, 5, 2 }, { 1, 3, 1 }, { 1, 7, 2 } }));
    for (const char* largest : { "Minor 13th", "Overtone 7" })
        EXPECT_EQ (named (table, largest).voices.size(), 6u) << largest;
    for (const char* name : { "7#9", "Mystic", "So What", "Power (5th)" })
        EXPECT_NO_THROW (named (table, name));

    // 9/4 stays 9/4 in the octave it is written in: 1403.91 cents above the root.
    const auto& add9 = named (table, "Add9").voices.back();
    EXPECT_EQ (std::make_tuple (add9.numerator, add9.denominator, add9.octave), std::make_tuple (9, 4, 0));
    EXPECT_NEAR (1200.0 * std::log2 ((double) add9.numerator / add9.denominator), 1403.91, 0.005);
}
} // namespace
