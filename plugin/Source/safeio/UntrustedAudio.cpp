#include "safeio/UntrustedAudio.h"
#include "safeio/UntrustedFile.h"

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

std::uint64_t littleEndian (const unsigned char* b, int n) noexcept
{
    std::uint64_t v = 0;
    for (int i = n; --i >= 0;)
        v = (v << 8) | b[i];
    return v;
}

std::uint64_t bigEndian32 (const unsigned char* b) noexcept
{
    return ((std::uint64_t) b[0] << 24) | ((std::uint64_t) b[1] << 16) | ((std::uint64_t) b[2] << 8) | (std::uint64_t) b[3];
}

// The WAV chunks JUCE's reader is let see: the sample format, the audio, the
// loops the sampler reads, the RF64 sizes and the frame count.
bool wavChunkIsRead (const unsigned char* id) noexcept
{
    for (const char* kept : { "fmt ", "data", "smpl", "ds64", "fact" })
        if (std::memcmp (id, kept, 4) == 0)
            return true;
    return false;
}

// The AIFF chunks JUCE's reader is let see: the sample format, the audio,
// and the markers and instrument that give the loops. The rest (comments,
// categories, application data) it parses into metadata nobody reads, and a
// comment count larger than its chunk makes it read tens of thousands of
// comments from past the chunk (seconds for a 64-byte file).
bool aiffChunkIsRead (const unsigned char* id) noexcept
{
    for (const char* kept : { "COMM", "SSND", "MARK", "INST" })
        if (std::memcmp (id, kept, 4) == 0)
            return true;
    return false;
}

// JUCE's WAV reader acts on the format chunk in its constructor, before any
// check of ours could run on the reader: it builds a channel layout with one
// speaker per channel (an enum that holds no more than 255 of them), and for
// samples wider than 64 bits divides by the sample rate. The chunk's start
// is read here, the stream at its body.
bool wavFormatChunkIsSafe (juce::InputStream& in, std::uint64_t size, juce::String& error)
{
    unsigned char f[24] {};
    const auto wanted = (int) std::min<std::uint64_t> (size, sizeof (f));
    if (size < 16 || in.read (f, wanted) != wanted)
    {
        error = "the file's format chunk is too short";
        return false;
    }
    const auto format = (unsigned) littleEndian (f, 2);
    const auto channels = (unsigned) littleEndian (f + 2, 2);
    const auto bits = (unsigned) littleEndian (f + 14, 2);
    if (channels < 1 || channels > maxAudioFileChannels)
    {
        error = "the file declares " + juce::String (channels) + " channels (at most "
                + juce::String (maxAudioFileChannels) + " are read)";
        return false;
    }
    if (bits > 64)
    {
        error = "the file declares " + juce::String (bits) + "-bit samples";
        return false;
    }
    // WAVE_FORMAT_EXTENSIBLE: the channel mask and sub-format follow.
    if (format == 0xfffe && size < 40)
    {
        error = "the file's extensible format chunk is too short";
        return false;
    }
    return true;
}

// The chunk walk behind audioChunksFitFile. When hidden is given it gets
// the offsets of the WAV chunk ids JUCE's reader must not see, in order. On
// false, failure says whether the chunks do not fit (damaged) or the format
// chunk is unusable (refused).
bool walkAudioChunks (juce::InputStream& in, juce::String& error, std::vector<juce::int64>* hidden,
                      UntrustedAudio::Failure& failure)
{
    failure = UntrustedAudio::Failure::damaged;
    const auto total = in.getTotalLength();
    unsigned char header[12] {};
    if (total < 12 || ! in.setPosition (0) || in.read (header, 12) != 12)
        return true; // too short to be either: JUCE's reader decides

    const bool rf64 = std::memcmp (header, "RF64", 4) == 0;
    const bool riff = rf64 || std::memcmp (header, "RIFF", 4) == 0;
    const bool form = std::memcmp (header, "FORM", 4) == 0;
    if (! riff && ! form)
        return true;

    // RF64 writes 0xFFFFFFFF in the 32-bit sizes and keeps the real ones in
    // a "ds64" chunk that must come first; JUCE's reader takes only the
    // audio chunk's size from it.
    bool haveDs64 = false;
    std::uint64_t ds64DataSize = 0;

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
        std::uint64_t size = riff ? littleEndian (h + 4, 4) : bigEndian32 (h + 4);
        const bool audio = std::memcmp (h, "data", 4) == 0 || std::memcmp (h, "SSND", 4) == 0;

        if (rf64 && chunks == 0 && std::memcmp (h, "ds64", 4) == 0 && size >= 28
            && size <= (std::uint64_t) (total - pos - 8))
        {
            unsigned char sizes[16] {};
            if (in.read (sizes, 16) == 16)
            {
                haveDs64 = true;
                ds64DataSize = littleEndian (sizes + 8, 8);
            }
        }
        if (rf64 && haveDs64 && audio && ds64DataSize > 0)
            size = ds64DataSize;

        if (! audio && size > (std::uint64_t) (total - pos - 8))
        {
            error = "a \"" + juce::String (reinterpret_cast<const char*> (h), 4).retainCharacters (
                                   "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ")
                    + "\" chunk runs past the end of the file";
            return false;
        }
        if (riff && std::memcmp (h, "fmt ", 4) == 0 && ! wavFormatChunkIsSafe (in, size, error))
        {
            failure = UntrustedAudio::Failure::refused;
            return false;
        }
        if (form && std::memcmp (h, "cate", 4) == 0 && ! aiffCategoryChunkIsSafe (size))
        {
            error = "the file's \"cate\" chunk is malformed";
            return false;
        }
        // JUCE reads as many markers as the count says, each at least 8 bytes,
        // whatever the chunk's size.
        unsigned char count[2] {};
        if (form && std::memcmp (h, "MARK", 4) == 0
            && (size < 2 || in.read (count, 2) != 2 || 2 + 8 * (((std::uint64_t) count[0] << 8) | count[1]) > size))
        {
            error = "the file's \"MARK\" chunk holds more markers than fit in it";
            return false;
        }
        if (hidden != nullptr && (riff ? ! wavChunkIsRead (h) : ! aiffChunkIsRead (h)))
            hidden->push_back (pos);
        if (size > (std::uint64_t) (total - pos - 8))
            break; // a cut-off audio chunk that ends the file
        pos += 8 + (juce::int64) size + (juce::int64) (size & 1);
    }
    return true;
}

