/*
 * Reads DX7 voices from system-exclusive data. loadSyxFile() reads a file and hands its bytes to
 * parseSyx(), which cuts out each F0..F7 message and tries it as a 32-voice bulk dump or a single
 * voice. Messages that fail the header, 7-bit or checksum tests add no patches, and scanning goes
 * on behind them. Both forms end in the same unpacked layout, with all operators switched on and a
 * display name built.
 */
#include "synth/fm/Dx7Sysex.h"

#include "safeio/UntrustedFile.h"
#include "synth/fm/core/VoiceLayout.h"

#include <cstring>

namespace Dx7Sysex
{
namespace
{
bool headerMatches (const std::uint8_t* m, std::uint8_t format, std::uint8_t countHigh, std::uint8_t countLow) noexcept
{
    // The low nibble of byte 2 may be anything. The count bytes are 7-bit halves: 0x20 0x00 is 32
    // * 128 = 4096, and 0x01 0x1B is 128 + 27 = 155.
    return m[1] == 0x43 && (m[2] & 0xF0) == 0 && m[3] == format && m[4] == countHigh && m[5] == countLow;
}

bool checksumMatches (const std::uint8_t* data, std::size_t count, std::uint8_t checksum) noexcept
{
    // Data and checksum together must be a multiple of 128: a data sum of 300 needs checksum 84,
    // as 384 = 3 * 128.
    unsigned sum = checksum;
    for (std::size_t i = 0; i < count; ++i)
        sum += data[i];
    return (sum & 0x7F) == 0;
}

// Inside a system-exclusive message every byte but F0 and F7 is 7-bit; the
// 7-bit checksum cannot see bit 7, so a byte with it set is refused here.
bool allSevenBit (const std::uint8_t* data, std::size_t count) noexcept
{
    for (std::size_t i = 0; i < count; ++i)
        if ((data[i] & 0x80) != 0)
            return false;
    return true;
}

bool tryBulk (const std::uint8_t* m, std::size_t length, std::vector<Dx7Patch>& out)
{
    // The length test must stay first, as the others index into the message. Six header bytes and
    // 4096 data bytes put the checksum at 4102 and F7 at 4103.
    if (length < kBulkMessageSize || ! headerMatches (m, 0x09, 0x20, 0x00) || m[4103] != 0xF7
        || ! allSevenBit (m + 1, 4102) || ! checksumMatches (m + 6, 4096, m[4102]))
        return false;
    for (std::size_t v = 0; v < 32; ++v)
        out.push_back (unpackVoice (m + 6 + v * kPackedVoiceSize));
    return true;
}

bool trySingle (const std::uint8_t* m, std::size_t length, std::vector<Dx7Patch>& out)
{
    // Same layout with 155 data bytes: checksum at 161, F7 at 162. This data is already unpacked,
    // so it is copied straight over.
    if (length < kSingleMessageSize || ! headerMatches (m, 0x00, 0x01, 0x1B) || m[162] != 0xF7
        || ! allSevenBit (m + 1, 161) || ! checksumMatches (m + 6, 155, m[161]))
        return false;
    Dx7Patch patch;
    std::memcpy (patch.data.data(), m + 6, 155);
    patch.data[fmcore::voice::operatorMask] = fmcore::voice::allOperators;
    buildDisplayName (patch);
    out.push_back (patch);
    return true;
}
} // namespace

// Expands 128 packed bytes, six operators of 17 bytes and 26 shared ones, into one field per byte
// with 21 bytes per operator. The caller must supply all 128 bytes.
Dx7Patch unpackVoice (const std::uint8_t* p)
{
    Dx7Patch patch;
    auto& v = patch.data;
    for (int op = 0; op < 6; ++op)
    {
        const std::uint8_t* po = p + 17 * op;
        std::uint8_t* vo = v.data() + 21 * op;
        for (int i = 0; i <= 10; ++i)
            vo[i] = po[i] & 0x7F;
        vo[11] = po[11] & 3;
        vo[12] = (po[11] >> 2) & 3;
        // Packed byte 12 holds two fields whose unpacked places lie apart: 0x3A gives 2 here and 7
        // in vo[20].
        vo[13] = po[12] & 7;
        vo[14] = po[13] & 3;
        vo[15] = (po[13] >> 2) & 7;
        vo[16] = po[14] & 0x7F;
        vo[17] = po[15] & 1;
        vo[18] = (po[15] >> 1) & 0x1F;
        vo[19] = po[16] & 0x7F;
        vo[20] = (po[12] >> 3) & 0xF;
    }
    for (int i = 0; i < 8; ++i)
        v[static_cast<std::size_t> (126 + i)] = p[102 + i] & 0x7F;
    v[134] = p[110] & 0x1F;
    v[135] = p[111] & 7;
    v[136] = (p[111] >> 3) & 1;
    for (int i = 0; i < 4; ++i)
        v[static_cast<std::size_t> (137 + i)] = p[112 + i] & 0x7F;
    // Three fields share byte 116: 0x35 gives 1, 2 and 3.
    v[141] = p[116] & 1;
    v[142] = (p[116] >> 1) & 7;
    v[143] = (p[116] >> 4) & 7;
    v[144] = p[117] & 0x7F;
    std::memcpy (v.data() + 145, p + 118, 10);
    v[155] = fmcore::voice::allOperators;
    buildDisplayName (patch);
    return patch;
}

void buildDisplayName (Dx7Patch& patch)
{
    for (int i = 0; i < 10; ++i)
    {
        const std::uint8_t c = patch.data[static_cast<std::size_t> (145 + i)];
        patch.name[i] = (c >= 32 && c <= 126) ? static_cast<char> (c) : ' ';
    }
    patch.name[10] = '\0';
    // Strips trailing spaces only; inner ones stay, and a name of nothing but spaces becomes
    // empty.
    for (int i = 9; i >= 0 && patch.name[i] == ' '; --i)
        patch.name[i] = '\0';
}

std::vector<Dx7Patch> parseSyx (const std::uint8_t* bytes, std::size_t size)
{
    std::vector<Dx7Patch> patches;
    std::size_t pos = 0;
    while (pos < size)
    {
        const void* startPtr = std::memchr (bytes + pos, 0xF0, size - pos);
        if (startPtr == nullptr)
            break;
        const std::size_t start = static_cast<std::size_t> (static_cast<const std::uint8_t*> (startPtr) - bytes);
        // When F0 is the last byte the search length is 0 and nothing is found. A message without
        // its F7 ends the scan, keeping the patches found so far.
        const void* endPtr = std::memchr (bytes + start + 1, 0xF7, size - start - 1);
        if (endPtr == nullptr)
            break;
        const std::size_t end = static_cast<std::size_t> (static_cast<const std::uint8_t*> (endPtr) - bytes);
        const std::size_t length = end - start + 1;
        const std::uint8_t* message = bytes + start;
        if (length >= kBulkMessageSize)
        {
            if (! tryBulk (message, length, patches))
                trySingle (message, length, patches);
        }
        else if (length >= kSingleMessageSize)
            trySingle (message, length, patches);
        pos = end + 1;
    }
    return patches;
}

Dx7Cartridge loadSyxFile (const std::string& path)
{
    Dx7Cartridge cartridge;
    // Either slash style counts: "banks/a.syx" gives "a.syx". The name is set before reading, so a
    // failed load returns a named cartridge without patches, which addCartridge answers with -1.
    const auto slash = path.find_last_of ("/\\");
    cartridge.name = slash == std::string::npos ? path : path.substr (slash + 1);

    try
    {
        // Only a regular file of at most the limit is read (a FIFO would block).
        juce::MemoryBlock bytes;
        juce::String error;
        // A relative path is resolved against the working directory; an absolute one is used as it
        // is.
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (path.c_str()));
        if (! zibro::safeio::readUntrustedFile (file, (std::int64_t) kMaxFileSize, bytes, error)
            || bytes.isEmpty())
            return cartridge;
        cartridge.patches = parseSyx (static_cast<const std::uint8_t*> (bytes.getData()), bytes.getSize());
    }
    catch (...)
    {
        // No exception from reading or parsing leaves this function; the result is then a
        // cartridge without patches.
        cartridge.patches.clear();
    }
    return cartridge;
}
} // namespace Dx7Sysex
