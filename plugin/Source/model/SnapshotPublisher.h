#pragma once

// SnapshotPublisher: hands an immutable value from one writer to any number of
// lock-free readers (the audio thread, an offline export thread).
//
// The writer builds a new heap copy and swaps it in through an atomic pointer;
// the copy it replaces is retired, never changed, and only deleted once no
// reader can still hold it. Readers announce themselves on a counter before
// they load the pointer and leave after their last access, so a zero count
// seen after a swap proves every reader of the old copy has finished. Readers
// never allocate, free or block; all freeing happens on the writer's thread.
//
// Threads: publish() and reclaim() are writer-side and must be serialised by
// the owner (the maps call them under their own mutex). read() may be called
// from any thread at any time while the publisher lives.
// Lifecycle: starts with a default-constructed value; the destructor frees
// everything, so no reader may outlive it.

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace Sonvale
{
template <typename Value>
class SnapshotPublisher
{
public:
    // A reader's hold on one published value. Hold it only for one lookup:
    // while any handle is alive, retired values cannot be freed.
    class ReadHandle
    {
    public:
        ReadHandle (ReadHandle&& other) noexcept
            : value (std::exchange (other.value, nullptr)),
              readers (std::exchange (other.readers, nullptr))
        {
        }

        ReadHandle (const ReadHandle&) = delete;
        ReadHandle& operator= (const ReadHandle&) = delete;
        ReadHandle& operator= (ReadHandle&&) = delete;

        ~ReadHandle() noexcept
        {
            if (readers != nullptr)
                readers->fetch_sub (1, std::memory_order_seq_cst);
        }

        const Value& get() const noexcept { return *value; }
        const Value& operator*() const noexcept { return *value; }
        const Value* operator->() const noexcept { return value; }

    private:
        friend class SnapshotPublisher;

        ReadHandle (const Value* v, std::atomic<std::uint32_t>* r) noexcept : value (v), readers (r) {}

        const Value* value;
        std::atomic<std::uint32_t>* readers;
    };

    SnapshotPublisher() : current (new Value()) {}

    ~SnapshotPublisher()
    {
        delete current.load (std::memory_order_acquire);
    }

    SnapshotPublisher (const SnapshotPublisher&) = delete;
    SnapshotPublisher& operator= (const SnapshotPublisher&) = delete;

    // Any thread. Lock-free, allocation-free.
    ReadHandle read() const noexcept
    {
        // The order matters: announce first, then load; see reclaim().
        activeReaders.fetch_add (1, std::memory_order_seq_cst);
        return ReadHandle (current.load (std::memory_order_seq_cst), &activeReaders);
    }

    // Writer thread (serialised by the owner). Allocates.
    void publish (Value value)
    {
        auto fresh = std::make_unique<Value> (std::move (value));
        retired.reserve (retired.size() + 1); // so the push below cannot throw after the swap
        std::unique_ptr<const Value> old (current.exchange (fresh.release(), std::memory_order_seq_cst));
        retired.push_back (std::move (old));
        reclaim();
    }

    // Writer thread (serialised by the owner). Frees retired values once no
    // reader is active. A reader that announced itself after the swap loads the
    // new pointer, so a count of zero here means no one holds a retired value.
    void reclaim() noexcept
    {
        if (retired.empty())
            return;
        if (activeReaders.load (std::memory_order_seq_cst) == 0)
            retired.clear();
    }

    // Writer thread. Number of replaced values still waiting to be freed.
    std::size_t retiredCount() const noexcept { return retired.size(); }

private:
    std::atomic<const Value*> current;
    mutable std::atomic<std::uint32_t> activeReaders { 0 };
    std::vector<std::unique_ptr<const Value>> retired;
};
} // namespace Sonvale