// The file as JUCE's reader sees it: the same bytes, with each hidden chunk
// id read as "JUNK", a chunk JUCE steps over.
class ChunkHidingStream final : public juce::InputStream
{
public:
    ChunkHidingStream (std::unique_ptr<juce::InputStream> source, std::vector<juce::int64> hiddenIds)
        : in (std::move (source)), hidden (std::move (hiddenIds))
    {
    }

    juce::int64 getTotalLength() override { return in->getTotalLength(); }
    bool isExhausted() override { return in->isExhausted(); }
    juce::int64 getPosition() override { return in->getPosition(); }
    bool setPosition (juce::int64 p) override { return in->setPosition (p); }

    int read (void* dest, int bytes) override
    {
        const auto from = in->getPosition();
        const int got = in->read (dest, bytes);
        if (got <= 0 || hidden.empty())
            return got;
        auto* out = static_cast<char*> (dest);
        // The first id that may overlap [from, from + got).
        for (auto it = std::lower_bound (hidden.begin(), hidden.end(), from - 3); it != hidden.end() && *it < from + got; ++it)
            for (int k = 0; k < 4; ++k)
                if (const auto at = *it + k; at >= from && at < from + got)
                    out[at - from] = "JUNK"[k];
        return got;
    }

private:
    std::unique_ptr<juce::InputStream> in;
    std::vector<juce::int64> hidden;
};

// The reader a format makes over the hiding view, or null.
juce::AudioFormatReader* readerOverView (juce::AudioFormat& format, std::unique_ptr<juce::InputStream> source,
                                         const std::vector<juce::int64>& hidden)
{
    if (source == nullptr)
        return nullptr;
    return format.createReaderFor (new ChunkHidingStream (std::move (source), hidden), true);
}

void finishOpening (UntrustedAudio& result, std::int64_t fileBytes)
{
    if (result.reader == nullptr)
    {
        result.failure = UntrustedAudio::Failure::unreadable;
        result.error = "no audio format reads the file";
        return;
    }
    result.plan = planUntrustedAudioRead (*result.reader, fileBytes);
    if (! result.plan.ok)
    {
        result.reader.reset();
        result.failure = UntrustedAudio::Failure::refused;
        result.error = result.plan.error;
        return;
    }
    result.failure = UntrustedAudio::Failure::none;
}
} // namespace

bool audioChunksFitFile (juce::InputStream& in, juce::String& error)
{
    UntrustedAudio::Failure failure;
    return walkAudioChunks (in, error, nullptr, failure);
}

bool audioChunksFitFile (const juce::File& file, juce::String& error)
{
    const auto in = openUntrustedFile (file, error);
    return in != nullptr && audioChunksFitFile (*in, error);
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
UntrustedAudio openUntrustedAudio (const juce::File& file, const juce::AudioFormatManager& formats)
{
    UntrustedAudio result;
    std::vector<juce::int64> hidden;
    std::int64_t bytes = 0;
    {
        juce::String why;
        const auto in = openUntrustedFile (file, why);
        if (in == nullptr)
        {
            result.error = "the file cannot be opened: " + why;
            return result;
        }
        bytes = in->getTotalLength();
        if (! walkAudioChunks (*in, result.error, &hidden, result.failure))
            return result;
    }
    juce::String ignored;
    for (int f = 0; f < formats.getNumKnownFormats() && result.reader == nullptr; ++f)
        if (auto* format = formats.getKnownFormat (f); format->canHandleFile (file))
            result.reader.reset (readerOverView (*format, openUntrustedFile (file, ignored), hidden));
    finishOpening (result, bytes);
    return result;
}

UntrustedAudio openUntrustedAudio (std::unique_ptr<juce::InputStream> in, const juce::AudioFormatManager& formats)
{
    UntrustedAudio result;
    std::vector<juce::int64> hidden;
    if (in == nullptr)
    {
        result.error = "the file cannot be opened";
        return result;
    }
    if (! walkAudioChunks (*in, result.error, &hidden, result.failure))
        return result;
    const auto bytes = in->getTotalLength();
    auto view = std::make_unique<ChunkHidingStream> (std::move (in), std::move (hidden));
    for (int f = 0; f < formats.getNumKnownFormats() && result.reader == nullptr; ++f)
    {
        view->setPosition (0);
        // The reader owns the view once it is made.
        if (auto* reader = formats.getKnownFormat (f)->createReaderFor (view.get(), false))
        {
            view.release();
            result.reader.reset (reader);
        }
    }
    finishOpening (result, bytes);
    return result;
}
} // namespace zibro::safeio
