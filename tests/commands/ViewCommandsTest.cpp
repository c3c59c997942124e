// The view, theme, skin and screenshot commands through a real client:
// headless (no editor: the views refuse, the video export picture still
// works through a dialog factory of the test's), the process-wide theme and
// skins (skin folders in a temporary Themes folder), the knob probe and the
// picture files (a link planted at the path is replaced, never followed), and
// with the real main editor open (needs a display: xvfb-run) the views it
// switches and its pictures, which land in the renders folder to be looked at.

#include "ServedSession.h"

#include "editor/PluginEditor.h"
#include "jichordpanel/JIChordPanelComponent.h"
#include "processor/MainEditorMaker.h"
#include "processor/TrackInstruments.h"
#include "processor/TrackSettings.h"
#include "processor/UserSettings.h"
#include "support/ImageCompare.h"
#include "support/XServerErrors.h"
#include "theme/SkinEngine.h"
#include "theme/ThemeManager.h"
#include "userdata/ZibroPaths.h"
#include "video/VideoExportDialog.h"
#include "video/VideoViews.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace
{
using namespace commandstest;

const juce::File rendersDir (ZIBRO_COMMANDS_RENDER_DIR);

juce::String paramsWithPath (const juce::File& file, const juce::String& more = {})
{
    return "{\"path\": " + juce::JSON::toString (file.getFullPathName()) + more + "}";
}

juce::String errorOf (const juce::var& reply) { return reply.getProperty ("error", "<none>").toString(); }

class ViewCommands : public ServedSession
{
protected:
    void TearDown() override
    {
        zibroskin::SkinManager::get().useDefault();
        VideoExportDialog::setFactory ({});
    }
    juce::File scratch (const juce::String& name) const { return tmp.getChildFile (name); }

    zibrotest::ScopedTempDir tmpDir;
    juce::File tmp { juce::String (tmpDir.path().string()) };
};

// Stands in for the export dialog: paints a frame, and says when it goes.
struct TestExportDialog : juce::Component
{
    explicit TestExportDialog (bool& gone) : gone (gone) {}
    ~TestExportDialog() override { gone = true; }
    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colours::darkslategrey);
        g.setColour (juce::Colours::orange);
        g.drawRect (getLocalBounds(), 4);
    }
    bool& gone;
};

TEST_F (ViewCommands, WithoutAnEditorTheViewsAnswerNoActiveEditor)
{
    const std::pair<const char*, const char*> requests[] = {
        { "set_score_view", "{}" },
        { "set_lattice_view", "{\"visible\": false}" },
        { "set_ji_chord_view", "{\"shape\": 2}" },
        { "set_bottom_bar_group", "{\"group\": \"tempo\"}" },
        { "open_synth_panel", "{}" },
        { "set_gui_scale", "{\"scale\": 2}" },
        { "screenshot_editor", "{}" },
        { "screenshot_editor", "{\"window\": \"sessiongraph\"}" },
        { "screenshot_editor", "{\"window\": \"video\"}" },
    };
    for (const auto& [method, params] : requests)
        EXPECT_EQ (errorOf (call (method, params)), "no active editor") << method << " " << params;
    EXPECT_FLOAT_EQ (processor->getUserSettings().getUIScaleFactor(), 1.0f);
}

