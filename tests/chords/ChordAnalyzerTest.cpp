// Chord and interval naming, link moves and the link-tree description:
// the named cases, the thresholds (15 cents one class, 25 cents an
// interval), frequencies that cannot sound, and the tree's limits.

#include "chords/ChordAnalyzer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

namespace
{
namespace ca = Sonvale::chords::ChordAnalysis;

// Checks chord naming, the interval and chord tables, the notation of link moves and the text
// describing a link tree, largely by running lists of inputs against expected strings. key turns a
// MIDI number into equal-tempered hertz and cents shifts a frequency, so a case can sit a chosen
// distance on either side of a threshold. Tree collects notes and links and hands them to
// buildStructuralDescriptor. Some of its tests extend a tree that has a description and expect an
// empty text from the result.
float key (double midi) { return (float) (440.0 * std::pow (2.0, (midi - 69.0) / 12.0)); }
float cents (float frequency, double offset) { return (float) (frequency * std::pow (2.0, offset / 1200.0)); }
constexpr float inf = std::numeric_limits<float>::infinity();
const float nan = std::numeric_limits<float>::quiet_NaN();

TEST (ChordAnalysis, NamesChordsIntervalsAndSingleNotes)
{
    struct Case
    {
        std::vector<float> frequencies;
        const char* name;
        float root;
    };
    // The root is the note the name starts from, not the lowest: Cmaj/E expects key (72), where C
    // is on top. Cluster is valid and named but has root 0, so a valid result does not promise a
    // usable root frequency.
    const Case cases[] {
        { { key (60), key (64), key (67) }, "Cmaj", key (60) },
        { { key (67), key (60), key (64), key (72) }, "Cmaj", key (60) }, // any order, doubled root
        { { key (64), key (67), key (72) }, "Cmaj/E", key (72) },
        { { key (57), key (60), key (64), key (67) }, "Amin7", key (57) },
        { { key (55), key (59), key (62), key (65) }, "G7", key (55) },
        { { key (60), key (67) }, "C P5", key (60) },
        { { key (60), key (64) }, "C Maj3", key (60) }, // 400 cents: 13.69 from 5/4
        { { key (64), key (67) }, "E min3", key (64) },
        { { key (69) }, "(A)", key (69) },
        { { key (60), cents (key (60), 10.0), key (64), key (67) }, "Cmaj", key (60) }, // 10 cents: one class
        { { key (60), key (61), key (62), key (63), key (64), key (65), key (66), key (67), key (68) }, "Cluster", 0.0f },
        // What cannot sound is left out first.
        { { 0.0f, -1.0f, nan, inf, key (60), key (64), key (67) }, "Cmaj", key (60) },
        { { nan, key (62) }, "(D)", key (62) },
    };
    for (const auto& c : cases)
    {
        const auto result = ca::analyzeChord (c.frequencies);
        EXPECT_TRUE (result.valid) << c.name;
        EXPECT_EQ (result.name, c.name);
        EXPECT_FLOAT_EQ (result.rootFrequency, c.root) << c.name;
    }

    // 346 cents lies 30.4 above 6/5 (315.6) and 40.3 below 5/4 (386.3), past the 25-cent limit
    // both ways. Two notes an octave apart get no name, though a single note does, and eight
    // classes stay unnamed where nine make a Cluster.
    const std::vector<std::vector<float>> unnamed {
        {},
        { key (60), key (72) },                                                                 // one class
        { key (60), cents (key (60), 346.0) },                                                  // 30 cents from any interval
        { key (60), cents (key (60), 20.0), key (64), key (67) },                               // 20 cents: two classes
        { key (60), key (61), key (62), key (63), key (64), key (65), key (66), key (67) },     // eight, unmatched
        { 0.0f }, { -1.0f }, { nan }, { inf }, { 0.0f, nan, -inf },
    };
    for (const auto& frequencies : unnamed)
    {
        const auto result = ca::analyzeChord (frequencies);
        EXPECT_FALSE (result.valid) << result.name;
        EXPECT_TRUE (result.name.empty()) << result.name;
        EXPECT_EQ (result.rootFrequency, 0.0f);
    }
}

TEST (ChordAnalysis, TablesAndNames)
{
    const auto& intervals = ca::getJIIntervals();
    ASSERT_EQ (intervals.size(), 15u);
    for (std::size_t i = 0; i < intervals.size(); ++i)
    {
        // The enum value doubles as the index into the table, so the two must keep the same order.
        // The cents follow from the ratio: 1200 * log2 (1.5) is 701.96.
        EXPECT_EQ ((int) intervals[i].interval, (int) i);
        EXPECT_NEAR (intervals[i].cents, 1200.0f * std::log2 (intervals[i].ratio), 0.01f);
    }
    EXPECT_NEAR (intervals[5].cents, 582.51f, 0.01f);
    EXPECT_STREQ (intervals[14].longName, "major 7th");

    const auto& database = ca::getChordDatabase();
    ASSERT_EQ (database.size(), 48u);
    EXPECT_STREQ (database.front().suffix, "maj");
    EXPECT_STREQ (database.back().suffix, "7b9#11");
    for (std::size_t a = 0; a < database.size(); ++a)
        for (std::size_t b = a + 1; b < database.size(); ++b)
        {
            // Sorted copies make two templates that list the same intervals in a different order
            // count as equal.
            auto x = database[a].intervals, y = database[b].intervals;
            std::sort (x.begin(), x.end());
            std::sort (y.begin(), y.end());
            EXPECT_NE (x, y) << database[a].suffix << " " << database[b].suffix;
        }

    EXPECT_STREQ (ca::intervalName (ca::Interval::majorThird), "Maj3");
    EXPECT_STREQ (ca::intervalName (ca::Interval::septimalTritone), "7/5");
    for (const int outside : { 15, -1, 99 })
        EXPECT_STREQ (ca::intervalName ((ca::Interval) outside), "?") << outside;
    // 6 is two octaves above 1.5, so the ratio has to be folded into one octave before the search.
    EXPECT_EQ (ca::closestJustInterval (1.5 * 4.0), ca::Interval::perfectFifth);
    for (const double ratio : { 0.0, -1.5, (double) inf, (double) nan })
        EXPECT_EQ (ca::closestJustInterval (ratio), ca::Interval::none) << ratio;

    // Fractions are cut, not rounded, so 61.9 stays C#. The number is held to 0 to 127: -5 gives
    // C, where a plain modulo would give G, and 200 gives the G of 127 instead of G#.
    const std::pair<double, const char*> names[] { { 60.0, "C" }, { 61.9, "C#" }, { 71.0, "B" }, { -5.0, "C" },
                                                   { 200.0, "G" }, { (double) nan, "C" }, { (double) inf, "G" },
                                                   { (double) -inf, "C" } };
    for (const auto& [midi, name] : names)
        EXPECT_EQ (ca::midiNoteToName (midi), name) << midi;
    EXPECT_EQ (ca::frequencyToName (key (69) * 1.01f), "A");
    for (const float f : { 0.0f, -3.0f, nan })
        EXPECT_EQ (ca::frequencyToName (f), "C") << f;
}

TEST (ChordAnalysis, TablesAreBuiltOnceWhenFirstReachedFromTwoThreads)
{
    const void* seen[2][2] {};
    // The threads ask for the tables in opposite order and write separate slots of seen, which are
    // read after both joins. Equal addresses show that both threads got the same object.
    std::thread a ([&] { seen[0][0] = &ca::getChordDatabase(); seen[0][1] = &ca::getJIIntervals(); });
    std::thread b ([&] { seen[1][1] = &ca::getJIIntervals(); seen[1][0] = &ca::getChordDatabase(); });
    a.join();
    b.join();
    EXPECT_EQ (seen[0][0], seen[1][0]);
    EXPECT_EQ (seen[0][1], seen[1][1]);
}

TEST (ChordAnalysis, LinkMovesArePrimeLatticeSteps)
{
    // Factors of 2 are dropped, so an octave gives nothing, and the larger prime comes first: 6/5
    // is 5 down, then 3 up. A term that is not positive adds no factors: 0/3 still shows its 3
    // down, and -3/2 shows nothing.
    const std::tuple<int, int, const char*> cases[] {
        { 3, 2, "·3↑" },    { 4, 5, "·5↓" },      { 9, 8, "·3↑×2" }, { 15, 8, "·5↑·3↑" },
        { 6, 5, "·5↓·3↑" }, { 7, 4, "·7↑" },      { 1, 1, "" },       { 2, 1, "" },
        { 1, 27, "·3↓×3" }, { 0, 3, "·3↓" },      { -3, 2, "" },      { 0, 0, "" },
        { 2147483647, 1, "·2147483647↑" }, // a prime past 46341² must not overflow the trial division
    };
    for (const auto& [slave, master, move] : cases)
        EXPECT_EQ (ca::formatLinkMove (slave, master), move) << slave << "/" << master;
}

// link does not check its ids, which lets a test point at note 42 outside the set. The keys are
// kept apart from ids, so a note can lose its key and still belong to the tree.
struct Tree
{
    std::set<int> ids;
    std::unordered_map<int, int> midi;
    std::vector<ca::StructLink> links;

