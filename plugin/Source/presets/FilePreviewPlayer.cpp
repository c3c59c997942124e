/*
 * Decodes audio files on one background thread and mixes the finished buffer into the output
 * block. Playing a file queues a request stamped with a new generation number; the loader decodes
 * it without holding a lock, then compares the number again before swapping the buffer in.
 * requestMutex guards the requests and file names, while the spin flag guards the buffer, its
 * rates, gain and position. Where both are needed the mutex is taken first; mixIntoBuffer takes
 * the flag alone.
 */
#include "presets/FilePreviewPlayer.h"

#include "log/DebugLog.h"
#include "safeio/UntrustedAudio.h"

#include <chrono>

namespace
{
// Frames decoded between two looks at whether a newer request came.
constexpr int decodeChunkFrames = 65536;
} // namespace

FilePreviewPlayer::FilePreviewPlayer() { formats.registerBasicFormats(); }

FilePreviewPlayer::~FilePreviewPlayer()
{
    {
        // quitting changes under the mutex so the loader cannot test its wait condition, miss the
        // change and sleep through the notification. The new generation makes a running decode
        // give up at its next chunk, which shortens the wait in join.
        const std::lock_guard<std::mutex> held (requestMutex);
        quitting = true;
        generation.fetch_add (1);
    }
    requestChanged.notify_all();
    if (loader.joinable())
        loader.join();
}

void FilePreviewPlayer::lock() noexcept
{
    while (! tryLock())
        std::this_thread::yield();
}

void FilePreviewPlayer::install (juce::AudioBuffer<float>& audio, double fileSampleRate, double playbackRate, float newGain)
{
    const double clamped = juce::jlimit (minRate, maxRate, playbackRate);
    // All that the mixer reads changes under one hold of the flag, so a block never pairs new
    // audio with an old position or rate. A playback rate of 8 is stored as 4, and a file rate of
    // zero or less becomes 44100.
    lock();
    std::swap (buffer, audio);
    fileRate = fileSampleRate > 0.0 ? fileSampleRate : 44100.0;
    rate = clamped;
    gain = newGain;
    position = 0.0;
    unlock();
    shownRate.store (clamped, std::memory_order_relaxed);
    progress.store (0.0f);
    playing.store (true, std::memory_order_release);
}

void FilePreviewPlayer::play (juce::AudioBuffer<float> audio, double fileSampleRate, double playbackRate, float newGain)
{
    const std::lock_guard<std::mutex> held (requestMutex);
    generation.fetch_add (1);
    pending.reset();
    loadingFile = juce::File();
    currentFile = juce::File();
    install (audio, fileSampleRate, playbackRate, newGain);
}

bool FilePreviewPlayer::play (const juce::File& file, double playbackRate)
{
    auto opened = zibro::safeio::openUntrustedAudio (file, formats);
    if (opened.reader == nullptr)
    {
        appendDebugLog ("[Preview] Cannot play " + file.getFullPathName() + ": " + opened.error);
        return false;
    }
    auto request = std::make_unique<Request>();
    request->frames = std::min<juce::int64> (opened.plan.frames, maxFileFrames);
    request->reader = std::move (opened.reader);
    request->file = file;
    request->rate = playbackRate;
    // Declared outside the block so that a replaced request and its reader are destroyed after the
    // mutex is released.
    std::unique_ptr<Request> dropped;
    {
        const std::lock_guard<std::mutex> held (requestMutex);
        // fetch_add returns the old number, hence the + 1: from 6 the counter goes to 7 and the
        // request holds 7. A later play or stop makes it 8, and the two no longer match.
        request->generation = generation.fetch_add (1) + 1;
        loadingFile = file;
        dropped = std::move (pending);
        pending = std::move (request);
        if (! loader.joinable())
            loader = std::thread ([this] { loaderLoop(); });
    }
    requestChanged.notify_all();
    return true;
}

