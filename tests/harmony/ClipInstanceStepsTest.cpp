// Clips laid one after another on a track, edited at either end, emptied
// and grown, with free notes put in and taken out before them: every clip
// past an edit takes its step as a whole, and each edit after it (a clip
// change, a free-note edit, a move) reads the instances through those
// steps. Each build equals a whole build, as do the tables it keeps.

#include "RenderSnapshotBuilderFixture.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
using namespace buildertest;

Project clipsInARow()
{
    Project p;
    Track track (0);
    for (int c = 0; c < 5; ++c)
    {
        Clip clip;
        clip.id = 100 + c;
        clip.trackId = 0;
        clip.startBeat = 16.0f * static_cast<float> (c);
        clip.lengthBeats = 8;
        clip.loopCount = 2;
        clip.loopLengthBeats = 2;
        for (int n = 0; n < 4; ++n)
        {
            ClipNote note;
            note.id = p.nextNoteId++;
            note.startBeat = 0.5f * static_cast<float> (n);
            note.lengthBeats = 0.5f;
            note.midiNote = 50 + n + c;
            clip.notes.edit().push_back (note);
        }
        track.clips.push_back (std::move (clip));
    }
    p.tracks.push_back (std::move (track));
    for (int i = 0; i < 3; ++i)
    {
        Note note;
        note.id = p.nextNoteId++;
        note.midiNote = 60 + i;
        note.startBeat = i == 0 ? 0.25f : 90.0f + static_cast<float> (i);
        p.freeNotes.push_back (note);
    }
    // Each clip's first note tied to a free note, so the solve reads them.
    for (const auto& clip : p.tracks[0].clips)
        p.links.push_back ({ p.nextLinkId++, clip.notes[0].id, p.freeNotes[static_cast<size_t> (clip.id % 3)].id, 3, 2 });
    return p;
}

struct Edit
{
    const char* name;
    std::function<void (Project&)> apply;
};

TEST (ClipInstanceSteps, EditsAtEitherEndAndFreeNotesBeforeAllMatchAWholeBuild)
{
    const auto clip = [] (Project& p, size_t c) -> Clip& { return p.tracks[0].clips[c]; };
    const Edit edits[] = {
        { "loop count of the first clip", [&] (Project& p) { clip (p, 0).loopCount = 4; } },
        { "loop count of the last clip", [&] (Project& p) { clip (p, 4).loopCount = 3; } },
        { "the first clip emptied", [&] (Project& p) { clip (p, 0).notes.edit().clear(); } },
        { "a middle clip grows", [&] (Project& p) {
             ClipNote note;
             note.id = p.nextNoteId++;
             note.startBeat = 1.75f;
             note.lengthBeats = 0.25f;
             note.midiNote = 70;
             clip (p, 2).notes.edit().push_back (note);
             clip (p, 2).loopCount = 4;
         } },
        { "a free note before every clip", [] (Project& p) {
             Note note;
             note.id = p.nextNoteId++;
             note.midiNote = 64;
             note.startBeat = 0.0f;
             p.freeNotes.push_back (note);
         } },
        { "a free note between clips", [] (Project& p) {
             Note note;
             note.id = p.nextNoteId++;
             note.midiNote = 65;
             note.startBeat = 40.0f;
             p.freeNotes.push_back (note);
         } },
        { "the free note before every clip erased", [] (Project& p) { p.freeNotes.erase (p.freeNotes.begin() + 3); } },
        { "a clip note moved", [&] (Project& p) { clip (p, 3).notes.edit()[1].startBeat = 1.25f; } },
        { "a free note moved past the clips", [] (Project& p) { p.freeNotes[1].startBeat = 95.0f; } },
        { "the empty clip filled again", [&] (Project& p) {
             for (int n = 0; n < 3; ++n)
             {
                 ClipNote note;
                 note.id = p.nextNoteId++;
                 note.startBeat = 0.75f * static_cast<float> (n);
                 note.lengthBeats = 0.5f;
                 note.midiNote = 55 + n;
                 clip (p, 0).notes.edit().push_back (note);
             }
         } },
        { "the first clip moved past the others", [&] (Project& p) { clip (p, 0).startBeat = 84.0f; } },
        { "loop count of the last clip back", [&] (Project& p) { clip (p, 4).loopCount = 1; } },
    };
    auto p = clipsInARow();
    RenderSnapshotBuilder builder;
    uint64_t generation = 1;
    ASSERT_NO_FATAL_FAILURE (expectNextBuildIsWhole (builder, p, generation++));
    // Twice through, so the second round meets the steps the first left.
    for (int round = 0; round < 2; ++round)
        for (const auto& edit : edits)
        {
            SCOPED_TRACE (testing::Message() << "round " << round << ": " << edit.name);
            edit.apply (p);
            ASSERT_NO_FATAL_FAILURE (expectNextBuildIsWhole (builder, p, generation++));
            ASSERT_NO_FATAL_FAILURE (expectKeptTablesOfAWholeBuild (builder, p));
            EXPECT_TRUE (builder.lastBuildReused()); // the edit's own path, not a whole build
        }
}
} // namespace
