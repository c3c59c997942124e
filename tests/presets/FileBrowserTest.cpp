#include "presets/DraggableFileButton.h"
#include "presets/FileBrowser.h"
#include "presets/FilePreviewPlayer.h"

#include "support/DisplayShots.h"
#include "support/ScopedTempHome.h"
#include "support/TestAudioFiles.h"
#include "support/XServerErrors.h"
#include "theme/ColorPalette.h"
#include "userdata/ZibroPaths.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace
{
juce::File homeFolder (const zibrotest::ScopedTempHome& home) { return juce::File (juce::String (home.home().string())); }

juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> at, juce::Point<float> downAt)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at,
                             juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, now, downAt, now, 1, false);
}

// The rows of a browser, top to bottom.
std::vector<juce::Component*> rowsOf (FileBrowser::BrowserContainer& b)
{
    std::vector<juce::Component*> rows;
    for (auto* child : b.getList().getChildren())
        rows.push_back (child);
    std::sort (rows.begin(), rows.end(), [] (auto* x, auto* y) { return x->getY() < y->getY(); });
    return rows;
}

DraggableFileButton* fileRow (FileBrowser::BrowserContainer& b, const juce::File& f)
{
    for (auto* row : rowsOf (b))
        if (row->getComponentID() == f.getFullPathName())
            return dynamic_cast<DraggableFileButton*> (row);
    return nullptr;
}

struct Fixture : ::testing::Test
{
    zibrotest::ScopedTempHome home;
    juce::File root = homeFolder (home).getChildFile ("music");
    void SetUp() override
    {
        FileBrowser::setLastDirectory ({});
        FileBrowser::setUserDefaultDirectory ({});
        root.createDirectory();
    }
    void TearDown() override
    {
        DraggableFileButton::previewPlayer = nullptr;
        FileBrowser::setLastDirectory ({});
    }
};

using FileBrowserList = Fixture;

TEST_F (FileBrowserList, FoldersFirstThenTheListedFilesEachIgnoringCase)
{
    for (const auto* name : { "b.wav", "A.mid", "song.MID", "readme.txt", "kit.sfz", "x.zibro-preset", ".hidden.scl", "tune.ji" })
        ASSERT_TRUE (root.getChildFile (name).replaceWithText ("x"));
    for (const auto* name : { "zeta", "Alpha", ".cache" })
        ASSERT_TRUE (root.getChildFile (name).createDirectory());
    FileBrowser::BrowserContainer b ({}, false);
    b.setSize (300, 400);
    b.navigateTo (root);
    juce::StringArray shown;
    for (auto* row : rowsOf (b))
        shown.add (juce::File (row->getComponentID()).getFileName());
    EXPECT_EQ (shown.joinIntoString (","), ".cache,Alpha,zeta,.hidden.scl,A.mid,b.wav,kit.sfz,tune.ji,x.zibro-preset");
    auto rows = rowsOf (b);
    ASSERT_EQ (rows.size(), 9u);
    EXPECT_EQ (rows[1]->getBounds(), juce::Rectangle<int> (0, 23, b.getList().getWidth(), 22));
    EXPECT_EQ (b.getList().getHeight(), 9 * 23);
    EXPECT_EQ (dynamic_cast<DraggableFileButton*> (rows[2]), nullptr) << "a folder row is a plain button";

    struct Tint
    {
        const char* name;
        juce::Colour colour;
    };
    for (const auto& t : { Tint { "A.mid", ColorPalette::fileTintMIDI }, Tint { "b.wav", ColorPalette::fileTintAudio },
                           Tint { "kit.sfz", ColorPalette::fileTintAudio.withMultipliedBrightness (0.85f) },
                           Tint { "x.zibro-preset", ColorPalette::surfaceButton }, Tint { "tune.ji", ColorPalette::fileTintJI },
                           Tint { ".hidden.scl", ColorPalette::fileTintScala } })
    {
        SCOPED_TRACE (t.name);
        auto* row = fileRow (b, root.getChildFile (t.name));
        ASSERT_NE (row, nullptr);
        EXPECT_EQ (row->findColour (juce::TextButton::buttonColourId), t.colour);
    }

    // A folder with a text file and a sub-folder shows the sub-folder; an
    // empty or vanished folder says so.
    const auto mixed = root.getChildFile ("mixed");
    ASSERT_TRUE (mixed.getChildFile ("inner").createDirectory());
    ASSERT_TRUE (mixed.getChildFile ("notes.txt").replaceWithText ("x"));
    b.navigateTo (mixed);
    ASSERT_EQ (rowsOf (b).size(), 1u);
    EXPECT_EQ (rowsOf (b)[0]->getComponentID(), mixed.getChildFile ("inner").getFullPathName());
    for (const auto& empty : { root.getChildFile ("Alpha"), root.getChildFile ("gone") })
    {
        b.navigateTo (empty);
        ASSERT_EQ (rowsOf (b).size(), 1u);
        auto* label = dynamic_cast<juce::Label*> (rowsOf (b)[0]);
        ASSERT_NE (label, nullptr);
        EXPECT_EQ (label->getText(), "No supported files");
    }
}

