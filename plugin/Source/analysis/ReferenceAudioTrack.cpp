/*
 * Holds one decoded file in memory and either adds it to output blocks, resampled by linear
 * interpolation, or draws it as a peak envelope. The buffer, its rate and its path change together
 * under one spin flag. Loading, clearing and the plain getters wait for that flag, while mixing,
 * drawing and the path comparison try it once and give up. loadFile decodes before the flag is
 * taken and hands the finished buffer to load, so the flag is not held during file reading.
 */
#include "analysis/ReferenceAudioTrack.h"

#include "safeio/UntrustedAudio.h"

#include <cmath>
#include <thread>

bool ReferenceAudioTrack::tryLock() const noexcept
{
    // A failed exchange writes the value it found into `expected`, so each attempt needs a fresh
    // local set to 0. The acquire pairs with the release store in unlock, which makes the previous
    // holder's buffer, rate and path visible here.
    int expected = 0;
    return spin.compare_exchange_strong (expected, 1, std::memory_order_acquire);
}

void ReferenceAudioTrack::lock() const noexcept
{
    // The flag is not recursive: a method that already holds it and calls lock, getFilePath or
    // getDurationSeconds would spin for ever.
    while (! tryLock())
        std::this_thread::yield();
}

void ReferenceAudioTrack::load (juce::AudioBuffer<float> audio, double fileSampleRate, const juce::String& path)
{
    lock();
    std::swap (buffer, audio);
    // The rate is a divisor in getDurationSeconds and scales the read position when mixing, so a
    // rate that is not positive becomes 44100.
    fileRate = fileSampleRate > 0.0 ? fileSampleRate : 44100.0;
    filePath = path;
    loaded.store (buffer.getNumSamples() > 0 && buffer.getNumChannels() > 0, std::memory_order_release);
    unlock();
    // the previous buffer is freed here, after the audio thread can no longer see it
}

ReferenceAudioTrack::ReferenceAudioTrack() { formats.registerBasicFormats(); }

bool ReferenceAudioTrack::loadFile (const juce::File& file)
{
    auto opened = zibro::safeio::openUntrustedAudio (file, formats);
    if (opened.failure != zibro::safeio::UntrustedAudio::Failure::none || opened.reader == nullptr)
        return false;
    const auto frames = opened.plan.frames;
    const auto channels = (int) opened.reader->numChannels;
    // The frame limit comes before the cast to int and the allocation. At the limit, stereo floats
    // already take about 691 MB.
    if (frames > maxFileFrames || channels < 1)
        return false;
    juce::AudioBuffer<float> audio (channels, (int) frames);
    audio.clear();
    // A failed read returns before load, so the earlier audio stays. A file of zero frames skips
    // the read and still goes through load, which then leaves isLoaded false.
    if (frames > 0 && ! opened.reader->read (&audio, 0, (int) frames, 0, true, true))
        return false;
    load (std::move (audio), opened.reader->sampleRate, file.getFullPathName());
    return true;
}

double ReferenceAudioTrack::getDurationSeconds() const
{
    lock();
    const double seconds = fileRate > 0.0 ? (double) buffer.getNumSamples() / fileRate : 0.0;
    unlock();
    return seconds;
}

void ReferenceAudioTrack::clear()
{
    // Declared outside the locked stretch, so the old samples are freed at the end of the
    // function, after unlock.
    juce::AudioBuffer<float> gone;
    loaded.store (false, std::memory_order_release);
    lock();
    std::swap (buffer, gone);
    fileRate = 44100.0;
    filePath.clear();
    unlock();
}

juce::String ReferenceAudioTrack::getFilePath() const
{
    lock();
    juce::String copy = filePath;
    unlock();
    return copy;
}

bool ReferenceAudioTrack::hasFilePath (const juce::String& path) const noexcept
{
    // False can also mean that the flag was busy, so it does not prove that the paths differ.
    if (! tryLock())
        return false;
    const bool same = filePath == path;
    unlock();
    return same;
}

