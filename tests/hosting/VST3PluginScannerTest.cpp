// The plug-in scanner: folder scans through the real scanner program over the
// fixture bundles, the helper-result contract through small shell helpers,
// the scan cache and the pinning of libraries.
#include "hosting/VST3PluginScanner.h"

#include "HostingTestSupport.h"

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <chrono>
#include <vector>

#include <dlfcn.h>

namespace
{
const juce::String gainPath = ZIBRO_FIXTURE_ZIBRO_FIXTURE_GAIN_PATH;
const juce::String emitterPath = ZIBRO_FIXTURE_ZIBRO_FIXTURE_EMITTER_PATH;
const juce::String crashPath = ZIBRO_FIXTURE_ZIBRO_FIXTURE_CRASH_PATH;
const juce::String hangPath = ZIBRO_FIXTURE_ZIBRO_FIXTURE_HANG_PATH;

// A scratch folder; bundles are linked into it, so a scan sees only them.
struct ScratchFolder
{
    ScratchFolder() { dir.createDirectory(); }
    ~ScratchFolder() { dir.deleteRecursively(); }

    juce::String link (const juce::String& bundle) { return link (bundle, dir); }
    static juce::String link (const juce::String& bundle, const juce::File& into)
    {
        const auto target = into.getChildFile (juce::File (bundle).getFileName());
        juce::File (bundle).createSymbolicLink (target, true);
        return target.getFullPathName();
    }

    juce::File script (const juce::String& name, const juce::String& body)
    {
        const auto file = dir.getChildFile (name);
        file.replaceWithText ("#!/bin/sh\n" + body + "\n", false, false, "\n");
        file.setExecutePermission (true);
        return file;
    }

    juce::File dir = juce::File::createTempFile ("scan");
};

// The real scanner behind a shell wrapper that notes the file of each run.
juce::File recordingScanner (ScratchFolder& folder, juce::File& log)
{
    log = folder.dir.getChildFile ("examined.log");
    return folder.script ("record.sh", "echo \"$2\" >> '" + log.getFullPathName() + "'\nexec '"
                                           + juce::String (ZIBRO_PLUGIN_SCANNER) + "' \"$@\"");
}

juce::StringArray examined (const juce::File& log)
{
    juce::StringArray lines;
    log.readLines (lines);
    lines.removeEmptyStrings();
    lines.sort (false);
    log.deleteFile();
    return lines;
}

juce::StringArray sorted (juce::StringArray a)
{
    a.sort (false);
    return a;
}

juce::StringArray knownNames (const VST3PluginScanner& scanner)
{
    juce::StringArray names;
    for (const auto& type : scanner.getKnownTypes())
        names.add (type.name);
    return sorted (names);
}

// A scanner that searches only the given folder.
void onlyFolder (VST3PluginScanner& scanner, const juce::File& folder)
{
    for (const auto& path : VST3PluginScanner::getDefaultScanPaths())
        scanner.setDefaultPathEnabled (path, false);
    scanner.addCustomScanPath (folder.getFullPathName());
}

struct ScanRun
{
    int completions = 0;
    std::vector<float> progress;
};

bool runScan (VST3PluginScanner& scanner, bool full, ScanRun& run, int timeoutMs = 120000)
{
    const int before = run.completions;
    scanner.startScan (
        full, [&run] (float p) { run.progress.push_back (p); }, [&run] { ++run.completions; });
    return hostingtest::pumpUntil ([&] { return run.completions > before; }, timeoutMs);
}

juce::PluginDescription describe (const juce::String& name, const juce::String& maker, const juce::String& format,
                                  bool instrument, const juce::String& file, const juce::String& category = {})
{
    juce::PluginDescription d;
    d.name = name;
    d.manufacturerName = maker;
    d.pluginFormatName = format;
    d.isInstrument = instrument;
    d.fileOrIdentifier = file;
    d.category = category;
    d.uniqueId = file.hashCode();
    return d;
}
} // namespace

