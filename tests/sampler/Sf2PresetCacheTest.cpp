/*
 * Builds small SF2 files byte by byte and checks how their preset headers are read and cached.
 * quickFile makes the bytes, a test writes them to a temporary folder, and either
 * readSf2PresetInfoQuick parses them directly or lookupSf2Presets goes through two caches, the one
 * being filled and the one from the pass before. The lookup test is one running sequence: its
 * caches and counters carry over from step to step.
 */
#include "sf2/Sf2Fixture.h"

#include "sampler/Sf2PresetCache.h"
#include "support/ScopedTempHome.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace sf2test;

namespace
{
struct Header
{
    std::string name;
    // Rows name the preset before the bank, so { "One", 0, 1 } is preset 0 in bank 1.
    int preset, bank;
};

// A file with a sample-data chunk to skip and one phdr chunk of the given records
// (plus the terminator), or of exactly `phdrSize` bytes when given.
std::vector<std::uint8_t> quickFile (const std::vector<Header>& headers, int phdrSize = -1)
{
    using namespace sf2test::detail;
    std::vector<std::uint8_t> phdr;
    for (const auto& h : headers)
    {
        // The name field is 20 bytes wide: shorter names are padded with zeros, longer ones cut.
        for (std::size_t i = 0; i < 20; ++i)
            phdr.push_back (i < h.name.size() ? (std::uint8_t) h.name[i] : 0);
        put16 (phdr, (std::uint32_t) h.preset);
        put16 (phdr, (std::uint32_t) h.bank);
        // 20 name bytes, two 16-bit numbers and these 14 zeros make a 38-byte record.
        phdr.resize (phdr.size() + 14, 0);
    }
    // Two headers give 76 + 38 = 114 bytes by default; an explicit size cuts or zero-pads instead.
    phdr.resize (phdrSize >= 0 ? (std::size_t) phdrSize : phdr.size() + 38, 0);
    std::vector<std::uint8_t> sdta, pdta, body, file;
    chunk (sdta, "smpl", std::vector<std::uint8_t> (1000, 0x55));
    // Placed ahead of phdr so that the reader also has to skip a chunk inside pdta.
    chunk (pdta, "pbag", std::vector<std::uint8_t> (4, 0));
    chunk (pdta, "phdr", phdr);
    putTag (body, "sfbk");
    chunk (body, "LIST", list ("sdta", sdta));
    chunk (body, "LIST", list ("pdta", pdta));
    chunk (file, "RIFF", body);
    return file;
}
} // namespace

TEST (Sf2PresetCache, ReadsSortsAndCountsHeaders)
{
    zibrotest::ScopedTempDir dir;
    const juce::File folder (dir.path().string());
    auto write = [&] (const std::string& name, const std::vector<std::uint8_t>& bytes) {
        writeFile ((dir.path() / name).string(), bytes);
        return folder.getChildFile (name);
    };

    // Order is by bank, then program, and equal pairs keep their file order. The index is the
    // place after sorting: "One" comes first in the file but ends up with 3.
    const auto sorted = readSf2PresetInfoQuick (write ("a.sf2", quickFile ({ { "One", 0, 1 }, { "Five", 5, 0 }, { "Two", 2, 0 }, { "Two again", 2, 0 } })));
    ASSERT_EQ (sorted.size(), 4u);
    EXPECT_EQ (sorted[0].name, "Two");
    EXPECT_EQ (sorted[1].name, "Two again");
    EXPECT_EQ (sorted[2].program, 5);
    EXPECT_EQ (sorted[3].bank, 1);
    EXPECT_EQ (sorted[3].index, 3);

    // 76 bytes hold one preset and the terminator, 38 the terminator alone; 75 fall one byte short
    // of two records.
    EXPECT_EQ (readSf2PresetInfoQuick (write ("b.sf2", quickFile ({ { "Only", 0, 0 } }, 76))).size(), 1u);
    EXPECT_TRUE (readSf2PresetInfoQuick (write ("c.sf2", quickFile ({}, 38))).empty());
    EXPECT_TRUE (readSf2PresetInfoQuick (write ("d.sf2", quickFile ({ { "x", 0, 0 } }, 75))).empty());
    const auto longName = readSf2PresetInfoQuick (write ("e.sf2", quickFile ({ { "ABCDEFGHIJKLMNOPQRST", 0, 0 } })));
    ASSERT_EQ (longName.size(), 1u);
    EXPECT_EQ (longName[0].name, "ABCDEFGHIJKLMNOPQRST");
    EXPECT_TRUE (readSf2PresetInfoQuick (folder.getChildFile ("none.sf2")).empty());
    auto truncated = quickFile ({ { "a", 0, 0 }, { "b", 1, 0 } });
    // phdr comes last, so the cut leaves 54 of its 114 bytes: one whole record and 16 bytes of the
    // next, which must not be listed.
    truncated.resize (truncated.size() - 60);
    EXPECT_EQ (readSf2PresetInfoQuick (write ("f.sf2", truncated)).size(), 1u);
    // A real bank written by the fixture lists the same presets the player sees.
    EXPECT_EQ (readSf2PresetInfoQuick (write ("std.sf2", build (standardBank()))).size(), 3u);
}

TEST (Sf2PresetCache, LookupReusesUnchangedFiles)
{
    zibrotest::ScopedTempDir dir;
    // The upper-case extension must be accepted too.
    const std::string p = (dir.path() / "Bank.SF2").string();
    writeFile (p, quickFile ({ { "Piano", 0, 0 } }));
    const juce::File file (p);
    Sf2PresetCache previous, fresh;
    int hits = 0, parsed = 0;
    EXPECT_EQ (lookupSf2Presets (file, fresh, previous, hits, parsed).size(), 1u);
    EXPECT_EQ (parsed, 1);
    EXPECT_EQ (lookupSf2Presets (file, fresh, previous, hits, parsed).size(), 1u);
    EXPECT_EQ (hits + parsed, 1);  // second time from the new cache, not counted

    // The cache just filled now plays the previous one, so the unchanged file counts as a hit.
    Sf2PresetCache next;
    EXPECT_EQ (lookupSf2Presets (file, next, fresh, hits, parsed).size(), 1u);
    EXPECT_EQ (hits, 1);
    // Changed size: read again.
    writeFile (p, quickFile ({ { "Piano", 0, 0 }, { "Organ", 16, 0 } }));
    Sf2PresetCache third;
    // The counters are never reset, so this second parse brings parsed from 1 to 2.
    EXPECT_EQ (lookupSf2Presets (file, third, next, hits, parsed).size(), 2u);
    EXPECT_EQ (parsed, 2);

    // Valid bank bytes under another extension must still list nothing.
    const std::string other = (dir.path() / "Bank.txt").string();
    writeFile (other, quickFile ({ { "Piano", 0, 0 } }));
    EXPECT_TRUE (lookupSf2Presets (juce::File (other), third, next, hits, parsed).empty());
}