TEST_F (FileBrowserList, PathLabelAndNavigation)
{
    struct Shortened
    {
        const char* path;
        const char* shown;
    };
    for (const auto& c : { Shortened { "/home/user/music/loops", ".../user/music/loops" }, Shortened { "/home/user", "/home/user" },
                           Shortened { "/", "/" } })
        EXPECT_EQ (FileBrowser::shortenedPath (c.path), c.shown) << c.path;

    const auto music = homeFolder (home).getChildFile ("Music");
    ASSERT_TRUE (music.createDirectory());
    ASSERT_TRUE (music.getChildFile ("a.wav").replaceWithText ("x"));
    FileBrowser::BrowserContainer b ({}, false);
    b.setSize (300, 400);
    b.navigateTo (root);
    auto type = [&b] (const juce::String& text) { b.getPathLabel().setText (text, juce::sendNotificationSync); };
    type ("  ~/Music ");
    EXPECT_EQ (b.getCurrentFolder(), music);
    type ("Music");
    EXPECT_EQ (b.getCurrentFolder(), music) << "a relative text only refreshes";
    EXPECT_EQ (b.getPathLabel().getText(), "Music");
    b.navigateTo (root);
    type (music.getChildFile ("a.wav").getFullPathName());
    EXPECT_EQ (b.getCurrentFolder(), music) << "a file opens its folder";

    b.navigateTo (juce::File ("/"));
    b.getUpButton().onClick();
    EXPECT_EQ (b.getCurrentFolder(), juce::File ("/"));
    b.navigateTo (music);
    b.getUpButton().onClick();
    EXPECT_EQ (b.getCurrentFolder(), homeFolder (home));
    b.getHomeButton().onClick();
    EXPECT_EQ (b.getCurrentFolder(), ZibroPaths::getSamplesDirectory());
    FileBrowser::setUserDefaultDirectory (music);
    b.getHomeButton().onClick();
    EXPECT_EQ (b.getCurrentFolder(), music);

    // Choosing a file: the callback and the last folder.
    juce::File chosen;
    FileBrowser::BrowserContainer withCallback ({ [&chosen] (const juce::File& f) { chosen = f; }, {}, {} }, false);
    withCallback.setSize (300, 400);
    withCallback.navigateTo (music);
    auto* row = fileRow (withCallback, music.getChildFile ("a.wav"));
    ASSERT_NE (row, nullptr);
    row->onClick();
    EXPECT_EQ (chosen, music.getChildFile ("a.wav"));
    EXPECT_EQ (FileBrowser::getLastDirectory(), music);
}

// Hover preview and drag, the hover timer fired by hand.
TEST_F (FileBrowserList, RowsPreviewOnHoverAndDragPastSixPixels)
{
    ASSERT_TRUE (zibrotest::writeTestAudio (root.getChildFile ("tone.wav"), 48000.0, 2, 1.0));
    ASSERT_TRUE (root.getChildFile ("song.mp3").replaceWithText ("not decodable here"));
    FilePreviewPlayer player;
    DraggableFileButton::previewPlayer = &player;
    int loads = 0;
    struct Holder : juce::Component, juce::DragAndDropContainer
    {
    } holder;
    FileBrowser::BrowserContainer b ({ [&loads] (const juce::File&) { ++loads; }, {}, {} }, false);
    holder.setSize (300, 400);
    holder.addAndMakeVisible (b);
    b.setSize (300, 400);
    b.navigateTo (root);

    auto* mp3 = fileRow (b, root.getChildFile ("song.mp3"));
    auto* wav = fileRow (b, root.getChildFile ("tone.wav"));
    ASSERT_NE (mp3, nullptr);
    ASSERT_NE (wav, nullptr);
    const juce::Point<float> at (10.0f, 10.0f);
    mp3->mouseEnter (mouseAt (*mp3, at, at));
    ASSERT_TRUE (mp3->isHoverTimerRunning());
    mp3->timerCallback();
    EXPECT_TRUE (player.waitForPendingLoad (10000));
    EXPECT_FALSE (player.isPlaying());
    mp3->mouseExit (mouseAt (*mp3, at, at));

    wav->mouseEnter (mouseAt (*wav, at, at));
    wav->timerCallback();
    ASSERT_TRUE (player.waitForPendingLoad (10000));
    EXPECT_TRUE (player.isPlaying());
    EXPECT_EQ (player.getCurrentFile(), wav->getFile());
    wav->mouseExit (mouseAt (*wav, at, at));
    EXPECT_FALSE (player.isPlaying());
    EXPECT_FALSE (wav->isHoverTimerRunning());

    // Leaving while the decode is pending: it never starts.
    wav->mouseEnter (mouseAt (*wav, at, at));
    wav->timerCallback();
    wav->mouseExit (mouseAt (*wav, at, at));
    ASSERT_TRUE (player.waitForPendingLoad (10000));
    EXPECT_FALSE (player.isPlaying());

    // Without a player no timer starts.
    DraggableFileButton::previewPlayer = nullptr;
    wav->mouseEnter (mouseAt (*wav, at, at));
    EXPECT_FALSE (wav->isHoverTimerRunning());
    wav->mouseExit (mouseAt (*wav, at, at));

    // 5 pixels stay a press (its release is the button's click); 6 make a
    // drag, whose release only ends it. The button's click itself needs the
    // real pointer over it, which the end-to-end run gives.
    wav->mouseDown (mouseAt (*wav, at, at));
    wav->mouseDrag (mouseAt (*wav, at + juce::Point<float> (5.0f, 0.0f), at));
    EXPECT_FALSE (wav->isDraggingFile());
    wav->mouseUp (mouseAt (*wav, at, at));
    wav->mouseDown (mouseAt (*wav, at, at));
    wav->mouseDrag (mouseAt (*wav, at + juce::Point<float> (0.0f, 6.0f), at));
    EXPECT_TRUE (wav->isDraggingFile());
    EXPECT_EQ (wav->getState(), juce::Button::buttonDown);
    wav->mouseUp (mouseAt (*wav, at, at));
    EXPECT_FALSE (wav->isDraggingFile());
    EXPECT_EQ (wav->getState(), juce::Button::buttonNormal);
    EXPECT_EQ (loads, 0);
}

