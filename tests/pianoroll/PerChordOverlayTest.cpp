// The per-chord overlay on a real processor with a recording host: its
// chord panels' controls and sizes, the action bar, the panels' placement
// (the column scan against a scan of every obstacle), and the controller's
// groups, re-application from the base state, commit and cancel.

#include "PerChordTestRig.h"

#include "processor/UndoSteps.h"

#include <random>

using namespace perchordtest;

namespace
{
// param is the parameter's index in the descriptor, and Control must be the widget type the panel
// made for it: the cast gives null for any other.
template <typename Control>
Control& control (PerChord::ChordMiniPanel& panel, int param)
{
    auto* c = dynamic_cast<Control*> (panel.getControl (param));
    EXPECT_NE (c, nullptr) << param;
    return *c;
}

TEST (PerChordPanels, ControlsShowAndStoreTheirValues)
{
    const auto arpeggio = PerChord::makeArpeggioDescriptor();
    int changes = 0;
    PerChord::ChordMiniPanel panel (arpeggio, { 2.6, 3, 0, 80 }, 1, [&] { ++changes; });
    auto& pattern = control<juce::ComboBox> (panel, 0);
    // Combo box ids start at 1 because 0 means nothing selected, so value 3 shows as id 4, and id
    // 1 below stores 0.0.
    EXPECT_EQ (pattern.getSelectedId(), 4) << "round 2.6 = item 3, the fourth";
    // The synchronous notification runs the panel's callback before the call returns, so the
    // stored value and the count can be checked on the next lines.
    pattern.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (panel.getValues()[0], 0.0);
    EXPECT_EQ (changes, 1);
    EXPECT_EQ (panel.getValueLabel (0), nullptr);

    // Set from outside: shown, nobody told.
    panel.setValueSilently (3, 55);
    EXPECT_EQ (control<juce::Slider> (panel, 3).getValue(), 55.0);
    EXPECT_EQ (panel.getValueLabel (3)->getText(), "55%");
    // Without a notification the panel doesn't hear of the move: the count stays at 1 until the
    // slider is set to 70.
    control<juce::Slider> (panel, 3).setValue (60, juce::dontSendNotification);
    EXPECT_EQ (changes, 1);
    control<juce::Slider> (panel, 3).setValue (70, juce::sendNotificationSync);
    EXPECT_EQ (panel.getValues()[3], 70.0);
    EXPECT_EQ (panel.getValueLabel (3)->getText(), "70%");
    EXPECT_EQ (changes, 2);

    const auto strum = PerChord::makeStrumDescriptor();
    // The toggle is on only above one half: 0.5 shows off, 0.51 shows on. A click then stores a
    // plain 0.0 or 1.0 in place of the seed.
    for (const auto& [seed, on] : { std::pair { 0.5, false }, std::pair { 0.51, true } })
    {
        PerChord::ChordMiniPanel p (strum, { 0, 0.1, 0, seed }, 0, [&] { ++changes; });
        EXPECT_EQ (control<juce::ToggleButton> (p, 3).getToggleState(), on) << seed;
        EXPECT_EQ (p.getNameLabel (3), nullptr);
        EXPECT_TRUE (p.getValueLabel (1)->getText().startsWith ("0.1"));
        EXPECT_TRUE (p.getValueLabel (1)->getText().endsWith (" beats"));
        control<juce::ToggleButton> (p, 3).setToggleState (! on, juce::sendNotificationSync);
        EXPECT_EQ (p.getValues()[3], on ? 0.0 : 1.0);
    }
}

TEST (PerChordPanels, HeightsAreWhatTheLayoutFills)
{
    const auto arpeggio = PerChord::makeArpeggioDescriptor(), strum = PerChord::makeStrumDescriptor();
    // A labelled parameter takes 37 px (16 label, 18 control, 3 gap) and a toggle, having no
    // label, 21. With 22 px on top and 4 below, four labelled ones need 22 + 4 * 37 + 4 = 174, and
    // three with a toggle 22 + 3 * 37 + 21 + 4 = 158.
    EXPECT_EQ (PerChord::ChordMiniPanel::heightFor (arpeggio), 174);
    EXPECT_EQ (PerChord::ChordMiniPanel::heightFor (strum), 158);
    EXPECT_EQ (PerChord::ChordMiniPanel::heightFor (PerChord::makeVoicingDescriptor()), 158);

    PerChord::ChordMiniPanel panel (strum, { 0, 0.1, 0, 0 }, 0, {});
    panel.setSize (128, 158);
    // Direction: label then box; Spread: label with its readout; ...; the toggle last, 4 px free below.
    EXPECT_EQ (panel.getNameLabel (0)->getBounds(), juce::Rectangle<int> (6, 22, 116, 16));
    EXPECT_EQ (panel.getControl (0)->getBounds(), juce::Rectangle<int> (6, 38, 116, 18));
    // The second row starts at 22 + 37 = 59. Name and readout share the 116 px between the 6 px
    // margins, 68 + 48.
    EXPECT_EQ (panel.getNameLabel (1)->getBounds(), juce::Rectangle<int> (6, 59, 68, 16));
    EXPECT_EQ (panel.getValueLabel (1)->getBounds(), juce::Rectangle<int> (74, 59, 48, 16));
    // Three labelled rows come first, so the toggle sits at 22 + 3 * 37 = 133.
    EXPECT_EQ (panel.getControl (3)->getBounds(), juce::Rectangle<int> (6, 133, 116, 18));
    EXPECT_EQ (panel.getControl (3)->getBottom() + 3 + 4, 158);

    // Too small: every height clamps at 0, nothing negative.
    panel.setSize (40, 30);
    EXPECT_EQ (panel.getControl (3)->getHeight(), 0);
    EXPECT_GE (panel.getControl (0)->getHeight(), 0);

    PerChord::ChordActionBar bar;
    bar.setSize (140, 30);
    // Two 64 px buttons with 4 px before, between and after them fill the 140 px: 4 + 64 + 4 + 64
    // + 4.
    EXPECT_EQ (bar.applyAllButton.getBounds(), juce::Rectangle<int> (4, 4, 64, 22));
    EXPECT_EQ (bar.cancelButton.getBounds(), juce::Rectangle<int> (72, 4, 64, 22));
    EXPECT_EQ (bar.applyAllButton.getButtonText(), "Apply All");
}

using Rects = std::vector<juce::Rectangle<int>>;

TEST (PerChordPlacement, AboveTheChordBelowWhenThatCoversLess)
{
    // One chord's panel to place. The request reads x, top of the highest row, top of the lowest
    // row, panel height; y is the top expected for the panel.
    struct Case
    {
        const char* what;
        Rects obstacles;
        PerChord::PanelRequest request;
        int y;
    };
    // The search starts at highest top - height - 6 above and lowest top + 6 below. In the third
    // case above starts at 600 - 158 - 6 = 436, hits the note at 590 and moves to 590 - 158 - 4 =
    // 428, a move of 8. Below starts at 630, hits the note at 640 and moves to 652 + 4 = 656, a
    // move of 26, so 428 wins.
    const Case cases[] = {
        { "free: above, 6 px over the highest row", {}, { 10, 300, 324, 158 }, 136 },
        { "a note over the chord: below, where it is free", { { 50, 430, 40, 12 } }, { 10, 600, 624, 158 }, 630 },
        { "notes both sides: the smaller move wins", { { 50, 590, 40, 12 }, { 50, 640, 40, 12 } }, { 10, 600, 624, 158 }, 428 },
        { "notes both sides, the nearer below", { { 50, 430, 40, 12 }, { 50, 640, 40, 12 } }, { 10, 600, 624, 158 }, 656 },
        { "at the top the clamp's distance loses to the free place below", {}, { 10, 20, 44, 158 }, 50 },
        { "clamped at 0 over notes: below, past them", { { 10, 20, 40, 12 }, { 10, 44, 40, 12 }, { 0, 60, 200, 400 } },
          { 10, 20, 44, 158 }, 464 },
        { "clamped at 0 clear of notes, nearer than below", { { 0, 160, 200, 400 } }, { 10, 20, 44, 158 }, 0 },
        { "a negative x is the roll's left edge", {}, { -40, 300, 324, 158 }, 136 },
        { "an obstacle of no width, grown, never collides", { { 50, 140, -4, 12 } }, { 10, 300, 324, 158 }, 136 },
    };
    for (const auto& c : cases)
    {
        const auto placed = PerChord::placePanels (c.obstacles, { c.request });
        ASSERT_EQ (placed.size(), 1u);
        EXPECT_EQ (placed[0], juce::Rectangle<int> (std::max (0, c.request.x), c.y, 128, c.request.height)) << c.what;
    }
    // A later panel avoids an earlier one.
    const auto two = PerChord::placePanels ({}, { { 10, 300, 324, 158 }, { 60, 300, 324, 158 } });
    // The first panel takes y 136. The second would have to go above it, where the clamp at 0
    // makes them overlap, so it lands below the chord at 324 + 6 = 330.
    EXPECT_FALSE (two[0].expanded (2).intersects (two[1]));
}

// Every obstacle looked at, in order, as the placement is defined.
Rects placeByFullScan (Rects obstacles, const std::vector<PerChord::PanelRequest>& requests)
{
    Rects placed;
    for (const auto& r : requests)
    {
        const int x = std::max (0, r.x), h = r.height;
        const auto search = [&] (int y, bool up) {
            // y can change in the middle of a pass, so an obstacle already looked at may be hit
            // again. The scan repeats until a whole pass is free, with 256 passes as the limit.
            for (int pass = 0; pass < 256; ++pass)
            {
                bool hit = false;
                for (const auto& o : obstacles)
                    if (juce::Rectangle<int> (x, y, 128, h).intersects (o.expanded (2)))
                    {
                        y = up ? o.getY() - h - 4 : o.getBottom() + 4;
                        hit = true;
                    }
                if (! hit)
                    break;
            }
            // The clamp comes after the search and isn't searched again, so a panel pushed to 0
            // may cover notes. The cost below accounts for that.
            return std::max (0, y);
        };
        const auto cost = [&] (int y, int start) {
            long long area = 0;
            for (const auto& o : obstacles)
            {
                const auto i = juce::Rectangle<int> (x, y, 128, h).getIntersection (o);
                area += i.isEmpty() ? 0 : (long long) i.getWidth() * i.getHeight();
            }
            // One covered square pixel weighs as much as a move of 100000 px, so distance decides
            // only between places that cover the same area.
            return area * 100000 + std::abs (y - start);
        };
        const int aboveStart = r.highestTop - h - 6, belowStart = r.lowestTop + 6;
        const int above = search (aboveStart, true), below = search (belowStart, false);
        // The comparison is strict, so on equal cost the panel stays above.
        placed.emplace_back (x, cost (below, belowStart) < cost (above, aboveStart) ? below : above, 128, h);
        obstacles.push_back (placed.back());
    }
    return placed;
}

TEST (PerChordPlacement, TheColumnScanPlacesAsTheFullScan)
{
    // A fixed seed repeats the same layouts from run to run, and the layout number in the failure
    // message tells which one differed.
    std::mt19937 random (7);
    const auto pick = [&] (int lo, int hi) { return std::uniform_int_distribution<int> (lo, hi) (random); };
    for (int layout = 0; layout < 300; ++layout)
    {
        Rects obstacles;
        const int count = pick (0, 120);
        // The ranges reach past the left and top edges and include zero and negative sizes, so
        // empty obstacles are compared as well.
        for (int i = 0; i < count; ++i)
            obstacles.emplace_back (pick (-50, 1500), pick (-20, 900), pick (-3, 160), pick (-3, 14));
        std::vector<PerChord::PanelRequest> requests;
        const int chords = pick (1, 12);
        for (int i = 0; i < chords; ++i)
        {
            const int top = pick (0, 900);
            // The lowest row's top is drawn from the highest one's downwards, so it is never above
            // it.
            requests.push_back ({ pick (-30, 1500), top, top + pick (0, 120), pick (0, 1) ? 158 : 174 });
        }
        ASSERT_EQ (PerChord::placePanels (obstacles, requests), placeByFullScan (obstacles, requests)) << layout;
    }
}

// A recording host over a plain component, on the roll rig's processor.
struct RecordingHost
{
    PerChord::Host make()
    {
        PerChord::Host h;
        // 40 px a beat and 12 px a key, with key 127 at the top; the panel bounds expected below
        // follow from these.
        h.beatToX = [] (float b) { return (int) (b * 40.0f); };
        h.noteToY = [] (int m) { return (127 - m) * 12; };
        h.noteRects = [this] { return rects; };
        h.addOverlay = [this] (juce::Component& c) { parent.addAndMakeVisible (c); };
        h.removeOverlay = [this] (juce::Component& c) { parent.removeChildComponent (&c); };
        // Returned by reference, so the controller works on the very set the test fills and reads.
        h.selectedNoteIds = [this]() -> std::set<int>& { return selection; };
        h.markDirty = [this] { ++dirty; };
        h.repaint = [] {};
        h.onClosed = [this] { ++closed; };
        return h;
    }
    juce::Component parent;
    std::set<int> selection;
    Rects rects;
    int dirty = 0, closed = 0;
};

// The pitches come back in the order of the ids, so a chord can be compared voice by voice even
// after its notes have moved.
std::vector<int> pitchesOf (RollRig& r, const std::vector<int>& ids)
{
    std::vector<int> out;
    for (const int id : ids)
        out.push_back (r.notes().copyStoredNote (id)->midiNote);
    return out;
}

TEST (PerChordController, EveryChangeReappliesEveryChordFromTheBaseAndApplyAllIsOneStep)
{
    RollRig r;
    std::vector<std::vector<int>> chords;
    // Four triads at beats 0, 4, 8 and 12. The lone note at 17 shares its start with no other and
    // so must form no group.
    for (int c = 0; c < 4; ++c)
        chords.push_back ({ zibrotest::addStoredNote (*r.p, 60, 4.0f * c).id, zibrotest::addStoredNote (*r.p, 64, 4.0f * c).id,
                            zibrotest::addStoredNote (*r.p, 67, 4.0f * c).id });
    const int single = zibrotest::addStoredNote (*r.p, 72, 17.0f).id;
    // A copy from before the overlay, for the comparison after the undo at the end.
    const auto before = r.notes().getNotes();
    const auto steps = rolltest::undoCount (*r.p);

    RecordingHost rec;
    for (const auto& chord : chords)
        rec.selection.insert (chord.begin(), chord.end());
    rec.selection.insert (single);
    juce::StringArray log;
    PerChord::PerChordTransformController controller (*r.p, rec.make(), PerChord::makeVoicingDescriptor());
    controller.log = [&] (const juce::String& line) { log.add (line); };
    // Seeds go in before begin, which creates the panels and applies the transform at once: 64 and
    // 67 already sound an octave up, at 76 and 79, when it returns.
    controller.setSeedValues ({ 12, 2, 0, 0 });
    ASSERT_TRUE (controller.begin());
    ASSERT_EQ (controller.getNumGroups(), 4);
    EXPECT_EQ (rec.parent.getNumChildComponents(), 5) << "four panels and the bar";
    for (const auto& chord : chords)
        EXPECT_EQ (pitchesOf (r, chord), (std::vector<int> { 60, 76, 79 }));
    EXPECT_EQ (pitchesOf (r, { single }), (std::vector<int> { 72 }));
    EXPECT_EQ (rec.selection.count (single), 1u);

    // Panels of 128 x 158 over each chord's start; the bar over the highest panel.
    for (int g = 0; g < 4; ++g)
        EXPECT_EQ (controller.getPanel (g)->getBounds(), juce::Rectangle<int> (160 * g, (127 - 67) * 12 - 158 - 6, 128, 158));
    // The bar is 30 px high and leaves 4 px above the panels: 556 - 34 = 522.
    EXPECT_EQ (controller.getActionBar()->getBounds(), juce::Rectangle<int> (0, (127 - 67) * 12 - 158 - 6 - 34, 140, 30));

    // Chord 2's spread through its slider: only it changes, the others recomputed with their own values.
    auto& spread = control<juce::Slider> (*controller.getPanel (1), 0);
    spread.setValue (4, juce::sendNotificationSync);
    // The original pitches return instead of a shift of 76 and 79, which shows that the change
    // started from the base notes.
    EXPECT_EQ (pitchesOf (r, chords[1]), (std::vector<int> { 60, 64, 67 }));
    for (const int c : { 0, 2, 3 })
        EXPECT_EQ (pitchesOf (r, chords[(std::size_t) c]), (std::vector<int> { 60, 76, 79 }));

    // Ten changes (chord 1's extras on, spreads), then Apply All: one step back to before the overlay.
    control<juce::ToggleButton> (*controller.getPanel (0), 3).setToggleState (true, juce::sendNotificationSync);
    // Nine slider moves after the toggle make ten. i % 4 goes round the panels, starting with the
    // second, with spreads from 4 to 12.
    for (int i = 1; i < 10; ++i)
        control<juce::Slider> (*controller.getPanel (i % 4), 0).setValue (3 + i, juce::sendNotificationSync);
    // The extras are already stored as notes here, before anything is committed, so the undo has
    // to remove them too.
    EXPECT_GT (r.notes().getNotes().size(), before.size()) << "extras of the panels left on";
    controller.getActionBar()->applyAllButton.triggerClick();
    // triggerClick posts the click instead of running it, so the messages must be pumped before
    // the commit can be seen.
    zibrotest::pumpPending();
    EXPECT_EQ (rec.closed, 1);
    EXPECT_EQ (rolltest::undoCount (*r.p), steps + 1);
    EXPECT_EQ (log.size(), 1);
    EXPECT_TRUE (log[0].startsWith ("[PERCHORD] commit: groups=4 notes="));
    EXPECT_EQ (rec.parent.getNumChildComponents(), 0);
    r.p->getUndoSteps().undo();
    const auto after = r.notes().getNotes();
    // ASSERT on the size keeps the loop below inside both lists.
    ASSERT_EQ (after.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ (after[i].midiNote, before[i].midiNote);
}

TEST (PerChordController, ARandomArpeggioKeepsEachChordsOrderAndNoChordShowsNothing)
{
    RollRig r;
    std::vector<int> ids;
    // Seven notes with one start and one length form a single chord, and only the arpeggio can set
    // their starts apart.
    for (const int pitch : { 60, 62, 64, 65, 67, 69, 71 })
        ids.push_back (zibrotest::addStoredNote (*r.p, pitch, 0.0f, 4.0f).id);
    RecordingHost rec;
    rec.selection = std::set<int> (ids.begin(), ids.end());
    PerChord::PerChordTransformController controller (*r.p, rec.make(), PerChord::makeArpeggioDescriptor());
    controller.setSeedValues ({ 4, 3, 0, 80 });
    ASSERT_TRUE (controller.begin());
    const auto starts = [&] {
        std::vector<float> v;
        for (const int id : ids)
            v.push_back (r.notes().copyStoredNote (id)->startBeat);
        return v;
    };
    const auto first = starts();
    // Two re-applications, away from the seeded value and back. Equal starts afterwards mean that
    // the order was drawn the same way again and that no offset piled up.
    controller.setParam (0, 3, 50);
    controller.setParam (0, 3, 80);
    EXPECT_EQ (starts(), first) << "the engine seeded by the chord's first note";
    // Cancelling has to bring back the stored starts, which were all 0, and not the last arpeggio.
    controller.cancel();
    for (const int id : ids)
        EXPECT_EQ (r.notes().copyStoredNote (id)->startBeat, 0.0f);

    // Single notes only: no group, nothing shown, the notes as they were.
    RecordingHost lone;
    lone.selection = { zibrotest::addStoredNote (*r.p, 50, 20.0f).id };
    // Counted after the lone note was added, so a begin that returns false must leave the number
    // as it is.
    const auto notes = r.notes().getNotes().size();
    PerChord::PerChordTransformController none (*r.p, lone.make(), PerChord::makeStrumDescriptor());
    EXPECT_FALSE (none.begin());
    EXPECT_EQ (lone.parent.getNumChildComponents(), 0);
    EXPECT_EQ (r.notes().getNotes().size(), notes);
    // No call to markDirty either: a refused begin doesn't count as an edit.
    EXPECT_EQ (lone.dirty, 0);
}
} // namespace