TEST (VST3PluginScanner, FullAndIncrementalScansExamineEachFileInTheScannerProgram)
{
    ScratchFolder folder;
    juce::File log;
    VST3PluginScanner scanner;
    scanner.setScannerProgram (recordingScanner (folder, log));
    const auto plugins = folder.dir.getChildFile ("plugins");
    plugins.createDirectory();
    onlyFolder (scanner, plugins);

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
    run.progress.clear();
    ASSERT_TRUE (runScan (scanner, false, run));
    EXPECT_EQ (examined (log), sorted ({ emitter, crash }));
    EXPECT_EQ (knownNames (scanner), sorted ({ "ZibroFixtureGain", "ZibroFixtureEmitter" }));
    EXPECT_EQ (scanner.getBlacklistedFiles(), juce::StringArray (crash));
    ASSERT_EQ (run.progress.size(), 2u);
    for (size_t i = 0; i < run.progress.size(); ++i)
    {
        EXPECT_GE (run.progress[i], 0.0f);
        EXPECT_LE (run.progress[i], 1.0f);
        if (i > 0)
            EXPECT_GT (run.progress[i], run.progress[i - 1]);
    }

    // A blacklisted file is left alone by later scans; a full one examines everything else.
    ASSERT_TRUE (runScan (scanner, false, run));
    EXPECT_EQ (examined (log), juce::StringArray());
    ASSERT_TRUE (runScan (scanner, true, run));
    EXPECT_EQ (examined (log), sorted ({ gain, emitter }));
    EXPECT_EQ (knownNames (scanner), sorted ({ "ZibroFixtureGain", "ZibroFixtureEmitter" }));
    EXPECT_EQ (run.completions, 4);
}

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
    EXPECT_GE (elapsed, std::chrono::milliseconds (VST3PluginScanner::defaultFileTimeoutMs));
    EXPECT_EQ (scanner.getBlacklistedFiles(), juce::StringArray (hang));
    EXPECT_TRUE (scanner.getKnownTypes().isEmpty());
}

TEST (VST3PluginScanner, HelperResultsBecomeStatusesAndErrors)
{
    ScratchFolder folder;
    const auto argsFile = folder.dir.getChildFile ("args");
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
        if (resultPathFile.existsAsFile())
        {
            EXPECT_FALSE (juce::File (resultPathFile.loadFileAsString().trim()).exists()) << "temporary file left";
            resultPathFile.deleteFile();
        }
    }
    EXPECT_EQ (argsFile.loadFileAsString().trim(),
               folder.dir.getChildFile ("helper.sh").getFullPathName() + "|VST3|/plugins/A.vst3");

    const auto missing = VST3PluginScanner::scanFileWithProgram (folder.dir.getChildFile ("none"), "VST3", "/a.vst3", 1000);
    EXPECT_EQ (missing.status, 2);
    EXPECT_EQ (missing.error, "scanner helper not found");
}

TEST (VST3PluginScanner, ScanRecordsEachHelperOutcome)
{
    ScratchFolder folder;
    const auto plugins = folder.dir.getChildFile ("plugins");
    plugins.createDirectory();
    const auto bundle = plugins.getChildFile ("A.vst3");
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
        VST3PluginScanner scanner;
        onlyFolder (scanner, plugins);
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

    int firstDone = 0, secondDone = 0;
    {
        VST3PluginScanner scanner;
        onlyFolder (scanner, plugins);
        scanner.setScannerProgram (helper);
        scanner.startScan (true, nullptr, [&] { ++firstDone; });
        juce::Thread::sleep (300); // the first helper is running
        scanner.startScan (true, nullptr, [&] { ++secondDone; });
        EXPECT_TRUE (hostingtest::pumpUntil ([&] { return firstDone == 1; }));
        EXPECT_TRUE (scanner.isScanning());
        // The stopped examination is not held against the file.
        EXPECT_TRUE (scanner.getBlacklistedFiles().isEmpty());
    }
    hostingtest::pumpUntil ([] { return false; }, 300);
    EXPECT_EQ (firstDone, 1);
    EXPECT_EQ (secondDone, 0);
}

