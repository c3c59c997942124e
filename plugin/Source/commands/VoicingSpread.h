#pragma once

// The order search of the voicing spread: which order of the pitch classes
// above the bass, each placed upward as close as possible to `spread`
// semitones over the previous voice, costs least (the sum of the squared
// misses). Among equally cheap orders the first in lexicographic order wins,
// as an exhaustive walk over every order keeping only strict improvements
// would find. Pure; any thread.

#include <vector>

namespace zibro::commands::voicing
{
// The pitch of class c (0..11) above prev: the candidate c + 12k (k 0..10)
// above prev and not above top nearest to prev + spread (the lower on a tie);
// with none, the class's next octave above prev, at most top.
int placeClass (int pitchClass, int prev, int top, int spread) noexcept;

struct Voicing
{
    std::vector<int> order;  // the classes in voicing order
    std::vector<int> chosen; // bass first, then one pitch per class of order
    double cost = 0.0;
};

// classes: the pitch classes other than the bass's, ascending and distinct;
// bass and top 0..127. Branch and bound over the orders in lexicographic
// order: a partial order is dropped once its cost plus the least cost of
// placing the rest reaches the best whole order found, so only a strict
// improvement replaces it. The least rest costs are memoised on (previous
// pitch, classes left), which keeps twelve classes to a few hundred
// thousand steps instead of 11! orders.
Voicing searchVoicing (int bass, int top, int spread, const std::vector<int>& classes);
} // namespace zibro::commands::voicing
