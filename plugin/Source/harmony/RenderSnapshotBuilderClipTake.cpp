#include "harmony/RenderSnapshotBuilderKept.h"

#include "harmony/FullSnapshotBuild.h"
#include "harmony/HarmonicGraphSolver.h"
#include "harmony/ReachAlongLinks.h"
#include "harmony/RenderSnapshotBuilderShared.h"
#include "model/ParallelChunks.h"
#include "model/TimelineProjection.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>
#include <type_traits>
#include <utility>

// The first step of a clip edit: which clip instances leave and which arrive,
// taken only when the kept order can hold them (buildClipChanges builds the
// snapshot from what this takes).

namespace Sonvale::harmony
{
using namespace snapshotbuilder;

namespace
{
// Changes of the merged order at most this many kept notes apart are one window.
constexpr uint32_t clipWindowJoinGap = 32;
} // namespace

namespace
{
// Templated on the builder's private state types (given where it calls
// them), so its steps stay in this file and out of its header.
template <typename Kept, typename Taken, typename Spare>
struct ClipTakeSteps
{
    // A changed clip's passes then and now, where they differ and it keeps
    // notes (with a clip of its kept loop event mode to read the kept ones).
    struct PassesThenAndNow
    {
        std::vector<ClipLoopPass> was, now;
        Clip shape;
    };

    // The changed clips, today's and the kept ones, and which notes they
    // share at both ends.
    struct Changed
    {
        const Kept& k;
        const std::vector<const Clip*>& clips;
        const TimelineInputs::ClipChanges& changes;
        const std::vector<TimelineInputs::SharedClipNotes>& shared;
        std::vector<std::optional<PassesThenAndNow>> passesOf;
        uint32_t flatEnd;

        TimelineInputs::SharedClipNotes sharedOf (uint32_t c) const
        {
            return shared.empty() ? TimelineInputs::SharedClipNotes {} : shared[c - changes.begin];
        }
        bool perPass (uint32_t c) const { return passesOf.empty() ? false : passesOf[c - changes.begin].has_value(); }
        uint32_t flatEndOf (uint32_t c) const { return c + 1 < k.clipBase.size() ? k.clipBase[c + 1] : flatEnd; }
        // The kept notes of changed clip c that may leave (all but those
        // shared, when the passes are as kept).
        std::pair<uint32_t, uint32_t> leavingNotes (uint32_t c) const
        {
            const auto s = sharedOf (c);
            if (s.passesAsKept)
                return { k.clipBase[c] + s.front, flatEndOf (c) - s.back };
            return { k.clipBase[c], flatEndOf (c) };
        }
        // Whether today's note n of changed clip c lands in pass p as its kept
        // timeline note did (same place, same range, same pass).
        bool landsAsKept (uint32_t c, uint32_t n, uint32_t p) const
        {
            const auto s = sharedOf (c);
            const auto& clip = *clips[c];
            if (! (n < s.front || n + s.back >= clip.notes.size()))
                return false;
            if (s.passesAsKept)
                return true;
            const auto& passes = passesOf[c - changes.begin];
            if (! passes || p >= passes->was.size() || p >= passes->now.size())
                return false;
            const auto& was = passes->was[p];
            const auto& now = passes->now[p];
            const auto& note = clip.notes[n];
            ClipLoopPassNoteRange a, b;
            if (was.repeatIndex != now.repeatIndex || ! clipNoteRangeInPass (passes->shape, was, note.startBeat, note.lengthBeats, a)
                || ! clipNoteRangeInPass (clip, now, note.startBeat, note.lengthBeats, b))
                return false;
            // As makeTimelineNoteFromClipLoopPassRange places them.
            const float startWas = a.startBeat - was.sourceStartBeat + was.timelineStartBeat;
            const float startNow = b.startBeat - now.sourceStartBeat + now.timelineStartBeat;
            const auto same = [] (float x, float y) { return std::bit_cast<uint32_t> (x) == std::bit_cast<uint32_t> (y); };
            return same (a.startBeat, b.startBeat) && same (a.endBeat, b.endBeat) && same (startWas, startNow);
        }
    };

