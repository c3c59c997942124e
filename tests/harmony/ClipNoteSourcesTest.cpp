// The kept index of where clip notes sit finds them as one made afresh does
// after random clip edits: notes written, added and erased, clips copied
// (sharing their notes and revision), restored from an earlier copy as undo
// does, swapped, removed, put in or moved to any place of any track and
// changing kind; with ids taken from a reader
// that kept some revisions' ids (as the clip note id index does) or read
// from the notes, and with or without a stamp that vouches for ids kept.
// Its places by id and source are what a walk of every clip note gives, and
// its repeat ids (kept between look-ups while clips' loops and ids change)
// what a walk of every clip's passes finds.

#include "harmony/ClipNoteSources.h"
#include "model/ClipLoopPasses.h"
#include "model/TimelineProjection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <tuple>

namespace
{
namespace hy = Sonvale::harmony;

struct Read
{
    std::vector<int32_t> ids, sources;
};

Read readOf (const Sonvale::ClipNotes& notes)
{
    Read r;
    for (const auto& n : notes)
    {
        r.ids.push_back (n.id);
        r.sources.push_back (hy::ClipNoteSources::sourceOf (n));
    }
    return r;
}

using RepeatKey = std::tuple<uint32_t, uint32_t, int32_t>;
using PlaceKey = std::pair<uint32_t, uint32_t>; // clip, note

// Every MIDI clip note by its id and by its source, in clip and note order.
struct Walked
{
    std::map<int32_t, std::vector<PlaceKey>> byId, bySource;
};
Walked placesByWalk (const std::vector<Sonvale::Track>& tracks)
{
    Walked w;
    uint32_t c = 0;
    for (const auto& t : tracks)
        for (const auto& clip : t.clips)
            if (clip.kind == Sonvale::Clip::kindMidi)
            {
                for (uint32_t n = 0; n < clip.notes.size(); ++n)
                {
                    w.byId[clip.notes[n].id].push_back ({ c, n });
                    w.bySource[hy::ClipNoteSources::sourceOf (clip.notes[n])].push_back ({ c, n });
                }
                ++c;
            }
    return w;
}

// Every clip note in every later pass, by its projected id: what the kept
// repeat ids must hold.
std::map<int32_t, std::vector<RepeatKey>> repeatIdsByWalk (const hy::ClipNoteSources& index)
{
    std::map<int32_t, std::vector<RepeatKey>> out;
    for (uint32_t c = 0; c < index.clips().size(); ++c)
    {
        const auto& clip = *index.clips()[c].clip;
        for (const auto& pass : Sonvale::getClipLoopPasses (clip))
            if (pass.repeatIndex > 0)
                for (uint32_t n = 0; n < clip.notes.size(); ++n)
                    out[Sonvale::projectedClipNoteId (clip.id, clip.notes[n].id, pass.repeatIndex)].push_back ({ c, n, pass.repeatIndex });
    }
    for (auto& [id, places] : out)
        std::sort (places.begin(), places.end());
    return out;
}

std::vector<RepeatKey> repeatIdsFound (const hy::ClipNoteSources& index, int32_t id)
{
    std::vector<hy::ClipNoteSources::RepeatPlace> found;
    index.withRepeatId (id, found);
    std::vector<RepeatKey> out;
    for (const auto& f : found)
        out.push_back ({ f.clip, f.note, f.repeat });
    std::sort (out.begin(), out.end());
    return out;
}
} // namespace

