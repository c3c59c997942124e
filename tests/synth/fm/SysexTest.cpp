// Cartridge files built in code: bulk and single dumps, header and checksum
// checks, size limits, bit-field unpacking, display names and the preset list.

#include "FmTestSupport.h"
#include "support/ScopedTempHome.h"
#include "synth/fm/Dx7PresetManager.h"
#include "synth/fm/Dx7Sysex.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

namespace
{
using Bytes = std::vector<std::uint8_t>;

// Adds the bytes and returns the low seven bits of the negated sum, so data plus checksum is a
// multiple of 128. A sum of 130 leaves 2 and gives 126. The outer mask turns 128 into 0 when the
// low seven bits of the sum are already zero.
std::uint8_t checksumOf (const std::uint8_t* data, std::size_t n)
{
    unsigned sum = 0;
    for (std::size_t i = 0; i < n; ++i)
        sum += data[i];
    return static_cast<std::uint8_t> ((128 - (sum & 0x7F)) & 0x7F);
}

// Packed voice v of a test bulk: distinct values and the name "VOICE nn".
Bytes packedVoice (int v)
{
    // Six operator blocks of 17 bytes fill bytes 0 to 101, the voice-wide bytes follow, and the
    // name takes 118 to 127. Fields not written here stay zero.
    Bytes p (128, 0);
    for (int op = 0; op < 6; ++op)
    {
        std::uint8_t* o = p.data() + 17 * op;
        // Adding op and i makes neighbouring bytes and blocks differ, so a wrong stride or block
        // order shows up. Voice 3, block 2 starts with 5. The modulo keeps the values within 0 to
        // 99.
        for (int i = 0; i < 8; ++i)
            o[i] = static_cast<std::uint8_t> ((v + op + i) % 100);
        o[8] = 39;
        o[11] = 0x06;                                   // left curve 2, right curve 1
        // Both fields share one byte: 9 * 8 + 5 = 77. Unpacking has to split it into bytes 13 and
        // 20 of the operator block.
        o[12] = static_cast<std::uint8_t> ((9 << 3) | 5); // detune 9, rate scaling 5
        o[13] = static_cast<std::uint8_t> ((6 << 2) | 2); // velocity 6, amplitude sensitivity 2
        o[14] = static_cast<std::uint8_t> (99 - op);
        o[15] = static_cast<std::uint8_t> ((17 << 1) | 1); // coarse 17, fixed
        o[16] = 42;
    }
    // Wraps for the second bulk of a pair, whose voices run from 32 to 63: voice 35 stores 3.
    p[110] = static_cast<std::uint8_t> (v % 32);
    p[111] = static_cast<std::uint8_t> ((1 << 3) | 5); // key sync, feedback 5
    // Three fields in one byte: 96 + 8 + 1 = 105. They come back as bytes 141 (1), 142 (4) and 143
    // (6).
    p[116] = static_cast<std::uint8_t> ((6 << 4) | (4 << 1) | 1);
    p[117] = 24;
    // Ten characters plus the terminator. Only the ten are copied, because a stored name has no
    // terminating zero.
    char name[11];
    std::snprintf (name, sizeof (name), "VOICE %02d  ", v);
    std::memcpy (p.data() + 118, name, 10);
    return p;
}

// Builds 4104 bytes: 6 of header, 32 voices of 128, the checksum at 4102 and the end byte at 4103.
// The tests below damage bytes by these offsets. The channel goes into byte 2 unmasked, so a
// caller can also pass an invalid one.
Bytes bulkDump (int channel = 0, int firstVoice = 0)
{
    // The last two bytes are the payload size in 7-bit halves: 0x20 * 128 + 0 = 4096.
    Bytes m { 0xF0, 0x43, static_cast<std::uint8_t> (channel), 0x09, 0x20, 0x00 };
    for (int v = 0; v < 32; ++v)
    {
        const Bytes p = packedVoice (firstVoice + v);
        m.insert (m.end(), p.begin(), p.end());
    }
    // The checksum covers the payload alone. Changing a header byte later therefore leaves it
    // valid, which lets the tests check the header rules separately.
    m.push_back (checksumOf (m.data() + 6, 4096));
    m.push_back (0xF7);
    return m;
}

// Builds 163 bytes: 6 of header, 155 of unpacked voice, the checksum at 161 and the end byte. The
// name must supply at least ten bytes, since exactly ten are copied whatever they hold.
Bytes singleDump (const char* name = "BRASS   1\x01")
{
    // The size bytes 0x01 and 0x1B give 128 + 27 = 155.
    Bytes m { 0xF0, 0x43, 0x00, 0x00, 0x01, 0x1B };
    Bytes voice (155, 0);
    for (std::size_t i = 0; i < 145; ++i)
        voice[i] = static_cast<std::uint8_t> (i % 100);
    std::memcpy (voice.data() + 145, name, 10);
    m.insert (m.end(), voice.begin(), voice.end());
    m.push_back (checksumOf (m.data() + 6, 155));
    m.push_back (0xF7);
    return m;
}

Bytes concat (std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const auto& p : parts)
        all.insert (all.end(), p.begin(), p.end());
    return all;
}

