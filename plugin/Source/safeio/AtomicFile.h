#pragma once

// The one way the program replaces a file it saves (preferences, projects,
// autosaves, caches, exports): the new content goes to a temporary file in the
// same folder, every write and the flush are checked, the data is synced, and
// only then is it renamed over the old file. On any failure the old file is
// untouched, the temporary is removed and false is returned with the reason.
// Temporaries are named ".<name>.zibro-tmp-<pid>-<token>", so folder listings
// that match saved names never see them. Any thread except the audio thread.

#include <juce_core/juce_core.h>

#include <cstddef>

namespace zibro::safeio
{
bool writeFileAtomically (const juce::File& target, const void* data, std::size_t size,
                          juce::String* error = nullptr);
bool writeFileAtomically (const juce::File& target, const juce::MemoryBlock& data, juce::String* error = nullptr);
// UTF-8 without a byte-order mark.
bool writeTextAtomically (const juce::File& target, const juce::String& text, juce::String* error = nullptr);

bool isAtomicTemporaryName (const juce::String& fileName);

// Removes temporaries left in folder by writers that died (their process is
// gone, or the file is older than maxAge). Returns how many were removed.
int removeStaleTemporaries (const juce::File& folder, juce::RelativeTime maxAge = juce::RelativeTime::hours (1));

namespace detail
{
// Test seam: when set, called before each write of the temporary with the
// bytes about to be written; returning false makes that write fail (a full disk).
using WriteFault = bool (*) (std::size_t bytesSoFar, std::size_t chunk);
void setWriteFaultForTesting (WriteFault fault) noexcept;
} // namespace detail
} // namespace zibro::safeio
