// The processor's plug-in scan cache at start-up and teardown.
#include "processor/ProcessorFacets.h"
#include "processor/PluginHosting.h"

#include "log/DebugLog.h"
#include "support/ScopedTempHome.h"
#include "userdata/ZibroPaths.h"
#include "hosting/VST3PluginScanner.h"

#include <gtest/gtest.h>

namespace
{
const auto pluginFlavour = ProcessorFlavour::pluginIn ("/usr/bin/some-host");

bool pumpUntil (const std::function<bool()>& predicate, int timeoutMs = 60000)
{
    const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! predicate())
    {
        if (juce::Time::getMillisecondCounter() > until)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }
    return true;
}
} // namespace

TEST (ProcessorPluginScan, WithoutACacheNoScanStarts)
{
    zibrotest::ScopedTempHome home;
    debuglog::resetProcessStateForTesting(); // the log lives in this home
    {
        auto owned = createProcessor (pluginFlavour);
        auto& p = *owned;
        EXPECT_FALSE (p.getPluginHosting().getVST3Scanner().isScanning());
        EXPECT_TRUE (p.getPluginHosting().getVST3Scanner().getKnownTypes().isEmpty());
    }
    EXPECT_TRUE (ZibroPaths::getDebugLogFile().loadFileAsString().contains (
        "[VST3] No scan cache found; skipping automatic startup scan"));
}

TEST (ProcessorPluginScan, CacheLoadsAtStartUpAndTheIncrementalScanWritesItAgain)
{
    zibrotest::ScopedTempHome home;
    debuglog::resetProcessStateForTesting();
    const auto cache = PluginHosting::getVST3ScanCacheFile();
    EXPECT_EQ (cache, ZibroPaths::getCacheDirectory().getChildFile ("vst3_scan_cache.xml"));
    // One line, LF only: the scanner's own writer is recognised by its CRLF line ends.
    ASSERT_TRUE (cache.replaceWithText (
        R"(<VST3ScanCache><PluginList><KNOWNPLUGINS><PLUGIN name="Lead" format="VST3" category="Instrument" )"
        R"(manufacturer="Maker" version="1" file="/nowhere/Lead.vst3" uniqueId="7" isInstrument="1" numInputs="0" )"
        R"(numOutputs="2" isShell="0" hasARAExtension="0" uid="8"/></KNOWNPLUGINS></PluginList>)"
        R"(<CustomScanPaths><Path value="/nowhere/plugins"/></CustomScanPaths></VST3ScanCache>)"));

    {
        auto owned = createProcessor (pluginFlavour);
        auto& p = *owned;
        auto& scanner = p.getPluginHosting().getVST3Scanner();
        ASSERT_EQ (scanner.getKnownTypes().size(), 1);
        EXPECT_EQ (scanner.getKnownTypes()[0].name, "Lead");
        EXPECT_EQ (scanner.getCustomScanPaths(), juce::StringArray ("/nowhere/plugins"));
        EXPECT_TRUE (ZibroPaths::getDebugLogFile().loadFileAsString().contains ("[VST3] Loaded scan cache: 1 plugins"));

        ASSERT_TRUE (pumpUntil ([&] { return cache.loadFileAsString().contains ("\r\n"); }))
            << "the start-up scan's completion writes the cache";
        EXPECT_FALSE (scanner.isScanning());
        // An incremental scan keeps what the cache held.
        EXPECT_EQ (scanner.getKnownTypes().size(), 1);

        scanner.addCustomScanPath ("/nowhere/more");
        p.getPluginHosting().saveVST3ScanCache();
    }
    VST3PluginScanner reread;
    ASSERT_TRUE (reread.readCacheFile (cache));
    EXPECT_EQ (reread.getCustomScanPaths(), juce::StringArray ({ "/nowhere/plugins", "/nowhere/more" }));
    EXPECT_EQ (reread.getKnownTypes().size(), 1);
}
