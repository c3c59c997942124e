// Screenshots of the trims and the context menus: a ripple drag in flight
// (the later clips pulled along), and the clip and empty-area menus as the
// framework opens them over a view on the desktop. The PNGs land in
// $ZIBRO_ARRANGER_SHOTS (default: arranger-shots in the working folder).

#include "ArrangerRig.h"
#include "SynthesizedMouse.h"

#include "model/Clip.h"
#include "processor/MediaPlayback.h"
#include "video/VideoSidecar.h"

#include "support/XServerErrors.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

namespace
{
using namespace arrangertest;


struct ShotRig : ArrangerRig
{
    SynthesizedMouse mouse { *view };
    ShotRig() : ArrangerRig (2)
    {
        addClip (0, 1, 1.0f, 4.0f).name = "Verse";
        addClip (0, 2, 5.0f, 3.0f).name = "Bridge";
        addClip (0, 3, 9.0f, 4.0f).name = "Chorus";
        auto& audio = addClip (1, 4, 2.0f, 6.0f, Sonvale::Clip::kindAudio);
        audio.name = "Drums";
        inViewport (1000, 180);
        p->getMediaPlayback().getOrCreateVideoSidecar().helperProgram = juce::File ("/nonexistent/zibro-video-helper");
    }
    static int x (float beat) { return (int) std::round (beat * 54.0f); }
};

TEST (TrimAndMenuScreenshots, ARippleDragPullsTheLaterClips)
{
    ShotRig r;
    r.view->trimMode = ArrangerViewComponent::ripple;
    r.mouse.press (ShotRig::x (5) - 2, 20);
    r.mouse.drag (ShotRig::x (3), 20);
    ASSERT_FLOAT_EQ (r.tracks()[0].clips[1].startBeat, 3.0f);
    const auto image = r.viewport.createComponentSnapshot (r.viewport.getLocalBounds(), true, 1.0f);
    saveArrangerShot (image, "trim-ripple-drag");
    // The bridge now starts at beat 3: its colour is there, and the gap at its old start is the lane's.
    EXPECT_NE (image.getPixelAt (ShotRig::x (3.5f), 20), image.getPixelAt (ShotRig::x (12.5f), 20));
    r.mouse.release (ShotRig::x (3), 20);
}

// Opens a menu over the view on the desktop and composes the view with the menu window.
juce::Image shootMenu (ShotRig& r, std::function<void()> open)
{
    prepareXServerForWindows();
    r.viewport.setVisible (true);
    r.viewport.addToDesktop (0);
    r.viewport.toFront (false);
    zibrotest::pumpPending();
    juce::Desktop::setMousePosition (r.view->localPointToGlobal (juce::Point<int> (ShotRig::x (6), 30)));
    const int before = juce::Desktop::getInstance().getNumComponents();
    open();
    juce::Component* menu = nullptr;
    zibrotest::pumpUntil ([&] {
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            if (auto* c = juce::Desktop::getInstance().getComponent (i); c != &r.viewport && c->isShowing())
                menu = c;
        return menu != nullptr && juce::Desktop::getInstance().getNumComponents() > before;
    }, 5000);
    juce::Image composed (juce::Image::ARGB, 1000, 520, true);
    juce::Rectangle<int> menuArea;
    {
        juce::Graphics g (composed);
        g.fillAll (juce::Colours::darkgrey);
        g.drawImageAt (r.viewport.createComponentSnapshot (r.viewport.getLocalBounds(), true, 1.0f), 0, 0);
        if (menu != nullptr)
        {
            const auto at = menu->getScreenPosition() - r.viewport.getScreenPosition();
            menuArea = menu->getLocalBounds() + at;
            g.drawImageAt (menu->createComponentSnapshot (menu->getLocalBounds(), true, 1.0f), at.x, at.y);
        }
    }
    EXPECT_NE (menu, nullptr) << "no menu window opened";
    // The menu lies in the picture, beside the pointer, with its rows' text
    // on it: more than a plain box (its background, text and separators).
    menuArea = menuArea.getIntersection (composed.getBounds());
    EXPECT_GT (menuArea.getWidth(), 60);
    EXPECT_GT (menuArea.getHeight(), 3 * 16) << "a few rows at least";
    std::set<juce::uint32> colours;
    int textPixels = 0;
    const auto background = menuArea.isEmpty() ? juce::Colour() : composed.getPixelAt (menuArea.getX() + 3, menuArea.getY() + 3);
    for (int y = menuArea.getY() + 2; y < menuArea.getBottom() - 2; ++y)
        for (int x = menuArea.getX() + 2; x < menuArea.getRight() - 2; ++x)
        {
            const auto c = composed.getPixelAt (x, y);
            colours.insert (c.getARGB());
            textPixels += std::abs (c.getBrightness() - background.getBrightness()) > 0.3f ? 1 : 0;
        }
    EXPECT_GT (colours.size(), 8u) << "anti-aliased text on the menu";
    EXPECT_GT (textPixels, 100) << "the rows' texts stand out from the menu's background";
    juce::PopupMenu::dismissAllActiveMenus();
    zibrotest::pumpPending();
    r.viewport.removeFromDesktop();
    return composed;
}

bool haveDisplay()
{
    return std::getenv ("DISPLAY") != nullptr && juce::Desktop::getInstance().getDisplays().displays.size() > 0;
}

TEST (TrimAndMenuScreenshots, TheClipMenuOfAnAudioClip)
{
    if (! haveDisplay())
        GTEST_SKIP() << "needs an X display (xvfb-run)";
    ShotRig r;
    const int t = r.tracks()[1].id;
    r.view->addToSelection (t, 4);
    const auto image = shootMenu (r, [&] { r.view->showClipContextMenu (t, 4); });
    saveArrangerShot (image, "menu-clip-audio");
}

TEST (TrimAndMenuScreenshots, TheEmptyAreaMenu)
{
    if (! haveDisplay())
        GTEST_SKIP() << "needs an X display (xvfb-run)";
    ShotRig r;
    const int t = r.tracks()[0].id;
    const auto image = shootMenu (r, [&] { r.view->showEmptyAreaContextMenu (t, 8.0f); });
    saveArrangerShot (image, "menu-empty-area");
}
} // namespace
