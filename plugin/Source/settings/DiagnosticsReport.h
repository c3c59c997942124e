#pragma once

// The diagnostics report users paste when they report a crash or a failed
// scan: the program's version and folders, the newest crash logs (their
// starts) and the end of the debug log. Built from files of the state
// folder, which are read as outside input; the debug log is read from its
// end, so a long log costs only its last lines.
//
// Threads: any thread; no shared state.

#include <juce_core/juce_core.h>

namespace zibro::diagnostics
{
struct ReportPlaces
{
    juce::Time generated;
    juce::String version;
    juce::File executable;
    juce::File logsFolder;    // created when missing
    juce::File crashesFolder; // created when missing
};

static constexpr int crashLogsShown = 3;
static constexpr int crashLogCharacters = 12000;
static constexpr int debugLogLines = 400;

// The report, each line ending in "\n".
juce::String buildReport (const ReportPlaces& places);

// The last `count` lines of a text file (all of them when it has fewer),
// without their line ends; false when the file cannot be read.
bool readLastLines (const juce::File& file, int count, juce::StringArray& lines);

// The report as latest_diagnostics_report.txt in the logs folder (created
// when missing), with CR LF line ends, written to a temporary and renamed;
// false when it could not be written.
bool writeReportFile (const juce::File& logsFolder, const juce::String& report);
} // namespace zibro::diagnostics
