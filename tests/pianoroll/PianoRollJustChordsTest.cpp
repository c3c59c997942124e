// Just chords inserted on a real processor (one tone, a triad linked
// pairwise, an existing note as pivot, terms too large for a link) and user
// chords measured from the selection (linked, 12-TET, across an octave, a
// name saved again, too few notes) and the name dialog.

#include "RollEditRig.h"
#include "RollFacetCalls.h"
#include "RollGestureRig.h"

#include "jichord/JIChordSolutions.h"
#include "model/MidiPitch.h"
#include "pianoroll/ChordInsertSteps.h"
#include "preferences/UserPreferences.h"
#include "processor/RenderCopies.h"
#include "processor/UndoSteps.h"
#include "processor/UserSettings.h"

#include "support/MessagePump.h"
#include "support/XServerErrors.h"

#include <cstdlib>
#include <map>

namespace
{
using rolltest::RollRig;
using rolltest::idsOf;
using rolltest::madeByKey;
using rolltest::undoCount;
namespace steps = Sonvale::pianoroll::chordsteps;
using Voice = Sonvale::chords::ChordVoice;

JIChord::Solution chordOf (std::vector<JIChord::Ratio> ratios) { return JIChord::makeSolution (ratios); }

// slave -> master -> (slave harmonic, master harmonic)
std::map<std::pair<int, int>, std::pair<int, int>> linksOf (RollRig& r)
{
    std::map<std::pair<int, int>, std::pair<int, int>> links;
    for (const auto& l : r.notes().getLinks())
        links[{ l.slaveNoteId, l.masterNoteId }] = { l.slaveHarmonic, l.masterHarmonic };
    return links;
}

bool sameVoices (const std::vector<Voice>& a, const std::vector<Voice>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].numerator != b[i].numerator || a[i].denominator != b[i].denominator || a[i].octave != b[i].octave)
            return false;
    return true;
}

const std::vector<UserPreferences::CustomChord>& savedChords (RollRig& r)
{
    return r.p->getUserSettings().getUserPreferences().getCustomChords();
}
} // namespace

TEST (PianoRollJustChords, OneToneSitsExactlyOnItsFrequencyThroughItsCentsAndHasNoLink)
{
    RollRig r;
    const auto steps = undoCount (*r.p);
    const auto before = idsOf (r);
    r.roll->insertJIChord (chordOf ({ { 3, 2 } }), 60, 2.0f, 0, -1, -1, -1);
    const auto made = madeByKey (r, before);
    ASSERT_EQ (made.size(), 1u);
    const auto& tone = made.begin()->second;
    EXPECT_EQ (tone.midiNote, 67);
    const float exact = Sonvale::frequencyToMIDI (1.5f * Sonvale::midiToFrequency (60, 0.0f));
    EXPECT_NEAR (tone.centsOffset, (exact - 67.0f) * 100.0f, 1e-3f);
    EXPECT_NEAR (r.notes().getActualNoteFrequency (tone.id), 1.5f * Sonvale::midiToFrequency (60, 0.0f), 0.01f);
    EXPECT_TRUE (r.notes().getLinks().empty());
    EXPECT_EQ (undoCount (*r.p), steps + 1);

    r.roll->insertJIChord (chordOf ({}), 60, 2.0f, 0, -1, -1, -1);
    EXPECT_EQ (undoCount (*r.p), steps + 1) << "an empty chord takes no undo step";
}

