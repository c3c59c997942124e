#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace zibrotest
{
// A host that plays from beat 0 at 120 bpm and moves on by one block per
// query, so each processBlock sees the next block's position.
struct PlayingHost : juce::AudioPlayHead
{
    explicit PlayingHost (int blockSize = 512, double sampleRate = 48000.0) noexcept
        : beatsPerQuery (blockSize / sampleRate * 2.0)
    {
    }

    double beatsPerQuery;
    mutable double ppq = 0.0;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (true);
        info.setPpqPosition (ppq);
        info.setBpm (120.0);
        ppq += beatsPerQuery;
        return info;
    }
};
} // namespace zibrotest
