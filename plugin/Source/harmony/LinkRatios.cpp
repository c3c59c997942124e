#include "harmony/LinkRatios.h"

#include "model/ChunkedLinkList.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numeric>
#include <unordered_map>
#include <unordered_set>

namespace Sonvale::harmony
{
namespace
{
LinkRatio fromMatch (const HarmonicMatch& m) noexcept
{
    LinkRatio r;
    r.slaveHarmonic = m.numerator;
    r.masterHarmonic = m.denominator;
    r.octaveTranspose = m.octaveShift;
    return r;
}

float equalTempered (int midiNote) noexcept
{
    return 440.0f * std::pow (2.0f, static_cast<float> (midiNote - 69) / 12.0f);
}
} // namespace

LinkRatio searchRatioAtFrequency (const RatioSearchSettings& s, float masterHz, float targetHz) noexcept
{
    if (s.useIntervalSnapping)
        return fromMatch (findIntervalAtFrequency (masterHz, targetHz, s.useAutoSubIntervals, s.activeIntervals, s.subIntervals));
    auto r = fromMatch (findHarmonicAtFrequency (masterHz, targetHz, s.maxHarmonics, false));
    r.masterHarmonic = 1;
    return r;
}

LinkRatio searchRatioForKey (const RatioSearchSettings& s, float baseHz, int targetMidiNote) noexcept
{
    if (s.useIntervalSnapping)
        return fromMatch (findClosestInterval (baseHz, targetMidiNote, s.useAutoSubIntervals, s.activeIntervals,
                                               s.subIntervals, s.naturalIntervalsOnly));
    auto r = fromMatch (findClosestHarmonic (baseHz, targetMidiNote, s.maxHarmonics, s.naturalIntervalsOnly));
    r.masterHarmonic = 1;
    return r;
}

std::optional<LinkRatio> reduceHarmonics (int slaveHarmonic, int masterHarmonic) noexcept
{
    if (slaveHarmonic <= 0 || masterHarmonic <= 0)
        return std::nullopt;
    const int g = std::gcd (slaveHarmonic, masterHarmonic);
    LinkRatio r;
    r.slaveHarmonic = slaveHarmonic / g;
    r.masterHarmonic = masterHarmonic / g;
    if (r.slaveHarmonic > maxLinkHarmonic || r.masterHarmonic > maxLinkHarmonic)
        return std::nullopt;
    return r;
}

int deriveOctaveFromKeys (int slaveMidiNote, int masterMidiNote, int slaveHarmonic, int masterHarmonic) noexcept
{
    if (slaveHarmonic <= 0 || masterHarmonic <= 0)
        return 0;
    const float slaveEt = equalTempered (slaveMidiNote);
    const float linked = equalTempered (masterMidiNote) * static_cast<float> (slaveHarmonic) / static_cast<float> (masterHarmonic);
    const float octaves = std::log2 (slaveEt / linked);
    if (! std::isfinite (octaves))
        return 0;
    return static_cast<int> (std::round (octaves)); // std::round rounds halves away from zero
}

float linkedFrequency (float masterHz, int slaveHarmonic, int masterHarmonic, int octaveTranspose) noexcept
{
    if (slaveHarmonic <= 0 || masterHarmonic <= 0 || ! (masterHz > 0.0f))
        return masterHz;
    float f = masterHz * static_cast<float> (slaveHarmonic) / static_cast<float> (masterHarmonic);
    if (octaveTranspose > 0)
        f *= std::pow (2.0f, static_cast<float> (octaveTranspose));
    else if (octaveTranspose < 0)
        f /= std::pow (2.0f, static_cast<float> (-octaveTranspose));
    return f;
}

namespace
{
int keyByLog (float hz) noexcept
{
    if (! (hz > 0.0f) || ! std::isfinite (hz))
        return lowestLinkedKey;
    const float x = std::log2 (hz / 440.0f) * 12.0f + 69.0f;
    const float clamped = std::clamp (std::round (x), static_cast<float> (lowestLinkedKey), static_cast<float> (highestLinkedKey));
    return static_cast<int> (clamped);
}

// keyByLog never falls as hz rises, so it is told by where each key starts:
// the least frequency that gives it, found once by bisecting the floats.
// Between a key's start and the next the bits of every frequency lie in
// bins of 2^16 float steps (1/128 of an octave, well under a semitone), so
// each bin holds one start at most: its first key and one compare give the
// answer (a cascade asks it of every note of a tree).
struct KeyStarts
{
    static constexpr int keys = highestLinkedKey - lowestLinkedKey + 1;
    static constexpr int binShift = 16;
    uint32_t startBits[keys] {}; // of the least frequency giving each key but the lowest
    uint32_t firstBin = 0;
    std::vector<uint8_t> keyOfBin; // the key at each bin's least frequency, less lowestLinkedKey
    bool ready = false;

