// Template chords inserted on a real processor: inversions, the root (new,
// existing, derived from a pivot, refused), the time selection, clamped
// voices, 12-TET-only mode, the stacked chain, the log lines; each insertion
// one undo step back to the serialized state, and the render snapshot
// sounding the template's ratios.

#include "RollEditRig.h"
#include "RollFacetCalls.h"
#include "RollGestureRig.h"

#include "arranger/BeatRulerComponent.h"
#include "chords/ChordTemplates.h"
#include "jichord/JIChordSolutions.h"
#include "editing/NoteStore.h"
#include "model/MidiPitch.h"
#include "pianoroll/ChordInsertSteps.h"
#include "processor/RenderCopies.h"
#include "processor/UndoSteps.h"

#include "support/HostParameters.h"

#include <climits>
#include <cmath>
#include <map>

namespace
{
using rolltest::RollRig;
using rolltest::idsOf;
using rolltest::madeByKey;
using rolltest::undoCount;
using Sonvale::chords::ChordTemplate;
namespace steps = Sonvale::pianoroll::chordsteps;

// A small table of the shapes the cases need.
const ChordTemplate major { "Major", "2. Major", { { 5, 4, 0 }, { 3, 2, 0 } } };
const ChordTemplate bare { "Bare", "1. Intervals", {} };
const ChordTemplate highFifth { "High Fifth", "1. Intervals", { { 3, 2, 2 } } };

std::optional<Sonvale::HarmonicLink> linkBetween (RollRig& r, int slave, int master)
{
    for (const auto& l : r.notes().getLinks())
        if (l.slaveNoteId == slave && l.masterNoteId == master)
            return l;
    return std::nullopt;
}

void expectLink (RollRig& r, int slave, int master, int s, int m, int octave)
{
    const auto link = linkBetween (r, slave, master);
    ASSERT_TRUE (link.has_value()) << slave << " -> " << master;
    EXPECT_EQ (link->slaveHarmonic, s);
    EXPECT_EQ (link->masterHarmonic, m);
    EXPECT_EQ (link->octaveTranspose, octave);
}

// What the audio thread plays: the render snapshot's frequency ratio of two notes.
float soundingRatio (RollRig& r, int a, int b)
{
    auto& copies = r.p->getRenderCopies();
    EXPECT_TRUE (copies.refreshRenderSnapshot());
    return copies.getActualNoteFrequencySafe (a) / copies.getActualNoteFrequencySafe (b);
}

// One undo step, and undoing it gives back the session as it was.
struct UndoProbe
{
    RollRig& r;
    juce::String before = rolltest::hostStateText (*r.p);
    size_t steps = undoCount (*r.p);
    void expectOneStepBack()
    {
        EXPECT_EQ (undoCount (*r.p), steps + 1);
        r.p->getUndoSteps().undo();
        const auto after = rolltest::hostStateText (*r.p);
        EXPECT_EQ (after, before) << rolltest::firstDifference (before, after);
    }
};
} // namespace

TEST (PianoRollChordInsert, InversionAdjustmentsMoveTheLowestTonesUpAndLogOnlyAnInversion)
{
    struct Case
    {
        int inversion;
        std::vector<int> adj;
        int fullCycles, remainder;
    };
    for (const auto& c : { Case { 0, { 0, 0, 0 }, 0, 0 }, Case { 1, { 1, 0, 0 }, 0, 1 }, Case { 2, { 1, 1, 0 }, 0, 2 },
                           Case { 3, { 1, 1, 1 }, 1, 0 }, Case { -1, { 0, 0, -1 }, -1, 2 },
                           Case { -4, { -1, -1, -2 }, -2, 2 }, Case { 7, { 3, 2, 2 }, 2, 1 } })
    {
        const auto a = steps::inversionAdjustments (major.voices, c.inversion);
        EXPECT_EQ (a.adjustments, c.adj) << c.inversion;
        EXPECT_EQ (a.fullCycles, c.fullCycles) << c.inversion;
        EXPECT_EQ (a.remainder, c.remainder) << c.inversion;
    }
    // Tones in ratio order, not template order: a voice below the root goes up first.
    const std::vector<Sonvale::chords::ChordVoice> under { { 3, 2, -1 }, { 5, 4, 0 } };
    EXPECT_EQ (steps::inversionAdjustments (under, 1).adjustments, (std::vector<int> { 0, 1, 0 }));
    // The extremes of an int divide without overflow.
    EXPECT_EQ (steps::inversionAdjustments (major.voices, INT_MIN).remainder, 1);
    EXPECT_EQ (steps::inversionAdjustments (major.voices, INT_MAX).remainder, 1);

    RollRig r;
    EXPECT_EQ (r.roll->computeInversionAdjustments (major, 0), (std::vector<int> { 0, 0, 0 }));
    EXPECT_TRUE (r.log.empty()) << "root position writes no line";
    EXPECT_EQ (r.roll->computeInversionAdjustments (major, -1), (std::vector<int> { 0, 0, -1 }));
    ASSERT_EQ (r.log.size(), 1u);
    EXPECT_EQ (r.log[0], "[INVERSION ADJ] inversion=-1 numNotes=3 fullCycles=-1 remainder=2 adj=[0 0 -1]");
}

