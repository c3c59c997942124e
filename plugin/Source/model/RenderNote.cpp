#include "model/RenderNote.h"

#include "model/TimelineInputs.h"

#include <algorithm>

namespace Sonvale
{
static_assert (sizeof (RenderNote) <= 80, "the render record stays small");

RenderNote renderRecordOf (const Note& n) noexcept
{
    RenderNote r;
    r.id = n.id;
    r.midiNote = n.midiNote;
    r.startBeat = n.startBeat;
    r.lengthBeats = n.lengthBeats;
    r.velocity = n.velocity;
    r.pan = n.pan;
    r.expression = n.expression;
    r.trackId = n.trackId;
    r.centsOffset = n.centsOffset;
    r.rootPathSplitGroupId = n.rootPathSplitGroupId;
    r.sourceNoteId = n.sourceNoteId;
    r.fromClipId = n.fromClipId;
    r.fromClipRepeatIndex = n.fromClipRepeatIndex;
    r.muted = n.muted;
    r.isRoot = n.isRoot;
    r.rootPathGeneratedAnchor = n.rootPathGeneratedAnchor;
    return r;
}

Note noteOf (const RenderNote& r)
{
    if (r.whole != nullptr)
        return *r.whole;
    Note n;
    n.id = r.id;
    n.midiNote = r.midiNote;
    n.startBeat = r.startBeat;
    n.lengthBeats = r.lengthBeats;
    n.velocity = r.velocity;
    n.pan = r.pan;
    n.expression = r.expression;
    n.trackId = r.trackId;
    n.centsOffset = r.centsOffset;
    n.rootPathSplitGroupId = r.rootPathSplitGroupId;
    n.sourceNoteId = r.sourceNoteId;
    n.fromClipId = r.fromClipId;
    n.fromClipRepeatIndex = r.fromClipRepeatIndex;
    n.muted = r.muted;
    n.isRoot = r.isRoot;
    n.rootPathGeneratedAnchor = r.rootPathGeneratedAnchor;
    return n;
}

bool recordHoldsWholeNote (const Note& note)
{
    return sameNote (note, noteOf (renderRecordOf (note)));
}

RenderNoteRecords::RenderNoteRecords (const std::vector<RenderNote>& records) : n (records.size())
{
    const auto count = (n + chunkSize - 1) / chunkSize;
    chunks.reserve (count);
    starts.reserve (count);
    for (size_t c = 0; c < count; ++c)
    {
        const auto from = c * chunkSize;
        const auto length = std::min (chunkSize, n - from);
        auto chunk = std::make_shared<RenderNote[]> (length);
        std::copy (records.begin() + static_cast<std::ptrdiff_t> (from),
                   records.begin() + static_cast<std::ptrdiff_t> (from + length), chunk.get());
        starts.push_back (chunk.get());
        chunks.push_back (std::move (chunk));
    }
}

size_t RenderNoteRecords::bytes() const noexcept
{
    return n * sizeof (RenderNote) + chunks.capacity() * sizeof (chunks[0]) + starts.capacity() * sizeof (starts[0]);
}

void RenderNoteRecords::shareAll (const RenderNoteRecords& other)
{
    chunks = other.chunks;
    starts = other.starts;
    n = other.n;
}

void RenderNoteRecords::unshare (size_t c)
{
    const auto length = std::min (chunkSize, n - c * chunkSize);
    auto copy = std::make_shared<RenderNote[]> (length);
    std::copy (starts[c], starts[c] + length, copy.get());
    starts[c] = copy.get();
    chunks[c] = std::move (copy);
}

const std::vector<Note>& RenderNoteList::wholeNotes() const noexcept
{
    static const std::vector<Note> none;
    return wholes != nullptr ? wholes->notes : none;
}

void RenderNoteList::pointAtWholes()
{
    if (wholes == nullptr)
        return;
    for (size_t w = 0; w < wholes->at.size(); ++w)
        list.writable (wholes->at[w]).whole = &wholes->notes[w];
}

RenderNoteList::RenderNoteList (const std::vector<Note>& notes)
{
    std::vector<RenderNote> records;
    records.reserve (notes.size());
    auto own = std::make_shared<Wholes>();
    for (size_t i = 0; i < notes.size(); ++i)
    {
        records.push_back (renderRecordOf (notes[i]));
        if (! recordHoldsWholeNote (notes[i]))
        {
            own->notes.push_back (notes[i]);
            own->at.push_back (static_cast<uint32_t> (i));
        }
    }
    list = RenderNoteRecords (records);
    wholes = std::move (own);
    pointAtWholes();
}
RenderNoteList::RenderNoteList (std::vector<RenderNote> records, std::vector<Note> wholeNotes, std::vector<uint32_t> positions)
    : list (records), wholes (std::make_shared<Wholes> (Wholes { std::move (wholeNotes), std::move (positions) }))
{
    pointAtWholes();
}

RenderNoteList RenderNoteList::withChanges (const std::vector<std::pair<uint32_t, Note>>& changes) const
{
    RenderNoteList result;
    result.list.shareAll (list);
    const auto own = [&result, this] (uint32_t at) {
        const auto c = at >> RenderNoteView::chunkShift;
        if (result.list.chunks[c] == list.chunks[c])
            result.list.unshare (c);
    };
    std::vector<const Note*> wholeOf (changes.size(), nullptr);
    bool wholesChange = false;
    for (size_t c = 0; c < changes.size(); ++c)
    {
        const auto& [at, note] = changes[c];
        wholesChange = wholesChange || list[at].whole != nullptr;
        own (at);
        result.list.writable (at) = renderRecordOf (note);
        if (! recordHoldsWholeNote (note))
        {
            wholeOf[c] = &note;
            wholesChange = true;
        }
    }
    // No whole note comes or goes: the records kept point into the whole
    // notes, which the lists share.
    if (! wholesChange)
    {
        result.wholes = wholes;
        return result;
    }
    const auto& keptWholes = wholeNotes();
    static const std::vector<uint32_t> noPositions;
    const auto& wholeAt = wholes != nullptr ? wholes->at : noPositions;
    // Whole notes in list order (the kept ones' and the changed ones'
    // positions merged).
    auto made = std::make_shared<Wholes>();
    made->notes.reserve (keptWholes.size() + changes.size());
    made->at.reserve (keptWholes.size() + changes.size());
    const auto add = [&made] (uint32_t at, const Note& whole) {
        made->notes.push_back (whole);
        made->at.push_back (at);
    };
    size_t c = 0;
    for (size_t w = 0; w < wholeAt.size() || c < changes.size();)
    {
        if (c < changes.size() && (w >= wholeAt.size() || changes[c].first <= wholeAt[w]))
        {
            if (w < wholeAt.size() && wholeAt[w] == changes[c].first)
                ++w; // replaced
            if (wholeOf[c] != nullptr)
                add (changes[c].first, *wholeOf[c]);
            ++c;
        }
        else
        {
            add (wholeAt[w], keptWholes[w]);
            ++w;
        }
    }
    for (const auto at : made->at)
        own (at);
    result.wholes = std::move (made);
    result.pointAtWholes();
    return result;
}

RenderNoteList RenderNoteList::withPlaced (const std::vector<Placed>& placed) const
{
    RenderNoteList result;
    result.list.shareAll (list);
    const auto own = [&result, this] (uint32_t at) {
        const auto c = at >> RenderNoteView::chunkShift;
        if (result.list.chunks[c] == list.chunks[c])
            result.list.unshare (c);
    };
    // The whole note each placed record needs, if any.
    std::vector<Note> placedWholes;
    std::vector<int32_t> wholeOfPlaced (placed.size(), -1);
    bool wholesChange = false;
    for (size_t c = 0; c < placed.size(); ++c)
    {
        const auto& p = placed[c];
        wholesChange = wholesChange || list[p.at].whole != nullptr;
        own (p.at);
        auto& record = result.list.writable (p.at);
        if (p.note != nullptr)
        {
            record = renderRecordOf (*p.note);
            if (! recordHoldsWholeNote (*p.note))
            {
                wholeOfPlaced[c] = static_cast<int32_t> (placedWholes.size());
                placedWholes.push_back (*p.note);
            }
            continue;
        }
        record = list[p.from];
        record.id = p.id;
        record.whole = nullptr;
        if (const auto* whole = list[p.from].whole; whole != nullptr)
        {
            wholeOfPlaced[c] = static_cast<int32_t> (placedWholes.size());
            placedWholes.push_back (*whole);
            placedWholes.back().id = p.id;
        }
    }
    wholesChange = wholesChange || ! placedWholes.empty();
    if (! wholesChange)
    {
        result.wholes = wholes;
        return result;
    }
    const auto& keptWholes = wholeNotes();
    static const std::vector<uint32_t> noPositions;
    const auto& wholeAt = wholes != nullptr ? wholes->at : noPositions;
    auto made = std::make_shared<Wholes>();
    made->notes.reserve (keptWholes.size() + placedWholes.size());
    made->at.reserve (keptWholes.size() + placedWholes.size());
    size_t c = 0;
    for (size_t w = 0; w < wholeAt.size() || c < placed.size();)
    {
        if (c < placed.size() && (w >= wholeAt.size() || placed[c].at <= wholeAt[w]))
        {
            if (w < wholeAt.size() && wholeAt[w] == placed[c].at)
                ++w; // placed anew
            if (wholeOfPlaced[c] >= 0)
            {
                made->notes.push_back (std::move (placedWholes[static_cast<size_t> (wholeOfPlaced[c])]));
                made->at.push_back (placed[c].at);
            }
            ++c;
        }
        else
        {
            made->notes.push_back (keptWholes[w]);
            made->at.push_back (wholeAt[w]);
            ++w;
        }
    }
    for (const auto at : made->at)
        own (at);
    result.wholes = std::move (made);
    result.pointAtWholes();
    return result;
}
} // namespace Sonvale
