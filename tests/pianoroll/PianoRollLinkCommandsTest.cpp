// The link commands on a real processor: auto link (from the lowest and
// stacked), the ratio choice (interval set, sub-intervals, harmonics), link
// to a chosen master with the crossing links re-routed, chain masters,
// untangle, the link ends of repeated clips, copying a link to a new pair,
// deleting the selection's links and a refused clip-repeat preparation. Each
// edit is one undo step that restores the saved session, and the render
// snapshot plays the ratios made.

#include "LinkCommandsRig.h"

#include "processor/UndoSteps.h"

namespace
{
using rolltest::LinkRig;
using rolltest::tet;
using rolltest::undoCount;

void expectRatio (const std::optional<Sonvale::HarmonicLink>& l, int slaveHarmonic, int masterHarmonic,
                  const char* what)
{
    ASSERT_TRUE (l.has_value()) << what;
    EXPECT_EQ (l->slaveHarmonic, slaveHarmonic) << what;
    EXPECT_EQ (l->masterHarmonic, masterHarmonic) << what;
}
} // namespace

TEST (PianoRollLinkCommands, AutoLinkTiesTheSelectionToItsLowestNoteOrStacksIt)
{
    for (const bool chained : { false, true })
    {
        SCOPED_TRACE (chained ? "stacked" : "from the root");
        LinkRig r;
        auto& roll = *r.roll;
        r.p->getProjectSession().setLinkModeChained (chained);
        const int g = r.note (67, 0.0f), c = r.note (60, 0.0f), e = r.note (64, 0.0f);
        roll.selectedNoteIds = { c, e, g };
        const auto before = r.session();
        const auto undo = undoCount (*r.p);
        const int counted = r.p->getHarmonyTools().autoLinkCount;

        roll.autoLinkSelectedNotes();
        EXPECT_EQ (undoCount (*r.p), undo + 1);
        EXPECT_EQ (r.p->getHarmonyTools().autoLinkCount, counted + 1);
        EXPECT_EQ (r.p->getHarmonyTools().linkToMasterCount, 0);
        EXPECT_EQ (r.masterOf (e), c);
        expectRatio (r.linkOf (e), 5, 4, "E4 over C4, 2.6 Hz from 12-TET");
        EXPECT_EQ (r.masterOf (g), chained ? e : c);
        if (chained)
            expectRatio (r.linkOf (g), 6, 5, "G4 over E4");
        else
            expectRatio (r.linkOf (g), 3, 2, "G4 over C4");
        EXPECT_EQ (r.linkOf (c), std::nullopt);
        EXPECT_NEAR (r.played (e), r.played (c) * 1.25f, 0.01f);
        EXPECT_NEAR (r.played (g), r.played (c) * 1.5f, 0.01f);
        EXPECT_NE (r.session(), before);

        r.p->getUndoSteps().undo();
        EXPECT_EQ (r.session(), before);
    }
}

TEST (PianoRollLinkCommands, AutoLinkNeedsTwoNotesButCountsEveryCall)
{
    LinkRig r;
    auto& roll = *r.roll;
    roll.selectedNoteIds = { r.note (60, 0.0f) };
    const auto undo = undoCount (*r.p);
    const int commits = roll.projectionCommitChecks;
    roll.autoLinkSelectedNotes();
    roll.chainMastersSelectedNotes();
    roll.linkSelectedToMaster (*roll.selectedNoteIds.begin());
    EXPECT_EQ (undoCount (*r.p), undo);
    EXPECT_EQ (roll.projectionCommitChecks, commits) << "stopped before the preparation";
    EXPECT_EQ (r.p->getHarmonyTools().autoLinkCount, 2);
    EXPECT_EQ (r.p->getHarmonyTools().linkToMasterCount, 1);
    EXPECT_TRUE (r.notes().getLinks().empty());
}

