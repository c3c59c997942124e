// Publisher and reader threads racing over the snapshot holder. Meant to be
// run under ThreadSanitizer and AddressSanitizer: a reader must never see a
// released snapshot.
#include "graph/engine/SnapshotHolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
// check is the complement of value while the object lives. The destructor sets both to 0, and
// since ~0 is -1 a released snapshot no longer matches itself.
struct Snapshot
{
    explicit Snapshot (int v) : value (v), check (~v) {}
    ~Snapshot() { value = check = 0; }
    int value;
    int check;
};
} // namespace

TEST (SnapshotHolderStress, ReaderNeverSeesReleasedSnapshot)
{
    Sonvale::grid::GraphSnapshotHolderT<Snapshot> holder;
    holder.publish (std::make_shared<const Snapshot> (0));
    std::atomic<bool> done { false };
    std::atomic<int> reads { 0 }, bad { 0 };

    std::thread reader ([&] {
        int last = -1;
        while (! done.load())
        {
            Sonvale::grid::GraphSnapshotHolderT<Snapshot>::Reader r (holder);
            if (r)
            {
                const int v = r->value;
                // Values are published in rising order, so a smaller one than last time means an
                // older snapshot came back.
                if (r->check != ~v || v < last)
                    bad.fetch_add (1);
                last = v;
            }
            reads.fetch_add (1, std::memory_order_relaxed);
        }
    });

    for (int i = 1; i <= 20000; ++i)
        holder.publish (std::make_shared<const Snapshot> (i));
    // The publisher may finish before the reader has got going, so wait for 1000 passes.
    while (reads.load() < 1000)
        std::this_thread::yield();
    done.store (true);
    reader.join();
    // With the reader joined nothing is pinned, so this must empty the retired list.
    holder.collectGarbage();

    EXPECT_EQ (bad.load(), 0);
    EXPECT_TRUE (holder.retired.empty());
    EXPECT_EQ (holder.current->value, 20000);
}
