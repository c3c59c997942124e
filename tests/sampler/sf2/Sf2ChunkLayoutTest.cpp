// How chunk padding is read: an odd-sized sample chunk may or may not be
// followed by its pad byte (SF3 banks are shipped both ways), and both load
// the same, from memory and through a file mapping.

#include "Sf2Fixture.h"

#include "sampler/sf2/Sf2Parser.h"
#include "sampler/sf2/Sf2Player.h"
#include "support/ScopedTempHome.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace sf2test;

namespace
{
std::uint32_t read32 (const std::vector<std::uint8_t>& b, std::size_t at)
{
    return (std::uint32_t) b[at] | ((std::uint32_t) b[at + 1] << 8) | ((std::uint32_t) b[at + 2] << 16)
           | ((std::uint32_t) b[at + 3] << 24);
}

// The standard bank with one stray byte appended to its "smpl" chunk, making
// it odd-sized, with or without the pad byte the format asks for.
std::vector<std::uint8_t> oddSampleChunk (bool padded)
{
    auto bytes = build (standardBank());
    const std::size_t sdta = findTag (bytes, "sdta") - 8;
    const std::size_t smpl = findTag (bytes, "smpl");
    const std::size_t end = smpl + 8 + read32 (bytes, smpl + 4);
    std::vector<std::uint8_t> extra { 0x7f };
    if (padded)
        extra.push_back (0);
    bytes.insert (bytes.begin() + (std::ptrdiff_t) end, extra.begin(), extra.end());
    poke32 (bytes, smpl + 4, read32 (bytes, smpl + 4) + 1);
    poke32 (bytes, sdta + 4, read32 (bytes, sdta + 4) + 1);
    poke32 (bytes, 4, (std::uint32_t) bytes.size() - 8);
    return bytes;
}
} // namespace

TEST (Sf2ChunkLayout, OddSampleChunkLoadsWithOrWithoutItsPadByte)
{
    zibrotest::ScopedTempDir dir;
    const auto plain = build (standardBank());
    const auto reference = sf2::parse (plain.data(), plain.size());
    ASSERT_NE (reference, nullptr);
    for (bool padded : { true, false })
    {
        const auto bytes = oddSampleChunk (padded);
        std::string error;
        const auto data = sf2::parse (bytes.data(), bytes.size(), &error);
        ASSERT_NE (data, nullptr) << (padded ? "padded: " : "unpadded: ") << error;
        ASSERT_EQ (data->presets.size(), reference->presets.size());
        for (std::size_t i = 0; i < data->presets.size(); ++i)
            EXPECT_EQ (data->presets[i].name, reference->presets[i].name);
        // The pool is the same samples plus the stray half sample (ignored).
        EXPECT_EQ (data->pool16, reference->pool16);

        const std::string file = (dir.path() / (padded ? "padded.sf3" : "unpadded.sf3")).string();
        writeFile (file, bytes);
        auto player = sf2::Player::loadFile (file, &error);
        ASSERT_NE (player, nullptr) << error;
        EXPECT_EQ (player->presetCount(), 3);
        EXPECT_EQ (player->data().pool16, reference->pool16);
    }
}

TEST (Sf2ChunkLayout, FileLoadsRefuseFoldersAndMissingFiles)
{
    zibrotest::ScopedTempDir dir;
    std::string error;
    EXPECT_EQ (sf2::Player::loadFile (dir.path().string(), &error), nullptr);
    EXPECT_EQ (sf2::Player::loadFile ((dir.path() / "none.sf2").string(), &error), nullptr);
    EXPECT_EQ (error, "cannot open file");
}