// The stream closes when the function returns, so the data is on disk before a caller opens the
// path. Binary mode keeps bytes such as 0x0A from being translated.
std::string writeFile (const zibrotest::ScopedTempDir& dir, const std::string& name, const Bytes& bytes)
{
    const auto path = (dir.path() / name).string();
    std::ofstream out (path, std::ios::binary);
    out.write (reinterpret_cast<const char*> (bytes.data()), static_cast<std::streamsize> (bytes.size()));
    return path;
}
} // namespace

TEST (FmSysex, MessagesAndFiles)
{
    zibrotest::ScopedTempDir dir;
    Bytes offByOne = bulkDump();
    // The mask keeps the altered checksum a legal 7-bit byte, so the mismatch is what refuses the
    // dump.
    offByOne[4102] = static_cast<std::uint8_t> ((offByOne[4102] + 1) & 0x7F);
    Bytes badSingle = singleDump();
    // Adding 127 modulo 128 subtracts one, so the two damaged dumps miss the right checksum in
    // opposite directions.
    badSingle[161] = static_cast<std::uint8_t> ((badSingle[161] + 127) & 0x7F);
    Bytes wrongCount = bulkDump();
    // Declares 0x10 * 128 = 2048 bytes while 4096 still follow.
    wrongCount[4] = 0x10;
    Bytes wrongFormat = singleDump();
    // Puts the bulk format number on a dump with the size of a single voice.
    wrongFormat[3] = 0x09;
    Bytes truncated = bulkDump();
    truncated.resize (3000);

    struct Case { const char* name; Bytes bytes; std::size_t patches; };
    // Channel byte 0x10 is one past the sixteen channels and is refused. In offbyone.syx a bad
    // dump must not stop the good one behind it from loading. In noise.syx the single dump has to
    // be found between stray bytes, a short message and an unfinished start byte.
    const Case cases[] = {
        { "bulk.syx", bulkDump(), 32 },
        { "channel5.syx", bulkDump (5), 32 },
        { "status10.syx", bulkDump (0x10), 0 },
        { "two.syx", concat ({ bulkDump (0, 0), bulkDump (0, 32) }), 64 },
        { "bulk+single.syx", concat ({ bulkDump(), singleDump() }), 33 },
        { "single.syx", singleDump(), 1 },
        { "offbyone.syx", concat ({ offByOne, bulkDump (0, 32) }), 32 },
        { "badsingle.syx", badSingle, 0 },
        { "wrongcount.syx", wrongCount, 0 },
        { "wrongformat.syx", wrongFormat, 0 },
        { "noend.syx", truncated, 0 },
        { "noise.syx", concat ({ Bytes { 0x00, 0x12, 0xF7, 0xF0, 0x01, 0xF7 }, singleDump(), Bytes { 0xF0 } }), 1 },
        { "empty.syx", Bytes {}, 0 },
    };
    for (const auto& c : cases)
    {
        const auto cart = Dx7Sysex::loadSyxFile (writeFile (dir, c.name, c.bytes));
        EXPECT_EQ (cart.name, c.name);
        EXPECT_EQ (cart.patches.size(), c.patches) << c.name;
    }

    // The second bulk starts at voice 32, so its last voice is 63. The names prove that dumps are
    // appended in file order.
    const auto two = Dx7Sysex::loadSyxFile (writeFile (dir, "order.syx", concat ({ bulkDump (0, 0), bulkDump (0, 32) })));
    ASSERT_EQ (two.patches.size(), 64u);
    EXPECT_STREQ (two.patches[0].name, "VOICE 00");
    EXPECT_STREQ (two.patches[63].name, "VOICE 63");

    // Above 1 MiB nothing loads, even a valid dump at the start.
    Bytes big = bulkDump();
    big.resize (2 * 1024 * 1024, 0);
    EXPECT_TRUE (Dx7Sysex::loadSyxFile (writeFile (dir, "big.syx", big)).patches.empty());
    Bytes limit = bulkDump();
    // The size limit is inclusive: a file of exactly this size loads, and the zero padding after
    // the dump adds no patches.
    limit.resize (Dx7Sysex::kMaxFileSize, 0);
    EXPECT_EQ (Dx7Sysex::loadSyxFile (writeFile (dir, "limit.syx", limit)).patches.size(), 32u);

    // A file that cannot be read still yields its name without the folders, and an empty patch
    // list.
    const auto missing = Dx7Sysex::loadSyxFile ("/no/such/folder\\odd/missing.syx");
    EXPECT_EQ (missing.name, "missing.syx");
    EXPECT_TRUE (missing.patches.empty());
    EXPECT_TRUE (Dx7Sysex::loadSyxFile (dir.path().string()).patches.empty()); // a folder
    EXPECT_EQ (Dx7Sysex::loadSyxFile ("plain").name, "plain");
}

