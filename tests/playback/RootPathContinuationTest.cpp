// A split root-path note that ends hands its voice to the note of its group
// starting within epsilon of its end. Read through the start order, the
// answer must be the walk's over every note: the same record (smallest id,
// the first in list order among equal ids), the same filters and the same
// float tolerance test, also for starts at the very edge of the tolerance.

#include "model/NoteIndex.h"
#include "model/RenderNote.h"
#include "playback/output/DawPlayback.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

namespace
{
using Sonvale::RenderNote;
using Sonvale::RenderNoteFound;
using zibro::output::findRootPathContinuation;

constexpr float epsilon = 0.0001f; // the playback's beat tolerance

// Records of two tracks, two keys and two split groups (and none), ids from a
// small range so that equal ids meet, starts on a grid, off it by steps that
// cross the tolerance, and a few ulps either side of it. Velocity numbers the
// records, so the test can tell which of two equal ids was chosen.
struct Project
{
    Sonvale::Note sampled; // a note that plays a sample: never continued into
    std::vector<RenderNote> list;
    Sonvale::RenderNoteRecords records;
    Sonvale::NoteStartOrder byStart;

    // A start on the grid, off it by steps that cross the tolerance, a few
    // ulps from its edges, or anywhere.
    static float startOf (std::mt19937& random)
    {
        std::uniform_int_distribution<int> grid (0, 40), kind (0, 5), small (0, 3), ulps (-2, 2), steps (1, 14);
        std::uniform_real_distribution<float> anywhere (0.0f, 10.0f);
        float s = (float) grid (random) * 0.25f;
        switch (kind (random))
        {
            case 0: break;
            case 1: s += (float) (small (random) - 1) * (float) steps (random) * 1.0e-5f; break;
            case 2:
            {
                s = s + (small (random) % 2 == 0 ? epsilon : -epsilon);
                for (int u = ulps (random); u != 0; u += u > 0 ? -1 : 1)
                    s = std::nextafter (s, u > 0 ? 100.0f : -100.0f);
                break;
            }
            case 3: s = anywhere (random); break;
            default: break;
        }
        return s;
    }

    // Ids from a small range, or each once in a shuffled order (what a
    // patched order needs: distinct keys).
    Project (std::mt19937& random, int count, bool idsOnce = false)
    {
        sampled.editDetails().samplePath = "kick.wav";
        std::uniform_int_distribution<int> small (0, 3);
        std::vector<int32_t> shuffled (static_cast<size_t> (count));
        std::iota (shuffled.begin(), shuffled.end(), 1);
        std::shuffle (shuffled.begin(), shuffled.end(), random);
        for (int i = 0; i < count; ++i)
        {
            RenderNote r;
            r.id = idsOnce ? shuffled[static_cast<size_t> (i)] : 1 + std::uniform_int_distribution<int> (0, count / 2) (random);
            r.velocity = i;
            r.trackId = small (random) % 2;
            r.midiNote = 60 + small (random) % 2;
            r.rootPathSplitGroupId = small (random) % 3 - 1;
            r.startBeat = startOf (random);
            const int l = small (random);
            r.lengthBeats = l == 0 ? (small (random) == 0 ? epsilon : 0.0f) : (float) l * 0.25f;
            r.muted = i % 11 == 3;
            if (i % 13 == 5)
                r.whole = &sampled;
            list.push_back (r);
        }
        records = Sonvale::RenderNoteRecords (list);
        byStart = Sonvale::NoteStartOrder::of (records);
    }