    void note (int id, int key)
    {
        ids.insert (id);
        midi[id] = key;
    }
    void link (int slave, int master, int sh, int mh) { links.push_back ({ slave, master, sh, mh }); }
    std::string text() const { return ca::buildStructuralDescriptor (ids, midi, links); }
};

// Each note is the slave of the one before, so only the depth grows. The keys pass 127 from the
// tenth link on, but the text names just the root.
Tree chainOfFifths (int links)
{
    Tree t;
    t.note (0, 60);
    for (int i = 1; i <= links; ++i)
    {
        t.note (i, 60 + 7 * i);
        t.link (i, i - 1, 3, 2);
    }
    return t;
}

std::size_t characters (const std::string& s)
{
    // UTF-8 continuation bytes have 10 as their top bits; skipping them counts an arrow of three
    // bytes as one character.
    return (std::size_t) std::count_if (s.begin(), s.end(), [] (char c) { return ((unsigned char) c & 0xc0) != 0x80; });
}

TEST (ChordAnalysis, DescribesOneLinkTreeFromItsRoot)
{
    Tree star;
    star.note (1, 60);
    star.note (2, 64);
    star.note (3, 67);
    star.note (9, 70); // in no link among the notes: ignored
    star.link (3, 1, 3, 2);
    star.link (2, 1, 5, 4);
    star.link (1, 42, 3, 2); // to a note outside the set: ignored
    EXPECT_EQ (star.text(), "C ·3↑ ·5↑");

    Tree chain;
    chain.note (1, 60);
    chain.note (2, 67);
    chain.note (3, 71);
    chain.note (4, 65);
    chain.link (2, 1, 3, 2);
    chain.link (3, 2, 5, 4);
    chain.link (4, 1, 4, 5);
    // Brackets hold the slaves of the move before them: note 3 hangs from note 2, while note 4
    // hangs from the root and follows after a space.
    EXPECT_EQ (chain.text(), "C ·3↑(·5↑) ·5↓");
    chain.midi.erase (1);
    EXPECT_EQ (chain.text(), "? ·3↑(·5↑) ·5↓");

    // The copies of star inherit a stray note and link already shown to be ignored, so the empty
    // text must come from what is added: a second master for note 3, a second tree or a loop.
    auto twoMasters = star;
    twoMasters.link (3, 2, 6, 5);
    auto twoRoots = star;
    twoRoots.note (5, 50);
    twoRoots.note (6, 57);
    twoRoots.link (6, 5, 3, 2);
    Tree cycle;
    cycle.note (1, 60);
    cycle.note (2, 67);
    cycle.link (2, 1, 3, 2);
    cycle.link (1, 2, 2, 3);
    auto rootAndCycle = star; // the cycle has no root, so the one root misses it
    rootAndCycle.note (7, 50);
    rootAndCycle.note (8, 57);
    rootAndCycle.link (8, 7, 3, 2);
    rootAndCycle.link (7, 8, 2, 3);
    Tree lone;
    lone.note (1, 60);
    Tree unlinked;
    unlinked.note (1, 60);
    unlinked.note (2, 64);
    for (const auto* t : { &twoMasters, &twoRoots, &cycle, &rootAndCycle, &lone, &unlinked })
        EXPECT_EQ (t->text(), "");
}

TEST (ChordAnalysis, DescriptorLimitsCountLevelsAndCharacters)
{
    const auto twelve = chainOfFifths (12).text();
    // One for C, one for the space, 12 * 3 for the moves and 11 * 2 for the brackets make exactly
    // 60. A thirteenth link would need 65.
    EXPECT_EQ (characters (twelve), 60u);
    EXPECT_GT (twelve.size(), 60u); // bytes of the arrows and dots do not count
    EXPECT_EQ (twelve.rfind ("C ·3↑(·3↑(", 0), 0u);
    EXPECT_EQ (chainOfFifths (13).text(), "");

    // Width alone: a root with n slaves takes 1 + 4n characters.
    Tree wide;
    wide.note (0, 60);
    for (int i = 1; i <= 15; ++i)
    {
        wide.note (i, 67);
        wide.link (i, 0, 3, 2);
        // 14 slaves take 57 characters and pass; 15 would take 61, and then the whole text is
        // dropped, not cut short.
        EXPECT_EQ (characters (wide.text()), i < 15 ? 1u + 4u * (unsigned) i : 0u) << i;
    }
}
} // namespace
