/*
 * Answers whether an id may name a note of some midi clip, keeping the ids it read so that
 * unchanged notes need not be read again. mayName compares the generation and the layout of tracks
 * and clips with the last look and calls rebuild when either differs. rebuild keeps one entry per
 * notes revision, gathers only revisions it has not met and drops those no clip holds any more.
 * rewrote carries an entry over to a new revision after an edit that left the ids alone, and the
 * read functions expose an entry's lists and count.
 */
#include "editing/ClipNoteIdIndex.h"

#include <algorithm>

namespace Sonvale::editing
{
// The same answer as mayName by a plain walk, without any cache. A negative id is not looked up:
// it counts as possible as soon as one midi clip has a note.
bool ClipNoteIdIndex::clipsMayName (const std::vector<Track>& tracks, int id)
{
    bool any = false;
    for (const auto& t : tracks)
        for (const auto& c : t.clips)
            if (c.kind == Clip::kindMidi)
                for (const auto& n : c.notes)
                {
                    any = true;
                    if (n.id == id || (n.sourceNoteId >= 0 && n.sourceNoteId == id))
                        return true;
                }
    return any && id < 0;
}

bool ClipNoteIdIndex::ClipIds::has (std::int32_t id) const noexcept
{
    // Taken in 64 bits so that ids far apart cannot overflow. With base 100, id 170 has offset 70:
    // word 1, bit 6. An id outside the bits falls through to the sparse list, which is empty when
    // gather filled the bits.
    const auto offset = static_cast<std::int64_t> (id) - base;
    if (offset >= 0 && offset < static_cast<std::int64_t> (bits.size()) * 64)
        return (bits[static_cast<std::size_t> (offset) / 64] >> (offset % 64)) & 1u;
    return std::binary_search (sparse.begin(), sparse.end(), id);
}

bool ClipNoteIdIndex::mayName (const std::vector<Track>& tracks, int id, std::uint64_t generation)
{
    if (! built || builtAt != generation || ! layoutUnchanged (tracks))
        rebuild (tracks, generation);
    if (! anyClipNote)
        return false;
    if (id < 0)
        return true;
    for (const auto* clip : live)
        if (clip->has (id))
            return true;
    return false;
}

// Compares addresses, sizes, clip ids and kinds without reading a note. An edit that leaves all of
// these alone has to show in the generation instead.
bool ClipNoteIdIndex::layoutUnchanged (const std::vector<Track>& tracks) const noexcept
{
    if (tracks.data() != trackList || tracks.size() != trackShapes.size())
        return false;
    std::size_t next = 0;
    for (std::size_t i = 0; i < tracks.size(); ++i)
    {
        const auto& t = tracks[i];
        if (! (trackShapes[i] == TrackShape { &t, t.clips.data(), t.clips.size() }))
            return false;
        for (const auto& c : t.clips)
        {
            if (next >= clipShapes.size())
                return false;
            if (! (clipShapes[next++] == ClipShape { &c, c.notes.storage(), c.notes.size(), c.id, c.kind }))
                return false;
        }
    }
    return next == clipShapes.size();
}

void ClipNoteIdIndex::rebuild (const std::vector<Track>& tracks, std::uint64_t generation)
{
    // A new stamp for this walk; entries still carrying an older one at the end belong to no
    // current clip.
    ++walk;
    bool moved = false;
    std::size_t midi = 0;
    trackList = tracks.data();
    trackShapes.clear();
    clipShapes.clear();
    live.clear();
    for (const auto& t : tracks)
    {
        trackShapes.push_back ({ &t, t.clips.data(), t.clips.size() });
        for (const auto& c : t.clips)
        {
            clipShapes.push_back ({ &c, c.notes.storage(), c.notes.size(), c.id, c.kind });
            if (c.kind != Clip::kindMidi)
                continue;
            // Any clip whose notes are not at the revision this place held
            // last time counts as changed, even one whose ids are kept from
            // another clip or an earlier look.
            if (midi == revisions.size())
            {
                revisions.push_back (c.notes.revision());
                moved = true;
            }
            else if (revisions[midi] != c.notes.revision())
            {
                revisions[midi] = c.notes.revision();
                moved = true;
            }
            ++midi;
            if (c.notes.empty())
                continue;
            // A revision already known is not read again. Clips that share one revision share its
            // entry, and the stamp below puts it in the live list once.
            auto [at, fresh] = byRevision.try_emplace (c.notes.revision());
            if (fresh)
                gather (at->second, c.notes);
            if (at->second.seen != walk)
            {
                at->second.seen = walk;
                live.push_back (&at->second);
            }
        }
    }
    // The live list holds only entries stamped in this walk, so none of its pointers goes with the
    // erased ones.
    std::erase_if (byRevision, [this] (const auto& entry) { return entry.second.seen != walk; });
    // Fewer midi clips than last time is a change too, even if the remaining ones kept their
    // revisions.
    if (midi != revisions.size())
    {
        revisions.resize (midi);
        moved = true;
    }
    anyClipNote = ! live.empty();
    // Counts only walks that found the notes changed; one caused by a new generation or moved
    // storage alone leaves it.
    if (moved)
        ++rebuilds;
    built = true;
    builtAt = generation;
}

void ClipNoteIdIndex::gather (ClipIds& into, const ClipNotes& notes)
{
    // One read of the notes; every id a note names is its id or its source.
    into.ids.resize (notes.size());
    into.sources.resize (notes.size());
    // Needs at least one note; rebuild skips empty clips before it gets here.
    auto low = notes.front().id, high = low;
    bool ownSources = false; // some note's source is not its id
    std::size_t naming = 0;
    auto* ids = into.ids.data();
    auto* sources = into.sources.data();
    for (const auto& n : notes)
    {
        const std::int32_t id = n.id, given = n.sourceNoteId;
        const std::int32_t source = given >= 0 ? given : id;
        *ids++ = id;
        *sources++ = source;
        low = std::min (low, std::min (id, source));
        high = std::max (high, std::max (id, source));
        ownSources |= source != id;
        naming += n.details().samplePath.isNotEmpty() ? 1 : 0;
    }
    into.naming = naming;
    const auto span = static_cast<std::int64_t> (high) - low + 1;
    // A bit per id while the span is within a word a note; ids from one
    // counter lie that close.
    if (span <= 64 * static_cast<std::int64_t> (notes.size() + 1))
    {
        into.base = low;
        into.bits.assign (static_cast<std::size_t> ((span + 63) / 64), 0);
        const auto mark = [&into, low] (const std::vector<std::int32_t>& list) {
            for (const auto id : list)
            {
                const auto offset = static_cast<std::size_t> (static_cast<std::int64_t> (id) - low);
                into.bits[offset / 64] |= std::uint64_t { 1 } << (offset % 64);
            }
        };
        mark (into.ids);
        // When every source equals its note's own id, a second round would set the same bits.
        if (ownSources)
            mark (into.sources);
    }
    else
    {
        named.assign (into.ids.begin(), into.ids.end());
        if (ownSources)
            named.insert (named.end(), into.sources.begin(), into.sources.end());
        // The lookup in has is a binary search, so the list must be sorted.
        std::sort (named.begin(), named.end());
        named.erase (std::unique (named.begin(), named.end()), named.end());
        into.sparse = named;
    }
}

// Spares a new read when one note was rewritten and kept its id and source. Only the note at this
// position is compared, so the caller must have left the ids of the others alone. Where a
// condition fails nothing changes, and the next rebuild gathers the new revision.
void ClipNoteIdIndex::rewrote (std::uint64_t before, const ClipNotes& after, std::size_t position, std::size_t namingBefore,
                               std::size_t namingAfter)
{
    auto at = byRevision.find (before);
    if (at == byRevision.end() || byRevision.count (after.revision()) != 0 || position >= after.size())
        return;
    auto& ids = at->second;
    const auto& note = after[position];
    const std::int32_t source = note.sourceNoteId >= 0 ? note.sourceNoteId : note.id;
    // The last test keeps the unsigned subtraction below from wrapping around.
    if (ids.ids.size() != after.size() || ids.ids[position] != note.id || ids.sources[position] != source
        || ids.naming < namingBefore)
        return;
    // Only a clip place of its own moves along: notes another clip shares
    // keep their revision there.
    auto place = revisions.end();
    for (auto r = revisions.begin(); r != revisions.end(); ++r)
        if (*r == before)
        {
            if (place != revisions.end())
                return;
            place = r;
        }
    if (place == revisions.end())
        return;
    *place = after.revision();
    // Example: 5 notes naming a sample, where the rewritten one lost its sample: 5 - 1 + 0 = 4.
    ids.naming = ids.naming - namingBefore + namingAfter;
    // The node moves to the new key, so the live list's pointer to it holds.
    auto node = byRevision.extract (at);
    node.key() = after.revision();
    byRevision.insert (std::move (node));
}

// The spans point into the entry itself, so they hold only until a rebuild drops it. On false they
// are left as they were.
bool ClipNoteIdIndex::readIds (std::uint64_t revision, std::span<const std::int32_t>& ids,
                               std::span<const std::int32_t>& sources) const
{
    const auto at = byRevision.find (revision);
    if (at == byRevision.end())
        return false;
    ids = at->second.ids;
    sources = at->second.sources;
    return true;
}

bool ClipNoteIdIndex::readNaming (std::uint64_t revision, std::size_t& naming) const
{
    const auto at = byRevision.find (revision);
    if (at == byRevision.end())
        return false;
    naming = at->second.naming;
    return true;
}
} // namespace Sonvale::editing
