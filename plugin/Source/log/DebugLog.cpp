#include "log/DebugLog.h"

#include "userdata/ZibroPaths.h"

#include <chrono>
#include <cstring>

namespace
{
constexpr juce::int64 rotateAboveBytes = 8388608; // 8 MiB
constexpr const char* playbackTraceMarkerName = "zibro_playback_trace_enabled";

std::atomic<std::uint32_t> appendCount { 0 };
std::atomic<bool> playbackTraceFileExists { false };

// Serialises file writes and guards the cached file and clock. juce::File's
// append seeks to the end and writes; two unsynchronised writers could land
// on the same offset and overwrite each other's lines.
std::mutex fileMutex;
bool logFileKnown = false;
juce::File logFile;
bool startupClockStarted = false;
std::chrono::steady_clock::time_point startupBegin;

juce::File debugLogFileLocked()
{
    if (! logFileKnown)
    {
        logFile = ZibroPaths::getDebugLogFile();
        logFileKnown = true;
    }
    return logFile;
}

void rotateIfLargeLocked (const juce::File& file)
{
    if (file.existsAsFile() && file.getSize() > rotateAboveBytes)
    {
        auto old = file.getSiblingFile ("zibro_debug.old.log");
        (void) old.deleteFile();
        (void) file.moveFileTo (old);
    }
}

// The real-time path cuts at a byte count, which can split a UTF-8 sequence;
// drop an incomplete trailing sequence so the text converts cleanly.
std::size_t completeUtf8Length (const char* text, std::size_t length) noexcept
{
    std::size_t i = length;
    std::size_t continuation = 0;
    while (i > 0 && (static_cast<unsigned char> (text[i - 1]) & 0xC0) == 0x80 && continuation < 3)
    {
        --i;
        ++continuation;
    }
    if (i == 0)
        return length;
    const auto lead = static_cast<unsigned char> (text[i - 1]);
    std::size_t expected = 1;
    if ((lead & 0x80) == 0)
        expected = 1;
    else if ((lead & 0xE0) == 0xC0)
        expected = 2;
    else if ((lead & 0xF0) == 0xE0)
        expected = 3;
    else if ((lead & 0xF8) == 0xF0)
        expected = 4;
    else
        return i - 1; // stray byte
    return (continuation + 1 >= expected) ? length : i - 1;
}
} // namespace

void appendDebugLog (const juce::String& message)
{
    const auto previous = appendCount.fetch_add (1, std::memory_order_relaxed);
    // The time is formatted under the lock: localtime's time-zone state is
    // shared process-wide.
    std::lock_guard<std::mutex> lock (fileMutex);
    const auto line = juce::Time::getCurrentTime().toISO8601 (true) + " " + message + "\n";
    const auto file = debugLogFileLocked();
    if (previous % 256 == 0)
        rotateIfLargeLocked (file);
    (void) file.appendText (line, false, false, "\r\n");
}

void appendStartupLog (const juce::String& message)
{
    double elapsedMs = 0.0;
    {
        std::lock_guard<std::mutex> lock (fileMutex);
        const auto now = std::chrono::steady_clock::now();
        if (! startupClockStarted)
        {
            startupClockStarted = true;
            startupBegin = now;
        }
        elapsedMs = std::chrono::duration<double, std::milli> (now - startupBegin).count();
    }
    appendDebugLog ("[Startup +" + juce::String (elapsedMs, 1) + "ms] " + message);
}

void appendDebugLogRT (const char* message) noexcept
{
    if (message == nullptr)
        return;
    (void) RtDebugLogQueue::instance().push (message);
}

bool isPlaybackTraceEnabledRT() noexcept
{
    return playbackTraceFileExists.load (std::memory_order_relaxed);
}

void refreshPlaybackTraceEnabledFlag() noexcept
{
    try
    {
        const auto marker = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (playbackTraceMarkerName);
        playbackTraceFileExists.store (marker.existsAsFile(), std::memory_order_relaxed);
    }
    catch (...)
    {
    }
}

//==============================================================================
RtDebugLogQueue& RtDebugLogQueue::instance()
{
    static RtDebugLogQueue queue;
    return queue;
}

RtDebugLogQueue::RtDebugLogQueue()
{
    for (std::size_t i = 0; i < capacity; ++i)
        slots[i].sequence.store (i, std::memory_order_relaxed);
    appendDebugLog ("[RTLog] realtime debug-log lane ready");
}

