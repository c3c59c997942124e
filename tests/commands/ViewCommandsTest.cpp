// The view, theme, skin and screenshot commands through a real client,
// headless: without an editor the views refuse, the video export picture
// still works through a dialog factory of the test's; the process-wide theme
// and skins (skin folders in a temporary Themes folder), the knob probe and
// the picture files (a link planted at the path is replaced, never followed).

#include "ViewCommandsFixture.h"

#include "processor/UserSettings.h"
#include "support/ImageCompare.h"
#include "support/MessagePump.h"
#include "theme/SkinEngine.h"
#include "theme/ThemeManager.h"
#include "userdata/ZibroPaths.h"
#include "video/VideoExportDialog.h"

#include <sys/stat.h>
#include <unistd.h>

namespace
{
using namespace commandstest;

// Stands in for the export dialog: paints a frame, and says when it goes.
struct TestExportDialog : juce::Component
{
    // The flag belongs to the test and must outlive the dialog, because the destructor writes to
    // it.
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
    // The session graph and video windows are asked for as well: the missing editor is reported
    // first, so the video request does not get the "video editor is not open" answer it gets when
    // an editor is there.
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
    // The refused set_gui_scale asked for 2; a setting that still reads 1 shows that nothing was
    // stored before the refusal.
    EXPECT_FLOAT_EQ (processor->getUserSettings().getUIScaleFactor(), 1.0f);
}

TEST_F (ViewCommands, TheVideoExportPictureNeedsADialogButNoEditor)
{
    const auto file = scratch ("export.png");
    const auto request = "{\"window\": \"videoexport\", \"path\": " + juce::JSON::toString (file.getFullPathName()) + "}";
    // No factory is set yet, so there is no dialog to draw. The request must fail without leaving
    // an empty file at the path.
    EXPECT_EQ (errorOf (call ("screenshot_editor", request)), "dialog snapshot failed");
    EXPECT_FALSE (file.exists());

    // Both variables are captured by reference in the factory and so are declared before it; the
    // base TearDown clears the factory after the test body.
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
    // The factory was handed this very session's processor, although no editor exists that could
    // have supplied it.
    EXPECT_EQ (madeFor, processor.get());
    EXPECT_TRUE (gone) << "the dialog is discarded after its picture";
    const auto picture = juce::ImageFileFormat::loadFrom (file);
    ASSERT_TRUE (picture.isValid());
    EXPECT_EQ (picture.getBounds(), juce::Rectangle<int> (0, 0, 380, 408));
    // The point (190, 204) is the middle of the 380 by 408 picture, well inside the orange frame
    // of 4 pixels, so it shows the dialog's fill and proves that paint ran.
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
    // The theme manager is shared by the whole process and the fixture's TearDown does not reset
    // it, so the test keeps the parameters and the callback to put them back itself.
    const auto saved = themes.getCurrentParams();
    const auto savedCallback = themes.onThemeChanged;
    int changes = 0;
    themes.onThemeChanged = [&changes] { ++changes; };
    const int rebuilds = themes.paletteRebuildCount();

    // Only hueBase is sent. The other values are compared with the saved ones, so a command that
    // filled absent keys with defaults would be caught here.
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
    // One command means one callback and one palette rebuild, however many parameters it carries.
    EXPECT_EQ (themes.paletteRebuildCount(), rebuilds + 1);

    // A text without a number reads as 0; no key changes nothing but still recomputes.
    call ("set_theme", "{\"brightness\": \"bright\"}");
    // The text "bright" sets brightness to 0 rather than being ignored, and the hue of 100 from
    // the first call survives, as changes build on the current parameters.
    EXPECT_FLOAT_EQ (themes.getCurrentParams().brightness, 0.0f);
    EXPECT_FLOAT_EQ (themes.getCurrentParams().hueBase, 100.0f);
    EXPECT_TRUE ((bool) call ("set_theme")["ok"]);
    // Three calls so far, the one without keys included, give three notifications.
    EXPECT_EQ (changes, 3);

    // The counting callback refers to a local of this test and must go before the test ends. It is
    // replaced before the parameters are restored, so that the restore is reported to the original
    // callback. The checks above are EXPECTs, which do not leave the test early, so this point is
    // reached even when one fails.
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
        // Four frames of 16 by 16 stacked downwards make a strip of 16 by 64, matching the
        // frameCount of 4 in skin.json.
        juce::Image strip (juce::Image::ARGB, 16, 64, true);
        // The red part is 60 times the frame's index, giving 0, 60, 120 and 180, so a single pixel
        // of a drawn knob tells which frame was used.
        for (int i = 0; i < 4; ++i)
            strip.clear ({ 0, i * 16, 16, 16 }, juce::Colour ((juce::uint8) (60 * i), 200, 40));
        zibrotest::savePng (strip, brass.getChildFile ("assets/knob.png"));
        themes.getChildFile ("Broken.zibroskin").createDirectory();
        themes.getChildFile ("Broken.zibroskin/skin.json").replaceWithText ("{ not json");
        themes.getChildFile ("Empty.zibroskin").createDirectory();
    }
    // Finds a listed skin by its exact name. The reply must hold an array under "skins", as
    // getArray gives null for anything else; the test asserts that first. A name that is not there
    // gives a void var, whose properties read as empty or false.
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
    // Default, Brass and Broken make three; Empty is left out for want of a skin.json.
    EXPECT_EQ (list["skins"].size(), 3);
    // Default comes first and has no folder behind it, hence the empty path.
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
    // The change count runs on for the whole process, so the test compares differences and not
    // absolute numbers.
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
    // The cases depend on their order, since each starts from the skin the one before it left.
    // After "bRASS" the three names that cannot be chosen must leave Brass active and the count
    // untouched; the reply gives the skin's own spelling, not the one asked for. An empty name
    // goes back to Default.
    for (const auto& c : cases)
    {
        const auto reply = call ("set_skin", "{\"name\": \"" + juce::String (c.name) + "\"}");
        EXPECT_EQ ((bool) reply["ok"], c.ok) << c.name;
        EXPECT_EQ (reply["active"].toString(), c.active) << c.name;
        EXPECT_EQ (call ("list_skins")["active"].toString(), c.active) << c.name;
        EXPECT_EQ (skins.changeCount() - changes, c.changes) << c.name;
        // Moves the baseline on, so that the next case sees its own changes alone.
        changes = skins.changeCount();
    }
}

