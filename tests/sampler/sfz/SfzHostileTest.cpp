// Instruments and samples from outside: amplification through #define and
// #include, and WAV headers that lie.

#include "sampler/sfz/SfzParser.h"
#include "sampler/sfz/SfzSample.h"

#include "support/HostileWav.h"
#include "support/ScopedTempHome.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace
{
std::string repeat (const std::string& s, int n)
{
    std::string r;
    for (int i = 0; i < n; ++i)
        r += s;
    return r;
}

TEST (SfzHostile, RegionAmplificationIsRefusedWithAClearError)
{
    // A few kilobytes of definitions that expand into hundreds of thousands
    // of regions.
    std::string text = "#define $R " + repeat ("<region>sample=a.wav ", 190) + "\n";
    text += repeat (repeat ("$R", 60) + "\n", 80);
    const auto amplified = sfz::parseSfz (text, "/nowhere");
    EXPECT_FALSE (amplified.ok);
    EXPECT_NE (amplified.error.find ("regions"), std::string::npos) << amplified.error;
    EXPECT_TRUE (amplified.regions.size() <= sfz::maxRegions);

    // A file that includes itself twice, each copy adding regions first.
    auto reader = [] (const std::filesystem::path& p, std::string& out) {
        out = repeat ("<region> sample=a.wav\n", 5000) + "#include \"self.sfz\"\n#include \"self.sfz\"\n";
        return p.filename() == "self.sfz";
    };
    const auto self = sfz::parseSfz ("#include \"self.sfz\"\n", "/nowhere", reader);
    EXPECT_FALSE (self.ok);
    EXPECT_NE (self.error.find ("regions"), std::string::npos) << self.error;

    // Wide lines of a define that stays under the region limit still count
    // against the text budget.
    std::string wide = "#define $W " + repeat ("x", 4000) + "\n";
    wide += repeat (repeat ("$W", 250) + "\n", 80);
    const auto text80 = sfz::parseSfz (wide, "/nowhere");
    EXPECT_FALSE (text80.ok);
    EXPECT_NE (text80.error.find ("MB of text"), std::string::npos) << text80.error;

    // An ordinary large instrument is well inside the budget.
    const auto large = sfz::parseSfz ("<group> volume=-3\n" + repeat ("<region> sample=a.wav lokey=1 hikey=2\n", 20000),
                                      "/nowhere");
    ASSERT_TRUE (large.ok) << large.error;
    EXPECT_EQ (large.regions.size(), 20000u);
}

TEST (SfzHostile, WavHeadersThatLie)
{
    zibrotest::ScopedTempDir dir;
    sfz::SampleCache cache;
    std::string error;

    const auto wide = dir.path() / "wide.wav";
    zibrotest::writeBytes (wide.string(), zibrotest::hostileWav ({ 2881, 16, 44100, 2881 * 2 * 8, 8 }));
    EXPECT_EQ (cache.load (wide, error), nullptr);
    EXPECT_NE (error.find ("channels"), std::string::npos) << error;

    // The data size raised by 512 MB: only what the file holds is allocated.
    const auto raised = dir.path() / "raised.wav";
    zibrotest::writeBytes (raised.string(), zibrotest::hostileWav ({ 2, 16, 44100, (512u << 20) + 44100 * 4, 44100 }));
    error.clear();
    const auto data = cache.load (raised, error);
    ASSERT_NE (data, nullptr) << error;
    EXPECT_EQ (data->frames, 44100);
    EXPECT_LT (cache.bytesUsed(), size_t (1) << 20);
    ASSERT_EQ (cache.warnings().size(), 1u);
    EXPECT_NE (cache.warnings()[0].find ("damaged"), std::string::npos);
}
} // namespace
