#pragma once

// Graph problems as values: validation, flattening and scheduling report
// Diagnostic records, and a compiled graph runs only when none is an error.

#include <cstdint>
#include <juce_core/juce_core.h>

namespace Sonvale::grid
{
enum class Severity : std::int32_t
{
    info = 0,
    warning = 1,
    error = 2
};

// "info", "warning" or "error".
const char* severityName (Severity severity) noexcept;

// The rule that fired.
namespace DiagnosticCode
{
static constexpr std::int32_t unknownKind = 0;
static constexpr std::int32_t carrierMismatch = 1;
static constexpr std::int32_t duplicateEdge = 2;
static constexpr std::int32_t missingEndpoint = 3;
static constexpr std::int32_t wrongDirection = 4;
static constexpr std::int32_t unbreakableCycle = 5;
static constexpr std::int32_t cycleForbidden = 6;
static constexpr std::int32_t islandIdRange = 7;
static constexpr std::int32_t channelMismatch = 8;
static constexpr std::int32_t videoRouting = 9;
static constexpr std::int32_t layoutDrift = 10;
} // namespace DiagnosticCode

struct Diagnostic
{
    Severity severity = Severity::info;
    std::int32_t code = 0;
    juce::String message;
    std::int32_t node = -1;
    std::int32_t edge = -1;
};
} // namespace Sonvale::grid
