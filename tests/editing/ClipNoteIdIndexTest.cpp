// The kept index of clip note ids answers as a fresh walk over the clips
// after every kind of clip edit within one change generation: notes and
// clips added and removed, a clip changing kind, lists moving to new
// storage, and ids changed in place (which the editor announces through
// invalidate()); a later generation brings it up to date unless carried,
// reading only the clips whose notes took a new revision.

#include "editing/ClipNoteIdIndex.h"
#include "editing/ClipSampleNames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace
{
using Sonvale::editing::ClipNoteIdIndex;

Sonvale::ClipNote clipNote (int id, int source)
{
    Sonvale::ClipNote n;
    n.id = id;
    n.sourceNoteId = source;
    return n;
}
} // namespace

TEST (ClipNoteIdIndex, AnswersAsAFreshWalkAfterRandomClipEdits)
{
    std::mt19937 rng (5);
    const auto pick = [&rng] (int n) { return std::uniform_int_distribution<int> (0, n - 1) (rng); };
    std::vector<Sonvale::Track> tracks;
    tracks.emplace_back (0);
    tracks.emplace_back (1);
    ClipNoteIdIndex index;
    int nextClipId = 1;

    for (int step = 0; step < 3000; ++step)
    {
        auto& track = tracks[(size_t) pick ((int) tracks.size())];
        const int op = pick (10);
        SCOPED_TRACE (::testing::Message() << "step " << step << " op " << op);
        if (op == 0 || track.clips.empty())
        {
            Sonvale::Clip c;
            c.id = nextClipId++;
            c.kind = pick (4) == 0 ? Sonvale::Clip::kindAudio : Sonvale::Clip::kindMidi;
            track.clips.push_back (c);
        }
        else
        {
            auto& clip = track.clips[(size_t) pick ((int) track.clips.size())];
            if (op <= 3)
                clip.notes.edit().push_back (clipNote (pick (60) - 2, pick (3) == 0 ? pick (60) : -1));
            else if (op == 4 && ! clip.notes.empty())
                clip.notes.edit().erase (clip.notes.begin() + pick ((int) clip.notes.size()));
            else if (op == 5)
                track.clips.erase (track.clips.begin() + pick ((int) track.clips.size()));
            else if (op == 6)
                clip.kind = clip.kind == Sonvale::Clip::kindMidi ? Sonvale::Clip::kindVideo : Sonvale::Clip::kindMidi;
            else if (op == 7 && ! clip.notes.empty())
            {
                // Same list, same size, other ids: only the announcement shows it.
                auto& n = clip.notes.edit()[(size_t) pick ((int) clip.notes.size())];
                n.id = pick (60);
                n.sourceNoteId = pick (2) == 0 ? -1 : pick (60);
                index.invalidate();
            }
            else if (op == 8)
            {
                auto moved = clip.notes; // new storage, same contents
                clip.notes = std::move (moved);
            }
            else
                tracks.reserve (tracks.capacity() + 1); // the tracks move
        }
        for (int id = -2; id < 62; ++id)
            ASSERT_EQ (index.mayName (tracks, id, 1), ClipNoteIdIndex::clipsMayName (tracks, id)) << "id " << id;
    }
}

TEST (ClipNoteIdIndex, NamesNothingWithoutClipNotes)
{
    std::vector<Sonvale::Track> tracks;
    tracks.emplace_back (0);
    ClipNoteIdIndex index;
    EXPECT_FALSE (index.mayName (tracks, -1, 1));
    tracks[0].clips.emplace_back();
    EXPECT_FALSE (index.mayName (tracks, -1, 1)) << "an empty MIDI clip";
    tracks[0].clips[0].notes.edit().push_back (clipNote (4, 9));
    EXPECT_TRUE (index.mayName (tracks, -1, 1));
    EXPECT_TRUE (index.mayName (tracks, 4, 1));
    EXPECT_TRUE (index.mayName (tracks, 9, 1));
    EXPECT_FALSE (index.mayName (tracks, 5, 1));
    tracks[0].clips[0].kind = Sonvale::Clip::kindAudio;
    EXPECT_FALSE (index.mayName (tracks, 4, 1)) << "notes of an audio clip";
}

