/*
 * Finds a sample on disk, decodes it into zero-padded float buffers and shares the result between
 * later requests. SampleCache::load settles the letter case of the path, looks in its map, opens
 * and checks the file, tests its size against the limit, and only then allocates and decodes. A
 * failure returns null with a reason in error and leaves the map and the byte count as they were.
 */
#include "sampler/sfz/SfzSample.h"

#include "safeio/UntrustedAudio.h"
#include "safeio/UntrustedText.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace sfz
{
namespace
{
// Paths written on case-insensitive systems often differ in letter case from
// the files on disk: match each component without case when the exact one is missing.
std::filesystem::path findIgnoringCase (const std::filesystem::path& file)
{
    // With an error_code the filesystem calls report trouble instead of throwing, so a folder that
    // cannot be listed simply gives no match.
    std::error_code ec;
    if (std::filesystem::exists (file, ec))
        return file;
    // If the disk holds /kit/Samples/Kick.wav and the request is /kit/samples/kick.WAV, current
    // grows from / to /kit by the exact test, then to /kit/Samples and /kit/Samples/Kick.wav by
    // the lower-case comparison.
    std::filesystem::path current = file.root_path();
    for (const auto& part : file.relative_path())
    {
        auto exact = current / part;
        if (std::filesystem::exists (exact, ec))
        {
            current = exact;
            continue;
        }
        bool found = false;
        const auto want = juce::String (part.string()).toLowerCase();
        for (std::filesystem::directory_iterator it (current.empty() ? "." : current, ec), endIt; ! ec && it != endIt; it.increment (ec))
            if (juce::String (it->path().filename().string()).toLowerCase() == want)
            {
                current = it->path();
                found = true;
                break;
            }
        // The request goes back unchanged, so the caller's existence test fails and reports it as
        // missing.
        if (! found)
            return file;
    }
    return current;
}

juce::AudioFormatManager& formats()
{
    // Registered once; the manager is only read afterwards.
    static juce::AudioFormatManager* manager = [] {
        auto* m = new juce::AudioFormatManager();
        m->registerBasicFormats();
        return m;
    }();
    return *manager;
}
} // namespace

std::shared_ptr<const SampleData> SampleCache::load (const std::filesystem::path& requested, std::string& error)
{
    // Normalising first gives "a/../b.wav" and "b.wav" the same key, so both share one decoded
    // copy.
    const auto path = findIgnoringCase (requested.lexically_normal());
    const auto key = path.string();
    if (auto it = files.find (key); it != files.end())
        return it->second;

    const juce::File file { juce::String (key) };
    if (! file.existsAsFile())
    {
        error = "missing sample: " + requested.string();
        return nullptr;
    }
    // The header is not trusted: absurd channel counts are refused and the
    // frames are capped at what the file holds.
    auto opened = zibro::safeio::openUntrustedAudio (file, formats());
    using Failure = zibro::safeio::UntrustedAudio::Failure;
    if (opened.failure != Failure::none)
    {
        if (opened.failure == Failure::damaged)
            error = "damaged sample (" + opened.error.toStdString() + "): " + requested.string();
        else if (opened.failure == Failure::refused)
            error = "unusable sample (" + opened.error.toStdString() + "): " + requested.string();
        else
            error = "unreadable sample: " + requested.string();
        return nullptr;
    }
    auto& reader = opened.reader;
    const auto& plan = opened.plan;
    const int channels = (int) std::min<unsigned int> (2, reader->numChannels);
    const int64_t frames = plan.frames;
    // The upper bound keeps the frame count plus both pads below 2^31.
    if (channels < 1 || frames < 1 || frames > (int64_t (1) << 31) - 64 || reader->sampleRate <= 0.0)
    {
        error = "empty or unusable sample: " + requested.string();
        return nullptr;
    }
    // Same sum as SampleData::bytes(), taken before allocating: 1000 stereo frames need 1008 * 2 *
    // 4 = 8064 bytes.
    const size_t need = (size_t) (frames + 2 * SampleData::pad) * (size_t) channels * sizeof (float);
    if (used + need > limit)
    {
        error = "sample memory limit reached at: " + requested.string();
        return nullptr;
    }

    auto data = std::make_shared<SampleData>();
    data->channels = channels;
    data->frames = frames;
    data->sampleRate = reader->sampleRate;
    data->left.assign ((size_t) (frames + 2 * SampleData::pad), 0.0f);
    if (channels == 2)
        data->right.assign ((size_t) (frames + 2 * SampleData::pad), 0.0f);

    // Decode in slices to keep the temporary buffer small.
    constexpr int slice = 65536;
    juce::AudioBuffer<float> buffer (channels, slice);
    for (int64_t at = 0; at < frames; at += slice)
    {
        // The last slice may be short: 150000 frames are read as 65536, 65536 and 18928.
        const int n = (int) std::min<int64_t> (slice, frames - at);
        if (! reader->read (&buffer, 0, n, at, true, channels == 2))
        {
            error = "cannot decode sample: " + requested.string();
            return nullptr;
        }
        std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + n, data->left.begin() + SampleData::pad + at);
        if (channels == 2)
            std::copy (buffer.getReadPointer (1), buffer.getReadPointer (1) + n, data->right.begin() + SampleData::pad + at);
    }

    const auto& meta = reader->metadataValues;
    if (zibro::safeio::untrustedIntValue (meta.getValue ("NumSampleLoops", "0"), 0) > 0)
    {
        // The end is inclusive, so it must lie below the frame count: with 1000 frames, 0 to 999
        // is accepted and an end of 1000 is ignored. The sample then still loads, without a loop.
        const int64_t s = zibro::safeio::untrustedInt64Value (meta.getValue ("Loop0Start", "0"), -1);
        const int64_t e = zibro::safeio::untrustedInt64Value (meta.getValue ("Loop0End", "0"), -1);
        if (s >= 0 && e > s && e < frames)
        {
            data->hasLoop = true;
            data->loopStart = s;
            data->loopEnd = e;
        }
    }

    if (plan.truncated)
        notes.push_back ("damaged sample, " + std::to_string (frames) + " of " + std::to_string (plan.headerFrames)
                         + " frames loaded: " + requested.string());

    // Reached once per key, after the whole file has decoded, so a shared file is charged once.
    used += data->bytes();
    files.emplace (key, data);
    return data;
}
} // namespace sfz
