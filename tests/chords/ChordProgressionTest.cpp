// Progression analysis: segments opened by root notes, their names and
// places on the circle, the selection's reach, roots without frequency, and
// the start index against a plain scan of every note per segment.

#include "chords/ChordAnalyzer.h"
#include "chords/ChordProgression.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>

namespace
{
using Sonvale::chords::analyzeProgression;
using Sonvale::chords::CircleChordEntry;

// Checks how notes on a timeline become chord segments: a root note opens one, the next root or
// the end of the range closes it, and the pitches starting inside name it. Project holds the notes
// with a frequency for each id, and its analyze passes them to analyzeProgression with a lookup
// callback and an optional selection. The first tests fix hand-made cases. The last builds random
// projects and compares the answer with plainScan, a second and slower statement of the same
// rules, so a change to the rules has to be made there too.
float key (double midi) { return (float) (440.0 * std::pow (2.0, (midi - 69.0) / 12.0)); }

// Notes have to go in through add, which gives ids from 1 upwards and stores the frequency with
// them; the lookup uses at, which throws for an id it does not know.
struct Project
{
    std::vector<Sonvale::Note> notes;
    std::map<int, float> frequency;

    int add (float start, float hz, bool root = false)
    {
        Sonvale::Note n;
        n.id = (int) notes.size() + 1;
        n.startBeat = start;
        n.isRoot = root;
        notes.push_back (n);
        frequency[n.id] = hz;
        return n.id;
    }
    std::vector<CircleChordEntry> analyze (float start, float end, const std::set<int>* selected = nullptr) const
    {
        return analyzeProgression (notes, start, end, [this] (int id) { return frequency.at (id); }, selected);
    }
};

TEST (ChordProgression, RootNotesOpenSegmentsPlacedInFifths)
{
    Project p;
    const int c = p.add (0.0f, key (60), true);
    p.add (0.0f, key (64));
    p.add (1.0f, key (67)); // a later start still sounds in the segment
    p.add (4.0f, key (55), true);
    p.add (4.0f, key (59));
    p.add (4.0f, key (62));
    p.add (8.0f, key (57), true); // A with C and E: A minor
    p.add (8.0f, key (60));
    p.add (8.0f, key (64));
    const int f = p.add (12.0f, key (53), true);
    p.add (12.0f, key (57));
    p.add (12.0f, key (60));

    const auto entries = p.analyze (0.0f, 16.0f);
    ASSERT_EQ (entries.size(), 4u);
    // Fifths count up from C modulo 12, so F, one down, is 11. A minor lies 3 fifths up but takes
    // position 0: a minor chord is placed three back, in the sector of its relative major.
    const std::tuple<int, const char*, const char*, int, bool> expected[] {
        { 0, "C", "maj", 0, false }, { 1, "G", "maj", 1, false }, { 3, "A", "min", 0, true }, { 11, "F", "maj", 11, false }
    };
    for (std::size_t i = 0; i < 4; ++i)
    {
        const auto& [fifths, root, quality, position, minor] = expected[i];
        EXPECT_EQ (entries[i].fifths, fifths) << i;
        EXPECT_EQ (entries[i].rootName, root) << i;
        EXPECT_EQ (entries[i].quality, quality) << i;
        EXPECT_EQ (entries[i].position, position) << i;
        EXPECT_EQ (entries[i].isMinor, minor) << i;
        // Segments leave no gap: each ends where the next root starts, and the last at the end of
        // the range, 16.
        EXPECT_FLOAT_EQ (entries[i].startBeat, 4.0f * (float) i);
        EXPECT_FLOAT_EQ (entries[i].endBeat, 4.0f * (float) i + 4.0f);
    }
    EXPECT_EQ (entries[0].rootNoteId, c);
    EXPECT_EQ (entries[3].rootNoteId, f);
    EXPECT_FLOAT_EQ (entries[0].rootFrequency, key (60));

    EXPECT_TRUE (p.analyze (16.0f, 20.0f).empty()); // no root note in the range
    // Ids 2 and 3 are the E and G of the first chord.
    const std::set<int> none { 2, 3 };
    EXPECT_TRUE (p.analyze (0.0f, 16.0f, &none).empty()); // a selection without root notes
}

TEST (ChordProgression, LoneRootsSharedStartsAndRootsWithoutFrequency)
{
    Project lone;
    lone.add (0.0f, key (62), true);
    const auto single = lone.analyze (0.0f, 4.0f);
    ASSERT_EQ (single.size(), 1u);
    // The name of a single note is kept whole as the quality, while a chord is split: Cmaj gives
    // the root name C and the quality maj.
    EXPECT_EQ (single[0].quality, "(D)");
    EXPECT_EQ (single[0].rootName, "D");
    EXPECT_FALSE (single[0].isMinor);

    Project shared; // the first of two roots on one start sounds alone; the second's segment holds it
    const int first = shared.add (0.0f, key (60), true);
    const int second = shared.add (0.0f, key (64), true);
    shared.add (0.0f, key (67));
    const auto both = shared.analyze (0.0f, 4.0f);
    ASSERT_EQ (both.size(), 2u);
    EXPECT_EQ (both[0].rootNoteId, first);
    EXPECT_EQ (both[0].quality, "(C)");
    // The first segment runs from 0 to 0, and as no start lies in an empty span, its own root is
    // all it has.
    EXPECT_FLOAT_EQ (both[0].endBeat, 0.0f);
    EXPECT_EQ (both[1].rootNoteId, second);
    // The root note of this segment is an E, but the chord found is C major, and rootName follows
    // the chord.
    EXPECT_EQ (both[1].rootName, "C");
    EXPECT_EQ (both[1].quality, "maj");

    Project silent; // a root without frequency opens nothing but ends the segment before it
    silent.add (0.0f, key (60), true);
    silent.add (0.0f, key (64));
    silent.add (1.0f, key (67));
    silent.add (2.0f, 0.0f, true);
    // Infinity counts as no frequency, just as 0 does, so this root opens no segment either.
    silent.add (2.0f, std::numeric_limits<float>::infinity(), true);
    silent.add (3.0f, key (71)); // would make it Cmaj7
    const auto cut = silent.analyze (0.0f, 4.0f);
    ASSERT_EQ (cut.size(), 1u);
    EXPECT_EQ (cut[0].quality, "maj");
    EXPECT_FLOAT_EQ (cut[0].endBeat, 2.0f);

    Project mute;
    mute.add (0.0f, -1.0f, true);
    EXPECT_TRUE (mute.analyze (0.0f, 4.0f).empty());
}

TEST (ChordProgression, QualitiesThatAreNotMinorAndUnnamedSegments)
{
    Project p;
    p.add (0.0f, key (60), true); // the reference, C
    p.add (4.0f, key (57), true); // Am6
    p.add (4.0f, key (60));
    p.add (4.0f, key (64));
    p.add (4.0f, key (66));
    p.add (8.0f, key (57), true); // AmMaj7
    p.add (8.0f, key (60));
    p.add (8.0f, key (64));
    p.add (8.0f, key (68));
    p.add (12.0f, key (62), true); // 30 cents from every interval: unnamed
    p.add (12.0f, key (62) * std::pow (2.0f, 346.0f / 1200.0f));
    p.add (16.0f, key (60), true);
    for (int k = 61; k <= 68; ++k) // nine classes
        p.add (16.0f, key (k));

    const auto e = p.analyze (0.0f, 20.0f);
    ASSERT_EQ (e.size(), 5u);
    // Plain A minor moves to position 0, but these two stay at 3, the fifths of A: despite their
    // minor third, m6 and mMaj7 are not flagged as minor.
    EXPECT_EQ (e[1].quality, "m6");
    EXPECT_EQ (e[2].quality, "mMaj7");
    for (const auto* major : { &e[1], &e[2] })
    {
        EXPECT_FALSE (major->isMinor);
        EXPECT_EQ (major->position, 3);
    }
    // Without a chord name the quality is empty, and root name, fifths and frequency come from the
    // root note itself.
    EXPECT_EQ (e[3].quality, "");
    EXPECT_EQ (e[3].rootName, "D");
    EXPECT_FLOAT_EQ (e[3].rootFrequency, key (62));
    EXPECT_FALSE (e[3].isMinor);
    EXPECT_EQ (e[3].fifths, 2);
    // Taking off a leading root name would leave "luster". The analysis gives a cluster root 0, so
    // the frequency below is that of the root note.
    EXPECT_EQ (e[4].quality, "Cluster"); // kept whole, though it begins with C
    EXPECT_FLOAT_EQ (e[4].rootFrequency, key (60));
}

TEST (ChordProgression, NotesOutsideTheSelectionSoundInIt)
{
    Project p;
    const int c = p.add (0.0f, key (60), true);
    p.add (0.0f, key (64));
    p.add (0.0f, key (67));
    p.add (2.0f, key (67), true); // an unselected root neither opens nor ends a segment
    p.add (2.0f, key (71));
    p.add (2.0f, key (74));
    const std::set<int> selected { c };
    const auto e = p.analyze (0.0f, 4.0f, &selected);
    ASSERT_EQ (e.size(), 1u);
    // C, E and G from beat 0 with G, B and D from beat 2 make a maj9. The selection decides which
    // roots open segments, not which notes sound in them.
    EXPECT_EQ (e[0].quality, "maj9");
    EXPECT_FLOAT_EQ (e[0].endBeat, 4.0f);
}

// Every segment read by scanning all notes in list order.
std::vector<std::tuple<int, float, float, float, std::string>> plainScan (const Project& p, float start, float end,
                                                                          const std::set<int>* selected)
{
    std::vector<const Sonvale::Note*> roots;
    // The range is half-open: a root on start counts, one on end does not.
    for (const auto& n : p.notes)
        if (n.isRoot && n.startBeat >= start && n.startBeat < end && (! selected || selected->count (n.id)))
            roots.push_back (&n);
    // Roots on the same beat must keep their list order, because all but the last of them get an
    // empty segment; an unstable sort could swap them.
    std::stable_sort (roots.begin(), roots.end(), [] (auto* a, auto* b) { return a->startBeat < b->startBeat; });
    std::vector<std::tuple<int, float, float, float, std::string>> out;
    for (std::size_t r = 0; r < roots.size(); ++r)
    {
        const float f = p.frequency.at (roots[r]->id);
        // The root is skipped here and not left out of roots earlier, so that it still closes the
        // segment before it through roots[r + 1]. Negating the comparison catches NaN as well.
        if (! (f > 0.0f))
            continue;
        const float segmentEnd = r + 1 < roots.size() ? roots[r + 1]->startBeat : end;
        // The root is put in ahead of the scan, which then passes over its id. An empty span
        // therefore still has one tone, and the root is never counted twice.
        std::vector<float> tones { f };
        for (const auto& n : p.notes)
            if (n.id != roots[r]->id && n.startBeat >= roots[r]->startBeat && n.startBeat < segmentEnd
                && p.frequency.at (n.id) > 0.0f)
                tones.push_back (p.frequency.at (n.id));
        const auto chord = Sonvale::chords::ChordAnalysis::analyzeChord (tones);
        // An unnamed chord and a cluster both come back with root 0, and then the root note's own
        // frequency stands in.
        out.emplace_back (roots[r]->id, roots[r]->startBeat, segmentEnd,
                          chord.rootFrequency > 0.0f ? chord.rootFrequency : f, chord.valid ? chord.name : "");
    }
    return out;
}

TEST (ChordProgression, TheStartIndexReadsWhatAPlainScanReads)
{
    // The fixed seed makes a failing round repeatable with the same standard library; another
    // one's distributions may draw different values.
    std::mt19937 random (184);
    std::size_t compared = 0;
    for (int round = 0; round < 200; ++round)
    {
        Project p;
        const int count = std::uniform_int_distribution<int> (0, 60) (random);
        for (int i = 0; i < count; ++i)
        {
            // Half beats from 0 to 12 are exact in float, which allows plain equality on the beats
            // below. The coarse grid also makes shared starts common, the case where the order of
            // roots matters.
            const float start = 0.5f * (float) std::uniform_int_distribution<int> (0, 24) (random);
            const int k = std::uniform_int_distribution<int> (40, 84) (random);
            const bool silent = std::uniform_int_distribution<int> (0, 9) (random) == 0;
            p.add (start, silent ? 0.0f : key (k), std::uniform_int_distribution<int> (0, 4) (random) == 0);
        }
        std::set<int> selected;
        for (const auto& n : p.notes)
            if (random() % 2)
                selected.insert (n.id);
        const bool useSelection = round % 2 == 1;
        // The length can come out as 0, so empty ranges are compared as well.
        const float from = 0.5f * (float) (random() % 8), to = from + 0.5f * (float) (random() % 24);
        const auto* chosen = useSelection ? &selected : nullptr;
        const auto entries = p.analyze (from, to, chosen);
        const auto expected = plainScan (p, from, to, chosen);
        ASSERT_EQ (entries.size(), expected.size()) << round;
        compared += entries.size();
        for (std::size_t i = 0; i < entries.size(); ++i)
        {
            const auto& [id, start, end, root, name] = expected[i];
            EXPECT_EQ (entries[i].rootNoteId, id) << round;
            EXPECT_EQ (entries[i].startBeat, start) << round;
            EXPECT_EQ (entries[i].endBeat, end) << round;
            EXPECT_EQ (entries[i].rootFrequency, root) << round;
            // Searching backwards from 0 tests whether the name starts with the root name. For
            // Cmaj, maj must then match the end; an unnamed segment has an empty name, which
            // nothing but an empty quality can match.
            const auto& q = entries[i].quality; // the name, or what follows its root name
            EXPECT_TRUE (q == name
                         || (name.rfind (entries[i].rootName, 0) == 0 && name.size() >= q.size()
                             && name.compare (name.size() - q.size(), q.size(), q) == 0))
                << round << " " << name << " / " << q;
        }
    }
    EXPECT_GT (compared, 200u); // the projects hold segments, not only empty answers
}
} // namespace
