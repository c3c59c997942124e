#include "harmony/LinkStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <span>

#include <map>
#include <random>
#include <string>
#include <vector>

namespace
{
using Sonvale::HarmonicLink;
using Sonvale::harmony::LinkStore;

HarmonicLink link (int32_t id, int32_t slave, int32_t master)
{
    auto l = Sonvale::harmony::blankLink();
    l.id = id;
    l.slaveNoteId = slave;
    l.masterNoteId = master;
    return l;
}

TEST (LinkStore, CycleTable)
{
    constexpr int32_t A = 1, B = 2, C = 3, D = 4, E = 5, X = 9;
    struct Case
    {
        std::string name;
        std::vector<HarmonicLink> links;
        int32_t from, to;
        bool cycle;
    };
    // link(id, slave, master): B slave of A is A -> B.
    const std::vector<HarmonicLink> chain { link (1, B, A), link (2, C, B) };
    const std::vector<HarmonicLink> diamond { link (1, B, A), link (2, C, A), link (3, D, B), link (4, D, C), link (5, E, D) };
    const std::vector<Case> cases = {
        { "same note, no links", {}, A, A, true },
        { "same note with links", chain, C, C, true },
        { "closing A->B->C->A", chain, A, C, true },
        { "C slave of A is fine", chain, C, A, false },
        { "direct back-link", chain, A, B, true },
        { "unlinked note", chain, X, A, false },
        { "to an unlinked note", chain, A, X, false },
        { "through a diamond", diamond, A, E, true },
        { "diamond branch to sibling", diamond, B, C, false },
        { "diamond tip upwards", diamond, E, A, false },
    };
    for (const auto& tc : cases)
    {
        SCOPED_TRACE (tc.name);
        LinkStore store;
        for (const auto& l : tc.links)
            store.appendLink (l);
        EXPECT_EQ (store.wouldCreateCycle (tc.from, tc.to), tc.cycle);
    }
}

TEST (LinkStore, AppendKeepsIndexesAndRebuildMatches)
{
    LinkStore store;
    std::atomic<uint64_t> generation { 1 };
    store.appendLink (link (store.allocateLinkId(), 10, 1));
    store.appendLink (link (store.allocateLinkId(), 11, 1));
    store.appendLink (link (store.allocateLinkId(), 10, 2)); // a slave with two masters
    EXPECT_EQ (store.nextLinkId(), 4);
    EXPECT_EQ (store.slaveLinkIndex().at (10), (std::vector<size_t> { 0, 2 }));
    ASSERT_NE (store.findLinkById (3), nullptr);
    EXPECT_EQ (store.findLinkById (3)->masterNoteId, 2);

    // Erase the first link: positions shift until the rebuild.
    store.mutableLinks().erase (store.mutableLinks().begin());
    EXPECT_EQ (store.findLinkById (3), nullptr); // stale position past the end
    store.rebuildLinkIdIndex (generation);
    EXPECT_EQ (generation.load(), 2u);
    EXPECT_EQ (store.findLinkById (1), nullptr);
    ASSERT_NE (store.findLinkById (3), nullptr);
    EXPECT_EQ (store.findLinkById (3)->slaveNoteId, 10);
    EXPECT_EQ (store.slaveLinkIndex().at (10), (std::vector<size_t> { 1 }));
    EXPECT_EQ (store.findLinkById (99), nullptr);
}

// Random appends, erases by position and by pick, copies and rebuilds on few
// notes, so a note gains and loses several links: after every step each
// note's links as slave and as master (through the index, by position, by
// iteration and as a copy of the store) are the ascending positions a plain
// scan of the list gives.
TEST (LinkStore, IndexesFollowAScanUnderRandomEdits)
{
    std::mt19937 rng (5);
    LinkStore store;
    std::atomic<uint64_t> generation { 0 };
    const auto check = [] (const LinkStore& s, int step) {
        std::map<int32_t, std::vector<size_t>> bySlave, byMaster;
        for (size_t p = 0; p < s.links().size(); ++p)
        {
            bySlave[s.links()[p].slaveNoteId].push_back (p);
            byMaster[s.links()[p].masterNoteId].push_back (p);
        }
        for (int32_t note = 0; note < 8; ++note)
        {
            for (const bool slave : { true, false })
            {
                const auto& scan = slave ? bySlave : byMaster;
                const auto it = scan.find (note);
                const auto expected = it == scan.end() ? std::vector<size_t>() : it->second;
                const auto positions = slave ? s.linksWithSlave (note) : s.linksWithMaster (note);
                ASSERT_EQ (positions.toVector(), expected) << "step " << step << " note " << note;
                ASSERT_EQ (positions.size(), expected.size());
                for (size_t i = 0; i < expected.size(); ++i)
                    ASSERT_EQ (positions[i], expected[i]);
            }
        }
    };
    for (int step = 0; step < 3000; ++step)
    {
        switch (rng() % 6)
        {
            case 0:
            case 1:
            case 2: store.appendLink (link (store.allocateLinkId(), (int32_t) (rng() % 8), (int32_t) (rng() % 8))); break;
            case 3:
                if (! store.links().empty())
                    store.eraseLinksAt ({ rng() % store.links().size(), rng() % store.links().size() }, generation);
                break;
            case 4:
            {
                const auto note = (int32_t) (rng() % 8);
                store.eraseLinksWhere ([note] (const HarmonicLink& l) { return l.masterNoteId == note; }, generation);
                break;
            }
            case 5:
                if (rng() % 4 == 0)
                    store.rebuildLinkIdIndex (generation);
                else
                {
                    // A store given the same links indexes them alike.
                    LinkStore copy;
                    for (const auto& l : store.links())
                        copy.appendLink (l);
                    check (copy, step);
                }
                break;
        }
        check (store, step);
    }
}

// Undo-like restores: the store is edited (appends, erases, ratio changes in
// place) and put back to an earlier list or to a copy of its own with links
// put in, dropped and changed at random places (ids repeated now and then,
// whole new lists now and then). After every restore the links equal the
// target bit for bit, every index equals a rebuild's of the same list, and
// the generation advanced by one exactly when something changed.
TEST (LinkStore, RestoredLinksIndexLikeARebuild)
{
    std::mt19937 rng (11);
    LinkStore store;
    std::atomic<uint64_t> generation { 0 };
    std::vector<std::vector<HarmonicLink>> history { {} };
    std::vector<HarmonicLink> erased;
    size_t patched = 0, rebuilt = 0;
    const auto randomLink = [&] {
        auto l = link (store.allocateLinkId(), (int32_t) (rng() % 12), (int32_t) (rng() % 12));
        l.slaveHarmonic = (int32_t) (rng() % 7) + 1;
        return l;
    };
    const auto same = [] (const std::vector<HarmonicLink>& a, const std::vector<HarmonicLink>& b) {
        return a.size() == b.size() && (a.empty() || std::memcmp (a.data(), b.data(), a.size() * sizeof (HarmonicLink)) == 0);
    };
    for (int step = 0; step < 4000; ++step)
    {
        const auto& current = store.links();
        switch (rng() % 5)
        {
            case 0: store.appendLink (randomLink()); break;
            case 1:
                if (! current.empty())
                {
                    const auto p = rng() % current.size();
                    erased.push_back (current[p]);
                    store.eraseLinksAt ({ p }, generation);
                }
                break;
            case 2:
                if (! current.empty())
                    store.mutableLinks()[rng() % current.size()].masterHarmonic = (int32_t) (rng() % 9) + 1;
                break;
            default:
            {
                std::vector<HarmonicLink> target;
                const auto kind = rng() % 8;
                if (kind < 3)
                    target = history[rng() % history.size()];
                else if (kind == 3)
                    for (int k = (int) (rng() % 300); k > 0; --k)
                        target.push_back (randomLink());
                else
                {
                    target = current;
                    for (int e = (int) (rng() % 6); e > 0; --e)
                    {
                        const auto at = target.empty() ? 0 : rng() % (target.size() + 1);
                        switch (rng() % 4)
                        {
                            case 0:
                                target.insert (target.begin() + (std::ptrdiff_t) at,
                                               ! erased.empty() && rng() % 2 == 0 ? erased[rng() % erased.size()] : randomLink());
                                break;
                            case 1:
                                if (at < target.size())
                                    target.erase (target.begin() + (std::ptrdiff_t) at);
                                break;
                            case 2:
                                if (at < target.size())
                                    target[at].octaveTranspose = (int32_t) (rng() % 5) - 2;
                                break;
                            default:
                                // A link taking another's id (loaded data can hold such).
                                if (at < target.size() && target.size() > 1 && rng() % 4 == 0)
                                    target[at].id = target[rng() % target.size()].id;
                                break;
                        }
                    }
                }
                // Pieces of any length, an empty one now and then.
                std::vector<std::span<const HarmonicLink>> pieces;
                for (size_t from = 0; from < target.size();)
                {
                    const auto length = std::min<size_t> (target.size() - from, rng() % 40);
                    pieces.emplace_back (target.data() + from, length);
                    from += length;
                }
                const bool changes = ! same (current, target);
                const auto before = generation.load();
                ASSERT_EQ (store.restoreLinks (pieces, generation), changes) << "step " << step;
                ASSERT_EQ (generation.load(), before + (changes ? 1 : 0)) << "step " << step;
                ASSERT_TRUE (same (store.links(), target)) << "step " << step;
                if (changes)
                    (store.lastRestoreRebuilt() ? rebuilt : patched) += 1;

                LinkStore fresh;
                fresh.mutableLinks() = target;
                std::atomic<uint64_t> unused { 0 };
                fresh.rebuildLinkIdIndex (unused);
                ASSERT_EQ (store.linkIdToIndex(), fresh.linkIdToIndex()) << "step " << step;
                ASSERT_EQ (store.slaveLinkIndex(), fresh.slaveLinkIndex()) << "step " << step;
                ASSERT_EQ (store.masterLinkIndex(), fresh.masterLinkIndex()) << "step " << step;
                ASSERT_EQ (store.linkIdsUnique(), fresh.linkIdsUnique()) << "step " << step;
                for (const auto& l : target)
                    ASSERT_EQ (store.positionOfLink (l.id), fresh.positionOfLink (l.id)) << "step " << step;
                for (int32_t note = 0; note < 12; ++note)
                {
                    ASSERT_EQ (store.linksWithSlave (note).toVector(), fresh.linksWithSlave (note).toVector()) << "step " << step;
                    ASSERT_EQ (store.linksWithMaster (note).toVector(), fresh.linksWithMaster (note).toVector()) << "step " << step;
                }
                break;
            }
        }
        if (rng() % 3 == 0)
            history.push_back (store.links());
    }
    // Both ways were taken many times.
    EXPECT_GT (patched, 300u);
    EXPECT_GT (rebuilt, 50u);
}

TEST (LinkStore, RebuildOfEmptyStoreStillAdvancesGeneration)
{
    LinkStore store;
    std::atomic<uint64_t> generation { 7 };
    store.rebuildLinkIdIndex (generation);
    EXPECT_EQ (generation.load(), 8u);
    EXPECT_TRUE (store.linkIdToIndex().empty());
    EXPECT_TRUE (store.slaveLinkIndex().empty());
}

TEST (LinkStore, SharedIdLaterPositionWins)
{
    LinkStore store;
    std::atomic<uint64_t> generation { 1 };
    store.mutableLinks() = { link (5, 1, 2), link (5, 3, 4) };
    store.rebuildLinkIdIndex (generation);
    EXPECT_EQ (store.findLinkById (5)->slaveNoteId, 3);
}

TEST (LinkStore, BlankLinkDefaults)
{
    const auto l = Sonvale::harmony::blankLink();
    EXPECT_EQ (l.id, 0);
    EXPECT_EQ (l.slaveNoteId, -1);
    EXPECT_EQ (l.masterNoteId, -1);
    EXPECT_EQ (l.slaveHarmonic, 1);
    EXPECT_EQ (l.masterHarmonic, 1);
    EXPECT_EQ (l.octaveTranspose, 0);
}
} // namespace