TEST (VST3PluginScanner, FoldersToScanFollowDefaultsDisabledAndCustomPaths)
{
    const auto defaults = VST3PluginScanner::getDefaultScanPaths();
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    juce::StringArray expectedDefaults;
    expectedDefaults.add (home.getChildFile (".vst3").getFullPathName());
    expectedDefaults.addArray ({ "/usr/lib/vst3", "/usr/local/lib/vst3" });
    expectedDefaults.add (home.getChildFile (".vst").getFullPathName());
    expectedDefaults.addArray ({ "/usr/lib/vst", "/usr/local/lib/vst", "/usr/lib/lxvst" });
    EXPECT_EQ (defaults, expectedDefaults);

    VST3PluginScanner scanner;
    scanner.addCustomScanPath ("/opt/plugins");
    scanner.addCustomScanPath ("/opt/plugins");
    scanner.addCustomScanPath ("/usr/local/lib/vst3"); // a default: searched once
    scanner.setDefaultPathEnabled ("/usr/lib/vst3", false);
    scanner.setDefaultPathEnabled ("/usr/lib/vst3", false);
    EXPECT_FALSE (scanner.isDefaultPathEnabled ("/usr/lib/vst3"));
    EXPECT_EQ (scanner.getCustomScanPaths(), juce::StringArray ({ "/opt/plugins", "/usr/local/lib/vst3" }));
    EXPECT_EQ (scanner.getDisabledDefaultPaths(), juce::StringArray ("/usr/lib/vst3"));

    auto expected = defaults;
    expected.remove (1);
    expected.add ("/opt/plugins");
    EXPECT_EQ (scanner.getFoldersToScan(), expected);

    scanner.setDefaultPathEnabled ("/usr/lib/vst3", true);
    scanner.removeCustomScanPath ("/opt/plugins");
    EXPECT_TRUE (scanner.isDefaultPathEnabled ("/usr/lib/vst3"));
    EXPECT_EQ (scanner.getFoldersToScan(), defaults);
}

