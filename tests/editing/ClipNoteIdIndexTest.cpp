// The kept index of clip note ids answers as a fresh walk over the clips
// after every kind of clip edit within one change generation: notes and
// clips added and removed, a clip changing kind, lists moving to new
// storage, and ids changed in place (which the editor announces through
// invalidate()); and a later generation rebuilds it unless carried.

#include "editing/ClipNoteIdIndex.h"

#include <gtest/gtest.h>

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