    // A few notes moved to new starts and the order patched for them, as an
    // edit patches the snapshot's (ids once).
    void move (std::mt19937& random, size_t count)
    {
        const Sonvale::RenderNoteRecords before (list);
        std::vector<std::pair<Sonvale::NoteStartOrder::Key, Sonvale::NotePlaces::Ref>> out, in;
        std::vector<size_t> at;
        for (size_t k = 0; k < count; ++k)
            at.push_back (std::uniform_int_distribution<size_t> (0, list.size() - 1) (random));
        std::sort (at.begin(), at.end());
        at.erase (std::unique (at.begin(), at.end()), at.end());
        for (const auto i : at)
        {
            const auto ref = byStart.places()->refAt (i);
            out.push_back ({ { list[i].startBeat, list[i].id }, ref });
            list[i].startBeat = startOf (random);
            in.push_back ({ { list[i].startBeat, list[i].id }, ref });
        }
        records = Sonvale::RenderNoteRecords (list);
        byStart = byStart.patched (byStart.places(), before, std::move (out), std::move (in));
    }
};

// End beats that probe a start s: on it, at the tolerance's edges and a few
// ulps either side of them.
void probesAround (float s, std::vector<float>& out)
{
    out.push_back (s);
    for (const float edge : { s - epsilon, s + epsilon })
    {
        float below = edge, above = edge;
        out.push_back (edge);
        for (int u = 0; u < 3; ++u)
        {
            below = std::nextafter (below, -1000.0f);
            above = std::nextafter (above, 1000.0f);
            out.push_back (below);
            out.push_back (above);
        }
    }
}

::testing::AssertionResult same (const RenderNoteFound& walked, const RenderNoteFound& ordered)
{
    if ((walked == nullptr) != (ordered == nullptr))
        return ::testing::AssertionFailure() << "walk " << (walked == nullptr ? "found none" : "found one")
                                             << ", start order " << (ordered == nullptr ? "none" : "one");
    if (walked != nullptr && (walked->id != ordered->id || walked->velocity != ordered->velocity))
        return ::testing::AssertionFailure() << "walk record " << walked->velocity << " (id " << walked->id
                                             << "), start order record " << ordered->velocity << " (id "
                                             << ordered->id << ")";
    return ::testing::AssertionSuccess();
}
} // namespace

TEST (RootPathContinuation, StartOrderFindsWhatTheWalkFinds)
{
    std::mt19937 random (29);
    size_t probes = 0, found = 0, atTheEdge = 0, tiesOfId = 0;
    for (int round = 0; round < 12; ++round)
    {
        const Project p (random, 60 + 40 * round);
        std::vector<float> ends;
        for (size_t k = 0; k < p.list.size(); ++k)
        {
            const auto& n = p.list[k];
            ends.clear();
            ends.push_back (n.startBeat + n.lengthBeats);
            ends.push_back (std::uniform_real_distribution<float> (-1.0f, 11.0f) (random));
            for (int j = 0; j < 3; ++j)
                probesAround (p.list[std::uniform_int_distribution<size_t> (0, p.list.size() - 1) (random)].startBeat, ends);
            for (const float e : ends)
            {
                const auto walked = findRootPathContinuation (p.records, n, e);
                const auto ordered = findRootPathContinuation (p.records, &p.byStart, n, e);
                ASSERT_TRUE (same (walked, ordered)) << "round " << round << ", note " << k << ", end " << e;
                ++probes;
                if (walked == nullptr)
                    continue;
                ++found;
                atTheEdge += std::abs (walked->startBeat - e) > 0.99f * epsilon ? 1 : 0;
                int withId = 0;
                for (const auto& q : p.list)
                    withId += q.id == walked->id && q.rootPathSplitGroupId == n.rootPathSplitGroupId
                                      && q.trackId == n.trackId && q.midiNote == n.midiNote
                                      && std::abs (q.startBeat - e) <= epsilon
                                  ? 1
                                  : 0;
                tiesOfId += withId > 1 ? 1 : 0;
            }
        }
    }
    // The cases that tell a tolerance read right from one read nearly right.
    EXPECT_GT (found, probes / 40) << probes;
    EXPECT_GT (atTheEdge, 100u) << atTheEdge;
    EXPECT_GT (tiesOfId, 10u) << tiesOfId;
}