RtDebugLogQueue::~RtDebugLogQueue()
{
    {
        std::lock_guard<std::mutex> lock (clientMutex);
        stopRequested = true;
    }
    stopSignal.notify_all();
    // At process exit a still-registered client's writer may be mid-pass; it is
    // joined when possible so it never outlives the queue.
    if (writerThread.joinable())
    {
        if (writerThread.get_id() != std::this_thread::get_id())
            writerThread.join();
        else
            writerThread.detach();
    }
    drain();
}

bool RtDebugLogQueue::push (const char* message) noexcept
{
    auto pos = enqueuePos.load (std::memory_order_relaxed);
    for (;;)
    {
        auto& slot = slots[pos % capacity];
        const auto sequence = slot.sequence.load (std::memory_order_acquire);
        const auto diff = static_cast<std::int64_t> (sequence) - static_cast<std::int64_t> (pos);
        if (diff == 0)
        {
            if (enqueuePos.compare_exchange_weak (pos, pos + 1, std::memory_order_relaxed))
            {
                std::size_t n = 0;
                while (n < textBytes - 1 && message[n] != '\0')
                    ++n;
                std::memcpy (slot.text, message, n);
                slot.text[n] = '\0';
                slot.sequence.store (pos + 1, std::memory_order_release);
                return true;
            }
            // pos now holds the value the exchange found
        }
        else if (diff < 0)
        {
            dropped.fetch_add (1, std::memory_order_relaxed);
            return false;
        }
        else
        {
            pos = enqueuePos.load (std::memory_order_relaxed);
        }
    }
}

void RtDebugLogQueue::drain()
{
    std::lock_guard<std::mutex> consumer (drainMutex);
    char text[textBytes];
    auto pos = dequeuePos.load (std::memory_order_relaxed);
    for (;;)
    {
        auto& slot = slots[pos % capacity];
        const auto sequence = slot.sequence.load (std::memory_order_acquire);
        const auto diff = static_cast<std::int64_t> (sequence) - static_cast<std::int64_t> (pos + 1);
        if (diff == 0)
        {
            if (dequeuePos.compare_exchange_weak (pos, pos + 1, std::memory_order_relaxed))
            {
                std::memcpy (text, slot.text, textBytes);
                slot.sequence.store (pos + capacity, std::memory_order_release);
                text[textBytes - 1] = '\0';
                const auto length = completeUtf8Length (text, std::strlen (text));
                appendDebugLog (juce::String::fromUTF8 (text, static_cast<int> (length)));
                pos = dequeuePos.load (std::memory_order_relaxed);
            }
        }
        else if (diff < 0)
        {
            break;
        }
        else
        {
            pos = dequeuePos.load (std::memory_order_relaxed);
        }
    }

    if (const auto count = dropped.exchange (0, std::memory_order_relaxed); count != 0)
        appendDebugLog ("[RTLog] dropped " + juce::String (static_cast<juce::int64> (count)) + " message(s) (RT log queue full)");
}

void RtDebugLogQueue::addClient()
{
    auto& queue = instance();
    std::lock_guard<std::mutex> lock (queue.clientMutex);
    if (++queue.clientCount == 1)
        queue.startWriter();
}

void RtDebugLogQueue::removeClient()
{
    auto& queue = instance();
    std::thread finishing;
    {
        std::lock_guard<std::mutex> lock (queue.clientMutex);
        if (queue.clientCount == 0 || --queue.clientCount > 0)
            return;
        queue.stopRequested = true;
        finishing = std::move (queue.writerThread);
    }
    // The writer waits on clientMutex, so it is joined outside the lock.
    queue.stopSignal.notify_all();
    if (finishing.joinable())
        finishing.join();
    queue.drain();
}

bool RtDebugLogQueue::writerRunning() const
{
    std::lock_guard<std::mutex> lock (clientMutex);
    return writerThread.joinable();
}

void RtDebugLogQueue::startWriter()
{
    // clientMutex held; a previous writer was joined by removeClient
    stopRequested = false;
    writerThread = std::thread ([this] { writerLoop(); });
}

void RtDebugLogQueue::writerLoop()
{
    int pass = 0;
    for (;;)
    {
        drain();
        if (++pass >= 20)
        {
            refreshPlaybackTraceEnabledFlag();
            pass = 0;
        }
        std::unique_lock<std::mutex> lock (clientMutex);
        if (stopSignal.wait_for (lock, std::chrono::milliseconds (50), [this] { return stopRequested; }))
            return;
    }
}

namespace debuglog
{
void resetProcessStateForTesting()
{
    std::lock_guard<std::mutex> lock (fileMutex);
    logFileKnown = false;
    logFile = juce::File();
    startupClockStarted = false;
    appendCount.store (0, std::memory_order_relaxed);
}

std::uint32_t appendCountForTesting() noexcept { return appendCount.load (std::memory_order_relaxed); }
} // namespace debuglog