TEST (PianoRollChordInsert, ATriadOnAnEmptyRowIsARootAndTwoVoicesLinkedWithTheTemplateRatios)
{
    for (const int inversion : { 0, 1 })
    {
        RollRig r;
        auto& roll = *r.roll;
        roll.newNoteVelocity = 90;
        r.notes().getNoteStore().lastNoteLength = 2.0f;
        UndoProbe undo { r };
        const auto before = idsOf (r);
        roll.insertChord (major, 60, 3.0f, -1, -1, inversion, -1);

        const auto made = madeByKey (r, before);
        const int rootKey = inversion == 0 ? 60 : 72;
        ASSERT_EQ (made.size(), 3u) << inversion;
        ASSERT_EQ (made.count (rootKey), 1u);
        ASSERT_EQ (made.count (64), 1u) << "the voices keep their rows";
        ASSERT_EQ (made.count (67), 1u);
        const auto& root = made.at (rootKey);
        EXPECT_EQ (root.centsOffset, 0.0f);
        EXPECT_EQ (root.startBeat, 3.0f);
        EXPECT_EQ (root.lengthBeats, 2.0f);
        EXPECT_EQ (root.velocity, 90);
        const int octave = inversion == 0 ? 0 : -1;
        expectLink (r, made.at (64).id, root.id, 5, 4, octave);
        expectLink (r, made.at (67).id, root.id, 3, 2, octave);
        EXPECT_EQ (r.notes().getLinks().size(), 2u);
        EXPECT_EQ (roll.selectedNoteIds, (std::set<int> { root.id, made.at (64).id, made.at (67).id }));
        EXPECT_EQ (roll.newNoteVelocitySourceId, root.id);

        // The snapshot the audio thread plays holds the template's ratios, not createLink's.
        const float down = inversion == 0 ? 1.0f : 0.5f;
        EXPECT_NEAR (soundingRatio (r, made.at (64).id, root.id), 1.25f * down, 1e-5f);
        EXPECT_NEAR (soundingRatio (r, made.at (67).id, root.id), 1.5f * down, 1e-5f);
        undo.expectOneStepBack();
    }
}

TEST (PianoRollChordInsert, TheTemplateRatioReachesTheRenderSnapshotWhereCreateLinkChoseAnother)
{
    // A Pythagorean third sits on the row of the 12-TET third, where createLink picks 5/4.
    const ChordTemplate pythagorean { "Pythagorean", "9. Other", { { 81, 64, 0 } } };
    for (const bool stacked : { false, true })
    {
        RollRig r;
        const auto before = idsOf (r);
        if (stacked)
            r.roll->insertStackedChord (pythagorean, 60, 0.0f, -1, -1, 0, -1);
        else
            r.roll->insertChord (pythagorean, 60, 0.0f, -1, -1, 0, -1);
        const auto made = madeByKey (r, before);
        ASSERT_EQ (made.size(), 2u);
        expectLink (r, made.at (64).id, made.at (60).id, 81, 64, 0);
        if (! stacked)
        {
            ASSERT_EQ (r.log.size(), 6u);
            EXPECT_TRUE (r.log[3].contains ("auto-detected ratio=5/4 oct=0")) << r.log[3];
        }
        // Were the generation left where createLink put it, the snapshot would keep 5/4.
        EXPECT_NEAR (soundingRatio (r, made.at (64).id, made.at (60).id), 81.0f / 64.0f, 1e-5f) << stacked;
        EXPECT_NEAR (r.notes().getActualNoteFrequency (made.at (64).id),
                     81.0f / 64.0f * Sonvale::midiToFrequency (60, 0.0f), 0.01f);
    }
}

