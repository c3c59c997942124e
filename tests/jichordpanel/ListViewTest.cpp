// The content's gestures through its handlers: map pan against click,
// insertion with and without keepPosition, the wheel's inversion, pivot,
// scroll and zoom, keyboard navigation in both layouts, the double-click
// reset, and the row texts (badges, note names).

#include "PanelRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using Panel = JIChordPanelComponent;
using jichordpaneltest::mouseWith;

namespace
{
const juce::ModifierKeys none {}, shift { juce::ModifierKeys::shiftModifier }, ctrl { juce::ModifierKeys::ctrlModifier },
    both { juce::ModifierKeys::shiftModifier | juce::ModifierKeys::ctrlModifier };

// A panel with a known number of generated chords whose callbacks record every preview, insert and
// length step. Gestures go straight to the content's handlers, so no window or real mouse is
// needed.
struct ViewPanel : Panel
{
    std::vector<std::tuple<std::string, int, int>> hovers;
    std::vector<std::tuple<std::string, bool>> inserts;
    std::vector<int> lengthSteps;
    int ends = 0;

    explicit ViewPanel (int chords = 3)
    {
        // chords is captured by value because the panel keeps this function after the
        // constructor's parameter is gone.
        generateList = [chords] (const CacheKey&, const std::vector<int>&) {
            std::vector<JIChord::Solution> list;
            // The middle tone runs 5/4, 6/5, 7/6 and so on, which makes each chord distinct and
            // keeps the middle between 1/1 and 3/2.
            for (int k = 0; k < chords; ++k)
                list.push_back (JIChord::makeSolution ({ { 1, 1 }, { 5 + k, 4 + k }, { 3, 2 } })); // superparticular middles
            return list;
        };
        onSolutionHover = [this] (const JIChord::Solution& s, int inv, int piv) { hovers.emplace_back (s.ratioText(), inv, piv); };
        onSolutionInsert = [this] (const JIChord::Solution& s, int, int, bool keep) { inserts.emplace_back (s.ratioText(), keep); };
        onHoverEnd = [this] { ++ends; };
        onLengthStep = [this] (int step) { lengthSteps.push_back (step); };
        setSize (460, 360);
        // Emptying the cache first means that no list kept from before the generator was replaced
        // can be used in the rebuild.
        solutionCache.clear();
        rebuildSolutions();
    }

    // Returns -1 when there are only headers or no items. rowCentre does not check its index, so a
    // test that could get -1 has to stop before using it.
    int firstChord() const
    {
        for (size_t i = 0; i < items.size(); ++i)
            if (! items[i].isHeader)
                return (int) i;
        return -1;
    }

    juce::Point<int> rowCentre (int i) const { return items[(size_t) i].bounds.getCentre(); }

    // A full gesture: down, one drag straight to the release point, up. The drag handler runs even
    // when the pointer has not moved, so a click here has to be told from a pan by distance.
    void press (juce::Point<int> at, juce::Point<int> release, juce::ModifierKeys keys = {})
    {
        content.mouseDown (mouseWith (content, at.x, at.y, keys));
        content.mouseDrag (mouseWith (content, release.x, release.y, keys));
        content.mouseUp (mouseWith (content, release.x, release.y, keys));
    }

    bool key (int code) { return content.keyPressed (juce::KeyPress (code)); }
};
} // namespace

TEST (JIChordListView, MapDragPansAndClickInserts)
{
    struct Case
    {
        juce::Point<int> move;
        bool inserts;
    };
    // |dx| + |dy| over 3 is a pan.
    const Case cases[] { { { 4, 0 }, false }, { { 2, -2 }, false }, { { 3, 0 }, true }, { { 0, 0 }, true }, { { -2, 1 }, true } };
    // { 2, -2 } sums to 4 and pans, { -2, 1 } sums to 3 and still inserts. The map follows the
    // pointer in both cases, so mapPan equals the move even for a click.
    for (const auto& c : cases)
    {
        ViewPanel panel;
        panel.setMapView (true);
        const int i = panel.firstChord();
        ASSERT_GE (i, 0);
        // Read after setMapView, since the map places the items elsewhere than the list does.
        const auto at = panel.rowCentre (i);
        panel.press (at, at + c.move);
        EXPECT_EQ (panel.mapPan, c.move.toFloat());
        EXPECT_EQ (panel.inserts.size(), c.inserts ? 1u : 0u) << c.move.toString();
    }
}

