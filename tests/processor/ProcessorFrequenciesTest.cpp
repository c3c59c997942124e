/*
 * Checks that a note's frequency comes out the same by each route: the exact query on the notes
 * and links, the render-side query that reads a published snapshot, and a fresh solve of the whole
 * project. A test stores notes and links, which moves the model's generation on, then refreshes
 * the render snapshot, and until that refresh the render query keeps giving its old answers. The
 * long tests repeat one comparison after each edit, so every step starts from the state the
 * earlier edits left. One more test covers the held peaks of the track meters.
 */
#include "editing/ScopedNoteLock.h"
#include "processor/ProcessorFacets.h"
#include "processor/BlockRenderContext.h"
#include "processor/NotesAndLinks.h"
#include "harmony/LinkStore.h"
#include "editing/NoteStore.h"
#include "processor/RenderCopies.h"
#include "processor/TrackSettings.h"
#include "processor/Transport.h"

#include "support/AllocationCounter.h"
#include "support/ProjectBuilders.h"
#include "support/ScopedTempHome.h"
#include "harmony/FrequencySnapshot.h"
#include "harmony/RealtimeFrequencyCache.h"
#include "harmony/ResolvedNoteGeometry.h"
#include "harmony/SolvedProject.h"
#include "model/Note.h"
#include "playback/OutputMeters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{
const auto pluginFlavour = ProcessorFlavour::pluginIn ("/usr/bin/some-host");

// Each note made here lasts one beat. The longest-length checks further down rest on that: with no
// other length stored, the longest is 1.0.
Sonvale::Note storedNote (ProcessorFacets& p, int midi, float start, float cents = 0.0f)
{
    return zibrotest::addStoredNote (p, midi, start, 1.0f, 0, cents);
}

// The slave sounds at the master's frequency times slaveHarmonic / masterHarmonic, so 3 and 2 over
// a master at 440 Hz give 660 Hz. The slave's own key no longer decides its pitch.
void link (ProcessorFacets& p, int slave, int master, int slaveHarmonic, int masterHarmonic)
{
    zibrotest::addLink (p, slave, master, slaveHarmonic, masterHarmonic);
}

// The whole project projected and solved as it stands now.
float solvedNow (ProcessorFacets& p, int noteId)
{
    // A new solve is built on each call and nothing is kept between calls, so it can serve as the
    // reference for the cached routes.
    const auto& notes = p.getNotesAndLinks();
    return Sonvale::harmony::SolvedProject (notes.getNoteStore().notes(), p.getTrackSettings().getTracks(),
                                            notes.getLinkStore().links())
        .frequencyOf (noteId);
}

TEST (ProcessorFrequencies, UnknownIdsAndUnlinkedNotes)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (pluginFlavour);
    auto& p = *owned;
    // An id that names no note gives exactly 440 by either route, even before a first refresh, so
    // callers get a usable frequency rather than zero.
    EXPECT_EQ (p.getNotesAndLinks().getActualNoteFrequency (12345), 440.0f);
    EXPECT_EQ (p.getRenderCopies().getActualNoteFrequencySafe (12345), 440.0f);

    const auto a = storedNote (p, 69, 0.0f, 30.0f);
    // Key 69 is 440 Hz, and 30 cents above it is 440 * 2^(30/1200), about 447.69 Hz.
    const float expected = 440.0f * std::pow (2.0f, 30.0f / 1200.0f);
    EXPECT_NEAR (p.getNotesAndLinks().getActualNoteFrequency (a.id), expected, 1e-3);
    EXPECT_NEAR (p.getNotesAndLinks().getActualNoteFrequency (a.id, 7), expected, 1e-3); // second argument has no effect
    // The render query sees only what was last published, so the stored note needs a refresh
    // before it can be found there.
    ASSERT_TRUE (p.getRenderCopies().refreshRenderSnapshot());
    EXPECT_NEAR (p.getRenderCopies().getActualNoteFrequencySafe (a.id), expected, 1e-3);
    EXPECT_EQ (p.getRenderCopies().getActualNoteFrequencySafe (a.id, 3), p.getRenderCopies().getActualNoteFrequencySafe (a.id, 0));
}

