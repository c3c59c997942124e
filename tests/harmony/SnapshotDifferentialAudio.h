#pragma once

// What a block sounds of a render snapshot: a plug-in processor played by a
// host, its tracks on the internal voices, with the snapshot published as its
// render snapshot. Its DAW playback reads the snapshot through the block's
// render context, starts and tunes the voices, and the block renders them.
// Two players fed two snapshots of one project, block after block, give the
// same samples, bit for bit, when the snapshots are the same to every reader.

#include "SnapshotDifferential.h"
#include "harmony/FrequencySnapshot.h"
#include "harmony/RealtimeFrequencyCache.h"
#include "processor/ProcessorFacets.h"
#include "processor/TrackSettings.h"
#include "support/PlayingHost.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

namespace snapshotdiff
{
class SnapshotAudio
{
public:
    static constexpr int blockSize = 256;

    SnapshotAudio() : p (createProcessor (ProcessorFlavour::pluginIn ("/usr/bin/some-host"))), buffer (2, blockSize)
    {
        p->setRateAndBufferSizeDetails (48000.0, blockSize);
        p->prepareToPlay (48000.0, blockSize);
        for (auto& track : p->getTrackSettings().getTracksForEdit())
            track.useExternalInstrument = false; // the sine of the internal voices, with no bank loaded
        p->setPlayHead (&head);
    }
    ~SnapshotAudio() { p->setPlayHead (nullptr); }
    SnapshotAudio (const SnapshotAudio&) = delete;
    SnapshotAudio& operator= (const SnapshotAudio&) = delete;

    // One block from ppq on, the snapshot published first (the voices of the
    // blocks before still sounding).
    void play (std::unique_ptr<Sonvale::harmony::FrequencySnapshot> next, double ppq);

    // Where two players' last blocks differ (empty: nowhere).
    static std::string difference (const SnapshotAudio& a, const SnapshotAudio& b)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                if (std::memcmp (a.buffer.getReadPointer (c) + i, b.buffer.getReadPointer (c) + i, sizeof (float)) != 0)
                    return "audio differs at sample " + std::to_string (i) + " of channel " + std::to_string (c) + " ("
                           + std::to_string (a.buffer.getSample (c, i)) + " and " + std::to_string (b.buffer.getSample (c, i)) + ")";
        return {};
    }

    float peak() const { return std::max (buffer.getMagnitude (0, 0, blockSize), buffer.getMagnitude (1, 0, blockSize)); }

private:
    zibrotest::PlayingHost head { blockSize };
    std::unique_ptr<ProcessorFacets> p;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
};

} // namespace snapshotdiff
