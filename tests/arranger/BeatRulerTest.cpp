// The beat ruler on a processor: bar numbering across signature changes,
// subdivision ticks, snapping, the click and drag gestures on the play
// position, the selection and the loop section, the marker and loop menu,
// the nearest-marker test and the inline time-signature field.

#include "ArrangerRig.h"

#include "arranger/BeatRulerComponent.h"
#include "playback/preview/PreviewServices.h"
#include "processor/Transport.h"

#include <gtest/gtest.h>

namespace
{
// The base class is built first and torn down last, so the processor is alive for as long as the
// ruler is. The two counters tell how often each callback fired.
struct RulerRig : arrangertest::ProcessorHome
{
    BeatRulerComponent ruler { *p };
    int changed = 0, signatureChanged = 0;

    RulerRig()
    {
        ruler.setSize (1200, 30);
        ruler.onRulerChanged = [this] { ++changed; };
        ruler.onTimeSignatureChanged = [this] { ++signatureChanged; };
    }
    Transport& transport() { return p->getTransport(); }
    std::size_t undoDepth() const { return arrangertest::undoDepth (*p); }
    TimeSignatureMap::Markers markers() const { return p->getTransport().getTimeSignatureMap().getMarkers(); }
    // Leaves scrollX out, so it gives the right pixel only while the ruler is unscrolled. At the
    // default 54 pixels per beat, beat 2 is pixel 108.
    int x (double beat) const { return (int) std::round (beat * ruler.pixelsPerBeat); }
};

TEST (BeatRulerBars, APartBarBeforeAChangeCountsAsAWholeBar)
{
    using M = TimeSignatureMap::Markers;
    struct Case
    {
        const char* name;
        M markers;
        std::vector<int> first;
    };
    // Marker beats are quarter notes. In the second case 6 beats of 4/4 are 1.5 bars, counted as
    // 2, so the change opens bar 3. In the third, one 3/4 bar puts the 6/8 at bar 2; its 4.5 beats
    // are 1.5 bars of 3 quarters, again counted as 2, so the 4/4 opens bar 4.
    const Case cases[] = {
        { "7/8 at beat 8 after 4/4", { { 0, 4, 4 }, { 8, 7, 8 } }, { 1, 3 } },
        { "a marker at beat 6 after 4/4", { { 0, 4, 4 }, { 6, 7, 8 } }, { 1, 3 } },
        { "three changes", { { 0, 3, 4 }, { 3, 6, 8 }, { 7.5, 4, 4 } }, { 1, 2, 4 } },
        { "one marker", { { 0, 4, 4 } }, { 1 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (BeatRulerComponent::firstBarNumbers (c.markers), c.first) << c.name;
}

TEST (BeatRulerBars, WithoutAProcessorMarkerTheBaseSignatureStandsIn)
{
    BeatRulerComponent ruler;
    ruler.baseNumerator = 3;
    ruler.baseDenominator = 8;
    const auto markers = ruler.markersForPainting();
    ASSERT_EQ (markers.size(), 1u);
    EXPECT_EQ (markers[0].numerator, 3);
    EXPECT_EQ (markers[0].denominator, 8);
    // The editor's names are the same storage.
    ruler.timeSigNumerator = 5;
    ruler.beatWidth = 20.0f;
    EXPECT_EQ (ruler.baseNumerator, 5);
    EXPECT_FLOAT_EQ (ruler.pixelsPerBeat, 20.0f);
}

TEST (BeatRulerTicks, HalvesAt54NoneAt20OrWithDivisionOne)
{
    struct Case
    {
        float ppb;
        int snapDivision, denominator, ticks;
    };
    // Division 0 picks the ticks from the zoom: 54 pixels allow two parts 27 apart, 200 allow
    // eight parts 25 apart, and 20 allow none. A fixed division may be denser, so four parts at
    // 13.5 pixels are drawn. With denominator 8 a beat is half as wide, and at 54 its adaptive
    // halves would be 13.5 pixels apart and are left out.
    const Case cases[] = {
        { 54.0f, 0, 4, 2 }, { 20.0f, 0, 4, 0 }, { 54.0f, 1, 4, 0 }, { 200.0f, 0, 4, 8 },
        { 54.0f, 4, 4, 4 }, { 54.0f, 8, 4, 0 }, // 6.75 px apart: too dense to draw
        { 54.0f, 0, 8, 0 }, { 200.0f, 0, 8, 4 },
    };
    for (const auto& c : cases)
    {
        BeatRulerComponent ruler;
        ruler.pixelsPerBeat = c.ppb;
        ruler.snapDivision = c.snapDivision;
        // The second argument is the length of one signature beat in quarter notes, 4 / 8 = 0.5
        // for an eighth.
        EXPECT_EQ (ruler.subdivisionsFor (c.denominator, 4.0 / c.denominator), c.ticks)
            << c.ppb << " " << c.snapDivision << " " << c.denominator;
    }
}

TEST (BeatRulerSnap, AdaptiveFromTheMarkerInForceAndBaseWithoutProcessor)
{
    RulerRig r;
    // At 54 pixels per beat the grid is half beats, and 0.3 is nearer to 0.5 than to 0. At 20
    // pixels it is whole beats, so 0.6 goes to 1.
    EXPECT_FLOAT_EQ (r.ruler.snapBeatToGrid (0.3f), 0.5f);
    r.ruler.pixelsPerBeat = 20.0f;
    EXPECT_FLOAT_EQ (r.ruler.snapBeatToGrid (0.6f), 1.0f);
    r.transport().addOrUpdateTimeSignatureMarker (2.0, 6, 8);
    r.ruler.snapDivision = 3;
    // 2.4 beats are 14.4 steps of 1/6, which round to 14 steps, or 2.333.
    EXPECT_FLOAT_EQ (r.ruler.snapBeatToGrid (2.4f), 2.0f + 2.0f / 6.0f); // eighths in thirds: 1/6 beat
    BeatRulerComponent alone;
    EXPECT_FLOAT_EQ (alone.snapBeatToGrid (0.3f), 0.5f);
}

// --- gestures ---

struct RecordingBridge : Sonvale::preview::TransportBridge
{
    std::vector<double> positions;
    void sendTransportPlay() override {}
    void sendTransportStop() override {}
    void sendTransportPosition (double beats) override { positions.push_back (beats); }
};

TEST (BeatRulerGesture, AClickSetsPlayStartAndPlayheadAndClearsTheSelection)
{
    RulerRig r;
    RecordingBridge bridge;
    r.transport().setTransportBridge (&bridge);
    // Pixel 108 + 5 = 113 is beat 2.09, which snaps to 2.
    r.ruler.pressAt (r.x (2) + 5, false);
    EXPECT_DOUBLE_EQ (r.transport().getPreviewStartBeat(), 2.0);
    EXPECT_DOUBLE_EQ (r.transport().getPreviewPlayheadBeat(), 2.0);
    EXPECT_TRUE (r.ruler.dragging);
    // The release is 2 pixels from the press, near enough to count as a click, so both selection
    // ends go to -1, which means none.
    r.ruler.releaseAt (r.x (2) + 7);
    EXPECT_FALSE (r.ruler.dragging);
    EXPECT_FLOAT_EQ (r.ruler.selectionStartBeat, -1.0f);
    EXPECT_FLOAT_EQ (r.ruler.selectionEndBeat, -1.0f);
    EXPECT_DOUBLE_EQ (r.transport().getPreviewStartBeat(), 2.0);
    EXPECT_EQ (r.changed, 2);
    // The connected DAW bridge hears both the press and the click's release.
    EXPECT_EQ (bridge.positions, (std::vector<double> { 2.0, 2.0 }));
    // The bridge is declared after the rig and so is destroyed first; the transport has to let go
    // of it before that.
    r.transport().setTransportBridge (nullptr);
}

TEST (BeatRulerGesture, DragFourToTwoToThreeSelectsTwoToThree)
{
    RulerRig r;
    r.ruler.pressAt (r.x (4), false);
    r.ruler.dragTo (r.x (2));
    EXPECT_FLOAT_EQ (r.ruler.selectionStartBeat, 2.0f);
    EXPECT_FLOAT_EQ (r.ruler.selectionEndBeat, 4.0f);
    // The press beat is not a fixed anchor: the start stays at 2, where the drag had taken it, and
    // the end comes down from 4 to 3. An anchored drag would give 3 to 4.
    r.ruler.dragTo (r.x (3));
    EXPECT_FLOAT_EQ (r.ruler.selectionStartBeat, 2.0f);
    EXPECT_FLOAT_EQ (r.ruler.selectionEndBeat, 3.0f);
    r.ruler.releaseAt (r.x (3));
    EXPECT_TRUE (r.ruler.hasSelection());
    EXPECT_FLOAT_EQ (r.ruler.selectionEndBeat, 3.0f);
    EXPECT_DOUBLE_EQ (r.transport().getPreviewStartBeat(), 4.0); // from the press; a drag does not move it again
    EXPECT_FALSE (r.transport().hasLoopSection());
    EXPECT_EQ (r.changed, 4);
}

TEST (BeatRulerGesture, ShiftDragSetsTheLoopLiveAndShiftClickClearsIt)
{
    RulerRig r;
    r.transport().setPreviewStartBeat (1.0);
    r.ruler.pressAt (r.x (2), true);
    EXPECT_DOUBLE_EQ (r.transport().getPreviewStartBeat(), 1.0); // Shift leaves the play position
    // The loop section is written during the drag, not only at the release, so the transport
    // already holds 2 to 5 while the button is down.
    r.ruler.dragTo (r.x (5));
    EXPECT_TRUE (r.transport().hasLoopSection());
    EXPECT_DOUBLE_EQ (r.transport().getLoopStartBeat(), 2.0);
    EXPECT_DOUBLE_EQ (r.transport().getLoopSectionEnd(), 5.0);
    r.ruler.dragTo (r.x (6));
    r.ruler.releaseAt (r.x (6));
    EXPECT_DOUBLE_EQ (r.transport().getLoopSectionEnd(), 6.0);
    EXPECT_FALSE (r.ruler.hasSelection());
    EXPECT_FALSE (r.ruler.loopDragging);
    EXPECT_FLOAT_EQ (r.ruler.loopStartBeat, 2.0f);
    EXPECT_FLOAT_EQ (r.ruler.loopEndBeat, 6.0f);
    EXPECT_EQ (r.changed, 4);

    r.ruler.pressAt (r.x (10), true);
    // Two pixels of travel count as a click, which with Shift switches the loop off and resets
    // both ends to 0.
    r.ruler.releaseAt (r.x (10) + 2);
    EXPECT_FALSE (r.transport().isLoopEnabled());
    EXPECT_DOUBLE_EQ (r.transport().getLoopStartBeat(), 0.0);
    EXPECT_DOUBLE_EQ (r.transport().getLoopSectionEnd(), 0.0);
    EXPECT_EQ (r.changed, 6);
    EXPECT_DOUBLE_EQ (r.transport().getPreviewStartBeat(), 1.0);
}

TEST (BeatRulerGesture, BeatsNeverGoBelowZero)
{
    RulerRig r;
    r.ruler.scrollX = 0;
    r.ruler.pressAt (r.x (1), false);
    // Pixel -300 would be about beat -5.6; it is held at 0, and the press at beat 1 becomes the
    // end.
    r.ruler.dragTo (-300);
    EXPECT_FLOAT_EQ (r.ruler.selectionStartBeat, 0.0f);
    EXPECT_FLOAT_EQ (r.ruler.selectionEndBeat, 1.0f);
}

// --- menu ---

struct MenuEntry
{
    int id;
    juce::String text;
    bool enabled;
    bool operator== (const MenuEntry& o) const { return id == o.id && text == o.text && enabled == o.enabled; }
};

std::vector<MenuEntry> entriesOf (const juce::PopupMenu& menu)
{
    std::vector<MenuEntry> entries;
    // The iterator starts before the first item, so next() has to run before each read. Separators
    // are dropped, but disabled entries stay in, since the tests compare that flag.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (! it.getItem().isSeparator)
            entries.push_back ({ it.getItem().itemID, it.getItem().text, it.getItem().isEnabled });
    return entries;
}

TEST (BeatRulerMenu, EntriesFollowTheMarkerTheSelectionAndTheLoop)
{
    RulerRig r;
    r.transport().addOrUpdateTimeSignatureMarker (0.0, 4, 4);
    std::optional<TimeSignatureMarker> hit;
    // Away from the marker, with no selection and no loop, there is nothing to offer, and hit
    // stays empty.
    EXPECT_TRUE (entriesOf (r.ruler.buildContextMenu (r.x (20), hit)).empty());
    EXPECT_FALSE (hit);

    // Pixel 3 is close enough to the marker at beat 0. That marker can be edited but not deleted,
    // so its Delete entry is listed as disabled.
    auto entries = entriesOf (r.ruler.buildContextMenu (3, hit));
    ASSERT_TRUE (hit);
    EXPECT_EQ (entries, (std::vector<MenuEntry> { { 10, "Edit Time Signature...", true },
                                                   { 11, "Delete Time Signature Marker", false } }));

    r.transport().addOrUpdateTimeSignatureMarker (8.0, 3, 4);
    r.ruler.selectionStartBeat = 1.0f;
    r.ruler.selectionEndBeat = 2.0f;
    r.transport().setLoopSection (true, 4.0, 6.0);
    entries = entriesOf (r.ruler.buildContextMenu (r.x (8) - 4, hit));
    ASSERT_TRUE (hit);
    EXPECT_DOUBLE_EQ (hit->beat, 8.0);
    // Marker entries come first, then those for the selection and the loop. The numbers are the
    // ids that performMenuAction takes.
    EXPECT_EQ (entries, (std::vector<MenuEntry> { { 10, "Edit Time Signature...", true },
                                                   { 11, "Delete Time Signature Marker", true },
                                                   { 1, "Set Loop Section from Selection", true },
                                                   { 2, "Disable Loop", true },
                                                   { 3, "Clear Loop Section", true } }));
}

TEST (BeatRulerMenu, OnlyTheMarkerDeletionTakesAnUndoStep)
{
    RulerRig r;
    r.transport().addOrUpdateTimeSignatureMarker (0.0, 4, 4);
    r.transport().addOrUpdateTimeSignatureMarker (8.0, 3, 4);
    r.ruler.selectionStartBeat = 1.0f;
    r.ruler.selectionEndBeat = 3.0f;
    // Read after the markers are in place, so that adding them does not count.
    const auto depth = r.undoDepth();

    r.ruler.performMenuAction (1, std::nullopt);
    EXPECT_TRUE (r.transport().hasLoopSection());
    EXPECT_DOUBLE_EQ (r.transport().getLoopStartBeat(), 1.0);
    EXPECT_DOUBLE_EQ (r.transport().getLoopSectionEnd(), 3.0);
    // Action 2 is a toggle that keeps the section's ends; action 3 below also resets them.
    r.ruler.performMenuAction (2, std::nullopt);
    EXPECT_FALSE (r.transport().isLoopEnabled());
    EXPECT_DOUBLE_EQ (r.transport().getLoopSectionEnd(), 3.0);
    r.ruler.performMenuAction (2, std::nullopt);
    EXPECT_TRUE (r.transport().isLoopEnabled());
    r.ruler.performMenuAction (3, std::nullopt);
    EXPECT_FALSE (r.transport().isLoopEnabled());
    EXPECT_DOUBLE_EQ (r.transport().getLoopSectionEnd(), 0.0);
    r.ruler.performMenuAction (0, std::nullopt); // dismissed
    // This matches the five calls so far, the dismissal with id 0 included.
    EXPECT_EQ (r.changed, 5);
    EXPECT_EQ (r.undoDepth(), depth);

    r.ruler.performMenuAction (11, TimeSignatureMarker { 8.0, 3, 4 });
    EXPECT_EQ (r.undoDepth(), depth + 1);
    EXPECT_EQ (r.markers().size(), 1u);
    EXPECT_EQ (r.signatureChanged, 1);
    // Deleting a marker reports through onTimeSignatureChanged instead, so this count stays.
    EXPECT_EQ (r.changed, 5);

    r.ruler.performMenuAction (10, TimeSignatureMarker { 0.0, 4, 4 });
    ASSERT_NE (r.ruler.timeSignatureEditor, nullptr);
    EXPECT_EQ (r.ruler.timeSignatureEditor->getText(), "4/4");
}

// --- markers and the inline field ---

TEST (BeatRulerMarkers, TheNearestWithinEightPixelsWinsAndTheLaterOnATie)
{
    RulerRig r;
    // At 64 pixels per beat the markers sit at pixels 0, 64 and 80. Pixel 72 is 8 from both of the
    // last two, which also shows that a distance of exactly 8 is still within reach.
    r.ruler.pixelsPerBeat = 64.0f;
    r.transport().addOrUpdateTimeSignatureMarker (0.0, 4, 4);
    r.transport().addOrUpdateTimeSignatureMarker (1.0, 3, 4);
    r.transport().addOrUpdateTimeSignatureMarker (1.25, 5, 8);
    const auto markers = r.markers();
    ASSERT_EQ (markers.size(), 3u);
    EXPECT_EQ (r.ruler.markerIndexNear (72, markers), 2); // 1.125: a tie
    EXPECT_EQ (r.ruler.markerIndexNear (70, markers), 1);
    EXPECT_EQ (r.ruler.markerIndexNear (81, markers), 2);
    EXPECT_EQ (r.ruler.markerIndexNear (89, markers), -1); // 9 px past 1.25
    r.ruler.scrollX = 64;
    EXPECT_EQ (r.ruler.markerIndexNear (8, markers), 2);

    r.ruler.scrollX = 0;
    r.ruler.doubleClickAt (72);
    EXPECT_DOUBLE_EQ (r.ruler.pendingSignatureBeat, 1.25);
    EXPECT_EQ (r.ruler.timeSignatureEditor->getText(), "5/8");
    // Off every marker: the signature in force at the snapped beat.
    r.ruler.doubleClickAt (64 * 4 + 3);
    // Pixel 259 is beat 4.05, which snaps to 4; the 5/8 marker at 1.25 is the last one before it.
    EXPECT_DOUBLE_EQ (r.ruler.pendingSignatureBeat, 4.0);
    EXPECT_EQ (r.ruler.timeSignatureEditor->getText(), "5/8");
}

TEST (BeatRulerField, EntriesCommitOnlyValidSignatures)
{
    struct Case
    {
        const char* text;
        int numerator, denominator; // 0: nothing changes
    };
    // A lone number takes 4 as its denominator. 0 and 33 are refused as numerators and 5 as a
    // denominator, and a slash needs a number on both sides. Spaces around the entry are ignored.
    const Case cases[] = {
        { "5", 5, 4 },   { "3/5", 0, 0 }, { "0/4", 0, 0 },  { "33/4", 0, 0 }, { "", 0, 0 },
        { "7/8", 7, 8 }, { " 6/16 ", 6, 16 }, { "/4", 0, 0 }, { "32/32", 32, 32 }, { "4/", 0, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        RulerRig r;
        r.transport().addOrUpdateTimeSignatureMarker (0.0, 4, 4);
        const auto depth = r.undoDepth();
        // There is no marker at beat 6, so a valid entry adds one, and the marker count tells the
        // two outcomes apart.
        r.ruler.showTimeSignatureDialog (6.0, 4, 4);
        ASSERT_NE (r.ruler.timeSignatureEditor, nullptr);
        EXPECT_EQ (r.ruler.timeSignatureEditor->getName(), "timeSignatureEditor");
        r.ruler.timeSignatureEditor->setText (c.text, false);
        r.ruler.commitTimeSignatureEdit();
        // The field closes whether or not the entry was valid, and -1 marks that no edit is
        // pending.
        EXPECT_EQ (r.ruler.timeSignatureEditor, nullptr);
        EXPECT_DOUBLE_EQ (r.ruler.pendingSignatureBeat, -1.0);
        const auto markers = r.markers();
        if (c.numerator == 0)
        {
            EXPECT_EQ (markers.size(), 1u);
            EXPECT_EQ (r.signatureChanged, 0);
            EXPECT_EQ (r.undoDepth(), depth);
        }
        else
        {
            ASSERT_EQ (markers.size(), 2u);
            EXPECT_DOUBLE_EQ (markers[1].beat, 6.0);
            EXPECT_EQ (markers[1].numerator, c.numerator);
            EXPECT_EQ (markers[1].denominator, c.denominator);
            EXPECT_EQ (r.signatureChanged, 1);
            EXPECT_EQ (r.undoDepth(), depth + 1);
        }
    }
}

TEST (BeatRulerField, CancelChangesNothingAndASecondOpenReplacesTheFirst)
{
    RulerRig r;
    r.ruler.showTimeSignatureDialog (2.0, 4, 4);
    auto* first = r.ruler.timeSignatureEditor.get();
    r.ruler.showTimeSignatureDialog (-3.0, 7, 8);
    EXPECT_NE (r.ruler.timeSignatureEditor.get(), nullptr);
    // One child means the second field took the first one's place instead of lying on top of it.
    // Its beat of -3 is raised to 0.
    EXPECT_EQ (r.ruler.getNumChildComponents(), 1);
    EXPECT_DOUBLE_EQ (r.ruler.pendingSignatureBeat, 0.0);
    juce::ignoreUnused (first);
    r.ruler.cancelTimeSignatureEdit();
    EXPECT_EQ (r.ruler.timeSignatureEditor, nullptr);
    EXPECT_EQ (r.signatureChanged, 0);
}

TEST (BeatRulerField, StaysInsideTheRulerDownToFiftyEightPixels)
{
    struct Case
    {
        int width;
        double beat;
        int x;
    };
    // The field is 54 wide and centred on the beat, with a margin of 2 at each side: beat 4 gives
    // 216 - 27 = 189, while beat 7 would give 351 and is held at 400 - 2 - 54 = 344. At width 58
    // only x = 2 fits.
    const Case cases[] = {
        { 58, 0.0, 2 }, { 58, 100.0, 2 }, { 58, 0.6, 2 }, { 400, 4.0, 189 }, { 400, 7.0, 344 }, { 400, 0.0, 2 },
    };
    for (const auto& c : cases)
    {
        RulerRig r;
        r.ruler.setSize (c.width, 30);
        r.ruler.showTimeSignatureDialog (c.beat, 4, 4);
        EXPECT_EQ (r.ruler.timeSignatureEditor->getBounds(), juce::Rectangle<int> (c.x, 4, 54, 22)) << c.width << " " << c.beat;
        // Re-placed after a scroll.
        r.ruler.scrollX = 54;
        r.ruler.updateTimeSignatureEditorBounds();
        EXPECT_LE (r.ruler.timeSignatureEditor->getRight(), std::max (c.width, 58) - 2);
        EXPECT_GE (r.ruler.timeSignatureEditor->getX(), 2);
    }
}

TEST (BeatRulerField, ParseTable)
{
    using P = std::optional<std::pair<int, int>>;
    EXPECT_EQ (BeatRulerComponent::parseTimeSignature ("5"), P ({ 5, 4 }));
    EXPECT_EQ (BeatRulerComponent::parseTimeSignature ("12x/8"), P ({ 12, 8 })); // digits up to the first other character
    EXPECT_EQ (BeatRulerComponent::parseTimeSignature ("3/4/"), P ({ 3, 4 }));
    // 64 is refused as a denominator, though 32 passes in the field test above.
    EXPECT_EQ (BeatRulerComponent::parseTimeSignature ("3/64"), P());
}
} // namespace
