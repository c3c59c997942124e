#include "model/NoteIndex.h"

#include "model/ParallelChunks.h"

#include <algorithm>
#include <bit>
#include <numeric>
#include <span>

namespace Sonvale
{
const std::shared_ptr<const NotePlaces>& NotePlaces::none()
{
    static const auto empty = identity (0);
    return empty;
}

std::shared_ptr<const NotePlaces> NotePlaces::identity (size_t n)
{
    auto p = std::make_shared<NotePlaces>();
    p->n = n;
    const auto runs = static_cast<uint32_t> ((n + runSize - 1) / runSize);
    p->pieces.reserve (runs);
    for (uint32_t r = 0; r < runs; ++r)
    {
        const auto base = static_cast<uint32_t> (size_t { r } * runSize);
        p->pieces.push_back ({ r, 0, static_cast<uint32_t> (std::min<size_t> (runSize, n - base)), base });
    }
    p->serials = runs;
    p->plain_ = true;
    p->index();
    return p;
}

void NotePlaces::index()
{
    // Counting sort by serial; the pieces of one run come by position, which
    // is also by slot.
    serialStart.assign (size_t { serials } + 1, 0);
    for (const auto& p : pieces)
        ++serialStart[p.serial + 1];
    for (size_t s = 0; s < serials; ++s)
        serialStart[s + 1] += serialStart[s];
    lookup.resize (pieces.size());
    std::vector<uint32_t> cursor (serialStart.begin(), serialStart.end() - 1);
    for (const auto& p : pieces)
        lookup[cursor[p.serial]++] = p;
    firstUnused = 0;
    while (firstUnused < serials && serialStart[firstUnused + 1] != serialStart[firstUnused])
        ++firstUnused;
}

NotePlaces::Ref NotePlaces::refAt (size_t position) const noexcept
{
    const auto it = std::upper_bound (pieces.begin(), pieces.end(), position,
                                      [] (size_t at, const Piece& p) { return at < p.base; });
    const auto& p = *(it - 1);
    return (p.serial << slotBits) | static_cast<uint32_t> (p.slotBegin + (position - p.base));
}

void NotePlaces::appendRefs (size_t begin, size_t end, std::vector<Ref>& out) const
{
    if (begin >= end)
        return;
    if (plain_)
    {
        for (auto at = begin; at < end; ++at)
            out.push_back (static_cast<Ref> (at));
        return;
    }
    auto it = std::upper_bound (pieces.begin(), pieces.end(), begin, [] (size_t at, const Piece& p) { return at < p.base; }) - 1;
    for (auto at = begin; at < end; ++it)
    {
        const auto pieceEnd = std::min<size_t> (end, it->base + (it->slotEnd - it->slotBegin));
        for (; at < pieceEnd; ++at)
            out.push_back ((it->serial << slotBits) | static_cast<uint32_t> (it->slotBegin + (at - it->base)));
    }
}

uint32_t NotePlaces::FreeSerials::take()
{
    next = std::max (next, from.firstUnused);
    while (next < from.serials && from.serialStart[next + 1] != from.serialStart[next])
        ++next;
    return next < from.serials ? next++ : into.serials++;
}

void NotePlaces::push (const Piece& p)
{
    // A piece that goes on where the last one ends, in the same run, joins it.
    if (! pieces.empty())
        if (auto& last = pieces.back(); last.serial == p.serial && last.slotEnd == p.slotBegin
                                        && last.base + (last.slotEnd - last.slotBegin) == p.base)
        {
            last.slotEnd = p.slotEnd;
            return;
        }
    pieces.push_back (p);
}

namespace
{
// spliced's run table: the old one (`lookup`, run s's entries from
// serialStart[s]) with the entries of the pieces taken out removed and
// those of the made pieces put in at their serial and slot (few of each),
// the stretches between copied with the bases from changedHigh on moved.
template <typename Piece>
void splicedLookup (std::vector<Piece>& outLookup, size_t outCount, const std::vector<Piece>& lookup, const std::vector<uint32_t>& serialStart,
                    uint32_t serials, std::span<const Piece> takenOut, std::span<const Piece> made, uint32_t changedHigh, uint32_t shift)
{
    const auto bySlot = [] (const Piece& a, const Piece& b) { return a.serial != b.serial ? a.serial < b.serial : a.slotBegin < b.slotBegin; };
    // Where an entry goes in the old table's order (before old entry `at`):
    // `put` the made piece put there, or none for the old entry at `at` taken out.
    struct Edit
    {
        uint32_t at = 0;
        const Piece* put = nullptr;
    };
    std::vector<Edit> edits;
    edits.reserve (takenOut.size() + made.size());
    const auto entryOf = [&] (const Piece& p) {
        const auto first = lookup.begin() + serialStart[std::min (p.serial, serials)];
        const auto last = lookup.begin() + serialStart[std::min (p.serial + 1, serials)];
        return static_cast<uint32_t> (std::lower_bound (first, std::max (first, last), p, bySlot) - lookup.begin());
    };
    for (const auto& p : takenOut)
        edits.push_back ({ entryOf (p), nullptr });
    for (const auto& p : made)
        edits.push_back ({ entryOf (p), &p });
    // Put in before taken out at one entry; made pieces by slot among themselves.
    std::sort (edits.begin(), edits.end(), [&bySlot] (const Edit& a, const Edit& b) {
        if (a.at != b.at)
            return a.at < b.at;
        if ((a.put == nullptr) != (b.put == nullptr))
            return a.put != nullptr;
        return a.put != nullptr && bySlot (*a.put, *b.put);
    });
    outLookup.resize (outCount);
    Piece* to = outLookup.data();
    const Piece* const from = lookup.data();
    const auto copyMoved = [&to, from, changedHigh, shift] (uint32_t begin, uint32_t end) {
        for (auto i = begin; i < end; ++i)
        {
            auto p = from[i];
            p.base += p.base >= changedHigh ? shift : 0;
            *to++ = p;
        }
    };
    uint32_t copied = 0;
    for (const auto& e : edits)
    {
        copyMoved (copied, e.at);
        copied = std::max (copied, e.at);
        if (e.put != nullptr)
            *to++ = *e.put;
        else
            copied = e.at + 1;
    }
    copyMoved (copied, static_cast<uint32_t> (lookup.size()));
}

// spliced's serial starts (`starts`, outSerials + 1 of them): serial s's
// entries start where they did (oldStarts, of oldSerials), moved by the
// made entries of serials below s less the taken ones. Returns the lowest
// serial with no entry: the old one, or one the taken pieces left, unless
// a made piece holds it now.
template <typename Piece>
uint32_t splicedSerialStarts (std::vector<uint32_t>& outStarts, uint32_t outSerials, const std::vector<uint32_t>& oldStarts,
                              uint32_t oldSerials, uint32_t oldFirstUnused, std::span<const Piece> takenOut, std::span<const Piece> made)
{
    outStarts.resize (size_t { outSerials } + 1);
    std::vector<std::pair<uint32_t, int32_t>> steps; // (serial, +1 made / -1 taken), by serial
    steps.reserve (takenOut.size() + made.size());
    for (const auto& p : takenOut)
        steps.push_back ({ p.serial, -1 });
    for (const auto& p : made)
        steps.push_back ({ p.serial, 1 });
    std::sort (steps.begin(), steps.end());
    uint32_t* const starts = outStarts.data();
    const uint32_t* const before = oldStarts.data();
    int32_t moved = 0;
    uint32_t s = 0;
    const auto startsUpTo = [&] (uint32_t end) { // serials [s, end) with no step between
        for (; s < end; ++s)
            starts[s] = static_cast<uint32_t> (static_cast<int32_t> (before[std::min (s, oldSerials)]) + moved);
    };
    for (const auto& [serial, step] : steps)
    {
        startsUpTo (serial + 1);
        moved += step;
    }
    startsUpTo (outSerials + 1);
    uint32_t unused = oldFirstUnused;
    while (unused < outSerials && starts[unused + 1] != starts[unused])
        ++unused;
    for (const auto& p : takenOut)
        if (const auto g = p.serial; starts[g + 1] == starts[g])
            unused = std::min (unused, g);
    return std::min (unused, outSerials);
}
} // namespace

std::shared_ptr<const NotePlaces> NotePlaces::spliced (const std::vector<Splice>& splices, std::vector<Ref>& added) const
{
    auto out = std::make_shared<NotePlaces>();
    out->serials = serials;
    out->pieces.reserve (pieces.size() + splices.size() * 2 + 1);
    FreeSerials fresh { *this, *out };
    int64_t delta = 0;
    size_t next = 0;   // the next splice not yet put in
    // The records a splice puts in, in fresh runs at the place it starts.
    const auto putIn = [&] (const Splice& s) {
        const auto newBegin = static_cast<uint32_t> (s.begin + delta);
        for (uint32_t k = 0; k < s.count; k += runSize)
        {
            const auto len = std::min<uint32_t> (runSize, s.count - k);
            const auto serial = fresh.take();
            out->push ({ serial, 0, len, newBegin + k });
            for (uint32_t j = 0; j < len; ++j)
                added.push_back ((serial << slotBits) | j);
        }
        delta += static_cast<int64_t> (s.count) - static_cast<int64_t> (s.end - s.begin);
    };
    const auto splicePiece = [&] (const Piece& p) {
        const uint32_t pieceEnd = p.base + (p.slotEnd - p.slotBegin);
        uint32_t at = p.base;
        while (at < pieceEnd)
        {
            while (next < splices.size() && splices[next].begin <= at && splices[next].end <= at)
                putIn (splices[next++]);
            if (next < splices.size() && splices[next].begin <= at)
            {
                // Within a splice: its records go; it is put in once it ends.
                const auto& s = splices[next];
                at = std::min (pieceEnd, s.end);
                if (at == s.end)
                    putIn (splices[next++]);
                continue;
            }
            const uint32_t stop = next < splices.size() ? std::min (pieceEnd, splices[next].begin) : pieceEnd;
            out->push ({ p.serial, p.slotBegin + (at - p.base), p.slotBegin + (stop - p.base), static_cast<uint32_t> (at + delta) });
            at = stop;
        }
    };

    // The pieces a splice can change: from the one before the piece holding
    // the first splice's begin (a piece taken out whole lets its neighbours
    // join) to the one after the last splice's end. Those before are copied
    // as they are, those after with their bases moved; the run table is
    // patched for the pieces between (few), not sorted again over them all.
    const auto holding = [this] (uint32_t at) {
        return static_cast<size_t> (std::upper_bound (pieces.begin(), pieces.end(), at, [] (uint32_t v, const Piece& p) { return v < p.base; })
                                    - pieces.begin());
    };
    const size_t firstChanged = splices.empty() ? 0 : std::max<size_t> (holding (splices.front().begin), 2) - 2;
    const size_t endChanged = splices.empty() ? 0 : std::min (pieces.size(), holding (splices.back().end) + 1);
    if (splices.empty() || firstChanged >= endChanged)
    {
        for (const auto& p : pieces)
            splicePiece (p);
        while (next < splices.size())
            putIn (splices[next++]);
        out->n = static_cast<size_t> (static_cast<int64_t> (n) + delta);
        out->index();
        return out;
    }

    out->pieces.assign (pieces.begin(), pieces.begin() + static_cast<std::ptrdiff_t> (firstChanged));
    for (auto i = firstChanged; i < endChanged; ++i)
        splicePiece (pieces[i]);
    while (next < splices.size())
        putIn (splices[next++]);
    const auto madeEnd = out->pieces.size();
    const auto shift = static_cast<uint32_t> (delta); // modulo 2^32, as positions add
    out->pieces.resize (madeEnd + (pieces.size() - endChanged));
    std::transform (pieces.begin() + static_cast<std::ptrdiff_t> (endChanged), pieces.end(),
                    out->pieces.begin() + static_cast<std::ptrdiff_t> (madeEnd), [shift] (Piece p) {
                        p.base += shift;
                        return p;
                    });
    out->n = static_cast<size_t> (static_cast<int64_t> (n) + delta);

    // The run table and the serials' starts patched for the pieces taken
    // out and those made, not sorted again.
    const std::span<const Piece> takenOut (pieces.data() + firstChanged, endChanged - firstChanged);
    const std::span<const Piece> made (out->pieces.data() + firstChanged, madeEnd - firstChanged);
    const uint32_t changedHigh = endChanged < pieces.size() ? pieces[endChanged].base : static_cast<uint32_t> (n);
    splicedLookup (out->lookup, out->pieces.size(), lookup, serialStart, serials, takenOut, made, changedHigh, shift);
    out->firstUnused = splicedSerialStarts (out->serialStart, out->serials, serialStart, serials, firstUnused, takenOut, made);
    return out;
}

std::shared_ptr<const NotePlaces> NotePlaces::compacted (size_t goal, size_t budget, std::vector<Splice>& moved) const
{
    // Each piece with the most that follow it and fit one run with it; the
    // stretches that lose the most pieces per record are taken first.
    struct Stretch
    {
        uint32_t first = 0, last = 0, records = 0; // pieces [first, last)
    };
    const auto length = [this] (size_t i) { return pieces[i].slotEnd - pieces[i].slotBegin; };
    std::vector<Stretch> stretches;
    uint32_t records = 0;
    for (size_t i = 0, j = 0; i < pieces.size(); ++i)
    {
        if (j < i)
        {
            j = i;
            records = 0;
        }
        while (j < pieces.size() && records + length (j) <= runSize)
            records += length (j++);
        if (j - i >= 2)
            stretches.push_back ({ static_cast<uint32_t> (i), static_cast<uint32_t> (j), records });
        if (j > i)
            records -= length (i);
    }
    // Fewer records per piece gone first (cross-multiplied: exact), then by place.
    std::sort (stretches.begin(), stretches.end(), [] (const Stretch& a, const Stretch& b) {
        const auto wa = uint64_t { a.records } * (b.last - b.first - 1), wb = uint64_t { b.records } * (a.last - a.first - 1);
        return wa != wb ? wa < wb : a.first < b.first;
    });
    std::vector<uint8_t> taken (pieces.size(), 0);
    std::vector<Stretch> chosen;
    size_t gone = 0, spent = 0;
    for (const auto& st : stretches)
    {
        if (gone >= goal || spent >= budget)
            break;
        if (std::any_of (taken.begin() + st.first, taken.begin() + st.last, [] (uint8_t t) { return t != 0; }))
            continue;
        std::fill (taken.begin() + st.first, taken.begin() + st.last, uint8_t { 1 });
        chosen.push_back (st);
        gone += st.last - st.first - 1;
        spent += st.records;
    }
    std::sort (chosen.begin(), chosen.end(), [] (const Stretch& a, const Stretch& b) { return a.first < b.first; });

    auto out = std::make_shared<NotePlaces>();
    out->serials = serials;
    out->n = n;
    out->pieces.reserve (pieces.size());
    FreeSerials fresh { *this, *out };
    size_t c = 0;
    for (size_t i = 0; i < pieces.size();)
    {
        if (c < chosen.size() && chosen[c].first == i)
        {
            const auto& st = chosen[c++];
            const auto base = pieces[i].base;
            out->push ({ fresh.take(), 0, st.records, base });
            moved.push_back ({ base, base + st.records, 0 });
            i = st.last;
            continue;
        }
        out->push (pieces[i++]);
    }
    out->index();
    return out;
}

std::pair<int64_t, int64_t> NoteIndexMap::denseMiddle (std::vector<int32_t>& ids)
{
    // A sixty-fourth at each end may lie outside.
    const auto trim = ids.size() / 64;
    const auto low = ids.begin() + static_cast<std::ptrdiff_t> (trim);
    const auto high = ids.end() - 1 - static_cast<std::ptrdiff_t> (trim);
    std::nth_element (ids.begin(), low, ids.end());
    const int64_t lowest = *low;
    std::nth_element (low, high, ids.end());
    return { lowest, *high };
}

void NoteIndexMap::window (int64_t lowest, int64_t highest, size_t n)
{
    if (n == 0 || ! denseEnough (lowest, highest, n))
    {
        refs.reserve (n);
        return;
    }
    windowLow = lowest;
    windowEnd = highest + 1;
    refs.useDenseRange (static_cast<int32_t> (lowest), static_cast<size_t> (highest - lowest + 1));
}

namespace
{
// An index window over [lowest, highest], made whole from the places
// `eachPlace (put)` gives as put (id, place), instead of one insert each:
// the map useDenseRange and inserts in turn make. A later place of an id
// wins, as assigning each in turn leaves it.
// `refAt` is room for the window's places, taken ahead or empty.
template <typename EachPlace>
DenseIdMap<int32_t, NotePlaces::Ref> windowOfPlaces (int64_t lowest, int64_t highest, EachPlace&& eachPlace,
                                                     std::vector<NotePlaces::Ref> refAt = {})
{
    refAt.assign (static_cast<size_t> (highest - lowest + 1), RankedRefs::absent);
    eachPlace ([&refAt, lowest] (int32_t id, NotePlaces::Ref at) { refAt[static_cast<size_t> (static_cast<int64_t> (id) - lowest)] = at; });
    const auto span = refAt.size();
    return DenseIdMap<int32_t, NotePlaces::Ref>::windowFilledInChunks (
        static_cast<int32_t> (lowest), span, span >= 16384 ? chunksFor (span, 8192, 4) : 1,
        [] (size_t chunks, const auto& work) { runChunks (chunks, work); },
        [&refAt] (size_t offset, NotePlaces::Ref& ref) {
            ref = refAt[offset];
            return ref != RankedRefs::absent;
        });
}
} // namespace

NoteIndexMap NoteIndexMap::of (RenderNoteView notes)
{
    // Clip notes whose ids count up by one in list order (graph ids by
    // rank) are held by rank, so later renames by rank move them cheaply.
    int64_t lowest = INT64_MAX, highest = INT64_MIN, clipFirst = 0;
    size_t clips = 0;
    bool byRank = true;
    for (const auto& r : notes)
    {
        lowest = std::min<int64_t> (lowest, r.id);
        highest = std::max<int64_t> (highest, r.id);
        if (r.fromClipId >= 0)
        {
            if (clips == 0)
                clipFirst = r.id;
            byRank = byRank && r.id == clipFirst + static_cast<int64_t> (clips);
            ++clips;
        }
    }
    if (byRank && clips > 0)
        return of (notes, static_cast<int32_t> (clipFirst), clips);
    NoteIndexMap m;
    m.places_ = NotePlaces::identity (notes.size());
    if (! notes.empty() && denseEnough (lowest, highest, notes.size()))
    {
        m.windowLow = lowest;
        m.windowEnd = highest + 1;
        m.refs = windowOfPlaces (lowest, highest, [&notes] (auto&& put) {
            auto reader = notes.readerAt (0);
            for (size_t i = 0; i < notes.size(); ++i)
                put (reader.nextStartAndId().id, static_cast<Ref> (i));
        });
        m.outsideAtBuild = m.outside;
        return m;
    }
    m.windowOf (lowest, highest, notes.size(), [&notes] (auto&& f) {
        for (const auto& r : notes)
            f (r.id);
    });
    for (size_t i = 0; i < notes.size(); ++i)
        m.assign (notes[i].id, static_cast<Ref> (i));
    m.outsideAtBuild = m.outside;
    return m;
}

size_t NoteIndexMap::bytes() const noexcept
{
    // The window's chunks and their pointers, the outliers' slots at about
    // their load, the ranks, the run table.
    return refs.chunkBytes() + refs.chunkCount() * 2 * sizeof (void*)
           + outside * (sizeof (std::pair<int32_t, Ref>) + 1) * 5 / 4 + ranked.bytes() + places_->bytes();
}

IdHashMap<int32_t, size_t> NoteIndexMap::positions() const
{
    IdHashMap<int32_t, size_t> out;
    out.reserve (size());
    forEach ([&out] (int32_t id, size_t at) { out.insert_or_assign (id, at); });
    return out;
}

bool operator== (const NoteIndexMap& a, const NoteIndexMap& b)
{
    if (a.size() != b.size())
        return false;
    bool same = true;
    a.forEach ([&] (int32_t id, size_t at) {
        const auto it = b.find (id);
        same = same && it != b.end() && it->second == at;
    });
    return same;
}

RankedRefs::RankedRefs (const std::vector<Ref>& refs) : n (refs.size())
{
    chunks.reserve ((n + chunkSize - 1) / chunkSize);
    for (size_t first = 0; first < n; first += chunkSize)
        chunks.push_back (std::make_shared<Chunk> (refs.begin() + static_cast<std::ptrdiff_t> (first),
                                                   refs.begin() + static_cast<std::ptrdiff_t> (std::min (n, first + chunkSize))));
    index();
}

void RankedRefs::index()
{
    starts.resize (chunks.size() + 1);
    starts[0] = 0;
    for (size_t c = 0; c < chunks.size(); ++c)
        starts[c + 1] = starts[c] + chunks[c]->size();
    n = starts.back();
    cells.resize ((n + cellSize - 1) / cellSize);
    size_t c = 0;
    for (size_t i = 0; i < cells.size(); ++i)
    {
        const auto rank = i << cellBits;
        while (starts[c + 1] <= rank)
            ++c;
        cells[i] = static_cast<uint32_t> (c);
    }
}

void RankedRefs::set (size_t rank, Ref ref)
{
    size_t c = cells[rank >> cellBits];
    if (starts[c + 1] <= rank)
        ++c;
    if (chunks[c].use_count() != 1)
        chunks[c] = std::make_shared<Chunk> (*chunks[c]);
    (*chunks[c])[rank - starts[c]] = ref;
}

RankedRefs RankedRefs::spliced (const std::vector<Splice>& splices, const std::vector<Ref>& values) const
{
    RankedRefs out;
    out.chunks.reserve (chunks.size() + values.size() / chunkSize + 2);
    // What the touched chunks become, put out in chunks of at least a cell
    // (a short one takes the next chunk in) and at most two chunk sizes.
    Chunk pending;
    size_t pendingFrom = 0;
    const auto putOut = [&] (size_t upTo) {
        out.chunks.push_back (std::make_shared<Chunk> (pending.begin() + static_cast<std::ptrdiff_t> (pendingFrom),
                                                       pending.begin() + static_cast<std::ptrdiff_t> (upTo)));
        pendingFrom = upTo;
    };
    const auto putOutLong = [&] {
        while (pending.size() - pendingFrom >= 2 * chunkSize)
            putOut (pendingFrom + chunkSize);
    };
    const auto putOutAll = [&] {
        if (pending.size() > pendingFrom)
            putOut (pending.size());
        pending.clear();
        pendingFrom = 0;
    };
    size_t next = 0, value = 0, skipTo = 0;
    const auto putIn = [&] (size_t at) {
        for (; next < splices.size() && splices[next].begin == at; ++next)
        {
            const auto& sp = splices[next];
            pending.insert (pending.end(), values.begin() + static_cast<std::ptrdiff_t> (value),
                            values.begin() + static_cast<std::ptrdiff_t> (value + sp.count));
            value += sp.count;
            skipTo = std::max<size_t> (skipTo, sp.end);
        }
    };
    for (size_t c = 0; c < chunks.size(); ++c)
    {
        const auto begin = starts[c], end = starts[c + 1];
        const bool last = c + 1 == chunks.size();
        const bool touched = skipTo > begin
                             || (next < splices.size() && (splices[next].begin < end || (last && splices[next].begin <= end)));
        if (! touched)
        {
            if (pending.size() == pendingFrom)
                out.chunks.push_back (chunks[c]);
            else if (pending.size() - pendingFrom >= cellSize)
            {
                putOutAll();
                out.chunks.push_back (chunks[c]);
            }
            else
            {
                pending.insert (pending.end(), chunks[c]->begin(), chunks[c]->end());
                putOutLong();
                putOutAll();
            }
            continue;
        }
        const auto& from = *chunks[c];
        for (size_t at = begin; at < end; ++at)
        {
            putIn (at);
            if (at >= skipTo)
                pending.push_back (from[at - begin]);
        }
        if (last)
            putIn (end);
        putOutLong();
    }
    if (chunks.empty())
        putIn (0);
    putOutAll();
    out.index();
    return out;
}

size_t RankedRefs::chunksSharedWith (const RankedRefs& other) const noexcept
{
    size_t shared = 0;
    for (size_t c = 0, o = 0; c < chunks.size() && o < other.chunks.size();)
    {
        // Both lists keep the order of the chunks they share.
        if (chunks[c] == other.chunks[o])
        {
            ++shared;
            ++c;
            ++o;
        }
        else if (starts[c] < other.starts[o])
            ++c;
        else
            ++o;
    }
    return shared;
}

size_t RankedRefs::bytes() const noexcept
{
    size_t total = chunks.capacity() * sizeof (chunks[0]) + starts.capacity() * sizeof (size_t) + cells.capacity() * sizeof (uint32_t);
    for (const auto& c : chunks)
        total += sizeof (Chunk) + c->capacity() * sizeof (Ref);
    return total;
}

NoteIndexMap::Room NoteIndexMap::roomFor (size_t records)
{
    // Reserved, not written: the pages the build leaves unused are never touched.
    Room room;
    room.byRank.reserve (records);
    room.others.reserve (records);
    room.window.reserve (records);
    return room;
}

NoteIndexMap NoteIndexMap::of (RenderNoteView notes, int32_t rankedFrom, size_t ranks)
{
    return of (notes, rankedFrom, ranks, Room {});
}

NoteIndexMap NoteIndexMap::of (RenderNoteView notes, int32_t rankedFrom, size_t ranks, Room room)
{
    const auto ranked = [rankedFrom, ranks] (int32_t id) {
        return static_cast<uint64_t> (static_cast<int64_t> (id) - rankedFrom) < ranks;
    };
    // One read of the records (a cache line each): a ranked id goes to its
    // slot at once, every other is gathered with its place, for the window
    // its span sets.
    int64_t lowest = INT64_MAX, highest = INT64_MIN;
    auto& byRank = room.byRank;
    byRank.assign (ranks, RankedRefs::absent);
    auto& others = room.others;
    others.clear();
    size_t rankedHeld = 0;
    auto reader = notes.readerAt (0);
    for (size_t i = 0; i < notes.size(); ++i)
    {
        const auto id = reader.nextStartAndId().id;
        if (ranked (id))
        {
            auto& slot = byRank[static_cast<size_t> (static_cast<int64_t> (id) - rankedFrom)];
            rankedHeld += slot == RankedRefs::absent ? 1 : 0;
            slot = static_cast<Ref> (i);
            continue;
        }
        lowest = std::min<int64_t> (lowest, id);
        highest = std::max<int64_t> (highest, id);
        others.emplace_back (id, static_cast<Ref> (i));
    }
    NoteIndexMap m;
    m.places_ = NotePlaces::identity (notes.size());
    if (! others.empty() && denseEnough (lowest, highest, others.size()))
    {
        m.windowLow = lowest;
        m.windowEnd = highest + 1;
        m.refs = windowOfPlaces (
            lowest, highest,
            [&others] (auto&& put) {
                for (const auto& [id, at] : others)
                    put (id, at);
            },
            std::move (room.window));
    }
    else
    {
        m.windowOf (lowest, highest, others.size(), [&others] (auto&& f) {
            for (const auto& [id, at] : others)
                f (id);
        });
        for (const auto& [id, at] : others)
            m.assign (id, at);
    }
    m.rankedHeld = rankedHeld;
    m.ranked = RankedRefs (byRank);
    m.rankedBase = rankedFrom;
    m.outsideAtBuild = m.outside;
    return m;
}

NoteIndexMap NoteIndexMap::respliced (std::shared_ptr<const NotePlaces> newPlaces, RenderNoteView oldNotes, RenderNoteView newNotes,
                                      const std::vector<uint32_t>& leaving, const std::vector<std::pair<uint32_t, Ref>>& coming,
                                      int32_t newFrom, size_t newRanks) const
{
    NoteIndexMap m = *this;
    m.places_ = std::move (newPlaces);
    // Ids out of the ranks leave and come by id (all leave first: one may
    // come back under another reference); ranks are gathered, those leaving
    // by their old rank (ascending, as the positions are), those coming by
    // their new one.
    std::vector<size_t> rankGone;
    std::vector<std::pair<size_t, Ref>> rankCome;
    const auto oldRanks = ranked.size();
    for (const auto at : leaving)
    {
        const auto id = oldNotes[at].id;
        if (const auto rank = rankOf (id); rank < oldRanks)
            rankGone.push_back (rank);
        else
            m.erase (id);
    }
    const auto newRankOf = [newFrom] (int32_t id) {
        return static_cast<size_t> (static_cast<uint64_t> (static_cast<int64_t> (id) - newFrom));
    };
    // Without ranks while they come, so none of the others is taken for one.
    m.ranked = {};
    for (const auto& [at, ref] : coming)
    {
        const auto id = newNotes[at].id;
        if (const auto rank = newRankOf (id); rank < newRanks)
            rankCome.emplace_back (rank, ref);
        else
            m.assign (id, ref);
    }
    std::sort (rankGone.begin(), rankGone.end());
    std::sort (rankCome.begin(), rankCome.end());
    // The splices of the ranks: each rank leaving alone, each coming before
    // the staying rank it lands before (the k-th staying one is old rank k
    // plus the ranks leaving before it).
    std::vector<RankedRefs::Splice> splices;
    std::vector<Ref> values;
    values.reserve (rankCome.size());
    const auto add = [&splices] (size_t begin, size_t end, uint32_t count) {
        if (! splices.empty() && splices.back().end == begin)
        {
            splices.back().end = static_cast<uint32_t> (end);
            splices.back().count += count;
        }
        else
            splices.push_back ({ static_cast<uint32_t> (begin), static_cast<uint32_t> (end), count });
    };
    size_t gone = 0, held = rankedHeld;
    const auto leave = [&] {
        add (rankGone[gone], rankGone[gone] + 1, 0);
        held -= ranked.at (rankGone[gone]) != RankedRefs::absent ? 1 : 0;
        ++gone;
    };
    for (size_t i = 0; i < rankCome.size(); ++i)
    {
        const auto keptBefore = rankCome[i].first - i;
        while (gone < rankGone.size() && rankGone[gone] <= keptBefore + gone)
            leave();
        add (keptBefore + gone, keptBefore + gone, 1);
        values.push_back (rankCome[i].second);
        ++held;
    }
    while (gone < rankGone.size())
        leave();
    m.ranked = splices.empty() ? ranked : ranked.spliced (splices, values);
    m.rankedBase = newFrom;
    m.rankedHeld = held;
    return m;
}

namespace
{
// A cut as the patch pairs it: old positions [begin, end), new ones from
// newBegin; the first `both` on each side share a reference, the rest of
// the old ones leave; positions from `end` on move by `shift`.
struct PairedCut
{
    uint32_t begin = 0, end = 0, newBegin = 0, both = 0;
    int64_t shift = 0;
};

constexpr size_t noPosition = SIZE_MAX;

// An old position's new one under the paired cuts (ascending), or
// noPosition for one that leaves. Positions asked for one after another
// mostly fall under the same cut: the last one found is tried first.
class PairedPositions
{
public:
    explicit PairedPositions (const std::vector<PairedCut>& c) noexcept : cuts (c) {}

