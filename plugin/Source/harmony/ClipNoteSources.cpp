#include "harmony/ClipNoteSources.h"

#include "model/ClipLoopPasses.h"
#include "model/TimelineProjection.h"

#include <algorithm>
#include <bit>
#include <new>

namespace Sonvale::harmony
{
namespace
{
// Past this many entries (notes times later passes) a clip's repeat ids are
// found by walking its passes instead: a tiny loop window gives up to
// maxClipLoopPasses passes.
constexpr size_t maxRepeatEntriesOfClip = size_t { 1 } << 16;

bool sameBits (float a, float b) noexcept { return std::bit_cast<uint32_t> (a) == std::bit_cast<uint32_t> (b); }

// projectedClipNoteId for one clip's notes in their later passes, the
// hash's steps over the clip id and the note id taken once for all passes.
struct RepeatIds
{
    static constexpr uint32_t prime = 16777619u;
    uint32_t afterClip;
    explicit RepeatIds (int32_t clipId) noexcept : afterClip ((0x811C9DC5u ^ static_cast<uint32_t> (clipId)) * prime) {}
    struct OfNote
    {
        uint32_t afterNote;
        int32_t inPass (int32_t repeatIndex) const noexcept
        {
            const uint32_t h = (afterNote ^ static_cast<uint32_t> (repeatIndex)) * prime;
            return static_cast<int32_t> (~(h & 0x3FFFFFFFu));
        }
    };
    OfNote ofNote (int32_t noteId) const noexcept { return { (afterClip ^ static_cast<uint32_t> (noteId)) * prime }; }
};

// The slot a repeat id's probe starts at, of a table of 2^bits slots.
inline size_t homeSlot (int32_t key, unsigned bits) noexcept
{
    return static_cast<size_t> ((static_cast<uint64_t> (static_cast<uint32_t> (key)) * 0x9E3779B97F4A7C15ull) >> (64 - bits));
}
} // namespace

void ClipNoteSources::refresh (const std::vector<Track>& tracks, std::optional<uint64_t> idsStamp, const KnownIds& knownIds)
{
    const bool idsKept = idsStamp && stamp == idsStamp;
    stamp = idsStamp;
    now.clear();
    for (size_t t = 0; t < tracks.size(); ++t)
        for (size_t c = 0; c < tracks[t].clips.size(); ++c)
            if (tracks[t].clips[c].kind == Clip::kindMidi)
                now.push_back ({ &tracks[t].clips[c], static_cast<uint32_t> (t), static_cast<uint32_t> (c) });
    const bool layoutKept = matchSlots();
    // Each slot's ids brought up to the clip's notes; the entries of a slot
    // whose ids change (its repeat entries too when its loop changes) are
    // erased while its kept ids are still the ones they were made from, and
    // made again.
    if (! built)
    {
        // Sized at once, so the first fill does not grow it.
        size_t notes = 0;
        for (const auto& at : now)
            notes += at.clip->notes.size();
        byId.reserve (notes);
    }
    redo.clear();
    if (repeatsMade)
        repeatsOf.resize (kept.size());
    for (size_t c = 0; c < now.size(); ++c)
    {
        if (settled[c] != 0)
            continue;
        const auto& clip = *now[c].clip;
        const auto s = slotNow[c];
        auto& k = kept[s];
        bool moved = clipAtSlot[s] == noSlot; // a slot taken afresh
        if (! moved && (k.revision != clip.notes.revision() || k.ids.size() != clip.notes.size()))
        {
            const bool vouched = layoutKept && idsKept, sameSize = clip.notes.size() == k.ids.size();
            done.clipsCompared += sameSize && ! vouched ? 1 : 0;
            if (sameSize && (vouched || sameIds (clip.notes, k)))
                k.revision = clip.notes.revision();
            else
                moved = true;
        }
        if (repeatsMade && (moved || ! (repeatsOf[s].shape == LoopShape::of (clip))))
        {
            eraseRepeatsOf (s);
            repeatsOf[s] = {};
            redo.push_back (s);
        }
        if (moved)
        {
            erasePlacesOf (s);
            readIds (clip.notes, k, knownIds);
            insertPlacesOf (s);
        }
    }
    std::swap (midiClips, now);
    std::swap (slotOf, slotNow);
    for (size_t c = 0; c < slotOf.size(); ++c)
        clipAtSlot[slotOf[c]] = static_cast<uint32_t> (c);
    built = true;
    if (repeatsMade)
        for (const auto s : redo)
            addRepeatsOf (s);
}

bool ClipNoteSources::matchSlots()
{
    // Each clip now takes a kept slot by identity, never by place: first the
    // one kept under its clip id with its notes' revision (equal revisions
    // mean equal notes) and loop; then one that held its notes' revision,
    // first with its loop too; then the slot kept under its clip id (its
    // notes changed: their ids are compared). The others take free slots; a
    // slot no clip took is freed.
    slotNow.assign (now.size(), noSlot);
    settled.assign (now.size(), 0);
    taken.assign (kept.size(), 0);
    const auto sameLoop = [this] (uint32_t s, const Clip& clip) { return ! repeatsMade || repeatsOf[s].shape == LoopShape::of (clip); };
    const auto take = [this] (size_t c, uint32_t s) {
        slotNow[c] = s;
        taken[s] = 1;
    };
    // The slots kept under a clip id, in clip order: the first one untaken that passes.
    const auto underId = [this] (int32_t id, auto&& passes) {
        const auto first = firstSlotWithId.find (id);
        for (auto s = first != firstSlotWithId.end() ? first->second : noSlot; s != noSlot; s = nextSlotWithId[s])
            if (taken[s] == 0 && passes (s))
                return s;
        return noSlot;
    };
    size_t unmatched = now.size(), underOwnId = 0;
    if (built)
    {
        // Most clips, most edits: the slot under the clip's id holds its notes' revision and loop.
        for (size_t c = 0; c < now.size(); ++c)
        {
            const auto& clip = *now[c].clip;
            const auto s = underId (clip.id, [&] (uint32_t at) { return kept[at].revision == clip.notes.revision() && sameLoop (at, clip); });
            if (s == noSlot)
                continue;
            take (c, s);
            settled[c] = 1;
            --unmatched;
            ++underOwnId;
        }
    }
    if (built && unmatched > 0)
    {
        // The kept slots left, by their notes' revision.
        byRevision.clear();
        for (uint32_t s = 0; s < kept.size(); ++s)
            if (clipAtSlot[s] != noSlot && taken[s] == 0)
                byRevision.push_back ({ kept[s].revision, s });
        std::sort (byRevision.begin(), byRevision.end());
        for (const bool loopToo : { true, false })
            for (size_t c = 0; c < now.size() && unmatched > 0; ++c)
            {
                if (slotNow[c] != noSlot)
                    continue;
                const auto& clip = *now[c].clip;
                const auto revision = clip.notes.revision();
                for (auto at = std::lower_bound (byRevision.begin(), byRevision.end(), std::pair<uint64_t, uint32_t> { revision, 0 });
                     at != byRevision.end() && at->first == revision; ++at)
                {
                    const auto s = at->second;
                    if (taken[s] != 0 || (loopToo && ! sameLoop (s, clip)))
                        continue;
                    take (c, s);
                    settled[c] = loopToo ? 1 : 0;
                    --unmatched;
                    break;
                }
            }
        for (size_t c = 0; c < now.size() && unmatched > 0; ++c)
            if (slotNow[c] == noSlot)
                if (const auto s = underId (now[c].clip->id, [] (uint32_t) { return true; }); s != noSlot)
                {
                    take (c, s);
                    --unmatched;
                    ++underOwnId;
                }
    }
    // Every clip under its own id, as many as before: no slot freed or
    // taken afresh, and the slots by id stand as they are.
    if (! (built && underOwnId == now.size() && now.size() == midiClips.size()))
    {
        for (uint32_t s = 0; s < clipAtSlot.size(); ++s)
            if (clipAtSlot[s] != noSlot && taken[s] == 0)
                releaseSlot (s);
        for (auto& s : slotNow)
            if (s == noSlot)
                s = takeFreeSlot();
        // The slots by clip id for the next call, in clip order where ids repeat.
        firstSlotWithId.clear();
        nextSlotWithId.resize (kept.size());
        for (size_t c = now.size(); c-- > 0;)
        {
            const auto s = slotNow[c];
            kept[s].clipId = now[c].clip->id;
            auto [head, fresh] = firstSlotWithId.try_emplace (now[c].clip->id, s);
            nextSlotWithId[s] = fresh ? noSlot : head->second;
            head->second = s;
        }
    }
    // The layout stands when every clip is where the clip it took the slot of was.
    bool layoutKept = built && now.size() == midiClips.size();
    for (size_t c = 0; c < now.size() && layoutKept; ++c)
        layoutKept = midiClips[c].track == now[c].track && midiClips[c].index == now[c].index && slotOf[c] == slotNow[c];
    return layoutKept;
}

uint32_t ClipNoteSources::takeFreeSlot()
{
    if (freeSlots.empty())
    {
        kept.emplace_back();
        clipAtSlot.push_back (noSlot);
        if (repeatsMade)
            repeatsOf.emplace_back();
        return static_cast<uint32_t> (kept.size() - 1);
    }
    const auto s = freeSlots.back();
    freeSlots.pop_back();
    return s;
}

void ClipNoteSources::releaseSlot (uint32_t s)
{
    if (repeatsMade)
    {
        eraseRepeatsOf (s);
        repeatsOf[s] = {};
    }
    erasePlacesOf (s);
    kept[s] = {};
    clipAtSlot[s] = noSlot;
    freeSlots.push_back (s);
}

bool ClipNoteSources::sameIds (const ClipNotes& notes, const Kept& k) noexcept
{
    if (notes.size() != k.ids.size())
        return false;
    for (size_t i = 0; i < notes.size(); ++i)
        if (notes[i].id != k.ids[i] || sourceOf (notes[i]) != k.sourceAt (i))
            return false;
    return true;
}

void ClipNoteSources::readIds (const ClipNotes& notes, Kept& k, const KnownIds& knownIds)
{
    k.revision = notes.revision();
    std::span<const int32_t> ids, sources;
    if (knownIds && knownIds (notes.revision(), ids, sources) && ids.size() == notes.size() && sources.size() == notes.size())
    {
        k.ids.assign (ids.begin(), ids.end());
        if (std::equal (ids.begin(), ids.end(), sources.begin()))
            k.sources.clear();
        else
            k.sources.assign (sources.begin(), sources.end());
        return;
    }
    k.ids.resize (notes.size());
    k.sources.clear();
    auto* id = k.ids.data();
    bool own = false; // some note has a source of its own
    for (const auto& note : notes)
    {
        *id++ = note.id;
        own |= note.sourceNoteId >= 0 && note.sourceNoteId != note.id;
    }
    if (own)
    {
        k.sources.reserve (notes.size());
        for (const auto& note : notes)
            k.sources.push_back (sourceOf (note));
    }
}

void ClipNoteSources::PlaceTable::reserve (size_t more)
{
    // At most three quarters full.
    if ((used + more) * 4 <= size * 3)
        return;
    const auto newSize = std::bit_ceil (std::max<size_t> (64, (used + more) * 4 / 3 + 1));
    // Zeroed by the allocator: a large table comes as fresh pages, not written here.
    // Taken before the old one is let go, so a failed allocation leaves the table whole.
    std::unique_ptr<PlaceSlot[], Free> fresh (static_cast<PlaceSlot*> (std::calloc (newSize, sizeof (PlaceSlot))));
    if (fresh == nullptr)
        throw std::bad_alloc();
    auto old = std::move (slots);
    const auto oldSize = size;
    slots = std::move (fresh);
    size = newSize;
    bits = static_cast<unsigned> (std::countr_zero (size));
    used = 0;
    for (size_t i = 0; i < oldSize; ++i)
        if (! old[i].empty())
            insert (old[i]);
}

void ClipNoteSources::PlaceTable::insert (const PlaceSlot& entry) noexcept
{
    const auto mask = size - 1;
    auto at = homeSlot (entry.key, bits);
    while (! slots[at].empty())
        at = (at + 1) & mask;
    slots[at] = entry;
    ++used;
}

void ClipNoteSources::PlaceTable::erase (const PlaceSlot& entry) noexcept
{
    if (size == 0)
        return;
    const auto mask = size - 1;
    auto at = homeSlot (entry.key, bits);
    for (;; at = (at + 1) & mask)
    {
        const auto& e = slots[at];
        if (e.empty())
            return;
        if (e.key == entry.key && e.slotAfter == entry.slotAfter && e.note == entry.note)
            break;
    }
    // Later entries of the probe run move back into the hole when their
    // home does not lie after it.
    auto hole = at;
    for (auto next = (hole + 1) & mask; ! slots[next].empty(); next = (next + 1) & mask)
    {
        const auto home = homeSlot (slots[next].key, bits);
        const bool homeAfterHole = hole <= next ? (home > hole && home <= next) : (home > hole || home <= next);
        if (! homeAfterHole)
        {
            slots[hole] = slots[next];
            hole = next;
        }
    }
    slots[hole] = PlaceSlot {};
    --used;
}

template <typename F>
void ClipNoteSources::PlaceTable::forEachWith (int32_t key, F&& f) const
{
    if (size == 0)
        return;
    const auto mask = size - 1;
    for (auto at = homeSlot (key, bits); ! slots[at].empty(); at = (at + 1) & mask)
        if (slots[at].key == key)
            f (slots[at]);
}

void ClipNoteSources::insertPlacesOf (uint32_t s)
{
    const auto& k = kept[s];
    const auto count = static_cast<uint32_t> (k.ids.size());
    done.placesMade += count;
    byId.reserve (count);
    if (k.sources.empty())
    {
        // insert's probe, in one loop: a table made afresh fills this way.
        auto* slots = byId.slots.get();
        const auto mask = byId.size - 1;
        const auto bits = byId.bits;
        for (uint32_t n = 0; n < count; ++n)
        {
            auto at = homeSlot (k.ids[n], bits);
            while (! slots[at].empty())
                at = (at + 1) & mask;
            slots[at] = { k.ids[n], s + 1, n };
        }
        byId.used += count;
        return;
    }
    size_t own = 0;
    for (uint32_t n = 0; n < count; ++n)
    {
        const bool of = k.sources[n] != k.ids[n];
        own += of ? 1 : 0;
        byId.insert ({ k.ids[n], s + 1, n | (of ? ownSource : 0u) });
    }
    bySource.reserve (own);
    for (uint32_t n = 0; n < count; ++n)
        if (k.sources[n] != k.ids[n])
            bySource.insert ({ k.sources[n], s + 1, n });
}

void ClipNoteSources::erasePlacesOf (uint32_t s)
{
    const auto& k = kept[s];
    const auto count = static_cast<uint32_t> (k.ids.size());
    for (uint32_t n = 0; n < count; ++n)
    {
        const bool of = ! k.sources.empty() && k.sources[n] != k.ids[n];
        byId.erase ({ k.ids[n], s + 1, n | (of ? ownSource : 0u) });
        if (of)
            bySource.erase ({ k.sources[n], s + 1, n });
    }
}

void ClipNoteSources::Places::add (const Place& p)
{
    if (count < few.size())
        few[count] = p;
    else
    {
        if (count == few.size())
            many.assign (few.begin(), few.end());
        many.push_back (p);
    }
    ++count;
}

void ClipNoteSources::sortByClip (Places& places) const
{
    // Mostly one place: an insertion sort. A key many clips share (copies
    // keep their notes' source) comes in slot order, which after a reorder
    // can be any order: a full sort there, or the insertion sort goes quadratic.
    auto* at = places.data();
    const auto before = [] (const Place& a, const Place& b) { return a.clip != b.clip ? a.clip < b.clip : a.note < b.note; };
    if (places.size() > 16)
    {
        std::sort (at, at + places.size(), before);
        return;
    }
    for (size_t i = 1; i < places.size(); ++i)
        for (auto j = i; j > 0 && before (at[j], at[j - 1]); --j)
            std::swap (at[j], at[j - 1]);
}

ClipNoteSources::Places ClipNoteSources::withId (int32_t id) const
{
    Places out;
    byId.forEachWith (id, [&] (const PlaceSlot& e) { out.add ({ id, clipAtSlot[e.slot()], e.note & ~ownSource }); });
    sortByClip (out);
    return out;
}

ClipNoteSources::Places ClipNoteSources::withSource (int32_t id) const
{
    Places out;
    byId.forEachWith (id, [&] (const PlaceSlot& e) {
        if ((e.note & ownSource) == 0)
            out.add ({ id, clipAtSlot[e.slot()], e.note });
    });
    bySource.forEachWith (id, [&] (const PlaceSlot& e) { out.add ({ id, clipAtSlot[e.slot()], e.note }); });
    sortByClip (out);
    return out;
}

bool ClipNoteSources::mayHoldId (int32_t id) const noexcept
{
    bool any = false;
    byId.forEachWith (id, [&any] (const PlaceSlot&) { any = true; });
    return any;
}

bool ClipNoteSources::LoopShape::operator== (const LoopShape& o) const noexcept
{
    return clipId == o.clipId && sameBits (length, o.length) && sameBits (loopStart, o.loopStart)
           && sameBits (loopLength, o.loopLength) && loopCount == o.loopCount;
}

ClipNoteSources::LoopShape ClipNoteSources::LoopShape::of (const Clip& clip) noexcept
{
    return { clip.id, clip.lengthBeats, clip.loopStartBeat, clip.loopLengthBeats, clip.loopCount };
}

void ClipNoteSources::reserveRepeats (size_t more) const
{
    // At most three quarters full.
    if ((repeatsUsed + more) * 4 <= repeatSlots.size() * 3)
        return;
    auto old = std::move (repeatSlots);
    repeatSlots.assign (std::bit_ceil (std::max<size_t> (64, (repeatsUsed + more) * 4 / 3 + 1)), RepeatSlot {});
    repeatBits = static_cast<unsigned> (std::countr_zero (repeatSlots.size()));
    repeatsUsed = 0;
    for (const auto& s : old)
        if (! s.empty())
            insertRepeat (s);
}

void ClipNoteSources::insertRepeat (const RepeatSlot& slot) const
{
    const auto mask = repeatSlots.size() - 1;
    auto at = homeSlot (slot.key, repeatBits);
    while (! repeatSlots[at].empty())
        at = (at + 1) & mask;
    repeatSlots[at] = slot;
    ++repeatsUsed;
}

void ClipNoteSources::eraseRepeat (const RepeatSlot& slot) const
{
    if (repeatSlots.empty())
        return;
    const auto mask = repeatSlots.size() - 1;
    auto at = homeSlot (slot.key, repeatBits);
    for (;; at = (at + 1) & mask)
    {
        const auto& s = repeatSlots[at];
        if (s.empty())
            return;
        if (s.key == slot.key && s.place.clip == slot.place.clip && s.place.note == slot.place.note
            && s.place.repeat == slot.place.repeat)
            break;
    }
    // Later entries of the probe run move back into the hole when their
    // home does not lie after it.
    auto hole = at;
    for (auto next = (hole + 1) & mask; ! repeatSlots[next].empty(); next = (next + 1) & mask)
    {
        const auto home = homeSlot (repeatSlots[next].key, repeatBits);
        const bool homeAfterHole = hole <= next ? (home > hole && home <= next) : (home > hole || home <= next);
        if (! homeAfterHole)
        {
            repeatSlots[hole] = repeatSlots[next];
            hole = next;
        }
    }
    repeatSlots[hole] = RepeatSlot {};
    --repeatsUsed;
}

void ClipNoteSources::measureRepeatsOf (uint32_t s) const
{
    auto& of = repeatsOf[s];
    const auto& clip = *midiClips[clipAtSlot[s]].clip;
    of.shape = LoopShape::of (clip);
    const auto passes = getClipLoopPasses (clip);
    of.repeats = passes.empty() ? 0 : passes.back().repeatIndex;
    of.walked = static_cast<size_t> (of.repeats) * kept[s].ids.size() > maxRepeatEntriesOfClip;
    walkedClips += of.walked ? 1 : 0;
}

void ClipNoteSources::insertRepeatsOf (uint32_t s) const
{
    const auto& of = repeatsOf[s];
    if (of.walked)
        return;
    const auto& ids = kept[s].ids;
    const auto entries = ids.size() * static_cast<size_t> (of.repeats);
    reserveRepeats (entries);
    // insertRepeat's probe, in one loop: a table made afresh fills this way.
    auto* slots = repeatSlots.data();
    const auto mask = repeatSlots.size() - 1;
    const auto bits = repeatBits;
    const RepeatIds idsOf (of.shape.clipId);
    for (uint32_t n = 0; n < ids.size(); ++n)
    {
        const auto ofNote = idsOf.ofNote (ids[n]);
        for (int32_t r = 1; r <= of.repeats; ++r)
        {
            const auto key = ofNote.inPass (r);
            auto at = homeSlot (key, bits);
            while (! slots[at].empty())
                at = (at + 1) & mask;
            slots[at] = { key, { s, n, r } };
        }
    }
    repeatsUsed += entries;
}

void ClipNoteSources::addRepeatsOf (uint32_t s) const
{
    measureRepeatsOf (s);
    insertRepeatsOf (s);
}

void ClipNoteSources::eraseRepeatsOf (uint32_t s) const
{
    auto& of = repeatsOf[s];
    if (of.walked)
    {
        of.walked = false;
        --walkedClips;
        return;
    }
    const auto& ids = kept[s].ids;
    const RepeatIds idsOf (of.shape.clipId);
    for (uint32_t n = 0; n < ids.size(); ++n)
    {
        const auto ofNote = idsOf.ofNote (ids[n]);
        for (int32_t r = 1; r <= of.repeats; ++r)
            eraseRepeat ({ ofNote.inPass (r), { s, n, r } });
    }
}

void ClipNoteSources::makeRepeats() const
{
    repeatsOf.assign (kept.size(), RepeatsOf {});
    walkedClips = 0;
    repeatsUsed = 0;
    // Sized for the clips' entries at once, so the first fill does not grow it.
    size_t entries = 0;
    for (const auto s : slotOf)
    {
        measureRepeatsOf (s);
        if (! repeatsOf[s].walked)
            entries += static_cast<size_t> (repeatsOf[s].repeats) * kept[s].ids.size();
    }
    repeatSlots.clear();
    reserveRepeats (entries);
    for (const auto s : slotOf)
        insertRepeatsOf (s);
    repeatsMade = true;
}

void ClipNoteSources::withRepeatId (int32_t id, std::vector<RepeatPlace>& out) const
{
    out.clear();
    if (id >= 0 || ! built)
        return; // a later pass's id is below zero
    if (! repeatsMade)
        makeRepeats();
    const auto mask = repeatSlots.size() - 1;
    if (! repeatSlots.empty())
        for (auto at = homeSlot (id, repeatBits); ! repeatSlots[at].empty(); at = (at + 1) & mask)
            if (const auto& slot = repeatSlots[at]; slot.key == id)
                out.push_back ({ clipAtSlot[slot.place.clip], slot.place.note, slot.place.repeat });
    for (uint32_t c = 0; c < midiClips.size() && walkedClips > 0; ++c)
    {
        const auto& of = repeatsOf[slotOf[c]];
        if (! of.walked)
            continue;
        const auto& clip = *midiClips[c].clip;
        for (int32_t r = 1; r <= of.repeats; ++r)
            for (const auto candidate : clipNoteIdsNamedBy (clip.id, r, id))
                if (mayHoldId (candidate))
                    for (const auto& place : withId (candidate))
                        if (place.clip == c && projectedClipNoteId (clip.id, candidate, r) == id)
                            out.push_back ({ c, place.note, r });
    }
}

} // namespace Sonvale::harmony
