#include "harmony/HarmonicGraphSolver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <map>
#include <random>

#include <cmath>
#include <string>
#include <tuple>

namespace
{
using Sonvale::HarmonicLink;
using Sonvale::Note;
using namespace Sonvale::harmony;

Note note (int32_t id, int32_t midi, float start = 0.0f, float cents = 0.0f, bool root = false)
{
    Note n;
    n.id = id;
    n.midiNote = midi;
    n.startBeat = start;
    n.centsOffset = cents;
    n.isRoot = root;
    return n;
}

HarmonicLink link (int32_t slave, int32_t master, int32_t sh, int32_t mh, int32_t oct = 0)
{
    HarmonicLink l;
    l.slaveNoteId = slave;
    l.masterNoteId = master;
    l.slaveHarmonic = sh;
    l.masterHarmonic = mh;
    l.octaveTranspose = oct;
    return l;
}

struct SolverCase
{
    std::string name;
    std::vector<Note> notes;
    std::vector<HarmonicLink> links;
    std::vector<std::pair<int32_t, double>> expectedHz;
};

const double c4 = 440.0 * std::pow (2.0, -9.0 / 12.0);
const double g4 = 440.0 * std::pow (2.0, -2.0 / 12.0);

TEST (HarmonicGraphSolver, EdgeTable)
{
    const std::vector<SolverCase> cases = {
        { "lone A4", { note (1, 69) }, {}, { { 1, 440.0 } } },
        { "lone A4 +50 cents", { note (1, 69, 0, 50) }, {}, { { 1, 440.0 * std::pow (2.0, 50.0 / 1200.0) } } },
        { "3:2 whatever the slave's key", { note (1, 60), note (2, 80, 0, 33) }, { link (2, 1, 3, 2) },
          { { 1, 261.6256 }, { 2, 392.4383 } } },
        { "3:2 an octave down", { note (1, 60), note (2, 80) }, { link (2, 1, 3, 2, -1) },
          { { 1, 261.6256 }, { 2, 196.2192 } } },
        { "unusable links constrain nothing",
          { note (1, 60), note (2, 64), note (3, 67) },
          { link (2, 1, 0, 1), link (3, 1, 3, -2), link (2, 99, 3, 2), link (77, 1, 3, 2) },
          { { 1, c4 }, { 2, 440.0 * std::pow (2.0, -5.0 / 12.0) }, { 3, g4 } } },
        // The ignored link would make B a slave; B must stay the anchor.
        { "ignored link leaves its slave eligible as anchor",
          { note (1, 60, 0.0f), note (2, 67, 1.0f) },
          { link (2, 1, 0, 1), link (1, 2, 3, 2) },
          { { 2, g4 }, { 1, g4 * 1.5 } } },
        { "closed 2-cycle: earlier start anchors",
          { note (5, 60, 0.0f), note (3, 67, 1.0f) },
          { link (3, 5, 3, 2), link (5, 3, 2, 3) },
          { { 5, c4 }, { 3, c4 * 1.5 } } },
        { "closed 2-cycle: root anchors on a tie",
          { note (5, 60, 1.0f, 0, true), note (3, 67, 1.0f) },
          { link (3, 5, 3, 2), link (5, 3, 2, 3) },
          { { 5, c4 }, { 3, c4 * 1.5 } } },
        { "closed 2-cycle: lower id anchors on a tie",
          { note (5, 60, 1.0f), note (3, 67, 1.0f) },
          { link (3, 5, 3, 2), link (5, 3, 2, 3) },
          { { 3, g4 }, { 5, g4 / 1.5 } } },
        { "two masters: earlier master anchors, the other follows the slave",
          { note (1, 60, 0.0f), note (2, 70, 2.0f), note (3, 50, 1.0f) },
          { link (3, 1, 3, 2), link (3, 2, 5, 4) },
          { { 1, c4 }, { 3, c4 * 1.5 }, { 2, c4 * 1.5 * 0.8 } } },
        { "contradictory triangle: first edges decide",
          { note (1, 60), note (2, 61), note (3, 62) },
          { link (2, 1, 3, 2), link (3, 1, 5, 4), link (3, 2, 6, 5) },
          { { 1, c4 }, { 2, c4 * 1.5 }, { 3, c4 * 1.25 } } },
        { "starts 0.00005 apart are simultaneous: root wins",
          { note (1, 60, 0.0f), note (2, 67, 0.00005f, 0, true), note (3, 64, 0.0f) },
          { link (3, 1, 5, 4), link (3, 2, 5, 6) },
          { { 2, g4 }, { 3, g4 * 5.0 / 6.0 }, { 1, g4 * 5.0 / 6.0 * 0.8 } } },
        { "starts 0.00005 apart, no root: lower id wins",
          { note (2, 67, 0.0f), note (1, 60, 0.00005f), note (3, 64, 0.0f) },
          { link (3, 1, 5, 4), link (3, 2, 5, 6) },
          { { 1, c4 }, { 3, c4 * 1.25 }, { 2, c4 * 1.25 * 1.2 } } },
        // The group is summed from its earliest note, wherever it is listed.
        { "overflowing anchor puts the group's start at 440",
          { note (1, 60, 1.0f), note (2, 100000, 0.0f) },
          { link (1, 2, 3, 2) },
          { { 2, 440.0 }, { 1, 440.0 * 1.5 } } },
        { "overflowing member is clamped to the float range, not put on its key",
          { note (1, 60), note (2, 72, 0, 25) },
          { link (2, 1, 1, 1, 1000) },
          { { 1, c4 }, { 2, (double) std::numeric_limits<float>::max() } } },
        { "underflowing member is clamped to the smallest float",
          { note (1, 60), note (2, 48, 0, 25) },
          { link (2, 1, 1, 1, -1000) },
          { { 1, c4 }, { 2, (double) std::numeric_limits<float>::min() } } },
        { "later duplicate id is the note read", { note (1, 60), note (1, 69) }, {}, { { 1, 440.0 } } },
    };

    for (const auto& tc : cases)
    {
        SCOPED_TRACE (tc.name);
        const auto solved = solveHarmonicGraphFrequencies (tc.notes, tc.links);
        EXPECT_EQ (solved.size(), tc.expectedHz.size());
        for (const auto& [id, hz] : tc.expectedHz)
        {
            const auto it = solved.find (id);
            ASSERT_NE (it, solved.end()) << "note " << id;
            EXPECT_NEAR (it->second, hz, hz * 2e-6) << "note " << id;
        }
    }
}

TEST (HarmonicGraphSolver, EmptyInputGivesEmptyMap)
{
    EXPECT_TRUE (solveHarmonicGraphFrequencies ({}, { link (1, 2, 3, 2) }).empty());
}

TEST (HarmonicGraphSolver, LongChainStaysExact)
{
    // 1000 links of 2:1 then 1:2 back: every even note returns to the anchor.
    std::vector<Note> notes;
    std::vector<HarmonicLink> links;
    for (int32_t i = 0; i < 1000; ++i)
    {
        notes.push_back (note (i + 1, 69, static_cast<float> (i)));
        if (i > 0)
            links.push_back (i % 2 ? link (i + 1, i, 2, 1) : link (i + 1, i, 1, 2));
    }
    const auto solved = solveHarmonicGraphFrequencies (notes, links);
    ASSERT_EQ (solved.size(), 1000u);
    EXPECT_FLOAT_EQ (solved.at (1000), 880.0f);
    EXPECT_FLOAT_EQ (solved.at (999), 440.0f);
}

// Keys inside the table and outside it give the power itself, bit for bit.
TEST (TwelveTetFrequency, EveryKeyIsThePowerOfItsSemitones)
{
    for (int32_t key = -300; key <= 300; ++key)
    {
        volatile float semitones = static_cast<float> (key - 69); // worked out at run time, as the library does
        const float want = 440.0f * std::pow (2.0f, semitones / 12.0f);
        EXPECT_EQ (std::bit_cast<uint32_t> (twelveTetFrequency (key)), std::bit_cast<uint32_t> (want)) << key;
    }
    EXPECT_EQ (twelveTetFrequency (69), 440.0f);
}

TEST (FrequencyToMidiAndCents, Table)
{
    struct Case
    {
        float hz;
        int32_t midi;
        float cents;
    };
    const Case cases[] = {
        { 440.0f, 69, 0.0f },
        { 450.0f, 69, 38.9f },
        { 20000.0f, 127, 7.6f },            // from the unclamped nearest note 135
        { 4.0f, 0, 100.0f * (12.0f * std::log2 (4.0f / 440.0f) + 69.0f - std::round (12.0f * std::log2 (4.0f / 440.0f) + 69.0f)) },
        { 0.0f, 0, 0.0f },
        { -5.0f, 69, 0.0f },                // no pitch: a neutral answer
        { std::nanf (""), 69, 0.0f },
        { std::numeric_limits<float>::infinity(), 127, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.hz);
        const auto [midi, cents] = frequencyToMidiAndCents (c.hz);
        EXPECT_EQ (midi, c.midi);
        EXPECT_NEAR (cents, c.cents, 0.05f);
        EXPECT_LE (std::abs (cents), 50.0f);
    }
}
} // namespace

