// The link runs of undo entries: every capture gives its records back bit for
// bit, a block never changes once an entry holds it, and runs an edit left
// alone are shared also where links came or went before them.

#include "harmony/LinkStore.h"
#include "model/HarmonicLink.h"
#include "state/UndoRecordRuns.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace
{
using Sonvale::HarmonicLink;
using Runs = UndoRecordRuns<HarmonicLink>;

HarmonicLink link (int32_t id)
{
    HarmonicLink l;
    l.id = id;
    l.slaveNoteId = id % 91;
    l.masterNoteId = id % 13;
    l.slaveHarmonic = 1 + id % 5;
    l.masterHarmonic = 1 + id % 3;
    return l;
}

bool same (const std::vector<HarmonicLink>& a, const std::vector<HarmonicLink>& b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp (a.data(), b.data(), a.size() * sizeof (HarmonicLink)) == 0);
}

// Reads every record through each way a reader has.
::testing::AssertionResult holds (const Runs& runs, const std::vector<HarmonicLink>& expected)
{
    if (! same (runs.toVector(), expected))
        return ::testing::AssertionFailure() << "toVector differs";
    std::vector<HarmonicLink> joined, iterated, indexed;
    for (const auto& piece : runs.pieces())
        joined.insert (joined.end(), piece.begin(), piece.end());
    for (const auto& l : runs)
        iterated.push_back (l);
    for (std::size_t i = 0; i < runs.size(); ++i)
        indexed.push_back (runs[i]);
    if (! same (joined, expected) || ! same (iterated, expected) || ! same (indexed, expected))
        return ::testing::AssertionFailure() << "a reader differs";
    for (std::size_t k = 0; k < runs.runCount(); ++k)
        if (runs.runSize (k) == 0)
            return ::testing::AssertionFailure() << "an empty run";
    return ::testing::AssertionSuccess();
}

// One edit per step at a random place (a link changed, a few put in or
// taken out, a stretch rewritten), captured against the entry before, and
// now and then with what a change record would know (the records before and
// after the edit). Every entry is read back at the end.
TEST (UndoRecordRuns, RandomEditsKeepEveryEntryAndShareTheRest)
{
    std::mt19937 rng (5);
    std::vector<HarmonicLink> links;
    int32_t nextId = 1;
    for (int i = 0; i < 3000; ++i)
        links.push_back (link (nextId++));
    std::vector<std::vector<HarmonicLink>> plain { links };
    std::vector<Runs> captured (1);
    captured[0].capture (links, nullptr);
    ASSERT_TRUE (holds (captured[0], links));

    std::size_t smallEdits = 0, wellShared = 0;
    for (int step = 0; step < 600; ++step)
    {
        const bool toppedUp = links.size() < 1000;
        if (toppedUp)
            for (int i = 0; i < 500; ++i)
                links.push_back (link (nextId++));
        const auto n = links.size();
        const auto at = rng() % (n + 1);
        std::size_t front = at, back = 0; // what stayed, for a capture that is told
        bool small = true;
        switch (rng() % 6)
        {
            case 0:
                if (at < n)
                {
                    links[at].octaveTranspose += 1;
                    back = n - 1 - at;
                }
                break;
            case 1:
            {
                const auto k = 1 + rng() % 3;
                for (std::size_t j = 0; j < k; ++j)
                    links.insert (links.begin() + (std::ptrdiff_t) at, link (nextId++));
                back = n - at;
                break;
            }
            case 2:
            {
                const auto k = std::min<std::size_t> (1 + rng() % 4, n - std::min (at, n));
                links.erase (links.begin() + (std::ptrdiff_t) at, links.begin() + (std::ptrdiff_t) (at + k));
                back = n - at - k;
                break;
            }
            case 3:
                links.push_back (link (nextId++));
                front = n;
                break;
            case 4:
            {
                // A stretch of a few hundred rewritten, some records more or fewer.
                const auto k = std::min<std::size_t> (rng() % 700, n - std::min (at, n));
                std::vector<HarmonicLink> fresh;
                for (auto j = k + rng() % 40; j > 20; --j)
                    fresh.push_back (link (nextId++));
                links.erase (links.begin() + (std::ptrdiff_t) at, links.begin() + (std::ptrdiff_t) (at + k));
                links.insert (links.begin() + (std::ptrdiff_t) at, fresh.begin(), fresh.end());
                back = n - at - k;
                small = false;
                break;
            }
            default:
                // Nothing changed.
                front = n;
                back = n;
                break;
        }
        Runs next;
        const bool told = ! toppedUp && rng() % 2 == 0;
        if (told)
            next.capture (links, &captured.back(), front, back);
        else
            next.capture (links, &captured.back());
        ASSERT_TRUE (holds (next, links)) << "step " << step << (told ? " (told)" : "");
        if (small && ! toppedUp)
        {
            ++smallEdits;
            // At most the runs around the edit are new.
            wellShared += next.blocksSharedWith (captured.back()) + 3 >= next.runCount() ? 1 : 0;
        }
        captured.push_back (std::move (next));
        plain.push_back (links);
    }
    EXPECT_EQ (wellShared, smallEdits);
    // No block changed after it was shared: every entry reads back as made.
    for (std::size_t k = 0; k < captured.size(); ++k)
        ASSERT_TRUE (holds (captured[k], plain[k])) << "entry " << k;
}

