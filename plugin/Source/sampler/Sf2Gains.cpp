#include "sampler/Sf2Gains.h"

namespace Sf2Gains
{
const std::map<std::string, std::vector<float>>& gainsByIndex()
{
    // No third-party bank ships with the application, so no bank has a
    // measured correction yet; every preset plays at 0 dB.
    static const std::map<std::string, std::vector<float>> table {};
    return table;
}

float getGainForSf2 (const std::string& bankName, int presetIndex) noexcept
{
    const auto& table = gainsByIndex();
    const auto it = table.find (bankName);
    if (it == table.end() || presetIndex < 0 || (std::size_t) presetIndex >= it->second.size())
        return 0.0f;
    return it->second[(std::size_t) presetIndex];
}
} // namespace Sf2Gains
