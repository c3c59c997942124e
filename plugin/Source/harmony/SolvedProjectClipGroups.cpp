// The solve of only the linked groups that hold some notes, when the groups
// reach clip notes: the clip notes they hold are projected in every pass
// they sound in, the stored links among them carried as the whole
// projection carries them, and the result answers as the whole-project
// solve does for every note of those groups.
//
// Why the answers are the same. Every node of the whole graph belongs to
// one key: a free note to its id, a clip instance to its source note. A
// link (s, m) only ever joins nodes of key s to nodes of key m (a link
// naming a projected note by its timeline id, nodes of the keys of the
// instances its ends find), so the keys
// reached from the seeds over usable links hold whole groups of the whole
// graph; their nodes, in timeline order, with the links' copies in the
// order and with the pair dedupe a whole carry gives, make the same walk
// (the same first member, the same rows) and the same anchor (graph ids of
// clip instances rise in timeline order above every note id, here as
// there). Timeline order among the nodes is start order, equal starts by
// id and input order. Where members start within the tolerance of each
// other but apart, the whole sort orders them by their runs (each run
// begins at a start more than the tolerance above its run's first start,
// and is ordered by id and input order): a run's first start depends only
// on the timeline's starts just before it, back to the last gap wider than
// the tolerance, and those few starts are read from the stored notes (their
// kept sorted starts, when the source has them) and the clips' passes.

#include "harmony/SolvedProject.h"

#include "model/ClipLoopPasses.h"
#include "model/ProjectedLinkEndRules.h"
#include "model/TimelineProjection.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

namespace Sonvale::harmony
{
namespace
{
struct Member
{
    const Note* free = nullptr; // else a clip instance:
    uint32_t clip = 0, note = 0, pass = 0;
    ClipLoopPassNoteRange range;
    float start = 0.0f;
    float run = 0.0f; // the first start of its run in the whole timeline's sort
    int32_t timelineId = 0;
    int32_t source = 0;
    // Input order of the projection: free notes first, in store order,
    // then the clips' notes by clip, pass and note.
    uint32_t inputClip = 0, inputPass = 0, inputNote = 0;
    int32_t graphId = 0;

    bool before (const Member& o) const noexcept
    {
        if (run != o.run)
            return run < o.run;
        if (timelineId != o.timelineId)
            return timelineId < o.timelineId;
        const auto input = [] (const Member& m) {
            return std::make_tuple (m.free != nullptr ? 0 : 1, m.inputClip, m.inputPass, m.inputNote);
        };
        return input (*this) < input (o);
    }
};

// Whether b lies more than the tolerance above a, as the timeline's sort
// tells where a run ends (b not below a).
bool beyondTolerance (float a, float b) noexcept { return ! (std::abs (b - a) <= timelineStartTolerance); }

// Every start in [from, to] of the whole timeline: the stored notes' and
// the clip notes' in each pass they sound in.
void timelineStartsIn (float from, float to, NoteListView storedNotes, const StoredNoteStarts* storedStarts,
                       const ClipNoteSources& index, std::unordered_map<uint32_t, std::vector<ClipLoopPass>>& passesOf,
                       std::vector<float>& out)
{
    if (storedStarts != nullptr)
        storedStarts->startsIn (from, to, out);
    else
    {
        out.clear();
        for (const auto& n : storedNotes)
            if (n.startBeat >= from && n.startBeat <= to)
                out.push_back (n.startBeat);
    }
    for (uint32_t c = 0; c < index.clips().size(); ++c)
    {
        const auto& clip = *index.clips()[c].clip;
        if (clip.notes.empty())
            continue;
        // Every pass places its notes from the clip's start to its end: a
        // clip wholly outside the window (by more than rounding) has no
        // start in it, and its passes are not made.
        const float clipMargin = 1.0f + 0.001f * (std::abs (clip.startBeat) + std::abs (clip.lengthBeats));
        if (clip.startBeat - clipMargin > to || clip.startBeat + clip.lengthBeats + clipMargin < from)
            continue;
        auto found = passesOf.find (c);
        if (found == passesOf.end())
            found = passesOf.emplace (c, getClipLoopPasses (clip)).first;
        for (const auto& pass : found->second)
        {
            // A pass places its notes from its timeline start on, over its
            // source window's length; a beat and a thousandth more covers rounding.
            const float margin = 1.0f + 0.001f * (std::abs (pass.timelineStartBeat) + std::abs (pass.sourceEndBeat - pass.sourceStartBeat));
            if (pass.timelineStartBeat - margin > to || pass.timelineStartBeat + (pass.sourceEndBeat - pass.sourceStartBeat) + margin < from)
                continue;
            for (const auto& clipNote : clip.notes)
            {
                ClipLoopPassNoteRange range;
                if (! clipNoteRangeInPass (clip, pass, clipNote.startBeat, clipNote.lengthBeats, range))
                    continue;
                const float start = range.startBeat - pass.sourceStartBeat + pass.timelineStartBeat;
                if (start >= from && start <= to)
                    out.push_back (start);
            }
        }
    }
    std::sort (out.begin(), out.end());
}

// What a key stands for: its free note (a member) and its clip instances
// (members, in timeline order once sorted).
struct KeyNodes
{
    int32_t freeMember = -1;
    std::vector<uint32_t> instances;
};

// A clip note instance found by its timeline id: clip, note and pass.
struct Placed
{
    uint32_t clip = 0, note = 0, pass = 0;
};

// The view the shared rules for links naming projected notes read (see
// model/ProjectedLinkEndRules.h), over the members of a solve of some
// groups: an end found but not a member, or a free note not a member,
// carries nothing.
constexpr int32_t absentEnd = std::numeric_limits<int32_t>::min();
struct FoundEnd
{
    const Placed* placed = nullptr;
    int64_t member = -1;
};
template <typename Find, typename Last, typename MemberFor, typename SameClipOf, typename PassOf, typename Emit>
struct PartView
{
    const Find& find_;
    const Last& last_;
    const MemberFor& memberFor_;
    const SameClipOf& sameClipOf_;
    const PassOf& passOf_;
    const Emit& emit_;
    const std::vector<Member>& members_;
    const std::unordered_map<int32_t, KeyNodes>& nodesOf_;
    const ClipNoteSources& index_;
    const SolvedProject::PartSource& source_;