TEST (PianoRollChordInsert, ChordsGoToTheProcessorTheRollEdits)
{
    RollRig r;
    auto other = rolltest::makeProcessor();
    other->getTrackSettings().initializeTracks (1);
    r.roll->editProcessorProvider = [&other] { return other.get(); };
    const auto steps = undoCount (*other);
    r.roll->insertChord (major, 60, 0.0f, -1, -1, 0, -1);
    r.roll->insertStackedChord (major, 48, 0.0f, -1, -1, 0, -1);
    r.roll->insertJIChord (JIChord::makeSolution ({ { 1, 1 }, { 3, 2 } }), 72, 0.0f, 0, -1, -1, -1);
    EXPECT_TRUE (r.notes().getNotes().empty());
    EXPECT_EQ (undoCount (*r.p), 0u);
    EXPECT_EQ (other->getNotesAndLinks().getNotes().size(), 8u);
    EXPECT_EQ (other->getNotesAndLinks().getLinks().size(), 5u);
    EXPECT_EQ (undoCount (*other), steps + 3);
    r.roll->editProcessorProvider = nullptr;
}

TEST (PianoRollChordInsert, TheInPlaceRatioWriteAdvancesTheGenerationPastASnapshotAlreadyBuilt)
{
    RollRig r;
    const auto c = zibrotest::addStoredNote (*r.p, 60, 0.0f);
    const auto e = zibrotest::addStoredNote (*r.p, 64, 0.0f);
    const auto made = r.notes().createLink (e.id, c.id);
    ASSERT_GE (made.linkId, 0);
    auto& copies = r.p->getRenderCopies();
    ASSERT_TRUE (copies.refreshRenderSnapshot()); // built with createLink's 5/4
    const auto generation = r.notes().getNoteLinkGeneration();
    const auto chosen = r.roll->overwriteChordLinkRatio (made.linkId, 81, 64, 0);
    ASSERT_TRUE (chosen.has_value());
    EXPECT_EQ (chosen->slaveHarmonic, 5);
    EXPECT_GT (r.notes().getNoteLinkGeneration(), generation);
    EXPECT_NEAR (soundingRatio (r, e.id, c.id), 81.0f / 64.0f, 1e-5f);
    EXPECT_FALSE (r.roll->overwriteChordLinkRatio (9999, 3, 2, 0).has_value());
}

TEST (PianoRollChordInsert, AnExistingRootStaysWhereItIsAndTheVoicesFollowIt)
{
    RollRig r;
    auto& roll = *r.roll;
    const auto c = zibrotest::addStoredNote (*r.p, 62, 5.0f, 1.5f, 0, 30.0f);
    UndoProbe undo { r };
    const auto before = idsOf (r);
    roll.insertChord (major, 62, 0.0f, c.id, -1, 0, -1);

    const auto stayed = r.notes().copyStoredNote (c.id);
    ASSERT_TRUE (stayed.has_value());
    EXPECT_EQ (stayed->midiNote, 62);
    EXPECT_EQ (stayed->centsOffset, 30.0f);
    EXPECT_EQ (stayed->startBeat, 5.0f);
    const auto made = madeByKey (r, before);
    ASSERT_EQ (made.size(), 2u);
    ASSERT_EQ (made.count (66), 1u) << "placed above the existing note's key";
    ASSERT_EQ (made.count (69), 1u);
    for (const auto& [key, n] : made)
    {
        EXPECT_EQ (n.startBeat, 5.0f) << "the chord starts where the existing root starts";
        EXPECT_EQ (n.lengthBeats, 1.5f);
    }
    expectLink (r, made.at (66).id, c.id, 5, 4, 0);
    expectLink (r, made.at (69).id, c.id, 3, 2, 0);
    EXPECT_NEAR (soundingRatio (r, made.at (69).id, c.id), 1.5f, 1e-5f);
    EXPECT_EQ (roll.selectedNoteIds, (std::set<int> { c.id, made.at (66).id, made.at (69).id }));
    undo.expectOneStepBack();
}