TEST (ClipNoteIdIndex, ANewGenerationRebuildsUnlessCarried)
{
    std::vector<Sonvale::Track> tracks;
    tracks.emplace_back (0);
    tracks[0].clips.emplace_back();
    tracks[0].clips[0].notes.edit().push_back (clipNote (4, -1));
    ClipNoteIdIndex index;
    ASSERT_TRUE (index.mayName (tracks, 4, 1));
    tracks[0].clips[0].notes.edit()[0].id = 5; // in place, as a clip edit does before advancing the generation
    EXPECT_TRUE (index.mayName (tracks, 5, 2));
    EXPECT_FALSE (index.mayName (tracks, 4, 2));
    // An edit vouching for the ids ran from generation 2 to 4: the index holds at 4.
    index.carry (2, 4);
    tracks[0].clips[0].notes.edit()[0].id = 6;
    EXPECT_TRUE (index.mayName (tracks, 5, 4)) << "carried, not rebuilt";
    EXPECT_TRUE (index.mayName (tracks, 6, 5));
    // Built before the edit began: nothing to carry.
    tracks[0].clips[0].notes.edit()[0].id = 7;
    index.carry (6, 7);
    EXPECT_TRUE (index.mayName (tracks, 7, 7));
}

// Every step advances the generation, so the index is brought up to date on
// each lookup from the clips' revisions alone: clips copied (sharing their
// notes), restored from an earlier copy as undo does, moved between places
// and edited. It answers as a fresh walk, and its count stays put only while
// every MIDI clip's ids and sources stay what they were.
TEST (ClipNoteIdIndex, KeptPerClipRevisionAnswersAsAFreshWalk)
{
    std::mt19937 rng (17);
    const auto pick = [&rng] (int n) { return std::uniform_int_distribution<int> (0, n - 1) (rng); };
    std::vector<Sonvale::Track> tracks;
    tracks.emplace_back (0);
    tracks.emplace_back (1);
    std::vector<Sonvale::ClipNotes> earlier; // copies an undo could bring back
    ClipNoteIdIndex index;
    std::uint64_t generation = 1;
    int nextClipId = 1;
    const auto idsInOrder = [&tracks] {
        std::vector<std::pair<int, int>> ids;
        for (const auto& t : tracks)
            for (const auto& c : t.clips)
                if (c.kind == Sonvale::Clip::kindMidi)
                {
                    ids.emplace_back (-1000, -1000); // the clip's own mark: a place of an empty clip counts
                    for (const auto& n : c.notes)
                        ids.emplace_back (n.id, n.sourceNoteId);
                }
        return ids;
    };
    auto idsBefore = idsInOrder();
    auto countBefore = index.rebuildCount();

    for (int step = 0; step < 3000; ++step)
    {
        auto& track = tracks[(size_t) pick ((int) tracks.size())];
        const int op = pick (9);
        SCOPED_TRACE (::testing::Message() << "step " << step << " op " << op);
        if (op == 0 || track.clips.empty())
        {
            Sonvale::Clip c;
            c.id = nextClipId++;
            for (int k = pick (6); k > 0; --k)
                c.notes.edit().push_back (clipNote (pick (400) - 2, pick (4) == 0 ? pick (400) : -1));
            track.clips.push_back (c);
        }
        else
        {
            const auto at = (size_t) pick ((int) track.clips.size());
            auto& clip = track.clips[at];
            if (op == 1)
                clip.notes.edit().push_back (clipNote (pick (400), pick (3) == 0 ? pick (400) : -1));
            else if (op == 2 && ! clip.notes.empty())
                clip.notes.edit()[(size_t) pick ((int) clip.notes.size())].id = pick (400) - 2;
            else if (op == 3 && ! clip.notes.empty())
                clip.notes.edit()[(size_t) pick ((int) clip.notes.size())].sourceNoteId = pick (2) == 0 ? -1 : pick (400);
            else if (op == 4)
            {
                earlier.push_back (clip.notes);
                auto copy = clip; // shares the notes and their revision
                copy.id = nextClipId++;
                tracks[(size_t) pick ((int) tracks.size())].clips.push_back (copy);
            }
            else if (op == 5 && ! earlier.empty())
                clip.notes = earlier[(size_t) pick ((int) earlier.size())];
            else if (op == 6)
                track.clips.erase (track.clips.begin() + (std::ptrdiff_t) at);
            else if (op == 7 && track.clips.size() > 1)
                std::swap (clip, track.clips[(at + 1 + (size_t) pick ((int) track.clips.size() - 1)) % track.clips.size()]);
            else if (op == 8 && ! clip.notes.empty())
                clip.notes.edit().erase (clip.notes.begin() + pick ((int) clip.notes.size()));
        }
        ++generation;
        for (int id = -2; id < 402; ++id)
            ASSERT_EQ (index.mayName (tracks, id, generation), ClipNoteIdIndex::clipsMayName (tracks, id)) << "id " << id;
        const auto idsNow = idsInOrder();
        if (index.rebuildCount() == countBefore)
        {
            ASSERT_EQ (idsNow, idsBefore) << "ids changed without a new count";
        }
        idsBefore = idsNow;
        countBefore = index.rebuildCount();
    }
}

