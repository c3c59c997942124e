// Link commands on clip passes, copied links in the render snapshot, deleting links, refused repeat
// preparations and the provider's processor.

#include "LinkCommandsTestRig.h"

using namespace linkcommandstest;

TEST (PianoRollLinkCommands, NotesOfOnePassOfAClipLinkAsTheClipsOwnNotes)
{
    LinkRig r;
    auto& roll = *r.roll;
    std::vector<int> clipNotes;
    rolltest::addLoopingClip (*r.p, 0, 1, 0.0f, 4.0f, 3, { 60, 64 }, &clipNotes);
    // The last argument is the pass, counted from 0. An instance has an id of its own, different
    // from the id of the clip's stored note it repeats.
    const auto low = rolltest::instance (*r.p, 1, clipNotes[0], 1), high = rolltest::instance (*r.p, 1, clipNotes[1], 1);
    const auto highFirst = rolltest::instance (*r.p, 1, clipNotes[1], 0);
    ASSERT_TRUE (low && high && highFirst);

    // Both ids are passed by reference and rewritten in place to the clip's stored notes.
    int slave = high->id, master = low->id;
    EXPECT_TRUE (roll.canonicalizeSameClipRepeatLinkEndpoints (slave, master));
    EXPECT_EQ (slave, clipNotes[1]);
    EXPECT_EQ (master, clipNotes[0]);

    // The stored ids cannot say that the slave is in pass 0 and the master in pass 1, so the call
    // refuses and must leave both arguments as they came.
    slave = highFirst->id;
    master = low->id;
    EXPECT_FALSE (roll.canonicalizeSameClipRepeatLinkEndpoints (slave, master)) << "two passes";
    EXPECT_EQ (slave, highFirst->id);
    EXPECT_EQ (master, low->id);

    // A link may name a repeated note by its instance id or by its stored id, so a search for its
    // links has to accept both. A free note has only its own id.
    EXPECT_EQ (roll.harmonicEndpointAliasesForNoteId (high->id), (std::set<int> { high->id, clipNotes[1] }));
    const int free = r.note (72, 20.0f);
    EXPECT_EQ (roll.harmonicEndpointAliasesForNoteId (free), std::set<int> { free });
}

TEST (PianoRollLinkCommands, ACopiedLinkKeepsItsOctaveInTheRenderSnapshot)
{
    LinkRig r;
    auto& roll = *r.roll;
    const int c = r.note (60, 0.0f), e = r.note (64, 0.0f);
    // Only the ratio and the octave are filled in; the note ids and the link id come from the copy
    // call.
    Sonvale::HarmonicLink shape;
    shape.slaveHarmonic = 5;
    shape.masterHarmonic = 4;
    shape.octaveTranspose = 1; // an octave above where E4's row puts it
    // Reading the pitch here means a render snapshot exists before the link does. The later
    // reading is right only if the copy causes a new one to be used.
    EXPECT_FLOAT_EQ (r.played (e), tet (64)) << "published before the copy";
    const auto generation = r.notes().getNoteLinkGeneration();

    // The slave comes first, then the master.
    const int made = roll.copyHarmonicLinkToNewPair (shape, e, c);
    ASSERT_GE (made, 0);
    const auto link = r.linkOf (e);
    ASSERT_TRUE (link.has_value());
    EXPECT_EQ (link->id, made);
    EXPECT_EQ (link->octaveTranspose, 1);
    EXPECT_GT (r.notes().getNoteLinkGeneration(), generation + 1) << "the in-place write moved the generation again";
    // 5/4 and one octave up make 1.25 x 2 = 2.5, about 654 Hz over C4. Were the octave missing
    // from the snapshot, this would read about 327 Hz.
    EXPECT_NEAR (r.played (e), tet (60) * 2.5f, 0.02f);
    EXPECT_NEAR (r.notes().getActualNoteFrequency (e), tet (60) * 2.5f, 0.02f);
    EXPECT_TRUE (roll.hasIncomingHarmonicLink (e));
    EXPECT_FALSE (roll.hasIncomingHarmonicLink (c));

    // A refused link: no id.
    r.p->getHarmonyTools().getIntervalSettings().set12TETOnly (true);
    EXPECT_EQ (roll.copyHarmonicLinkToNewPair (shape, r.note (67, 0.0f), c), -1);
}

TEST (PianoRollLinkCommands, DeletingTheSelectionsLinksTakesEveryLinkTouchingIt)
{
    LinkRig r;
    auto& roll = *r.roll;
    const int c = r.note (60, 0.0f), e = r.note (64, 0.0f), g = r.note (67, 0.0f), b = r.note (71, 4.0f);
    // A chain in which E4 is the slave of one link and the master of the next. Selecting E4 alone
    // must remove both, while the link from B4 to G4 does not touch it and stays.
    zibrotest::addLink (*r.p, e, c, 5, 4);
    zibrotest::addLink (*r.p, g, e, 6, 5);
    const int kept = zibrotest::addLink (*r.p, b, g, 15, 8);
    roll.selectedNoteIds = { e };
    const auto undo = undoCount (*r.p);
    roll.deleteLinksForSelectedNotes();
    EXPECT_EQ (undoCount (*r.p), undo + 1);
    const auto links = r.notes().getLinks();
    ASSERT_EQ (links.size(), 1u);
    EXPECT_EQ (links[0].id, kept);
}

