#include "harmony/SolvedProject.h"

#include "model/TimelineProjection.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace Sonvale::harmony
{
namespace
{
// Instances of one clip note that differ by more than this give no answer.
constexpr float instanceAgreementHz = 0.0001f;
} // namespace

SolvedProject::SolvedProject (NoteListView storedNotes, const std::vector<Track>& tracks,
                              const std::vector<HarmonicLink>& links)
    : timelineNotes (buildTimelineNotesWithClips (storedNotes, tracks)),
      graph (buildProjectedHarmonicGraph (timelineNotes, links)),
      frequencies (solveHarmonicGraphFrequencies (graph.notes, graph.links)),
      stored (storedNotes),
      trackList (tracks)
{
    timelineIndex.reserve (timelineNotes.size());
    for (std::size_t i = 0; i < timelineNotes.size(); ++i)
        timelineIndex.emplace (timelineNotes[i].id, i); // the first note with an id wins
}

SolvedProject::SolvedProject (NoteListView storedNotes, const std::vector<Track>& tracks)
    : partial (true), stored (storedNotes), trackList (tracks)
{
}

std::optional<SolvedProject> SolvedProject::solveGroupsOf (const std::vector<int32_t>& seeds,
                                                           NoteListView storedNotes,
                                                           const std::vector<Track>& tracks, const LinkStore& store,
                                                           const PartSource& source)
{
    // Groups of free notes alone are solved here; the rest, and whatever
    // this declines, is left to the solve that projects the clips it reaches.
    if (auto part = solveFreeGroupsOf (seeds, storedNotes, tracks, store, source))
        return part;
    if (source.clipNotes == nullptr)
        return std::nullopt;
    return solveClipGroupsOf (seeds, storedNotes, tracks, store, source);
}

std::optional<SolvedProject> SolvedProject::solveFreeGroupsOf (const std::vector<int32_t>& seeds,
                                                               NoteListView storedNotes,
                                                               const std::vector<Track>& tracks, const LinkStore& store,
                                                               const PartSource& source)
{
    const auto& all = store.links();
    // The projected graph keeps only the first link of each (slave, master)
    // pair, whether or not the solver can use it.
    const auto firstOfPair = [&] (size_t position) {
        const auto& link = all[position];
        for (const auto p : store.linksWithSlave (link.slaveNoteId))
            if (p < all.size() && all[p].masterNoteId == link.masterNoteId)
                return p == position;
        return false;
    };

    std::vector<const Note*> members;
    std::vector<size_t> linkPositions;
    std::unordered_set<int32_t> seen;
    std::unordered_set<size_t> seenLinks;
    std::vector<int32_t> stack;
    bool danglingLinks = false;

    // One group at a time, so each can be checked for a known first member.
    for (const auto seed : seeds)
    {
        if (seen.count (seed) != 0)
            continue;
        const auto* seedNote = source.freeNote (seed);
        if (seedNote == nullptr || source.namesOtherNote (seed))
            return std::nullopt;
        const auto groupBegin = members.size();
        seen.insert (seed);
        stack.assign (1, seed);
        while (! stack.empty())
        {
            const auto id = stack.back();
            stack.pop_back();
            const auto* note = source.freeNote (id);
            if (! std::isfinite (note->startBeat))
                return std::nullopt;
            members.push_back (note);
            for (const auto& positions : { store.linksWithSlave (id), store.linksWithMaster (id) })
                for (const auto p : positions)
                {
                    if (p >= all.size() || ! seenLinks.insert (p).second)
                        continue;
                    const auto& link = all[p];
                    const auto other = link.slaveNoteId == id ? link.masterNoteId : link.slaveNoteId;
                    const auto* otherNote = source.freeNote (other);
                    if (otherNote == nullptr || source.namesOtherNote (other))
                    {
                        if (source.namesOtherNote (other))
                            return std::nullopt; // the group reaches into the clips
                        danglingLinks = true;
                        continue; // names no note: carries nothing
                    }
                    if (! firstOfPair (p))
                        continue;
                    linkPositions.push_back (p);
                    if (link.slaveHarmonic <= 0 || link.masterHarmonic <= 0)
                        continue; // kept for the solver, which ignores it
                    if (seen.insert (other).second)
                        stack.push_back (other);
                }
        }

        // The whole-project walk starts each group at its first member in
        // timeline order; that member is known only when no other member
        // starts within the tolerance after it.
        const auto first = *std::min_element (members.begin() + static_cast<std::ptrdiff_t> (groupBegin), members.end(),
                                               [] (const Note* a, const Note* b) {
                                                   return a->startBeat != b->startBeat ? a->startBeat < b->startBeat
                                                                                       : a->id < b->id;
                                               });
        for (auto m = members.begin() + static_cast<std::ptrdiff_t> (groupBegin); m != members.end(); ++m)
            if ((*m)->startBeat != first->startBeat && (*m)->startBeat - first->startBeat <= timelineStartTolerance)
                return std::nullopt;
    }

    SolvedProject part (storedNotes, tracks);
    std::sort (members.begin(), members.end(), [] (const Note* a, const Note* b) {
        return a->startBeat != b->startBeat ? a->startBeat < b->startBeat : a->id < b->id;
    });
    part.graph.notes.reserve (members.size());
    for (const auto* m : members)
        part.graph.notes.push_back (*m);
    std::sort (linkPositions.begin(), linkPositions.end());
    part.graph.links.reserve (linkPositions.size());
    for (const auto p : linkPositions)
        part.graph.links.push_back (all[p]);
    // A link to no note carries no pitch but joins groups for a walk along
    // the links (a cascade, a loop check): the sums would not tell of it.
    part.frequencies = solveHarmonicGraphFrequencies (part.graph.notes, part.graph.links, danglingLinks ? nullptr : source.keepSums);
    // The answers read the graph's id tables alone: its notes move to the timeline.
    part.timelineNotes = std::move (part.graph.notes);
    part.timelineIndex.reserve (part.timelineNotes.size());
    for (std::size_t i = 0; i < part.timelineNotes.size(); ++i)
        part.timelineIndex.emplace (part.timelineNotes[i].id, i);
    return part;
}

bool SolvedProject::covers (int noteId) const { return ! partial || timelineIndex.count (noteId) != 0; }

std::optional<float> SolvedProject::solvedFrequencyOf (int noteId) const
{
    return resolveProjectedFrequencyForRequestedNoteId (graph, frequencies, noteId, instanceAgreementHz);
}

float SolvedProject::frequencyOf (int noteId) const
{
    if (const auto hz = solvedFrequencyOf (noteId))
        return *hz;
    for (const auto& n : stored)
        if (n.id == noteId)
            return twelveTetFrequency (n.midiNote);
    for (const auto& t : trackList)
        for (const auto& c : t.clips)
            if (c.kind == Clip::kindMidi)
                for (const auto& cn : c.notes)
                    if (cn.id == noteId)
                        return twelveTetFrequency (cn.midiNote);
    return 440.0f;
}

const Note* SolvedProject::timelineNote (int noteId) const
{
    const auto it = timelineIndex.find (noteId);
    return it == timelineIndex.end() ? nullptr : &timelineNotes[it->second];
}
} // namespace Sonvale::harmony
