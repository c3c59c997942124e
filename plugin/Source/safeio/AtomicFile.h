#pragma once

// The one way the program replaces a file it saves (preferences, projects,
// autosaves, caches, exports): the new content goes to a temporary file in the
// same folder, every write and the flush are checked, the data is synced, and
// only then is it renamed over the old file. On any failure the old file is
// untouched, the temporary is removed and false is returned with the reason.
// Temporaries are named ".<name>.zibro-tmp-<pid>-<token>[suffix]" (the
// writers of exports and rendered audio use the same names), so folder
// listings that match saved names never see them, and a later run knows a
// leftover by its writer's pid. Any thread except the audio thread.

#include <juce_core/juce_core.h>

#include <cstddef>
#include <functional>

namespace zibro::safeio
{
// The step a failed write stopped at, for callers that tell the two apart:
// the temporary (made, written, synced and closed) or its rename over the
// target. Either way the target is as it was.
enum class AtomicWriteStep
{
    none,
    temporary,
    replace,
};

bool writeFileAtomically (const juce::File& target, const void* data, std::size_t size,
                          juce::String* error = nullptr, AtomicWriteStep* failedStep = nullptr);
bool writeFileAtomically (const juce::File& target, const juce::MemoryBlock& data, juce::String* error = nullptr);
// UTF-8 without a byte-order mark.
bool writeTextAtomically (const juce::File& target, const juce::String& text, juce::String* error = nullptr,
                          AtomicWriteStep* failedStep = nullptr);

// The same, the content written by `produce` into the temporary as it is
// made (a large document never held whole in memory); `produce` answers
// false when it could not make the content, which then is not written.
bool writeStreamAtomically (const juce::File& target, const std::function<bool (juce::OutputStream&)>& produce,
                            juce::String* error = nullptr, AtomicWriteStep* failedStep = nullptr);

bool isAtomicTemporaryName (const juce::String& fileName);

// A new empty file beside target under a temporary name (suffix appended, for
// a program that goes by the extension), created with O_EXCL and O_NOFOLLOW
// so a name planted in advance is never written through; {} when none could
// be made. The first temporary made in a folder during a run removes the
// folder's stale ones first. The caller moves it into place or deletes it.
juce::File createTemporaryBeside (const juce::File& target, const juce::String& suffix = {});

// Removes temporaries left in folder by writers that died: their process is
// gone, the pid is this process's but the file predates this run, or the
// file is older than maxAge. Returns how many were removed.
int removeStaleTemporaries (const juce::File& folder, juce::RelativeTime maxAge = juce::RelativeTime::hours (1));
// The same for folder and its subfolders down to depth levels (0: folder only).
int removeStaleTemporariesBelow (const juce::File& folder, int depth);

namespace detail
{
// Test seam: when set, called before each write of the temporary with the
// bytes about to be written; returning false makes that write fail (a full disk).
using WriteFault = bool (*) (std::size_t bytesSoFar, std::size_t chunk);
void setWriteFaultForTesting (WriteFault fault) noexcept;
// Test seam: when set, called before the rename over target; returning false
// makes the rename fail as the file system would refuse it.
using ReplaceFault = bool (*) (const juce::File& target);
void setReplaceFaultForTesting (ReplaceFault fault) noexcept;
} // namespace detail
} // namespace zibro::safeio
