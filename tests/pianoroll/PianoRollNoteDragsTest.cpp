// The note move and resize drags through the mouse handlers on a real
// processor: rows, time limits, equal-division steps, Shift cents, the link
// snaps and the lock zone, loop repetitions, previews, vocal rendering kept
// off for the drag, Escape; the link graph snap on its own; the resize edges.

#include "RollGestureRig.h"

#include "editing/NoteStore.h"
#include "harmony/IntervalSettings.h"
#include "model/Track.h"
#include "pianoroll/NoteMoveModifier.h"
#include "pianoroll/NoteResizeModifier.h"
#include "processor/HarmonyTools.h"
#include "processor/NotePreviews.h"
#include "processor/UndoSteps.h"
#include "support/HostParameters.h"

#include <cmath>
#include <map>

namespace
{
using rolltest::HeldKeys;
using rolltest::RollRig;
using rolltest::undoCount;

constexpr int left = juce::ModifierKeys::leftButtonModifier;
constexpr int shift = juce::ModifierKeys::shiftModifier;
constexpr int ctrl = juce::ModifierKeys::ctrlModifier;

juce::MouseEvent eventAt (PianoRollComponent& roll, int x, int y, int flags)
{
    return rolltest::eventAt (roll, { x, y }, flags);
}

struct Mouse
{
    PianoRollComponent& roll;
    void down (juce::Point<int> at, int flags = left)
    {
        const HeldKeys keys (flags);
        roll.mouseDown (eventAt (roll, at.x, at.y, flags));
    }
    void drag (juce::Point<int> at, int flags = left)
    {
        const HeldKeys keys (flags);
        roll.mouseDrag (eventAt (roll, at.x, at.y, flags));
    }
    void up (juce::Point<int> at, int flags = 0)
    {
        const HeldKeys keys (flags);
        roll.mouseUp (eventAt (roll, at.x, at.y, flags));
    }
};

Sonvale::Note stored (RollRig& r, int id)
{
    const auto held = r.notes().lockNotes();
    return *r.notes().findNoteById (id);
}

template <typename Write>
void edit (RollRig& r, int id, Write&& write)
{
    {
        const auto held = r.notes().lockNotes();
        write (*r.notes().findNoteForEdit (id));
    }
    r.notes().markNoteLinkDataChanged (true);
}

void select (RollRig& r, std::initializer_list<int> ids)
{
    r.roll->clearSelection();
    for (const int id : ids)
        r.roll->addTimelineSelectionAddress (*PianoRollComponent::makeTimelineNoteAddress (stored (r, id)));
    r.roll->rebuildLegacySelectionFromTimelineAddresses();
}

Sonvale::HarmonicLink linkOf (RollRig& r, int slave, int master)
{
    for (const auto& l : r.notes().getLinks())
        if (l.slaveNoteId == slave && l.masterNoteId == master)
            return l;
    ADD_FAILURE() << "no link " << slave << " <- " << master;
    return {};
}

std::pair<int, int> ratioOf (const Sonvale::HarmonicLink& l) { return { l.slaveHarmonic, l.masterHarmonic }; }

int moveLines (const RollRig& r)
{
    return (int) std::count_if (r.log.begin(), r.log.end(), [] (const juce::String& l) { return l.startsWith ("[MOVE NOTE]"); });
}

juce::Point<int> centre (RollRig& r, int id) { return rolltest::centreOf (*r.roll, stored (r, id)); }
} // namespace

// --- the move ---

TEST (PianoRollNoteMove, RowsTimeLimitsUndoAndVocalRendering)
{
    RollRig r;
    auto& roll = *r.roll; // 54 px a beat, 27 px a row
    roll.setSnapDivision (4);
    Mouse m { roll };
    const auto note = zibrotest::addStoredNote (*r.p, 60, 4.0f, 1.0f);
    edit (r, note.id, [] (Sonvale::Note& n) { n.centsOffset = 30.0f; });
    const auto at = centre (r, note.id);
    const auto undo = undoCount (*r.p);

    m.down (at);
    EXPECT_EQ (undoCount (*r.p), undo + 1) << "the press takes the one undo step";
    EXPECT_TRUE (r.notes().isVocalRenderSuppressed()) << "off from the press on";
    m.drag (at + juce::Point<int> (0, -26));
    EXPECT_EQ (stored (r, note.id).midiNote, 60) << "0.99 row: nothing";
    m.drag (at + juce::Point<int> (0, -27));
    EXPECT_EQ (stored (r, note.id).midiNote, 61) << "one row up: a semitone up";
    EXPECT_FLOAT_EQ (stored (r, note.id).centsOffset, 0.0f) << "an unanchored move drops the cents";
    m.drag (at + juce::Point<int> (0, 27));
    EXPECT_EQ (stored (r, note.id).midiNote, 59);
    m.drag (at + juce::Point<int> (-54 * 10, 0));
    EXPECT_FLOAT_EQ (stored (r, note.id).startBeat, 0.0f) << "floor 0";
    m.drag (at + juce::Point<int> (54 * 400, 0));
    EXPECT_FLOAT_EQ (stored (r, note.id).startBeat, (float) roll.timelineBeats - 1.0f) << "cap timelineBeats - 1";
    m.drag (at + juce::Point<int> (54 + 5, -27));
    EXPECT_FLOAT_EQ (stored (r, note.id).startBeat, 5.0f) << "the grid decides the start";
    m.up (at + juce::Point<int> (54 + 5, -27));
    EXPECT_FALSE (r.notes().isVocalRenderSuppressed()) << "back on at the release";
    EXPECT_EQ (undoCount (*r.p), undo + 1) << "the release keeps the press's step, and takes no other";
    EXPECT_EQ (moveLines (r), 1);
    EXPECT_TRUE (r.log.back().startsWith ("[MOVE NOTE] id=" + juce::String (note.id) + " midi: 60 -> 61 beat: 4 -> 5"))
        << r.log.back();

    // Dragged away and back: no line.
    r.log.clear();
    const auto again = centre (r, note.id);
    m.down (again);
    m.drag (again + juce::Point<int> (108, 54));
    m.drag (again);
    m.up (again);
    EXPECT_EQ (moveLines (r), 0);
}

