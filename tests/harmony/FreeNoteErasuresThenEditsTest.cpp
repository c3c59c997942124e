// Free notes erased at random places (the front, the back, the middle, out
// of runs of tied starts, two at once, one erased as another is drawn),
// then one edit of another kind (links, notes changed in place, clips,
// clip notes, moves), again and again through one builder: each build
// against a whole one, and what it keeps for the next edit (the free notes'
// origins read as their indexes, their positions) as a whole build keeps it.
// The free notes' index moves held since the erasures must read the same
// through every kind of edit that follows, moves among them (several in a
// row, and between the erasures) included.

#include "RenderSnapshotBuilderFixture.h"
#include "harmony/LinkStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <span>
#include <vector>

using namespace Sonvale;
using namespace Sonvale::harmony;
using namespace buildertest;

TEST (RenderSnapshotBuilder, FreeNoteErasuresThenEveryOtherKindOfEditMatchAWholeBuild)
{
    enum Kind
    {
        ratio,
        linkMade,
        linkErased,
        freeInPlace,
        clipNoteInPlace,
        loopCount,
        clipNoteAddedOrDeleted,
        freeMoved,
        clipMoved,
        kinds
    };
    std::array<int, kinds> edits {}, reused {};
    // Link ids ascend in list order as the store hands them out; loaded or
    // restored links may stand in any order (a ratio edit then finds each
    // graph link's stored one by its id, not by walking the two lists).
    // Free notes alone, their links erased with them as the editor erases
    // them: the builder then holds the stored links as the graph's list.
    struct Case
    {
        uint32_t seed;
        bool linksOutOfOrder;
        bool freeNotesOnly;
    };
    int storedAsGraph = 0;
    for (const auto [seed, linksOutOfOrder, freeNotesOnly] :
         { Case { 31u, false, false }, Case { 32u, false, false }, Case { 33u, false, false }, Case { 34u, true, false },
           Case { 35u, false, true } })
    {
        SCOPED_TRACE (testing::Message() << "seed " << seed);
        RandomProject project (seed, false);
        if (seed == 33)
            project.copyClipsUntil (3000); // the kept tables span chunks
        auto& p = project.p;
        if (linksOutOfOrder)
            std::reverse (p.links.begin(), p.links.end());
        // The links whose notes are gone go with them.
        const auto eraseUnnamedLinks = [&p] {
            std::erase_if (p.links, [&p] (const HarmonicLink& link) {
                const auto named = [&p] (int32_t id) {
                    return std::any_of (p.freeNotes.begin(), p.freeNotes.end(), [id] (const Note& n) { return n.id == id; });
                };
                return ! named (link.slaveNoteId) || ! named (link.masterNoteId);
            });
        };
        if (freeNotesOnly)
        {
            p.tracks.clear();
            eraseUnnamedLinks();
        }
        std::mt19937 rng (seed);
        const auto pick = [&rng] (size_t n) { return static_cast<size_t> (rng() % n); };
        // Runs of four free notes at one start, and more notes, so erasures
        // land among tied starts and far from both ends.
        for (int run = 0; run < 40; ++run)
            for (int n = 0; n < 4; ++n)
            {
                Note note;
                note.id = p.nextNoteId++;
                note.startBeat = static_cast<float> (pick (64)) * 0.25f;
                note.midiNote = 48 + static_cast<int> (pick (24));
                p.freeNotes.insert (p.freeNotes.begin() + static_cast<std::ptrdiff_t> (pick (p.freeNotes.size() + 1)), note);
            }
        const auto someClip = [&]() -> Clip& {
            auto& track = p.tracks[pick (p.tracks.size())];
            return track.clips[pick (track.clips.size())];
        };
        const auto someFree = [&] { return pick (p.freeNotes.size()); };
        RenderSnapshotBuilder builder;
        uint64_t generation = 0;
        const auto buildAndCompare = [&] {
            ASSERT_NO_FATAL_FAILURE (expectNextBuildIsWhole (builder, p, ++generation));
            RenderSnapshotBuilder whole;
            whole.take (p.freeNotes, p.tracks, p.links);
            ASSERT_NE (whole.build (1), nullptr);
            ASSERT_TRUE (builder.keptTablesMatch (whole));
            storedAsGraph += builder.keptStoredLinksAreTheGraphs() ? 1 : 0;
        };
        ASSERT_NO_FATAL_FAILURE (buildAndCompare());
        for (int round = 0; round < 120; ++round)
        {
            SCOPED_TRACE (testing::Message() << "round " << round);
            for (auto erasures = 1 + pick (4); erasures-- > 0 && p.freeNotes.size() > 60;)
            {
                auto at = someFree();
                switch (pick (6))
                {
                    case 0: at = pick (3); break;                         // the front
                    case 1: at = p.freeNotes.size() - 1 - pick (2); break; // the back
                    case 2:
                    {
                        // One of a run of tied starts (the last of its run in the list).
                        for (size_t i = at + 1; i < p.freeNotes.size(); ++i)
                            if (std::bit_cast<uint32_t> (p.freeNotes[i].startBeat) == std::bit_cast<uint32_t> (p.freeNotes[at].startBeat))
                                at = i;
                        break;
                    }
                    case 3:
                        // Two neighbours at once.
                        at = std::min (at, p.freeNotes.size() - 2);
                        p.freeNotes.erase (p.freeNotes.begin() + static_cast<std::ptrdiff_t> (at));
                        break;
                    case 4:
                    {
                        // One erased as another is drawn elsewhere in the list.
                        Note note = p.freeNotes[someFree()];
                        note.id = p.nextNoteId++;
                        note.startBeat = static_cast<float> (pick (64)) * 0.25f;
                        p.freeNotes.insert (p.freeNotes.begin() + static_cast<std::ptrdiff_t> (someFree()), note);
                        break;
                    }
                    default: break; // the middle
                }
                p.freeNotes.erase (p.freeNotes.begin() + static_cast<std::ptrdiff_t> (std::min (at, p.freeNotes.size() - 1)));
                if (freeNotesOnly)
                    eraseUnnamedLinks();
                ASSERT_NO_FATAL_FAILURE (buildAndCompare());
                // At times a free note moved between the erasures, on the
                // index moves they hold (one before the erased place, so its
                // index is one they leave, or after it, one they move).
                if (rng() % 3 == 0)
                {
                    const auto near = std::min (at + (rng() % 2 == 0 ? 0 : 1), p.freeNotes.size() - 1);
                    const auto moved = near > 0 && rng() % 2 == 0 ? near - 1 : near;
                    p.freeNotes[moved].startBeat = static_cast<float> (pick (64)) * 0.25f;
                    ASSERT_NO_FATAL_FAILURE (buildAndCompare());
                }
            }
            // At times a note drawn back, so the list does not run dry.
            if (pick (2) == 0)
                project.addFreeNote();
            auto kind = static_cast<Kind> (round % kinds);
            if (freeNotesOnly && (kind == clipNoteInPlace || kind == loopCount || kind == clipNoteAddedOrDeleted || kind == clipMoved))
                kind = ratio;
            if (p.links.empty() && (kind == ratio || kind == linkErased))
                kind = linkMade;
            switch (kind)
            {
                case ratio:
                {
                    auto& link = p.links[pick (p.links.size())];
                    link.slaveHarmonic = 1 + static_cast<int> (pick (7));
                    link.masterHarmonic = 1 + static_cast<int> (pick (6));
                    break;
                }
                case linkMade:
                    p.links.push_back ({ p.nextLinkId++, p.freeNotes[someFree()].id, p.freeNotes[someFree()].id, 3, 2, 0 });
                    break;
                case linkErased: p.links.erase (p.links.begin() + static_cast<std::ptrdiff_t> (pick (p.links.size()))); break;
                case freeInPlace: p.freeNotes[someFree()].midiNote = 40 + static_cast<int> (pick (40)); break;
                case clipNoteInPlace:
                {
                    auto& clip = someClip();
                    clip.notes.edit()[pick (clip.notes.size())].centsOffset = static_cast<float> (pick (41)) - 20.0f;
                    break;
                }
                case loopCount:
                {
                    auto& clip = someClip();
                    clip.loopCount = clip.loopCount == 1 ? 2 + static_cast<int> (pick (3)) : 1;
                    break;
                }
                case clipNoteAddedOrDeleted:
                {
                    auto& clip = someClip();
                    if (clip.notes.size() > 6 && pick (2) == 0)
                        clip.notes.edit().erase (clip.notes.begin() + 6 + static_cast<std::ptrdiff_t> (pick (clip.notes.size() - 6)));
                    else
                    {
                        ClipNote note;
                        note.id = p.nextNoteId++;
                        note.startBeat = static_cast<float> (pick (8)) * 0.25f;
                        note.midiNote = 50 + static_cast<int> (pick (20));
                        clip.notes.edit().insert (clip.notes.begin() + static_cast<std::ptrdiff_t> (pick (clip.notes.size() + 1)), note);
                    }
                    break;
                }
                case freeMoved:
                    // Several moves, each its own build, the last one built below.
                    for (auto more = pick (3); more-- > 0;)
                    {
                        p.freeNotes[someFree()].startBeat = static_cast<float> (pick (64)) * 0.25f;
                        ASSERT_NO_FATAL_FAILURE (buildAndCompare());
                    }
                    p.freeNotes[someFree()].startBeat = static_cast<float> (pick (64)) * 0.25f;
                    break;
                case clipMoved: someClip().startBeat = static_cast<float> (pick (8) * 4); break;
                case kinds: break;
            }
            ASSERT_NO_FATAL_FAILURE (buildAndCompare());
            ++edits[kind];
            reused[kind] += builder.lastBuildReused() ? 1 : 0;
        }
    }
    // Each kind of edit took its own path on the kept state, not a full
    // build, often enough (clip edits on notes that share a source take a
    // full build).
    for (int kind = 0; kind < kinds; ++kind)
        EXPECT_GT (reused[static_cast<size_t> (kind)], edits[static_cast<size_t> (kind)] / 4) << "kind " << kind;
    EXPECT_GT (storedAsGraph, 100);
}

