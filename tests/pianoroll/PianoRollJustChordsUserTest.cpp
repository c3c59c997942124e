// Pair terms no link holds, and user chords measured from the selected notes with their root.

#include "JustChordsTestRig.h"

using namespace justchordstest;

// Two kinds of check share these tests. Pure functions in `steps` are called with plain numbers,
// so a wrong reduction or root choice shows without a roll, and the same rules are then driven
// through a rig's roll, where notes, links, selection and saved chords are read back. Inserting a
// chord turns ratios into notes and links; building a user chord goes the other way, from selected
// notes and their links to voices measured from one root.
TEST (PianoRollJustChords, PairTermsOutsideWhatALinkHoldsGiveNoLink)
{
    // The first ratio is divided by the second and reduced: 3/2 over 5/4 is 12/10, which becomes
    // 6/5.
    EXPECT_EQ (steps::justLinkTerms ({ 3, 2 }, { 5, 4 }), (std::optional<std::pair<int, int>> { { 6, 5 } }));
    // 32767 is the largest term accepted; one more gives no link terms. The limit holds for the
    // divided result, so 1/1 over 40000/3 fails on its denominator, 3/40000. A zero term fails
    // too.
    EXPECT_EQ (steps::justLinkTerms ({ 32767, 1 }, { 1, 1 }), (std::optional<std::pair<int, int>> { { 32767, 1 } }));
    EXPECT_FALSE (steps::justLinkTerms ({ 32768, 1 }, { 1, 1 }).has_value());
    EXPECT_FALSE (steps::justLinkTerms ({ 1, 1 }, { 40000, 3 }).has_value());
    EXPECT_FALSE (steps::justLinkTerms ({ 0, 1 }, { 1, 1 }).has_value());

    RollRig r;
    const auto before = idsOf (r);
    // 40000/39999 is about 0.04 cent above 1/1, so both voices land on key 60. Three notes are
    // made and selected, but grouping them by key gives two entries.
    r.roll->insertJIChord (chordOf ({ { 1, 1 }, { 40000, 39999 }, { 3, 2 } }), 60, 0.0f, 0, -1, -1, -1);
    EXPECT_EQ (madeByKey (r, before).size(), 2u) << "1/1 and 40000/39999 share a row";
    EXPECT_EQ (r.roll->selectedNoteIds.size(), 3u);
    EXPECT_EQ (r.notes().getLinks().size(), 1u) << "only 3/2 over 1/1 fits a link";
}

TEST (PianoRollJustChords, AUserChordIsMeasuredFromTheSelectedNotes)
{
    // Expected voices are numerator, denominator and octave shift, with the root left out: { 5, 1,
    // -2 } is 5/4 and { 3, 1, -1 } is 3/2.
    struct Case
    {
        const char* what;
        std::vector<int> keys;
        bool linked;
        std::vector<Voice> voices;
    };
    // Without links the tempered pitches are measured: the third, 1.25992, comes out as 63/25 down
    // an octave, 1.26, and the fifth, 1.4983, still as 3/2. The linked E5 must give 5/2, since its
    // voice keeps the octave it sounds in.
    for (const auto& c : { Case { "linked C-E-G", { 60, 64, 67 }, true, { { 5, 1, -2 }, { 3, 1, -1 } } },
                           Case { "12-TET C-E-G", { 60, 64, 67 }, false, { { 63, 25, -1 }, { 3, 1, -1 } } },
                           Case { "C4 and a linked E5", { 60, 76 }, true, { { 5, 1, -1 } } } })
    {
        // A new rig for each case, so the saved list holds this chord alone.
        RollRig r;
        std::vector<int> ids;
        for (const int key : c.keys)
            ids.push_back (zibrotest::addStoredNote (*r.p, key, 0.0f, 1.0f).id);
        if (c.linked)
            for (size_t i = 1; i < ids.size(); ++i)
            {
                // Key 67 is linked as 3/2 and the E keys as 5/4, each to the first note, which is
                // thereby the one master and the root.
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
        // The log's voice count leaves the root out: C-E-G is logged with 2.
        EXPECT_EQ (r.log.back(), "[CUSTOM CHORD] Saved 'Triad' rootNoteId=" + juce::String (ids[0])
                                     + " rootMidi=60 voiceCount=" + juce::String ((int) c.voices.size()));
        EXPECT_EQ (undoCount (*r.p), steps) << "no undo step";
        EXPECT_EQ (rolltest::hostStateText (*r.p), state) << "no note or link changes";
    }
}

// The function returns an index into the list of notes, not a note id, so note 2 is index 1.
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
    // Note 2 is master of both others and slave of none, so it wins over the lower note 1.
    EXPECT_EQ (steps::customChordRootIndex (notes, { link (1, 2), link (3, 2) }), 1u);
    EXPECT_EQ (steps::customChordRootIndex (notes, { link (1, 2), link (2, 3) }), 2u) << "2 is itself a slave";
    EXPECT_EQ (steps::customChordRootIndex (notes, { link (1, 99) }), 0u) << "a master outside the selection";
    // The mark on note 2 outranks note 1, although note 1 is both the master and the lowest.
    EXPECT_EQ (steps::customChordRootIndex ({ n (60, 1), n (64, 2, true) }, { link (2, 1) }), 1u);

    // Equal errors: the smaller product of terms.
    const auto v = steps::nearestSmallRatioVoice (1.25);
    // 5/1 down two octaves, 5/2 down one and 5/4 all equal 1.25 exactly; their products are 5, 10
    // and 20, so 5/1 is taken.
    EXPECT_EQ (std::make_tuple (v.numerator, v.denominator, v.octave), std::make_tuple (5, 1, -2));
    // A ratio of zero has no logarithm to measure; the result falls back to the unison.
    const auto none = steps::nearestSmallRatioVoice (0.0);
    EXPECT_EQ (std::make_tuple (none.numerator, none.denominator, none.octave), std::make_tuple (1, 1, 0));

    // A root chosen above the lowest note gives voices below it.
    RollRig r;
    const auto c = zibrotest::addStoredNote (*r.p, 60, 0.0f);
    const auto g = zibrotest::addStoredNote (*r.p, 67, 0.0f);
    // The lower note is the slave here, at 2/3 of the upper one, so the master G becomes the root.
    ASSERT_TRUE (r.notes().createLinkWithRatio (c.id, g.id, 2, 3, false, false));
    r.roll->selectedNoteIds = { c.id, g.id };
    ASSERT_TRUE (r.roll->buildCustomChordFromSelection ("Under"));
    EXPECT_TRUE (sameVoices (savedChords (r)[0].voices, { { 1, 3, 1 } })) << "2/3 below the root, as 1/3 up an octave";
}