TEST (PianoRollJustChords, ATriadIsLinkedPairwiseWithItsExactRatiosAndBecomesTheSelection)
{
    RollRig r;
    auto& roll = *r.roll;
    const auto other = zibrotest::addStoredNote (*r.p, 40, 9.0f, 1.0f);
    roll.selectedNoteIds = { other.id };
    const auto stateBefore = rolltest::hostStateText (*r.p);
    const auto steps = undoCount (*r.p);
    const auto before = idsOf (r);
    int changed = 0;
    roll.onNotesChanged = [&changed] { ++changed; };
    roll.insertJIChord (chordOf ({ { 1, 1 }, { 5, 4 }, { 3, 2 } }), 60, 1.0f, 0, -1, -1, -1);

    const auto made = madeByKey (r, before);
    ASSERT_EQ (made.size(), 3u);
    ASSERT_TRUE (made.count (60) && made.count (64) && made.count (67));
    const int c = made.at (60).id, e = made.at (64).id, g = made.at (67).id;
    EXPECT_EQ (made.at (60).centsOffset, 0.0f);
    const auto links = linksOf (r);
    EXPECT_EQ (links.size(), 3u);
    EXPECT_EQ (links.at ({ e, c }), std::make_pair (5, 4));
    EXPECT_EQ (links.at ({ g, c }), std::make_pair (3, 2));
    EXPECT_EQ (links.at ({ g, e }), std::make_pair (6, 5));
    EXPECT_EQ (roll.selectedNoteIds, (std::set<int> { c, e, g })) << "exactly the chord's tones";
    EXPECT_EQ (changed, 1);

    auto& copies = r.p->getRenderCopies();
    ASSERT_TRUE (copies.refreshRenderSnapshot());
    EXPECT_NEAR (copies.getActualNoteFrequencySafe (e) / copies.getActualNoteFrequencySafe (c), 1.25f, 1e-5f);
    EXPECT_NEAR (copies.getActualNoteFrequencySafe (g) / copies.getActualNoteFrequencySafe (c), 1.5f, 1e-5f);

    EXPECT_EQ (undoCount (*r.p), steps + 1);
    r.p->getUndoSteps().undo();
    EXPECT_EQ (rolltest::hostStateText (*r.p), stateBefore);
}

TEST (PianoRollJustChords, AnExistingNoteStandsForThePivotToneAndGivesStartAndLength)
{
    RollRig r;
    const auto c = zibrotest::addStoredNote (*r.p, 60, 4.0f, 2.0f);
    const auto before = idsOf (r);
    r.roll->insertJIChord (chordOf ({ { 1, 1 }, { 5, 4 }, { 3, 2 } }), 60, 0.0f, 0, c.id, c.id, 0);
    const auto made = madeByKey (r, before);
    ASSERT_EQ (made.size(), 2u) << "no new C";
    ASSERT_TRUE (made.count (64) && made.count (67));
    for (const auto& [key, n] : made)
    {
        EXPECT_EQ (n.startBeat, 4.0f);
        EXPECT_EQ (n.lengthBeats, 2.0f);
    }
    const int e = made.at (64).id, g = made.at (67).id;
    const auto links = linksOf (r);
    EXPECT_EQ (links.at ({ e, c.id }), std::make_pair (5, 4));
    EXPECT_EQ (links.at ({ g, c.id }), std::make_pair (3, 2));
    EXPECT_EQ (links.at ({ g, e }), std::make_pair (6, 5));
    EXPECT_EQ (r.notes().copyStoredNote (c.id)->midiNote, 60) << "the existing note is not moved";
    EXPECT_EQ (r.roll->selectedNoteIds, (std::set<int> { c.id, e, g }));
}

TEST (PianoRollJustChords, UnderAnInversionTheExistingNoteTakesThePivotSlotOfTheInvertedChord)
{
    // The root comes from the chord before inversion (1/1 on the existing C), the
    // existing note stands for the lowest inverted tone (5/4): the rows follow the
    // root, the links the inverted ratios.
    RollRig r;
    const auto c = zibrotest::addStoredNote (*r.p, 60, 0.0f, 1.0f);
    const auto before = idsOf (r);
    r.roll->insertJIChord (chordOf ({ { 1, 1 }, { 5, 4 }, { 3, 2 } }), 60, 0.0f, 1, c.id, c.id, 0);
    const auto made = madeByKey (r, before);
    ASSERT_EQ (made.size(), 2u);
    ASSERT_TRUE (made.count (67) && made.count (72));
    const int g = made.at (67).id, high = made.at (72).id;
    const auto links = linksOf (r);
    EXPECT_EQ (links.at ({ g, c.id }), std::make_pair (6, 5));
    EXPECT_EQ (links.at ({ high, c.id }), std::make_pair (8, 5));
    EXPECT_EQ (links.at ({ high, g }), std::make_pair (4, 3));
}

TEST (PianoRollJustChords, PairTermsOutsideWhatALinkHoldsGiveNoLink)
{
    EXPECT_EQ (steps::justLinkTerms ({ 3, 2 }, { 5, 4 }), (std::optional<std::pair<int, int>> { { 6, 5 } }));
    EXPECT_EQ (steps::justLinkTerms ({ 32767, 1 }, { 1, 1 }), (std::optional<std::pair<int, int>> { { 32767, 1 } }));
    EXPECT_FALSE (steps::justLinkTerms ({ 32768, 1 }, { 1, 1 }).has_value());
    EXPECT_FALSE (steps::justLinkTerms ({ 1, 1 }, { 40000, 3 }).has_value());
    EXPECT_FALSE (steps::justLinkTerms ({ 0, 1 }, { 1, 1 }).has_value());

    RollRig r;
    const auto before = idsOf (r);
    r.roll->insertJIChord (chordOf ({ { 1, 1 }, { 40000, 39999 }, { 3, 2 } }), 60, 0.0f, 0, -1, -1, -1);
    EXPECT_EQ (madeByKey (r, before).size(), 2u) << "1/1 and 40000/39999 share a row";
    EXPECT_EQ (r.roll->selectedNoteIds.size(), 3u);
    EXPECT_EQ (r.notes().getLinks().size(), 1u) << "only 3/2 over 1/1 fits a link";
}

