#include "safeio/UntrustedAudio.h"

#include "support/HostileWav.h"

#include <gtest/gtest.h>

namespace zibro
{
// A WAV followed by a "smpl" chunk whose size field claims 4 GB.
inline std::vector<std::uint8_t> withHugeSmplChunk (std::vector<std::uint8_t> wav)
{
    const char tag[] = { 's', 'm', 'p', 'l', '\xF0', '\xFF', '\xFF', '\xFF', 0, 0, 0, 0 };
    wav.insert (wav.end(), tag, tag + sizeof (tag));
    return wav;
}
} // namespace zibro

namespace
{
std::unique_ptr<juce::AudioFormatReader> wavReader (const std::vector<std::uint8_t>& bytes)
{
    juce::WavAudioFormat wav;
    return std::unique_ptr<juce::AudioFormatReader> (
        wav.createReaderFor (new juce::MemoryInputStream (bytes.data(), bytes.size(), false), true));
}

// Headers that once stalled JUCE's reader, crashed it with a division by a
// zero frame size, or sized buffers far past the file.
TEST (UntrustedAudio, HeadersThatLie)
{
    struct Case
    {
        zibrotest::WavHeaderLies wav;
        bool ok;
        std::int64_t frames;
        bool truncated;
    } cases[] = {
        { { 1, 16, 44100, 200, 100 }, true, 100, false },
        { { 2, 24, 44100, 6 * 50, 50 }, true, 50, false },
        { { 1, 16, 44100, 512u << 20, 100 }, true, 100, true },  // data size raised by 512 MB
        { { 1, 16, 44100, 2000, 100 }, true, 100, true },        // cut short
        { { 2881, 16, 44100, 2881 * 2 * 4, 4 }, false, 0, false },
        { { 65, 8, 44100, 65 * 4, 4 }, false, 0, false },
    };
    for (const auto& c : cases)
    {
        const auto bytes = zibrotest::hostileWav (c.wav);
        auto reader = wavReader (bytes);
        ASSERT_NE (reader, nullptr) << c.wav.channels;
        const auto plan = zibro::safeio::planUntrustedAudioRead (*reader, (std::int64_t) bytes.size());
        EXPECT_EQ (plan.ok, c.ok) << c.wav.channels << " " << plan.error;
        if (! c.ok)
        {
            EXPECT_TRUE (plan.error.contains ("channels")) << plan.error;
            continue;
        }
        EXPECT_EQ (plan.frames, c.frames);
        EXPECT_EQ (plan.truncated, c.truncated);
        EXPECT_EQ (plan.headerFrames, reader->lengthInSamples);
    }

    // A "smpl" chunk claiming 4 GB in a small file: JUCE's reader would allocate it.
    auto smplLie = zibro::withHugeSmplChunk (zibrotest::hostileWav ({ 1, 16, 44100, 200, 100 }));
    juce::String error;
    {
        juce::MemoryInputStream in (smplLie.data(), smplLie.size(), false);
        EXPECT_FALSE (zibro::safeio::audioChunksFitFile (in, error));
        EXPECT_TRUE (error.contains ("smpl")) << error;
    }
    {
        const auto fine = zibrotest::hostileWav ({ 1, 16, 44100, 512u << 20, 100 }); // cut-off data is allowed
        juce::MemoryInputStream in (fine.data(), fine.size(), false);
        EXPECT_TRUE (zibro::safeio::audioChunksFitFile (in, error)) << error;
    }

    // An AIFF "cate" chunk JUCE's reader reads past (found by the WAV fuzzer).
    {
        const std::uint8_t cate[] = { 'F', 'O', 'R', 'M', 0, 0, 0x12, 0x6e, 'A', 'I', 'F', 'F', 'c', 'a', 't', 'e',
                                      0, 0, 0, 0, 0, 0, 0, 0, 'R' };
        juce::MemoryInputStream in (cate, sizeof (cate), false);
        EXPECT_FALSE (zibro::safeio::audioChunksFitFile (in, error));
        EXPECT_TRUE (error.contains ("cate")) << error;
    }

    // An AIFF whose samples are 0 bits wide: JUCE's reader divides by the frame size.
    const std::uint8_t aiff[] = { 'F', 'O', 'R', 'M', 0, 0, 0, 46, 'A', 'I', 'F', 'F', 'C', 'O', 'M', 'M', 0, 0, 0, 18,
                                  0, 1, 0, 0, 0, 32, 0, 0, 0x40, 0x0e, 0xac, 0x44, 0, 0, 0, 0, 0, 0, 'S', 'S', 'N', 'D',
                                  0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0 };
    juce::AiffAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader (
        format.createReaderFor (new juce::MemoryInputStream (aiff, sizeof (aiff), false), true));
    if (reader != nullptr)
    {
        const auto plan = zibro::safeio::planUntrustedAudioRead (*reader, (std::int64_t) sizeof (aiff));
        EXPECT_FALSE (plan.ok);
        EXPECT_TRUE (plan.error.contains ("bit")) << plan.error;
    }
}
} // namespace
