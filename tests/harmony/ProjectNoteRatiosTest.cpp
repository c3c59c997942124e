#include "harmony/ProjectNoteRatios.h"

#include <gtest/gtest.h>

namespace
{
using Sonvale::HarmonicLink;
using Sonvale::Note;

Note note (int id, int key, bool root = false)
{
    Note n;
    n.id = id;
    n.midiNote = key;
    n.isRoot = root;
    return n;
}

HarmonicLink link (int id, int slave, int master, int sh, int mh, int oct)
{
    HarmonicLink l;
    l.id = id;
    l.slaveNoteId = slave;
    l.masterNoteId = master;
    l.slaveHarmonic = sh;
    l.masterHarmonic = mh;
    l.octaveTranspose = oct;
    return l;
}

struct Expect
{
    int id, num, den;
    bool valid;
};

void expectTable (const std::vector<JIChord::ProjectNoteRatio>& got, const std::vector<Expect>& want)
{
    ASSERT_EQ (got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
    {
        EXPECT_EQ (got[i].noteId, want[i].id);
        EXPECT_EQ (got[i].numerator, want[i].num) << "note " << want[i].id;
        EXPECT_EQ (got[i].denominator, want[i].den) << "note " << want[i].id;
        EXPECT_EQ (got[i].valid, want[i].valid) << "note " << want[i].id;
    }
}

TEST (ProjectNoteRatios, CGEFTable)
{
    const std::vector<HarmonicLink> links { link (1, 2, 1, 3, 2, 0), link (2, 3, 1, 5, 4, 1) };
    // C 60, G 67, E 76, F without links.
    std::vector<Note> notes { note (1, 60), note (2, 67), note (3, 76), note (4, 65) };
    expectTable (Sonvale::harmony::computeProjectNoteRatios (notes, links),
                 { { 1, 1, 1, true }, { 2, 3, 2, true }, { 3, 5, 4, true }, { 4, 1, 1, false } });

    // G as the root: C's walk is 1/1, so C is not related; E is 5/3 of G.
    notes[1].isRoot = true;
    const auto withRoot = Sonvale::harmony::computeProjectNoteRatios (notes, links);
    expectTable (withRoot, { { 1, 1, 1, false }, { 2, 1, 1, true }, { 3, 5, 3, true }, { 4, 1, 1, false } });
    EXPECT_TRUE (withRoot[1].isRoot);
    EXPECT_EQ (withRoot[2].midiNote, 76);
}

TEST (ProjectNoteRatios, CyclesLastLinkAndEmpty)
{
    EXPECT_TRUE (Sonvale::harmony::computeProjectNoteRatios ({}, {}).empty());

    // 2 and 3 are each other's slave: the walks stop at the repeated id.
    const std::vector<Note> notes { note (1, 60), note (2, 64), note (3, 67) };
    const auto cyc = Sonvale::harmony::computeProjectNoteRatios (
        notes, { link (1, 2, 3, 5, 6, 0), link (2, 3, 2, 6, 5, 0) });
    ASSERT_EQ (cyc.size(), 3u);
    EXPECT_TRUE (cyc[0].valid);

    // A slave of two links follows the one later in the list.
    const auto twice = Sonvale::harmony::computeProjectNoteRatios (
        notes, { link (1, 3, 1, 5, 4, 0), link (2, 3, 1, 3, 2, 0) });
    EXPECT_EQ (twice[2].numerator, 3);
    EXPECT_EQ (twice[2].denominator, 2);
    EXPECT_TRUE (twice[2].valid);
}

TEST (ProjectNoteRatios, OverflowAndHugeOctavesAreInvalid)
{
    // A chain whose product leaves 64 bits, and octave shifts far beyond 63.
    std::vector<Note> notes { note (1, 60) };
    std::vector<HarmonicLink> links;
    for (int i = 2; i <= 12; ++i)
    {
        notes.push_back (note (i, 60 + i));
        links.push_back (link (i, i, i - 1, 32749, 32719, 0)); // two primes
    }
    notes.push_back (note (20, 70));
    notes.push_back (note (21, 71));
    links.push_back (link (30, 20, 1, 3, 2, 200));
    links.push_back (link (31, 21, 1, 3, 2, -1000));
    const auto r = Sonvale::harmony::computeProjectNoteRatios (notes, links);
    ASSERT_EQ (r.size(), notes.size());
    EXPECT_TRUE (r[0].valid);
    EXPECT_TRUE (r[1].valid); // one step still fits
    EXPECT_FALSE (r[11].valid);
    EXPECT_FALSE (r[12].valid);
    EXPECT_FALSE (r[13].valid);
    EXPECT_EQ (r[13].numerator, 1);

    // A harmonic of 0 in loaded data relates nothing.
    const auto zero = Sonvale::harmony::computeProjectNoteRatios ({ note (1, 60), note (2, 67) },
                                                                  { link (1, 2, 1, 0, 2, 0) });
    EXPECT_FALSE (zero[1].valid);
}
} // namespace
