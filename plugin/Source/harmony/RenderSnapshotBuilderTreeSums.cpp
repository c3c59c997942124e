#include "harmony/RenderSnapshotBuilderKept.h"
#include "harmony/PatchedFreeNoteLinks.h"
#include "harmony/KeptTreeSolve.h"

#include "harmony/HarmonicGraphSolver.h"
#include "harmony/RenderSnapshotBuilderShared.h"
#include "model/ParallelChunks.h"

#include <algorithm>
#include <bit>
#include <memory>

// The builder's kept sums of linked trees: taken from a large solve of the
// notes a link edit reached, and redone for the notes below a link whose
// ratio alone changed, that a new link hangs below a kept note or whose
// link was taken out, by the operations of a whole solve.

namespace Sonvale::harmony
{
using namespace snapshotbuilder;

namespace
{
// More changed links than this are solved again as usual.
constexpr size_t mostRetunedLinks = 64;

bool sameBits (float a, float b) noexcept { return std::bit_cast<uint32_t> (a) == std::bit_cast<uint32_t> (b); }
} // namespace

FrequencyMap RenderSnapshotBuilder::solveReached (const RenderNoteRecords& notes, const std::vector<uint32_t>& reachedAt,
                                                  const std::vector<HarmonicLink>& links, bool& sumsKept)
{
    sumsKept = false;
    if (reachedAt.size() < treeSumsFrom)
        return solveProjectedNotes (recordsAt (notes, reachedAt), links);
    // The fields the solver reads, as the projected solve gives them; one
    // call over the reached notes in their order answers as it does.
    auto held = std::make_unique<std::vector<Note>> (reachedAt.size());
    auto& members = *held;
    const size_t chunks = members.size() >= 16384 ? 4 : 1;
    runChunks (chunks, [&] (size_t chunk) {
        const auto first = members.size() * chunk / chunks, last = members.size() * (chunk + 1) / chunks;
        for (size_t i = first; i < last; ++i)
        {
            const auto& from = notes[reachedAt[i]];
            auto& into = members[i];
            into.id = from.id;
            into.midiNote = from.midiNote;
            into.startBeat = from.startBeat;
            into.centsOffset = from.centsOffset;
            into.isRoot = from.isRoot;
        }
    });
    ForestSums sums;
    auto solved = solveHarmonicGraphFrequencies (members, links, &sums);
    treeSums.keep (std::move (sums), members, 1);
    // Taking 100k notes apart costs milliseconds: done on another thread.
    releaseBeside (std::move (held));
    sumsKept = treeSums.answersAt (1);
    return solved;
}

void RenderSnapshotBuilder::keepTreeSumsOfKept()
{
    const auto& k = *kept;
    const auto& notes = k.projected->notes.records();
    const auto count = notes.size();
    if (count < treeSumsFrom || k.links.empty() || k.clipInstances != 0 || k.freeNotesNameClips || k.nodes->instanceRuns() != 0
        || ! k.currentOfOriginal.empty() || k.projected->indexes->noteIndex.size() != count || count > UINT32_MAX)
        return;
    // Only the linked groups of at least treeSumsFrom notes (chords cost
    // less to solve than to sum), found along the kept link ends: a group is
    // closed under its links, so its sums answer as a whole solve does.
    if (k.linkEnds.size() != k.links.size() || ! k.linkEndMoves.identity())
        return;
    std::vector<uint32_t> groupOf (count);
    for (uint32_t at = 0; at < count; ++at)
        groupOf[at] = at;
    const auto find = [&groupOf] (uint32_t at) {
        while (groupOf[at] != at)
            at = groupOf[at] = groupOf[groupOf[at]];
        return at;
    };
    for (const auto& [slave, master] : k.linkEnds)
        if (slave < count && master < count)
            if (const auto a = find (slave), b = find (master); a != b)
                groupOf[std::max (a, b)] = std::min (a, b);
    std::vector<uint32_t> sizeOf (count, 0);
    for (uint32_t at = 0; at < count; ++at)
        ++sizeOf[groupOf[at] = find (at)];
    std::vector<uint32_t> reached;
    for (uint32_t at = 0; at < count; ++at)
        if (sizeOf[groupOf[at]] >= treeSumsFrom)
            reached.push_back (at);
    if (reached.size() < treeSumsFrom)
        return;
    // The links among them, in their order, as a solve of those notes reads them.
    std::vector<HarmonicLink> among;
    among.reserve (k.links.size());
    for (size_t i = 0; i < k.links.size(); ++i)
        if (const auto [slave, master] = k.linkEnds[i]; slave < count && master < count && sizeOf[groupOf[slave]] >= treeSumsFrom)
            among.push_back (k.links[i]);
    bool sumsKept = false;
    const auto solved = solveReached (notes, reached, among, sumsKept);
    if (! sumsKept)
        return;
    for (const auto at : reached)
    {
        const auto id = notes[at].id;
        const auto* mine = solved.valueOf (id);
        const auto* theirs = k.frequencies.valueOf (id);
        if ((mine == nullptr) != (theirs == nullptr) || (mine != nullptr && ! sameBits (*mine, *theirs)))
        {
            treeSums.clear();
            return;
        }
    }
    treeSumsStand = true;
}

bool RenderSnapshotBuilder::retuneOnTreeSums (const std::vector<RenderNoteList::SolveReadChange>& changedNotes,
                                              const FrequencySnapshot& s, const GraphLinkStretch& stretch,
                                              std::vector<uint32_t>& retuned)
{
    const auto& k = *kept;
    const auto before = k.links.view();
    const auto after = s.links.view();
    // One link put in after the others, every other link as it was: a new leaf, when it hangs a note no link
    // names below a note the sums hold.
    const bool joins = after.size() == before.size() + 1 && stretch.prefix >= before.size() && stretch.suffix == 0;
    // One link taken out, every other link as it was: the notes below it become a group of their own.
    const bool splits = after.size() + 1 == before.size() && stretch.prefix + stretch.suffix == after.size();
    if (! treeSums.answersAt (1) || k.clipInstances != 0 || k.nodes->instanceRuns() != 0 || ! k.currentOfOriginal.empty()
        || s.noteIndex.size() != s.notes.size() || (before.size() != after.size() && ! joins && ! splits)
        || stretch.prefix + stretch.suffix > after.size() || after.size() - stretch.prefix - stretch.suffix > mostRetunedLinks)
        return false;
    uint32_t joined = KeptTreeSolve::none;
    if (joins)
    {
        // The kept ends take the new link's: they must stand for the links as they were.
        const auto& link = after[before.size()];
        const auto master = treeSums.slotOf (link.masterNoteId);
        const auto slave = treeSums.slotOf (link.slaveNoteId);
        const auto at = positionOf (s, link.slaveNoteId);
        if (! linkSolves (link) || link.slaveNoteId == link.masterNoteId || master == KeptTreeSolve::none || at == none
            || positionOf (s, link.masterNoteId) == none || k.linkEnds.size() != before.size())
            return false;
        if (slave != KeptTreeSolve::none)
        {
            // The root of a group the sums hold, hung below a note of another group.
            if (treeSums.rootAt (slave) != slave || ! treeSums.apart (slave, master)
                || ! treeSums.graft (slave, master, linkRatioLog (link)))
                return false;
            joined = slave;
        }
        else
        {
            // A note no link named: it joins the master's group alone (the
            // take found it so in the store's indexes, or a pass finds it).
            if (taken.lastLinkSlaveAlone != link.slaveNoteId)
                for (size_t i = 0; i < before.size(); ++i)
                    if (before[i].slaveNoteId == link.slaveNoteId || before[i].masterNoteId == link.slaveNoteId)
                        return false;
            // The fields a solve reads, as solveReached takes them.
            const auto& record = s.notes[at];
            Note note;
            note.id = record.id;
            note.midiNote = record.midiNote;
            note.startBeat = record.startBeat;
            note.centsOffset = record.centsOffset;
            note.isRoot = record.isRoot;
            if (record.isRoot || ! treeSums.join (note, master, linkRatioLog (link)))
                return false;
            joined = treeSums.slotOf (link.slaveNoteId);
            if (joined == KeptTreeSolve::none)
                return false;
        }
    }

    if (splits)
    {
        // The kept ends lose the link's: they must stand for the links as they were.
        const auto& link = before[stretch.prefix];
        const auto slave = treeSums.slotOf (link.slaveNoteId);
        if (! linkSolves (link) || slave == KeptTreeSolve::none || ! treeSums.hasMaster (slave)
            || treeSums.masterAt (slave) != treeSums.slotOf (link.masterNoteId) || ! treeSums.retunesBelow (slave)
            || k.linkEnds.size() != before.size())
            return false;
        // Another link hanging the note below a master: the solve reads that one
        // (the take found none in the store's indexes, or a pass looks).
        for (size_t r = 0; taken.takenOutSlaveFree != link.slaveNoteId && r < after.runCount(); ++r)
            for (const auto& other : after.run (r))
                if (other.slaveNoteId == link.slaveNoteId && linkSolves (other))
                    return false;
        if (! treeSums.split (slave))
            return false;
        joined = slave;
    }

    // Each changed link joins the notes it joined, usable before and after,
    // as the kept sums hang its slave below its master off a start path.
    std::vector<std::pair<uint32_t, double>> ratios;
    for (auto i = stretch.prefix; i + stretch.suffix < after.size() && i < before.size(); ++i)
    {
        const auto& was = before[i];
        const auto& now = after[i];
        if (was.id != now.id || was.slaveNoteId != now.slaveNoteId || was.masterNoteId != now.masterNoteId || ! linkSolves (was)
            || ! linkSolves (now))
            return false;
        if (was.slaveHarmonic == now.slaveHarmonic && was.masterHarmonic == now.masterHarmonic
            && was.octaveTranspose == now.octaveTranspose)
            continue;
        const auto slot = treeSums.slotOf (now.slaveNoteId);
        if (slot == KeptTreeSolve::none || treeSums.masterAt (slot) != treeSums.slotOf (now.masterNoteId)
            || ! treeSums.hasMaster (slot))
            return false;
        ratios.emplace_back (slot, linkRatioLog (now));
    }

    // Notes edited in place keep what the solve reads but their pitches:
    // off a group's root a key counts only where the sums run out of range,
    // and a slave's cents not at all (a deletion writes its group's solved
    // pitches so), unless either may move where the group's sums start.
    // (Changes of fields no solve reads are not listed: they change nothing here.)
    struct Pitch
    {
        uint32_t slot;
        int32_t key;
        float cents;
        bool centsAsWere;
        bool hzAsWas = false; // the note's sum answers as before the write
    };
    std::vector<Pitch> pitches;
    pitches.reserve (changedNotes.size()); // a deletion's: a whole tree's
    for (const auto& note : changedNotes)
    {
        if (! note.placeKept)
            return false;
        const bool centsAsWere = note.centsKept;
        if (note.keyKept && centsAsWere)
            continue;
        const auto slot = treeSums.slotOf (note.id);
        if (slot == KeptTreeSolve::none || treeSums.masterAt (slot) == KeptTreeSolve::none || (! centsAsWere && note.isRoot))
            return false;
        pitches.push_back ({ slot, note.midiNote, note.centsOffset, centsAsWere });
    }

    retuned.clear();
    if (joined != KeptTreeSolve::none)
    {
        const auto& below = treeSums.notesBelow (joined);
        retuned.assign (below.begin(), below.end());
    }
    // A slave's pitch moves its own answer at most (a deletion writes the
    // pitches its notes sound at: mostly none): one that stays is not
    // answered again, unless a link below retunes it.
    for (auto& p : pitches)
    {
        const float was = treeSums.frequencyAt (p.slot);
        if (p.centsAsWere)
            treeSums.keyWritten (p.slot, p.key);
        else
            treeSums.pitchWritten (p.slot, p.key, p.cents);
        p.hzAsWas = std::bit_cast<uint32_t> (was) == std::bit_cast<uint32_t> (treeSums.frequencyAt (p.slot));
    }
    // A key beside a group's start may move where its sums start.
    if (! treeSums.answersAt (1))
        return false;
    // A link on a group's start path retunes its whole group: each group
    // is listed once, however many of its links changed.
    std::vector<uint32_t> wholeGroups;
    for (const auto& [slot, ratioLog] : ratios)
    {
        if (! treeSums.retunesBelow (slot))
            if (const auto root = treeSums.rootAt (slot); std::find (wholeGroups.begin(), wholeGroups.end(), root) == wholeGroups.end())
                wholeGroups.push_back (root);
        treeSums.setRatio (slot, ratioLog);
    }
    for (const auto root : wholeGroups)
    {
        const auto& members = treeSums.slotsBelow (root);
        retuned.insert (retuned.end(), members.begin(), members.end());
    }
    // A pitch written in a group retuned whole is among its members already
    // (a cascade writes the key of every one); with many such groups a note
    // listed twice is only looked at twice.
    constexpr size_t fewGroups = 8;
    // So is one below the only link retuned off a start path (a cascade
    // below it writes every key there): each such note is listed once, by
    // slot when they are many (the answers are written in id order, mostly).
    auto retunedBelow = KeptTreeSolve::none;
    bool oneBelow = true;
    for (const auto& [slot, ratioLog] : ratios)
        if (std::find (wholeGroups.begin(), wholeGroups.end(), treeSums.rootAt (slot)) == wholeGroups.end())
        {
            oneBelow = oneBelow && (retunedBelow == KeptTreeSolve::none || retunedBelow == slot);
            retunedBelow = slot;
        }
    const auto listedBefore = [&] (const Pitch& p) {
        return ! wholeGroups.empty() && wholeGroups.size() <= fewGroups
               && std::find (wholeGroups.begin(), wholeGroups.end(), treeSums.rootAt (p.slot)) != wholeGroups.end();
    };
    if (! oneBelow || retunedBelow == KeptTreeSolve::none)
    {
        for (const auto& p : pitches)
            if (! listedBefore (p) && ! p.hzAsWas)
                retuned.push_back (p.slot);
        for (const auto& [slot, ratioLog] : ratios)
            if (std::find (wholeGroups.begin(), wholeGroups.end(), treeSums.rootAt (slot)) == wholeGroups.end())
            {
                // The walk setRatio took, when it was the last.
                const auto& below = treeSums.walkBelow (slot);
                retuned.insert (retuned.end(), below.begin(), below.end());
            }
        return true;
    }
    const auto& below = treeSums.slotsBelow (retunedBelow);
    const bool marked = pitches.size() >= fewGroups;
    if (marked)
    {
        retunedMarks.resize (std::max (retunedMarks.size(), static_cast<size_t> (treeSums.slotCount())), 0);
        for (const auto s : below)
            retunedMarks[s] = 1;
    }
    for (const auto& p : pitches)
        if (! listedBefore (p) && ! p.hzAsWas && (! marked || retunedMarks[p.slot] == 0))
            retuned.push_back (p.slot);
    if (marked)
        for (const auto s : below)
            retunedMarks[s] = 0;
    retuned.insert (retuned.end(), below.begin(), below.end());
    return true;
}
} // namespace Sonvale::harmony
