#pragma once

// What the linked-project benchmarks share: the three shapes a project's
// links take, a stopwatch and the samples of one row.

#include <algorithm>
#include <chrono>
#include <vector>

namespace linkedbench
{
// chain: note i linked to i-1; tree: each note to a random earlier one;
// chords: groups of chordSize notes linked within the group.
enum class Shape { chain, tree, chords };
inline const char* shapeName (Shape s) { return s == Shape::chain ? "chain" : s == Shape::tree ? "tree" : "chords"; }

constexpr int chordSize = 4;

using Clock = std::chrono::steady_clock;

template <typename Fn>
double timeMs (Fn&& fn)
{
    const auto t0 = Clock::now();
    fn();
    return std::chrono::duration<double, std::milli> (Clock::now() - t0).count();
}

struct Samples
{
    std::vector<double> values;
    double median() const
    {
        if (values.empty())
            return 0.0;
        auto s = values;
        std::sort (s.begin(), s.end());
        return s[s.size() / 2];
    }
    double max() const { return values.empty() ? 0.0 : *std::max_element (values.begin(), values.end()); }
};
} // namespace linkedbench
