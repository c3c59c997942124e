/*
 * Checks the registry's XML cache from both sides: maps written and read back, and hand-written
 * files loaded through the registry. readRegistryCache reports a status along with the maps, while
 * loadCache acts on the file: it installs the maps, deletes an unusable file and logs the reason.
 * Each test puts its cache file in place before loading, except the last, which needs it to be
 * absent. Library members have to be real files with their current times, because reading compares
 * them with the disk.
 */
#include "RegistryFixture.h"

#include <gtest/gtest.h>

using namespace registrytest;
using namespace soundfontlib;

namespace
{
// Milliseconds as JUCE reports them, the unit the cache stores. A member whose stored time differs
// would count as stale.
std::int64_t mtimeOf (const fs::path& p) { return jf (p).getLastModificationTime().toMilliseconds(); }

// Binary mode keeps the line ends exactly as given. The parent is made first because the harness
// does not create the cache folder.
void writeText (const fs::path& p, const std::string& text)
{
    makeParent (p);
    std::ofstream (p, std::ios::binary) << text;
}
} // namespace

TEST (SoundfontRegistryCache, RoundTripKeepsEveryMapAndTheRecentOrder)
{
    Harness h;
    // Only library members must exist on disk. The /x paths below do not, and their entries still
    // survive the round trip.
    writeSfz (h.root / "lib" / "a.sfz");
    writeSfz (h.root / "lib" / "b.sfz");
    RegistryMaps maps;
    maps.entries = { { "Grand", "/x/Grand.sf2" }, { "Lib", (h.root / "lib").string() }, { "Lead \xc3\xa9", "/x/lead.sfz" } };
    maps.libraryMembers["Lib"] = { (h.root / "lib" / "a.sfz").string(), (h.root / "lib" / "b.sfz").string() };
    maps.memberMtimes["Lib"] = { mtimeOf (h.root / "lib" / "a.sfz"), mtimeOf (h.root / "lib" / "b.sfz") };
    // Too large for 32 bits, as is the bank's time of 5000000000000 further down, so a narrower
    // type anywhere on the way would change the value.
    maps.dirMtimes["/x"] = 1234567890123;
    // The ampersand and angle brackets have to be escaped in the XML and come back unchanged; the
    // accented entry name above tests the same for UTF-8.
    maps.presetInfos["Grand"] = { { 0, 0, 0, "Piano & <Soft>" }, { 1, 128, 5, "Kit" } };
    maps.presetNames["Grand"] = presetNamesFromInfo (maps.presetInfos["Grand"]);
    maps.sf2Cache["/x/Grand.sf2"] = { 99, 5000000000000, maps.presetInfos["Grand"] };
    // One library three times, with the order kept. Index 7 lies beyond its two members and is
    // still returned, so whoever uses a recent entry cannot rely on its index being in range.
    const RecentSfzList recent { { "Lib", 1 }, { "Lib", 0 }, { "Lib", 7 } };

    ASSERT_TRUE (writeRegistryCache (jf (h.cache), maps, recent));
    const auto text = jf (h.cache).loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml"));
    EXPECT_TRUE (text.contains ("\r\n"));
    const auto read = readRegistryCache (jf (h.cache));
    ASSERT_EQ (read.status, CacheReadResult::Status::installed);
    EXPECT_EQ (read.maps.entries, maps.entries);
    EXPECT_EQ (read.maps.libraryMembers, maps.libraryMembers);
    EXPECT_EQ (read.maps.memberMtimes, maps.memberMtimes);
    EXPECT_EQ (read.maps.dirMtimes, maps.dirMtimes);
    EXPECT_EQ (read.maps.presetNames, maps.presetNames);
    ASSERT_EQ (read.maps.presetInfos.at ("Grand").size(), 2u);
    EXPECT_EQ (read.maps.presetInfos.at ("Grand")[1].bank, 128);
    EXPECT_EQ (read.maps.sf2Cache.at ("/x/Grand.sf2").mtime, 5000000000000);
    EXPECT_EQ (read.maps.sf2Cache.at ("/x/Grand.sf2").size, 99);
    EXPECT_EQ (read.recent, recent);

    // An empty list writes no RecentSfz element at all, and the second write replaces the first
    // file completely.
    ASSERT_TRUE (writeRegistryCache (jf (h.cache), maps, {}));
    EXPECT_FALSE (jf (h.cache).loadFileAsString().contains ("RecentSfz"));
}

