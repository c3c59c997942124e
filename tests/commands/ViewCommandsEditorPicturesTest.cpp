// The view and screenshot commands through a real client with the real main
// editor open (needs a display: xvfb-run): the GUI scale, and its pictures,
// which land in the renders folder to be looked at.

#include "ViewCommandsEditorFixture.h"

#include "processor/UserSettings.h"
#include "support/ImageCompare.h"
#include "video/VideoViews.h"

namespace
{
using namespace commandstest;

TEST_F (WithEditor, TheGuiScaleIsHeldAndStoredAndReachesTheVideoEditor)
{
    struct Case
    {
        // The scale is held to a range: 5.0 comes back as 3.0 and 0.5 as 0.75, while 1.25 lies
        // inside and passes unchanged. The reply, the stored setting and the open editor must
        // agree on the held value, not on the one asked for.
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
    // The window is put straight into the editor's member, so the next call is the first to find
    // one; its list of calls shows what scale it was handed.
    editor->videoEditorWindow = std::make_unique<VideoEditorWindow>();
    const auto reply = call ("set_gui_scale", "{\"scale\": 2}");
    EXPECT_TRUE ((bool) reply["videoEditorOpen"]);
    ASSERT_FALSE (editor->videoEditorWindow->calls.empty());
    EXPECT_EQ (editor->videoEditorWindow->calls.back(), "setGuiScale 2");
    call ("set_gui_scale", "{\"scale\": 1}");
}

TEST_F (WithEditor, PicturesOfTheEditorAndTheSessionGraphWindow)
{
    // Asks for a picture by window name and reads the written file back, so that the reply can be
    // compared with the pixels on disk. Where the command refuses and writes nothing, the image is
    // simply invalid.
    const auto picture = [this] (const juce::String& window, const juce::String& name)
    {
        const auto file = rendersDir.getChildFile (name + ".png");
        // The folder must exist before the call, as the command cannot open a file in a folder
        // that is missing.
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

    // The graph window has to be closed at this point, or finding it below would not prove that
    // asking for its picture opened it.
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