TEST (PianoRollLinkCommands, ARefusedClipRepeatPreparationCommitsAndChangesNothing)
{
    LinkRig r;
    auto& roll = *r.roll;
    std::vector<int> clipNotes;
    rolltest::addLoopingClip (*r.p, 0, 1, 0.0f, 4.0f, 3, { 60, 64 }, &clipNotes);
    const int free = r.note (55, 20.0f);
    const auto pass = rolltest::instance (*r.p, 1, clipNotes[1], 1);
    ASSERT_TRUE (pass.has_value());
    // A repeated note is selected by its timeline address and a free note by its id, so the
    // commands have to prepare the clip's pass before they can link.
    roll.addTimelineSelectionAddress (*PianoRollComponent::makeTimelineNoteAddress (*pass));
    roll.selectedNoteIds.insert (free);
    // The clip can no longer be split (emptied behind the selection's back).
    for (auto& clip : r.p->getTrackSettings().getTracksForEdit()[0].clips)
        clip.lengthBeats = 0.0f;
    std::vector<juce::String> told;
    roll.onProjectionFailure = [&told] (const juce::String& m) { told.push_back (m); };
    const auto links = r.notes().getLinks();

    using Command = void (*) (PianoRollComponent&);
    // Linking to a chosen master reports itself as "Auto Link" too. The lambdas capture nothing,
    // which lets them convert to plain function pointers, so the roll comes in as an argument.
    const std::pair<const char*, Command> commands[] = {
        { "Auto Link", [] (PianoRollComponent& p) { p.autoLinkSelectedNotes(); } },
        { "Auto Link", [] (PianoRollComponent& p) { p.linkSelectedToMaster (*p.selectedNoteIds.begin()); } },
        { "Chain Masters", [] (PianoRollComponent& p) { p.chainMastersSelectedNotes(); } },
        { "Untangle", [] (PianoRollComponent& p) { p.untangleSelectedNotes(); } },
    };
    for (const auto& [name, run] : commands)
    {
        told.clear();
        const auto undo = undoCount (*r.p);
        // Read before each run, because the counter keeps growing over the four commands.
        const int commits = roll.projectionCommitChecks;
        run (roll);
        EXPECT_EQ (told, std::vector<juce::String> { "Could not prepare this repeated clip selection for "
                                                     + juce::String (name) + "." });
        EXPECT_EQ (roll.lastClipRepeatPreparation, name);
        EXPECT_EQ (undoCount (*r.p), undo) << name;
        // The commit check still runs after a refusal, though no undo step is taken and the number
        // of links stays the same.
        EXPECT_GE (roll.projectionCommitChecks, commits + 1) << name;
        EXPECT_EQ (r.notes().getLinks().size(), links.size()) << name;
    }
}

TEST (PianoRollLinkCommands, TheCommandsEditTheProcessorTheProviderNames)
{
    LinkRig r;
    auto remote = rolltest::makeProcessor();
    remote->getTrackSettings().initializeTracks (1);
    // The provider's lambda holds this local by reference, so the variable must stay alive for as
    // long as the provider is set.
    ProcessorFacets* target = remote.get();
    r.roll->editProcessorProvider = [&target] { return target; };
    // The notes exist in the second processor only; the roll's selection is just ids, looked up in
    // whichever processor the provider returns.
    const int c = zibrotest::addStoredNote (*remote, 60, 0.0f).id, e = zibrotest::addStoredNote (*remote, 64, 0.0f).id;
    r.roll->selectedNoteIds = { c, e };
    r.roll->autoLinkSelectedNotes();
    EXPECT_EQ (remote->getNotesAndLinks().getLinks().size(), 1u);
    EXPECT_EQ (remote->getHarmonyTools().autoLinkCount, 1);
    EXPECT_TRUE (r.notes().getLinks().empty());
    EXPECT_EQ (r.p->getHarmonyTools().autoLinkCount, 0);
    // target and remote are destroyed before the rig, being declared after it. Clearing the
    // provider first keeps the roll from calling into them during its own teardown.
    r.roll->editProcessorProvider = nullptr;
}

TEST (PianoRollLinkCommands, AMasterInARepeatedClipIsFoundAgainWhereThePressHitIt)
{
    LinkRig r;
    auto& roll = *r.roll;
    std::vector<int> clipNotes;
    rolltest::addLoopingClip (*r.p, 0, 1, 0.0f, 4.0f, 3, { 60, 64 }, &clipNotes);
    // Pass 1 begins at beat 4 and the clip's second note lies one beat in: 4 + 1 = 5.
    const auto hit = rolltest::instance (*r.p, 1, clipNotes[1], 1); // E4 at beat 5
    ASSERT_TRUE (hit.has_value());
    const int low = r.note (55, 5.0f), high = r.note (67, 5.0f);
    const auto address = *PianoRollComponent::makeTimelineNoteAddress (*hit);
    roll.addTimelineSelectionAddress (address);
    roll.selectedNoteIds.insert (low);
    roll.selectedNoteIds.insert (high);
    // The id given to the command does not survive the split, so this address is what remains to
    // tell which note was pressed.
    roll.lastHitTimelineAddress = address;

    // The pass is split off under new ids; the master is the selected note where the press was.
    roll.linkSelectedToMaster (hit->id);
    const int master = r.masterOf (low);
    ASSERT_NE (master, -1);
    EXPECT_EQ (r.masterOf (high), master);
    bool found = false;
    // The link may name a clip's stored note, whose placed instance has another id, so
    // sourceNoteId is compared as well. Pitch 64 and beat 5 together single out the pressed note,
    // since the two free notes at that beat have other pitches.
    for (const auto& n : r.notes().getTimelineNotes())
        if ((n.id == master || n.sourceNoteId == master) && n.midiNote == 64 && std::abs (n.startBeat - 5.0f) < 1e-3f)
            found = true;
    EXPECT_TRUE (found) << "master " << master << " is E4 at beat 5";
}
