/*
 * Keeps a list of links next to three hash indexes, by link id, slave note and master note. The
 * indexes hold keys instead of positions, so an insertion in the middle leaves the entries of
 * other links alone; a lookup turns its key into today's position. Restores try the cheapest way
 * first: given splices, then one differing stretch, then an edit script, then a rebuild of the
 * list and its indexes. Two separate sets of change windows record what was written or lent out,
 * one read by linkChangeRecord and one by takeLinkChangeHint. An edit must mark them with the link
 * count from before it.
 */
#include "harmony/LinkStore.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

namespace Sonvale::harmony
{
namespace
{
// A note whose last key goes loses its entry too, so a note without links is absent from the index
// and does not stand there with an empty list. A note that is not in the index is passed over.
void dropKey (IdHashMap<int32_t, LinkKeyList>& index, int32_t noteId, uint64_t key)
{
    const auto it = index.find (noteId);
    if (it == index.end())
        return;
    it->second.erase (key);
    if (it->second.empty())
        index.erase (noteId);
}
} // namespace

// Goes from id to key to position. SIZE_MAX stands for an unknown id and for a key that has no
// place in the list, so a caller that only tests the result against the list size catches both.
size_t LinkStore::positionOfLink (int32_t linkId) const noexcept
{
    const auto it = idIndex.find (linkId);
    if (it == idIndex.end())
        return SIZE_MAX;
    const auto p = positionOfKey (it->second);
    return p < linkCount() ? p : SIZE_MAX;
}

// With an id already in the list, the id index then names the new link, the same later-wins answer
// a rebuild gives. No generation counter is advanced here, unlike in the erase and restore paths.
void LinkStore::appendLink (const HarmonicLink& link)
{
    settle();
    keys.follow (linkCount()); // a bulk edit left without its rebuild
    // Marked before the push, because the windows take the position and the count as they were
    // without the new link.
    markInsert (linkCount(), linkCount());
    linkList.push_back (link);
    const auto key = keys.append();
    idIndex[link.id] = key;
    slaveIndex[link.slaveNoteId].push_back (key);
    masterIndex[link.masterNoteId].push_back (key);
}

// Makes the master index anew as well as the slave index, and leaves the id index alone. Walking
// the list in order puts the keys of each note in list order. The keys must be final by now:
// rebuildLinkIdIndex renumbers them before it calls this.
void LinkStore::rebuildSlaveLinkIndex()
{
    settle();
    slaveIndex.clear();
    masterIndex.clear();
    slaveIndex.reserve (linkCount());
    masterIndex.reserve (linkCount());
    keys.follow (linkCount());
    size_t p = 0;
    for (const auto& link : links())
    {
        slaveIndex[link.slaveNoteId].push_back (keys.keyAt (p));
        masterIndex[link.masterNoteId].push_back (keys.keyAt (p));
        ++p;
    }
}

// Reads both the link and its key at p, so it has to run before the list or the keys change.
// Returns true when the id index named this very link; with a shared id the entry may belong to
// another link, and then it stays and the result is false.
bool LinkStore::unindexAt (size_t p)
{
    const auto& link = linkAt (p);
    const auto key = keys.keyAt (p);
    dropKey (slaveIndex, link.slaveNoteId, key);
    dropKey (masterIndex, link.masterNoteId, key);
    const auto it = idIndex.find (link.id);
    if (it == idIndex.end() || it->second != key)
        return false;
    idIndex.erase (link.id);
    return true;
}

// Takes positions in any order, with repeats and with some past the end: { 5, 2, 5, 99 } on ten
// links becomes { 2, 5 } and returns 2. The generation advances even when nothing is left to
// erase.
size_t LinkStore::eraseLinksAt (std::vector<size_t> positions, std::atomic<uint64_t>& noteLinkGeneration)
{
    settle();
    keys.follow (linkCount());
    std::sort (positions.begin(), positions.end());
    positions.erase (std::unique (positions.begin(), positions.end()), positions.end());
    while (! positions.empty() && positions.back() >= linkCount())
        positions.pop_back();

    if (! positions.empty())
        markErase (positions.front(), positions.back(), linkCount(), positions.size(), &positions);
    // Asked before the loop below takes entries out of the id index, while the index still
    // describes the full list.
    const bool sharedIds = ! linkIdsUnique();
    std::vector<int32_t> orphaned;
    // Collects the ids that lost their index entry, read while the links still stand at their old
    // positions.
    for (const auto p : positions)
        if (unindexAt (p))
            orphaned.push_back (linkAt (p).id);

    // List and keys drop the same positions together; a key would otherwise lead to the wrong
    // link.
    linkList.eraseAscending (positions);
    keys.erase (positions);

    // A shared id whose named link went falls back to the last remaining link
    // with that id, as a rebuild gives.
    if (sharedIds && ! orphaned.empty())
        for (size_t p = 0; p < linkCount(); ++p)
            if (std::find (orphaned.begin(), orphaned.end(), linkAt (p).id) != orphaned.end())
                idIndex[linkAt (p).id] = keys.keyAt (p);

    noteLinkGeneration.fetch_add (1);
    return positions.size();
}

// Copies a whole index into plain vectors of positions. The cost is every link in the index, so a
// lookup for one note is better served by linksWithSlave or linksWithMaster.
std::unordered_map<int32_t, std::vector<size_t>> LinkStore::positionsOf (const IdHashMap<int32_t, KeyList>& index) const
{
    std::unordered_map<int32_t, std::vector<size_t>> out;
    // Here `keys` is the key list of one note and hides the member of the same name.
    for (const auto& [noteId, keys] : index)
        out[noteId] = LinkPositions (this, &keys).toVector();
    return out;
}

std::unordered_map<int32_t, size_t> LinkStore::linkIdToIndex() const
{
    std::unordered_map<int32_t, size_t> out;
    for (const auto& [id, key] : idIndex)
        out[id] = positionOfKey (key);
    return out;
}

std::unordered_map<int32_t, std::vector<size_t>> LinkStore::slaveLinkIndex() const { return positionsOf (slaveIndex); }

std::unordered_map<int32_t, std::vector<size_t>> LinkStore::masterLinkIndex() const { return positionsOf (masterIndex); }

// The result is built on the address of the index's own key list, so use it before an edit that
// changes the index. A note without links gives an empty result.
LinkPositions LinkStore::linksWithSlave (int32_t noteId) const noexcept
{
    const auto it = slaveIndex.find (noteId);
    return it == slaveIndex.end() ? LinkPositions() : LinkPositions (this, &it->second);
}

LinkPositions LinkStore::linksWithMaster (int32_t noteId) const noexcept
{
    const auto it = masterIndex.find (noteId);
    return it == masterIndex.end() ? LinkPositions() : LinkPositions (this, &it->second);
}

// Searches from whichever end has fewer links: a slave with 2 links under a master with 500 costs
// two looks. Each list settles only one end, so both ends are compared.
bool LinkStore::hasLinkBetween (int32_t slave, int32_t master) const noexcept
{
    const auto bySlave = linksWithSlave (slave);
    const auto byMaster = linksWithMaster (master);
    const auto& shorter = bySlave.size() <= byMaster.size() ? bySlave : byMaster;
    for (const auto p : shorter)
        if (p < linkCount() && linkAt (p).slaveNoteId == slave && linkAt (p).masterNoteId == master)
            return true;
    return false;
}

void LinkStore::rebuildLinkIdIndex (std::atomic<uint64_t>& noteLinkGeneration)
{
    // Room between the keys, so links an undo puts back between others take
    // keys of their own without a rebuild.
    settle();
    // This changes the keys the indexes hold, so the id index is refilled below and the two note
    // indexes by the call after it. Stopping between these steps would leave entries that lead
    // nowhere or to another link.
    keys.renumber (linkCount(), linkKeySpacingShift);
    idIndex.clear();
    idIndex.reserve (linkCount());
    size_t p = 0;
    for (const auto& link : links())
        idIndex[link.id] = keys.keyAt (p++); // a shared id: the later position wins
    rebuildSlaveLinkIndex();
    noteLinkGeneration.fetch_add (1);
}

namespace
{
// Compares bytes, so two values that are equal by == but differ in their bits count as a change.
// The block compares below use the same measure, which is what lets their record-by-record loops
// end.
bool sameLink (const HarmonicLink& a, const HarmonicLink& b) noexcept { return std::memcmp (&a, &b, sizeof (HarmonicLink)) == 0; }

// The joined pieces read by position.
class JoinedLinks
{
public:
    // Some pieces of a longer list only, each at its first position (read
    // only inside them).
    JoinedLinks (const std::vector<std::span<const HarmonicLink>>& p, const std::vector<size_t>& pieceStarts, size_t total)
        : pieces (p)
    {
        // One entry more than there are pieces: the last is the total, which size() returns and
        // which bounds the search in pieceOf.
        starts.reserve (pieceStarts.size() + 1);
        starts.assign (pieceStarts.begin(), pieceStarts.end());
        starts.push_back (total);
    }
    explicit JoinedLinks (const std::vector<std::span<const HarmonicLink>>& p) : pieces (p)
    {
        starts.reserve (pieces.size() + 1);
        size_t total = 0;
        for (const auto& piece : pieces)
        {
            starts.push_back (total);
            total += piece.size();
        }
        starts.push_back (total);
    }
    size_t size() const noexcept { return starts.back(); }
    // The piece holding position j (j < size()).
    size_t pieceOf (size_t j) const noexcept
    {
        // The last start not above j names the piece, which also steps over empty ones: pieces of
        // 3, 0 and 2 links give starts 0, 3, 3, 5, and j = 3 lands on the third piece. At j ==
        // size() the result would be one past the last piece.
        return (size_t) (std::upper_bound (starts.begin(), starts.end(), j) - starts.begin()) - 1;
    }
    const HarmonicLink& operator[] (size_t j) const noexcept
    {
        const auto k = pieceOf (j);
        return pieces[k][j - starts[k]];
    }
    // How many records from a[0..aCount) equal these from position j on.
    size_t matchLength (const HarmonicLink* a, size_t aCount, size_t j) const noexcept
    {
        // Compares a piece's worth of records at a time and looks at single records only in the
        // block that differs. It stops early when the joined pieces run out, so a result below
        // aCount may mean a difference or the end of the target.
        size_t matched = 0;
        if (j >= size())
            return 0;
        auto k = pieceOf (j);
        while (matched < aCount && k < pieces.size())
        {
            const auto offset = j + matched - starts[k];
            const auto length = std::min (pieces[k].size() - offset, aCount - matched);
            const auto* b = pieces[k].data() + offset;
            if (std::memcmp (a + matched, b, length * sizeof (HarmonicLink)) != 0)
            {
                // Needs no bound: the failed compare shows that some record in this block differs.
                size_t t = 0;
                while (sameLink (a[matched + t], b[t]))
                    ++t;
                return matched + t;
            }
            matched += length;
            ++k;
        }
        return matched;
    }
    // How many records at the end of a[0..aCount) equal those of these
    // that end at targetEnd, at most `limit`.
    size_t matchLengthBack (const HarmonicLink* a, size_t aCount, size_t targetEnd, size_t limit) const noexcept
    {
        // targetEnd is exclusive, and so is the end of a. With the limit cut to both lengths, the
        // pointers below cannot step before the start of either.
        limit = std::min ({ limit, aCount, targetEnd });
        if (limit == 0)
            return 0;
        size_t matched = 0;
        auto k = pieceOf (targetEnd - 1);
        auto pieceEnd = targetEnd - starts[k]; // records of piece k before targetEnd
        while (matched < limit)
        {
            const auto length = std::min (pieceEnd, limit - matched);
            const auto* b = pieces[k].data() + pieceEnd - length;
            const auto* x = a + aCount - matched - length;
            if (std::memcmp (x, b, length * sizeof (HarmonicLink)) != 0)
            {
                size_t t = 0;
                while (sameLink (x[length - 1 - t], b[length - 1 - t]))
                    ++t;
                return matched + t;
            }
            matched += length;
            if (k == 0)
                break;
            // Empty pieces hold nothing to compare, so the walk goes straight to the next piece
            // back that has records.
            do
                --k;
            while (k > 0 && pieces[k].empty());
            pieceEnd = pieces[k].size();
        }
        return matched;
    }
    // `out` is the start of an array for the whole target, not for the part copied: position j
    // goes to out[j], and what stands before `from` is left as it was. restoreLinks relies on this
    // to keep its equal front.
    void copyTo (HarmonicLink* out, size_t from) const noexcept
    {
        if (from >= size())
            return;
        const auto first = pieceOf (from);
        for (auto k = first; k < pieces.size(); ++k)
        {
            const auto offset = k == first ? from - starts[k] : 0;
            std::copy (pieces[k].begin() + (std::ptrdiff_t) offset, pieces[k].end(), out + starts[k] + offset);
        }
    }

private:
    // Held by reference, so the vector of pieces must outlive this object.
    const std::vector<std::span<const HarmonicLink>>& pieces;
    std::vector<size_t> starts;
};

// How many links of `list` from position i on equal the target's from j on,
// a chunk at a time.
size_t matchAlong (const ChunkedLinkList& list, const JoinedLinks& target, size_t i, size_t j) noexcept
{
    size_t matched = 0;
    if (i >= list.size())
        return 0;
    for (auto c = list.chunkOf (i); c < list.chunkCount(); ++c)
    {
        const auto chunk = list.chunk (c);
        // Only the first chunk is entered partway; after a full match, i + matched is the start of
        // the next chunk and the offset is 0.
        const auto offset = i + matched - list.chunkStart (c);
        const auto length = chunk.size() - offset;
        const auto m = target.matchLength (chunk.data() + offset, length, j + matched);
        matched += m;
        // Fewer than the chunk offered means a difference or the end of the target, and both end
        // the run.
        if (m < length)
            break;
    }
    return matched;
}

// How many links of `list` before position aEnd equal the target's before
// targetEnd, at most `limit`, a chunk at a time from the back.
size_t matchBackAlong (const ChunkedLinkList& list, const JoinedLinks& target, size_t aEnd, size_t targetEnd, size_t limit) noexcept
{
    limit = std::min ({ limit, aEnd, targetEnd });
    size_t matched = 0;
    while (matched < limit)
    {
        // For example, with aEnd 130, limit 50 and a chunk starting at 100, the first round
        // compares links 100 to 129, and the next takes the last 20 before position 100, as far as
        // the chunk there holds them.
        const auto end = aEnd - matched;
        const auto c = list.chunkOf (end - 1);
        const auto chunk = list.chunk (c);
        const auto length = std::min (end - list.chunkStart (c), limit - matched);
        const auto m = target.matchLengthBack (chunk.data() + (end - list.chunkStart (c)) - length, length, targetEnd - matched, length);
        matched += m;
        if (m < length)
            break;
    }
    return matched;
}

// The joined pieces as one list.
std::vector<HarmonicLink> joinedCopy (const JoinedLinks& target)
{
    std::vector<HarmonicLink> all (target.size());
    target.copyTo (all.data(), 0);
    return all;
}

// An edit script from the current list to the target: kept records keep
// their keys, a changed record keeps its place's key, and records put in
// take unused keys between their neighbours' (unassigned until given).
constexpr uint64_t unassignedKey = UINT64_MAX;
struct LinkEdits
{
    // A record changed in place stands in both lists, so it counts as two edits against the limit.
    std::vector<size_t> dropped; // current positions
    std::vector<size_t> added;   // target positions
    // One key for each target position, in target order. It is complete only when the script was
    // not stopped at its limit.
    std::vector<uint64_t> finalKeys;
    size_t firstChange = SIZE_MAX; // none: the lists are equal
    bool shifted = false;          // records put in or dropped: later ones move
    bool overLimit = false;        // the script stopped past its limit