    KeyStarts()
    {
        for (int k = 1; k < keys; ++k)
        {
            // The least positive finite float whose key is at least this one.
            uint32_t lo = 1, hi = 0x7f7fffffu;
            while (lo < hi)
            {
                const auto mid = lo + (hi - lo) / 2;
                if (keyByLog (std::bit_cast<float> (mid)) >= lowestLinkedKey + k)
                    hi = mid;
                else
                    lo = mid + 1;
            }
            startBits[k] = lo;
        }
        firstBin = startBits[1] >> binShift;
        const auto lastBin = startBits[keys - 1] >> binShift;
        keyOfBin.resize (lastBin - firstBin + 1);
        for (auto b = firstBin; b <= lastBin; ++b)
            keyOfBin[b - firstBin] = static_cast<uint8_t> (keyByLog (std::bit_cast<float> (b << binShift)) - lowestLinkedKey);
        ready = true;
    }

    int keyOf (float hz) const noexcept
    {
        const auto bits = std::bit_cast<uint32_t> (hz);
        // Positive and finite only: a negative, zero, infinite or NaN frequency has no key of its own.
        if (bits - 1u >= 0x7f7fffffu)
            return lowestLinkedKey;
        if (bits < startBits[1])
            return lowestLinkedKey;
        if (bits >= startBits[keys - 1])
            return highestLinkedKey;
        const int k = keyOfBin[(bits >> binShift) - firstBin];
        return lowestLinkedKey + k + (k + 1 < keys && bits >= startBits[k + 1] ? 1 : 0);
    }
};
// Made at load time; a call before that reads the logarithm.
const KeyStarts keyStarts;
} // namespace

int nearestLinkedKey (float hz) noexcept
{
    return keyStarts.ready ? keyStarts.keyOf (hz) : keyByLog (hz);
}

int nearestLinkedKeyByLog (float hz) noexcept { return keyByLog (hz); }

float frequencyOrEqualTempered (float solvedHz, int midiNote) noexcept
{
    if (solvedHz > 0.0f && std::isfinite (solvedHz))
        return solvedHz;
    return equalTempered (midiNote);
}

int clampOctaveShift (int octaves) noexcept { return std::clamp (octaves, -maxLinkOctaveShift, maxLinkOctaveShift); }

std::vector<int32_t> cascadeLinkOrder (const std::vector<HarmonicLink>& links, int32_t startLinkId)
{
    return cascadeLinkOrder (links, std::vector<int32_t> { startLinkId }, {});
}

namespace
{
// Depth first from the start links; a slave's children are taken in list order.
template <typename ChildrenOf>
std::vector<int32_t> walkCascade (LinkListView links, std::vector<std::size_t> stack,
                                  const std::vector<int32_t>& visitedNotes, ChildrenOf&& childrenOf)
{
    std::vector<int32_t> order;
    std::unordered_set<int32_t> visitedSlaves (visitedNotes.begin(), visitedNotes.end());
    while (! stack.empty())
    {
        const auto p = stack.back();
        stack.pop_back();
        const auto& link = links[p];
        if (! visitedSlaves.insert (link.slaveNoteId).second)
            continue;
        order.push_back (link.id);
        const auto& children = childrenOf (link.slaveNoteId);
        for (auto i = children.size(); i-- > 0;) // list order once popped
            if (const std::size_t child = children[i]; child < links.size() && visitedSlaves.count (links[child].slaveNoteId) == 0)
                stack.push_back (child);
    }
    return order;
}
} // namespace

std::vector<int32_t> cascadeLinkOrder (const std::vector<HarmonicLink>& links, const std::vector<int32_t>& startLinkIds,
                                       const std::vector<int32_t>& visitedNotes)
{
    std::unordered_map<int32_t, std::size_t> byId;
    std::unordered_map<int32_t, std::vector<std::size_t>> byMaster;
    for (std::size_t p = 0; p < links.size(); ++p)
    {
        byId.emplace (links[p].id, p);
        byMaster[links[p].masterNoteId].push_back (p);
    }

    std::vector<std::size_t> stack;
    for (auto it = startLinkIds.rbegin(); it != startLinkIds.rend(); ++it)
        if (const auto found = byId.find (*it); found != byId.end())
            stack.push_back (found->second);
    static const std::vector<std::size_t> none;
    return walkCascade (links, std::move (stack), visitedNotes, [&] (int32_t slave) -> const std::vector<std::size_t>& {
        const auto it = byMaster.find (slave);
        return it != byMaster.end() ? it->second : none;
    });
}

std::vector<int32_t> cascadeLinkOrder (const LinkStore& store, const std::vector<int32_t>& startLinkIds,
                                       const std::vector<int32_t>& visitedNotes)
{
    // With a shared id the list walk takes the first link and the index the later.
    if (! store.linkIdsUnique())
        return cascadeLinkOrder (store.links(), startLinkIds, visitedNotes);

    const auto& links = store.links();
    std::vector<std::size_t> stack;
    for (auto it = startLinkIds.rbegin(); it != startLinkIds.rend(); ++it)
        if (const auto position = store.positionOfLink (*it); position < links.size())
            stack.push_back (position);
    return walkCascade (links, std::move (stack), visitedNotes, [&] (int32_t slave) { return store.linksWithMaster (slave); });
}
} // namespace Sonvale::harmony
