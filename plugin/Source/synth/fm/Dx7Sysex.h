#pragma once

// Reader of DX7 system-exclusive files (".syx"): 32-voice bulk dumps and
// single-voice dumps, checked by header and checksum and unpacked into the
// 156-byte voice record the FM core plays (layout in core/VoiceLayout.h).
// Pure functions over bytes; any thread; no shared state.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Dx7Sysex
{
static constexpr std::size_t kMaxFileSize = 1048576; // larger files are refused
static constexpr std::size_t kBulkMessageSize = 4104;
static constexpr std::size_t kSingleMessageSize = 163;
static constexpr std::size_t kPackedVoiceSize = 128;

struct Dx7Patch
{
    std::array<std::uint8_t, 156> data {};
    char name[11] {}; // display name, NUL-terminated
};

struct Dx7Cartridge
{
    std::string name; // file name without folders, extension kept
    std::vector<Dx7Patch> patches;
};

// Never throws for bad input; an unusable file gives the name and no patches.
Dx7Cartridge loadSyxFile (const std::string& path);

// The same over bytes already in memory (no size limit applied here).
std::vector<Dx7Patch> parseSyx (const std::uint8_t* bytes, std::size_t size);

// Unpacks one 128-byte voice of a bulk dump.
Dx7Patch unpackVoice (const std::uint8_t* packed);

// Display name from voice bytes 145..154.
void buildDisplayName (Dx7Patch& patch);
} // namespace Dx7Sysex