TEST (JIChordListView, CtrlClickKeepsThePositionReturnDoesNot)
{
    ViewPanel panel;
    const int i = panel.firstChord();
    const auto at = panel.rowCentre (i);
    panel.press (at, at, ctrl);
    // Return acts on the hovered row, so the pointer has to move over it first. The second insert
    // then comes from the key and must not carry the keep flag that ctrl gave the first.
    panel.content.mouseMove (jichordpaneltest::mouseAt (panel.content, at.x, at.y));
    EXPECT_EQ (panel.hoveredIndex, i);
    EXPECT_TRUE (panel.key (juce::KeyPress::returnKey));
    ASSERT_EQ (panel.inserts.size(), 2u);
    EXPECT_TRUE (std::get<1> (panel.inserts[0]));
    EXPECT_FALSE (std::get<1> (panel.inserts[1]));
    EXPECT_EQ (std::get<0> (panel.inserts[0]), panel.items[(size_t) i].solution.ratioText());

    panel.press ({ 1, 1 }, { 1, 1 }); // on a header or nothing: no insert
    EXPECT_EQ (panel.inserts.size(), 2u);
}

TEST (JIChordListView, ShiftWheelWithoutHoverScrolls)
{
    // Forty chords make the content taller than the viewport; with fewer there might be nothing to
    // scroll and the last check could not tell.
    ViewPanel panel (40);
    ASSERT_GT (panel.content.getHeight(), panel.viewport.getMaximumVisibleHeight());
    const auto before = panel.viewport.getVerticalScrollBar().getCurrentRangeStart();
    // The point lies outside the content, so no row is hovered and the wheel moves the view
    // instead of the inversion.
    panel.content.wheelAt ({ -50, -50 }, shift, -1.0f);
    EXPECT_EQ (panel.inversion, 0);
    EXPECT_GT (panel.viewport.getVerticalScrollBar().getCurrentRangeStart(), before);
}

TEST (JIChordListView, ShiftWheelInvertsAndCtrlWheelPivotsTheHoveredRow)
{
    ViewPanel panel;
    const int i = panel.firstChord();
    panel.content.setHovered (i);
    const auto chordText = panel.items[(size_t) i].solution.ratioText();
    // Two notches down give inversion 2. The preview keeps the chord's own text and passes the
    // inversion beside it; only the row text gains a suffix. The two notches up restore 0, so the
    // pivot checks start from a plain row.
    panel.content.wheelAt (panel.rowCentre (i), shift, -1.0f);
    panel.content.wheelAt (panel.rowCentre (i), shift, -1.0f);
    EXPECT_EQ (panel.hovers.back(), std::make_tuple (chordText, 2, 0));
    EXPECT_TRUE (panel.rowMainText (i).endsWith (" inv 2")) << panel.rowMainText (i);
    panel.content.wheelAt (panel.rowCentre (i), shift, 1.0f);
    panel.content.wheelAt (panel.rowCentre (i), shift, 1.0f);
    EXPECT_EQ (panel.inversion, 0);

    // As in the builder, pivot 1 is shown as 2, and the three tones wrap the third notch to 0 with
    // no suffix.
    const char* endings[] { " piv 2", " piv 3", "" };
    const int pivots[] { 1, 2, 0 };
    const auto plain = panel.rowMainText (i);
    for (int k = 0; k < 3; ++k)
    {
        panel.content.wheelAt (panel.rowCentre (i), ctrl, -1.0f);
        EXPECT_EQ (panel.pivot, pivots[k]);
        EXPECT_EQ (panel.hovers.back(), std::make_tuple (chordText, 0, pivots[k]));
        EXPECT_EQ (panel.rowMainText (i), plain + endings[k]);
    }
    panel.content.wheelAt (panel.rowCentre (i), ctrl, 1.0f); // below 0 wraps to the last
    EXPECT_EQ (panel.pivot, 2);

    // With both keys held the wheel reports a length step, up as 1 and down as -1, and must leave
    // the pivot at 2.
    panel.content.wheelAt (panel.rowCentre (i), both, 1.0f);
    panel.content.wheelAt (panel.rowCentre (i), both, -1.0f);
    EXPECT_EQ (panel.lengthSteps, (std::vector<int> { 1, -1 }));
    EXPECT_EQ (panel.pivot, 2);
}

