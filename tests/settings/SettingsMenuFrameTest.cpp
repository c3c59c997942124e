// The settings menu's frame: the radio tab column, the height rule, a tab
// change without a host, the section headers' hairline, captions after a
// language change, and chips that re-flow only when the width changes.

#include "SettingsRig.h"

#include "harmony/IntervalSettings.h"
#include "support/ImageCompare.h"
#include "translations/Translations.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
using namespace settingstest;
using Menu = SettingsMenuComponent;

bool isTabButton (Menu& m, juce::Component* c)
{
    // Compares addresses, not captions, so the answer does not depend on the language or on equal
    // texts.
    return std::any_of (m.tabButtons.begin(), m.tabButtons.end(), [c] (const juce::TextButton& b) { return c == &b; });
}

TEST (SettingsMenuFrame, TabsAreRadioButtonsAndATabShowsOnlyItsOwnControls)
{
    MenuRig r;
    auto& m = *r.menu;
    EXPECT_EQ (m.currentTab, Menu::harmonyTab);
    EXPECT_TRUE (m.tabButtons[0].getToggleState());
    for (int i = 0; i < Menu::numTabs; ++i)
        EXPECT_EQ (m.tabButtons[(size_t) i].getBounds(), juce::Rectangle<int> (0, 26 * i, 80, 26));
    // Ten tabs of 26 pixels end at 260, which fits within the smallest menu height of 264.
    EXPECT_EQ (m.tabButtons[9].getBottom(), 260);
    EXPECT_EQ (m.tabButtons[4].getButtonText(), "Keys");

    // A real click: the button toggles itself on and the others off.
    m.tabButtons[Menu::keysTab].triggerClick();
    // triggerClick only posts the click, so the message loop has to run before the tab has
    // changed.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (m.currentTab, Menu::keysTab);
    for (int i = 0; i < Menu::numTabs; ++i)
        EXPECT_EQ (m.tabButtons[(size_t) i].getToggleState(), i == Menu::keysTab) << i;
    for (auto* c : visibleChildren (m))
        EXPECT_TRUE (isTabButton (m, c) || c == m.shortcutSettings.get()) << "shown on the Keys tab: " << c->getName();
    // 264 is a floor: the content height plus 36 counts only when it is larger.
    EXPECT_EQ (m.getHeight(), juce::jmax (264, m.getTabContentHeight (Menu::keysTab) + 36));

    // The Harmony tab takes its content height plus 36 when that is more than 264.
    m.selectTab (Menu::harmonyTab);
    EXPECT_TRUE (m.presetBrowser.isVisible());
    EXPECT_GT (m.getTabContentHeight (0) + 36, 264);
    EXPECT_EQ (m.getHeight(), m.getTabContentHeight (0) + 36);
}

TEST (SettingsMenuFrame, ATabChangeWithNoHostStillLaysOutAndOneWithAHostTellsIt)
{
    MenuRig r;
    auto& m = *r.menu;
    // Both ways of telling a host are absent here, so the tab change has to lay the menu out by
    // itself.
    ASSERT_EQ (m.getParentComponent(), nullptr);
    ASSERT_FALSE (m.onContentResized);
    m.selectTab (Menu::audioTab);
    EXPECT_EQ (m.getHeight(), 264);
    EXPECT_EQ (m.getWidth(), 472) << "the menu never changes its own width";

    // With a parent and no callback, the parent lays itself out again.
    struct Host : juce::Component
    {
        int layouts = 0;
        void resized() override { ++layouts; }
    } host;
    host.addAndMakeVisible (m);
    m.selectTab (Menu::harmonyTab);
    // The host's own size never changes, so this one layout was asked for by the menu.
    EXPECT_EQ (host.layouts, 1);
    int told = 0;
    m.onContentResized = [&told] { ++told; };
    m.selectTab (Menu::midiTab);
    EXPECT_EQ (told, 1);
    // Once the callback is set it takes the place of the parent's layout, so the host is not laid
    // out a second time.
    EXPECT_EQ (host.layouts, 1);
    // The host only shows the menu, which belongs to the rig, so it is taken out before the host
    // goes out of scope.
    host.removeChildComponent (&m);
}

TEST (SettingsMenuFrame, ASectionHeaderTooWideForItsRowHasNoHairline)
{
    MenuRig r;
    auto& m = *r.menu;
    const auto headerRule = [&m] (const juce::String& title) {
        // The image starts fully transparent, so any alpha at the sampled pixel means that
        // something was drawn there.
        juce::Image image (juce::Image::ARGB, m.getWidth(), 40, true);
        juce::Graphics g (image);
        // Headers are painted in content coordinates, so the shift by the tab column's 80 pixels
        // has to be set up here.
        g.addTransform (juce::AffineTransform::translation (80.0f, 0.0f));
        m.paintSectionHeader (g, title, 10);
        // The rule runs along y + 12 up to content x W - 88 (menu x W - 8).
        return image.getPixelAt (m.getWidth() - 40, 22).getAlpha() > 0;
    };
    EXPECT_TRUE (headerRule ("Linking"));
    // The title has 144 characters and leaves no room for a rule. The pixel has to stay empty, so
    // the title's own text must not reach it either.
    EXPECT_FALSE (headerRule (juce::String::repeatedString ("WIDE HEADER ", 12)));
}

