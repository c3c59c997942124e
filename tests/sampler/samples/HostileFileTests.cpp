#include "sampler/samples/SampleAssetPool.h"

#include "support/HostileWav.h"
#include "support/ScopedTempHome.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace
{
using zibro::samples::SampleAssetPool;

struct HostileWavPool : ::testing::Test
{
    zibrotest::ScopedTempDir dir;
    std::vector<juce::String> lines;
    SampleAssetPool pool { nullptr, SampleAssetPool::defaultBudgetBytes,
                           [this] (const juce::String& l) { lines.push_back (l); } };

    juce::String write (const std::string& name, const zibrotest::WavHeaderLies& w)
    {
        const auto path = (dir.path() / name).string();
        zibrotest::writeBytes (path, zibrotest::hostileWav (w));
        return juce::String (path);
    }

    bool logged (const char* what) const
    {
        for (const auto& l : lines)
            if (l.contains (what))
                return true;
        return false;
    }
};

// 2,881 channels or more once stalled JUCE's reader for ever.
TEST_F (HostileWavPool, AbsurdChannelCountsAreRefused)
{
    EXPECT_EQ (pool.acquire (write ("wide.wav", { 3000, 16, 44100, 3000 * 2 * 4, 4 })), nullptr);
    EXPECT_TRUE (logged ("channels")) << (lines.empty() ? juce::String() : lines.back());
    EXPECT_EQ (pool.size(), 0u);
}

// A data size raised past the file once sized the buffer from the header and
// read the rest back as silence; a cut-off file loads what it holds and the
// log says it is damaged.
TEST_F (HostileWavPool, FramesAreCappedAtWhatTheFileHolds)
{
    const auto path = write ("cut.wav", { 1, 16, 8000, 512u << 20, 4000 });
    const auto s = pool.acquire (path);
    ASSERT_NE (s, nullptr);
    EXPECT_EQ (s->numFrames(), 4000);
    EXPECT_NEAR (s->audio.getSample (0, 3999), 0.5f, 1e-3f);
    EXPECT_TRUE (logged ("Damaged"));
    EXPECT_LT (pool.totalBytes(), size_t (1) << 20);
}
} // namespace
