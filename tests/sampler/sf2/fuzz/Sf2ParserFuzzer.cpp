// Feeds arbitrary bytes to the SoundFont parser, to the chunk-size repair and,
// when a bank comes out, plays a few notes on it.

#include "sampler/sf2/Sf2Parser.h"
#include "sampler/sf2/Sf2Player.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    std::vector<std::uint8_t> bytes (data, data + size);
    auto bank = sf2::parse (bytes.data(), bytes.size());
    if (bank == nullptr && sf2::repairChunkSizes (bytes))
        bank = sf2::parse (bytes.data(), bytes.size());
    if (bank == nullptr || bank->presets.empty())
        return 0;
    sf2::Player player (bank);
    float out[2 * 64] = {};
    const int presets = player.presetCount();
    for (int i = 0; i < 4; ++i)
    {
        player.channelSetPresetIndex (i, (int) (size + (std::size_t) i) % presets);
        player.channelNoteOn (i, 30 + 20 * i, 0.8f);
    }
    for (int b = 0; b < 8; ++b)
        player.render (out, 64, b > 0);
    player.noteOffAll();
    player.render (out, 64, false);
    return 0;
}
