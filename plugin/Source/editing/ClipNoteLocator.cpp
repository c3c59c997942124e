/*
 * Finds notes by id by asking the clips one after another through find, which gets a clip's table
 * from tableFor and lets positionIn turn the stored key into a present position. Tables are filed
 * by notes revision, so an edit orphans its clip's table unless erased, appended or rewrote,
 * called after the edit with the revision from before it, files it under the new one. The walk
 * number ties lookups to clean-up: a table used during a walk is stamped with that number, and
 * dropUnseen discards those with another stamp.
 */
#include "editing/ClipNoteLocator.h"

#include <algorithm>

namespace Sonvale::editing
{
bool ClipNoteLocator::scan (const std::vector<Track>& tracks, int id, Place& place)
{
    for (std::size_t t = 0; t < tracks.size(); ++t)
        for (std::size_t c = 0; c < tracks[t].clips.size(); ++c)
        {
            const auto& clip = tracks[t].clips[c];
            if (clip.kind != Clip::kindMidi)
                continue;
            for (std::size_t i = 0; i < clip.notes.size(); ++i)
                if (clip.notes[i].id == id)
                {
                    place = { t, c, i };
                    return true;
                }
        }
    return false;
}

// Differences are taken in 64 bits, since two ids far apart would overflow 32. With base 100, a
// slot value of 8 at offset 3 says id 103 has key 7. An empty slot leaves key wrapped round to its
// largest value, so callers may read key only after true.
bool ClipNoteLocator::Table::keyOf (std::int32_t id, std::uint32_t& key) const noexcept
{
    const auto offset = (std::int64_t) id - (std::int64_t) base;
    if (offset >= 0 && offset < (std::int64_t) slots.size())
    {
        const auto v = slots[(std::size_t) offset];
        key = v - 1;
        return v != 0;
    }
    const auto it = outliers.find (id);
    if (it == outliers.end())
        return false;
    key = it->second;
    return true;
}

// The range itself stays as it is, so the same id added again later lands in the same slot.
void ClipNoteLocator::Table::drop (std::int32_t id) noexcept
{
    const auto offset = (std::int64_t) id - (std::int64_t) base;
    if (offset >= 0 && offset < (std::int64_t) slots.size())
        slots[(std::size_t) offset] = 0;
    else
        outliers.erase (id);
}

// Overwrites what is there, so callers ask keyOf first to let the first note keep a shared id. The
// slot range never grows here: with base 10 and 70 slots, id 79 takes a slot and id 80 goes to the
// outliers.
void ClipNoteLocator::Table::add (std::int32_t id, std::uint32_t key)
{
    const auto offset = (std::int64_t) id - (std::int64_t) base;
    if (offset >= 0 && offset < (std::int64_t) slots.size())
        slots[(std::size_t) offset] = key + 1;
    else
        outliers[id] = key;
}

void ClipNoteLocator::build (Table& t, const ClipNotes& notes, std::span<const std::int32_t> known)
{
    const auto count = notes.size();
    t.count = count;
    t.erasedKeys.clear();
    t.slots.clear();
    t.outliers.clear();
    t.sharedIds = false;
    // Must come before ids.front() below, which needs at least one id.
    if (count == 0)
        return;
    // One read of the notes (each its own cache line or two) into a list,
    // unless another reader kept it.
    std::vector<std::int32_t> read;
    // A list of another length cannot belong to these notes, and an empty one means nobody had
    // read them.
    if (known.size() != count)
    {
        read.resize (count);
        auto* to = read.data();
        for (const auto& n : notes)
            *to++ = n.id;
        known = read;
    }
    const auto ids = known;
    auto low = ids.front(), high = low;
    for (const auto id : ids)
    {
        low = std::min (low, id);
        high = std::max (high, id);
    }
    // Ids come from a counter, so a clip's ids mostly fill a compact range:
    // a table indexed by id there, a hash for the rest.
    const auto span = (std::uint64_t) ((std::int64_t) high - (std::int64_t) low) + 1;
    // Caps the table at four slots per note plus 64: ten notes with ids 1000 to 1103 span 104 and
    // get slots, while 1000 to 1104 go to the hash. In that case slots stays empty, so keyOf and
    // add send every id to the outliers, whatever base holds.
    if (span <= 4 * (std::uint64_t) count + 64)
    {
        // Every id lies in the range.
        t.base = low;
        t.slots.assign ((std::size_t) span, 0);
        for (std::size_t i = 0; i < count; ++i)
        {
            auto& slot = t.slots[(std::size_t) ((std::int64_t) ids[i] - t.base)];
            if (slot != 0)
                t.sharedIds = true; // the first keeps it, as a walk finds it
            else
                slot = (std::uint32_t) i + 1;
        }
        return;
    }
    for (std::size_t i = 0; i < count; ++i)
    {
        std::uint32_t key = 0;
        if (t.keyOf (ids[i], key))
        {
            t.sharedIds = true;
            continue;
        }
        t.add (ids[i], (std::uint32_t) i);
    }
}

ClipNoteLocator::Table& ClipNoteLocator::tableFor (const ClipNotes& notes)
{
    // References into an unordered_map survive the insertion of other tables, so the returned one
    // lasts until its own table is erased.
    auto [it, made] = tables.try_emplace (notes.revision());
    if (made)
    {
        std::span<const std::int32_t> ids, sources;
        // Whatever readIds left in ids on a false answer is discarded, which makes build read the
        // notes.
        if (knownIds == nullptr || ! knownIds->readIds (notes.revision(), ids, sources))
            ids = {};
        build (it->second, notes, ids);
    }
    it->second.seen = walk;
    return it->second;
}

// If five notes had keys 0 to 4 and keys 1 and 3 were erased, key 4 has two erased keys below it
// and now sits at position 2. The note there must still carry the id, and position is written only
// then.
bool ClipNoteLocator::positionIn (const Table& t, const ClipNotes& notes, std::int32_t id, std::size_t& position) noexcept
{
    std::uint32_t key = 0;
    if (! t.keyOf (id, key))
        return false;
    const auto below = std::lower_bound (t.erasedKeys.begin(), t.erasedKeys.end(), key) - t.erasedKeys.begin();
    const auto p = (std::size_t) key - (std::size_t) below;
    if (p >= notes.size() || notes[p].id != id)
        return false;
    position = p;
    return true;
}

bool ClipNoteLocator::findIn (const ClipNotes& notes, int id, std::size_t& position)
{
    if (notes.empty())
        return false;
    auto& t = tableFor (notes);
    if (positionIn (t, notes, id, position))
        return true;
    // A table that names the id wrongly was made for other notes: made again.
    std::uint32_t key = 0;
    // Tells the two failures apart: an id the table does not name is a plain miss and costs no
    // rebuild, while a named one that failed the check gets a table read from the notes
    // themselves.
    if (! t.keyOf (id, key))
        return false;
    build (t, notes);
    return positionIn (t, notes, id, position);
}

bool ClipNoteLocator::sharesIds (const ClipNotes& notes)
{
    return ! notes.empty() && tableFor (notes).sharedIds;
}

bool ClipNoteLocator::find (const std::vector<Track>& tracks, int id, Place& place)
{
    ++walk;
    std::size_t clipsMet = 0;
    for (std::size_t t = 0; t < tracks.size(); ++t)
        for (std::size_t c = 0; c < tracks[t].clips.size(); ++c)
        {
            const auto& clip = tracks[t].clips[c];
            if (clip.kind != Clip::kindMidi || clip.notes.empty())
                continue;
            ++clipsMet;
            std::size_t position = 0;
            if (! findIn (clip.notes, id, position))
                continue;
            place = { t, c, position };
            // Tables of notes no clip holds any more go once they outnumber the clips.
            if (tables.size() > 2 * std::max (clipsAtLastWalk, clipsMet) + 16)
            {
                // The clips behind the hit were not stamped in this walk. Without this pass
                // dropUnseen would throw away their tables, which are still in use.
                for (auto u = t; u < tracks.size(); ++u)
                    for (const auto& rest : tracks[u].clips)
                        if (const auto kept = tables.find (rest.notes.revision()); kept != tables.end())
                            kept->second.seen = walk;
                dropUnseen();
            }
            return true;
        }
    // Only a walk without a hit gets here, so the count is complete and every table still in use
    // carries this walk's stamp.
    clipsAtLastWalk = clipsMet;
    dropUnseen();
    return false;
}

void ClipNoteLocator::keepTablesFor (const std::vector<Track>& tracks)
{
    ++walk;
    std::size_t clipsMet = 0;
    for (const auto& track : tracks)
        for (const auto& clip : track.clips)
            if (clip.kind == Clip::kindMidi && ! clip.notes.empty())
            {
                ++clipsMet;
                // Called for its effect alone: it makes the table if needed and stamps it, so
                // dropUnseen below spares it.
                tableFor (clip.notes);
            }
    clipsAtLastWalk = clipsMet;
    dropUnseen();
}

void ClipNoteLocator::dropUnseen()
{
    for (auto it = tables.begin(); it != tables.end();)
        it = it->second.seen == walk ? std::next (it) : tables.erase (it);
}

void ClipNoteLocator::erased (std::uint64_t before, const ClipNotes& after, const std::vector<std::size_t>& ascending,
                              const std::vector<std::int32_t>& ids)
{
    const auto it = tables.find (before);
    if (it == tables.end())
        return;
    // Taken out before the checks, so that a return below leaves no table behind and the next
    // lookup builds one afresh.
    auto t = std::move (it->second);
    tables.erase (it);
    // With shared ids the table knows only the first holder, so dropping that id would hide the
    // second note. The counts must also fit the reported erase.
    if (t.sharedIds || ids.size() != ascending.size() || t.count != after.size() + ascending.size() || after.empty()
        || tables.count (after.revision()) != 0)
        return;
    for (const auto id : ids)
    {
        std::uint32_t key = 0;
        if (! t.keyOf (id, key))
            return;
        t.drop (id);
        // What is recorded is the key from when the table was made, not the present position: with
        // key 1 already erased, erasing the note at position 2 adds key 3. Inserting at the upper
        // bound keeps the list sorted for positionIn's search.
        t.erasedKeys.insert (std::upper_bound (t.erasedKeys.begin(), t.erasedKeys.end(), key), key);
    }
    t.count = after.size();
    tables.emplace (after.revision(), std::move (t));
}

// The old table leaves the map even when the answer is false, so a caller that gives up simply
// lets it go.
bool ClipNoteLocator::take (std::uint64_t before, const ClipNotes& after, Table& taken)
{
    const auto it = tables.find (before);
    if (it == tables.end())
        return false;
    taken = std::move (it->second);
    tables.erase (it);
    return ! after.empty() && tables.count (after.revision()) == 0;
}

void ClipNoteLocator::appended (std::uint64_t before, const ClipNotes& after)
{
    Table t;
    if (! take (before, after, t) || t.count > after.size())
        return;
    // A note after every other has the key after every other: its position
    // plus the erased keys, all below it.
    for (auto i = t.count; i < after.size(); ++i)
    {
        const auto id = after[i].id;
        std::uint32_t key = 0;
        // Five notes less two erased leave count 3, so a note appended at position 3 gets key 5,
        // and positionIn takes it back to 5 - 2 = 3.
        if (t.keyOf (id, key))
            t.sharedIds = true; // the first keeps it, as a walk finds it
        else
            t.add (id, (std::uint32_t) (i + t.erasedKeys.size()));
    }
    t.count = after.size();
    tables.emplace (after.revision(), std::move (t));
}

void ClipNoteLocator::rewrote (std::uint64_t before, const ClipNotes& after)
{
    Table t;
    // Only the count is compared, so the caller must hold to the rule that the ids stayed in
    // place; the keys then serve unchanged.
    if (! take (before, after, t) || t.count != after.size())
        return;
    tables.emplace (after.revision(), std::move (t));
}
} // namespace Sonvale::editing
