// Pass zero, a failed divergence, an empty commit, and projections in the edit processor.

#include "ProjectionsTestRig.h"

using namespace projectionstest;

// Pass zero is made of the clip's own notes, so while it is being edited they are taken out of the
// clip and scratch notes stand for them. The commit writes the result back to the clip, and
// because every pass repeats that content, the change shows up in all three.
TEST (PianoRollProjections, PassZeroEmptiesTheClipUntilTheCommitChangesEveryPass)
{
    ProjectionRig r;
    auto& roll = *r.roll;
    r.selectByAddress (r.at (r.ids[0], 0));
    ASSERT_TRUE (roll.prepareAddressSelectedClipRepeatsForSelectedNoteMutation ("Merge Notes"));
    EXPECT_TRUE (rolltest::clipOf (*r.p, 0, 1)->notes.empty());
    ASSERT_EQ (roll.selectedNoteIds.size(), 1u);
    r.setVelocity (*roll.selectedNoteIds.begin(), 33);

    // Drawn and selected while it stands: inside the span joins; 0.0004 beat of overlap at either end does not.
    const auto inside = zibrotest::addStoredNote (*r.p, 65, 2.5f, 0.5f);
    const auto atEnd = zibrotest::addStoredNote (*r.p, 66, 12.0f - 0.0004f, 1.0f);
    const auto atStart = zibrotest::addStoredNote (*r.p, 67, -0.9996f, 1.0f);
    for (const auto& n : { inside, atEnd, atStart })
        roll.selectedNoteIds.insert (n.id);

    roll.commitEditableClipProjectionIfNeeded();
    const auto* clip = rolltest::clipOf (*r.p, 0, 1);
    ASSERT_NE (clip, nullptr);
    // The two notes the clip began with plus the one that joined. The joined note moves into the
    // clip, which is why its stored id is gone below, while the two edge notes stay in the store.
    EXPECT_EQ (clip->notes.size(), 3u);
    for (int pass = 0; pass < 3; ++pass)
    {
        EXPECT_EQ (r.velocityAt (4.0f * (float) pass, 60), 33) << "pass " << pass;
        EXPECT_EQ (r.velocityAt (4.0f * (float) pass + 2.5f, 65), 100) << "the joined note plays in pass " << pass;
    }
    EXPECT_EQ (r.notes().findNoteById (inside.id), nullptr);
    EXPECT_NE (r.notes().findNoteById (atEnd.id), nullptr);
    EXPECT_NE (r.notes().findNoteById (atStart.id), nullptr);
    EXPECT_EQ (r.scratchCount(), 0u);
}

TEST (PianoRollProjections, AFailedDivergenceSaysWhyCommitsWhatWasPreparedAndLeavesTheSelection)
{
    ProjectionRig r;
    auto& roll = *r.roll;
    std::vector<int> otherIds;
    // This second clip starts at beat 20 and has two passes. Selecting a pass from each clip makes
    // one call prepare two projections, which lets it fail halfway.
    rolltest::addLoopingClip (*r.p, 0, 2, 20.0f, 4.0f, 2, { 70 }, &otherIds);
    r.selectByAddress (r.at (r.ids[0], 1));
    r.selectByAddress (*rolltest::instance (*r.p, 2, otherIds[0], 1));
    // These are copies, taken before the call, because preparing a projection swaps scratch ids
    // into the selection.
    const auto ids = roll.selectedNoteIds;
    const auto addresses = roll.selectedTimelineAddresses;
    // Clip 2 can no longer be split (emptied behind the selection's back);
    // clip 1 comes first and is prepared before clip 2 fails.
    for (auto& c : r.p->getTrackSettings().getTracksForEdit()[0].clips)
        if (c.id == 2)
            c.lengthBeats = 0.0f;
    std::vector<juce::String> told;
    roll.onProjectionFailure = [&told] (const juce::String& m) { told.push_back (m); };
    // Setting up the rig may have logged lines of its own; with the log emptied, the line found
    // below must come from this call.
    r.log.clear();

    EXPECT_FALSE (roll.prepareAddressSelectedClipRepeatsForSelectedNoteMutation ("Fill Lyrics"));
    const juce::String message = "Could not prepare this repeated clip selection for Fill Lyrics.";
    EXPECT_EQ (told, std::vector<juce::String> { message });
    EXPECT_NE (std::find (r.log.begin(), r.log.end(), "[CLIP REPEAT EDIT] " + message), r.log.end());
    EXPECT_EQ (r.scratchCount(), 0u) << "the pass prepared first is written back";
    EXPECT_FALSE (roll.editableClipProjectionStands());
    EXPECT_EQ (roll.selectedNoteIds, ids);
    EXPECT_EQ (roll.selectedTimelineAddresses.size(), addresses.size());
    // Pass 1 was split out and written back without an edit, so each pass must still play its note
    // at the original velocity.
    for (const int pass : { 0, 1, 2 })
        EXPECT_EQ (r.velocityAt (4.0f * (float) pass, 60), 100) << "pass " << pass;
}

