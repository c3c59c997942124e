// The plug-in scanner's lists: the folders to scan, the scan cache, the
// catalogue and capabilities of known plug-ins, the pinning of libraries and
// instances from the format manager.

#include "hosting/VST3PluginScanner.h"

#include "HostingTestSupport.h"
#include "ScannerTestRig.h"

#include "support/SpecialFiles.h"

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <chrono>
#include <vector>

#include <dlfcn.h>

using namespace scannertest;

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
    // The repeated path is stored once, but a custom path that is also a default stays in this
    // list. That overlap is resolved only when the folders to scan are gathered.
    EXPECT_EQ (scanner.getCustomScanPaths(), juce::StringArray ({ "/opt/plugins", "/usr/local/lib/vst3" }));
    EXPECT_EQ (scanner.getDisabledDefaultPaths(), juce::StringArray ("/usr/lib/vst3"));

    auto expected = defaults;
    // Index 1 is /usr/lib/vst3, right after the home folder's .vst3. The remaining defaults keep
    // their order and the custom folders follow them.
    expected.remove (1);
    expected.add ("/opt/plugins");
    EXPECT_EQ (scanner.getFoldersToScan(), expected);

    scanner.setDefaultPathEnabled ("/usr/lib/vst3", true);
    scanner.removeCustomScanPath ("/opt/plugins");
    EXPECT_TRUE (scanner.isDefaultPathEnabled ("/usr/lib/vst3"));
    // /usr/local/lib/vst3 is still a custom path at this point, yet the result equals the plain
    // defaults: it adds no second entry, and the re-enabled folder is back in its old place.
    EXPECT_EQ (scanner.getFoldersToScan(), defaults);
}

TEST (VST3PluginScanner, CacheFileRoundTripsListBlacklistAndPaths)
{
    ScratchFolder folder;
    // The folder "sub" does not exist yet, so writing the cache has to create it.
    const auto cache = folder.dir.getChildFile ("sub").getChildFile ("vst3_scan_cache.xml");

    VST3PluginScanner written;
    written.getKnownPluginList().addType (describe ("Lead", "Maker", "VST3", true, "/p/Lead.vst3", "Instrument|Synth"));
    written.getKnownPluginList().addType (describe ("Verb", "Maker", "VST3", false, "/p/Verb.vst3", "Fx|Reverb"));
    written.markPluginScanFailed ("/p/Bad.vst3", "scanner helper timed out");
    // Added in descending order, so a cache that sorted the paths on writing or reading would fail
    // the checks below.
    written.addCustomScanPath ("/opt/b");
    written.addCustomScanPath ("/opt/a");
    written.setDefaultPathEnabled ("/usr/lib/vst", false);
    ASSERT_TRUE (written.writeCacheFile (cache));
    ASSERT_TRUE (written.writeCacheFile (cache)); // replaces the file

    juce::MemoryBlock bytes;
    // Read as raw bytes because loadFileAsString drops a byte-order mark, which would hide the
    // very thing the next check looks for.
    cache.loadFileAsData (bytes);
    const auto text = bytes.toString();
    EXPECT_TRUE (text.startsWith ("<?xml")) << "no byte-order mark, declaration first";
    EXPECT_TRUE (text.contains ("\r\n"));
    EXPECT_EQ (cache.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1)
        << "no temporary file left beside the cache";
    auto document = juce::parseXML (text);
    ASSERT_NE (document, nullptr);
    EXPECT_TRUE (document->hasTagName ("VST3ScanCache"));
    // The children are checked by position, so their order is part of the format this test fixes:
    // list, custom paths, disabled defaults, scanned files.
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
    // addChildElement takes ownership, and document still owns the original element. Without the
    // copy both trees would delete it.
    listOnly.addChildElement (new juce::XmlElement (*document->getChildElement (0)));
    read.loadFromXml (listOnly);
    EXPECT_TRUE (read.getCustomScanPaths().isEmpty());
    EXPECT_TRUE (read.getDisabledDefaultPaths().isEmpty());
    // Loading replaces the list rather than adding to it: the scanner already held these two
    // plug-ins and still has two, not four.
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
        // Each round uses the same file name, so the previous round's content has to go or the
        // "missing" case would depend on its place in the table.
        file.deleteFile();
        if (b.content != nullptr)
            file.replaceWithText (b.content);
        VST3PluginScanner scanner;
        scanner.addCustomScanPath ("/kept");
        EXPECT_FALSE (scanner.readCacheFile (file));
        // A refused cache must leave the scanner as it was. The path added before the read shows
        // whether anything was cleared on the way to the failure.
        EXPECT_EQ (scanner.getCustomScanPaths(), juce::StringArray ("/kept"));
    }
}