TEST (PianoRollJustChords, AUserChordIsMeasuredFromTheSelectedNotes)
{
    struct Case
    {
        const char* what;
        std::vector<int> keys;
        bool linked;
        std::vector<Voice> voices;
    };
    for (const auto& c : { Case { "linked C-E-G", { 60, 64, 67 }, true, { { 5, 1, -2 }, { 3, 1, -1 } } },
                           Case { "12-TET C-E-G", { 60, 64, 67 }, false, { { 63, 25, -1 }, { 3, 1, -1 } } },
                           Case { "C4 and a linked E5", { 60, 76 }, true, { { 5, 1, -1 } } } })
    {
        RollRig r;
        std::vector<int> ids;
        for (const int key : c.keys)
            ids.push_back (zibrotest::addStoredNote (*r.p, key, 0.0f, 1.0f).id);
        if (c.linked)
            for (size_t i = 1; i < ids.size(); ++i)
            {
                const int s = c.keys[i] == 67 ? 3 : 5, m = c.keys[i] == 67 ? 2 : 4;
                ASSERT_TRUE (r.notes().createLinkWithRatio (ids[i], ids[0], s, m, false, false));
            }
        r.roll->selectedNoteIds = std::set<int> (ids.begin(), ids.end());
        const auto state = rolltest::hostStateText (*r.p);
        const auto steps = undoCount (*r.p);
        ASSERT_TRUE (r.roll->buildCustomChordFromSelection ("  Triad  ")) << c.what;
        ASSERT_EQ (savedChords (r).size(), 1u);
        EXPECT_EQ (savedChords (r)[0].name, "Triad");
        EXPECT_TRUE (sameVoices (savedChords (r)[0].voices, c.voices)) << c.what;
        EXPECT_EQ (r.log.back(), "[CUSTOM CHORD] Saved 'Triad' rootNoteId=" + juce::String (ids[0])
                                     + " rootMidi=60 voiceCount=" + juce::String ((int) c.voices.size()));
        EXPECT_EQ (undoCount (*r.p), steps) << "no undo step";
        EXPECT_EQ (rolltest::hostStateText (*r.p), state) << "no note or link changes";
    }
}

TEST (PianoRollJustChords, TheRootIsTheMarkedNoteElseTheTopMasterElseTheLowest)
{
    const auto n = [] (int key, int id, bool root = false) {
        return steps::MeasuredNote { key, id, Sonvale::midiToFrequency (key, 0.0f), root };
    };
    const auto link = [] (int slave, int master) {
        Sonvale::HarmonicLink l;
        l.slaveNoteId = slave;
        l.masterNoteId = master;
        return l;
    };
    const std::vector<steps::MeasuredNote> notes { n (60, 1), n (64, 2), n (67, 3) };
    EXPECT_EQ (steps::customChordRootIndex (notes, {}), 0u);
    EXPECT_EQ (steps::customChordRootIndex (notes, { link (1, 2), link (3, 2) }), 1u);
    EXPECT_EQ (steps::customChordRootIndex (notes, { link (1, 2), link (2, 3) }), 2u) << "2 is itself a slave";
    EXPECT_EQ (steps::customChordRootIndex (notes, { link (1, 99) }), 0u) << "a master outside the selection";
    EXPECT_EQ (steps::customChordRootIndex ({ n (60, 1), n (64, 2, true) }, { link (2, 1) }), 1u);

    // Equal errors: the smaller product of terms.
    const auto v = steps::nearestSmallRatioVoice (1.25);
    EXPECT_EQ (std::make_tuple (v.numerator, v.denominator, v.octave), std::make_tuple (5, 1, -2));
    const auto none = steps::nearestSmallRatioVoice (0.0);
    EXPECT_EQ (std::make_tuple (none.numerator, none.denominator, none.octave), std::make_tuple (1, 1, 0));

    // A root chosen above the lowest note gives voices below it.
    RollRig r;
    const auto c = zibrotest::addStoredNote (*r.p, 60, 0.0f);
    const auto g = zibrotest::addStoredNote (*r.p, 67, 0.0f);
    ASSERT_TRUE (r.notes().createLinkWithRatio (c.id, g.id, 2, 3, false, false));
    r.roll->selectedNoteIds = { c.id, g.id };
    ASSERT_TRUE (r.roll->buildCustomChordFromSelection ("Under"));
    EXPECT_TRUE (sameVoices (savedChords (r)[0].voices, { { 1, 3, 1 } })) << "2/3 below the root, as 1/3 up an octave";
}

