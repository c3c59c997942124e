/*
 * Drives the standalone window on settings kept in a temporary home and checks its placement, the
 * about card, the project commands and the alert for a session that can't be opened. The placement
 * and session tests open one window after another on the same settings, so that what one leaves
 * behind is what the next one reads. The settings therefore outlive the windows. Modal dialogs
 * belong to one manager shared by the whole process, so tests that raise them cancel them and run
 * the message loop before going on. The channel limit test makes a plugin holder alone, without a
 * window.
 */
#include "MainContentComponent.h"
#include "WindowRig.h"

#include "processor/ProcessorFacets.h"
#include "processor/ProjectSession.h"
#include "shell/TitleBarGeometry.h"
#include "state/StatePacking.h"
#include "support/ScopedTempHome.h"

#include <gtest/gtest.h>

#include <cstdlib>

// These need an X display (run under Xvfb); without one they skip.
namespace
{
using windowtest::haveDisplay;
using windowtest::openWindow;
using windowtest::settingsOptions;

// Call it only after haveDisplay() has passed: getPrimaryDisplay() gives null when there is no
// display, and the pointer is used directly.
juce::Rectangle<int> primaryUserArea()
{
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
}
} // namespace

TEST_F (StandaloneWindow, FirstRunCentresAndSavedPositionIsKeptInside)
{
    if (! haveDisplay())
        GTEST_SKIP() << "no display";
    zibrotest::ScopedTempHome home;
    const auto ua = primaryUserArea();
    {
        juce::PropertiesFile settings (settingsOptions());
        auto window = openWindow (settings);
        EXPECT_EQ (window->getBounds().getCentre().x, ua.getCentreX()) << window->getBounds().toString();
        EXPECT_TRUE (ua.contains (window->getBounds()));
        EXPECT_TRUE (window->getLogoHotspot().isVisible());
        EXPECT_EQ (window->getLogoHotspot().getBounds(),
                   ZibroShell::titlebar::logoHitArea (0, 0, window->getWidth(), 28));
        // The content (and so the editor) fills the window below the 28-pixel bar.
        auto* content = window->getContentComponent();
        ASSERT_NE (content, nullptr);
        EXPECT_EQ (content->getBounds(), window->getLocalBounds().withTrimmedTop (28));
    }
    {
        // Only windowX saved: still centred.
        juce::PropertiesFile settings (settingsOptions());
        // Drops whatever the first window stored, so that windowX really is the lone key and
        // windowY is missing.
        settings.clear();
        settings.setValue ("windowX", 40);
        auto window = openWindow (settings);
        EXPECT_EQ (window->getBounds().getCentre().x, ua.getCentreX());
    }
    {
        juce::PropertiesFile settings (settingsOptions());
        settings.clear();
        settings.setValue ("windowX", ua.getRight() + 500);
        settings.setValue ("windowY", ua.getY() + 10);
        auto window = openWindow (settings);
        // With a user area from 0 to 1920 and a window 900 wide, the right edge is pulled back to
        // 1920. A window 2000 wide can't fit, so its left edge goes to the area's left and its
        // right edge is 2000.
        EXPECT_EQ (window->getRight(), juce::jmax (ua.getRight(), ua.getX() + window->getWidth()));
        EXPECT_EQ (window->getY(), ua.getY() + 10);
    }
}

