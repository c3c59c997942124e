#pragma once

// The sums of the last solve of some linked groups of free notes, kept per
// note with the note/link generation they answer for, when every group is a
// tree. An edit that changes one leaf, the notes below one link off the
// path from a group's start to its root, or moves such notes to a group of
// their own or below another group, redoes only those sums; a new ratio on
// that path redoes the sums on the root's side of it and every member's
// pitch. Each by the same operations a whole solve does: every answer stays
// bit-identical to it. Anything else the edit does clears it, and the next
// solve fills it again.
//
// Message thread, under the note lock. Nothing here allocates per note but
// the growth of its arrays.

#include "harmony/HarmonicGraphSolver.h"
#include "model/Note.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace Sonvale::harmony
{
class KeptTreeSolve
{
public:
    static constexpr uint32_t none = UINT32_MAX;
    // Below this many notes a pass over their pitches stays on one thread
    // (waking the pool costs more); above it, a chunk of at least as many
    // a thread, four threads at most.
    static constexpr size_t slotsPerPitchChunk = 16384;
    static size_t pitchChunksFor (size_t items) noexcept;

    // `members`: the solved notes, in the solve's dense order.
    void keep (ForestSums&& sums, const std::vector<Note>& members, uint64_t generation);
    void clear() noexcept;
    bool answersAt (uint64_t generation) const noexcept { return ! sums.ids.empty() && ! tied && generation == keptAt; }
    // After an edit whose changes this followed, or edits that changed
    // nothing a solve reads.
    void restamp (uint64_t generation) noexcept { keptAt = generation; }
    // The generation these sums answered at last (when they answer at it).
    uint64_t keptGeneration() const noexcept { return keptAt; }

    uint32_t slotOf (int32_t id) const noexcept;
    // Slots run from 0 up to this.
    uint32_t slotCount() const noexcept { return static_cast<uint32_t> (sums.ids.size()); }
    int32_t idAt (uint32_t slot) const noexcept { return sums.ids[slot]; }
    float frequencyAt (uint32_t slot) const noexcept { return hzOf[slot]; }
    int32_t keyAt (uint32_t slot) const noexcept { return keyOf[slot]; }
    uint32_t masterAt (uint32_t slot) const noexcept { return sums.masterOf[slot]; }
    // ln of the ratio of the note's own link, as summed (hasMaster).
    double ratioLogAt (uint32_t slot) const noexcept { return sums.ratioLogOf[slot]; }
    bool hasNotesBelow (uint32_t slot) const noexcept { return firstBelow[slot] != none; }
    // True when a new ratio on the note's own link is redone by its subtree
    // alone (the note lies off its group's start path).
    bool retunesBelow (uint32_t slot) const noexcept { return sums.masterOf[slot] != none && ! sums.onStartPath[slot]; }
    // True when the note has a link of its own whose ratio setRatio can redo
    // (off the start path or on it).
    bool hasMaster (uint32_t slot) const noexcept { return sums.masterOf[slot] != none; }

    // Links a note no link reaches yet (or a group of it alone) below
    // `master`, at the ratio ln; false when it could change where its new
    // group's sums start (it starts with or before the group's first
    // member, within the timeline's start tolerance).
    bool join (const Note& note, uint32_t master, double ratioLog);
    // A new ratio ln for the note's own link (hasMaster). Off the start
    // path the sums of the note and every note below it are redone; on it,
    // the sums of every other note of its group (the start keeps its sum of
    // 0 and lies below the link) and the group's offset to its root's pitch.
    void setRatio (uint32_t slot, double ratioLog);
    // Whether two kept notes lie in different groups: then a link between
    // them makes no loop.
    bool apart (uint32_t a, uint32_t b) const noexcept { return sums.rootOf[a] != sums.rootOf[b]; }
    // Whether kept note b of a's group is a or lies below it: then a link
    // making a b's slave closes a loop. Each note holds a range of labels
    // nested in its master's, with room left for notes joined later, so the
    // answer is two comparisons; when a join or a graft finds no room left
    // (or the tree changed by other means) until the next keep, a walk up
    // from b.
    bool below (uint32_t a, uint32_t b) const noexcept;
    // The note's own link taken out (retunesBelow): it and the notes below
    // it become a group of their own, summed again from that group's start.
    // False (nothing done) when that start is not known from the notes alone
    // (a member within the start tolerance after its first).
    bool split (uint32_t slot);
    // A group's root linked below `master` of another group at the ratio ln,
    // its notes summed again; false (nothing done) when one of them could
    // change where the master's group is summed from.
    bool graft (uint32_t slot, uint32_t master, double ratioLog);

    // The note and the notes below it, each master before its slaves, as
    // (slot, master slot): the order a cascade re-places them in.
    template <typename Visit>
    void forEachBelow (uint32_t slot, Visit&& visit)
    {
        walk.assign (1, slot);
        while (! walk.empty())
        {
            const auto s = walk.back();
            walk.pop_back();
            visit (s);
            for (auto c = firstBelow[s]; c != none; c = nextBeside[c])
                walk.push_back (c);
        }
    }

    // Where a writer last found the note in its store (none when not yet):
    // a hint it checks before it trusts it.
    uint32_t placeAt (uint32_t slot) const noexcept { return slot < placeOf.size() ? placeOf[slot] : none; }
    // A copy of `other` that keeps the places this one found notes at, slot
    // by slot (another copy of the same sums holds the same notes there,
    // mostly): a cascade on sums just taken over finds its notes as fast
    // as one on sums it walked before.
    void copyKeepingPlaces (const KeptTreeSolve& other)
    {
        auto places = std::move (placeOf);
        *this = other;
        places.resize (sums.ids.size(), none);
        placeOf = std::move (places);
    }
    void placed (uint32_t slot, uint32_t position)
    {
        if (slot >= placeOf.size())
            placeOf.resize (sums.ids.size(), none);
        if (slot < placeOf.size())
            placeOf[slot] = position;
    }

    // The note and the notes below it, each master before its slaves (the
    // order forEachBelow visits them in), as the last split or graft of the
    // note walked them while no note was hung elsewhere since, else walked
    // now. Valid until the next call of this, split, graft or erase.
    const std::vector<uint32_t>& notesBelow (uint32_t slot)
    {
        if (collectedFrom == slot && collectedAt == shape)
            return collected;
        return collectBelow (slot);
    }

    // Whether more than `count` notes lie below the note or are it (a walk
    // of at most that many).
    bool reachesMoreThan (uint32_t slot, size_t count);
    // The notes linked to the note itself (not those below them).
    template <typename Visit>
    void forEachSlaveOf (uint32_t slot, Visit&& visit) const
    {
        for (auto c = firstBelow[slot]; c != none; c = nextBeside[c])
            visit (c);
    }

    // The same notes, for a visit that needs no order among them: when they
    // are many, by slot (the order the solve took them in, mostly the
    // store's), so a visit reading each note's own record reads them in
    // turn rather than jumping over a large project. Valid until the next
    // call of this, walkBelow or setRatio.
    const std::vector<uint32_t>& slotsBelow (uint32_t slot);
    // The same notes, each master before its slaves, walked once and kept
    // through links put in or taken out below the note (a leaf drawn and
    // deleted between two retunes). Valid until the next call of this,
    // slotsBelow or setRatio (which walk through it).
    const std::vector<uint32_t>& walkBelow (uint32_t slot);

    // A key written to a kept note; answers no more when the key may change
    // where a group's sums start (a member starting together with the start).
    // The walks above stay readable until the next keep.
    void keyWritten (uint32_t slot, int32_t key) noexcept;

    // Whether a kept note of a group of more than itself may start at
    // `start` instead, every answer staying as it is: it neither is nor
    // was nor becomes a candidate for its group's start (within the
    // timeline's start tolerance of it). A tree's answers hang from its root
    // and the note its sums start from alone, so the note's place in time
    // changes nothing else.
    bool startMovable (uint32_t slot, float start) const noexcept;
    // The kept note starts at `start` now (startMovable said so).
    void startMoved (uint32_t slot, float start) noexcept { startOf[slot] = start; }

    // ---- deleting a kept note
    uint32_t rootAt (uint32_t slot) const noexcept { return sums.rootOf[slot]; }
    float centsAt (uint32_t slot) const noexcept { return centsOf[slot]; }
    // Whether the note starts with its group's start, where its key and
    // cents may decide which note the sums start from.
    bool startsWithItsGroup (uint32_t slot) const noexcept { return startOf[slot] == startOf[sums.startOf[sums.rootOf[slot]]]; }
    // The tables forEachPitchUnchecked reads, sized to the sums (made ahead
    // of an edit, which then finds them ready).
    void prepareChecks()
    {
        const auto count = sums.ids.size();
        if (checkedHz.size() != count)
        {
            checkedHz.resize (count, -1.0f);
            checkedKey.resize (count, -1);
            checkedCents.resize (count, 0.0f);
        }
        writtenMark.reserve (count);
        pitchesWritten.reserve (count);
    }
    // The members of the group of `root` whose frequency, key or cents
    // changed since they were last checked (all of them after a keep), in
    // slot order; `check` returns true for one to check again next time (a
    // pitch it writes after the walk, through pitchWritten).
    template <typename Check>
    void forEachPitchUnchecked (uint32_t root, Check&& check)
    {
        prepareChecks();
        const auto count = sums.ids.size();
        const auto unchanged = [this] (uint32_t s) {
            return hzOf[s] == checkedHz[s] && keyOf[s] == checkedKey[s] && centsOf[s] == checkedCents[s];
        };
        const auto visit = [&] (uint32_t s) {
            if (check (s))
            {
                checkedHz[s] = -1.0f;
                return true;
            }
            checkedHz[s] = hzOf[s];
            checkedKey[s] = keyOf[s];
            checkedCents[s] = centsOf[s];
            return false;
        };
        if (! everyPitchUnchecked)
        {
            // Only the notes written since the last check may differ: those
            // of other groups and those checked again next time stay listed.
            std::sort (pitchesWritten.begin(), pitchesWritten.end());
            size_t left = 0;
            for (const auto s : pitchesWritten)
            {
                if (s >= count)
                {
                    writtenMark[s] = 0;
                    continue;
                }
                if (sums.rootOf[s] != root)
                    pitchesWritten[left++] = s;
                else if (! unchanged (s) && visit (s))
                    pitchesWritten[left++] = s;
                else
                    writtenMark[s] = 0;
            }
            pitchesWritten.resize (left);
            return;
        }
        // What still differs after this pass is listed, and from here on
        // each note written.
        pitchesWritten.clear();
        writtenMark.assign (count, 0);
        everyPitchUnchecked = false;
        for (uint32_t s = 0; s < count; ++s)
        {
            if (unchanged (s))
                continue;
            if (sums.rootOf[s] != root || visit (s))
                pitchWrittenAt (s);
        }
    }
    // Whether pitchWritten on the note writes its own slot's entries alone
    // (not a root, nor starting with its group's start), so that such
    // writes to different notes may run on different threads
    // (pitchWrittenAlone).
    bool pitchWritesAlone (uint32_t slot) const noexcept
    {
        const auto root = sums.rootOf[slot];
        return slot != root && root != none && slot < checkedHz.size() && startOf[slot] != startOf[sums.startOf[root]];
    }
    // pitchWritten on a note pitchWritesAlone says so of.
    void pitchWrittenAlone (uint32_t slot, int32_t key, float cents) noexcept
    {
        const auto keyWas = keyOf[slot];
        keyOf[slot] = key;
        centsOf[slot] = cents;
        if (key != keyWas)
            hzOf[slot] = frequencyOfLogSum (sums.offsetOf[sums.rootOf[slot]] + sums.logOf[slot], key);
        checkedHz[slot] = hzOf[slot];
        checkedKey[slot] = key;
        checkedCents[slot] = cents;
    }
    // A key and cents written to a kept note, as its frequency asks (taken
    // as checked). A root's pitch is where its group's frequencies hang
    // from: they follow, and are checked again.
    void pitchWritten (uint32_t slot, int32_t key, float cents) noexcept;
    // The note moved below another master of its group at the ratio ln,
    // its sums and those below it redone; the note lies off the group's
    // start path, and `master` is not below it. False when its sum by the
    // new path is the one it had: none of those sums changed.
    bool rehang (uint32_t slot, uint32_t master, double ratioLog);
    // The note gone from the sums: it leaves its master, and each note still
    // linked to it becomes the root of a group of its own, summed again from
    // that group's start (split). False when one of those starts is not
    // known from the notes alone: the sums answer no more then.
    bool erase (uint32_t slot);

private:
    ForestSums sums;
    std::vector<float> hzOf;
    std::vector<int32_t> keyOf;
    std::vector<float> startOf; // each member's start beat
    std::vector<float> centsOf;
    std::vector<uint8_t> rootMarkOf;
    std::vector<uint32_t> firstBelow, nextBeside, prevBeside;
    std::vector<uint32_t> slotById; // by id - lowestId
    std::vector<uint32_t> placeOf;
    // Labels: a note's range [lowOf, highOf] holds its own lowOf, the ranges
    // of the notes below it and, from freeOf on, room for more.
    std::vector<uint64_t> lowOf, highOf, freeOf;
    std::vector<uint32_t> labelWalk;
    bool labelled = false;
    int64_t lowestId = 0;
    std::vector<uint32_t> walk, found;
    // Counts every change of which note hangs below which; walked holds
    // walkBelow (walkedFrom) at shape walkedAt.
    uint64_t shape = 0, walkedAt = UINT64_MAX;
    uint32_t walkedFrom = none;
    std::vector<uint32_t> walked;
    std::vector<uint32_t> otherWalk; // a walk of a few notes, beside walked
    std::vector<uint8_t> foundMark;
    // found holds slotsBelow (foundFrom) at shape foundAt.
    uint32_t foundFrom = none;
    uint64_t foundAt = UINT64_MAX;
    uint64_t keptAt = 0;
    bool tied = false;

    void resum (uint32_t slot) noexcept;
    // The note and the notes below it in forEachBelow's order, into
    // `collected` (valid until the next collect), each visited as listed.
    const std::vector<uint32_t>& collectBelow (uint32_t slot);
    template <typename Visit>
    const std::vector<uint32_t>& collectBelow (uint32_t slot, Visit&& visit);
    std::vector<uint32_t> collected;
    // collected holds the notes below collectedFrom at shape collectedAt.
    uint32_t collectedFrom = none;
    uint64_t collectedAt = UINT64_MAX;
    // What walkAppending takes in instead of walking, when it is that walk.
    const std::vector<uint32_t>* walkAhead = nullptr;
    // Each member of `group` (each master before its slaves) in `root`'s
    // group, summed after its master unless on the start path (offPath: it
    // is not), as resum sums it.
    void sumFromMasters (const std::vector<uint32_t>& group, uint32_t root, bool offPath) noexcept;
    // Each member's pitch from its sum and `root`'s offset, each listed as
    // written; in `chunks` chunks on a few threads (pitchChunksWaking, asked
    // before the sums are made: it wakes the threads).
    void pitchesFromSums (const std::vector<uint32_t>& group, uint32_t root, size_t chunks);
    static size_t pitchChunksWaking (size_t members);
    // Whether the note lies below walkedFrom (known: false when that could not be told).
    bool walkedAbove (uint32_t slot, bool& known) const noexcept;
    bool walkFollowsHang (uint32_t slot, uint32_t master) noexcept;
    bool walkFollowsUnhang (uint32_t slot) noexcept;
    void keepWalksAtShape() noexcept;
    void walkAppending (uint32_t slot);
    void retuneGroupAbove (uint32_t slot, double ratioLog);
    void hang (uint32_t slot, uint32_t master) noexcept;
    void unhang (uint32_t slot) noexcept;
    bool placeId (int32_t id, uint32_t slot);
    // Labels the note and those below it from `cursor` on, each with `room`
    // labels to spare; returns the label after the last.
    uint64_t label (uint32_t slot, uint64_t cursor, uint64_t room);
    bool labelLeaf (uint32_t slot, uint32_t master) noexcept;
    enum class SplitBySlot { done, declined, notInOrder };
    // Each slave of the group's root split off; unless done, nothing
    // changed but the members' sums, which a split or a clear redoes.
    SplitBySlot splitRootBySlot (uint32_t root);
    std::vector<uint32_t> groupOfSlot; // splitRootBySlot's group of each member

    // Per slot, the frequency, key and cents last found to need no new
    // written pitch (forEachPitchUnchecked); a negative frequency for none.
    std::vector<float> checkedHz, checkedCents;
    std::vector<int32_t> checkedKey;
    // The slots whose frequency, key or cents were written since they were
    // last checked (once each, marked), unless every slot may differ: after
    // a keep, or once they grew many (a retune writes a whole tree).
    std::vector<uint32_t> pitchesWritten;
    std::vector<uint8_t> writtenMark;
    bool everyPitchUnchecked = true;
    void pitchWrittenAt (uint32_t slot) noexcept
    {
        if (everyPitchUnchecked || (slot < writtenMark.size() && writtenMark[slot] != 0))
            return;
        if (pitchesWritten.size() >= sums.ids.size() / 8 + 64)
        {
            everyPitchUnchecked = true;
            return;
        }
        try
        {
            if (slot >= writtenMark.size())
                writtenMark.resize (std::max<size_t> (static_cast<size_t> (slot) + 1, sums.ids.size()), 0);
            pitchesWritten.push_back (slot);
            writtenMark[slot] = 1;
        }
        catch (...) // no room to list it: every slot is checked next time
        {
            everyPitchUnchecked = true;
        }
    }
};
} // namespace Sonvale::harmony