TEST (VST3PluginScanner, CacheFileRoundTripsListBlacklistAndPaths)
{
    ScratchFolder folder;
    const auto cache = folder.dir.getChildFile ("sub").getChildFile ("vst3_scan_cache.xml");

    VST3PluginScanner written;
    written.getKnownPluginList().addType (describe ("Lead", "Maker", "VST3", true, "/p/Lead.vst3", "Instrument|Synth"));
    written.getKnownPluginList().addType (describe ("Verb", "Maker", "VST3", false, "/p/Verb.vst3", "Fx|Reverb"));
    written.markPluginScanFailed ("/p/Bad.vst3", "scanner helper timed out");
    written.addCustomScanPath ("/opt/b");
    written.addCustomScanPath ("/opt/a");
    written.setDefaultPathEnabled ("/usr/lib/vst", false);
    ASSERT_TRUE (written.writeCacheFile (cache));
    ASSERT_TRUE (written.writeCacheFile (cache)); // replaces the file

    juce::MemoryBlock bytes;
    cache.loadFileAsData (bytes);
    const auto text = bytes.toString();
    EXPECT_TRUE (text.startsWith ("<?xml")) << "no byte-order mark, declaration first";
    EXPECT_TRUE (text.contains ("\r\n"));
    EXPECT_EQ (cache.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1)
        << "no temporary file left beside the cache";
    auto document = juce::parseXML (text);
    ASSERT_NE (document, nullptr);
    EXPECT_TRUE (document->hasTagName ("VST3ScanCache"));
    ASSERT_EQ (document->getNumChildElements(), 4);
    EXPECT_TRUE (document->getChildElement (0)->hasTagName ("PluginList"));
    EXPECT_TRUE (document->getChildElement (0)->getFirstChildElement()->hasTagName ("KNOWNPLUGINS"));
    EXPECT_TRUE (document->getChildElement (1)->hasTagName ("CustomScanPaths"));
    EXPECT_EQ (document->getChildElement (1)->getChildElement (0)->getStringAttribute ("value"), "/opt/b");
    EXPECT_TRUE (document->getChildElement (2)->hasTagName ("DisabledDefaultPaths"));
    EXPECT_TRUE (document->getChildElement (3)->hasTagName ("ScannedFiles"));

    VST3PluginScanner read;
    ASSERT_TRUE (read.readCacheFile (cache));
    EXPECT_EQ (knownNames (read), sorted ({ "Lead", "Verb" }));
    EXPECT_EQ (read.getBlacklistedFiles(), juce::StringArray ("/p/Bad.vst3"));
    EXPECT_EQ (read.getCustomScanPaths(), juce::StringArray ({ "/opt/b", "/opt/a" }));
    EXPECT_FALSE (read.isDefaultPathEnabled ("/usr/lib/vst"));
    EXPECT_EQ (read.getInstruments()[0].category, "Instrument|Synth");

    // A cache without the path lists clears them.
    juce::XmlElement listOnly ("VST3ScanCache");
    listOnly.addChildElement (new juce::XmlElement (*document->getChildElement (0)));
    read.loadFromXml (listOnly);
    EXPECT_TRUE (read.getCustomScanPaths().isEmpty());
    EXPECT_TRUE (read.getDisabledDefaultPaths().isEmpty());
    EXPECT_EQ (read.getKnownTypes().size(), 2);

    struct Bad
    {
        const char* label;
        const char* content; // null: no file
    };
    const Bad bad[] = { { "missing", nullptr }, { "foreign root", "<SoundfontRegistry/>" }, { "not XML", "{}" } };
    for (const auto& b : bad)
    {
        SCOPED_TRACE (b.label);
        const auto file = folder.dir.getChildFile ("bad.xml");
        file.deleteFile();
        if (b.content != nullptr)
            file.replaceWithText (b.content);
        VST3PluginScanner scanner;
        scanner.addCustomScanPath ("/kept");
        EXPECT_FALSE (scanner.readCacheFile (file));
        EXPECT_EQ (scanner.getCustomScanPaths(), juce::StringArray ("/kept"));
    }
}

TEST (VST3PluginScanner, DeduplicationKeepsTheFirstOfEachNameMakerAndFormat)
{
    const juce::Array<juce::PluginDescription> input {
        describe ("Synth", "Maker", "VST3", true, "/a/Synth.vst3"),
        describe ("Synth", "Maker", "VST3", true, "/b/Synth.vst3"),  // second build: dropped
        describe ("Synth", "Maker", "VST", true, "/a/Synth.so"),     // other format: kept
        describe ("Synth", "maker", "VST3", true, "/c/Synth.vst3"),  // case counts
        describe ("Synth", "Maker", "VST3", false, "/d/Synth.vst3"), // an effect
    };
    const auto instruments = VST3PluginScanner::deduplicatePlugins (input, true);
    juce::StringArray files;
    for (const auto& d : instruments)
        files.add (d.fileOrIdentifier);
    EXPECT_EQ (files, juce::StringArray ({ "/a/Synth.vst3", "/a/Synth.so", "/c/Synth.vst3" }));
    const auto effects = VST3PluginScanner::deduplicatePlugins (input, false);
    ASSERT_EQ (effects.size(), 1);
    EXPECT_EQ (effects[0].fileOrIdentifier, "/d/Synth.vst3");
}