namespace
{
// Free notes alone, `count` of them, each odd one linked to the one before
// through the store as the editor keeps them.
void linkedPairs (Project& p, LinkStore& store, std::atomic<uint64_t>& linkGeneration, int count)
{
    for (int i = 0; i < count; ++i)
    {
        Note note;
        note.id = p.nextNoteId++;
        note.startBeat = static_cast<float> (i / 4);
        note.midiNote = 48 + (i * 7) % 24;
        p.freeNotes.push_back (note);
        if (i % 2 == 1)
        {
            auto link = blankLink();
            link.id = store.allocateLinkId();
            link.slaveNoteId = note.id;
            link.masterNoteId = note.id - 1;
            link.slaveHarmonic = 3;
            link.masterHarmonic = 2;
            store.appendLink (link);
        }
    }
    store.rebuildLinkIdIndex (linkGeneration);
}

// A free note erased with its links, as the editor erases it.
void eraseWithLinks (Project& p, LinkStore& store, std::atomic<uint64_t>& linkGeneration, size_t at)
{
    const auto id = p.freeNotes[at].id;
    p.freeNotes.erase (p.freeNotes.begin() + static_cast<std::ptrdiff_t> (at));
    std::vector<size_t> positions;
    for (const auto& found : { store.linksWithSlave (id), store.linksWithMaster (id) })
        positions.insert (positions.end(), found.begin(), found.end());
    store.eraseLinksAt (positions, linkGeneration);
}
// Builds through the store's hint, each compared with a whole build, and
// counts the builds that took the links as the graph's list.
void buildThroughHintAndCompare (RenderSnapshotBuilder& builder, uint64_t& generation, int& takenAsGraph, Project& p,
                                 LinkStore& store)
{
    builder.take (p.freeNotes, p.tracks, store, nullptr, store.takeLinkChangeHint());
    const auto got = builder.build (++generation);
    ASSERT_NE (got, nullptr);
    p.links = store.links();
    ASSERT_NO_FATAL_FAILURE (expectSameSnapshot (*got, *wholeBuild (p, generation)));
    takenAsGraph += builder.lastLinksTakenAsGraph() ? 1 : 0;
}
} // namespace

