#include "SnapshotDifferentialPlayback.h"

namespace snapshotdiff
{
void playAlong (EditRun& run, size_t* playbacks, size_t* messages)
{
    auto players = std::make_shared<std::pair<SnapshotPlayer, SnapshotPlayer>>();
    run.alsoCheck = [players, &run, playbacks, messages] (auto& got, auto& want, size_t at) -> std::string {
        if (at % 100 != 0)
            return {};
        const double ppq = static_cast<double> ((at / 100 * 37) % 256) + 0.125;
        players->first.play (std::move (got), run.session.tracks, ppq, 3);
        players->second.play (std::move (want), run.session.tracks, ppq, 3);
        if (playbacks != nullptr)
            ++*playbacks;
        if (messages != nullptr)
            *messages += players->first.messages();
        return SnapshotPlayer::difference (players->first, players->second);
    };
}
} // namespace snapshotdiff
