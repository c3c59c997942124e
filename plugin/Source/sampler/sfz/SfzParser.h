#pragma once

// SFZ text to regions: comments, #define/$VAR, #include, header scoping
// (<control>, <global>, <master>, <group>, <region>). Pure logic, any thread;
// the player runs it while loading, never on the audio thread.

#include "sampler/sfz/SfzRegion.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace sfz
{
struct ParsedRegion
{
    OpcodeMap opcodes;      // global, master, group and region opcodes merged, then the control overrides
    std::string samplePath; // default_path + sample, with '/' separators, relative to the root folder
    int noteShift = 0;      // note_offset + 12 * octave_offset
};

struct ParseResult
{
    bool ok = false;
    std::string error;
    std::vector<ParsedRegion> regions;
    std::vector<std::string> warnings;
};

// Reads an included file; false when it cannot be read.
using IncludeReader = std::function<bool (const std::filesystem::path&, std::string&)>;

static constexpr int maxIncludeDepth = 16;

// The budget of one instrument, so that a small file cannot expand through
// #define and #include into millions of regions and gigabytes: past any of
// these the parse fails with a message naming the limit. Real instruments
// stay far below them.
static constexpr int maxIncludes = 1024;                            // #include directives in all
static constexpr std::size_t maxRegions = 65536;                   // regions with a sample
static constexpr std::size_t maxExpandedTextBytes = std::size_t (64) << 20;  // lines after substitution, includes too
static constexpr std::size_t maxRegionBytes = std::size_t (256) << 20;      // opcodes held by all regions

// Parses `text` of an instrument whose folder is `rootDir`. Includes resolve
// against `rootDir` and must stay inside its folder tree. Without a reader
// includes are read from disk.
ParseResult parseSfz (const std::string& text, const std::filesystem::path& rootDir, IncludeReader reader = {});

// Reads a whole file into `out`; false when it is no regular file, cannot be
// read or holds more than maxExpandedTextBytes.
bool readWholeFile (const std::filesystem::path& path, std::string& out);
} // namespace sfz
