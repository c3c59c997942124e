// Free notes drawn and erased with ids far above every other one, so that
// every clip note's graph id moves a long way (out of reach of the frequency
// window it had) and back, between edits with the next id: each build the
// same as a whole build.

#include "SnapshotComparison.h"
#include "harmony/RenderSnapshotBuilder.h"
#include "model/TimelineInputs.h"
#include "model/TimelineProjection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace Sonvale;
using namespace Sonvale::harmony;

namespace
{
TEST (RenderSnapshotBuilder, FreeNotesWithFarIdsMatchAWholeBuild)
{
    std::mt19937 rng (57);
    // Takes the remainder of the raw generator output, so the fixed seed gives the same edits on
    // each run; n must be above zero.
    const auto pick = [&rng] (int n) { return static_cast<int> (rng() % static_cast<uint32_t> (n)); };
    std::vector<Note> freeNotes;
    std::vector<Track> tracks;
    std::vector<HarmonicLink> links;
    // Free and clip notes draw from one counter: the free ones get 1 to 300, the 720 clip notes
    // 301 to 1020.
    int32_t nextId = 1, nextLinkId = 1;
    for (int i = 0; i < 300; ++i)
    {
        Note note;
        note.id = nextId++;
        note.midiNote = 48 + pick (24);
        note.startBeat = static_cast<float> (pick (256)) * 0.25f;
        freeNotes.push_back (note);
    }
    for (int t = 0; t < 3; ++t)
    {
        Track track (t);
        for (int c = 0; c < 6; ++c)
        {
            Clip clip;
            clip.id = 100 + t * 10 + c;
            clip.trackId = t;
            clip.startBeat = static_cast<float> (c * 8);
            clip.lengthBeats = 8;
            clip.loopCount = 1 + pick (4);
            clip.loopLengthBeats = 2;
            for (int n = 0; n < 40; ++n)
            {
                ClipNote note;
                note.id = nextId++;
                // Starts run from 0 to 1.75, inside the loop length of 2 beats.
                note.startBeat = static_cast<float> (pick (8)) * 0.25f;
                note.lengthBeats = 0.5f;
                note.midiNote = 50 + pick (20);
                clip.notes.edit().push_back (note);
            }
            track.clips.push_back (std::move (clip));
        }
        tracks.push_back (std::move (track));
    }
    const auto someNote = [&] { return freeNotes[static_cast<size_t> (pick (static_cast<int> (freeNotes.size())))].id; };
    const auto someClipNote = [&] {
        const auto& clip = tracks[static_cast<size_t> (pick (3))].clips[static_cast<size_t> (pick (6))];
        return clip.notes[static_cast<size_t> (pick (40))].id;
    };
    for (int i = 0; i < 200; ++i)
    {
        HarmonicLink link;
        link.id = 50'000 + nextLinkId++;
        // Each end is a free note or a clip note with equal chance, so links also cross between
        // the two kinds.
        link.slaveNoteId = pick (2) == 0 ? someNote() : someClipNote();
        link.masterNoteId = pick (2) == 0 ? someNote() : someClipNote();
        link.slaveHarmonic = 1 + pick (7);
        link.masterHarmonic = 1 + pick (7);
        // A pair that drew the same note twice is dropped, so there may be fewer than 200 links.
        if (link.slaveNoteId != link.masterNoteId)
            links.push_back (link);
    }

    RenderSnapshotBuilder builder;
    // Only ever grows, even after a far note is erased: the first far id falls between 4,000,000
    // and 4,000,999, and the next is at least a million higher.
    int32_t farId = 3'000'000;
    int far = 0, reused = 0;
    for (int step = 0; step < 300; ++step)
    {
        // Step 0 changes nothing and gives the builder its first state. After that a far note and
        // a next-id note each have one chance in four, and erasing has two.
        switch (step == 0 ? -1 : pick (4))
        {
            case -1: break;
            case 0:
            {
                // Far above the rest, further each time.
                Note note = freeNotes[static_cast<size_t> (pick (static_cast<int> (freeNotes.size())))];
                farId += 1'000'000 + pick (1000);
                note.id = farId;
                note.startBeat = static_cast<float> (pick (256)) * 0.25f;
                // The position may be anywhere, the end included, so the list is not ordered by id
                // and the largest has to be searched for.
                freeNotes.insert (freeNotes.begin() + pick (static_cast<int> (freeNotes.size()) + 1), note);
                ++far;
                break;
            }
            case 1:
            {
                Note note = freeNotes[static_cast<size_t> (pick (static_cast<int> (freeNotes.size())))];
                const auto largest = std::max_element (freeNotes.begin(), freeNotes.end(), [] (const Note& a, const Note& b) { return a.id < b.id; });
                // Follows whatever is largest now: after a far note 4,000,500 this gives
                // 4,000,501, and low ids return only once the far ones are erased.
                note.id = largest->id + 1;
                note.startBeat = static_cast<float> (pick (256)) * 0.25f;
                freeNotes.insert (freeNotes.begin() + pick (static_cast<int> (freeNotes.size()) + 1), note);
                break;
            }
            // The floor of 200 keeps the list from running empty, which the picks and the searches
            // for the largest rely on. The links are left alone, so one may name an erased note,
            // and both builds are given that same list.
            default:
                // The largest erased: the clip notes' ids come back down.
                if (freeNotes.size() > 200)
                    freeNotes.erase (std::max_element (freeNotes.begin(), freeNotes.end(),
                                                       [] (const Note& a, const Note& b) { return a.id < b.id; }));
                break;
        }
        builder.take (freeNotes, tracks, links);
        const auto got = builder.build (static_cast<uint64_t> (step + 1));
        ASSERT_NE (got, nullptr);
        // Step 0 has no earlier build to draw on, so the count can reach 299 at most.
        reused += step > 0 && builder.lastBuildReused() ? 1 : 0;
        // Made from the same inputs and generation number as the builder's snapshot, but with
        // nothing kept from earlier steps.
        const auto want = buildFrequencySnapshot (buildProjectedHarmonicGraph (buildTimelineNotesWithClips (freeNotes, tracks), links),
                                                  static_cast<uint64_t> (step + 1));
        SCOPED_TRACE (testing::Message() << "step " << step);
        ASSERT_NO_FATAL_FAILURE (zibrotest::expectSameSnapshot (*got, *want, zibrotest::GroupOrder::any));
    }
    // About a quarter of the 299 edits should be far notes; this bound makes sure the run really
    // exercised the long id moves.
    EXPECT_GT (far, 40);
    EXPECT_GT (reused, 200); // the edits build on what the last build kept
}
} // namespace
