// The System tab in a temporary home: language, the default instrument and
// effect set, the sample folder and resampler through the chooser seam,
// recovery (a real autosave and a corrupt file), the factory reset against
// its golden preferences file, folders opened through a fake xdg-open, and
// the DAW bridge section.
//
// The golden file is tests/settings/golden/factory_reset_preferences.xml; to
// regenerate it, run with ZIBRO_WRITE_GOLDEN=1 and review the difference.

#include "SettingsRig.h"

#include "presets/FileBrowser.h"
#include "processor/NotesAndLinks.h"
#include "processor/ProgramServices.h"
#include "processor/ProjectSession.h"
#include "processor/TrackInstruments.h"
#include "processor/UserSettings.h"
#include "processor/VocalTracks.h"
#include "sampler/registry/SoundfontRegistry.h"
#include "support/DisplayShots.h"
#include "support/FakePrograms.h"
#include "support/MessagePump.h"
#include "support/NoteBuilders.h"
#include "support/ScopedTempHome.h"

#include <filesystem>
#include "translations/Translations.h"
#include "userdata/ZibroPaths.h"

#include <gtest/gtest.h>

namespace
{
using namespace settingstest;
using Menu = SettingsMenuComponent;

// Works the System tab through its own controls and then reads the processor's settings, so that a
// control which only looks right still fails. What would leave the process is replaced: Chooser
// answers file dialogs, Messages collects the texts shown, and a fake program takes the place of
// xdg-open. Both helpers install lambdas that hold their own address, so they must live as long as
// the menu may call them. Combo boxes and toggles are changed with a synchronous notification,
// while triggerClick posts a message and needs a pump before its result is read. The loaded
// language and the file browser's default folder are static and are put back by the tests that
// change them.
struct Chooser
{
    juce::String title;
    bool folders = false;
    // A default File stands for a cancelled dialog: the request is recorded, but the menu's
    // callback is not called.
    juce::File answer;
    int calls = 0;

    void attach (Menu& m)
    {
        // The starting folder is ignored. The answer is handed over inside the call itself, so one
        // pump after the click is enough to see the outcome.
        m.chooseFile = [this] (const juce::String& t, const juce::File&, bool f, std::function<void (const juce::File&)> chosen) {
            title = t;
            folders = f;
            ++calls;
            if (answer != juce::File())
                chosen (answer);
        };
    }
};

// Keeps every message as "title: text" in the order shown, so a test can compare the whole list or
// just its size.
struct Messages
{
    juce::StringArray seen;
    void attach (Menu& m)
    {
        m.showMessage = [this] (const juce::String& title, const juce::String& text) { seen.add (title + ": " + text); };
    }
};

// The folder is a build-time macro, so the file is found from whatever working folder the tests
// run in, and regenerating writes to the same place.
juce::File goldenFile() { return juce::File (ZIBRO_SETTINGS_GOLDEN_DIR).getChildFile ("factory_reset_preferences.xml"); }
} // namespace