// Free notes alone, linked in pairs through a link store as the editor keeps
// them: linked notes erased with their links (held beside the kept link
// rows), then a ratio edit of the first link, the last, one in the middle,
// both ends at once, or one set to the ratio it had; with the first or the
// last pair erased, the edit lands on the link left first or last. Then the
// erasures undone.
// With nothing erased the same edits, and an octave edit, take the plain
// path (no moves held). Each build through the store's hint equals a whole
// build.
TEST (RenderSnapshotBuilder, RatioEditsAfterLinkedFreeNoteErasuresMatchAWholeBuild)
{
    enum Where
    {
        first,
        middle,
        last
    };
    struct Case
    {
        Where erasedPair;
        std::vector<Where> edited;
        bool sameRatio = false;
        bool erased = true;
        bool octave = false;
    };
    const Case cases[] = {
        { middle, { first } }, { middle, { last } },         { middle, { middle } }, { middle, { first, last } },
        { middle, { middle }, true }, { last, { last } }, { last, { first, last } },
        { first, { first } }, { first, { first, last } },
        { middle, { first }, false, false }, { middle, { last }, false, false }, { middle, { middle }, false, false },
        { middle, { first, last }, false, false }, { middle, { middle }, true, false }, { middle, { middle }, false, false, true },
        { middle, { last }, false, false, true },
    };
    int takenAsGraph = 0;
    int heldEdits = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "erased pair " << c.erasedPair << " edits " << c.edited.size() << " same " << c.sameRatio
                                         << " erased " << c.erased << " octave " << c.octave);
        Project p;
        LinkStore store;
        std::atomic<uint64_t> linkGeneration { 0 };
        linkedPairs (p, store, linkGeneration, 400);
        RenderSnapshotBuilder builder;
        uint64_t generation = 0;
        const auto buildAndCompare = [&] { buildThroughHintAndCompare (builder, generation, takenAsGraph, p, store); };
        ASSERT_NO_FATAL_FAILURE (buildAndCompare());
        for (int round = 0; round < 3; ++round)
        {
            SCOPED_TRACE (testing::Message() << "round " << round);
            const std::vector<Sonvale::HarmonicLink> linksBefore = store.links();
            const auto notesBefore = p.freeNotes;
            // Two linked notes erased, each with its link, a build after each.
            for (int erasure = 0; c.erased && erasure < 2; ++erasure)
            {
                // The first pair's slave, then the next pair's master: each time the first link goes.
                const auto at = c.erasedPair == last    ? p.freeNotes.size() - 1
                                : c.erasedPair == first ? size_t { 1 }
                                                        : p.freeNotes.size() / 2 + 40 * static_cast<size_t> (erasure);
                eraseWithLinks (p, store, linkGeneration, at);
                ASSERT_NO_FATAL_FAILURE (buildAndCompare());
            }
            const auto count = store.links().size();
            for (const auto where : c.edited)
            {
                auto& link = store.linkForEditAt (where == first ? 0 : where == last ? count - 1 : count / 2);
                if (c.octave)
                    link.octaveTranspose = link.octaveTranspose == 0 ? (round % 2 == 0 ? 1 : -1) : 0;
                else if (! c.sameRatio)
                    link.slaveHarmonic = link.slaveHarmonic == 3 ? 5 + round : 3;
            }
            ASSERT_NO_FATAL_FAILURE (buildAndCompare());
            heldEdits += builder.lastLinksHeld() ? 1 : 0;
            if (! c.erased)
            {
                EXPECT_TRUE (builder.lastBuildReused() && ! builder.lastLinksHeld());
            }
            p.freeNotes = notesBefore;
            store.restoreLinks ({ std::span<const HarmonicLink> (linksBefore) }, linkGeneration);
            ASSERT_NO_FATAL_FAILURE (buildAndCompare());
        }
    }
    // The edits took the held rows, not a pass over every link's ends.
    EXPECT_GT (heldEdits, 6);
    // Erasures, undos and ratio edits made the links taken the graph's list.
    EXPECT_GT (takenAsGraph, 60);
}

