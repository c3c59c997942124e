// The per-chord overlay placed in roll coordinates with its note rectangles, and closing it.

#include "PerChordTestRig.h"

using namespace perchordtest;

// The pixel values follow from the two scales set first: beat 2.5 at 40 pixels per beat is x 100,
// and note 60 with rows of 12 is (127 - 60) * 12 = 804.
TEST (PianoRollPerChord, TheHostPlacesInRollCoordinatesAndRaisesASharpNoteByItsCents)
{
    RollRig r;
    auto& roll = *r.roll;
    roll.pixelsPerBeat = 40.0f;
    roll.noteHeight = 12.0f;
    EXPECT_EQ (roll.beatToX (2.5f), 100);
    EXPECT_EQ (roll.midiNoteToY (60), 804);

    const int plain = zibrotest::addStoredNote (*r.p, 60, 2.5f, 1.0f).id;
    const int sharp = zibrotest::addStoredNote (*r.p, 62, 2.5f, 0.5f, 0, 50.0f).id;
    // Taken before the test selects anything, so the rectangles cover the stored notes and not
    // just selected ones. They come in the order the notes were added.
    const auto rects = roll.perChordNoteRects();
    ASSERT_EQ (rects.size(), 2u);
    EXPECT_EQ (rects[0], juce::Rectangle<int> (100, 804, 40, 12));
    // Note 62 has its row at (127 - 62) * 12 = 780. Its 50 cents are half a semitone, so it rises
    // 6 of the row's 12 pixels to 774, and half a beat gives a width of 20.
    EXPECT_EQ (rects[1], juce::Rectangle<int> (100, 780 - 6, 20, 12)) << "half a row above its plain row";

    // A note on a filtered-out track gives no rectangle.
    roll.trackFilterActive = true;
    EXPECT_TRUE (roll.perChordNoteRects().empty());
    roll.trackFilterActive = false;

    // The panel of the chord at 2.5 starts at beatToX (2.5), above the chord.
    roll.selectedNoteIds = { plain, sharp };
    ASSERT_TRUE (roll.openPerChordTransform ("strum", { 1, 0.5, 0, 0 }));
    auto* panel = roll.getPerChordController()->getPanel (0);
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->getX(), 100);
    // The raised note begins at 774, so the panel has to end at 772 or higher up, which leaves a
    // gap of at least 2 pixels.
    EXPECT_LE (panel->getBottom(), 780 - 6 - 2) << "clear of the raised note";
    EXPECT_EQ (panel->getParentComponent(), &roll);
    EXPECT_EQ (roll.getPerChordController()->groupValues (0), (std::vector<double> { 1, 0.5, 0, 0 })) << "seeded";
    roll.pixelsPerBeat = 80.0f;
    // After a zoom the panel is placed again through this call: 2.5 beats at 80 pixels each give x
    // 200.
    roll.relayoutPerChordTransform();
    EXPECT_EQ (panel->getX(), 200);
}

