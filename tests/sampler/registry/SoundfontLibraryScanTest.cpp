/*
 * Builds small folder trees on disk, runs the library scan over them and checks the resulting
 * maps, the counters and the lines it prints. Each test writes its files through the fixture
 * first, then scans the harness folders in list order, and that order decides which of two equal
 * names wins. In the first folder a subfolder becomes a library under its own name; the two
 * folders under Downloads follow grouping rules of their own. Member lists are compared as whole
 * ordered lists, so they pin the sort order as well as the contents.
 */
#include "RegistryFixture.h"

#include <gtest/gtest.h>

using namespace registrytest;
using namespace soundfontlib;

namespace
{
ScanResult scan (Harness& h, const Sf2PresetCache& previous = {}, ScanOptions options = {})
{
    // Any fallback outside the temporary root is replaced by a file that does not exist, so a bank
    // installed on the machine running the test cannot add an entry. A test that wants the
    // fallback must place it under h.root.
    if (! options.minuetFallback.getFullPathName().contains (h.root.string()))
        options.minuetFallback = jf (h.root / "no-minuet.sf2");
    return scanSoundfontLibrary (h.folderFiles(), previous, options);
}

// Keeps the scan's member order and only shortens the paths. A library that is absent gives an
// empty list, so the caller's comparison fails with a readable difference instead of an exception
// from at().
std::vector<std::string> relMembers (const ScanResult& r, const std::string& lib, const fs::path& base)
{
    std::vector<std::string> rel;
    const auto it = r.maps.libraryMembers.find (lib);
    if (it != r.maps.libraryMembers.end())
        for (const auto& m : it->second)
            rel.push_back (fs::path (m).lexically_relative (base).string());
    return rel;
}

using Names = std::vector<std::string>;
} // namespace

TEST (SoundfontNameKey, FoldsDashesUnderscoresCaseAndEdges)
{
    // Dashes and underscores turn into spaces, capitals into small letters, and the spaces at both
    // ends go. Names that differ only in these ways count as the same bank in the scans below.
    EXPECT_EQ (nameKey ("  Piano-Grand_Soft "), "piano grand soft");
    EXPECT_EQ (nameKey ("Zibro_Misc-SFZ"), "zibro misc sfz");
    EXPECT_EQ (nameKey (""), "");
}

TEST (SoundfontLibraryScan, SoundFontsFirstOfANameKeyWinsAndEmptyOrHiddenFilesAreSkipped)
{
    Harness h;
    // Shares the key "piano grand" with piano_grand.sf2 in the second folder. The earlier folder
    // wins, which the 3 presets checked below confirm, as the other bank has 5.
    writeStubSf2 (h.folders[0] / "Piano-Grand.sf2", 3);
    writeStubSf2 (h.folders[0] / ".hidden.sf2", 3);
    // Zero presets leaves only the terminator record in the file, so the scan finds nothing to
    // play and makes no entry.
    writeStubSf2 (h.folders[0] / "Empty.sf2", 0);
    writeStubSf2 (h.folders[0] / "Upper.SF3", 2);
    writeStubSf2 (h.folders[0] / "Mixed.Sf2", 2); // not one of the four spellings
    writeStubSf2 (h.folders[1] / "piano_grand.sf2", 5);
    const auto r = scan (h);

    EXPECT_EQ (r.maps.entries.count ("Piano-Grand"), 1u);
    EXPECT_EQ (r.maps.entries.at ("Piano-Grand"), (h.folders[0] / "Piano-Grand.sf2").string());
    EXPECT_EQ (r.maps.entries.count ("piano_grand"), 0u);
    EXPECT_EQ (r.maps.entries.count ("Upper"), 1u);
    for (const char* skipped : { ".hidden", "Empty", "Mixed" })
        EXPECT_EQ (r.maps.entries.count (skipped), 0u) << skipped;
    ASSERT_EQ (r.maps.presetNames.at ("Piano-Grand").size(), 3u);
    EXPECT_EQ (r.maps.presetNames.at ("Piano-Grand")[0], "Preset 0");
    EXPECT_EQ (r.maps.presetInfos.at ("Upper").size(), 2u);
    // One time is recorded for each of the three search folders, including the SFZ one that holds
    // no file.
    EXPECT_EQ (r.maps.dirMtimes.size(), 3u);
    EXPECT_EQ (r.foldersFound, 3);
}