// Compact ids are looked up in a table by id, scattered ones by hash: the
// same random graph (cycles, repeated ratios, duplicate ids, links to missing
// notes) must solve bit for bit the same under both numberings.
TEST (HarmonicGraphSolver, ScatteredIdsSolveLikeCompactOnes)
{
    std::mt19937 rng (31);
    const auto scattered = [] (int32_t id) { return id == 1 ? std::numeric_limits<int32_t>::min() : id * 1000003 % 2000000011 - 1000000000; };
    for (int trial = 0; trial < 30; ++trial)
    {
        const int count = 2 + (int) (rng() % 200);
        std::vector<Note> notes, scatteredNotes;
        std::vector<HarmonicLink> links, scatteredLinks;
        for (int i = 0; i < count; ++i)
        {
            const int32_t id = rng() % 10 == 0 ? 1 + (int32_t) (rng() % (uint32_t) (i + 1)) : i + 1;
            notes.push_back (note (id, 40 + (int32_t) (rng() % 40), 0.25f * (float) (rng() % 16), 0.0f, rng() % 7 == 0));
            scatteredNotes.push_back (notes.back());
            scatteredNotes.back().id = scattered (id);
        }
        for (int i = (int) (rng() % (uint32_t) (2 * count)); i > 0; --i)
        {
            const auto slave = 1 + (int32_t) (rng() % (uint32_t) (count + 3)), master = 1 + (int32_t) (rng() % (uint32_t) (count + 3));
            links.push_back (link (slave, master, 1 + (int32_t) (rng() % 7), 1 + (int32_t) (rng() % 7), (int32_t) (rng() % 3) - 1));
            scatteredLinks.push_back (links.back());
            scatteredLinks.back().slaveNoteId = scattered (slave);
            scatteredLinks.back().masterNoteId = scattered (master);
        }
        const auto compact = solveHarmonicGraphFrequencies (notes, links);
        const auto spread = solveHarmonicGraphFrequencies (scatteredNotes, scatteredLinks);
        ASSERT_EQ (compact.size(), spread.size()) << "trial " << trial;
        for (const auto& [id, hz] : compact)
            ASSERT_EQ (spread.at (scattered (id)), hz) << "trial " << trial << " id " << id;
    }
}

