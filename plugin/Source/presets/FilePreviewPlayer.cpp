#include "presets/FilePreviewPlayer.h"

#include <thread>

void FilePreviewPlayer::lock() noexcept
{
    while (! tryLock())
        std::this_thread::yield();
}

void FilePreviewPlayer::play (juce::AudioBuffer<float> audio, double fileSampleRate, double playbackRate, float newGain)
{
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

void FilePreviewPlayer::stop()
{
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