// Linked free notes erased one at a time through the store's hint, from the
// front, the back or the middle, until no link is left, each build against
// a whole one; then every erasure undone at once, and a ratio edit of the
// first and of the last link.
TEST (RenderSnapshotBuilder, LinkedFreeNoteErasuresUntilNoLinkIsLeftMatchAWholeBuild)
{
    enum From
    {
        front,
        back,
        middle
    };
    for (const auto from : { front, back, middle })
    {
        SCOPED_TRACE (testing::Message() << "from " << from);
        Project p;
        LinkStore store;
        std::atomic<uint64_t> linkGeneration { 0 };
        linkedPairs (p, store, linkGeneration, 40);
        RenderSnapshotBuilder builder;
        uint64_t generation = 0;
        int takenAsGraph = 0;
        const auto buildAndCompare = [&] { buildThroughHintAndCompare (builder, generation, takenAsGraph, p, store); };
        ASSERT_NO_FATAL_FAILURE (buildAndCompare());
        const std::vector<Sonvale::HarmonicLink> linksBefore = store.links();
        const auto notesBefore = p.freeNotes;
        while (! store.links().empty())
        {
            SCOPED_TRACE (testing::Message() << "links " << store.links().size());
            // Each erasure takes one link: the pairs' slaves, the odd positions.
            const auto pairs = p.freeNotes.size() / 2;
            const auto pair = from == front ? 0 : from == back ? pairs - 1 : pairs / 2;
            eraseWithLinks (p, store, linkGeneration, 2 * pair + 1);
            ASSERT_NO_FATAL_FAILURE (buildAndCompare());
            // The unlinked master goes too, so the pairs stay in step.
            eraseWithLinks (p, store, linkGeneration, 2 * pair);
            ASSERT_NO_FATAL_FAILURE (buildAndCompare());
        }
        p.freeNotes = notesBefore;
        store.restoreLinks ({ std::span<const HarmonicLink> (linksBefore) }, linkGeneration);
        ASSERT_NO_FATAL_FAILURE (buildAndCompare());
        for (const auto at : { size_t { 0 }, store.links().size() - 1 })
        {
            store.linkForEditAt (at).slaveHarmonic = 7;
            ASSERT_NO_FATAL_FAILURE (buildAndCompare());
        }
        EXPECT_GT (takenAsGraph, 10);
    }
}

