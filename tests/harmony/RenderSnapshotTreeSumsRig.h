#pragma once

// The tree sums tests' projects: free notes linked as a tree, and the edits
// made to them, each kind on its own.

#include "RenderSnapshotBuilderFixture.h"
#include "harmony/KeptTreeSolve.h"
#include "harmony/LinkStore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>

namespace treesums
{
using namespace buildertest;

// Free notes alone, linked as a tree (each note to a random earlier one,
// the first the root), with a few notes left unlinked. startLinked: the
// first note is linked below the second, the root, so the sums start below it.
struct TreeProject
{
    Project p;
    std::vector<int> masterOf; // index of each note's master, -1: none
    std::mt19937 rng;

    TreeProject (uint32_t seed, int notes, bool startLinked = false) : rng (seed)
    {
        for (int i = 0; i < notes; ++i)
        {
            Note n;
            n.id = p.nextNoteId++;
            n.midiNote = 48 + static_cast<int> (rng() % 24);
            n.startBeat = 0.25f * static_cast<float> (i);
            n.lengthBeats = 0.5f;
            n.isRoot = i == (startLinked ? 1 : 0);
            p.freeNotes.push_back (n);
            int master = i == 0 || i % 13 == 12 ? -1 : static_cast<int> (rng() % static_cast<unsigned> (i));
            if (startLinked && i < 2)
                master = i == 0 ? -1 : -2;
            masterOf.push_back (std::max (master, -1));
            if (master >= 0)
                link (i, master, 3, 2);
            if (master == -2)
            {
                masterOf[0] = 1;
                link (0, 1, 2, 3);
            }
        }
    }

    void link (int slave, int master, int slaveHarmonic, int masterHarmonic)
    {
        HarmonicLink l;
        l.id = p.nextLinkId++;
        l.slaveNoteId = p.freeNotes[static_cast<size_t> (slave)].id;
        l.masterNoteId = p.freeNotes[static_cast<size_t> (master)].id;
        l.slaveHarmonic = slaveHarmonic;
        l.masterHarmonic = masterHarmonic;
        p.links.push_back (l);
    }

    HarmonicLink* linkOfSlave (int slave)
    {
        for (auto& l : p.links)
            if (l.slaveNoteId == p.freeNotes[static_cast<size_t> (slave)].id)
                return &l;
        return nullptr;
    }

    // The note and every link naming it taken out; the notes below it
    // become roots of groups of their own.
    void erase (int note)
    {
        const auto id = p.freeNotes[static_cast<size_t> (note)].id;
        std::erase_if (p.links, [id] (const HarmonicLink& l) { return l.slaveNoteId == id || l.masterNoteId == id; });
        p.freeNotes.erase (p.freeNotes.begin() + note);
        masterOf.erase (masterOf.begin() + note);
        for (auto& m : masterOf)
            m = m == note ? -1 : m > note ? m - 1 : m;
    }

    bool hasSlaves (int note) const
    {
        for (const auto m : masterOf)
            if (m == note)
                return true;
        return false;
    }

    int pick (int n) { return static_cast<int> (rng() % static_cast<unsigned> (n)); }
    int someLinked()
    {
        for (;;)
            if (const int i = pick (static_cast<int> (p.freeNotes.size())); masterOf[static_cast<size_t> (i)] >= 0)
                return i;
    }
    int someLeaf()
    {
        for (;;)
            if (const int i = someLinked(); ! hasSlaves (i))
                return i;
    }
    // A linked note, with notes below it or none, of a group the sums hold
    // (any group without them); none (-1) when there is none such.
    int someLinkedIn (const KeptTreeSolve* sums, bool withSlaves)
    {
        std::vector<int> found;
        for (int i = 0; i < static_cast<int> (p.freeNotes.size()); ++i)
            if (masterOf[static_cast<size_t> (i)] >= 0 && hasSlaves (i) == withSlaves
                && (sums == nullptr || sums->slotOf (p.freeNotes[static_cast<size_t> (i)].id) != KeptTreeSolve::none))
                found.push_back (i);
        return found.empty() ? -1 : found[static_cast<size_t> (pick (static_cast<int> (found.size())))];
    }
};

inline void expectBuildIsWhole (RenderSnapshotBuilder& builder, const Project& p, uint64_t generation)
{
    builder.take (p.freeNotes, p.tracks, p.links);
    const auto got = builder.build (generation);
    ASSERT_NE (got, nullptr);
    ASSERT_NO_FATAL_FAILURE (expectSameSnapshot (*got, *wholeBuild (p, generation)));
}

// The project's links in a link store of their own, and builds taken from
// the store's link change hint (and a note change hint, when given), each
// compared with a whole build.
struct StoreBuilds
{
    TreeProject& t;
    std::atomic<uint64_t> linkGeneration { 1 };
    LinkStore store;
    RenderSnapshotBuilder builder;
    uint64_t generation = 0;

