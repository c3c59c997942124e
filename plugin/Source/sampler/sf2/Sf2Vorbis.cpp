/*
 * Decodes in-memory Ogg Vorbis data to 16-bit mono through vorbisfile. Three callbacks present the
 * byte range as a seekable file, and decodeStream runs the read loop and hands each run of samples
 * to a callable, which either grows a pool or fills a fixed buffer. vorbisFrames needs no decoder:
 * it reads a length from the page headers, which a caller can use to size that buffer.
 */
#include "sampler/sf2/Sf2Parser.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sf2
{
namespace
{
// Borrows the bytes. `pos` never passes `size`, so `size - pos` in readCallback cannot wrap below
// zero.
struct MemoryStream
{
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos;
};

size_t readCallback (void* dst, size_t size, size_t count, void* source)
{
    auto* s = static_cast<MemoryStream*> (source);
    if (size == 0)
        return 0;
    const std::size_t want = size * count;
    // Rounds down to whole items, as fread does: with 10 bytes left and 4-byte items, 8 are copied
    // and 2 is returned.
    const std::size_t n = std::min (want, s->size - s->pos) / size * size;
    std::memcpy (dst, s->data + s->pos, n);
    s->pos += n;
    return n / size;
}

int seekCallback (void* source, ogg_int64_t offset, int whence)
{
    auto* s = static_cast<MemoryStream*> (source);
    ogg_int64_t base = 0;
    if (whence == SEEK_CUR)
        base = (ogg_int64_t) s->pos;
    else if (whence == SEEK_END)
        base = (ogg_int64_t) s->size;
    const ogg_int64_t target = base + offset;
    // A target equal to `size` is allowed, because vorbisfile seeks to the end to learn the
    // length.
    if (target < 0 || target > (ogg_int64_t) s->size)
        return -1;
    s->pos = (std::size_t) target;
    return 0;
}

long tellCallback (void* source) { return (long) static_cast<MemoryStream*> (source)->pos; }
} // namespace

namespace
{
// Full scale to 16 bits, rounded to nearest (halves away from zero), clipped.
inline std::int16_t toPcm16 (float x) noexcept
{
    const float v = std::clamp (x * 32768.0f, -32768.0f, 32767.0f);
    // The cast truncates toward zero, so adding half first makes it round. Input 1.0 scales to
    // 32768, clips to 32767, becomes 32767.5 and ends as 32767.
    return (std::int16_t) (v + (v >= 0.0f ? 0.5f : -0.5f));
}

// Decodes the stream, handing each decoded run of the first channel to `put`.
template <typename Put>
bool decodeStream (const std::uint8_t* bytes, std::size_t size, Put&& put)
{
    MemoryStream stream { bytes, size, 0 };
    OggVorbis_File vf;
    // The null close callback leaves the bytes with the caller when ov_clear runs.
    ov_callbacks callbacks { readCallback, seekCallback, nullptr, tellCallback };
    if (ov_open_callbacks (&stream, &vf, nullptr, 0, callbacks) != 0)
        return false;
    bool ok = true;
    int section = 0;
    int holes = 0;
    for (;;)
    {
        float** pcm = nullptr;
        const long n = ov_read_float (&vf, &pcm, 4096, &section);
        if (n == 0)
            break;
        if (n < 0)
        {
            // A hole is a gap in the data that decoding can continue past. The 64th one, or
            // another error, ends the decode as failed.
            if (n == OV_HOLE && ++holes < 64)
                continue;
            ok = false;
            break;
        }
        // A false return from `put` stops early but still counts as success.
        if (! put (pcm[0], (std::size_t) n))
            break;
    }
    ov_clear (&vf);
    return ok;
}
} // namespace

bool decodeVorbis (const std::uint8_t* bytes, std::size_t size, Pool16& out)
{
    return decodeStream (bytes, size, [&out] (const float* src, std::size_t n) {
        // Appends after what the pool already holds. Samples decoded before a failure stay in it.
        const std::size_t at = out.size();
        out.resize (at + n);
        std::int16_t* dst = out.data() + at;
        for (std::size_t i = 0; i < n; ++i)
            dst[i] = toPcm16 (src[i]);
        return true;
    });
}

std::size_t decodeVorbisInto (const std::uint8_t* bytes, std::size_t size, std::int16_t* dst, std::size_t capacity,
                              bool& overflow)
{
    std::size_t count = 0;
    overflow = false;
    decodeStream (bytes, size, [&] (const float* src, std::size_t n) {
        // With capacity 1000 and two runs of 600, the first writes 600 and the second 400, which
        // sets `overflow` and stops the decode. An exact fit leaves it false.
        const std::size_t take = std::min (n, capacity - count);
        for (std::size_t i = 0; i < take; ++i)
            dst[count + i] = toPcm16 (src[i]);
        count += take;
        overflow = take < n;
        return ! overflow;
    });
    return count;
}

std::size_t vorbisFrames (const std::uint8_t* bytes, std::size_t size) noexcept
{
    // An Ogg page starts "OggS", version 0, a flags byte, then the 64-bit
    // granule position: for Vorbis, the frame count up to the page's end.
    constexpr std::size_t kHeader = 27;
    if (bytes == nullptr || size < kHeader)
        return 0;
    // Scans backward from the last offset where a whole header fits, so the last usable page wins.
    for (std::size_t i = size - kHeader + 1; i-- > 0;)
    {
        if (bytes[i] != 'O' || std::memcmp (bytes + i, "OggS", 4) != 0 || bytes[i + 4] != 0)
            continue;
        std::uint64_t granule = 0;
        // The field is little-endian: bytes 44 AC followed by six zeros give 0xAC44, or 44100.
        for (int b = 7; b >= 0; --b)
            granule = (granule << 8) | bytes[i + 6 + (std::size_t) b];
        // -1 marks a page where no packet ends; look further back.
        if (granule == ~std::uint64_t (0))
            continue;
        return granule > (std::uint64_t) 0x7FFFFFFF ? 0 : (std::size_t) granule;
    }
    return 0;
}
} // namespace sf2
