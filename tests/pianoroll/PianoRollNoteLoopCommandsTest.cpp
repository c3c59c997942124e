// The roll's note-loop bridges on a real processor: a note drawn in a
// repetition or an octave copy moves onto the source region and joins the
// loop, links to repetitions move onto their sources (unless that would tie
// a note to itself or close a cycle), an edited repetition reaches its source
// and every repetition and stays selected, and a source tied to an
// unselected master keeps that link's ratio. Undo puts each edit back.

#include "RollGestureRig.h"

#include "pianoroll/PianoRollNoteLoopCommands.h"

namespace
{
using rolltest::RollRig;

// Builds a loop value by hand, with no processor behind it, for the placement tests. The pitches
// go in bottom first, whereas createNoteLoop takes the top first.
Sonvale::NoteLoop loopOver (int id, float start, float end, float bottom, float top, int reps, int up = 0, int down = 0)
{
    Sonvale::NoteLoop l;
    l.id = id;
    l.startBeat = start;
    l.endBeat = end;
    l.yBottom = bottom;
    l.yTop = top;
    l.repetitions = reps;
    l.verticalRepUp = up;
    l.verticalRepDown = down;
    return l;
}

// The loop 0..4 over pitches 60..64 with 3 repetitions (and `up` octaves above).
int makeLoop (RollRig& r, int up = 0)
{
    // Notes already stored inside the region when the loop is created become its sources, so a
    // test that wants a source adds the note before calling this, and a test that wants a free
    // note adds it afterwards.
    auto& notes = r.notes();
    const int loop = notes.createNoteLoop (0.0f, 4.0f, 64.0f, 60.0f, 0);
    // Three repetitions follow the source pass, so the passes start at beats 0, 4, 8 and 12 and
    // the loop's reach ends at 16.
    notes.setLoopRepetitions (loop, 3);
    if (up > 0)
        notes.setLoopVerticalReps (loop, up, 0);
    return loop;
}

// Starts and pitches of the stored notes of a loop that stand for `source`, by start.
std::vector<std::pair<float, int>> placesOf (RollRig& r, int loop, int source)
{
    // The source matches by its own id and the copies by sourceNoteId, octave copies included.
    // Sorting by start and then by pitch makes the result independent of the storage order, so
    // whole lists can be compared.
    std::vector<std::pair<float, int>> places;
    for (const auto& n : r.notes().getNotes())
        if (n.loopId == loop && (n.id == source || n.sourceNoteId == source))
            places.emplace_back (n.startBeat, n.midiNote);
    std::sort (places.begin(), places.end());
    return places;
}

// Finds the copy of a source by its iteration and octave, or gives null if there is none. The
// match is looked up again by id, so the pointer returned comes from the store's own lookup and
// not from the range being walked.
const Sonvale::Note* repetitionOf (RollRig& r, int source, int iteration, int octave = 0)
{
    for (const auto& n : r.notes().getNotes())
        if (n.sourceNoteId == source && n.loopIteration == iteration && n.loopVerticalOctave == octave)
            return r.notes().findNoteById (n.id);
    return nullptr;
}

// Returns the link by value, so a copy taken before an edit can still be compared with the stored
// link afterwards.
std::optional<Sonvale::HarmonicLink> linkById (RollRig& r, int id)
{
    for (const auto& l : r.notes().getLinks())
        if (l.id == id)
            return l;
    return std::nullopt;
}

// Writes the pitch of this one stored note and nothing else: its source and its repetitions keep
// their old pitch until the test asks the roll to propagate. The inner braces release the lock
// before the change is marked.
void setPitch (RollRig& r, int id, int midi)
{
    {
        const auto held = r.notes().lockNotes();
        r.notes().findNoteForEdit (id)->midiNote = midi;
    }
    r.notes().markNoteLinkDataChanged (true);
}
} // namespace

