// The processor's plug-in scan cache at start-up and teardown.
#include "processor/ProcessorFacets.h"
#include "processor/PluginHosting.h"

#include "log/DebugLog.h"
#include "support/ScopedTempHome.h"
#include "userdata/ZibroPaths.h"
#include "hosting/VST3PluginScanner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace
{
const auto pluginFlavour = ProcessorFlavour::pluginIn ("/usr/bin/some-host");

// Waits for work that finishes through the message loop: it runs the loop in slices of 10 ms and
// asks the predicate before each one. A condition that already holds returns true without any
// dispatching; once the timeout has passed the answer is false. A plain sleep would block the very
// thread that has to deliver the result.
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
        // The inner scope destroys the processor before the log is read, so the text also covers
        // its teardown.
        auto owned = createProcessor (pluginFlavour);
        auto& p = *owned;
        EXPECT_FALSE (p.getPluginHosting().getVST3Scanner().isScanning());
        EXPECT_TRUE (p.getPluginHosting().getVST3Scanner().getKnownTypes().isEmpty());
    }
    EXPECT_TRUE (debuglog::writtenTextForTesting().contains (
        "[VST3] No scan cache found; skipping automatic startup scan"));
}

TEST (ProcessorPluginScan, CacheLoadsAtStartUpAndTheIncrementalScanWritesItAgain)
{
    zibrotest::ScopedTempHome home;
    debuglog::resetProcessStateForTesting();
    // The path depends on the home directory, so it may only be asked for once the temporary home
    // is in place.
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
        // The entry comes from the file written above: its plug-in path does not exist, so no scan
        // could have found it.
        ASSERT_EQ (scanner.getKnownTypes().size(), 1);
        EXPECT_EQ (scanner.getKnownTypes()[0].name, "Lead");
        EXPECT_EQ (scanner.getCustomScanPaths(), juce::StringArray ("/nowhere/plugins"));
        EXPECT_TRUE (debuglog::writtenTextForTesting().contains ("[VST3] Loaded scan cache: 1 plugins"));

        // The hand-written file holds no CRLF, so its appearance shows that the scanner has
        // rewritten the cache. Checking only that the file exists would pass at once and prove
        // nothing.
        ASSERT_TRUE (pumpUntil ([&] { return cache.loadFileAsString().contains ("\r\n"); }))
            << "the start-up scan's completion writes the cache";
        EXPECT_FALSE (scanner.isScanning());
        // An incremental scan keeps what the cache held.
        EXPECT_EQ (scanner.getKnownTypes().size(), 1);

        // Saved explicitly while the processor is alive, as the path was added after the start-up
        // scan had already written its cache.
        scanner.addCustomScanPath ("/nowhere/more");
        p.getPluginHosting().saveVST3ScanCache();
    }
    // A separate scanner reads the file after the processor has gone, so the check sees what is on
    // disk and not what was in memory. Both paths must be there in the order they were added.
    VST3PluginScanner reread;
    ASSERT_TRUE (reread.readCacheFile (cache));
    EXPECT_EQ (reread.getCustomScanPaths(), juce::StringArray ({ "/nowhere/plugins", "/nowhere/more" }));
    EXPECT_EQ (reread.getKnownTypes().size(), 1);
}

// A cache that kept JUCE's XML parser busy for good stalled the start-up
// itself (the server never opened): now it is read guarded, refused, deleted
// with one log line, and a full scan takes its place and writes a new one.
TEST (ProcessorPluginScan, AnUnreadableCacheIsDiscardedWithOneLineAndARescan)
{
    zibrotest::ScopedTempHome home;
    debuglog::resetProcessStateForTesting();
    const auto cache = PluginHosting::getVST3ScanCacheFile();
    ASSERT_TRUE (cache.getParentDirectory().createDirectory());
    // The processing instruction inside the list is what makes this cache unreadable; the log is
    // later expected to name it as the reason.
    ASSERT_TRUE (cache.replaceWithText ("<VST3ScanCache><PluginList><?iXML x?></PluginList></VST3ScanCache>"));

    std::atomic<bool> started { false };
    // If creating the processor hangs, this thread never returns to the test and no check can
    // fail. The watchdog therefore looks from outside, 600 times at 100 ms, which makes 60 s, and
    // then ends the whole process. std::_Exit skips destructors and exit handlers, which could
    // wait for the stuck thread.
    std::thread watchdog ([&started] {
        for (int i = 0; i < 600 && ! started.load(); ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
        if (! started.load())
        {
            std::fprintf (stderr, "the processor did not start within 60 s\n");
            std::_Exit (1);
        }
    });
    auto owned = createProcessor (pluginFlavour);
    // Must be set before the join; otherwise the join would wait out the full 60 s and the
    // watchdog would end a run that had started properly.
    started = true;
    watchdog.join();

    const auto log = [] { return debuglog::writtenTextForTesting(); };
    // Equal first and last positions mean that the text does not occur twice. Both would also be
    // equal at -1 if it were missing, so the two checks that follow look for parts of the message
    // itself.
    EXPECT_EQ (log().indexOf ("[VST3] Scan cache unreadable ("), log().lastIndexOf ("[VST3] Scan cache unreadable (")) << log();
    EXPECT_TRUE (log().contains ("processing instruction")) << log();
    EXPECT_TRUE (log().contains ("discarded, scanning again")) << log();
    // The old file is deleted at start-up, so for a while there may be none at all; its existence
    // is asked first, and then the CRLF that marks the scanner's own writing.
    ASSERT_TRUE (pumpUntil ([&] { return cache.existsAsFile() && cache.loadFileAsString().contains ("\r\n"); }))
        << "the rescan's completion writes a new cache";
    // Reading the new file back shows that the rescan left a cache which the next start can load.
    VST3PluginScanner reread;
    EXPECT_TRUE (reread.readCacheFile (cache));
}