TEST (PianoRollLinkCommands, TheRatioFollowsSubIntervalsAndHarmonicsSettings)
{
    LinkRig r;
    auto& roll = *r.roll;
    auto& intervals = r.p->getHarmonyTools().getIntervalSettings();
    const int c4 = r.note (60, 0.0f), e4 = r.note (64, 0.0f), c3 = r.note (48, 2.0f), g4 = r.note (67, 2.0f);

    // The slave below its master: each pair of the set turned over, or the custom sub list.
    intervals.setUseAutoSubIntervals (true);
    roll.linkNoteToMaster (c4, e4, tet (60), tet (64));
    expectRatio (r.linkOf (c4), 4, 5, "C4 under E4 as 4/5");
    intervals.setCustomSubIntervals ({ { 3, 4 } });
    intervals.setUseCustomSubIntervals (true);
    roll.linkNoteToMaster (c4, e4, tet (60), tet (64));
    expectRatio (r.linkOf (c4), 3, 4, "the custom sub-interval, and C4 keeps one master");
    EXPECT_NEAR (r.played (c4), r.played (e4) * 0.75f, 0.01f);

    // Snapping off: the master's harmonics up to "maxHarmonics".
    zibrotest::setRawParameter (*r.p, "useIntervalSnapping", 0.0f);
    intervals.setMaxHarmonics (16);
    roll.linkNoteToMaster (g4, c3, tet (67), tet (48));
    expectRatio (r.linkOf (g4), 3, 1, "a twelfth");
    EXPECT_NEAR (r.played (g4), r.played (c3) * 3.0f, 0.02f);
    intervals.setMaxHarmonics (0);
    roll.linkNoteToMaster (g4, c3, tet (67), tet (48));
    expectRatio (r.linkOf (g4), 1, 1, "no harmonic above the first");
}

TEST (PianoRollLinkCommands, LinkToAChosenMasterReRoutesTheLinksCrossingTheSelection)
{
    LinkRig r;
    auto& roll = *r.roll;
    const int c = r.note (60, 0.0f), e = r.note (64, 0.0f), g = r.note (67, 0.0f), a = r.note (69, 1.0f);
    zibrotest::addLink (*r.p, e, c, 5, 4);
    zibrotest::addLink (*r.p, g, c, 3, 2);
    zibrotest::addLink (*r.p, a, g, 9, 8);
    roll.selectedNoteIds = { c, e, g };
    const auto before = r.session();
    const auto undo = undoCount (*r.p);

    roll.linkSelectedToMaster (e);
    EXPECT_EQ (undoCount (*r.p), undo + 1);
    EXPECT_EQ (r.p->getHarmonyTools().autoLinkCount, 1);
    EXPECT_EQ (r.p->getHarmonyTools().linkToMasterCount, 1);
    EXPECT_EQ (r.masterOf (a), e) << "the outside slave of G4 now hangs on the master";
    EXPECT_EQ (r.masterOf (c), e);
    EXPECT_EQ (r.masterOf (g), e);
    expectRatio (r.linkOf (g), 6, 5, "G4 over E4");
    for (const auto& l : r.notes().getLinks())
        EXPECT_NE (l.slaveNoteId, e) << "E4 lost its master";
    EXPECT_EQ (r.notes().getLinks().size(), 3u);
    EXPECT_NEAR (r.played (g), r.played (e) * 1.2f, 0.01f);

    r.p->getUndoSteps().undo();
    EXPECT_EQ (r.session(), before);
}

TEST (PianoRollLinkCommands, AnUnselectedMasterGivesWayToTheNearestSelectedNote)
{
    LinkRig r;
    auto& roll = *r.roll;
    const int c = r.note (60, 0.0f), e = r.note (64, 3.0f), g = r.note (67, 2.5f);
    roll.selectedNoteIds = { c, e };
    roll.linkSelectedToMaster (g);
    EXPECT_EQ (r.masterOf (c), e) << "E4 lies half a beat from G4, C4 2.5 beats";
    EXPECT_EQ (r.linkOf (e), std::nullopt);

    // A master that is nowhere: committed, nothing else.
    const auto undo = undoCount (*r.p);
    const int commits = roll.projectionCommitChecks;
    roll.linkSelectedToMaster (9999);
    EXPECT_EQ (undoCount (*r.p), undo);
    EXPECT_EQ (roll.projectionCommitChecks, commits + 1);
}

