#include "sampler/samples/SampleAssetPool.h"

#include "safeio/UntrustedAudio.h"

#include "log/DebugLog.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace zibro::samples
{
namespace
{
constexpr int budgetMegabytesForLog = 512;

struct InFlightGuard
{
    std::unique_lock<std::mutex>& lock;
    std::unordered_set<std::string>& inFlight;
    std::condition_variable& finished;
    const std::string& key;

    ~InFlightGuard()
    {
        if (! lock.owns_lock())
            lock.lock();
        inFlight.erase (key);
        finished.notify_all();
    }
};
} // namespace

SampleAssetPool::SampleAssetPool (std::shared_ptr<bpm::TempoDetector> d, size_t budgetBytes, LogSink sink)
    : detector (std::move (d)), budget (budgetBytes), logSink (std::move (sink))
{
}

void SampleAssetPool::log (const juce::String& line) const
{
    if (logSink)
        logSink (line);
    else
        appendDebugLog (line);
}

size_t SampleAssetPool::byteSizeOf (int channels, int64_t frames, size_t onsetCount) noexcept
{
    const auto c = static_cast<size_t> (std::max (channels, 0));
    const auto f = static_cast<size_t> (std::max<int64_t> (frames, 0));
    return (c * f + onsetCount) * sizeof (float);
}

float SampleAssetPool::tempoFromFileName (const std::string& lowerPath)
{
    for (size_t pos = lowerPath.find ("bpm"); pos != std::string::npos; pos = lowerPath.find ("bpm", pos + 1))
    {
        if (pos == 0)
            continue;
        int64_t end = static_cast<int64_t> (pos) - 1;
        while (end >= 0 && (lowerPath[static_cast<size_t> (end)] == ' ' || lowerPath[static_cast<size_t> (end)] == '\t'))
            --end;
        if (end < 0)
            continue;
        int64_t begin = end;
        while (begin >= 0
               && (std::isdigit (static_cast<unsigned char> (lowerPath[static_cast<size_t> (begin)])) != 0
                   || lowerPath[static_cast<size_t> (begin)] == '.'))
            --begin;
        ++begin;
        if (begin > end)
            continue;
        const std::string run = lowerPath.substr (static_cast<size_t> (begin), static_cast<size_t> (end - begin + 1));
        const double n = std::strtod (run.c_str(), nullptr);
        if (n >= 40.0 && n <= 300.0)
            return static_cast<float> (n);
    }
    return 0.0f;
}

float SampleAssetPool::chooseTempo (float detected, float named) noexcept
{
    if (named > 0.0f)
        return (detected > 0.0f && std::abs (detected - named) / named <= 0.05f) ? detected : named;
    return detected > 0.0f ? detected : 0.0f;
}

void SampleAssetPool::analyse (CachedSample& sample, const juce::String& path) const
{
    if (sample.duration < 0.5 || sample.duration > 300.0)
        return;

    const auto lower = path.toLowerCase().toStdString();
    const int frames = sample.numFrames();
    const int channels = sample.audio.getNumChannels();
    const auto fileName = juce::File (path).getFileName();

    float detected = 0.0f;
    if (detector != nullptr)
    {
        try
        {
            std::vector<float> interleaved (static_cast<size_t> (frames) * static_cast<size_t> (channels));
            for (int c = 0; c < channels; ++c)
            {
                const float* src = sample.audio.getReadPointer (c);
                for (int i = 0; i < frames; ++i)
                    interleaved[static_cast<size_t> (i) * static_cast<size_t> (channels) + static_cast<size_t> (c)] = src[i];
            }
            bpm::DetectorOptions options;
            if (sample.duration <= 4.0)
                options.assumeLoop = true;
            else if (lower.find ("bpm") != std::string::npos)
                options.assumeLoop = sample.duration <= 30.0;
            const auto result = detector->detectBpm (interleaved.data(), frames, channels, sample.sampleRate,
                                                     bpm::simpleFft, options);
            if (std::isfinite (result.bpm) && result.bpm > 0.0f)
                detected = result.bpm;
        }
        catch (...)
        {
            detected = 0.0f;
        }
    }

    const float tempo = chooseTempo (detected, tempoFromFileName (lower));
    if (tempo > 0.0f)
    {
        sample.detectedBpm = tempo;
        log ("[SamplePool] BPM detected: " + juce::String (tempo, 1) + " for " + fileName);
    }

    try
    {
        std::vector<float> mono (static_cast<size_t> (frames));
        const float* l = sample.audio.getReadPointer (0);
        const float* r = sample.audio.getReadPointer (channels > 1 ? 1 : 0);
        for (int i = 0; i < frames; ++i)
            mono[static_cast<size_t> (i)] = channels > 1 ? (l[i] + r[i]) * 0.5f : l[i];
        auto onsets = bpm::computeOnsets (mono, sample.sampleRate, bpm::simpleFft, maxOnsets, 2048, 512);
        sample.onsets = std::move (onsets.onsetTimes);
    }
    catch (...)
    {
        sample.onsets.clear();
    }
    if (! sample.onsets.empty())
        log ("[SamplePool] Detected " + juce::String (static_cast<int> (sample.onsets.size())) + " onsets for " + fileName);
}

SampleAssetPool::SamplePtr SampleAssetPool::decode (const juce::String& path) const
{
    const bool absolute = juce::File::isAbsolutePath (path);
    const juce::File file = absolute ? juce::File (path) : juce::File();
    if (! absolute || ! file.existsAsFile())
    {
        log ("[SamplePool] File not found: " + path);
        return nullptr;
    }

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    // The header is not trusted: absurd channel counts are refused and the
    // frames are capped at what the file holds.
    auto opened = zibro::safeio::openUntrustedAudio (file, formats);
    using Failure = zibro::safeio::UntrustedAudio::Failure;
    if (opened.failure != Failure::none)
    {
        if (opened.failure == Failure::damaged)
            log ("[SamplePool] Damaged (" + opened.error + "): " + path);
        else if (opened.failure == Failure::refused)
            log ("[SamplePool] Refused (" + opened.error + "): " + path);
        else
            log ("[SamplePool] Failed to create reader for: " + path);
        return nullptr;
    }
    auto& reader = opened.reader;
    const auto& plan = opened.plan;
    const int64_t frames = plan.frames;
    const int fileChannels = static_cast<int> (reader->numChannels);
    const size_t estimate = byteSizeOf (2, frames, 0);
    if (estimate > budget || frames > INT_MAX)
    {
        log ("[SamplePool] Refused (" + juce::String (static_cast<double> (estimate) / 1048576.0, 1)
             + " MB of audio is more than the " + juce::String (static_cast<double> (budget) / 1048576.0, 0)
             + " MB cache): " + path);
        return nullptr;
    }
    if (fileChannels < 1 || reader->sampleRate <= 0.0)
    {
        log ("[SamplePool] Failed to create reader for: " + path);
        return nullptr;
    }

    auto sample = std::make_shared<CachedSample>();
    const int n = static_cast<int> (frames);
    sample->audio.setSize (std::min (fileChannels, 2), n);
    sample->audio.clear();
    if (! reader->read (&sample->audio, 0, n, 0, true, fileChannels > 1))
    {
        log ("[SamplePool] Damaged (the audio could not be decoded): " + path);
        return nullptr;
    }
    if (plan.truncated)
        log ("[SamplePool] Damaged: the file holds " + juce::String (frames) + " of the "
             + juce::String (plan.headerFrames) + " frames its header names; loaded what is there: " + path);
    if (fileChannels == 1)
    {
        sample->audio.setSize (2, n, true);
        sample->audio.copyFrom (1, 0, sample->audio, 0, 0, n);
    }
    sample->sampleRate = static_cast<int32_t> (reader->sampleRate);
    sample->duration = static_cast<double> (n) / reader->sampleRate;
    reader.reset();

    analyse (*sample, path);
    return sample;
}

SampleAssetPool::SamplePtr SampleAssetPool::acquire (const juce::String& path)
{
    const std::string key = path.toStdString();
    std::unique_lock lock (mutex);
    for (;;)
    {
        if (auto it = entries.find (key); it != entries.end())
        {
            it->second.stamp = ++accessCounter;
            return it->second.sample;
        }
        if (inFlight.count (key) == 0)
            break;
        decodeFinished.wait (lock);
    }

    inFlight.insert (key);
    SamplePtr sample;
    std::vector<juce::String> lines;
    {
        InFlightGuard guard { lock, inFlight, decodeFinished, key };
        lock.unlock();
        try
        {
            sample = decode (path);
        }
        catch (...)
        {
            // Out of memory or a codec failure: nothing cached, the next call retries.
            sample = nullptr;
            lines.push_back ("[SamplePool] Failed to create reader for: " + path);
        }
        lock.lock();
        if (sample == nullptr)
        {
            lock.unlock();
            for (const auto& l : lines)
                log (l);
            return nullptr;
        }

        const size_t bytes = byteSizeOf (sample->audio.getNumChannels(), sample->numFrames(), sample->onsets.size());
        while (! entries.empty() && total + bytes > budget)
        {
            auto oldest = entries.begin();
            for (auto it = entries.begin(); it != entries.end(); ++it)
                if (it->second.stamp < oldest->second.stamp)
                    oldest = it;
            lines.push_back ("[SamplePool] LRU-evicted (cache over " + juce::String (budgetMegabytesForLog) + " MB): "
                             + juce::String (oldest->first));
            total -= std::min (total, oldest->second.bytes);
            entries.erase (oldest);
        }
        entries[key] = PoolEntry { sample, bytes, ++accessCounter };
        total += bytes;
    }
    lock.unlock();

    juce::String loaded = "[SamplePool] Loaded: " + path + " (" + juce::String (sample->numFrames()) + " samples, "
                          + juce::String (sample->sampleRate) + " Hz, " + juce::String (sample->duration, 2) + "s";
    if (sample->detectedBpm > 0.0f)
        loaded << ", " << juce::String (sample->detectedBpm, 1) << " BPM";
    loaded << ")";
    for (const auto& l : lines)
        log (l);
    log (loaded);
    return sample;
}

void SampleAssetPool::purgeUnreferenced (const std::vector<Sonvale::Note>& notes)
{
    std::unordered_set<std::string> used;
    for (const auto& n : notes)
        if (n.details().samplePath.isNotEmpty())
            used.insert (n.details().samplePath.toStdString());

    std::vector<juce::String> lines;
    {
        std::lock_guard lock (mutex);
        for (auto it = entries.begin(); it != entries.end();)
        {
            if (used.count (it->first) == 0)
            {
                lines.push_back ("[SamplePool] Evicted unreferenced: " + juce::String (it->first));
                total -= std::min (total, it->second.bytes);
                it = entries.erase (it);
            }
            else
                ++it;
        }
    }
    for (const auto& l : lines)
        log (l);
}

size_t SampleAssetPool::totalBytes() const
{
    std::lock_guard lock (mutex);
    return total;
}

size_t SampleAssetPool::size() const
{
    std::lock_guard lock (mutex);
    return entries.size();
}

bool SampleAssetPool::contains (const juce::String& path) const
{
    std::lock_guard lock (mutex);
    return entries.count (path.toStdString()) != 0;
}
} // namespace zibro::samples
