// Editable clip projections on a real processor with looping clips: a
// pressed instance stands as a linked scratch note (its source hidden) and
// commits into every pass under its stable id; selected repeats diverge
// into clips of their own (later passes first) and come back as first-pass
// instances; notes drawn into a projected span join it; an empty commit does
// nothing; everything goes to the edit processor.

#include "ProjectionsTestRig.h"

using namespace projectionstest;

TEST (PianoRollProjections, AFreeNotePressChangesNothing)
{
    ProjectionRig r;
    const auto free = zibrotest::addStoredNote (*r.p, 70, 0.0f);
    const auto generation = r.notes().getNoteLinkGeneration();
    EXPECT_EQ (r.press (free), free.id);
    EXPECT_FALSE (r.roll->editableClipProjectionStands());
    EXPECT_EQ (r.notes().getNoteLinkGeneration(), generation);
}

TEST (PianoRollProjections, APassTwoInstanceStandsAsAScratchNoteAndCommitsIntoEveryPass)
{
    ProjectionRig r;
    auto& roll = *r.roll;
    const auto source = r.at (r.ids[0], 2);
    const int scratch = r.press (source);
    ASSERT_GE (scratch, 0);
    EXPECT_NE (scratch, source.id);

    // The scratch note stands in pass 2; the source instance is hidden and never hit.
    const auto* stored = r.notes().findNoteById (scratch);
    ASSERT_NE (stored, nullptr);
    EXPECT_TRUE (stored->clipProjectionScratch);
    EXPECT_FLOAT_EQ (stored->startBeat, 8.0f);
    EXPECT_TRUE (roll.isLinkedProjectionSourceNoteSuppressed (source));
    auto shown = r.notes().getTimelineNotes();
    roll.removeLinkedProjectionSourceNotes (shown);
    EXPECT_TRUE (std::none_of (shown.begin(), shown.end(), [&] (const auto& n) { return n.id == source.id; }));
    const auto c = rolltest::centreOf (roll, source);
    EXPECT_EQ (roll.findNoteAtPosition (c.x, c.y, false, false), scratch);
    EXPECT_EQ (roll.selectedNoteIds, std::set<int> { scratch });

    // The gesture edits the scratch note; the commit writes it into the clip note.
    {
        const auto held = r.notes().lockNotes();
        r.notes().findNoteForEdit (scratch)->midiNote = 67;
    }
    roll.commitEditableClipProjectionIfNeeded();
    EXPECT_EQ (r.scratchCount(), 0u);
    for (int pass = 0; pass < 3; ++pass)
        EXPECT_EQ (r.at (r.ids[0], pass).midiNote, 67) << "pass " << pass;
    const int stable = Sonvale::projectedClipNoteId (1, r.ids[0], 2);
    EXPECT_LT (stable, 0);
    EXPECT_EQ (roll.selectedNoteIds, std::set<int> { stable });
    ASSERT_EQ (roll.selectedTimelineAddresses.size(), 1u);
    EXPECT_EQ (roll.selectedTimelineAddresses.begin()->second.repeatIndex, 2);
    EXPECT_EQ (roll.lastHitTimelineAddress->noteId, stable);
    EXPECT_FALSE (roll.editableClipProjectionStands());
    EXPECT_EQ (r.selectionNotices, 1);
}

