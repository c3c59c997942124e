/*
 * Plays a snapshot through a plug-in processor one block at a time and compares two players' last
 * blocks by the bytes of their samples. soundAlong hooks that comparison into an edit run, and the
 * text it returns is the failure message. A processor's voices carry over from block to block, so
 * two players can be compared only after the same positions in the same order.
 */
#include "SnapshotDifferentialAudio.h"

#include "harmony/FrequencySnapshot.h"
#include "processor/ProcessorFacets.h"
#include "processor/RenderCopies.h"
#include "processor/TrackSettings.h"
#include "support/PlayingHost.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace snapshotdiff
{
struct SnapshotAudio::Parts
{
    zibrotest::PlayingHost head { blockSize };
    std::unique_ptr<ProcessorFacets> p;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;

    Parts() : p (createProcessor (ProcessorFlavour::pluginIn ("/usr/bin/some-host"))), buffer (2, blockSize)
    {
        p->setRateAndBufferSizeDetails (48000.0, blockSize);
        p->prepareToPlay (48000.0, blockSize);
        for (auto& track : p->getTrackSettings().getTracksForEdit())
            track.useExternalInstrument = false; // the sine of the internal voices, with no bank loaded
        p->setPlayHead (&head);
    }
    // The processor keeps a plain pointer to head, so it is detached before the members are
    // destroyed.
    ~Parts() { p->setPlayHead (nullptr); }
};

SnapshotAudio::SnapshotAudio() : parts (std::make_unique<Parts>()) {}

SnapshotAudio::~SnapshotAudio() = default;

void SnapshotAudio::play (std::unique_ptr<Sonvale::harmony::FrequencySnapshot> next, double ppq)
{
    auto& s = *parts;
    s.p->getRenderCopies().publishRenderSnapshot (std::move (next));
    s.head.ppq = ppq;
    // processBlock takes the buffer as input too, so the last block's samples must not be left in
    // it.
    s.buffer.clear();
    s.midi.clear();
    s.p->processBlock (s.buffer, s.midi);
}

std::string SnapshotAudio::difference (const SnapshotAudio& a, const SnapshotAudio& b)
{
    const auto& x = a.parts->buffer;
    const auto& y = b.parts->buffer;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < blockSize; ++i)
            if (std::memcmp (x.getReadPointer (c) + i, y.getReadPointer (c) + i, sizeof (float)) != 0)
                return "audio differs at sample " + std::to_string (i) + " of channel " + std::to_string (c) + " ("
                       + std::to_string (x.getSample (c, i)) + " and " + std::to_string (y.getSample (c, i)) + ")";
    return {};
}

float SnapshotAudio::peak() const
{
    const auto& buffer = parts->buffer;
    return std::max (buffer.getMagnitude (0, 0, blockSize), buffer.getMagnitude (1, 0, blockSize));
}

void soundAlong (EditRun& run, size_t every, size_t offset, size_t* blocks, size_t* sounding)
{
    auto players = std::make_shared<std::pair<SnapshotAudio, SnapshotAudio>>();
    // The earlier check runs on the steps this one skips. On its own steps the snapshots are moved
    // into the players, leaving nothing for a second check.
    auto before = std::move (run.alsoCheck);
    run.alsoCheck = [players, before, every, offset, blocks, sounding] (auto& got, auto& want, size_t at) -> std::string {
        if (at % every != offset)
            return before ? before (got, want, at) : std::string();
        // With every 100, step 300 gives 3 * 29 = 87, so beat 87.0625. 29 is odd, so 256 checks in
        // a row land on 256 different beats.
        const double ppq = static_cast<double> ((at / every * 29) % 256) + 0.0625;
        players->first.play (std::move (got), ppq);
        players->second.play (std::move (want), ppq);
        if (blocks != nullptr)
            ++*blocks;
        if (sounding != nullptr && players->first.peak() > 0.0f)
            ++*sounding;
        return SnapshotAudio::difference (players->first, players->second);
    };
}
} // namespace snapshotdiff