TEST (ClipNoteSources, KeptPerClipFindsAsAFreshOne)
{
    std::mt19937 rng (31);
    const auto pick = [&rng] (int n) { return std::uniform_int_distribution<int> (0, n - 1) (rng); };
    std::vector<Sonvale::Track> tracks;
    tracks.emplace_back (0);
    tracks.emplace_back (1);
    std::vector<Sonvale::ClipNotes> earlier;
    std::map<uint64_t, Read> known;
    hy::ClipNoteSources kept;
    const auto note = [&] {
        Sonvale::ClipNote n;
        n.id = pick (120) - 3;
        n.sourceNoteId = pick (3) == 0 ? pick (120) : -1;
        return n;
    };

    // Changed by every edit that may change a clip note's id or source: one
    // that leaves them (a pitch, a loop, a clip's id or place) keeps it.
    uint64_t idsStamp = 0;
    // Steps where the stamp vouched for a clip whose notes took a new
    // revision, and where only the layout changed.
    int vouchedSteps = 0, layoutOnlySteps = 0;

    for (int step = 0; step < 2000; ++step)
    {
        // Now and then two edits before the index looks: a pitch written
        // beside a clip moved, say.
        bool idsMayChange = false, layoutOnly = true, pitchWritten = false;
        std::vector<int> ops;
        for (int edits = pick (4) == 0 ? 2 : 1; edits > 0; --edits)
        {
            auto& track = tracks[(size_t) pick ((int) tracks.size())];
            const int op = pick (14);
            ops.push_back (op);
            const bool addsClip = op == 0 || track.clips.empty();
            idsMayChange = idsMayChange || addsClip || op == 1 || op == 2 || op == 5 || op == 8 || op == 13;
            layoutOnly = layoutOnly && ! addsClip && (op == 6 || op == 7 || op == 10 || op == 11 || op == 12);
            if (op == 0 || track.clips.empty())
            {
                Sonvale::Clip c;
                for (int k = pick (8); k > 0; --k)
                    c.notes.edit().push_back (note());
                track.clips.push_back (c);
            }
            else
            {
                const auto at = (size_t) pick ((int) track.clips.size());
                auto& clip = track.clips[at];
                if (op == 1)
                    clip.notes.edit().insert ((size_t) pick ((int) clip.notes.size() + 1), note());
                else if (op == 2 && ! clip.notes.empty())
                    clip.notes.edit()[(size_t) pick ((int) clip.notes.size())] = note();
                else if (op == 3 && ! clip.notes.empty())
                {
                    clip.notes.edit()[(size_t) pick ((int) clip.notes.size())].midiNote += 1; // ids kept
                    pitchWritten = true;
                }
                else if (op == 4)
                {
                    earlier.push_back (clip.notes);
                    tracks[(size_t) pick ((int) tracks.size())].clips.push_back (clip);
                }
                else if (op == 5 && ! earlier.empty())
                    clip.notes = earlier[(size_t) pick ((int) earlier.size())];
                else if (op == 6)
                    track.clips.erase (track.clips.begin() + (std::ptrdiff_t) at);
                else if (op == 7 && track.clips.size() > 1)
                    std::swap (clip, track.clips[(at + 1 + (size_t) pick ((int) track.clips.size() - 1)) % track.clips.size()]);
                else if (op == 8 && ! clip.notes.empty())
                    clip.notes.edit().erase ((size_t) pick ((int) clip.notes.size()));
                else if (op == 10)
                {
                    // A loop of its own: no loop, a whole-length loop or one of 2 to 8 passes.
                    clip.loopCount = pick (4) == 0 ? 1 : 4;
                    clip.lengthBeats = static_cast<float> (1 + pick (8));
                    clip.loopLengthBeats = 0.5f * static_cast<float> (pick (4));
                }
                else if (op == 11)
                    clip.id = pick (6);
                else if (op == 12 || op == 13)
                {
                    // Moved to, or a new clip put in at, any place of any track:
                    // every later clip there changes its place.
                    Sonvale::Clip moved;
                    if (op == 12)
                    {
                        moved = clip;
                        track.clips.erase (track.clips.begin() + (std::ptrdiff_t) at);
                    }
                    else
                        for (int k = pick (8); k > 0; --k)
                            moved.notes.edit().push_back (note());
                    auto& to = tracks[(size_t) pick ((int) tracks.size())];
                    to.clips.insert (to.clips.begin() + pick ((int) to.clips.size() + 1), moved);
                }
                else if (op == 9)
                    clip.kind = clip.kind == Sonvale::Clip::kindMidi ? Sonvale::Clip::kindAudio : Sonvale::Clip::kindMidi;
            }
        }
        const int op = ops.size() == 1 ? ops.front() : -1;
        SCOPED_TRACE (::testing::Message() << "step " << step << " op " << ops.front() << (ops.size() > 1 ? " and " + std::to_string (ops.back()) : std::string()));
        // The reader has read about half of the clips' notes as they are now.
        for (const auto& t : tracks)
            for (const auto& c : t.clips)
                if (pick (2) == 0)
                    known[c.notes.revision()] = readOf (c.notes);
        idsStamp += idsMayChange ? 1 : 0;
        const bool stamped = pick (4) != 0;
        const auto before = kept.work();
        kept.refresh (tracks, stamped ? std::optional<uint64_t> (idsStamp) : std::nullopt, [&known] (uint64_t revision, auto& ids, auto& sources) {
            const auto found = known.find (revision);
            if (found == known.end())
                return false;
            ids = found->second.ids;
            sources = found->second.sources;
            return true;
        });
        hy::ClipNoteSources fresh;
        fresh.refresh (tracks);
        ASSERT_EQ (kept.clips().size(), fresh.clips().size());
        for (size_t c = 0; c < kept.clips().size(); ++c)
            ASSERT_EQ (kept.clips()[c].clip, fresh.clips()[c].clip);
        // Clips moved, swapped or taken out, or their loops or ids changed,
        // leave every clip's places alone: only a clip that is new here or
        // whose notes' ids changed has its places made.
        if (layoutOnly)
        {
            EXPECT_EQ (kept.work().placesMade, before.placesMade) << "a layout change made places";
            ++layoutOnlySteps;
        }
        // A pitch written under a stamp that stays reads no ids.
        // (Only a step that wrote a pitch counts: an op 3 on an empty clip or
        // track changes nothing and would vouch for nothing.)
        if (op == 3 && pitchWritten && ! idsMayChange && stamped && step > 0 && kept.work().clipsCompared == before.clipsCompared)
            ++vouchedSteps;
        const auto walked = placesByWalk (tracks);
        const auto places = [] (const hy::ClipNoteSources::Places& found, int32_t id) {
            std::vector<PlaceKey> out;
            for (const auto& p : found)
            {
                EXPECT_EQ (p.key, id);
                out.push_back ({ p.clip, p.note });
            }
            return out;
        };
        const auto walkedAt = [] (const std::map<int32_t, std::vector<PlaceKey>>& m, int32_t id) {
            const auto at = m.find (id);
            return at != m.end() ? at->second : std::vector<PlaceKey> {};
        };
        for (int32_t id = -4; id < 124; ++id)
        {
            ASSERT_EQ (places (kept.withId (id), id), walkedAt (walked.byId, id)) << "id " << id;
            ASSERT_EQ (places (kept.withSource (id), id), walkedAt (walked.bySource, id)) << "id " << id;
            ASSERT_EQ (kept.mayHoldId (id), walked.byId.count (id) != 0) << "id " << id;
            const auto same = [&] (std::span<const hy::ClipNoteSources::Place> a, std::span<const hy::ClipNoteSources::Place> b) {
                ASSERT_EQ (a.size(), b.size()) << "id " << id;
                for (size_t i = 0; i < a.size(); ++i)
                {
                    ASSERT_EQ (a[i].key, b[i].key) << "id " << id;
                    ASSERT_EQ (a[i].clip, b[i].clip) << "id " << id;
                    ASSERT_EQ (a[i].note, b[i].note) << "id " << id;
                }
            };
            same (kept.withId (id), fresh.withId (id));
            same (kept.withSource (id), fresh.withSource (id));
            ASSERT_EQ (kept.mayHoldId (id), fresh.mayHoldId (id)) << "id " << id;
        }
        // Most steps look repeat ids up, so the kept table follows the edits
        // rather than being made again.
        if (pick (8) != 0)
        {
            const auto walked = repeatIdsByWalk (fresh);
            for (const auto& [id, places] : walked)
                ASSERT_EQ (repeatIdsFound (kept, id), places) << "id " << id;
            for (int k = 0; k < 8; ++k)
            {
                const int32_t id = -1 - pick (1 << 30);
                if (walked.count (id) == 0)
                {
                    ASSERT_TRUE (repeatIdsFound (kept, id).empty()) << "id " << id;
                }
            }
        }
    }
    EXPECT_GT (vouchedSteps, 20);
    EXPECT_GT (layoutOnlySteps, 200);
}

