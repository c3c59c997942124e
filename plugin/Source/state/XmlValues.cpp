#include "state/XmlValues.h"

#include "model/XmlNumber.h"

#include <cmath>
#include <limits>

namespace zibro::state
{
std::int64_t parseLenientInt64 (juce::StringRef text) noexcept
{
    auto p = text.text;
    while (p.isWhitespace())
        ++p;
    bool negative = false;
    if (*p == '-' || *p == '+')
    {
        negative = *p == '-';
        ++p;
    }
    // Accumulate towards the sign so the most negative value fits.
    constexpr auto lowest = std::numeric_limits<std::int64_t>::min();
    constexpr auto highest = std::numeric_limits<std::int64_t>::max();
    std::int64_t value = 0;
    for (; p.isDigit(); ++p)
    {
        const int digit = (int) (*p - '0');
        if (negative)
        {
            if (value < (lowest + digit) / 10)
                return lowest;
            value = value * 10 - digit;
        }
        else
        {
            if (value > (highest - digit) / 10)
                return highest;
            value = value * 10 + digit;
        }
    }
    return value;
}

std::int32_t parseLenientInt (juce::StringRef text) noexcept
{
    const auto v = parseLenientInt64 (text);
    return (std::int32_t) juce::jlimit<std::int64_t> (std::numeric_limits<std::int32_t>::min(),
                                                      std::numeric_limits<std::int32_t>::max(), v);
}

float narrowToFloat (double value) noexcept
{
    if (std::isnan (value))
        return std::numeric_limits<float>::quiet_NaN();
    constexpr double top = (double) std::numeric_limits<float>::max();
    if (value > top)
        return std::numeric_limits<float>::infinity();
    if (value < -top)
        return -std::numeric_limits<float>::infinity();
    return (float) value;
}

std::int32_t readInt (const juce::XmlElement& e, juce::StringRef name, std::int32_t absent)
{
    if (! e.hasAttribute (name))
        return absent;
    return parseLenientInt (e.getStringAttribute (name).getCharPointer());
}

double readDouble (const juce::XmlElement& e, juce::StringRef name, double absent)
{
    if (! e.hasAttribute (name))
        return absent;
    const double value = e.getStringAttribute (name).getDoubleValue();
    return std::isfinite (value) ? value : absent;
}

float readFloat (const juce::XmlElement& e, juce::StringRef name, float absent)
{
    if (! e.hasAttribute (name))
        return absent;
    const float value = narrowToFloat (e.getStringAttribute (name).getDoubleValue());
    return std::isfinite (value) ? value : absent;
}

bool readFlag (const juce::XmlElement& e, juce::StringRef name, bool absent)
{
    return e.getBoolAttribute (name, absent);
}

AttributeView::AttributeView (const juce::XmlElement& e) : element (e)
{
    const int n = e.getNumAttributes();
    if (n > maxIndexed)
        return;
    for (int i = 0; i < n; ++i)
    {
        names[i] = e.getAttributeName (i).getCharPointer().getAddress();
        values[i] = e.getAttributeValue (i);
    }
    count = n;
    indexed = true;
}

const juce::String* AttributeView::find (const juce::Identifier& name) const noexcept
{
    if (! indexed)
    {
        if (! element.hasAttribute (name))
            return nullptr;
        return &element.getStringAttribute (name);
    }
    const void* wanted = name.getCharPointer().getAddress();
    for (int i = 0; i < count; ++i)
        if (names[i] == wanted)
            return &values[i];
    return nullptr;
}

namespace
{
double finiteOr (double value, double absent) noexcept { return std::isfinite (value) ? value : absent; }
} // namespace

std::int32_t readInt (const AttributeView& a, const juce::Identifier& name, std::int32_t absent)
{
    const auto* t = a.find (name);
    return t == nullptr ? absent : parseLenientInt (t->getCharPointer());
}

double readDouble (const AttributeView& a, const juce::Identifier& name, double absent)
{
    const auto* t = a.find (name);
    return t == nullptr ? absent : finiteOr (t->getDoubleValue(), absent);
}

float readFloat (const AttributeView& a, const juce::Identifier& name, float absent)
{
    const auto* t = a.find (name);
    if (t == nullptr)
        return absent;
    const float value = narrowToFloat (t->getDoubleValue());
    return std::isfinite (value) ? value : absent;
}

bool readFlag (const AttributeView& a, const juce::Identifier& name)
{
    const auto* t = a.find (name);
    if (t == nullptr)
        return false;
    // JUCE's boolean reading: the first non-blank character is 1, t, T, y or Y.
    const auto first = t->trimStart()[0];
    return first == '1' || first == 't' || first == 'T' || first == 'y' || first == 'Y';
}

void writeFloat (juce::XmlElement& e, const juce::Identifier& name, float value)
{
    e.setAttribute (name, (double) value);
}

void writeDouble (juce::XmlElement& e, const juce::Identifier& name, double value)
{
    e.setAttribute (name, Sonvale::exactDecimal (value));
}

void writeBool (juce::XmlElement& e, const juce::Identifier& name, bool value)
{
    e.setAttribute (name, value ? 1 : 0);
}

std::vector<juce::String> splitAtEvery (const juce::String& text, juce::juce_wchar separator)
{
    std::vector<juce::String> pieces;
    if (text.isEmpty())
        return pieces;
    auto start = text.getCharPointer();
    for (auto p = start;; ++p)
    {
        const auto c = *p;
        if (c == separator || c == 0)
        {
            pieces.emplace_back (start, p);
            if (c == 0)
                break;
            start = p + 1;
        }
    }
    return pieces;
}

const juce::XmlElement* firstChildNamed (const juce::XmlElement& parent, juce::StringRef tag)
{
    for (const auto* child : parent.getChildIterator())
        if (tagMatches (*child, tag, false))
            return child;
    return nullptr;
}
} // namespace zibro::state
