/*
 * Answers questions about stored notes, clips and tracks by walking them in order, with no cache
 * or state kept between calls. Searches by id stop at the first match, and the channel queries
 * share one track lookup, so they agree on which track a note counts under. Only the search that
 * returns a writable clip note opens a clip's notes for editing.
 */
#include "editing/NoteQueries.h"

#include <algorithm>
#include <cmath>

#include "model/Clip.h"
#include "model/TimelineProjection.h"

namespace Sonvale::editing
{

const Track* trackForNoteLookup (const std::vector<Track>& tracks, int trackId) noexcept
{
    for (const auto& t : tracks)
        if (t.id == trackId)
            return &t;
    // A note whose track id is unknown therefore counts under the first track, and so under its
    // MIDI channel.
    return tracks.empty() ? nullptr : &tracks.front();
}

ClipNote* findClipNoteById (std::vector<Track>& tracks, int id) noexcept
{
    for (auto& t : tracks)
        for (auto& c : t.clips)
        {
            if (c.kind != Clip::kindMidi)
                continue;
            // Reading by index and calling edit() only on a match keeps the clips searched in vain
            // from being marked as changed.
            for (size_t i = 0; i < c.notes.size(); ++i)
                if (c.notes[i].id == id)
                    return &c.notes.edit()[i]; // the caller writes it
        }
    return nullptr;
}

// Its own walk: reading must not give the notes a new revision.
const ClipNote* findClipNoteById (const std::vector<Track>& tracks, int id) noexcept
{
    for (const auto& t : tracks)
        for (const auto& c : t.clips)
        {
            if (c.kind != Clip::kindMidi)
                continue;
            for (const auto& n : c.notes)
                if (n.id == id)
                    return &n;
        }
    return nullptr;
}

std::optional<Note> findTimelineNoteById (NoteListView notes, const std::vector<Track>& tracks, int id)
{
    // The projection is a temporary list that ends with the loop, so the match is moved out and
    // returned by value, not by pointer.
    for (auto& n : buildTimelineNotesWithClips (notes, tracks))
        if (n.id == id)
            return std::move (n);
    return std::nullopt;
}

std::vector<Note> notesForChannel (NoteListView notes, const std::vector<Track>& tracks, int channel)
{
    std::vector<Note> out;
    // The lookup returns null only when there are no tracks, and then the result is empty.
    for (const auto& n : notes)
        if (const auto* t = trackForNoteLookup (tracks, n.trackId); t != nullptr && t->midiChannel == channel)
            out.push_back (n);
    return out;
}

std::set<int> channelsWithNotes (NoteListView notes, const std::vector<Track>& tracks)
{
    std::set<int> out;
    for (const auto& n : notes)
        if (const auto* t = trackForNoteLookup (tracks, n.trackId))
            out.insert (t->midiChannel);
    return out;
}

bool anyNoteNamesASample (NoteListView notes, const std::vector<Track>& tracks) noexcept
{
    for (const auto& n : notes)
        if (n.details().samplePath.isNotEmpty())
            return true;
    for (const auto& t : tracks)
        for (const auto& c : t.clips)
            if (c.kind == Clip::kindMidi)
                for (const auto& n : c.notes)
                    if (n.details().samplePath.isNotEmpty())
                        return true;
    return false;
}

int arrangerContentBeats (NoteListView notes, const std::vector<Track>& tracks)
{
    // Sums are made in double, which keeps two large float values from overflowing when added.
    double end = 0.0;
    for (const auto& n : notes)
        end = std::max (end, (double) n.startBeat + (double) n.lengthBeats);
    for (const auto& t : tracks)
        for (const auto& c : t.clips)
            end = std::max (end, (double) c.startBeat + (double) c.lengthBeats);
    // A NaN or absurd end must not reach the int conversion.
    if (! std::isfinite (end))
        end = 0.0;
    // The cap leaves room in an int for the 64 beats added below.
    end = std::min (end, 1.0e9);
    // An end at 300.2 gives 301 + 64 = 365, while an end at 100 gives only 164 and is raised to
    // 256.
    return std::max (256, (int) std::ceil (end) + 64);
}

bool trackFreeformMidiBounds (NoteListView notes, const std::vector<Track>& tracks, int trackId,
                              float& minStart, float& maxEnd, int& count)
{
    minStart = 0.0f;
    maxEnd = 0.0f;
    count = 0;
    // The id must match exactly here, without the fall back to the first track that
    // trackForNoteLookup makes.
    if (std::none_of (tracks.begin(), tracks.end(), [trackId] (const Track& t) { return t.id == trackId; }))
        return false;
    for (const auto& n : notes)
    {
        if (n.trackId != trackId)
            continue;
        const float end = n.startBeat + n.lengthBeats;
        // The first note sets both bounds; starting from the zeroed outputs would hold minStart at
        // 0 for a track whose notes all begin later.
        if (count == 0)
        {
            minStart = n.startBeat;
            maxEnd = end;
        }
        else
        {
            minStart = std::min (minStart, n.startBeat);
            maxEnd = std::max (maxEnd, end);
        }
        ++count;
    }
    // A lone note of zero length gives false although count is 1.
    return count > 0 && maxEnd > minStart;
}

} // namespace Sonvale::editing
