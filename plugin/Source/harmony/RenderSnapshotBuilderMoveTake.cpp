#include "harmony/RenderSnapshotBuilderKept.h"

#include "harmony/FullSnapshotBuild.h"
#include "harmony/HarmonicGraphSolver.h"
#include "harmony/RenamedGroupCarry.h"
#include "harmony/RenderSnapshotBuilderShared.h"
#include "model/ParallelChunks.h"
#include "model/TimelineProjection.h"
#include "model/ToleranceSort.h"
#include <algorithm>
#include <bit>
#include <cmath>
#include <numeric>
#include <optional>
#include <utility>

// The take of moved notes (free notes, clip notes, clips): where each kept
// note goes and the note groups it touches.

namespace Sonvale::harmony
{
using namespace snapshotbuilder;

namespace
{
// Templated on the builder's private state types (given where it calls
// them), so its steps stay in this file and out of its header.
template <typename Kept, typename Taken>
struct MoveTakeSteps
{
    // The moved notes' kept positions leave and their new timeline notes
    // come: free notes one for one; of a clip, with its own settings as kept,
    // only the notes between those it shares with the kept copy at both ends
    // (the others keep their timeline notes, renamed and placed as any
    // other), else every note's instances.
    static bool takeLeavingAndComing (Taken& taken, const Kept& k, NoteListView freeNotes, const std::vector<Track>& tracks,
                                      const TimelineInputs::Moves& moves)
    {
        auto& departed = taken.departed;
        auto& arrivals = taken.arrivals;
        for (const auto i : moves.freeNotes)
        {
            departed.push_back (k.inputs.freePosition (i));
            arrivals.push_back ({ freeNotes[i], freeNotes[i].id, freeNotes[i].id, { TimelineOrigin::freeOrigin, i, 0 } });
        }
        const auto clips = TimelineInputs::projectedClips (tracks);
        std::vector<uint32_t> passesBefore, passesNow;
        for (const auto c : moves.clips)
        {
            const auto& clip = *clips[c];
            const auto passes = getClipLoopPasses (clip);
            uint32_t firstChanged = 0, changedEnd = static_cast<uint32_t> (clip.notes.size());
            if (const auto shared = k.inputs.sharedClipNotes (c, clip);
                shared.passesAsKept && shared.front + shared.back < clip.notes.size())
            {
                firstChanged = shared.front;
                changedEnd = static_cast<uint32_t> (clip.notes.size()) - shared.back;
            }
            for (uint32_t n = firstChanged; n < changedEnd; ++n)
            {
                const auto flat = k.clipBase[c] + n;
                passesBefore.clear();
                passesNow.clear();
                for (auto i = k.instanceStart[flat]; i < k.instanceStart[flat + 1]; ++i)
                {
                    departed.push_back (k.instancePlaces.positionOf (c, k.instances[i]));
                    passesBefore.push_back (k.instances[i].second);
                }
                for (uint32_t pass = 0; pass < passes.size(); ++pass)
                {
                    ClipLoopPassNoteRange range;
                    if (! clipNoteRangeInPass (clip, passes[pass], clip.notes[n].startBeat, clip.notes[n].lengthBeats, range))
                        continue;
                    auto note = makeTimelineNoteFromClipLoopPassRange (clip, clip.notes[n], passes[pass], range);
                    const auto id = note.id;
                    const auto source = note.sourceNoteId < 0 ? id : note.sourceNoteId;
                    passesNow.push_back (pass);
                    arrivals.push_back ({ std::move (note), id, source, { c, n, pass } });
                }
                std::sort (passesBefore.begin(), passesBefore.end());
                if (passesBefore != passesNow) // a pass gained or lost the note
                    return false;
            }
            taken.movedClips.emplace_back (c, clip);
        }
        return true;
    }

    // Where each kept note went, and the graph ids in the new order. Before
    // the first window and after the last, every note keeps its place and
    // its rank among clip notes (the same notes come before it), so its id.
    struct Placing
    {
        Taken& taken;
        const Kept& k;
        const IdHashMap<int32_t, uint32_t>& departedAt;
        uint32_t count;
        uint32_t firstBegin;
        int64_t rank = 0; // clip notes before firstBegin: the last one's rank and one
        uint32_t at = 0;
        bool known = true;