TEST_F (StandaloneWindow, PlacementIsSavedAndRestored)
{
    if (! haveDisplay())
        GTEST_SKIP() << "no display";
    zibrotest::ScopedTempHome home;
    juce::PropertiesFile settings (settingsOptions());
    const auto ua = primaryUserArea();
    // The size is capped to stay inside small screens: on a 1280 by 720 area it is 900 by 660,
    // which ends 930 and 700 pixels from the area's corner.
    const juce::Rectangle<int> chosen (ua.getX() + 30, ua.getY() + 40, juce::jmin (900, ua.getWidth() - 60),
                                       juce::jmin (700, ua.getHeight() - 60));
    {
        auto window = openWindow (settings);
        window->setVisible (true); // the framework remembers the bounds of a showing window only
        window->setBounds (chosen);
    }
    // Checked after the window has closed. A state starting with "fs" would mean it was saved
    // maximised.
    EXPECT_FALSE (settings.getValue ("windowState").startsWithIgnoreCase ("fs"));
    EXPECT_EQ (settings.getIntValue ("windowX"), chosen.getX());
    // The fallback of -1 tells a missing key from a saved index of 0.
    EXPECT_EQ (settings.getIntValue ("windowDisplayIndex", -1), 0);
    EXPECT_TRUE (settings.containsKey ("windowDisplayUserArea"));
    EXPECT_TRUE (settings.containsKey ("windowDisplayTotalArea"));
    EXPECT_TRUE (settings.containsKey ("filterState") || settings.containsKey ("shouldMuteInput"));
    {
        auto window = openWindow (settings);
        EXPECT_EQ (window->getBounds(), chosen);
        EXPECT_FALSE (window->isMaximisePending());
    }
    // A saved state that is only the maximised token falls back to the default
    // placement: the default size at the saved (and kept inside) position.
    settings.setValue ("windowState", "fs");
    {
        auto window = openWindow (settings);
        EXPECT_FALSE (window->isMaximisePending());
        EXPECT_NE (window->getBounds().getWidth(), chosen.getWidth());
        EXPECT_TRUE (ua.contains (window->getBounds()));
    }
    // Saved maximised: opens at the saved maximised bounds and maximises once shown.
    settings.setValue ("windowState", "fs " + chosen.toString());
    // The state carries the normal bounds after its token and this key carries the maximised ones,
    // so both sizes are known at the next start.
    settings.setValue ("windowMaximisedBounds", ua.toString());
    {
        auto window = openWindow (settings);
        EXPECT_TRUE (window->isMaximisePending());
        EXPECT_EQ (window->getBounds(), ua);
        window->setVisible (true);
        EXPECT_FALSE (window->isMaximisePending());
        const auto deadline = juce::Time::getMillisecondCounter() + 10000;
        // Becoming full screen can take several messages, so the loop runs in slices of 20 ms,
        // stops as soon as the window reports it and gives up after 10 seconds; the check after it
        // decides.
        while (! window->isFullScreen() && juce::Time::getMillisecondCounter() < deadline)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        EXPECT_TRUE (window->isFullScreen());
        // Un-maximising returns to the restored size, not to the maximised bounds.
        window->setFullScreen (false);
        EXPECT_EQ (window->getBounds(), chosen);
    }
}

