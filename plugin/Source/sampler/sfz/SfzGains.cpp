/*
 * Resolves an instrument name to a gain by exact, case-sensitive search of two constant tables.
 */
#include "sampler/sfz/SfzGains.h"

namespace SfzGains
{
const std::map<std::string, float> vcsl {
    { "Agogo Bells", 16.4f },
    { "Anvil", 2.4f },
    { "Glockenspiel", 21.4f },
    { "Legacy Toms", -1.4f },
    { "Ocean Drum", 37.4f },
};

const std::map<std::string, float> other {
    { "ContrabassSusVB-Quiet", 17.3f },
    { "Glockenspiel", 24.1f },
    { "Splendid Grand Piano", -2.0f },
    { "acoustic_release", 10.8f },
};

float lookup (const std::string& name)
{
    // "Anvil|t2" is looked up as "Anvil" and gives 2.4.
    const auto cut = name.rfind ("|t");
    const std::string key = cut == std::string::npos ? name : name.substr (0, cut);
    // "Glockenspiel" is in both tables and takes 21.4 from this one.
    if (auto it = vcsl.find (key); it != vcsl.end())
        return it->second;
    if (auto it = other.find (key); it != other.end())
        return it->second;
    return 0.0f;
}
} // namespace SfzGains
