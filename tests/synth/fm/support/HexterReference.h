#pragma once

// Debian's hexter (a DX7 emulation, run as a DSSI plug-in) as the reference
// player of DX7 voices, and the ROM cartridges its package ships. Voices
// reach hexter through its "patches0" configure key (32 packed voices,
// programs 0..31), so any voice we build plays on both engines.

#include "DssiHost.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace fmtest
{
using PackedBank = std::array<std::uint8_t, 4096>;

// Packs a 156-byte voice record into the 128-byte bulk-dump form (the
// operator switch byte is dropped).
std::array<std::uint8_t, 128> packVoice (const std::uint8_t* voice);

class HexterReference
{
public:
    static constexpr const char* kPluginPath = "/usr/lib/dssi/hexter.so";

    explicit HexterReference (double sampleRate = 48000.0);
    bool available() const noexcept { return host.available(); }

    // Programs 0..31 become the bank's voices; false when hexter refuses it.
    bool loadBank (const PackedBank& bank);
    // Program 0 becomes the voice record (156 bytes); false when refused.
    bool loadVoice (const std::uint8_t* voice);

    // One note of program on key at velocity, held for holdSeconds, mono, on
    // a fresh instance of the plug-in holding the last bank loaded.
    std::vector<float> render (int program, int key, int velocity, double holdSeconds, double totalSeconds);
    std::vector<float> render (int program, const std::vector<DssiHost::Note>& notes, double holdSeconds, double totalSeconds);

    DssiHost& dssi() noexcept { return host; }

private:
    DssiHost host;
    std::string bankText; // the last bank, sent again to each fresh instance
};

struct RomBank
{
    std::string file; // file name in the package's folder
    int index = 0;    // bank number inside the file
    PackedBank packed {};
};

// Every whole 32-voice bank of the raw ".dx7" cartridge files hexter's
// package ships (13 banks, 416 voices), in file-name order; empty when the
// package is not installed.
std::vector<RomBank> romBanks();
} // namespace fmtest
