// Deleting a note of one linked tree: its slaves move to its master (or, for
// a root, become groups of their own) from the kept sums. On two processors,
// one solving the whole project for every edit, the notes, links and
// frequencies must stay bit-identical after each deletion and after the edits
// that read the sums the deletion left; undo and redo restore each state.

#include "processor/ProcessorFacets.h"
#include "processor/NotesAndLinks.h"
#include "harmony/LinkStore.h"
#include "editing/NoteStore.h"
#include "processor/UndoSteps.h"
#include "support/PartialAndWholeProcessors.h"
#include "support/ProjectBuilders.h"
#include "support/ScopedTempHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace
{
using Pair = PartialAndWholeProcessors;

struct NoteState
{
    int id, key;
    float cents, start;
    bool root;
    float hz;
    bool operator== (const NoteState&) const = default;
};

struct LinkState
{
    int id, slave, master, sh, mh, octave;
    bool operator== (const LinkState&) const = default;
};

struct ProjectState
{
    std::vector<NoteState> notes;
    std::vector<LinkState> links;
    bool operator== (const ProjectState&) const = default;
};

ProjectState stateOf (const ProcessorFacets& p)
{
    ProjectState s;
    const auto& nl = p.getNotesAndLinks();
    for (const auto& n : nl.getNoteStore().notes())
        s.notes.push_back ({ n.id, n.midiNote, n.centsOffset, n.startBeat, n.isRoot, nl.getResolvedNoteFrequency (n.id) });
    for (const auto& l : nl.getLinkStore().links())
        s.links.push_back ({ l.id, l.slaveNoteId, l.masterNoteId, l.slaveHarmonic, l.masterHarmonic, l.octaveTranspose });
    return s;
}

void expectSame (const ProjectState& a, const ProjectState& b)
{
    ASSERT_EQ (a.notes.size(), b.notes.size());
    for (size_t i = 0; i < a.notes.size(); ++i)
        ASSERT_EQ (a.notes[i], b.notes[i]) << "note " << a.notes[i].id << ": key " << a.notes[i].key << " / " << b.notes[i].key
                                           << ", cents " << a.notes[i].cents << " / " << b.notes[i].cents << ", Hz "
                                           << a.notes[i].hz << " / " << b.notes[i].hz;
    ASSERT_EQ (a.links.size(), b.links.size());
    for (size_t i = 0; i < a.links.size(); ++i)
        ASSERT_EQ (a.links[i], b.links[i]) << "link " << a.links[i].id;
}

int linkOfSlave (const ProcessorFacets& p, int slave)
{
    const auto& store = p.getNotesAndLinks().getLinkStore();
    const auto positions = store.linksWithSlave (slave);
    return positions.empty() ? 0 : store.links()[positions.front()].id;
}

// Notes a quarter beat apart, each linked as an editor links it to the one
// `parentOf` names; `early` more notes start before all of them, linked
// into the tree where `earlyParent` says, so that the group is summed from
// one of them rather than from its root.
struct Tree
{
    std::vector<int> notes, parent;
};

Tree buildTree (Pair& pair, int count, const std::function<int (int)>& parentOf)
{
    Tree t;
    for (int i = 0; i < count; ++i)
    {
        const int key = 48 + (i * 7) % 24;
        int id = 0;
        pair.both ([&] (ProcessorFacets& p) { id = zibrotest::addStoredNote (p, key, 0.25f * static_cast<float> (i)).id; });
        t.notes.push_back (id);
        t.parent.push_back (i == 0 ? -1 : parentOf (i));
        if (i > 0)
            pair.both ([&] (ProcessorFacets& p) { p.getNotesAndLinks().createLink (id, t.notes[(size_t) t.parent.back()]); });
    }
    return t;
}

int childCount (const Tree& t, int i) { return (int) std::count (t.parent.begin(), t.parent.end(), i); }

// Deletes each note in turn on both, comparing after it and after a leaf
// linked onto the note's master and a ratio edit of that leaf (which read
// the sums the deletion left), then undoes every step back to the start and
// redoes them all.
void deleteInTurn (Pair& pair, const Tree& t, const std::vector<std::pair<const char*, int>>& deletions)
{
    std::vector<ProjectState> before;
    float start = 1000.0f;
    for (const auto& [name, index] : deletions)
    {
        SCOPED_TRACE (name);
        const int id = t.notes[(size_t) index];
        const int master = t.parent[(size_t) index] >= 0 ? t.notes[(size_t) t.parent[(size_t) index]] : -1;
        pair.both ([] (ProcessorFacets& p) { p.getUndoSteps().saveUndoState ("Delete"); });
        before.push_back (stateOf (*pair.partial));
        pair.both ([&] (ProcessorFacets& p) { p.getNotesAndLinks().deleteNoteById (id); });
        expectSame (stateOf (*pair.partial), stateOf (*pair.whole));
        if (::testing::Test::HasFatalFailure())
            return;
        // A child of the deleted note, where there was one: its notes were summed again.
        int below = master;
        for (size_t c = 0; c < t.parent.size(); ++c)
            if (t.parent[c] == index && pair.partial->getNotesAndLinks().getNoteStore().findNoteById (t.notes[c]) != nullptr)
                below = t.notes[c];
        if (below < 0)
            continue;
        pair.both ([] (ProcessorFacets& p) { p.getUndoSteps().saveUndoState ("Leaf"); });
        before.push_back (stateOf (*pair.partial));
        int leaf = 0;
        start += 1.0f;
        pair.both ([&] (ProcessorFacets& p) {
            leaf = zibrotest::addStoredNote (p, 60, start).id;
            p.getNotesAndLinks().createLink (leaf, below);
            p.getNotesAndLinks().setLinkRatio (linkOfSlave (p, leaf), 7, 4, true);
        });
        expectSame (stateOf (*pair.partial), stateOf (*pair.whole));
        if (::testing::Test::HasFatalFailure())
            return;
    }
    const auto last = stateOf (*pair.partial);
    for (auto k = before.size(); k-- > 0;)
    {
        pair.partial->getUndoSteps().undo();
        ASSERT_NO_FATAL_FAILURE (expectSame (stateOf (*pair.partial), before[k])) << "undo to step " << k;
    }
    for (size_t k = 1; k < before.size(); ++k)
    {
        pair.partial->getUndoSteps().redo();
        ASSERT_NO_FATAL_FAILURE (expectSame (stateOf (*pair.partial), before[k])) << "redo to step " << k;
    }
    pair.partial->getUndoSteps().redo();
    ASSERT_NO_FATAL_FAILURE (expectSame (stateOf (*pair.partial), last)) << "redo to the end";
}
} // namespace