TEST (PianoRollLinkCommands, ChainMastersLinksTheRootsOfSeparateTreesInTimeOrder)
{
    LinkRig r;
    auto& roll = *r.roll;
    const int f = r.note (65, 4.0f), c = r.note (60, 0.0f), e = r.note (64, 0.0f), a = r.note (69, 4.0f);
    zibrotest::addLink (*r.p, e, c, 5, 4);
    zibrotest::addLink (*r.p, a, f, 5, 4);
    roll.selectedNoteIds = { c, e, f, a };
    const auto before = r.session();
    const auto undo = undoCount (*r.p);

    roll.chainMastersSelectedNotes();
    EXPECT_EQ (undoCount (*r.p), undo + 1);
    EXPECT_EQ (r.masterOf (f), c);
    expectRatio (r.linkOf (f), 4, 3, "F4 over C4");
    EXPECT_EQ (r.masterOf (e), c) << "the trees keep their links";
    EXPECT_EQ (r.masterOf (a), f);
    EXPECT_NEAR (r.played (a), r.played (c) * 4.0f / 3.0f * 1.25f, 0.02f);
    r.p->getUndoSteps().undo();
    EXPECT_EQ (r.session(), before);

    // One tree: nothing to chain.
    roll.selectedNoteIds = { c, e };
    roll.chainMastersSelectedNotes();
    EXPECT_EQ (r.notes().getLinks().size(), 2u);
}

TEST (PianoRollLinkCommands, UntangleMovesTheSlaveToTheRowOfItsRatioAndDropsTheOctave)
{
    for (const bool oneLink : { false, true })
    {
        SCOPED_TRACE (oneLink ? "untangleLink" : "untangleSelectedNotes");
        LinkRig r;
        auto& roll = *r.roll;
        const int c = r.note (60, 0.0f), g = r.note (79, 0.0f);
        const int link = zibrotest::addLink (*r.p, g, c, 3, 2, 1);
        {
            const auto held = r.notes().lockNotes();
            auto* s = r.notes().findNoteForEdit (g);
            s->bounced = true;
            s->editDetails().samplePath = "/nowhere/bounce.wav";
            s->editDetails().samplePlaybackRate = 1.0f;
        }
        roll.selectedNoteIds = { g };
        const auto before = r.session();
        const auto undo = undoCount (*r.p);
        const auto generation = r.notes().getNoteLinkGeneration();

        if (oneLink)
        {
            r.p->getUndoSteps().saveUndoState();
            roll.untangleLink (link);
        }
        else
            roll.untangleSelectedNotes();
        EXPECT_EQ (undoCount (*r.p), undo + 1);
        EXPECT_GT (r.notes().getNoteLinkGeneration(), generation);
        const auto* slave = r.notes().findNoteById (g);
        ASSERT_NE (slave, nullptr);
        EXPECT_EQ (slave->midiNote, 67);
        EXPECT_FLOAT_EQ (slave->details().samplePlaybackRate, 0.5f) << "twelve semitones down: half rate";
        ASSERT_TRUE (r.linkOf (g).has_value());
        EXPECT_EQ (r.linkOf (g)->octaveTranspose, 0);
        EXPECT_NEAR (r.played (g), r.played (c) * 1.5f, 0.01f);

        r.p->getUndoSteps().undo();
        EXPECT_EQ (r.session(), before);
    }
}

TEST (PianoRollLinkCommands, NotesOfOnePassOfAClipLinkAsTheClipsOwnNotes)
{
    LinkRig r;
    auto& roll = *r.roll;
    std::vector<int> clipNotes;
    rolltest::addLoopingClip (*r.p, 0, 1, 0.0f, 4.0f, 3, { 60, 64 }, &clipNotes);
    const auto low = rolltest::instance (*r.p, 1, clipNotes[0], 1), high = rolltest::instance (*r.p, 1, clipNotes[1], 1);
    const auto highFirst = rolltest::instance (*r.p, 1, clipNotes[1], 0);
    ASSERT_TRUE (low && high && highFirst);

    int slave = high->id, master = low->id;
    EXPECT_TRUE (roll.canonicalizeSameClipRepeatLinkEndpoints (slave, master));
    EXPECT_EQ (slave, clipNotes[1]);
    EXPECT_EQ (master, clipNotes[0]);

    slave = highFirst->id;
    master = low->id;
    EXPECT_FALSE (roll.canonicalizeSameClipRepeatLinkEndpoints (slave, master)) << "two passes";
    EXPECT_EQ (slave, highFirst->id);
    EXPECT_EQ (master, low->id);

    EXPECT_EQ (roll.harmonicEndpointAliasesForNoteId (high->id), (std::set<int> { high->id, clipNotes[1] }));
    const int free = r.note (72, 20.0f);
    EXPECT_EQ (roll.harmonicEndpointAliasesForNoteId (free), std::set<int> { free });
}