// Links where every note has at most one master and no loop are solved
// without the walk; a group with a loop anywhere in the project sends the
// whole solve through the walk. Groups are solved independently, so adding
// such a group must leave every other answer bit for bit the same. Random
// forests: roots anywhere in the list (the walk then starts below them),
// repeated note ids, links that name no note or have a zero harmonic, cents
// and extreme ratios.
TEST (HarmonicGraphSolver, TreesSolveLikeTheWalk)
{
    std::mt19937 rng (47);
    for (int trial = 0; trial < 60; ++trial)
    {
        const int count = 1 + (int) (rng() % 300);
        std::vector<Note> notes;
        for (int i = 0; i < count; ++i)
        {
            const int32_t id = rng() % 12 == 0 ? 1 + (int32_t) (rng() % (uint32_t) (i + 1)) : i + 1;
            notes.push_back (note (id, 20 + (int32_t) (rng() % 90), 0.25f * (float) (rng() % 16),
                                   rng() % 5 == 0 ? (float) (rng() % 100) - 50.0f : 0.0f, rng() % 7 == 0));
        }
        // Each slave one master, chosen among notes before it in a random
        // order, so groups are trees whose roots lie anywhere in the list.
        std::vector<int32_t> order (count);
        for (int i = 0; i < count; ++i)
            order[(size_t) i] = i + 1;
        std::shuffle (order.begin(), order.end(), rng);
        std::vector<HarmonicLink> links;
        for (int k = 1; k < count; ++k)
        {
            if (rng() % 6 == 0)
                continue; // another root
            const auto master = order[rng() % (uint32_t) k];
            const bool wide = rng() % 20 == 0;
            links.push_back (link (order[(size_t) k], master, wide ? 1 : 1 + (int32_t) (rng() % 9), 1 + (int32_t) (rng() % 9),
                                   wide ? 60 : (int32_t) (rng() % 5) - 2));
            if (rng() % 25 == 0)
                links.back().slaveHarmonic = 0; // ignored
        }
        if (rng() % 3 == 0)
            links.push_back (link (count + 50, 1, 3, 2)); // names no note
        std::shuffle (links.begin(), links.end(), rng);

        const auto alone = solveHarmonicGraphFrequencies (notes, links);
        for (const bool twoMasters : { false, true })
        {
            auto withLoop = notes;
            withLoop.push_back (note (count + 10, 60));
            withLoop.push_back (note (count + 11, 67));
            auto loopLinks = links;
            loopLinks.insert (loopLinks.begin() + (std::ptrdiff_t) (rng() % (loopLinks.size() + 1)), link (count + 10, count + 11, 2, 3));
            loopLinks.push_back (twoMasters ? link (count + 10, count + 11, 5, 4) : link (count + 11, count + 10, 3, 2));
            const auto walked = solveHarmonicGraphFrequencies (withLoop, loopLinks);
            ASSERT_EQ (walked.size(), alone.size() + 2) << "trial " << trial;
            for (const auto& [id, hz] : alone)
                ASSERT_EQ (walked.at (id), hz) << "trial " << trial << " id " << id;
        }
    }
}

