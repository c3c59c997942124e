// The Harmony tab's rows and sections on a real processor: which context
// toggles each ratio source shows and where "Linking" lands, the file row's
// widths, the project settings the controls write (marked dirty, no undo
// step, kept through a state round trip), and its screenshots in the four
// ratio sources at scale 1 and 2.

#include "SettingsRig.h"

#include "harmony/IntervalSettings.h"
#include "processor/HarmonyTools.h"
#include "processor/NotesAndLinks.h"
#include "processor/ProjectSession.h"
#include "state/SettingsTypes.h"
#include "support/DisplayShots.h"
#include "support/MessagePump.h"
#include "support/ScopedTempHome.h"
#include "support/UndoDepth.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

namespace
{
using namespace settingstest;
using Menu = SettingsMenuComponent;

// Checks rows relative to the top of the context section, which is read again after each change of
// mode. Rows are 24 apart from 18 on, so a third toggle moves Linking from 68 to 92.
TEST (SettingsHarmonyTab, TheSeriesShowsTwoContextTogglesTheOtherSourcesThree)
{
    MenuRig r;
    auto& m = *r.menu;
    r.chooseMode (0);
    int h = m.contextMenuTop();
    EXPECT_TRUE (m.contextHarmonicSeriesToggle.isVisible());
    EXPECT_TRUE (m.contextConsecutiveToggle.isVisible());
    EXPECT_FALSE (m.contextIntervalsToggle.isVisible());
    // Starts at 88 and is 376 wide, so it ends at 464, 8 short of 472. The combo below starts at
    // 162 with a width of 302 and ends at the same edge.
    EXPECT_EQ (m.contextHarmonicSeriesToggle.getBounds(), juce::Rectangle<int> (88, h + 18, 472 - 96, 22));
    EXPECT_EQ (m.contextConsecutiveToggle.getY(), h + 42);
    EXPECT_EQ (m.linkModeCombo.getBounds(), juce::Rectangle<int> (162, h + 68 + 20, 472 - 170, 20)) << "Linking at H + 68";
    EXPECT_EQ (m.getTabContentHeight (0), h + 68 + 192);

    r.chooseMode (1);
    h = m.contextMenuTop();
    EXPECT_FALSE (m.contextHarmonicSeriesToggle.isVisible());
    EXPECT_FALSE (m.contextConsecutiveToggle.isVisible());
    for (auto* t : { &m.contextIntervalsToggle, &m.contextChordsFromRootToggle, &m.contextChordsStackedToggle })
        EXPECT_TRUE (t->isVisible());
    EXPECT_EQ (m.contextChordsStackedToggle.getY(), h + 66);
    const int g = h + 92; // Linking
    EXPECT_EQ (m.linkModeCombo.getY(), g + 20);
    EXPECT_EQ (m.chordGroupCombo.getY(), g + 44);
    EXPECT_EQ (m.autoRootMastersToggle.getY(), g + 66);
    EXPECT_EQ (m.circleOfFifthsModeCombo.getY(), g + 112);
    EXPECT_EQ (m.minorRingToggle.getY(), g + 134);
    EXPECT_EQ (m.dimRingToggle.getBottom(), g + 180);
    // The part from Linking down is 192 high in both modes, so the tab's height differs by the
    // rows above it.
    EXPECT_EQ (m.getTabContentHeight (0), g + 192);
}

TEST (SettingsHarmonyTab, TheFileRowSharesTheWidthInThree)
{
    // At width 404 the row runs from 88 to 396. Those 308 pixels hold three buttons of 100 and two
    // gaps of 4.
    MenuRig r (404);
    auto& m = *r.menu;
    EXPECT_EQ (m.presetBrowser.getBounds(), juce::Rectangle<int> (88, 4, 404 - 96, 84));
    EXPECT_EQ (m.importButton.getBounds(), juce::Rectangle<int> (88, 90, 100, 20));
    EXPECT_EQ (m.audioToMidiButton.getBounds(), juce::Rectangle<int> (192, 90, 100, 20));
    EXPECT_EQ (m.exportButton.getBounds(), juce::Rectangle<int> (296, 90, 100, 20));
    std::vector<juce::String> fired;
    m.onImportMidi = [&] { fired.push_back ("import"); };
    m.onImportAudioToMidi = [&] { fired.push_back ("audio"); };
    m.onSaveExportMenu = [&] { fired.push_back ("export"); };
    // The handlers are called directly, and the recorded order shows that each button reaches its
    // own callback.
    for (auto* b : { &m.importButton, &m.audioToMidiButton, &m.exportButton })
        b->onClick();
    EXPECT_EQ (fired, (std::vector<juce::String> { "import", "audio", "export" }));
}

// The tab refreshes its preset browser each time it shows, and a preset
// loaded from the browser brings the tab's controls back in step.
TEST (SettingsHarmonyTab, ItsPresetBrowserRefreshesOnShowAndALoadResyncsTheControls)
{
    MenuRig r;
    auto& m = *r.menu;
    auto& browser = m.presetBrowser;
    auto& presets = browser.getPresetManager();
    // triggerClick only posts the click, so the message queue has to be pumped before its effect
    // can be seen.
    browser.getUserTab().triggerClick();
    zibrotest::pumpPending();
    ASSERT_FALSE (browser.isShowingFactoryPresets());
    EXPECT_EQ (browser.getList().getNumItems(), 0);

    auto& s = r.p->getProjectSession().getContextMenuSettings();
    s.intervals = false;
    // Saves through the manager, not the browser, so the list stays empty until the tab is shown
    // again.
    ASSERT_TRUE (presets.savePreset ("No intervals"));
    EXPECT_EQ (browser.getList().getNumItems(), 0) << "saved behind the browser's back";
    m.selectTab (m.harmonyTab);
    ASSERT_EQ (browser.getList().getNumItems(), 1);
    // The list shows an underscore where the preset's name has a space, while the manager's
    // current name, checked at the end, keeps the space.
    EXPECT_EQ (browser.getList().getItemText (0), "No_intervals");

    // Moves the setting and its toggle away from what was saved. Otherwise the checks after the
    // load would pass even if it did nothing.
    s.intervals = true;
    r.resync();
    ASSERT_TRUE (m.contextIntervalsToggle.getToggleState());
    // Ids start at 1, the only entry here. The synchronous notification runs the load before the
    // call returns.
    browser.getList().setSelectedId (1, juce::sendNotificationSync);
    EXPECT_FALSE (s.intervals) << "the preset's setting is back";
    EXPECT_FALSE (m.contextIntervalsToggle.getToggleState()) << "and so is its toggle";
    EXPECT_EQ (presets.getCurrentPresetName(), "No intervals");
}

TEST (SettingsHarmonyTab, EachControlWritesItsProjectSettingAndMarksTheStateDirty)
{
    MenuRig r;
    auto& m = *r.menu;
    r.chooseMode (1);
    auto& session = r.p->getProjectSession();
    // A reference to the live settings, so the checks below see each write without fetching them
    // again.
    const auto& s = session.getContextMenuSettings();
    const auto undoBefore = zibrotest::undoDepth (*r.p);
    // Counts the ring callbacks. The two ring steps expect 1 and then 2, so their order matters
    // and no earlier step may fire it.
    int rings = 0;
    m.onCircleOfFifthsRingsChanged = [&rings] { ++rings; };

    // One control: the label for the failure trace, the user's action and a check that the setting
    // arrived.
    struct Step
    {
        const char* what;
        std::function<void()> act;
        std::function<bool()> written;
    };
    // Flips whatever state the toggle is in, so each expected value below depends on the default.
    // The context toggles and the two rings start on, auto-root masters starts off.
    const auto click = [] (juce::ToggleButton& t) { return [&t] { t.setToggleState (! t.getToggleState(), juce::sendNotificationSync); }; };
    const auto choose = [] (juce::ComboBox& c, int id) { return [&c, id] { c.setSelectedId (id, juce::sendNotificationSync); }; };
    // The Harmonic Series and Consecutive toggles are hidden in this mode, but setToggleState
    // works on them all the same. Combo ids are one above the stored mode, because JUCE reserves
    // id 0 for no selection: id 3 gives mode 2.
    const Step steps[] = {
        { "Intervals", click (m.contextIntervalsToggle), [&] { return ! s.intervals; } },
        { "Chords (From Root)", click (m.contextChordsFromRootToggle), [&] { return ! s.chordsFromRoot; } },
        { "Chords (Stacked)", click (m.contextChordsStackedToggle), [&] { return ! s.chordsStacked; } },
        { "Harmonic Series", click (m.contextHarmonicSeriesToggle), [&] { return ! s.harmonicSeries; } },
        { "Consecutive", click (m.contextConsecutiveToggle), [&] { return ! s.consecutive; } },
        { "Stacked", choose (m.linkModeCombo, 2), [&] { return session.isLinkModeChained(); } },
        { "Root Path", choose (m.chordGroupCombo, 3), [&] { return session.getAutoTuneMode() == 2; } },
        { "Auto-root masters", click (m.autoRootMastersToggle),
          [&] { return s.autoRootMasters && r.p->getNotesAndLinks().autoRootMasters; } },
        { "circle Stacked", choose (m.circleOfFifthsModeCombo, 2), [&] { return s.circleStacked; } },
        { "Minor Ring", click (m.minorRingToggle), [&] { return ! s.circleShowMiddleRing && rings == 1; } },
        { "Dim Ring", click (m.dimRingToggle), [&] { return ! s.circleShowInnerRing && rings == 2; } },
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        // Read anew before each step, so every control has to move the mark by itself.
        const auto mark = r.sessionEditMark();
        step.act();
        EXPECT_TRUE (step.written());
        EXPECT_NE (r.sessionEditMark(), mark) << "the host and the autosave learn of it";
    }
    // None of the steps may add an undo entry, because these are project settings and not edits of
    // the notes.
    EXPECT_EQ (zibrotest::undoDepth (*r.p), undoBefore);

    // The list edits are marked too.
    for (const auto& edit : std::vector<std::function<void()>> {
             [&] { r.enter ("23:16"); }, [&] { r.press ({ 90, 265 }); }, [&] { m.intervalClearButton.onClick(); } })
    {
        const auto mark = r.sessionEditMark();
        edit();
        EXPECT_NE (r.sessionEditMark(), mark);
    }
}

TEST (SettingsHarmonyTab, StackedLinkingSurvivesAStateRoundTrip)
{
    juce::MemoryBlock saved;
    {
        // The first rig is gone before the second is built, so the saved bytes are all that links
        // them.
        MenuRig r;
        r.menu->linkModeCombo.setSelectedId (2, juce::sendNotificationSync);
        r.menu->chordGroupCombo.setSelectedId (2, juce::sendNotificationSync);
        r.menu->autoRootMastersToggle.setToggleState (true, juce::sendNotificationSync);
        r.p->getAudioProcessor().getStateInformation (saved);
    }
    MenuRig r;
    // A new rig starts at 1, so the 2 found later must come from the saved state.
    ASSERT_EQ (r.menu->linkModeCombo.getSelectedId(), 1);
    r.p->getAudioProcessor().setStateInformation (saved.getData(), (int) saved.getSize());
    // Lets messages posted by the restore arrive before the controls are read from the processor
    // again.
    zibrotest::pumpPending();
    r.menu->syncFromProcessor();
    EXPECT_EQ (r.menu->linkModeCombo.getSelectedId(), 2);
    EXPECT_EQ (r.menu->chordGroupCombo.getSelectedId(), 2);
    EXPECT_TRUE (r.menu->autoRootMastersToggle.getToggleState());
    EXPECT_TRUE (r.p->getNotesAndLinks().autoRootMasters) << "link creation reads the restored flag";
}

TEST (SettingsHarmonyTab, ScreenshotsOfTheFourRatioSourcesAtScaleOneAndTwo)
{
    MenuRig r;
    auto& m = *r.menu;
    // Both lists are filled directly in the settings, so that the pictures have rows to show. The
    // resync in the loop then brings the menu in step with them.
    r.intervals().setCustomIntervals ({ { 1, 1 }, { 9, 8 }, { 5, 4 }, { 4, 3 }, { 3, 2 }, { 5, 3 }, { 7, 4 } });
    r.intervals().setCustomSubIntervals ({ { 8, 7 }, { 7, 6 } });
    r.intervals().setUseAutoSubIntervals (true);
    r.intervals().setUseCustomSubIntervals (true);
    r.intervals().setMaxHarmonics (16);
    const auto folder = shotsFolder();
    for (int mode = 0; mode < 4; ++mode)
    {
        r.chooseMode (mode);
        r.resync();
        for (const float scale : { 1.0f, 2.0f })
        {
            const auto shot = render (m, scale);
            // The scaled height is all that is tested. The pictures are saved to be looked at and
            // aren't compared with anything.
            EXPECT_EQ (shot.getHeight(), juce::roundToInt ((float) m.getHeight() * scale));
            // Gives eight files, one for each mode and scale. The scale is cut to a whole number
            // in the name, so adding 1.5 would overwrite the picture for 1.
            zibrotest::savePng (shot, folder.getChildFile ("settings-harmony-mode" + juce::String (mode) + "-x"
                                                           + juce::String ((int) scale) + ".png"));
        }
    }
}
} // namespace
