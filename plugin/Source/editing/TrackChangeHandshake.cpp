#include "editing/TrackChangeHandshake.h"

#include <sched.h>
#include <thread>

namespace Sonvale::editing
{

bool TrackChangeHandshake::begin (std::chrono::milliseconds bound)
{
    const auto request = requests.fetch_add (1, std::memory_order_acq_rel) + 1;
    changing.store (true, std::memory_order_release);

    const auto deadline = std::chrono::steady_clock::now() + bound;
    int yields = 0;
    while (acks.load (std::memory_order_acquire) < request)
    {
        // Re-checked each round: the device may stop while we wait.
        if (! isAudioRunning())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
        {
            changing.store (false, std::memory_order_release);
            return false;
        }
        if (++yields < yieldsBeforeSleep)
            sched_yield();
        else
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
            yields = 0;
        }
    }
    return true;
}

} // namespace Sonvale::editing
