#include "processor/ProcessorBlockParts.h"

#include "processor/SonvaleProcessor.h"

std::unique_ptr<ProcessorBlockParts> SonvaleProcessor::makeBlockParts (SonvaleProcessor& processor)
{
    return std::make_unique<ProcessorBlockParts> (processor);
}

BlockRenderContext& SonvaleProcessor::blockContextOf (ProcessorBlockParts& parts) noexcept { return parts.blockContext; }
MidiGenerator& SonvaleProcessor::midiGeneratorOf (ProcessorBlockParts& parts) noexcept { return parts.midiGenerator; }
Playback::OutputMeters& SonvaleProcessor::metersOf (ProcessorBlockParts& parts) noexcept { return parts.meters; }
