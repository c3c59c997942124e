// Parser limits and scoping details that rendering does not show.

#include "sampler/sfz/SfzParser.h"

#include <gtest/gtest.h>

namespace
{
TEST (SfzParser, expansionIsBounded)
{
    // Each definition doubles the previous one: capped, not exponential.
    std::string text;
    // $A holds 16 characters and each of the 25 later names doubles that, so a full expansion of
    // $Z would reach 16 * 2^25, about 537 million characters.
    text += "#define $A xxxxxxxxxxxxxxxx\n";
    for (char c = 'B'; c <= 'Z'; ++c)
        text += std::string ("#define $") + c + " $" + (char) (c - 1) + "$" + (char) (c - 1) + "\n";
    text += "<region> sample=$Z.wav\n";
    auto r = sfz::parseSfz (text, "/nowhere");
    ASSERT_TRUE (r.ok);
    ASSERT_EQ (r.regions.size(), 1u);
    // The 4 on top of the 4096-character cap is the literal ".wav" that follows $Z.
    EXPECT_LE (r.regions[0].samplePath.size(), 4096u + 4u);

    // A file that includes itself twice would expand 2^16 times.
    auto reader = [] (const std::filesystem::path& p, std::string& out) {
        out = "#include \"self.sfz\"\n#include \"self.sfz\"\n<region> sample=a.wav\n";
        return p.filename() == "self.sfz";
    };
    // The reader only succeeds for self.sfz, so the load fails because of the recursion and not
    // because the include cannot be found.
    auto loop = sfz::parseSfz ("#include \"self.sfz\"\n", "/nowhere", reader);
    EXPECT_FALSE (loop.ok);
    EXPECT_FALSE (loop.error.empty());
}

TEST (SfzParser, scopingAndValues)
{
    auto r = sfz::parseSfz ("<control> default_path=s\\ note_offset=2\n"
                            "<global> volume=-3 <master> pan=10 <group> tune=5 lokey=10\n"
                            "<region> sample=My Piano C4.wav lokey=20 /* gone */ hikey=30 // trailing\n"
                            "<region> sample=b.wav <group> <region> sample=c.wav\n"
                            "opcode_without_header=1 <sample> sample=ignored.wav\n",
                            "/nowhere");
    ASSERT_TRUE (r.ok);
    ASSERT_EQ (r.regions.size(), 3u);
    // Spaces belong to a sample name, which runs until the next opcode, here lokey. The backslash
    // in default_path comes out as a forward slash.
    EXPECT_EQ (r.regions[0].samplePath, "s/My Piano C4.wav");
    EXPECT_EQ (r.regions[0].noteShift, 2);
    const auto& o = r.regions[0].opcodes;
    EXPECT_EQ (o.at ("volume"), "-3");
    EXPECT_EQ (o.at ("pan"), "10");
    EXPECT_EQ (o.at ("tune"), "5");
    // The region's own lokey=20 wins over the group's 10, while the second region sets none and
    // inherits 10.
    EXPECT_EQ (o.at ("lokey"), "20");
    EXPECT_EQ (o.at ("hikey"), "30");
    EXPECT_EQ (r.regions[1].opcodes.at ("lokey"), "10");
    EXPECT_EQ (r.regions[2].opcodes.count ("tune"), 0u); // a new <group> clears the group's opcodes
    EXPECT_EQ (r.regions[2].opcodes.at ("pan"), "10");
}

TEST (SfzParser, noteNames)
{
    // Middle C is c4 = 60, so a-1 is (-1 + 1) * 12 + 9 = 9. An unknown letter, a missing octave
    // and empty text all give -1000, which lies outside the key range.
    const std::pair<const char*, int> cases[] = { { "c4", 60 }, { "C#4", 61 }, { "db4", 61 }, { "a-1", 9 }, { "c-1", 0 },
                                                  { "g9", 127 }, { "64", 64 }, { "h4", -1000 }, { "c", -1000 }, { "", -1000 } };
    for (const auto& [text, key] : cases)
        EXPECT_EQ (sfz::parseNoteValue (text), key) << text;
}
} // namespace