TEST (SoundfontLibraryScan, FolderLibrariesProgramsRuleMapsAndSingleInstruments)
{
    Harness h;
    const auto base = h.folders[0];
    writeSfz (base / "lead.sfz");
    // Directly inside Programs a file is a member, but extra/tuning.sfz one level further down is
    // not. Other/cello.sfz shows that ordinary subfolders are still walked.
    writeSfz (base / "Strings" / "Programs" / "violin.sfz");
    writeSfz (base / "Strings" / "Programs" / "extra" / "tuning.sfz");
    writeSfz (base / "Strings" / "Other" / "cello.sfz");
    // The _map ending is matched with its case: drums_map.sfz is left out and drums_MAP.sfz stays.
    // The test therefore needs a file system that keeps the two names apart.
    writeSfz (base / "Strings" / "drums_map.sfz");
    writeSfz (base / "Strings" / "drums_MAP.sfz");
    // A hidden folder inside a library is walked, while a hidden file is skipped. Directly under
    // the search folder, a hidden folder such as .Hidden makes no library at all.
    writeSfz (base / "Strings" / ".deep" / "hidden_folder_member.sfz");
    writeSfz (base / "Strings" / ".dotfile.sfz");
    writeStubSf2 (base / "Strings" / "kit.sf2", 2);
    writeSfz (base / ".Hidden" / "x.sfz");
    writeSfz (base / "Archive.zip" / "y.sfz");
    writeSfz (base / "Old.TAR.XZ" / "z.sfz");
    const auto r = scan (h);

    EXPECT_EQ (r.maps.entries.at ("lead"), (base / "lead.sfz").string());
    EXPECT_EQ (r.maps.libraryMembers.count ("lead"), 0u) << "a single instrument is no library";
    EXPECT_EQ (r.maps.entries.at ("Strings"), (base / "Strings").string());
    // Sorted by file name, not by path: cello, drums_MAP, hidden_folder_member, kit, violin. An
    // SF2 file inside a library folder is a member like the SFZ files.
    EXPECT_EQ (relMembers (r, "Strings", base / "Strings"),
               (Names { "Other/cello.sfz", "drums_MAP.sfz", ".deep/hidden_folder_member.sfz", "kit.sf2", "Programs/violin.sfz" }));
    for (const char* none : { ".Hidden", "Archive.zip", "Old.TAR.XZ" })
        EXPECT_EQ (r.maps.entries.count (none), 0u) << none;
    // The times run parallel to the member list, one for each of the five members, since the cache
    // later compares them with the files on disk.
    EXPECT_EQ (r.maps.memberMtimes.at ("Strings").size(), 5u);
}

TEST (SoundfontLibraryScan, ALibraryComesFromTheFirstSearchFolderThatHasItAndMergesWithinOne)
{
    Harness h;
    writeSfz (h.folders[0] / "Pads" / "a.sfz");
    writeSfz (h.folders[0] / "pads" / "b.sfz");
    // Comes last in the search order. Its Pads folder has the key of a library already found, so
    // c.sfz is not added, whereas Pads and pads within the first folder are merged under the first
    // one's name.
    h.folders.push_back (h.root / "later");
    writeSfz (h.folders.back() / "Pads" / "c.sfz");
    const auto r = scan (h);
    EXPECT_EQ (r.maps.entries.at ("Pads"), (h.folders[0] / "Pads").string());
    EXPECT_EQ (r.maps.entries.count ("pads"), 0u);
    EXPECT_EQ (relMembers (r, "Pads", h.folders[0]), (Names { "Pads/a.sfz", "pads/b.sfz" }));
}