        // Kept position (or arrival, from count on) `from` placed at `at`.
        void place (uint32_t from)
        {
            uint32_t before = from;
            bool clipNote = false;
            if (from >= count)
            {
                const auto it = departedAt.find (taken.arrivals[from - count].timelineId);
                if (it == departedAt.end())
                {
                    known = false;
                    return;
                }
                before = it->second;
                clipNote = taken.arrivals[from - count].origin.clip != TimelineOrigin::freeOrigin;
            }
            else
                clipNote = k.origins[from].clip != TimelineOrigin::freeOrigin;
            taken.placedWithin[before - firstBegin] = at;
            const auto oldId = k.keys[before].id;
            const auto newId = clipNote ? static_cast<int32_t> (k.graphBase + rank++) : oldId;
            if (from >= count || from != at || newId != oldId)
                taken.places.push_back ({ at, from, oldId, newId });
            ++at;
        }
        // A kept stretch between windows that keeps its places, with its first
        // clip note's rank where it was, keeps every id: clip notes' ids run on
        // by one in kept order, so the last one's tells the rank after it.
        bool keepStretch (uint32_t begin, uint32_t end)
        {
            auto first = begin;
            while (first < end && k.origins[first].clip == TimelineOrigin::freeOrigin)
                ++first;
            if (first < end && static_cast<int64_t> (k.keys[first].id) - k.graphBase != rank)
                return false;
            auto last = end;
            while (last > first && k.origins[last - 1].clip == TimelineOrigin::freeOrigin)
                --last;
            if (first < end)
                rank = static_cast<int64_t> (k.keys[last - 1].id) - k.graphBase + 1;
            auto& placedWithin = taken.placedWithin;
            std::iota (placedWithin.begin() + (begin - firstBegin), placedWithin.begin() + (end - firstBegin), begin);
            at = end;
            return true;
        }
    };

    static bool placeInNewOrder (Taken& taken, const Kept& k, const std::vector<OrderWindow>& windows,
                                 const IdHashMap<int32_t, uint32_t>& departedAt, uint32_t count)
    {
        const auto firstBegin = windows.front().begin;
        const auto lastEnd = windows.back().end;
        taken.placedWithin.assign (lastEnd - firstBegin, none); // kept positions from firstBegin on
        taken.placedFrom = firstBegin;
        Placing placing { taken, k, departedAt, count, firstBegin };
        // (with no clip notes there is none to look back for)
        for (auto at = k.clipInstances > 0 ? firstBegin : 0; at-- > 0;)
            if (k.origins[at].clip != TimelineOrigin::freeOrigin)
            {
                placing.rank = static_cast<int64_t> (k.keys[at].id) - k.graphBase + 1;
                break;
            }
        placing.at = firstBegin;
        uint32_t from = firstBegin;
        for (const auto& w : windows)
        {
            if (placing.at == from && from < w.begin && placing.keepStretch (from, w.begin))
                from = w.begin;
            for (; from < w.begin; ++from)
                placing.place (from);
            for (const auto entry : w.entries)
                placing.place (entry);
            from = w.end;
        }
        if (! placing.known)
            return false;
        for (auto& place : taken.places)
            if (place.from >= count)
                taken.arrivals[place.from - count].note.id = place.newId;
        return true;
    }

    // A note group's place among the kept groups. Groups were made in
    // timeline order, so the next note's mostly lies just after the last one
    // found: tried there before the key index, whose tables lie all over a
    // large project's memory.
    struct GroupPlaces
    {
        const IdGroups& groups;
        uint32_t lastPlace = UINT32_MAX - 4;

        std::optional<uint32_t> of (int32_t key)
        {
            for (uint32_t step = 1; step <= 3; ++step)
                if (groups.holdsAtPlace (lastPlace + step, key))
                    return lastPlace += step;
            const auto* at = groups.keyIndex().find (key);
            if (at == nullptr)
                return std::nullopt;
            return lastPlace = *at;
        }
    };

