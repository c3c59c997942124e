// The host state's parameter tree as a host may hand it back: the input is
// the tree's XML text, wrapped in JUCE's binary form as the earliest
// versions saved it, restored into the real processor. Every value read is
// a number inside its parameter's range.

#include "processor/ProcessorFacets.h"

#include "../../../support/FuzzXmlChunk.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static const auto processor = [] {
        juce::MessageManager::getInstance();
        return createProcessor (ProcessorFlavour::pluginIn ("/usr/bin/some-host"));
    }();
    auto& p = processor->getAudioProcessor();

    const auto state = zibrotest::wrappedXmlChunk (data, size);
    p.setStateInformation (state.getData(), (int) state.getSize());
    juce::MessageManager::getInstance()->runDispatchLoopUntil (1);

    for (auto* parameter : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
        {
            const auto value = ranged->convertFrom0to1 (ranged->getValue());
            const auto& range = ranged->getNormalisableRange();
            if (! std::isfinite (value) || value < range.start || value > range.end)
                std::abort();
        }
    return 0;
}
