// The diagnostics report over folders of the test's own: which crash logs it
// shows and how much of each, the end of the debug log, the missing cases,
// and the report file's line ends. The last lines are checked against tail(1).

#include "settings/DiagnosticsReport.h"

#include "support/ScopedTempHome.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace
{
using namespace zibro::diagnostics;

// The places a report reads, all below one temporary folder. temp must stay declared before root,
// whose initialiser asks it for the path. The two subfolders are named but not created, so a test
// that writes into one creates it first.
struct Folders
{
    zibrotest::ScopedTempDir temp;
    juce::File root { juce::String (temp.path().string()) };
    ReportPlaces places;

    Folders()
    {
        // JUCE counts months from 0, so 4 is May. A fixed time keeps the report's text the same
        // from run to run.
        places.generated = juce::Time (2026, 4, 5, 6, 7, 8);
        places.version = "9.8.7";
        places.executable = juce::File ("/opt/zibro/Zibro");
        places.logsFolder = root.getChildFile ("logs");
        places.crashesFolder = root.getChildFile ("crashes");
    }
};

juce::String numberedLines (int count)
{
    juce::String text;
    for (int i = 1; i <= count; ++i)
        text << "line " << i << "\n";
    return text;
}

// Gives what tail prints for the file. If it can't be started, the text in brackets makes the
// comparison fail with a readable cause instead of an empty string.
juce::String tailOf (const juce::File& file, int lines)
{
    juce::ChildProcess tail;
    if (! tail.start (juce::StringArray { "tail", "-n", juce::String (lines), file.getFullPathName() }))
        return "(tail did not start)";
    return tail.readAllProcessOutput();
}
} // namespace

TEST (DiagnosticsReport, MissingFoldersAndLogs)
{
    Folders f;
    const auto report = buildReport (f.places);
    // Neither folder existed before the call: buildReport creates them.
    EXPECT_TRUE (f.places.logsFolder.isDirectory());
    EXPECT_TRUE (f.places.crashesFolder.isDirectory());
    const juce::String expected = "=== Zibro Diagnostics ===\n"
                                  "Generated: " + f.places.generated.toISO8601 (true) + "\n"
                                  "Version: 9.8.7\n"
                                  "Executable: /opt/zibro/Zibro\n"
                                  "Logs: " + f.places.logsFolder.getFullPathName() + "\n"
                                  "Crashes: " + f.places.crashesFolder.getFullPathName() + "\n\n"
                                  "--- Crash Reports ---\n(none)\n\n"
                                  "--- Debug Log ---\n(no debug log found)\n\n"
                                  "=== End Diagnostics ===\n";
    EXPECT_EQ (report, expected);
}

TEST (DiagnosticsReport, NewestThreeCrashLogsCutAt12000Characters)
{
    Folders f;
    f.places.crashesFolder.createDirectory();
    const auto now = juce::Time::getCurrentTime();
    // Times are set by hand, after the text is written because writing changes them. crash_0 is 10
    // minutes old and crash_4 is 6, so a higher number is newer.
    for (int i = 0; i < 5; ++i)
    {
        const auto file = f.places.crashesFolder.getChildFile ("crash_" + juce::String (i) + ".log");
        // The newest is the long one; multi-byte characters count as one.
        const auto body = i == 4 ? juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), 20000)
                                 : "crash " + juce::String (i);
        file.replaceWithText (body);
        file.setLastModificationTime (now - juce::RelativeTime::minutes (10 - i));
    }
    // Written last with its time left alone, this is the newest file in the folder. It would head
    // the section if the name didn't matter.
    f.places.crashesFolder.getChildFile ("other.log").replaceWithText ("not a crash");

    const auto report = buildReport (f.places);
    const auto section = report.fromFirstOccurrenceOf ("--- Crash Reports ---\n", false, false)
                             .upToFirstOccurrenceOf ("\n--- Debug Log ---", false, false);
    // 12000 characters are 24000 bytes here, so a limit counted in bytes would cut at half the
    // length and fail.
    const auto cut = juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), 12000);
    EXPECT_EQ (section, "\n[crash_4.log]\n" + cut + "\n\n[crash_3.log]\ncrash 3\n\n[crash_2.log]\ncrash 2\n");
}

TEST (DiagnosticsReport, LastLinesOfTheDebugLogAsTailGivesThem)
{
    Folders f;
    f.places.logsFolder.createDirectory();
    const auto log = f.places.logsFolder.getChildFile ("zibro_debug.log");
    for (int count : { 10, 400, 401, 1000 })
    {
        // Without the last argument JUCE would write CR LF line ends.
        log.replaceWithText (numberedLines (count), false, false, "\n");
        const auto report = buildReport (f.places);
        const auto section = report.fromFirstOccurrenceOf ("--- Debug Log ---\n", false, false)
                                 .upToFirstOccurrenceOf ("\n=== End", false, false);
        EXPECT_EQ (section, tailOf (log, 400)) << count;
    }

    // Long lines across the read chunks, CR LF ends and no final line end.
    juce::String text;
    for (int i = 0; i < 600; ++i)
        text << juce::String::repeatedString ("x", 300 + i) << i << "\r\n";
    text << "last";
    log.replaceWithText (text, false, false, "\n");
    juce::StringArray lines;
    ASSERT_TRUE (readLastLines (log, 400, lines));
    // 600 numbered lines and "last" make 601, so the last 400 start at i = 201, which has 300 +
    // 201 = 501 times x before its number.
    ASSERT_EQ (lines.size(), 400);
    EXPECT_EQ (lines[0], juce::String::repeatedString ("x", 501) + "201");
    EXPECT_EQ (lines[399], "last");
    // A folder can't be read as a log, and the result says so.
    EXPECT_FALSE (readLastLines (f.places.logsFolder, 400, lines));
}

TEST (DiagnosticsReport, TheReportFileHasCrLfLineEnds)
{
    Folders f;
    const auto report = buildReport (f.places);
    // The logs folder is there because buildReport made it.
    ASSERT_TRUE (writeReportFile (f.places.logsFolder, report));
    juce::MemoryBlock bytes;
    ASSERT_TRUE (f.places.logsFolder.getChildFile ("latest_diagnostics_report.txt").loadFileAsData (bytes));
    const auto written = bytes.toString();
    EXPECT_EQ (written, report.replace ("\n", "\r\n"));
    // Once the CR LF pairs are taken out, any line feed left would be one without its CR.
    EXPECT_FALSE (written.replace ("\r\n", "").containsChar ('\n'));
    // Written again, it is replaced whole.
    ASSERT_TRUE (writeReportFile (f.places.logsFolder, "short\n"));
    // loadFileAsData appends to the block, so the first report's bytes must go before the second
    // read.
    bytes.reset();
    f.places.logsFolder.getChildFile ("latest_diagnostics_report.txt").loadFileAsData (bytes);
    EXPECT_EQ (bytes.toString(), "short\r\n");
}
