#pragma once

// What the stages of the root-path tuner share: the beat tolerance of frame
// edges, pitch and pitch-class helpers, the rule that keeps one candidate
// root per frequency key, the walk over partner notes across a boundary,
// JSON objects for the report, and the small arithmetic the costs use.

#include "harmony/RootPathTuner.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace Sonvale::harmony::rootpath
{
inline constexpr double inf = std::numeric_limits<double>::infinity();
inline constexpr float E = 1e-4f;

inline float equalTempered (int midi) noexcept { return 440.0f * std::pow (2.0f, (float) (midi - 69) / 12.0f); }
inline int pitchClass (int midi) noexcept { return ((midi % 12) + 12) % 12; }
inline bool positiveFinite (double v) noexcept { return v > 0.0 && std::isfinite (v); }
inline int bits (uint16_t m) noexcept { return __builtin_popcount ((unsigned) m); }

// Starts within the beat tolerance fall on one key.
inline int64_t startKey (float beat) noexcept { return std::llround ((double) beat / beatTolerance); }

template <typename T>
T clampValue (T v, T lo, T hi) noexcept { return std::min (std::max (v, lo), hi); }

inline std::string fixed (double v, int decimals)
{
    char buf[64];
    std::snprintf (buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

// A JSON object holding the properties in order.
inline juce::DynamicObject* objectWith (std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    auto* o = new juce::DynamicObject();
    for (const auto& [name, value] : properties)
        o->setProperty (name, value);
    return o;
}

// Of two candidate roots on one frequency key, whether a is kept before b:
// a real note before a virtual root, then the earlier start, then the lower id.
inline bool preferredRoot (const NoteInfo& a, const NoteInfo& b) noexcept
{
    if (a.isVirtualRoot != b.isVirtualRoot)
        return ! a.isVirtualRoot;
    return a.analysisStartBeat < b.analysisStartBeat || (a.analysisStartBeat == b.analysisStartBeat && a.noteId < b.noteId);
}

// Calls fn (u, v) for each eligible note v of `outer` and each eligible
// note u of `inner` that `partners (u, v)` pairs with it, inner in order
// within outer; only the first such u of each v when `firstOnly`.
template <typename Partners, typename Fn>
void forEachPartner (const std::vector<NoteInfo>& infos, const std::vector<int>& inner, const std::vector<int>& outer, bool firstOnly,
                     Partners&& partners, Fn&& fn)
{
    for (int v : outer)
    {
        const auto& nv = infos[(size_t) v];
        if (! nv.eligible())
            continue;
        for (int u : inner)
        {
            const auto& nu = infos[(size_t) u];
            if (! nu.eligible() || ! partners (nu, nv))
                continue;
            fn (nu, nv);
            if (firstOnly)
                break;
        }
    }
}

inline bool samePitch (const NoteInfo& u, const NoteInfo& v) noexcept { return u.midiNote == v.midiNote; }
inline bool sameNote (const NoteInfo& u, const NoteInfo& v) noexcept { return u.noteId == v.noteId; }

// The quadratic penalty of a shift s past the threshold t, weighted q.
inline double outlier (double s, double t, double q) noexcept { return (q > 0.0 && t > 0.0 && s > t) ? q * (s - t) * (s - t) : 0.0; }
} // namespace Sonvale::harmony::rootpath