// The same after thousands of notes moved: each move patches the order (its
// start table with it), and every end probed near a start, at the edges of
// the tolerance, is answered as the walk answers it.
TEST (RootPathContinuation, PatchedStartOrderFindsWhatTheWalkFinds)
{
    std::mt19937 random (41);
    size_t probes = 0, found = 0;
    for (int round = 0; round < 6; ++round)
    {
        Project p (random, 200 + 150 * round, true);
        for (int edit = 0; edit < 40; ++edit)
        {
            p.move (random, 1 + random() % 12);
            ASSERT_EQ (p.byStart.toVector(), Sonvale::NoteStartOrder::of (p.records).toVector()) << "round " << round;
            ASSERT_TRUE (p.byStart.startsMatch (p.records)) << "round " << round << ", edit " << edit;
            std::vector<float> ends;
            for (int k = 0; k < 12; ++k)
            {
                const auto& n = p.list[std::uniform_int_distribution<size_t> (0, p.list.size() - 1) (random)];
                ends.clear();
                ends.push_back (n.startBeat + n.lengthBeats);
                probesAround (p.list[std::uniform_int_distribution<size_t> (0, p.list.size() - 1) (random)].startBeat, ends);
                for (const float e : ends)
                {
                    const auto walked = findRootPathContinuation (p.records, n, e);
                    ASSERT_TRUE (same (walked, findRootPathContinuation (p.records, &p.byStart, n, e)))
                        << "round " << round << ", edit " << edit << ", end " << e;
                    ++probes;
                    found += walked != nullptr ? 1 : 0;
                }
            }
        }
    }
    EXPECT_GT (found, probes / 40) << probes;
}

// Without a start order of the list, or with an end that is not a number a
// search can use, the answer is still the walk's.
TEST (RootPathContinuation, WalksWhereTheStartOrderCannotAnswer)
{
    std::mt19937 random (7);
    const Project p (random, 300);
    const Project other (random, 120);
    // The same order without its start table: the search reads the records.
    const auto noStarts = Sonvale::NoteStartOrder::ofPositions (p.byStart.places(), p.byStart.toVector());
    ASSERT_FALSE (noStarts.startsKnown());
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        const char* what;
        const Sonvale::NoteStartOrder* order;
        float end;
        bool finds; // no start is infinite, so an infinite end finds nothing
    };
    for (const Case& c : { Case { "no order", nullptr, 2.0f, true }, Case { "another list's order", &other.byStart, 2.0f, true },
                           Case { "an order without its starts", &noStarts, 2.0f, true },
                           Case { "end not a number", &p.byStart, nan, true },
                           Case { "end infinite", &p.byStart, inf, false } })
    {
        size_t found = 0;
        for (const auto& n : p.list)
        {
            const float e = std::isfinite (c.end) ? n.startBeat + n.lengthBeats : c.end;
            const auto walked = findRootPathContinuation (p.records, n, e);
            EXPECT_TRUE (same (walked, findRootPathContinuation (p.records, c.order, n, e))) << c.what;
            found += walked != nullptr ? 1 : 0;
        }
        EXPECT_EQ (found > 0, c.finds) << c.what;
    }
}

// The note end on the audio thread: no allocation, however many notes.
TEST (RootPathContinuation, StartOrderSearchAllocatesNothing)
{
    std::mt19937 random (3);
    const Project p (random, 10000);
    size_t found = 0;
    zibrotest::ScopedAllocationCounter counter;
    for (size_t k = 0; k < p.list.size(); k += 7)
    {
        const auto& n = p.list[k];
        found += findRootPathContinuation (p.records, &p.byStart, n, n.startBeat + n.lengthBeats) != nullptr ? 1 : 0;
    }
    EXPECT_EQ (counter.allocations(), 0u);
    EXPECT_GT (found, 0u);
}
