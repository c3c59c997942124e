#include "log/DebugLog.h"

#include "userdata/ZibroPaths.h"

#include <chrono>
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace
{
constexpr juce::int64 rotateAboveBytes = 8388608; // 8 MiB
constexpr const char* playbackTraceMarkerName = "zibro_playback_trace_enabled";

std::atomic<std::uint32_t> appendCount { 0 };
std::atomic<bool> playbackTraceFileExists { false };

// Serialises file writes and guards the cached file. juce::File's append
// seeks to the end and writes; two unsynchronised writers could land on the
// same offset and overwrite each other's lines.
std::mutex fileMutex;
bool logFileKnown = false;
juce::File logFile;

std::mutex clockMutex;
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

// The log's place comes from the environment (HOME, XDG_STATE_HOME): it is
// looked up on a caller's thread, once, never on the writer thread, where a
// getenv could meet another thread's setenv.
std::atomic<bool> logFileResolved { false };

void resolveLogFileHere()
{
    if (logFileResolved.load (std::memory_order_acquire))
        return;
    std::lock_guard<std::mutex> lock (fileMutex);
    (void) debugLogFileLocked();
    logFileResolved.store (true, std::memory_order_release);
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

// A run of one message queued together: its first lines, then a count.
constexpr std::size_t linesShownOfARun = 16;

// One queued line: its time as written, its place in the process's count of
// lines (the rotation test runs on it) and its text. The time is formatted by
// the caller: formatting reads TZ (mktime sets the zone again on every call),
// and a getenv on the writer thread could meet another thread's setenv.
struct PendingLine
{
    juce::String time;
    std::uint32_t index = 0;
    juce::String message;
};

juce::String timeNow() { return juce::Time::getCurrentTime().toISO8601 (true); }

// Writes what is gathered, testing the file's size first where a line's
// place asks for it; fileMutex held.
class BatchText
{
public:
    void add (const PendingLine& line)
    {
        if (line.index % 256 == 0)
        {
            write();
            rotateIfLargeLocked (debugLogFileLocked());
        }
        text << line.time << " " << line.message << "\n";
    }

    void write()
    {
        if (text.isNotEmpty())
            (void) debugLogFileLocked().appendText (text, false, false, "\r\n");
        text = {};
    }

private:
    juce::String text;
};

// The process's line queue and its writer thread. A line is only queued
// here; the thread writes a batch at a time outside the queue's lock, so a
// caller waits at most for another caller's push.
class LineWriter
{
public:
    static LineWriter& instance()
    {
        static LineWriter writer;
        return writer;
    }

    // False once the writer is gone (static destruction): the caller writes.
    static bool open() noexcept { return ! gone.load (std::memory_order_acquire); }

    void push (PendingLine line)
    {
        std::unique_lock<std::mutex> lock (queueMutex);
        if (pending.size() >= debuglog::lineQueueCapacity)
        {
            if (droppedSinceWrite++ == 0)
                firstDropTime = timeNow();
            droppedTotal.fetch_add (1, std::memory_order_relaxed);
            return;
        }
        pending.push_back (std::move (line));
        ++queued;
        startLocked();
        if (! threadRunning)
        {
            lock.unlock();
            writeQueued();
            return;
        }
        if (pending.size() == 1)
            wake.notify_one();
    }

    void flush()
    {
        std::unique_lock<std::mutex> lock (queueMutex);
        if (! threadRunning || std::this_thread::get_id() == thread.get_id())
        {
            lock.unlock();
            writeQueued();
            return;
        }
        const auto target = queued;
        wake.notify_one();
        (void) done.wait_for (lock, std::chrono::seconds (5), [&] { return written >= target; });
    }

    void pause (bool shouldPause)
    {
        {
            std::lock_guard<std::mutex> lock (queueMutex);
            paused = shouldPause;
        }
        wake.notify_one();
    }

    ~LineWriter()
    {
        {
            std::lock_guard<std::mutex> lock (queueMutex);
            stopping = true;
            paused = false;
        }
        wake.notify_one();
        if (thread.joinable())
            thread.join();
        writeQueued();
        gone.store (true, std::memory_order_release);
    }

private:
    LineWriter() = default;

    void startLocked()
    {
        if (threadStarted)
            return;
        threadStarted = true;
        try
        {
            thread = std::thread ([this] { run(); });
            threadRunning = true;
        }
        catch (const std::system_error&)
        {
            threadRunning = false; // callers write themselves
        }
    }

    void run()
    {
        std::unique_lock<std::mutex> lock (queueMutex);
        for (;;)
        {
            wake.wait (lock, [this] { return stopping || (! paused && ! pending.empty()); });
            if (stopping)
                return;
            lock.unlock();
            writeQueued();
            lock.lock();
        }
    }

    // Takes what is queued and writes it; any thread, one at a time.
    void writeQueued()
    {
        std::lock_guard<std::mutex> writing (writeMutex);
        std::vector<PendingLine> batch;
        std::uint64_t droppedNow = 0;
        juce::String dropTime;
        {
            std::lock_guard<std::mutex> lock (queueMutex);
            batch.swap (pending);
            droppedNow = std::exchange (droppedSinceWrite, 0);
            dropTime = std::exchange (firstDropTime, {});
        }
        if (! batch.empty() || droppedNow != 0)
        {
            std::lock_guard<std::mutex> file (fileMutex);
            BatchText text;
            // A long run of one message is its first lines and a count.
            std::size_t k = 0;
            while (k < batch.size())
            {
                std::size_t run = k + 1;
                while (run < batch.size() && batch[run].message == batch[k].message)
                    ++run;
                const auto shown = std::min (run - k, linesShownOfARun);
                for (std::size_t i = k; i < k + shown; ++i)
                    text.add (batch[i]);
                if (const auto repeats = run - k - shown; repeats > 0)
                {
                    PendingLine summary { batch[run - 1].time, batch[run - 1].index,
                                          "[DebugLog] the line above repeated " + juce::String (static_cast<juce::int64> (repeats))
                                              + " more time(s)" };
                    summary.index |= 1u; // a summary never asks for the size test the line it stands for made
                    text.add (summary);
                }
                k = run;
            }
            if (droppedNow != 0)
                text.add ({ dropTime, 1u,
                            "[DebugLog] dropped " + juce::String (static_cast<juce::int64> (droppedNow))
                                + " line(s) (debug log queue full)" });
            text.write();
        }
        {
            std::lock_guard<std::mutex> lock (queueMutex);
            written += batch.size();
        }
        done.notify_all();
    }

    static inline std::atomic<bool> gone { false };

    std::mutex queueMutex;
    std::condition_variable wake, done;
    std::vector<PendingLine> pending;
    std::uint64_t queued = 0, written = 0, droppedSinceWrite = 0;
    juce::String firstDropTime; // when the first line since the last write was dropped
    bool paused = false, stopping = false, threadStarted = false, threadRunning = false;
    std::thread thread;
    std::mutex writeMutex;

public:
    static inline std::atomic<std::uint64_t> droppedTotal { 0 };
};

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
    PendingLine line { timeNow(), appendCount.fetch_add (1, std::memory_order_relaxed), message };
    resolveLogFileHere();
    if (LineWriter::open())
    {
        LineWriter::instance().push (std::move (line));
        return;
    }
    // After the writer is gone (static destruction at exit) the caller writes.
    std::lock_guard<std::mutex> lock (fileMutex);
    BatchText text;
    text.add (line);
    text.write();
}

void flushDebugLog()
{
    if (LineWriter::open())
        LineWriter::instance().flush();
}

void appendStartupLog (const juce::String& message)
{
    double elapsedMs = 0.0;
    {
        std::lock_guard<std::mutex> lock (clockMutex);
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
    flushDebugLog();
    {
        std::lock_guard<std::mutex> lock (fileMutex);
        logFileKnown = false;
        logFile = juce::File();
        logFileResolved.store (false, std::memory_order_release);
    }
    {
        std::lock_guard<std::mutex> lock (clockMutex);
        startupClockStarted = false;
    }
    appendCount.store (0, std::memory_order_relaxed);
}

std::uint32_t appendCountForTesting() noexcept { return appendCount.load (std::memory_order_relaxed); }

std::uint64_t droppedLinesForTesting() noexcept { return LineWriter::droppedTotal.load (std::memory_order_relaxed); }

void pauseWriterForTesting (bool paused)
{
    if (LineWriter::open())
        LineWriter::instance().pause (paused);
}

juce::String writtenTextForTesting()
{
    flushDebugLog();
    return ZibroPaths::getDebugLogFile().loadFileAsString();
}
} // namespace debuglog
