#pragma once

// What ZibroPluginScanner does for one plug-in file: load every plug-in type
// the file holds and write their descriptions, as JUCE's
// PluginDescription::createXml gives them, as children of a
// ZibroPluginScanResult document.
//
// Threads: the message thread of the scanner program (plug-in loading needs it).

#include <juce_audio_processors/juce_audio_processors.h>

namespace zibroscan
{
// Exit codes of the program.
constexpr int exitOk = 0;
constexpr int exitUsage = 2;
constexpr int exitUnknownFormat = 3;
constexpr int exitNoPlugin = 4;
constexpr int exitWriteFailed = 5;

constexpr const char* usageText = "usage: ZibroPluginScanner <format> <plugin-file> <result-file>\n";

// The format by its name ("VST3"); null for one this build does not host.
std::unique_ptr<juce::AudioPluginFormat> createFormat (const juce::String& formatName);

// The result document for these descriptions.
std::unique_ptr<juce::XmlElement> createResultXml (const juce::OwnedArray<juce::PluginDescription>& descriptions);

// Examines the file and writes the result file; returns an exit code and, for
// anything but exitOk, a line for standard error in message. A file that holds
// no loadable plug-in writes no result, so the application blacklists it.
int scanOneFile (const juce::String& formatName, const juce::String& fileOrIdentifier, const juce::File& resultFile,
                 juce::String& message);
} // namespace zibroscan