TEST_F (ViewCommands, TheVideoExportPictureNeedsADialogButNoEditor)
{
    const auto file = scratch ("export.png");
    const auto request = "{\"window\": \"videoexport\", \"path\": " + juce::JSON::toString (file.getFullPathName()) + "}";
    EXPECT_EQ (errorOf (call ("screenshot_editor", request)), "dialog snapshot failed");
    EXPECT_FALSE (file.exists());

    bool gone = false;
    ProcessorFacets* madeFor = nullptr;
    VideoExportDialog::setFactory (
        [&] (ProcessorFacets& p)
        {
            madeFor = &p;
            return std::make_unique<TestExportDialog> (gone);
        });
    const auto reply = call ("screenshot_editor", request);
    EXPECT_TRUE ((bool) reply["ok"]) << juce::JSON::toString (reply);
    EXPECT_EQ (reply["path"].toString(), file.getFullPathName());
    EXPECT_EQ ((int) reply["width"], 380);
    EXPECT_EQ ((int) reply["height"], 408);
    EXPECT_EQ (madeFor, processor.get());
    EXPECT_TRUE (gone) << "the dialog is discarded after its picture";
    const auto picture = juce::ImageFileFormat::loadFrom (file);
    ASSERT_TRUE (picture.isValid());
    EXPECT_EQ (picture.getBounds(), juce::Rectangle<int> (0, 0, 380, 408));
    EXPECT_EQ (picture.getPixelAt (190, 204), juce::Colours::darkslategrey);

    // A folder that is not there: the file cannot be made.
    const auto nowhere = scratch ("missing/export.png");
    EXPECT_EQ (errorOf (call ("screenshot_editor", "{\"window\": \"videoexport\", \"path\": "
                                                       + juce::JSON::toString (nowhere.getFullPathName()) + "}")),
               "cannot open output file");
}

TEST_F (ViewCommands, ThemeTakesOnlyTheValuesGiven)
{
    auto& themes = ThemeManager::getInstance();
    const auto saved = themes.getCurrentParams();
    const auto savedCallback = themes.onThemeChanged;
    int changes = 0;
    themes.onThemeChanged = [&changes] { ++changes; };
    const int rebuilds = themes.paletteRebuildCount();

    const auto reply = call ("set_theme", "{\"hueBase\": 100}");
    EXPECT_TRUE ((bool) reply["ok"]);
    const auto after = themes.getCurrentParams();
    EXPECT_FLOAT_EQ (after.hueBase, 100.0f);
    EXPECT_FLOAT_EQ (after.hueAccent, saved.hueAccent);
    EXPECT_FLOAT_EQ (after.saturation, saved.saturation);
    EXPECT_FLOAT_EQ (after.saturationAccent, saved.saturationAccent);
    EXPECT_FLOAT_EQ (after.brightness, saved.brightness);
    EXPECT_FLOAT_EQ (after.contrast, saved.contrast);
    EXPECT_EQ (after.name, saved.name);
    EXPECT_EQ (changes, 1);
    EXPECT_EQ (themes.paletteRebuildCount(), rebuilds + 1);

    // A text without a number reads as 0; no key changes nothing but still recomputes.
    call ("set_theme", "{\"brightness\": \"bright\"}");
    EXPECT_FLOAT_EQ (themes.getCurrentParams().brightness, 0.0f);
    EXPECT_FLOAT_EQ (themes.getCurrentParams().hueBase, 100.0f);
    EXPECT_TRUE ((bool) call ("set_theme")["ok"]);
    EXPECT_EQ (changes, 3);

    themes.onThemeChanged = savedCallback;
    themes.setCurrentParams (saved);
}

// Skin folders in the (temporary) Themes folder: a filmstrip skin, one whose
// skin.json is no JSON (listed, but it fails to load) and a folder without
// skin.json (not listed).
class Skins : public ViewCommands
{
protected:
    void SetUp() override
    {
        ViewCommands::SetUp();
        const auto themes = ZibroPaths::getThemesDirectory();
        const auto brass = themes.getChildFile ("Brass.zibroskin");
        brass.getChildFile ("assets").createDirectory();
        brass.getChildFile ("skin.json")
            .replaceWithText (R"({"name": "Brass", "assets": {"knob": {"type": "filmstrip", "file": "knob.png", "frameCount": 4}}})");
        juce::Image strip (juce::Image::ARGB, 16, 64, true);
        for (int i = 0; i < 4; ++i)
            strip.clear ({ 0, i * 16, 16, 16 }, juce::Colour ((juce::uint8) (60 * i), 200, 40));
        zibrotest::savePng (strip, brass.getChildFile ("assets/knob.png"));
        themes.getChildFile ("Broken.zibroskin").createDirectory();
        themes.getChildFile ("Broken.zibroskin/skin.json").replaceWithText ("{ not json");
        themes.getChildFile ("Empty.zibroskin").createDirectory();
    }
    static juce::var entryNamed (const juce::var& list, const juce::String& name)
    {
        for (const auto& entry : *list["skins"].getArray())
            if (entry["name"].toString() == name)
                return entry;
        return {};
    }
};