TEST (ProcessorFrequencies, ExactAndRealtimeAgreeAfterOneBlockWithoutAllocating)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (pluginFlavour);
    auto& p = *owned;
    const auto a = storedNote (p, 69, 0.0f);
    const auto b = storedNote (p, 76, 1.0f);
    const auto c = storedNote (p, 64, 2.0f);
    // The links form a chain: b is 440 * 3/2 = 660 and c is 660 * 1/2 = 330. The equal-tempered
    // keys 76 and 64 would give about 659.26 and 329.63, so the tolerance tells a solved link from
    // an ignored one.
    link (p, b.id, a.id, 3, 2);
    link (p, c.id, b.id, 1, 2);
    EXPECT_NEAR (p.getNotesAndLinks().getActualNoteFrequency (b.id), 660.0f, 1e-3);
    EXPECT_NEAR (p.getNotesAndLinks().getActualNoteFrequency (c.id), 330.0f, 1e-3);

    // This refresh builds the snapshot and may allocate, so it stays outside the counted scope.
    ASSERT_TRUE (p.getRenderCopies().refreshRenderSnapshot());
    // The answers go into a plain array and are compared after the counter's scope, which leaves
    // only the refresh and the three queries to be counted.
    float got[3] {};
    {
        zibrotest::ScopedAllocationCounter counter;
        ASSERT_TRUE (p.getRenderCopies().refreshRenderSnapshot()); // already current: nothing to build
        got[0] = p.getRenderCopies().getActualNoteFrequencySafe (a.id);
        got[1] = p.getRenderCopies().getActualNoteFrequencySafe (b.id);
        got[2] = p.getRenderCopies().getActualNoteFrequencySafe (c.id);
        EXPECT_EQ (counter.allocations(), 0u);
    }
    EXPECT_EQ (got[0], p.getNotesAndLinks().getActualNoteFrequency (a.id));
    EXPECT_EQ (got[1], p.getNotesAndLinks().getActualNoteFrequency (b.id));
    EXPECT_EQ (got[2], p.getNotesAndLinks().getActualNoteFrequency (c.id));
    // Equal generations mean that the snapshot was built from the model as it now stands.
    EXPECT_EQ (p.getRenderCopies().getRenderSnapshotGeneration(), p.getNotesAndLinks().getNoteLinkGeneration());
}

TEST (ProcessorFrequencies, StaleSnapshotAndBusyLock)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (pluginFlavour);
    auto& p = *owned;
    const auto a = storedNote (p, 69, 0.0f);
    const auto b = storedNote (p, 76, 1.0f);
    ASSERT_TRUE (p.getRenderCopies().refreshRenderSnapshot());
    // Without a link b sounds at its own key, about 659.26 Hz. The link made next would put it at
    // 660, so an old answer and a new one can be told apart.
    const float before = p.getRenderCopies().getActualNoteFrequencySafe (b.id);

    link (p, b.id, a.id, 3, 2);
    // A query on an outdated snapshot still answers with the old value and counts one stale
    // request, hence two more after two queries.
    const auto staleBefore = p.getRenderCopies().getRenderSnapshotStaleRequests();
    EXPECT_EQ (p.getRenderCopies().getActualNoteFrequencySafe (b.id), before);
    EXPECT_EQ (p.getRenderCopies().getActualNoteFrequencySafe (b.id), before);
    EXPECT_EQ (p.getRenderCopies().getRenderSnapshotStaleRequests(), staleBefore + 2);

    {
        // Refresh must neither wait for the note lock nor go ahead while it is held, even by the
        // calling thread. It returns false, counts one skip and leaves the published snapshot in
        // place.
        const auto editing = p.getNotesAndLinks().lockNotes();
        EXPECT_FALSE (p.getRenderCopies().refreshRenderSnapshot());
    }
    EXPECT_EQ (p.getRenderCopies().getRenderSnapshotSkipCount(), 1u);
    EXPECT_EQ (p.getRenderCopies().getActualNoteFrequencySafe (b.id), before);

    ASSERT_TRUE (p.getRenderCopies().refreshRenderSnapshot()); // the next block retries
    EXPECT_NEAR (p.getRenderCopies().getActualNoteFrequencySafe (b.id), 660.0f, 1e-3);
    // Snapshots that were replaced are set aside until this call. No reader holds one here, so
    // none may remain afterwards.
    p.getRenderCopies().collectRetiredRenderSnapshots();
    EXPECT_EQ (p.getRenderCopies().getRenderFrequencyCache().retiredCount(), 0u);
}