TEST (PianoRollChordInsert, APivotOnAnExistingNoteDerivesTheRootAndMakesTheNoteItsSlave)
{
    RollRig r;
    auto& roll = *r.roll;
    const auto e = zibrotest::addStoredNote (*r.p, 64, 4.0f, 1.0f);
    UndoProbe undo { r };
    const auto before = idsOf (r);
    roll.insertChord (major, 64, 0.0f, e.id, 0, 0, -1);

    const auto made = madeByKey (r, before);
    ASSERT_EQ (made.size(), 2u) << "the root and the fifth; the existing note is the third";
    ASSERT_EQ (made.count (60), 1u);
    ASSERT_EQ (made.count (67), 1u);
    const auto& root = made.at (60);
    EXPECT_NEAR (root.centsOffset, 13.69f, 0.01f) << "an exact major third below the 12-TET E";
    EXPECT_EQ (root.startBeat, 4.0f);
    expectLink (r, e.id, root.id, 5, 4, 0);
    expectLink (r, made.at (67).id, root.id, 3, 2, 0);
    EXPECT_EQ (r.notes().copyStoredNote (e.id)->midiNote, 64);
    EXPECT_NEAR (r.notes().getActualNoteFrequency (e.id), Sonvale::midiToFrequency (64, 0.0f), 0.01f)
        << "the existing note keeps sounding where it did";
    EXPECT_NEAR (soundingRatio (r, e.id, root.id), 1.25f, 1e-5f);
    EXPECT_EQ (roll.selectedNoteIds, (std::set<int> { root.id, e.id, made.at (67).id }));
    undo.expectOneStepBack();
}

TEST (PianoRollChordInsert, APivotWithoutAnExistingNoteCreatesThePivotVoiceOnTheClickedRow)
{
    RollRig r;
    const auto before = idsOf (r);
    r.roll->insertChord (major, 67, 1.0f, -1, 1, 0, -1);
    const auto made = madeByKey (r, before);
    ASSERT_EQ (made.size(), 3u);
    ASSERT_EQ (made.count (60), 1u);
    ASSERT_EQ (made.count (67), 1u) << "the fifth lands on the clicked pitch";
    EXPECT_NEAR (made.at (60).centsOffset, -1.96f, 0.01f);
    expectLink (r, made.at (67).id, made.at (60).id, 3, 2, 0);
    EXPECT_NEAR (r.notes().getActualNoteFrequency (made.at (67).id), Sonvale::midiToFrequency (67, 0.0f), 0.01f);
}

TEST (PianoRollChordInsert, TheTimeSelectionGivesStartAndLengthEvenOverAnExistingNote)
{
    RollRig r;
    BeatRulerComponent ruler (*r.p);
    r.roll->setBeatRuler (&ruler);
    ruler.selectionStartBeat = 8.0f;
    ruler.selectionEndBeat = 10.5f;
    const auto c = zibrotest::addStoredNote (*r.p, 60, 2.0f, 1.0f);
    const auto before = idsOf (r);
    r.roll->insertChord (major, 60, 0.0f, c.id, -1, 0, -1);
    const auto made = madeByKey (r, before);
    ASSERT_EQ (made.size(), 2u);
    for (const auto& [key, n] : made)
    {
        EXPECT_EQ (n.startBeat, 8.0f);
        EXPECT_EQ (n.lengthBeats, 2.5f);
    }
    r.roll->setBeatRuler (nullptr);
}

