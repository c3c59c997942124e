// The geometry cache under real threads (scripts/tsan.sh runs this suite under
// ThreadSanitizer): readers on several threads while the model moves on, each
// getting a whole map of some generation, never an empty or torn one.

#include "harmony/ResolvedNoteGeometry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
using namespace Sonvale::harmony;

TEST (ResolvedGeometryConcurrency, ReadersGetWholeMapsWhileTheModelChanges)
{
    std::mutex noteLock;
    std::vector<Sonvale::Note> model;
    std::atomic<uint64_t> generation { 1 };
    const auto setModel = [&] (int count)
    {
        std::lock_guard<std::mutex> l (noteLock);
        model.clear();
        for (int i = 0; i < count; ++i)
        {
            Sonvale::Note n;
            n.id = i + 1;
            n.midiNote = 40 + i % 40;
            model.push_back (n);
        }
        generation.fetch_add (1);
    };
    setModel (1);
    const auto copy = [&]
    {
        std::lock_guard<std::mutex> l (noteLock);
        return ResolvedGeometryCache::ModelCopy { model, {} };
    };

    ResolvedGeometryCache cache;
    std::atomic<bool> done { false };
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r)
        readers.emplace_back ([&] {
            while (! done.load())
            {
                const auto map = cache.get (generation, copy);
                ASSERT_NE (map, nullptr);
                // Every model has notes 1..count: a whole map has all of them.
                const int count = (int) map->size();
                ASSERT_GE (count, 1);
                for (int id = 1; id <= count; ++id)
                    ASSERT_EQ (map->count (id), 1u);
            }
        });
    for (int step = 0; step < 300; ++step)
        setModel (1 + step % 50);
    done = true;
    for (auto& t : readers)
        t.join();

    const auto last = cache.get (generation, copy);
    EXPECT_EQ (last->size(), (size_t) (1 + 299 % 50));
}
} // namespace