    // Clips changed one for one keep the notes they share at both ends with
    // the kept ones (the same clip, every field of the note the same): with
    // the clip's passes as kept, every timeline note of those is the kept
    // one; with other passes, each that lands in its pass as it did. Only
    // the rest leave and come.
    static std::vector<std::optional<PassesThenAndNow>> shareClipNotes (Taken& taken, const Kept& k,
                                                                        const TimelineInputs::ClipChanges& changes,
                                                                        const std::vector<const Clip*>& clips)
    {
        auto& shared = taken.sharedClipNotes;
        if (changes.removedEnd == changes.addedEnd)
        {
            shared.reserve (changes.removedEnd - changes.begin);
            for (auto c = changes.begin; c < changes.removedEnd; ++c)
                shared.push_back (k.inputs.sharedClipNotes (c, *clips[c]));
        }
        std::vector<std::optional<PassesThenAndNow>> passesOf (shared.size());
        for (size_t i = 0; i < shared.size(); ++i)
            if (! shared[i].passesAsKept && shared[i].front + shared[i].back > 0)
            {
                const auto c = changes.begin + static_cast<uint32_t> (i);
                auto& p = passesOf[i].emplace();
                p.was = k.inputs.keptClipLoopPasses (c);
                p.now = getClipLoopPasses (*clips[c]);
                p.shape.loopEventMode = k.inputs.keptLoopEventMode (c);
            }
        return passesOf;
    }

    // Whether an id is a free note's: the free notes are the kept ones (each
    // the record at its place, under its own id, the ids distinct), so the
    // kept index answers, with no set of them made. A clip note's passes
    // share their source: the last answer is kept.
    struct FreeNoteIds
    {
        const Kept& k;
        const NoteIndexes& indexes;
        uint32_t count;
        bool none;
        int32_t lastAsked = 0;
        bool lastAnswer = false, asked = false;

        bool operator() (int32_t id)
        {
            if (none)
                return false;
            if (! asked || id != lastAsked)
            {
                const auto it = indexes.noteIndex.find (id);
                lastAnswer = it != indexes.noteIndex.end() && it->second < count
                             && k.origins[it->second].clip == TimelineOrigin::freeOrigin;
                lastAsked = id;
                asked = true;
            }
            return lastAnswer;
        }
    };

    // Departures: every instance of the kept clips that does not stay (no
    // more than `most`); arrivedIdsWanted gets room for the arrivals' ids.
    static bool takeDepartures (Taken& taken, const Changed& ch, uint32_t count, size_t most,
                                IdHashSet<int32_t>& departedTimelineIds, size_t& arrivedIdsWanted)
    {
        const auto& k = ch.k;
        {
            size_t leaving = 0;
            for (auto c = ch.changes.begin; c < ch.changes.removedEnd; ++c)
            {
                const auto [flatFirst, flatLast] = ch.leavingNotes (c);
                leaving += k.instanceStart[flatLast] - k.instanceStart[flatFirst];
            }
            leaving = std::min<size_t> (leaving, most + 1);
            taken.departed.reserve (leaving);
            departedTimelineIds.reserve (leaving);
            arrivedIdsWanted = leaving + 64;
        }
        for (auto c = ch.changes.begin; c < ch.changes.removedEnd; ++c)
        {
            const auto [flatFirst, flatLast] = ch.leavingNotes (c);
            const bool perPass = ch.perPass (c);
            const auto oldNotes = ch.flatEndOf (c) - k.clipBase[c];
            for (auto flat = flatFirst; flat < flatLast; ++flat)
            {
                const auto o = flat - k.clipBase[c];
                const auto s = ch.sharedOf (c);
                const bool mayStay = perPass && (o < s.front || o + s.back >= oldNotes);
                // Today's index of a shared note (the clip is today's c, one for one).
                const auto n = ! mayStay || o < s.front ? o : static_cast<uint32_t> (o + ch.clips[c]->notes.size() - oldNotes);
                for (auto i = k.instanceStart[flat]; i < k.instanceStart[flat + 1]; ++i)
                {
                    const auto at = k.instancePlaces.positionOf (c, k.instances[i]);
                    const auto pass = k.instances[i].second;
                    if (at >= count || k.origins[at].clip != c)
                        return false;
                    if (mayStay && ch.landsAsKept (c, n, pass))
                        continue;
                    taken.departed.push_back (at);
                    departedTimelineIds.try_emplace (k.keys[at].timelineId);
                }
            }
            if (taken.departed.size() > most)
                return false;
        }
        return true;
    }

    // Room for the arrivals: every note in every pass, as a loop count that
    // adds passes makes them (no more than the path takes), in the spare
    // storage when that is larger.
    static void reserveArrivals (Taken& taken, Spare& spare, const Changed& ch, size_t most, size_t& arrivedIdsWanted)
    {
        size_t arriving = 0;
        for (auto c = ch.changes.begin; c < ch.changes.addedEnd; ++c)
        {
            const auto s = ch.sharedOf (c);
            const auto notes = s.passesAsKept ? ch.clips[c]->notes.size() - s.front - s.back : ch.clips[c]->notes.size();
            arriving += notes * static_cast<size_t> (std::clamp (ch.clips[c]->loopCount, 1, 1 << 16));
        }
        arriving = std::min (arriving, 2 * most + 1);
        if (taken.arrivals.capacity() < spare.arrivals.capacity())
            std::swap (taken.arrivals, spare.arrivals);
        taken.arrivals.clear();
        taken.arrivals.reserve (arriving);
        arrivedIdsWanted = std::max (arrivedIdsWanted, arriving);
    }

