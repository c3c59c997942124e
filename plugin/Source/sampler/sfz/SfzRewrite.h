#pragma once

// The in-memory rewrite of an SFZ file before it is loaded: line-start
// amplitude-envelope opcodes are commented out (their first values become the
// instrument's defaults) and a generated header makes the envelope follow
// controllers 110 to 113 and the level follow controller 114. Pure logic.

#include <string>

namespace sfz
{
struct RewriteResult
{
    std::string text; // the rewritten file, without the header
    float attack = 0.0f, decay = 0.0f, sustain = 100.0f, release = 0.0f;
};

RewriteResult rewriteEnvelopeLines (const std::string& fileText);

// The generated header. It sits at <control> level, where the player applies
// it to every region over the region's own envelope opcodes, so a later
// <global> in the file cannot reset it and inline envelope opcodes do not add
// to the controlled values.
std::string generatedHeader();
} // namespace sfz
