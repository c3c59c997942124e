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

// Reaching the groups from the seeds: the keys expanded, the members they
// stand for, the stored links met and the clip note instances found by
// timeline id. Every step answers false when the groups cannot be solved
// alone.
class GroupReach
{
public:
    GroupReach (NoteListView storedNotes_, const LinkStore& store_, const SolvedProject::PartSource& source_)
        : storedNotes (storedNotes_), store (store_), all (store_.links()), source (source_), index (*source_.clipNotes)
    {
        noteStoredInstances();
    }

    // Every key the seeds reach, expanded once.
    bool reachFrom (const std::vector<int32_t>& seeds)
    {
        for (const auto seed : seeds)
            if (seed >= 0)
                pending.push_back (seed);
        // A seed naming a projected note by its timeline id reaches every
        // instance with that id; one naming no note (a live or ghost note, a
        // pass no longer there) reaches nothing.
        for (const auto seed : seeds)
            if (seed < 0)
            {
                if (source.freeNote (seed) != nullptr || ! index.withSource (seed).empty())
                    return false;
                for (const auto& placed : findByTimelineId (seed))
                    pending.push_back (sourceAt (placed));
            }
        while (! pending.empty())
        {
            const auto key = pending.back();
            pending.pop_back();
            if (nodesOf.count (key) != 0)
                continue;
            if (! expand (key))
                return false;
        }
        return ! metStoredInstance;
    }

    const std::vector<ClipLoopPass>& passesOfClip (uint32_t c)
    {
        auto found = passesOf.find (c);
        if (found == passesOf.end())
            found = passesOf.emplace (c, getClipLoopPasses (*index.clips()[c].clip)).first;
        return found->second;
    }

    // A link that names a projected note by its timeline id (one end a
    // repeat's id) is carried onto the instance the whole projection finds
    // by that id: of the clip note instances with it (found through the
    // clips' first passes by id and, for a repeat's id, by the ids its hash
    // leaves in each clip's repeats), the last in timeline order. Where
    // more than one carries the id, all their sources are reached, so the
    // last is known once the members are sorted.
    const std::vector<Placed>& findByTimelineId (int32_t id)
    {
        if (const auto known = placedOf.find (id); known != placedOf.end())
            return known->second;
        metStoredInstance = metStoredInstance || meetsStoredInstance (id);
        std::vector<Placed> out;
        for (const auto& place : index.withId (id))
        {
            const auto& clip = *index.clips()[place.clip].clip;
            const auto& clipNote = clip.notes[place.note];
            const auto& passes = passesOfClip (place.clip);
            for (uint32_t p = 0; p < passes.size(); ++p)
                if (ClipLoopPassNoteRange range; passes[p].repeatIndex <= 0
                                                 && clipNoteRangeInPass (clip, passes[p], clipNote.startBeat, clipNote.lengthBeats, range))
                    out.push_back ({ place.clip, place.note, p });
        }
        if (id < 0)
            placeRepeatsWithId (id, out);
        return placedOf.emplace (id, std::move (out)).first->second;
    }

    NoteListView storedNotes;
    const LinkStore& store;
    const LinkListView all;
    const SolvedProject::PartSource& source;
    const ClipNoteSources& index;
    std::vector<Member> members;
    std::unordered_map<int32_t, KeyNodes> nodesOf;
    std::unordered_map<uint32_t, std::vector<ClipLoopPass>> passesOf;
    std::vector<size_t> positions; // of the stored links taken
    // The largest id the whole projection surely numbers its graph ids
    // above: of the timeline notes and link ends met.
    int64_t largestKnown = 0;
    int64_t largestUsed = 0;
    std::unordered_map<int32_t, std::vector<Placed>> placedOf; // nodes: stable references

private:
    // A stored note projected from a clip is one more instance of its
    // source, keyed and found by id as the whole projection keys clip
    // instances, which the index of clip notes does not know: a group that
    // meets one (a key or a timeline id that is its source or its id) is
    // left to the whole solve; one that meets none is solved without them.
    void noteStoredInstances()
    {
        if (! source.anyStoredFromClip || source.anyStoredFromClip())
            for (const auto& n : storedNotes)
                if (n.fromClipId >= 0)
                {
                    storedInstanceIds.insert (n.id);
                    storedInstanceIds.insert (n.sourceNoteId >= 0 ? n.sourceNoteId : n.id);
                }
    }
    bool meetsStoredInstance (int32_t id) const { return ! storedInstanceIds.empty() && storedInstanceIds.count (id) != 0; }

