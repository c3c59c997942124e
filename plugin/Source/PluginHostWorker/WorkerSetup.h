#pragma once

// Start-up of the plug-in host worker: its command line, the audio settings it
// reads from the shared header, and loading the one plug-in it hosts. Called
// on the main thread before any other worker thread runs (the watchdog aside).

#include "PluginHostWorker/PluginHostIpc.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <string>

namespace zibrohost
{
static constexpr int exitOk = 0;
static constexpr int exitUsage = 2;
static constexpr int exitAttachFailed = 3;
static constexpr int exitLoadFailed = 4;
static constexpr int exitOrphaned = 5;

static constexpr const char* usageText = "Usage: zibro-plugin-host <shm-base> <format> <plugin-file> [desc-index]\n";

struct WorkerArguments
{
    std::string shmBase, format, pluginFile;
    int descIndex = 0;
};

// False when fewer than three arguments follow the program name. A fourth is
// read as a decimal integer; text that is not a number gives 0.
bool parseWorkerArguments (int argc, const char* const* argv, WorkerArguments& out);

struct AudioSettings
{
    double sampleRate = 48000.0;
    int blockSize = 512;
    int channelCount = 2;
};

// The sample rate when above 0 (so not NaN), else 48000; the block size when
// above 0, else 512; the channel count when not 0, else 2, and at most 8 read
// as unsigned (so a negative request also gives 8).
AudioSettings audioSettingsFrom (const pluginhostipc::SharedHeader& header);

// Opens, with immediate binding and never to be unloaded, the shared objects
// of a VST3 bundle (Contents/x86_64-linux/*.so) or the file itself when it is
// a .so. Failures are ignored: the format may still load the plug-in.
void preloadVst3Objects (const juce::File& pluginFile);

// Creates the format for its exact name ("VST3" or "VST"), or null. VST2 needs
// an SDK that this build does not have, so "VST" never yields a format.
std::unique_ptr<juce::AudioPluginFormat> createPluginFormat (const std::string& formatName);

// Loads the plug-in at description descIndex (0 when out of range); on failure
// null, with the reason in errorText.
std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const WorkerArguments& arguments, const AudioSettings& settings,
                                                       juce::String& errorText);

// Configures and prepares the instance for settings.channelCount inputs and
// outputs, then writes numChannels and latencySamples back and sets status 1.
void preparePlugin (juce::AudioPluginInstance& plugin, const AudioSettings& settings,
                    pluginhostipc::SharedHeader& header);

// Marks a failed load in the header: loadFailed, then status 2.
void reportLoadFailure (pluginhostipc::SharedHeader& header) noexcept;
} // namespace zibrohost
