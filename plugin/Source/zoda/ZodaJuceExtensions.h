#pragma once

// Processor-side bases the ZODA wrapper looks for: the instance flag it sets
// when it loads the processor as a ZODA plug-in, and the capability queries
// it asks. Defaults are the conservative answers: no outbound events, no ZODA
// note dialect.
//
// Threads: the wrapper sets the flag before the processor is prepared; the
// capability queries run on the main thread; addOutboundEventsToQueue on the
// audio thread.

#include "zoda/ZodaEvents.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace zoda_juce_extensions
{
struct zoda_properties
{
    virtual ~zoda_properties() = default;

    bool is_zoda = false; // true when this instance runs as a ZODA plug-in
};

struct zoda_juce_audio_processor_capabilities
{
    virtual ~zoda_juce_audio_processor_capabilities() = default;

    virtual bool supportsOutboundEvents() { return false; }
    virtual bool supportsNoteDialectZoda (bool /*isInput*/) { return false; }
    virtual bool prefersNoteDialectZoda (bool /*isInput*/) { return false; }
    virtual bool supportsDirectProcess() { return false; }
    virtual bool supportsVoiceInfo() { return false; }

    // Audio thread, after the block: hand the block's events to the host.
    virtual void addOutboundEventsToQueue (const zoda_output_events* /*out*/, const juce::MidiBuffer& /*midi*/,
                                           int /*sampleOffset*/) noexcept
    {
    }
};
} // namespace zoda_juce_extensions