TEST (SettingsSystemTab, LayoutAndTheControlsOfTheTab)
{
    MenuRig r (500);
    auto& m = *r.menu;
    m.selectTab (Menu::systemTab);
    EXPECT_EQ (m.getTabContentHeight (Menu::systemTab), 596);
    EXPECT_EQ (m.getHeight(), 632);
    // At a width of 500 the combo ends at 152 + 340 = 492, 8 short of the edge. The two buttons
    // below end there too: 88 + 200, a gap of 4, then 292 + 200.
    EXPECT_EQ (m.languageCombo.getBounds(), juce::Rectangle<int> (152, 22, 340, 20));
    EXPECT_EQ (m.showDiagnosticsButton.getBounds(), juce::Rectangle<int> (88, 388, 200, 22));
    EXPECT_EQ (m.openLogsFolderButton.getBounds(), juce::Rectangle<int> (292, 388, 200, 22));
    EXPECT_EQ (m.resamplerBrowseButton.getBounds(), juce::Rectangle<int> (428, 590, 60, 20));
    EXPECT_TRUE (m.openGLToggle.isVisible() && m.uiScaleCombo.isVisible());
    EXPECT_EQ (m.languageCombo.getItemText (0), "Auto (System)");
    // One more than the languages, for the automatic entry at the top.
    EXPECT_EQ (m.languageCombo.getNumItems(), (int) Translations::getAvailableLanguages().size() + 1);
    zibrotest::savePng (render (m), shotsFolder().getChildFile ("system.png"));

    // Effect sets: "Full" is tier 2; the counts are of the built-in effects.
    m.effectSetCombo.setSelectedId (3, juce::sendNotificationSync);
    // Combo ids are one above the tier, because a ComboBox uses id 0 for no selection. Id 3 is
    // therefore tier 2, which is also the item's index in the lines below.
    EXPECT_EQ (r.p->getProjectSession().getEffectTier(), 2);
    EXPECT_TRUE (m.effectSetCombo.getItemText (2).startsWith ("Full ("));
    // Only the two ends of the text are compared, so a new built-in effect does not break the
    // test.
    EXPECT_TRUE (m.effectSetCombo.getItemText (2).endsWith (" effects)"));

    // No sound fonts: only the FM synth, and choosing it clears the default name.
    auto& registry = r.p->getTrackInstruments().getSoundfontRegistry();
    // A default that names no installed bank, so that choosing the synth has something to clear.
    registry.setDefaultSoundfontName ("Missing Bank");
    m.selectTab (Menu::systemTab);
    ASSERT_EQ (m.defaultInstrumentCombo.getNumItems(), 1);
    EXPECT_EQ (m.defaultInstrumentCombo.getItemText (0), "Torvo-6 FM Synth");
    // Selecting the id that is already selected sends no notification. Clearing the selection
    // silently first makes the next line a real change.
    m.defaultInstrumentCombo.setSelectedId (0, juce::dontSendNotification);
    m.defaultInstrumentCombo.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (registry.getDefaultSoundfontName(), "");

    // Crash reports and the internal synth write their settings.
    m.crashReportsToggle.setToggleState (true, juce::sendNotificationSync);
    EXPECT_TRUE (r.p->getUserSettings().getUserPreferences().getCrashReportingEnabled());
    m.internalSynthToggle.setToggleState (true, juce::sendNotificationSync);
    // The 0.0f passed along is itself on the failing side of 0.5, so it cannot pass for a stored
    // setting.
    EXPECT_GT (r.p->getRawParameterValue ("useInternalSynth", 0.0f), 0.5f);

    // Note labels go to the editor's handler.
    int label = 0;
    m.onNoteLabelModeChanged = [&] (int id) { label = id; };
    m.noteLabelCombo.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (label, 3);
}

TEST (SettingsSystemTab, LanguageChoicesStoreTheCodeAndAutoFollowsTheSystem)
{
    MenuRig r;
    auto& m = *r.menu;
    auto& prefs = r.p->getUserSettings().getUserPreferences();
    const auto& languages = Translations::getAvailableLanguages();
    // languages[1] is read next, so the test stops here when there are fewer than two.
    ASSERT_GE (languages.size(), 2u);
    // Id 1 is the automatic entry and the languages follow from id 2, so id 3 is languages[1].
    m.languageCombo.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (prefs.getLanguageCode(), languages[1].code);
    m.languageCombo.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (prefs.getLanguageCode(), "auto");
    // A Brazilian Portuguese system loads Portuguese when it is listed, else English.
    const bool portuguese = std::any_of (languages.begin(), languages.end(), [] (const auto& l) { return l.code == "pt"; });
    // The region and the encoding are dropped from the locale: "pt_BR.UTF-8" is looked up as "pt".
    EXPECT_EQ (Translations::languageForLocale ("pt_BR.UTF-8"), portuguese ? "pt" : "en");
    // The loaded language belongs to the process. Without this, later tests that compare English
    // texts would depend on what the choices above have loaded.
    Translations::loadLanguage ("en");
}