namespace
{
// Every index of the store equals a rebuild's of the same list.
void expectIndexesOfARebuild (const LinkStore& store, int32_t notes, int step)
{
    LinkStore fresh;
    fresh.mutableLinks() = store.links();
    std::atomic<uint64_t> unused { 0 };
    fresh.rebuildLinkIdIndex (unused);
    ASSERT_EQ (store.linkIdToIndex(), fresh.linkIdToIndex()) << "step " << step;
    ASSERT_EQ (store.slaveLinkIndex(), fresh.slaveLinkIndex()) << "step " << step;
    ASSERT_EQ (store.masterLinkIndex(), fresh.masterLinkIndex()) << "step " << step;
    for (const auto& l : store.links())
        ASSERT_EQ (store.positionOfLink (l.id), fresh.positionOfLink (l.id)) << "step " << step;
    for (int32_t note = 0; note < notes; ++note)
    {
        ASSERT_EQ (store.linksWithSlave (note).toVector(), fresh.linksWithSlave (note).toVector()) << "step " << step;
        ASSERT_EQ (store.linksWithMaster (note).toVector(), fresh.linksWithMaster (note).toVector()) << "step " << step;
    }
}
} // namespace

// Every way the editor writes links, mixed at random as a long session makes
// them: appends, erasures by position and by pick, ratios written through the
// store's pointers and the whole list, links repointed, whole-list writes
// with a rebuild, and undo restores whole and by splices (which at times
// touch). After each the indexes equal a rebuild's, so no index names a
// link that is gone or moved.
TEST (LinkStore, IndexesEqualARebuildUnderMixedEdits)
{
    constexpr int32_t notes = 24;
    for (const uint32_t seed : { 3u, 17u, 29u })
    {
        SCOPED_TRACE (testing::Message() << "seed " << seed);
        std::mt19937 rng (seed);
        LinkStore store;
        std::atomic<uint64_t> generation { 0 };
        std::vector<std::vector<HarmonicLink>> history { {} };
        const auto pick = [&] (size_t n) { return (size_t) (rng() % n); };
        const auto randomLink = [&] {
            auto l = link (store.allocateLinkId(), (int32_t) pick (notes), (int32_t) pick (notes));
            l.slaveHarmonic = (int32_t) pick (7) + 1;
            return l;
        };
        for (int step = 0; step < 6000; ++step)
        {
            const auto& current = store.links();
            const auto n = current.size();
            switch (pick (12))
            {
                case 0:
                case 1:
                case 2: store.appendLink (randomLink()); break;
                case 3:
                    if (n > 0)
                        store.eraseLinksAt ({ pick (n), pick (n), pick (n) }, generation);
                    break;
                case 4:
                {
                    const auto note = (int32_t) pick (notes);
                    store.eraseLinksWhere ([note] (const HarmonicLink& l) { return l.slaveNoteId == note || l.masterNoteId == note; },
                                           generation);
                    break;
                }
                case 5:
                    if (n > 0)
                    {
                        if (auto* l = store.findLinkById (current[pick (n)].id))
                            l->masterHarmonic = (int32_t) pick (9) + 1;
                        if (auto* l = store.linkToWriteNow (current[pick (n)].id))
                            l->slaveHarmonic = (int32_t) pick (9) + 1;
                        store.linkForEditAt (pick (n)).octaveTranspose = (int32_t) pick (3) - 1;
                        store.mutableLinks()[pick (n)].slaveHarmonic = (int32_t) pick (9) + 1;
                    }
                    break;
                case 6:
                    if (n > 0 && pick (2) == 0)
                    {
                        // Repointed, at times back at a note it named.
                        const auto at = pick (n);
                        const auto slave = pick (3) == 0 ? current[at].masterNoteId : (int32_t) pick (notes);
                        store.setLinkEnds (at, slave, (int32_t) pick (notes), generation);
                    }
                    else if (n > 0 && pick (2) == 0)
                    {
                        // A writer of the whole list.
                        auto& list = store.mutableLinks();
                        list.erase (list.begin() + (std::ptrdiff_t) pick (n));
                        if (! list.empty())
                            list[pick (list.size())].slaveNoteId = (int32_t) pick (notes);
                        store.rebuildLinkIdIndex (generation);
                    }
                    break;
                case 7:
                case 8:
                {
                    // An undo back to an earlier list.
                    const auto& target = history[pick (history.size())];
                    store.restoreLinks ({ std::span<const HarmonicLink> (target) }, generation);
                    break;
                }
                default:
                {
                    // An undo that puts back, drops or changes a short stretch
                    // (and at times one at the end), told by splices or not.
                    std::vector<HarmonicLink> target (current.begin(), current.end());
                    std::vector<LinkStore::LinkSplice> splices;
                    const auto spliceAt = [&] (size_t at, size_t removed, size_t inserted) {
                        const auto targetAt = at; // splices ascend; later ones come first below
                        std::vector<HarmonicLink> put;
                        for (size_t k = 0; k < inserted; ++k)
                            put.push_back (randomLink());
                        target.erase (target.begin() + (std::ptrdiff_t) at, target.begin() + (std::ptrdiff_t) (at + removed));
                        target.insert (target.begin() + (std::ptrdiff_t) at, put.begin(), put.end());
                        splices.insert (splices.begin(), { at, removed, targetAt, inserted });
                    };
                    if (n > 4 && pick (3) == 0)
                    {
                        const auto removed = pick (3);
                        spliceAt (n - removed, removed, pick (3));
                    }
                    const auto limit = splices.empty() ? n : splices.front().at;
                    const auto at = pick (limit + 1);
                    spliceAt (at, std::min (pick (4), limit - at), pick (4));
                    // Targets of the later splice move by what the earlier one did.
                    if (splices.size() == 2)
                        splices[1].targetAt = splices[1].at + splices[0].inserted - splices[0].removed;
                    std::vector<std::span<const HarmonicLink>> pieces;
                    for (size_t from = 0; from < target.size();)
                    {
                        const auto length = std::min<size_t> (target.size() - from, pick (40) + 1);
                        pieces.emplace_back (target.data() + from, length);
                        from += length;
                    }
                    if (pick (2) == 0)
                        store.restoreLinksSpliced (pieces, splices, generation);
                    else
                        store.restoreLinks (pieces, generation);
                    ASSERT_EQ (store.links().size(), target.size()) << "step " << step;
                    // memcmp must not see the null data of an empty list
                    ASSERT_TRUE (target.empty()
                                 || std::memcmp (store.links().toVector().data(), target.data(), target.size() * sizeof (HarmonicLink)) == 0)
                        << "step " << step;
                    break;
                }
            }
            ASSERT_NO_FATAL_FAILURE (expectIndexesOfARebuild (store, notes, step));
            if (pick (3) == 0)
                history.push_back (store.links());
        }
    }
}

