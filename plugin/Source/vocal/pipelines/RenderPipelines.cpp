#include "vocal/pipelines/RenderPipelines.h"

namespace
{
std::vector<std::shared_ptr<VocalTrackState>> makeStates (int n)
{
    std::vector<std::shared_ptr<VocalTrackState>> states;
    for (int i = 0; i < n; ++i)
        states.push_back (std::make_shared<VocalTrackState>());
    return states;
}

bool hasRendered (const std::vector<std::shared_ptr<VocalTrackState>>& states, int trackIndex)
{
    if (trackIndex < 0 || trackIndex >= (int) states.size())
        return false;
    auto& state = *states[(size_t) trackIndex];
    const std::lock_guard<std::mutex> guard (state.mutex);
    return state.renderedPhrases > 0;
}
} // namespace

DiffSingerRenderPipeline::DiffSingerRenderPipeline() : trackStates (makeStates (numTrackSlots)) {}
bool DiffSingerRenderPipeline::hasRenderedAudio (int trackIndex) const { return hasRendered (trackStates, trackIndex); }

UtauRenderPipeline::UtauRenderPipeline() : trackStates (makeStates (numTrackSlots)) {}
bool UtauRenderPipeline::hasRenderedAudio (int trackIndex) const { return hasRendered (trackStates, trackIndex); }