// The registry's reading of bad, old, partial and stale files.
TEST (SoundfontRegistryCache, FixtureTable)
{
    // One cache file and what the registry must make of it. When fileKept is false, loading has to
    // delete the file; an empty logLine means that no line is checked. $MA and $MB in the xml
    // stand for the current times of a.sfz and b.sfz.
    struct Case
    {
        const char* what;
        std::string xml; // "$LIB" is replaced by the member folder
        bool installed;
        bool fileKept;
        std::string logLine;
        std::vector<std::string> entries;
        std::vector<std::string> libraries;
        int staleDrops;
        std::size_t recent;
    };
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
    // Three outcomes appear. A wrong version, broken XML, a foreign root or an entity declaration
    // deletes the file. A valid file with no Soundfont element is kept but not installed.
    // Otherwise the file is installed and only the bad parts go: an element without a path is
    // skipped alone, and a library with a missing or undated member loses its whole member list.
    const std::vector<Case> cases {
        { "version 1", head + "<SoundfontRegistryCache version=\"1\"><Soundfont name=\"A\" path=\"/a.sf2\" type=\"sf2\"/></SoundfontRegistryCache>",
          false, false, "soundfont cache schema version 1 != 2; deleted, will rescan", {}, {}, 0, 0 },
        { "no version", head + "<SoundfontRegistryCache><Soundfont name=\"A\" path=\"/a.sf2\"/></SoundfontRegistryCache>",
          false, false, "soundfont cache schema version 0 != 2; deleted, will rescan", {}, {}, 0, 0 },
        { "truncated", head + "<SoundfontRegistryCache version=\"2\"><Soundfont name=\"A\" path=\"/a.sf2\" type=\"sf2\"><Pre",
          false, false, "soundfont cache corrupt or wrong version; deleted, will rescan", {}, {}, 0, 0 },
        { "foreign root", head + "<VST3ScanCache version=\"2\"/>", false, false,
          "soundfont cache corrupt or wrong version; deleted, will rescan", {}, {}, 0, 0 },
        { "entity declaration", head + "<!DOCTYPE x [<!ENTITY a \"b\">]><SoundfontRegistryCache version=\"2\"/>", false, false,
          "soundfont cache corrupt or wrong version; deleted, will rescan", {}, {}, 0, 0 },
        { "only files and folders", head + "<SoundfontRegistryCache version=\"2\"><Sf2File path=\"/a.sf2\" size=\"1\" mtime=\"2\"><Preset name=\"p\"/></Sf2File><Directory path=\"/d\" mtime=\"3\"/></SoundfontRegistryCache>",
          false, true, "", {}, {}, 0, 0 },
        { "element without a path", head + "<SoundfontRegistryCache version=\"2\"><Soundfont name=\"A\" type=\"sf2\"/><Soundfont name=\"B\" path=\"/b.sf2\" type=\"sf2\"/></SoundfontRegistryCache>",
          true, true, "soundfont registry cache loaded entries=1", { "B" }, {}, 0, 0 },
        { "stale member", head + "<SoundfontRegistryCache version=\"2\"><Soundfont name=\"Lib\" path=\"$LIB\" type=\"sfzLibrary\"><SfzPreset path=\"$LIB/a.sfz\" mtime=\"$MA\"/><SfzPreset path=\"$LIB/gone.sfz\" mtime=\"1\"/><SfzPreset path=\"$LIB/b.sfz\" mtime=\"$MB\"/></Soundfont><Soundfont name=\"Ok\" path=\"$LIB\" type=\"sfzLibrary\"><SfzPreset path=\"$LIB/a.sfz\" mtime=\"$MA\"/></Soundfont><RecentSfz><Entry name=\"Lib\" index=\"1\"/><Entry name=\"Ok\" index=\"0\"/></RecentSfz></SoundfontRegistryCache>",
          true, true, "soundfont cache: dropping stale SFZ library Lib", { "Lib", "Ok" }, { "Ok" }, 1, 1 },
        { "members without mtime", head + "<SoundfontRegistryCache version=\"2\"><Soundfont name=\"Lib\" path=\"$LIB\" type=\"sfzLibrary\"><SfzPreset path=\"$LIB/a.sfz\"/></Soundfont></SoundfontRegistryCache>",
          true, true, "soundfont cache: dropping stale SFZ library Lib", { "Lib" }, {}, 1, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Fresh for every row, so no log line or cache file carries over to the next.
        Harness h;
        const auto lib = h.root / "lib";
        writeSfz (lib / "a.sfz");
        writeSfz (lib / "b.sfz");
        // The folder and the times exist only at run time, so they are filled in after both files
        // are written. The row with gone.sfz names a file that is never created.
        auto xml = juce::String (c.xml).replace ("$LIB", lib.string())
                       .replace ("$MA", juce::String (mtimeOf (lib / "a.sfz")))
                       .replace ("$MB", juce::String (mtimeOf (lib / "b.sfz")));
        writeText (h.cache, xml.toStdString());
        SoundfontSynth engine;
        SoundfontRegistry registry (engine, h.config());
        registry.loadCache();
        // No scan runs here, so the registry can only become ready through the cache, and both
        // flags must agree.
        EXPECT_EQ (registry.isReady(), c.installed);
        EXPECT_EQ (registry.isFromCache(), c.installed);
        EXPECT_EQ (fs::exists (h.cache), c.fileKept);
        if (! c.logLine.empty())
        {
            EXPECT_TRUE (h.logged (c.logLine)) << c.logLine;
        }
        std::vector<std::string> entries, libraries;
        for (const auto& n : registry.getAvailableSoundfonts())
        {
            entries.push_back (n.toStdString());
            // A dropped library stays among the entries but no longer counts as a library: the
            // stale row expects Lib and Ok as entries, and only Ok here.
            if (registry.isSfzLibraryEntry (n))
                libraries.push_back (n.toStdString());
        }
        EXPECT_EQ (entries, c.entries);
        EXPECT_EQ (libraries, c.libraries);
        EXPECT_EQ (registry.getSoundfontRegistryMetrics().staleDrops, c.staleDrops);
        // Recent entries of a dropped library go with it. The stale row stores two, for Lib and
        // Ok, and keeps one.
        EXPECT_EQ (registry.getRecentSfzPresets().size(), c.recent);
    }
}

TEST (SoundfontRegistryCache, PresetDefaultsFollowTheirPosition)
{
    Harness h;
    // The second preset gives index 7 and no program, so its program becomes 7 as well. The third
    // gives neither and takes its position, 2, rather than continuing from 7 to 8. The file has no
    // XML declaration and is accepted all the same.
    writeText (h.cache, "<SoundfontRegistryCache version=\"2\"><Soundfont name=\"A\" path=\"/a.sf2\" type=\"sf2\">"
                        "<Preset name=\"x\"/><Preset index=\"7\" name=\"y\"/><Preset bank=\"3\"/></Soundfont></SoundfontRegistryCache>");
    const auto read = readRegistryCache (jf (h.cache));
    ASSERT_EQ (read.status, CacheReadResult::Status::installed);
    const auto& p = read.maps.presetInfos.at ("A");
    ASSERT_EQ (p.size(), 3u);
    EXPECT_EQ (p[0].index, 0);
    EXPECT_EQ (p[0].program, 0);
    EXPECT_EQ (p[1].index, 7);
    EXPECT_EQ (p[1].program, 7);
    EXPECT_EQ (p[2].index, 2);
    EXPECT_EQ (p[2].bank, 3);
    EXPECT_EQ (p[2].name, "");
}

TEST (SoundfontRegistryCache, MissingFileIsLoggedAsMissingAndLeavesTheRegistryNotReady)
{
    Harness h;
    SoundfontSynth engine;
    SoundfontRegistry registry (engine, h.config());
    registry.loadCache();
    // Counts the attempt, even though there was nothing to load.
    EXPECT_EQ (registry.getCacheLoads(), 1);
    EXPECT_FALSE (registry.isReady());
    // Missing is a status of its own, which lets the registry log a plain "not found" line instead
    // of the corrupt one.
    EXPECT_EQ (readRegistryCache (jf (h.cache)).status, CacheReadResult::Status::missing);
    EXPECT_TRUE (h.logged ("soundfont cache not found; will scan"));
    EXPECT_EQ (h.loggedStartingWith ("soundfont cache corrupt"), 0); // a first start is no fault
}
