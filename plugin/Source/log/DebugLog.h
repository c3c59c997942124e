#pragma once

// The application's one debug log, "zibro_debug.log" in the state folder's
// logs directory, shared by every processor instance of the process.
//
// Threads:
//  - appendDebugLog / appendStartupLog: any thread except the audio thread.
//    They stamp the time and queue the line (bounded: a line past the bound
//    is dropped and counted), never touching the file, so an edit, a block
//    or a paint that logs opens nothing. A writer thread of the process,
//    started by the first line, writes the queued lines in batches and
//    puts a long run of one message as its first lines and a count.
//  - flushDebugLog: any thread but the audio thread; waits until the lines
//    queued before it are in the file (readers of the log call it first).
//  - appendDebugLogRT / isPlaybackTraceEnabledRT: the audio thread (and any
//    other real-time producer). They never block, never make a system call
//    and never allocate once the queue exists; the processor creates it in its
//    constructor through RtDebugLogQueue::addClient.
//  - One writer thread per process drains the real-time queue every 50 ms
//    while at least one client is registered.

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

void appendDebugLog (const juce::String& message);
void appendStartupLog (const juce::String& message);
void flushDebugLog();
void appendDebugLogRT (const char* message) noexcept;
bool isPlaybackTraceEnabledRT() noexcept;
void refreshPlaybackTraceEnabledFlag() noexcept;

// Bounded multi-producer, single-consumer queue of fixed-size text lines.
// Each slot carries a sequence number: equal to the position when free,
// position + 1 when filled; the consumer hands it back one lap later.
class RtDebugLogQueue
{
public:
    static constexpr std::size_t capacity = 256;
    static constexpr std::size_t textBytes = 240; // NUL-terminated, at most 239 bytes of text

    // The process-wide queue, created on first use.
    static RtDebugLogQueue& instance();

    // Processor constructor / destructor. The first client starts the writer
    // thread; the last one stops it and drains what is left.
    static void addClient();
    static void removeClient();

    // Real-time side: false when the queue was full (the line is counted as dropped).
    bool push (const char* message) noexcept;

    // Consumer side (writer thread, final drains): hands every queued line to
    // appendDebugLog, then reports and resets the drop count.
    void drain();

    std::uint64_t droppedSinceLastDrain() const noexcept { return dropped.load (std::memory_order_relaxed); }
    bool writerRunning() const;

    ~RtDebugLogQueue();

private:
    RtDebugLogQueue();
    void startWriter();
    void stopWriter();
    void writerLoop();

    struct Slot
    {
        std::atomic<std::uint64_t> sequence { 0 };
        char text[textBytes] {};
    };

    alignas (64) std::atomic<std::uint64_t> enqueuePos { 0 };
    alignas (64) std::atomic<std::uint64_t> dequeuePos { 0 };
    alignas (64) std::atomic<std::uint64_t> dropped { 0 };
    std::array<Slot, capacity> slots;

    std::mutex drainMutex; // one consumer at a time (writer vs. final drain)

    mutable std::mutex clientMutex;
    int clientCount = 0;
    bool stopRequested = false;
    std::condition_variable stopSignal;
    std::thread writerThread;
};

namespace debuglog
{
// The queue of lines the writer thread has yet to write.
inline constexpr std::size_t lineQueueCapacity = 8192;

// Test seams: write what is queued, then forget the cached log file and
// restart the per-process append counter and start-up clock, as if the
// process had just started.
void resetProcessStateForTesting();
std::uint32_t appendCountForTesting() noexcept;
// Lines dropped because the line queue was full, since the process started.
std::uint64_t droppedLinesForTesting() noexcept;
// Holds the writer thread back (true) so a test can fill the queue.
void pauseWriterForTesting (bool paused);
// The log file's text once every line queued so far is written.
juce::String writtenTextForTesting();
} // namespace debuglog