TEST (JIChordListView, ListKeysStepOverHeaders)
{
    ViewPanel panel;
    ASSERT_TRUE (panel.items.front().isHeader);
    // With nothing hovered, down goes to the first chord and skips the header. Up from there stays
    // put, as only the header is above.
    EXPECT_TRUE (panel.key (juce::KeyPress::downKey));
    const int first = panel.firstChord();
    EXPECT_EQ (panel.hoveredIndex, first);
    EXPECT_TRUE (panel.key (juce::KeyPress::upKey));
    EXPECT_EQ (panel.hoveredIndex, first);
    EXPECT_TRUE (panel.key (juce::KeyPress::rightKey));
    EXPECT_GT (panel.hoveredIndex, first);
    EXPECT_FALSE (panel.items[(size_t) panel.hoveredIndex].isHeader);
    // An unused key returns false, which lets JUCE offer it to the parent component. Space is
    // used: it previews the hovered row again without moving.
    EXPECT_FALSE (panel.key ('a'));
    const auto hovers = panel.hovers.size();
    EXPECT_TRUE (panel.key (juce::KeyPress::spaceKey));
    EXPECT_EQ (panel.hovers.size(), hovers + 1);

    ViewPanel empty (0);
    EXPECT_FALSE (empty.key (juce::KeyPress::downKey));
    EXPECT_EQ (empty.content.emptyText(), "No pairwise-clean chords");
}

TEST (JIChordListView, ListKeysScrollTheRowIntoView)
{
    ViewPanel panel (40);
    // Thirty steps among forty rows end below the part first visible. The view scrolls only far
    // enough to leave 4 px under the hovered row, so that margin sits exactly on the lower edge.
    for (int k = 0; k < 30; ++k)
        panel.key (juce::KeyPress::downKey);
    const auto row = panel.items[(size_t) panel.hoveredIndex].bounds;
    const int top = panel.viewport.getViewPositionY();
    EXPECT_EQ (row.getBottom() + 4, top + panel.viewport.getMaximumVisibleHeight());
}

TEST (JIChordListView, MapRightPrefersTheSameRow)
{
    ViewPanel panel;
    panel.setMapView (true);
    const auto chord = JIChord::makeSolution ({ { 1, 1 }, { 3, 2 } });
    // The items are placed by hand after setMapView, so the navigation works on these bounds and
    // not on the map's layout. The sums x + y are 100, 260, 260 and 80, which makes index 3 the
    // start.
    panel.items.clear();
    const juce::Rectangle<int> places[] { { 0, 100, 32, 32 }, { 100, 160, 32, 32 }, { 160, 100, 32, 32 }, { 40, 40, 32, 32 } };
    for (const auto& b : places)
    {
        Panel::Item item;
        item.solution = chord;
        item.bounds = b;
        panel.items.push_back (item);
    }
    EXPECT_TRUE (panel.key (juce::KeyPress::rightKey)); // nothing hovered: smallest x + y
    EXPECT_EQ (panel.hoveredIndex, 3);
    // From (0, 100), index 1 is about 117 px away and index 3 about 72, both diagonally, yet index
    // 2 wins at 160 px because it is level with the start.
    panel.content.setHovered (0);
    EXPECT_TRUE (panel.key (juce::KeyPress::rightKey)); // the nearer diagonal one costs more
    EXPECT_EQ (panel.hoveredIndex, 2);
    EXPECT_TRUE (panel.key (juce::KeyPress::rightKey)); // nothing further right
    EXPECT_EQ (panel.hoveredIndex, 2);
    // Only index 1 lies lower than index 2, so down reaches it although it is also 60 px to the
    // left.
    EXPECT_TRUE (panel.key (juce::KeyPress::downKey));
    EXPECT_EQ (panel.hoveredIndex, 1);
}