::testing::AssertionResult indexedLikeARebuild (const Sonvale::harmony::LinkStore& store)
{
    Sonvale::harmony::LinkStore fresh;
    fresh.mutableLinks() = store.links();
    std::atomic<uint64_t> unused { 0 };
    fresh.rebuildLinkIdIndex (unused);
    if (store.linkIdToIndex() != fresh.linkIdToIndex() || store.slaveLinkIndex() != fresh.slaveLinkIndex()
        || store.masterLinkIndex() != fresh.masterLinkIndex())
        return ::testing::AssertionFailure() << "indexes differ from a rebuild";
    for (const auto& l : store.links())
        if (store.positionOfLink (l.id) != fresh.positionOfLink (l.id))
            return ::testing::AssertionFailure() << "position of link " << l.id << " differs";
    return ::testing::AssertionSuccess();
}

// The undo seam's way with links, against plain copies: random writes
// through the link store's writers, captures told what the change record
// knows, and restores of earlier entries by the splices between the blocks
// of the copy taken last and the entry's. Each capture reads back as the
// list it copied; each restore gives the entry's list with indexes equal to
// a rebuild's; the entries never change.
TEST (UndoRecordRuns, LinkStoreCapturesAndSplicedRestoresMatchPlainCopies)
{
    using Sonvale::harmony::LinkStore;
    std::mt19937 rng (29);
    std::atomic<uint64_t> generation { 0 };
    LinkStore store;
    int32_t nextId = 1;
    const auto fresh = [&] {
        auto l = link (nextId++);
        l.slaveNoteId = (int32_t) (rng() % 300);
        l.masterNoteId = (int32_t) (rng() % 300);
        return l;
    };
    for (int i = 0; i < 2500; ++i)
        store.appendLink (fresh());
    std::vector<Runs> entries;
    std::vector<std::vector<HarmonicLink>> plain;
    Runs reference;
    const auto capture = [&] {
        const auto record = store.linkChangeRecord();
        Runs taken;
        if (record.everyLink)
            taken.capture (store.links(), entries.empty() ? nullptr : &entries.back());
        else
            taken.capture (store.links(), &reference, record.writtenFront, record.writtenBack, record.heldFront, record.heldBack);
        reference = taken;
        store.markLinksUnchanged();
        return taken;
    };
    entries.push_back (capture());
    plain.push_back (store.links());
    std::size_t spliced = 0, rebuilt = 0;
    for (int step = 0; step < 1750; ++step)
    {
        const auto n = store.links().size();
        switch (rng() % 8)
        {
            case 0:
                for (int k = (int) (rng() % 3); k >= 0; --k)
                    store.appendLink (fresh());
                break;
            case 7:
                // A link handed out before a capture and written after it,
                // then another edit elsewhere: the next capture sees both.
                if (auto* l = store.findLinkById (store.links()[rng() % n].id))
                {
                    entries.push_back (capture());
                    plain.push_back (store.links());
                    l->slaveHarmonic = (int32_t) (rng() % 7) + 1;
                    if (auto* other = store.findLinkById (store.links()[rng() % n].id))
                        other->octaveTranspose = (int32_t) (rng() % 5) - 2;
                }
                break;
            case 1:
                store.eraseLinksAt ({ rng() % n, rng() % n }, generation);
                break;
            case 2:
                if (auto* l = store.findLinkById (store.links()[rng() % n].id))
                    l->octaveTranspose = (int32_t) (rng() % 5) - 2;
                break;
            case 3:
                if (rng() % 6 == 0)
                {
                    store.mutableLinks()[rng() % n].masterHarmonic = (int32_t) (rng() % 9) + 1;
                    store.rebuildLinkIdIndex (generation);
                }
                break;
            default:
            {
                // An undo or redo: the current list captured, then an entry restored.
                entries.push_back (capture());
                plain.push_back (store.links());
                const auto pick = rng() % 4 == 0 ? rng() % entries.size() : entries.size() - 1 - std::min<std::size_t> (rng() % 4, entries.size() - 1);
                const auto& entry = entries[pick];
                std::vector<LinkStore::LinkSplice> splices;
                std::vector<std::pair<std::size_t, std::size_t>> stretches;
                for (const auto& d : entry.splicesFrom (reference))
                {
                    splices.push_back ({ d.at, d.removed, d.targetAt, d.inserted });
                    stretches.emplace_back (d.targetAt, d.inserted);
                }
                const auto before = generation.load();
                const bool changes = ! same (store.links(), plain[pick]);
                // Every other step reads only the entry's runs the splices name, as an undo step does.
                LinkStore::LinkPiecesNear near;
                entry.piecesCovering (stretches, near.pieces, near.starts);
                near.total = entry.size();
                ASSERT_EQ (step % 2 == 0 ? store.restoreLinksSpliced (entry.pieces(), splices, generation)
                                         : store.restoreLinksSpliced (near, [&entry] { return entry.pieces(); }, splices, generation),
                           changes)
                    << "step " << step;
                ASSERT_EQ (generation.load(), before + (changes ? 1 : 0)) << "step " << step;
                ASSERT_TRUE (same (store.links(), plain[pick])) << "step " << step;
                ASSERT_TRUE (indexedLikeARebuild (store)) << "step " << step;
                if (changes)
                    (store.lastRestoreRebuilt() ? rebuilt : spliced) += 1;
                reference = entry;
                store.markLinksUnchanged();
                break;
            }
        }
        if (store.links().size() < 1000)
            for (int i = 0; i < 1500; ++i)
                store.appendLink (fresh());
        if (rng() % 3 == 0)
        {
            entries.push_back (capture());
            plain.push_back (store.links());
            ASSERT_TRUE (holds (entries.back(), plain.back())) << "step " << step;
        }
    }
    EXPECT_GT (spliced, 400u);
    for (std::size_t k = 0; k < entries.size(); ++k)
        ASSERT_TRUE (holds (entries[k], plain[k])) << "entry " << k;
}