TEST (PianoRollNoteMove, TwoNotesKeepTheirDistanceAndSoundAtOneOverRootTwo)
{
    RollRig r;
    auto& roll = *r.roll;
    roll.setSnapDivision (1);
    Mouse m { roll };
    const auto a = zibrotest::addStoredNote (*r.p, 60, 2.0f, 1.0f);
    const auto b = zibrotest::addStoredNote (*r.p, 64, 3.5f, 1.0f);
    select (r, { a.id, b.id });
    const auto at = centre (r, a.id);
    m.down (at);
    m.drag (at + juce::Point<int> (54 + 10, -27));
    EXPECT_FLOAT_EQ (stored (r, a.id).startBeat, 3.0f);
    EXPECT_FLOAT_EQ (stored (r, b.id).startBeat, 4.5f) << "the same time shift, off the grid";
    EXPECT_EQ (stored (r, b.id).midiNote, 65);
    const auto gains = r.p->getNotePreviews().getQueues().withRequests ([&] (auto& pending, auto&) {
        std::map<int, float> last;
        for (const auto& q : pending)
            last[q.noteId] = q.gain;
        return last;
    });
    for (const int id : { a.id, b.id })
        EXPECT_NEAR (gains.count (id) != 0 ? gains.at (id) : 0.0f, 1.0f / std::sqrt (2.0f), 1e-4f) << "two notes sound at 1/sqrt 2";
    m.up (at + juce::Point<int> (54 + 10, -27));
    EXPECT_EQ (moveLines (r), 2);
}

TEST (PianoRollNoteMove, NineteenStepsShiftCentsAndTheirWrap)
{
    RollRig r;
    auto& roll = *r.roll;
    roll.noteHeight = 19.0f; // a 19-step row is 12 px
    Mouse m { roll };
    const auto note = zibrotest::addStoredNote (*r.p, 60, 2.0f, 1.0f);
    const auto reference = zibrotest::addStoredNote (*r.p, 60, 8.0f, 1.0f);
    zibrotest::setRawParameter (*r.p, "edoStepsPerOctave", 19.0f);
    const int stepAtPress = (int) std::lround (19.0 * std::log2 (440.0 * std::pow (2.0, -9.0 / 12.0) / 440.0));
    r.notes().setNoteToEdoStep (reference.id, stepAtPress + 1);
    const auto want = stored (r, reference.id);

    const auto at = centre (r, note.id);
    m.down (at);
    m.drag (at + juce::Point<int> (0, -5));
    EXPECT_EQ (stored (r, note.id).midiNote, 60) << "under half a step row: still";
    m.drag (at + juce::Point<int> (0, -6));
    EXPECT_EQ (stored (r, note.id).midiNote, want.midiNote) << "half a step row: one step";
    EXPECT_FLOAT_EQ (stored (r, note.id).centsOffset, want.centsOffset);
    m.up (at + juce::Point<int> (0, -6));

    // Shift in 12-TET: cents per pixel, wrapping at 50.
    zibrotest::setRawParameter (*r.p, "edoStepsPerOctave", 12.0f);
    roll.noteHeight = 20.0f;
    const auto plain = zibrotest::addStoredNote (*r.p, 60, 12.0f, 1.0f);
    const auto from = centre (r, plain.id);
    m.down (from);
    m.drag (from + juce::Point<int> (0, -10), left | shift);
    EXPECT_EQ (stored (r, plain.id).midiNote, 60);
    EXPECT_NEAR (stored (r, plain.id).centsOffset, 50.0f, 0.01f);
    m.drag (from + juce::Point<int> (0, -11), left | shift);
    EXPECT_EQ (stored (r, plain.id).midiNote, 61) << "past 50 cents: the next key";
    EXPECT_NEAR (stored (r, plain.id).centsOffset, -45.0f, 0.01f);
    m.up (from + juce::Point<int> (0, -11), shift);
}

