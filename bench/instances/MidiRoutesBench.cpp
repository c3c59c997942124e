// Inter-instance MIDI: 8 instances, each routing 64 messages a block to 2
// targets and draining what it was sent, as their audio blocks do. One
// iteration is one block of every instance; the goal is under 20 µs per
// instance-block (reported as "per_instance_block_us").
#include "instances/GlobalInstanceRegistry.h"

#include <benchmark/benchmark.h>

#include <array>

namespace
{
void BM_RoutedBlocks (benchmark::State& state)
{
    constexpr int instances = 8;
    constexpr int messages = 64;
    std::array<char, instances> ids {};
    const auto id = [&] (int i) { return static_cast<const void*> (&ids[(size_t) i]); };
    for (int i = 0; i < instances; ++i)
        GlobalInstanceRegistry::registerInstance (id (i));
    for (int i = 0; i < instances; ++i)
    {
        GlobalInstanceRegistry::addMidiRoute (id (i), id ((i + 1) % instances));
        GlobalInstanceRegistry::addMidiRoute (id (i), id ((i + 2) % instances));
    }
    juce::MidiBuffer out;
    out.ensureSize (65536);
    std::array<juce::MidiMessage, messages> block;
    for (int m = 0; m < messages; ++m)
        block[(size_t) m] = m % 3 == 0 ? juce::MidiMessage::pitchWheel (1 + m % 16, 8192 + m)
                                       : juce::MidiMessage::noteOn (1 + m % 16, m, (juce::uint8) 90);

    for (auto _ : state)
        for (int i = 0; i < instances; ++i)
        {
            out.clear();
            GlobalInstanceRegistry::getRoutedMidi (id (i), out);
            if (GlobalInstanceRegistry::hasOutgoingRoutes (id (i)))
                for (int m = 0; m < messages; ++m)
                    GlobalInstanceRegistry::pushRoutedMidi (id (i), block[(size_t) m], m * 8);
            benchmark::DoNotOptimize (out.getNumEvents());
        }

    // Instance-blocks per microsecond, inverted: microseconds per instance-block.
    state.counters["per_instance_block_us"] = benchmark::Counter (
        static_cast<double> (state.iterations()) * instances / 1e6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    for (int i = 0; i < instances; ++i)
        GlobalInstanceRegistry::unregisterInstance (id (i));
}
BENCHMARK (BM_RoutedBlocks)->Unit (benchmark::kMicrosecond);
} // namespace
