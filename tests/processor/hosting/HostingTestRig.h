#pragma once

// Shared by the processor hosting tests: fixture descriptions made known to a
// processor, the worker switch, and waiting on the message thread.

#include "processor/ProcessorFacets.h"
#include "support/KnownFixture.h"
#include "support/PlayingHost.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <cstdlib>
#include <functional>

namespace hostingtest
{
using HostPlaying = zibrotest::PlayingHost;

inline ProcessorFlavour plugin() { return ProcessorFlavour::pluginIn ("/usr/bin/some-host"); }

using zibrotest::knowFixture;

// Runs the message loop until the condition holds (true) or about a minute
// passes (false): a worker start on a loaded machine takes seconds.
bool pumpUntil (const std::function<bool()>& condition, int rounds = 1200);

// The state letter of /proc/<pid>/stat ('T' stopped, 'Z' ended but not
// reaped); '?' once the process is gone.
char processState (int pid);

// Every background load has ended and its completion has run.
bool settleLoads();

// Points the worker lookup at a file for the scope.
struct ScopedWorker
{
    explicit ScopedWorker (const juce::String& path) { ::setenv ("ZIBRO_PLUGIN_HOST_BIN", path.toRawUTF8(), 1); }
    ~ScopedWorker() { ::unsetenv ("ZIBRO_PLUGIN_HOST_BIN"); }
    ScopedWorker (const ScopedWorker&) = delete;
    ScopedWorker& operator= (const ScopedWorker&) = delete;
};

float firstParameter (juce::AudioPluginInstance* instance);

// The MIDI streams of a track's legacy tuning copies, held by the block
// generator (null for a position past its tracks).
std::array<juce::MidiBuffer, 8>* legacyInstanceMidi (ProcessorFacets& p, int trackIndex);

// The latency the block's context keeps for a track's effect chain.
int trackChainLatency (const ProcessorFacets& p, int trackIndex);

// A known plug-in the stand-in worker plays; its "file" is the worker's switches.
juce::PluginDescription standIn (const char* switches);
// The same plug-in, described as an instrument.
juce::PluginDescription standInInstrument (const juce::String& switches);

// A state of the gain fixture with its first parameter at the value.
juce::MemoryBlock gainState (ProcessorFacets& p, const juce::PluginDescription& gain, float value);
} // namespace hostingtest