TEST (PianoRollNoteMove, LinksKeepReSnapOrReMeasure)
{
    RollRig r;
    auto& roll = *r.roll;
    Mouse m { roll };
    const auto master = zibrotest::addStoredNote (*r.p, 60, 2.0f, 1.0f);
    const auto slave = zibrotest::addStoredNote (*r.p, 64, 2.0f, 1.0f);
    ASSERT_TRUE (r.notes().createLinkWithRatio (slave.id, master.id, 5, 4, false, true));

    // Both selected: rows for both, the ratio kept.
    select (r, { master.id, slave.id });
    auto at = centre (r, master.id);
    m.down (at);
    m.drag (at + juce::Point<int> (0, -27 * 2));
    EXPECT_EQ (stored (r, master.id).midiNote, 62);
    EXPECT_EQ (ratioOf (linkOf (r, slave.id, master.id)), std::make_pair (5, 4));
    r.roll->cancelActiveDragModifier();
    EXPECT_EQ (stored (r, master.id).midiNote, 60);

    // The slave alone, its master staying: a ratio against the master on every step.
    select (r, { slave.id });
    at = centre (r, slave.id);
    m.down (at);
    m.drag (at + juce::Point<int> (0, -27 * 3)); // near G4
    EXPECT_EQ (stored (r, slave.id).midiNote, 67);
    EXPECT_EQ (ratioOf (linkOf (r, slave.id, master.id)), std::make_pair (3, 2));
    m.drag (at + juce::Point<int> (0, -27 * 5)); // near A4
    EXPECT_EQ (ratioOf (linkOf (r, slave.id, master.id)), std::make_pair (5, 3));
    r.roll->cancelActiveDragModifier();
    EXPECT_EQ (ratioOf (linkOf (r, slave.id, master.id)), std::make_pair (5, 4)) << "cancel restores the ratio";
    EXPECT_EQ (stored (r, slave.id).midiNote, 64);

    // The master alone: the slave stays where it sounds, its ratio measured again.
    select (r, { master.id });
    at = centre (r, master.id);
    m.down (at);
    m.drag (at + juce::Point<int> (0, 27 * 5)); // down to G3
    m.up (at + juce::Point<int> (0, 27 * 5));
    EXPECT_EQ (stored (r, master.id).midiNote, 55);
    EXPECT_EQ (stored (r, slave.id).midiNote, 64);
    const auto measured = linkOf (r, slave.id, master.id);
    EXPECT_NE (ratioOf (measured), std::make_pair (5, 4)) << "re-measured against the moved master";
    EXPECT_NEAR (r.notes().getActualNoteFrequency (slave.id), 440.0f * std::pow (2.0f, -9.0f / 12.0f) * 5.0f / 4.0f, 3.0f)
        << "the slave keeps sounding where it did";
}

TEST (PianoRollNoteMove, TwoStayingMastersLockZoneAndGraphSnap)
{
    RollRig r;
    auto& roll = *r.roll;
    roll.noteHeight = 20.0f; // lock zone 3 px
    Mouse m { roll };
    const auto c4 = zibrotest::addStoredNote (*r.p, 60, 2.0f, 1.0f);
    const auto e4 = zibrotest::addStoredNote (*r.p, 64, 2.0f, 1.0f);
    const auto slave = zibrotest::addStoredNote (*r.p, 64, 4.0f, 1.0f);
    ASSERT_TRUE (r.notes().createLinkWithRatio (slave.id, c4.id, 5, 4, false, true));
    ASSERT_TRUE (r.notes().createLinkWithRatio (slave.id, e4.id, 1, 1, false, true));
    select (r, { slave.id });
    const auto before = stored (r, slave.id);
    const auto at = centre (r, slave.id);
    m.down (at);
    m.drag (at + juce::Point<int> (0, -2));
    EXPECT_EQ (stored (r, slave.id).midiNote, before.midiNote) << "inside the lock zone";
    EXPECT_EQ (ratioOf (linkOf (r, slave.id, c4.id)), std::make_pair (5, 4));
    m.drag (at + juce::Point<int> (0, -20 * 3));
    EXPECT_EQ (stored (r, slave.id).midiNote, 67) << "near G4: the best common pitch";
    EXPECT_EQ (ratioOf (linkOf (r, slave.id, c4.id)), std::make_pair (3, 2));
    EXPECT_EQ (ratioOf (linkOf (r, slave.id, e4.id)), std::make_pair (6, 5));

    // Escape: the ratios and the step's history as before the press.
    const auto undo = undoCount (*r.p);
    r.roll->cancelActiveDragModifier();
    EXPECT_EQ (undoCount (*r.p), undo - 1) << "only the press's step goes";
    EXPECT_EQ (ratioOf (linkOf (r, slave.id, c4.id)), std::make_pair (5, 4));
    EXPECT_EQ (ratioOf (linkOf (r, slave.id, e4.id)), std::make_pair (1, 1));
    EXPECT_FALSE (r.notes().isVocalRenderSuppressed());
}