TEST (VST3PluginScanner, CatalogueGroupsEffectsByKindAndPluginsByMaker)
{
    VST3PluginScanner scanner;
    auto& list = scanner.getKnownPluginList();
    const juce::PluginDescription plugins[] = {
        describe ("Hall", "Acme", "VST3", false, "/p/Hall.vst3", "Fx|Reverb"),
        describe ("Hall", "Acme", "VST3", false, "/q/Hall.vst3", "Fx|Reverb"), // duplicate build
        describe ("Crush", "Acme", "VST3", false, "/p/Crush.vst3", "Fx"),
        describe ("Thing", "", "VST3", false, "/p/Thing.vst3", ""),
        describe ("Odd", "Zed", "VST3", false, "/p/Odd.vst3", "Fx|Spectral|Weird"),
        describe ("Squash", "Zed", "VST3", false, "/p/Squash.vst3", "Fx|Dynamics"),
        describe ("Meter", "Zed", "VST3", false, "/p/Meter.vst3", "Analysis"),
        describe ("Lead", "Acme", "VST3", true, "/p/Lead.vst3", "Instrument|Synth"),
        describe ("Lead", "Acme", "VST", true, "/p/Lead.so", "Instrument|Synth"),
    };
    for (const auto& p : plugins)
        list.addType (p);

    const auto names = [] (const juce::Array<juce::PluginDescription>& group) {
        juce::StringArray n;
        for (const auto& d : group)
            n.add (d.name + "/" + d.pluginFormatName);
        return n;
    };
    EXPECT_EQ (sorted (names (scanner.getInstruments())), sorted ({ "Lead/VST3", "Lead/VST" }));
    EXPECT_EQ (scanner.getEffects().size(), 6);

    const auto bySub = scanner.getEffectsBySubcategory();
    std::vector<std::pair<juce::String, juce::StringArray>> got;
    for (const auto& [label, group] : bySub)
        got.emplace_back (label, names (group));
    const std::vector<std::pair<juce::String, juce::StringArray>> expected {
        { "Acme", juce::StringArray ("Crush/VST3") },          // "Fx": the maker
        { "Analyzers", juce::StringArray ("Meter/VST3") },
        { "Dynamics & Compression", juce::StringArray ("Squash/VST3") },
        { "Other", juce::StringArray ("Thing/VST3") },         // no category, no maker
        { "Reverbs", juce::StringArray ("Hall/VST3") },
        { "Weird", juce::StringArray ("Odd/VST3") },           // only the last part counts
    };
    EXPECT_EQ (got, expected);

    const auto byMaker = scanner.getByManufacturer();
    ASSERT_EQ (byMaker.size(), 3u);
    EXPECT_EQ (byMaker.begin()->first, ""); // keys ascend, the empty maker first
    EXPECT_EQ (sorted (names (byMaker.at ("Acme"))), sorted ({ "Hall/VST3", "Crush/VST3", "Lead/VST3", "Lead/VST" }));
    EXPECT_EQ (byMaker.at ("Zed").size(), 3);
    // Within a group the known list's order holds.
    juce::StringArray zedOrder;
    for (const auto& d : scanner.getKnownTypes())
        if (d.manufacturerName == "Zed")
            zedOrder.add (d.name + "/" + d.pluginFormatName);
    EXPECT_EQ (names (byMaker.at ("Zed")), zedOrder);

    struct Label
    {
        const char* part;
        const char* label;
    };
    const Label labels[] = { { "Dynamics", "Dynamics & Compression" }, { "Delay", "Delays" }, { "Filter", "Filters" },
                             { "EQ", "Equalizers" }, { "Tools", "Utilities" }, { "Generator", "Generators" },
                             { "Pitch Shift", "Pitch Shift" }, { "reverb", "reverb" }, { "Fx", "" }, { "", "" } };
    for (const auto& l : labels)
        EXPECT_EQ (VST3PluginScanner::normalizeSubcategory (l.part), juce::String (l.label)) << l.part;
}