TEST (FmSysex, UnpacksTheBitFields)
{
    const Bytes packed = packedVoice (3);
    const auto patch = Dx7Sysex::unpackVoice (packed.data());
    const auto& d = patch.data;
    for (int block = 0; block < 6; ++block)
    {
        // An unpacked operator block has 21 bytes against 17 packed ones. Blocks keep their order,
        // so block n here comes from packed block n.
        const std::size_t b = static_cast<std::size_t> (21 * block);
        EXPECT_EQ (d[b + 0], (3 + block) % 100);
        EXPECT_EQ (d[b + 8], 39);
        EXPECT_EQ (d[b + 11], 2) << "left curve";
        EXPECT_EQ (d[b + 12], 1) << "right curve";
        EXPECT_EQ (d[b + 13], 5) << "rate scaling";
        EXPECT_EQ (d[b + 14], 2) << "amplitude sensitivity";
        EXPECT_EQ (d[b + 15], 6) << "velocity sensitivity";
        EXPECT_EQ (d[b + 16], 99 - block);
        EXPECT_EQ (d[b + 17], 1) << "fixed mode";
        EXPECT_EQ (d[b + 18], 17) << "coarse";
        EXPECT_EQ (d[b + 19], 42) << "fine";
        EXPECT_EQ (d[b + 20], 9) << "detune";
    }
    EXPECT_EQ (d[134], 3);
    EXPECT_EQ (d[135], 5);
    EXPECT_EQ (d[136], 1);
    EXPECT_EQ (d[141], 1);
    EXPECT_EQ (d[142], 4);
    EXPECT_EQ (d[143], 6);
    EXPECT_EQ (d[144], 24);
    // Byte 155 lies past the 155 voice bytes and has no source in the packed form; unpacking fills
    // it in with six set bits.
    EXPECT_EQ (d[155], 0x3F);
}

TEST (FmSysex, DisplayNames)
{
    struct Case { const char* stored; const char* shown; };
    // Trailing spaces and non-printing bytes vanish from the shown name, while leading and inner
    // spaces stay. Each stored string is exactly ten bytes long, as singleDump needs.
    const Case cases[] = {
        { "BRASS   1\x01", "BRASS   1" },
        { "          ", "" },
        { "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x7F", "" },
        { "E.PIANO 1 ", "E.PIANO 1" },
        { "ABCDEFGHIJ", "ABCDEFGHIJ" },
        { " LEAD\x7F    ", " LEAD" }, // bytes with bit 7 set refuse the whole dump instead
    };
    for (const auto& c : cases)
    {
        const Bytes dump = singleDump (c.stored);
        const auto patches = Dx7Sysex::parseSyx (dump.data(), dump.size());
        ASSERT_EQ (patches.size(), 1u);
        EXPECT_STREQ (patches[0].name, c.shown);
        EXPECT_EQ (std::memcmp (patches[0].data.data() + 145, c.stored, 10), 0); // stored bytes kept
        EXPECT_EQ (patches[0].data[155], 0x3F);
        EXPECT_EQ (patches[0].data[10], 10); // voice bytes copied unchanged
    }
}

