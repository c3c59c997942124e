// The per-chord overlay from the roll on a real processor: the descriptor of
// each kind, the refusals that leave everything untouched, the host's
// coordinates and note rectangles, and the controller's panels, bar, close
// and restore of an unapplied preview.

#include "RollGestureRig.h"

#include "pianoroll/PerChordTransform.h"

namespace
{
using rolltest::RollRig;

std::set<int> chordAt (RollRig& r, float start, int root = 60)
{
    return { zibrotest::addStoredNote (*r.p, root, start).id, zibrotest::addStoredNote (*r.p, root + 4, start).id };
}
} // namespace

TEST (PianoRollPerChord, VoicingAndVoicingSpreadOpenTheSameOverlay)
{
    for (const char* kind : { "voicing", "voicing_spread" })
    {
        SCOPED_TRACE (kind);
        RollRig r;
        r.roll->selectedNoteIds = chordAt (r, 0.0f);
        ASSERT_TRUE (r.roll->openPerChordTransform (kind, {}));
        const auto& d = r.roll->getPerChordController()->getDescriptor();
        EXPECT_EQ (d.title, "Voicing Spread");
        EXPECT_EQ (d.grouping, 0);
        EXPECT_EQ (d.minGroupSize, 2);
        EXPECT_FLOAT_EQ (d.startTolerance, 0.125f);
        ASSERT_EQ (d.params.size(), 4u);
        const char* labels[] = { "Spread", "Oct Range", "Oct Shift", "Allow Extra" };
        const double mins[] = { 1, 1, -4, 0 }, maxs[] = { 24, 8, 4, 1 };
        for (size_t i = 0; i < 4; ++i)
        {
            EXPECT_EQ (d.params[i].label, labels[i]);
            EXPECT_EQ (d.params[i].min, mins[i]);
            EXPECT_EQ (d.params[i].max, maxs[i]);
            EXPECT_EQ (d.params[i].type, i == 3 ? 2 : 0);
        }
        EXPECT_EQ (d.params[0].suffix, " st");
        EXPECT_EQ (r.roll->getPerChordController()->groupValues (0), (std::vector<double> { 4, 2, 0, 1 }));
        EXPECT_EQ (r.roll->getNumChildComponents(), 2) << "one panel and the bar";
    }
}

TEST (PianoRollPerChord, RefusalsLeaveSelectionAndProjectionsUntouched)
{
    RollRig r;
    auto& roll = *r.roll;
    roll.selectedNoteIds = chordAt (r, 0.0f);
    const auto selection = roll.selectedNoteIds;
    const int preparations = roll.clipRepeatPreparations;
    EXPECT_FALSE (roll.openPerChordTransform ("chords", {}));
    EXPECT_EQ (roll.clipRepeatPreparations, preparations) << "refused before any preparation";
    EXPECT_EQ (roll.selectedNoteIds, selection);
    EXPECT_EQ (roll.perChordTransform, nullptr);

    roll.selectedNoteIds.clear();
    EXPECT_FALSE (roll.openPerChordTransform ("strum", {}));

    // Notes a beat apart make no chord of two.
    roll.selectedNoteIds = { zibrotest::addStoredNote (*r.p, 60, 4.0f).id, zibrotest::addStoredNote (*r.p, 64, 5.0f).id,
                             zibrotest::addStoredNote (*r.p, 67, 6.0f).id };
    const auto steps = rolltest::undoCount (*r.p);
    for (const char* kind : { "voicing", "strum" })
    {
        EXPECT_FALSE (roll.openPerChordTransform (kind, {})) << kind;
        EXPECT_EQ (roll.perChordTransform, nullptr);
        EXPECT_EQ (roll.getNumChildComponents(), 0);
    }
    EXPECT_EQ (rolltest::undoCount (*r.p), steps);
}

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
    const auto rects = roll.perChordNoteRects();
    ASSERT_EQ (rects.size(), 2u);
    EXPECT_EQ (rects[0], juce::Rectangle<int> (100, 804, 40, 12));
    EXPECT_EQ (rects[1], juce::Rectangle<int> (100, 780 - 6, 20, 12)) << "half a row above its plain row";

    // A note on a filtered-out track gives no rectangle.
    roll.trackFilterActive = true;
    EXPECT_TRUE (roll.perChordNoteRects().empty());
    roll.trackFilterActive = false;

    // The panel of the chord at 2.5 starts at beatToX (2.5), above the chord.
    roll.selectedNoteIds = { plain, sharp };
    ASSERT_TRUE (roll.openPerChordTransform ("strum", { 1, 0.5 }));
    auto* panel = roll.getPerChordController()->getPanel (0);
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->getX(), 100);
    EXPECT_LT (panel->getBottom(), 780);
    EXPECT_EQ (panel->getParentComponent(), &roll);
    EXPECT_EQ (roll.getPerChordController()->groupValues (0), (std::vector<double> { 1, 0.5, 0, 0 })) << "seeded";
    roll.pixelsPerBeat = 80.0f;
    roll.relayoutPerChordTransform();
    EXPECT_EQ (panel->getX(), 200);
}

TEST (PianoRollPerChord, ClosingCommitsOrCancelsAndADestroyedOverlayRestoresItsPreview)
{
    RollRig r;
    auto& roll = *r.roll;
    roll.selectedNoteIds = chordAt (r, 1.0f);
    const auto selection = roll.selectedNoteIds;

    // Cancel: the slot empties, the panels leave, the selection stays.
    ASSERT_TRUE (roll.openPerChordTransform ("arpeggio", {}));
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
        shownSelection = { -9 };
    }
    EXPECT_EQ (pitches(), (std::vector<int> { 60, 64 })) << "the unapplied preview is undone";
    EXPECT_EQ (shownSelection, selection);
    EXPECT_TRUE (overlays.empty());
    EXPECT_EQ (closed, 0);

    // Commit keeps the transform as one undo step and closes.
    juce::Component parent;
    host.addOverlay = [&] (juce::Component& c) { parent.addAndMakeVisible (c); };
    host.removeOverlay = [&] (juce::Component& c) { parent.removeChildComponent (&c); };
    PerChord::PerChordTransformController controller (*r.p, host, descriptor);
    ASSERT_TRUE (controller.begin());
    const auto steps = rolltest::undoCount (*r.p);
    controller.commit();
    EXPECT_EQ (rolltest::undoCount (*r.p), steps + 1);
    EXPECT_EQ (pitches(), (std::vector<int> { 72, 76 }));
    EXPECT_EQ (shownSelection.count (-5), 1u);
    EXPECT_EQ (parent.getNumChildComponents(), 0);
    EXPECT_EQ (closed, 1);
}
