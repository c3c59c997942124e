// Escape after equal-division steps, repetitions, vocal notes, a remote processor's drag and a cancelled copy
// move.

#include "NoteDragsTestRig.h"

#include "harmony/IntervalSettings.h"
#include "model/Track.h"
#include "pianoroll/NoteMoveModifier.h"
#include "pianoroll/NoteResizeModifier.h"
#include "processor/HarmonyTools.h"
#include "processor/NotePreviews.h"
#include "support/HostParameters.h"

#include <cmath>
#include <map>

using namespace notedragstest;

// --- the move ---

TEST (PianoRollNoteMove, EscapeAfterEqualDivisionStepsRestoresAndKeepsOtherHistory)
{
    RollRig r;
    auto& roll = *r.roll;
    Mouse m { roll };
    const auto note = zibrotest::addStoredNote (*r.p, 60, 2.0f, 1.0f);
    zibrotest::setRawParameter (*r.p, "edoStepsPerOctave", 19.0f);
    // A step that belongs to the user, saved before the press. The cancel must leave it in place.
    rolltest::saveUndoState (*r.p, "the user's step");
    const auto undo = undoCount (*r.p);
    const auto before = stored (r, note.id);
    const auto at = centre (r, note.id);
    m.down (at);
    // 108 px is two beats, and 60 px up is more than two rows of 27.
    m.drag (at + juce::Point<int> (108, -60));
    // Without a real change of pitch the restore checks below would pass for nothing.
    ASSERT_NE (stored (r, note.id).midiNote, before.midiNote);
    r.roll->cancelActiveDragModifier();
    const auto after = stored (r, note.id);
    EXPECT_EQ (after.midiNote, before.midiNote);
    // Outside twelve equal steps the pitch does not rest on midiNote alone, so both offsets must
    // return with it.
    EXPECT_FLOAT_EQ (after.centsOffset, before.centsOffset);
    EXPECT_FLOAT_EQ (after.edoMicroCents, before.edoMicroCents);
    EXPECT_FLOAT_EQ (after.startBeat, before.startBeat);
    // Back to the count before the press: the gesture leaves no step behind and takes none of the
    // earlier ones.
    EXPECT_EQ (undoCount (*r.p), undo);
    EXPECT_EQ (r.roll->activeDragModifier, nullptr);
}

TEST (PianoRollNoteMove, ARepetitionMovesItsLoopSourceAndSiblings)
{
    RollRig r;
    auto& roll = *r.roll;
    roll.setSnapDivision (1);
    Mouse m { roll };
    const auto source = zibrotest::addStoredNote (*r.p, 60, 0.0f, 1.0f);
    const int loop = r.notes().createNoteLoop (0.0f, 2.0f, 72.0f, 48.0f, source.trackId);
    r.notes().addNoteToLoop (source.id, loop);
    r.notes().setLoopRepetitions (loop, 3);
    // Copies, not pointers, so the ids and iterations stay readable while the drag rewrites the
    // stored notes.
    std::vector<Sonvale::Note> reps;
    for (const auto& n : r.notes().getNotes())
        if (n.sourceNoteId == source.id && n.loopIteration > 0)
            reps.push_back (n);
    ASSERT_GE (reps.size(), 2u);
    // After sorting, the first entry is the earliest repetition, the one that is dragged.
    std::sort (reps.begin(), reps.end(), [] (auto& x, auto& y) { return x.loopIteration < y.loopIteration; });
    const auto second = reps[0];
    select (r, { second.id });
    const auto at = centre (r, second.id);
    m.down (at);
    // One beat right and two rows up, so pitch 60 becomes 62.
    m.drag (at + juce::Point<int> (54, -27 * 2));
    EXPECT_EQ (stored (r, source.id).midiNote, 62);
    // The source must sit one loop length of 2 beats earlier per iteration than the dragged copy.
    // Comparing the two avoids relying on the beat the drag snaps to.
    EXPECT_FLOAT_EQ (stored (r, source.id).startBeat, stored (r, second.id).startBeat - 2.0f * (float) second.loopIteration);
    for (const auto& rep : reps)
    {
        // The repetitions are still found by the ids they had before the press, so the drag moves
        // them in place.
        EXPECT_EQ (stored (r, rep.id).midiNote, 62) << rep.loopIteration;
        EXPECT_FLOAT_EQ (stored (r, rep.id).startBeat, stored (r, source.id).startBeat + 2.0f * (float) rep.loopIteration);
    }
    // Released only after the checks, which therefore describe the state during the drag.
    m.up (at + juce::Point<int> (54, -27 * 2));
}