// The cache and the scan program's result come from outside: a document that
// kept JUCE's parser busy for good (a processing instruction past its start,
// as a cut-off write can leave), a cache that is no regular file, and numbers
// that overflowed JUCE's readers are all read guarded.
TEST (VST3PluginScanner, CacheAndScanResultsAreReadGuarded)
{
    ScratchFolder folder;
    zibrotest::SpecialFiles special;
    const auto cache = folder.dir.getChildFile ("vst3_scan_cache.xml");
    const juce::String stalling = "<VST3ScanCache><PluginList><?iXML x?></PluginList></VST3ScanCache>";
    ASSERT_TRUE (cache.replaceWithText (stalling));
    // Builds the closure that does the read. It returns false only when the file is refused and
    // the reason contains the given text; an accepted file or another reason gives true. File and
    // reason are captured by value because the closure outlives this call.
    const auto refusedWithReason = [] (const juce::File& file, const char* reason) {
        return [file, reason] {
            VST3PluginScanner scanner;
            juce::String why;
            return scanner.readCacheFile (file, &why) || ! why.contains (reason);
        };
    };
    EXPECT_EQ (zibrotest::readInChild (refusedWithReason (cache, "processing instruction")), zibrotest::ChildRead::refused);
    // A plain blocking open of a FIFO for reading waits for a writer, so the kind of file has to
    // be noticed before its content is read.
    EXPECT_EQ (zibrotest::readInChild (refusedWithReason (special.fifo, "not a regular file")), zibrotest::ChildRead::refused);
    EXPECT_EQ (zibrotest::readInChild ([&stalling] {
                   juce::Array<juce::PluginDescription> found;
                   // The same stalling text is nested in the scan result's root element, so the
                   // second entry point is tested with the processing instruction one level
                   // deeper.
                   const auto result = "<ZibroPluginScanResult>" + stalling + "</ZibroPluginScanResult>";
                   return VST3PluginScanner::readScanResult (result.toRawUTF8(), result.getNumBytesAsUTF8(), found);
               }),
               zibrotest::ChildRead::refused);
    // Preset so that an untouched reason can be told from one that was set to empty.
    juce::String why = "kept";
    VST3PluginScanner none;
    EXPECT_FALSE (none.readCacheFile (folder.dir.getChildFile ("missing.xml"), &why));
    EXPECT_EQ (why, "kept") << "no file is no reason";

    // Each number lies outside its field's range. numInputs has 20 digits and numOutputs is one
    // below the smallest 32-bit integer; both are read as 0. The hexadecimal values keep their low
    // bits instead: 17 digits of uniqueId shrink to the last eight, abcdef01, and the 19 f digits
    // of fileTime fill 64 bits, which is -1.
    const juce::String plugin = R"(<PLUGIN name="Big" format="VST3" file="/x/Big.vst3" numInputs="99999999999999999999" )"
                                R"(numOutputs="-2147483649" uniqueId="123456789abcdef01" uid="ffffffff" )"
                                R"(fileTime="fffffffffffffffffff" isInstrument="1"/>)";
    // Shared by the cache and the scan result below, so both readers must give the same values for
    // the same element.
    const auto check = [] (const juce::PluginDescription& d) {
        EXPECT_EQ (d.name, "Big");
        EXPECT_EQ (d.numInputChannels, 0);
        EXPECT_EQ (d.numOutputChannels, 0);
        EXPECT_EQ ((std::uint32_t) d.uniqueId, 0xabcdef01u) << "the low bits, as JUCE keeps them";
        EXPECT_EQ (d.deprecatedUid, -1);
        EXPECT_EQ (d.lastFileModTime.toMilliseconds(), -1);
        EXPECT_TRUE (d.isInstrument);
    };
    ASSERT_TRUE (cache.replaceWithText ("<VST3ScanCache><PluginList><KNOWNPLUGINS>" + plugin
                                        + "<BLACKLISTED id=\"/x/Bad.vst3\"/></KNOWNPLUGINS></PluginList></VST3ScanCache>"));
    VST3PluginScanner read;
    ASSERT_TRUE (read.readCacheFile (cache));
    ASSERT_EQ (read.getKnownTypes().size(), 1);
    check (read.getKnownTypes()[0]);
    EXPECT_EQ (read.getBlacklistedFiles(), juce::StringArray ("/x/Bad.vst3"));
    juce::Array<juce::PluginDescription> found;
    const auto result = "<ZibroPluginScanResult>" + plugin + "</ZibroPluginScanResult>";
    ASSERT_TRUE (VST3PluginScanner::readScanResult (result.toRawUTF8(), result.getNumBytesAsUTF8(), found));
    ASSERT_EQ (found.size(), 1);
    check (found[0]);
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
    // The flag picks the kind before duplicates matter: the last entry has the name, maker and
    // format of the first but is an effect, so it is absent here and is the only one in the second
    // call. Of the four instruments, the second repeats the first's key and drops out, and the
    // rest keep their input order.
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
    // Both Leads stay because their formats differ. The lists are sorted on both sides, so this
    // check does not depend on the catalogue's order.
    EXPECT_EQ (sorted (names (scanner.getInstruments())), sorted ({ "Lead/VST3", "Lead/VST" }));
    // Seven effects go in; the two builds of Hall count as one, which leaves six.
    EXPECT_EQ (scanner.getEffects().size(), 6);

    const auto bySub = scanner.getEffectsBySubcategory();
    std::vector<std::pair<juce::String, juce::StringArray>> got;
    for (const auto& [label, group] : bySub)
        got.emplace_back (label, names (group));
    // The label comes from the last part of the category. Where that part gives no label, the
    // maker is used, and without a maker the group is "Other". Comparing vectors also checks that
    // the groups come in ascending order of label.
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
    // Effects and instruments are grouped together here. The makers are the empty one, Acme and
    // Zed; Acme has five entries in the list but four in its group, since Hall is merged.
    ASSERT_EQ (byMaker.size(), 3u);
    EXPECT_EQ (byMaker.begin()->first, ""); // keys ascend, the empty maker first
    EXPECT_EQ (sorted (names (byMaker.at ("Acme"))), sorted ({ "Hall/VST3", "Crush/VST3", "Lead/VST3", "Lead/VST" }));
    EXPECT_EQ (byMaker.at ("Zed").size(), 3);
    // Within a group the known list's order holds.
    juce::StringArray zedOrder;
    // Zed's three plug-ins contain no duplicates, so the unfiltered known list can serve directly
    // as the expected order.
    for (const auto& d : scanner.getKnownTypes())
        if (d.manufacturerName == "Zed")
            zedOrder.add (d.name + "/" + d.pluginFormatName);
    EXPECT_EQ (names (byMaker.at ("Zed")), zedOrder);

    struct Label
    {
        const char* part;
        const char* label;
    };
    // A part missing from the table passes through unchanged, as "Pitch Shift" does. The lookup is
    // case-sensitive, so "reverb" is not turned into "Reverbs". "Fx" and the empty part give an
    // empty label, which is what sends a plug-in to its maker's group above.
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
    // The mode follows from the three flags, with mtsEsp taking precedence: Zebra2 has all of them
    // and gets 8. Without it, mpe together with noteExpression gives 6, and noteExpression alone
    // gives 3. The two "Plain" rows share name and maker, so only the category separates them.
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
        // Every case is described as an instrument, even those with an "Fx" category, so
        // differences between the rows come from name, maker and category alone.
        const auto caps = VST3PluginScanner::getCapabilities (describe (c.name, c.maker, "VST3", true, "/x", c.category));
        EXPECT_EQ (caps.mpe, c.mpe);
        EXPECT_EQ (caps.noteExpression, c.noteExpression);
        EXPECT_EQ (caps.mtsEsp, c.mtsEsp);
        EXPECT_EQ (caps.any(), c.mpe || c.noteExpression || c.mtsEsp);
        EXPECT_EQ (caps.defaultTuningMode().value_or (0), c.mode);
    }
    // Set by hand because the rows above that report mpe report noteExpression as well, so none of
    // them reaches the mode for mpe alone.
    PluginCapabilities mpeOnly;
    mpeOnly.mpe = true;
    EXPECT_EQ (mpeOnly.defaultTuningMode().value_or (0), 1);
}