TEST (PianoRollNoteMove, EscapeAfterEqualDivisionStepsRestoresAndKeepsOtherHistory)
{
    RollRig r;
    auto& roll = *r.roll;
    Mouse m { roll };
    const auto note = zibrotest::addStoredNote (*r.p, 60, 2.0f, 1.0f);
    zibrotest::setRawParameter (*r.p, "edoStepsPerOctave", 19.0f);
    r.p->getUndoSteps().saveUndoState ("the user's step");
    const auto undo = undoCount (*r.p);
    const auto before = stored (r, note.id);
    const auto at = centre (r, note.id);
    m.down (at);
    m.drag (at + juce::Point<int> (108, -60));
    ASSERT_NE (stored (r, note.id).midiNote, before.midiNote);
    r.roll->cancelActiveDragModifier();
    const auto after = stored (r, note.id);
    EXPECT_EQ (after.midiNote, before.midiNote);
    EXPECT_FLOAT_EQ (after.centsOffset, before.centsOffset);
    EXPECT_FLOAT_EQ (after.edoMicroCents, before.edoMicroCents);
    EXPECT_FLOAT_EQ (after.startBeat, before.startBeat);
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
    std::vector<Sonvale::Note> reps;
    for (const auto& n : r.notes().getNotes())
        if (n.sourceNoteId == source.id && n.loopIteration > 0)
            reps.push_back (n);
    ASSERT_GE (reps.size(), 2u);
    std::sort (reps.begin(), reps.end(), [] (auto& x, auto& y) { return x.loopIteration < y.loopIteration; });
    const auto second = reps[0];
    select (r, { second.id });
    const auto at = centre (r, second.id);
    m.down (at);
    m.drag (at + juce::Point<int> (54, -27 * 2));
    EXPECT_EQ (stored (r, source.id).midiNote, 62);
    EXPECT_FLOAT_EQ (stored (r, source.id).startBeat, stored (r, second.id).startBeat - 2.0f * (float) second.loopIteration);
    for (const auto& rep : reps)
    {
        EXPECT_EQ (stored (r, rep.id).midiNote, 62) << rep.loopIteration;
        EXPECT_FLOAT_EQ (stored (r, rep.id).startBeat, stored (r, source.id).startBeat + 2.0f * (float) rep.loopIteration);
    }
    m.up (at + juce::Point<int> (54, -27 * 2));
}

TEST (PianoRollNoteMove, AVocalNoteShiftsItsPhrasesAndIsRenderedAtTheRelease)
{
    RollRig r;
    auto& roll = *r.roll;
    r.p->getTrackSettings().getTracksForEdit()[0].synthType = Sonvale::SynthType::DiffSinger;
    Mouse m { roll };
    const auto note = zibrotest::addStoredNote (*r.p, 60, 2.0f, 1.0f);
    const auto at = centre (r, note.id);
    roll.calls.clear();
    m.down (at);
    m.drag (at + juce::Point<int> (54, 0));
    const juce::String track (note.trackId);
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
    ASSERT_EQ (here.id, there.id);
    roll.editProcessorProvider = [&]() -> ProcessorFacets* { return remote.p.get(); };
    const auto at = centre (r, here.id);
    m.down (at);
    m.drag (at + juce::Point<int> (54, -27));
    roll.editProcessorProvider = {}; // the edit target changes before the release
    m.up (at + juce::Point<int> (54, -27));
    EXPECT_EQ (moveLines (r), 1) << "the release reads the processor of the press";
    EXPECT_EQ (stored (remote, there.id).midiNote, 61);
    EXPECT_EQ (stored (r, here.id).midiNote, 60);
    EXPECT_FLOAT_EQ (stored (r, here.id).startBeat, 2.0f);
}

TEST (PianoRollNoteMove, ACancelledCopyMoveLeavesNoCopies)
{
    RollRig r;
    auto& roll = *r.roll;
    const auto original = zibrotest::addStoredNote (*r.p, 60, 2.0f, 1.0f);
    roll.saveGestureUndoState();
    const auto copy = zibrotest::addStoredNote (*r.p, 60, 2.0f, 1.0f);
    roll.duplicateSourceIds[copy.id] = original.id;
    select (r, { copy.id });
    roll.installDragModifier (std::make_unique<PianoRollComponent::NoteMoveModifier> (
        roll, copy.id, centre (r, copy.id), true, std::set<int> {}, 1));
    roll.handleNoteMoveDragAt (centre (r, copy.id) + juce::Point<int> (54, -27));
    roll.cancelActiveDragModifier();
    EXPECT_EQ (r.notes().findNoteById (copy.id), nullptr) << "the copy is gone, not stacked on its source";
    ASSERT_NE (r.notes().findNoteById (original.id), nullptr);
    EXPECT_FLOAT_EQ (stored (r, original.id).startBeat, 2.0f);
}

