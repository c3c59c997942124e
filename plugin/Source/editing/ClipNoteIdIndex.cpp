#include "editing/ClipNoteIdIndex.h"

namespace Sonvale::editing
{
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

bool ClipNoteIdIndex::mayName (const std::vector<Track>& tracks, int id, std::uint64_t generation)
{
    if (! built || builtAt != generation || ! layoutUnchanged (tracks))
        rebuild (tracks, generation);
    return anyClipNote && (id < 0 || ids.count (id) != 0);
}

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
    ++rebuilds;
    trackList = tracks.data();
    trackShapes.clear();
    clipShapes.clear();
    ids.clear();
    anyClipNote = false;
    std::size_t count = 0;
    for (const auto& t : tracks)
    {
        trackShapes.push_back ({ &t, t.clips.data(), t.clips.size() });
        for (const auto& c : t.clips)
        {
            clipShapes.push_back ({ &c, c.notes.storage(), c.notes.size(), c.id, c.kind });
            if (c.kind == Clip::kindMidi)
                count += c.notes.size();
        }
    }
    anyClipNote = count > 0;
    if (anyClipNote)
    {
        ids.reserve (2 * count);
        for (const auto& t : tracks)
            for (const auto& c : t.clips)
                if (c.kind == Clip::kindMidi)
                    for (const auto& n : c.notes)
                    {
                        ids[n.id] = 1;
                        if (n.sourceNoteId >= 0)
                            ids[n.sourceNoteId] = 1;
                    }
    }
    built = true;
    builtAt = generation;
}
} // namespace Sonvale::editing