TEST (LinkedNoteDelete, ChainNotesDeletedMatchWholeSolves)
{
    zibrotest::ScopedTempHome home;
    Pair pair;
    // A chain with a branch: note 30 has two notes linked to it.
    const auto t = buildTree (pair, 70, [] (int i) { return i == 60 ? 30 : i - 1; });
    ASSERT_EQ (childCount (t, 30), 2);
    deleteInTurn (pair, t,
                  { { "a middle note", 20 },
                    { "the next one, now below the first one's master", 21 },
                    { "a note two notes hang from", 30 },
                    { "a leaf", 69 },
                    { "the root", 0 },
                    { "the root of a split-off chain", 1 } });
}

TEST (LinkedNoteDelete, TreeNotesDeletedMatchWholeSolves)
{
    zibrotest::ScopedTempHome home;
    Pair pair;
    std::mt19937 rng (41);
    const auto t = buildTree (pair, 90, [&rng] (int i) { return static_cast<int> (rng() % static_cast<unsigned> (i)); });
    // Notes with a master and at least one, or two, notes linked to them; a leaf.
    int middle = -1, forked = -1, leaf = -1;
    for (int i = 45; i < 90; ++i)
    {
        if (middle < 0 && childCount (t, i) == 1)
            middle = i;
        if (forked < 0 && childCount (t, i - 40) >= 2)
            forked = i - 40;
        if (leaf < 0 && childCount (t, i) == 0)
            leaf = i;
    }
    int rootChildWithChildren = -1;
    for (int i = 1; i < 90 && rootChildWithChildren < 0; ++i)
        if (t.parent[(size_t) i] == 0 && childCount (t, i) >= 2)
            rootChildWithChildren = i;
    ASSERT_GE (middle, 0);
    ASSERT_GE (forked, 0);
    ASSERT_GE (leaf, 0);
    ASSERT_GE (rootChildWithChildren, 0);
    deleteInTurn (pair, t,
                  { { "a middle note", middle },
                    { "a note two notes hang from", forked },
                    { "a leaf", leaf },
                    { "the root", 0 },
                    { "the root of a split-off tree", rootChildWithChildren } });
}

// Notes that start before the root, deep in the tree: the group is summed
// from one of them. Deleting the root splits it; the group holding that
// note is summed from it, the others from their new roots.
TEST (LinkedNoteDelete, SplitGroupsSumFromTheirOwnStarts)
{
    zibrotest::ScopedTempHome home;
    Pair pair;
    const auto t = buildTree (pair, 40, [] (int i) { return i < 4 ? 0 : i - 3; }); // three chains from the root
    for (const auto& [start, master, sh, mh] : { std::tuple { -2.0f, 31, 5, 4 }, std::tuple { -1.0f, 17, 6, 5 } })
    {
        int id = 0;
        pair.both ([&, start = start, master = master, sh = sh, mh = mh] (ProcessorFacets& p) {
            id = zibrotest::addStoredNote (p, 62, start).id;
            p.getNotesAndLinks().createLinkWithRatio (id, t.notes[(size_t) master], sh, mh, true, true);
        });
    }
    expectSame (stateOf (*pair.partial), stateOf (*pair.whole));
    // Middle notes off the path from the start to the root, then the root and a split-off root.
    deleteInTurn (pair, t, { { "a middle note off the start path", 11 }, { "the root", 0 }, { "a split-off root", 2 } });
}