TEST (SoundfontLibraryScan, DownloadGroups)
{
    Harness h;
    const auto sf2 = h.folders[1], sfz = h.folders[2];
    writeSfz (sfz / "lead.sfz");
    writeSfz (sfz / "karoryfer-meatbass" / "bass.sfz");
    writeSfz (sfz / "Karoryfer_Big_Drums" / "kit.sfz");
    writeSfz (sfz / "VCSL Strings" / "viola.sfz");
    // A folder directly inside the misc folder becomes a library named after itself, here organ.
    // Its entry still points at the download folder, as the other SFZ groups' entries do.
    writeSfz (sfz / "Zibro Misc SFZ" / "organ" / "stop.sfz");
    writeSfz (sfz / "Zibro Misc SFZ" / "organ.v2" / "Deep" / "pipe.sfz"); // deeper: the misc folder's own library
    // Folds to the same key as "Zibro Misc SFZ", yet the folder keeps its own library under its
    // literal name and is not merged into the misc group.
    writeSfz (sfz / "zibro_misc_sfz" / "odd.sfz");
    // Ten presets is the largest bank that goes into the misc group; eleven gets an entry of its
    // own, with its preset list. TEN.sf2 is dropped because pack/ten.sf2 already holds that stem,
    // whatever the case.
    writeStubSf2 (sf2 / "pack" / "ten.sf2", 10);
    writeStubSf2 (sf2 / "pack" / "eleven.sf2", 11);
    writeStubSf2 (sf2 / "zlater" / "TEN.sf2", 3); // same stem as a member already there
    const auto r = scan (h);

    EXPECT_EQ (r.maps.entries.at ("Zibro Misc SFZ"), sfz.string());
    // By file name alone lead would come before pipe. The pipe file goes first because its path
    // contains the library's name.
    EXPECT_EQ (relMembers (r, "Zibro Misc SFZ", sfz), (Names { "Zibro Misc SFZ/organ.v2/Deep/pipe.sfz", "lead.sfz" }));
    EXPECT_EQ (r.maps.entries.count ("lead"), 0u);
    EXPECT_EQ (r.maps.entries.at ("Karoryfer"), sfz.string());
    EXPECT_EQ (relMembers (r, "Karoryfer", sfz), (Names { "karoryfer-meatbass/bass.sfz", "Karoryfer_Big_Drums/kit.sfz" }));
    EXPECT_EQ (relMembers (r, "VCSL", sfz), (Names { "VCSL Strings/viola.sfz" }));
    EXPECT_EQ (r.maps.entries.at ("organ"), sfz.string());
    EXPECT_EQ (relMembers (r, "organ", sfz), (Names { "Zibro Misc SFZ/organ/stop.sfz" }));
    EXPECT_EQ (relMembers (r, "zibro_misc_sfz", sfz), (Names { "zibro_misc_sfz/odd.sfz" }));
    EXPECT_EQ (r.maps.entries.at ("Zibro Misc SF2"), sf2.string());
    EXPECT_EQ (relMembers (r, "Zibro Misc SF2", sf2), (Names { "pack/ten.sf2" }));
    EXPECT_EQ (r.maps.entries.at ("eleven"), (sf2 / "pack" / "eleven.sf2").string());
    EXPECT_EQ (r.maps.presetInfos.at ("eleven").size(), 11u);
}

TEST (SoundfontLibraryScan, MembersNamingTheLibraryComeFirstAndRepeatedStemsAreDropped)
{
    Harness h;
    const auto sfz = h.folders[2];
    // Competes with the misc folder's own a.sfz for the stem "a". Members whose path names the
    // library are placed first, so that one claims the stem and this one is dropped.
    writeSfz (sfz / "pianos" / "a.sfz");
    writeSfz (sfz / "organs" / "b.sfz");
    writeSfz (sfz / "Zibro Misc SFZ" / "a.sfz");
    const auto r = scan (h);
    EXPECT_EQ (relMembers (r, "Zibro Misc SFZ", sfz), (Names { "Zibro Misc SFZ/a.sfz", "organs/b.sfz" }));
}

TEST (SoundfontLibraryScan, LinkLoopsAreWalkedOnce)
{
    Harness h;
    writeSfz (h.folders[0] / "Loop" / "one.sfz");
    // The link points back at its own parent, so a walk that did not remember visited folders
    // would go on through again/again. The file must be listed once, under its direct path.
    fs::create_directory_symlink (h.folders[0] / "Loop", h.folders[0] / "Loop" / "again");
    const auto r = scan (h);
    EXPECT_EQ (relMembers (r, "Loop", h.folders[0]), (Names { "Loop/one.sfz" }));
}