TEST (VST3PluginScanner, PinningOpensOnlyTheBundlesMainModule)
{
    ScratchFolder folder;
    const auto bundle = folder.dir.getChildFile ("Two.vst3");
    // The main module is the one named after its bundle: Two.vst3 holds
    // Contents/x86_64-linux/Two.so, and helper.so beside it must not be chosen. Empty files are
    // enough, since this part only looks up paths.
    const auto binaries = bundle.getChildFile ("Contents").getChildFile ("x86_64-linux");
    binaries.createDirectory();
    binaries.getChildFile ("Two.so").create();
    binaries.getChildFile ("helper.so").create();
    const auto plainSo = folder.dir.getChildFile ("plain.so");
    plainSo.create();
    // A bundle with the right folders but no module in them. The table below climbs two parents
    // from here to get back to Empty.vst3.
    const auto noModule = folder.dir.getChildFile ("Empty.vst3").getChildFile ("Contents").getChildFile ("x86_64-linux");
    noModule.createDirectory();

    struct Case
    {
        juce::String file, pinned;
    };
    // An empty path stands for no library, as a default juce::File has an empty full path name.
    // That is the answer for a bundle without a module, a file that does not exist and a name that
    // is not absolute.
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
    // RTLD_NOLOAD returns a handle only if the library is already mapped, so a non-null result
    // shows that pinning has kept it loaded. The handle adds a reference of its own; dlclose gives
    // back just that one.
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
    // Declared first, so it is destroyed last: the instances below go before the scanner and its
    // format manager.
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
    // The callback writes to this test's locals, and the wait below pumps the message thread until
    // it has run. called is tracked apart from the pointer, so a callback that delivers null ends
    // the wait at once and fails the last check instead of running into the timeout.
    scanner.createPluginInstanceAsync (*found[0], 48000.0, 256,
                                       [&] (std::unique_ptr<juce::AudioPluginInstance> p, const juce::String&) {
                                           asyncInstance = std::move (p);
                                           called = true;
                                       });
    ASSERT_TRUE (hostingtest::pumpUntil ([&] { return called; }));
    EXPECT_NE (asyncInstance, nullptr);
}
