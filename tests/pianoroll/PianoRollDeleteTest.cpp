// Tiny notes, deleting by address or id, consolidation counts, and merges while a block thread renders.

#include "DeleteMergeTestRig.h"

using namespace deletemergetest;

// Each test builds its own rig, stores notes straight in the processor, sets the roll's selection
// by hand and calls one of its edits. The outcome is read back by note id, by clip instance, and
// through the undo count, the log or the note-link generation. The selection and the note store
// are the state these edits share, so most tests check both. The last test runs the same kind of
// edit against a running render thread, which has to be stopped before the processor is released.
TEST (PianoRollDeleteMerge, TinyNotesGoWhetherSelectedOrNotAndASixteenthStays)
{
    RollRig r;
    auto& roll = *r.roll;
    // The two lengths pin the limit from both sides: 0.0625 beats survives and 0.06 goes.
    const auto sixteenth = zibrotest::addStoredNote (*r.p, 60, 0.0f, 0.0625f);
    const auto tiny = zibrotest::addStoredNote (*r.p, 62, 1.0f, 0.06f);
    const auto tinySelected = zibrotest::addStoredNote (*r.p, 64, 2.0f, 0.01f);
    const auto plain = zibrotest::addStoredNote (*r.p, 65, 3.0f, 1.0f);
    // One tiny and one long note are selected, so a version that deleted only selected notes, or
    // every selected note, would fail below.
    roll.selectedNoteIds = { tinySelected.id, plain.id };
    roll.deleteTinyNotes();
    EXPECT_NE (r.notes().findNoteById (sixteenth.id), nullptr);
    EXPECT_EQ (r.notes().findNoteById (tiny.id), nullptr);
    EXPECT_EQ (r.notes().findNoteById (tinySelected.id), nullptr);
    EXPECT_NE (r.notes().findNoteById (plain.id), nullptr);
    EXPECT_EQ (roll.selectedNoteIds, std::set<int> { plain.id }) << "the rest of the selection stays";

    // Nothing tiny left: nothing changes.
    const auto generation = r.notes().getNoteLinkGeneration();
    roll.deleteTinyNotes();
    // An equal generation shows that a call with nothing to delete does not even announce a
    // change.
    EXPECT_EQ (r.notes().getNoteLinkGeneration(), generation);
}

TEST (PianoRollDeleteMerge, DeleteRemovesAClipPassNoteByAddressAndAFreeNoteById)
{
    RollRig r;
    auto& roll = *r.roll;
    std::vector<int> clipNotes;
    rolltest::addLoopingClip (*r.p, 0, 1, 0.0f, 4.0f, 3, { 60, 62 }, &clipNotes);
    const auto free = zibrotest::addStoredNote (*r.p, 70, 20.0f, 1.0f);
    const auto second = rolltest::instance (*r.p, 1, clipNotes[0], 1);
    ASSERT_TRUE (second.has_value());
    // The free note is selected by its id alone. The clip note also needs its timeline address,
    // which names one instance of the clip's content.
    roll.selectedNoteIds = { second->id, free.id };
    roll.addTimelineSelectionAddress (*PianoRollComponent::makeTimelineNoteAddress (*second));
    // The snapshot has to come before the deletion, because the undo below returns to it.
    rolltest::saveUndoState (*r.p); // the key handler's step
    // Only a drop in this count is checked later, since removing one clip note may take more than
    // one timeline instance with it.
    const auto timelineBefore = r.notes().getTimelineNotes().size();
    roll.deleteSelectedNotes();

    EXPECT_EQ (r.notes().findNoteById (free.id), nullptr);
    EXPECT_FALSE (rolltest::instance (*r.p, 1, clipNotes[0], 1).has_value()) << "the clip note is gone";
    EXPECT_TRUE (rolltest::instance (*r.p, 1, clipNotes[1], 1).has_value()) << "its neighbour stays";
    EXPECT_LT (r.notes().getTimelineNotes().size(), timelineBefore);
    EXPECT_TRUE (roll.selectedNoteIds.empty());
    EXPECT_TRUE (roll.selectedTimelineAddresses.empty());

    rolltest::undo (*r.p);
    EXPECT_NE (r.notes().findNoteById (free.id), nullptr);
    EXPECT_TRUE (rolltest::instance (*r.p, 1, clipNotes[0], 1).has_value());
    EXPECT_EQ (r.notes().getTimelineNotes().size(), timelineBefore);
}

