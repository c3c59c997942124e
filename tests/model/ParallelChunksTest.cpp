#include "model/ParallelChunks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

// Every chunk runs once and has finished when the call returns, also when
// calls nest inside chunks (more than the pool has workers) and come from
// several threads at once; a chunk's exception reaches the caller after the
// other chunks finished.
TEST (ParallelChunksConcurrency, EveryChunkOnceNestedAndFromSeveralThreads)
{
    constexpr size_t outer = 12, inner = 9;
    const auto nested = [] {
        std::vector<std::atomic<int>> runs (outer * inner);
        Sonvale::runChunks (outer, [&] (size_t o) {
            Sonvale::runChunks (inner, [&] (size_t i) { runs[o * inner + i].fetch_add (1); });
        });
        size_t wrong = 0;
        for (const auto& r : runs)
            wrong += r.load() != 1 ? 1 : 0;
        return wrong;
    };
    EXPECT_EQ (nested(), 0u);

    std::vector<size_t> wrongOf (4, 1);
    {
        std::vector<std::thread> callers;
        for (size_t t = 0; t < wrongOf.size(); ++t)
            callers.emplace_back ([&, t] {
                size_t wrong = 0;
                for (int round = 0; round < 20; ++round)
                    wrong += nested();
                wrongOf[t] = wrong;
            });
        for (auto& caller : callers)
            caller.join();
    }
    for (const auto wrong : wrongOf)
        EXPECT_EQ (wrong, 0u);

    for (const size_t failing : { size_t { 0 }, size_t { 5 } })
    {
        std::vector<std::atomic<int>> finished (8);
        EXPECT_THROW (Sonvale::runChunks (finished.size(),
                                          [&] (size_t c) {
                                              if (c == failing)
                                                  throw std::runtime_error ("chunk failed");
                                              finished[c].store (1);
                                          }),
                      std::runtime_error);
        for (size_t c = 0; c < finished.size(); ++c)
            EXPECT_EQ (finished[c].load(), c == failing ? 0 : 1) << c;
    }
}