// A commit may be called at any time, so without a projection it must leave no trace: no undo
// step, no link generation change, no selection notice, and an ordinary selected note stays
// selected.
TEST (PianoRollProjections, ACommitWithNothingStandingDoesNothing)
{
    ProjectionRig r;
    r.roll->selectedNoteIds = { r.ids[0] };
    const auto generation = r.notes().getNoteLinkGeneration();
    const auto undo = rolltest::undoCount (*r.p);
    r.roll->commitEditableClipProjectionIfNeeded();
    EXPECT_EQ (r.notes().getNoteLinkGeneration(), generation);
    EXPECT_EQ (rolltest::undoCount (*r.p), undo);
    EXPECT_EQ (r.selectionNotices, 0);
    EXPECT_EQ (r.roll->selectedNoteIds, std::set<int> { r.ids[0] });
}

TEST (PianoRollProjections, ProjectionsAreMadeInTheEditProcessor)
{
    ProjectionRig r;
    // A remote instance with the same clip, note ids and all.
    auto remote = rolltest::makeProcessor();
    remote->getTrackSettings().initializeTracks (1);
    std::vector<int> remoteIds;
    rolltest::addLoopingClip (*remote, 0, 1, 0.0f, 4.0f, 3, { 60, 62 }, &remoteIds);
    // With equal ids in both processors, an address is valid in either one, so a lookup in the
    // wrong instance would succeed unnoticed. The checks therefore look at where the scratch note
    // and the new pitch end up.
    ASSERT_EQ (remoteIds, r.ids);
    r.roll->editProcessorProvider = [&remote] { return remote.get(); };

    const auto target = *rolltest::instance (*remote, 1, remoteIds[0], 2);
    const int scratch = r.press (target);
    ASSERT_GE (scratch, 0);
    EXPECT_NE (remote->getNotesAndLinks().findNoteById (scratch), nullptr);
    EXPECT_EQ (r.scratchCount(), 0u) << "nothing stands in this instance";
    {
        // The note is edited through a pointer into the remote store, so that store's lock is
        // held, and it is released before the commit.
        const auto held = remote->getNotesAndLinks().lockNotes();
        remote->getNotesAndLinks().findNoteForEdit (scratch)->midiNote = 67;
    }
    r.roll->commitEditableClipProjectionIfNeeded();
    // Pass 2 was pressed, yet pass 0 has the new pitch, since the commit changes the content all
    // passes share. The local clip keeps 60.
    EXPECT_EQ (rolltest::instance (*remote, 1, remoteIds[0], 0)->midiNote, 67);
    EXPECT_EQ (r.at (r.ids[0], 0).midiNote, 60);
    // The provider captures the remote by reference, and the remote is destroyed before the rig.
    // Clearing it keeps the roll from calling into a dead object during teardown.
    r.roll->editProcessorProvider = nullptr;
}