// Link edits keep the projected notes and solve only what they touch; the
// audio thread's answers must still be the exact ones after each.
TEST (ProcessorFrequencies, SnapshotFollowsLinkEditsExactly)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (pluginFlavour);
    auto& p = *owned;
    std::vector<int> ids;
    for (int i = 0; i < 6; ++i)
        ids.push_back (storedNote (p, 60 + 2 * i, static_cast<float> (i), i == 3 ? 25.0f : 0.0f).id);
    // Two trees and a loner: ids[2] hangs on ids[1], which hangs on ids[0]; ids[4] hangs on
    // ids[3]; ids[5] is free. An edit in one tree must leave the answers for the other exact.
    const int first = zibrotest::addLink (p, ids[1], ids[0], 3, 2);
    zibrotest::addLink (p, ids[2], ids[1], 5, 4);
    zibrotest::addLink (p, ids[4], ids[3], 6, 5);
    // The comparison is for equality, with no tolerance. A failed ASSERT in this lambda leaves
    // only the lambda, so the test goes on to its next step.
    const auto expectExact = [&] (const char* step) {
        ASSERT_TRUE (p.getRenderCopies().refreshRenderSnapshot()) << step;
        for (const int id : ids)
        {
            EXPECT_EQ (p.getRenderCopies().getActualNoteFrequencySafe (id), solvedNow (p, id)) << step << " note " << id;
            EXPECT_EQ (p.getNotesAndLinks().getActualNoteFrequency (id), solvedNow (p, id)) << step << " note " << id;
        }
        // Blocks find the sounding notes through the longest length.
        double longest = 0.0;
        for (const auto& n : p.getNotesAndLinks().getNoteStore().notes())
            longest = std::max (longest, (double) n.lengthBeats);
        const Sonvale::harmony::RealtimeFrequencyCache::ScopedRead read (p.getRenderCopies().getRenderFrequencyCache());
        EXPECT_EQ (read.snapshot().longestNoteLength, longest) << step;
    };
    expectExact ("start");
    // With 7/4 in place of 3/2, ids[2] goes from 3/2 * 5/4 = 15/8 of the root to 7/4 * 5/4 =
    // 35/16.
    ASSERT_TRUE (p.getNotesAndLinks().setLinkRatio (first, 7, 4, false));
    expectExact ("ratio"); // the chain's third note moves too
    ASSERT_TRUE (p.getNotesAndLinks().createLinkWithRatio (ids[5], ids[2], 2, 1, false, false));
    expectExact ("new link");
    p.getNotesAndLinks().deleteLinkById (first);
    expectExact ("deleted link");
    // This id is not added to ids, so the steps around it test the longest length, which goes to
    // 3.5 and back to 1.0, and not this note's frequency.
    const int longNote = zibrotest::addStoredNote (p, 50, 0.5f, 3.5f).id;
    expectExact ("new note");
    p.getNotesAndLinks().deleteNoteById (longNote);
    expectExact ("deleted note");
    // Notes taken out: the longest stays unless one of them was as long.
    const int tied = zibrotest::addStoredNote (p, 52, 1.5f, 2.5f).id;
    const int alsoTied = zibrotest::addStoredNote (p, 54, 2.5f, 2.5f).id;
    const int shortNote = zibrotest::addStoredNote (p, 56, 3.5f, 0.5f).id;
    expectExact ("two as long");
    // The longest length stays 2.5 when the half-beat note goes, stays 2.5 when the first of the
    // tied notes goes, and drops to 1.0 with the second.
    p.getNotesAndLinks().deleteNoteById (shortNote);
    expectExact ("a short note deleted");
    p.getNotesAndLinks().deleteNoteById (tied);
    expectExact ("one of the two longest deleted");
    p.getNotesAndLinks().deleteNoteById (alsoTied);
    expectExact ("the other deleted");
    // Notes edited in place: the longest length follows the lengths, whichever
    // note holds it, and stands while only other fields change.
    const auto editInPlace = [&] (int id, auto&& write) {
        {
            auto held = p.getNotesAndLinks().lockNotes();
            write (*p.getNotesAndLinks().getNoteStore().findNoteForEdit (id));
        }
        // The write went straight through a pointer into the store. This call moves the generation
        // on, so that the next refresh builds instead of taking the snapshot as current.
        p.getNotesAndLinks().markNoteLinkDataChanged (true);
    };
    editInPlace (ids[3], [] (Sonvale::Note& n) { n.velocity = 30; });
    expectExact ("velocity of the longest");
    // The longest length goes from 1.0 to 4.0, holds through the key change, and falls back to
    // 1.0, held by the other notes, once this one is cut to 0.25.
    editInPlace (ids[0], [] (Sonvale::Note& n) { n.lengthBeats = 4.0f; });
    expectExact ("another note made the longest");
    editInPlace (ids[0], [] (Sonvale::Note& n) { n.midiNote = 48; });
    expectExact ("pitch of the longest");
    editInPlace (ids[0], [] (Sonvale::Note& n) { n.lengthBeats = 0.25f; });
    expectExact ("the longest made short");
    // Notes moved along the timeline, with their lengths or new ones.
    editInPlace (ids[0], [] (Sonvale::Note& n) { n.startBeat = 4.5f; });
    expectExact ("a short note moved past the others");
    editInPlace (ids[0], [] (Sonvale::Note& n) {
        n.startBeat = 0.25f;
        n.lengthBeats = 6.0f;
    });
    expectExact ("a note moved back and made the longest");
    editInPlace (ids[0], [] (Sonvale::Note& n) { n.startBeat = 2.75f; });
    expectExact ("the longest moved");
    editInPlace (ids[0], [] (Sonvale::Note& n) {
        n.startBeat = 5.5f;
        n.lengthBeats = 1.0f;
    });
    expectExact ("the longest moved and made as long as others");
    // Link ids are handed out in sequence, so first + 1 is the link from ids[2] to ids[1], which
    // is still there although first itself was deleted.
    ASSERT_TRUE (p.getNotesAndLinks().setLinkRatio (first + 1, 9, 8, true));
    expectExact ("ratio with its cascade");
}

