#pragma once

// Finding a record again by who it stands for after a snapshot swap, and
// moving what follows it (sounding voices, pending events) to its new id.
//
// Threads: reads a snapshot's indexes only (no allocation, no lock), so the
// audio thread may use it.

#include "model/IdGroups.h"
#include "model/NoteIndex.h"
#include "model/RenderNote.h"
#include "model/RenderNoteIdentity.h"

#include <atomic>
#include <cstdint>

namespace Sonvale
{
// The record standing for `who` in a snapshot: a free note by its id, a clip
// note among its source note's instances (the snapshot's note groups); null
// when it is gone. Costs the source note's instances, not the project.
inline RenderNoteFound findByIdentity (RenderNoteView notes, const NoteIndexMap& index, const IdGroups& groups,
                                       const RenderNoteIdentity& who) noexcept
{
    const auto recordOf = [&] (int32_t id) -> RenderNoteFound {
        const auto it = index.find (id);
        if (it == index.end() || it->second >= notes.size())
            return nullptr;
        return RenderNoteFound (notes[it->second]);
    };
    if (! who.movable())
    {
        auto r = recordOf (who.note);
        return r && RenderNoteIdentity::of (*r) == who ? r : nullptr;
    }
    const auto group = groups.find (who.note);
    if (group == groups.end())
        return nullptr;
    for (const auto id : group->second)
        if (auto r = recordOf (id); r && RenderNoteIdentity::of (*r) == who)
            return r;
    return nullptr;
}
} // namespace Sonvale

namespace Sonvale
{
// After a snapshot swap: every live entry (noteId, identity) whose note has
// another id now takes it, move (entry, toId) renaming what sounds under it.
// Each moves through a parked id first, so entries trading ids never land on
// one another; an entry whose note is gone stays parked and ends as a deleted
// note does. Parked ids (from INT32_MIN up, far below a ghost note's) are
// never given twice in a row of 2^30, so a parked tail still decaying is
// never taken along by a later move.
inline constexpr int32_t parkedIdsEnd = INT32_MIN + (int32_t { 1 } << 30);
inline bool isParkedId (int32_t id) noexcept { return id < parkedIdsEnd; }
inline int32_t nextParkedId() noexcept
{
    static std::atomic<uint32_t> serial { 0 };
    return INT32_MIN + static_cast<int32_t> (serial.fetch_add (1, std::memory_order_relaxed) & ((1u << 30) - 1));
}

template <typename Entries, typename IsLive, typename Move>
void followIdentities (Entries& entries, RenderNoteView notes, const NoteIndexMap& index, const IdGroups& groups,
                       IsLive&& isLive, Move&& move) noexcept
{
    bool parked = false;
    for (auto& e : entries)
    {
        if (! isLive (e) || ! e.identity.movable() || isParkedId (e.noteId))
            continue;
        const auto now = findByIdentity (notes, index, groups, e.identity);
        if (now && now->id == e.noteId)
            continue;
        move (e, nextParkedId());
        parked = true;
    }
    if (! parked)
        return;
    for (auto& e : entries)
        if (isLive (e) && e.identity.movable() && isParkedId (e.noteId))
            if (const auto now = findByIdentity (notes, index, groups, e.identity))
                move (e, now->id);
}
} // namespace Sonvale