TEST_F (Skins, TheKnobProbeDrawsTheCurrentSkinAtTheHeldValue)
{
    // Renders a probe with extra JSON parameters, which must begin with a comma because they are
    // appended after the path, and returns the reply together with the picture read back from
    // disk.
    const auto probe = [this] (const juce::String& name, const juce::String& more)
    {
        const auto file = scratch (name + ".png");
        const auto reply = call ("render_knob_probe", paramsWithPath (file, more));
        EXPECT_EQ (reply["path"].toString(), file.getFullPathName());
        return std::make_pair (reply, juce::ImageFileFormat::loadFrom (file));
    };
    const auto [over, overImage] = probe ("over", ", \"value\": 1.7");
    const auto [full, fullImage] = probe ("full", ", \"value\": 1.0");
    // No value is sent here, so this is the probe at its default, which has to look different from
    // the knob at 1.0.
    const auto [half, halfImage] = probe ("half", "");
    EXPECT_TRUE ((bool) over["ok"]);
    EXPECT_EQ (over["skin"].toString(), "Default");
    ASSERT_TRUE (overImage.isValid());
    EXPECT_EQ (overImage.getBounds(), juce::Rectangle<int> (0, 0, 96, 96)) << "the default size";
    EXPECT_TRUE (zibrotest::sameImage (overImage, fullImage)) << "1.7 is drawn at 1.0";
    EXPECT_FALSE (zibrotest::sameImage (halfImage, fullImage));
    // Kept in the renders folder to be looked at, as the scratch files are temporary.
    zibrotest::savePng (halfImage, rendersDir.getChildFile ("knob-probe-default-skin.png"));

    // The filmstrip skin draws its frames: frame 3 at 1.0, in the middle of the picture.
    ASSERT_TRUE ((bool) call ("set_skin", "{\"name\": \"Brass\"}")["ok"]);
    // Value 1.0 selects the last of the four frames, index 3, whose red is 3 * 60 = 180. The point
    // (20, 20) is the middle of a picture 40 pixels wide.
    const auto [brass, brassImage] = probe ("brass", ", \"value\": 1.0, \"size\": 40");
    EXPECT_EQ (brass["skin"].toString(), "Brass");
    ASSERT_TRUE (brassImage.isValid());
    EXPECT_EQ (brassImage.getWidth(), 40);
    EXPECT_EQ (brassImage.getPixelAt (20, 20), juce::Colour ((juce::uint8) 180, 200, 40));

    // Sizes of zero, below zero and far too large are refused, not held to a limit: no file
    // appears, though the reply still names the current skin. The texts are pasted into the JSON
    // without quotes and so arrive as numbers.
    for (const char* size : { "0", "-3", "10000" })
    {
        const auto file = scratch (juce::String ("size") + size + ".png");
        const auto reply = call ("render_knob_probe", paramsWithPath (file, juce::String (", \"size\": ") + size));
        EXPECT_FALSE ((bool) reply["ok"]) << size;
        EXPECT_EQ (reply["skin"].toString(), "Brass");
        EXPECT_FALSE (file.exists()) << size;
    }
}