void ReferenceAudioTrack::mixIntoBuffer (float* left, float* right, int n, double fileSeconds, double outputRate) const noexcept
{
    mixIntoBufferWithGain (left, right, n, fileSeconds, outputRate, getVolume());
}

void ReferenceAudioTrack::mixIntoBufferWithGain (float* left, float* right, int n, double fileSeconds,
                                                 double outputRate, float gain) const noexcept
{
    // The negated comparison also turns away a NaN output rate.
    if (! isLoaded() || ! enabled.load (std::memory_order_relaxed) || n <= 0 || ! (outputRate > 0.0))
        return;
    if (! tryLock())
        return;
    const int length = buffer.getNumSamples();
    if (length > 0 && buffer.getNumChannels() > 0)
    {
        const float* first = buffer.getReadPointer (0);
        const float* second = buffer.getNumChannels() > 1 ? buffer.getReadPointer (1) : first;
        // File frames per output sample: a 44100 Hz file played at 48000 Hz advances by 0.91875,
        // and fileSeconds 2.0 starts at frame 88200.
        const double step = fileRate / outputRate;
        double pos = fileSeconds * fileRate;
        for (int k = 0; k < n; ++k, pos += step)
        {
            const double flo = std::floor (pos);
            // Interpolation reads idx + 1, so the position must stay below length - 1. The test is
            // made on the double because casting an out-of-range value to int is undefined. A
            // negative start adds nothing until the position reaches 0.
            if (flo < 0.0 || flo >= (double) (length - 1))
                continue;
            const int idx = (int) flo;
            const auto frac = (float) (pos - flo);
            if (left != nullptr)
                left[k] += (first[idx] + (first[idx + 1] - first[idx]) * frac) * gain;
            if (right != nullptr)
                right[k] += (second[idx] + (second[idx + 1] - second[idx]) * frac) * gain;
        }
    }
    unlock();
}

void ReferenceAudioTrack::drawWaveform (juce::Graphics& g, juce::Rectangle<float> area, float startBeat, float endBeat,
                                        double bpm, juce::Colour colour) const
{
    if (! isLoaded() || ! isVisible() || ! (bpm > 0.0) || area.getWidth() < 1.0f || endBeat <= startBeat)
        return;
    if (! tryLock())
        return;
    const int length = buffer.getNumSamples(), channels = buffer.getNumChannels();
    const double secondsPerBeat = 60.0 / bpm;
    const double firstSample = startBeat * secondsPerBeat * fileRate;
    // At 120 BPM, four beats of a 44100 Hz file are 88200 frames; over 400 pixels that is 220.5
    // frames per column.
    const double samplesPerPixel = (endBeat - startBeat) * secondsPerBeat * fileRate / area.getWidth();
    const float mid = area.getCentreY(), half = area.getHeight() * 0.5f;
    const int columns = (int) area.getWidth();
    juce::RectangleList<float> bars;
    for (int x = 0; x < columns; ++x)
    {
        const auto from = (int) std::floor (firstSample + x * samplesPerPixel);
        const auto to = (int) std::floor (firstSample + (x + 1) * samplesPerPixel);
        // A column covers at least one frame, so a close zoom still draws: from 10 and to 10 give
        // the range 10 to 11. Columns before the start or past the end come out empty and are
        // skipped.
        const int a = juce::jmax (0, from), b = juce::jmin (length, juce::jmax (to, from + 1));
        if (a >= b)
            continue;
        float peak = 0.0f;
        for (int c = 0; c < channels; ++c)
        {
            const auto range = buffer.findMinMax (c, a, b - a);
            peak = juce::jmax (peak, std::abs (range.getStart()), std::abs (range.getEnd()));
        }
        const float h = juce::jmin (1.0f, peak) * half;
        if (h > 0.0f)
            bars.addWithoutMerging ({ area.getX() + (float) x, mid - h, 1.0f, 2.0f * h });
    }
    // Released before painting, so a slow fill does not make the audio thread skip blocks.
    unlock();
    g.setColour (colour);
    g.fillRectList (bars);
}
