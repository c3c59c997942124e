#pragma once

// Reading SoundFont 2.01 (and SF3: Ogg Vorbis compressed samples) from bytes.
// Pure functions, no shared state: safe on any thread (loading runs off the
// audio thread).

#include "sampler/sf2/Sf2Types.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace sf2
{
// Parses a whole bank. Null on failure, with a reason in `error` when given.
// Chunk sizes must be consistent; use repairChunkSizes first for banks whose
// RIFF, "sdta" or "smpl" sizes are wrong.
std::shared_ptr<const SoundFontData> parse (const std::uint8_t* bytes, std::size_t size,
                                            std::string* error = nullptr);

// First offset >= from where the 4 bytes of `tag` occur, or npos.
std::size_t findBytes (const std::uint8_t* bytes, std::size_t size, std::size_t from, const char* tag) noexcept;

// Rewrites, in memory, the RIFF size, the "sdta" LIST size and the "smpl" size
// from where the "LIST"/"sdta" and "LIST"/"pdta" chunks really are. False when
// the bytes are not a sfbk RIFF or either LIST cannot be found (bytes unchanged).
bool repairChunkSizes (std::vector<std::uint8_t>& bytes) noexcept;

// Decodes one Ogg Vorbis stream (first channel) to floats appended to `out`.
bool decodeVorbis (const std::uint8_t* bytes, std::size_t size, std::vector<float>& out);
} // namespace sf2