    // Arrivals: every instance of the new clips that is not a kept one, as
    // the projection makes them. Each keeps the timeline ids distinct and
    // names no free note as its source, so the state stays one moves can
    // be merged on.
    static bool takeArrivals (Taken& taken, const Changed& ch, size_t most, size_t arrivedIdsWanted,
                              const IdHashSet<int32_t>& departedTimelineIds, FreeNoteIds& isFreeNoteId)
    {
        const auto& noteGroups = ch.k.projected->indexes->noteGroups;
        IdHashSet<int32_t> arrivedIds;
        arrivedIds.reserve (arrivedIdsWanted);
        for (auto c = ch.changes.begin; c < ch.changes.addedEnd; ++c)
        {
            const auto& clip = *ch.clips[c];
            if (clip.id < 0)
                return false;
            const auto passes = getClipLoopPasses (clip);
            const auto s = ch.sharedOf (c);
            const auto noteCount = static_cast<uint32_t> (clip.notes.size());
            const bool perPass = ch.perPass (c);
            for (uint32_t n = s.passesAsKept ? s.front : 0; n < (s.passesAsKept ? noteCount - s.back : noteCount); ++n)
            {
                const bool mayStay = perPass && (n < s.front || n + s.back >= noteCount);
                for (uint32_t pass = 0; pass < passes.size(); ++pass)
                {
                    ClipLoopPassNoteRange range;
                    if (! clipNoteRangeInPass (clip, passes[pass], clip.notes[n].startBeat, clip.notes[n].lengthBeats, range))
                        continue;
                    if (mayStay && ch.landsAsKept (c, n, pass))
                        continue;
                    // Made in the vector, not copied in (a whole note is large); a refusal drops the take anyway.
                    auto& arrival = taken.arrivals.emplace_back();
                    arrival.note = makeTimelineNoteFromClipLoopPassRange (clip, clip.notes[n], passes[pass], range);
                    const auto& note = arrival.note;
                    const auto id = note.id;
                    const auto source = note.sourceNoteId < 0 ? id : note.sourceNoteId;
                    arrival.timelineId = id;
                    arrival.sourceKey = source;
                    arrival.origin = { c, n, pass };
                    // A departed id is free again: the kept groups are looked at only for the others.
                    if (! std::isfinite (note.startBeat) || ! arrivedIds.try_emplace (id).second || isFreeNoteId (source)
                        || (departedTimelineIds.count (id) == 0 && noteGroups.count (id) != 0))
                        return false;
                }
            }
            if (taken.departed.size() + taken.arrivals.size() > 2 * most)
                return false;
        }
        return true;
    }

