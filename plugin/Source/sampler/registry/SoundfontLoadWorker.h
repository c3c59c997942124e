#pragma once

// One worker thread that loads named sound fonts in the order they were asked
// for, so a window can show a bank's presets without waiting for its load.
// The owner joins it: a load never outlives the registry it loads into.
//
// Threads: enqueue and setLoad from any thread; the load function and each
// job's `finished` run on the worker thread ("Zibro Soundfont Browser Load").
// Lifecycle: the thread starts with the first job. The destructor drops the
// jobs not yet started (their `finished` never runs) and waits for the one
// that runs.

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class SoundfontLoadWorker
{
public:
    // Loads one bank by its registry name; true when it is loaded.
    using Load = std::function<bool (const juce::String& name)>;

    explicit SoundfontLoadWorker (Load load);
    ~SoundfontLoadWorker();
    SoundfontLoadWorker (const SoundfontLoadWorker&) = delete;
    SoundfontLoadWorker& operator= (const SoundfontLoadWorker&) = delete;

    // Queues a load; `finished` gets its result on the worker thread.
    void enqueue (const juce::String& name, std::function<void (bool loaded)> finished);
    // Replaces the load function for the jobs that start from now on (tests
    // hold a load on it).
    void setLoad (Load load);
    // Blocks until every job queued so far has finished (tests).
    void waitUntilIdle();

private:
    struct Job
    {
        juce::String name;
        std::function<void (bool)> finished;
    };
    void run();

    std::mutex mutex;
    std::condition_variable wake, idle;
    std::deque<Job> jobs;
    Load load;
    bool busy = false, stopping = false;
    std::thread thread;
};
