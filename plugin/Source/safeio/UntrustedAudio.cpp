#include "safeio/UntrustedAudio.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace zibro::safeio
{
namespace
{
// JUCE's AIFF reader walks a "cate" chunk's tags in steps of 50 or 118 bytes
// (and may jump 50, 118 or 168 more) and reads three bytes at each stop
// without checking the end. The chunk is safe when no stop that these steps
// can reach lies one or two bytes before its end.
bool aiffCategoryChunkIsSafe (std::uint64_t size) noexcept
{
    if (size < 4 || size > 65536)
        return false;
    const auto n = (std::size_t) size - 4;
    std::vector<bool> reached (n + 1, false);
    reached[0] = true;
    const std::size_t steps[] = { 50, 100, 118, 168, 218, 236, 286 };
    for (std::size_t p = 0; p < n; ++p)
    {
        if (! reached[p])
            continue;
        if (n - p < 3)
            return false;
        for (auto step : steps)
            if (p + step <= n)
                reached[p + step] = true;
    }
    return true;
}
} // namespace

bool audioChunksFitFile (juce::InputStream& in, juce::String& error)
{
    const auto total = in.getTotalLength();
    char header[12] {};
    if (total < 12 || ! in.setPosition (0) || in.read (header, 12) != 12)
        return true; // too short to be either: JUCE's reader decides

    const bool riff = std::memcmp (header, "RIFF", 4) == 0 || std::memcmp (header, "RF64", 4) == 0;
    const bool form = std::memcmp (header, "FORM", 4) == 0;
    if (! riff && ! form)
        return true;

    juce::int64 pos = 12;
    for (int chunks = 0; pos + 8 <= total; ++chunks)
    {
        if (chunks > 100000)
        {
            error = "the file holds more chunks than any audio file";
            return false;
        }
        unsigned char h[8] {};
        if (! in.setPosition (pos) || in.read (h, 8) != 8)
            break;
        const std::uint64_t size = riff ? ((std::uint64_t) h[4] | ((std::uint64_t) h[5] << 8) | ((std::uint64_t) h[6] << 16)
                                           | ((std::uint64_t) h[7] << 24))
                                        : (((std::uint64_t) h[4] << 24) | ((std::uint64_t) h[5] << 16)
                                           | ((std::uint64_t) h[6] << 8) | (std::uint64_t) h[7]);
        const bool audio = std::memcmp (h, "data", 4) == 0 || std::memcmp (h, "SSND", 4) == 0;
        // RF64 keeps the real sizes elsewhere and writes 0xFFFFFFFF here.
        const bool rf64Placeholder = riff && size == 0xFFFFFFFFu;
        if (! audio && ! rf64Placeholder && (juce::int64) size > total - pos - 8)
        {
            error = "a \"" + juce::String (reinterpret_cast<const char*> (h), 4).retainCharacters (
                                  "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ")
                    + "\" chunk runs past the end of the file";
            return false;
        }
        if (form && std::memcmp (h, "cate", 4) == 0 && ! aiffCategoryChunkIsSafe (size))
        {
            error = "the file's \"cate\" chunk is malformed";
            return false;
        }
        if (rf64Placeholder || (juce::int64) size > total - pos - 8)
            break; // sized elsewhere, or a cut-off audio chunk that ends the file
        pos += 8 + (juce::int64) size + (juce::int64) (size & 1);
    }
    return true;
}

bool audioChunksFitFile (const juce::File& file, juce::String& error)
{
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return true; // the reader reports a file it cannot open
    return audioChunksFitFile (in, error);
}

AudioReadPlan planUntrustedAudioRead (const juce::AudioFormatReader& reader, std::int64_t fileBytes)
{
    AudioReadPlan plan;
    plan.headerFrames = std::max<std::int64_t> (reader.lengthInSamples, 0);

    if (reader.numChannels < 1 || reader.numChannels > maxAudioFileChannels)
    {
        plan.error = "the file declares " + juce::String (reader.numChannels) + " channels (at most "
                     + juce::String (maxAudioFileChannels) + " are read)";
        return plan;
    }

    if (! (reader.sampleRate > 0.0) || ! std::isfinite (reader.sampleRate))
    {
        plan.error = "the file declares no usable sample rate";
        return plan;
    }

    plan.frames = plan.headerFrames;
    const auto& format = reader.getFormatName();
    const bool uncompressed = format == "WAV file" || format == "AIFF file";

    if (uncompressed)
    {
        // JUCE's WAV and AIFF readers divide by the frame size: a sample size
        // of 0 (or one that is no whole number of bytes) crashes them.
        if (reader.bitsPerSample < 8 || reader.bitsPerSample > 64 || reader.bitsPerSample % 8 != 0)
        {
            plan.frames = 0;
            plan.error = "the file declares " + juce::String (reader.bitsPerSample) + "-bit samples";
            return plan;
        }

        // The smallest header each format has (RIFF, "fmt " and "data"; FORM,
        // COMM and SSND): the audio can never start before it.
        const std::int64_t minHeader = format == "WAV file" ? 44 : 54;
        const std::int64_t bytesPerFrame = (std::int64_t) reader.numChannels * (reader.bitsPerSample / 8);
        const std::int64_t held = std::max<std::int64_t> (fileBytes - minHeader, 0) / bytesPerFrame;

        if (plan.frames > held)
        {
            plan.frames = held;
            plan.truncated = true;
        }
    }

    plan.ok = true;
    return plan;
}
} // namespace zibro::safeio
