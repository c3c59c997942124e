#pragma once

// The processor's fixed sizes, for the areas that size their tables by them.
struct ProcessorLimits
{
    static constexpr int maxTracks = 256;
    static constexpr int numParameterTracks = 16; // tracks with host parameters
    static constexpr int perTrackTableSize = 128;
};