// Deletions at random among the edits that keep the sums (leaves linked,
// ratios changed below the start), some starting with a note before them.
TEST (LinkedNoteDelete, RandomDeletionsAmongOtherEditsMatchWholeSolves)
{
    zibrotest::ScopedTempHome home;
    Pair pair;
    std::mt19937 rng (7);
    const auto pick = [&rng] (int n) { return std::uniform_int_distribution<int> (0, n - 1) (rng); };
    (void) buildTree (pair, 120, [&] (int i) { return pick (i); });
    float later = 100.0f;
    for (int step = 0; step < 120; ++step)
    {
        const auto& notes = pair.partial->getNotesAndLinks().getNoteStore().notes();
        const auto& links = pair.partial->getNotesAndLinks().getLinkStore().links();
        const int a = notes[(size_t) pick ((int) notes.size())].id;
        const int op = pick (6);
        SCOPED_TRACE (::testing::Message() << "step " << step << " op " << op << " note " << a);
        if (op < 3)
            pair.both ([&] (ProcessorFacets& p) { p.getNotesAndLinks().deleteNoteById (a); });
        else if (op == 3 && ! links.empty())
        {
            const int link = links[(size_t) pick ((int) links.size())].id;
            const int sh = 1 + pick (9), mh = 1 + pick (9);
            pair.both ([&] (ProcessorFacets& p) { p.getNotesAndLinks().setLinkRatio (link, sh, mh, true); });
        }
        else
        {
            // A new leaf, now and then at the same start as its master.
            const auto* master = pair.partial->getNotesAndLinks().getNoteStore().findNoteById (a);
            const float start = op == 4 ? master->startBeat : (later += 0.5f);
            const int key = 40 + pick (40);
            pair.both ([&] (ProcessorFacets& p) {
                const int leaf = zibrotest::addStoredNote (p, key, start).id;
                p.getNotesAndLinks().createLink (leaf, a);
            });
        }
        expectSame (stateOf (*pair.partial), stateOf (*pair.whole));
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

// A deletion gives the notes that keep sounding the pitch they sound at:
// only those whose stored key or cents differ from it are written (and so
// marked for the render snapshot's next build), none a second time. Cases:
// a note deleted after a ratio edit retuned the notes below that link, and
// another deleted right after it (nothing left to write).
TEST (LinkedNoteDelete, DeletionsMarkOnlyThePitchesTheyChange)
{
    zibrotest::ScopedTempHome home;
    Pair pair;
    std::mt19937 rng (53);
    const auto t = buildTree (pair, 90, [&rng] (int i) { return static_cast<int> (rng() % static_cast<unsigned> (i)); });
    auto& store = pair.partial->getNotesAndLinks().getNoteStore();
    std::vector<int> leaves;
    for (int i = 45; i < 90; ++i)
        if (childCount (t, i) == 0)
            leaves.push_back (i);
    ASSERT_GE (leaves.size(), 3u);
    // Every stored pitch brought to what it sounds at first.
    pair.both ([&] (ProcessorFacets& p) { p.getNotesAndLinks().deleteNoteById (t.notes[(size_t) leaves[0]]); });
    // A link with a few notes below it.
    int retuned = -1;
    for (int i = 1; i < 45 && retuned < 0; ++i)
        if (childCount (t, i) >= 1 && childCount (t, i) <= 3)
            retuned = i;
    ASSERT_GE (retuned, 0);

    struct Step
    {
        const char* name;
        bool retuneFirst;
        int leaf;
    };
    for (const auto& step : { Step { "after a retune", true, leaves[1] }, Step { "right after another", false, leaves[2] } })
    {
        SCOPED_TRACE (step.name);
        if (step.retuneFirst)
            pair.both ([&] (ProcessorFacets& p) { p.getNotesAndLinks().setLinkRatio (linkOfSlave (p, t.notes[(size_t) retuned]), 9, 8, true); });
        std::map<int, std::pair<int, float>> before;
        for (const auto& n : store.notes())
            before[n.id] = { n.midiNote, n.centsOffset };
        (void) store.takeChangeHint();
        (void) store.takeChangeHint(); // notes handed out count for one more reading
        pair.both ([&] (ProcessorFacets& p) { p.getNotesAndLinks().deleteNoteById (t.notes[(size_t) step.leaf]); });
        const auto hint = store.takeChangeHint();
        ASSERT_FALSE (hint.everyNote);
        ASSERT_TRUE (hint.positionsExact);
        std::vector<uint32_t> changed;
        const auto notes = store.notes();
        for (size_t at = 0; at < notes.size(); ++at)
            if (const auto& was = before.at (notes[at].id); was != std::pair { notes[at].midiNote, notes[at].centsOffset })
                changed.push_back (static_cast<uint32_t> (at));
        auto marked = hint.positions;
        std::sort (marked.begin(), marked.end());
        marked.erase (std::unique (marked.begin(), marked.end()), marked.end());
        EXPECT_EQ (marked, changed);
        EXPECT_EQ (changed.empty(), ! step.retuneFirst);
        ASSERT_NO_FATAL_FAILURE (expectSame (stateOf (*pair.partial), stateOf (*pair.whole)));
    }
}
