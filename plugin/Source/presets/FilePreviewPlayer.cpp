#include "presets/FilePreviewPlayer.h"

#include "log/DebugLog.h"
#include "safeio/UntrustedAudio.h"

#include <thread>

void FilePreviewPlayer::lock() noexcept
{
    while (! tryLock())
        std::this_thread::yield();
}

void FilePreviewPlayer::play (juce::AudioBuffer<float> audio, double fileSampleRate, double playbackRate, float newGain)
{
    currentFile = juce::File();
    lock();
    std::swap (buffer, audio);
    fileRate = fileSampleRate > 0.0 ? fileSampleRate : 44100.0;
    rate = juce::jlimit (minRate, maxRate, playbackRate);
    gain = newGain;
    position = 0.0;
    progress.store (0.0f);
    playing.store (true, std::memory_order_release);
    unlock();
}

bool FilePreviewPlayer::play (const juce::File& file, double playbackRate)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const auto opened = zibro::safeio::openUntrustedAudio (file, formats);
    if (opened.reader == nullptr)
    {
        appendDebugLog ("[Preview] Cannot play " + file.getFullPathName() + ": " + opened.error);
        return false;
    }
    const auto frames = (int) std::min<std::int64_t> (opened.plan.frames, maxFileFrames);
    const int channels = (int) std::min (2u, opened.reader->numChannels);
    juce::AudioBuffer<float> audio (juce::jmax (1, channels), juce::jmax (0, frames));
    if (frames > 0 && ! opened.reader->read (&audio, 0, frames, 0, true, channels > 1))
    {
        appendDebugLog ("[Preview] Cannot read " + file.getFullPathName());
        return false;
    }
    play (std::move (audio), opened.reader->sampleRate, playbackRate, 1.0f);
    currentFile = file;
    return true;
}

void FilePreviewPlayer::stop()
{
    currentFile = juce::File();
    juce::AudioBuffer<float> gone;
    lock();
    playing.store (false, std::memory_order_release);
    std::swap (buffer, gone);
    position = 0.0;
    unlock();
}

void FilePreviewPlayer::mixIntoBuffer (float* left, float* right, int n, double outputSampleRate) noexcept
{
    if (! tryLock())
        return;
    const int length = buffer.getNumSamples();
    if (length <= 0 || buffer.getNumChannels() <= 0)
    {
        playing.store (false, std::memory_order_release);
        unlock();
        return;
    }
    double step = rate * fileRate;
    if (outputSampleRate > 1.0)
        step /= outputSampleRate;
    const float* first = buffer.getReadPointer (0);
    const float* second = buffer.getNumChannels() > 1 ? buffer.getReadPointer (1) : first;
    bool reachedEnd = false;
    for (int k = 0; k < n; ++k)
    {
        const int idx = (int) position;
        if (idx >= length)
        {
            playing.store (false, std::memory_order_release);
            reachedEnd = true;
            break;
        }
        const int next = std::min (idx + 1, length - 1);
        const auto frac = (float) (position - (double) idx);
        left[k] += (first[idx] + (first[next] - first[idx]) * frac) * gain;
        right[k] += (second[idx] + (second[next] - second[idx]) * frac) * gain;
        position += step;
    }
    if (! reachedEnd)
        progress.store ((float) (position / (double) length), std::memory_order_relaxed);
    unlock();
}