TEST (PianoRollJustChords, SavingUnderAKnownNameReplacesThatChordInPlace)
{
    RollRig r;
    const auto c = zibrotest::addStoredNote (*r.p, 60, 0.0f);
    const auto e = zibrotest::addStoredNote (*r.p, 64, 0.0f);
    const auto g = zibrotest::addStoredNote (*r.p, 67, 0.0f);
    r.roll->selectedNoteIds = { c.id, g.id };
    ASSERT_TRUE (r.roll->buildCustomChordFromSelection ("First"));
    r.roll->selectedNoteIds = { c.id, e.id };
    ASSERT_TRUE (r.roll->buildCustomChordFromSelection ("Second"));
    r.roll->selectedNoteIds = { c.id, e.id, g.id };
    ASSERT_TRUE (r.roll->buildCustomChordFromSelection ("First"));
    ASSERT_EQ (savedChords (r).size(), 2u);
    EXPECT_EQ (savedChords (r)[0].name, "First");
    EXPECT_EQ (savedChords (r)[0].voices.size(), 2u) << "the new voices, at the old place";
    EXPECT_EQ (savedChords (r)[1].name, "Second");

    // The file holds them too.
    UserPreferences reloaded;
    reloaded.load();
    EXPECT_EQ (reloaded.getCustomChords().size(), 2u);

    // A blank name measures but stores nothing.
    EXPECT_TRUE (r.roll->buildCustomChordFromSelection ("   "));
    EXPECT_EQ (savedChords (r).size(), 2u);
}

TEST (PianoRollJustChords, FewerThanTwoMeasurableFreeNotesBuildNoChord)
{
    RollRig r;
    EXPECT_FALSE (r.roll->buildCustomChordFromSelection ("Empty"));
    const auto c = zibrotest::addStoredNote (*r.p, 60, 0.0f);
    r.roll->selectedNoteIds = { c.id };
    EXPECT_FALSE (r.roll->buildCustomChordFromSelection ("One"));
    r.roll->selectedNoteIds = { c.id, 4242 };
    EXPECT_FALSE (r.roll->buildCustomChordFromSelection ("Unknown")) << "an id that names no stored note";
    EXPECT_TRUE (savedChords (r).empty());
    EXPECT_TRUE (r.log.empty());
}

TEST (PianoRollJustChords, TheNameDialogSavesUnderTheTypedName)
{
    if (std::getenv ("DISPLAY") == nullptr || juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        GTEST_SKIP() << "needs an X display (xvfb-run)";
    prepareXServerForWindows();
    RollRig r;
    const auto c = zibrotest::addStoredNote (*r.p, 60, 0.0f);
    const auto g = zibrotest::addStoredNote (*r.p, 67, 0.0f);
    r.roll->selectedNoteIds = { c.id, g.id };
    for (const auto& [result, typed] : { std::pair { 0, "Kept Out" }, std::pair { 1, "  Fifth  " } })
    {
        r.roll->promptAndAddCustomChordFromSelection();
        auto* dialog = r.roll->customChordNameDialog.getComponent();
        ASSERT_NE (dialog, nullptr);
        EXPECT_EQ (dialog->getName(), "Add Chord");
        ASSERT_NE (dialog->getTextEditor ("name"), nullptr);
        EXPECT_EQ (dialog->getTextEditorContents ("name"), "My Chord");
        dialog->getTextEditor ("name")->setText (typed);
        dialog->exitModalState (result);
        zibrotest::pumpPending();
        EXPECT_EQ (r.roll->customChordNameDialog.getComponent(), nullptr) << "destroyed after either result";
    }
    ASSERT_EQ (savedChords (r).size(), 1u);
    EXPECT_EQ (savedChords (r)[0].name, "Fifth");
    EXPECT_EQ (r.log.back(), "[CUSTOM CHORD] Added 'Fifth' from selected notes");
}
