#pragma once

// The binary block around the state document: JUCE's plug-in state form (a
// 4-byte magic, a 4-byte text length, the UTF-8 text, a terminating zero),
// so blocks saved by hosts before stay readable. Unpacking goes through the
// guarded reader for untrusted XML, never through JUCE's parser directly.
// Any thread.

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

namespace zibro::state
{
void packXml (const juce::XmlElement& root, juce::MemoryBlock& out);

// Null with the reason in error when the block is not a packed document.
std::unique_ptr<juce::XmlElement> unpackXml (const void* data, std::size_t size, juce::String& error);
} // namespace zibro::state
