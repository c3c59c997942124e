#include "SnapshotDifferentialAudio.h"

#include "processor/RenderCopies.h"

namespace snapshotdiff
{
void SnapshotAudio::play (std::unique_ptr<Sonvale::harmony::FrequencySnapshot> next, double ppq)
{
    p->getRenderCopies().publishRenderSnapshot (std::move (next));
    head.ppq = ppq;
    buffer.clear();
    midi.clear();
    p->processBlock (buffer, midi);
}

void soundAlong (EditRun& run, size_t every, size_t offset, size_t* blocks, size_t* sounding)
{
    auto players = std::make_shared<std::pair<SnapshotAudio, SnapshotAudio>>();
    auto before = std::move (run.alsoCheck);
    run.alsoCheck = [players, before, every, offset, blocks, sounding] (auto& got, auto& want, size_t at) -> std::string {
        if (at % every != offset)
            return before ? before (got, want, at) : std::string();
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
