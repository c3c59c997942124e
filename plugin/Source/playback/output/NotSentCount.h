#pragma once

// Notes a route had no room for. Every route follows one rule when its
// channels, keys or voices are all taken: the new note is not sent there
// (it may still sound on the other routes); no sounding note is moved, bent
// or cut off to make room. Each refusal is counted here so the editor and the
// command server can tell the user why a note is missing from a receiver.
//
// Threads: bumped by whichever thread allocates (mostly the audio thread,
// the message thread for note previews); read by any. No lock, no allocation.

#include <atomic>
#include <cstdint>

namespace zibro::output
{
class NotSentCount
{
public:
    void add() noexcept { count.fetch_add (1, std::memory_order_relaxed); }
    std::uint64_t get() const noexcept { return count.load (std::memory_order_relaxed); }

private:
    std::atomic<std::uint64_t> count { 0 };
};

// The counts of every route of one processor, as the editor reads them.
struct NotSentCounts
{
    std::uint64_t memberChannels = 0;       // the processor output's MPE member channels (and MTS-ESP, keyed by them)
    std::uint64_t hostedMemberChannels = 0; // hosted instruments' member channels
    std::uint64_t mtsKeys = 0;              // hosted instruments' MTS-retuned keys
    std::uint64_t internalVoices = 0;       // the internal voice table

    std::uint64_t total() const noexcept { return memberChannels + hostedMemberChannels + mtsKeys + internalVoices; }
};
} // namespace zibro::output
