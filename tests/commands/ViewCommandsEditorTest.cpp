// The view commands through a real client with the real main editor open
// (needs a display: xvfb-run): the panels, the just-intonation chord panel,
// the bottom bar's groups and the synth panel it switches.

#include "ViewCommandsEditorFixture.h"

#include "jichordpanel/JIChordPanelComponent.h"

namespace
{
using namespace commandstest;

TEST_F (WithEditor, PanelsShowAndHide)
{
    for (const bool visible : { true, false, true })
    {
        const auto flag = juce::String ("{\"visible\": ") + (visible ? "true" : "false") + "}";
        EXPECT_EQ ((bool) call ("set_lattice_view", flag)["visible"], visible);
        EXPECT_EQ (editor->latticeVisible, visible);
    }
    // The score view is still to come: showing it is refused and shows nothing.
    EXPECT_EQ (call ("set_score_view", "{\"visible\": true}")["error"].toString(), "set_score_view is not available yet");
    EXPECT_FALSE (editor->scoreNotationVisible);
    EXPECT_FALSE ((bool) call ("set_score_view", "{\"visible\": false}")["visible"]);
    EXPECT_FALSE (editor->scoreViewButton.isEnabled());
    EXPECT_TRUE (editor->scoreViewButton.getTooltip().contains ("not available yet"));
    EXPECT_EQ (undoSteps(), 0u) << "the views are no project edit";
}

TEST_F (WithEditor, TheJIChordPanelTakesTheMapAndWhatToShow)
{
    auto& panel = editor->jiChordPanel;
    // A shape index, then the two song views, then -1 with the map asked for
    // again, which leaves the song view for the map itself, and -1 once more,
    // which leaves what is shown.
    struct Case
    {
        int shape;
        bool map;
        bool shapeActive;
        int songViewMode;
    } cases[] = {
        { 2, true, true, 0 },
        { -2, false, false, 1 },
        { -3, true, false, 2 },
        { -1, true, false, 0 },
        { -1, true, false, 0 },
    };
    for (const auto& c : cases)
    {
        const auto reply = call ("set_ji_chord_view", "{\"shape\": " + juce::String (c.shape)
                                                          + ", \"map\": " + (c.map ? "true" : "false") + "}");
        EXPECT_TRUE ((bool) reply["visible"]) << c.shape;
        EXPECT_EQ ((bool) reply["map"], c.map) << c.shape;
        EXPECT_EQ ((int) reply["shape"], c.shape);
        EXPECT_TRUE (editor->jiChordPanelVisible);
        EXPECT_EQ (panel.mapView, c.map) << c.shape;
        EXPECT_EQ (panel.shapeActive, c.shapeActive) << c.shape;
        EXPECT_EQ (panel.songViewMode, c.songViewMode) << c.shape;
    }
    EXPECT_EQ (panel.shapeIndex, 2);
    const auto hidden = call ("set_ji_chord_view", "{\"visible\": false, \"map\": false}");
    EXPECT_FALSE ((bool) hidden["visible"]);
    EXPECT_FALSE (editor->jiChordPanelVisible);
    EXPECT_TRUE (panel.mapView) << "a hidden panel's map is left alone";
}

TEST_F (WithEditor, BottomBarGroupsAreNamedExactly)
{
    struct Case
    {
        const char* group;
        int open;
    } cases[] = {
        { "tempo", 2 }, { "tempo", 2 }, // the open group's own name changes nothing
        { "metronome", 4 }, { "Tempo", 0 }, // not a name: the open group closes
        { "view", 5 },  { "none", 0 },  { "snap", 1 }, { "tuning", 3 },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (call ("set_bottom_bar_group", "{\"group\": \"" + juce::String (c.group) + "\"}")["group"].toString(),
                   c.group);
        EXPECT_EQ (editor->bottomBarGroup, c.open) << c.group;
    }
    EXPECT_EQ (call ("set_bottom_bar_group")["group"].toString(), "none");
    EXPECT_EQ (editor->bottomBarGroup, 0);
}

// The synthesizers' panel is still to come: the command says so and opens no empty overlay.
TEST_F (WithEditor, TheSynthPanelIsNotAvailableYet)
{
    const int fm = firstTrackId();
    makeFmTrack (*processor, fm);
    for (const auto& request : { "{\"trackId\": " + juce::String (fm) + "}", juce::String ("{\"trackId\": 999}") })
    {
        EXPECT_EQ (call ("open_synth_panel", request)["error"].toString(), "open_synth_panel is not available yet");
        EXPECT_EQ (editor->synthEditorOverlay, nullptr);
    }
}
} // namespace
