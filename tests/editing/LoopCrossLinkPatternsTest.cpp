// A note loop's cross-iteration patterns are read from the loop's own links,
// found through the link indexes. Random links among the loop's sources and
// repeats (both directions, same and other iterations, layers) and notes
// outside it, with links deleted between: after each replication the loop
// holds the patterns a walk over every link gives, in the same order.

#include "processor/NotesAndLinks.h"
#include "harmony/LinkStore.h"
#include "editing/NoteStore.h"
#include "NotesFixture.h"
#include "model/Note.h"
#include "model/NoteLoop.h"

#include <random>

using editingtest::NotesFixture;

using LoopCrossLinkPatterns = NotesFixture;

namespace
{
using Pattern = Sonvale::NoteLoop::CrossIterationLinkPattern;

// The patterns read by walking every link, as the loop's links give them.
std::vector<Pattern> patternsFromEveryLink (const zibrotest::NotesAndLinksRig& p, int loopId)
{
    const auto find = [&p] (int id) -> const Sonvale::Note* {
        for (const auto& n : p.getNotesAndLinks().getNoteStore().notes())
            if (n.id == id)
                return &n;
        return nullptr;
    };
    const auto sourceOf = [] (const Sonvale::Note& n) { return n.loopIteration > 0 || n.loopVerticalOctave != 0 ? n.sourceNoteId : n.id; };
    std::vector<Pattern> out;
    for (const auto& l : p.getNotesAndLinks().getLinkStore().links())
    {
        const auto* s = find (l.slaveNoteId);
        const auto* m = find (l.masterNoteId);
        if (s == nullptr || m == nullptr || s->loopId != loopId || m->loopId != loopId)
            continue;
        const int diff = s->loopIteration - m->loopIteration;
        if (diff != 1 && diff != -1)
            continue;
        const bool later = diff == 1;
        Pattern c;
        c.prevNoteId = later ? sourceOf (*m) : sourceOf (*s);
        c.nextNoteId = later ? sourceOf (*s) : sourceOf (*m);
        c.slaveH = later ? l.slaveHarmonic : l.masterHarmonic;
        c.masterH = later ? l.masterHarmonic : l.slaveHarmonic;
        c.octave = later ? l.octaveTranspose : -l.octaveTranspose;
        if (std::none_of (out.begin(), out.end(), [&] (const Pattern& o) { return o.prevNoteId == c.prevNoteId && o.nextNoteId == c.nextNoteId; }))
            out.push_back (c);
    }
    return out;
}
} // namespace

TEST_F (LoopCrossLinkPatterns, ReplicationKeepsThePatternsOfAWalkOverEveryLink)
{
    std::mt19937 rng (29);
    for (int k = 0; k < 8; ++k)
        note (50 + (int) (rng() % 20), 0.25f * (float) (rng() % 16));
    for (int k = 0; k < 12; ++k)
        note (40 + (int) (rng() % 40), 8.0f + 0.5f * (float) (rng() % 32)); // outside the loop
    const int loop = p.getNotesAndLinks().createNoteLoop (0.0f, 4.0f, 127.0f, 0.0f, 0);
    ASSERT_GE (loop, 1);
    p.getNotesAndLinks().setLoopVerticalReps (loop, 1, 0);
    p.getNotesAndLinks().setLoopRepetitions (loop, 3);
    std::size_t most = 0;
    for (int step = 0; step < 60; ++step)
    {
        SCOPED_TRACE (step);
        for (int k = 0, n = 1 + (int) (rng() % 4); k < n; ++k)
        {
            // Read again each time: a link between loop notes regenerates the loop.
            const auto notes = p.getNotesAndLinks().getNoteStore().notes();
            const int slave = notes[rng() % notes.size()].id;
            const int master = notes[rng() % notes.size()].id;
            if (slave != master)
                link (slave, master, 1 + (int) (rng() % 7), 1 + (int) (rng() % 7), (int) (rng() % 3) - 1);
        }
        const auto& links = p.getNotesAndLinks().getLinkStore().links();
        if (rng() % 3 == 0 && ! links.empty())
            p.getNotesAndLinks().deleteLinkById (links[rng() % links.size()].id);
        const auto expected = patternsFromEveryLink (p, loop);
        p.getNotesAndLinks().replicateCrossIterationLinks (loop);
        const auto& got = p.getNotesAndLinks().findLoopById (loop)->crossLinks;
        ASSERT_EQ (got.size(), expected.size());
        for (std::size_t i = 0; i < got.size(); ++i)
        {
            EXPECT_EQ (got[i].prevNoteId, expected[i].prevNoteId) << "pattern " << i;
            EXPECT_EQ (got[i].nextNoteId, expected[i].nextNoteId) << "pattern " << i;
            EXPECT_EQ (got[i].slaveH, expected[i].slaveH) << "pattern " << i;
            EXPECT_EQ (got[i].masterH, expected[i].masterH) << "pattern " << i;
            EXPECT_EQ (got[i].octave, expected[i].octave) << "pattern " << i;
        }
        most = std::max (most, got.size());
    }
    // The links did make several patterns.
    EXPECT_GT (most, 3u);
}