TEST (SettingsSystemTab, ChoosersGoThroughTheSeamAndOnlyFitChoicesAreKept)
{
    MenuRig r;
    auto& m = *r.menu;
    Chooser chooser;
    chooser.attach (m);
    Messages messages;
    messages.attach (m);
    m.selectTab (Menu::systemTab);
    EXPECT_EQ (m.sampleFolderLabel.getText(), "(default)");
    EXPECT_FALSE (m.sampleFolderResetButton.isVisible());

    zibrotest::ScopedTempDir temp;
    const juce::File root (juce::String (temp.path().string()));
    const auto samples = root.getChildFile ("My Samples");
    samples.createDirectory();
    const auto plainFile = root.getChildFile ("notes.txt");
    plainFile.replaceWithText ("x");

    // A file where a folder is asked for: the stored path has to stay empty.
    chooser.answer = plainFile;
    m.sampleFolderBrowseButton.triggerClick();
    zibrotest::pumpPending();
    EXPECT_EQ (chooser.title, "Select Default Sample Browser Folder");
    EXPECT_TRUE (chooser.folders);
    EXPECT_EQ (r.p->getProjectSession().getSampleBrowserDefaultPath(), "");

    chooser.answer = samples;
    m.sampleFolderBrowseButton.triggerClick();
    zibrotest::pumpPending();
    EXPECT_EQ (r.p->getProjectSession().getSampleBrowserDefaultPath(), samples.getFullPathName());
    // The label shows just the folder's name, while the session keeps the full path.
    EXPECT_EQ (m.sampleFolderLabel.getText(), "My Samples");
    // The file browser's static default follows the session's path, and the reset below has to
    // clear both.
    EXPECT_EQ (FileBrowser::getUserDefaultDirectory(), samples);
    EXPECT_TRUE (m.sampleFolderResetButton.isVisible());
    m.sampleFolderResetButton.triggerClick();
    zibrotest::pumpPending();
    EXPECT_EQ (r.p->getProjectSession().getSampleBrowserDefaultPath(), "");
    EXPECT_EQ (m.sampleFolderLabel.getText(), "(default)");
    EXPECT_EQ (FileBrowser::getUserDefaultDirectory(), juce::File());

    // The resampler: a folder or a file that cannot run is refused.
    EXPECT_EQ (m.resamplerLabel.getText(), "(none)");
    // Two ways to be unfit: a folder, and a file without execute permission.
    for (const auto& refused : { samples, plainFile })
    {
        chooser.answer = refused;
        m.resamplerBrowseButton.triggerClick();
        zibrotest::pumpPending();
    }
    EXPECT_EQ (chooser.title, "Select UTAU Resampler Binary");
    EXPECT_FALSE (chooser.folders);
    EXPECT_EQ (r.p->getVocalTracks().getUtauResamplerPath(), "");
    // One message for each refused resampler. The list is not cleared in between, so this also
    // shows that the refused sample folder gave no message.
    EXPECT_EQ (messages.seen.size(), 2);
    const auto program = root.getChildFile ("resampler");
    program.replaceWithText ("#!/bin/sh\n");
    // A newly written file is not executable, so the permission has to be set before the file is
    // offered.
    program.setExecutePermission (true);
    chooser.answer = program;
    m.resamplerBrowseButton.triggerClick();
    zibrotest::pumpPending();
    EXPECT_EQ (r.p->getVocalTracks().getUtauResamplerPath(), program.getFullPathName());
    EXPECT_EQ (m.resamplerLabel.getText(), "resampler");
}

