#include "harmony/ClipNoteSources.h"

#include "model/ClipLoopPasses.h"
#include "model/RadixSort32.h"
#include "model/TimelineProjection.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <unordered_map>

namespace Sonvale::harmony
{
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
    // Each slot's ids brought up to the clip's notes; the repeat entries of
    // a slot whose ids or loop change are erased while its kept ids are
    // still the ones they were made from, and made again below.
    bool idsMoved = false;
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
            if (clip.notes.size() == k.ids.size() && ((layoutKept && idsKept) || sameIds (clip.notes, k)))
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
            readIds (clip.notes, k, knownIds);
            idsMoved = true;
        }
    }
    const bool orderKept = built && slotOf == slotNow;
    std::swap (midiClips, now);
    std::swap (slotOf, slotNow);
    for (size_t c = 0; c < slotOf.size(); ++c)
        clipAtSlot[slotOf[c]] = static_cast<uint32_t> (c);
    if (idsMoved || ! orderKept)
        rebuild();
    if (repeatsMade)
        for (const auto s : redo)
            addRepeatsOf (s);
}

bool ClipNoteSources::matchSlots()
{
    // First the clips that stay where they were with the same notes (and,
    // while repeat ids are kept, the same loop); then a clip that moved
    // takes the slot of one that held its notes' revision (equal revisions
    // mean equal notes), first where the loop is the same too; else the
    // slot of the clip that was at its place, whose ids are compared. The
    // others take free slots; a slot no clip took is freed.
    slotNow.assign (now.size(), noSlot);
    settled.assign (now.size(), 0);
    std::vector<bool> taken (slotOf.size(), false);
    bool layoutKept = built && now.size() == midiClips.size();
    const auto sameLoop = [this] (uint32_t s, const Clip& clip) { return ! repeatsMade || repeatsOf[s].shape == LoopShape::of (clip); };
    size_t unmatched = 0;
    for (size_t c = 0; c < now.size(); ++c)
    {
        const bool samePlace = c < midiClips.size() && midiClips[c].track == now[c].track && midiClips[c].index == now[c].index;
        layoutKept = layoutKept && samePlace;
        if (samePlace && kept[slotOf[c]].revision == now[c].clip->notes.revision() && sameLoop (slotOf[c], *now[c].clip))
        {
            slotNow[c] = slotOf[c];
            taken[c] = true;
            settled[c] = 1;
        }
        else
            ++unmatched;
    }
    if (unmatched > 0)
    {
        std::unordered_multimap<uint64_t, uint32_t> byRevision; // of the clips not yet matched: their place before
        for (uint32_t c = 0; c < midiClips.size(); ++c)
            if (! taken[c])
                byRevision.emplace (kept[slotOf[c]].revision, c);
        for (const bool loopToo : { true, false })
            for (size_t c = 0; c < now.size() && ! byRevision.empty(); ++c)
            {
                if (slotNow[c] != noSlot)
                    continue;
                const auto& clip = *now[c].clip;
                auto [first, last] = byRevision.equal_range (clip.notes.revision());
                while (first != last && loopToo && ! sameLoop (slotOf[first->second], clip))
                    ++first;
                if (first == last)
                    continue;
                slotNow[c] = slotOf[first->second];
                taken[first->second] = true;
                byRevision.erase (first);
            }
        for (size_t c = 0; c < now.size(); ++c)
            if (slotNow[c] == noSlot && c < midiClips.size() && ! taken[c] && midiClips[c].track == now[c].track
                && midiClips[c].index == now[c].index)
            {
                slotNow[c] = slotOf[c];
                taken[c] = true;
            }
    }
    for (uint32_t c = 0; c < midiClips.size(); ++c)
        if (! taken[c])
            releaseSlot (slotOf[c]);
    for (auto& s : slotNow)
        if (s == noSlot)
            s = takeFreeSlot();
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

void ClipNoteSources::rebuild()
{
    size_t total = 0;
    bool sourcesAreIds = true;
    for (const auto s : slotOf)
    {
        total += kept[s].ids.size();
        sourcesAreIds = sourcesAreIds && kept[s].sources.empty();
    }
    // Made in clip and note order: a stable sort by key keeps that order
    // within a key. Ids mostly rise through a clip already, so a list found
    // in order as it is made is left as it is; else one radix sort (the
    // key's sign bit flipped so negative keys come first, as they compare).
    const auto gather = [this, total] (std::vector<Place>& places, bool sources) {
        places.resize (total);
        auto* at = places.data();
        bool inOrder = true;
        int32_t last = std::numeric_limits<int32_t>::min();
        for (size_t c = 0; c < slotOf.size(); ++c)
        {
            const auto& k = kept[slotOf[c]];
            const auto& from = sources && ! k.sources.empty() ? k.sources : k.ids;
            const auto* key = from.data();
            const auto count = static_cast<uint32_t> (from.size());
            if (count == 0)
                continue;
            // Two plain loops, each of which the compiler can widen.
            int32_t falls = key[0] < last ? 1 : 0;
            for (uint32_t n = 1; n < count; ++n)
                falls |= key[n] < key[n - 1] ? 1 : 0;
            inOrder = inOrder && falls == 0;
            last = key[count - 1];
            const auto clip = static_cast<uint32_t> (c);
            for (uint32_t n = 0; n < count; ++n)
                at[n] = { key[n], clip, n };
            at += count;
        }
        const auto signFlipped = [] (const Place& p) { return static_cast<uint32_t> (p.key) ^ 0x80000000u; };
        if (! inOrder)
            radixSortBy32BitKey (places, scratch, counts, signFlipped);
    };
    gather (byId, false);
    if (sourcesAreIds)
        bySource.clear();
    else
        gather (bySource, true);
    sourcesSameAsIds = sourcesAreIds;
    scratch = {};
    built = true;
}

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

std::span<const ClipNoteSources::Place> ClipNoteSources::find (const std::vector<Place>& places, int32_t key) noexcept
{
    const auto first = std::lower_bound (places.begin(), places.end(), key, [] (const Place& p, int32_t k) { return p.key < k; });
    auto last = first;
    while (last != places.end() && last->key == key)
        ++last;
    return { places.data() + (first - places.begin()), static_cast<size_t> (last - first) };
}
} // namespace Sonvale::harmony