// A clip whose loop gives more entries than the table takes (a loop window
// of one beat over 30,000 beats) is found by walking its passes, beside a
// clip the table holds.
TEST (ClipNoteSources, RepeatIdsOfAClipWithVeryManyPassesAreFound)
{
    std::vector<Sonvale::Track> tracks;
    tracks.emplace_back (0);
    for (const float length : { 30'000.0f, 8.0f })
    {
        Sonvale::Clip clip;
        clip.id = static_cast<int32_t> (tracks[0].clips.size()) + 7;
        clip.lengthBeats = length;
        clip.loopCount = 2;
        clip.loopLengthBeats = 1.0f;
        for (int n = 0; n < 3; ++n)
        {
            Sonvale::ClipNote note;
            note.id = 10 * static_cast<int32_t> (tracks[0].clips.size()) + n;
            clip.notes.edit().push_back (note);
        }
        tracks[0].clips.push_back (clip);
    }
    hy::ClipNoteSources index;
    index.refresh (tracks);
    // Then with the two clips swapped, the kept table following them.
    for (int swapped = 0; swapped < 2; ++swapped)
    {
        if (swapped == 1)
        {
            std::swap (tracks[0].clips[0], tracks[0].clips[1]);
            index.refresh (tracks);
        }
        const auto walked = repeatIdsByWalk (index);
        ASSERT_GT (walked.size(), 65'536u);
        for (const auto& [clip, note, repeat] : { RepeatKey { 0, 2, 29'999 }, RepeatKey { 0, 0, 1 }, RepeatKey { 1, 1, 7 }, RepeatKey { 1, 2, 3 } })
        {
            const auto c = swapped == 1 ? 1 - clip : clip;
            const auto& of = *index.clips()[c].clip;
            const auto id = Sonvale::projectedClipNoteId (of.id, of.notes[note].id, repeat);
            EXPECT_EQ (repeatIdsFound (index, id), walked.at (id)) << "clip " << c << " note " << note << " repeat " << repeat;
        }
    }
}

// A key many clips share (clip copies keep their notes' source) comes back in
// clip and note order after the clips are reversed, moved to another track
// or put in front: the table hands its places out in the order they went in.
TEST (ClipNoteSources, ManyPlacesOfOneKeyComeInClipOrderAfterAReorder)
{
    std::vector<Sonvale::Track> tracks;
    tracks.emplace_back (0);
    tracks.emplace_back (1);
    for (int c = 0; c < 40; ++c)
    {
        Sonvale::Clip clip;
        for (int n = 0; n < 2; ++n)
        {
            Sonvale::ClipNote note;
            note.id = 5;
            note.sourceNoteId = 9;
            note.midiNote = 60 + c % 12;
            clip.notes.edit().push_back (note);
        }
        tracks[0].clips.push_back (clip);
    }
    hy::ClipNoteSources index;
    index.refresh (tracks);
    const auto inOrder = [&index] (const hy::ClipNoteSources::Places& places) {
        std::vector<std::pair<uint32_t, uint32_t>> at;
        for (const auto& p : places)
            at.emplace_back (p.clip, p.note);
        EXPECT_EQ (at.size(), 80u);
        EXPECT_TRUE (std::is_sorted (at.begin(), at.end()));
        EXPECT_EQ (std::adjacent_find (at.begin(), at.end()), at.end());
    };
    for (int step = 0; step < 3; ++step)
    {
        if (step == 0)
            std::reverse (tracks[0].clips.begin(), tracks[0].clips.end());
        else if (step == 1)
        {
            tracks[1].clips.push_back (tracks[0].clips.front());
            tracks[0].clips.erase (tracks[0].clips.begin());
        }
        else
        {
            tracks[0].clips.insert (tracks[0].clips.begin(), tracks[1].clips.front());
            tracks[1].clips.clear();
        }
        index.refresh (tracks);
        SCOPED_TRACE (step);
        inOrder (index.withId (5));
        inOrder (index.withSource (9));
    }
}

// A clip keeps its entries by its id wherever it goes: moved to another
// track, or swapped with another clip, in the same edit as a pitch written
// in its notes (a new revision, the ids kept), it has its notes compared id
// by id and no place made again; the places stand for the clips' new order.
TEST (ClipNoteSources, AClipFollowsItsIdWhenItsNotesChangeAsItMoves)
{
    const auto clipOf = [] (int32_t id, int32_t firstNote) {
        Sonvale::Clip c;
        c.id = id;
        for (int32_t n = 0; n < 6; ++n)
        {
            Sonvale::ClipNote note;
            note.id = firstNote + n;
            note.midiNote = 60 + n;
            c.notes.edit().push_back (note);
        }
        return c;
    };
    enum class Edit { moveToOtherTrack, swapOnItsTrack };
    for (const auto edit : { Edit::moveToOtherTrack, Edit::swapOnItsTrack })
    {
        std::vector<Sonvale::Track> tracks;
        tracks.emplace_back (0);
        tracks.emplace_back (1);
        tracks[0].clips = { clipOf (7, 100), clipOf (8, 200) };
        tracks[1].clips = { clipOf (9, 300) };
        hy::ClipNoteSources kept;
        kept.refresh (tracks);
        const auto before = kept.work();
        auto& first = tracks[0].clips[0];
        first.notes.edit()[2].midiNote += 1;
        if (edit == Edit::moveToOtherTrack)
        {
            tracks[1].clips.insert (tracks[1].clips.begin(), first);
            tracks[0].clips.erase (tracks[0].clips.begin());
        }
        else
        {
            tracks[0].clips[1].notes.edit()[0].midiNote += 1;
            std::swap (tracks[0].clips[0], tracks[0].clips[1]);
        }
        kept.refresh (tracks);
        SCOPED_TRACE (edit == Edit::moveToOtherTrack ? "moved to the other track" : "swapped on its track");
        EXPECT_EQ (kept.work().placesMade, before.placesMade);
        const auto walked = placesByWalk (tracks);
        for (const int32_t id : { 100, 102, 200, 205, 300 })
        {
            std::vector<PlaceKey> found;
            for (const auto& p : kept.withId (id))
                found.push_back ({ p.clip, p.note });
            EXPECT_EQ (found, walked.byId.at (id)) << "note " << id;
        }
    }
}
