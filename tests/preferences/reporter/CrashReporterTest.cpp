// The crash-report prompt and upload against a local server: the prompt's
// texts, Send (a worker, newest first, the payload's members, the home folder
// masked), automatic sending and no upload without an address.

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
TEST_F (CrashReporterTest, PromptCountsTheLogs)
{
    writeLog ("1", logText ("0.5.2"), 1);
    CrashReporter::checkAndPrompt (&editor, false);
    auto* prompt = findPrompt();
    ASSERT_NE (prompt, nullptr);
    EXPECT_TRUE (prompt->getMessageText().startsWith ("A crash report was found.\n\nWould you like to send it"));
    EXPECT_EQ (prompt->getBounds(), editor.getLocalBounds());
    prompt->close();
    EXPECT_EQ (findPrompt(), nullptr);

    // close() leaves the first log unmarked, so these two bring the count to 3, not 2.
    writeLog ("2", logText ("0.5.2"), 2);
    writeLog ("3", logText ("0.5.2"), 3);
    CrashReporter::checkAndPrompt (&editor, false);
    prompt = findPrompt();
    ASSERT_NE (prompt, nullptr);
    EXPECT_EQ (prompt->getMessageText(),
               "3 crash reports were found.\n\nWould you like to send it to help improve Zibro?\n"
               "No personal data is included, only technical crash information.");
    EXPECT_EQ (prompt->reportFiles.size(), 3);
    prompt->close();

    // Nothing to offer: no prompt.
    for (const auto& f : CrashHandler::getUnsubmittedCrashReports())
        CrashHandler::archiveCrashReport (f);
    CrashReporter::checkAndPrompt (&editor, false);
    EXPECT_EQ (findPrompt(), nullptr);
}

// Ages of 3, 2 and 1 hours make the upload order c, b, a, the reverse of the order written. The
// home folder appears twice in "a", so masking just the first occurrence would fail, and "c" has
// none of the fields, to exercise the fallback.
TEST_F (CrashReporterTest, SendUploadsEveryLogNewestFirstMaskedAndMarksThem)
{
    setUploadAddress();
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName();
    writeLog ("a", logText ("0.5.0") + "at " + home + "/x.so and " + home + "/y.so\n", 3);
    writeLog ("b", logText ("0.5.1"), 2);
    writeLog ("c", "no fields, \"quoted\"\ttab " + home + "\n", 1);

    CrashReporter::checkAndPrompt (&editor, false);
    juce::Component::SafePointer<Prompt> prompt (findPrompt());
    ASSERT_NE (prompt.getComponent(), nullptr);
    prompt->sendButton.triggerClick();
    zibrotest::pumpPending();
    // The uploads may already have finished while messages were pumped, and the prompt with them,
    // so the button is checked only if it still exists.
    if (prompt != nullptr)
    {
        EXPECT_FALSE (prompt->dismissButton.isEnabled());
    }
    // The prompt deletes itself when its worker is done, which makes the null pointer the signal
    // that the requests can be counted.
    ASSERT_TRUE (zibrotest::pumpUntil ([&] { return prompt == nullptr; }));

    const auto requests = server.requests();
    ASSERT_EQ (requests.size(), 3u);
    // "c" has no Version line and yields "unknown"; "b" and "a" follow with their own versions.
    const char* expectedVersions[] = { "unknown", "0.5.1", "0.5.0" };
    for (size_t i = 0; i < 3; ++i)
    {
        const auto& r = requests[i];
        EXPECT_EQ (r.method, "POST");
        EXPECT_EQ (r.target, "/download-zibro/crash-report");
        EXPECT_EQ (r.headers.at ("content-type"), "application/json");
        const auto parsed = juce::JSON::parse (juce::String (r.body));
        auto* object = parsed.getDynamicObject();
        ASSERT_NE (object, nullptr) << r.body;
        const auto& props = object->getProperties();
        ASSERT_EQ (props.size(), 5);
        // Parsed properties keep the order of the text, so comparing by index checks the order of
        // the members as well as their names.
        const char* keys[] = { "version", "os", "format", "submitted_at", "report" };
        for (int k = 0; k < 5; ++k)
            EXPECT_EQ (props.getName (k).toString(), keys[k]);
        EXPECT_EQ (props["version"].toString(), expectedVersions[i]);
        EXPECT_TRUE (isSubmissionTime (props["submitted_at"].toString().toStdString()));
        EXPECT_FALSE (props["report"].toString().contains (home));
    }
    EXPECT_EQ (juce::JSON::parse (juce::String (requests[0].body))["report"].toString(),
               "no fields, \"quoted\"\ttab /home/***\n");
    EXPECT_TRUE (juce::JSON::parse (juce::String (requests[2].body))["report"].toString().contains ("at /home/***/x.so and /home/***/y.so"));
    EXPECT_EQ (juce::JSON::parse (juce::String (requests[1].body))["os"].toString(), "Linux 6.1");
    EXPECT_EQ (juce::JSON::parse (juce::String (requests[1].body))["format"].toString(), "Standalone");
    EXPECT_TRUE (juce::String (requests[1].body).startsWith ("{\"version\":\"0.5.1\",\"os\":"));

    EXPECT_FALSE (CrashHandler::hasUnsubmittedCrashReports());
    // A sent log is renamed with the suffix and kept, not deleted.
    EXPECT_EQ (CrashHandler::getCrashDirectory().findChildFiles (juce::File::findFiles, false, "*.submitted").size(), 3);
    // The payload files are gone.
    EXPECT_EQ (juce::File::getSpecialLocation (juce::File::tempDirectory)
                   .findChildFiles (juce::File::findFiles, false, "zibro_crash_payload*").size(), 0);
}