    // The instances a repeat's id names, in clip and pass order, then as
    // the ids the hash leaves (by their top two bits) and note order, as a
    // walk of every clip's passes meets them.
    void placeRepeatsWithId (int32_t id, std::vector<Placed>& out)
    {
        index.withRepeatId (id, repeatPlaces);
        const auto walkOrder = [&] (const ClipNoteSources::RepeatPlace& a) {
            const auto noteId = static_cast<uint32_t> (index.clips()[a.clip].clip->notes[a.note].id);
            return std::make_tuple (a.clip, a.repeat, noteId >> 30, a.note);
        };
        std::sort (repeatPlaces.begin(), repeatPlaces.end(), [&] (const auto& a, const auto& b) { return walkOrder (a) < walkOrder (b); });
        for (const auto& place : repeatPlaces)
        {
            const auto& clip = *index.clips()[place.clip].clip;
            const auto& passes = passesOfClip (place.clip);
            const auto p = static_cast<uint32_t> (place.repeat);
            if (p >= passes.size() || passes[p].repeatIndex != place.repeat)
                continue;
            const auto& clipNote = clip.notes[place.note];
            if (ClipLoopPassNoteRange range; clipNoteRangeInPass (clip, passes[p], clipNote.startBeat, clipNote.lengthBeats, range))
                out.push_back ({ place.clip, place.note, p });
        }
    }

    // The source of the clip note at a place (a Placed or an index Place).
    template <typename AtClipNote>
    int32_t sourceAt (const AtClipNote& at) const
    {
        return ClipNoteSources::sourceOf (index.clips()[at.clip].clip->notes[at.note]);
    }

    // A stored link with an end below zero: its ends checked and found, the
    // keys it joins reached.
    bool takeProjectedLink (size_t p)
    {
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
                    pending.push_back (sourceAt (placed));
        }
        positions.push_back (p);
        largestKnown = std::max<int64_t> ({ largestKnown, link.slaveNoteId, link.masterNoteId });
        return true;
    }
    // The links that name this timeline id and a projected note.
    bool takeProjectedLinksOf (int32_t id)
    {
        for (const auto& positionsOf : { store.linksWithSlave (id), store.linksWithMaster (id) })
            for (const auto p : positionsOf)
                if (p < all.size() && (all[p].slaveNoteId < 0 || all[p].masterNoteId < 0) && ! takeProjectedLink (p))
                    return false;
        return true;
    }

    bool expand (int32_t key)
    {
        if (key < 0 || meetsStoredInstance (key))
            return false; // a projected repeat note, a live or ghost note; an instance stored as a note
        auto& nodes = nodesOf[key];
        largestUsed = std::max<int64_t> (largestUsed, key);
        const auto* free = source.freeNote (key);
        const auto bySource = index.withSource (key);
        const auto byId = index.withId (key);
        if (free != nullptr && ! addFreeMember (key, *free, nodes))
            return false;
        // The clip notes whose first pass has this id as its timeline id
        // hold every note the id names there.
        for (const auto& place : byId)
            pending.push_back (sourceAt (place));
        for (const auto& place : bySource)
            if (! addInstancesOf (key, place, nodes))
                return false;
        return takeLinksOfKey (key);
    }

    bool addFreeMember (int32_t key, const Note& free, KeyNodes& nodes)
    {
        if (! std::isfinite (free.startBeat))
            return false;
        nodes.freeMember = static_cast<int32_t> (members.size());
        Member m;
        m.free = &free;
        m.start = free.startBeat;
        m.run = m.start;
        m.timelineId = free.id;
        m.inputClip = static_cast<uint32_t> (source.freePosition ? source.freePosition (free.id) : storedNotes.positionOf (&free));
        members.push_back (m);
        largestKnown = std::max<int64_t> (largestKnown, key);
        return true;
    }

    // The instances of the key's clip note at a place, one in each pass it sounds in.
    bool addInstancesOf (int32_t key, const ClipNoteSources::Place& place, KeyNodes& nodes)
    {
        const auto& clip = *index.clips()[place.clip].clip;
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
                pending.push_back (sourceAt (mate));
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
        return true;
    }

    // The stored links with the key at an end; a usable one reaches both ends.
    bool takeLinksOfKey (int32_t key)
    {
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
    }

    std::unordered_set<int32_t> storedInstanceIds;
    bool metStoredInstance = false;
    std::unordered_set<size_t> seenLinks;
    std::vector<int32_t> pending;
    std::vector<ClipNoteSources::RepeatPlace> repeatPlaces;
};

