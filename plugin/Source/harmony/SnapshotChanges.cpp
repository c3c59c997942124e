/*
 * Compares two snapshots by sorting copies of their lists and walking each pair of sorted lists
 * once, like a merge: the smaller key exists on one side only, and equal keys are compared field
 * by field. Notes go first, keyed by identity, because that walk yields the old-to-new id pairs.
 * Those pairs must be sorted before the link walk, which binary-searches them to tell a moved link
 * end from a renamed one. Nothing is kept between calls.
 */
#include "harmony/SnapshotChanges.h"

#include "model/RenderNoteIdentity.h"
#include "model/TimelineInputs.h"

#include <algorithm>
#include <bit>
#include <tuple>

namespace Sonvale::harmony
{
namespace
{
// One record under who it stands for, with its place (ties keep list order).
struct Entry
{
    RenderNoteIdentity who;
    uint32_t at = 0;
    int32_t id = 0;
};

// The position is the last key, so repeated identities sort in list order although std::sort is
// not stable.
auto keyOf (const Entry& e) noexcept { return std::tie (e.who.clip, e.who.note, e.who.pass, e.at); }
// Leaves the position out, so the nth record of a repeated identity pairs with the nth on the
// other side, and any surplus counts as added or removed.
auto whoOf (const Entry& e) noexcept { return std::tie (e.who.clip, e.who.note, e.who.pass); }

std::vector<Entry> entriesOf (const RenderNoteRecords& notes)
{
    std::vector<Entry> entries;
    entries.reserve (notes.size());
    uint32_t at = 0;
    for (const auto& r : notes)
    {
        entries.push_back ({ RenderNoteIdentity::of (r), at++, r.id });
    }
    std::sort (entries.begin(), entries.end(), [] (const Entry& a, const Entry& b) { return keyOf (a) < keyOf (b); });
    return entries;
}

// Unlike ==, this treats a NaN as equal to the same NaN, and 0.0f as different from -0.0f.
bool sameBits (float a, float b) noexcept { return std::bit_cast<uint32_t> (a) == std::bit_cast<uint32_t> (b); }

// Every field but the id (and where its whole note lies) the same, bit for bit.
bool sameRecord (const RenderNote& a, const RenderNote& b)
{
    if (! (a.midiNote == b.midiNote && sameBits (a.startBeat, b.startBeat) && sameBits (a.lengthBeats, b.lengthBeats)
           && a.velocity == b.velocity && a.pan == b.pan && a.expression == b.expression && a.trackId == b.trackId
           && sameBits (a.centsOffset, b.centsOffset) && a.rootPathSplitGroupId == b.rootPathSplitGroupId
           && a.sourceNoteId == b.sourceNoteId && a.fromClipId == b.fromClipId
           && a.fromClipRepeatIndex == b.fromClipRepeatIndex && a.muted == b.muted && a.isRoot == b.isRoot
           && a.rootPathGeneratedAnchor == b.rootPathGeneratedAnchor))
        return false;
    if ((a.whole == nullptr) != (b.whole == nullptr))
        return false;
    if (a.whole == nullptr)
        return true;
    // Copied so that its id can be overwritten: a whole note that differs only in id is no change.
    auto other = *b.whole;
    other.id = a.whole->id;
    return sameNote (*a.whole, other);
}

// Each map is searched by its own snapshot's id, since a renamed note has a different key in each.
// A frequency present on one side only is a difference; absent on both is not.
bool sameFrequency (const FrequencyMap* before, int32_t was, const FrequencyMap* after, int32_t now)
{
    if (before == nullptr || after == nullptr)
        return before == after;
    const auto a = before->find (was);
    const auto b = after->find (now);
    if ((a == before->end()) != (b == after->end()))
        return false;
    return a == before->end() || sameBits (a->second, b->second);
}

void sortAscending (std::vector<int32_t>& ids) { std::sort (ids.begin(), ids.end()); }

// Needs `renamed` in ascending order, and appends only to the link lists of `out`, so `renamed`
// may be a list inside `out`.
void linkChanges (LinkListView before, LinkListView after, const std::vector<std::pair<int32_t, int32_t>>& renamed,
                  SnapshotChanges& out)
{
    const auto byId = [] (const HarmonicLink& a, const HarmonicLink& b) { return a.id < b.id; };
    std::vector<HarmonicLink> was (before.begin(), before.end()), now (after.begin(), after.end());
    std::stable_sort (was.begin(), was.end(), byId);
    std::stable_sort (now.begin(), now.end(), byId);
    // An end on a renamed note counts as the same end.
    const auto today = [&renamed] (int32_t id) {
        // INT32_MIN sorts before any new id, so the search lands on the first pair with this old
        // id. With (5, 9) in the list, an old end 5 matches a new end 9.
        const auto it = std::lower_bound (renamed.begin(), renamed.end(), std::pair<int32_t, int32_t> { id, INT32_MIN });
        return it != renamed.end() && it->first == id ? it->second : id;
    };
    size_t i = 0, j = 0;
    while (i < was.size() || j < now.size())
    {
        if (j == now.size() || (i < was.size() && was[i].id < now[j].id))
            out.linksRemoved.push_back (was[i++].id);
        else if (i == was.size() || now[j].id < was[i].id)
            out.linksAdded.push_back (now[j++].id);
        else
        {
            const auto& a = was[i++];
            const auto& b = now[j++];
            if (today (a.slaveNoteId) != b.slaveNoteId || today (a.masterNoteId) != b.masterNoteId
                || a.slaveHarmonic != b.slaveHarmonic || a.masterHarmonic != b.masterHarmonic
                || a.octaveTranspose != b.octaveTranspose)
                out.linksChanged.push_back (b.id);
        }
    }
}
} // namespace

SnapshotParts partsOf (const FrequencySnapshot& s) noexcept { return { &s.notes, &s.frequencies, s.links.view() }; }

SnapshotChanges changesBetween (const SnapshotParts& before, const SnapshotParts& after)
{
    SnapshotChanges out;
    // Stands in for a null note list, so against a missing snapshot every note is added or
    // removed.
    static const RenderNoteRecords none;
    const auto& wasNotes = before.notes != nullptr ? *before.notes : none;
    const auto& nowNotes = after.notes != nullptr ? *after.notes : none;
    const auto was = entriesOf (wasNotes);
    const auto now = entriesOf (nowNotes);
    size_t i = 0, j = 0;
    while (i < was.size() || j < now.size())
    {
        // With identities A, B before and B, C after, A is removed, B is paired, and C is added
        // once the old list runs out.
        if (j == now.size() || (i < was.size() && whoOf (was[i]) < whoOf (now[j])))
            out.removed.push_back (was[i++].id);
        else if (i == was.size() || whoOf (now[j]) < whoOf (was[i]))
            out.added.push_back (now[j++].id);
        else
        {
            const auto& a = was[i++];
            const auto& b = now[j++];
            if (a.id != b.id)
                out.renamed.emplace_back (a.id, b.id);
            // Separate from the rename test, so one note can be in both `renamed` and `changed`.
            if (! sameRecord (wasNotes[a.at], nowNotes[b.at]) || ! sameFrequency (before.frequencies, a.id, after.frequencies, b.id))
                out.changed.push_back (b.id);
        }
    }
    // The walk ran in identity order, which need not be id order.
    sortAscending (out.added);
    sortAscending (out.removed);
    sortAscending (out.changed);
    std::sort (out.renamed.begin(), out.renamed.end());
    linkChanges (before.links, after.links, out.renamed, out);
    sortAscending (out.linksAdded);
    sortAscending (out.linksRemoved);
    sortAscending (out.linksChanged);
    return out;
}
} // namespace Sonvale::harmony