TEST_F (Skins, ListedAndChosenByNameWithoutRegardToCase)
{
    const auto list = call ("list_skins");
    ASSERT_TRUE (list["skins"].isArray()) << juce::JSON::toString (list);
    EXPECT_EQ (list["skins"].size(), 3);
    const auto first = list["skins"][0];
    EXPECT_EQ (first["name"].toString(), "Default");
    EXPECT_EQ (first["path"].toString(), "");
    EXPECT_FALSE ((bool) first["hasAssets"]);
    EXPECT_EQ (entryNamed (list, "Brass")["path"].toString(),
               ZibroPaths::getThemesDirectory().getChildFile ("Brass.zibroskin").getFullPathName());
    EXPECT_TRUE ((bool) entryNamed (list, "Brass")["hasAssets"]);
    EXPECT_FALSE ((bool) entryNamed (list, "Broken")["hasAssets"]);
    EXPECT_EQ (list["active"].toString(), "Default");

    auto& skins = zibroskin::SkinManager::get();
    int changes = skins.changeCount();
    struct Case
    {
        const char* name;
        bool ok;
        const char* active;
        int changes;
    } cases[] = {
        { "bRASS", true, "Brass", 1 },
        { "Nothing Like It", false, "Brass", 0 },
        { "Broken", false, "Brass", 0 }, // listed, but its skin.json does not load
        { "Empty", false, "Brass", 0 },  // no skin.json: never listed
        { "DEFAULT", true, "Default", 1 },
        { "brass", true, "Brass", 1 },
        { "", true, "Default", 1 },
    };
    for (const auto& c : cases)
    {
        const auto reply = call ("set_skin", "{\"name\": \"" + juce::String (c.name) + "\"}");
        EXPECT_EQ ((bool) reply["ok"], c.ok) << c.name;
        EXPECT_EQ (reply["active"].toString(), c.active) << c.name;
        EXPECT_EQ (call ("list_skins")["active"].toString(), c.active) << c.name;
        EXPECT_EQ (skins.changeCount() - changes, c.changes) << c.name;
        changes = skins.changeCount();
    }
}

TEST_F (Skins, TheKnobProbeDrawsTheCurrentSkinAtTheHeldValue)
{
    const auto probe = [this] (const juce::String& name, const juce::String& more)
    {
        const auto file = scratch (name + ".png");
        const auto reply = call ("render_knob_probe", paramsWithPath (file, more));
        EXPECT_EQ (reply["path"].toString(), file.getFullPathName());
        return std::make_pair (reply, juce::ImageFileFormat::loadFrom (file));
    };
    const auto [over, overImage] = probe ("over", ", \"value\": 1.7");
    const auto [full, fullImage] = probe ("full", ", \"value\": 1.0");
    const auto [half, halfImage] = probe ("half", "");
    EXPECT_TRUE ((bool) over["ok"]);
    EXPECT_EQ (over["skin"].toString(), "Default");
    ASSERT_TRUE (overImage.isValid());
    EXPECT_EQ (overImage.getBounds(), juce::Rectangle<int> (0, 0, 96, 96)) << "the default size";
    EXPECT_TRUE (zibrotest::sameImage (overImage, fullImage)) << "1.7 is drawn at 1.0";
    EXPECT_FALSE (zibrotest::sameImage (halfImage, fullImage));
    zibrotest::savePng (halfImage, rendersDir.getChildFile ("knob-probe-default-skin.png"));

    // The filmstrip skin draws its frames: frame 3 at 1.0, in the middle of the picture.
    ASSERT_TRUE ((bool) call ("set_skin", "{\"name\": \"Brass\"}")["ok"]);
    const auto [brass, brassImage] = probe ("brass", ", \"value\": 1.0, \"size\": 40");
    EXPECT_EQ (brass["skin"].toString(), "Brass");
    ASSERT_TRUE (brassImage.isValid());
    EXPECT_EQ (brassImage.getWidth(), 40);
    EXPECT_EQ (brassImage.getPixelAt (20, 20), juce::Colour ((juce::uint8) 180, 200, 40));

    for (const char* size : { "0", "-3", "10000" })
    {
        const auto file = scratch (juce::String ("size") + size + ".png");
        const auto reply = call ("render_knob_probe", paramsWithPath (file, juce::String (", \"size\": ") + size));
        EXPECT_FALSE ((bool) reply["ok"]) << size;
        EXPECT_EQ (reply["skin"].toString(), "Brass");
        EXPECT_FALSE (file.exists()) << size;
    }
}

