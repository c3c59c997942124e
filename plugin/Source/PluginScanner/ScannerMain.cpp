// ZibroPluginScanner: examines one plug-in file for the application's scan.
//   ZibroPluginScanner <format> <plugin-file> <result-file>
// Exit status 0 with the result document written; 2 usage, 3 unknown format,
// 4 no plug-in in the file, 5 the result cannot be written. A plug-in that
// crashes or hangs ends or stalls only this process; the application kills it
// at its deadline.

#include "PluginScanner/ScannerJob.h"

#include <cstdio>

int main (int argc, char** argv)
{
    if (argc != 4)
    {
        std::fputs (zibroscan::usageText, stderr);
        return zibroscan::exitUsage;
    }
    juce::ScopedJuceInitialiser_GUI gui;
    const auto formatName = juce::String::fromUTF8 (argv[1]);
    const auto plugin = juce::String::fromUTF8 (argv[2]);
    const auto resultPath = juce::String::fromUTF8 (argv[3]);
    if (! juce::File::isAbsolutePath (resultPath))
    {
        std::fputs (zibroscan::usageText, stderr);
        return zibroscan::exitUsage;
    }
    juce::String message;
    const int code = zibroscan::scanOneFile (formatName, plugin, juce::File (resultPath), message);
    if (code != zibroscan::exitOk)
        std::fprintf (stderr, "ZibroPluginScanner: %s\n", message.toRawUTF8());
    return code;
}
