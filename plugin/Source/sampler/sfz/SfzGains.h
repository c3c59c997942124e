#pragma once

// Per-instrument loudness corrections (dB) for known public SFZ instruments,
// so that they sound at a like level. Read-only after start-up.

#include <map>
#include <string>

namespace SfzGains
{
extern const std::map<std::string, float> vcsl;  // community sample library instruments
extern const std::map<std::string, float> other; // other free SFZ instruments

// The gain for an instrument name: a per-track name ("Piano|t3") uses the part
// before its last "|t"; `vcsl` is consulted first; 0 dB when neither knows it.
float lookup (const std::string& instrumentName);
} // namespace SfzGains