// The timeline's starts from the last gap wider than the tolerance below
// `low` up to `high`, read wider until that gap is seen: the position in
// `starts` of the first start after the gap, or empty when not found.
std::optional<size_t> startsFromGapBelow (float low, float high, GroupReach& reach, const StoredNoteStarts*& storedStarts,
                                          std::vector<float>& starts)
{
    for (float span = 64.0f * timelineStartTolerance;; span *= 16.0f)
    {
        const float lowest = low - span;
        if (! std::isfinite (lowest) || span > 1.0e6f)
            return std::nullopt;
        if (storedStarts == nullptr && reach.source.storedStarts)
            storedStarts = &reach.source.storedStarts();
        timelineStartsIn (lowest, high, reach.storedNotes, storedStarts, reach.index, reach.passesOf, starts);
        auto from = static_cast<size_t> (std::lower_bound (starts.begin(), starts.end(), low) - starts.begin());
        if (from == starts.size())
            return std::nullopt; // the members' own starts are not found
        while (from > 0 && ! beyondTolerance (starts[from - 1], starts[from]))
            --from;
        // Any start left out lies below `lowest`, beyond the tolerance of this one.
        if (from > 0 || beyondTolerance (lowest, starts[from]))
            return from;
    }
}

// The runs as the whole sort makes them, each member's of the stretch
// [first, last) of the order taken where its start comes in the timeline's
// starts from `from` on. False when a member's start is not met.
bool setRunsOfStretch (std::vector<Member>& members, const std::vector<uint32_t>& order, size_t first, size_t last,
                       const std::vector<float>& starts, size_t from)
{
    float anchor = starts[from];
    auto next = first;
    for (auto at = from; at < starts.size() && next < last; ++at)
    {
        if (beyondTolerance (anchor, starts[at]))
            anchor = starts[at];
        for (; next < last && members[order[next]].start == starts[at]; ++next)
            members[order[next]].run = anchor;
    }
    return next == last;
}

void sortTimelineOrder (std::vector<uint32_t>& order, const std::vector<Member>& members)
{
    std::sort (order.begin(), order.end(), [&] (uint32_t a, uint32_t b) { return members[a].before (members[b]); });
}

// Timeline order of the members: start order, then the runs of members
// within the tolerance of each other but apart. Empty when those runs
// cannot be told.
std::optional<std::vector<uint32_t>> timelineOrderOf (GroupReach& reach)
{
    auto& members = reach.members;
    std::vector<uint32_t> order (members.size());
    for (uint32_t i = 0; i < order.size(); ++i)
        order[i] = i;
    sortTimelineOrder (order, members);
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
        const auto from = startsFromGapBelow (low, high, reach, storedStarts, starts);
        if (! from || ! setRunsOfStretch (members, order, first, last, starts, *from))
            return std::nullopt;
        runsMoved = true;
        first = last;
    }
    if (runsMoved)
        sortTimelineOrder (order, members);
    return order;
}

// Graph ids above every id the groups use, rising in timeline order; free
// notes keep theirs. False when they would not fit.
bool numberGraphIds (std::vector<Member>& members, const std::vector<uint32_t>& order, int64_t firstGraphId)
{
    if (firstGraphId + static_cast<int64_t> (members.size()) >= std::numeric_limits<int32_t>::max())
        return false;
    int32_t next = static_cast<int32_t> (firstGraphId);
    for (const auto i : order)
        members[i].graphId = members[i].free != nullptr ? members[i].free->id : next++;
    return true;
}

// The members in timeline order as the timeline's notes and as the graph's
// (with their graph ids).
void addMemberNotes (GroupReach& reach, const std::vector<uint32_t>& order, std::vector<Note>& timelineNotes,
                     std::vector<Note>& graphNotes)
{
    timelineNotes.reserve (reach.members.size());
    graphNotes.reserve (reach.members.size());
    for (const auto i : order)
    {
        const auto& m = reach.members[i];
        if (m.free != nullptr)
            timelineNotes.push_back (*m.free);
        else
        {
            const auto& clip = *reach.index.clips()[m.clip].clip;
            timelineNotes.push_back (
                makeTimelineNoteFromClipLoopPassRange (clip, clip.notes[m.note], reach.passesOf.at (m.clip)[m.pass], m.range));
        }
        graphNotes.push_back (timelineNotes.back());
        graphNotes.back().id = m.graphId;
    }
}