TEST (PianoRollChordInsert, AVoiceOutsideTheKeysIsClampedInPlaceButSoundsItsRatio)
{
    RollRig r;
    const auto before = idsOf (r);
    r.roll->insertChord (highFifth, 120, 0.0f, -1, -1, 0, -1);
    const auto made = madeByKey (r, before);
    ASSERT_EQ (made.size(), 2u);
    ASSERT_EQ (made.count (120), 1u);
    // Placed at 127; createLink may move the row to its own ratio's key, the link decides the sound.
    const auto& voice = made.rbegin()->first == 120 ? made.begin()->second : made.rbegin()->second;
    expectLink (r, voice.id, made.at (120).id, 3, 2, 2);
    EXPECT_NEAR (soundingRatio (r, voice.id, made.at (120).id), 6.0f, 1e-4f);
    EXPECT_NEAR (r.notes().getActualNoteFrequency (voice.id), 6.0f * Sonvale::midiToFrequency (120, 0.0f), 0.5f);

    // A voice with no frequency (2^200 overflows) is left out; the rest of the chord stands.
    {
        RollRig r2;
        const ChordTemplate farOut { "Far", "9. Other", { { 3, 2, 200 }, { 5, 4, 0 } } };
        const auto ids = idsOf (r2);
        r2.roll->insertChord (farOut, 60, 0.0f, -1, -1, 0, -1);
        const auto notes = madeByKey (r2, ids);
        EXPECT_EQ (notes.size(), 2u);
        EXPECT_EQ (notes.count (64), 1u);
        EXPECT_EQ (r2.notes().getLinks().size(), 1u);
    }

    // Far inversions: a root with no pitch is not placed; one with a pitch beyond the keys is held at 127.
    for (const auto& [inversion, pivot, count] : { std::tuple { 100000, 0, 0u }, std::tuple { 30, -1, 3u } })
    {
        RollRig far;
        UndoProbe undo { far };
        far.roll->insertChord (major, 60, 0.0f, -1, pivot, inversion, -1);
        const auto notes = far.notes().getNotes();
        EXPECT_EQ (notes.size(), count) << inversion;
        if (! notes.empty())
        {
            // Ten octaves up: the root held at 127, its cents from the exact pitch (key 180).
            EXPECT_EQ (notes[0].midiNote, 127);
            EXPECT_NEAR (notes[0].centsOffset, 5300.0f, 0.5f);
            EXPECT_NEAR (soundingRatio (far, notes[1].id, notes[0].id), 1.25f, 1e-4f);
        }
        undo.expectOneStepBack();
    }
}

TEST (PianoRollChordInsert, WithoutVoicesOrLinksOnlyTheNotesAreMade)
{
    {
        RollRig r;
        const auto before = idsOf (r);
        r.roll->insertChord (bare, 60, 0.0f, -1, -1, 0, -1);
        EXPECT_EQ (madeByKey (r, before).size(), 1u);
        ASSERT_EQ (r.log.size(), 3u);
        EXPECT_TRUE (r.log[0].startsWith ("[INSERT CHORD] === START === chord='Bare'"));
        EXPECT_TRUE (r.log[1].startsWith ("[INSERT CHORD] ROOT: created new note"));
        EXPECT_TRUE (r.log[2].startsWith ("[INSERT CHORD] === DONE ==="));
    }
    RollRig r;
    zibrotest::setRawParameter (*r.p, "twelvetETOnly", 1.0f);
    UndoProbe undo { r };
    const auto before = idsOf (r);
    r.roll->insertChord (major, 60, 0.0f, -1, -1, 0, -1);
    r.roll->insertStackedChord (major, 72, 0.0f, -1, -1, 0, -1);
    EXPECT_EQ (madeByKey (r, before).size(), 6u) << "the notes stand on their 12-TET rows";
    EXPECT_TRUE (r.notes().getLinks().empty());
    int finals = 0;
    for (const auto& line : r.log)
        finals += line.contains ("FINAL") ? 1 : 0;
    EXPECT_EQ (finals, 2) << "each voice still reports where it sounds";
    EXPECT_EQ (undoCount (*r.p), undo.steps + 2);
}

TEST (PianoRollChordInsert, ARefusedRootEndsTheInsertionAfterTheUndoStep)
{
    RollRig r;
    r.notes().getNoteStore().setNextNoteId (-20);
    const auto steps = undoCount (*r.p);
    r.roll->insertChord (major, 60, 0.0f, -1, -1, 0, -1);
    EXPECT_EQ (undoCount (*r.p), steps + 1);
    EXPECT_EQ (r.notes().getNotes().size(), 1u) << "no voice after the root";
    EXPECT_TRUE (r.notes().getLinks().empty());
    EXPECT_TRUE (r.roll->selectedNoteIds.empty());
    ASSERT_EQ (r.log.size(), 1u) << "only the start line";
}

