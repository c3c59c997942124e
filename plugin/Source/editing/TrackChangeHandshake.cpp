#include "editing/TrackChangeHandshake.h"

#include <sched.h>
#include <thread>

namespace Sonvale::editing
{

bool TrackChangeHandshake::begin (std::chrono::milliseconds bound)
{
    requests.fetch_add (1, std::memory_order_relaxed);
    changers.fetch_add (1, std::memory_order_seq_cst);

    // Only a block that was already in progress can still be reading the
    // arrays; one starting now sees the flag. No block at all: no wait.
    const auto deadline = std::chrono::steady_clock::now() + bound;
    int yields = 0;
    while (inBlock.load (std::memory_order_seq_cst) > 0)
    {
        if (std::chrono::steady_clock::now() >= deadline)
        {
            changers.fetch_sub (1, std::memory_order_seq_cst);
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
