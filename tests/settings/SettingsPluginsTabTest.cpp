// The Plugins tab: its layout by the numbers of folders and plug-ins, the
// folder switches and the user's folders with the scan cache written, the
// order of the list, the progress text, and rescans with the real scanner
// program over the fixture bundles: one that finds them, one started while
// another scan hangs, one without the program, and one whose menu goes
// before the scan ends.

#include "SettingsRig.h"

#include "hosting/VST3PluginScanner.h"
#include "processor/PluginHosting.h"
#include "processor/UserSettings.h"
#include "settings/SettingsPluginList.h"
#include "support/MessagePump.h"
#include "userdata/ZibroPaths.h"

#include <gtest/gtest.h>

namespace
{
using namespace settingstest;
using Menu = SettingsMenuComponent;

const juce::String gainBundle = ZIBRO_FIXTURE_ZIBRO_FIXTURE_GAIN_PATH;
const juce::String emitterBundle = ZIBRO_FIXTURE_ZIBRO_FIXTURE_EMITTER_PATH;
const juce::String hangBundle = ZIBRO_FIXTURE_ZIBRO_FIXTURE_HANG_PATH;

juce::PluginDescription plugin (const juce::String& name, const juce::String& maker, bool instrument = false)
{
    juce::PluginDescription d;
    d.name = name;
    d.manufacturerName = maker;
    d.pluginFormatName = "VST3";
    d.isInstrument = instrument;
    d.fileOrIdentifier = "/nowhere/" + name + ".vst3";
    return d;
}

// A folder of links to fixture bundles, which a scan of it alone sees.
struct BundleFolder
{
    juce::File dir = juce::File::createTempFile ("bundles");
    explicit BundleFolder (std::initializer_list<juce::String> bundles)
    {
        dir.createDirectory();
        for (const auto& bundle : bundles)
            juce::File (bundle).createSymbolicLink (dir.getChildFile (juce::File (bundle).getFileName()), true);
    }
    ~BundleFolder() { dir.deleteRecursively(); }
};

struct PluginsRig
{
    MenuRig rig;
    VST3PluginScanner& scanner;
    Menu& menu;
    PluginsRig() : scanner (rig.p->getPluginHosting().getVST3Scanner()), menu (*rig.menu)
    {
        // Any scan the processor started for itself is over first.
        scanner.waitForScan (30000);
        zibrotest::pumpPending();
        scanner.setScannerProgram (juce::File (ZIBRO_PLUGIN_SCANNER));
        for (const auto& path : VST3PluginScanner::getDefaultScanPaths())
            scanner.setDefaultPathEnabled (path, false);
    }
    void only (const juce::File& folder)
    {
        for (const auto& path : scanner.getCustomScanPaths())
            scanner.removeCustomScanPath (path);
        scanner.addCustomScanPath (folder.getFullPathName());
    }
    bool waitForRescan() { return zibrotest::pumpUntil ([this] { return ! menu.scanning; }, 120000); }
    juce::String cacheText() { return PluginHosting::getVST3ScanCacheFile().loadFileAsString(); }
};
} // namespace

TEST (SettingsPluginsTab, LayoutFollowsTheFoldersAndThePlugins)
{
    MenuRig r;
    auto& m = *r.menu;
    m.selectTab (Menu::pluginsTab);
    ASSERT_EQ (m.defaultPathToggles.size(), 7u);
    EXPECT_EQ (m.hostingModeCombo.getBounds(), juce::Rectangle<int> (88, 20, 472 - 96, 20));
    EXPECT_EQ (m.defaultPathToggles[0]->getBounds(), juce::Rectangle<int> (88, 112, 472 - 96, 22));
    EXPECT_EQ (m.defaultPathToggles[6]->getY(), 112 + 6 * 24);
    EXPECT_EQ (m.addPathButton.getY(), 302);
    EXPECT_EQ (m.rescanButton.getY(), 346);
    EXPECT_EQ (m.scanStatusLabel.getY(), 368);
    EXPECT_EQ (m.scanStatusLabel.getText(), "Not scanned");
    EXPECT_FALSE (m.pluginListBox.isVisible());
    // Down to the bottom of the list's place, where the no-plugins text stands.
    EXPECT_EQ (m.getTabContentHeight (Menu::pluginsTab), 436);
    EXPECT_EQ (m.getHeight(), 436 + 36);
    EXPECT_TRUE (m.addPathButton.isVisible() && m.rescanButton.isVisible() && m.hostingModeCombo.isVisible());

    // The list box grows by rows up to ten.
    for (const auto& [count, height] : { std::pair { 1, 24 }, { 2, 48 }, { 10, 240 }, { 12, 240 } })
    {
        m.pluginListModel->plugins.clear();
        for (int i = 0; i < count; ++i)
            m.pluginListModel->plugins.add (plugin ("P" + juce::String (i), "M"));
        m.layoutControls();
        EXPECT_EQ (m.pluginListBox.getHeight(), height) << count;
        EXPECT_EQ (m.getTabContentHeight (Menu::pluginsTab), 300 + 112 + height) << count;
        EXPECT_EQ (m.getTabContentHeight (Menu::pluginsTab), m.pluginListBox.getBottom()) << count;
    }

    // The hosting mode is a preference, saved at once.
    m.hostingModeCombo.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (r.p->getUserSettings().getUserPreferences().getPluginHostingMode(),
               UserPreferences::PluginHostingMode::inProcess);
    EXPECT_TRUE (ZibroPaths::getUserPreferencesFile().loadFileAsString().contains ("PluginHosting"));
}

