#pragma once

#include <juce_core/juce_core.h>

#include <utility>

namespace Sonvale
{
// A juce::MemoryBlock whose moves leave the source empty. JUCE 7's own move
// operations keep the source's size while taking its data, so a moved-from
// block would claim bytes it no longer has; records that hold saved plug-in
// states use this type so that a moved-from record is safe to save or read.
class ByteBlock : public juce::MemoryBlock
{
public:
    ByteBlock() = default;
    ByteBlock (const ByteBlock&) = default;
    // JUCE's copy-assignment calls memcpy with null pointers for an empty
    // source, which is undefined; an empty block is simply emptied.
    ByteBlock& operator= (const ByteBlock& other)
    {
        if (this == &other)
            return *this;
        if (other.getSize() == 0)
            reset();
        else
            juce::MemoryBlock::operator= (other);
        return *this;
    }
    ~ByteBlock() = default;

    ByteBlock (ByteBlock&& other) noexcept
        : juce::MemoryBlock (static_cast<juce::MemoryBlock&&> (other))
    {
        other.reset();
    }

    ByteBlock& operator= (ByteBlock&& other) noexcept
    {
        if (this != &other)
        {
            juce::MemoryBlock::operator= (static_cast<juce::MemoryBlock&&> (other));
            other.reset();
        }
        return *this;
    }

    ByteBlock (const juce::MemoryBlock& other)
        : juce::MemoryBlock (other)
    {
    }

    ByteBlock (juce::MemoryBlock&& other) noexcept
        : juce::MemoryBlock (std::move (other))
    {
        other.reset();
    }

    ByteBlock& operator= (const juce::MemoryBlock& other)
    {
        juce::MemoryBlock::operator= (other);
        return *this;
    }

    ByteBlock& operator= (juce::MemoryBlock&& other) noexcept
    {
        if (static_cast<juce::MemoryBlock*> (this) != &other)
        {
            juce::MemoryBlock::operator= (std::move (other));
            other.reset();
        }
        return *this;
    }
};
} // namespace Sonvale