// A file that numbers the notes afresh lists notes of tied starts in another
// order (the timeline orders them by id). Each group is summed from the same
// note whatever the ids and the list order, so every frequency keeps its
// bits: random forests of tied starts, alone (no walk) and beside a loop
// (the walk), under two numberings.
TEST (HarmonicGraphSolver, TiedStartsSolveToTheSameBitsUnderOtherIds)
{
    std::mt19937 rng (61);
    for (int trial = 0; trial < 100; ++trial)
    {
        const int count = 2 + (int) (rng() % 80);
        // Keys differ, so no two notes are alike but for their ids.
        std::vector<Note> notes;
        for (int i = 0; i < count; ++i)
            notes.push_back (note (i + 1, 20 + i, 0.5f * (float) (rng() % 3), rng() % 4 == 0 ? (float) (rng() % 60) - 30.0f : 0.0f));
        std::vector<HarmonicLink> links;
        std::vector<int32_t> order (count);
        for (int i = 0; i < count; ++i)
            order[(size_t) i] = i + 1;
        std::shuffle (order.begin(), order.end(), rng);
        for (int k = 1; k < count; ++k)
            if (rng() % 5 != 0)
                links.push_back (link (order[(size_t) k], order[rng() % (uint32_t) k], 1 + (int32_t) (rng() % 13), 1 + (int32_t) (rng() % 11),
                                       (int32_t) (rng() % 3) - 1));
        for (const bool withLoop : { false, true })
        {
            SCOPED_TRACE ("trial " + std::to_string (trial) + (withLoop ? " beside a loop" : ""));
            // Numbered 1.. (or in a shuffled numbering from 1000), listed by start then id.
            const auto solveNumbered = [&] (const std::vector<int32_t>& idOf) {
                auto listed = notes;
                for (auto& n : listed)
                    n.id = idOf[(size_t) n.id];
                auto joined = links;
                for (auto& l : joined)
                {
                    l.slaveNoteId = idOf[(size_t) l.slaveNoteId];
                    l.masterNoteId = idOf[(size_t) l.masterNoteId];
                }
                if (withLoop)
                {
                    listed.push_back (note (-1, 60, 9.0f));
                    listed.push_back (note (-2, 67, 9.0f));
                    joined.push_back (link (-1, -2, 2, 3));
                    joined.push_back (link (-2, -1, 3, 2));
                }
                std::stable_sort (listed.begin(), listed.end(), [] (const Note& a, const Note& b) {
                    return a.startBeat != b.startBeat ? a.startBeat < b.startBeat : a.id < b.id;
                });
                const auto solved = solveHarmonicGraphFrequencies (listed, joined);
                std::vector<float> byNote ((size_t) count + 1, 0.0f);
                for (int i = 1; i <= count; ++i)
                    byNote[(size_t) i] = solved.at (idOf[(size_t) i]);
                return byNote;
            };
            std::vector<int32_t> plain ((size_t) count + 1), fresh ((size_t) count + 1);
            for (int i = 0; i <= count; ++i)
                plain[(size_t) i] = fresh[(size_t) i] = i;
            std::shuffle (fresh.begin() + 1, fresh.end(), rng);
            for (auto& id : fresh)
                id += 1000;
            const auto a = solveNumbered (plain), b = solveNumbered (fresh);
            for (int i = 1; i <= count; ++i)
                ASSERT_EQ (a[(size_t) i], b[(size_t) i]) << "note " << i;
        }
    }
}