    explicit StoreBuilds (TreeProject& project) : t (project)
    {
        for (const auto& l : t.p.links)
            store.appendLink (l);
        store.rebuildLinkIdIndex (linkGeneration);
    }

    void buildAndCompare (const NoteChangeHint* hint = nullptr)
    {
        builder.take (t.p.freeNotes, t.p.tracks, store, hint, store.takeLinkChangeHint());
        const auto got = builder.build (++generation);
        ASSERT_NE (got, nullptr);
        t.p.links = store.links();
        ASSERT_NO_FATAL_FAILURE (expectSameSnapshot (*got, *wholeBuild (t.p, generation)));
    }
};

enum class TreeEdit
{
    leafRatio,       // a leaf's link, its key written as the editor writes it
    middleRatio,     // a link with notes below it
    rootLinkRatio,   // the link of the second note, to the first (the start and root): most notes below it
    startPathRatio,  // the first note's link, when it is a slave: on the start path
    twoRatios,       // a link and one below it, in one edit
    octave,          // a link's octave
    unusableRatio,   // a harmonic of 0: the link leaves the solve
    rootKey,         // the root's key
    velocity,        // nothing the solve reads
    linkMade,        // an unlinked note linked to the tree
    linkErased,      // a leaf's link taken out
    noteMoved,       // a note's start
    noteMovedPast,   // a note with notes below it, past others in time, and its key
    startMoved,      // the first note (where the sums start) moved later
    movedToStart,    // a leaf moved to start with the first note
    noteAdded,
    noteErased,
    cascadedRootRatio, // the root link's ratio, the key of every note below it rewritten (the editor's cascade)
    startPathAndLeaf,  // the first note's link on the start path and a leaf's link, in one edit
    leafNoteErased,    // a linked note nothing hangs below, with its link
    middleNoteErased,  // a linked note with notes below it, with its links: they become groups of their own
    count
};

// sums: the builder's kept sums, when an erasure is to take a note they hold.
inline void apply (TreeProject& t, TreeEdit edit, const KeptTreeSolve* sums = nullptr)
{
    auto& notes = t.p.freeNotes;
    switch (edit)
    {
        case TreeEdit::leafRatio:
        {
            const int leaf = t.someLeaf();
            auto* l = t.linkOfSlave (leaf);
            l->slaveHarmonic = 4 + t.pick (4);
            l->masterHarmonic = 3 + t.pick (3);
            notes[static_cast<size_t> (leaf)].midiNote = 40 + t.pick (40);
            break;
        }
        case TreeEdit::middleRatio:
        {
            int note = t.someLinked();
            while (! t.hasSlaves (note))
                note = t.someLinked();
            auto* l = t.linkOfSlave (note);
            l->slaveHarmonic = 5;
            l->masterHarmonic = 4 + t.pick (2);
            break;
        }
        case TreeEdit::rootLinkRatio:
            if (auto* l = t.linkOfSlave (1))
                l->slaveHarmonic = l->slaveHarmonic == 3 ? 5 : 3;
            break;
        case TreeEdit::startPathRatio:
            if (auto* l = t.linkOfSlave (0))
                l->slaveHarmonic = l->slaveHarmonic == 2 ? 4 : 2;
            break;
        case TreeEdit::twoRatios:
        {
            const int leaf = t.someLeaf();
            const int master = t.masterOf[static_cast<size_t> (leaf)];
            t.linkOfSlave (leaf)->slaveHarmonic = 7;
            if (auto* above = t.linkOfSlave (master))
                above->masterHarmonic = 5;
            break;
        }
        case TreeEdit::octave: t.linkOfSlave (t.someLinked())->octaveTranspose = t.pick (3) - 1; break;
        case TreeEdit::unusableRatio: t.linkOfSlave (t.someLeaf())->slaveHarmonic = 0; break;
        case TreeEdit::rootKey: notes.front().midiNote = 40 + t.pick (40); break;
        case TreeEdit::velocity: notes[static_cast<size_t> (t.pick (static_cast<int> (notes.size())))].velocity = 1 + t.pick (126); break;
        case TreeEdit::linkMade:
            for (size_t i = 1; i < notes.size(); ++i)
                if (t.masterOf[i] < 0)
                {
                    const int master = t.pick (static_cast<int> (i));
                    t.masterOf[i] = master;
                    t.link (static_cast<int> (i), master, 5, 4);
                    break;
                }
            break;
        case TreeEdit::linkErased:
        {
            const int leaf = t.someLeaf();
            const auto id = notes[static_cast<size_t> (leaf)].id;
            std::erase_if (t.p.links, [id] (const HarmonicLink& l) { return l.slaveNoteId == id; });
            t.masterOf[static_cast<size_t> (leaf)] = -1;
            break;
        }
        case TreeEdit::noteMoved: notes[static_cast<size_t> (t.someLeaf())].startBeat += 0.125f; break;
        case TreeEdit::noteMovedPast:
        {
            int note = t.someLinked();
            while (! t.hasSlaves (note))
                note = t.someLinked();
            auto& n = notes[static_cast<size_t> (note)];
            n.startBeat += 1.3f;
            n.midiNote = 40 + t.pick (40);
            break;
        }
        case TreeEdit::startMoved: notes.front().startBeat += 0.3f; break;
        case TreeEdit::movedToStart: notes[static_cast<size_t> (t.someLeaf())].startBeat = notes.front().startBeat; break;
        case TreeEdit::noteAdded:
        {
            Note n = notes.back();
            n.id = t.p.nextNoteId++;
            n.startBeat += 0.1f;
            notes.push_back (n);
            t.masterOf.push_back (-1);
            break;
        }
        case TreeEdit::noteErased:
        {
            // The last note, with its links, when nothing hangs below it.
            const auto last = static_cast<int> (notes.size()) - 1;
            if (t.hasSlaves (last))
                break;
            const auto id = notes.back().id;
            std::erase_if (t.p.links, [id] (const HarmonicLink& l) { return l.slaveNoteId == id || l.masterNoteId == id; });
            notes.pop_back();
            t.masterOf.pop_back();
            break;
        }
        case TreeEdit::cascadedRootRatio:
            if (auto* l = t.linkOfSlave (1))
            {
                l->slaveHarmonic = l->slaveHarmonic == 3 ? 5 : 3;
                // Masters come before their slaves: one pass finds every note below.
                std::vector<bool> below (notes.size(), false);
                below[1] = true;
                for (size_t i = 2; i < notes.size(); ++i)
                    below[i] = t.masterOf[i] >= 0 && below[static_cast<size_t> (t.masterOf[i])];
                for (size_t i = 1; i < notes.size(); ++i)
                    if (below[i])
                        notes[i].midiNote = 40 + t.pick (40);
            }
            break;
        case TreeEdit::startPathAndLeaf:
        {
            const int leaf = t.someLeaf();
            t.linkOfSlave (leaf)->masterHarmonic = 5;
            if (auto* l = t.linkOfSlave (0))
                l->slaveHarmonic = l->slaveHarmonic == 2 ? 4 : 2;
            break;
        }
        case TreeEdit::leafNoteErased:
        case TreeEdit::middleNoteErased:
            if (const int note = t.someLinkedIn (sums, edit == TreeEdit::middleNoteErased); note >= 0)
                t.erase (note);
            break;
        case TreeEdit::count: break;
    }
}
} // namespace treesums