TEST (PianoRollNoteMove, AVocalNoteShiftsItsPhrasesAndIsRenderedAtTheRelease)
{
    RollRig r;
    auto& roll = *r.roll;
    // Set before the press, so the whole gesture treats the note as a vocal one.
    r.p->getTrackSettings().getTracksForEdit()[0].synthType = Sonvale::SynthType::DiffSinger;
    Mouse m { roll };
    const auto note = zibrotest::addStoredNote (*r.p, 60, 2.0f, 1.0f);
    const auto at = centre (r, note.id);
    // Drops what the setup logged, so the entries found below come from the gesture.
    roll.calls.clear();
    m.down (at);
    m.drag (at + juce::Point<int> (54, 0));
    const juce::String track (note.trackId);
    // Matches the whole log entry, track id included, so a call for another track would not count.
    EXPECT_NE (std::find (roll.calls.begin(), roll.calls.end(), "updateInterimPosition " + track), roll.calls.end());
    m.up (at + juce::Point<int> (54, 0));
    EXPECT_NE (std::find (roll.calls.begin(), roll.calls.end(), "createNoteOverrides " + track), roll.calls.end());
}

TEST (PianoRollNoteMove, ARemoteEditProcessorsDragLeavesTheSameIdsHereAlone)
{
    RollRig r;
    RollRig remote;
    auto& roll = *r.roll;
    Mouse m { roll };
    const auto here = zibrotest::addStoredNote (*r.p, 60, 2.0f, 1.0f);
    const auto there = zibrotest::addStoredNote (*remote.p, 60, 2.0f, 1.0f);
    // The test means something only if both processors gave out the same id, since then a write to
    // the wrong one would change this note.
    ASSERT_EQ (here.id, there.id);
    roll.editProcessorProvider = [&]() -> ProcessorFacets* { return remote.p.get(); };
    const auto at = centre (r, here.id);
    m.down (at);
    m.drag (at + juce::Point<int> (54, -27));
    roll.editProcessorProvider = {}; // the edit target changes before the release
    m.up (at + juce::Point<int> (54, -27));
    EXPECT_EQ (moveLines (r), 1) << "the release reads the processor of the press";
    // One row up on the remote processor, while the local note with the same id stays at 60.
    EXPECT_EQ (stored (remote, there.id).midiNote, 61);
    EXPECT_EQ (stored (r, here.id).midiNote, 60);
    EXPECT_FLOAT_EQ (stored (r, here.id).startBeat, 2.0f);
}

TEST (PianoRollNoteMove, ACancelledCopyMoveLeavesNoCopies)
{
    RollRig r;
    auto& roll = *r.roll;
    const auto original = zibrotest::addStoredNote (*r.p, 60, 2.0f, 1.0f);
    // Saved between the original and the copy, so the state to return to holds the original alone.
    roll.saveGestureUndoState();
    const auto copy = zibrotest::addStoredNote (*r.p, 60, 2.0f, 1.0f);
    // Tells the roll which note the copy was made from, as the setup adds the copy directly.
    roll.duplicateSourceIds[copy.id] = original.id;
    select (r, { copy.id });
    // Installs the modifier directly instead of going through a mouse press.
    roll.installDragModifier (std::make_unique<PianoRollComponent::NoteMoveModifier> (
        roll, copy.id, centre (r, copy.id), true, std::set<int> {}, 1));
    roll.handleNoteMoveDragAt (centre (r, copy.id) + juce::Point<int> (54, -27));
    roll.cancelActiveDragModifier();
    EXPECT_EQ (r.notes().findNoteById (copy.id), nullptr) << "the copy is gone, not stacked on its source";
    ASSERT_NE (r.notes().findNoteById (original.id), nullptr);
    EXPECT_FLOAT_EQ (stored (r, original.id).startBeat, 2.0f);
}
