#pragma once

// Per-preset loudness corrections for known SoundFont banks, keyed by the
// registered bank name (file name without extension, case-sensitive), one dB
// value per preset index. Built once before first use, never changed: safe to
// read from any thread.

#include <map>
#include <string>
#include <vector>

namespace Sf2Gains
{
const std::map<std::string, std::vector<float>>& gainsByIndex();

// The correction in dB of one preset, 0 when the bank or index is unknown.
float getGainForSf2 (const std::string& bankName, int presetIndex) noexcept;
} // namespace Sf2Gains