TEST (SettingsPluginsTab, FoldersSwitchAndAddOnceAndTheCacheIsWrittenEachTime)
{
    PluginsRig r;
    auto& m = r.menu;
    for (const auto& path : VST3PluginScanner::getDefaultScanPaths())
        r.scanner.setDefaultPathEnabled (path, true);
    m.selectTab (Menu::pluginsTab);
    auto& usrLib = *m.defaultPathToggles[1];
    ASSERT_EQ (usrLib.getButtonText(), "/usr/lib/vst3");
    EXPECT_TRUE (usrLib.getToggleState());

    usrLib.triggerClick();
    zibrotest::pumpPending();
    EXPECT_TRUE (r.scanner.getDisabledDefaultPaths().contains ("/usr/lib/vst3"));
    EXPECT_FALSE (usrLib.getToggleState());
    EXPECT_TRUE (r.cacheText().contains ("/usr/lib/vst3"));
    usrLib.triggerClick();
    zibrotest::pumpPending();
    EXPECT_TRUE (r.scanner.getDisabledDefaultPaths().isEmpty());
    EXPECT_TRUE (usrLib.getToggleState());
    EXPECT_FALSE (r.cacheText().contains ("/usr/lib/vst3")) << "written again";

    // A folder added twice is listed once; a chosen folder that is not there is ignored.
    const auto folder = juce::File::createTempFile ("plugins");
    folder.createDirectory();
    m.addCustomScanFolder (folder);
    m.addCustomScanFolder (folder);
    m.addCustomScanFolder (folder.getChildFile ("gone"));
    EXPECT_EQ (r.scanner.getCustomScanPaths(), juce::StringArray (folder.getFullPathName()));
    ASSERT_EQ (m.customPathLabels.size(), 1u);
    EXPECT_TRUE (m.customPathLabels[0]->isVisible());
    EXPECT_EQ (m.customPathLabels[0]->getBounds(), juce::Rectangle<int> (88, 112 + 7 * 24 + 22 - 1, 472 - 122, 22));
    EXPECT_EQ (m.customPathRemoveButtons[0]->getBounds(), juce::Rectangle<int> (472 - 30, 112 + 7 * 24 + 22, 22, 20));
    EXPECT_EQ (m.addPathButton.getY(), 132 + 24 * 8 + 2);
    EXPECT_EQ (m.getTabContentHeight (Menu::pluginsTab), 132 + 24 * 8 + 112 + 24);
    EXPECT_TRUE (r.cacheText().contains (folder.getFullPathName()));

    m.customPathRemoveButtons[0]->triggerClick();
    zibrotest::pumpPending();
    EXPECT_TRUE (r.scanner.getCustomScanPaths().isEmpty());
    EXPECT_TRUE (m.customPathLabels.empty());
    EXPECT_EQ (m.addPathButton.getY(), 302);
    EXPECT_FALSE (r.cacheText().contains (folder.getFullPathName()));
    folder.deleteRecursively();
}

TEST (SettingsPluginsTab, TheListIsByMakerThenNameIgnoringCaseAndTheProgressShowsItsPercent)
{
    juce::Array<juce::PluginDescription> list { plugin ("b", "Beta"), plugin ("Z", "acme"), plugin ("b", "acme"),
                                                plugin ("A", "acme") };
    Menu::VST3PluginListModel::sortForDisplay (list);
    juce::StringArray order;
    for (const auto& d : list)
        order.add (d.manufacturerName + "/" + d.name);
    EXPECT_EQ (order.joinIntoString (" "), "acme/A acme/b acme/Z Beta/b");

    MenuRig r;
    r.menu->selectTab (Menu::pluginsTab);
    r.menu->scanProgressed (0.456f);
    EXPECT_EQ (r.menu->scanStatusLabel.getText(), "Scanning... 45%");
}

