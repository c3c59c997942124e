// The view and screenshot commands through a real client with the real main
// editor open (needs a display: xvfb-run): the views it switches and its
// pictures, which land in the renders folder to be looked at.

#include "ViewCommandsFixture.h"

#include "editor/PluginEditor.h"
#include "jichordpanel/JIChordPanelComponent.h"
#include "processor/MainEditorMaker.h"
#include "processor/UserSettings.h"
#include "support/ImageCompare.h"
#include "support/MessagePump.h"
#include "support/XServerErrors.h"
#include "video/VideoViews.h"

#include <cstdlib>

namespace
{
using namespace commandstest;

// ---------------------------------------------------------------------------
// With the real main editor open on the served processor.

bool haveDisplay()
{
    return std::getenv ("DISPLAY") != nullptr && juce::Desktop::getInstance().getDisplays().displays.size() > 0;
}

class WithEditor : public ViewCommands
{
protected:
    void SetUp() override
    {
        if (! haveDisplay())
            GTEST_SKIP() << "needs an X display (xvfb-run)";
        ViewCommands::SetUp();
        prepareXServerForWindows();
        previousMaker = getMainEditorMaker();
        SonvaleEditor::installAsMainEditor();
        editor = dynamic_cast<SonvaleEditor*> (processor->getAudioProcessor().createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        editor->addToDesktop (juce::ComponentPeer::windowIsResizable);
        editor->setVisible (true);
        zibrotest::pumpPending();
    }
    void TearDown() override
    {
        if (editor != nullptr)
        {
            processor->getAudioProcessor().editorBeingDeleted (editor);
            delete editor;
            zibrotest::pumpPending();
        }
        setMainEditorMaker (previousMaker);
        ViewCommands::TearDown();
    }
    int firstTrackId() const { return firstTrackIdOf (*processor); }

    SonvaleEditor* editor = nullptr;
    MainEditorMaker previousMaker = nullptr;
};

TEST_F (WithEditor, PanelsShowAndHide)
{
    for (const bool visible : { true, false, true })
    {
        const auto flag = juce::String ("{\"visible\": ") + (visible ? "true" : "false") + "}";
        EXPECT_EQ ((bool) call ("set_score_view", flag)["visible"], visible);
        EXPECT_EQ (editor->scoreNotationShown, visible);
        EXPECT_EQ ((bool) call ("set_lattice_view", flag)["visible"], visible);
        EXPECT_EQ (editor->latticeShown, visible);
    }
    EXPECT_EQ (undoSteps(), 0u) << "the views are no project edit";
}

TEST_F (WithEditor, TheJIChordPanelTakesTheMapAndWhatToShow)
{
    auto& panel = editor->jiChordPanel;
    // A shape index, then the two song views, then -1, which leaves what is shown.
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
        { -1, true, false, 2 },
    };
    for (const auto& c : cases)
    {
        const auto reply = call ("set_ji_chord_view", "{\"shape\": " + juce::String (c.shape)
                                                          + ", \"map\": " + (c.map ? "true" : "false") + "}");
        EXPECT_TRUE ((bool) reply["visible"]) << c.shape;
        EXPECT_EQ ((bool) reply["map"], c.map) << c.shape;
        EXPECT_EQ ((int) reply["shape"], c.shape);
        EXPECT_TRUE (editor->jiChordWindowShown);
        EXPECT_EQ (panel.mapView, c.map) << c.shape;
        EXPECT_EQ (panel.shapeActive, c.shapeActive) << c.shape;
        EXPECT_EQ (panel.songViewMode, c.songViewMode) << c.shape;
    }
    EXPECT_EQ (panel.shapeIndex, 2);
    const auto hidden = call ("set_ji_chord_view", "{\"visible\": false, \"map\": false}");
    EXPECT_FALSE ((bool) hidden["visible"]);
    EXPECT_FALSE (editor->jiChordWindowShown);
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

TEST_F (WithEditor, TheSynthPanelOpensThenClosesForABuiltInSynthOnly)
{
    const int fm = firstTrackId();
    makeFmTrack (*processor, fm);
    const auto request = "{\"trackId\": " + juce::String (fm) + "}";
    for (const bool openAfter : { true, false })
    {
        const auto reply = call ("open_synth_panel", request);
        EXPECT_TRUE ((bool) reply["ok"]);
        EXPECT_EQ ((int) reply["trackId"], fm);
        EXPECT_EQ (editor->synthEditorOverlay != nullptr, openAfter);
        EXPECT_EQ (editor->synthEditorTrackId, openAfter ? fm : -1);
    }

    const int other = addSoundFontTrack (*processor);
    const auto reply = call ("open_synth_panel", "{\"trackId\": " + juce::String (other) + "}");
    EXPECT_TRUE ((bool) reply["ok"]);
    EXPECT_EQ ((int) reply["trackId"], other);
    EXPECT_EQ (editor->synthEditorOverlay, nullptr);
    EXPECT_TRUE ((bool) call ("open_synth_panel", "{\"trackId\": 999}")["ok"]) << "an unknown track: nothing happens";
    EXPECT_EQ (editor->synthEditorOverlay, nullptr);
}

TEST_F (WithEditor, TheGuiScaleIsHeldAndStoredAndReachesTheVideoEditor)
{
    struct Case
    {
        double asked, stored;
    } cases[] = { { 5.0, 3.0 }, { 0.5, 0.75 }, { 1.25, 1.25 } };
    for (const auto& c : cases)
    {
        const auto reply = call ("set_gui_scale", "{\"scale\": " + juce::String (c.asked) + "}");
        EXPECT_DOUBLE_EQ ((double) reply["scale"], c.stored) << c.asked;
        EXPECT_FALSE ((bool) reply["videoEditorOpen"]);
        EXPECT_FLOAT_EQ (processor->getUserSettings().getUIScaleFactor(), (float) c.stored);
        EXPECT_FLOAT_EQ (editor->getGuiScale(), (float) c.stored);
    }
    editor->videoEditorWindow = std::make_unique<VideoEditorWindow>();
    const auto reply = call ("set_gui_scale", "{\"scale\": 2}");
    EXPECT_TRUE ((bool) reply["videoEditorOpen"]);
    ASSERT_FALSE (editor->videoEditorWindow->calls.empty());
    EXPECT_EQ (editor->videoEditorWindow->calls.back(), "setGuiScale 2");
    call ("set_gui_scale", "{\"scale\": 1}");
}

TEST_F (WithEditor, PicturesOfTheEditorAndTheSessionGraphWindow)
{
    const auto picture = [this] (const juce::String& window, const juce::String& name)
    {
        const auto file = rendersDir.getChildFile (name + ".png");
        rendersDir.createDirectory();
        const auto reply = call ("screenshot_editor",
                                 "{\"window\": \"" + window + "\", \"path\": " + juce::JSON::toString (file.getFullPathName()) + "}");
        return std::make_pair (reply, juce::ImageFileFormat::loadFrom (file));
    };
    const auto [main, mainImage] = picture ("main", "screenshot-main");
    EXPECT_TRUE ((bool) main["ok"]) << juce::JSON::toString (main);
    EXPECT_EQ ((int) main["width"], editor->getWidth());
    EXPECT_EQ ((int) main["height"], editor->getHeight());
    ASSERT_TRUE (mainImage.isValid());
    EXPECT_EQ (mainImage.getWidth(), editor->getWidth());

    const auto [other, otherImage] = picture ("no-such-window", "screenshot-unknown-window");
    EXPECT_EQ ((int) other["width"], editor->getWidth()) << "an unknown window pictures the main editor";

    EXPECT_EQ (errorOf (picture ("video", "screenshot-video").first), "video editor is not open");

    ASSERT_EQ (editor->getSessionGraphWindowComponent(), nullptr);
    const auto [graph, graphImage] = picture ("sessiongraph", "screenshot-session-graph");
    EXPECT_TRUE ((bool) graph["ok"]) << juce::JSON::toString (graph);
    auto* graphView = editor->getSessionGraphWindowComponent();
    ASSERT_NE (graphView, nullptr) << "the window is opened for its picture";
    EXPECT_EQ ((int) graph["width"], graphView->getWidth());
    EXPECT_EQ ((int) graph["height"], graphView->getHeight());
    ASSERT_TRUE (graphImage.isValid());
    // Asked again, the open window is pictured, not opened anew.
    EXPECT_TRUE ((bool) picture ("sessiongraph", "screenshot-session-graph-again").first["ok"]);
    EXPECT_EQ (editor->getSessionGraphWindowComponent(), graphView);
}
} // namespace