TEST (SettingsSystemTab, RecoveryRestoresAnAutosaveAndSaysWhenASnapshotFails)
{
    MenuRig r;
    auto& m = *r.menu;
    Messages messages;
    messages.attach (m);
    int restored = 0;
    m.onBackupRestored = [&] { ++restored; };

    // Nothing has been autosaved in this home yet, so the button must answer with a message and
    // leave the restored count alone.
    m.restoreBackupButton.triggerClick();
    zibrotest::pumpPending();
    EXPECT_EQ (messages.seen.joinIntoString ("|"), "Recovery: No recovery snapshots found.");

    zibrotest::addStoredNote (r.p->getNotesAndLinks(), 60, 0.0f);
    zibrotest::addStoredNote (r.p->getNotesAndLinks(), 64, 1.0f);
    ASSERT_TRUE (r.p->getProjectSession().writeAutosave (true));
    const auto snapshots = r.p->getProjectSession().getAvailableRecoverySnapshots();
    // Stops on a wrong count, since snapshots[0] is used from here on.
    ASSERT_EQ (snapshots.size(), 1u);
    EXPECT_EQ (snapshots[0].noteCount, 2);
    // Empties the project first, so the two notes found after the restore can only come from the
    // snapshot.
    r.p->getProjectSession().startNewProject();
    EXPECT_TRUE (r.p->getNotesAndLinks().getNotes().empty());
    EXPECT_TRUE (m.restoreSnapshot (snapshots[0].file));
    EXPECT_EQ (restored, 1);
    EXPECT_EQ (r.p->getNotesAndLinks().getNotes().size(), 2u);

    messages.seen.clear();
    const auto corrupt = ZibroPaths::getRecoveryDirectory().getChildFile ("corrupt.zibro-recovery");
    // Begins like markup but does not parse, which makes the restore fail on the content and not
    // on a missing file.
    corrupt.replaceWithText ("<not a snapshot");
    EXPECT_FALSE (m.restoreSnapshot (corrupt));
    // Still 1 from the restore above: a failed one shows its message and does not call
    // onBackupRestored.
    EXPECT_EQ (restored, 1);
    EXPECT_EQ (messages.seen.joinIntoString ("|"), "Recovery: The snapshot could not be restored.");
}

TEST (SettingsSystemTab, FactoryResetWritesTheDefaultsAndStartsANewProject)
{
    MenuRig r;
    auto& m = *r.menu;
    auto& prefs = r.p->getUserSettings().getUserPreferences();
    // These settings, the scale and the note are there for the reset to undo. Had they kept their
    // defaults, a reset that did nothing could pass.
    prefs.setLanguage ("de");
    prefs.setCrashReportingEnabled (true);
    prefs.setGlassmorphismEnabled (false);
    prefs.toggleEffectFavorite ("Reverb");
    prefs.setInstrumentBrowserBounds (10, 20, 300, 400);
    r.p->getUserSettings().setUIScaleFactor (2.0f);
    zibrotest::addStoredNote (r.p->getNotesAndLinks(), 60, 0.0f);
    int refreshed = 0;
    m.onGraphicsSettingsChanged = [&] { ++refreshed; };
    m.selectTab (Menu::systemTab);
    // Sets the toggle on without writing a preference, so the check after the reset shows that the
    // controls are brought up to date too.
    m.crashReportsToggle.setToggleState (true, juce::dontSendNotification);

    m.factoryReset();
    EXPECT_EQ (refreshed, 1);
    EXPECT_FALSE (m.crashReportsToggle.getToggleState());
    EXPECT_EQ (prefs.getLanguageCode(), "auto");
    EXPECT_TRUE (prefs.getEffectFavorites().empty());

    const auto file = ZibroPaths::getUserPreferencesFile();
    ASSERT_TRUE (file.existsAsFile());
    const auto written = file.loadFileAsString();
    // The bounds set above were 300 wide. Their absence shows that the reset took them back to a
    // width of 0.
    EXPECT_FALSE (written.contains ("InstrumentBrowser")) << "bounds of width 0 are not written";
    // The golden file is written before it is compared, so a run with this variable set agrees
    // with itself and proves nothing about the defaults.
    if (juce::SystemStats::getEnvironmentVariable ("ZIBRO_WRITE_GOLDEN", {}).isNotEmpty())
        goldenFile().replaceWithText (written);
    // Compares the whole text, so a preference added to the file or a changed default fails here
    // until the golden file is regenerated.
    EXPECT_EQ (written, goldenFile().loadFileAsString());

    // The new project: no notes.
    EXPECT_TRUE (r.p->getNotesAndLinks().getNotes().empty());
}

