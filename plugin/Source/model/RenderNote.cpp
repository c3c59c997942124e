#include "model/RenderNote.h"

#include "model/TimelineInputs.h"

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

RenderNoteList::RenderNoteList (const std::vector<Note>& notes)
{
    list.reserve (notes.size());
    std::vector<uint32_t> needWhole;
    for (size_t i = 0; i < notes.size(); ++i)
    {
        list.push_back (renderRecordOf (notes[i]));
        if (! recordHoldsWholeNote (notes[i]))
            needWhole.push_back (static_cast<uint32_t> (i));
    }
    // Reserved first: the records point into this list.
    wholes.reserve (needWhole.size());
    for (const auto at : needWhole)
    {
        wholes.push_back (notes[at]);
        list[at].whole = &wholes.back();
    }
    wholeAt = std::move (needWhole);
}
RenderNoteList::RenderNoteList (std::vector<RenderNote> records, std::vector<Note> wholeNotes, std::vector<uint32_t> positions)
    : list (std::move (records)), wholes (std::move (wholeNotes)), wholeAt (std::move (positions))
{
    for (size_t w = 0; w < wholeAt.size(); ++w)
        list[wholeAt[w]].whole = &wholes[w];
}

RenderNoteList RenderNoteList::withChanges (const std::vector<std::pair<uint32_t, Note>>& changes) const
{
    RenderNoteList result;
    result.list = list;
    std::vector<const Note*> wholeOf (changes.size(), nullptr);
    size_t wholeCount = wholes.size();
    for (size_t c = 0; c < changes.size(); ++c)
    {
        const auto& [at, note] = changes[c];
        wholeCount -= list[at].whole != nullptr ? 1 : 0;
        result.list[at] = renderRecordOf (note);
        if (! recordHoldsWholeNote (note))
        {
            wholeOf[c] = &note;
            ++wholeCount;
        }
    }
    // Whole notes in list order (the kept ones' and the changed ones'
    // positions merged); reserved first, as records point into them.
    result.wholes.reserve (wholeCount);
    result.wholeAt.reserve (wholeCount);
    const auto add = [&result] (uint32_t at, const Note& whole) {
        result.wholes.push_back (whole);
        result.wholeAt.push_back (at);
        result.list[at].whole = &result.wholes.back();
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
            add (wholeAt[w], wholes[w]);
            ++w;
        }
    }
    return result;
}

RenderNoteList RenderNoteList::withPlaced (const std::vector<Placed>& placed) const
{
    RenderNoteList result;
    result.list = list;
    // The whole note each placed record needs, if any.
    std::vector<Note> placedWholes;
    std::vector<int32_t> wholeOfPlaced (placed.size(), -1);
    for (size_t c = 0; c < placed.size(); ++c)
    {
        const auto& p = placed[c];
        if (p.note != nullptr)
        {
            result.list[p.at] = renderRecordOf (*p.note);
            if (! recordHoldsWholeNote (*p.note))
            {
                wholeOfPlaced[c] = static_cast<int32_t> (placedWholes.size());
                placedWholes.push_back (*p.note);
            }
            continue;
        }
        result.list[p.at] = list[p.from];
        result.list[p.at].id = p.id;
        if (const auto* whole = list[p.from].whole; whole != nullptr)
        {
            wholeOfPlaced[c] = static_cast<int32_t> (placedWholes.size());
            placedWholes.push_back (*whole);
            placedWholes.back().id = p.id;
        }
    }
    size_t wholeCount = placedWholes.size();
    {
        // Kept whole notes at positions not placed anew.
        size_t c = 0;
        for (const auto at : wholeAt)
        {
            while (c < placed.size() && placed[c].at < at)
                ++c;
            if (c >= placed.size() || placed[c].at != at)
                ++wholeCount;
        }
    }
    result.wholes.reserve (wholeCount);
    result.wholeAt.reserve (wholeCount);
    const auto add = [&result] (uint32_t at, Note&& whole) {
        result.wholes.push_back (std::move (whole));
        result.wholeAt.push_back (at);
        result.list[at].whole = &result.wholes.back();
    };
    size_t c = 0;
    for (size_t w = 0; w < wholeAt.size() || c < placed.size();)
    {
        if (c < placed.size() && (w >= wholeAt.size() || placed[c].at <= wholeAt[w]))
        {
            if (w < wholeAt.size() && wholeAt[w] == placed[c].at)
                ++w; // placed anew
            if (wholeOfPlaced[c] >= 0)
                add (placed[c].at, std::move (placedWholes[static_cast<size_t> (wholeOfPlaced[c])]));
            else
                result.list[placed[c].at].whole = nullptr;
            ++c;
        }
        else
        {
            add (wholeAt[w], Note (wholes[w]));
            ++w;
        }
    }
    return result;
}
} // namespace Sonvale