TEST (SettingsPluginsTab, ARescanFindsTheFixturePluginsAndListsThemAtOnce)
{
    BundleFolder bundles { gainBundle, emitterBundle };
    PluginsRig r;
    r.scanner.setFileTimeoutMs (60000); // a loaded machine may take longer than a user's to load a bundle
    r.only (bundles.dir);
    r.menu.selectTab (Menu::pluginsTab);
    r.menu.rescanButton.triggerClick();
    zibrotest::pumpPending();
    EXPECT_TRUE (r.menu.scanning);
    EXPECT_FALSE (r.menu.rescanButton.isEnabled());
    ASSERT_TRUE (r.waitForRescan());
    const int found = r.scanner.getKnownTypes().size();
    ASSERT_GE (found, 2);
    EXPECT_EQ (r.menu.scanStatusLabel.getText(), "Found " + juce::String (found) + " plugins");
    EXPECT_TRUE (r.menu.rescanButton.isEnabled());
    EXPECT_TRUE (r.menu.pluginListBox.isVisible()) << "shown without leaving the tab";
    EXPECT_EQ (r.menu.pluginListModel->getNumRows(), found);
    EXPECT_EQ (r.menu.pluginListBox.getHeight(), 24 * found);
    EXPECT_EQ (r.menu.getHeight(), r.menu.getTabContentHeight (Menu::pluginsTab) + 36);
    EXPECT_TRUE (r.cacheText().contains ("Zibro Fixture"));
    zibrotest::savePng (render (r.menu), shotsFolder().getChildFile ("plugins-done.png"));
}

TEST (SettingsPluginsTab, ARescanDuringAHangingScanLeavesTheWindowFreeAndStartsAfterIt)
{
    BundleFolder hanging { hangBundle };
    BundleFolder gain { gainBundle };
    PluginsRig r;
    r.scanner.setFileTimeoutMs (60000);
    r.only (hanging.dir);
    int elsewhere = 0;
    r.scanner.scanAsync (nullptr, [&elsewhere] { ++elsewhere; });
    ASSERT_TRUE (zibrotest::pumpUntil ([&r] { return r.scanner.isScanning(); }, 10000));
    juce::Thread::sleep (300); // the helper is on the hanging bundle now

    r.menu.selectTab (Menu::pluginsTab);
    r.menu.startRescan(); // what a click on "Rescan" runs
    // It returned with the old scan still running: nothing waited on it.
    EXPECT_TRUE (r.scanner.hasWaitingScan());
    EXPECT_TRUE (r.menu.scanning);
    EXPECT_EQ (r.menu.scanStatusLabel.getText(), "Scanning...");
    zibrotest::savePng (render (r.menu), shotsFolder().getChildFile ("plugins-scanning.png"));
    // A second one during the scan is ignored.
    r.menu.startRescan();
    EXPECT_TRUE (r.scanner.hasWaitingScan());
    // The new scan takes the folders as they are when it starts.
    r.only (gain.dir);

    ASSERT_TRUE (r.waitForRescan());
    EXPECT_EQ (elsewhere, 1) << "the stopped scan still delivered its completion";
    EXPECT_FALSE (r.scanner.hasWaitingScan());
    EXPECT_EQ (r.menu.scanStatusLabel.getText(), "Found " + juce::String (r.scanner.getKnownTypes().size()) + " plugins");
    EXPECT_GE (r.scanner.getKnownTypes().size(), 1);
}

TEST (SettingsPluginsTab, WithoutTheScannerProgramTheStatusSaysSo)
{
    BundleFolder bundles { gainBundle };
    PluginsRig r;
    r.only (bundles.dir);
    r.scanner.setScannerProgram (juce::File ("/nonexistent/ZibroPluginScanner"));
    r.menu.selectTab (Menu::pluginsTab);
    r.menu.startRescan();
    ASSERT_TRUE (r.waitForRescan());
    EXPECT_EQ (r.menu.scanStatusLabel.getText(),
               juce::String (juce::CharPointer_UTF8 ("Scanner helper missing \xe2\x80\x94 reinstall Zibro")));
}

TEST (SettingsPluginsTab, AMenuGoneMidScanIsLeftAlone)
{
    BundleFolder hanging { hangBundle };
    PluginsRig r;
    r.scanner.setFileTimeoutMs (1500);
    r.only (hanging.dir);
    r.menu.selectTab (Menu::pluginsTab);
    r.menu.startRescan();
    ASSERT_TRUE (zibrotest::pumpUntil ([&r] { return r.scanner.isScanning(); }, 10000));
    r.rig.menu.reset();
    ASSERT_TRUE (r.scanner.waitForScan (60000));
    zibrotest::pumpPending(); // the progress and the completion find no menu
    EXPECT_FALSE (r.scanner.isScanning());
}
