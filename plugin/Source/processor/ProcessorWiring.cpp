// The processor's render context made and dropped, and its areas wired to
// each other and to the block's parts once all of them exist (from the constructor).

#include "processor/SonvaleProcessor.h"
#include "processor/BlockRenderContext.h"
#include "processor/NotePreviews.h"
#include "processor/PluginHosting.h"
#include "processor/ProcessorBlockParts.h"
#include "processor/TunedOutput.h"
#include "processor/UserSettings.h"

SonvaleProcessor::BlockContextOwner::BlockContextOwner (SonvaleProcessor& processor)
    : context (std::make_unique<BlockRenderContext> (processor, processor.browserAuditionActive))
{
    processor.setRenderContext (*context);
}

SonvaleProcessor::BlockContextOwner::~BlockContextOwner() = default;

void SonvaleProcessor::wireAreas()
{
    pitchBendRangeValue = parameters.getRawParameterValue ("pitchBendRange");
    blockContext.bindProcessorParts ({ .midiGenerator = &midiGenerator,
                                       .meters = &meters,
                                       .publishNoteTuning = [] (ProcessorFacets& p, int note, int channel, double frequency) noexcept
                                       { SonvaleProcessor::of (p).publishMTSESPNoteTuning (note, channel, frequency); } });
    getUserSettings().loadPreferences();
    // The master gain starts where the host parameter stands (its default is 1).
    if (auto* master = parameters.getRawParameterValue ("masterVolume"))
        blockContext.masterVolumeTarget.store (juce::jlimit (0.0f, 1.0f, master->load()));
    // Previews and timeline playback share one pool of member channels.
    getNotePreviews().setMemberChannelSource (&getTunedOutput().getOutputMemberChannels());
    // The note emitters retune each hosted instrument the way it takes tuning.
    static_assert (ProcessorLimits::maxTracks == zibro::output::HostedRouteState::maxTrackCount);
    midiGenerator.getHostedRoutes().setTuningReachSource (getPluginHosting().getHostedTuningReaches());
}
