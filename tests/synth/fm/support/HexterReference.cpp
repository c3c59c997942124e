/*
 * Puts DX7 voices into hexter and plays them, and reads cartridge banks from disk. loadVoice()
 * packs a voice record and passes a whole bank to loadBank(), which encodes it and keeps the text.
 * render() restarts the plug-in, sends that text again, selects the program and only then plays,
 * because a restart loses both bank and program.
 */
#include "HexterReference.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace fmtest
{
namespace
{
constexpr const char* kRomFolder = "/usr/share/hexter";
}

// Six operators shrink from 21 to 17 bytes each, so the common part moves from offset 126 to 102.
// The masks keep an oversized value from spilling into the field packed beside it.
std::array<std::uint8_t, 128> packVoice (const std::uint8_t* v)
{
    std::array<std::uint8_t, 128> p {};
    for (int op = 0; op < 6; ++op)
    {
        const std::uint8_t* vo = v + 21 * op;
        std::uint8_t* po = p.data() + 17 * op;
        for (int i = 0; i <= 10; ++i)
            po[i] = vo[i] & 0x7F;
        po[11] = static_cast<std::uint8_t> ((vo[11] & 3) | ((vo[12] & 3) << 2));
        po[12] = static_cast<std::uint8_t> ((vo[13] & 7) | ((vo[20] & 15) << 3));
        // Two fields share this byte: 3 in the low bits and 7 above them give 3 | 7 << 3 = 59.
        po[13] = static_cast<std::uint8_t> ((vo[14] & 3) | ((vo[15] & 7) << 2));
        po[14] = vo[16] & 0x7F;
        po[15] = static_cast<std::uint8_t> ((vo[17] & 1) | ((vo[18] & 31) << 1));
        po[16] = vo[19] & 0x7F;
    }
    for (int i = 0; i < 8; ++i)
        p[static_cast<std::size_t> (102 + i)] = v[126 + i] & 0x7F;
    p[110] = v[134] & 0x1F;
    p[111] = static_cast<std::uint8_t> ((v[135] & 7) | ((v[136] & 1) << 3));
    for (int i = 0; i < 4; ++i)
        p[static_cast<std::size_t> (112 + i)] = v[137 + i] & 0x7F;
    p[116] = static_cast<std::uint8_t> ((v[141] & 1) | ((v[142] & 7) << 1) | ((v[143] & 7) << 4));
    p[117] = v[144] & 0x7F;
    for (int i = 0; i < 10; ++i)
        p[static_cast<std::size_t> (118 + i)] = v[145 + i] & 0x7F;
    return p;
}

HexterReference::HexterReference (double sampleRate)
    : host (kPluginPath, sampleRate)
{
}

bool HexterReference::loadBank (const PackedBank& bank)
{
    // Stored before hexter answers, so render() sends this bank again even if it is refused here.
    bankText = encodeSevenInSix (bank.data(), bank.size());
    return available() && host.configure ("patches0", bankText).empty();
}

bool HexterReference::loadVoice (const std::uint8_t* voice)
{
    PackedBank bank {};
    const auto packed = packVoice (voice);
    // All 32 slots get the same voice, so whichever program is selected plays it.
    for (std::size_t i = 0; i < bank.size(); i += packed.size())
        std::copy (packed.begin(), packed.end(), bank.begin() + static_cast<long> (i));
    return loadBank (bank);
}

std::vector<float> HexterReference::render (int program, int key, int velocity, double holdSeconds, double totalSeconds)
{
    return render (program, { { key, velocity } }, holdSeconds, totalSeconds);
}

std::vector<float> HexterReference::render (int program, const std::vector<DssiHost::Note>& notes, double holdSeconds,
                                            double totalSeconds)
{
    // A fresh instance for every note: a free-running LFO then starts where
    // it does in a new instrument (ours starts there too), not wherever the
    // renders before this one left it.
    if (! bankText.empty() && (! host.restart() || ! host.configure ("patches0", bankText).empty()))
        return {};
    // Selected before the render so that the silent lead-in gives the plug-in time to take the
    // change.
    host.selectProgram (0, program);
    return host.renderMono (notes, holdSeconds, totalSeconds);
}

std::vector<RomBank> romBanks()
{
    std::vector<std::filesystem::path> files;
    std::error_code error;
    // With the error code, a missing folder gives an empty loop instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator (kRomFolder, error))
        if (entry.path().extension() == ".dx7")
            files.push_back (entry.path());
    // Directory order is unspecified; sorting keeps the bank order the same between runs.
    std::sort (files.begin(), files.end());
    std::vector<RomBank> banks;
    for (const auto& path : files)
    {
        std::ifstream in (path, std::ios::binary);
        for (int index = 0;; ++index)
        {
            RomBank bank;
            bank.file = path.filename().string();
            bank.index = index;
            // A short read ends the file, so trailing bytes that do not fill 4096 are dropped.
            if (! in.read (reinterpret_cast<char*> (bank.packed.data()), static_cast<std::streamsize> (bank.packed.size())))
                break;
            banks.push_back (bank);
        }
    }
    return banks;
}
} // namespace fmtest