    FoundEnd find (int32_t timelineId) const
    {
        const auto* placed = last_ (find_ (timelineId));
        return { placed, placed != nullptr ? memberFor_ (*placed) : -1 };
    }
    static bool found (const FoundEnd& f) noexcept { return f.placed != nullptr; }
    bool isFree (int32_t id) const { return source_.freeNote (id) != nullptr; }
    int32_t freeEnd (int32_t id) const
    {
        const auto at = nodesOf_.find (id);
        return at != nodesOf_.end() && at->second.freeMember >= 0 ? id : absentEnd;
    }
    int32_t idOf (const FoundEnd& f) const { return f.member >= 0 ? members_[(size_t) f.member].graphId : absentEnd; }
    int32_t idOf (uint32_t member) const { return members_[member].graphId; }
    static uint32_t clipOf (const FoundEnd& f) noexcept { return f.placed->clip; }
    uint32_t clipOf (uint32_t member) const { return members_[member].clip; }
    template <typename A, typename B>
    bool sameClip (const A& a, const B& b) const
    {
        return sameClipOf_ (clipOf (a), clipOf (b));
    }
    int32_t passOf (const FoundEnd& f) const { return passOf_ (f.placed->clip, f.placed->pass); }
    int32_t passOf (uint32_t member) const { return passOf_ (members_[member].clip, members_[member].pass); }
    const std::vector<uint32_t>* instancesOf (const FoundEnd& f) const
    {
        const auto at = nodesOf_.find (ClipNoteSources::sourceOf (index_.clips()[f.placed->clip].clip->notes[f.placed->note]));
        return at != nodesOf_.end() && ! at->second.instances.empty() ? &at->second.instances : nullptr;
    }
    bool hasInstances (const FoundEnd& f) const { return instancesOf (f) != nullptr; }
    template <typename F>
    void forEachPair (const FoundEnd& a, const FoundEnd& b, F&& f) const
    {
        for (const auto x : *instancesOf (a))
            for (const auto y : *instancesOf (b))
                f (x, y);
    }
    void emit (const HarmonicLink& link, int32_t slave, int32_t master) const
    {
        if (slave != absentEnd && master != absentEnd)
            emit_ (link, slave, master);
    }
};
} // namespace

std::optional<SolvedProject> SolvedProject::solveClipGroupsOf (const std::vector<int32_t>& seeds,
                                                               NoteListView storedNotes,
                                                               const std::vector<Track>& tracks, const LinkStore& store,
                                                               const PartSource& source)
{
    const auto& index = *source.clipNotes;
    // A stored note projected from a clip is one more instance of its
    // source, keyed and found by id as the whole projection keys clip
    // instances, which the index of clip notes does not know: a group that
    // meets one (a key or a timeline id that is its source or its id) is
    // left to the whole solve; one that meets none is solved without them.
    std::unordered_set<int32_t> storedInstanceIds;
    if (! source.anyStoredFromClip || source.anyStoredFromClip())
        for (const auto& n : storedNotes)
            if (n.fromClipId >= 0)
            {
                storedInstanceIds.insert (n.id);
                storedInstanceIds.insert (n.sourceNoteId >= 0 ? n.sourceNoteId : n.id);
            }
    const auto meetsStoredInstance = [&] (int32_t id) { return ! storedInstanceIds.empty() && storedInstanceIds.count (id) != 0; };
    bool metStoredInstance = false;

    const auto& all = store.links();
    std::vector<Member> members;
    std::unordered_map<int32_t, KeyNodes> nodesOf;
    std::unordered_map<uint32_t, std::vector<ClipLoopPass>> passesOf;
    std::unordered_set<size_t> seenLinks;
    std::vector<size_t> positions;
    std::vector<int32_t> pending;
    for (const auto seed : seeds)
        if (seed >= 0)
            pending.push_back (seed);
    // The largest id the whole projection surely numbers its graph ids
    // above: of the timeline notes and link ends met.
    int64_t largestKnown = 0;
    int64_t largestUsed = 0;

    const auto passesOfClip = [&] (uint32_t c) -> const std::vector<ClipLoopPass>& {
        auto found = passesOf.find (c);
        if (found == passesOf.end())
            found = passesOf.emplace (c, getClipLoopPasses (*index.clips()[c].clip)).first;
        return found->second;
    };

    // A link that names a projected note by its timeline id (one end a
    // repeat's id) is carried onto the instance the whole projection finds
    // by that id: of the clip note instances with it (found through the
    // clips' first passes by id and, for a repeat's id, by the ids its hash
    // leaves in each clip's repeats), the last in timeline order. Where
    // more than one carries the id, all their sources are reached, so the
    // last is known once the members are sorted.
    std::unordered_map<int32_t, std::vector<Placed>> placedOf; // nodes: stable references
    std::vector<ClipNoteSources::RepeatPlace> repeatPlaces;
    const auto findByTimelineId = [&] (int32_t id) -> const std::vector<Placed>& {
        if (const auto known = placedOf.find (id); known != placedOf.end())
            return known->second;
        metStoredInstance = metStoredInstance || meetsStoredInstance (id);
        std::vector<Placed> out;
        const auto take = [&] (uint32_t c, uint32_t n, uint32_t p) { out.push_back ({ c, n, p }); };
        for (const auto& place : index.withId (id))
        {
            const auto& clip = *index.clips()[place.clip].clip;
            const auto& clipNote = clip.notes[place.note];
            const auto& passes = passesOfClip (place.clip);
            for (uint32_t p = 0; p < passes.size(); ++p)
                if (ClipLoopPassNoteRange range; passes[p].repeatIndex <= 0
                                                 && clipNoteRangeInPass (clip, passes[p], clipNote.startBeat, clipNote.lengthBeats, range))
                    take (place.clip, place.note, p);
        }
        if (id < 0)
        {
            // In clip and pass order, then as the ids the hash leaves
            // (by their top two bits) and note order, as a walk of every
            // clip's passes meets them.
            index.withRepeatId (id, repeatPlaces);
            const auto walkOrder = [&] (const ClipNoteSources::RepeatPlace& a) {
                const auto noteId = static_cast<uint32_t> (index.clips()[a.clip].clip->notes[a.note].id);
                return std::make_tuple (a.clip, a.repeat, noteId >> 30, a.note);
            };
            std::sort (repeatPlaces.begin(), repeatPlaces.end(),
                       [&] (const auto& a, const auto& b) { return walkOrder (a) < walkOrder (b); });
            for (const auto& place : repeatPlaces)
            {
                const auto& clip = *index.clips()[place.clip].clip;
                const auto& passes = passesOfClip (place.clip);
                const auto p = static_cast<uint32_t> (place.repeat);
                if (p >= passes.size() || passes[p].repeatIndex != place.repeat)
                    continue;
                const auto& clipNote = clip.notes[place.note];
                if (ClipLoopPassNoteRange range; clipNoteRangeInPass (clip, passes[p], clipNote.startBeat, clipNote.lengthBeats, range))
                    take (place.clip, place.note, p);
            }
        }
        return placedOf.emplace (id, std::move (out)).first->second;
    };
    const auto sourceOfPlaced = [&] (const Placed& placed) {
        return ClipNoteSources::sourceOf (index.clips()[placed.clip].clip->notes[placed.note]);
    };
    // A stored link with an end below zero: its ends checked and found, the
    // keys it joins reached. False when the group cannot be solved alone.
    const auto takeProjectedLink = [&] (size_t p) -> bool {
        if (! seenLinks.insert (p).second)
            return true;
        const auto& link = all[p];
        const bool usable = link.slaveHarmonic > 0 && link.masterHarmonic > 0;
        for (const auto end : { link.slaveNoteId, link.masterNoteId })
        {
            const auto* free = source.freeNote (end);
            if (end < 0 && (free != nullptr || ! index.withSource (end).empty()))
                return false; // a stored note with a projected id, or a source the projection keys by
            // An end the projection finds an instance by is that instance,
            // even where a free note has the id too.
            const auto& carriers = findByTimelineId (end);
            if (carriers.empty())
            {
                if (free != nullptr && usable)
                    pending.push_back (end);
            }
            else if (usable || carriers.size() > 1)
                for (const auto& placed : carriers)
                    pending.push_back (sourceOfPlaced (placed));
        }
        positions.push_back (p);
        largestKnown = std::max<int64_t> ({ largestKnown, link.slaveNoteId, link.masterNoteId });
        return true;
    };
    // The links that name this timeline id and a projected note.
    const auto takeProjectedLinksOf = [&] (int32_t id) -> bool {
        for (const auto& positionsOf : { store.linksWithSlave (id), store.linksWithMaster (id) })
            for (const auto p : positionsOf)
                if (p < all.size() && (all[p].slaveNoteId < 0 || all[p].masterNoteId < 0) && ! takeProjectedLink (p))
                    return false;
        return true;
    };

    // Each key once: false when the group cannot be solved alone.
    const auto expand = [&] (int32_t key) -> bool {
        if (key < 0 || meetsStoredInstance (key))
            return false; // a projected repeat note, a live or ghost note; an instance stored as a note
        auto& nodes = nodesOf[key];
        largestUsed = std::max<int64_t> (largestUsed, key);
        const auto* free = source.freeNote (key);
        const auto bySource = index.withSource (key);
        const auto byId = index.withId (key);
        if (free != nullptr)
        {
            if (! std::isfinite (free->startBeat))
                return false;
            nodes.freeMember = static_cast<int32_t> (members.size());
            Member m;
            m.free = free;
            m.start = free->startBeat;
            m.run = m.start;
            m.timelineId = free->id;
            m.inputClip = static_cast<uint32_t> (source.freePosition ? source.freePosition (free->id) : storedNotes.positionOf (free));
            members.push_back (m);
            largestKnown = std::max<int64_t> (largestKnown, key);
        }
        // The clip notes whose first pass has this id as its timeline id
        // hold every note the id names there.
        for (const auto& place : byId)
            pending.push_back (ClipNoteSources::sourceOf (index.clips()[place.clip].clip->notes[place.note]));
        for (const auto& place : bySource)
        {
            const auto& at = index.clips()[place.clip];
            const auto& clip = *at.clip;
            const auto& clipNote = clip.notes[place.note];
            if (clipNote.id < 0)
                return false;
            if (clipNote.id != key)
            {
                // Its first pass is listed under its own id, beside the
                // free note with that id, if any.
                if (source.freeNote (clipNote.id) != nullptr)
                    pending.push_back (clipNote.id);
                for (const auto& mate : index.withId (clipNote.id))
                    pending.push_back (ClipNoteSources::sourceOf (index.clips()[mate.clip].clip->notes[mate.note]));
            }
            const auto& passes = passesOfClip (place.clip);
            for (uint32_t p = 0; p < passes.size(); ++p)
            {
                const auto& pass = passes[p];
                ClipLoopPassNoteRange range;
                if (! clipNoteRangeInPass (clip, pass, clipNote.startBeat, clipNote.lengthBeats, range))
                    continue;
                Member m;
                m.clip = place.clip;
                m.note = place.note;
                m.pass = p;
                m.range = range;
                m.start = range.startBeat - pass.sourceStartBeat + pass.timelineStartBeat;
                m.run = m.start;
                m.timelineId = projectedClipNoteId (clip.id, clipNote.id, pass.repeatIndex);
                m.source = key;
                m.inputClip = place.clip;
                m.inputPass = p;
                m.inputNote = place.note;
                if (! std::isfinite (m.start) || meetsStoredInstance (m.timelineId) || ! takeProjectedLinksOf (m.timelineId))
                    return false;
                largestKnown = std::max<int64_t> (largestKnown, m.timelineId);
                nodes.instances.push_back (static_cast<uint32_t> (members.size()));
                members.push_back (m);
            }
        }
        for (const auto& positionsOf : { store.linksWithSlave (key), store.linksWithMaster (key) })
            for (const auto p : positionsOf)
            {
                if (p >= all.size())
                    continue;
                const auto& link = all[p];
                if (link.slaveNoteId < 0 || link.masterNoteId < 0)
                {
                    if (! takeProjectedLink (p))
                        return false;
                    continue;
                }
                if (! seenLinks.insert (p).second)
                    continue;
                positions.push_back (p);
                largestKnown = std::max<int64_t> ({ largestKnown, link.slaveNoteId, link.masterNoteId });
                if (link.slaveHarmonic > 0 && link.masterHarmonic > 0)
                {
                    pending.push_back (link.slaveNoteId);
                    pending.push_back (link.masterNoteId);
                }
            }
        return true;
    };

    // A seed naming a projected note by its timeline id reaches every
    // instance with that id; one naming no note (a live or ghost note, a
    // pass no longer there) reaches nothing.
    for (const auto seed : seeds)
        if (seed < 0)
        {
            if (source.freeNote (seed) != nullptr || ! index.withSource (seed).empty())
                return std::nullopt;
            for (const auto& placed : findByTimelineId (seed))
                pending.push_back (sourceOfPlaced (placed));
        }
    while (! pending.empty())
    {
        const auto key = pending.back();
        pending.pop_back();
        if (nodesOf.count (key) != 0)
            continue;
        if (! expand (key))
            return std::nullopt;
    }
    if (metStoredInstance)
        return std::nullopt;
    // The whole projection might number a graph node with a seed or a key
    // above every id it surely counts (a source no timeline note or link
    // names), and answer for that id with the node.
    for (const auto seed : seeds)
        largestUsed = std::max<int64_t> (largestUsed, seed);
    if (largestUsed > largestKnown)
        return std::nullopt;

    // Timeline order: start order, then the runs of members within the
    // tolerance of each other but apart.
    std::vector<uint32_t> order (members.size());
    for (uint32_t i = 0; i < order.size(); ++i)
        order[i] = i;
    const auto sortOrder = [&] {
        std::sort (order.begin(), order.end(), [&] (uint32_t a, uint32_t b) { return members[a].before (members[b]); });
    };
    sortOrder();
    bool runsMoved = false;
    std::vector<float> starts;
    const StoredNoteStarts* storedStarts = nullptr;
    for (size_t first = 0; first < order.size();)
    {
        // A stretch of members each within the tolerance of the one before:
        // members of different stretches are in different runs.
        auto last = first + 1;
        while (last < order.size() && ! beyondTolerance (members[order[last - 1]].start, members[order[last]].start))
            ++last;
        const float low = members[order[first]].start, high = members[order[last - 1]].start;
        if (low == high)
        {
            first = last;
            continue;
        }
        // The timeline's starts from the last gap wider than the tolerance
        // before the stretch up to its end; wider until that gap is seen.
        size_t from = 0;
        for (float reach = 64.0f * timelineStartTolerance;; reach *= 16.0f)
        {
            const float lowest = low - reach;
            if (! std::isfinite (lowest) || reach > 1.0e6f)
                return std::nullopt;
            if (storedStarts == nullptr && source.storedStarts)
                storedStarts = &source.storedStarts();
            timelineStartsIn (lowest, high, storedNotes, storedStarts, index, passesOf, starts);
            from = static_cast<size_t> (std::lower_bound (starts.begin(), starts.end(), low) - starts.begin());
            if (from == starts.size())
                return std::nullopt; // the members' own starts are not found
            while (from > 0 && ! beyondTolerance (starts[from - 1], starts[from]))
                --from;
            // Any start left out lies below `lowest`, beyond the tolerance of this one.
            if (from > 0 || beyondTolerance (lowest, starts[from]))
                break;
        }
        // The runs as the whole sort makes them, each member's taken where its start comes.
        float anchor = starts[from];
        auto next = first;
        for (auto at = from; at < starts.size() && next < last; ++at)
        {
            if (beyondTolerance (anchor, starts[at]))
                anchor = starts[at];
            for (; next < last && members[order[next]].start == starts[at]; ++next)
                members[order[next]].run = anchor;
        }
        if (next != last)
            return std::nullopt;
        runsMoved = true;
        first = last;
    }
    if (runsMoved)
        sortOrder();
    std::vector<uint32_t> rank (members.size());
    for (uint32_t i = 0; i < order.size(); ++i)
        rank[order[i]] = i;

    // Graph ids above every id the groups use, rising in timeline order.
    const int64_t firstGraphId = std::max (largestUsed, largestKnown) + 1;
    if (firstGraphId + static_cast<int64_t> (members.size()) >= std::numeric_limits<int32_t>::max())
        return std::nullopt;
    {
        int32_t next = static_cast<int32_t> (firstGraphId);
        for (const auto i : order)
            members[i].graphId = members[i].free != nullptr ? members[i].free->id : next++;
    }

    SolvedProject part (storedNotes, tracks);
    part.timelineNotes.reserve (members.size());
    part.graph.notes.reserve (members.size());
    for (const auto i : order)
    {
        const auto& m = members[i];
        if (m.free != nullptr)
            part.timelineNotes.push_back (*m.free);
        else
        {
            const auto& clip = *index.clips()[m.clip].clip;
            part.timelineNotes.push_back (
                makeTimelineNoteFromClipLoopPassRange (clip, clip.notes[m.note], passesOf.at (m.clip)[m.pass], m.range));
        }
        part.graph.notes.push_back (part.timelineNotes.back());
        part.graph.notes.back().id = m.graphId;
    }

    // The links' copies as the whole carry emits them, among the members.
    for (auto& [key, nodes] : nodesOf)
        std::sort (nodes.instances.begin(), nodes.instances.end(), [&] (uint32_t a, uint32_t b) { return rank[a] < rank[b]; });
    const auto sameClip = [&] (const Member& a, const Member& b) {
        const auto& ca = *index.clips()[a.clip].clip;
        const auto& cb = *index.clips()[b.clip].clip;
        return ca.trackId == cb.trackId && ca.id == cb.id;
    };
    const auto repeatOf = [&] (const Member& m) { return passesOf.at (m.clip)[m.pass].repeatIndex; };
    std::unordered_set<int64_t> emitted;
    const auto emit = [&] (const HarmonicLink& link, int32_t slave, int32_t master) {
        const auto pair = static_cast<int64_t> ((static_cast<uint64_t> (static_cast<uint32_t> (slave)) << 32) | static_cast<uint32_t> (master));
        if (! emitted.insert (pair).second)
            return;
        auto copy = link;
        copy.slaveNoteId = slave;
        copy.masterNoteId = master;
        part.graph.links.push_back (copy);
    };
    // A link naming projected notes, carried as the whole carry does onto
    // the instances found by its ends' timeline ids: two passes next to each
    // other of one clip join every such pair of the two sources' instances
    // (the later pass the slave), the same pass every pair in one pass;
    // else the two instances, or an instance and a free note.
    std::map<std::tuple<uint32_t, uint32_t, uint32_t>, uint32_t> memberAt;
    if (! placedOf.empty())
        for (uint32_t i = 0; i < members.size(); ++i)
            if (members[i].free == nullptr)
                memberAt.emplace (std::make_tuple (members[i].clip, members[i].note, members[i].pass), i);
    const auto sameClipOf = [&] (uint32_t a, uint32_t b) {
        const auto& ca = *index.clips()[a].clip;
        const auto& cb = *index.clips()[b].clip;
        return ca.trackId == cb.trackId && ca.id == cb.id;
    };
    const auto passOf = [&] (uint32_t clip, uint32_t pass) { return std::max (passesOf.at (clip)[pass].repeatIndex, 0); };
    const auto memberFor = [&] (const Placed& placed) -> int64_t {
        const auto at = memberAt.find (std::make_tuple (placed.clip, placed.note, placed.pass));
        return at == memberAt.end() ? -1 : static_cast<int64_t> (at->second);
    };
    // The instance the whole projection finds by a timeline id: the last
    // in timeline order of those with it (all members when more than one).
    const auto lastCarrier = [&] (const std::vector<Placed>& carriers) -> const Placed* {
        const Placed* last = carriers.empty() ? nullptr : &carriers.front();
        int64_t lastRank = -1;
        for (const auto& placed : carriers)
            if (const auto at = memberFor (placed); at >= 0 && static_cast<int64_t> (rank[(size_t) at]) > lastRank)
            {
                last = &placed;
                lastRank = rank[(size_t) at];
            }
        return last;
    };
    // The whole carry's rules for links naming projected notes, on the
    // members: an end that is no member carries nothing here.
    const PartView<decltype (findByTimelineId), decltype (lastCarrier), decltype (memberFor), decltype (sameClipOf),
                   decltype (passOf), decltype (emit)>
        byTimelineIds { findByTimelineId, lastCarrier, memberFor, sameClipOf, passOf, emit, members, nodesOf, index, source };

    std::sort (positions.begin(), positions.end());
    for (const auto p : positions)
    {
        const auto& link = all[p];
        if (link.slaveNoteId < 0 || link.masterNoteId < 0)
        {
            // Not carried by those rules: the general ones give such a link
            // nothing (no free note or source has an id below zero here).
            projectedgraph::carryByTimelineIds (byTimelineIds, link);
            continue;
        }
        const auto s = nodesOf.find (link.slaveNoteId);
        const auto m = nodesOf.find (link.masterNoteId);
        // An end not reached holds no member: none of its copies joins two.
        if (s == nodesOf.end() || m == nodesOf.end())
            continue;
        const auto& ofS = s->second;
        const auto& ofM = m->second;
        if (ofS.freeMember >= 0 && ofM.freeMember >= 0)
            emit (link, link.slaveNoteId, link.masterNoteId);
        if (! ofS.instances.empty() && ! ofM.instances.empty())
            for (const auto a : ofS.instances)
                for (const auto b : ofM.instances)
                    if (sameClip (members[a], members[b]) && repeatOf (members[a]) == repeatOf (members[b]))
                        emit (link, members[a].graphId, members[b].graphId);
        if (! ofS.instances.empty() && ofM.freeMember >= 0)
            for (const auto a : ofS.instances)
                emit (link, members[a].graphId, link.masterNoteId);
        if (ofS.freeMember >= 0 && ofM.instances.size() == 1)
            emit (link, link.slaveNoteId, members[ofM.instances.front()].graphId);
    }
    part.frequencies = solveHarmonicGraphFrequencies (part.graph.notes, part.graph.links);

    // The maps the answers read, made as the whole projection makes them.
    IdGroups::Builder groups;
    for (const auto i : order)
    {
        const auto& m = members[i];
        if (m.free != nullptr)
        {
            groups.reset (m.free->id);
            groups.add (m.free->id, m.free->id);
            continue;
        }
        part.graph.graphIdByTimelineId[m.timelineId] = m.graphId;
        groups.add (m.source, m.graphId);
        if (m.timelineId != m.source)
            groups.add (m.timelineId, m.graphId);
    }
    part.graph.graphIdsByNoteId = groups.build();
    // Projected repeat ids are answered for where every instance with the
    // id is here: those a seed or a link end names.
    std::unordered_set<int32_t> wholeRepeatIds;
    for (const auto& [id, carriers] : placedOf)
        if (id < 0 && ! carriers.empty()
            && std::all_of (carriers.begin(), carriers.end(), [&] (const Placed& placed) { return memberFor (placed) >= 0; }))
            wholeRepeatIds.insert (id);
    part.timelineIndex.reserve (members.size());
    for (size_t at = 0; at < part.timelineNotes.size(); ++at)
        if (const auto id = part.timelineNotes[at].id; id >= 0 || wholeRepeatIds.count (id) != 0)
            part.timelineIndex.emplace (id, at);
    return part;
}
} // namespace Sonvale::harmony
