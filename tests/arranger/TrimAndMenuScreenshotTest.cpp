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
    {
        juce::Graphics g (composed);
        g.fillAll (juce::Colours::darkgrey);
        g.drawImageAt (r.viewport.createComponentSnapshot (r.viewport.getLocalBounds(), true, 1.0f), 0, 0);
        if (menu != nullptr)
        {
            const auto at = menu->getScreenPosition() - r.viewport.getScreenPosition();
            g.drawImageAt (menu->createComponentSnapshot (menu->getLocalBounds(), true, 1.0f), at.x, at.y);
        }
    }
    EXPECT_NE (menu, nullptr) << "no menu window opened";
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