    // Every note group a placed note is in keeps its members' order: its
    // ids in the new order.
    static bool takeRenamedGroups (Taken& taken, const Kept& k, const IdHashMap<int32_t, uint32_t>& departedAt, uint32_t count)
    {
        const auto& records = k.projected->notes.records();
        const auto& indexes = *k.projected->indexes;
        const auto& places = taken.places;
        const auto& arrivals = taken.arrivals;
        const auto firstBegin = taken.placedFrom;
        const auto lastEnd = static_cast<uint32_t> (firstBegin + taken.placedWithin.size());
        const auto placedAt = [&] (uint32_t before) {
            return before >= firstBegin && before < lastEnd ? taken.placedWithin[before - firstBegin] : before;
        };
        // The ids now at the positions from firstBegin on (every other position keeps its id).
        std::vector<int32_t> idWithin (lastEnd - firstBegin);
        for (auto at = firstBegin; at < lastEnd; ++at)
            idWithin[at - firstBegin] = records.idAt (at);
        for (const auto& place : places)
            idWithin[place.at - firstBegin] = place.newId;
        auto& groupIds = taken.groupIds;
        taken.groupStart.assign (1, 0);
        std::vector<uint32_t> befores (places.size()); // each place's kept position
        for (size_t i = 0; i < places.size(); ++i)
        {
            const auto& place = places[i];
            befores[i] = place.from < count ? place.from : departedAt.find (arrivals[place.from - count].timelineId)->second;
        }
        IdHashSet<int32_t> seen;
        seen.reserve (2 * places.size());
        GroupPlaces groupPlaces { indexes.noteGroups };
        for (size_t i = 0; i < places.size(); ++i)
        {
            const auto& place = places[i];
            const auto before = befores[i];
            for (const auto key : { k.keys[before].sourceKey, k.keys[before].timelineId })
            {
                if (! seen.try_emplace (key).second)
                    continue;
                const auto at = groupPlaces.of (key);
                if (! at)
                    continue;
                const auto ids = indexes.noteGroups.idsAtPlace (*at);
                if (ids.size() == 1 && ids[0] == place.oldId)
                    groupIds.push_back (place.newId); // this note's own group
                else
                {
                    uint32_t last = 0;
                    for (size_t i = 0; i < ids.size(); ++i)
                    {
                        const auto it = indexes.noteIndex.find (ids[i]);
                        if (it == indexes.noteIndex.end())
                            return false;
                        const auto now = placedAt (it->second);
                        if (now == none || (i > 0 && now <= last))
                            return false;
                        last = now;
                        groupIds.push_back (now >= firstBegin && now < lastEnd ? idWithin[now - firstBegin] : ids[i]);
                    }
                }
                taken.groupPlaces.push_back (*at);
                taken.groupStart.push_back (static_cast<uint32_t> (groupIds.size()));
            }
        }
        return true;
    }
};
} // namespace

// Moved notes: every timeline note stays (the same free notes and clip-note
// instances), so the new order is the kept one with the moved notes taken
// out and sorted back in; a clip note's graph id follows its rank among
// clip notes. A note group keeps its members, so it is the same while its
// members keep their order (checked); then the kept nodes still carry the
// links, under renamed ids.
bool RenderSnapshotBuilder::takeMoves (NoteListView freeNotes, const std::vector<Track>& tracks,
                                       const TimelineInputs::Moves& moves)
{
    using Steps = MoveTakeSteps<Kept, Taken>;
    const auto& k = *kept;
    // With the store's hint calling every link the kept one, none is compared.
    if (! k.movable || (! taken.linksAsKept && ! sameLinks (taken.links, k.storedLinks)))
        return false;
    const auto& records = k.projected->notes.records();
    const auto& indexes = *k.projected->indexes;
    if (moves.empty() || indexes.noteIndex.size() != records.size())
        return false;
    if (! Steps::takeLeavingAndComing (taken, k, freeNotes, tracks, moves))
        return false;
    const auto& departed = taken.departed;
    const auto& arrivals = taken.arrivals;

    // The new order, as the projection sorts it: the windows where it differs.
    const auto count = static_cast<uint32_t> (records.size());
    auto gone = departed; // ascending
    std::sort (gone.begin(), gone.end());
    if (std::adjacent_find (gone.begin(), gone.end()) != gone.end() || (! gone.empty() && gone.back() >= count))
        return false;
    IdHashMap<int32_t, uint32_t> departedAt;
    departedAt.reserve (departed.size());
    for (const auto at : departed)
        departedAt.try_emplace (k.keys[at].timelineId, at);
    if (arrivals.size() != departed.size())
        return false;
    for (const auto& arrival : arrivals)
        if (! std::isfinite (arrival.note.startBeat))
            return false;
    const auto windows = mergedOrderWindows (k.starts, k.keys, gone, arrivals, timelineStartTolerance);
    if (sizeOfWindows (windows, count) != count || windows.empty())
        return false;
    return Steps::placeInNewOrder (taken, k, windows, departedAt, count)
           && Steps::takeRenamedGroups (taken, k, departedAt, count);
}

// The timeline order after taking out the kept notes marked gone and putting
// the arrivals in, as the projection sorts it: kept positions (< count) and
// arrivals (count + index).
std::vector<uint32_t> RenderSnapshotBuilder::mergedOrder (const std::vector<uint8_t>& gone) const
{
    return mergedOrderWhole (kept->starts, kept->keys, gone, taken.arrivals, timelineStartTolerance);
}
} // namespace Sonvale::harmony