// The call-out lies in the host it was given.
FileBrowser::BrowserContainer* openCallOut (juce::Component& host)
{
    for (auto* child : host.getChildren())
        if (auto* box = dynamic_cast<juce::CallOutBox*> (child))
            for (auto* inner : box->getChildren())
                if (auto* b = dynamic_cast<FileBrowser::BrowserContainer*> (inner))
                    return b;
    return nullptr;
}

void pumpUntilClosed (juce::Component& host)
{
    zibrotest::pumpUntil ([&host] { return openCallOut (host) == nullptr; }, 10000);
}

TEST_F (FileBrowserList, TheCallOutOpensTheDefaultAndClosesForImportAndExport)
{
    if (! zibrotest::haveDisplay())
        GTEST_SKIP() << "needs an X display";
    prepareXServerForWindows();
    const auto samples = homeFolder (home).getChildFile (".local/share/Zibro/Samples");
    ASSERT_FALSE (samples.exists());
    juce::Component host;
    host.setSize (600, 500);
    host.addToDesktop (0);
    host.setVisible (true);
    std::vector<std::string> heard;
    auto callbacks = [&heard] {
        return FileBrowser::Callbacks { [&heard] (const juce::File&) { heard.push_back ("file"); },
                                        [&heard] { heard.push_back ("import"); }, [&heard] { heard.push_back ("export"); } };
    };
    FileBrowser::show (callbacks(), { 20, 20, 40, 20 }, &host, {});
    zibrotest::pumpPending();
    auto* b = openCallOut (host);
    ASSERT_NE (b, nullptr);
    EXPECT_TRUE (samples.isDirectory());
    EXPECT_EQ (b->getCurrentFolder(), samples);
    ASSERT_NE (b->getImportButton(), nullptr);

    // The pictures: the call-out on a folder with a WAV, a MIDI file and a sub-folder.
    ASSERT_TRUE (zibrotest::writeTestAudio (root.getChildFile ("tone.wav"), 48000.0, 2, 0.1));
    ASSERT_TRUE (root.getChildFile ("tune.mid").replaceWithText ("x"));
    ASSERT_TRUE (root.getChildFile ("loops").createDirectory());
    b->navigateTo (root);
    zibrotest::savePng (b->createComponentSnapshot (b->getLocalBounds()),
                        zibrotest::shotsFolder ("ZIBRO_PRESETS_RENDER_DIR", "renders").getChildFile ("file-browser-callout.png"));

    b->getImportButton()->onClick();
    EXPECT_EQ (heard, std::vector<std::string> { "import" });
    pumpUntilClosed (host);
    EXPECT_EQ (openCallOut (host), nullptr);

    // The last folder opens next; Export closes it too.
    FileBrowser::setLastDirectory (root);
    FileBrowser::show (callbacks(), { 20, 20, 40, 20 }, &host, {});
    zibrotest::pumpPending();
    b = openCallOut (host);
    ASSERT_NE (b, nullptr);
    EXPECT_EQ (b->getCurrentFolder(), root);
    b->getExportButton()->onClick();
    pumpUntilClosed (host);
    EXPECT_EQ (openCallOut (host), nullptr);

    // A start folder wins; choosing a file closes the call-out.
    FileBrowser::show (callbacks(), { 20, 20, 40, 20 }, &host, root.getChildFile ("loops"));
    zibrotest::pumpPending();
    b = openCallOut (host);
    ASSERT_NE (b, nullptr);
    EXPECT_EQ (b->getCurrentFolder(), root.getChildFile ("loops"));
    b->loadFile (root.getChildFile ("tone.wav"));
    pumpUntilClosed (host);
    EXPECT_EQ (openCallOut (host), nullptr);
    EXPECT_EQ (heard, (std::vector<std::string> { "import", "export", "file" }));
}
} // namespace
