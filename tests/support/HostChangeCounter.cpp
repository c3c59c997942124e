/*
 * Hangs a private listener on the processor's JUCE AudioProcessor for as long as the counter lives
 * and adds up the callbacks it gets. The counts start at zero, so a test sees only what came after
 * it made the counter.
 */
#include "support/HostChangeCounter.h"

#include "processor/ProcessorFacets.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace zibrotest
{
struct HostChangeCounter::Listener final : juce::AudioProcessorListener
{
    int changes = 0, stateMarks = 0, parameterChanges = 0;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++parameterChanges; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        ++changes;
        // A notice that marks the state counts in both: one of them gives changes 1 and stateMarks
        // 1.
        if (details.nonParameterStateChanged)
            ++stateMarks;
    }
};

HostChangeCounter::HostChangeCounter (ProcessorFacets& p) : processor (p), listener (std::make_unique<Listener>())
{
    processor.getAudioProcessor().addListener (listener.get());
}

// Taken off before the unique_ptr frees the listener, as the processor holds a bare pointer to it;
// the processor must outlive the counter.
HostChangeCounter::~HostChangeCounter() { processor.getAudioProcessor().removeListener (listener.get()); }

int HostChangeCounter::changes() const noexcept { return listener->changes; }
int HostChangeCounter::stateMarks() const noexcept { return listener->stateMarks; }
int HostChangeCounter::parameterChanges() const noexcept { return listener->parameterChanges; }
} // namespace zibrotest
