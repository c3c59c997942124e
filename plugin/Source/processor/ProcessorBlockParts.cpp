#include "processor/ProcessorBlockParts.h"

#include "processor/SonvaleProcessor.h"

SonvaleProcessor::BlockPartsOwner::BlockPartsOwner (SonvaleProcessor& processor)
    : parts (std::make_unique<ProcessorBlockParts> (processor))
{
}

SonvaleProcessor::BlockPartsOwner::~BlockPartsOwner() = default;

BlockRenderContext& SonvaleProcessor::blockContextOf (ProcessorBlockParts& parts) noexcept { return parts.blockContext; }
MidiGenerator& SonvaleProcessor::midiGeneratorOf (ProcessorBlockParts& parts) noexcept { return parts.midiGenerator; }
Playback::OutputMeters& SonvaleProcessor::metersOf (ProcessorBlockParts& parts) noexcept { return parts.meters; }
