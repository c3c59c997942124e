/*
 * Builds stereo test buffers, pushes them through an AirwinConsolidatedBase effect, and turns the
 * text its getters write into std::string so tests can compare it directly. The run helpers
 * process a whole buffer in one call and overwrite the input, so a test that needs the dry signal
 * must copy it first.
 */
#pragma once

// Helpers for driving built-in effects on plain buffers in tests.

#include "effects/library/AirwinConsolidatedBase.h"

#include <cmath>
#include <string>
#include <vector>

namespace fxtest
{
struct Stereo
{
    std::vector<float> l, r;
    // Both channels get the same length here; size() reads l alone, so code that resizes one must
    // resize the other.
    explicit Stereo (int n = 0, float left = 0.0f, float right = 0.0f) : l ((size_t) n, left), r ((size_t) n, right) {}
    int size() const { return (int) l.size(); }
};

// In place; the key inputs (2, 3) are the effect's own channels.
inline void run (AirwinConsolidatedBase& fx, Stereo& s)
{
    float* ch[4] = { s.l.data(), s.r.data(), s.l.data(), s.r.data() };
    fx.processReplacing (ch, ch, s.size());
}

inline void runDouble (AirwinConsolidatedBase& fx, std::vector<double>& l, std::vector<double>& r)
{
    double* ch[4] = { l.data(), r.data(), l.data(), r.data() };
    fx.processDoubleReplacing (ch, ch, (int) l.size());
}

inline std::string display (const AirwinConsolidatedBase& fx, int index)
{
    // A getter that writes nothing leaves this text behind, so the comparison fails visibly
    // instead of reading uninitialised memory.
    char text[AirwinConsolidatedBase::textCapacity] = "untouched";
    fx.getParameterDisplay (index, text);
    return text;
}

inline std::string name (const AirwinConsolidatedBase& fx, int index)
{
    char text[AirwinConsolidatedBase::textCapacity] = "untouched";
    fx.getParameterName (index, text);
    return text;
}

inline std::string label (const AirwinConsolidatedBase& fx, int index)
{
    char text[AirwinConsolidatedBase::textCapacity] = "untouched";
    fx.getParameterLabel (index, text);
    return text;
}

inline std::string effectName (const AirwinConsolidatedBase& fx)
{
    char text[AirwinConsolidatedBase::textCapacity] = {};
    fx.getEffectName (text);
    return text;
}

inline Stereo sine (int n, double hz, double rate, float amplitude)
{
    Stereo s (n);
    for (int i = 0; i < n; ++i)
        s.l[(size_t) i] = s.r[(size_t) i] = amplitude * (float) std::sin (6.283185307179586 * hz * i / rate);
    return s;
}
} // namespace fxtest