// Captures of unrelated or emptied lists share nothing wrongly.
TEST (UndoRecordRuns, EdgeListsTable)
{
    struct Case
    {
        const char* name;
        std::vector<HarmonicLink> before, after;
    };
    std::vector<HarmonicLink> many, shifted, reversed;
    for (int32_t i = 1; i <= 1000; ++i)
        many.push_back (link (i));
    shifted = many;
    shifted.insert (shifted.begin(), link (5000));
    reversed.assign (many.rbegin(), many.rend());
    const std::vector<Case> cases = {
        { "empty to empty", {}, {} },
        { "empty to many", {}, many },
        { "many to empty", many, {} },
        { "one put in at the front", many, shifted },
        { "one taken from the front", shifted, many },
        { "reversed", many, reversed },
        { "one record", { link (1) }, { link (2) } },
    };
    for (const auto& tc : cases)
    {
        SCOPED_TRACE (tc.name);
        Runs first;
        first.capture (tc.before, nullptr);
        Runs second;
        second.capture (tc.after, &first);
        EXPECT_TRUE (holds (first, tc.before));
        EXPECT_TRUE (holds (second, tc.after));
    }
    Runs first;
    first.capture (many, nullptr);
    Runs second;
    second.capture (shifted, &first);
    EXPECT_GE (second.blocksSharedWith (first) + 1, second.runCount()) << "runs after a record put in are kept";
}
} // namespace

// Links that go in the middle while others are put in at the end (a note
// deleted from a chain drops its two links and joins its neighbours with a
// new one): every run away from both stays shared.
TEST (UndoRecordRuns, RunsBetweenAGapAndAnAppendStayShared)
{
    std::vector<HarmonicLink> many;
    for (int32_t i = 1; i <= 20000; ++i)
        many.push_back (link (i));
    struct Case
    {
        const char* name;
        std::size_t at, removed, appended;
    };
    for (const auto& c : { Case { "two out, one in", 6665, 2, 1 }, Case { "one out, three in", 100, 1, 3 },
                           Case { "three out, none in", 12000, 3, 0 }, Case { "one out, one in", 19000, 1, 1 } })
    {
        SCOPED_TRACE (c.name);
        auto edited = many;
        edited.erase (edited.begin() + (std::ptrdiff_t) c.at, edited.begin() + (std::ptrdiff_t) (c.at + c.removed));
        for (std::size_t j = 0; j < c.appended; ++j)
            edited.push_back (link (30000 + (int32_t) j));
        Runs first;
        first.capture (many, nullptr);
        for (const auto sameFront : { std::size_t { 0 }, c.at })
        {
            Runs second;
            second.capture (edited, &first, sameFront, 0);
            EXPECT_TRUE (holds (second, edited));
            EXPECT_GE (second.blocksSharedWith (first) + 3, first.runCount()) << "sameFront " << sameFront;
        }
    }
}