// A clip whose notes keep their revision is not read again, whichever
// generation asks: a lookup after edits elsewhere finds the same count.
TEST (ClipNoteIdIndex, AnEditElsewhereKeepsTheCount)
{
    std::vector<Sonvale::Track> tracks;
    tracks.emplace_back (0);
    tracks[0].clips.emplace_back();
    tracks[0].clips[0].notes.edit().push_back (clipNote (4, 9));
    ClipNoteIdIndex index;
    ASSERT_TRUE (index.mayName (tracks, 9, 1));
    const auto count = index.rebuildCount();
    tracks[0].clips.emplace_back(); // an empty MIDI clip beside it
    tracks[0].clips[1].kind = Sonvale::Clip::kindAudio;
    EXPECT_TRUE (index.mayName (tracks, 4, 2));
    EXPECT_FALSE (index.mayName (tracks, 5, 3));
    EXPECT_EQ (index.rebuildCount(), count);
    tracks[0].clips[0].notes.edit()[0].sourceNoteId = 5;
    EXPECT_TRUE (index.mayName (tracks, 5, 4));
    EXPECT_FALSE (index.mayName (tracks, 9, 4));
    EXPECT_GT (index.rebuildCount(), count);
}

// A note written in place and announced (rewrote) moves the ids read of the
// old revision to the new one: lookups, the ids and the sample counts read
// back stay those of a fresh read, and the count stays put exactly when the
// note kept its id and source in a clip no other place shares.
TEST (ClipNoteIdIndex, AnnouncedWritesInPlaceKeepTheReadIds)
{
    std::mt19937 rng (29);
    const auto pick = [&rng] (int n) { return std::uniform_int_distribution<int> (0, n - 1) (rng); };
    std::vector<Sonvale::Track> tracks;
    tracks.emplace_back (0);
    for (int c = 0; c < 4; ++c)
    {
        Sonvale::Clip clip;
        clip.id = c + 1;
        for (int k = 0; k < 6; ++k)
            clip.notes.edit().push_back (clipNote (20 * c + k, pick (3) == 0 ? pick (100) : -1));
        tracks[0].clips.push_back (clip);
    }
    auto shared = tracks[0].clips[3]; // a second place of the last clip's notes
    shared.id = 9;
    tracks[0].clips.push_back (shared);
    ClipNoteIdIndex index;
    std::uint64_t generation = 1;
    ASSERT_FALSE (index.mayName (tracks, 999, generation));

    for (int step = 0; step < 600; ++step)
    {
        auto& clip = tracks[0].clips[(size_t) pick ((int) tracks[0].clips.size())];
        const auto at = (size_t) pick ((int) clip.notes.size());
        const auto before = clip.notes.revision();
        const int places = (int) std::count_if (tracks[0].clips.begin(), tracks[0].clips.end(),
                                                [before] (const auto& c) { return c.notes.revision() == before; });
        auto note = clip.notes[at];
        const std::size_t namedBefore = note.details().samplePath.isNotEmpty() ? 1 : 0;
        const int change = pick (4); // 0: the source, 1: the id, else other fields only
        if (change == 0)
            note.sourceNoteId = pick (2) == 0 ? -1 : pick (100);
        else if (change == 1)
            note.id = 100 + pick (100);
        note.midiNote = 30 + pick (60);
        note.editDetails().samplePath = pick (2) == 0 ? juce::String() : juce::String ("/a.wav");
        const bool sameIds = note.id == clip.notes[at].id && note.sourceNoteId == clip.notes[at].sourceNoteId;
        clip.notes.edit()[at] = note;
        const auto count = index.rebuildCount();
        index.rewrote (before, clip.notes, at, namedBefore, note.details().samplePath.isNotEmpty() ? 1 : 0);
        SCOPED_TRACE (::testing::Message() << "step " << step << " change " << change << " places " << places);
        ++generation;
        for (int id = -2; id < 202; ++id)
            ASSERT_EQ (index.mayName (tracks, id, generation), ClipNoteIdIndex::clipsMayName (tracks, id)) << "id " << id;
        EXPECT_EQ (index.rebuildCount() == count, sameIds && places == 1);
        for (const auto& c : tracks[0].clips)
        {
            std::span<const std::int32_t> ids, sources;
            std::size_t naming = 0;
            ASSERT_TRUE (index.readIds (c.notes.revision(), ids, sources));
            ASSERT_TRUE (index.readNaming (c.notes.revision(), naming));
            ASSERT_EQ (ids.size(), c.notes.size());
            for (size_t i = 0; i < ids.size(); ++i)
            {
                ASSERT_EQ (ids[i], c.notes[i].id);
                ASSERT_EQ (sources[i], c.notes[i].sourceNoteId >= 0 ? c.notes[i].sourceNoteId : c.notes[i].id);
            }
            ASSERT_EQ (naming, Sonvale::editing::ClipSampleNames::countNaming (c.notes));
        }
    }
}
