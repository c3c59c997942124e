#pragma once

// Reading SoundFont 2.01 (and SF3: Ogg Vorbis compressed samples) from bytes.
// Pure functions, no shared state: safe on any thread (loading runs off the
// audio thread).

#include "sampler/sf2/Sf2Types.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sf2
{
// Parses a whole bank. Null on failure, with a reason in `error` when given.
// Chunk sizes must be consistent; use repairChunkSizes first for banks whose
// RIFF, "sdta" or "smpl" sizes are wrong.
// `consumed`, when given, is told of each byte range of sample data once it
// has been converted into the pool and will not be read again, so a caller
// reading from a memory map can drop those pages while the rest converts
// (SF3 streams decode on several threads: it may be called from them at once).
// `read`, when given, copies `size` bytes from `offset` of the same bytes into
// `dst` (false on failure): 16-bit sample data is then read through it in
// pieces, so a memory map's sample pages are never touched (a read costs less
// than the page faults, and the file's pages never add to the peak).
using ConsumedBytes = std::function<void (const std::uint8_t* begin, std::size_t size)>;
using ReadBytes = std::function<bool (std::size_t offset, void* dst, std::size_t size)>;
std::shared_ptr<const SoundFontData> parse (const std::uint8_t* bytes, std::size_t size,
                                            std::string* error = nullptr, const ConsumedBytes& consumed = {},
                                            const ReadBytes& read = {});

// First offset >= from where the 4 bytes of `tag` occur, or npos.
std::size_t findBytes (const std::uint8_t* bytes, std::size_t size, std::size_t from, const char* tag) noexcept;

// Rewrites, in memory, the RIFF size, the "sdta" LIST size and the "smpl" size
// from where the "LIST"/"sdta" and "LIST"/"pdta" chunks really are. False when
// the bytes are not a sfbk RIFF or either LIST cannot be found (bytes unchanged).
bool repairChunkSizes (std::vector<std::uint8_t>& bytes) noexcept;

// Decodes one Ogg Vorbis stream (first channel) to 16-bit frames appended to
// `out` (rounded, clipped at full scale).
bool decodeVorbis (const std::uint8_t* bytes, std::size_t size, Pool16& out);

// Decodes one stream into at most `capacity` frames at `dst`; returns how many
// were written, with `overflow` set when the stream holds more.
std::size_t decodeVorbisInto (const std::uint8_t* bytes, std::size_t size, std::int16_t* dst, std::size_t capacity,
                              bool& overflow);

// Frames of one Ogg Vorbis stream as its last page gives them (0 when no page
// is found): what the decode will append, to size the pool once.
std::size_t vorbisFrames (const std::uint8_t* bytes, std::size_t size) noexcept;
} // namespace sf2