// Ratio and octave edits in runs (some making a link unusable or usable
// again, some beside a pitch changed in place), between edits of other kinds: a link made or erased, a linked
// note erased with its links or moved, a pitch changed in place. After a
// few edits that pass over every link, the links among the notes solved are
// read from the kept link rows; the rows must follow each kind of edit.
// Free notes through the link store's hint, and (without a hint) free notes
// with clip notes and links of every kind. Each build equals a whole build,
// and the rows kept read as rows made anew.
TEST (RenderSnapshotBuilder, RatioEditsInRunsAmongOtherEditsMatchAWholeBuild)
{
    struct Case
    {
        uint32_t seed;
        bool throughStore;
    };
    int byRows = 0;
    for (const auto [seed, throughStore] : { Case { 41u, true }, Case { 42u, true }, Case { 43u, false }, Case { 44u, false } })
    {
        SCOPED_TRACE (testing::Message() << "seed " << seed);
        std::mt19937 rng (seed);
        const auto pick = [&rng] (size_t n) { return static_cast<size_t> (rng() % n); };
        RandomProject project (seed, false);
        Project freeNotesOnly;
        LinkStore store;
        std::atomic<uint64_t> linkGeneration { 0 };
        auto& p = throughStore ? freeNotesOnly : project.p;
        if (throughStore)
        {
            linkedPairs (p, store, linkGeneration, 300);
            // Chains across the pairs, so a group spans more than two notes.
            for (size_t i = 1; i + 2 < p.freeNotes.size(); i += 6)
            {
                auto link = blankLink();
                link.id = store.allocateLinkId();
                link.slaveNoteId = p.freeNotes[i + 2].id;
                link.masterNoteId = p.freeNotes[i].id;
                link.slaveHarmonic = 5;
                link.masterHarmonic = 4;
                store.appendLink (link);
            }
            store.rebuildLinkIdIndex (linkGeneration);
        }
        RenderSnapshotBuilder builder;
        uint64_t generation = 0;
        int takenAsGraph = 0;
        const auto links = [&]() -> size_t { return throughStore ? store.links().size() : p.links.size(); };
        const auto linkAt = [&] (size_t at) -> HarmonicLink& { return throughStore ? store.linkForEditAt (at) : p.links[at]; };
        const auto buildAndCompare = [&] {
            if (throughStore)
                ASSERT_NO_FATAL_FAILURE (buildThroughHintAndCompare (builder, generation, takenAsGraph, p, store));
            else
                ASSERT_NO_FATAL_FAILURE (expectNextBuildIsWhole (builder, p, ++generation));
            ASSERT_TRUE (builder.keptLinkRowsHold());
            byRows += builder.lastLinksReadByRows() ? 1 : 0;
        };
        ASSERT_NO_FATAL_FAILURE (buildAndCompare());
        for (int round = 0; round < 60; ++round)
        {
            SCOPED_TRACE (testing::Message() << "round " << round);
            const auto someFree = [&] { return pick (p.freeNotes.size()); };
            for (auto run = 1 + pick (6); run-- > 0 && links() > 0;)
            {
                // At times a pitch changed in the same build: a note to solve beside the links.
                if (pick (5) == 0)
                    p.freeNotes[someFree()].midiNote = 40 + static_cast<int> (pick (40));
                auto& link = linkAt (pick (links()));
                switch (pick (4))
                {
                    case 0: link.octaveTranspose = link.octaveTranspose == 0 ? 1 : 0; break;
                    case 1: link.slaveHarmonic = link.slaveHarmonic == 0 ? 3 : 0; break; // unusable, and back
                    default:
                        link.slaveHarmonic = 1 + static_cast<int> (pick (7));
                        link.masterHarmonic = 1 + static_cast<int> (pick (6));
                        break;
                }
                ASSERT_NO_FATAL_FAILURE (buildAndCompare());
            }
            switch (pick (5))
            {
                case 0:
                {
                    const auto slave = p.freeNotes[someFree()].id, master = p.freeNotes[someFree()].id;
                    if (throughStore)
                        store.appendLink ({ store.allocateLinkId(), slave, master, 3, 2, 0 });
                    else
                        p.links.push_back ({ p.nextLinkId++, slave, master, 3, 2, 0 });
                    break;
                }
                case 1:
                    if (links() == 0)
                        break;
                    if (throughStore)
                        store.eraseLinksAt ({ pick (links()) }, linkGeneration);
                    else
                        p.links.erase (p.links.begin() + static_cast<std::ptrdiff_t> (pick (links())));
                    break;
                case 2:
                    if (p.freeNotes.size() <= 40)
                        break;
                    if (throughStore)
                        eraseWithLinks (p, store, linkGeneration, someFree());
                    else
                        p.freeNotes.erase (p.freeNotes.begin() + static_cast<std::ptrdiff_t> (someFree()));
                    break;
                case 3: p.freeNotes[someFree()].startBeat = static_cast<float> (pick (64)) * 0.25f; break;
                default: p.freeNotes[someFree()].midiNote = 40 + static_cast<int> (pick (40)); break;
            }
            ASSERT_NO_FATAL_FAILURE (buildAndCompare());
        }
    }
    // Most ratio edits after the first few read the rows.
    EXPECT_GT (byRows, 200);
}