TEST (SoundfontLibraryScan, FallbacksWhenNothingIsFound)
{
    Harness h;
    writeStubSf2 (h.root / "minuet.sf2", 2);
    writeStubSf2 (h.root / "system" / "FluidR3_GM.sf2", 4);
    ScanOptions options;
    options.minuetFallback = jf (h.root / "minuet.sf2");
    std::vector<std::string> lines;
    options.stdoutLine = [&] (const juce::String& s) { lines.push_back (s.toStdString()); };
    {
        // Calls the scan directly, because the helper would pass the harness folders, which exist.
        // With no search folder and no system bank, the fallback file alone is entered, under the
        // name GeneralUser.
        const auto r = scanSoundfontLibrary ({ jf (h.root / "missing") }, {}, options);
        EXPECT_EQ (r.maps.entries.size(), 1u);
        EXPECT_EQ (r.maps.entries.at ("GeneralUser"), (h.root / "minuet.sf2").string());
        EXPECT_EQ (lines.front(), "[Zibro] Soundfonts directories not found; checked plugin/resources and user paths.");
        EXPECT_EQ (lines.back(), "[Zibro] Found 1 soundfonts");
    }
    // Its key is "fluidr3 gm", the same as that of fluidr3-gm.sf2 in the search folder, so the
    // system bank is left out while that file exists.
    options.systemBanks = { { "FluidR3_GM", jf (h.root / "system" / "FluidR3_GM.sf2") } };
    writeStubSf2 (h.folders[0] / "fluidr3-gm.sf2", 2); // a search folder's bank of that name wins
    {
        const auto r = scan (h, {}, options);
        EXPECT_EQ (r.maps.entries.count ("FluidR3_GM"), 0u);
        EXPECT_EQ (r.maps.entries.count ("GeneralUser"), 0u);
    }
    fs::remove (h.folders[0] / "fluidr3-gm.sf2");
    // A found instrument does not keep system banks out: only a bank with the same key does. The
    // bank's four presets are read as for any other.
    writeSfz (h.folders[0] / "lead.sfz");
    const auto r = scan (h, {}, options);
    EXPECT_EQ (r.maps.entries.at ("FluidR3_GM"), (h.root / "system" / "FluidR3_GM.sf2").string());
    EXPECT_EQ (r.maps.presetInfos.at ("FluidR3_GM").size(), 4u);
}

// A first run finds an empty user folder and the system's banks: the lines name
// every folder a bank can come from, each once, and none that holds no bank.
TEST (SoundfontLibraryScan, LinesNameEveryFolderTheBanksComeFrom)
{
    Harness h;
    writeStubSf2 (h.root / "sf2" / "FluidR3_GM.sf2", 4);
    writeStubSf2 (h.root / "sf2" / "TimGM6mb.sf2", 2);
    ScanOptions options;
    // Two banks share the sf2 folder, which must give a single line. MuseScore_General.sf3 is
    // never written, so its sf3 folder must give none.
    options.systemBanks = { { "FluidR3_GM", jf (h.root / "sf2" / "FluidR3_GM.sf2") },
                            { "TimGM6mb", jf (h.root / "sf2" / "TimGM6mb.sf2") },
                            { "MuseScore_General", jf (h.root / "sf3" / "MuseScore_General.sf3") } };
    std::vector<std::string> lines;
    options.stdoutLine = [&] (const juce::String& s) { lines.push_back (s.toStdString()); };
    const auto r = scan (h, {}, options);
    EXPECT_EQ (r.maps.entries.size(), 2u);
    Names expected;
    for (const auto& folder : h.folders)
        expected.push_back ("[Zibro] Scanning soundfonts in: " + folder.string());
    expected.push_back ("[Zibro] Checking system soundfonts in: " + (h.root / "sf2").string());
    expected.push_back ("[Zibro] Found 2 soundfonts");
    EXPECT_EQ (lines, expected);
}

TEST (SoundfontLibraryScan, ASecondScanOpensNoUnchangedSoundFont)
{
    Harness h;
    for (int i = 0; i < 5; ++i)
        writeStubSf2 (h.folders[0] / ("bank" + std::to_string (i) + ".sf2"), 2);
    writeStubSf2 (h.folders[1] / "pack" / "small.sf2", 2);
    const auto first = scan (h);
    // Five banks in the first folder plus the one in pack, which joins a group instead of getting
    // its own entry. Grouped banks are thus cached too.
    EXPECT_EQ (first.sf2Parsed, 6);
    EXPECT_EQ (first.sf2CacheHits, 0);
    // Hands the first scan's records back in. No file was touched in between, so all six are
    // answered from them, and the entries must come out identical.
    const auto second = scan (h, first.maps.sf2Cache);
    EXPECT_EQ (second.sf2Parsed, 0);
    EXPECT_EQ (second.sf2CacheHits, 6);
    EXPECT_EQ (second.maps.entries, first.maps.entries);
}