TEST (SettingsSystemTab, FoldersOpenThroughXdgOpenWithArguments)
{
    zibrotest::FakePrograms fakes;
    fakes.add ("xdg-open");
    // PATH changes before the menu exists and is declared ahead of the rig, so it is put back
    // after the rig has gone.
    zibrotest::ScopedEnvironment path ("PATH", fakes.pathWithSystem().toStdString());
    MenuRig r;
    auto& m = *r.menu;
    m.selectTab (Menu::systemTab);
    m.openLogsFolderButton.triggerClick();
    zibrotest::pumpPending();
    // The program runs as a process of its own and may record its call later than the pump, so the
    // test waits for it and stops if no run arrives.
    ASSERT_TRUE (fakes.waitForRuns ("xdg-open", 1));
    // Compared as a list of one argument: the path has to arrive whole, with nothing added or
    // split off.
    EXPECT_EQ (fakes.runs ("xdg-open")[0], juce::StringArray { ZibroPaths::getStateDirectory().getFullPathName() });
}

TEST (SettingsBridgeSection, PortsFallBackAndTransfersWaitForTheExchange)
{
    MenuRig r (500);
    auto& m = *r.menu;
    m.selectTab (Menu::systemTab);
    auto& services = r.p->getProgramServices();
    for (auto* b : { &m.bridgeSendButton, &m.bridgeImportButton, &m.bridgeSendTuningButton })
        EXPECT_FALSE (b->isEnabled());
    EXPECT_FALSE (m.bridgeSyncModeToggle.isEnabled());
    EXPECT_EQ (m.bridgeSendPortField.getX(), 284);
    EXPECT_EQ (m.bridgeReceivePortField.getBounds(), juce::Rectangle<int> (122, 206, 44, 20));

    // "80", an empty text and "70000", which is above the highest port 65535, all give the
    // fallback of 8000. "9000" is kept.
    const std::pair<const char*, int> ports[] = { { "80", 8000 }, { "", 8000 }, { "70000", 8000 }, { "9000", 9000 } };
    for (const auto& [typed, expected] : ports)
        EXPECT_EQ (Menu::bridgePortFrom (typed, 8000), expected) << typed;

    // Set without a notification, so it is the connect toggle that has to read the fields.
    m.bridgeReceivePortField.setText ("80", juce::dontSendNotification);
    m.bridgeSendPortField.setText ("9123", juce::dontSendNotification);
    m.bridgeConnectToggle.setToggleState (true, juce::sendNotificationSync);
    EXPECT_TRUE (m.bridgeConnectToggle.getToggleState());
    EXPECT_TRUE (services.holdsDawBridge());
    EXPECT_EQ (m.bridgeReceivePortField.getText(), "80"); // until the next sync
    EXPECT_TRUE (m.bridgeSyncModeToggle.isEnabled());
    // The sync writes back the ports in use: the refused "80" becomes 8000, while 9123 was fit and
    // stays.
    r.resync();
    EXPECT_EQ (m.bridgeReceivePortField.getText(), "8000");
    EXPECT_EQ (m.bridgeSendPortField.getText(), "9123");
    m.bridgeSyncModeToggle.setToggleState (true, juce::sendNotificationSync);
    EXPECT_TRUE (services.isBridgeSyncOn());

    // A second processor cannot take the bridge the first holds.
    MenuRig other;
    // The first rig is still alive and connected here, so the second one's toggle has to fall back
    // to off by itself.
    other.menu->selectTab (Menu::systemTab);
    other.menu->bridgeConnectToggle.setToggleState (true, juce::sendNotificationSync);
    EXPECT_FALSE (other.menu->bridgeConnectToggle.getToggleState());
    EXPECT_FALSE (other.menu->bridgeSyncModeToggle.isEnabled());

    // Disconnecting gives the bridge up and takes sync mode and the transfer buttons back to their
    // disabled state.
    m.bridgeConnectToggle.setToggleState (false, juce::sendNotificationSync);
    EXPECT_FALSE (services.holdsDawBridge());
    EXPECT_FALSE (m.bridgeSyncModeToggle.isEnabled());
    for (auto* b : { &m.bridgeSendButton, &m.bridgeImportButton, &m.bridgeSendTuningButton })
        EXPECT_FALSE (b->isEnabled());
}