// The exact query and the per-note geometry read the render snapshot when
// that is of the model's generation (building it when older): after every
// kind of edit on one linked tree, their answers are those of a solve of the
// project as it stands and of the geometry map.
TEST (ProcessorFrequencies, ExactQueryOnATreeAfterEachEditKind)
{
    using Geometry = Sonvale::harmony::ResolvedGeometryCache;
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (pluginFlavour);
    auto& p = *owned;
    auto& notes = p.getNotesAndLinks();
    // Each entry is the index of that note's master, with -1 for the root. A master always has a
    // lower index than its slave, so no cycle can arise. The deepest path is 11, 9, 6, 3, 1, 0.
    constexpr int parents[] = { -1, 0, 0, 1, 1, 2, 3, 3, 5, 6, 6, 9 };
    std::vector<int> ids;
    for (int i = 0; i < 12; ++i)
        ids.push_back (storedNote (p, 55 + (i * 5) % 17, 0.5f * (float) i, i == 4 ? 20.0f : 0.0f).id);
    std::vector<int> linkOf (12, -1);
    // Even notes take 3/2 and odd ones 5/4, so note 11 sounds at (5/4)^4 * 3/2, about 3.662 times
    // the root.
    for (int i = 1; i < 12; ++i)
        linkOf[(size_t) i] = zibrotest::addLink (p, ids[(size_t) i], ids[(size_t) parents[i]], i % 2 == 0 ? 3 : 5, i % 2 == 0 ? 2 : 4);

    // No refresh is called here: the queries themselves must bring the render snapshot up to the
    // model's generation, which the last check confirms. Ids of deleted notes are skipped.
    const auto expectExact = [&] (const char* step) {
        const auto geometry = notes.getResolvedNoteGeometrySnapshot();
        for (const int id : ids)
            if (notes.findNoteById (id) != nullptr)
            {
                EXPECT_EQ (notes.getActualNoteFrequency (id), solvedNow (p, id)) << step << " note " << id;
                EXPECT_EQ (notes.getResolvedNoteFrequency (id), Geometry::frequencyOf (*geometry, id)) << step << " note " << id;
                EXPECT_EQ (notes.getResolvedNoteVisualCentsOffset (id), Geometry::visualCentsOffsetOf (*geometry, id)) << step << " note " << id;
            }
        EXPECT_EQ (p.getRenderCopies().getRenderSnapshotGeneration(), notes.getNoteLinkGeneration()) << step;
    };
    expectExact ("start");

    ids.push_back (storedNote (p, 71, 1.25f).id);
    const auto made = notes.createLink (ids.back(), ids[7]);
    ASSERT_GE (made.linkId, 0);
    expectExact ("a new leaf linked by the editor");

    ASSERT_TRUE (notes.setLinkRatio (linkOf[11], 7, 4, true));
    expectExact ("leaf ratio");
    // Nine notes hang on this ratio: note 1 and all below it, including the leaf just added under
    // note 7.
    ASSERT_TRUE (notes.setLinkRatio (linkOf[1], 9, 8, true));
    expectExact ("ratio near the root, with its cascade");

    notes.deleteLinkById (linkOf[3]);
    expectExact ("a middle link taken out");
    // Note 3 brings the notes below it along to another branch of the same root.
    ASSERT_TRUE (notes.createLinkWithRatio (ids[3], ids[2], 6, 5, false, true));
    expectExact ("the subtree joined elsewhere");

    notes.deleteNoteById (ids[6]);
    expectExact ("a middle note deleted");
    // The comparison above passes over deleted notes, so this id is asked for separately.
    EXPECT_EQ (notes.getActualNoteFrequency (ids[6]), solvedNow (p, ids[6])); // an id that names nothing now

    {
        // Mid-edit the model is solved as it stands, the snapshot left alone.
        auto held = notes.lockNotes();
        // The root's key changes without the generation moving, so the snapshot would still look
        // current and give the old pitch. Note 5 reaches the root through note 2 and so shows the
        // change.
        notes.getNoteStore().findNoteForEdit (ids[0])->midiNote = 50;
        EXPECT_EQ (notes.getActualNoteFrequency (ids[5]), solvedNow (p, ids[5]));
        notes.markNoteLinkDataChanged (true);
    }
    expectExact ("the root's key");
}