// --- the link graph snap ---

namespace
{
using Anchor = PianoRollComponent::GraphSnapAnchor;
double hz (double midi) { return 440.0 * std::pow (2.0, (midi - 69.0) / 12.0); }
} // namespace

TEST (PianoRollGraphSnap, ApplicableFromTwoToElevenMastersAndTheC4E4Chord)
{
    const auto ratios = PianoRollComponent::generatedGraphSnapRatios (6.0);
    std::vector<Anchor> anchors { { 1, true, 10, 60, hz (60) } };
    EXPECT_FALSE (PianoRollComponent::snapToLinkGraph (anchors, 67.0f, ratios).applicable) << "one master";
    std::vector<Anchor> twelve;
    for (int i = 0; i < 12; ++i)
        twelve.push_back ({ i, true, 100 + i, 48 + i, hz (48 + i) });
    EXPECT_FALSE (PianoRollComponent::snapToLinkGraph (twelve, 67.0f, ratios).applicable) << "twelve masters";

    anchors.push_back ({ 2, true, 11, 64, hz (64) });
    const auto result = PianoRollComponent::snapToLinkGraph (anchors, 66.8f, ratios);
    ASSERT_TRUE (result.applicable && result.found);
    EXPECT_EQ (result.midiNote, 67);
    ASSERT_EQ (result.linkMatches.size(), 2u);
    EXPECT_EQ (result.linkMatches[0].first, 1);
    EXPECT_EQ (std::make_pair (result.linkMatches[0].second.numerator, result.linkMatches[0].second.denominator),
               std::make_pair (3, 2));
    EXPECT_EQ (std::make_pair (result.linkMatches[1].second.numerator, result.linkMatches[1].second.denominator),
               std::make_pair (6, 5));
}

TEST (PianoRollGraphSnap, RatioMatchesTiesMissesAndTheRatioSets)
{
    // Tenney decides between two exact ratios: 3/2 beats 5/3 for an exact 3/2.
    const auto m = PianoRollComponent::findBestRatioMatch (200.0, 300.0, { { 5, 3 }, { 3, 2 }, { 15, 10 } });
    ASSERT_TRUE (m);
    EXPECT_EQ (std::make_pair (m->first.numerator, m->first.denominator), std::make_pair (3, 2));
    EXPECT_EQ (m->first.octaveShift, 0);
    // Below the master the ratio turns over; 25 cents away is no match at all.
    const auto below = PianoRollComponent::findBestRatioMatch (300.0, 200.0, { { 3, 2 } });
    ASSERT_TRUE (below);
    EXPECT_EQ (std::make_pair (below->first.numerator, below->first.denominator), std::make_pair (2, 3));
    EXPECT_FALSE (PianoRollComponent::findBestRatioMatch (200.0, 300.0 * std::pow (2.0, 26.0 / 1200.0), { { 3, 2 } }));

    // A candidate that misses one master by more than 25 cents never wins, however near.
    const std::vector<Anchor> anchors { { 1, true, 10, 60, hz (60) }, { 2, true, 11, 61, hz (61) } };
    const auto far = PianoRollComponent::snapToLinkGraph (anchors, 67.0f, { { 3, 2 } });
    EXPECT_TRUE (far.applicable);
    EXPECT_FALSE (far.found) << "3/2 over C4 and over C#4 lie a semitone apart";

    // Masters an octave apart (and 0.05 cent off it) give the same candidates once, nearest first.
    const std::vector<Anchor> c3 { { 1, true, 10, 48, hz (48) } };
    const std::vector<Anchor> both { { 1, true, 10, 48, hz (48) }, { 2, true, 11, 60, hz (60) * std::pow (2.0, 0.05 / 1200.0) } };
    const auto single = PianoRollComponent::graphSnapCandidates (c3, hz (67), { { 3, 2 }, { 1, 1 } });
    const auto merged = PianoRollComponent::graphSnapCandidates (both, hz (67), { { 3, 2 }, { 1, 1 } });
    EXPECT_EQ (merged.size(), single.size());
    for (size_t i = 1; i < merged.size(); ++i)
        EXPECT_LE (std::abs (merged[i - 1].cents), std::abs (merged[i].cents));
    for (size_t i = 0; i < merged.size(); ++i)
        for (size_t j = i + 1; j < merged.size(); ++j)
            EXPECT_GE (std::abs (merged[i].cents - merged[j].cents), 0.1);
    EXPECT_NEAR (merged.front().cents, 1200.0 * std::log2 (hz (48) * 1.5 * 2.0 / hz (67)), 1e-6) << "G4 first";

    // Two masters an octave apart: the result still picks the octave's fifth.
    const std::vector<Anchor> octave { { 1, true, 10, 48, hz (48) }, { 2, true, 11, 60, hz (60) } };
    const auto fifth = PianoRollComponent::snapToLinkGraph (octave, 67.2f, { { 3, 2 }, { 1, 1 } });
    ASSERT_TRUE (fifth.found);
    EXPECT_EQ (fifth.midiNote, 67);

    // Ceiling keys: 4.04 and 4.0 share one set; 1 reads as 2, 20 as 14; at most 48 sets.
    const auto before = PianoRollComponent::graphSnapRatioCacheSize();
    const auto a = PianoRollComponent::generatedGraphSnapRatios (4.04);
    const auto b = PianoRollComponent::generatedGraphSnapRatios (4.0);
    EXPECT_EQ (a, b);
    EXPECT_EQ (PianoRollComponent::generatedGraphSnapRatios (1.0), PianoRollComponent::generatedGraphSnapRatios (2.0));
    EXPECT_EQ (PianoRollComponent::generatedGraphSnapRatios (20.0), PianoRollComponent::generatedGraphSnapRatios (14.0));
    EXPECT_EQ (a, JIChord::generateRatios (5, 4.04, 768, false));
    EXPECT_LE (PianoRollComponent::graphSnapRatioCacheSize(), before + 3);
    for (int tenth = 20; tenth <= 140; ++tenth)
        PianoRollComponent::generatedGraphSnapRatios (tenth / 10.0);
    EXPECT_EQ (PianoRollComponent::graphSnapRatioCacheSize(), 48u);
}