TEST (PianoRollProjections, PressingOneOfThreeSelectedInstancesProjectsAllThree)
{
    ProjectionRig r;
    auto& roll = *r.roll;
    const auto free = zibrotest::addStoredNote (*r.p, 70, 20.0f);
    const auto a = r.at (r.ids[0], 0), b = r.at (r.ids[0], 1), c = r.at (r.ids[1], 2);
    for (const auto& n : { a, b, c, free })
        r.selectByAddress (n);

    const int pressed = r.press (b);
    ASSERT_GE (pressed, 0);
    ASSERT_EQ (roll.linkedProjectionEdits.size(), 3u);
    EXPECT_EQ (r.scratchCount(), 3u);
    std::set<int> scratchIds;
    for (const auto& e : roll.linkedProjectionEdits)
    {
        scratchIds.insert (e.scratchNoteId);
        EXPECT_EQ (roll.selectedNoteIds.count (e.scratchNoteId), 1u);
        if (e.repeatIndex == 1)
        {
            EXPECT_EQ (e.scratchNoteId, pressed) << "the pressed instance's scratch note is returned";
        }
    }
    EXPECT_EQ (scratchIds.size(), 3u);
    EXPECT_EQ (roll.selectedNoteIds.count (free.id), 1u) << "a free note stays selected during the drag";

    roll.commitEditableClipProjectionIfNeeded();
    EXPECT_EQ (roll.selectedNoteIds, (std::set<int> { Sonvale::projectedClipNoteId (1, r.ids[0], 0),
                                                      Sonvale::projectedClipNoteId (1, r.ids[0], 1),
                                                      Sonvale::projectedClipNoteId (1, r.ids[1], 2) }));
    EXPECT_EQ (r.scratchCount(), 0u);
}

TEST (PianoRollProjections, SelectedPassesOneAndThreeDivergeLaterFirstAndComeBackAsFirstPasses)
{
    ProjectionRig r (4);
    auto& roll = *r.roll;
    r.selectByAddress (r.at (r.ids[0], 1)); // key 60 at beat 4
    r.selectByAddress (r.at (r.ids[1], 3)); // key 62 at beat 13
    const auto undoBefore = rolltest::undoCount (*r.p);

    ASSERT_TRUE (roll.prepareAddressSelectedClipRepeatsForSelectedNoteMutation ("the transform dialog"));
    EXPECT_EQ (rolltest::undoCount (*r.p), undoBefore + 2) << "one undo step per diverged pass";
    ASSERT_EQ (roll.selectedNoteIds.size(), 2u);
    for (const int id : roll.selectedNoteIds)
    {
        EXPECT_TRUE (roll.isEditableClipProjectionNoteId (id));
        r.setVelocity (id, 33); // the mutation
    }
    EXPECT_EQ (r.scratchCount(), 4u) << "both passes stand, two notes each";

    roll.commitEditableClipProjectionIfNeeded();
    EXPECT_EQ (r.scratchCount(), 0u);
    struct Want
    {
        float start;
        int key, velocity;
    };
    for (const auto& w : { Want { 4.0f, 60, 33 }, Want { 13.0f, 62, 33 }, Want { 5.0f, 62, 100 }, Want { 12.0f, 60, 100 },
                           Want { 0.0f, 60, 100 }, Want { 8.0f, 60, 100 }, Want { 9.0f, 62, 100 } })
        EXPECT_EQ (r.velocityAt (w.start, w.key), w.velocity) << "at " << w.start << " key " << w.key;

    // The selection: the two notes as first-pass instances of their new clips.
    ASSERT_EQ (roll.selectedTimelineAddresses.size(), 2u);
    std::set<int> clips;
    for (const auto& [key, a] : roll.selectedTimelineAddresses)
    {
        EXPECT_EQ (a.repeatIndex, 0);
        EXPECT_EQ (a.clipNoteId, a.noteId);
        EXPECT_NE (a.clipId, 1);
        clips.insert (a.clipId);
        const auto n = r.notes().findTimelineNoteById (a.noteId);
        ASSERT_TRUE (n.has_value());
        EXPECT_EQ (n->fromClipId, a.clipId);
        EXPECT_EQ (n->velocity, 33);
    }
    EXPECT_EQ (clips.size(), 2u);
    // The later pass was split off first, so its clip took the first new id.
    const auto clipAt = [&] (float start, int key) {
        for (const auto& n : r.notes().getTimelineNotes())
            if (std::abs (n.startBeat - start) < 0.001f && n.midiNote == key)
                return n.fromClipId;
        return -1;
    };
    EXPECT_LT (clipAt (13.0f, 62), clipAt (4.0f, 60));
}