    // The largest timeline id once the departures go (gone: their positions,
    // ascending) and the arrivals come. The kept list of the largest timeline
    // ids, less the departed ones: a departure that held the largest one
    // leaves the next largest in it. Else (not known, or all listed gone) it
    // is made in one pass.
    static int64_t largestTimelineIdNow (Taken& taken, const Kept& k, const std::vector<uint32_t>& gone)
    {
        const bool largestKnown = k.largestOf.lock() == k.projected;
        bool heldLargest = ! largestKnown;
        for (size_t i = 0; ! heldLargest && i < gone.size(); ++i)
            heldLargest = k.keys[gone[i]].timelineId == k.largestTimelineId;
        if (k.topTimelineIdsOf.lock() == k.projected)
        {
            std::vector<int32_t> departedIds;
            departedIds.reserve (gone.size());
            for (const auto at : gone)
                departedIds.push_back (k.keys[at].timelineId);
            taken.topTimelineIdsLeft = k.topTimelineIds.without (std::move (departedIds));
            taken.topTimelineIdsLeftKnown = taken.topTimelineIdsLeft.tellsLargest();
        }
        if (heldLargest && ! taken.topTimelineIdsLeftKnown)
        {
            taken.topTimelineIdsLeft = TopTimelineIds::ofKeys (k.keys, gone);
            taken.topTimelineIdsLeftKnown = true;
        }
        if (! heldLargest)
            return largestTimelineIdOf (k.keys, gone, taken.arrivals, &k.largestTimelineId);
        int64_t largestNow = taken.topTimelineIdsLeft.largestOrZero();
        for (const auto& arrival : taken.arrivals)
            largestNow = std::max<int64_t> (largestNow, arrival.timelineId);
        return largestNow;
    }
};
} // namespace

// Every instance of the changed clips leaves and every instance of their new
// state arrives; the free notes and the other clips stay. The kept order
// takes the arrivals in, as the projection sorts them. Clip notes get their
// graph ids by rank among clip notes from the first graph id, so a kept clip
// note's id moves by the clip notes that came or went before it: as long as
// the kept clip notes keep their order among themselves (checked), the
// renames keep every id comparison the solver makes, and only the arrivals,
// the notes that changed place among the others and the linked groups of the
// links that changed are solved again.
bool RenderSnapshotBuilder::takeClipChanges (NoteListView freeNotes, const std::vector<Track>& tracks)
{
    using Steps = ClipTakeSteps<Kept, Taken, Spare>;
    const auto& k = *kept;
    const auto& records = k.projected->notes.records();
    const auto& indexes = *k.projected->indexes;
    const auto count = static_cast<uint32_t> (records.size());
    if (! k.movable || indexes.noteIndex.size() != count || k.keys.size() != count || k.origins.size() != count
        || k.clipBase.size() != k.inputs.clipCount() || k.instanceStart.empty())
        return false;
    // A free note that names a clip would be given a graph id as a clip note.
    // When no kept one does, none does now: changedClips finds every free
    // note the kept one, field for field.
    if (k.freeNotesNameClips)
        for (const auto& note : freeNotes)
            if (note.fromClipId >= 0)
                return false;
    // The store's hint, when it is of the kept notes' reading, names the
    // free notes that may differ: only those are compared.
    const auto changes = k.inputs.changedClips (freeNotes, tracks, records, hintOfTake);
    if (! changes)
        return false;
    Steps::FreeNoteIds isFreeNoteId { k, indexes, count, freeNotes.empty() };
    const auto clips = TimelineInputs::projectedClips (tracks);
    // Too many notes at once (a paste of clips, an undo of many): a full build.
    const size_t most = std::max<size_t> (4096, count / 8);
    auto passesOf = Steps::shareClipNotes (taken, k, *changes, clips);
    const Steps::Changed changed { k, clips, *changes, taken.sharedClipNotes, std::move (passesOf),
                                           static_cast<uint32_t> (k.instanceStart.size() - 1) };
    size_t arrivedIdsWanted = 0;
    IdHashSet<int32_t> departedTimelineIds;
    if (! Steps::takeDepartures (taken, changed, count, most, departedTimelineIds, arrivedIdsWanted))
        return false;
    Steps::reserveArrivals (taken, spare, changed, most, arrivedIdsWanted);
    if (! Steps::takeArrivals (taken, changed, most, arrivedIdsWanted, departedTimelineIds, isFreeNoteId))
        return false;

    auto gone = taken.departed; // ascending, each once
    std::sort (gone.begin(), gone.end());
    if (std::adjacent_find (gone.begin(), gone.end()) != gone.end())
        return false;
    const auto largestNow = Steps::largestTimelineIdNow (taken, k, gone);
    // The largest id the links name, when the take knew it, is not found again.
    const auto [largest, first] = taken.largestLinkedNowKnown ? firstGraphIdAbove (largestNow, taken.largestLinkedNow)
                                                              : firstGraphIdAbove (largestNow, taken.links);
    const auto clipNotes = static_cast<int64_t> (k.clipInstances) - static_cast<int64_t> (taken.departed.size())
                           + static_cast<int64_t> (taken.arrivals.size());
    if (static_cast<int64_t> (first) + clipNotes >= INT32_MAX)
        return false;

    // A clip's instances lie among the other tracks' notes at their starts:
    // the changes a few notes apart make one window, not one each.
    auto windows = mergedOrderWindows (k.starts, k.keys, gone, taken.arrivals, timelineStartTolerance, clipWindowJoinGap);
    if (sizeOfWindows (windows, count) != count - taken.departed.size() + taken.arrivals.size())
        return false;
    if (! clipNotesKeepTheirOrder (windows, count, k.origins))
        return false;
    taken.windows = std::move (windows);
    taken.clipChanges = *changes;
    taken.clipCopiesNow = TimelineInputs::copyClips (clips, changes->begin, changes->addedEnd);
    taken.largestNoteId = largest;
    taken.firstGraphId = first;
    return true;
}
} // namespace Sonvale::harmony