TEST (FmPresets, InitVoiceAndCartridges)
{
    Dx7PresetManager presets;
    presets.createInit();
    const auto init = presets.getPatch (0);
    ASSERT_TRUE (init.has_value());
    EXPECT_STREQ (init->name, "INIT VOICE");
    EXPECT_EQ (std::memcmp (init->data.data() + 145, "INIT VOICE", 10), 0);
    // Operator 1 is at full level and operator 2 is silent.
    EXPECT_EQ (init->data[fmcore::voice::operatorBase (1) + fmcore::voice::outputLevel], 99);
    EXPECT_EQ (init->data[fmcore::voice::operatorBase (2) + fmcore::voice::outputLevel], 0);
    EXPECT_EQ (init->data[144], 24);

    // A cartridge without patches returns -1 and adds nothing, as the total of 33 below confirms.
    Dx7Sysex::Dx7Cartridge empty { "empty.syx", {} };
    EXPECT_EQ (presets.addCartridge (empty), -1);
    const Bytes dump = bulkDump();
    // The first voice after the built-in one.
    EXPECT_EQ (presets.addCartridge ({ "rom1a.syx", Dx7Sysex::parseSyx (dump.data(), dump.size()) }), 1);

    const auto all = presets.getAllPresets();
    ASSERT_EQ (all.size(), 33u);
    EXPECT_EQ (all[0].bank, "Built-in");
    // This index counts within the bank, whereas getPatch takes the flat one: flat 32 is index 31
    // of the cartridge.
    EXPECT_EQ (all[0].index, 0);
    EXPECT_EQ (all[0].name, "INIT VOICE");
    for (int i = 0; i < 32; ++i)
    {
        EXPECT_EQ (all[static_cast<std::size_t> (i + 1)].bank, "rom1a.syx");
        EXPECT_EQ (all[static_cast<std::size_t> (i + 1)].index, i);
    }
    EXPECT_EQ (all[32].name, "VOICE 31");
    EXPECT_STREQ (presets.getPatch (32)->name, "VOICE 31");
    // With 33 presets the last valid index is 32, so 33 and -1 probe just outside both ends.
    EXPECT_FALSE (presets.getPatch (33).has_value());
    EXPECT_FALSE (presets.getPatch (-1).has_value());
    EXPECT_EQ (presets.totalPresets(), 33);

    // Names by the same flat index: built-ins first, then the cartridges.
    EXPECT_EQ (presets.getPatchName (0), "INIT VOICE");
    EXPECT_EQ (presets.getPatchName (1), "VOICE 00");
    EXPECT_EQ (presets.getPatchName (32), "VOICE 31");
    EXPECT_EQ (presets.getPatchName (33), "");
    EXPECT_EQ (presets.getPatchName (-1), "");
}

// Bit 7 is invisible to the 7-bit checksum: a data byte with it set once
// passed and reached the voice unmasked.
TEST (FmSysex, DataBytesWithBitSevenAreRefused)
{
    struct Case { Bytes bytes; std::size_t at; };
    const Case cases[] = {
        { bulkDump(), 6 + 200 },      // a voice byte
        { bulkDump(), 6 + 118 },      // a name byte
        { bulkDump(), 4102 },         // the checksum itself
        { bulkDump(), 2 },            // the channel byte
        { singleDump(), 6 + 10 },
        { singleDump(), 6 + 150 },
        { singleDump(), 161 },
    };
    for (const auto& c : cases)
    {
        Bytes bytes = c.bytes;
        // The bit must start clear, or setting it below would change nothing.
        ASSERT_EQ (bytes[c.at] & 0x80, 0);
        // The untouched dump has to load first, otherwise the refusal below could have another
        // cause.
        EXPECT_FALSE (Dx7Sysex::parseSyx (bytes.data(), bytes.size()).empty());
        // This adds 128, which leaves the low seven bits of the sum as they were. The checksum
        // still matches, so the refusal must come from a test of bit 7 itself.
        bytes[c.at] |= 0x80;
        EXPECT_TRUE (Dx7Sysex::parseSyx (bytes.data(), bytes.size()).empty()) << c.at;
    }
}
