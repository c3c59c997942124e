// Untrusted host state through the real processor, as a host restores it:
// prepared, with blocks running on an audio thread of their own
// (ZIBRO_FUZZ_AUDIO_THREAD) or with none (a host restoring before it starts
// audio, or while the plug-in is suspended). Every restore must return
// without touching memory it does not own, and the processor's own saved
// state must restore again.

#include "processor/ProcessorFacets.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <thread>

namespace
{
struct Host
{
    Host()
    {
        juce::MessageManager::getInstance();
        processor = createProcessor (ProcessorFlavour::pluginIn ("/usr/bin/some-host"));
        auto& p = processor->getAudioProcessor();
        p.setPlayConfigDetails (0, 2, 48000.0, 256);
        p.prepareToPlay (48000.0, 256);
#ifdef ZIBRO_FUZZ_AUDIO_THREAD
        audio = std::thread ([this, &p] {
            juce::AudioBuffer<float> buffer (2, 256);
            juce::MidiBuffer midi;
            while (! quit.load())
            {
                buffer.clear();
                midi.clear();
                p.processBlock (buffer, midi);
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            }
        });
#endif
    }

    ~Host()
    {
        quit.store (true);
        if (audio.joinable())
            audio.join();
    }

    std::unique_ptr<ProcessorFacets> processor;
    std::atomic<bool> quit { false };
    std::thread audio;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static Host host;
    auto& p = host.processor->getAudioProcessor();
    p.setStateInformation (data, (int) size);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (2);

    juce::MemoryBlock saved;
    p.getStateInformation (saved);
    if (saved.getSize() == 0)
        std::abort();
    p.setStateInformation (saved.getData(), (int) saved.getSize());
    juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
    return 0;
}