void FilePreviewPlayer::stop()
{
    juce::AudioBuffer<float> gone;
    std::unique_ptr<Request> dropped;
    {
        const std::lock_guard<std::mutex> held (requestMutex);
        generation.fetch_add (1);
        dropped = std::move (pending);
        loadingFile = juce::File();
        currentFile = juce::File();
        playing.store (false, std::memory_order_release);
        lock();
        // mixIntoBuffer does not look at playing, so clearing that flag alone would not silence
        // it; the empty buffer swapped in here does.
        std::swap (buffer, gone);
        position = 0.0;
        unlock();
    }
    requestChanged.notify_all();
}

juce::File FilePreviewPlayer::getCurrentFile() const
{
    const std::lock_guard<std::mutex> held (requestMutex);
    return currentFile;
}

juce::File FilePreviewPlayer::getLoadingFile() const
{
    const std::lock_guard<std::mutex> held (requestMutex);
    return loadingFile;
}

bool FilePreviewPlayer::waitForPendingLoad (int timeoutMs) const
{
    std::unique_lock<std::mutex> held (requestMutex);
    // Both conditions are needed because the loader takes pending out before it decodes. True
    // means nothing is outstanding, which also holds after a failed or dropped decode.
    return requestChanged.wait_for (held, std::chrono::milliseconds (timeoutMs),
                                    [this] { return pending == nullptr && ! decoding; });
}

bool FilePreviewPlayer::decode (Request& request, juce::AudioBuffer<float>& into) const
{
    const int frames = (int) juce::jmax<juce::int64> (0, request.frames);
    const int channels = (int) std::min (2u, request.reader->numChannels);
    into.setSize (juce::jmax (1, channels), frames);
    into.clear();
    for (int start = 0; start < frames; start += decodeChunkFrames)
    {
        if (generation.load() != request.generation)
            return false;
        // The last chunk may be shorter: 2,880,000 frames take 43 full chunks and one of 61,952.
        const int count = std::min (decodeChunkFrames, frames - start);
        if (! request.reader->read (&into, start, count, start, true, channels > 1))
        {
            appendDebugLog ("[Preview] Cannot read " + request.file.getFullPathName());
            return false;
        }
    }
    return true;
}

void FilePreviewPlayer::loaderLoop()
{
    std::unique_lock<std::mutex> held (requestMutex);
    for (;;)
    {
        requestChanged.wait (held, [this] { return quitting || pending != nullptr; });
        if (quitting)
            return;
        auto request = std::move (pending);
        decoding = true;
        held.unlock();

        juce::AudioBuffer<float> audio;
        const bool decoded = decode (*request, audio);
        const double fileSampleRate = request->reader->sampleRate;

        held.lock();
        // A newer play or a stop since this request was made wins.
        if (decoded && generation.load() == request->generation)
        {
            install (audio, fileSampleRate, request->rate, fileGain);
            currentFile = request->file;
        }
        // With a newer request queued the name stays, even for the same file, because it then
        // belongs to that request.
        if (loadingFile == request->file && pending == nullptr)
            loadingFile = juce::File();
        decoding = false;
        // The replaced buffer and the reader go outside both locks.
        held.unlock();
        {
            const juce::AudioBuffer<float> freed (std::move (audio));
        }
        request.reset();
        requestChanged.notify_all();
        held.lock();
    }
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
    // Source frames per output frame: a 44100 Hz file at rate 1 advances 0.91875 per frame of
    // 48000 Hz output.
    double step = rate * fileRate;
    if (outputSampleRate > 1.0)
        step /= outputSampleRate;
    const float* first = buffer.getReadPointer (0);
    const float* second = buffer.getNumChannels() > 1 ? buffer.getReadPointer (1) : first;
    for (int k = 0; k < n; ++k)
    {
        const int idx = (int) position;
        if (idx >= length)
        {
            playing.store (false, std::memory_order_release);
            break;
        }
        // At position 10.25 the result is three quarters of frame 10 and one quarter of frame 11.
        // On the last frame next stays put, so the read never passes the end.
        const int next = std::min (idx + 1, length - 1);
        const auto frac = (float) (position - (double) idx);
        left[k] += (first[idx] + (first[next] - first[idx]) * frac) * gain;
        right[k] += (second[idx] + (second[next] - second[idx]) * frac) * gain;
        position += step;
    }
    progress.store ((float) juce::jmin (1.0, position / (double) length), std::memory_order_relaxed);
    unlock();
}
