#pragma once

// Publishes immutable snapshots (compiled graphs) from the message thread to a
// reader on another thread (the audio thread) without locks and without the
// reader ever releasing memory.
//
// The publisher keeps every snapshot alive through shared pointers (current and
// retired). A reader pins the published pointer hazard-pointer style (pin, then
// confirm it is still published); a retired snapshot that is pinned is kept
// until a later publish or collectGarbage finds it unpinned. All releases
// happen on the publishing thread. One reader thread at a time may pin.
//
// Threads: publish and collectGarbage on the message thread; pin, unpin and
// Reader on the reader thread (noexcept, no allocation).

#include <atomic>
#include <memory>
#include <vector>

namespace Sonvale::grid
{
template <typename T>
class GraphSnapshotHolderT
{
public:
    std::atomic<const T*> published { nullptr };
    std::atomic<const T*> pinned { nullptr };
    std::shared_ptr<const T> current;
    std::vector<std::shared_ptr<const T>> retired;

    GraphSnapshotHolderT() = default;
    GraphSnapshotHolderT (const GraphSnapshotHolderT&) = delete;
    GraphSnapshotHolderT& operator= (const GraphSnapshotHolderT&) = delete;

    ~GraphSnapshotHolderT()
    {
        retired.clear();
        current.reset();
    }

    // Message thread.
    void publish (std::shared_ptr<const T> snapshot)
    {
        auto previous = std::move (current);
        current = std::move (snapshot);
        published.exchange (current.get(), std::memory_order_seq_cst);
        if (previous != nullptr && previous != current)
            retired.push_back (std::move (previous));
        collectGarbage();
    }

    // Message thread: drops every retired snapshot that no reader has pinned.
    void collectGarbage()
    {
        const T* inUse = pinned.load (std::memory_order_seq_cst);
        for (size_t i = 0; i < retired.size();)
        {
            if (retired[i].get() != inUse)
            {
                retired[i] = std::move (retired.back());
                retired.pop_back();
            }
            else
            {
                ++i;
            }
        }
    }

    // Reader thread: the published snapshot, guaranteed alive until unpin().
    const T* pin() noexcept
    {
        const T* p = published.load (std::memory_order_seq_cst);
        for (;;)
        {
            pinned.store (p, std::memory_order_seq_cst);
            const T* again = published.load (std::memory_order_seq_cst);
            if (again == p)
                return p;
            p = again;
        }
    }

    void unpin() noexcept { pinned.store (nullptr, std::memory_order_seq_cst); }

    // Reader thread: pins for the lifetime of the object.
    class Reader
    {
    public:
        explicit Reader (GraphSnapshotHolderT& h) noexcept : holder (h), snapshot (h.pin()) {}
        ~Reader() { holder.unpin(); }
        Reader (const Reader&) = delete;
        Reader& operator= (const Reader&) = delete;
        const T* get() const noexcept { return snapshot; }
        const T* operator->() const noexcept { return snapshot; }
        explicit operator bool() const noexcept { return snapshot != nullptr; }

    private:
        GraphSnapshotHolderT& holder;
        const T* snapshot;
    };
};
} // namespace Sonvale::grid
