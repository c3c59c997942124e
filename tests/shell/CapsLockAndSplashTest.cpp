/*
 * Checks the shutdown of the caps lock poller, and the badge, colours and lifetime of the splash
 * shown over a parent component. A splash can end in four ways here: by fading out, by a click,
 * with its parent, or deleted by its holder. Where it can vanish by itself, the tests hold it
 * through a SafePointer, which turns null on deletion. The fade moves on only while the message
 * loop runs.
 */
#include "shell/CapsLockHelper.h"
#include "shell/ZibroSplash.h"

#include <gtest/gtest.h>

#include <cstdlib>

TEST (CapsLockHelper, PollerStopsAndJoinsOnShutdown)
{
    // With or without a display the answer is a plain load; without one it stays false.
    const bool hadDisplay = std::getenv ("DISPLAY") != nullptr;
    const bool first = CapsLockHelper::isCapsLockOn();
    // Only the case without a display has a fixed answer; with one, the result depends on the
    // state of the keyboard.
    if (! hadDisplay)
    {
        EXPECT_FALSE (first);
    }
    // Shutdown is final for the process, so a later test in the same run cannot count on a running
    // poller.
    CapsLockHelper::shutdown();
    EXPECT_FALSE (CapsLockHelper::isPollerRunning());
    // After shutdown the poller is never restarted.
    CapsLockHelper::isCapsLockOn();
    EXPECT_FALSE (CapsLockHelper::isPollerRunning());
}

TEST (ZibroSplash, BadgeFollowsTheWrapper)
{
    EXPECT_EQ (ZibroSplash::badgeForWrapper (juce::AudioProcessor::wrapperType_VST3), ZibroSplash::vst3);
    EXPECT_EQ (ZibroSplash::badgeForWrapper (juce::AudioProcessor::wrapperType_Undefined), ZibroSplash::clap);
    EXPECT_EQ (ZibroSplash::badgeForWrapper (juce::AudioProcessor::wrapperType_Standalone), ZibroSplash::none);
}

TEST (ZibroSplash, TintKeepsTransparencyAndMovesBrightPixelsToTheTheme)
{
    const auto target = juce::Colour::fromHSV (0.6f, 0.5f, 0.8f, 1.0f);
    // At alpha 0 the white in the colour bits is dropped too, and the result is transparent black
    // whatever the target.
    EXPECT_EQ (ZibroSplash::tintPixel (juce::Colour (0x00ffffff), target), juce::Colours::transparentBlack);
    // Dark pixels (brightness at most 0.14) stay as they are.
    const auto dark = juce::Colour (0xff101010);
    // 0x10 is 16 of 255, a brightness of about 0.06 and so below the limit.
    EXPECT_EQ (ZibroSplash::tintPixel (dark, target), dark);
    const auto bright = ZibroSplash::tintPixel (juce::Colour (0x80ffffff), target);
    EXPECT_EQ (bright.getAlpha(), 0x80);
    // White has no hue of its own, so this one must come from the target. The tolerance leaves
    // room for rounding to 8-bit channels.
    EXPECT_NEAR (bright.getHue(), 0.6f, 0.02f);
}

TEST (ZibroSplash, FadesAfterHoldingAndRemovesItself)
{
    juce::Component parent;
    parent.setSize (400, 300);
    juce::Component::SafePointer<ZibroSplash> splash (ZibroSplash::show (parent, ZibroSplash::none));
    ASSERT_NE (splash.getComponent(), nullptr);
    EXPECT_EQ (splash->getBounds(), parent.getLocalBounds());
    parent.setSize (500, 200);
    EXPECT_EQ (splash->getBounds(), parent.getLocalBounds());
    EXPECT_FLOAT_EQ (splash->getOpacityForTesting(), 1.0f);

    // About 1.5 s of hold and 25 ticks of fade; generous for a loaded machine.
    const auto deadline = juce::Time::getMillisecondCounter() + 20000;
    bool sawFading = false;
    while (splash != nullptr && juce::Time::getMillisecondCounter() < deadline)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        // The splash may have deleted itself during the dispatch just above, so the pointer is
        // tested again before use. The short 20 ms slices let the loop catch the fading state
        // between the hold and the removal.
        if (splash != nullptr && splash->isFading())
            sawFading = true;
    }
    EXPECT_TRUE (sawFading);
    EXPECT_EQ (splash.getComponent(), nullptr);
    EXPECT_EQ (parent.getNumChildComponents(), 0);
}

TEST (ZibroSplash, ClickRemovesItAtOnce)
{
    juce::Component parent;
    parent.setSize (400, 300);
    juce::Component::SafePointer<ZibroSplash> splash (ZibroSplash::show (parent, ZibroSplash::vst3));
    ASSERT_NE (splash.getComponent(), nullptr);
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const juce::MouseEvent press (source, {}, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, splash.getComponent(),
                                  splash.getComponent(), juce::Time::getCurrentTime(), {},
                                  juce::Time::getCurrentTime(), 1, false);
    // The splash is deleted before this call returns, without a turn of the message loop, so
    // nothing may use it afterwards except through the SafePointer.
    splash->mouseDown (press);
    EXPECT_EQ (splash.getComponent(), nullptr);
    EXPECT_EQ (parent.getNumChildComponents(), 0);
}

// A JUCE component does not delete its children when it is destroyed, so the splash has to notice
// the parent's end and delete itself.
TEST (ZibroSplash, GoesWithAParentDestroyedWhileItShows)
{
    auto parent = std::make_unique<juce::Component>();
    parent->setSize (400, 300);
    juce::Component::SafePointer<ZibroSplash> splash (ZibroSplash::show (*parent, ZibroSplash::none));
    parent.reset();
    EXPECT_EQ (splash.getComponent(), nullptr); // and the leak checker finds nothing
}

TEST (ZibroSplash, DeletedByItsHolderItNoLongerListensToTheParent)
{
    juce::Component parent, later;
    parent.setSize (400, 300);
    delete ZibroSplash::show (parent, ZibroSplash::none);
    EXPECT_EQ (parent.getNumChildComponents(), 0);
    // The parent's listeners hear this; a splash still listed would be called
    // after its destruction (the sanitizer build reports it).
    parent.addAndMakeVisible (later);
    parent.setSize (500, 300);
    EXPECT_EQ (parent.getNumChildComponents(), 1);
}
