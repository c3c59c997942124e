// The plug-in scanner's folder scans: through the real scanner program over
// the fixture bundles, and the helper-result contract through small shell
// helpers.

#include "hosting/VST3PluginScanner.h"

#include "HostingTestSupport.h"
#include "ScannerTestRig.h"

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <chrono>
#include <vector>

#include <dlfcn.h>

using namespace scannertest;

// Runs four scans on one scanner and checks after each which files reached the scanner program.
// Reading the log through examined() also empties it, so each expectation covers the latest scan
// only; without that the third scan could not expect an empty list.
TEST (VST3PluginScanner, FullAndIncrementalScansExamineEachFileInTheScannerProgram)
{
    ScratchFolder folder;
    juce::File log;
    VST3PluginScanner scanner;
    scanner.setScannerProgram (recordingScanner (folder, log));
    const auto plugins = folder.dir.getChildFile ("plugins");
    plugins.createDirectory();
    onlyFolder (scanner, plugins);

    // Only the gain bundle is present for the first full scan. The emitter and crash bundles are
    // linked in afterwards, so the incremental scan has two new files to find beside one it
    // already knows.
    const auto gain = ScratchFolder::link (gainPath, plugins);
    ScanRun run;
    ASSERT_TRUE (runScan (scanner, true, run));
    EXPECT_FALSE (scanner.wasHelperMissingLastScan());
    EXPECT_EQ (examined (log), juce::StringArray (gain));
    EXPECT_EQ (knownNames (scanner), juce::StringArray ("ZibroFixtureGain"));
    EXPECT_EQ (run.progress.size(), 1u); // one report per examined file

    // New files only; a crash while loading blacklists the file and the scan goes on.
    const auto emitter = ScratchFolder::link (emitterPath, plugins);
    const auto crash = ScratchFolder::link (crashPath, plugins);
    // The progress list starts afresh for the second scan, whose two new files should give two
    // reports. The completion count is not reset: it adds up over the whole test.
    run.progress.clear();
    ASSERT_TRUE (runScan (scanner, false, run));
    EXPECT_EQ (examined (log), sorted ({ emitter, crash }));
    EXPECT_EQ (knownNames (scanner), sorted ({ "ZibroFixtureGain", "ZibroFixtureEmitter" }));
    EXPECT_EQ (scanner.getBlacklistedFiles(), juce::StringArray (crash));
    // An assert rather than an expect, because the loop below would check nothing on an empty
    // list.
    ASSERT_EQ (run.progress.size(), 2u);
    for (size_t i = 0; i < run.progress.size(); ++i)
    {
        EXPECT_GE (run.progress[i], 0.0f);
        EXPECT_LE (run.progress[i], 1.0f);
        if (i > 0)
        {
            // Strictly greater, so two files may not report the same progress. The guard on i
            // keeps i - 1 from wrapping round at index 0, as size_t is unsigned.
            EXPECT_GT (run.progress[i], run.progress[i - 1]);
        }
    }

    // A blacklisted file is left alone by later scans; a full one examines everything else.
    ASSERT_TRUE (runScan (scanner, false, run));
    // Gain and emitter are known and unchanged and crash is blacklisted, which leaves an
    // incremental scan with no file to examine.
    EXPECT_EQ (examined (log), juce::StringArray());
    ASSERT_TRUE (runScan (scanner, true, run));
    EXPECT_EQ (examined (log), sorted ({ gain, emitter }));
    EXPECT_EQ (knownNames (scanner), sorted ({ "ZibroFixtureGain", "ZibroFixtureEmitter" }));
    // Four runScan calls, one completion each. The third counts too: a scan that examines no file
    // must still report that it has finished.
    EXPECT_EQ (run.completions, 4);
}

// Uses the real scanner program and sets no timeout, so the default per-file limit applies and the
// test takes at least that long to run.
TEST (VST3PluginScanner, HangingPluginIsKilledAtTheDefaultLimitAndBlacklisted)
{
    ScratchFolder folder;
    VST3PluginScanner scanner;
    scanner.setScannerProgram (juce::File (ZIBRO_PLUGIN_SCANNER));
    onlyFolder (scanner, folder.dir);
    const auto hang = folder.link (hangPath);

    const auto start = std::chrono::steady_clock::now();
    ScanRun run;
    ASSERT_TRUE (runScan (scanner, true, run, 120000));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // Only a lower bound is checked: the clock starts before the scan does, so a slow machine can
    // lengthen the time but cannot make this fail. A shorter time would mean the helper ended, or
    // was given up, before the limit.
    EXPECT_GE (elapsed, std::chrono::milliseconds (VST3PluginScanner::defaultFileTimeoutMs));
    EXPECT_EQ (scanner.getBlacklistedFiles(), juce::StringArray (hang));
    EXPECT_TRUE (scanner.getKnownTypes().isEmpty());
}

