#pragma once

// What a block plays of a render snapshot, without a processor: DAW
// playback's pass over the snapshot's notes (the notes ending, starting and
// already sounding in the block, their frequencies, channels and tuning) into
// the MIDI output, the internal voices it starts with their frequencies, and
// the MTS-ESP tuning it publishes, recorded as the output tests' host does.
// Two players fed two snapshots of one project play the same block, bit for
// bit, when the snapshots are the same to every reader.

#include "SnapshotDifferential.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace snapshotdiff
{
class SnapshotPlayer
{
public:
    SnapshotPlayer();
    ~SnapshotPlayer();
    SnapshotPlayer (const SnapshotPlayer&) = delete;
    SnapshotPlayer& operator= (const SnapshotPlayer&) = delete;

    // Plays `blocks` consecutive blocks of the host's transport from ppq on
    // the snapshot (the one before it still sounding what it started).
    void play (std::unique_ptr<Sonvale::harmony::FrequencySnapshot> next, const std::vector<Sonvale::Track>& tracks, double ppq, int blocks);

    // What differs between two players' last blocks (empty: nothing).
    static std::string difference (const SnapshotPlayer& a, const SnapshotPlayer& b);

    size_t messages() const noexcept;

private:
    // The output tests' host and DAW playback, and what they played (SnapshotDifferentialPlayback.cpp).
    struct Parts;
    std::unique_ptr<Parts> parts;
};
} // namespace snapshotdiff