TEST (ProcessorFrequencies, LinksAreCopiedUnderTheLock)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (pluginFlavour);
    auto& p = *owned;
    const auto a = storedNote (p, 60, 0.0f);
    const auto b = storedNote (p, 67, 0.0f);
    link (p, b.id, a.id, 3, 2);
    const auto links = p.getNotesAndLinks().getLinks();
    ASSERT_EQ (links.size(), 1u);
    // Link ids start at 1 in a new project, and the next one is 2.
    EXPECT_EQ (links[0].id, 1);
    EXPECT_EQ (p.getNotesAndLinks().getLinkStore().nextLinkId(), 2);
}
} // namespace

namespace
{
TEST (ProcessorBlockState, MeterPeaksAreHeldAndUnknownTracksIgnored)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (pluginFlavour);
    auto& p = *owned;
    const int id = p.getTrackSettings().getTracks()[2].id;
    auto& meters = p.getRenderContext().getOutputMeters();
    // The peak is the latest value and the held peak the largest so far: left 0.5 then 0.1 gives
    // peak 0.1 and held 0.5, right 0.25 then 0.75 gives held 0.75.
    meters.publishTrackPeak (p.getTrackSettings().trackIndexForId (id), 0.5f, 0.25f, 0);
    meters.publishTrackPeak (p.getTrackSettings().trackIndexForId (id), 0.1f, 0.75f, 3);
    // Neither the index for an unknown track id nor maxTracks, one past the last valid index, may
    // land on a real track. The checks on tracks 2 and 0 would show it.
    meters.publishTrackPeak (p.getTrackSettings().trackIndexForId (9999), 1.0f, 1.0f, 5);
    meters.publishTrackPeak (Playback::OutputMeters::maxTracks, 1.0f, 1.0f, 5);
    auto& m = p.getRenderContext().getOutputMeters().getTrackMeter (2);
    EXPECT_EQ (m.peakL.load(), 0.1f);
    EXPECT_EQ (m.heldL.load(), 0.5f);
    EXPECT_EQ (m.heldR.load(), 0.75f);
    EXPECT_EQ (m.clippedSamples.load(), 3);
    EXPECT_EQ (p.getRenderContext().getOutputMeters().getTrackMeter (0).heldL.load(), 0.0f);
    EXPECT_EQ (p.getTransport().getPreviewBpm(), 120.0f);
}
} // namespace
