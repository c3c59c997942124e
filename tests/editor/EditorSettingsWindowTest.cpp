// The settings window from the main editor: the toolbar's button toggles it,
// the desktop program's options open it on its Audio tab and never close it,
// every way of closing clears the editor's pointer, an anchor that goes takes
// it along, the ring toggles reach the circle of fifths, and the device pages
// follow what the desktop program hands over.

#include "EditorWiringRig.h"

#include "chordpanel/ChordPanelComponent.h"
#include "chordpanel/CircleOfFifthsComponent.h"
#include "settings/SettingsMenuComponent.h"
#include "settings/SettingsOverlayComponent.h"
#include "support/MessagePump.h"

namespace
{
using namespace editortest;
using Menu = SettingsMenuComponent;

// The editor owns one settings menu for its whole life and makes an overlay around it for each
// opening, so a null overlay pointer means closed. showSettingsPopup toggles: it opens when the
// pointer is null and closes otherwise, while showSystemSettings only opens or changes the tab.
// With no anchor the overlay covers the editor, otherwise the given component. The tests check
// where the overlay sits, that each way out clears the pointer, and that the menu works on between
// openings.
TEST (EditorSettingsWindow, TheSettingsButtonOpensTheWindowOverTheEditorAndClosesIt)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    e.setSize (1200, 800);
    e.settingsButton.onClick();
    ASSERT_NE (e.settingsOverlay, nullptr);
    auto& overlay = *e.settingsOverlay;
    EXPECT_EQ (overlay.getParentComponent(), &e);
    EXPECT_EQ (overlay.getBounds(), e.getLocalBounds());
    // The 500 x 620 panel is centred: (1200 - 500) / 2 is 350 and (800 - 620) / 2 is 90.
    EXPECT_EQ (overlay.getPanelBounds(), juce::Rectangle<int> (350, 90, 500, 620));
    EXPECT_EQ (e.settingsMenu.getWidth(), 472);
    EXPECT_TRUE (overlay.hasKeyboardFocus (true));
    // The editor's resize takes the window along.
    e.setSize (1000, 700);
    EXPECT_EQ (e.settingsOverlay->getBounds(), e.getLocalBounds());

    e.showSettingsPopup (nullptr);
    EXPECT_EQ (e.settingsOverlay, nullptr) << "a second call closes it";
    // Button and direct call share one state, so a window opened by either is closed by the other.
    e.showSettingsPopup (nullptr);
    ASSERT_NE (e.settingsOverlay, nullptr);
    e.settingsButton.onClick();
    EXPECT_EQ (e.settingsOverlay, nullptr);
}

TEST (EditorSettingsWindow, EveryCloseClearsTheEditorsPointer)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    // Hands the component a left press directly, without moving the real mouse.
    const auto press = [] (juce::Component& c, juce::Point<int> at) {
        const auto now = juce::Time::getCurrentTime();
        c.mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at.toFloat(),
                                       juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c,
                                       now, at.toFloat(), now, 1, false));
    };
    // Each action looks the overlay up when it runs, because every pass opens a new one. The point
    // 2, 2 lies in the margin outside the centred panel.
    const std::pair<const char*, std::function<void()>> closes[] = {
        { "close button", [&] { e.settingsOverlay->getCloseButton().onClick(); } },
        { "outside click", [&] { press (*e.settingsOverlay, { 2, 2 }); } },
        { "Escape", [&] {
             // The key goes in through the window's peer, which passes it to the focused
             // component, so the overlay must have the focus first.
             e.settingsOverlay->grabKeyboardFocus();
             e.getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey));
         } },
    };
    for (const auto& [what, close] : closes)
    {
        SCOPED_TRACE (what);
        e.showSettingsPopup (nullptr);
        ASSERT_NE (e.settingsOverlay, nullptr);
        close();
        EXPECT_EQ (e.settingsOverlay, nullptr);
        // The menu outlives the overlay, so the resize callback installed for an opening has to be
        // gone, or the resize below would still call it.
        EXPECT_FALSE (e.settingsMenu.onContentResized);
        // The menu stays the editor's, ready for the next opening.
        e.settingsMenu.resizeForChips();
        // Lets messages queued by the close run while no window is open, before the next pass.
        zibrotest::pumpPending();
    }
}