TEST (PianoRollNoteLoopCommands, PlacementInTheSourceRegionARepetitionOrAnOctaveCopy)
{
    // The passes cover beats 0 to 16, and the octaves cover pitches 48..52, 60..64 and 72..76.
    const std::vector<Sonvale::NoteLoop> loops { loopOver (7, 0.0f, 4.0f, 60.0f, 64.0f, 3, 1, 1) };
    struct Case
    {
        float beat;
        int midi;
        std::optional<std::pair<int, int>> place; // iteration, octave
    };
    // Beat 9 lies two lengths of 4 in, so iteration 2; pitch 74 is 62 one octave up. Beat 4
    // already belongs to iteration 1 and beat 16 to none, so a pass includes its start but not its
    // end, while both pitch edges count. Pitch 65 falls in the gap between octaves, and 88 would
    // need a second octave up.
    const std::vector<Case> cases {
        { 1.0f, 62, std::pair { 0, 0 } },  { 9.0f, 62, std::pair { 2, 0 } },  { 1.0f, 74, std::pair { 0, 1 } },
        { 9.0f, 74, std::pair { 2, 1 } },  { 13.0f, 50, std::pair { 3, -1 } }, { 4.0f, 60, std::pair { 1, 0 } },
        { 0.0f, 64, std::pair { 0, 0 } },  { 16.0f, 62, std::nullopt },        { -0.5f, 62, std::nullopt },
        { 1.0f, 65, std::nullopt },        { 1.0f, 88, std::nullopt },
    };
    for (const auto& c : cases)
    {
        const auto got = pianoroll::findLoopPlacement (c.beat, c.midi, loops);
        // Stops the test on a mismatch, so the expected place below is read only when there is
        // one.
        ASSERT_EQ (got.has_value(), c.place.has_value()) << c.beat << " / " << c.midi;
        if (got)
        {
            EXPECT_EQ (got->loopId, 7);
            EXPECT_EQ (std::pair (got->iteration, got->octave), *c.place) << c.beat << " / " << c.midi;
        }
    }
    // A loop of no length is skipped and the first loop that holds the note wins.
    const std::vector<Sonvale::NoteLoop> several { loopOver (1, 0.0f, 0.0f, 0.0f, 127.0f, 9),
                                                   loopOver (2, 8.0f, 10.0f, 60.0f, 64.0f, 0),
                                                   loopOver (3, 0.0f, 4.0f, 60.0f, 64.0f, 3) };
    // Beat 9 lies in loop 2 and also in iteration 2 of loop 3, so the list order decides. Beat 5
    // is outside loop 2 and falls to iteration 1 of loop 3.
    EXPECT_EQ (pianoroll::findLoopPlacement (9.0f, 62, several)->loopId, 2);
    EXPECT_EQ (pianoroll::findLoopPlacement (5.0f, 62, several)->loopId, 3);
}

TEST (PianoRollNoteLoopCommands, ANoteDrawnInARepetitionJoinsAtTheSourceAndReappearsInEveryRepetition)
{
    struct Case
    {
        int up;
        float beat;
        int midi;
    };
    // All three cases lead back to beat 1, pitch 62: 9 - 2 * 4 = 1 and 74 - 12 = 62.
    for (const auto& c : { Case { 0, 9.0f, 62 }, Case { 1, 1.0f, 74 }, Case { 1, 9.0f, 74 } })
    {
        RollRig r;
        // The loop exists before the note is stored, so the note is still free when
        // tryAddNoteToLoop gets it.
        const int loop = makeLoop (r, c.up);
        const auto n = zibrotest::addStoredNote (*r.p, c.midi, c.beat, 1.0f);
        // The count and the undo state are both taken with the free note already stored, so undo
        // must return to that note and not remove it.
        const auto before = r.notes().getNotes().size();
        rolltest::saveUndoState (*r.p);
        r.roll->tryAddNoteToLoop (n.id);

        const auto* joined = r.notes().findNoteById (n.id);
        ASSERT_NE (joined, nullptr);
        EXPECT_EQ (joined->loopId, loop);
        EXPECT_EQ (joined->loopIteration, 0);
        EXPECT_FLOAT_EQ (joined->startBeat, 1.0f) << c.beat << " / " << c.midi;
        EXPECT_EQ (joined->midiNote, 62);
        std::vector<std::pair<float, int>> want { { 1.0f, 62 }, { 5.0f, 62 }, { 9.0f, 62 }, { 13.0f, 62 } };
        // With one octave above, each of the four passes holds the pitch twice, which makes eight
        // places.
        if (c.up > 0)
            want = { { 1.0f, 62 }, { 1.0f, 74 }, { 5.0f, 62 }, { 5.0f, 74 }, { 9.0f, 62 }, { 9.0f, 74 }, { 13.0f, 62 }, { 13.0f, 74 } };
        EXPECT_EQ (placesOf (r, loop, n.id), want);

        // A note already in a loop is not moved again.
        r.roll->tryAddNoteToLoop (n.id);
        EXPECT_EQ (placesOf (r, loop, n.id), want);

        rolltest::undo (*r.p);
        const auto* back = r.notes().findNoteById (n.id);
        ASSERT_NE (back, nullptr);
        // A negative loopId means the note belongs to no loop.
        EXPECT_LT (back->loopId, 0);
        EXPECT_FLOAT_EQ (back->startBeat, c.beat);
        EXPECT_EQ (back->midiNote, c.midi);
        // The same count as before the join shows that the generated copies went away too, not
        // just that the note moved back.
        EXPECT_EQ (r.notes().getNotes().size(), before);
    }

    // Unknown ids and notes outside every loop are left alone.
    RollRig r;
    makeLoop (r);
    // Beat 30 is past the loop's reach, which ends at 16, although the pitch would fit.
    const auto outside = zibrotest::addStoredNote (*r.p, 62, 30.0f, 1.0f);
    r.roll->tryAddNoteToLoop (outside.id);
    r.roll->tryAddNoteToLoop (9999);
    EXPECT_LT (r.notes().findNoteById (outside.id)->loopId, 0);
    EXPECT_FLOAT_EQ (r.notes().findNoteById (outside.id)->startBeat, 30.0f);
}

