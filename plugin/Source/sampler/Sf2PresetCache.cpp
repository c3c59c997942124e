/*
 * Lists the presets of SoundFont files without loading their samples. lookupSf2Presets tries the
 * two caches and calls readSf2PresetInfoQuick only when neither has a matching entry. That
 * function walks the RIFF chunks to the preset headers, has readPhdr collect them, then sorts and
 * numbers the result. A file that cannot be used gives an empty list, which is not cached, so it
 * is read again at the next lookup.
 */
#include "sampler/Sf2PresetCache.h"
#include "safeio/UntrustedFile.h"

#include <algorithm>
#include <cstring>

namespace
{
using readSf2PresetInfoQuick_detail::PhdrEntry;

// RIFF sizes are little-endian; building them from bytes works on any host and at any alignment.
// The casts come before the shifts so that a high byte of 0x80 or more does not shift into the
// sign bit of an int.
std::uint32_t le32 (const unsigned char* p) noexcept
{
    return (std::uint32_t) p[0] | ((std::uint32_t) p[1] << 8) | ((std::uint32_t) p[2] << 16) | ((std::uint32_t) p[3] << 24);
}

bool readExact (juce::InputStream& in, unsigned char* dst, std::size_t n)
{
    return in.read (dst, (int) n) == (int) n;
}

void skip (juce::InputStream& in, std::uint64_t n)
{
    // Past the end the stream stays at its end, so every later read fails.
    in.setPosition (in.getPosition() + (juce::int64) std::min<std::uint64_t> (n, (std::uint64_t) in.getTotalLength()));
}

void readPhdr (juce::InputStream& in, std::uint32_t size, std::vector<PhdrEntry>& out)
{
    // A record takes 38 bytes and the last one is a terminator, not a preset, so 76 bytes hold one
    // preset. Smaller sizes have none, and below 38 the subtraction that follows would wrap: 37 /
    // 38 - 1 gives 4294967295.
    if (size <= 75)
        return;
    const std::uint32_t records = size / 38 - 1;
    unsigned char rec[38];
    for (std::uint32_t i = 0; i < records; ++i)
    {
        // The record count comes from the file and may exceed what is there. The first short read
        // ends the loop, and the presets read so far are kept.
        if (! readExact (in, rec, sizeof (rec)))
            return;
        std::size_t n = 0;
        // A name may fill its 20 bytes without a closing zero, so the length is bounded here.
        while (n < 20 && rec[n] != 0)
            ++n;
        PhdrEntry e;
        e.name.assign (reinterpret_cast<const char*> (rec), n);
        e.preset = (std::uint16_t) (rec[20] | (rec[21] << 8));
        e.bank = (std::uint16_t) (rec[22] | (rec[23] << 8));
        out.push_back (std::move (e));
    }
}
} // namespace

std::vector<SoundfontSynth::PresetInfo> readSf2PresetInfoQuick (const juce::File& file)
{
    std::vector<SoundfontSynth::PresetInfo> result;
    juce::String error;
    const auto stream = zibro::safeio::openUntrustedFile (file, error);
    if (stream == nullptr)
        return result;
    auto& in = *stream;
    unsigned char head[12];
    if (! readExact (in, head, 12) || std::memcmp (head, "RIFF", 4) != 0 || std::memcmp (head + 8, "sfbk", 4) != 0)
        return result;

    std::vector<PhdrEntry> headers;
    unsigned char ch[8];
    while (readExact (in, ch, 8))
    {
        const std::uint32_t size = le32 (ch + 4);
        if (std::memcmp (ch, "LIST", 4) != 0)
        {
            skip (in, size);
            continue;
        }
        unsigned char type[4];
        if (! readExact (in, type, 4))
            break;
        if (std::memcmp (type, "pdta", 4) != 0)
        {
            // The list's size includes the four type bytes already read; a size below 4 would wrap
            // if they were subtracted.
            skip (in, size >= 4 ? size - 4 : 0);
            continue;
        }
        // Signed and 64 bits wide, so a list size below 4 or an oversized sub-chunk makes it
        // negative and ends the loop. A sub-chunk header needs 8 bytes, hence the limit of 7.
        std::int64_t remaining = (std::int64_t) size - 4;
        while (remaining > 7)
        {
            unsigned char sub[8];
            if (! readExact (in, sub, 8))
                break;
            const std::uint32_t subSize = le32 (sub + 4);
            if (std::memcmp (sub, "phdr", 4) == 0)
            {
                readPhdr (in, subSize, headers);
                break;
            }
            skip (in, subSize);
            remaining -= (std::int64_t) subSize + 8;
        }
        break;  // only the first pdta list is read
    }

    std::stable_sort (headers.begin(), headers.end(), [] (const PhdrEntry& a, const PhdrEntry& b) {
        return a.bank != b.bank ? a.bank < b.bank : a.preset < b.preset;
    });
    result.reserve (headers.size());
    // The index is the place after sorting, not the place in the file: bank 128 preset 0, bank 0
    // preset 5 and bank 0 preset 0, in that file order, get 2, 1 and 0.
    for (std::size_t i = 0; i < headers.size(); ++i)
        result.push_back ({ (std::int32_t) i, headers[i].bank, headers[i].preset, headers[i].name });
    return result;
}

std::vector<SoundfontSynth::PresetInfo> lookupSf2Presets (const juce::File& file, Sf2PresetCache& newCache,
                                                          const Sf2PresetCache& previousCache, int& cacheHits,
                                                          int& parsed)
{
    const juce::String ext = file.getFileExtension().toLowerCase();
    if ((ext != ".sf2" && ext != ".sf3") || ! file.existsAsFile())
        return {};
    const std::string key = file.getFullPathName().toStdString();
    const std::int64_t size = file.getSize();
    // Size and time are taken before the file is read. If it changes during the read, the older
    // values are stored and the next lookup no longer matches.
    const std::int64_t mtime = file.getLastModificationTime().toMilliseconds();

    if (const auto it = newCache.find (key);
        it != newCache.end() && it->second.size == size && it->second.mtime == mtime && ! it->second.presets.empty())
        return it->second.presets;
    if (const auto it = previousCache.find (key); it != previousCache.end() && it->second.size == size
                                                  && it->second.mtime == mtime && ! it->second.presets.empty())
    {
        newCache[key] = it->second;
        ++cacheHits;
        return it->second.presets;
    }
    auto presets = readSf2PresetInfoQuick (file);
    if (! presets.empty())
    {
        newCache[key] = CachedSf2PresetInfo { size, mtime, presets };
        ++parsed;
    }
    return presets;
}
