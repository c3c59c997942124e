/*
 * Defines the owner's constructor and destructor where ProcessorBlockParts is a complete type, and
 * hands out references into that one heap object's members.
 */
#include "processor/ProcessorBlockParts.h"

#include "processor/SonvaleProcessor.h"

SonvaleProcessor::BlockPartsOwner::BlockPartsOwner() : parts (std::make_unique<ProcessorBlockParts>()) {}

SonvaleProcessor::BlockPartsOwner::~BlockPartsOwner() = default;

MidiGenerator& SonvaleProcessor::midiGeneratorOf (ProcessorBlockParts& parts) noexcept { return parts.midiGenerator; }
Playback::OutputMeters& SonvaleProcessor::metersOf (ProcessorBlockParts& parts) noexcept { return parts.meters; }
