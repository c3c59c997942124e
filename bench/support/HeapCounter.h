#pragma once

// Counts the program's heap through replaced global operator new/delete
// (HeapCounter.cpp, linked into a benchmark that wants the figures): calls,
// live bytes and the peak since the last reset. Any thread; malloc called
// directly is not seen.

#include <cstdint>

namespace zibrobench
{
std::int64_t heapAllocations() noexcept;
std::int64_t heapLiveBytes() noexcept;
std::int64_t heapPeakBytes() noexcept;
// The peak starts again from what is live now.
void resetHeapPeak() noexcept;
} // namespace zibrobench
