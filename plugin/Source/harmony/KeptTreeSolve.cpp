#include "harmony/KeptTreeSolve.h"

#include "model/ParallelChunks.h"
#include "model/TimelineProjection.h"

#include <algorithm>
#include <limits>
#include <chrono>
#include <cmath>

namespace Sonvale::harmony
{
size_t KeptTreeSolve::pitchChunksFor (size_t items) noexcept
{
    return chunksFor (items, slotsPerPitchChunk);
}

void KeptTreeSolve::keep (ForestSums&& kept, const std::vector<Note>& members, uint64_t generation)
{
    clear();
    ++shape;
    const auto count = kept.ids.size();
    if (count == 0 || members.size() != count)
        return;
    sums = std::move (kept);
    hzOf.resize (count);
    keyOf.resize (count);
    startOf.resize (count);
    centsOf.resize (count);
    rootMarkOf.resize (count);
    firstBelow.assign (count, none);
    nextBeside.assign (count, none);
    prevBeside.assign (count, none);
    placeOf.assign (count, none);
    const auto [lowest, highest] = std::minmax_element (sums.ids.begin(), sums.ids.end());
    lowestId = *lowest;
    // Ids come from a counter: a table by id, unless they are spread out.
    if (static_cast<uint64_t> (static_cast<int64_t> (*highest) - lowestId) > 4 * static_cast<uint64_t> (count) + 4096)
    {
        clear();
        return;
    }
    for (uint32_t v = 0; v < count; ++v)
    {
        const auto& n = members[v];
        if (n.id != sums.ids[v] || ! placeId (n.id, v))
        {
            clear();
            return;
        }
        keyOf[v] = n.midiNote;
        startOf[v] = n.startBeat;
        centsOf[v] = n.centsOffset;
        rootMarkOf[v] = n.isRoot ? 1 : 0;
        hzOf[v] = frequencyOfLogSum (sums.offsetOf[sums.rootOf[v]] + sums.logOf[v], n.midiNote);
        if (const auto m = sums.masterOf[v]; m != none)
            hang (v, m);
    }
    // Room for as many notes again as are kept now, spread over every note.
    lowOf.resize (count);
    highOf.resize (count);
    freeOf.resize (count);
    const uint64_t room = (uint64_t { 1 } << 62) / (2 * static_cast<uint64_t> (count) + 1);
    uint64_t cursor = 0;
    for (uint32_t v = 0; v < count; ++v)
        if (sums.masterOf[v] == none)
            cursor = label (v, cursor, room);
    labelled = true;
    keptAt = generation;
}

uint64_t KeptTreeSolve::label (uint32_t slot, uint64_t cursor, uint64_t room)
{
    // Each note is pushed twice: as itself, then (marked) to close its range
    // once the notes below it are labelled.
    constexpr uint32_t closing = 1u << 31;
    labelWalk.assign (1, slot);
    while (! labelWalk.empty())
    {
        const auto entry = labelWalk.back();
        labelWalk.pop_back();
        const auto s = entry & ~closing;
        if ((entry & closing) != 0)
        {
            freeOf[s] = cursor;
            cursor += room;
            highOf[s] = cursor - 1;
            continue;
        }
        lowOf[s] = cursor++;
        labelWalk.push_back (s | closing);
        for (auto c = firstBelow[s]; c != none; c = nextBeside[c])
            labelWalk.push_back (c);
    }
    return cursor;
}

bool KeptTreeSolve::labelLeaf (uint32_t slot, uint32_t master) noexcept
{
    // Half the master's room: its next leaves take halves of the rest.
    const auto room = highOf[master] - freeOf[master] + 1;
    if (freeOf[master] > highOf[master] || room < 2)
        return false;
    const auto share = room / 2;
    lowOf[slot] = freeOf[master];
    highOf[slot] = lowOf[slot] + share - 1;
    freeOf[slot] = lowOf[slot] + 1;
    freeOf[master] += share;
    return true;
}

const std::vector<uint32_t>& KeptTreeSolve::walkBelow (uint32_t slot)
{
    if (walkedFrom == slot && walkedAt == shape)
        return walked;
    otherWalk.clear();
    forEachBelow (slot, [this] (uint32_t s) { otherWalk.push_back (s); });
    // A few notes (a leaf's retune) leave the kept walk of many (a link near
    // the root) as it is, for the next retune there.
    if (walkedAt == shape && otherWalk.size() < walked.size() && otherWalk.size() * 8 < sums.ids.size())
        return otherWalk;
    std::swap (walked, otherWalk);
    walkedFrom = slot;
    walkedAt = shape;
    return walked;
}

const std::vector<uint32_t>& KeptTreeSolve::slotsBelow (uint32_t slot)
{
    const auto& below = walkBelow (slot);
    // A walk by slot already (a chain, linked in the order its notes were
    // made) stands for itself.
    if (below.size() * 8 < sums.ids.size() || std::is_sorted (below.begin(), below.end()))
        return below;
    // A retune's sums, then its cascade, ask for the same notes in turn.
    if (foundFrom == slot && foundAt == shape)
        return found;
    foundFrom = slot;
    foundAt = shape;
    found.clear();
    foundMark.assign (sums.ids.size(), 0);
    for (const auto s : below)
        foundMark[s] = 1;
    for (uint32_t s = 0; s < foundMark.size(); ++s)
        if (foundMark[s] != 0)
            found.push_back (s);
    return found;
}

bool KeptTreeSolve::below (uint32_t a, uint32_t b) const noexcept
{
    if (labelled)
        return lowOf[a] <= lowOf[b] && lowOf[b] <= highOf[a];
    for (auto u = b; u != none; u = sums.masterOf[u])
        if (u == a)
            return true;
    return false;
}

void KeptTreeSolve::clear() noexcept
{
    ++shape;
    tied = false;
    labelled = false;
    sums.ids.clear();
    slotById.clear();
    checkedHz.clear();
    everyPitchUnchecked = true;
}

bool KeptTreeSolve::placeId (int32_t id, uint32_t slot)
{
    const auto offset = static_cast<int64_t> (id) - lowestId;
    // Ids far from the others would make the table large: not kept.
    if (offset < 0 || static_cast<uint64_t> (offset) > 4 * static_cast<uint64_t> (sums.ids.size()) + 4096)
        return false;
    if (static_cast<uint64_t> (offset) >= slotById.size())
        slotById.resize (std::max<size_t> (static_cast<size_t> (offset) + 1, slotById.size() * 2), none);
    if (slotById[static_cast<size_t> (offset)] != none && slotById[static_cast<size_t> (offset)] != slot)
        return false;
    slotById[static_cast<size_t> (offset)] = slot;
    return true;
}

uint32_t KeptTreeSolve::slotOf (int32_t id) const noexcept
{
    const auto offset = static_cast<int64_t> (id) - lowestId;
    return offset >= 0 && static_cast<uint64_t> (offset) < slotById.size() ? slotById[static_cast<size_t> (offset)] : none;
}

// As the solve's downward pass sums a note below its group's start path.
void KeptTreeSolve::resum (uint32_t slot) noexcept
{
    sums.logOf[slot] = sums.logOf[sums.masterOf[slot]] + sums.ratioLogOf[slot];
    hzOf[slot] = frequencyOfLogSum (sums.offsetOf[sums.rootOf[slot]] + sums.logOf[slot], keyOf[slot]);
    pitchWrittenAt (slot);
}

bool KeptTreeSolve::join (const Note& note, uint32_t master, double ratioLog)
{
    if (master >= sums.ids.size() || ! std::isfinite (note.startBeat))
        return false;
    const auto root = sums.rootOf[master];
    // The group solve declines a member within the tolerance after the
    // first; one before it or with it may take the start.
    if (! (note.startBeat - startOf[sums.startOf[root]] > timelineStartTolerance))
        return false;
    auto slot = slotOf (note.id);
    if (slot != none)
    {
        // Solved before as a group of its own: it leaves it.
        if (sums.masterOf[slot] != none || firstBelow[slot] != none || sums.rootOf[slot] != slot)
            return false;
    }
    else
    {
        slot = static_cast<uint32_t> (sums.ids.size());
        if (! placeId (note.id, slot))
            return false;
        sums.ids.push_back (note.id);
        sums.masterOf.push_back (none);
        sums.ratioLogOf.push_back (0.0);
        sums.logOf.push_back (0.0);
        sums.rootOf.push_back (slot);
        sums.onStartPath.push_back (0);
        sums.startOf.push_back (slot);
        sums.offsetOf.push_back (0.0);
        hzOf.push_back (0.0f);
        keyOf.push_back (note.midiNote);
        startOf.push_back (note.startBeat);
        centsOf.push_back (note.centsOffset);
        rootMarkOf.push_back (0);
        firstBelow.push_back (none);
        nextBeside.push_back (none);
        prevBeside.push_back (none);
        lowOf.push_back (0);
        highOf.push_back (0);
        freeOf.push_back (0);
    }
    keyOf[slot] = note.midiNote;
    startOf[slot] = note.startBeat;
    centsOf[slot] = note.centsOffset;
    pitchWrittenAt (slot);
    rootMarkOf[slot] = note.isRoot ? 1 : 0;
    sums.onStartPath[slot] = 0;
    sums.masterOf[slot] = master;
    sums.rootOf[slot] = root;
    sums.ratioLogOf[slot] = ratioLog;
    const bool wasLabelled = labelled;
    hang (slot, master);
    labelled = wasLabelled && slot < lowOf.size() && labelLeaf (slot, master);
    resum (slot);
    return true;
}

// The walk kept below walkedFrom (and its notes by slot) taking in a note
// and the notes below it hung there, or letting them go: a retune after a
// leaf drawn or deleted, or a link taken out and made again, walks nothing
// again. Each master stays before its slaves. The labels (as they stand
// before the change) tell what lies below walkedFrom; without them, or
// without memory, the walk is made again when asked.
void KeptTreeSolve::keepWalksAtShape() noexcept
{
    const bool foundStands = foundFrom == walkedFrom && foundAt == walkedAt;
    walkedAt = shape;
    if (foundStands)
        foundAt = shape;
}

bool KeptTreeSolve::walkedAbove (uint32_t slot, bool& known) const noexcept
{
    known = true;
    if (labelled && slot < lowOf.size() && walkedFrom < lowOf.size())
        return below (walkedFrom, slot);
    // Up from the note, a few steps (a branching tree is shallow).
    constexpr int mostSteps = 256;
    int steps = 0;
    for (auto u = slot; u != none && u < sums.masterOf.size(); u = sums.masterOf[u])
    {
        if (u == walkedFrom)
            return true;
        if (++steps > mostSteps)
            break;
    }
    known = steps <= mostSteps;
    return false;
}

bool KeptTreeSolve::walkFollowsHang (uint32_t slot, uint32_t master) noexcept
{
    if (walkedAt != shape || walkedFrom >= sums.ids.size() || master >= sums.ids.size())
        return false;
    bool known = false;
    if (! walkedAbove (master, known))
        return known;
    const bool foundStands = foundFrom == walkedFrom && foundAt == walkedAt;
    try
    {
        const auto from = walked.size();
        // slot is hung below master only after this: its notes are walked from it.
        walkAppending (slot);
        if (foundStands)
        {
            const auto middle = found.size();
            found.insert (found.end(), walked.begin() + static_cast<std::ptrdiff_t> (from), walked.end());
            std::sort (found.begin() + static_cast<std::ptrdiff_t> (middle), found.end());
            std::inplace_merge (found.begin(), found.begin() + static_cast<std::ptrdiff_t> (middle), found.end());
        }
        return true;
    }
    catch (...)
    {
        walkedAt = foundAt = UINT64_MAX;
        return false;
    }
}

bool KeptTreeSolve::walkFollowsUnhang (uint32_t slot) noexcept
{
    if (walkedAt != shape || walkedFrom >= sums.ids.size() || slot >= sums.ids.size())
        return false;
    if (slot == walkedFrom)
        return true;
    bool known = false;
    if (! walkedAbove (slot, known))
        return known;
    const bool foundStands = foundFrom == walkedFrom && foundAt == walkedAt;
    if (firstBelow[slot] == none)
    {
        // A leaf: found where it stands.
        if (const auto it = std::find (walked.begin(), walked.end(), slot); it != walked.end())
            walked.erase (it);
        if (foundStands)
            if (const auto it = std::lower_bound (found.begin(), found.end(), slot); it != found.end() && *it == slot)
                found.erase (it);
        return true;
    }
    if (! labelled || slot >= lowOf.size())
        return false;
    // The note and those below it hold the labels nested in its own.
    const auto lo = lowOf[slot], hi = highOf[slot];
    const auto goes = [this, lo, hi] (uint32_t s) { return lowOf[s] >= lo && lowOf[s] <= hi; };
    if (foundStands)
        found.erase (std::remove_if (found.begin(), found.end(), goes), found.end());
    walked.erase (std::remove_if (walked.begin(), walked.end(), goes), walked.end());
    return true;
}

void KeptTreeSolve::walkAppending (uint32_t slot)
{
    if (walkAhead != nullptr && ! walkAhead->empty() && walkAhead->front() == slot)
    {
        walked.insert (walked.end(), walkAhead->begin(), walkAhead->end());
        return;
    }
    walk.assign (1, slot);
    while (! walk.empty())
    {
        const auto s = walk.back();
        walk.pop_back();
        walked.push_back (s);
        for (auto c = firstBelow[s]; c != none; c = nextBeside[c])
            walk.push_back (c);
    }
}

// The labels no longer answer: a caller that keeps them in step says so after.
void KeptTreeSolve::hang (uint32_t slot, uint32_t master) noexcept
{
    const bool walkStands = walkFollowsHang (slot, master);
    ++shape;
    if (walkStands)
        keepWalksAtShape();
    labelled = false;
    prevBeside[slot] = none;
    nextBeside[slot] = firstBelow[master];
    if (firstBelow[master] != none)
        prevBeside[firstBelow[master]] = slot;
    firstBelow[master] = slot;
}

void KeptTreeSolve::unhang (uint32_t slot) noexcept
{
    const bool walkStands = walkFollowsUnhang (slot);
    ++shape;
    if (walkStands)
        keepWalksAtShape();
    labelled = false;
    const auto prev = prevBeside[slot], next = nextBeside[slot];
    if (prev != none)
        nextBeside[prev] = next;
    else
        firstBelow[sums.masterOf[slot]] = next;
    if (next != none)
        prevBeside[next] = prev;
    prevBeside[slot] = nextBeside[slot] = none;
}

template <typename Visit>
const std::vector<uint32_t>& KeptTreeSolve::collectBelow (uint32_t slot, Visit&& visit)
{
    collectedAt = UINT64_MAX;
    collected.clear();
    walk.assign (1, slot);
    while (! walk.empty())
    {
        const auto s = walk.back();
        walk.pop_back();
        collected.push_back (s);
        visit (s);
        for (auto c = firstBelow[s]; c != none; c = nextBeside[c])
            walk.push_back (c);
    }
    collectedFrom = slot;
    collectedAt = shape;
    return collected;
}

bool KeptTreeSolve::split (uint32_t slot)
{
    // The group solve sorts its notes by start, then id: alike starts go by id.
    uint32_t first = slot, start = slot;
    // The earliest start and the earliest other one, in the walk that
    // lists the notes split off (each master before its slaves, the order
    // the passes below read them in): a start within the tolerance of the
    // first but not on it leaves the group's order unknown.
    float earliestOther = std::numeric_limits<float>::infinity();
    const auto& group = collectBelow (slot, [&] (uint32_t s) {
        if (startOf[s] < startOf[first])
            earliestOther = startOf[first];
        else if (startOf[s] != startOf[first] && startOf[s] < earliestOther)
            earliestOther = startOf[s];
        if (startOf[s] < startOf[first] || (startOf[s] == startOf[first] && sums.ids[s] < sums.ids[first]))
            first = s;
        // A later start never takes the start (sumsStartBefore looks at the start first).
        if (startOf[s] > startOf[start])
            return;
        if (sumsStartBefore (startOf[s], keyOf[s], centsOf[s], rootMarkOf[s] != 0, startOf[start], keyOf[start], centsOf[start],
                             rootMarkOf[start] != 0)
            || (! sumsStartBefore (startOf[start], keyOf[start], centsOf[start], rootMarkOf[start] != 0, startOf[s], keyOf[s],
                                   centsOf[s], rootMarkOf[s] != 0)
                && sums.ids[s] < sums.ids[start]))
            start = s;
    });
    if (earliestOther - startOf[first] <= timelineStartTolerance)
        return false;
    const auto chunks = pitchChunksWaking (group.size());
    // The notes split off keep their labels, nested as before; the group
    // left keeps its own.
    const bool wasLabelled = labelled;
    unhang (slot);
    labelled = wasLabelled;
    sums.masterOf[slot] = none;
    sums.ratioLogOf[slot] = 0.0;
    // Up from the start to the new root, as the solve sums that path.
    sums.logOf[start] = 0.0;
    for (auto u = start; u != slot; u = sums.masterOf[u])
    {
        sums.logOf[sums.masterOf[u]] = sums.logOf[u] + -sums.ratioLogOf[u];
        sums.onStartPath[u] = 1;
    }
    sums.onStartPath[slot] = 1;
    sums.startOf[slot] = start;
    sums.offsetOf[slot] = rootLogOffset (keyOf[slot], centsOf[slot], sums.logOf[slot]);
    sumFromMasters (group, slot, false);
    pitchesFromSums (group, slot, chunks);
    collectedAt = shape; // the notes below it are the ones walked
    return true;
}

const std::vector<uint32_t>& KeptTreeSolve::collectBelow (uint32_t slot)
{
    return collectBelow (slot, [] (uint32_t) {});
}

size_t KeptTreeSolve::pitchChunksWaking (size_t members)
{
    const auto chunks = pitchChunksFor (members);
    // The workers sleep between edits: woken now, their wake-ups pass while
    // the sums are made.
    expectChunks (chunks, std::chrono::microseconds (500));
    return chunks;
}

void KeptTreeSolve::sumFromMasters (const std::vector<uint32_t>& group, uint32_t root, bool offPath) noexcept
{
    // Read through plain pointers: the stores below alias none of them.
    const uint32_t* const masterOf = sums.masterOf.data();
    const double* const ratioLogOf = sums.ratioLogOf.data();
    uint8_t* const onStartPath = sums.onStartPath.data();
    uint32_t* const rootOf = sums.rootOf.data();
    double* const logOf = sums.logOf.data();
    // A chain's master is the note summed just before: its sum is at hand.
    uint32_t previous = none;
    double previousLog = 0.0;
    for (const auto s : group)
    {
        rootOf[s] = root;
        if (offPath)
            onStartPath[s] = 0;
        if (! onStartPath[s])
        {
            const auto m = masterOf[s];
            logOf[s] = (m == previous ? previousLog : logOf[m]) + ratioLogOf[s];
        }
        previous = s;
        previousLog = logOf[s];
    }
}

void KeptTreeSolve::pitchesFromSums (const std::vector<uint32_t>& group, uint32_t root, size_t chunks)
{
    const double offset = sums.offsetOf[root];
    const double* const logOf = sums.logOf.data();
    const int32_t* const keyAt = keyOf.data();
    float* const hzAt = hzOf.data();
    const uint32_t* const slots = group.data();
    // Each pitch from its own sum alone: a large group's in chunks on a few threads.
    runChunks (chunks, [&] (size_t chunk) {
        const auto [from, to] = chunkRange (group.size(), chunks, chunk);
        for (auto i = from; i < to; ++i)
        {
            const auto s = slots[i];
            hzAt[s] = frequencyOfLogSum (offset + logOf[s], keyAt[s]);
        }
    });
    // Listed in the walk's order; more than pitchWrittenAt lists before it
    // takes every slot as written would end so anyway.
    if (everyPitchUnchecked)
        return;
    if (group.size() > sums.ids.size() / 8 + 64)
    {
        everyPitchUnchecked = true;
        return;
    }
    for (const auto s : group)
        pitchWrittenAt (s);
}

bool KeptTreeSolve::reachesMoreThan (uint32_t slot, size_t count)
{
    size_t seen = 0;
    walk.assign (1, slot);
    while (! walk.empty())
    {
        const auto s = walk.back();
        walk.pop_back();
        if (++seen > count)
            return true;
        for (auto c = firstBelow[s]; c != none; c = nextBeside[c])
            walk.push_back (c);
    }
    return false;
}

// What split does for each slave of the root, for all of them at once:
// when every member of the group but the root's slaves comes after its
// master by slot, one pass by slot finds each new group's start (split's
// choice does not hang on the order its walk meets the notes in, but with
// a start or cents that is no number: left to the walk), the paths are
// summed as split sums them, and a second pass sums every other member
// after its master by the same operations. The first pass sums each
// member from its group's root on as well: where the group starts at its
// root (a tree whose notes come after their masters), those are the sums,
// and the second pass only turns them into frequencies.
KeptTreeSolve::SplitBySlot KeptTreeSolve::splitRootBySlot (uint32_t root)
{
    struct Group
    {
        uint32_t root, first, start;
        float earliestOther;
        float firstStart, startStart; // where first and start start
    };
    std::vector<Group> groups;
    const auto count = static_cast<uint32_t> (sums.ids.size());
    groupOfSlot.resize (count);
    // Read through plain pointers: the stores below alias none of them.
    const int32_t* const ids = sums.ids.data();
    const uint32_t* const masterOf = sums.masterOf.data();
    const double* const ratioLogOf = sums.ratioLogOf.data();
    uint32_t* const rootOf = sums.rootOf.data();
    double* const logOf = sums.logOf.data();
    const float* const startAt = startOf.data();
    const float* const centsAt = centsOf.data();
    const int32_t* const keyAt = keyOf.data();
    const uint8_t* const rootMarkAt = rootMarkOf.data();
    uint32_t* const groupOf = groupOfSlot.data();
    size_t members = 0;
    uint32_t previous = none; // the member summed last, and its sum
    double previousLog = 0.0;
    for (uint32_t s = 0; s < count; ++s)
    {
        // A master lies anywhere before its slave: its group and sum are
        // fetched some slots ahead.
        constexpr uint32_t ahead = 24;
        if (s + ahead < count)
            if (const auto m = masterOf[s + ahead]; m < count)
            {
                __builtin_prefetch (groupOf + m);
                __builtin_prefetch (logOf + m);
            }
        if (rootOf[s] != root || s == root)
            continue;
        const float start = startAt[s];
        if (std::isnan (start) || std::isnan (centsAt[s]))
            return SplitBySlot::notInOrder;
        const auto m = masterOf[s];
        uint32_t k;
        if (m == root)
        {
            k = static_cast<uint32_t> (groups.size());
            groups.push_back ({ s, s, s, std::numeric_limits<float>::infinity(), start, start });
            logOf[s] = 0.0;
            previous = s;
            previousLog = 0.0;
        }
        else if (m < s)
        {
            k = groupOf[m];
            // A chain's master is the slot before: its sum is at hand.
            const double sum = (m == previous ? previousLog : logOf[m]) + ratioLogOf[s];
            logOf[s] = sum;
            previous = s;
            previousLog = sum;
        }
        else
            return SplitBySlot::notInOrder;
        groupOf[s] = k;
        ++members;
        auto& g = groups[k];
        const float firstStart = g.firstStart;
        if (start < firstStart)
            g.earliestOther = firstStart;
        else if (start != firstStart && start < g.earliestOther)
            g.earliestOther = start;
        if (start < firstStart || (start == firstStart && ids[s] < ids[g.first]))
        {
            g.first = s;
            g.firstStart = start;
        }
        // A later start never takes the group's start (sumsStartBefore
        // looks at the start first).
        const auto st = g.start;
        if (start > g.startStart)
            continue;
        if (sumsStartBefore (start, keyAt[s], centsAt[s], rootMarkAt[s] != 0, startAt[st], keyAt[st], centsAt[st], rootMarkAt[st] != 0)
            || (! sumsStartBefore (startAt[st], keyAt[st], centsAt[st], rootMarkAt[st] != 0, start, keyAt[s], centsAt[s],
                                   rootMarkAt[s] != 0)
                && ids[s] < ids[st]))
        {
            g.start = s;
            g.startStart = start;
        }
    }
    for (const auto& g : groups)
        if (g.earliestOther - g.firstStart <= timelineStartTolerance)
            return SplitBySlot::declined;
    // The slaves let go of the root: a walk kept below any other note stands.
    const bool walkStands = walkedAt == shape && walkedFrom < count && walkedFrom != root;
    ++shape;
    if (walkStands)
        keepWalksAtShape();
    for (const auto& g : groups)
    {
        prevBeside[g.root] = nextBeside[g.root] = none;
        sums.masterOf[g.root] = none;
        sums.ratioLogOf[g.root] = 0.0;
    }
    firstBelow[root] = none;
    for (const auto& g : groups)
    {
        sums.logOf[g.start] = 0.0;
        for (auto u = g.start; u != g.root; u = sums.masterOf[u])
        {
            sums.logOf[sums.masterOf[u]] = sums.logOf[u] + -sums.ratioLogOf[u];
            sums.onStartPath[u] = 1;
        }
        sums.onStartPath[g.root] = 1;
        sums.startOf[g.root] = g.start;
        sums.offsetOf[g.root] = rootLogOffset (keyOf[g.root], centsOf[g.root], sums.logOf[g.root]);
    }
    // Every member written: more than pitchWrittenAt lists before it
    // takes every slot as written.
    const bool listEach = ! everyPitchUnchecked && members <= sums.ids.size() / 8 + 64;
    if (! listEach)
        everyPitchUnchecked = true;
    const uint8_t* const onStartPath = sums.onStartPath.data();
    const double* const offsetOf = sums.offsetOf.data();
    float* const hzAt = hzOf.data();
    const Group* const groupAt = groups.data();
    const bool startsAtRoots = std::all_of (groups.begin(), groups.end(), [] (const Group& g) { return g.start == g.root; });
    if (listEach || ! startsAtRoots)
    {
        for (uint32_t s = 0; s < count; ++s)
        {
            if (rootOf[s] != root || s == root)
                continue;
            const auto& g = groupAt[groupOf[s]];
            const auto top = g.root;
            rootOf[s] = top;
            // Summed from the root already, unless the group starts elsewhere.
            if (g.start != top && ! onStartPath[s])
                logOf[s] = logOf[masterOf[s]] + ratioLogOf[s];
            hzAt[s] = frequencyOfLogSum (offsetOf[top] + logOf[s], keyAt[s]);
            if (listEach)
                pitchWrittenAt (s);
        }
        return SplitBySlot::done;
    }
    // Every sum in place and nothing listed: each frequency follows from its
    // own slot's, so chunks of slots go to a few threads.
    const auto chunks = pitchChunksFor (members);
    runChunks (chunks, [&] (size_t chunk) {
        const auto [first, last] = chunkRange (count, chunks, chunk);
        for (auto s = static_cast<uint32_t> (first); s < last; ++s)
        {
            if (rootOf[s] != root || s == root)
                continue;
            const auto top = groupAt[groupOf[s]].root;
            rootOf[s] = top;
            hzAt[s] = frequencyOfLogSum (offsetOf[top] + logOf[s], keyAt[s]);
        }
    });
    return SplitBySlot::done;
}

bool KeptTreeSolve::graft (uint32_t slot, uint32_t master, double ratioLog)
{
    if (slot >= sums.ids.size() || master >= sums.ids.size() || sums.masterOf[slot] != none || sums.rootOf[slot] != slot
        || sums.rootOf[master] == slot)
        return false;
    const auto root = sums.rootOf[master];
    const float groupStart = startOf[sums.startOf[root]];
    // The notes hung below the master, walked once (hanging the root
    // changes nothing below it): each master before its slaves.
    bool after = true;
    const auto& group = collectBelow (slot, [&] (uint32_t s) {
        if (! (startOf[s] - groupStart > timelineStartTolerance))
            after = false;
    });
    if (! after)
        return false;
    const auto chunks = pitchChunksWaking (group.size());
    sums.masterOf[slot] = master;
    sums.ratioLogOf[slot] = ratioLog;
    const bool wasLabelled = labelled;
    walkAhead = &group; // the walk a kept walk above the master takes in
    hang (slot, master);
    walkAhead = nullptr;
    sumFromMasters (group, root, true);
    pitchesFromSums (group, root, chunks);
    collectedAt = shape; // the notes below it are the ones walked
    const uint64_t moved = group.size();
    // Labelled again within the master's room, when it holds them.
    if (wasLabelled && freeOf[master] <= highOf[master] && highOf[master] - freeOf[master] + 1 >= 2 * moved)
    {
        const auto room = (highOf[master] - freeOf[master] + 1) / (2 * moved);
        freeOf[master] = label (slot, freeOf[master], room - 1);
        labelled = true;
    }
    return true;
}

void KeptTreeSolve::setRatio (uint32_t slot, double ratioLog)
{
    if (sums.onStartPath[slot])
    {
        retuneGroupAbove (slot, ratioLog);
        return;
    }
    sums.ratioLogOf[slot] = ratioLog;
    // In the walk's order (each master before its slaves), kept for the
    // cascade and the rebuild that visit the same notes next.
    const auto& below = walkBelow (slot);
    const auto& bySlot = slotsBelow (slot);
    if (&bySlot == &below)
    {
        for (const auto s : below)
            resum (s);
        return;
    }
    // Many notes in a walk that jumps over the arrays (a link near the root
    // of a branching tree): the sums in the walk's order, then each pitch
    // from its sum alone, by slot, so the costlier part reads them in turn.
    for (const auto s : below)
        sums.logOf[s] = sums.logOf[sums.masterOf[s]] + sums.ratioLogOf[s];
    for (const auto s : bySlot)
        hzOf[s] = frequencyOfLogSum (sums.offsetOf[sums.rootOf[s]] + sums.logOf[s], keyOf[s]);
}

// A link on the start path: the solve sums the path up from the start, so
// the notes below the link keep their sums and the rest are summed again
// from its master, in the order the solve adds them; then every member's
// pitch, from the root's new offset.
void KeptTreeSolve::retuneGroupAbove (uint32_t slot, double ratioLog)
{
    sums.ratioLogOf[slot] = ratioLog;
    const auto root = sums.rootOf[slot];
    for (auto u = slot; u != root; u = sums.masterOf[u])
        sums.logOf[sums.masterOf[u]] = sums.logOf[u] + -sums.ratioLogOf[u];
    const double offset = rootLogOffset (keyOf[root], centsOf[root], sums.logOf[root]);
    sums.offsetOf[root] = offset;
    const auto pitch = [this, offset] (uint32_t s) {
        hzOf[s] = frequencyOfLogSum (offset + sums.logOf[s], keyOf[s]);
        pitchWrittenAt (s);
    };
    // Down from the root, leaving the link's subtree out: those above the
    // link on the path were summed just now.
    walk.assign (1, root);
    while (! walk.empty())
    {
        const auto s = walk.back();
        walk.pop_back();
        if (! sums.onStartPath[s])
            sums.logOf[s] = sums.logOf[sums.masterOf[s]] + sums.ratioLogOf[s];
        pitch (s);
        for (auto c = firstBelow[s]; c != none; c = nextBeside[c])
            if (c != slot)
                walk.push_back (c);
    }
    forEachBelow (slot, pitch);
}

bool KeptTreeSolve::startMovable (uint32_t slot, float start) const noexcept
{
    if (slot >= sums.ids.size() || sums.rootOf[slot] == none || ! std::isfinite (start))
        return false;
    const auto root = sums.rootOf[slot];
    if (sums.masterOf[slot] == none && firstBelow[slot] == none)
        return false; // a group of its own: its start is itself
    const auto first = sums.startOf[root];
    if (slot == first)
        return false;
    const float groupStart = startOf[first];
    return startOf[slot] - groupStart > timelineStartTolerance && start - groupStart > timelineStartTolerance;
}

void KeptTreeSolve::keyWritten (uint32_t slot, int32_t key) noexcept
{
    if (key == keyOf[slot])
        return;
    keyOf[slot] = key;
    pitchWrittenAt (slot);
    // The key is what a sum that gives no pitch falls back to; past float
    // range it is clamped, so only a NaN sum reads it.
    if (const double sum = sums.offsetOf[sums.rootOf[slot]] + sums.logOf[slot]; std::isnan (sum))
        hzOf[slot] = frequencyOfLogSum (sum, key);
    if (startOf[slot] == startOf[sums.startOf[sums.rootOf[slot]]])
        tied = true;
}

void KeptTreeSolve::pitchWritten (uint32_t slot, int32_t key, float cents) noexcept
{
    const auto keyWas = keyOf[slot];
    keyOf[slot] = key;
    centsOf[slot] = cents;
    const auto root = sums.rootOf[slot];
    const auto start = sums.startOf[root];
    if (startOf[slot] == startOf[start])
    {
        // The start itself keeps its place unless another member starts with it.
        bool alone = slot == start;
        for (uint32_t s = 0; alone && s < sums.ids.size(); ++s)
            if (s != start && sums.rootOf[s] == root && startOf[s] == startOf[start])
                alone = false;
        if (! alone)
            tied = true;
    }
    if (slot != root)
    {
        // The pitch its frequency asks for: checked. Its frequency follows
        // from its sum alone but where that gives none, which the key stands
        // in for: the same key, the same frequency (a deletion writes the
        // cents of every note a retune moved).
        if (key != keyWas)
            hzOf[slot] = frequencyOfLogSum (sums.offsetOf[root] + sums.logOf[slot], key);
        if (slot < checkedHz.size())
        {
            checkedHz[slot] = hzOf[slot];
            checkedKey[slot] = key;
            checkedCents[slot] = cents;
        }
        else
            pitchWrittenAt (slot);
        return;
    }
    sums.offsetOf[root] = rootLogOffset (key, cents, sums.logOf[root]);
    for (uint32_t s = 0; s < sums.ids.size(); ++s)
        if (sums.rootOf[s] == root)
        {
            hzOf[s] = frequencyOfLogSum (sums.offsetOf[root] + sums.logOf[s], keyOf[s]);
            pitchWrittenAt (s);
        }
}

bool KeptTreeSolve::rehang (uint32_t slot, uint32_t master, double ratioLog)
{
    const double before = sums.logOf[slot];
    unhang (slot);
    sums.masterOf[slot] = master;
    sums.ratioLogOf[slot] = ratioLog;
    hang (slot, master);
    // The same sum by the new path (a ratio that is the product of the two
    // it replaces, often): the notes below keep theirs.
    if (sums.logOf[master] + ratioLog == before)
        return false;
    // Else each is summed after its master as resum sums it, then its pitch
    // from its sum alone (a large subtree's on a few threads).
    const auto& group = collectBelow (slot);
    const auto chunks = pitchChunksWaking (group.size());
    sumFromMasters (group, sums.rootOf[slot], false);
    pitchesFromSums (group, sums.rootOf[slot], chunks);
    return true;
}

bool KeptTreeSolve::erase (uint32_t slot)
{
    const auto master = sums.masterOf[slot];
    if (master == none)
    {
        // Its start path goes with it: split redoes the path of each new group.
        for (auto u = sums.startOf[slot]; u != slot && u != none; u = sums.masterOf[u])
            sums.onStartPath[u] = 0;
        sums.onStartPath[slot] = 0;
        // A large group (a walk of a hundred notes tells): split in
        // passes by slot rather than walks that jump over the arrays. Both
        // give the same sums.
        if (firstBelow[slot] != none && reachesMoreThan (slot, std::min<size_t> (sums.ids.size() / 64, 128)))
            switch (splitRootBySlot (slot))
            {
                case SplitBySlot::done: break;
                case SplitBySlot::declined: clear(); return false;
                case SplitBySlot::notInOrder: break; // walked below
            }
    }
    while (firstBelow[slot] != none)
        if (! split (firstBelow[slot]))
        {
            clear();
            return false;
        }
    // The notes left keep their labels, nested as before.
    const bool wasLabelled = labelled;
    if (master != none)
        unhang (slot);
    labelled = wasLabelled;
    sums.masterOf[slot] = none;
    sums.rootOf[slot] = none;
    slotById[static_cast<size_t> (static_cast<int64_t> (sums.ids[slot]) - lowestId)] = none;
    return true;
}
} // namespace Sonvale::harmony
