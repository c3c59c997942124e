// Clip notes shared between the live tracks and undo entries: an entry holds
// the live list it was taken of, a restore puts that list back, and a write
// after either gives the writer a list of its own, so no entry ever sees it.

#include "state/UndoTracks.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
Sonvale::Clip clipOf (int id, int noteCount)
{
    Sonvale::Clip clip;
    clip.id = id;
    auto& notes = clip.notes.edit();
    for (int n = 0; n < noteCount; ++n)
    {
        Sonvale::ClipNote cn;
        cn.id = id * 1000 + n;
        cn.startBeat = 0.25f * (float) n;
        cn.editDetails().lyrics = "la";
        notes.push_back (cn);
    }
    return clip;
}

std::vector<Sonvale::Track> tracksOf (int clipCount)
{
    std::vector<Sonvale::Track> tracks;
    tracks.emplace_back (1);
    for (int c = 0; c < clipCount; ++c)
        tracks.back().clips.push_back (clipOf (c + 1, 64));
    return tracks;
}
} // namespace

TEST (ClipNotesSharing, CopiesShareUntilOneWrites)
{
    struct Case
    {
        const char* name;
        std::function<void (Sonvale::ClipNotes&)> write;
    };
    const Case cases[] = {
        { "in place", [] (Sonvale::ClipNotes& n) { n.edit()[3].velocity = 7; } },
        { "erase", [] (Sonvale::ClipNotes& n) { n.edit().erase (n.begin() + 5); } },
        { "append", [] (Sonvale::ClipNotes& n) { n.edit().push_back ({}); } },
        { "clear", [] (Sonvale::ClipNotes& n) { n.edit().clear(); } },
        { "assigned a list", [] (Sonvale::ClipNotes& n) { n = std::vector<Sonvale::ClipNote> (2); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto original = clipOf (1, 16).notes;
        const auto revision = original.revision();
        const std::vector<Sonvale::ClipNote> before (original.begin(), original.end());
        auto copy = original;
        EXPECT_EQ (copy.storage(), original.storage()) << "a copy shares the notes";
        EXPECT_EQ (copy.revision(), revision);

        c.write (copy);
        EXPECT_NE (copy.revision(), revision);
        EXPECT_EQ (original.revision(), revision);
        ASSERT_EQ (original.size(), before.size()) << "the other holder kept its notes";
        for (std::size_t i = 0; i < before.size(); ++i)
            EXPECT_EQ (original[i].velocity, before[i].velocity);

        // Once alone, a list is written where it is.
        const auto* alone = copy.storage();
        if (! copy.empty())
        {
            copy.edit()[0].midiNote = 1;
            EXPECT_EQ (copy.storage(), alone);
        }
    }
}

TEST (ClipNotesSharing, MovedFromIsEmptyWithNoRevision)
{
    auto notes = clipOf (1, 4).notes;
    const auto* data = notes.storage();
    const auto revision = notes.revision();
    Sonvale::ClipNotes taken (std::move (notes));
    EXPECT_TRUE (notes.empty());
    EXPECT_EQ (notes.revision(), 0u);
    EXPECT_EQ (taken.storage(), data);
    EXPECT_EQ (taken.revision(), revision);
    notes = std::move (taken);
    EXPECT_TRUE (taken.empty());
    EXPECT_EQ (taken.revision(), 0u);
    EXPECT_EQ (notes.storage(), data);
}

// An undo step of a clip-note write: the entry holds the list the clip had,
// the write copies it once, the restore puts the entry's list back as it is.
TEST (UndoTracksSharedNotes, CaptureAndRestoreHoldTheClipsListItself)
{
    auto live = tracksOf (3);
    zibro::undo::UndoTracks entry;
    entry.capture (live, nullptr);
    for (std::size_t k = 0; k < live[0].clips.size(); ++k)
        EXPECT_EQ (entry.clip (0, k).notes.storage(), live[0].clips[k].notes.storage());

    const auto revision = live[0].clips[1].notes.revision();
    const auto* kept = live[0].clips[1].notes.storage();
    live[0].clips[1].notes.edit()[10].velocity = 3;
    EXPECT_NE (live[0].clips[1].notes.storage(), kept);
    EXPECT_EQ (entry.clip (0, 1).notes.storage(), kept);
    EXPECT_EQ (entry.clip (0, 1).notes[10].velocity, 100) << "the entry never sees the write";

    zibro::undo::UndoTracks after;
    after.capture (live, &entry);
    EXPECT_EQ (after.piecesSharedWith (entry), after.pieceCount() - 1) << "only the written clip is a new piece";

    entry.restoreInto (live);
    EXPECT_EQ (live[0].clips[1].notes.storage(), kept);
    EXPECT_EQ (live[0].clips[1].notes.revision(), revision);
    EXPECT_EQ (live[0].clips[1].notes[10].velocity, 100);

    // A write after the restore copies again: the entry keeps its notes.
    live[0].clips[1].notes.edit()[11].velocity = 4;
    EXPECT_EQ (entry.clip (0, 1).notes[11].velocity, 100);
    after.restoreInto (live);
    EXPECT_EQ (live[0].clips[1].notes[10].velocity, 3);
    EXPECT_EQ (live[0].clips[1].notes[11].velocity, 100);
}