TEST (JIChordListView, ZoomStopsAndDoubleClickResetsOnEmptySpace)
{
    ViewPanel panel;
    panel.setMapView (true);
    const juce::Point<int> corner (5, 5);
    // Sixty notches each way run well past the limits, so the zoom must stop at 8 and at 0.25.
    for (int k = 0; k < 60; ++k)
        panel.content.wheelAt (corner, none, 1.0f);
    EXPECT_FLOAT_EQ (panel.mapZoom, 8.0f);
    for (int k = 0; k < 60; ++k)
        panel.content.wheelAt (corner, none, -1.0f);
    EXPECT_FLOAT_EQ (panel.mapZoom, 0.25f);
    // The pan has to be off zero here, or the reset at the end would prove nothing about it.
    EXPECT_NE (panel.mapPan, juce::Point<float>());

    // The row is looked up after zooming, because the zoom moves the chords. A double-click on a
    // chord must leave the view alone.
    const int i = panel.firstChord();
    const auto at = panel.rowCentre (i);
    panel.content.mouseDoubleClick (mouseWith (panel.content, at.x, at.y, none, 2));
    EXPECT_FLOAT_EQ (panel.mapZoom, 0.25f);
    panel.content.mouseDoubleClick (mouseWith (panel.content, corner.x, corner.y, none, 2));
    EXPECT_FLOAT_EQ (panel.mapZoom, 1.0f);
    EXPECT_EQ (panel.mapPan, juce::Point<float>());
}

TEST (JIChordListView, ZoomKeepsThePointUnderThePointer)
{
    ViewPanel panel;
    panel.setMapView (true);
    const juce::Point<int> pointer (100, 80);
    const juce::Point<float> lattice (0.4f, -0.3f);
    // Both coordinates are computed with the old pan before the assignment, and the difference
    // becomes the pan that puts the lattice point under the pointer. After one notch of zoom it
    // must still be there.
    panel.mapPan = { pointer.x - panel.latticeToPixel (lattice).x, pointer.y - panel.latticeToPixel (lattice).y };
    panel.content.wheelAt (pointer, none, 1.0f);
    const auto p = panel.latticeToPixel (lattice);
    EXPECT_NEAR (p.x, (float) pointer.x, 0.01f);
    EXPECT_NEAR (p.y, (float) pointer.y, 0.01f);
}

TEST (JIChordListView, CompletionTextsAndNoteNames)
{
    struct Case
    {
        std::vector<int> droppedMidi, droppedIds;
        int added;
        const char* text;
    };
    // Up to two dropped notes are named in order of pitch, a repeated name once; three are only
    // counted. Without MIDI notes the ids are counted instead, and with nothing dropped or added
    // the text is empty.
    const Case cases[] {
        { { 64, 60 }, { 1, 2 }, 1, "-C4,E4 +1" }, { { 60, 64, 67 }, { 1, 2, 3 }, 0, "-3" }, { { 60, 60 }, { 1, 2 }, 2, "-C4 +2" },
        { {}, { 5, 6 }, 0, "-2" },                { {}, {}, 1, "+1" },                    { {}, {}, 0, "" },
    };
    for (const auto& c : cases)
    {
        JIChord::Suggestion s;
        s.droppedMidiNotes = c.droppedMidi;
        s.droppedNoteIds = c.droppedIds;
        for (int k = 0; k < c.added; ++k)
            s.addedRatioIndices.push_back (k);
        EXPECT_EQ (Panel::droppedAddedText (s), c.text);
    }

    // Frequencies round to the nearest MIDI note and are held within 0 to 127: 1.0e9 Hz ends at G9
    // and 1 Hz at C-1. Zero, negative and NaN have no logarithm to round, hence "?".
    const std::pair<double, const char*> names[] { { 440.0, "A4" },  { 261.63, "C4" }, { 466.16, "A#4" },
                                                   { 0.0, "?" },     { -3.0, "?" },    { std::numeric_limits<double>::quiet_NaN(), "?" },
                                                   { 1.0e9, "G9" }, { 1.0, "C-1" } };
    for (const auto& [hz, name] : names)
        EXPECT_EQ (Panel::midiNoteNameShort (hz), name) << hz;
}