TEST_F (ViewCommands, APictureReplacesALinkAtItsPathAndNeverWritesThroughIt)
{
    const auto victim = scratch ("victim.txt");
    ASSERT_TRUE (victim.replaceWithText ("keep me"));
    const auto planted = scratch ("zibro_knob_probe.png");
    ASSERT_EQ (::symlink (victim.getFullPathName().toRawUTF8(), planted.getFullPathName().toRawUTF8()), 0);
    const auto dangling = scratch ("zibro_editor.png");
    const auto wouldBeMade = scratch ("made-through-link.png");
    ASSERT_EQ (::symlink (wouldBeMade.getFullPathName().toRawUTF8(), dangling.getFullPathName().toRawUTF8()), 0);

    for (const auto& path : { planted, dangling })
    {
        EXPECT_TRUE ((bool) call ("render_knob_probe", paramsWithPath (path))["ok"]) << path.getFileName();
        struct stat st {};
        ASSERT_EQ (::lstat (path.getFullPathName().toRawUTF8(), &st), 0);
        EXPECT_TRUE (S_ISREG (st.st_mode)) << "the link itself was replaced";
        EXPECT_EQ (st.st_mode & 0777, 0600u);
        EXPECT_TRUE (juce::ImageFileFormat::loadFrom (path).isValid());
    }
    EXPECT_EQ (victim.loadFileAsString(), "keep me");
    EXPECT_FALSE (wouldBeMade.exists());

    // An existing picture is replaced by a new file, never rewritten in place.
    struct stat before {}, after {};
    ASSERT_EQ (::stat (planted.getFullPathName().toRawUTF8(), &before), 0);
    const auto hardLink = scratch ("hard-link.png");
    ASSERT_EQ (::link (planted.getFullPathName().toRawUTF8(), hardLink.getFullPathName().toRawUTF8()), 0);
    const auto oldBytes = hardLink.getSize();
    EXPECT_TRUE ((bool) call ("render_knob_probe", paramsWithPath (planted, ", \"size\": 20"))["ok"]);
    ASSERT_EQ (::stat (planted.getFullPathName().toRawUTF8(), &after), 0);
    EXPECT_NE (before.st_ino, after.st_ino);
    EXPECT_EQ (hardLink.getSize(), oldBytes) << "another name of the old file keeps the old picture";
}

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
    int firstTrackId() const { return processor->getTrackSettings().getTracks().front().id; }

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
    processor->getTrackInstruments().setTrackSynthType (fm, Sonvale::SynthType::FM);
    const auto request = "{\"trackId\": " + juce::String (fm) + "}";
    for (const bool openAfter : { true, false })
    {
        const auto reply = call ("open_synth_panel", request);
        EXPECT_TRUE ((bool) reply["ok"]);
        EXPECT_EQ ((int) reply["trackId"], fm);
        EXPECT_EQ (editor->synthEditorOverlay != nullptr, openAfter);
        EXPECT_EQ (editor->synthEditorTrackId, openAfter ? fm : -1);
    }

    const int other = processor->getTrackSettings().addTrack (false);
    processor->getTrackInstruments().setTrackSynthType (other, Sonvale::SynthType::SoundFont);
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
