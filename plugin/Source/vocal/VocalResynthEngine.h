#pragma once

// Stand-in for the vocal resynthesis engine, as far as the audio block uses
// it: it holds no resynthesised phrase and mixes nothing. The resynthesis
// engine replaces it.
//
// Threads: the audio thread calls hasAnyResynthState and mixResynthAudio.

class VocalResynthEngine
{
public:
    bool hasAnyResynthState() const noexcept { return false; }
    // True when anything was mixed for the track (never, here).
    bool mixResynthAudio (int /*trackId*/, float* /*left*/, float* /*right*/, int /*n*/, double /*seconds*/,
                          double /*sampleRate*/, float /*gain*/) noexcept
    {
        return false;
    }
};