TEST (PianoRollChordInsert, TheStackedFormChainsEachVoiceToTheNextLowerTone)
{
    RollRig r;
    UndoProbe undo { r };
    const auto before = idsOf (r);
    r.roll->insertStackedChord (major, 60, 0.0f, -1, -1, 0, -1);
    const auto made = madeByKey (r, before);
    ASSERT_EQ (made.size(), 3u);
    const int c = made.at (60).id, e = made.at (64).id, g = made.at (67).id;
    expectLink (r, e, c, 5, 4, 0);
    expectLink (r, g, e, 6, 5, 0);
    EXPECT_EQ (r.notes().getLinks().size(), 2u);
    EXPECT_NEAR (soundingRatio (r, g, c), 1.5f, 1e-5f);
    EXPECT_EQ (r.roll->selectedNoteIds, (std::set<int> { c, e, g }));
    EXPECT_TRUE (r.log.empty()) << "the stacked form writes no insertion lines";

    // A voice sorted below the root still chains from the root, and octaves are relative to the previous tone.
    const ChordTemplate spread { "Spread", "9. Other", { { 3, 2, 1 }, { 5, 4, -1 } } };
    const auto ids = idsOf (r);
    r.roll->insertStackedChord (spread, 48, 4.0f, -1, -1, 0, -1);
    const auto spreadNotes = madeByKey (r, ids);
    ASSERT_EQ (spreadNotes.size(), 3u);
    expectLink (r, spreadNotes.at (40).id, spreadNotes.at (48).id, 5, 4, -1);
    expectLink (r, spreadNotes.at (67).id, spreadNotes.at (40).id, 6, 5, 2);
    EXPECT_NEAR (soundingRatio (r, spreadNotes.at (67).id, spreadNotes.at (48).id), 3.0f, 1e-5f);

    // One step each: two undos give back the empty session.
    EXPECT_EQ (undoCount (*r.p), undo.steps + 2);
    r.p->getUndoSteps().undo();
    undo.expectOneStepBack();
}

TEST (PianoRollChordInsert, ThePlainFormLogsEveryStepOfAPivotInsertion)
{
    RollRig r;
    const auto e = zibrotest::addStoredNote (*r.p, 64, 4.0f, 1.0f);
    r.roll->insertChord (major, 64, 0.0f, e.id, 0, 0, -1);
    const int root = e.id + 1, fifth = e.id + 2;
    const auto id = [] (int v) { return juce::String (v); };
    const std::vector<juce::String> golden {
        "[INSERT CHORD] === START === chord='Major' clickedMidi=64 existingNoteId=" + id (e.id)
            + " pivotVoiceIndex=0 inversionIdx=0 startBeat=0.000",
        "[INSERT CHORD] existingNote actualFreq=329.6276 12TET=329.6276 diff_cents=0.00",
        "[INSERT CHORD] PIVOT: clickedFreq=329.6276 pivotRatio=1.250000 (5/4 oct=0) rootFreq=263.7021 "
        "rootMidiF=60.1369 rootMidi=60 rootCentsOffset=13.69 inversionIdx=0",
        "[INSERT CHORD] ROOT: created new note rootNoteId=" + id (root)
            + " rootMidi=60 centsOffset=13.69 actualFreq=263.7021",
        "[INSERT CHORD] PIVOT LINK: linking existingNote=" + id (e.id) + " as slave of new root=" + id (root)
            + " template ratio=5/4 oct=0",
        "[INSERT CHORD] PIVOT LINK: auto-detected ratio=5/4 oct=0 -> overwriting with template",
        "[INSERT CHORD] PIVOT LINK: after overwrite, existingNote actualFreq=329.6276 rootActualFreq=263.7021",
        "[INSERT CHORD] VOICE[1]: template=3/2 oct=0 effectiveOct=0 placementFreq=392.4383 targetMidi=67 slaveNoteId="
            + id (fifth) + " masterFreq(12TET)=261.6255",
        "[INSERT CHORD] VOICE[1]: auto-detected ratio=3/2 oct=0 -> overwriting with template",
        "[INSERT CHORD] VOICE[1]: FINAL actualFreq=395.5531 expectedFreq=395.5531 diff_cents=-0.00 "
        "rootActualFreq=263.7021",
        "[INSERT CHORD] === DONE === rootNoteId=" + id (root) + " rootActualFreq=263.7021",
    };
    ASSERT_EQ (r.log.size(), golden.size());
    for (size_t i = 0; i < golden.size(); ++i)
        EXPECT_EQ (r.log[i], golden[i]) << i;
}