// Lists of some thousand links, so edits meet the list's chunk edges:
// erasures of runs across chunks with scattered ones besides, restores that
// put hundreds of links in at one place (into full chunks), splices that
// replace a long stretch, long appends and whole-list writes. After each the
// links equal a plain vector given the same edits (by position, by
// iteration, as a copy) and the indexes equal a rebuild's.
TEST (LinkStore, EditsAcrossChunkEdgesMatchAPlainList)
{
    constexpr int32_t notes = 200;
    std::mt19937 rng (41);
    LinkStore store;
    std::atomic<uint64_t> generation { 0 };
    std::vector<HarmonicLink> plain;
    const auto pick = [&] (size_t n) { return (size_t) (rng() % n); };
    const auto randomLink = [&] { return link (store.allocateLinkId(), (int32_t) pick (notes), (int32_t) pick (notes)); };
    for (int k = 0; k < 1500; ++k)
    {
        const auto l = randomLink();
        store.appendLink (l);
        plain.push_back (l);
    }
    const auto sameAsPlain = [&] (const HarmonicLink& a, size_t p) { return std::memcmp (&a, &plain[p], sizeof (HarmonicLink)) == 0; };
    for (int step = 0; step < 300; ++step)
    {
        const auto n = plain.size();
        switch (pick (5))
        {
            case 0:
            {
                std::vector<size_t> positions;
                if (n > 0)
                {
                    const auto first = pick (n);
                    for (auto p = first; p < std::min (n, first + 1 + pick (600)); ++p)
                        positions.push_back (p);
                    for (int k = 0; k < 20; ++k)
                        positions.push_back (pick (n));
                }
                store.eraseLinksAt (positions, generation);
                std::sort (positions.begin(), positions.end());
                positions.erase (std::unique (positions.begin(), positions.end()), positions.end());
                for (auto k = positions.size(); k-- > 0;)
                    plain.erase (plain.begin() + (std::ptrdiff_t) positions[k]);
                break;
            }
            case 1:
            {
                auto target = plain;
                std::vector<HarmonicLink> put;
                for (auto k = 1 + pick (400); k > 0; --k)
                    put.push_back (randomLink());
                target.insert (target.begin() + (std::ptrdiff_t) pick (n + 1), put.begin(), put.end());
                store.restoreLinks ({ std::span<const HarmonicLink> (target) }, generation);
                plain = std::move (target);
                break;
            }
            case 2:
            {
                auto target = plain;
                const auto at = pick (n + 1);
                const auto removed = std::min (pick (300), n - at);
                const auto inserted = pick (300);
                std::vector<HarmonicLink> put;
                for (size_t k = 0; k < inserted; ++k)
                    put.push_back (randomLink());
                target.erase (target.begin() + (std::ptrdiff_t) at, target.begin() + (std::ptrdiff_t) (at + removed));
                target.insert (target.begin() + (std::ptrdiff_t) at, put.begin(), put.end());
                std::vector<std::span<const HarmonicLink>> pieces;
                for (size_t from = 0; from < target.size(); from += 700)
                    pieces.emplace_back (target.data() + from, std::min<size_t> (700, target.size() - from));
                store.restoreLinksSpliced (pieces, { { at, removed, at, inserted } }, generation);
                plain = std::move (target);
                break;
            }
            case 3:
                for (auto k = 1 + pick (300); k > 0; --k)
                {
                    const auto l = randomLink();
                    store.appendLink (l);
                    plain.push_back (l);
                }
                break;
            default:
            {
                auto& list = store.mutableLinks();
                if (! list.empty())
                    list.erase (list.begin() + (std::ptrdiff_t) pick (list.size()));
                if (! list.empty())
                    list[pick (list.size())].masterNoteId = (int32_t) pick (notes);
                plain = list;
                store.rebuildLinkIdIndex (generation);
                break;
            }
        }
        const auto links = store.links();
        ASSERT_EQ (links.size(), plain.size()) << "step " << step;
        size_t p = 0;
        for (const auto& l : links)
            ASSERT_TRUE (sameAsPlain (l, p++)) << "step " << step << " at " << p - 1;
        for (size_t q = 0; q < plain.size(); q += 1 + pick (50))
            ASSERT_TRUE (sameAsPlain (links[q], q)) << "step " << step << " at " << q;
        const auto copy = links.toVector();
        ASSERT_TRUE (plain.empty() || std::memcmp (copy.data(), plain.data(), plain.size() * sizeof (HarmonicLink)) == 0) << "step " << step;
        ASSERT_NO_FATAL_FAILURE (expectIndexesOfARebuild (store, notes, step));
    }
}