TEST_F (StandaloneWindow, AboutCardTogglesAndDismisses)
{
    if (! haveDisplay())
        GTEST_SKIP() << "no display";
    zibrotest::ScopedTempHome home;
    juce::PropertiesFile settings (settingsOptions());
    auto window = openWindow (settings);
    window->setVisible (true);
    EXPECT_FALSE (window->isAboutPopoverOpen());
    window->showAboutPopover();
    ASSERT_TRUE (window->isAboutPopoverOpen());
    window->showAboutPopover();
    EXPECT_FALSE (window->isAboutPopoverOpen());

    window->showAboutPopover();
    // The card is a desktop window of its own, and the one opened last sits at the end of the
    // desktop's list.
    auto* card = dynamic_cast<juce::Component*> (juce::Desktop::getInstance().getComponent (
        juce::Desktop::getInstance().getNumComponents() - 1));
    ASSERT_NE (card, nullptr);
    EXPECT_EQ (card->getName(), "About Zibro");
    EXPECT_EQ (card->getWidth(), 286);
    EXPECT_EQ (card->getHeight(), 168);
    EXPECT_EQ (card->getY(), window->getLogoHotspot().getScreenBounds().getBottom() + 8);
    // keyPressed returns whether the key was used: a letter is passed on, while Escape is taken
    // and closes the card. The pointer isn't used after that, as the card may be gone.
    EXPECT_FALSE (card->keyPressed (juce::KeyPress ('a')));
    EXPECT_TRUE (card->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (window->isAboutPopoverOpen());

    // Project commands without the main editor do nothing and do not crash.
    for (int id : { 7, 8, 9, 42 })
        window->handleMenuResult (id);
}

TEST_F (StandaloneWindow, NewOrOpenOfAModifiedProjectAsksFirst)
{
    if (! haveDisplay())
        GTEST_SKIP() << "no display";
    zibrotest::ScopedTempHome home;
    juce::PropertiesFile settings (settingsOptions());
    auto window = openWindow (settings);
    window->setVisible (true);
    auto* processor = dynamic_cast<ProcessorFacets*> (window->getPluginHolder()->getProcessor());
    ASSERT_NE (processor, nullptr);
    auto& modal = *juce::ModalComponentManager::getInstance();
    for (int id : { 4, 5 })
    {
        // Set again on each pass, so that the second command doesn't depend on what cancelling the
        // first question left behind.
        processor->getProjectSession().setProjectModified (true);
        window->handleMenuResult (id);
        EXPECT_EQ (modal.getNumModalComponents(), 1) << id;
        modal.cancelAllModalComponents();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        EXPECT_EQ (modal.getNumModalComponents(), 0);
    }
    // Unmodified: new goes ahead without a question.
    processor->getProjectSession().setProjectModified (false);
    window->handleMenuResult (4);
    EXPECT_EQ (modal.getNumModalComponents(), 0);
}

TEST_F (StandaloneWindow, StoredSessionThatCouldNotBeOpenedIsToldOnce)
{
    if (! haveDisplay())
        GTEST_SKIP() << "no display";
    zibrotest::ScopedTempHome home;
    auto& modal = *juce::ModalComponentManager::getInstance();
    // Returns the reason as text when there isn't exactly one modal alert, so a failed comparison
    // prints, for example, "modal components: 2" instead of a bare mismatch.
    const auto alertTitle = [&modal]() -> juce::String
    {
        if (modal.getNumModalComponents() != 1)
            return "modal components: " + juce::String (modal.getNumModalComponents());
        auto* alert = dynamic_cast<juce::AlertWindow*> (modal.getModalComponent (0));
        return alert != nullptr ? alert->getName() : juce::String ("not an alert");
    };

    juce::PropertiesFile settings (settingsOptions());
    juce::String clean;
    {
        auto window = openWindow (settings);
        window->setVisible (true);
        EXPECT_EQ (modal.getNumModalComponents(), 0); // nothing stored yet
        window->getPluginHolder()->savePluginState();
        clean = settings.getValue ("filterState");
    }

    juce::MemoryBlock newer;
    zibro::state::packXml (*juce::parseXML ("<SonvaleState stateVersion=\"2\"/>"), newer);
    settings.setValue ("filterState", newer.toBase64Encoding());
    {
        auto window = openWindow (settings);
        EXPECT_EQ (modal.getNumModalComponents(), 0); // not before the window shows
        window->setVisible (true);
        EXPECT_EQ (alertTitle(), juce::String ("Session not opened"));
        // The alert is dismissed first; otherwise the count after the second showing would include
        // it.
        modal.cancelAllModalComponents();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        // Shown again, the window does not tell it twice.
        window->setVisible (false);
        window->setVisible (true);
        EXPECT_EQ (modal.getNumModalComponents(), 0);
    }

    // With the good state back, silence shows that the alert depends on the stored session and
    // isn't raised at each start.
    settings.setValue ("filterState", clean);
    {
        auto window = openWindow (settings);
        window->setVisible (true);
        EXPECT_EQ (modal.getNumModalComponents(), 0);
    }
    modal.cancelAllModalComponents();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
}

TEST_F (StandaloneWindow, InputLimitsForTheEditorsSettings)
{
    zibrotest::ScopedTempHome home;
    ZibroShell::StandalonePluginHolder holder (nullptr);
    auto& p = *holder.getProcessor();
    const auto limits = ZibroShell::StandaloneFilterWindow::MainContentComponent::channelLimitsFor (p, 0);
    EXPECT_EQ (limits.outputs, p.getMainBusNumOutputChannels());
    // Applies to a processor that has an input bus without active channels; two inputs are still
    // offered then.
    if (p.getBusCount (true) > 0 && p.getMainBusNumInputChannels() == 0)
    {
        EXPECT_EQ (limits.inputs, 2); // present but disabled input bus
    }
    // The second argument acts as a lower bound for the inputs: asking with 6 gives at least 6,
    // whatever the bus has.
    EXPECT_GE (ZibroShell::StandaloneFilterWindow::MainContentComponent::channelLimitsFor (p, 6).inputs, 6);
}