namespace
{
// The walk written plainly: adjacency lists in link order, a stack walk from
// each group's start (its earliest note, then the lowest key, the lowest
// cents, a root, then the first in list order) where a note keeps the value
// it is first reached with, the anchor scanned in the order notes leave the
// stack.
// The solver must give these answers bit for bit however it gets there.
std::map<int32_t, float> solvePlainly (const std::vector<Note>& notes, const std::vector<HarmonicLink>& links)
{
    std::map<int32_t, size_t> denseOf;
    std::vector<Note> byDense;
    for (const auto& n : notes)
    {
        const auto [it, added] = denseOf.emplace (n.id, byDense.size());
        if (added)
            byDense.push_back (n);
        else
            byDense[it->second] = n;
    }
    struct Step
    {
        size_t to;
        double lnRatio;
    };
    std::vector<std::vector<Step>> rows (byDense.size());
    std::vector<bool> isSlave (byDense.size(), false);
    for (const auto& l : links)
    {
        const auto s = denseOf.find (l.slaveNoteId), m = denseOf.find (l.masterNoteId);
        if (l.slaveHarmonic <= 0 || l.masterHarmonic <= 0 || s == denseOf.end() || m == denseOf.end())
            continue;
        const double v = std::log ((double) l.slaveHarmonic / (double) l.masterHarmonic) + (double) l.octaveTranspose * 0.6931471805599453;
        rows[m->second].push_back ({ s->second, v });
        rows[s->second].push_back ({ m->second, -v });
        isSlave[s->second] = true;
    }
    const auto better = [] (const Note& a, const Note& b) {
        if (std::abs (a.startBeat - b.startBeat) > 0.0001f)
            return a.startBeat < b.startBeat;
        if (a.isRoot != b.isRoot)
            return a.isRoot;
        return a.id < b.id;
    };
    // The start's order; dense order is list order.
    const auto startsBefore = [&byDense] (size_t a, size_t b) {
        const auto key = [&byDense] (size_t i) {
            const auto& n = byDense[i];
            return std::make_tuple (n.startBeat, n.midiNote, n.centsOffset, ! n.isRoot, i);
        };
        return key (a) < key (b);
    };
    std::vector<bool> reached (byDense.size(), false);
    std::map<int32_t, float> hz;
    for (const auto& n : notes)
    {
        if (reached[denseOf[n.id]])
            continue;
        // The group, found from its first note; then walked from its start.
        std::vector<size_t> members;
        std::vector<bool> inGroup (byDense.size(), false);
        for (std::vector<size_t> open { denseOf[n.id] }; ! open.empty();)
        {
            const auto at = open.back();
            open.pop_back();
            if (inGroup[at])
                continue;
            inGroup[at] = true;
            members.push_back (at);
            for (const auto& step : rows[at])
                open.push_back (step.to);
        }
        auto start = members.front();
        for (const auto m : members)
            if (startsBefore (m, start))
                start = m;
        std::vector<std::pair<size_t, double>> stack { { start, 0.0 } }, group;
        reached[start] = true;
        while (! stack.empty())
        {
            const auto at = stack.back();
            stack.pop_back();
            group.push_back (at);
            for (const auto& step : rows[at.first])
                if (! reached[step.to])
                {
                    reached[step.to] = true;
                    stack.push_back ({ step.to, at.second + step.lnRatio });
                }
        }
        const std::pair<size_t, double>* anchor = nullptr;
        for (const bool nonSlavesOnly : { true, false })
        {
            for (const auto& member : group)
                if (! (nonSlavesOnly && isSlave[member.first]) && (anchor == nullptr || better (byDense[member.first], byDense[anchor->first])))
                    anchor = &member;
            if (anchor != nullptr)
                break;
        }
        const auto& a = byDense[anchor->first];
        double anchorHz = twelveTetFrequency (a.midiNote);
        if (a.centsOffset != 0.0f)
            anchorHz *= std::pow (2.0, (double) a.centsOffset / 1200.0);
        const double offset = anchorHz > 0.0 && std::isfinite (anchorHz) ? std::log (anchorHz) - anchor->second : 6.0867747269123065;
        for (const auto& [member, logFrequency] : group)
        {
            const double logHz = offset + logFrequency;
            auto f = (float) std::exp (logHz);
            if (logHz > std::log ((double) std::numeric_limits<float>::max()))
                f = std::numeric_limits<float>::max();
            else if (logHz < std::log ((double) std::numeric_limits<float>::min()))
                f = std::numeric_limits<float>::min();
            else if (! (f > 0.0f) || ! std::isfinite (f))
                f = twelveTetFrequency (byDense[member].midiNote);
            hz[byDense[member].id] = f;
        }
    }
    return hz;
}
} // namespace

