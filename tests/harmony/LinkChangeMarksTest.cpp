// The link store's change record: after any writes, the links it calls
// unchanged (the first sameFront and the last sameBack) are those the store
// held at the last markLinksUnchanged, and links handed out for writing stay
// marked for one more period.

#include "harmony/LinkStore.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace
{
using Sonvale::HarmonicLink;
using Sonvale::harmony::LinkStore;

// Starting from blankLink gives the fields not set here one common value, so two links built with
// the same three numbers do not differ in something the test never chose.
HarmonicLink link (int32_t id, int32_t slave, int32_t master)
{
    auto l = Sonvale::harmony::blankLink();
    l.id = id;
    l.slaveNoteId = slave;
    l.masterNoteId = master;
    return l;
}

// Compares whole objects byte by byte, so a change in a field the tests never name still counts as
// a change.
bool sameLink (const HarmonicLink& a, const HarmonicLink& b) { return std::memcmp (&a, &b, sizeof (HarmonicLink)) == 0; }

// What the record claims holds against the list kept at the mark.
::testing::AssertionResult recordHolds (const LinkStore& store, const std::vector<HarmonicLink>& atMark)
{
    // Checks that the record claims nothing false, not that it claims enough. A record that gives
    // up with everyLink passes at once, so the tests pair this with exact counts or with a tally
    // of useful records.
    const auto record = store.linkChangeRecord();
    if (record.everyLink)
        return ::testing::AssertionSuccess();
    const auto& now = store.links();
    // Both lengths bound both counts, because the loops below index the two lists by them. The
    // counts are checked one by one and not as a sum, since on an untouched list front and back
    // each cover the whole of it.
    if (record.sameFront > std::min (now.size(), atMark.size()) || record.sameBack > std::min (now.size(), atMark.size()))
        return ::testing::AssertionFailure() << "record reaches past a list";
    for (size_t i = 0; i < record.sameFront; ++i)
        if (! sameLink (now[i], atMark[i]))
            return ::testing::AssertionFailure() << "front link " << i << " changed";
    // Counting from the two ends lines the lists up even when their lengths differ: with 40 links
    // at the mark and 38 now, the first pair compared is now[37] and atMark[39].
    for (size_t i = 0; i < record.sameBack; ++i)
        if (! sameLink (now[now.size() - 1 - i], atMark[atMark.size() - 1 - i]))
            return ::testing::AssertionFailure() << "link " << i << " from the end changed";
    return ::testing::AssertionSuccess();
}

// Gives the link at position i the id i + 1, which the expected counts lean on: id 8 sits at
// position 7, id 31 at position 30.
void fill (LinkStore& store, size_t count, std::atomic<uint64_t>& generation)
{
    for (size_t i = 0; i < count; ++i)
        store.appendLink (link ((int32_t) i + 1, (int32_t) (i % 17), (int32_t) (100 + i % 5)));
    // The ids were set by hand, so the store is told the next free one, and the index is rebuilt
    // so that lookups by id find the links just appended.
    store.setNextLinkId ((int32_t) count + 1);
    store.rebuildLinkIdIndex (generation);
}

// Every public writer, one at a time on a marked store: the record sees the
// change, and (but for the whole list handed out) names no more than the
// stretch the write could reach.
TEST (LinkChangeMarks, EveryWriterMarksWhatItWrites)
{
    // One writer with the record expected after it. The front and back counts are compared only
    // when the record is expected to say something.
    struct Case
    {
        std::string name;
        std::function<void (LinkStore&, std::atomic<uint64_t>&)> write;
        bool every;           // the record may say nothing
        size_t front, back;   // otherwise exactly these are known (of 40 links before)
    };
    // The span only points into the vector it is given, so that vector must outlive the
    // restoreLinks call. The targets below are locals of the lambda that makes the call, which is
    // long enough.
    const auto pieceOf = [] (const std::vector<HarmonicLink>& links) {
        return std::vector<std::span<const HarmonicLink>> { std::span<const HarmonicLink> (links) };
    };
    // Expected counts follow from positions in the 40 links. Erasing 12 and 20 leaves 12 links
    // before the first and 40 - 21 = 19 behind the last; the seven between them are untouched but
    // not claimed. An append keeps all 40 at the front and none at the back, because the last link
    // is now a new one. A link handed out by findLinkById counts as changed whether or not it is
    // written.
    const std::vector<Case> cases = {
        { "append", [] (LinkStore& s, auto&) { s.appendLink (link (99, 1, 2)); }, false, 40, 0 },
        { "erase at", [] (LinkStore& s, auto& g) { s.eraseLinksAt ({ 12, 20 }, g); }, false, 12, 19 },
        { "erase where", [] (LinkStore& s, auto& g) { s.eraseLinksWhere ([] (const HarmonicLink& l) { return l.id == 31; }, g); },
          false, 30, 9 },
        { "written through findLinkById", [] (LinkStore& s, auto&) { s.findLinkById (8)->octaveTranspose = 2; }, false, 7, 32 },
        { "handed out by findLinkById, not written", [] (LinkStore& s, auto&) { s.findLinkById (8); }, false, 7, 32 },
        { "written at once through linkToWriteNow", [] (LinkStore& s, auto&) { s.linkToWriteNow (8)->octaveTranspose = 2; }, false, 7, 32 },
        { "mutableLinks", [] (LinkStore& s, auto&) { s.mutableLinks()[3].masterHarmonic = 5; }, true, 0, 0 },
        { "restore of one changed link",
          [&] (LinkStore& s, auto& g) {
              // The target is a copy, so the store sees no write until restoreLinks. Changing
              // position 25 leaves 25 links before it and 14 behind, and the record has to be that
              // narrow although a whole list is passed in.
              std::vector<Sonvale::HarmonicLink> target = s.links();
              target[25].slaveHarmonic = 7;
              s.restoreLinks (pieceOf (target), g);
          },
          false, 25, 14 },
        { "restore putting two links in",
          [&] (LinkStore& s, auto& g) {
              std::vector<Sonvale::HarmonicLink> target = s.links();
              // The links from position 10 on move up by two but keep their distance from the end,
              // so the 30 of them still count as the same back.
              target.insert (target.begin() + 10, { link (200, 3, 4), link (201, 3, 5) });
              s.restoreLinks (pieceOf (target), g);
          },
          false, 10, 30 },
        { "restore taking a stretch out",
          [&] (LinkStore& s, auto& g) {
              std::vector<Sonvale::HarmonicLink> target = s.links();
              // Takes out positions 5 to 8, which leaves 5 links in front and 40 - 9 = 31 behind.
              target.erase (target.begin() + 5, target.begin() + 9);
              s.restoreLinks (pieceOf (target), g);
          },
          false, 5, 31 },
        { "restore of a whole other list",
          [&] (LinkStore& s, auto& g) {
              // Ids 500 to 1399 share nothing with the 1 to 40 held before, so there is no common
              // front or back to report.
              std::vector<HarmonicLink> target;
              for (int32_t i = 0; i < 900; ++i)
                  target.push_back (link (500 + i, i % 7, 50 + i % 3));
              s.restoreLinks (pieceOf (target), g);
          },
          true, 0, 0 },
    };
    for (const auto& tc : cases)
    {
        SCOPED_TRACE (tc.name);
        // Store and counter are made anew for each case, so marks left by one writer cannot widen
        // the record of the next.
        std::atomic<uint64_t> generation { 0 };
        LinkStore store;
        fill (store, 40, generation);
        // Before the first mark there is no earlier list to compare with, so the record must
        // report everything as changed.
        EXPECT_TRUE (store.linkChangeRecord().everyLink) << "never marked";
        store.markLinksUnchanged();
        // A copy, since links() shows the store's current list and the write below would change
        // what a reference sees.
        const std::vector<Sonvale::HarmonicLink> atMark = store.links();
        {
            const auto clean = store.linkChangeRecord();
            ASSERT_FALSE (clean.everyLink);
            // With nothing written, front and back both reach across the whole list and overlap.
            // The two are therefore not parts that add up to the list's length.
            EXPECT_EQ (clean.sameFront, 40u);
            EXPECT_EQ (clean.sameBack, 40u);
        }
        tc.write (store, generation);
        // This finds claims that are false; the exact counts below find claims that are too weak.
        // A record saying everyLink would pass here whatever the writer did.
        EXPECT_TRUE (recordHolds (store, atMark));
        const auto record = store.linkChangeRecord();
        if (tc.every)
            EXPECT_TRUE (record.everyLink);
        else
        {
            ASSERT_FALSE (record.everyLink);
            EXPECT_EQ (record.sameFront, tc.front);
            EXPECT_EQ (record.sameBack, tc.back);
        }
    }
}

// A link written at once is marked for its own period only; one handed
// out by findLinkById stays marked for the period after the next mark too,
// in the undo capture's record and in the snapshot builder's hint alike.
TEST (LinkChangeMarks, WriteAtOnceIsNotCarriedIntoTheNextPeriod)
{
    for (const bool atOnce : { true, false })
    {
        SCOPED_TRACE (atOnce ? "linkToWriteNow" : "findLinkById");
        std::atomic<uint64_t> generation { 0 };
        LinkStore store;
        fill (store, 40, generation);
        store.markLinksUnchanged();
        // Ends the hint's period that fill wrote in. The hint's periods run from one take to the
        // next, while the record's run from mark to mark, so both are started afresh here.
        store.takeLinkChangeHint();
        // Id 21 sits at position 20, with 20 links before it and 19 behind. Both runs write it at
        // once, so the way the pointer was obtained is the one thing that differs.
        auto* written = atOnce ? store.linkToWriteNow (21) : store.findLinkById (21);
        ASSERT_NE (written, nullptr);
        written->slaveHarmonic = 5;
        const auto hint = store.takeLinkChangeHint();
        ASSERT_FALSE (hint.everyLink);
        EXPECT_EQ (hint.sameFront, 20u);
        EXPECT_EQ (hint.sameBack, 19u);
        // From here on nothing is written, so whatever the record and the next hint still show as
        // changed was carried over.
        store.markLinksUnchanged();
        const auto record = store.linkChangeRecord();
        const auto next = store.takeLinkChangeHint();
        ASSERT_FALSE (record.everyLink);
        ASSERT_FALSE (next.everyLink);
        // A pointer from findLinkById might still be written after the mark, so its link stays out
        // of the front, which stops at 20. The pointer from linkToWriteNow is taken as used up, so
        // the full 40 are known again.
        EXPECT_EQ (record.sameFront, atOnce ? 40u : 20u);
        EXPECT_EQ (next.sameFront, atOnce ? 40u : 20u);
    }
    LinkStore empty;
    // An id the store does not hold gives a null pointer and not a link.
    EXPECT_EQ (empty.linkToWriteNow (3), nullptr);
}

// Random writes through every writer, marks between them, and pointers or
// the whole list handed out in one period and written in the next: at every
// step the record holds against the list kept at the last mark.
TEST (LinkChangeMarks, RecordHoldsUnderRandomWritesAndLateWrites)
{
    // The fixed seed makes a failing step come back when the same build is run again.
    std::mt19937 rng (23);
    std::atomic<uint64_t> generation { 0 };
    LinkStore store;
    fill (store, 300, generation);
    // Starts above the ids 1 to 300 that fill hands out, so that a lookup by id has one link to
    // find.
    int32_t nextId = 1000;
    store.markLinksUnchanged();
    std::vector<Sonvale::HarmonicLink> atMark = store.links();
    HarmonicLink* late = nullptr;               // handed out, written after a mark
    // Points at the list and not at a link in it, so unlike late it is kept through appends,
    // erasures and restores, and dropped at the next mark.
    std::vector<HarmonicLink>* lateList = nullptr;
    size_t narrow = 0; // steps where the record knew something
    for (int step = 0; step < 6000; ++step)
    {
        const auto n = store.links().size();
        switch (rng() % 9)
        {
            case 0:
                store.appendLink (link (nextId++, (int32_t) (rng() % 40), (int32_t) (rng() % 40)));
                late = nullptr; // a pointer is valid until links change
                break;
            case 1:
                if (n > 0)
                {
                    // One to three positions, unsorted and possibly repeated, so eraseLinksAt is
                    // also tried with input such as 7, 3, 7.
                    std::vector<size_t> at;
                    for (int k = (int) (rng() % 3) + 1; k > 0; --k)
                        at.push_back (rng() % n);
                    store.eraseLinksAt (at, generation);
                    late = nullptr;
                }
                break;
            case 2:
                // A third of these steps use linkToWriteNow and write straight away. The others
                // use findLinkById, and half of those keep the pointer to write it after the next
                // mark.
                if (n > 0 && rng() % 3 == 0)
                {
                    if (auto* l = store.linkToWriteNow (store.links()[rng() % n].id))
                        l->masterHarmonic = (int32_t) (rng() % 9) + 1;
                }
                else if (n > 0)
                    if (auto* l = store.findLinkById (store.links()[rng() % n].id))
                    {
                        if (rng() % 2 == 0)
                            l->slaveHarmonic = (int32_t) (rng() % 9) + 1;
                        else
                            late = l;
                    }
                break;
            case 3:
                // Kept rare because handing out the whole list makes the record say everyLink, and
                // such steps do not count towards narrow.
                if (rng() % 8 == 0)
                {
                    auto& all = store.mutableLinks();
                    if (rng() % 2 == 0 && n > 0)
                        all[rng() % n].octaveTranspose = (int32_t) (rng() % 3) - 1;
                    else
                        lateList = &all;
                    store.rebuildLinkIdIndex (generation);
                }
                break;
            case 4:
            {
                std::vector<Sonvale::HarmonicLink> target = store.links();
                for (int e = (int) (rng() % 4); e > 0; --e)
                {
                    // The position may be one past the last link. That place can take an insertion
                    // but has nothing to erase or write, which is why the test below sends it to
                    // the insert branch; an empty target lands there too, with 0 equal to its
                    // size.
                    const auto at = target.empty() ? 0 : rng() % (target.size() + 1);
                    if (rng() % 2 == 0 || at == target.size())
                        target.insert (target.begin() + (std::ptrdiff_t) at, link (nextId++, (int32_t) (rng() % 40), 3));
                    else if (rng() % 2 == 0)
                        target.erase (target.begin() + (std::ptrdiff_t) at);
                    else
                        target[at].masterHarmonic = (int32_t) (rng() % 9) + 1;
                }
                store.restoreLinks ({ std::span<const HarmonicLink> (target) }, generation);
                late = nullptr;
                break;
            }
            case 5:
                // The predicate draws a new number on each call, so the links that go are
                // scattered, roughly one in 97, and not all of one remainder.
                store.eraseLinksWhere ([&] (const HarmonicLink& l) { return l.id % 97 == (int32_t) (rng() % 97); }, generation);
                late = nullptr;
                break;
            case 6:
                // The mark an undo capture makes; pointers handed out before it
                // may still be written once.
                store.markLinksUnchanged();
                // Copied before the late writes below, so those count as changes since the mark
                // and the record has to cover them already.
                atMark = store.links();
                // (what was handed out is written in the period after at the latest)
                if (late != nullptr && rng() % 2 == 0)
                    late->octaveTranspose += 1;
                if (lateList != nullptr && ! lateList->empty() && rng() % 2 == 0)
                    (*lateList)[rng() % lateList->size()].slaveHarmonic += 1;
                // Dropped whether written or not: a handed-out link stays marked for one period
                // after its own, and a write later than that would go unrecorded.
                late = nullptr;
                lateList = nullptr;
                break;
            default: break;
        }
        ASSERT_TRUE (recordHolds (store, atMark)) << "step " << step;
        const auto record = store.linkChangeRecord();
        // Counts the steps at which the record named some link as unchanged. An everyLink record
        // passes the check above without being tested, so this tally shows the check had something
        // to compare.
        narrow += ! record.everyLink && record.sameFront + record.sameBack > 0 ? 1 : 0;
        // Keeps the list between about 100 and 600 links, so that the erasing and lookup steps
        // have links to work on and the comparisons stay short. What is written here is checked at
        // the end of the next step.
        if (store.links().size() > 600)
        {
            store.eraseLinksWhere ([] (const HarmonicLink& l) { return l.id % 2 == 0; }, generation);
            late = nullptr;
        }
        if (store.links().size() < 100)
        {
            for (int k = 0; k < 100; ++k)
                store.appendLink (link (nextId++, k % 40, (k + 1) % 40));
            late = nullptr;
        }
    }
    EXPECT_GT (narrow, 3000u) << "the record should know the untouched links most of the time";
}

// What the builder's hint claims, told apart from links appended since, holds
// against the list at the taking before under random writes; a note's
// deletion (its slaves' new links appended, written, its links erased) is
// told as the two stretches it leaves.
::testing::AssertionResult hintHolds (const Sonvale::LinkChangeHint& hint, const std::vector<HarmonicLink>& before,
                                      const LinkStore& store)
{
    const auto& now = store.links();
    // Passes without comparing when the hint gives up or its counts do not fit the two lengths, so
    // the caller also counts how often the hint told something.
    if (hint.everyLink || ! hint.fitsAroundAppended (before.size(), now.size()))
        return ::testing::AssertionSuccess();
    const auto& a = hint.aroundAppended;
    for (size_t i = 0; i < a.sameFront; ++i)
        if (! sameLink (now[i], before[i]))
            return ::testing::AssertionFailure() << "front link " << i << " changed";
    // The back stretch ends just before the appended links. With 1000 links before, two erased and
    // two appended, now[1000 - 2 - 1 - 0] = now[997] is compared with before[999].
    for (size_t i = 0; i < a.sameBack; ++i)
        if (! sameLink (now[now.size() - a.appended - 1 - i], before[before.size() - 1 - i]))
            return ::testing::AssertionFailure() << "link " << i << " before the appended ones changed";
    return ::testing::AssertionSuccess();
}

TEST (LinkChangeMarks, HintAroundAppendedLinksHoldsUnderRandomWrites)
{
    std::mt19937 rng (5);
    std::atomic<uint64_t> generation { 0 };
    LinkStore store;
    fill (store, 300, generation);
    int32_t nextId = 1000;
    // Ends the period that fill wrote in, so the copy on the next line is the list the next hint
    // speaks about.
    store.takeLinkChangeHint();
    std::vector<HarmonicLink> before = store.links();
    size_t told = 0;
    for (int step = 0; step < 20000; ++step)
    {
        const auto n = store.links().size();
        // Two of the eight draws reach the default branch and take the hint, so a period holds a
        // handful of mixed writes on average.
        switch (rng() % 8)
        {
            case 0: store.appendLink (link (nextId++, (int32_t) (rng() % 40), (int32_t) (rng() % 40))); break;
            case 1:
                if (n > 0)
                {
                    std::vector<size_t> at;
                    for (int k = (int) (rng() % 3) + 1; k > 0; --k)
                        at.push_back (rng() % n);
                    store.eraseLinksAt (at, generation);
                }
                break;
            case 2:
                // linkForEditAt reaches the link by position, and the write follows in the same
                // statement.
                if (n > 0)
                    store.linkForEditAt (rng() % n).masterHarmonic = (int32_t) (rng() % 9) + 1;
                break;
            case 3:
                if (n > 0)
                    if (auto* l = rng() % 2 == 0 ? store.linkToWriteNow (store.links()[rng() % n].id)
                                                 : store.findLinkById (store.links()[rng() % n].id))
                        l->slaveHarmonic = (int32_t) (rng() % 9) + 1;
                break;
            case 4:
            {
                std::vector<HarmonicLink> target = store.links();
                const auto at = target.empty() ? 0 : rng() % (target.size() + 1);
                if (rng() % 2 == 0 || at == target.size())
                    target.insert (target.begin() + (std::ptrdiff_t) at, link (nextId++, (int32_t) (rng() % 40), 3));
                else
                    target.erase (target.begin() + (std::ptrdiff_t) at);
                store.restoreLinks ({ std::span<const HarmonicLink> (target) }, generation);
                break;
            }
            case 5:
                // More than ten links keeps n - 5 above zero and leaves room for the second
                // position drawn below.
                if (n > 10)
                {
                    // A deletion: new links appended and written, older ones erased.
                    const auto slaves = 1 + rng() % 3;
                    for (size_t k = 0; k < slaves; ++k)
                        store.appendLink (link (nextId++, (int32_t) (rng() % 40), 7));
                    const auto from = rng() % (n - 5);
                    // The first position is at most n - 6 and the second at most n - 2, so both
                    // name links from before the appends, and the new ones stay at the end.
                    store.eraseLinksAt ({ from, from + 1 + rng() % 4 }, generation);
                    // The size is read again after the erasure; the appended links are then the
                    // last ones, from m - 1 downwards.
                    const auto m = store.links().size();
                    for (size_t k = 0; k < slaves; ++k)
                        store.linkForEditAt (m - 1 - k).slaveHarmonic = 3;
                }
                break;
            default:
            {
                const auto hint = store.takeLinkChangeHint();
                ASSERT_TRUE (hintHolds (hint, before, store)) << "step " << step;
                told += hint.aroundAppended.known ? 1 : 0;
                // Replaced after the check, because taking the hint has started a new period that
                // is measured from this list.
                before = store.links();
                break;
            }
        }
        if (store.links().size() > 600)
            store.eraseLinksWhere ([] (const HarmonicLink& l) { return l.id % 2 == 0; }, generation);
    }
    EXPECT_GT (told, 200u);

    // One deletion on a marked list: the links between its erasures and the
    // appended ones are told unchanged.
    LinkStore one;
    fill (one, 1000, generation);
    one.takeLinkChangeHint();
    // A mark can outlast one take, as that of a link from findLinkById does, so a second take in a
    // row leaves nothing carried over from before.
    one.takeLinkChangeHint();
    one.appendLink (link (5000, 1, 2));
    one.appendLink (link (5001, 3, 2));
    // The new links stood at 1000 and 1001 and move to 998 and 999.
    one.eraseLinksAt ({ 400, 401 }, generation);
    one.linkToWriteNow (5000)->slaveHarmonic = 5;
    one.linkToWriteNow (5001)->slaveHarmonic = 5;
    const auto hint = one.takeLinkChangeHint();
    ASSERT_FALSE (hint.everyLink);
    // The last link is a new one, so counting plainly from the end finds nothing unchanged.
    // Counting from before the appended links finds 1000 - 402 = 598.
    EXPECT_EQ (hint.sameBack, 0u);
    ASSERT_TRUE (hint.aroundAppended.known);
    EXPECT_EQ (hint.aroundAppended.appended, 2u);
    EXPECT_EQ (hint.aroundAppended.sameFront, 400u);
    EXPECT_EQ (hint.aroundAppended.sameBack, 598u);
    // The next deletion: the links the one before wrote at once stay unmarked.
    one.appendLink (link (5002, 4, 2));
    // The list held 1000 links at the last take, so erasing position 600 leaves 600 before it and
    // 399 behind. Those 399 include 5000 and 5001 at its very end; a mark carried over on them
    // would cut the stretch short.
    one.eraseLinksAt ({ 600 }, generation);
    one.linkToWriteNow (5002)->slaveHarmonic = 7;
    const auto next = one.takeLinkChangeHint();
    ASSERT_TRUE (next.aroundAppended.known);
    EXPECT_EQ (next.aroundAppended.appended, 1u);
    EXPECT_EQ (next.aroundAppended.sameFront, 600u);
    EXPECT_EQ (next.aroundAppended.sameBack, 399u);
}
// The hint's exact splices against the list as it was: every link outside
// them is the one at its place then.
::testing::AssertionResult exactHintHolds (const Sonvale::LinkChangeHint& hint, const std::vector<HarmonicLink>& before,
                                           const LinkStore& store)
{
    const auto& now = store.links();
    if (hint.everyLink || ! hint.exact.known)
        return ::testing::AssertionSuccess();
    // A hint that calls its splices known must fit both lengths, so a misfit fails here where
    // hintHolds lets it pass. The walk below also relies on the fit to stay inside both lists.
    if (! hint.fitsExact (before.size(), now.size()))
        return ::testing::AssertionFailure() << "splices do not fit the lists";
    // Two cursors, b in the list before and n in the list now. They advance together over
    // unchanged links and part at a splice.
    size_t b = 0, n = 0;
    const auto sameUntil = [&] (size_t nowEnd) {
        for (; n < nowEnd; ++n, ++b)
            if (! sameLink (now[n], before[b]))
                return false;
        return true;
    };
    for (size_t i = 0; i < hint.exact.count; ++i)
    {
        const auto& s = hint.exact.splices[i];
        if (! sameUntil (s.nowAt))
            return ::testing::AssertionFailure() << "link " << n << " before splice " << i << " changed";
        // Steps over what the splice took out of the old list and put into the new one. After one
        // link is erased at 100, b is 101 and n is 100, and the next 599 equal links bring them to
        // 700 and 699.
        b = s.beforeAt + s.removed;
        n = s.nowAt + s.inserted;
    }
    // The links after the last splice belong to no splice either, so they are compared to the end
    // of the list. With no splices this compares everything.
    if (! sameUntil (now.size()))
        return ::testing::AssertionFailure() << "link " << n << " after the splices changed";
    return ::testing::AssertionSuccess();
}

TEST (LinkChangeMarks, HintExactSplicesHoldUnderRandomWrites)
{
    std::mt19937 rng (11);
    std::atomic<uint64_t> generation { 0 };
    LinkStore store;
    fill (store, 300, generation);
    int32_t nextId = 1000;
    store.takeLinkChangeHint();
    std::vector<HarmonicLink> before = store.links();
    size_t told = 0, spliced = 0;
    for (int step = 0; step < 30000; ++step)
    {
        const auto n = store.links().size();
        // Three of the ten draws take the hint, the other seven write.
        switch (rng() % 10)
        {
            case 0: store.appendLink (link (nextId++, (int32_t) (rng() % 40), (int32_t) (rng() % 40))); break;
            case 1:
                if (n > 0)
                {
                    std::vector<size_t> at;
                    for (int k = (int) (rng() % 4) + 1; k > 0; --k)
                        at.push_back (rng() % n);
                    store.eraseLinksAt (at, generation);
                }
                break;
            case 2:
                if (n > 0 && rng() % 4 == 0)
                    store.linkForEditAt (rng() % n).masterHarmonic = (int32_t) (rng() % 9) + 1;
                break;
            case 3:
                // Three in four go through linkToWriteNow, whose mark ends with the period; the
                // rest use findLinkById, whose mark carries over.
                if (n > 0)
                    if (auto* l = rng() % 4 != 0 ? store.linkToWriteNow (store.links()[rng() % n].id)
                                                 : store.findLinkById (store.links()[rng() % n].id))
                        l->slaveHarmonic = (int32_t) (rng() % 9) + 1;
                break;
            case 4:
            {
                // Through the splice restore: links put in, taken out or written at a few places.
                std::vector<HarmonicLink> target = store.links();
                std::vector<LinkStore::LinkSplice> splices;
                size_t at = 0;
                // One to three edits, made from front to back, stopping early when the next place
                // falls past the end.
                for (int k = (int) (rng() % 3); k >= 0 && at <= target.size(); --k)
                {
                    at += rng() % 40;
                    if (at > target.size())
                        break;
                    const auto kind = rng() % 3;
                    const auto targetAt = at + (size_t) 0;
                    if (kind == 0 || at == target.size())
                        target.insert (target.begin() + (std::ptrdiff_t) at, link (nextId++, (int32_t) (rng() % 40), 3));
                    else if (kind == 1)
                        target.erase (target.begin() + (std::ptrdiff_t) at);
                    else
                        target[at].octaveTranspose = (int32_t) (rng() % 3);
                    (void) targetAt;
                    // Moves on past the place just edited, so the next edit lands at least two
                    // positions further and one restore can hold several separate changes.
                    at += 2;
                }
                store.restoreLinks ({ std::span<const HarmonicLink> (target) }, generation);
                break;
            }
            case 5:
                if (n > 10)
                {
                    // A deletion: new links appended and written, older ones erased far apart.
                    const auto slaves = 1 + rng() % 3;
                    for (size_t k = 0; k < slaves; ++k)
                        store.appendLink (link (nextId++, (int32_t) (rng() % 40), 7));
                    // The positions are drawn from the links held before the appends and may
                    // coincide or come in any order.
                    store.eraseLinksAt ({ rng() % (n - 5), rng() % (n - 5), rng() % (n - 5) }, generation);
                    const auto m = store.links().size();
                    for (size_t k = 0; k < slaves; ++k)
                        store.linkToWriteNow (store.links()[m - 1 - k].id)->slaveHarmonic = 3;
                }
                break;
            case 6:
                if (n > 0)
                {
                    const auto p = rng() % n;
                    // Rewrites the two ends of a link in place, so the list's length stays the
                    // same while that link has to be told as changed.
                    store.setLinkEnds (p, (int32_t) (rng() % 40), (int32_t) (rng() % 40), generation);
                }
                break;
            default:
            {
                const auto hint = store.takeLinkChangeHint();
                ASSERT_TRUE (exactHintHolds (hint, before, store)) << "step " << step;
                // The same hint carries both descriptions, the exact splices and the two stretches
                // around appended links, and each has to hold by itself.
                ASSERT_TRUE (hintHolds (hint, before, store)) << "step " << step;
                told += hint.exact.known ? 1 : 0;
                // Counts hints with at least two splices, the case where unchanged links between
                // two changes are told as such.
                spliced += hint.exact.known && hint.exact.count > 1 ? 1 : 0;
                before = store.links();
                break;
            }
        }
        if (store.links().size() > 600)
            store.eraseLinksWhere ([] (const HarmonicLink& l) { return l.id % 2 == 0; }, generation);
    }
    EXPECT_GT (told, 500u);
    EXPECT_GT (spliced, 200u);

    // A deletion on a marked list: each erasure and the appended links told apart.
    LinkStore one;
    fill (one, 1000, generation);
    one.takeLinkChangeHint();
    one.appendLink (link (5000, 1, 2));
    one.eraseLinksAt ({ 100, 700, 701 }, generation);
    // The appended link is already part of an insertion, so writing it adds no splice of its own.
    one.linkToWriteNow (5000)->slaveHarmonic = 5;
    const auto hint = one.takeLinkChangeHint();
    ASSERT_TRUE (hint.exact.known);
    // Positions 700 and 701 are neighbours and share one splice; with the one at 100 and the
    // appended link that makes three. The assertion stops the test before the splices are read if
    // the count differs.
    ASSERT_EQ (hint.exact.count, 3u);
    const auto& s = hint.exact.splices;
    EXPECT_EQ (s[0].beforeAt, 100u);
    EXPECT_EQ (s[0].removed, 1u);
    EXPECT_EQ (s[0].nowAt, 100u);
    EXPECT_EQ (s[0].inserted, 0u);
    EXPECT_EQ (s[1].beforeAt, 700u);
    EXPECT_EQ (s[1].removed, 2u);
    // One link was already gone in front of it, so old position 700 is 699 now.
    EXPECT_EQ (s[1].nowAt, 699u);
    // An append is told as an insertion at the old list's end: 1000 then, and 997 now that three
    // links before it are gone.
    EXPECT_EQ (s[2].beforeAt, 1000u);
    EXPECT_EQ (s[2].nowAt, 997u);
    EXPECT_EQ (s[2].inserted, 1u);
}
} // namespace