    [[gnu::always_inline]] size_t of (size_t at) noexcept
    {
        // k: the cuts beginning at or before `at`.
        if (! ((k == 0 || cuts[k - 1].begin <= at) && (k == cuts.size() || at < cuts[k].begin)))
            find (at);
        if (k == 0)
            return at;
        const auto& c = cuts[k - 1];
        if (at >= c.end)
            return static_cast<size_t> (static_cast<int64_t> (at) + c.shift);
        return at - c.begin < c.both ? c.newBegin + (at - c.begin) : noPosition;
    }

private:
    const std::vector<PairedCut>& cuts;
    size_t k = 0;

    [[gnu::noinline]] void find (size_t at) noexcept
    {
        k = static_cast<size_t> (std::upper_bound (cuts.begin(), cuts.end(), at, [] (size_t p, const PairedCut& c) { return p < c.begin; })
                                 - cuts.begin());
    }
};

// What one pass over a cut's pairs (old records from wasBegin, new ones
// from nowBegin, `both` of each) finds: whether the pairs ascend by key on
// each side, the last old key, and the first and last pair whose start
// changes (bit for bit), whose key changes, and the first whose index entry
// changes (none: no such pair).
struct PairScan
{
    static constexpr uint32_t none = UINT32_MAX;
    bool inListOrder = true;
    NoteStartOrder::Key lastWas {};
    uint32_t firstRestarted = none, lastRestarted = none;
    uint32_t firstMoved = none, lastMoved = none;
    uint32_t firstEntryChanged = none;
};

// Out of line: alone, its loop keeps its state in registers.
template <typename SameEntry>
[[gnu::noinline]] PairScan scanPairs (RenderNoteView before, size_t wasBegin, RenderNoteView notes, size_t nowBegin,
                                      uint32_t both, const SameEntry& sameEntry) noexcept
{
    using Key = NoteStartOrder::Key;
    PairScan scan;
    if (both == 0)
        return scan;
    // Both sides read in turn, a chunk's stretch at a time.
    auto wasAt = before.readerAt (wasBegin), nowAt = notes.readerAt (nowBegin);
    bool inListOrder = true;
    uint32_t firstRestarted = PairScan::none, lastRestarted = PairScan::none;
    uint32_t firstMoved = PairScan::none, lastMoved = PairScan::none;
    uint32_t firstEntryChanged = PairScan::none;
    Key lastWas {}, lastNow {};
    for (uint32_t i = 0; i < both; ++i)
    {
        const auto w = wasAt.nextStartAndId(), v = nowAt.nextStartAndId();
        const Key was { w.start, w.id }, now { v.start, v.id };
        inListOrder = inListOrder && (i == 0 || (NoteStartOrder::before (lastWas, was) && NoteStartOrder::before (lastNow, now)));
        lastWas = was;
        lastNow = now;
        if (std::bit_cast<uint32_t> (was.start) != std::bit_cast<uint32_t> (now.start))
        {
            firstRestarted = std::min (firstRestarted, i);
            lastRestarted = i;
        }
        if (! sameEntry (was.id, now.id))
            firstEntryChanged = std::min (firstEntryChanged, i);
        if (was.start != now.start || was.id != now.id)
        {
            firstMoved = std::min (firstMoved, i);
            lastMoved = i;
        }
    }
    scan.inListOrder = inListOrder;
    scan.lastWas = lastWas;
    scan.firstRestarted = firstRestarted;
    scan.lastRestarted = lastRestarted;
    scan.firstMoved = firstMoved;
    scan.lastMoved = lastMoved;
    scan.firstEntryChanged = firstEntryChanged;
    return scan;
}

// Cuts with fewer kept records than this between them are patched as one:
// the kept records between are paired by place, each costing a compare and
// a start written, where a cut of its own cuts the places (a piece more to
// look through, later compacted) and searches the start order.
constexpr uint32_t cutsJoinedWithin = 32;

std::vector<NotePlaces::Splice> joinedCuts (const std::vector<NotePlaces::Splice>& cuts)
{
    std::vector<NotePlaces::Splice> joined;
    joined.reserve (cuts.size());
    for (const auto& cut : cuts)
    {
        if (! joined.empty() && cut.begin >= joined.back().end && cut.begin - joined.back().end < cutsJoinedWithin)
        {
            auto& last = joined.back();
            last.count += (cut.begin - last.end) + cut.count;
            last.end = cut.end;
            continue;
        }
        joined.push_back (cut);
    }
    return joined;
}
// The same id, or both held by rank: the same place in both indexes (by
// rank, the new one's rank is where the old one's was, ranks counting up
// in list order). By value: the pass over the pairs keeps it in registers.
struct SameEntry
{
    int64_t oldFrom;
    size_t oldRanks;
    int32_t rankedFrom;
    size_t ranks;