TEST_F (ViewCommands, APictureWithoutAPathGoesToTheUsersCacheNotTheSharedTemporaryFolder)
{
    // A fixed name in the shared temporary folder may be another user's link.
    const auto temp = juce::File::getSpecialLocation (juce::File::tempDirectory);
    // Neither path nor size is given, so the command picks both: a fixed file name in the cache
    // and 96 by 96 pixels.
    const auto reply = call ("render_knob_probe", "{}");
    EXPECT_TRUE ((bool) reply["ok"]) << juce::JSON::toString (reply);
    const auto expected = ZibroPaths::getCacheDirectory().getChildFile ("Pictures").getChildFile ("zibro_knob_probe.png");
    EXPECT_EQ (reply["path"].toString(), expected.getFullPathName());
    EXPECT_TRUE (expected.isAChildOf (juce::File::getSpecialLocation (juce::File::userHomeDirectory)));
    EXPECT_EQ (juce::ImageFileFormat::loadFrom (expected).getBounds(), juce::Rectangle<int> (0, 0, 96, 96));
    EXPECT_FALSE (temp.getChildFile ("zibro_knob_probe.png").exists());
}

TEST_F (ViewCommands, APictureReplacesALinkAtItsPathAndNeverWritesThroughIt)
{
    // Two kinds of link are set up. Writing through the first would overwrite an existing file;
    // writing through the second, whose target does not exist, would create one. Each target is
    // checked after the pictures are made.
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
        // lstat describes the path itself, whereas stat would follow a link and report its target
        // as a regular file, hiding the very case tested here.
        ASSERT_EQ (::lstat (path.getFullPathName().toRawUTF8(), &st), 0);
        EXPECT_TRUE (S_ISREG (st.st_mode)) << "the link itself was replaced";
        // The mask leaves the permission bits without the file type; 0600 lets the owner read and
        // write and gives nobody else access.
        EXPECT_EQ (st.st_mode & 0777, 0600u);
        EXPECT_TRUE (juce::ImageFileFormat::loadFrom (path).isValid());
    }
    EXPECT_EQ (victim.loadFileAsString(), "keep me");
    EXPECT_FALSE (wouldBeMade.exists());

    // An existing picture is replaced by a new file, never rewritten in place.
    struct stat before {}, after {};
    ASSERT_EQ (::stat (planted.getFullPathName().toRawUTF8(), &before), 0);
    const auto hardLink = scratch ("hard-link.png");
    // The second name keeps the old file alive once the path is replaced. That makes the old
    // picture readable afterwards, and it also stops the file system from giving the old inode
    // number to the new file, which would spoil the comparison below.
    ASSERT_EQ (::link (planted.getFullPathName().toRawUTF8(), hardLink.getFullPathName().toRawUTF8()), 0);
    const auto oldBytes = hardLink.getSize();
    // A picture of 20 pixels instead of 96 makes a rewrite in place show up as a changed size
    // under the other name.
    EXPECT_TRUE ((bool) call ("render_knob_probe", paramsWithPath (planted, ", \"size\": 20"))["ok"]);
    ASSERT_EQ (::stat (planted.getFullPathName().toRawUTF8(), &after), 0);
    EXPECT_NE (before.st_ino, after.st_ino);
    EXPECT_EQ (hardLink.getSize(), oldBytes) << "another name of the old file keeps the old picture";
}
} // namespace
