/*
 * Gives an engine one interface to a block's channel pointers, so it can read main and auxiliary
 * inputs and write outputs without knowing who supplies them. RawBlockIO implements it over plain
 * pointers that the caller fills in first. Counts and pointers are not checked against each other,
 * so the caller must keep them matched.
 */
#pragma once

// One block of host audio going into and out of an audio graph engine.
// Audio thread; a RawBlockIO owns nothing and lives for one call.

#include <cstdint>

namespace Sonvale::grid
{
class IBlockIO
{
public:
    virtual ~IBlockIO() = default;
    virtual std::int32_t numChannels() const noexcept = 0;
    virtual std::int32_t numSamples() const noexcept = 0;
    virtual const float* const* inputChannels() const noexcept = 0;
    virtual float* const* outputChannels() noexcept = 0;
    virtual std::int32_t numAuxInputs() const noexcept = 0;
    virtual std::int32_t auxTrackId (std::int32_t index) const noexcept = 0;
    virtual const float* const* auxInputChannels (std::int32_t index) const noexcept = 0;
};

class RawBlockIO final : public IBlockIO
{
public:
    const float* const* inputs = nullptr;
    float* const* outputs = nullptr;
    std::int32_t channels = 0;
    std::int32_t samples = 0;
    // auxTrackIds and auxChannels run in parallel: entry k of both describes aux input k.
    const std::int32_t* auxTrackIds = nullptr;
    const float* const* const* auxChannels = nullptr;
    std::int32_t numAux = 0;

    std::int32_t numChannels() const noexcept override { return channels; }
    std::int32_t numSamples() const noexcept override { return samples; }
    const float* const* inputChannels() const noexcept override { return inputs; }
    float* const* outputChannels() noexcept override { return outputs; }
    std::int32_t numAuxInputs() const noexcept override { return numAux; }
    std::int32_t auxTrackId (std::int32_t index) const noexcept override
    {
        // A null table or an index outside 0 to numAux - 1 gives -1 here and null in
        // auxInputChannels; with numAux 2, index 2 is already out.
        return auxTrackIds != nullptr && index >= 0 && index < numAux ? auxTrackIds[index] : -1;
    }
    const float* const* auxInputChannels (std::int32_t index) const noexcept override
    {
        return auxChannels != nullptr && index >= 0 && index < numAux ? auxChannels[index] : nullptr;
    }
};
} // namespace Sonvale::grid
