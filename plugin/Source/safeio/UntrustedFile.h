#pragma once

// Opening files that come from outside (a path a user, a script or a drop
// names). Only a regular file is read, after links are resolved: a device
// reads without end (/dev/zero) and a FIFO with no writer blocks whoever
// opens it, and File::getSize() is 0 for both, so a size check alone lets
// them through. The file is opened without blocking and the opened
// descriptor is checked, so nothing swapped in after a check is read, and a
// read takes at most its limit + 1 bytes whatever the file grows to.
// Any thread; no shared state.

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>

namespace zibro::safeio
{
// The file's bytes, at most maxBytes of them. False with the reason in
// error when the path is no regular file, cannot be read or holds more than
// maxBytes; bytes is then empty.
bool readUntrustedFile (const juce::File& file, std::int64_t maxBytes, juce::MemoryBlock& bytes, juce::String& error);

// A seekable stream over a regular file, its length fixed when opened; null
// with the reason in error otherwise.
std::unique_ptr<juce::InputStream> openUntrustedFile (const juce::File& file, juce::String& error);
} // namespace zibro::safeio