    size_t size() const noexcept { return dropped.size() + added.size(); }
};

// Where the lists part at current i and target j: the records put in or
// dropped before they meet again within the lookahead, else the one
// record changed in place.
void editWhereListsPart (const ChunkedLinkList& list, const StablePositions& keys, const JoinedLinks& target, size_t& i,
                         size_t& j, LinkEdits& edits)
{
    constexpr size_t lookahead = 64;
    const auto na = list.size(), nb = target.size();
    const auto& a = std::as_const (list)[i];
    const auto& b = target[j];
    // The same id on both sides is taken as a change in place, without a search. Otherwise the
    // nearest meeting wins: with current A B C and target A X Y B C, the lists part at 1 and 1, B
    // is found at k = 2, X and Y are put in, and j moves on to 3.
    if (a.id != b.id)
        for (size_t k = 1; k <= lookahead; ++k)
        {
            if (j + k < nb && sameLink (a, target[j + k]))
            {
                edits.shifted = true;
                for (size_t t = 0; t < k; ++t)
                {
                    edits.added.push_back (j + t);
                    edits.finalKeys.push_back (unassignedKey);
                }
                j += k;
                return;
            }
            if (i + k < na && sameLink (std::as_const (list)[i + k], b))
            {
                edits.shifted = true;
                for (size_t t = 0; t < k; ++t)
                    edits.dropped.push_back (i + t);
                i += k;
                return;
            }
        }
    edits.dropped.push_back (i);
    edits.added.push_back (j);
    // The place keeps its key even if the new record has another id or other notes. That is why
    // restoreLinks takes the old record out of the indexes before it enters the new one under the
    // same key.
    edits.finalKeys.push_back (keys.keyAt (i));
    ++i;
    ++j;
}

// The script, stopped once it holds more than editLimit edits.
LinkEdits editScript (const ChunkedLinkList& list, const StablePositions& keys, const JoinedLinks& target, size_t editLimit)
{
    // Takes turns between a run of equal links, whose keys are carried over, and one parting of
    // the lists. Each parting moves i or j forward, so the loop ends.
    const auto na = list.size(), nb = target.size();
    LinkEdits edits;
    edits.finalKeys.reserve (nb);
    edits.shifted = na != nb;
    size_t i = 0, j = 0;
    while (i < na && j < nb)
    {
        const auto m = matchAlong (list, target, i, j);
        const auto kept = edits.finalKeys.size();
        edits.finalKeys.resize (kept + m);
        for (size_t t = 0; t < m; ++t)
            edits.finalKeys[kept + t] = keys.keyAt (i + t);
        i += m;
        j += m;
        if (i == na || j == nb)
            break;
        // Everything before the first parting is equal, so i and j are the same here and the value
        // serves as a position in either list.
        if (edits.firstChange == SIZE_MAX)
            edits.firstChange = j;
        editWhereListsPart (list, keys, target, i, j, edits);
        // Checked after each parting, so two very different lists are given up early instead of
        // being compared to the end.
        if (edits.size() > editLimit)
        {
            edits.overLimit = true;
            return edits;
        }
    }
    if (edits.firstChange == SIZE_MAX && (i < na || j < nb))
        edits.firstChange = j;
    // At most one of these two loops has work: what is left of the current list is dropped, or
    // what is left of the target is put in.
    for (; i < na; ++i)
        edits.dropped.push_back (i);
    for (; j < nb; ++j)
    {
        edits.added.push_back (j);
        edits.finalKeys.push_back (unassignedKey);
    }
    edits.overLimit = edits.size() > editLimit;
    return edits;
}

// Keys for the records put in, each stretch between its neighbours'; false
// when a stretch has no room.
bool keysForPutIn (std::vector<uint64_t>& finalKeys) noexcept
{
    // Expects the keys already given to rise along the list. Stretches before a full one are
    // filled even when the result is false, so the keys are of use only after true.
    const auto nb = finalKeys.size();
    for (size_t p = 0; p < nb;)
    {
        if (finalKeys[p] != unassignedKey)
        {
            ++p;
            continue;
        }
        auto q = p;
        while (q < nb && finalKeys[q] == unassignedKey)
            ++q;
        // Between keys 10 and 13, two records get 11 and 12, since 13 - 11 leaves room for 2.
        // Between 10 and 12 only one fits, and two make the call fail. A stretch at the end has no
        // upper neighbour and simply counts on.
        const uint64_t below = p == 0 ? 0 : finalKeys[p - 1] + 1;
        if (q < nb && finalKeys[q] - below < q - p)
            return false;
        for (auto t = p; t < q; ++t)
            finalKeys[t] = below + (t - p);
        p = q;
    }
    return true;
}
} // namespace

// Makes the list equal to the pieces joined in order. Returns false, with the generation
// untouched, when it already is; true means something changed and the generation has advanced.
bool LinkStore::restoreLinks (const std::vector<std::span<const HarmonicLink>>& pieces, std::atomic<uint64_t>& noteLinkGeneration)
{
    settle();
    keys.follow (linkCount());
    if (const auto fast = restoreStretch (pieces, noteLinkGeneration); fast != StretchRestore::declined)
        return fast == StretchRestore::restored;
    const JoinedLinks target (pieces);
    const auto na = linkCount();
    const auto nb = target.size();

    // Past this many edits a rebuild costs less than patching.
    auto edits = editScript (linkList, keys, target, 256 + na / 8);
    if (edits.firstChange == SIZE_MAX)
        return false;
    // The order of the tests matters: a script stopped at its limit has too few keys for
    // keysForPutIn to work on. Shared ids go to the rebuild because patching treats an id index
    // entry as belonging to one link.
    if (edits.overLimit || ! linkIdsUnique() || ! keysForPutIn (edits.finalKeys))
    {
        changed.every = true;
        hintChanged.every = true;
        hintExact.loseTrack();
        linkList.assign (joinedCopy (target));
        rebuildLinkIdIndex (noteLinkGeneration);
        restoreRebuilt = true;
        // The rebuild counts as touching both lists whole, where the patch below reports only its
        // own edits.
        restoreEdits = na + nb;
        return true;
    }

    // This path does not follow single positions, so both sets of windows say that any link may
    // have changed, and the exact record is given up.
    changed.every = true;
    hintChanged.every = true;
    hintExact.loseTrack();
    // Done first, while the old records and their keys still stand at the positions the script
    // names.
    for (const auto p : edits.dropped)
        unindexAt (p);
    if (edits.shifted)
    {
        // The links before firstChange are kept from the old list, and the target is copied over
        // from there on. The keys change in the same step, so that list and keys agree again
        // before the indexes are filled.
        auto all = linkList.toVector();
        all.resize (nb);
        target.copyTo (all.data(), edits.firstChange);
        linkList.assign (all);
        keys.assign (std::move (edits.finalKeys));
    }
    else // every change in place: the keys stand
        for (const auto p : edits.added)
            linkToWrite (p) = target[p];
    // List and keys now stand as in the target, so target positions can be used. The keys go in by
    // insert, not push_back, because they may fall between keys the note already has.
    for (const auto p : edits.added)
    {
        const auto& link = linkAt (p);
        const auto key = keys.keyAt (p);
        idIndex[link.id] = key;
        slaveIndex[link.slaveNoteId].insert (key);
        masterIndex[link.masterNoteId].insert (key);
    }
    restoreEdits = edits.size();
    restoreRebuilt = false;
    // Links that now share an id: the rebuild's later-wins answer.
    if (! linkIdsUnique())
    {
        // The rebuild advances the generation itself, hence the return before the line that does
        // so below.
        rebuildLinkIdIndex (noteLinkGeneration);
        restoreRebuilt = true;
        return true;
    }
    noteLinkGeneration.fetch_add (1);
    return true;
}

LinkStore::StretchRestore LinkStore::restoreStretch (const std::vector<std::span<const HarmonicLink>>& pieces,
                                                    std::atomic<uint64_t>& noteLinkGeneration)
{
    const JoinedLinks target (pieces);
    const auto na = linkCount();
    const auto nb = target.size();
    // Equal lists are reported before shared ids are looked at, so an unchanged list costs one
    // compare even then. Two empty lists are equal as well.
    const auto front = matchAlong (linkList, target, 0, 0);
    if (front == na && front == nb)
        return StretchRestore::equal;
    if (! linkIdsUnique())
        return StretchRestore::declined;

    // Links [at, at + removed) become the target's [targetAt, targetAt + inserted).
    struct Splice
    {
        size_t at = 0, removed = 0, targetAt = 0, inserted = 0;
    };
    constexpr size_t stretchLimit = 512;
    constexpr size_t tailLimit = 64;
    // One stretch after the equal front, and at the end of either list up to
    // tailLimit links besides (links appended to one of them).
    Splice middle, tail;
    bool found = false;
    // Suppose 1000 distinct links, and a target with link 500 changed and the last one gone.
    // Without a tail the ends do not line up, and 500 + 499 links are too many. With one link set
    // aside at the current end, 498 match from the back, leaving one link replaced at 500 and one
    // removed at 999.
    for (size_t t = 0; t <= tailLimit && ! found; ++t)
        for (const bool inCurrent : { true, false })
        {
            const auto tc = inCurrent ? t : 0;
            const auto tt = inCurrent ? 0 : t;
            // With t = 0 both sides would try the same thing, so only one does. The other tests
            // keep the tail from reaching into the equal front.
            if ((t == 0 && ! inCurrent) || tc > na - front || tt > nb - front)
                continue;
            // The limit keeps the back match out of the front. For A A against A A A the front is
            // 2 and the limit 0, giving 0 removed and 1 inserted; counting the same links twice
            // would take the subtraction below zero and wrap it.
            const auto back = matchBackAlong (linkList, target, na - tc, nb - tt, std::min (na - tc, nb - tt) - front);
            const auto removed = na - tc - back - front;
            const auto inserted = nb - tt - back - front;
            if (removed + inserted + tc + tt > stretchLimit)
                continue;
            middle = { front, removed, front, inserted };
            tail = { na - tc, tc, nb - tt, tt };
            found = true;
            break;
        }
    if (! found)
        return StretchRestore::declined;
    std::vector<LinkSplice> splices { { middle.at, middle.removed, middle.targetAt, middle.inserted } };
    if (tail.removed + tail.inserted > 0)
        splices.push_back ({ tail.at, tail.removed, tail.targetAt, tail.inserted });
    return applySplices (pieces, splices, noteLinkGeneration);
}

// The splices must cover every difference between the lists: links outside them are taken as equal
// without a compare. No splices means no change. If the splices cannot be applied, the pieces are
// compared in full instead.
bool LinkStore::restoreLinksSpliced (const std::vector<std::span<const HarmonicLink>>& pieces, const std::vector<LinkSplice>& splices,
                                     std::atomic<uint64_t>& noteLinkGeneration)
{
    settle();
    keys.follow (linkCount());
    if (splices.empty())
        return false;
    const auto fast = applySplices (pieces, splices, noteLinkGeneration);
    if (fast != StretchRestore::declined)
        return fast == StretchRestore::restored;
    return restoreLinks (pieces, noteLinkGeneration);
}

// `near` needs to hold the target only where the splices lie. allPieces is called just when the
// splices are declined, so the usual case is spared gathering the whole list.
bool LinkStore::restoreLinksSpliced (const LinkPiecesNear& near,
                                     const std::function<std::vector<std::span<const HarmonicLink>>()>& allPieces,
                                     const std::vector<LinkSplice>& splices, std::atomic<uint64_t>& noteLinkGeneration)
{
    settle();
    keys.follow (linkCount());
    if (splices.empty())
        return false;
    const auto fast = applySplicesTo (JoinedLinks (near.pieces, near.starts, near.total), splices, noteLinkGeneration);
    if (fast != StretchRestore::declined)
        return fast == StretchRestore::restored;
    return restoreLinks (allPieces(), noteLinkGeneration);
}

LinkStore::StretchRestore LinkStore::applySplices (const std::vector<std::span<const HarmonicLink>>& pieces,
                                                  const std::vector<LinkSplice>& splices, std::atomic<uint64_t>& noteLinkGeneration)
{
    return applySplicesTo (JoinedLinks (pieces), splices, noteLinkGeneration);
}

// Reads the target only inside the splices.
template <typename Target>
LinkStore::StretchRestore LinkStore::applySplicesTo (const Target& target, const std::vector<LinkSplice>& splices,
                                                    std::atomic<uint64_t>& noteLinkGeneration)
{
    // Up to the replacing at the end this only checks, so `declined` leaves the list, keys and
    // indexes as they were, and the caller can start over another way.
    const auto na = linkCount();
    constexpr size_t spliceLimit = 64;
    constexpr size_t editLimit = 1024;
    if (splices.size() > spliceLimit || ! linkIdsUnique())
        return StretchRestore::declined;
    // Splices that touch are joined: the room for a splice's keys is read
    // from the link after it, which must be one no other splice writes.
    // Links between two splices are the same number in both lists.
    std::vector<LinkSplice> cut;
    cut.reserve (splices.size());
    for (const auto& s : splices)
    {
        if (cut.empty())
        {
            cut.push_back (s);
            continue;
        }
        auto& last = cut.back();
        const auto end = last.at + last.removed, targetEnd = last.targetAt + last.inserted;
        // Splices must come in order without overlap, with equal gaps in both lists. After one at
        // 10 that turns 2 links into 3, the ends are 12 and 13, so a next one at 20 must have
        // targetAt 21.
        if (s.at < end || s.targetAt < targetEnd || s.at - end != s.targetAt - targetEnd)
            return StretchRestore::declined;
        if (s.at > end)
            cut.push_back (s);
        else
        {
            last.removed += s.removed;
            last.inserted += s.inserted;
        }
    }
    // Each splice cut down to the links that differ (a splice between
    // blocks spans whole runs, most of them equal).
    for (auto& s : cut)
    {
        // Checked before the trimming, which reads both lists inside the splice.
        if (s.at + s.removed > na || s.targetAt + s.inserted > target.size())
            return StretchRestore::declined;
        while (s.removed > 0 && s.inserted > 0 && sameLink (linkAt (s.at), target[s.targetAt]))
            ++s.at, ++s.targetAt, --s.removed, --s.inserted;
        while (s.removed > 0 && s.inserted > 0 && sameLink (linkAt (s.at + s.removed - 1), target[s.targetAt + s.inserted - 1]))
            --s.removed, --s.inserted;
    }
    size_t edits = 0;
    for (const auto& s : cut)
    {
        // Counted after the trimming, so long equal runs inside a splice do not use up the limit.
        edits += s.removed + s.inserted;
        if (edits > editLimit || s.at + s.removed > na || s.targetAt + s.inserted > target.size())
            return StretchRestore::declined;
        // Keys for the links put in lie between the neighbours' (those of the
        // links taken out are free again); at the end there is always room.
        if (s.removed != s.inserted && s.at + s.removed < na)
        {
            // With key 10 before the splice and 14 after it, low is 11 and three links fit: 11, 12
            // and 13. A splice of equal size needs no room, since its places keep their keys.
            const uint64_t low = s.at == 0 ? 0 : keys.keyAt (s.at - 1) + 1;
            if (keys.keyAt (s.at + s.removed) - low < s.inserted)
                return StretchRestore::declined;
        }
    }

    bool changes = false;
    // To be called once both the list and the keys hold the new link at p, as it reads the two
    // together.
    const auto index = [this] (size_t p) {
        const auto key = keys.keyAt (p);
        idIndex[linkAt (p).id] = key;
        slaveIndex[linkAt (p).slaveNoteId].insert (key);
        masterIndex[linkAt (p).masterNoteId].insert (key);
    };
    const auto replace = [&] (const LinkSplice& s) {
        const auto n = linkCount();
        if (s.removed == s.inserted) // in place: the keys stand
        {
            for (size_t j = 0; j < s.removed; ++j)
                if (! sameLink (linkAt (s.at + j), target[s.targetAt + j]))
                {
                    // Taken out of the indexes before the write, because the old id and notes are
                    // read from the record about to be replaced.
                    unindexAt (s.at + j);
                    linkToWrite (s.at + j) = target[s.targetAt + j];
                    index (s.at + j);
                    // A count of 0 tells markErase that the link was written in place and none
                    // left the list.
                    markErase (s.at + j, s.at + j, n, 0);
                    changes = true;
                }
            return;
        }
        changes = true;
        std::vector<size_t> gone;
        gone.reserve (s.removed);
        for (size_t j = 0; j < s.removed; ++j)
        {
            unindexAt (s.at + j);
            gone.push_back (s.at + j);
        }
        if (s.removed > 0)
            markErase (s.at, s.at + s.removed - 1, n, s.removed);
        keys.erase (gone);
        // The later links move once, by the difference.
        if (s.inserted > s.removed)
            linkList.insert (s.at + s.removed, s.inserted - s.removed, HarmonicLink {});
        else
            linkList.erase (s.at + s.inserted, s.at + s.removed);
        for (size_t j = 0; j < s.inserted; ++j)
            linkToWrite (s.at + j) = target[s.targetAt + j];
        if (s.inserted > 0)
        {
            // The count given is the one between the two steps, after the removal and before the
            // insertion, to match the markErase above.
            markInsert (s.at, n - s.removed, s.inserted);
            keys.insert (s.at, s.inserted); // the room was checked above
            for (size_t j = 0; j < s.inserted; ++j)
                index (s.at + j);
        }
    };
    // The last first, so each earlier one keeps its place.
    for (auto k = cut.size(); k-- > 0;)
        replace (cut[k]);
    // The splices may hold only equal links; then nothing was written and the generation stays.
    if (! changes)
        return StretchRestore::equal;

    restoreEdits = edits;
    restoreRebuilt = false;
    // Links that now share an id: the rebuild's later-wins answer.
    if (! linkIdsUnique())
    {
        rebuildLinkIdIndex (noteLinkGeneration);
        restoreRebuilt = true;
        return StretchRestore::restored;
    }
    noteLinkGeneration.fetch_add (1);
    return StretchRestore::restored;
}

// Gives how many links at the front and back are unchanged, clamped to the list size because an
// untouched window can hold more. Links lent out in this period count as written, and those lent
// in the period before widen only the first pair. If any link may have changed, the default record
// is returned.
LinkStore::LinkChangeRecord LinkStore::linkChangeRecord() const noexcept
{
    auto written = changed;
    written.join (handedOut, linkCount());
    auto all = written;
    all.join (handedOutBefore, linkCount());
    if (all.every)
        return {};
    const auto n = linkCount();
    return { false, std::min (all.front, n), std::min (all.back, n), std::min (written.front, n), std::min (written.back, n),
             std::min (handedOutBefore.front, n), std::min (handedOutBefore.back, n) };
}

namespace
{
// One counter for every store: a stamp names one taking of one store.
std::atomic<std::uint64_t> nextLinkHintStamp { 1 };
} // namespace

// Reading the hint also starts a new period, so a second call reports only what came after the
// first. `from` repeats the stamp of the taking before, which lets a reader tell whether the hint
// continues from the state it holds. On the first taking `from` is 0 and the hint keeps its
// defaults.
LinkChangeHint LinkStore::takeLinkChangeHint() noexcept
{
    LinkChangeHint hint;
    hint.from = hintStamp;
    hint.to = nextLinkHintStamp.fetch_add (1, std::memory_order_relaxed);
    auto all = hintChanged;
    all.join (hintHandedOut, linkCount());
    all.join (hintHandedOutBefore, linkCount());
    if (! all.every && hint.from != 0)
    {
        const auto n = linkCount();
        hint.everyLink = false;
        hint.sameFront = std::min (all.front, n);
        // Front and back must not overlap: with 10 links, a front of 8 and a back of 5, the back
        // is cut to 2.
        hint.sameBack = std::min (all.back, n - hint.sameFront);
        if (all.tail > 0 && all.tail <= n)
        {
            auto& around = hint.aroundAppended;
            around.known = true;
            // The same two counts with the appended links left out. With 10 links, 3 of them
            // appended, tailFront 4 and tailBack 5, the front is 4 and the back is 5 - 3 = 2,
            // within the 3 that remain. The inner min keeps that subtraction from going below
            // zero.
            around.appended = all.tail;
            around.sameFront = std::min (all.tailFront, n - all.tail);
            around.sameBack = all.tailBack == SIZE_MAX ? n - all.tail - around.sameFront
                                                       : std::min (all.tailBack - std::min (all.tailBack, all.tail),
                                                                   n - all.tail - around.sameFront);
        }
    }
    // The exact changes, when nothing was handed out to write later.
    if (! hint.everyLink && ! hintExact.lost && hintHandedOut.none() && hintHandedOutBefore.none() && ! hintHandedOut.every
        && ! hintHandedOutBefore.every)
    {
        // A link lent out could have been written at any moment without notice, so exact splices
        // are given only when neither period lent any.
        auto& exact = hint.exact;
        exact.known = true;
        exact.count = hintExact.count;
        size_t grown = 0, shrunk = 0; // by the splices before
        for (size_t i = 0; i < hintExact.count; ++i)
        {
            const auto& e = hintExact.entries[i];
            // Turns today's position into the one before the changes. If an earlier splice turned
            // 1 link into 3, a splice now at 20 stood at 20 + 1 - 3 = 18.
            exact.splices[i] = { e.nowAt + shrunk - grown, e.beforeCount, e.nowAt, e.nowCount };
            grown += e.nowCount;
            shrunk += e.beforeCount;
        }
    }
    hintStamp = hint.to;
    hintChanged = {};
    hintExact = {};
    // A pointer lent before this taking may still be written after it, so what was lent stays
    // under suspicion for one more period.
    hintHandedOutBefore = hintHandedOut;
    hintHandedOut = {};
    return hint;
}

// Starts a new period for linkChangeRecord alone; the windows behind takeLinkChangeHint run on
// their own periods and are not reset here.
void LinkStore::markLinksUnchanged() noexcept
{
    changed = {};
    handedOutBefore = handedOut;
    handedOut = {};
    linkList.endPeriod();
}

// The write is a change; a window of links handed out follows it where it
// holds any (they may have moved).
void LinkStore::markInsert (size_t p, size_t n, size_t count) noexcept
{
    // n is the link count before the insertion. Windows of lent links are moved only if they hold
    // any, since an insertion does not itself lend a link; the last argument tells the two kinds
    // of window apart.
    hintExact.insert (p, count);
    for (auto* w : { &changed, &handedOut, &handedOutBefore })
        if (w == &changed || ! w->none())
            w->insert (p, n, count, w != &changed && w != &hintChanged);
    for (auto* w : { &hintChanged, &hintHandedOut, &hintHandedOutBefore })
        if (w == &hintChanged || ! w->none())
            w->insert (p, n, count, w != &changed && w != &hintChanged);
}

// n is the count before the erase. A count of 0 means that first to last were written in place.
// Otherwise the erased links are the given positions, or the whole range when count fills it; if
// neither holds, the exact record is given up, while the windows still cover the range.
void LinkStore::markErase (size_t first, size_t last, size_t n, size_t count, const std::vector<size_t>* positions) noexcept
{
    // The last first, so each earlier one keeps its place.
    if (count == 0)
        for (auto p = first; p <= last && ! hintExact.lost; ++p)
            hintExact.write (p);
    else if (positions != nullptr && positions->size() == count)
        for (auto k = count; k-- > 0 && ! hintExact.lost;)
            hintExact.erase ((*positions)[k]);
    else if (count == last - first + 1)
        for (auto k = count; k-- > 0 && ! hintExact.lost;)
            hintExact.erase (first + k);
    else
        hintExact.loseTrack();
    for (auto* w : { &changed, &handedOut, &handedOutBefore })
        if (w == &changed || ! w->none())
            w->erase (first, last, n, count, w != &changed && w != &hintChanged);
    for (auto* w : { &hintChanged, &hintHandedOut, &hintHandedOutBefore })
        if (w == &hintChanged || ! w->none())
            w->erase (first, last, n, count, w != &changed && w != &hintChanged);
}

// The caller may write through the pointer later, so the link is noted as lent out in both sets of
// windows. The indexes do not see such a write: change end notes through setLinkEnds instead.
HarmonicLink* LinkStore::findLinkById (int32_t linkId)
{
    const auto p = positionOfLink (linkId);
    if (p == SIZE_MAX)
        return nullptr;
    handedOut.touch (p, linkCount());
    hintHandedOut.touch (p, linkCount());
    return &linkList.lend (p);
}

// For a write made at once: the link is recorded as changed now and not as lent, so the exact
// record survives. A pointer kept for later writes should come from findLinkById.
HarmonicLink* LinkStore::linkToWriteNow (int32_t linkId)
{
    const auto p = positionOfLink (linkId);
    if (p == SIZE_MAX)
        return nullptr;
    return &linkToWriteNowAt (p);
}

// The position must lie inside the list; it is not checked here.
HarmonicLink& LinkStore::linkToWriteNowAt (size_t p)
{
    changed.touch (p, linkCount());
    hintChanged.touch (p, linkCount());
    hintExact.write (p);
    return linkToWrite (p);
}

const HarmonicLink* LinkStore::findLinkById (int32_t linkId) const noexcept
{
    const auto p = positionOfLink (linkId);
    return p == SIZE_MAX ? nullptr : &linkAt (p);
}

void LinkStore::setLinkEnds (size_t position, int32_t slave, int32_t master, std::atomic<uint64_t>& noteLinkGeneration)
{
    settle();
    keys.follow (linkCount());
    auto& link = linkToWrite (position);
    const auto key = keys.keyAt (position);
    // The old notes are read from the link to find its entries, so this comes before the new ones
    // are written. The link keeps its place and its key, and only the lists holding that key
    // change.
    dropKey (slaveIndex, link.slaveNoteId, key);
    dropKey (masterIndex, link.masterNoteId, key);
    link.slaveNoteId = slave;
    link.masterNoteId = master;
    slaveIndex[slave].insert (key);
    masterIndex[master].insert (key);
    changed.touch (position, linkCount());
    hintChanged.touch (position, linkCount());
    hintExact.write (position);
    noteLinkGeneration.fetch_add (1);
}

// True when `to` can be reached from `from` by going from master to slave, so that a link making
// `from` a slave of `to` would close a circle. With 1 the master of 2 and 2 the master of 3, (1,
// 3) gives true and (3, 1) false.
bool LinkStore::wouldCreateCycle (int32_t from, int32_t to) const
{
    if (from == to)
        return true;

    // Walks master -> slave along the master index: the cost is the part of
    // the graph below `from`, not the number of links.
    std::vector<int32_t> stack { from };
    IdHashSet<int32_t> visited;
    while (! stack.empty())
    {
        const auto id = stack.back();
        stack.pop_back();
        if (id == to)
            return true;
        // A note is expanded once, so the walk ends even if the links already hold a circle, and a
        // note reached by several paths costs no more than one.
        if (! visited.try_emplace (id, 0).second)
            continue;
        for (const auto p : linksWithMaster (id))
            if (p < linkCount())
                if (const auto slave = linkAt (p).slaveNoteId; visited.count (slave) == 0)
                    stack.push_back (slave);
    }
    return false;
}
} // namespace Sonvale::harmony
