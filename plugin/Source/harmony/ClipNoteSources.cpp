#include "harmony/ClipNoteSources.h"

#include "model/ClipLoopPasses.h"
#include "model/RadixSort32.h"
#include "model/TimelineProjection.h"

#include <algorithm>
#include <bit>

namespace Sonvale::harmony
{
void ClipNoteSources::refresh (const std::vector<Track>& tracks, std::optional<uint64_t> idsStamp, const KnownIds& knownIds)
{
    const bool idsKept = idsStamp && stamp == idsStamp;
    const auto redo = repeatsMade ? repeatsToRedo (tracks, idsKept) : std::vector<uint32_t> {};
    stamp = idsStamp;
    // The MIDI clips as they are now; any change of which clips there are
    // or where they sit rebuilds.
    bool same = built;
    size_t next = 0;
    for (size_t t = 0; t < tracks.size(); ++t)
        for (size_t c = 0; c < tracks[t].clips.size(); ++c)
        {
            const auto& clip = tracks[t].clips[c];
            if (clip.kind != Clip::kindMidi)
                continue;
            const ClipAt at { &clip, static_cast<uint32_t> (t), static_cast<uint32_t> (c) };
            if (same && next < midiClips.size() && midiClips[next].track == at.track && midiClips[next].index == at.index)
            {
                midiClips[next].clip = &clip;
                if (kept[next].revision != clip.notes.revision())
                {
                    if (clip.notes.size() != kept[next].ids.size() || (! idsKept && ! sameIds (clip.notes, kept[next])))
                        same = false;
                    else
                        kept[next].revision = clip.notes.revision();
                }
            }
            else
            {
                same = false;
                if (next < midiClips.size())
                    midiClips[next] = at;
                else
                    midiClips.push_back (at);
            }
            ++next;
        }
    if (next != midiClips.size())
        same = false;
    midiClips.resize (next);
    if (! same)
        rebuild (knownIds);
    if (repeatsMade)
        for (const auto c : redo)
            addRepeatsOf (c);
}

bool ClipNoteSources::sameIds (const ClipNotes& notes, const Kept& k) const noexcept
{
    if (notes.size() != k.ids.size())
        return false;
    for (size_t i = 0; i < notes.size(); ++i)
        if (notes[i].id != k.ids[i] || sourceOf (notes[i]) != k.sources[i])
            return false;
    return true;
}

void ClipNoteSources::rebuild (const KnownIds& knownIds)
{
    // A kept list whose revision is the clip's holds its ids still (equal
    // revisions mean equal notes, whichever clip it was read from): only
    // the other clips' notes are read.
    kept.resize (midiClips.size());
    size_t total = 0;
    bool sourcesAreIds = true;
    for (size_t c = 0; c < midiClips.size(); ++c)
    {
        const auto& notes = midiClips[c].clip->notes;
        auto& k = kept[c];
        if (k.revision != notes.revision() || k.ids.size() != notes.size())
        {
            k.revision = notes.revision();
            std::span<const int32_t> ids, sources;
            if (knownIds && knownIds (notes.revision(), ids, sources) && ids.size() == notes.size()
                && sources.size() == notes.size())
            {
                k.ids.assign (ids.begin(), ids.end());
                k.sources.assign (sources.begin(), sources.end());
            }
            else
            {
                k.ids.resize (notes.size());
                k.sources.resize (notes.size());
                size_t n = 0;
                for (const auto& note : notes)
                {
                    k.ids[n] = note.id;
                    k.sources[n] = sourceOf (note);
                    ++n;
                }
            }
        }
        total += k.ids.size();
        sourcesAreIds = sourcesAreIds && k.ids == k.sources;
    }
    const auto gather = [this, total] (std::vector<Place>& places, std::vector<int32_t> Kept::*keys) {
        places.resize (total);
        size_t at = 0;
        for (size_t c = 0; c < kept.size(); ++c)
        {
            const auto& from = kept[c].*keys;
            for (size_t n = 0; n < from.size(); ++n)
                places[at++] = { from[n], static_cast<uint32_t> (c), static_cast<uint32_t> (n) };
        }
    };
    gather (byId, &Kept::ids);
    if (sourcesAreIds)
        bySource.clear();
    else
        gather (bySource, &Kept::sources);
    sourcesSameAsIds = sourcesAreIds;
    // Made in clip and note order: a stable sort by key keeps that order
    // within a key. Ids mostly rise through a clip already, so a list in
    // order is left as it is; else one radix sort (the key's sign bit
    // flipped so negative keys come first, as they compare).
    const auto byKey = [] (const Place& a, const Place& b) { return a.key < b.key; };
    const auto signFlipped = [] (const Place& p) { return static_cast<uint32_t> (p.key) ^ 0x80000000u; };
    for (auto* places : { &byId, &bySource })
        if (! std::is_sorted (places->begin(), places->end(), byKey))
            radixSortBy32BitKey (*places, scratch, counts, signFlipped);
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

std::vector<uint32_t> ClipNoteSources::repeatsToRedo (const std::vector<Track>& tracks, bool idsKept)
{
    std::vector<uint32_t> redo;
    size_t next = 0;
    bool layoutKept = true;
    for (size_t t = 0; t < tracks.size() && layoutKept; ++t)
        for (size_t c = 0; c < tracks[t].clips.size(); ++c)
        {
            const auto& clip = tracks[t].clips[c];
            if (clip.kind != Clip::kindMidi)
                continue;
            if (next >= midiClips.size() || midiClips[next].track != t || midiClips[next].index != c)
            {
                layoutKept = false;
                break;
            }
            const auto& k = kept[next];
            const bool idsMoved = k.revision != clip.notes.revision()
                                  && (clip.notes.size() != k.ids.size() || (! idsKept && ! sameIds (clip.notes, k)));
            if (idsMoved || ! (repeatsOf[next].shape == LoopShape::of (clip)))
            {
                // Erased while the kept ids are still the ones its entries were made from.
                eraseRepeatsOf (static_cast<uint32_t> (next));
                redo.push_back (static_cast<uint32_t> (next));
            }
            ++next;
        }
    if (! layoutKept || next != midiClips.size())
    {
        // Clips added, removed or moved: made again on the next look-up.
        repeatsMade = false;
        repeatsOf = {};
        repeatSlots = {};
        repeatsUsed = 0;
        walkedClips = 0;
        redo.clear();
    }
    return redo;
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

void ClipNoteSources::measureRepeatsOf (uint32_t c) const
{
    auto& of = repeatsOf[c];
    const auto& clip = *midiClips[c].clip;
    of.shape = LoopShape::of (clip);
    const auto passes = getClipLoopPasses (clip);
    of.repeats = passes.empty() ? 0 : passes.back().repeatIndex;
    of.walked = static_cast<size_t> (of.repeats) * kept[c].ids.size() > maxRepeatEntriesOfClip;
    walkedClips += of.walked ? 1 : 0;
}

void ClipNoteSources::insertRepeatsOf (uint32_t c) const
{
    const auto& of = repeatsOf[c];
    if (of.walked)
        return;
    const auto& ids = kept[c].ids;
    const auto entries = ids.size() * static_cast<size_t> (of.repeats);
    reserveRepeats (entries);
    // insertRepeat's probe, in one loop: a table made afresh fills this way.
    auto* slots = repeatSlots.data();
    const auto mask = repeatSlots.size() - 1;
    const auto bits = repeatBits;
    for (uint32_t n = 0; n < ids.size(); ++n)
        for (int32_t r = 1; r <= of.repeats; ++r)
        {
            const auto key = projectedClipNoteId (of.shape.clipId, ids[n], r);
            auto at = homeSlot (key, bits);
            while (! slots[at].empty())
                at = (at + 1) & mask;
            slots[at] = { key, { c, n, r } };
        }
    repeatsUsed += entries;
}

void ClipNoteSources::addRepeatsOf (uint32_t c) const
{
    measureRepeatsOf (c);
    insertRepeatsOf (c);
}

void ClipNoteSources::eraseRepeatsOf (uint32_t c) const
{
    auto& of = repeatsOf[c];
    if (of.walked)
    {
        of.walked = false;
        --walkedClips;
        return;
    }
    const auto& ids = kept[c].ids;
    for (uint32_t n = 0; n < ids.size(); ++n)
        for (int32_t r = 1; r <= of.repeats; ++r)
            eraseRepeat ({ projectedClipNoteId (of.shape.clipId, ids[n], r), { c, n, r } });
}

void ClipNoteSources::makeRepeats() const
{
    repeatsOf.assign (midiClips.size(), RepeatsOf {});
    walkedClips = 0;
    repeatsUsed = 0;
    // Sized for the clips' entries at once, so the first fill does not grow it.
    size_t entries = 0;
    for (uint32_t c = 0; c < midiClips.size(); ++c)
    {
        measureRepeatsOf (c);
        if (! repeatsOf[c].walked)
            entries += static_cast<size_t> (repeatsOf[c].repeats) * kept[c].ids.size();
    }
    repeatSlots.clear();
    reserveRepeats (entries);
    for (uint32_t c = 0; c < midiClips.size(); ++c)
        insertRepeatsOf (c);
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
            if (repeatSlots[at].key == id)
                out.push_back (repeatSlots[at].place);
    for (uint32_t c = 0; c < repeatsOf.size() && walkedClips > 0; ++c)
    {
        if (! repeatsOf[c].walked)
            continue;
        const auto& clip = *midiClips[c].clip;
        for (int32_t r = 1; r <= repeatsOf[c].repeats; ++r)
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
