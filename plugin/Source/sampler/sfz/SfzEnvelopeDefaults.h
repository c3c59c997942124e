#pragma once

// The envelope an SFZ file states for itself, as a track shows it: the first
// value of each line-start amplitude-envelope opcode. The file itself loads
// unchanged; its regions keep their own envelopes. Pure logic.

#include <string>

namespace sfz
{
struct EnvelopeDefaults
{
    float attack = 0.0f, decay = 0.0f, sustain = 100.0f, release = 0.0f;
};

EnvelopeDefaults scanEnvelopeDefaults (const std::string& fileText);
} // namespace sfz