    bool rankedBefore (int32_t id) const { return static_cast<uint64_t> (static_cast<int64_t> (id) - oldFrom) < oldRanks; }
    bool rankedNow (int32_t id) const { return static_cast<uint64_t> (static_cast<int64_t> (id) - rankedFrom) < ranks; }
    bool operator() (int32_t was, int32_t now) const { return rankedBefore (was) ? rankedNow (now) : was == now && ! rankedNow (now); }
};

using StartKey = NoteStartOrder::Key;

StartKey keyOf (const RenderNote& r)
{
    return StartKey { r.startBeat, r.id };
}

StartKey keyIn (RenderNoteView list, size_t at)
{
    const auto k = list.startAndIdAt (at);
    return StartKey { k.start, k.id };
}

// The lowest and highest old keys of a cut's pairs whose key changes.
// In list order: the cut's old keys ascend over all its records and its
// pairs' new keys over the pairs, so the pairs from the first whose key
// changes to the last (`pairs` of them) are the only records of the cut
// with keys in [low, high], in the same order by old and by new keys.
struct KeysMoved
{
    StartKey low, high;
    bool inListOrder = false;
    uint32_t pairs = 0;
    StartKey nowFirst, nowLast; // the new keys of the first and last of those pairs
    bool restarted = false;     // some pair's start changes
    uint32_t firstAt = 0;       // the new position of the first of those pairs
};

// What the patch gathers over the cuts, for the index and the start order.
struct IndexPatch
{
    RenderNoteView before, notes;
    const NotePlaces& oldPlaces;
    SameEntry sameEntry;
    // Where a cut puts a record in place of one it takes out, the new one
    // takes the old one's reference; only the rest change the places.
    std::vector<NotePlaces::Splice> placesCut;
    std::vector<uint32_t> leaving;
    std::vector<std::pair<uint32_t, NotePlaces::Ref>> coming;
    std::vector<std::pair<StartKey, NotePlaces::Ref>> out, in;
    std::vector<size_t> extraAt; // in `coming`, the records the places give references
    std::vector<PairedCut> paired;
    std::vector<KeysMoved> keysMoved;
    std::vector<std::pair<StartKey, StartKey>> startsMoved; // the same pairs' new keys, where a start changes
    std::vector<NotePlaces::Ref> refs;
};

// A cut's pairs' keys: the span of those that change (old keys) and of
// those whose start changes (new keys), the first and last that change.
struct CutKeys
{
    StartKey low {}, high {}, nowLow {}, nowHigh {}, nowFirst {}, nowLast {};
};

// The spans of the changed keys when the pairs do not ascend: a second pass over them.
void spansOfUnorderedPairs (RenderNoteView before, size_t wasBegin, RenderNoteView notes, size_t nowBegin, uint32_t both, CutKeys& keys)
{
    bool restarted = false, moved = false;
    auto wasAgain = before.readerAt (wasBegin), nowAgain = notes.readerAt (nowBegin);
    for (uint32_t i = 0; i < both; ++i)
    {
        const auto w = wasAgain.nextStartAndId(), v = nowAgain.nextStartAndId();
        const StartKey was { w.start, w.id }, now { v.start, v.id };
        if (std::bit_cast<uint32_t> (was.start) != std::bit_cast<uint32_t> (now.start))
        {
            if (! restarted || NoteStartOrder::before (now, keys.nowLow))
                keys.nowLow = now;
            if (! restarted || NoteStartOrder::before (keys.nowHigh, now))
                keys.nowHigh = now;
            restarted = true;
        }
        if (was.start != now.start || was.id != now.id)
        {
            if (! moved || NoteStartOrder::before (was, keys.low))
                keys.low = was;
            if (! moved || NoteStartOrder::before (keys.high, was))
                keys.high = was;
            moved = true;
        }
    }
}

// The pairs from `first` on whose index entry changes: the old leaves, the new comes with its reference.
void pairEntriesChanged (IndexPatch& patch, uint32_t wasBegin, uint32_t nowBegin, uint32_t first, uint32_t both)
{
    auto wasAt = patch.before.readerAt (wasBegin + first), nowAt = patch.notes.readerAt (nowBegin + first);
    for (auto i = first; i < both; ++i)
        if (! patch.sameEntry (wasAt.nextStartAndId().id, nowAt.nextStartAndId().id))
        {
            patch.leaving.push_back (wasBegin + i);
            patch.coming.emplace_back (nowBegin + i, patch.refs[i]);
        }
}

// One cut paired: its pairs' changes found, the old records past its pairs
// leave, the new ones past them come (their references from the places).
// `moved`: the positions moved by the cuts so far.
void pairCut (IndexPatch& patch, const NotePlaces::Splice& cut, int64_t& moved)
{
    const auto& before = patch.before;
    const auto& notes = patch.notes;
    const auto newBegin = static_cast<uint32_t> (cut.begin + moved);
    const auto taken = cut.end - cut.begin;
    const auto both = std::min (taken, cut.count);
    patch.refs.clear();
    patch.oldPlaces.appendRefs (cut.begin, cut.end, patch.refs);
    // One pass over the pairs finds where their starts, keys and
    // entries change; the keys at its first and last finds are read
    // again after it, and the entries that change met in a second pass
    // (none, mostly), so the pass keeps its state in registers.
    const auto scan = scanPairs (before, cut.begin, notes, newBegin, both, patch.sameEntry);
    const bool anyMoved = scan.firstMoved != PairScan::none, anyRestarted = scan.firstRestarted != PairScan::none;
    CutKeys keys;
    bool inListOrder = scan.inListOrder;
    StartKey lastWas = scan.lastWas;
    const uint32_t firstMoved = anyMoved ? scan.firstMoved : 0, lastMoved = anyMoved ? scan.lastMoved : 0;
    // The lowest and highest keys below are the first and last met
    // while the pairs ascend; else a second pass finds them.
    if (anyRestarted)
    {
        keys.nowLow = keyIn (notes, newBegin + scan.firstRestarted);
        keys.nowHigh = keyIn (notes, newBegin + scan.lastRestarted);
    }
    if (anyMoved)
    {
        keys.low = keyIn (before, cut.begin + firstMoved);
        keys.nowFirst = keyIn (notes, newBegin + firstMoved);
        keys.high = keyIn (before, cut.begin + lastMoved);
        keys.nowLast = keyIn (notes, newBegin + lastMoved);
    }
    if (scan.firstEntryChanged != PairScan::none)
        pairEntriesChanged (patch, cut.begin, newBegin, scan.firstEntryChanged, both);
    if (! inListOrder)
        spansOfUnorderedPairs (before, cut.begin, notes, newBegin, both, keys);
    if (anyRestarted)
        patch.startsMoved.push_back ({ keys.nowLow, keys.nowHigh });
    auto wasAt = before.readerAt (cut.begin + both);
    for (auto at = cut.begin + both; at < cut.end; ++at)
    {
        patch.leaving.push_back (at);
        const auto k = wasAt.nextStartAndId();
        const StartKey was { k.start, k.id };
        // (Asked only of a cut with pairs whose key changes.)
        if (anyMoved && inListOrder)
            inListOrder = at == cut.begin || NoteStartOrder::before (lastWas, was);
        lastWas = was;
        patch.out.push_back ({ was, patch.refs[at - cut.begin] });
    }
    if (anyMoved)
        patch.keysMoved.push_back (
            { keys.low, keys.high, inListOrder, lastMoved - firstMoved + 1, keys.nowFirst, keys.nowLast, anyRestarted, newBegin + firstMoved });
    for (auto i = both; i < cut.count; ++i)
    {
        patch.extraAt.push_back (patch.coming.size());
        patch.coming.emplace_back (newBegin + i, 0);
    }
    if (taken != cut.count)
        patch.placesCut.push_back ({ cut.begin + both, cut.end, cut.count - both });
    moved += static_cast<int64_t> (cut.count) - taken;
    patch.paired.push_back ({ cut.begin, cut.end, newBegin, both, moved });
}

// Whether the pairs stay where they stand in the start order, read over
// each stretch of the order where pairs' keys changed (and one kept entry
// beyond each end). Where each stretch of pairs stands alone in the order
// its entries are known (entry k of the stretch is its k-th pair):
// `entriesKnown`, with the stretches whose starts change in `restartedEntries`.
bool pairsStayInOrder (const IndexPatch& patch, const NoteStartOrder& order, bool& entriesKnown,
                       std::vector<std::pair<size_t, const KeysMoved*>>& restartedEntries)
{
    const auto& before = patch.before;
    const auto& notes = patch.notes;
    PairedPositions pairedPosition (patch.paired);
    for (const auto& moves : patch.keysMoved)
    {
        const auto& [low, high] = std::pair { moves.low, moves.high };
        const auto first = order.begin(), last = order.end();
        const auto from = std::lower_bound (first, last, low,
                                            [&] (size_t at, const StartKey& k) { return NoteStartOrder::before (keyIn (before, at), k); });
        const auto to = std::upper_bound (from, last, high,
                                          [&] (const StartKey& k, size_t at) { return NoteStartOrder::before (k, keyIn (before, at)); });
        auto s = from;
        while (s != first)
            if (pairedPosition.of (*--s) != noPosition)
                break;
        auto e = to;
        while (e != last)
            if (pairedPosition.of (*e++) != noPosition)
                break;
        if (moves.inListOrder && to - from == static_cast<std::ptrdiff_t> (moves.pairs))
        {
            // The entries over [from, to) are those pairs, ascending by their
            // new keys already: only the kept entries beside them are read.
            if (s != from)
                if (const auto now = pairedPosition.of (*s); now != noPosition && ! NoteStartOrder::before (keyIn (notes, now), moves.nowFirst))
                    return false;
            if (e != to)
                if (const auto now = pairedPosition.of (*(e - 1)); now != noPosition && ! NoteStartOrder::before (moves.nowLast, keyIn (notes, now)))
                    return false;
            if (moves.restarted)
                restartedEntries.emplace_back (static_cast<size_t> (from - first), &moves);
            continue;
        }
        entriesKnown = false;
        bool any = false;
        StartKey previous {};
        for (auto it = s; it != e; ++it)
        {
            const auto now = pairedPosition.of (*it);
            if (now == noPosition)
                continue;
            const auto key = keyIn (notes, now);
            if (any && ! NoteStartOrder::before (previous, key))
                return false;
            previous = key;
            any = true;
        }
    }
    return true;
}

// Every pair whose key changes leaves the order and comes again by its new
// key (a pair at the same start whose entry stays keeps its place).
void reorderChangedPairs (IndexPatch& patch, const std::vector<NotePlaces::Splice>& cuts)
{
    auto at = patch.paired.begin();
    for (const auto& cut : cuts)
    {
        const auto newBegin = (at++)->newBegin;
        const auto both = std::min (cut.end - cut.begin, cut.count);
        patch.refs.clear();
        patch.oldPlaces.appendRefs (cut.begin, cut.begin + both, patch.refs);
        for (uint32_t i = 0; i < both; ++i)
        {
            const auto was = patch.before[cut.begin + i];
            const auto now = patch.notes[newBegin + i];
            if (was.startBeat == now.startBeat && patch.sameEntry (was.id, now.id))
                continue;
            patch.out.push_back ({ keyOf (was), patch.refs[i] });
            patch.in.push_back ({ keyOf (now), patch.refs[i] });
        }
    }
}

// Each restarted stretch's first entry once the leaving records are out:
// less those of them sorting before it (none sorts among the stretch).
std::vector<NoteStartOrder::StartsAt> startsOfRestartedEntries (const std::vector<std::pair<StartKey, NotePlaces::Ref>>& out,
                                                                std::vector<std::pair<size_t, const KeysMoved*>>& restartedEntries)
{
    const auto leavingBefore = [&out] (const StartKey& key) {
        size_t n = 0;
        for (const auto& o : out)
            n += NoteStartOrder::before (o.first, key) ? 1 : 0;
        return n;
    };
    // One stretch counts the leaving ones; more search them sorted.
    const bool searched = restartedEntries.size() > 1;
    std::vector<StartKey> leavingKeys;
    if (searched)
    {
        leavingKeys.reserve (out.size());
        for (const auto& o : out)
            leavingKeys.push_back (o.first);
        std::sort (leavingKeys.begin(), leavingKeys.end(), NoteStartOrder::before);
    }
    std::sort (restartedEntries.begin(), restartedEntries.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<NoteStartOrder::StartsAt> startsAt;
    startsAt.reserve (restartedEntries.size());
    for (const auto& [entry, moves] : restartedEntries)
    {
        const auto gone = ! searched ? leavingBefore (moves->low)
                                     : static_cast<size_t> (std::lower_bound (leavingKeys.begin(), leavingKeys.end(), moves->low,
                                                                              NoteStartOrder::before)
                                                            - leavingKeys.begin());
        startsAt.push_back ({ entry - gone, moves->pairs, moves->firstAt });
    }
    return startsAt;
}
} // namespace

bool patchNoteIndexes (const NoteIndexMap& index, const NoteStartOrder& order, RenderNoteView before, RenderNoteView notes,
                       const std::vector<NotePlaces::Splice>& givenCuts, int32_t rankedFrom, size_t ranks, NoteIndexMap& indexOut,
                       NoteStartOrder& orderOut)
{
    const auto cuts = joinedCuts (givenCuts);
    const auto count = before.size();
    const auto total = notes.size();
    if (index.size() != count || order.size() != count || order.places() != index.places() || index.fragmented()
        || order.fragmented() || (ranks > 0 && index.rankedCount() == 0))
        return false;
    IndexPatch patch { before, notes, *index.places(), { index.rankedFrom(), index.rankedCount(), rankedFrom, ranks } };
    patch.paired.reserve (cuts.size());
    int64_t moved = 0;
    for (const auto& cut : cuts)
        pairCut (patch, cut, moved);
    if (static_cast<int64_t> (count) + moved != static_cast<int64_t> (total))
        return false;

    // A pair's reference stays where it stands in the start order when its
    // new key still sorts there; elsewhere the kept entries' keys keep
    // their order as the kept records do.
    bool entriesKnown = true;
    std::vector<std::pair<size_t, const KeysMoved*>> restartedEntries; // (first entry in this order, its pairs)
    const bool pairsStay = pairsStayInOrder (patch, order, entriesKnown, restartedEntries);
    if (! pairsStay)
        reorderChangedPairs (patch, cuts);
    auto places = index.places();
    if (! patch.placesCut.empty())
    {
        patch.refs.clear();
        places = patch.oldPlaces.spliced (patch.placesCut, patch.refs);
        for (size_t i = 0; i < patch.extraAt.size(); ++i)
            patch.coming[patch.extraAt[i]].second = patch.refs[i];
    }
    for (const auto i : patch.extraAt)
    {
        const auto& [at, ref] = patch.coming[i];
        patch.in.push_back ({ keyOf (notes[at]), ref });
    }
    indexOut = index.respliced (places, before, notes, patch.leaving, patch.coming, rankedFrom, ranks);
    if (indexOut.size() != total || indexOut.rankedCount() != ranks)
        return false;
    // Pairs that stay keep their entries; those whose start changed have it
    // read again (those that left and came again were given theirs).
    std::vector<NoteStartOrder::StartsAt> startsAt;
    if (! pairsStay)
        patch.startsMoved.clear();
    else if (entriesKnown && ! restartedEntries.empty())
    {
        startsAt = startsOfRestartedEntries (patch.out, restartedEntries);
        patch.startsMoved.clear();
    }
    orderOut = order.repatched (std::move (places), before, notes, std::move (patch.out), std::move (patch.in), patch.startsMoved, startsAt);
    compactNoteIndexes (indexOut, orderOut, notes);
    return true;
}

void compactNoteIndexes (NoteIndexMap& index, NoteStartOrder& order, RenderNoteView notes, size_t budget)
{
    const auto kept = index.places();
    const auto& was = *kept;
    const auto most = was.compactPieces();
    if (was.pieceCount() <= most || order.places() != index.places() || was.size() != notes.size())
        return;
    std::vector<NotePlaces::Splice> moved;
    auto places = was.compacted (was.pieceCount() - most, budget, moved);
    if (moved.empty())
        return;
    // Each moved record under its new reference (a stretch is one piece:
    // its first reference and on), in the index and in the order.
    index.setPlaces (places);
    for (const auto& m : moved)
    {
        const auto first = places->refAt (m.begin);
        for (auto at = m.begin; at < m.end; ++at)
            index.assign (notes[at].id, first + (at - m.begin));
    }
    order = order.rereferenced (std::move (places), notes, moved);
}

NotePlaces::MovedReferences NotePlaces::referencesMoved (const std::vector<Splice>& stretches, const std::vector<Ref>& firsts) const
{
    MovedReferences m;
    m.tableOf.assign (serials, MovedReferences::none);
    for (size_t k = 0; k < stretches.size(); ++k)
    {
        const auto& st = stretches[k];
        if (st.begin >= st.end)
            continue;
        // The pieces over [begin, end): from the one holding begin on.
        auto i = static_cast<size_t> (std::upper_bound (pieces.begin(), pieces.end(), st.begin,
                                                        [] (size_t at, const Piece& p) { return at < p.base; })
                                      - pieces.begin());
        i = i > 0 ? i - 1 : 0;
        for (; i < pieces.size() && pieces[i].base < st.end; ++i)
        {
            const auto& p = pieces[i];
            auto& table = m.tableOf[p.serial];
            if (table == MovedReferences::none)
            {
                table = static_cast<uint32_t> (m.table.size() / runSize);
                m.table.resize (m.table.size() + runSize, MovedReferences::none);
            }
            const auto from = std::max<size_t> (st.begin, p.base);
            const auto to = std::min<size_t> (st.end, p.base + (p.slotEnd - p.slotBegin));
            for (auto at = from; at < to; ++at)
                m.table[size_t { table } * runSize + p.slotBegin + (at - p.base)] = firsts[k] + static_cast<Ref> (at - st.begin);
        }
    }
    return m;
}

} // namespace Sonvale