// Random graphs full of contradictory cycles (every shape the walk meets:
// second masters, loops, self-links, parallel links, links both ways,
// missing ends, zero harmonics, repeated ids, starts a hair apart so the
// anchor order is not transitive), in compact and scattered numberings.
TEST (HarmonicGraphSolver, CyclesSolveLikeThePlainWalk)
{
    std::mt19937 rng (53);
    for (int trial = 0; trial < 200; ++trial)
    {
        const int count = 1 + (int) (rng() % (trial % 10 == 0 ? 3000u : 300u));
        const bool scatter = trial % 4 == 3;
        const auto idOf = [scatter] (int32_t i) { return scatter ? i * 1000003 % 2000000011 - 1000000000 : i; };
        std::vector<Note> notes;
        for (int i = 0; i < count; ++i)
        {
            const int32_t id = rng() % 12 == 0 ? 1 + (int32_t) (rng() % (uint32_t) (i + 1)) : i + 1;
            const float start = 0.25f * (float) (rng() % 8) + (rng() % 3 == 0 ? 0.00006f * (float) (rng() % 3) : 0.0f);
            notes.push_back (note (idOf (id), 20 + (int32_t) (rng() % 90), start, rng() % 5 == 0 ? (float) (rng() % 100) - 50.0f : 0.0f,
                                   rng() % 7 == 0));
        }
        std::vector<HarmonicLink> links;
        const auto linkCount = (int) (rng() % (uint32_t) (3 * count + 1));
        for (int k = 0; k < linkCount; ++k)
        {
            // Mostly near neighbours, so long cycles and large groups form.
            const auto s = 1 + (int32_t) (rng() % (uint32_t) count);
            const auto m = rng() % 4 == 0 ? 1 + (int32_t) (rng() % (uint32_t) (count + 2))
                                          : std::max (1, s - 1 - (int32_t) (rng() % 3));
            links.push_back (link (idOf (s), idOf (m), (int32_t) (rng() % 9), 1 + (int32_t) (rng() % 9), (int32_t) (rng() % 5) - 2));
            if (rng() % 10 == 0)
                links.push_back (links[rng() % links.size()]); // a repeat
        }
        const auto expected = solvePlainly (notes, links);
        const auto solved = solveHarmonicGraphFrequencies (notes, links);
        ASSERT_EQ (solved.size(), expected.size()) << "trial " << trial;
        for (const auto& [id, hz] : expected)
            ASSERT_EQ (solved.at (id), hz) << "trial " << trial << " id " << id;
    }
}
