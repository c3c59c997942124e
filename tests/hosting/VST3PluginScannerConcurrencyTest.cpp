// Catalogue queries on other threads while a scan adds to the known list.
#include "hosting/VST3PluginScanner.h"

#include "HostingTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

// One thread queries the catalogue without pause while this one pumps messages until the scan
// completes. The bounds inside the loop must hold at every stage of the scan, the exact counts
// only after it.
TEST (VST3PluginScannerConcurrency, QueriesCopyTheListWhileAScanAddsToIt)
{
    const auto folder = juce::File::createTempFile ("scan");
    folder.createDirectory();
    for (const juce::String bundle : { ZIBRO_FIXTURE_ZIBRO_FIXTURE_GAIN_PATH, ZIBRO_FIXTURE_ZIBRO_FIXTURE_EMITTER_PATH,
                                       ZIBRO_FIXTURE_ZIBRO_FIXTURE_CRASH_PATH })
        juce::File (bundle).createSymbolicLink (folder.getChildFile (juce::File (bundle).getFileName()), true);

    VST3PluginScanner scanner;
    // With the default folders off, the counts below depend on the three linked bundles alone, not
    // on what the machine has installed.
    for (const auto& path : VST3PluginScanner::getDefaultScanPaths())
        scanner.setDefaultPathEnabled (path, false);
    scanner.addCustomScanPath (folder.getFullPathName());
    scanner.setScannerProgram (juce::File (ZIBRO_PLUGIN_SCANNER));

    std::atomic<bool> done { false };
    std::atomic<int> queries { 0 };
    std::thread reader ([&] {
        while (! done.load())
        {
            const auto effects = scanner.getEffects();
            const auto byMaker = scanner.getByManufacturer();
            const auto bySub = scanner.getEffectsBySubcategory();
            const auto blacklisted = scanner.getBlacklistedFiles();
            // A query may see any part of the result, from nothing to two effects of one maker and
            // one blacklisted file, so only upper limits can be checked here.
            EXPECT_LE (effects.size(), 2);
            EXPECT_LE (byMaker.size(), 1u);
            EXPECT_LE (blacklisted.size(), 1);
            queries.fetch_add (1);
            std::this_thread::yield();
        }
    });
    // The program's message manager exists before any scan posts to it.
    juce::MessageManager::getInstance();
    bool completed = false;
    scanner.scanAsync (nullptr, [&] { completed = true; });
    EXPECT_TRUE (hostingtest::pumpUntil ([&] { return completed; }, 120000));
    // Reached even when the scan times out, because the check above does not return from the test.
    // Leaving with the reader still joinable would terminate the process.
    done.store (true);
    reader.join();

    EXPECT_GT (queries.load(), 0);
    EXPECT_EQ (scanner.getEffects().size(), 2);
    EXPECT_EQ (scanner.getBlacklistedFiles().size(), 1);
    folder.deleteRecursively();
}
