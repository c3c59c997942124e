#pragma once

// A bounded queue with many writers and one reader, lock-free on both sides:
// plug-in parameters report changes on whatever thread changed them (the
// message thread, the audio thread, a plug-in's own threads), possibly at
// the same time, and one reader drains them in order of their claim.
//
// Each cell carries a sequence number that says whose turn it is: a writer
// claims a position by advancing the write counter, fills the cell and then
// publishes it; the reader takes a cell only once it is published. A full
// queue refuses the write (the caller drops the item). Never allocates.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace zibro::recording
{
template <typename T, std::size_t Capacity>
class MultiWriterQueue
{
    static_assert (Capacity >= 2 && (Capacity & (Capacity - 1)) == 0, "capacity must be a power of two");
    static_assert (std::is_trivially_copyable_v<T>);

public:
    MultiWriterQueue() noexcept
    {
        for (std::size_t i = 0; i < Capacity; ++i)
            cells[i].sequence.store (i, std::memory_order_relaxed);
    }

    MultiWriterQueue (const MultiWriterQueue&) = delete;
    MultiWriterQueue& operator= (const MultiWriterQueue&) = delete;

    // Any thread. False when the queue is full.
    bool push (const T& item) noexcept
    {
        auto pos = writePos.load (std::memory_order_relaxed);
        for (;;)
        {
            auto& cell = cells[pos & mask];
            const auto seq = cell.sequence.load (std::memory_order_acquire);
            const auto diff = (std::intptr_t) seq - (std::intptr_t) pos;
            if (diff == 0)
            {
                if (writePos.compare_exchange_weak (pos, pos + 1, std::memory_order_relaxed))
                {
                    cell.value = item;
                    cell.sequence.store (pos + 1, std::memory_order_release);
                    return true;
                }
            }
            else if (diff < 0)
                return false; // the reader has not freed this cell yet: full
            else
                pos = writePos.load (std::memory_order_relaxed);
        }
    }

    // The one reader. False when no published item is waiting.
    bool pop (T& out) noexcept
    {
        auto& cell = cells[readPos & mask];
        const auto seq = cell.sequence.load (std::memory_order_acquire);
        if ((std::intptr_t) seq - (std::intptr_t) (readPos + 1) < 0)
            return false;
        out = cell.value;
        cell.sequence.store (readPos + Capacity, std::memory_order_release);
        ++readPos;
        return true;
    }

    static constexpr std::size_t capacity() noexcept { return Capacity; }

private:
    static constexpr std::size_t mask = Capacity - 1;
    struct Cell
    {
        std::atomic<std::size_t> sequence { 0 };
        T value {};
    };
    std::array<Cell, Capacity> cells;
    alignas (64) std::atomic<std::size_t> writePos { 0 };
    alignas (64) std::size_t readPos = 0; // the reader's alone
};

// A plug-in parameter change waiting to become an automation point.
struct PendingAutoPoint
{
    int trackId = -1;
    int slot = -1;       // -1 the track's hosted instrument, 0..15 an effect of its chain
    int paramIndex = 0;  // in the plug-in's parameter list
    float value = 0.0f;  // normalised 0..1, as the plug-in reported it
    float beat = 0.0f;   // the preview playhead when the change arrived
};

using PendingPointQueue = MultiWriterQueue<PendingAutoPoint, 1024>;
} // namespace zibro::recording