TEST (JIChordListView, BuildBadgeNamesTheAddedMoves)
{
    ViewPanel panel;
    panel.buildMode = true;
    JIChord::Suggestion s;
    s.solution = JIChord::makeSolution ({ { 1, 1 }, { 5, 4 }, { 3, 2 } });
    // These index the solution's own ratios, so 1 and 2 mean 5/4 and 3/2, the two moves the badge
    // must name. The item finds its suggestion through suggestionIndex, and the root of 440 Hz
    // gives the A4 in front of the row text.
    s.addedRatioIndices = { 1, 2 };
    s.rootFrequency = 440.0;
    panel.suggestions = { s };
    Panel::Item item;
    item.solution = s.solution;
    item.suggestionIndex = 0;
    panel.items = { item };
    EXPECT_EQ (panel.rowBadgeText (0), Panel::formatRatioMove ({ 5, 4 }) + "  " + Panel::formatRatioMove ({ 3, 2 }));
    EXPECT_TRUE (panel.rowMainText (0).startsWith ("A4 "));
    panel.buildMode = false;
    EXPECT_TRUE (panel.rowBadgeText (0).isEmpty());
    panel.items[0].suggestionIndex = 4; // outside the list: a plain chord row
    EXPECT_FALSE (panel.rowIsCompletion (0));
}

TEST (JIChordListView, MapToneHoverAndClickUseTheSingleTone)
{
    ViewPanel panel;
    panel.setMapView (true);
    // A point on the tone itself belongs to no chord item, so hoveredIndex stays -1 and the
    // preview is 5/4 alone, without 1/1.
    const auto tone = panel.ratioPixel ({ 5, 4 }).toInt();
    panel.content.mouseMove (jichordpaneltest::mouseAt (panel.content, tone.x, tone.y));
    EXPECT_TRUE (panel.noteHovered);
    EXPECT_EQ (panel.hoveredNote, (JIChord::Ratio { 5, 4 }));
    EXPECT_EQ (panel.hoveredIndex, -1);
    ASSERT_FALSE (panel.hovers.empty());
    EXPECT_EQ (panel.hovers.back(), std::make_tuple (std::string ("5/4"), 0, 0));

    const auto hovers = panel.hovers.size();
    panel.content.mouseMove (jichordpaneltest::mouseAt (panel.content, tone.x + 1, tone.y)); // the same tone: no new preview
    EXPECT_EQ (panel.hovers.size(), hovers);

    // The press inserts the hovered tone instead of a chord, and ctrl sets the keep flag just as
    // it does on a row.
    panel.press (tone, tone, ctrl);
    ASSERT_EQ (panel.inserts.size(), 1u);
    EXPECT_EQ (panel.inserts.back(), std::make_tuple (std::string ("5/4"), true));

    // The count is taken right before leaving, so just the one end caused by mouseExit is
    // measured.
    const int ends = panel.ends;
    panel.content.mouseExit (jichordpaneltest::mouseAt (panel.content, -5, -5));
    EXPECT_FALSE (panel.noteHovered);
    EXPECT_EQ (panel.ends, ends + 1);
}