// The bytes one index of runs holds beside another: every block it holds
// that the other holds nowhere is counted, once, and no other, whether the
// pages around it are shared, remade, or moved by runs that came or went.
TEST (UndoRunIndex, BlocksBesideAnotherAreThoseItHoldsNowhere)
{
    using Block = std::shared_ptr<const int>;
    using Index = UndoRunIndex<Block, 8>;
    std::mt19937 rng (41);
    int made = 0;
    std::vector<Block> blocks;
    for (int i = 0; i < 300; ++i)
        blocks.push_back (std::make_shared<const int> (made++));
    const auto startsOf = [&rng] (std::size_t n) {
        std::vector<std::size_t> starts;
        for (std::size_t k = 0, at = 0; k < n; ++k, at += 1 + rng() % 4)
            starts.push_back (at);
        return starts;
    };
    Index before;
    before.assign (blocks, startsOf (blocks.size()), nullptr, nullptr);
    for (int step = 0; step < 300; ++step)
    {
        auto next = blocks;
        for (int e = (int) (rng() % 4); e >= 0; --e)
        {
            const auto at = rng() % next.size();
            switch (rng() % 4)
            {
                case 0: next[at] = std::make_shared<const int> (made++); break;
                case 1: next.insert (next.begin() + (std::ptrdiff_t) at, std::make_shared<const int> (made++)); break;
                case 2: if (next.size() > 50) next.erase (next.begin() + (std::ptrdiff_t) at); break;
                default: std::swap (next[at], next[rng() % next.size()]); break; // held, at another place
            }
        }
        Index after;
        after.assign (next, startsOf (next.size()), &before, nullptr);
        for (const auto* pair : { &after, &before })
        {
            const auto& mine = *pair;
            const auto& theirs = pair == &after ? before : after;
            std::vector<const void*> held;
            for (const auto& b : theirs.blocks())
                held.push_back (b.get());
            std::sort (held.begin(), held.end());
            std::vector<const void*> expected, counted;
            for (const auto& b : mine.blocks())
                if (! std::binary_search (held.begin(), held.end(), (const void*) b.get()))
                    expected.push_back (b.get());
            mine.bytesBeside (&theirs, [&counted] (const Block& b) { counted.push_back (b.get()); });
            std::sort (expected.begin(), expected.end());
            std::sort (counted.begin(), counted.end());
            ASSERT_EQ (counted, expected) << "step " << step;
        }
        // Both ways at once: the bytes and blocks of each way alone.
        std::vector<const void*> mineAlone, theirsAlone, mineBoth, theirsBoth;
        const auto collect = [] (std::vector<const void*>& into) { return [&into] (const Block& b) { into.push_back (b.get()); }; };
        const std::pair<std::size_t, std::size_t> alone { after.bytesBeside (&before, collect (mineAlone)),
                                                          before.bytesBeside (&after, collect (theirsAlone)) };
        EXPECT_EQ (after.bytesBesideBoth (before, collect (mineBoth), collect (theirsBoth)), alone) << "step " << step;
        for (auto* list : { &mineAlone, &theirsAlone, &mineBoth, &theirsBoth })
            std::sort (list->begin(), list->end());
        ASSERT_EQ (mineBoth, mineAlone) << "step " << step;
        ASSERT_EQ (theirsBoth, theirsAlone) << "step " << step;
        EXPECT_GT (after.pagesSharedWith (before), 0u) << "step " << step;
        blocks = std::move (next);
        before = std::move (after);
    }
}

// The table of addresses a byte count looks blocks up in: it finds every
// address it holds, and no other, where addresses lie evenly apart (runs
// made one after another) or close together, in tables full to one half.
TEST (UndoRunIndex, AddressTableFindsWhatItHoldsAndNothingElse)
{
    static char space[1 << 22]; // past every address the cases make
    for (const std::size_t spacing : { std::size_t { 1 }, std::size_t { 16 }, std::size_t { 4096 }, std::size_t { 7184 } })
        for (const std::size_t count : { std::size_t { 1 }, std::size_t { 8 }, std::size_t { 100 }, std::size_t { 145 } })
        {
            SCOPED_TRACE (testing::Message() << "spacing " << spacing << ", count " << count);
            UndoAddressTable table (count);
            for (std::size_t k = 0; k < count; ++k)
                table.add (space + 2 * k * spacing);
            // Every other one held: the odd ones lie between them.
            for (std::size_t k = 0; k < 2 * count; ++k)
                ASSERT_EQ (table.take (space + k * spacing), k % 2 == 0) << k;
            for (std::size_t k = 0; k < 2 * count; k += 2)
                ASSERT_TRUE (table.taken (space + k * spacing)) << k;
        }
    // One not taken reads so.
    UndoAddressTable table (2);
    table.add (space);
    table.add (space + 64);
    EXPECT_TRUE (table.take (space + 64));
    EXPECT_FALSE (table.taken (space));
    EXPECT_TRUE (table.taken (space + 64));
}