TEST (PianoRollDeleteMerge, ConsolidationWithoutSampleNotesLogsNothing)
{
    RollRig r;
    auto& roll = *r.roll;
    const auto a = zibrotest::addStoredNote (*r.p, 60, 0.0f, 1.0f);
    roll.selectedNoteIds = { a.id };
    // Taken before the call, so an undo step pushed for a selection with nothing to consolidate
    // would show up.
    const auto undos = undoCount (*r.p);
    roll.consolidateSelectedSamples();
    EXPECT_TRUE (r.log.empty());
    EXPECT_EQ (undoCount (*r.p), undos);
    EXPECT_NE (r.notes().findNoteById (a.id), nullptr);
}

TEST (PianoRollDeleteMerge, ConsolidationCountsTheSampleNotesOfTheSelection)
{
    RollRig r;
    auto& roll = *r.roll;
    const auto file = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("take.wav");
    {
        // One second of sine at 44100 Hz: 0.0627 radians per sample is about 440 Hz, the pitch of
        // note 69 used below.
        std::vector<float> tone (44100);
        for (size_t i = 0; i < tone.size(); ++i)
            tone[i] = 0.5f * std::sin ((float) i * 0.0627f);
        ASSERT_TRUE (rolltest::writeWav (file, { tone }, 44100.0, 16));
    }
    const auto sampled = zibrotest::addStoredNote (*r.p, 69, 0.0f, 1.0f);
    const auto plain = zibrotest::addStoredNote (*r.p, 60, 2.0f, 1.0f);
    {
        // The guard covers the lookup and the write through the returned pointer, and its block
        // ends before the change is announced.
        const auto held = r.notes().lockNotes();
        r.notes().findNoteForEdit (sampled.id)->editDetails().samplePath = file.getFullPathName();
    }
    // The path was written directly into the stored note, so the change has to be announced by
    // hand.
    r.notes().markNoteLinkDataChanged (true);
    roll.selectedNoteIds = { sampled.id, plain.id };
    const auto undos = undoCount (*r.p);
    roll.consolidateSelectedSamples();

    // Two notes are selected but only one has a sample path, so the count is 1 and not 2.
    EXPECT_EQ (r.log, std::vector<juce::String> { "[UI] Consolidated 1 sample(s)" });
    EXPECT_EQ (undoCount (*r.p), undos + 1) << "one step, the consolidation's own";
    const auto path = r.notes().findNoteById (sampled.id)->details().samplePath;
    EXPECT_NE (path, file.getFullPathName());
    EXPECT_TRUE (juce::File (path).existsAsFile()) << path;
    EXPECT_EQ (roll.selectedNoteIds, (std::set<int> { sampled.id, plain.id })) << "the selection stays";
}

// Under ThreadSanitizer: the merge writes only under the note lock while a
// block thread renders the same notes.
TEST (PianoRollDeleteMerge, MergesWhileABlockThreadRenders)
{
    RollRig r;
    auto& roll = *r.roll;
    // Prepare, start the transport, then start the renderer: the thread must not ask for blocks
    // before the processor is ready. The teardown goes the other way round.
    rolltest::prepareToPlay (*r.p, 48000.0, 256);
    rolltest::transportOf (*r.p).startPreviewTransport (false);
    rolltest::BackgroundRender renderer (*r.p);
    for (int round = 0; round < 20; ++round)
    {
        // Rounds start 8 beats apart and span 3.5 beats, so a merge cannot reach the notes of
        // another round.
        const float at = (float) round * 8.0f;
        std::set<int> ids;
        for (int i = 0; i < 4; ++i)
            ids.insert (zibrotest::addStoredNote (*r.p, 60, at + (float) i, 0.5f).id);
        roll.selectedNoteIds = ids;
        roll.mergeSelectedNotes();
        // Waiting for a block in each round keeps the merges interleaved with rendering; without
        // it all twenty could finish before the thread gets going.
        renderer.waitForBlocks (1);
        // The set is ordered, so its first id is the lowest, and that note survives the merge. Its
        // length runs from the first start to the last end, gaps included: 3 + 0.5 = 3.5 beats.
        const auto* merged = r.notes().findNoteById (*ids.begin());
        ASSERT_NE (merged, nullptr);
        EXPECT_FLOAT_EQ (merged->lengthBeats, 3.5f);
    }
    renderer.stop();
    rolltest::transportOf (*r.p).stopPreviewTransport (false);
    rolltest::releaseResources (*r.p);
    // Twenty rounds of four notes leave one note each.
    EXPECT_EQ (r.notes().getNotes().size(), 20u);
    EXPECT_GT (renderer.blocks(), 0);
}