TEST_F (CrashReporterTest, PayloadFieldsAndEscaping)
{
    const auto payload = CrashReporter::buildPayload ("OS:  Linux \r\nline\u0001\\", "2026-01-01T00:00:00.000Z");
    EXPECT_EQ (payload, "{\"version\":\"unknown\",\"os\":\"Linux\",\"format\":\"unknown\","
                        "\"submitted_at\":\"2026-01-01T00:00:00.000Z\",\"report\":\"OS:  Linux \\r\\nline\\u0001\\\\\"}");
    // The first matching line wins, and its value ends at the line break.
    EXPECT_EQ (CrashReporter::extractField ("x\nOS: Linux 6 \nOS: other", "OS: "), "Linux 6");
}

// A log is marked after one automatic attempt even if curl could not run, so it is not tried again
// at the next start.
TEST_F (CrashReporterTest, AutomaticSendingRunsOnTheWorkerAndMarksEvenWithoutCurl)
{
    setUploadAddress();
    writeLog ("1", logText ("0.5.2"), 2);
    writeLog ("2", logText ("0.5.2"), 1);
    {
        zibrotest::ScopedEnvironment path ("PATH", fakes.pathAlone().toStdString());
        CrashReporter::checkAndPrompt (&editor, true);
        EXPECT_EQ (findPrompt(), nullptr);
        // The wait belongs inside this block: leaving it restores PATH, and a worker still running
        // could then find curl.
        ASSERT_TRUE (zibrotest::pumpUntil ([] { return CrashReporter::getRunningAutomaticUploads() == 0; }));
    }
    EXPECT_FALSE (CrashHandler::hasUnsubmittedCrashReports());
    EXPECT_EQ (server.requestCount(), 0u);

    writeLog ("3", logText ("0.5.2"), 0);
    CrashReporter::checkAndPrompt (&editor, true);
    ASSERT_TRUE (zibrotest::pumpUntil ([] { return CrashReporter::getRunningAutomaticUploads() == 0; }));
    // One request, for log "3" alone: the first two were marked without being sent and are not
    // picked up again.
    EXPECT_EQ (server.requestCount(), 1u);
    EXPECT_FALSE (CrashHandler::hasUnsubmittedCrashReports());
}

TEST_F (CrashReporterTest, WithoutAnAddressNothingIsUploaded)
{
    writeLog ("1", logText ("0.5.2"), 1);
    CrashReporter::checkAndPrompt (&editor, true);
    // Checked before any message is pumped: without an address no worker is started at all.
    EXPECT_EQ (CrashReporter::getRunningAutomaticUploads(), 0);
    zibrotest::pumpPending();
    CrashReporter::submitReport (logText ("0.5.2"));
    EXPECT_EQ (server.requestCount(), 0u);

    // A prompt still appears, which shows that the automatic call left the log unmarked. It can be
    // read and dismissed, but Send stays disabled.
    CrashReporter::checkAndPrompt (&editor, false);
    auto* prompt = findPrompt();
    ASSERT_NE (prompt, nullptr);
    EXPECT_FALSE (prompt->sendButton.isEnabled());
    prompt->close();
}
} // namespace
