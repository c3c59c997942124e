#pragma once

// Splits a bulk build over a few threads: work (chunk) for chunk 0 .. n-1,
// chunk 0 on the calling thread, the others each on a thread of its own, all
// joined before it returns. Each chunk writes only what it owns, so the
// result is the one a single thread gives, whatever the scheduling. An
// exception from a chunk is rethrown here, after every chunk has finished. Without a thread to be had, the chunks left run
// on the calling thread.
//
// Message thread or a worker, never the audio thread (it starts threads).

#include <algorithm>
#include <cstddef>
#include <exception>
#include <future>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace Sonvale
{
// How many chunks a bulk job of `items` is worth: one below `minimumPerChunk`
// items a chunk, never more than `most` (four unless given) or than the
// machine's threads.
inline size_t chunksFor (size_t items, size_t minimumPerChunk, size_t most = 4) noexcept
{
    const size_t threads = std::max<size_t> (1, std::min<size_t> (most, std::thread::hardware_concurrency()));
    return std::clamp<size_t> (items / std::max<size_t> (1, minimumPerChunk), 1, threads);
}

// The range [begin, end) of chunk `chunk` of `chunks` over `items`.
inline std::pair<size_t, size_t> chunkRange (size_t items, size_t chunks, size_t chunk) noexcept
{
    return { items * chunk / chunks, items * (chunk + 1) / chunks };
}

template <typename Work>
void runChunks (size_t chunks, Work&& work)
{
    std::vector<std::future<void>> others;
    size_t started = 1; // chunks from here on run on this thread
    try
    {
        others.reserve (chunks);
        for (; started < chunks; ++started)
            others.push_back (std::async (std::launch::async, [&work, c = started] { work (c); }));
    }
    catch (const std::system_error&) // no thread to be had
    {
    }
    std::exception_ptr failure;
    const auto runHere = [&] (size_t c) {
        try
        {
            work (c);
        }
        catch (...)
        {
            if (failure == nullptr)
                failure = std::current_exception();
        }
    };
    if (chunks > 0)
        runHere (0);
    for (size_t c = started; c < chunks; ++c)
        runHere (c);
    for (auto& other : others)
    {
        try
        {
            other.get();
        }
        catch (...)
        {
            if (failure == nullptr)
                failure = std::current_exception();
        }
    }
    if (failure != nullptr)
        std::rethrow_exception (failure);
}
} // namespace Sonvale
