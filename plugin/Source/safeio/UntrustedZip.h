#pragma once

// Unpacking a zip archive from outside (a file dropped onto the program) into
// a folder of the program's own. Nothing lands outside that folder: entries
// whose names are absolute or climb out through "..", and symbolic-link
// entries (unpacked, a link would point the folders' later searches and
// copies at anything on the disk, the user's home among them), are left out
// and listed; no entry is written through a link. The sizes in the zip
// directory are only claims: the directory must lie near the end of the file
// (JUCE's reader loads everything from its start to the end), the claims
// together stay within a budget, and an entry that inflates to more or less
// than it claims makes the archive damaged. The archive must be a regular
// file (no FIFO or device is opened). Any thread; no shared state.

#include <juce_core/juce_core.h>

#include <cstdint>

namespace zibro::safeio
{
struct ZipLimits
{
    int maxEntries = 65535;
    std::int64_t maxDirectoryBytes = std::int64_t (64) << 20;
    std::int64_t maxTotalBytes = std::int64_t (16) << 30; // all entries' claimed sizes together
};

struct ZipUnpack
{
    bool ok = false;
    int filesWritten = 0;
    juce::StringArray skipped; // entry names left out, each with the reason
    juce::String error;        // why not ok
};

// Unpacks into target, an existing folder; an entry unpacked twice keeps the
// later copy. Not ok (with the reason) when the archive cannot be read, is
// past the limits or damaged, or an entry cannot be written; what was written
// then stays in target for the caller to remove.
ZipUnpack unpackUntrustedZip (const juce::File& archive, const juce::File& target, const ZipLimits& limits = {});
} // namespace zibro::safeio
