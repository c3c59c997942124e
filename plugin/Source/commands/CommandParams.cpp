/*
 * Turns loosely typed JSON parameters into plain strings, floats, ints and bools. The four getters
 * share one lookup, whose null pointer means the caller's default applies; otherwise the stored
 * value's type picks the conversion. A present value of the wrong type therefore never brings the
 * default back.
 */
#include "commands/CommandParams.h"

#include <cmath>
#include <limits>

namespace zibro::commands
{
namespace
{
const juce::var* findParam (const juce::var& params, const juce::Identifier& key)
{
    auto* object = params.getDynamicObject();
    if (object == nullptr || params.isArray() || ! object->hasProperty (key))
        return nullptr;
    // Points into the params object itself, so it is good only while that object lives unchanged.
    return object->getProperties().getVarPointer (key);
}

// JUCE's own double-to-int cast is undefined beyond int's range.
int truncateToInt (double value) noexcept
{
    // NaN fails both comparisons in jlimit and would reach the cast unclamped.
    if (std::isnan (value))
        return 0;
    constexpr double lo = (double) std::numeric_limits<int>::min();
    constexpr double hi = (double) std::numeric_limits<int>::max();
    return (int) std::trunc (juce::jlimit (lo, hi, value));
}
} // namespace

juce::String getString (const juce::var& params, const juce::Identifier& key, const juce::String& defaultValue)
{
    const auto* value = findParam (params, key);
    return value != nullptr ? value->toString() : defaultValue;
}

float getFloat (const juce::var& params, const juce::Identifier& key, float defaultValue)
{
    const auto* value = findParam (params, key);
    if (value == nullptr)
        return defaultValue;
    if (value->isObject() || value->isArray())
        return 0.0f;
    return (float) (double) *value;
}

int getInt (const juce::var& params, const juce::Identifier& key, int defaultValue)
{
    const auto* value = findParam (params, key);
    if (value == nullptr)
        return defaultValue;
    if (value->isDouble())
        return truncateToInt ((double) *value);
    // Goes through the clamp so large values saturate instead of wrapping: 5000000000 gives
    // 2147483647.
    if (value->isInt64())
        return truncateToInt ((double) (juce::int64) *value);
    if (value->isObject() || value->isArray())
        return 0;
    return (int) *value;
}

bool getBool (const juce::var& params, const juce::Identifier& key, bool defaultValue)
{
    const auto* value = findParam (params, key);
    if (value == nullptr)
        return defaultValue;
    if (value->isString())
    {
        const auto text = value->toString().trim();
        return text.getIntValue() != 0 || text.equalsIgnoreCase ("true") || text.equalsIgnoreCase ("yes");
    }
    if (value->isObject() || value->isArray())
        return true;
    // Tested as a double because an integer cast would turn 0.5 into 0, hence false; the text
    // "0.5" does read as false.
    if (value->isDouble())
        return (double) *value != 0.0;
    // Compared at 64 bits: 4294967296 has zero low 32 bits and would read as false in an int.
    return (juce::int64) *value != 0;
}

juce::String videoErrorJson (const juce::String& message)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("error", message);
    return juce::JSON::toString (juce::var (object), false, 15);
}
} // namespace zibro::commands
