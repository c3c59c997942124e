/*
 * Supplies the parameter half of an effect with N controls, leaving its name, processing and value
 * display to the derived class. Values set through setParameter stay within 0 to 1, which the
 * derived formulas rely on.
 */
#pragma once

// Shared shape of the utility effects: normalised parameters in a fixed
// array with names and labels from tables, clamped on set, and the text
// rules for indices out of range.

#include "effects/library/AirwinConsolidatedBase.h"
#include "effects/library/EffectText.h"

#include <array>

namespace zibroutils
{
using zibro::fx::text::clamp01;
using zibro::fx::text::effectiveRate;
namespace text = zibro::fx::text;

inline constexpr double twoPi = 6.283185307179586476925286766559;

template <int N>
class NormalisedEffect : public AirwinConsolidatedBase
{
public:
    static constexpr int numParameters = N;

    float getParameter (int index) const override { return inRange (index) ? values[(size_t) index].load() : 0.0f; }
    void setParameter (int index, float value) override
    {
        if (inRange (index))
            values[(size_t) index] = clamp01 (value);
    }
    void getParameterName (int index, char* text) const override
    {
        inRange (index) ? text::put (text, names[(size_t) index]) : text::clear (text);
    }
    void getParameterLabel (int index, char* text) const override
    {
        inRange (index) ? text::put (text, labels[(size_t) index]) : text::clear (text);
    }

protected:
    // The three arrays are matched by position, so a derived class's index enum must list its
    // parameters in the same order. Defaults are stored without clamping and must already lie in 0
    // to 1.
    NormalisedEffect (const std::array<float, N>& defaults, const std::array<const char*, N>& parameterNames,
                      const std::array<const char*, N>& parameterLabels) noexcept
        : AirwinConsolidatedBase (N), names (parameterNames), labels (parameterLabels)
    {
        for (std::size_t i = 0; i < defaults.size(); ++i)
            values[i] = defaults[i];
    }

    static bool inRange (int index) noexcept { return index >= 0 && index < N; }

    std::array<ParameterWord, N> values;

private:
    // Only pointers are kept, so the texts must outlive the effect, as string literals do.
    std::array<const char*, N> names, labels;
};
} // namespace zibroutils
