// The block's MIDI output and queued tunings as ZODA events.

#include "processor/SonvaleProcessor.h"
#include "processor/TunedOutput.h"
#include "playback/output/OutboundEvents.h"
#include "zoda/ZodaEvents.h"

// Audio thread, after the block, called by the ZODA wrapper.
void SonvaleProcessor::addOutboundEventsToQueue (const zoda_output_events* out, const juce::MidiBuffer& midi,
                                                 int sampleOffset) noexcept
{
    getTunedOutput().outboundConverter.convert (out, midi, sampleOffset, getTunedOutput().tuningQueue);
}
