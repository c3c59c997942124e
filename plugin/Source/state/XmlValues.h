#pragma once

// Value forms of the state document: reading with the documented defaults
// and writing in the document's text forms. The readers are safe on any
// text: out-of-range numbers saturate instead of overflowing, so a hostile
// document cannot reach undefined behaviour through a number.
//
// Any thread; no shared state.

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zibro::state
{
// Lenient integer text like JUCE's own (leading blanks, a sign, then digits;
// "abc" reads 0), saturated to 32 bits.
std::int32_t parseLenientInt (juce::StringRef text) noexcept;
// As above, 64 bits.
std::int64_t parseLenientInt64 (juce::StringRef text) noexcept;
// A double narrowed to float without leaving its range (NaN stays NaN).
float narrowToFloat (double value) noexcept;

std::int32_t readInt (const juce::XmlElement& e, juce::StringRef name, std::int32_t absent);
// A value that is not finite (or beyond float) reads as absent: positions and
// lengths feed sorts and time maps, where NaN or infinity breaks the ordering.
float readFloat (const juce::XmlElement& e, juce::StringRef name, float absent);
double readDouble (const juce::XmlElement& e, juce::StringRef name, double absent);
bool readFlag (const juce::XmlElement& e, juce::StringRef name, bool absent = false);

// Decimal attributes: the value widened to double, in JUCE's double form.
void writeFloat (juce::XmlElement& e, const juce::Identifier& name, float value);
// writeFloat's attribute text, appended.
void appendFloatText (std::string& out, float value);
// An attribute value as JUCE's element writer escapes it.
void appendEscapedAttributeValue (std::string& out, const juce::String& value);
// 64-bit fields: the shortest text that reads back to the same double.
void writeDouble (juce::XmlElement& e, const juce::Identifier& name, double value);
// Flags: "1" (callers write only set flags), booleans "1" or "0".
void writeBool (juce::XmlElement& e, const juce::Identifier& name, bool value);

// The attributes of one element for a reader that looks up many names:
// element attribute names and juce::Identifiers share JUCE's string pool, so
// a lookup compares pointers. An element with very many attributes (only a
// hostile one) is read through the element itself, which stays linear.
class AttributeView
{
public:
    explicit AttributeView (const juce::XmlElement& element);
    // Null when absent.
    const juce::String* find (const juce::Identifier& name) const noexcept;
    bool has (const juce::Identifier& name) const noexcept { return find (name) != nullptr; }
    juce::String text (const juce::Identifier& name) const { const auto* t = find (name); return t != nullptr ? *t : juce::String(); }

private:
    static constexpr int maxIndexed = 64;
    const juce::XmlElement& element;
    const void* names[maxIndexed];
    juce::String values[maxIndexed];
    int count = 0;
    bool indexed = false;
};

std::int32_t readInt (const AttributeView& a, const juce::Identifier& name, std::int32_t absent);
float readFloat (const AttributeView& a, const juce::Identifier& name, float absent);
double readDouble (const AttributeView& a, const juce::Identifier& name, double absent);
bool readFlag (const AttributeView& a, const juce::Identifier& name);

// Cuts at every occurrence of `separator`: two in a row give an empty piece,
// an empty text gives no piece.
std::vector<juce::String> splitAtEvery (const juce::String& text, juce::juce_wchar separator);

// Tag matching: the note element's children match ignoring case, some of
// their children exactly. JUCE's hasTagName asserts on a case difference,
// which hostile input must not reach.
inline bool tagMatches (const juce::XmlElement& e, juce::StringRef tag, bool exact)
{
    return exact ? e.getTagName() == tag : e.getTagName().equalsIgnoreCase (tag);
}
const juce::XmlElement* firstChildNamed (const juce::XmlElement& parent, juce::StringRef tag);

// Children of one element as a writer makes them. JUCE appends a child by
// walking the whole child list, which makes an element with many children
// cost the square of their number; the sink collects them and links them in
// at once.
class ChildSink
{
public:
    juce::XmlElement* add (const juce::Identifier& tag)
    {
        children.push_back (std::make_unique<juce::XmlElement> (tag));
        return children.back().get();
    }
    void add (std::unique_ptr<juce::XmlElement> element)
    {
        if (element != nullptr)
            children.push_back (std::move (element));
    }
    // Moves every child, in order, in front of the root's existing children.
    void moveInto (juce::XmlElement& root)
    {
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            root.prependChildElement (it->release());
        children.clear();
    }
    // The children, in order, for a caller that writes them out itself.
    std::vector<std::unique_ptr<juce::XmlElement>> take() { return std::exchange (children, {}); }

private:
    std::vector<std::unique_ptr<juce::XmlElement>> children;
};
} // namespace zibro::state
