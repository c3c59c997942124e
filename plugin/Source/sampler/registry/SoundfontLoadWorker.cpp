/*
 * Runs load jobs one at a time on a single thread, with one mutex guarding the queue, the flags
 * and the load function. enqueue adds a job and wakes run(), which takes the front job and
 * releases the mutex while it works.
 */
#include "sampler/registry/SoundfontLoadWorker.h"

SoundfontLoadWorker::SoundfontLoadWorker (Load loadFunction) : load (std::move (loadFunction)) {}

SoundfontLoadWorker::~SoundfontLoadWorker()
{
    {
        const std::lock_guard<std::mutex> held (mutex);
        stopping = true;
        jobs.clear();
    }
    wake.notify_all();
    if (thread.joinable())
        thread.join();
}

void SoundfontLoadWorker::enqueue (const juce::String& name, std::function<void (bool)> finished)
{
    {
        const std::lock_guard<std::mutex> held (mutex);
        if (stopping)
            return;
        jobs.push_back ({ name, std::move (finished) });
        // Starting the thread under the mutex keeps two first callers from both creating one.
        if (! thread.joinable())
            thread = std::thread ([this] { run(); });
    }
    wake.notify_one();
}

void SoundfontLoadWorker::setLoad (Load loadFunction)
{
    const std::lock_guard<std::mutex> held (mutex);
    load = std::move (loadFunction);
}

void SoundfontLoadWorker::waitUntilIdle()
{
    std::unique_lock<std::mutex> held (mutex);
    idle.wait (held, [this] { return stopping || (jobs.empty() && ! busy); });
}

void SoundfontLoadWorker::run()
{
    juce::Thread::setCurrentThreadName ("Zibro Soundfont Browser Load");
    std::unique_lock<std::mutex> held (mutex);
    for (;;)
    {
        wake.wait (held, [this] { return stopping || ! jobs.empty(); });
        if (stopping)
            break;
        auto job = std::move (jobs.front());
        jobs.pop_front();
        // The copy lets setLoad replace the function during a load.
        auto loadNow = load;
        // Set before unlocking, or waitUntilIdle would take the emptied queue for idle while this
        // job still runs.
        busy = true;
        held.unlock();
        const bool loaded = loadNow != nullptr && loadNow (job.name);
        if (job.finished != nullptr)
            job.finished (loaded);
        held.lock();
        busy = false;
        idle.notify_all();
    }
    busy = false;
    idle.notify_all();
}