TEST (PianoRollGraphSnap, TheActiveIntervalsComeIntoTheOctave)
{
    RollRig r;
    auto& settings = r.p->getHarmonyTools().getIntervalSettings();
    ASSERT_TRUE (settings.getUseIntervalSnapping());
    settings.setCustomIntervals ({ { 3, 1 }, { 0, 5 }, { 3, 2 }, { 5, 4 } });
    const auto ratios = r.roll->collectGraphSnapRatios (*r.p);
    const std::vector<JIChord::Ratio> want { { 3, 2 }, { 1, 1 }, { 5, 4 } };
    EXPECT_EQ (ratios, want) << "3/1 -> 3/2, 0/5 -> 1/1, the repeated 3/2 once";
}

// --- the resize ---

namespace
{
juce::Point<int> edgeOf (RollRig& r, int id, bool start)
{
    const auto n = stored (r, id);
    const auto h = r.roll->noteHandlesFor (n);
    return { start ? h.barLeft + 1 : h.barRight - 1, r.roll->midiNoteToY (n.midiNote) + (int) r.roll->noteHeight / 2 };
}
int xOf (float beat) { return (int) std::lround (beat * 54.0f); }
} // namespace

TEST (PianoRollNoteResize, TheStartSnapsAndStopsAtTheShortestLength)
{
    RollRig r;
    auto& roll = *r.roll;
    roll.setSnapDivision (4);
    Mouse m { roll };
    const auto note = zibrotest::addStoredNote (*r.p, 60, 4.0f, 2.0f);
    const auto undo = undoCount (*r.p);
    const auto at = edgeOf (r, note.id, true);
    m.down (at);
    ASSERT_NE (dynamic_cast<PianoRollComponent::NoteResizeModifier*> (roll.activeDragModifier.get()), nullptr);
    m.drag ({ xOf (5.1f), at.y });
    EXPECT_FLOAT_EQ (stored (r, note.id).startBeat, 5.0f);
    EXPECT_FLOAT_EQ (stored (r, note.id).lengthBeats, 1.0f);
    m.drag ({ xOf (5.75f), at.y });
    m.drag ({ xOf (5.95f), at.y });
    EXPECT_FLOAT_EQ (stored (r, note.id).lengthBeats, 0.25f) << "the grid step is the shortest length";
    EXPECT_FLOAT_EQ (stored (r, note.id).startBeat, 5.75f);

    // Escape puts it back and leaves no step.
    roll.cancelActiveDragModifier();
    EXPECT_FLOAT_EQ (stored (r, note.id).startBeat, 4.0f);
    EXPECT_FLOAT_EQ (stored (r, note.id).lengthBeats, 2.0f);
    EXPECT_EQ (undoCount (*r.p), undo);

    // With a grid finer than 1/16 the floor is 1/16 beat.
    roll.setSnapDivision (32);
    const auto end = edgeOf (r, note.id, false);
    m.down (end);
    m.drag ({ xOf (1.0f), end.y });
    EXPECT_FLOAT_EQ (stored (r, note.id).lengthBeats, 0.0625f);
    m.up ({ xOf (1.0f), end.y });
    EXPECT_FLOAT_EQ (r.notes().getNoteStore().lastNoteLength, 0.0625f) << "new notes take the last length";
}