// Calls scanFileWithProgram directly, without a scanner or a message loop. The helper gets the
// format as $1, the plug-in path as $2 and the file to write its result to as $3. Status 0 means a
// valid result document, even an empty one; 1 a helper that failed; 2 a helper that does not
// exist.
TEST (VST3PluginScanner, HelperResultsBecomeStatusesAndErrors)
{
    ScratchFolder folder;
    // Written by the first case alone and read after the loop, so it also has to outlive the later
    // rewrites of helper.sh.
    const auto argsFile = folder.dir.getChildFile ("args");
    // Written by the two timeout cases, which note their $3 so that the loop can check that the
    // result file is gone after the helper was killed.
    const auto resultPathFile = folder.dir.getChildFile ("result-path");
    const juce::String plugin = R"(<PLUGIN name="Lead" format="VST3" category="Instrument" manufacturer="Maker" )"
                                R"(version="1" file="/x/Lead.vst3" uniqueId="1" isInstrument="1" numInputs="0" )"
                                R"(numOutputs="2" isShell="0" hasARAExtension="0" uid="2"/>)";
    struct Case
    {
        const char* label;
        juce::String body;
        int timeoutMs, status, descriptions;
        juce::String error;
    };
    // The exit 3 case prints 600 characters and expects 500 of them in the error, which pins the
    // cut. The signal case prints nothing, so its message ends after the colon and space. In the
    // timeout cases exec makes sleep take over the shell's process, so no child is left when that
    // process is killed. The silent case also gives up its output streams: the end of output must
    // not be taken for the end of the helper, and the 300 ms limit still has to apply.
    const Case cases[] = {
        { "empty result", "echo \"$0|$1|$2\" > '" + argsFile.getFullPathName() + "'\necho '<ZibroPluginScanResult/>' > \"$3\"",
          10000, 0, 0, "" },
        { "descriptions, other children ignored",
          "printf '%s' '<ZibroPluginScanResult>" + plugin + "<Other/></ZibroPluginScanResult>' > \"$3\"", 10000, 0, 1, "" },
        { "exit 3 with output", "printf 'x%.0s' $(seq 600)\nexit 3", 10000, 1, 0,
          "scanner helper exit 3: " + juce::String::repeatedString ("x", 500) },
        { "exit 0 without a document", "exit 0", 10000, 1, 0, "scanner helper returned invalid XML" },
        { "foreign root", "echo '<KNOWNPLUGINS/>' > \"$3\"", 10000, 1, 0, "scanner helper returned invalid XML" },
        { "killed by a signal", "kill -9 $$", 10000, 1, 0, "scanner helper exit -1: " },
        { "runs too long", "echo \"$3\" > '" + resultPathFile.getFullPathName() + "'\nexec sleep 30", 300, 1, 0,
          "scanner helper timed out" },
        { "silent and hung", "echo \"$3\" > '" + resultPathFile.getFullPathName() + "'\nexec >/dev/null 2>&1\nexec sleep 30",
          300, 1, 0, "scanner helper timed out" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const auto helper = folder.script ("helper.sh", c.body);
        const auto result = VST3PluginScanner::scanFileWithProgram (helper, "VST3", "/plugins/A.vst3", c.timeoutMs);
        EXPECT_EQ (result.status, c.status);
        EXPECT_EQ (result.descriptions.size(), c.descriptions);
        EXPECT_EQ (result.error, c.error);
        // Cases that did not record a path skip this check. The note is deleted after use, or
        // later cases would test a stale path.
        if (resultPathFile.existsAsFile())
        {
            EXPECT_FALSE (juce::File (resultPathFile.loadFileAsString().trim()).exists()) << "temporary file left";
            resultPathFile.deleteFile();
        }
    }
    // The first case wrote $0, $1 and $2 joined by bars. Each case reuses the name helper.sh, so
    // the expected program path is the same for the whole table.
    EXPECT_EQ (argsFile.loadFileAsString().trim(),
               folder.dir.getChildFile ("helper.sh").getFullPathName() + "|VST3|/plugins/A.vst3");

    const auto missing = VST3PluginScanner::scanFileWithProgram (folder.dir.getChildFile ("none"), "VST3", "/a.vst3", 1000);
    EXPECT_EQ (missing.status, 2);
    EXPECT_EQ (missing.error, "scanner helper not found");
}

// Follows a helper's outcome into the scanner's own state: a failed examination blacklists the
// file, while a missing helper only sets a flag, since it says nothing about the plug-in.
TEST (VST3PluginScanner, ScanRecordsEachHelperOutcome)
{
    ScratchFolder folder;
    const auto plugins = folder.dir.getChildFile ("plugins");
    plugins.createDirectory();
    const auto bundle = plugins.getChildFile ("A.vst3");
    // An empty directory is enough for a bundle, because the shell helpers never open it.
    bundle.createDirectory();

    struct Case
    {
        const char* label;
        juce::String body; // empty: no helper program
        bool blacklisted, helperMissing;
    };
    const Case cases[] = {
        { "empty result", "echo '<ZibroPluginScanResult/>' > \"$3\"", false, false },
        { "exit 3", "exit 3", true, false },
        { "no helper", {}, false, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // A new scanner for each case, so that a blacklist entry from the exit 3 case cannot reach
        // the next one.
        VST3PluginScanner scanner;
        onlyFolder (scanner, plugins);
        // An entry from outside the scanned folder. It has to survive the incremental scan in all
        // three cases, whatever the helper did.
        scanner.getKnownPluginList().addType (describe ("Kept", "M", "VST3", false, "/elsewhere/Kept.vst3"));
        scanner.setScannerProgram (c.body.isEmpty() ? folder.dir.getChildFile ("missing")
                                                    : folder.script ("helper.sh", c.body));
        ScanRun run;
        ASSERT_TRUE (runScan (scanner, false, run));
        EXPECT_EQ (run.completions, 1);
        EXPECT_EQ (scanner.wasHelperMissingLastScan(), c.helperMissing);
        EXPECT_EQ (knownNames (scanner), juce::StringArray ("Kept"));
        EXPECT_EQ (scanner.getBlacklistedFiles().contains (bundle.getFullPathName()), c.blacklisted);
        if (c.helperMissing)
        {
            ASSERT_TRUE (runScan (scanner, true, run));
            EXPECT_TRUE (scanner.getKnownTypes().isEmpty()); // a full rescan still clears the list
        }
    }
}

TEST (VST3PluginScanner, ReplacedScanStillCompletesAndADestroyedScannerDeliversNothing)
{
    ScratchFolder folder;
    const auto plugins = folder.dir.getChildFile ("plugins");
    plugins.createDirectory();
    plugins.getChildFile ("Slow.vst3").createDirectory();
    const auto helper = folder.script ("slow.sh", "exec sleep 60");

    // Declared outside the inner block because the callbacks hold references to them and the
    // message loop is pumped again after the scanner is gone.
    int firstDone = 0, secondDone = 0;
    {
        VST3PluginScanner scanner;
        onlyFolder (scanner, plugins);
        scanner.setScannerProgram (helper);
        scanner.startScan (true, nullptr, [&] { ++firstDone; });
        // Sleeping does not pump messages, so the first completion cannot have been counted before
        // the second startScan replaces that scan.
        juce::Thread::sleep (300); // the first helper is running
        scanner.startScan (true, nullptr, [&] { ++secondDone; });
        EXPECT_TRUE (hostingtest::pumpUntil ([&] { return firstDone == 1; }));
        // The second scan's helper sleeps for 60 seconds, so leaving the block destroys the
        // scanner in the middle of a scan.
        EXPECT_TRUE (scanner.isScanning());
        // The stopped examination is not held against the file.
        EXPECT_TRUE (scanner.getBlacklistedFiles().isEmpty());
    }
    // The condition is never true, so this simply pumps for 300 ms to give a late callback the
    // chance to show up; the result is of no interest.
    hostingtest::pumpUntil ([] { return false; }, 300);
    EXPECT_EQ (firstDone, 1);
    EXPECT_EQ (secondDone, 0);
}

TEST (VST3PluginScanner, YabridgeLinksWithoutTheirWindowsPluginAreSkipped)
{
    ScratchFolder folder;
    const auto bridge = folder.dir.getChildFile ("yabridge").getChildFile ("libyabridge-vst2.so");
    bridge.getParentDirectory().createDirectory();
    bridge.create();
    const auto other = folder.dir.getChildFile ("lib").getChildFile ("real.so");
    other.getParentDirectory().createDirectory();
    other.create();
    const auto plugins = folder.dir.getChildFile ("vst");
    plugins.createDirectory();

    const auto linkTo = [&] (const juce::File& target, const char* name) {
        const auto link = plugins.getChildFile (name);
        target.createSymbolicLink (link, true);
        return link;
    };
    const auto orphan = linkTo (bridge, "Orphan.so");
    const auto bridged = linkTo (bridge, "Bridged.so");
    plugins.getChildFile ("Bridged.dll").create();
    const auto plainLink = linkTo (other, "Plain.so");
    const auto plainFile = plugins.getChildFile ("File.so");
    plainFile.create();

    EXPECT_TRUE (VST3PluginScanner::ScanThread::isYabridgeVST2WithMissingDll (orphan));
    EXPECT_FALSE (VST3PluginScanner::ScanThread::isYabridgeVST2WithMissingDll (bridged));
    EXPECT_FALSE (VST3PluginScanner::ScanThread::isYabridgeVST2WithMissingDll (plainLink));
    EXPECT_FALSE (VST3PluginScanner::ScanThread::isYabridgeVST2WithMissingDll (plainFile));
}

// Fake bundles and a fake scanner program: files are told apart by path,
// size, modification time and bundle version, blacklisted ones are left alone
// until asked for, and changed ones are examined again.
TEST (VST3PluginScanner, UnchangedAndBlacklistedFilesAreSkippedAndChangedOnesExaminedAgain)
{
    ScratchFolder folder;
    const auto plugins = folder.dir.getChildFile ("plugins");
    plugins.createDirectory();
    // The module's text is its name after "module ", so Good.so is 11 bytes long. The version
    // checks below rely on that length.
    auto makeBundle = [&plugins] (const juce::String& name) {
        const auto bundle = plugins.getChildFile (name + ".vst3");
        const auto module = bundle.getChildFile ("Contents/x86_64-linux/" + name + ".so");
        module.getParentDirectory().createDirectory();
        module.replaceWithText ("module " + name);
        return bundle;
    };
    const auto good = makeBundle ("Good");
    const auto bad = makeBundle ("Bad");
    const auto goodModule = good.getChildFile ("Contents/x86_64-linux/Good.so");
    const auto badModule = bad.getChildFile ("Contents/x86_64-linux/Bad.so");
    const auto goodPath = good.getFullPathName(), badPath = bad.getFullPathName();

    const auto log = folder.dir.getChildFile ("examined.log");
    // Logs the path it was given, fails with exit 3 for a path containing Bad, and otherwise lists
    // one plug-in whose version is the byte count of Good.so. The version thus shows which
    // examination a listing came from.
    const auto helper = folder.script (
        "fake.sh", "echo \"$2\" >> '" + log.getFullPathName() + "'\n"
                   "case \"$2\" in *Bad*) exit 3;; esac\n"
                   "printf '<ZibroPluginScanResult><PLUGIN name=\"%s\" format=\"VST3\" category=\"Fx\" "
                   "manufacturer=\"M\" version=\"%s\" file=\"%s\" uniqueId=\"1\" isInstrument=\"0\" numInputs=\"2\" "
                   "numOutputs=\"2\" isShell=\"0\" hasARAExtension=\"0\" uid=\"1\"/></ZibroPluginScanResult>' "
                   "\"$(basename \"$2\" .vst3)\" \"$(wc -c < \"$2/Contents/x86_64-linux/Good.so\" | tr -d ' ')\" "
                   "\"$2\" > \"$3\"");

    VST3PluginScanner scanner;
    onlyFolder (scanner, plugins);
    scanner.setScannerProgram (helper);
    ScanRun run;
    auto scan = [&] (bool full, bool blacklisted = false) {
        // Waiting for the count to pass its value at the start ties the wait to this scan, as the
        // counter is shared by them all.
        const int before = run.completions;
        scanner.startScan (full, nullptr, [&run] { ++run.completions; }, blacklisted);
        EXPECT_TRUE (hostingtest::pumpUntil ([&] { return run.completions > before; }));
        return examined (log);
    };
    auto goodVersion = [&scanner] {
        const auto types = scanner.getKnownTypes();
        // Gives "none" unless exactly one type is known, so a duplicate listing fails the version
        // checks as well.
        return types.size() == 1 ? types[0].version : juce::String ("none");
    };

    EXPECT_EQ (scan (true), sorted ({ goodPath, badPath }));
    EXPECT_EQ (scanner.getBlacklistedFiles(), juce::StringArray (badPath));
    EXPECT_EQ (goodVersion(), "11");
    EXPECT_EQ (scan (false), juce::StringArray()) << "nothing changed";
    EXPECT_EQ (scan (true), juce::StringArray (goodPath)) << "a full rescan leaves the blacklisted file alone";
    // Good is unchanged and the scan is not a full one, so asking for blacklisted files adds Bad
    // alone. It fails again and must still appear only once in the blacklist.
    EXPECT_EQ (scan (false, true), juce::StringArray (badPath)) << "unless asked";
    EXPECT_EQ (scanner.getBlacklistedFiles(), juce::StringArray (badPath));

    // Each kind of change makes the file new again; the listing is replaced.
    struct Change
    {
        const char* label;
        std::function<void()> apply;
    };
    // An hour ahead, so the new time differs from the last write however coarse the file system's
    // time stamps are.
    const auto later = juce::Time::getCurrentTime() + juce::RelativeTime::hours (1);
    // The changes build on one another, each altering one thing: the second keeps the 20 bytes
    // written by the first, and the third leaves the module alone and adds a file beside it.
    const Change changes[] = {
        { "size", [&] { goodModule.replaceWithText ("module Good, rebuilt"); } },
        { "modification time", [&] { goodModule.setLastModificationTime (later); } },
        { "bundle version", [&] {
             const auto info = good.getChildFile ("Contents/Resources/moduleinfo.json");
             info.getParentDirectory().createDirectory();
             info.replaceWithText ("{ \"Name\": \"Good\", \"Version\": \"2.0.1\" }");
         } },
    };
    for (const auto& change : changes)
    {
        SCOPED_TRACE (change.label);
        change.apply();
        EXPECT_EQ (scan (false), juce::StringArray (goodPath));
        // The second scan shows that the new state was recorded; otherwise the file would be
        // examined on every scan.
        EXPECT_EQ (scan (false), juce::StringArray());
    }
    // "module Good, rebuilt" is 20 bytes long, against 11 for the first text.
    EXPECT_EQ (goodVersion(), "20"); // the rebuilt module's listing, not the first one beside it
    EXPECT_EQ (scanner.getKnownTypes().size(), 1);

    // A blacklisted file that changed is examined again without being asked.
    badModule.replaceWithText ("module Bad, fixed?");
    // The helper judges by path, so Bad fails again despite its new text and stays blacklisted for
    // the cache checks below.
    EXPECT_EQ (scan (false), juce::StringArray (badPath));

    // The stamps travel with the cache; a cache without them (an older
    // version's) has every file examined once more.
    const auto cache = folder.dir.getChildFile ("vst3_scan_cache.xml");
    ASSERT_TRUE (scanner.writeCacheFile (cache));
    auto document = juce::parseXML (cache);
    ASSERT_NE (document, nullptr);
    // Removes only the stamps. The known types and the blacklist stay in the document, as the
    // checks after the restart need them.
    document->removeChildElement (document->getChildByName ("ScannedFiles"), true);
    const auto oldCache = folder.dir.getChildFile ("old_cache.xml");
    ASSERT_TRUE (document->writeTo (oldCache));
    struct Restart
    {
        const char* label;
        juce::File file;
        juce::StringArray examinedFirst;
    };
    const Restart restarts[] = { { "current cache", cache, {} }, { "older cache", oldCache, sorted ({ goodPath, badPath }) } };
    for (const auto& restart : restarts)
    {
        SCOPED_TRACE (restart.label);
        // No folder is set on this scanner: the one to scan has to come out of the cache file. The
        // scanner program is set by hand.
        VST3PluginScanner reopened;
        ASSERT_TRUE (reopened.readCacheFile (restart.file));
        reopened.setScannerProgram (helper);
        int done = 0;
        // Two scans for each cache. With the older one, the first examines both files, Bad
        // included without being asked, and records their stamps, so the second finds nothing to
        // do.
        for (const auto& expected : { restart.examinedFirst, juce::StringArray() })
        {
            const int before = done;
            reopened.startScan (false, nullptr, [&done] { ++done; });
            ASSERT_TRUE (hostingtest::pumpUntil ([&] { return done > before; }));
            EXPECT_EQ (examined (log), expected);
        }
        EXPECT_EQ (reopened.getBlacklistedFiles(), juce::StringArray (badPath));
        // Examining Good again must replace its cached listing, not add a second one.
        EXPECT_EQ (reopened.getKnownTypes().size(), 1);
    }
}