TEST (PianoRollLinkCommands, ACopiedLinkKeepsItsOctaveInTheRenderSnapshot)
{
    LinkRig r;
    auto& roll = *r.roll;
    const int c = r.note (60, 0.0f), e = r.note (64, 0.0f);
    Sonvale::HarmonicLink shape;
    shape.slaveHarmonic = 5;
    shape.masterHarmonic = 4;
    shape.octaveTranspose = 1; // an octave above where E4's row puts it
    EXPECT_FLOAT_EQ (r.played (e), tet (64)) << "published before the copy";
    const auto generation = r.notes().getNoteLinkGeneration();

    const int made = roll.copyHarmonicLinkToNewPair (shape, e, c);
    ASSERT_GE (made, 0);
    const auto link = r.linkOf (e);
    ASSERT_TRUE (link.has_value());
    EXPECT_EQ (link->id, made);
    EXPECT_EQ (link->octaveTranspose, 1);
    EXPECT_GT (r.notes().getNoteLinkGeneration(), generation + 1) << "the in-place write moved the generation again";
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
    roll.addTimelineSelectionAddress (*PianoRollComponent::makeTimelineNoteAddress (*pass));
    roll.selectedNoteIds.insert (free);
    // The clip can no longer be split (emptied behind the selection's back).
    for (auto& clip : r.p->getTrackSettings().getTracksForEdit()[0].clips)
        clip.lengthBeats = 0.0f;
    std::vector<juce::String> told;
    roll.onProjectionFailure = [&told] (const juce::String& m) { told.push_back (m); };
    const auto links = r.notes().getLinks();

    using Command = void (*) (PianoRollComponent&);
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
        const int commits = roll.projectionCommitChecks;
        run (roll);
        EXPECT_EQ (told, std::vector<juce::String> { "Could not prepare this repeated clip selection for "
                                                     + juce::String (name) + "." });
        EXPECT_EQ (roll.lastClipRepeatPreparation, name);
        EXPECT_EQ (undoCount (*r.p), undo) << name;
        EXPECT_GE (roll.projectionCommitChecks, commits + 1) << name;
        EXPECT_EQ (r.notes().getLinks().size(), links.size()) << name;
    }
}

TEST (PianoRollLinkCommands, TheCommandsEditTheProcessorTheProviderNames)
{
    LinkRig r;
    auto remote = rolltest::makeProcessor();
    remote->getTrackSettings().initializeTracks (1);
    ProcessorFacets* target = remote.get();
    r.roll->editProcessorProvider = [&target] { return target; };
    const int c = zibrotest::addStoredNote (*remote, 60, 0.0f).id, e = zibrotest::addStoredNote (*remote, 64, 0.0f).id;
    r.roll->selectedNoteIds = { c, e };
    r.roll->autoLinkSelectedNotes();
    EXPECT_EQ (remote->getNotesAndLinks().getLinks().size(), 1u);
    EXPECT_EQ (remote->getHarmonyTools().autoLinkCount, 1);
    EXPECT_TRUE (r.notes().getLinks().empty());
    EXPECT_EQ (r.p->getHarmonyTools().autoLinkCount, 0);
    r.roll->editProcessorProvider = nullptr;
}

TEST (PianoRollLinkCommands, AMasterInARepeatedClipIsFoundAgainWhereThePressHitIt)
{
    LinkRig r;
    auto& roll = *r.roll;
    std::vector<int> clipNotes;
    rolltest::addLoopingClip (*r.p, 0, 1, 0.0f, 4.0f, 3, { 60, 64 }, &clipNotes);
    const auto hit = rolltest::instance (*r.p, 1, clipNotes[1], 1); // E4 at beat 5
    ASSERT_TRUE (hit.has_value());
    const int low = r.note (55, 5.0f), high = r.note (67, 5.0f);
    const auto address = *PianoRollComponent::makeTimelineNoteAddress (*hit);
    roll.addTimelineSelectionAddress (address);
    roll.selectedNoteIds.insert (low);
    roll.selectedNoteIds.insert (high);
    roll.lastHitTimelineAddress = address;

    // The pass is split off under new ids; the master is the selected note where the press was.
    roll.linkSelectedToMaster (hit->id);
    const int master = r.masterOf (low);
    ASSERT_NE (master, -1);
    EXPECT_EQ (r.masterOf (high), master);
    bool found = false;
    for (const auto& n : r.notes().getTimelineNotes())
        if ((n.id == master || n.sourceNoteId == master) && n.midiNote == 64 && std::abs (n.startBeat - 5.0f) < 1e-3f)
            found = true;
    EXPECT_TRUE (found) << "master " << master << " is E4 at beat 5";
}