// A link repointed and then erased leaves no entry under the notes it named
// before or after, and the write narrows the change marks to its place.
TEST (LinkStore, RepointedLinkLeavesNoEntryBehind)
{
    LinkStore store;
    std::atomic<uint64_t> generation { 0 };
    for (int32_t i = 0; i < 6; ++i)
        store.appendLink (link (store.allocateLinkId(), 10 + i, 1));
    store.rebuildLinkIdIndex (generation);
    store.markLinksUnchanged();
    (void) store.takeLinkChangeHint();
    (void) store.takeLinkChangeHint();
    const auto before = generation.load();
    store.setLinkEnds (2, 12, 7, generation);
    EXPECT_EQ (generation.load(), before + 1);
    EXPECT_EQ (store.linksWithMaster (1).toVector(), (std::vector<size_t> { 0, 1, 3, 4, 5 }));
    EXPECT_EQ (store.linksWithMaster (7).toVector(), (std::vector<size_t> { 2 }));
    EXPECT_TRUE (store.hasLinkBetween (12, 7));
    EXPECT_FALSE (store.hasLinkBetween (12, 1));
    const auto record = store.linkChangeRecord();
    EXPECT_FALSE (record.everyLink);
    EXPECT_EQ (record.sameFront, 2u);
    EXPECT_EQ (record.sameBack, 3u);
    const auto hint = store.takeLinkChangeHint();
    EXPECT_FALSE (hint.everyLink);
    EXPECT_EQ (hint.sameFront, 2u);
    EXPECT_EQ (hint.sameBack, 3u);

    store.setLinkEnds (2, 11, 8, generation); // a slave with two links now
    EXPECT_EQ (store.linksWithSlave (11).toVector(), (std::vector<size_t> { 1, 2 }));
    store.eraseLinksWhere ([] (const HarmonicLink& l) { return l.masterNoteId == 8; }, generation);
    ASSERT_NO_FATAL_FAILURE (expectIndexesOfARebuild (store, 20, 0));
    for (const int32_t note : { 1, 7, 8, 11, 12 })
        for (const auto& found : { store.linksWithSlave (note), store.linksWithMaster (note) })
            for (const auto p : found)
                EXPECT_LT (p, store.links().size()) << "note " << note;
    EXPECT_TRUE (store.linksWithMaster (7).empty());
    EXPECT_TRUE (store.linksWithMaster (8).empty());
    EXPECT_TRUE (store.linksWithSlave (12).empty());
}