TEST (VST3PluginScanner, CapabilitiesFollowCategoryNameTableAndMaker)
{
    struct Case
    {
        const char* name;
        const char* maker;
        const char* category;
        bool mpe, noteExpression, mtsEsp;
        int mode; // 0: none
    };
    const Case cases[] = {
        { "Serum", "Xfer", "Instrument|Synth", true, true, false, 6 },      // MPE implies note expression
        { "Zebra2", "U-HE", "Instrument", true, true, true, 8 },           // "Zebra" fragment and an MTS-ESP maker
        { "Surge XT", "Surge Synth Team", "Instrument", true, true, true, 8 },
        { "Elements", "Somebody", "Instrument", false, false, true, 8 },  // "Element" fragment
        { "HALion Sonic", "Steinberg", "Instrument", false, true, false, 3 },
        { "Plain", "Nobody", "Instrument|MPE", true, true, false, 6 },    // category, any case
        { "Plain", "Nobody", "Fx|Delay", false, false, false, 0 },
        { "Mini", "ODDSound", "Fx", false, false, true, 8 },
        { "x", "Dexed", "", false, false, true, 8 },                      // fragment in the maker's name
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.name) + " / " + c.maker);
        const auto caps = VST3PluginScanner::getCapabilities (describe (c.name, c.maker, "VST3", true, "/x", c.category));
        EXPECT_EQ (caps.mpe, c.mpe);
        EXPECT_EQ (caps.noteExpression, c.noteExpression);
        EXPECT_EQ (caps.mtsEsp, c.mtsEsp);
        EXPECT_EQ (caps.any(), c.mpe || c.noteExpression || c.mtsEsp);
        EXPECT_EQ (caps.defaultTuningMode().value_or (0), c.mode);
    }
    PluginCapabilities mpeOnly;
    mpeOnly.mpe = true;
    EXPECT_EQ (mpeOnly.defaultTuningMode().value_or (0), 1);
}

