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

VocalTrackState* stateAt (const std::vector<std::shared_ptr<VocalTrackState>>& states, int trackIndex) noexcept
{
    if (trackIndex < 0 || trackIndex >= (int) states.size())
        return nullptr;
    return states[(size_t) trackIndex].get();
}

std::vector<VocalRenderedPhrase> phrasesOf (const std::vector<std::shared_ptr<VocalTrackState>>& states, int trackIndex)
{
    if (trackIndex < 0 || trackIndex >= (int) states.size())
        return {};
    auto& state = *states[(size_t) trackIndex];
    const std::lock_guard<std::mutex> guard (state.mutex);
    return state.phrases;
}

void storePhrase (const std::vector<std::shared_ptr<VocalTrackState>>& states, int trackIndex, VocalRenderedPhrase phrase)
{
    if (trackIndex < 0 || trackIndex >= (int) states.size())
        return;
    auto& state = *states[(size_t) trackIndex];
    const std::lock_guard<std::mutex> guard (state.mutex);
    state.phrases.push_back (std::move (phrase));
    state.renderedPhrases = (int) state.phrases.size();
}
} // namespace

DiffSingerRenderPipeline::DiffSingerRenderPipeline() : trackStates (makeStates (numTrackSlots)) {}
bool DiffSingerRenderPipeline::hasRenderedAudio (int trackIndex) const { return hasRendered (trackStates, trackIndex); }

UtauRenderPipeline::UtauRenderPipeline() : trackStates (makeStates (numTrackSlots)) {}
bool UtauRenderPipeline::hasRenderedAudio (int trackIndex) const { return hasRendered (trackStates, trackIndex); }

VocalTrackState* DiffSingerRenderPipeline::trackStateAt (int trackIndex) const noexcept { return stateAt (trackStates, trackIndex); }
void DiffSingerRenderPipeline::mixRenderedAudio (int, float*, float*, int, double, double, float) noexcept {}
VocalTrackState* UtauRenderPipeline::trackStateAt (int trackIndex) const noexcept { return stateAt (trackStates, trackIndex); }
void UtauRenderPipeline::mixRenderedAudio (int, float*, float*, int, double, double, float) noexcept {}

std::vector<VocalRenderedPhrase> DiffSingerRenderPipeline::getRenderedPhrases (int trackIndex) const { return phrasesOf (trackStates, trackIndex); }
void DiffSingerRenderPipeline::storeRenderedPhrase (int trackIndex, VocalRenderedPhrase phrase) { storePhrase (trackStates, trackIndex, std::move (phrase)); }
std::vector<VocalRenderedPhrase> UtauRenderPipeline::getRenderedPhrases (int trackIndex) const { return phrasesOf (trackStates, trackIndex); }
void UtauRenderPipeline::storeRenderedPhrase (int trackIndex, VocalRenderedPhrase phrase) { storePhrase (trackStates, trackIndex, std::move (phrase)); }