// The roll's own overlay is cancelled first. After that a controller is driven directly through a
// hand-made host, so that its callbacks can be counted and its destruction watched.
TEST (PianoRollPerChord, ClosingCommitsOrCancelsAndADestroyedOverlayRestoresItsPreview)
{
    RollRig r;
    auto& roll = *r.roll;
    roll.selectedNoteIds = chordAt (r, 1.0f);
    const auto selection = roll.selectedNoteIds;

    // Cancel: the slot empties, the panels leave, the selection stays.
    ASSERT_TRUE (roll.openPerChordTransform ("arpeggio", {}));
    // Read after the overlay has opened, so the single extra check expected below belongs to the
    // cancel.
    const int commits = roll.projectionCommitChecks;
    roll.getPerChordController()->cancel();
    EXPECT_EQ (roll.perChordTransform, nullptr);
    EXPECT_EQ (roll.getNumChildComponents(), 0);
    EXPECT_EQ (roll.projectionCommitChecks, commits + 1);
    EXPECT_EQ (roll.selectedNoteIds, selection);
    zibrotest::pumpPending();

    // A controller of our own whose preview moves every note of a group up an octave.
    auto descriptor = PerChord::makeVoicingDescriptor();
    descriptor.apply = [] (ProcessorFacets& p, const std::vector<int>& ids, const std::vector<double>&, std::set<int>& sel)
    {
        auto& notes = p.getNotesAndLinks();
        {
            const auto held = notes.lockNotes();
            for (const int id : ids)
                notes.findNoteForEdit (id)->midiNote += 12;
        }
        notes.markNoteLinkDataChanged (true);
        // An id that stands for no note of this test. Finding it in the host's selection later
        // shows that what apply put into the set was passed on.
        sel.insert (-5);
    };
    std::set<int> shownSelection = selection;
    std::vector<juce::Component*> overlays;
    int closed = 0, afterApply = 0;
    PerChord::Host host;
    host.beatToX = [] (float b) { return (int) (b * 10); };
    host.noteToY = [] (int m) { return (127 - m) * 5; };
    host.noteRects = [] { return std::vector<juce::Rectangle<int>> {}; };
    host.addOverlay = [&] (juce::Component& c) { overlays.push_back (&c); };
    host.removeOverlay = [&] (juce::Component& c) { overlays.erase (std::find (overlays.begin(), overlays.end(), &c)); };
    // Returns a reference, so the controller reads and changes the test's own set. A copy would
    // hide both the restore and the commit.
    host.selectedNoteIds = [&]() -> std::set<int>& { return shownSelection; };
    host.markDirty = [] {};
    host.repaint = [] {};
    host.afterApply = [&] { ++afterApply; };
    host.onClosed = [&] { ++closed; };
    const auto pitches = [&] {
        std::vector<int> v;
        for (const auto& n : r.notes().getNotes())
            v.push_back (n.midiNote);
        return v;
    };
    {
        // Declared before the controller so that it outlives it: the controller's destructor still
        // calls removeOverlay, which uses this parent.
        juce::Component parent;
        host.addOverlay = [&] (juce::Component& c) { overlays.push_back (&c); parent.addAndMakeVisible (c); };
        host.removeOverlay = [&] (juce::Component& c) {
            overlays.erase (std::find (overlays.begin(), overlays.end(), &c));
            parent.removeChildComponent (&c);
        };
        PerChord::PerChordTransformController controller (*r.p, host, descriptor);
        ASSERT_TRUE (controller.begin());
        EXPECT_EQ (overlays.size(), 2u);
        EXPECT_EQ (pitches(), (std::vector<int> { 72, 76 }));
        EXPECT_EQ (afterApply, 1);
        // Overwrites the whole selection while the preview is up. The destructor then has to put
        // back the set saved at the start; merely taking out what apply added would leave -9
        // behind.
        shownSelection = { -9 };
    }
    EXPECT_EQ (pitches(), (std::vector<int> { 60, 64 })) << "the unapplied preview is undone";
    EXPECT_EQ (shownSelection, selection);
    EXPECT_TRUE (overlays.empty());
    // Destruction without a commit restores the notes and removes the overlays but does not report
    // a close.
    EXPECT_EQ (closed, 0);

    // Commit keeps the transform as one undo step and closes.
    juce::Component parent;
    // The earlier callbacks refer to a parent that no longer exists, so both have to be replaced
    // before another controller uses this host.
    host.addOverlay = [&] (juce::Component& c) { parent.addAndMakeVisible (c); };
    host.removeOverlay = [&] (juce::Component& c) { parent.removeChildComponent (&c); };
    PerChord::PerChordTransformController controller (*r.p, host, descriptor);
    ASSERT_TRUE (controller.begin());
    const auto steps = rolltest::undoCount (*r.p);
    controller.commit();
    EXPECT_EQ (rolltest::undoCount (*r.p), steps + 1);
    // The preview had already raised 60 and 64 by an octave. Commit must not add the transform on
    // top of that, which would give 84 and 88.
    EXPECT_EQ (pitches(), (std::vector<int> { 72, 76 }));
    EXPECT_EQ (shownSelection.count (-5), 1u);
    EXPECT_EQ (parent.getNumChildComponents(), 0);
    EXPECT_EQ (closed, 1);
}

// Return in the roll commits the overlay (one undo step), Escape cancels it
// (the notes and selection as they were); seeds of another length start
// every panel at the defaults.
TEST (PianoRollPerChord, ReturnCommitsEscapeCancelsAndWrongSeedsGiveDefaults)
{
    RollRig r;
    auto& roll = *r.roll;
    const auto chord = chordAt (r, 1.0f);
    const auto pitches = [&] {
        std::vector<int> v;
        for (const auto& n : r.notes().getNotes())
            v.push_back (n.midiNote);
        return v;
    };
    roll.selectedNoteIds = chord;
    ASSERT_TRUE (roll.openPerChordTransform ("voicing", { 12, 2 }));
    // Two seeds for four parameters are dropped as a whole: the first value is the default 4, not
    // the seeded 12.
    EXPECT_EQ (roll.getPerChordController()->groupValues (0), (std::vector<double> { 4, 2, 0, 1 }));
    roll.getPerChordController()->setParam (0, 0, 12);
    roll.getPerChordController()->setParam (0, 3, 0);
    // Each setParam updates the preview at once, so the notes have already changed before any
    // commit: 64 has moved up an octave to 76.
    EXPECT_EQ (pitches(), (std::vector<int> { 60, 76 }));
    EXPECT_TRUE (roll.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (roll.perChordTransform, nullptr);
    EXPECT_EQ (pitches(), (std::vector<int> { 60, 64 }));
    EXPECT_EQ (roll.selectedNoteIds, chord);
    zibrotest::pumpPending();

    // Counted before the overlay opens, so opening, previewing and committing together may add
    // only one undo step.
    const auto steps = rolltest::undoCount (*r.p);
    // The same four values that the setParam calls produced above, now passed as seeds of the
    // right length. The result has to be the same 60 and 76.
    ASSERT_TRUE (roll.openPerChordTransform ("voicing", { 12, 2, 0, 0 }));
    EXPECT_TRUE (roll.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_EQ (roll.perChordTransform, nullptr);
    EXPECT_EQ (rolltest::undoCount (*r.p), steps + 1);
    EXPECT_EQ (pitches(), (std::vector<int> { 60, 76 }));
    zibrotest::pumpPending();
}
