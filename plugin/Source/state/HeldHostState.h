#pragma once

// HeldHostState: a host state this build could not restore (written by a
// newer format, or not readable as a state document). Rather than letting
// the host's next save replace the user's session with the empty one, the
// block is kept and handed back unchanged until the user edits this session;
// the notice tells the user why nothing was loaded.
//
// Threads: the host's state thread and the message thread, one at a time
// (hosts do not save and restore at once); no lock of its own.

#include <juce_core/juce_core.h>

#include <cstdint>

namespace zibro::state
{
class HeldHostState
{
public:
    // Keeps a copy of the block; `editMark` is the session's edit mark right
    // after the failed restore.
    void hold (const void* data, std::size_t size, const juce::String& reason, std::uint64_t editMark);
    void release();

    // True while a block is held and the session has not been edited since
    // (the mark is unchanged); an edit releases the block.
    bool stillHeld (std::uint64_t currentEditMark);
    const juce::MemoryBlock& block() const noexcept { return held; }
    // Empty when nothing is held.
    const juce::String& notice() const noexcept { return message; }
    // The notice the first time it is asked for after a refused restore;
    // empty after that, and after a good restore.
    juce::String takeNotice();

private:
    juce::MemoryBlock held;
    juce::String message;
    std::uint64_t mark = 0;
    bool holding = false;
    bool told = false;
};
} // namespace zibro::state