TEST (VST3PluginScanner, PinningOpensOnlyTheBundlesMainModule)
{
    ScratchFolder folder;
    const auto bundle = folder.dir.getChildFile ("Two.vst3");
    const auto binaries = bundle.getChildFile ("Contents").getChildFile ("x86_64-linux");
    binaries.createDirectory();
    binaries.getChildFile ("Two.so").create();
    binaries.getChildFile ("helper.so").create();
    const auto plainSo = folder.dir.getChildFile ("plain.so");
    plainSo.create();
    const auto noModule = folder.dir.getChildFile ("Empty.vst3").getChildFile ("Contents").getChildFile ("x86_64-linux");
    noModule.createDirectory();

    struct Case
    {
        juce::String file, pinned;
    };
    const Case cases[] = {
        { bundle.getFullPathName(), binaries.getChildFile ("Two.so").getFullPathName() },
        { plainSo.getFullPathName(), plainSo.getFullPathName() },
        { noModule.getParentDirectory().getParentDirectory().getFullPathName(), "" },
        { folder.dir.getChildFile ("missing.so").getFullPathName(), "" },
        { "relative.so", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (VST3PluginScanner::getPinnedLibraryFile (describe ("P", "M", "VST3", false, c.file)).getFullPathName(),
                   c.pinned)
            << c.file;

    // The gain fixture's library stays mapped once pinned.
    const auto gain = describe ("G", "M", "VST3", false, gainPath);
    const auto library = VST3PluginScanner::getPinnedLibraryFile (gain);
    ASSERT_TRUE (library.existsAsFile());
    VST3PluginScanner::pinPluginLibrary (gain);
    void* handle = ::dlopen (library.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE (handle, nullptr);
    if (handle != nullptr)
        ::dlclose (handle);
}

TEST (VST3PluginScanner, InstancesComeFromTheFormatManager)
{
#if defined(__SANITIZE_ADDRESS__)
    // Once the plug-in module has been loaded and unloaded, the leak checker
    // crashes reading the main thread's stale thread-local slot for it. Run
    // the check now, before any module loads; it replaces the check at exit.
    __lsan_do_leak_check();
#endif
    VST3PluginScanner scanner;
    ASSERT_EQ (scanner.getFormatManager().getNumFormats(), 1);
    EXPECT_EQ (scanner.getFormatManager().getFormat (0)->getName(), "VST3");

    juce::OwnedArray<juce::PluginDescription> found;
    scanner.getFormatManager().getFormat (0)->findAllTypesForFile (found, gainPath);
    ASSERT_EQ (found.size(), 1);
    juce::String error;
    auto instance = scanner.createPluginInstance (*found[0], 48000.0, 256, error);
    ASSERT_NE (instance, nullptr) << error;
    EXPECT_EQ (instance->getName(), "ZibroFixtureGain");

    std::unique_ptr<juce::AudioPluginInstance> asyncInstance;
    bool called = false;
    scanner.createPluginInstanceAsync (*found[0], 48000.0, 256,
                                       [&] (std::unique_ptr<juce::AudioPluginInstance> p, const juce::String&) {
                                           asyncInstance = std::move (p);
                                           called = true;
                                       });
    ASSERT_TRUE (hostingtest::pumpUntil ([&] { return called; }));
    EXPECT_NE (asyncInstance, nullptr);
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
        const int before = run.completions;
        scanner.startScan (full, nullptr, [&run] { ++run.completions; }, blacklisted);
        EXPECT_TRUE (hostingtest::pumpUntil ([&] { return run.completions > before; }));
        return examined (log);
    };
    auto goodVersion = [&scanner] {
        const auto types = scanner.getKnownTypes();
        return types.size() == 1 ? types[0].version : juce::String ("none");
    };

    EXPECT_EQ (scan (true), sorted ({ goodPath, badPath }));
    EXPECT_EQ (scanner.getBlacklistedFiles(), juce::StringArray (badPath));
    EXPECT_EQ (goodVersion(), "11");
    EXPECT_EQ (scan (false), juce::StringArray()) << "nothing changed";
    EXPECT_EQ (scan (true), juce::StringArray (goodPath)) << "a full rescan leaves the blacklisted file alone";
    EXPECT_EQ (scan (false, true), juce::StringArray (badPath)) << "unless asked";
    EXPECT_EQ (scanner.getBlacklistedFiles(), juce::StringArray (badPath));

    // Each kind of change makes the file new again; the listing is replaced.
    struct Change
    {
        const char* label;
        std::function<void()> apply;
    };
    const auto later = juce::Time::getCurrentTime() + juce::RelativeTime::hours (1);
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
        EXPECT_EQ (scan (false), juce::StringArray());
    }
    EXPECT_EQ (goodVersion(), "20"); // the rebuilt module's listing, not the first one beside it
    EXPECT_EQ (scanner.getKnownTypes().size(), 1);

    // A blacklisted file that changed is examined again without being asked.
    badModule.replaceWithText ("module Bad, fixed?");
    EXPECT_EQ (scan (false), juce::StringArray (badPath));

    // The stamps travel with the cache; a cache without them (an older
    // version's) has every file examined once more.
    const auto cache = folder.dir.getChildFile ("vst3_scan_cache.xml");
    ASSERT_TRUE (scanner.writeCacheFile (cache));
    auto document = juce::parseXML (cache);
    ASSERT_NE (document, nullptr);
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
        VST3PluginScanner reopened;
        ASSERT_TRUE (reopened.readCacheFile (restart.file));
        reopened.setScannerProgram (helper);
        int done = 0;
        for (const auto& expected : { restart.examinedFirst, juce::StringArray() })
        {
            const int before = done;
            reopened.startScan (false, nullptr, [&done] { ++done; });
            ASSERT_TRUE (hostingtest::pumpUntil ([&] { return done > before; }));
            EXPECT_EQ (examined (log), expected);
        }
        EXPECT_EQ (reopened.getBlacklistedFiles(), juce::StringArray (badPath));
        EXPECT_EQ (reopened.getKnownTypes().size(), 1);
    }
}
