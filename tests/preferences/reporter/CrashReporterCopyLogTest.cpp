// Copy Log of the crash-report prompt, with and without clipboard helpers.

#include "CrashReporterFixture.h"

#include "preferences/CrashHandler.h"
#include "preferences/CrashReporter.h"
#include "preferences/ServerAddresses.h"
#include "support/FakePrograms.h"
#include "support/FakeServer.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <chrono>

namespace
{
// The saved copy must not depend on a clipboard helper. None has been added to the fakes here and
// PATH is narrowed, so the button can only report the failure in the prompt's own text, name the
// saved file and leave the prompt usable for another try.
TEST_F (CrashReporterTest, CopyLogWithoutHelpersSaysSoAndStillWritesTheCopy)
{
    zibrotest::ScopedEnvironment path ("PATH", fakes.pathAlone().toStdString());
    zibrotest::ScopedEnvironment wayland ("WAYLAND_DISPLAY", std::string ("wayland-0"));
    writeLog ("1", "line one\nline two\n", 1);
    CrashReporter::checkAndPrompt (&editor, false);
    auto* prompt = findPrompt();
    ASSERT_NE (prompt, nullptr);
    prompt->copyLogButton.triggerClick();
    zibrotest::pumpPending();
    ASSERT_EQ (findPrompt(), prompt) << "the prompt stays open";
    const auto copy = CrashHandler::getCrashDirectory().getChildFile ("latest_crash_report_copy.txt");
    EXPECT_EQ (prompt->getMessageText(), "Could not access the native clipboard helper.\n\nAlso saved to:\n" + copy.getFullPathName());
    EXPECT_TRUE (prompt->copyLogButton.isEnabled());
    EXPECT_TRUE (prompt->dismissButton.isEnabled());
    // Every LF becomes CRLF in the copy, so "line one\n" is stored as "line one\r\n".
    EXPECT_EQ (copy.loadFileAsString(), "line one\r\nline two\r\n");
    // The intermediate clipboard file has to go on the failure path as well, not only after a
    // helper has read it.
    EXPECT_EQ (juce::File::getSpecialLocation (juce::File::tempDirectory)
                   .findChildFiles (juce::File::findFiles, false, "zibro_crash_clipboard*").size(), 0);
    prompt->close();
}

TEST_F (CrashReporterTest, CopyLogHandsThePrivateFileToTheHelperAsAnArgument)
{
    const auto received = fakes.folder().getChildFile ("received.txt");
    // Like the real xclip it stays behind to serve the selection, holding
    // the output pipe open: the copy must not wait for it.
    const auto mode = fakes.folder().getChildFile ("mode.txt");
    // `$$` is the script's own shell, so fd/0 is its standard input; `-L` follows that link to the
    // file behind it, and `%a` gives that file's mode. The background sleep inherits the output
    // pipe and keeps it open after the script has exited.
    fakes.add ("xclip", "stat -L -c %a /proc/$$/fd/0 > '" + mode.getFullPathName() + "'\n"
                        "cat > '" + received.getFullPathName() + "'\n"
                        "sleep 5 &\n"
                        "exit 0");
    zibrotest::ScopedEnvironment path ("PATH", fakes.pathWithSystem().toStdString());
    zibrotest::ScopedEnvironment session ("XDG_SESSION_TYPE", std::string ("x11"));
    zibrotest::ScopedEnvironment wayland ("WAYLAND_DISPLAY", std::nullopt);

    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE (CrashReporter::copyCrashReportToClipboard ("a\nb $(touch p) \"q\""));
    // The limit sits below the helper's 5 second sleep: a copy that read the pipe to its end would
    // need at least 5 seconds and fail here.
    EXPECT_LT (std::chrono::steady_clock::now() - started, std::chrono::seconds (4)) << "waited for the helper's child";
    EXPECT_EQ (received.loadFileAsString(), "a\r\nb $(touch p) \"q\"");
    EXPECT_EQ (mode.loadFileAsString().trim(), "600") << "the temporary copy is private";
    ASSERT_EQ (fakes.runs ("xclip").size(), 1);
    // The text is missing from the arguments because it arrives through standard input.
    EXPECT_EQ (fakes.runs ("xclip")[0], (juce::StringArray { "-selection", "clipboard" }));
    EXPECT_EQ (juce::File::getSpecialLocation (juce::File::tempDirectory)
                   .findChildFiles (juce::File::findFiles, false, "zibro_crash_clipboard*").size(), 0);
}

TEST_F (CrashReporterTest, CopyLogCopiesTheNewestOfSeveralLogs)
{
    const auto received = fakes.folder().getChildFile ("received.txt");
    fakes.add ("xclip", "cat > '" + received.getFullPathName() + "'");
    zibrotest::ScopedEnvironment path ("PATH", fakes.pathWithSystem().toStdString());
    zibrotest::ScopedEnvironment session ("XDG_SESSION_TYPE", std::string ("x11"));
    zibrotest::ScopedEnvironment wayland ("WAYLAND_DISPLAY", std::nullopt);
    // "new" is neither first nor last, whether the logs are taken in the order written or by name
    // (mid, new, old), so only the modification time can pick it.
    writeLog ("old", logText ("0.5.0"), 3);
    writeLog ("new", logText ("0.5.2"), 1);
    writeLog ("mid", logText ("0.5.1"), 2);
    CrashReporter::checkAndPrompt (&editor, false);
    auto* prompt = findPrompt();
    ASSERT_NE (prompt, nullptr);
    prompt->copyLogButton.triggerClick();
    zibrotest::pumpPending();
    EXPECT_TRUE (prompt->getMessageText().startsWith ("Crash report copied to clipboard.\n\nAlso saved to:\n"));
    EXPECT_EQ (received.loadFileAsString(), logText ("0.5.2").replace ("\n", "\r\n"));
    EXPECT_EQ (fakes.runs ("xclip").size(), 1);
    prompt->close();
}

TEST_F (CrashReporterTest, ClipboardCommandTakesItsPathAsAnArgumentAndIsBoundedInTime)
{
    juce::TemporaryFile out;
    const juce::String weird = fakes.folder().getChildFile ("a \"b\" $(touch p) `id`.txt").getFullPathName();
    // The path reaches the shell as `$1`, apart from the command text, so its quotes, `$(...)` and
    // backticks stay plain characters. A file "p" would be the trace of the substitution having
    // run.
    EXPECT_TRUE (CrashReporter::runClipboardCommand ("printf '%s' \"$1\" > '" + out.getFile().getFullPathName() + "'", weird));
    EXPECT_EQ (out.getFile().loadFileAsString(), weird);
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("p").exists());

    EXPECT_FALSE (CrashReporter::runClipboardCommand ("exit 3"));
    // A helper that never ends is killed after 3000 ms, with what it started.
    const auto pidFile = fakes.folder().getChildFile ("sleeper.pid");
    // `wait` keeps the shell alive beside its child, so the time limit has to end both; the
    // child's pid is saved for the check below.
    EXPECT_FALSE (CrashReporter::runClipboardCommand ("sleep 60 & echo $! > '" + pidFile.getFullPathName() + "'; wait"));
    const auto sleeper = pidFile.loadFileAsString().trim().getIntValue();
    // A missing or empty pid file reads as 0, and `kill (0, 0)` would address the test's own
    // process group and keep succeeding.
    ASSERT_GT (sleeper, 0);
    // Signal 0 delivers nothing and only tells whether the pid exists. It is polled because a
    // killed process keeps its pid until it has been reaped.
    ASSERT_TRUE (zibrotest::pumpUntil ([&] { return ::kill (sleeper, 0) != 0; })) << "the helper's child outlived the kill";
}
} // namespace
