// Editable clip projections on a real processor with looping clips: a
// pressed instance stands as a linked scratch note (its source hidden) and
// commits into every pass under its stable id; selected repeats diverge
// into clips of their own (later passes first) and come back as first-pass
// instances; notes drawn into a projected span join it; an empty commit does
// nothing; everything goes to the edit processor.

#include "RollGestureRig.h"
#include "model/TimelineProjection.h"

namespace
{
using Address = Sonvale::TimelineNoteAddress;

struct ProjectionRig : rolltest::RollRig
{
    std::vector<int> ids; // clip notes of clip 1 on track 0: keys 60 and 62 at beats 0 and 1 of each pass
    int selectionNotices = 0;

    explicit ProjectionRig (int passes = 3)
    {
        rolltest::addLoopingClip (*p, 0, 1, 0.0f, 4.0f, passes, { 60, 62 }, &ids);
        roll->setLocalSelectedTrack (0);
        roll->onSelectionChanged = [this] { ++selectionNotices; };
    }

    Sonvale::Note at (int clipNote, int pass) { return *rolltest::instance (*p, 1, clipNote, pass); }

    // The press of the pointer tool on a timeline note: hit, then the projection.
    int press (const Sonvale::Note& n)
    {
        const auto c = rolltest::centreOf (*roll, n);
        const int hit = roll->findNoteAtPosition (c.x, c.y, false, true);
        EXPECT_EQ (hit, n.id);
        return roll->prepareEditableClipProjectionForHit (hit, c);
    }

    void selectByAddress (const Sonvale::Note& n)
    {
        roll->addTimelineSelectionAddress (*PianoRollComponent::makeTimelineNoteAddress (n));
    }

    void setVelocity (int id, int velocity)
    {
        const auto held = notes().lockNotes();
        auto* n = notes().findNoteForEdit (id);
        ASSERT_NE (n, nullptr) << "note " << id << " stands no more";
        n->velocity = velocity;
    }

    // The velocity of the timeline note at this start and key.
    int velocityAt (float start, int key)
    {
        for (const auto& n : notes().getTimelineNotes())
            if (std::abs (n.startBeat - start) < 0.001f && n.midiNote == key)
                return n.velocity;
        return -1;
    }

    size_t scratchCount()
    {
        size_t count = 0;
        for (const auto& n : notes().getNotes())
            count += n.clipProjectionScratch ? 1 : 0;
        return count;
    }
};
} // namespace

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
    rolltest::addLoopingClip (*r.p, 0, 2, 20.0f, 4.0f, 2, { 70 }, &otherIds);
    r.selectByAddress (r.at (r.ids[0], 1));
    r.selectByAddress (*rolltest::instance (*r.p, 2, otherIds[0], 1));
    const auto ids = roll.selectedNoteIds;
    const auto addresses = roll.selectedTimelineAddresses;
    // Clip 2 can no longer be split (emptied behind the selection's back);
    // clip 1 comes first and is prepared before clip 2 fails.
    for (auto& c : r.p->getTrackSettings().getTracksForEdit()[0].clips)
        if (c.id == 2)
            c.lengthBeats = 0.0f;
    std::vector<juce::String> told;
    roll.onProjectionFailure = [&told] (const juce::String& m) { told.push_back (m); };
    r.log.clear();

    EXPECT_FALSE (roll.prepareAddressSelectedClipRepeatsForSelectedNoteMutation ("Fill Lyrics"));
    const juce::String message = "Could not prepare this repeated clip selection for Fill Lyrics.";
    EXPECT_EQ (told, std::vector<juce::String> { message });
    EXPECT_NE (std::find (r.log.begin(), r.log.end(), "[CLIP REPEAT EDIT] " + message), r.log.end());
    EXPECT_EQ (r.scratchCount(), 0u) << "the pass prepared first is written back";
    EXPECT_FALSE (roll.editableClipProjectionStands());
    EXPECT_EQ (roll.selectedNoteIds, ids);
    EXPECT_EQ (roll.selectedTimelineAddresses.size(), addresses.size());
    for (const int pass : { 0, 1, 2 })
        EXPECT_EQ (r.velocityAt (4.0f * (float) pass, 60), 100) << "pass " << pass;
}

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
    ASSERT_EQ (remoteIds, r.ids);
    r.roll->editProcessorProvider = [&remote] { return remote.get(); };

    const auto target = *rolltest::instance (*remote, 1, remoteIds[0], 2);
    const int scratch = r.press (target);
    ASSERT_GE (scratch, 0);
    EXPECT_NE (remote->getNotesAndLinks().findNoteById (scratch), nullptr);
    EXPECT_EQ (r.scratchCount(), 0u) << "nothing stands in this instance";
    {
        const auto held = remote->getNotesAndLinks().lockNotes();
        remote->getNotesAndLinks().findNoteForEdit (scratch)->midiNote = 67;
    }
    r.roll->commitEditableClipProjectionIfNeeded();
    EXPECT_EQ (rolltest::instance (*remote, 1, remoteIds[0], 0)->midiNote, 67);
    EXPECT_EQ (r.at (r.ids[0], 0).midiNote, 60);
    r.roll->editProcessorProvider = nullptr;
}
