#pragma once

// What a block sounds of a render snapshot: a plug-in processor played by a
// host, its tracks on the internal voices, with the snapshot published as its
// render snapshot. Its DAW playback reads the snapshot through the block's
// render context, starts and tunes the voices, and the block renders them.
// Two players fed two snapshots of one project, block after block, give the
// same samples, bit for bit, when the snapshots are the same to every reader.

#include "SnapshotDifferential.h"

#include <memory>
#include <string>

namespace snapshotdiff
{
class SnapshotAudio
{
public:
    static constexpr int blockSize = 256;

    SnapshotAudio();
    ~SnapshotAudio();
    SnapshotAudio (const SnapshotAudio&) = delete;
    SnapshotAudio& operator= (const SnapshotAudio&) = delete;

    // One block from ppq on, the snapshot published first (the voices of the
    // blocks before still sounding).
    void play (std::unique_ptr<Sonvale::harmony::FrequencySnapshot> next, double ppq);

    // Where two players' last blocks differ (empty: nowhere).
    static std::string difference (const SnapshotAudio& a, const SnapshotAudio& b);

    float peak() const;

private:
    // The host, the processor and the block's buffers (SnapshotDifferentialAudio.cpp).
    struct Parts;
    std::unique_ptr<Parts> parts;
};

} // namespace snapshotdiff