// The members by the clip note instance they are, and the instance the
// whole projection finds by a timeline id among those with it.
class MemberPlaces
{
public:
    MemberPlaces (const GroupReach& reach, const std::vector<uint32_t>& rank_) : rank (rank_)
    {
        if (! reach.placedOf.empty())
            for (uint32_t i = 0; i < reach.members.size(); ++i)
                if (const auto& m = reach.members[i]; m.free == nullptr)
                    memberAt.emplace (std::make_tuple (m.clip, m.note, m.pass), i);
    }

    int64_t memberFor (const Placed& placed) const
    {
        const auto at = memberAt.find (std::make_tuple (placed.clip, placed.note, placed.pass));
        return at == memberAt.end() ? -1 : static_cast<int64_t> (at->second);
    }

    // The last in timeline order of the carriers (all members when more than one).
    const Placed* lastCarrier (const std::vector<Placed>& carriers) const
    {
        const Placed* last = carriers.empty() ? nullptr : &carriers.front();
        int64_t lastRank = -1;
        for (const auto& placed : carriers)
            if (const auto at = memberFor (placed); at >= 0 && static_cast<int64_t> (rank[(size_t) at]) > lastRank)
            {
                last = &placed;
                lastRank = rank[(size_t) at];
            }
        return last;
    }

private:
    const std::vector<uint32_t>& rank;
    std::map<std::tuple<uint32_t, uint32_t, uint32_t>, uint32_t> memberAt;
};

bool sameClipAt (const ClipNoteSources& index, uint32_t a, uint32_t b)
{
    const auto& ca = *index.clips()[a].clip;
    const auto& cb = *index.clips()[b].clip;
    return ca.trackId == cb.trackId && ca.id == cb.id;
}

// The copies of a link between two reached keys, as the whole carry emits
// them among the members.
template <typename Emit>
void carryBetweenKeys (const GroupReach& reach, const HarmonicLink& link, const KeyNodes& ofS, const KeyNodes& ofM, const Emit& emit)
{
    const auto& members = reach.members;
    const auto repeatOf = [&] (const Member& m) { return reach.passesOf.at (m.clip)[m.pass].repeatIndex; };
    if (ofS.freeMember >= 0 && ofM.freeMember >= 0)
        emit (link, link.slaveNoteId, link.masterNoteId);
    if (! ofS.instances.empty() && ! ofM.instances.empty())
        for (const auto a : ofS.instances)
            for (const auto b : ofM.instances)
                if (sameClipAt (reach.index, members[a].clip, members[b].clip) && repeatOf (members[a]) == repeatOf (members[b]))
                    emit (link, members[a].graphId, members[b].graphId);
    if (! ofS.instances.empty() && ofM.freeMember >= 0)
        for (const auto a : ofS.instances)
            emit (link, members[a].graphId, link.masterNoteId);
    if (ofS.freeMember >= 0 && ofM.instances.size() == 1)
        emit (link, link.slaveNoteId, members[ofM.instances.front()].graphId);
}

// The links' copies as the whole carry emits them, among the members, each
// pair of ends once.
void carryLinks (GroupReach& reach, const std::vector<uint32_t>& rank, const MemberPlaces& places, std::vector<HarmonicLink>& out)
{
    for (auto& [key, nodes] : reach.nodesOf)
        std::sort (nodes.instances.begin(), nodes.instances.end(), [&] (uint32_t a, uint32_t b) { return rank[a] < rank[b]; });
    std::unordered_set<int64_t> emitted;
    const auto emit = [&] (const HarmonicLink& link, int32_t slave, int32_t master) {
        const auto pair = static_cast<int64_t> ((static_cast<uint64_t> (static_cast<uint32_t> (slave)) << 32) | static_cast<uint32_t> (master));
        if (! emitted.insert (pair).second)
            return;
        auto copy = link;
        copy.slaveNoteId = slave;
        copy.masterNoteId = master;
        out.push_back (copy);
    };
    // A link naming projected notes, carried as the whole carry does onto
    // the instances found by its ends' timeline ids: two passes next to each
    // other of one clip join every such pair of the two sources' instances
    // (the later pass the slave), the same pass every pair in one pass;
    // else the two instances, or an instance and a free note. An end that
    // is no member carries nothing here.
    const auto find = [&] (int32_t id) -> const std::vector<Placed>& { return reach.findByTimelineId (id); };
    const auto last = [&] (const std::vector<Placed>& carriers) { return places.lastCarrier (carriers); };
    const auto memberFor = [&] (const Placed& placed) { return places.memberFor (placed); };
    const auto sameClipOf = [&] (uint32_t a, uint32_t b) { return sameClipAt (reach.index, a, b); };
    const auto passOf = [&] (uint32_t clip, uint32_t pass) { return std::max (reach.passesOf.at (clip)[pass].repeatIndex, 0); };
    const PartView<decltype (find), decltype (last), decltype (memberFor), decltype (sameClipOf), decltype (passOf), decltype (emit)>
        byTimelineIds { find, last, memberFor, sameClipOf, passOf, emit, reach.members, reach.nodesOf, reach.index, reach.source };

    std::sort (reach.positions.begin(), reach.positions.end());
    for (const auto p : reach.positions)
    {
        const auto& link = reach.all[p];
        if (link.slaveNoteId < 0 || link.masterNoteId < 0)
        {
            // Not carried by those rules: the general ones give such a link
            // nothing (no free note or source has an id below zero here).
            projectedgraph::carryByTimelineIds (byTimelineIds, link);
            continue;
        }
        const auto s = reach.nodesOf.find (link.slaveNoteId);
        const auto m = reach.nodesOf.find (link.masterNoteId);
        // An end not reached holds no member: none of its copies joins two.
        if (s != reach.nodesOf.end() && m != reach.nodesOf.end())
            carryBetweenKeys (reach, link, s->second, m->second, emit);
    }
}