TEST (PianoRollNoteLoopCommands, LinksToARepetitionMoveToItsSource)
{
    // The repetition is the master in one round and the slave in the other, so both ends of a link
    // get re-pointed.
    for (const bool newNoteIsSlave : { true, false })
    {
        RollRig r;
        const auto source = zibrotest::addStoredNote (*r.p, 60, 2.0f, 1.0f);
        const int loop = makeLoop (r);
        ASSERT_EQ (r.notes().findNoteById (source.id)->loopId, loop);
        const auto* rep = repetitionOf (r, source.id, 1);
        ASSERT_NE (rep, nullptr);
        // The id is kept and not the pointer, because the next step adds a note to the store.
        const int repId = rep->id;
        // The new note already lies in the source region, so joining does not move it and the link
        // is what changes.
        const auto n = zibrotest::addStoredNote (*r.p, 64, 1.0f, 1.0f);
        if (newNoteIsSlave)
            zibrotest::addLink (*r.p, n.id, repId, 5, 4);
        else
            zibrotest::addLink (*r.p, repId, n.id, 4, 5);

        r.roll->tryAddNoteToLoop (n.id);
        // The expected ends are the same as those added, with the repetition replaced by its
        // source.
        const int slave = newNoteIsSlave ? n.id : source.id, master = newNoteIsSlave ? source.id : n.id;
        const auto* moved = zibrotest::linkBetween (r.notes(), slave, master);
        ASSERT_NE (moved, nullptr) << (newNoteIsSlave ? "slave" : "master");
        EXPECT_EQ (moved->slaveHarmonic, newNoteIsSlave ? 5 : 4) << "the harmonics stay";
        EXPECT_EQ (moved->masterHarmonic, newNoteIsSlave ? 4 : 5);
        EXPECT_EQ (r.notes().findNoteById (n.id)->loopId, loop);
    }
}

TEST (PianoRollNoteLoopCommands, ARePointThatWouldMakeASelfLinkOrACycleKeepsTheLink)
{
    for (const bool cycle : { true, false })
    {
        RollRig r;
        const auto a = zibrotest::addStoredNote (*r.p, 60, 1.0f, 1.0f);
        const auto b = zibrotest::addStoredNote (*r.p, 64, 2.0f, 1.0f);
        if (cycle)
            zibrotest::addLink (*r.p, b.id, a.id, 5, 4); // a is b's master
        // Created after both notes, so each has repetitions that a link can point to.
        const int loop = makeLoop (r);
        // Re-pointed, the first would close a -> b -> a, the second tie a to itself.
        const int kept = cycle ? zibrotest::addLink (*r.p, a.id, repetitionOf (r, b.id, 1)->id, 4, 5)
                               : zibrotest::addLink (*r.p, repetitionOf (r, a.id, 1)->id, a.id, 2, 1);
        const auto before = *linkById (r, kept);
        // Read after all the setup, so a difference later could come only from the remap.
        const auto generation = r.notes().getNoteLinkGeneration();
        r.roll->remapLinksFromRepetitionsToSources (a.id, loop);
        const auto after = linkById (r, kept);
        ASSERT_TRUE (after.has_value());
        EXPECT_EQ (after->slaveNoteId, before.slaveNoteId) << (cycle ? "cycle" : "self-link");
        EXPECT_EQ (after->masterNoteId, before.masterNoteId) << (cycle ? "cycle" : "self-link");
        EXPECT_EQ (r.notes().getNoteLinkGeneration(), generation) << "nothing changed, nothing marked";
    }
}

