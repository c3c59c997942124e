#pragma once

// Which program the processor runs in: the standalone application or a
// plug-in host, and the host's executable path (empty when the host could not
// be told apart, which is treated like the standalone program for the
// command server and the freeze watchdog). Injected so tests can run both.

#include <juce_core/juce_core.h>

struct ProcessorFlavour
{
    bool standalone = false;
    juce::String hostExecutablePath;

    // The flavour of the running process.
    static ProcessorFlavour detect();

    static ProcessorFlavour standaloneProgram() { return { true, {} }; }
    static ProcessorFlavour pluginIn (juce::String hostPath) { return { false, std::move (hostPath) }; }

    // Command server and freeze watchdog exist in the standalone program and
    // in hosts whose executable path is empty.
    bool runsCommandServer() const { return standalone || hostExecutablePath.isEmpty(); }
};