TEST (SettingsMenuFrame, ALanguageChangesCaptionsAtOnceHeadersAtTheNextPaintAndNoComboItems)
{
    MenuRig r;
    auto& m = *r.menu;
    r.chooseMode (2);
    const auto dir = Translations::getTranslationsDir();
    // The test writes its own small catalogue, so the result does not hang on the wording of
    // another translation. It includes the combo item's text, so that item stays English below
    // because it is not refreshed, not because an entry is lacking.
    ASSERT_TRUE (dir.getChildFile ("de.txt").replaceWithText (
        "language: German\ncountries: de\n\n\"Harmony\" = \"Harmonie\"\n\"Lowest Tenney\" = \"Tiefste Tenney\"\n"
        "\"Natural intervals only\" = \"Nur natuerliche Intervalle\"\n\"Lowest Tenney count\" = \"Anzahl\"\n"));
    // Each call paints the menu afresh. The strip starts right of the tab column, so changed tab
    // captions cannot make two pictures differ.
    const auto header = [&m] { return render (m).getClippedImage ({ 80, 160, m.getWidth() - 80, 24 }); };
    const auto before = header();

    Translations::loadLanguage ("de");
    EXPECT_EQ (m.tabButtons[0].getButtonText(), "Harmony") << "captions wait for the refresh";
    m.refreshTranslatedStrings();
    EXPECT_EQ (m.tabButtons[0].getButtonText(), "Harmonie");
    EXPECT_EQ (m.naturalIntervalsToggle.getButtonText(), "Nur natuerliche Intervalle");
    EXPECT_FALSE (zibrotest::sameImage (header(), before)) << "the painted header follows at the next paint";
    EXPECT_EQ (m.ratioSourceCombo.getItemText (2), "Lowest Tenney count") << "combo items keep their language";

    // The language is shared by the whole program, so going back to English also keeps German out
    // of the tests that follow.
    Translations::loadLanguage ("en");
    m.refreshTranslatedStrings();
    EXPECT_EQ (m.tabButtons[0].getButtonText(), "Harmony");
    EXPECT_TRUE (zibrotest::sameImage (header(), before));
}

TEST (SettingsMenuFrame, ChipsReflowWhenTheWidthChangesAndOnlyThen)
{
    MenuRig r;
    auto& m = *r.menu;
    r.chooseMode (1);
    r.intervals().setCustomIntervals ({ { 1, 1 }, { 5, 4 } });
    r.resync();
    // On another tab, nothing else rebuilds the chips.
    m.selectTab (Menu::keysTab);
    // The list grows to three without a resync, so the chips are now out of date on purpose: two
    // chips mean no reflow, three mean one.
    r.intervals().setCustomIntervals ({ { 1, 1 }, { 5, 4 }, { 3, 2 } });
    m.setSize (m.getWidth(), m.getHeight() + 10);
    EXPECT_EQ (m.intervalChips.size(), 2u);
    m.setSize (m.getWidth() - 20, m.getHeight());
    EXPECT_EQ (m.intervalChips.size(), 3u);
    // 472 - 20 = 452, the width the new layout was made for.
    EXPECT_EQ (m.lastChipLayoutWidth, 452);
}

TEST (SettingsMenuFrame, SyncBringsTheControlsBackInStepWithTheProcessor)
{
    MenuRig r;
    auto& m = *r.menu;
    auto& iv = r.intervals();
    // These calls change the settings without telling the menu, so until the sync its controls
    // still show the old values.
    iv.setRatioSourceMode (3);
    iv.setMaxHarmonics (40);
    iv.setHarmonicWindowStart (7);
    iv.setHarmonicWindowDirection (2);
    iv.setLowestTenneyMinSpacingCents (12.6f);
    iv.setUseAutoSubIntervals (false);
    iv.setNaturalIntervalsOnly (true);
    iv.set12TETOnly (true);
    m.syncFromProcessor();
    // A combo box keeps the id 0 for no selection, so ids are one above the stored value: mode 3
    // has id 4, and direction 2 has id 3 below.
    EXPECT_EQ (m.ratioSourceCombo.getSelectedId(), 4);
    EXPECT_EQ (m.maxHarmonicsField.getText(), "40");
    EXPECT_EQ (m.windowStartField.getText(), "7");
    EXPECT_EQ (m.windowDirectionCombo.getSelectedId(), 3);
    // The field shows whole cents, rounded and not cut off: 12.6 reads 13.
    EXPECT_EQ (m.tenneySpacingField.getText(), "13");
    EXPECT_FALSE (m.autoSubIntervalsToggle.getToggleState());
    EXPECT_TRUE (m.naturalIntervalsToggle.getToggleState());
    EXPECT_TRUE (m.twelveTetToggle.getToggleState()) << "the switch shows what hides the area";
    // The controls above were brought up to date although 12-TET only hides them, so they are
    // right when the area returns.
    EXPECT_FALSE (m.ratioSourceCombo.isVisible());
}
} // namespace
