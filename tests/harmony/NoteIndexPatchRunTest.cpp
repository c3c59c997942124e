// Long runs of clip and free-note edits through the builder: the note index
// and start order are patched on every one (never built afresh, however cut
// up their places would get) and every build is the same as a whole build.

#include "SnapshotComparison.h"
#include "harmony/RenderSnapshotBuilder.h"
#include "model/TimelineInputs.h"
#include "model/TimelineProjection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace Sonvale;
using namespace Sonvale::harmony;

TEST (NoteIndexPatchRun, HundredsOfClipEditsKeepThePatchedIndex)
{
    // The seed is fixed and pick takes a plain remainder, so every run draws the same edits. n
    // must be above zero, as a remainder by zero is undefined.
    std::mt19937 rng (20261225);
    const auto pick = [&rng] (int n) { return static_cast<int> (rng() % static_cast<uint32_t> (n)); };
    std::vector<Note> freeNotes;
    std::vector<Track> tracks;
    std::vector<HarmonicLink> links;
    // One counter serves free notes and clip notes: the free ones take 1, 4, up to 178 and the
    // clip ones go on from 181, so no two share an id.
    int nextId = 1, nextLinkId = 1;
    // Free notes a few ids apart, so some can be drawn between them.
    for (int i = 0; i < 60; ++i, nextId += 3)
    {
        Note note;
        note.id = nextId;
        note.startBeat = static_cast<float> (pick (400)) * 0.25f;
        note.midiNote = 48 + pick (24);
        freeNotes.push_back (note);
    }
    for (int t = 0; t < 4; ++t)
    {
        Track track (t);
        for (int c = 0; c < 6; ++c)
        {
            Clip clip;
            clip.id = t * 100 + c;
            clip.trackId = t;
            clip.startBeat = static_cast<float> (c * 16);
            clip.lengthBeats = 16;
            clip.loopCount = 8;
            clip.loopLengthBeats = 2;
            std::vector<ClipNote> notes;
            // The starts are 3/64 of a beat apart, so neighbours overlap. The last note starts at
            // 1.828 and ends at 1.953, still inside the two-beat loop.
            for (int n = 0; n < 40; ++n)
            {
                ClipNote note;
                note.id = nextId++;
                note.startBeat = static_cast<float> (n) * 0.046875f;
                note.lengthBeats = 0.125f;
                note.midiNote = 48 + n % 24;
                notes.push_back (note);
            }
            clip.notes = std::move (notes);
            // Both links read ids out of the clip's notes, so they must be made before the clip is
            // moved into the track below.
            links.push_back ({ nextLinkId++, clip.notes[1].id, clip.notes[0].id, 3, 2, 0 });
            links.push_back ({ nextLinkId++, clip.notes[2].id, freeNotes[static_cast<size_t> (c)].id, 5, 4, 0 });
            track.clips.push_back (std::move (clip));
        }
        tracks.push_back (std::move (track));
    }
    int drawnId = 5'000'000;
    RenderSnapshotBuilder builder;
    int fresh = 0, reused = 0;
    const int steps = 300;
    for (int step = 0; step < steps; ++step)
    {
        if (step > 0)
        {
            auto& clip = tracks[static_cast<size_t> (pick (4))].clips[static_cast<size_t> (pick (6))];
            // Rolls 0 to 4 insert and 5 to 8 erase. Erasing spares the first three places, and a
            // clip of four notes or fewer gets a free note instead, which keeps the range given to
            // pick above zero.
            const auto roll = pick (10);
            if (roll < 5)
            {
                // A clip note drawn at any place (8 passes: 8 timeline notes).
                ClipNote note;
                note.id = drawnId++;
                note.startBeat = static_cast<float> (pick (40)) * 0.046875f + 0.01f;
                note.lengthBeats = 0.125f;
                note.midiNote = 50 + pick (20);
                // The call to edit() is evaluated before the arguments, so begin() is read from
                // the list after edit() has returned.
                clip.notes.edit().insert (clip.notes.begin() + pick (static_cast<int> (clip.notes.size()) + 1), note);
            }
            else if (roll < 9 && clip.notes.size() > 4)
                clip.notes.edit().erase (clip.notes.begin() + 3 + pick (static_cast<int> (clip.notes.size()) - 3));
            else
            {
                // A free note with an id between others (no id moves).
                Note note;
                note.id = 2 + 3 * pick (60);
                note.startBeat = static_cast<float> (pick (400)) * 0.25f;
                note.midiNote = 48 + pick (24);
                // An id already drawn is skipped, so such a step builds again from unchanged
                // inputs.
                if (std::none_of (freeNotes.begin(), freeNotes.end(), [&] (const Note& n) { return n.id == note.id; }))
                    freeNotes.push_back (note);
            }
        }
        builder.take (freeNotes, tracks, links);
        const auto got = builder.build (static_cast<uint64_t> (step + 1));
        ASSERT_NE (got, nullptr);
        // The expected snapshot is made from the inputs alone, with nothing carried over from
        // earlier steps, so an error the builder drags along shows at the step where it first
        // appears.
        const auto want = buildFrequencySnapshot (buildProjectedHarmonicGraph (buildTimelineNotesWithClips (freeNotes, tracks), links),
                                                  static_cast<uint64_t> (step + 1));
        SCOPED_TRACE (testing::Message() << "step " << step);
        // A fatal failure inside the helper only returns from the helper. This wrapper ends the
        // test too, so later steps don't repeat the same failure.
        ASSERT_NO_FATAL_FAILURE (zibrotest::expectSameSnapshot (*got, *want, zibrotest::GroupOrder::any));
        if (step > 0)
        {
            // Built afresh, an index's places are plain again.
            fresh += got->noteIndex.places()->plain() ? 1 : 0;
            reused += builder.lastBuildReused() ? 1 : 0;
            EXPECT_FALSE (got->noteIndex.fragmented()) << "step " << step;
            EXPECT_FALSE (got->notesByStart.fragmented()) << "step " << step;
        }
    }
    EXPECT_EQ (fresh, 0);
    // Step 0 has no earlier build and isn't counted, so more than 225 of the other 299 builds must
    // be reused ones.
    EXPECT_GT (reused, steps * 3 / 4);
}