TEST (EditorSettingsWindow, SystemSettingsSelectsTheAudioTabAndNeverCloses)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    e.showSystemSettings();
    ASSERT_NE (e.settingsOverlay, nullptr);
    EXPECT_EQ (e.settingsMenu.currentTab, Menu::audioTab);
    for (int i = 0; i < Menu::numTabs; ++i)
        EXPECT_EQ (e.settingsMenu.tabButtons[(size_t) i].getToggleState(), i == Menu::audioTab);
    // The address is kept to show that the second call changes the tab in the same window and does
    // not close and reopen it.
    auto* open = e.settingsOverlay.get();
    e.settingsMenu.selectTab (Menu::harmonyTab);
    e.showSystemSettings();
    EXPECT_EQ (e.settingsOverlay.get(), open);
    EXPECT_EQ (e.settingsMenu.currentTab, Menu::audioTab);
    // An empty tab: the menu fills the window's scroll view.
    EXPECT_EQ (e.settingsMenu.getHeight(), juce::jmax (264, open->getViewport().getHeight()));

    // The menu keeps its tab between openings.
    e.showSettingsPopup (nullptr);
    e.showSettingsPopup (nullptr);
    EXPECT_EQ (e.settingsMenu.currentTab, Menu::audioTab);
}

TEST (EditorSettingsWindow, AnAnchorTakesTheWindowAlongWhenItGoes)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    auto anchor = std::make_unique<juce::Component>();
    anchor->setBounds (0, 0, 640, 480);
    e.addAndMakeVisible (*anchor);
    e.showSettingsPopup (anchor.get());
    ASSERT_NE (e.settingsOverlay, nullptr);
    EXPECT_EQ (e.settingsOverlay->getParentComponent(), anchor.get());
    EXPECT_EQ (e.settingsOverlay->getBounds(), anchor->getLocalBounds());
    // The editor holds the anchor, but the overlay's direct parent is the anchor, so naming the
    // editor closes nothing.
    e.closeSettingsPopupIn (&e);
    EXPECT_NE (e.settingsOverlay, nullptr) << "only the anchor that holds it";
    e.closeSettingsPopupIn (anchor.get());
    EXPECT_EQ (e.settingsOverlay, nullptr);
    // The overlay is already closed when its anchor is destroyed; the resize after it shows the
    // editor lays itself out without either.
    anchor.reset();
    e.setSize (1300, 850);
}

TEST (EditorSettingsWindow, TheRingTogglesReachTheCircleOfFifths)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    e.showSettingsPopup (nullptr);
    auto& m = e.settingsMenu;
    ASSERT_TRUE (e.circleOfFifths.showMiddleRing);
    // The minor toggle drives the middle ring and the diminished one the inner ring, each without
    // touching the other.
    m.minorRingToggle.setToggleState (false, juce::sendNotificationSync);
    EXPECT_FALSE (e.circleOfFifths.showMiddleRing);
    EXPECT_TRUE (e.circleOfFifths.showInnerRing);
    m.dimRingToggle.setToggleState (false, juce::sendNotificationSync);
    EXPECT_FALSE (e.circleOfFifths.showInnerRing);
    m.minorRingToggle.setToggleState (true, juce::sendNotificationSync);
    EXPECT_TRUE (e.circleOfFifths.showMiddleRing);
}

TEST (EditorSettingsWindow, TheDesktopProgramsDevicesReachTheMenu)
{
    EDITOR_NEEDS_DISPLAY();
    // Declared before the rig, so both are destroyed after the editor that was given their
    // addresses.
    juce::AudioDeviceManager devices;
    juce::Value muted (false);
    WiringRig r;
    auto& e = r.e();
    // Without a device manager there are no device pages, even though a mute value is passed.
    e.setStandaloneAudioDeviceSettings (nullptr, &muted, true, 2, 2, true);
    EXPECT_FALSE (e.settingsMenu.hasStandaloneDevices);
    EXPECT_EQ (e.settingsMenu.audioDeviceSelector, nullptr);
    // A negative channel count is stored as 0, and without a mute value the mute switch stays
    // hidden.
    e.setStandaloneAudioDeviceSettings (&devices, nullptr, true, -3, 2, false);
    EXPECT_TRUE (e.settingsMenu.hasStandaloneDevices);
    EXPECT_NE (e.settingsMenu.midiDeviceSelector, nullptr);
    EXPECT_FALSE (e.settingsMenu.showMuteInput);
    EXPECT_EQ (e.standaloneMaxInputChannels, 0);
    e.setStandaloneAudioDeviceSettings (&devices, &muted, true, 2, 2, false);
    EXPECT_TRUE (e.settingsMenu.showMuteInput);
}
} // namespace
