#pragma once

// What the snapshot builder's partial paths share: looking notes up by id,
// and taking the answers of a partial solve into the new snapshot and the
// kept ones.

#include "harmony/RealtimeFrequencyCache.h"
#include "model/FlatIdMap.h"
#include "model/HarmonicLink.h"
#include "model/RenderNote.h"

#include <bit>
#include <cstdint>
#include <utility>
#include <vector>

namespace Sonvale::harmony::snapshotbuilder
{
inline constexpr uint32_t none = UINT32_MAX;
// The kept answers take the solved notes' frequencies from the new snapshot.
template <typename NoteKeys>
void keepReachedAnswers (FrequencyMap& kept, const std::vector<NoteKeys>& keys, const FrequencySnapshot& s,
                         const std::vector<uint32_t>& reachedAt)
{
    for (const auto at : reachedAt)
    {
        const auto id = keys[at].id;
        if (const auto it = s.frequencies.find (id); it != s.frequencies.end())
            kept.insert_or_assign (id, it->second);
    }
}

// The kept group answers follow the new snapshot's for these groups (none: dropped).
inline void keepGroupAnswers (FrequencyMap& kept, const FrequencySnapshot& s, const std::vector<int32_t>& groupKeys)
{
    for (const auto key : groupKeys)
    {
        kept.erase (key);
        if (const auto it = s.groupFrequencies.find (key); it != s.groupFrequencies.end())
            kept.insert_or_assign (key, it->second);
    }
}

// The note groups whose answers are worked out again, each once, in the
// order they were met.
class GroupsToResolve
{
public:
    void add (int32_t key)
    {
        if (seen.try_emplace (key).second)
            keys.push_back (key);
    }
    // The groups a note stands in: its source's (its own id for a free note)
    // and, for a clip note, its timeline id's.
    template <typename NoteKey>
    void addNote (const NoteKey& note)
    {
        add (note.sourceKey);
        add (note.timelineId);
    }
    std::vector<int32_t> keys;

private:
    IdHashSet<int32_t> seen;
};

// Writes the solved frequencies of the reached notes that differ (bit for
// bit) from `before` into the snapshot; only their groups' answers can
// change. onChange hears each one written.
template <typename NoteKey, typename OnChange>
void takeChangedAnswers (FrequencySnapshot& s, const FrequencyMap& before, const FrequencyMap& solved,
                         const std::vector<NoteKey>& keys, const std::vector<uint32_t>& reachedAt,
                         GroupsToResolve& groups, OnChange&& onChange)
{
    for (const auto at : reachedAt)
    {
        const auto& note = keys[at];
        const auto now = solved.find (note.id);
        if (now == solved.end())
            continue;
        const auto was = before.find (note.id);
        if (was != before.end() && std::bit_cast<uint32_t> (was->second) == std::bit_cast<uint32_t> (now->second))
            continue;
        s.frequencies.insert_or_assign (note.id, now->second);
        onChange (note.id, now->second);
        groups.addNote (note);
    }
}

inline uint32_t positionOf (const FrequencySnapshot& s, int32_t id) noexcept
{
    const auto it = s.noteIndex.find (id);
    return it != s.noteIndex.end() ? static_cast<uint32_t> (it->second) : none;
}

inline std::pair<uint32_t, uint32_t> endsOf (const FrequencySnapshot& s, const HarmonicLink& link) noexcept
{
    return { positionOf (s, link.slaveNoteId), positionOf (s, link.masterNoteId) };
}

// The records at these positions, in their order: a solve reads only these.
inline RenderNoteRecords recordsAt (const RenderNoteRecords& notes, const std::vector<uint32_t>& positions)
{
    std::vector<RenderNote> result;
    result.reserve (positions.size());
    for (const auto at : positions)
        result.push_back (notes[at]);
    return RenderNoteRecords (result);
}

// Positions of every link's ends; none while note ids repeat (the index then
// knows only one note per id).
inline std::vector<std::pair<uint32_t, uint32_t>> linkEndsOf (const FrequencySnapshot& s)
{
    std::vector<std::pair<uint32_t, uint32_t>> ends;
    if (s.noteIndex.size() != s.notes.size())
        return ends;
    ends.reserve (s.links.size());
    for (const auto& link : s.links)
        ends.push_back (endsOf (s, link));
    return ends;
}

// Same ids, ends, harmonics and octaves, in the same order.
bool sameLinks (const std::vector<HarmonicLink>& a, const std::vector<HarmonicLink>& b) noexcept;
} // namespace Sonvale::harmony::snapshotbuilder
