/*
 * Turns the state document's XML into the binary block and back. packXml writes the magic, a zero
 * length, the text and its ending zero, then fills in the length once the size is known. A
 * document that mixes text and elements under one parent is written piece by piece, the rest by
 * JUCE's writer in one go. unpackXml bounds the text by the stated length, the block and the first
 * zero before parsing.
 */
#include "state/StatePacking.h"

#include "safeio/UntrustedText.h"

#include <cstring>

namespace zibro::state
{
namespace
{
constexpr juce::uint32 magicXmlNumber = 0x21324356;

bool hasMixedContent (const juce::XmlElement& e)
{
    bool text = false, elements = false;
    for (const auto* child : e.getChildIterator())
    {
        (child->isTextElement() ? text : elements) = true;
        // One mixed element at any depth is enough to send the whole document through
        // writeOneLine.
        if ((text && elements) || hasMixedContent (*child))
            return true;
    }
    return false;
}

// JUCE's one-line text of `e`, built from pieces JUCE writes safely: its
// writer indents an element that follows text, and then writes its null
// line break (a crash) before the element's own children.
void writeOneLine (const juce::XmlElement& e, juce::OutputStream& out)
{
    const auto piece = juce::XmlElement::TextFormat().singleLine().withoutHeader();
    if (e.isTextElement() || e.getNumChildElements() == 0)
    {
        e.writeTo (out, piece);
        return;
    }
    // A childless copy gives a self-closing tag; its last two bytes are dropped so the children
    // can follow.
    juce::XmlElement start (e.getTagName());
    for (int i = 0; i < e.getNumAttributes(); ++i)
        start.setAttribute (e.getAttributeName (i), e.getAttributeValue (i));
    juce::MemoryOutputStream tag;
    start.writeTo (tag, piece); // "<name .../>"
    out.write (tag.getData(), tag.getDataSize() - 2);
    out.writeByte ('>');
    for (const auto* child : e.getChildIterator())
        writeOneLine (*child, out);
    out << "</" << e.getTagName() << ">";
}
} // namespace

void packXml (const juce::XmlElement& root, juce::MemoryBlock& out)
{
    {
        juce::MemoryOutputStream stream (out, false);
        stream.writeInt ((int) magicXmlNumber);
        stream.writeInt (0);
        if (hasMixedContent (root))
        {
            stream << "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";
            writeOneLine (root, stream);
        }
        else
            root.writeTo (stream, juce::XmlElement::TextFormat().singleLine());
        stream.writeByte (0);
    }
    // The inner scope has destroyed the stream, which trims the block to the bytes written. A
    // 20-byte text makes 8 + 20 + 1 = 29 bytes, and 29 - 9 = 20.
    const auto length = (juce::uint32) (out.getSize() - 9);
    auto* bytes = static_cast<unsigned char*> (out.getData());
    for (int i = 0; i < 4; ++i)
        bytes[4 + i] = (unsigned char) ((length >> (8 * i)) & 0xff);
}

std::unique_ptr<juce::XmlElement> unpackXml (const void* data, std::size_t size, juce::String& error)
{
    if (data == nullptr || size <= 8 || juce::ByteOrder::littleEndianInt (data) != magicXmlNumber)
    {
        error = "not a packed state document";
        return nullptr;
    }
    const auto stated = (std::size_t) juce::ByteOrder::littleEndianInt (static_cast<const char*> (data) + 4);
    const auto* text = static_cast<const char*> (data) + 8;
    // A stated length beyond the block is cut to the bytes after the 8-byte head, so the scan
    // below stays inside the data.
    auto length = std::min (stated, size - 8);
    // The text ends at its terminating zero.
    if (const void* zero = std::memchr (text, 0, length))
        length = (std::size_t) (static_cast<const char*> (zero) - text);
    if (length == 0)
    {
        error = "empty state document";
        return nullptr;
    }
    return zibro::safeio::parseUntrustedXml (text, length, zibro::safeio::XmlLimits {}, error);
}
} // namespace zibro::state