// The groups the answers read, made as the whole projection makes them,
// and the graph ids of the clip instances by their timeline ids.
IdGroups groupsOfMembers (const std::vector<Member>& members, const std::vector<uint32_t>& order,
                          IdHashMap<int32_t, int32_t>& graphIdByTimelineId)
{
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
        graphIdByTimelineId[m.timelineId] = m.graphId;
        groups.add (m.source, m.graphId);
        if (m.timelineId != m.source)
            groups.add (m.timelineId, m.graphId);
    }
    return groups.build();
}

// The timeline notes by id. Projected repeat ids are answered for where
// every instance with the id is here: those a seed or a link end names.
void indexTimelineNotes (const GroupReach& reach, const MemberPlaces& places, const std::vector<Note>& timelineNotes,
                         std::unordered_map<int32_t, std::size_t>& timelineIndex)
{
    std::unordered_set<int32_t> wholeRepeatIds;
    for (const auto& [id, carriers] : reach.placedOf)
        if (id < 0 && ! carriers.empty()
            && std::all_of (carriers.begin(), carriers.end(), [&] (const Placed& placed) { return places.memberFor (placed) >= 0; }))
            wholeRepeatIds.insert (id);
    timelineIndex.reserve (reach.members.size());
    for (size_t at = 0; at < timelineNotes.size(); ++at)
        if (const auto id = timelineNotes[at].id; id >= 0 || wholeRepeatIds.count (id) != 0)
            timelineIndex.emplace (id, at);
}
} // namespace

std::optional<SolvedProject> SolvedProject::solveClipGroupsOf (const std::vector<int32_t>& seeds,
                                                               NoteListView storedNotes,
                                                               const std::vector<Track>& tracks, const LinkStore& store,
                                                               const PartSource& source)
{
    GroupReach reach (storedNotes, store, source);
    if (! reach.reachFrom (seeds))
        return std::nullopt;
    // The whole projection might number a graph node with a seed or a key
    // above every id it surely counts (a source no timeline note or link
    // names), and answer for that id with the node.
    for (const auto seed : seeds)
        reach.largestUsed = std::max<int64_t> (reach.largestUsed, seed);
    if (reach.largestUsed > reach.largestKnown)
        return std::nullopt;

    const auto order = timelineOrderOf (reach);
    if (! order)
        return std::nullopt;
    std::vector<uint32_t> rank (reach.members.size());
    for (uint32_t i = 0; i < order->size(); ++i)
        rank[(*order)[i]] = i;
    if (! numberGraphIds (reach.members, *order, std::max (reach.largestUsed, reach.largestKnown) + 1))
        return std::nullopt;

    SolvedProject part (storedNotes, tracks);
    addMemberNotes (reach, *order, part.timelineNotes, part.graph.notes);
    const MemberPlaces places (reach, rank);
    carryLinks (reach, rank, places, part.graph.links);
    part.frequencies = solveHarmonicGraphFrequencies (part.graph.notes, part.graph.links);

    part.graph.graphIdsByNoteId = groupsOfMembers (reach.members, *order, part.graph.graphIdByTimelineId);
    indexTimelineNotes (reach, places, part.timelineNotes, part.timelineIndex);
    return part;
}
} // namespace Sonvale::harmony
