#include "sampler/sf2/Sf2Parser.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstring>

namespace sf2
{
namespace
{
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
    if (target < 0 || target > (ogg_int64_t) s->size)
        return -1;
    s->pos = (std::size_t) target;
    return 0;
}

long tellCallback (void* source) { return (long) static_cast<MemoryStream*> (source)->pos; }
} // namespace

bool decodeVorbis (const std::uint8_t* bytes, std::size_t size, std::vector<float>& out)
{
    MemoryStream stream { bytes, size, 0 };
    OggVorbis_File vf;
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
            if (n == OV_HOLE && ++holes < 64)
                continue;
            ok = false;
            break;
        }
        out.insert (out.end(), pcm[0], pcm[0] + n);
    }
    ov_clear (&vf);
    return ok;
}
} // namespace sf2
