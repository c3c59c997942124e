/*
 * Names a set of sounding frequencies as a chord built from just intervals, and separately turns a
 * tree of harmonic links between notes into a short text. For a chord, the frequencies are folded
 * to distinct pitch classes above the bass, each class is tried as the root, and its intervals to
 * the others become a bit set that must equal a database row exactly. The interval table, the
 * database and its bit sets are built on first use and stay constant afterwards. The link text
 * works on harmonic numbers alone and uses pitch only to label the root. Input that fits neither
 * scheme gives a default result or an empty string.
 */
#include "chords/ChordAnalyzer.h"

#include "chords/OctaveFold.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <unordered_set>

namespace Sonvale::chords::ChordAnalysis
{
namespace
{
// The ratio rows and the short names are both indexed by the value of Interval, so the enum, the
// two tables and this count must change together. IntervalSet has room for 32 bits.
constexpr int intervalCount = 15;
// Two pitch classes closer than this are one; so is a bass note and its octave.
constexpr double sameClassCents = 15.0;
// An interval counts only when it is strictly nearer than this. A tempered major third of 400
// cents is 13.7 from 5/4 and passes.
constexpr double intervalReachCents = 25.0;
constexpr int clusterClassCount = 8; // more distinct classes than this are a cluster
// The root is level 0, so a chain of 12 links is still described and one of 13 is given up.
constexpr int deepestLevel = 12;
constexpr std::size_t longestDescriptor = 60;

double cents (double ratio) { return 1200.0 * std::log2 (ratio); }

using IntervalSet = std::uint32_t; // bit i: Interval i

// Order and repeats vanish in the set, so rows may list their intervals in any order.
IntervalSet setOf (const std::vector<Interval>& intervals)
{
    IntervalSet set = 0;
    for (const auto i : intervals)
        set |= IntervalSet (1) << (int) i;
    return set;
}

// The database's interval sets, in its order, for matching by one comparison.
const std::vector<IntervalSet>& databaseSets()
{
    // Entry i belongs to database row i; analyzeChord turns a position found here straight into an
    // index there, so nothing may be skipped or sorted.
    static const std::vector<IntervalSet> sets = [] {
        std::vector<IntervalSet> out;
        for (const auto& q : getChordDatabase())
            out.push_back (setOf (q.intervals));
        return out;
    }();
    return sets;
}

// Counts the bytes that do not continue a UTF-8 sequence. An arrow takes three bytes but counts as
// one character, so the length limit follows what is shown.
std::size_t countCharacters (const std::string& utf8)
{
    return (std::size_t) std::count_if (utf8.begin(), utf8.end(),
                                        [] (char c) { return ((unsigned char) c & 0xc0u) != 0x80u; });
}

// Adds sign times each prime's exponent: 12 with sign 1 adds 2 to prime 2 and 1 to prime 3.
// Calling it once with 1 and once with -1 on the same map yields the factors of a ratio, with
// common ones cancelling to 0. Zero and negative values contribute nothing.
void addPrimeFactors (int value, int sign, std::map<int, int>& exponents)
{
    if (value <= 0)
        return;
    // 64-bit arithmetic keeps divisor * divisor from overflowing when value is near the top of
    // int.
    std::int64_t rest = value;
    for (std::int64_t divisor = 2; divisor * divisor <= rest; ++divisor)
        while (rest % divisor == 0)
        {
            exponents[(int) divisor] += sign;
            rest /= divisor;
        }
    // What remains after dividing out every divisor up to its square root is itself a prime.
    if (rest > 1)
        exponents[(int) rest] += sign;
}
} // namespace

const std::vector<JIInterval>& getJIIntervals()
{
    static const std::vector<JIInterval> table = [] {
        const std::pair<double, const char*> rows[intervalCount] {
            { 16.0 / 15.0, "minor 2nd" },       { 9.0 / 8.0, "major 2nd" },       { 6.0 / 5.0, "minor 3rd" },
            { 5.0 / 4.0, "major 3rd" },         { 4.0 / 3.0, "perfect 4th" },     { 7.0 / 5.0, "septimal tritone" },
            { 45.0 / 32.0, "augmented 4th" },   { 64.0 / 45.0, "diminished 5th" }, { 3.0 / 2.0, "perfect 5th" },
            { 25.0 / 16.0, "augmented 5th" },   { 8.0 / 5.0, "minor 6th" },       { 5.0 / 3.0, "major 6th" },
            { 7.0 / 4.0, "harmonic 7th" },      { 9.0 / 5.0, "minor 7th" },       { 15.0 / 8.0, "major 7th" },
        };
        std::vector<JIInterval> out;
        // The row number becomes the Interval value, and the cents are computed from the ratio, so
        // 3/2 is stored with about 702 and the two cannot drift apart.
        for (int i = 0; i < intervalCount; ++i)
            out.push_back ({ (Interval) i, (float) rows[i].first, (float) cents (rows[i].first), rows[i].second });
        return out;
    }();
    return table;
}

const std::vector<ChordQuality>& getChordDatabase()
{
    using I = Interval;
    constexpr auto m2 = I::minorSecond, M2 = I::majorSecond, m3 = I::minorThird, M3 = I::majorThird,
                   P4 = I::perfectFourth, a4 = I::augmentedFourth, d5 = I::diminishedFifth, P5 = I::perfectFifth,
                   a5 = I::augmentedFifth, m6 = I::minorSixth, M6 = I::majorSixth, h7 = I::harmonicSeventh,
                   m7 = I::minorSeventh, M7 = I::majorSeventh;
    // Each suffix is appended directly to the root's name. Matching is exact, so a seventh chord
    // played without its fifth does not match "7". Plain and h rows differ only in the seventh: a
    // tempered 1000 cents lies 17.6 from 9/5 and 31 from 7/4, and so selects the plain one.
    static const std::vector<ChordQuality> database {
        { "maj", { M3, P5 } },
        { "min", { m3, P5 } },
        { "aug", { M3, a5 } },
        { "dim", { m3, d5 } },
        { "sus2", { M2, P5 } },
        { "sus4", { P4, P5 } },
        { "5", { P5 } },
        { "maj7", { M3, P5, M7 } },
        { "7h", { M3, P5, h7 } },
        { "7", { M3, P5, m7 } },
        { "min7", { m3, P5, m7 } },
        { "min7h", { m3, P5, h7 } },
        { "dim7", { m3, d5, M6 } },
        { "m7b5", { m3, d5, m7 } },
        { "m7b5h", { m3, d5, h7 } },
        { "mMaj7", { m3, P5, M7 } },
        { "aug7", { M3, a5, m7 } },
        { "augMaj7", { M3, a5, M7 } },
        { "7sus4", { P4, P5, m7 } },
        { "7sus4h", { P4, P5, h7 } },
        { "6", { M3, P5, M6 } },
        { "m6", { m3, P5, M6 } },
        { "6/9", { M3, P5, M6, M2 } },
        { "add9", { M2, M3, P5 } },
        { "madd9", { M2, m3, P5 } },
        { "add11", { M3, P4, P5 } },
        { "maj9", { M2, M3, P5, M7 } },
        { "9h", { M2, M3, P5, h7 } },
        { "9", { M2, M3, P5, m7 } },
        { "min9", { M2, m3, P5, m7 } },
        { "min9h", { M2, m3, P5, h7 } },
        { "11", { M2, M3, P4, P5, m7 } },
        { "11h", { M2, M3, P4, P5, h7 } },
        { "min11", { M2, m3, P4, P5, m7 } },
        { "min11h", { M2, m3, P4, P5, h7 } },
        { "maj11", { M2, M3, P4, P5, M7 } },
        { "13", { M2, M3, P5, M6, m7 } },
        { "13h", { M2, M3, P5, M6, h7 } },
        { "min13", { M2, m3, P5, M6, m7 } },
        { "maj13", { M2, M3, P5, M6, M7 } },
        { "7b5", { M3, d5, m7 } },
        { "7#9", { m3, M3, P5, m7 } },
        { "7b9", { m2, M3, P5, m7 } },
        { "7#11", { M3, a4, P5, m7 } },
        { "7b13", { M3, P5, m6, m7 } },
        { "9#11", { M2, M3, a4, P5, m7 } },
        { "7#5#9", { m3, M3, a5, m7 } },
        { "7b9#11", { m2, M3, a4, P5, m7 } },
    };
    return database;
}

// The range check comes before the lookup, so values without a table entry, Interval::none among
// them, give "?" and do not index outside the array.
const char* intervalName (Interval interval)
{
    static const char* const names[intervalCount] { "min2", "Maj2", "min3", "Maj3", "P4", "7/5", "aug4", "dim5",
                                                    "P5",   "aug5", "min6", "Maj6", "h7", "min7", "Maj7" };
    const int i = (int) interval;
    return i >= 0 && i < intervalCount ? names[i] : "?";
}

// Returns the nearest table row, or none if the ratio cannot be folded or nothing is near enough.
// A unison is none too, since the smallest row, 16/15, is about 112 cents away.
Interval closestJustInterval (double ratio)
{
    const auto folded = foldIntoOctave (ratio);
    if (! folded)
        return Interval::none;
    const double c = cents (*folded);
    auto best = Interval::none;
    // Starting at the limit makes one comparison do both jobs: a row must be within reach and beat
    // the best so far. On an exact tie the earlier row stays.
    double bestDistance = intervalReachCents;
    for (const auto& row : getJIIntervals())
        if (const double d = std::abs (c - (double) row.cents); d < bestDistance)
        {
            bestDistance = d;
            best = row.interval;
        }
    return best;
}

std::string midiNoteToName (double midiNote)
{
    static const char* const names[12] { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    // fmax turns NaN into 0; clamping before the conversion keeps it defined for any input.
    const int m = (int) std::clamp (std::trunc (std::fmax (midiNote, 0.0)), 0.0, 127.0);
    // The octave is dropped: 69 gives 69 % 12 = 9, "A". Fractions were cut, not rounded, so
    // callers wanting the nearest note round first, as frequencyToName does.
    return names[m % 12];
}

std::string frequencyToName (double frequency)
{
    return midiNoteToName (std::round (69.0 + 12.0 * std::log2 (frequency / 440.0)));
}

// Order and loudness play no part: only the set of pitch classes and which note is lowest decide
// the name.
ChordResult analyzeChord (const std::vector<float>& input)
{
    std::vector<double> frequencies;
    frequencies.reserve (input.size());
    // Zero, negative, infinite and NaN values are dropped here, because the ratios and logarithms
    // below need positive finite numbers.
    for (const float f : input)
        if (f > 0.0f && std::isfinite (f))
            frequencies.push_back (f);
    if (frequencies.empty())
        return {};
    if (frequencies.size() == 1)
        return { "(" + frequencyToName (frequencies[0]) + ")", true, (float) frequencies[0] };

    // Sorting puts the bass first, and also lets the later search for the root find its lowest
    // sounding octave.
    std::sort (frequencies.begin(), frequencies.end());
    const double lowest = frequencies.front();
    std::vector<double> classes; // each frequency's pitch class above the bass, ascending
    classes.reserve (frequencies.size());
    for (const double f : frequencies)
    {
        const auto folded = foldIntoOctave (f / lowest);
        if (! folded)
            return {};
        classes.push_back (*folded);
    }
    std::sort (classes.begin(), classes.end());
    const auto near = [] (double a, double b) { return std::abs (cents (a / b)) < sameClassCents; };
    std::vector<double> distinct;
    // Classes are compared with the ones already kept, not with their neighbours. At 0, 10 and 20
    // cents, 10 is dropped as too near 0 while 20 stays.
    for (const double c : classes)
        if (std::none_of (distinct.begin(), distinct.end(), [&] (double kept) { return near (c, kept); }))
            distinct.push_back (c);

    const auto n = distinct.size();
    // Two classes are named as an interval whatever octaves they sound in: 220 and 660 Hz fold to
    // 1 and 1.5 and give "A P5". Octaves and unisons alone leave one class, which passes on to the
    // search and matches no row, as no row is empty.
    if (n == 2)
    {
        const auto interval = closestJustInterval (distinct[1] / distinct[0]);
        if (interval == Interval::none)
            return {};
        return { frequencyToName (lowest) + " " + intervalName (interval), true, (float) lowest };
    }
    // A cluster is a valid result but has no root, so its root frequency is 0.
    if (n > (std::size_t) clusterClassCount)
        return { "Cluster", true, 0.0f };

    int bestPriority = -1;
    std::size_t bestCount = 999;
    ChordResult best;
    const auto& database = getChordDatabase();
    const auto& sets = databaseSets();
    // Tries each class as the root. For 330, 396 and 528 Hz the classes are 1, 1.2 and 1.6; seen
    // from 1.6 the others fold to 1.25 and 1.5, a major third and a fifth, which gives "C/E".
    for (std::size_t j = 0; j < n; ++j)
    {
        IntervalSet set = 0;
        bool abandoned = false;
        for (std::size_t k = 0; k < n && ! abandoned; ++k)
            if (k != j)
            {
                const auto interval = closestJustInterval (distinct[k] / distinct[j]);
                // One interval without a name rules out this root altogether; skipping only that
                // note would name a chord that leaves out something sounding.
                abandoned = interval == Interval::none;
                set |= abandoned ? 0 : IntervalSet (1) << (int) interval;
            }
        if (abandoned)
            continue;
        // 264, 330, 396 and 440 Hz fit both "6" on C and "min7" on A. C is the bass and scores 100
        // against 50, so the answer is "C6".
        const int priority = j == 0 ? 100 : 50; // root position before inversions
        const auto row = std::find (sets.begin(), sets.end(), set);
        if (row == sets.end())
            continue;
        const auto& quality = database[(std::size_t) (row - sets.begin())];
        // At equal priority only a row with fewer intervals takes over, so otherwise the root
        // tried first, the lower class, is kept.
        if (! (priority > bestPriority || (priority == bestPriority && quality.intervals.size() < bestCount)))
            continue;
        // Finds the lowest real note belonging to the root's class, so the reported frequency is
        // one that sounds. The dereference cannot fail: every frequency here was folded
        // successfully above.
        const auto root = std::find_if (frequencies.begin(), frequencies.end(), [&] (double f) {
            return near (*foldIntoOctave (f / lowest), distinct[j]);
        });
        const double rootFrequency = root != frequencies.end() ? *root : lowest;
        best.name = frequencyToName (rootFrequency) + quality.suffix;
        if (j != 0)
            best.name += "/" + frequencyToName (lowest);
        best.rootFrequency = (float) rootFrequency;
        bestPriority = priority;
        bestCount = quality.intervals.size();
    }
    // A match scores 50 or 100, so a value below 1 means that no root fitted a row.
    if (bestPriority < 1)
        return {};
    best.valid = true;
    return best;
}

// Writes the ratio of the two harmonics as prime steps, largest prime first. Slave 9 and master 5
// give "·5↓·3↑×2". Factors of 2 are left out as mere octaves, so harmonics 2 and 1 give an empty
// move.
std::string formatLinkMove (int slaveHarmonic, int masterHarmonic)
{
    std::map<int, int> exponents;
    addPrimeFactors (slaveHarmonic, 1, exponents);
    addPrimeFactors (masterHarmonic, -1, exponents);
    std::string move;
    for (auto it = exponents.rbegin(); it != exponents.rend(); ++it)
    {
        const auto [prime, exponent] = *it;
        if (prime == 2 || exponent == 0)
            continue;
        // UTF-8 bytes: the move is a std::string, read as UTF-8 where it is shown.
        move += "·" + std::to_string (prime) + (exponent > 0 ? "↑" : "↓");
        if (std::abs (exponent) != 1)
            move += /* UTF-8 bytes */ "×" + std::to_string (std::abs (exponent));
    }
    return move;
}

// Works only if the links among the given notes form one tree; several roots, a loop or a second
// master give an empty string. Notes without any link are left out and do not spoil the result.
std::string buildStructuralDescriptor (const std::set<int>& noteIds, const std::unordered_map<int, int>& midiNoteById,
                                       const std::vector<StructLink>& links)
{
    if (noteIds.size() < 2)
        return {};
    struct Child
    {
        std::string move;
        int id;
    };
    std::unordered_map<int, std::vector<Child>> children;
    std::unordered_map<int, int> incoming;
    std::set<int> nodes;
    for (const auto& link : links)
    {
        if (! noteIds.count (link.slaveNoteId) || ! noteIds.count (link.masterNoteId))
            continue;
        children[link.masterNoteId].push_back ({ formatLinkMove (link.slaveHarmonic, link.masterHarmonic), link.slaveNoteId });
        // The count is per link, so the same link listed twice is refused as well.
        if (++incoming[link.slaveNoteId] > 1)
            return {}; // a note with two masters is no tree
        nodes.insert (link.slaveNoteId);
        nodes.insert (link.masterNoteId);
    }
    if (nodes.empty())
        return {};
    int root = 0, roots = 0;
    // The root is the one linked note without a master. A closed loop has none and separate trees
    // have several, and both are refused.
    for (const int id : nodes)
        if (! incoming.count (id))
        {
            root = id;
            ++roots;
        }
    if (roots != 1)
        return {};

    std::unordered_set<int> visited { root };
    std::size_t visits = 0;
    bool failed = false;
    // A lambda cannot call itself by name, so it receives itself as the first argument.
    const auto visit = [&] (const auto& self, int node, int depth) -> std::string {
        if (depth > deepestLevel)
        {
            failed = true;
            return {};
        }
        const auto found = children.find (node);
        if (found == children.end())
            return {};
        auto ordered = found->second;
        // Sorting a copy by move and then by id makes the text independent of the order in which
        // the links arrived.
        std::sort (ordered.begin(), ordered.end(),
                   [] (const Child& a, const Child& b) { return a.move != b.move ? a.move < b.move : a.id < b.id; });
        std::string text;
        for (const auto& child : ordered)
        {
            if (! visited.insert (child.id).second)
            {
                failed = true;
                continue;
            }
            ++visits;
            const auto below = self (self, child.id, depth + 1);
            // Each child adds a space and its move, with its own children in brackets. A root at
            // note 60 with a fifth carrying a third, and another third beside it, reads "C
            // ·3↑(·5↑) ·5↑". An all-space inner text makes the search return npos, and min turns
            // that into an empty substring where substr would throw.
            text += " " + child.move;
            if (! below.empty())
                text += "(" + below.substr (std::min (below.find_first_not_of (' '), below.size())) + ")";
        }
        return text;
    };
    const auto text = visit (visit, root, 0);
    // The root itself is not counted in visits, hence the + 1. The comparison catches a loop lying
    // apart from the tree, which the walk from the root never reaches.
    if (failed || visits + 1 != nodes.size())
        return {};
    const auto label = midiNoteById.find (root);
    auto descriptor = (label != midiNoteById.end() ? midiNoteToName (label->second) : std::string ("?")) + text;
    // A text over the limit is dropped whole, not cut, since a shortened one would describe a
    // different structure. Exactly 60 characters still pass.
    return countCharacters (descriptor) > longestDescriptor ? std::string() : descriptor;
}
} // namespace Sonvale::chords::ChordAnalysis