TEST (PianoRollNoteResize, ThreeSelectedGrowTogetherOrEndTogether)
{
    RollRig r;
    auto& roll = *r.roll;
    roll.setSnapDivision (4);
    Mouse m { roll };
    const auto a = zibrotest::addStoredNote (*r.p, 60, 0.0f, 1.0f);
    const auto b = zibrotest::addStoredNote (*r.p, 62, 1.0f, 2.0f);
    const auto c = zibrotest::addStoredNote (*r.p, 64, 5.0f, 0.5f);
    select (r, { a.id, b.id, c.id });
    const auto at = edgeOf (r, a.id, false);
    m.down (at);
    m.drag ({ xOf (2.0f), at.y });
    EXPECT_FLOAT_EQ (stored (r, a.id).lengthBeats, 2.0f);
    EXPECT_FLOAT_EQ (stored (r, b.id).lengthBeats, 3.0f);
    EXPECT_FLOAT_EQ (stored (r, c.id).lengthBeats, 1.5f);
    m.drag ({ xOf (4.0f), at.y }, left | shift);
    EXPECT_FLOAT_EQ (roll.resizeCommonEndBeat, 5.25f) << "no note ends before its start + the shortest length";
    for (const int id : { a.id, b.id, c.id })
        EXPECT_FLOAT_EQ (stored (r, id).startBeat + stored (r, id).lengthBeats, 5.25f) << id;
    m.up ({ xOf (4.0f), at.y }, shift);
    EXPECT_FLOAT_EQ (roll.resizeCommonEndBeat, -1.0f);
}

TEST (PianoRollNoteResize, CtrlRipplesAndItsReleaseUndoesIt)
{
    RollRig r;
    auto& roll = *r.roll;
    roll.setSnapDivision (4);
    Mouse m { roll };
    const auto note = zibrotest::addStoredNote (*r.p, 60, 4.0f, 2.0f);
    const auto later = zibrotest::addStoredNote (*r.p, 67, 7.0f, 1.0f, 0);
    const auto earlier = zibrotest::addStoredNote (*r.p, 55, 1.0f, 1.0f, 0);
    const auto at = edgeOf (r, note.id, false);
    m.down (at);
    m.drag ({ xOf (7.0f), at.y }, left | ctrl);
    EXPECT_FLOAT_EQ (stored (r, note.id).lengthBeats, 3.0f);
    EXPECT_FLOAT_EQ (stored (r, later.id).startBeat, 8.0f) << "pushed by the length change";
    EXPECT_FLOAT_EQ (stored (r, earlier.id).startBeat, 1.0f);
    m.drag ({ xOf (7.0f), at.y });
    EXPECT_FLOAT_EQ (stored (r, later.id).startBeat, 7.0f) << "Ctrl let go: back";
    m.up ({ xOf (7.0f), at.y });
}