TEST (PianoRollNoteLoopCommands, AnEditedRepetitionReachesItsSourceAndEveryRepetitionAndStaysSelected)
{
    RollRig r;
    auto& roll = *r.roll;
    const auto source = zibrotest::addStoredNote (*r.p, 62, 1.0f, 1.0f);
    const int loop = makeLoop (r);
    // Iteration 2 of a note at beat 1 starts at beat 9.
    const int rep = repetitionOf (r, source.id, 2)->id;
    roll.selectedNoteIds = { rep };
    // Saved before the direct writes, so a single undo takes back both the edit and its
    // propagation.
    rolltest::saveUndoState (*r.p);
    setPitch (r, rep, 63);
    {
        const auto held = r.notes().lockNotes();
        r.notes().findNoteForEdit (rep)->velocity = 70;
    }
    roll.propagateLoopChangesForSelectedNotes();

    const auto* s = r.notes().findNoteById (source.id);
    EXPECT_EQ (s->midiNote, 63);
    // The source takes the new pitch and velocity but not beat 9: the repetition's start counts
    // from its own pass, 9 - 8 = 1.
    EXPECT_FLOAT_EQ (s->startBeat, 1.0f);
    EXPECT_EQ (s->velocity, 70);
    const std::vector<std::pair<float, int>> want { { 1.0f, 63 }, { 5.0f, 63 }, { 9.0f, 63 }, { 13.0f, 63 } };
    EXPECT_EQ (placesOf (r, loop, source.id), want);
    // Propagation replaces the repetitions with new notes, so the edited one has to be found again
    // by source and iteration, not by its old id.
    const auto* successor = repetitionOf (r, source.id, 2);
    ASSERT_NE (successor, nullptr);
    EXPECT_EQ (successor->velocity, 70);
    EXPECT_EQ (roll.selectedNoteIds.count (successor->id), 1u) << "the edited repetition is selected again";
    EXPECT_EQ (roll.selectedNoteIds.count (rep), 1u) << "the replaced id stays in the set";

    rolltest::undo (*r.p);
    EXPECT_EQ (r.notes().findNoteById (source.id)->midiNote, 62);
    const std::vector<std::pair<float, int>> before { { 1.0f, 62 }, { 5.0f, 62 }, { 9.0f, 62 }, { 13.0f, 62 } };
    EXPECT_EQ (placesOf (r, loop, source.id), before);
}

TEST (PianoRollNoteLoopCommands, ASourceTiedToAnUnselectedMasterKeepsItsRatio)
{
    for (const bool masterSelected : { false, true })
    {
        RollRig r;
        auto& roll = *r.roll;
        const auto a = zibrotest::addStoredNote (*r.p, 60, 1.0f, 1.0f);
        const auto b = zibrotest::addStoredNote (*r.p, 64, 2.0f, 1.0f);
        // Arguments run slave, master, slave harmonic, master harmonic: b sounds at 5/4 of a, the
        // major third from 60 to 64.
        const int link = zibrotest::addLink (*r.p, b.id, a.id, 5, 4);
        makeLoop (r);
        // One semitone up makes the interval to a five semitones, a fourth, which is 4:3. The link
        // still says 5:4 until the propagation runs.
        setPitch (r, b.id, 65);
        roll.selectedNoteIds = masterSelected ? std::set<int> { a.id, b.id } : std::set<int> { b.id };
        roll.propagateLoopChangesForSelectedNotes();
        const auto l = linkById (r, link);
        ASSERT_TRUE (l.has_value());
        const auto ratio = std::pair (l->slaveHarmonic, l->masterHarmonic);
        if (masterSelected)
            EXPECT_EQ (ratio, std::pair (4, 3)) << "with its master selected the ratio follows the pitches";
        else
            EXPECT_EQ (ratio, std::pair (5, 4)) << "the link from the unselected master keeps its ratio";
        // The repetitions follow the source either way.
        EXPECT_EQ (repetitionOf (r, b.id, 3)->midiNote, 65);
    }
}
