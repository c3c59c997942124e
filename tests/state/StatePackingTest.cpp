// The packed state block: JUCE's one-line text of the document, also for
// elements that mix text and children, which JUCE's own writer crashes on.

#include "state/StatePacking.h"

#include <gtest/gtest.h>

namespace
{
std::unique_ptr<juce::XmlElement> xml (const char* text) { return juce::parseXML (juce::String (text)); }

std::string packedText (const juce::XmlElement& root)
{
    juce::MemoryBlock block;
    zibro::state::packXml (root, block);
    const auto* bytes = static_cast<const char*> (block.getData());
    EXPECT_EQ (bytes[block.getSize() - 1], 0);
    const auto length = juce::ByteOrder::littleEndianInt (bytes + 4);
    EXPECT_EQ ((std::size_t) length, block.getSize() - 9);
    return std::string (bytes + 8, length);
}

TEST (StatePacking, MixedTextAndChildrenPackAsJuceWritesThem)
{
    const std::string header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";
    // Trees JUCE's writer finishes: the bytes stay JUCE's own.
    for (const char* text : { "<a/>", "<a x=\"1 &amp; 2\"><b/><c y=\"&lt;\">t &gt; u</c></a>",
                              "<a>t<b x=\"1\"/>u</a>", "<a><b>x</b>y</a>" })
    {
        const auto root = xml (text);
        ASSERT_NE (root, nullptr) << text;
        EXPECT_EQ (packedText (*root),
                   root->toString (juce::XmlElement::TextFormat().singleLine()).toStdString()) << text;
    }

    // An element with children after text: JUCE's writer indents it and then
    // writes its null line break.
    const struct
    {
        const char* in;
        const char* out;
    } crashing[] = {
        { "<a>t<b><c/></b></a>", "<a>t<b><c/></b></a>" },
        { "<a>t &amp; \"q\"<b k=\"&quot;\">u<c><d/></c></b>v</a>", "<a>t &amp; &quot;q&quot;<b k=\"&quot;\">u<c><d/></c></b>v</a>" },
        { "<r><s><a>t<b><c/></b></a></s></r>", "<r><s><a>t<b><c/></b></a></s></r>" },
    };
    for (const auto& c : crashing)
    {
        const auto root = xml (c.in);
        ASSERT_NE (root, nullptr) << c.in;
        const auto text = packedText (*root);
        EXPECT_EQ (text, header + c.out);

        juce::MemoryBlock block;
        zibro::state::packXml (*root, block);
        juce::String error;
        const auto back = zibro::state::unpackXml (block.getData(), block.getSize(), error);
        ASSERT_NE (back, nullptr) << error;
        EXPECT_TRUE (back->isEquivalentTo (root.get(), false)) << c.in;
    }
}
} // namespace