// Splices that touch (two put in at the end of the list, one after the
// other; a link changed right before links put in) or come out of order
// restore the target with the indexes of a rebuild, also where the keys
// have no room between them.
TEST (LinkStore, TouchingSplicesRestoreLikeARebuild)
{
    using Splices = std::vector<LinkStore::LinkSplice>;
    struct Case
    {
        std::string name;
        Splices splices;
    };
    // The target: links 1..5 with the third replaced by 30, then 6, 7 and 8, 9.
    const std::vector<Case> cases = {
        { "one splice", { { 2, 3, 2, 7 } } },
        { "apart", { { 2, 1, 2, 1 }, { 5, 0, 5, 4 } } },
        { "touching at the end", { { 2, 1, 2, 1 }, { 5, 0, 5, 2 }, { 5, 0, 7, 2 } } },
        { "touching in the middle", { { 2, 1, 2, 1 }, { 3, 2, 3, 2 }, { 5, 0, 5, 4 } } },
        { "out of order", { { 5, 0, 5, 4 }, { 2, 1, 2, 1 } } },
        { "overlapping", { { 2, 2, 2, 2 }, { 3, 2, 3, 6 } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LinkStore store;
        std::atomic<uint64_t> generation { 0 };
        for (int32_t i = 1; i <= 5; ++i)
            store.appendLink (link (i, i, 10 + i)); // keys with no room between
        std::vector<Sonvale::HarmonicLink> target = store.links();
        target[2] = link (30, 3, 20);
        for (int32_t i = 6; i <= 9; ++i)
            target.push_back (link (i, i, 10 + i));
        const std::vector<std::span<const HarmonicLink>> pieces { std::span<const HarmonicLink> (target) };
        const auto before = generation.load();
        EXPECT_TRUE (store.restoreLinksSpliced (pieces, c.splices, generation));
        EXPECT_EQ (generation.load(), before + 1);
        ASSERT_EQ (store.links().size(), target.size());
        EXPECT_EQ (std::memcmp (store.links().toVector().data(), target.data(), target.size() * sizeof (HarmonicLink)), 0);
        ASSERT_NO_FATAL_FAILURE (expectIndexesOfARebuild (store, 30, 0));
        EXPECT_EQ (store.positionOfLink (9), 8u);
        EXPECT_EQ (store.linksWithSlave (3).toVector(), (std::vector<size_t> { 2 }));
    }
}
