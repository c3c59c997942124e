#include "harmony/LinkStore.h"

#include <gtest/gtest.h>

#include <string>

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