TEST (PianoRollNoteResize, ABouncedSampleFollowsItsLengthAndARepetitionResizesItsLoop)
{
    RollRig r;
    auto& roll = *r.roll;
    roll.setSnapDivision (4);
    Mouse m { roll };
    const auto note = zibrotest::addStoredNote (*r.p, 60, 4.0f, 2.0f);
    edit (r, note.id, [] (Sonvale::Note& n) {
        n.editDetails().samplePath = "/no/such/bounce.wav";
        n.bounced = true;
        n.editDetails().samplePlaybackRate = 1.5f;
    });
    const auto at = edgeOf (r, note.id, false);
    m.down (at);
    m.drag ({ xOf (5.0f), at.y });
    EXPECT_FLOAT_EQ (stored (r, note.id).lengthBeats, 1.0f);
    EXPECT_FLOAT_EQ (stored (r, note.id).details().samplePlaybackRate, 3.0f) << "half the length, twice the rate";
    m.up ({ xOf (5.0f), at.y });

    // A plain sample note keeps its rate, except in the Shift stretch gesture.
    const auto plain = zibrotest::addStoredNote (*r.p, 72, 10.0f, 2.0f);
    edit (r, plain.id, [] (Sonvale::Note& n) { n.editDetails().samplePath = "/no/such/take.wav"; });
    const auto plainEnd = edgeOf (r, plain.id, false);
    m.down (plainEnd);
    m.drag ({ xOf (11.0f), plainEnd.y });
    EXPECT_FLOAT_EQ (stored (r, plain.id).lengthBeats, 1.0f);
    EXPECT_FLOAT_EQ (stored (r, plain.id).details().samplePlaybackRate, 1.0f);
    m.up ({ xOf (11.0f), plainEnd.y });
    const auto stretchEnd = edgeOf (r, plain.id, false);
    m.down (stretchEnd, left | shift);
    ASSERT_TRUE (roll.resizeStretchesSample);
    m.drag ({ xOf (12.0f), stretchEnd.y }, left | shift);
    EXPECT_FLOAT_EQ (stored (r, plain.id).lengthBeats, 2.0f);
    EXPECT_NEAR (stored (r, plain.id).details().samplePlaybackRate, 0.5f, 1e-5f) << "stretched to twice the length";
    m.up ({ xOf (12.0f), stretchEnd.y }, shift);
    EXPECT_FALSE (roll.resizeStretchesSample);

    const auto source = zibrotest::addStoredNote (*r.p, 48, 20.0f, 1.0f);
    const int loop = r.notes().createNoteLoop (20.0f, 22.0f, 50.0f, 46.0f, source.trackId);
    r.notes().addNoteToLoop (source.id, loop);
    r.notes().setLoopRepetitions (loop, 3);
    // The repetitions by iteration: the release regenerates them under new ids.
    const auto repetitions = [&] {
        std::vector<Sonvale::Note> found;
        for (const auto& n : r.notes().getNotes())
            if (n.sourceNoteId == source.id && n.loopIteration > 0)
                found.push_back (n);
        std::sort (found.begin(), found.end(), [] (const auto& a, const auto& b) { return a.loopIteration < b.loopIteration; });
        return found;
    };
    auto reps = repetitions();
    ASSERT_GE (reps.size(), 2u);
    select (r, { reps[0].id });
    const auto end = edgeOf (r, reps[0].id, false);
    m.down (end);
    m.drag ({ xOf (reps[0].startBeat + 1.5f), end.y });
    m.up ({ xOf (reps[0].startBeat + 1.5f), end.y });
    EXPECT_FLOAT_EQ (stored (r, source.id).lengthBeats, 1.5f);
    reps = repetitions();
    ASSERT_EQ (reps.size(), 3u);
    for (const auto& rep : reps)
        EXPECT_FLOAT_EQ (rep.lengthBeats, 1.5f) << rep.loopIteration;

    // Escape restores the repetitions too.
    const auto again = edgeOf (r, reps[0].id, false);
    m.down (again);
    m.drag ({ xOf (reps[0].startBeat + 0.5f), again.y });
    ASSERT_FLOAT_EQ (stored (r, reps[1].id).lengthBeats, 0.5f);
    roll.cancelActiveDragModifier();
    EXPECT_FLOAT_EQ (stored (r, source.id).lengthBeats, 1.5f);
    for (const auto& rep : repetitions())
        EXPECT_FLOAT_EQ (rep.lengthBeats, 1.5f) << rep.loopIteration;
}

TEST (PianoRollNoteMove, TheEdgeAutoPanCarriesTheNotes)
{
    RollRig r;
    auto& roll = *r.roll;
    roll.setSnapDivision (1);
    juce::Viewport viewport;
    viewport.setScrollBarsShown (false, false);
    viewport.setViewedComponent (&roll, false);
    viewport.setSize (600, 400);
    viewport.setViewPosition (1000, 1000);
    Mouse m { roll };
    const int row = roll.yToMidiNote (1200);
    const auto note = zibrotest::addStoredNote (*r.p, row, 1100.0f / 54.0f, 1.0f);
    const auto at = centre (r, note.id);
    m.down (at);
    const juce::Point<int> edge (1000 + 590, at.y);
    m.drag (edge);
    const float before = stored (r, note.id).startBeat;
    ASSERT_TRUE (roll.autoPanActive);
    for (int i = 0; i < 10; ++i)
    {
        r.clock.ms += 1000.0 / 60.0;
        roll.timerCallback();
    }
    EXPECT_GT (viewport.getViewPositionX(), 1000);
    EXPECT_GT (stored (r, note.id).startBeat, before) << "the notes follow the scroll";
    m.up (edge + juce::Point<int> (viewport.getViewPositionX() - 1000, 0));
    viewport.setViewedComponent (nullptr, false);
}

TEST (PianoRollNoteMove, EscapeAfterALiveSyncedClipNoteMoveRestoresTheClip)
{
    RollRig r;
    auto& roll = *r.roll;
    Mouse m { roll };
    std::vector<int> ids;
    rolltest::addLoopingClip (*r.p, 0, 7, 8.0f, 2.0f, 2, { 62 }, &ids);
    const auto pass = rolltest::instance (*r.p, 7, ids[0], 1);
    ASSERT_TRUE (pass);
    const auto undo = undoCount (*r.p);
    const auto at = rolltest::centreOf (roll, *pass);
    m.down (at);
    ASSERT_FALSE (roll.linkedProjectionEdits.empty()) << "the press stands the instance as a scratch note";
    m.drag (at + juce::Point<int> (0, -27));
    EXPECT_EQ (rolltest::instance (*r.p, 7, ids[0], 0)->midiNote, 63) << "the clip follows live";
    roll.cancelActiveDragModifier();
    for (int p = 0; p < 2; ++p)
        EXPECT_EQ (rolltest::instance (*r.p, 7, ids[0], p)->midiNote, 62) << "pass " << p;
    EXPECT_EQ (undoCount (*r.p), undo);
}
