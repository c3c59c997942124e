// The crash-report prompt and upload against a local server: the prompt's
// texts, Send (a worker, newest first, the payload's members, the home folder
// masked), automatic sending, Dismiss and its trim, Escape, Copy Log with and
// without clipboard helpers, the prompt's end with its editor, a screenshot.
#include "preferences/CrashHandler.h"
#include "preferences/CrashReporter.h"
#include "preferences/ServerAddresses.h"
#include "support/FakePrograms.h"
#include "support/FakeServer.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>

namespace
{
using Prompt = CrashReporter::CrashReportPrompt;

class CrashReporterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        zibro::ServerAddresses::set ({});
        CrashHandler::getCrashDirectory().deleteRecursively();
        CrashHandler::ensureCrashDir();
        ASSERT_TRUE (server.ok());
        editor.setSize (900, 500);
    }
    void TearDown() override { zibro::ServerAddresses::set ({}); }

    void setUploadAddress()
    {
        zibro::ServerAddresses addresses;
        addresses.crashReport = server.url ("/download-zibro/crash-report");
        zibro::ServerAddresses::set (addresses);
    }

    // A crash log whose age orders it: a higher `age` is older.
    juce::File writeLog (const juce::String& stamp, const juce::String& text, int age)
    {
        const auto file = CrashHandler::getCrashDirectory().getChildFile ("crash_" + stamp + "_SIGSEGV.log");
        file.replaceWithText (text, false, false, nullptr);
        file.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (age));
        return file;
    }

    static juce::String logText (const juce::String& version)
    {
        return "Zibro crash report\nVersion: " + version + "\nOS: Linux 6.1\nFormat: Standalone\n\nStack:\n#0 main\n";
    }

    Prompt* findPrompt()
    {
        for (auto* child : editor.getChildren())
            if (auto* prompt = dynamic_cast<Prompt*> (child))
                return prompt;
        return nullptr;
    }

    zibrotest::FakeServer server { [this] (const zibrotest::HttpRequest&)
    {
        zibrotest::HttpResponse r;
        r.body = "ok";
        r.stallAfterBody = stall;
        r.announceLength = ! stall; // curl then waits for the end that never comes
        return r;
    }, false };
    bool stall = false;
    juce::Component editor;
    zibrotest::FakePrograms fakes;
    // Payload and clipboard copies go to the temporary folder: one of this
    // test's own, so tests running beside it neither see nor leave them.
    zibrotest::ScopedEnvironment temporaryFolder { "TMPDIR", [this] {
        const auto folder = fakes.folder().getChildFile ("tmp");
        folder.createDirectory();
        return std::optional<std::string> (folder.getFullPathName().toStdString());
    }() };
};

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
    if (prompt != nullptr)
    {
        EXPECT_FALSE (prompt->dismissButton.isEnabled());
    }
    ASSERT_TRUE (zibrotest::pumpUntil ([&] { return prompt == nullptr; }));

    const auto requests = server.requests();
    ASSERT_EQ (requests.size(), 3u);
    const char* expectedVersions[] = { "unknown", "0.5.1", "0.5.0" };
    const std::regex timeForm (R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(Z|[+-]\d\d:\d\d))");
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
        const char* keys[] = { "version", "os", "format", "submitted_at", "report" };
        for (int k = 0; k < 5; ++k)
            EXPECT_EQ (props.getName (k).toString(), keys[k]);
        EXPECT_EQ (props["version"].toString(), expectedVersions[i]);
        EXPECT_TRUE (std::regex_match (props["submitted_at"].toString().toStdString(), timeForm));
        EXPECT_FALSE (props["report"].toString().contains (home));
    }
    EXPECT_EQ (juce::JSON::parse (juce::String (requests[0].body))["report"].toString(),
               "no fields, \"quoted\"\ttab /home/***\n");
    EXPECT_TRUE (juce::JSON::parse (juce::String (requests[2].body))["report"].toString().contains ("at /home/***/x.so and /home/***/y.so"));
    EXPECT_EQ (juce::JSON::parse (juce::String (requests[1].body))["os"].toString(), "Linux 6.1");
    EXPECT_EQ (juce::JSON::parse (juce::String (requests[1].body))["format"].toString(), "Standalone");
    EXPECT_TRUE (juce::String (requests[1].body).startsWith ("{\"version\":\"0.5.1\",\"os\":"));

    EXPECT_FALSE (CrashHandler::hasUnsubmittedCrashReports());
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
    EXPECT_EQ (CrashReporter::extractField ("x\nOS: Linux 6 \nOS: other", "OS: "), "Linux 6");
}

TEST_F (CrashReporterTest, AutomaticSendingRunsOnTheWorkerAndMarksEvenWithoutCurl)
{
    setUploadAddress();
    writeLog ("1", logText ("0.5.2"), 2);
    writeLog ("2", logText ("0.5.2"), 1);
    {
        zibrotest::ScopedEnvironment path ("PATH", fakes.pathAlone().toStdString());
        CrashReporter::checkAndPrompt (&editor, true);
        EXPECT_EQ (findPrompt(), nullptr);
        ASSERT_TRUE (zibrotest::pumpUntil ([] { return CrashReporter::getRunningAutomaticUploads() == 0; }));
    }
    EXPECT_FALSE (CrashHandler::hasUnsubmittedCrashReports());
    EXPECT_EQ (server.requestCount(), 0u);

    writeLog ("3", logText ("0.5.2"), 0);
    CrashReporter::checkAndPrompt (&editor, true);
    ASSERT_TRUE (zibrotest::pumpUntil ([] { return CrashReporter::getRunningAutomaticUploads() == 0; }));
    EXPECT_EQ (server.requestCount(), 1u);
    EXPECT_FALSE (CrashHandler::hasUnsubmittedCrashReports());
}

TEST_F (CrashReporterTest, WithoutAnAddressNothingIsUploaded)
{
    writeLog ("1", logText ("0.5.2"), 1);
    CrashReporter::checkAndPrompt (&editor, true);
    EXPECT_EQ (CrashReporter::getRunningAutomaticUploads(), 0);
    zibrotest::pumpPending();
    CrashReporter::submitReport (logText ("0.5.2"));
    EXPECT_EQ (server.requestCount(), 0u);

    CrashReporter::checkAndPrompt (&editor, false);
    auto* prompt = findPrompt();
    ASSERT_NE (prompt, nullptr);
    EXPECT_FALSE (prompt->sendButton.isEnabled());
    prompt->close();
}

TEST_F (CrashReporterTest, DismissMarksAndKeepsTheFiftyNewest)
{
    juce::Array<juce::File> all;
    for (int i = 0; i < 60; ++i)
        all.add (writeLog (juce::String (i).paddedLeft ('0', 2), logText ("0.5.2"), i + 1));
    CrashReporter::checkAndPrompt (&editor, false);
    auto* prompt = findPrompt();
    ASSERT_NE (prompt, nullptr);
    prompt->dismissButton.triggerClick();
    zibrotest::pumpPending();
    EXPECT_EQ (findPrompt(), nullptr);
    const auto left = CrashHandler::getCrashDirectory().findChildFiles (juce::File::findFiles, false, "crash_*");
    EXPECT_EQ (left.size(), 50);
    for (const auto& f : left)
    {
        EXPECT_EQ (f.getFileExtension(), ".submitted");
        EXPECT_LT (f.getFileNameWithoutExtension().substring (6, 8).getIntValue(), 50) << f.getFileName();
    }
    EXPECT_EQ (server.requestCount(), 0u);
}

TEST_F (CrashReporterTest, EscapeWithAModifierOrAnotherKeyIsNotTaken)
{
    writeLog ("1", logText ("0.5.2"), 1);
    CrashReporter::checkAndPrompt (&editor, false);
    juce::Component::SafePointer<Prompt> prompt (findPrompt());
    ASSERT_NE (prompt.getComponent(), nullptr);
    const juce::KeyPress notTaken[] = {
        { juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0 },
        { juce::KeyPress::escapeKey, juce::ModifierKeys::ctrlModifier, 0 },
        { juce::KeyPress::escapeKey, juce::ModifierKeys::altModifier, 0 },
        { juce::KeyPress::returnKey, 0, 0 },
        { 'a', 0, 'a' },
    };
    for (const auto& key : notTaken)
    {
        EXPECT_FALSE (prompt->keyPressed (key)) << key.getTextDescription();
        ASSERT_NE (prompt.getComponent(), nullptr);
    }
    EXPECT_TRUE (prompt->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (prompt.getComponent(), nullptr);
    EXPECT_FALSE (CrashHandler::hasUnsubmittedCrashReports());
}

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
    EXPECT_EQ (copy.loadFileAsString(), "line one\r\nline two\r\n");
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
    fakes.add ("xclip", "stat -L -c %a /proc/$$/fd/0 > '" + mode.getFullPathName() + "'\n"
                        "cat > '" + received.getFullPathName() + "'\n"
                        "sleep 5 &\n"
                        "exit 0");
    zibrotest::ScopedEnvironment path ("PATH", fakes.pathWithSystem().toStdString());
    zibrotest::ScopedEnvironment session ("XDG_SESSION_TYPE", std::string ("x11"));
    zibrotest::ScopedEnvironment wayland ("WAYLAND_DISPLAY", std::nullopt);

    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE (CrashReporter::copyCrashReportToClipboard ("a\nb $(touch p) \"q\""));
    EXPECT_LT (std::chrono::steady_clock::now() - started, std::chrono::seconds (4)) << "waited for the helper's child";
    EXPECT_EQ (received.loadFileAsString(), "a\r\nb $(touch p) \"q\"");
    EXPECT_EQ (mode.loadFileAsString().trim(), "600") << "the temporary copy is private";
    ASSERT_EQ (fakes.runs ("xclip").size(), 1);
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
    EXPECT_TRUE (CrashReporter::runClipboardCommand ("printf '%s' \"$1\" > '" + out.getFile().getFullPathName() + "'", weird));
    EXPECT_EQ (out.getFile().loadFileAsString(), weird);
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("p").exists());

    EXPECT_FALSE (CrashReporter::runClipboardCommand ("exit 3"));
    // A helper that never ends is killed after 3000 ms, with what it started.
    const auto pidFile = fakes.folder().getChildFile ("sleeper.pid");
    EXPECT_FALSE (CrashReporter::runClipboardCommand ("sleep 60 & echo $! > '" + pidFile.getFullPathName() + "'; wait"));
    const auto sleeper = pidFile.loadFileAsString().trim().getIntValue();
    ASSERT_GT (sleeper, 0);
    ASSERT_TRUE (zibrotest::pumpUntil ([&] { return ::kill (sleeper, 0) != 0; })) << "the helper's child outlived the kill";
}

TEST_F (CrashReporterTest, ThePromptGoesWithItsEditorAndJoinsItsUpload)
{
    setUploadAddress();
    stall = true;
    const auto log = writeLog ("1", logText ("0.5.2"), 1);
    auto parent = std::make_unique<juce::Component>();
    parent->setSize (600, 400);
    CrashReporter::checkAndPrompt (parent.get(), false);
    Prompt* raw = nullptr;
    for (auto* child : parent->getChildren())
        raw = dynamic_cast<Prompt*> (child);
    ASSERT_NE (raw, nullptr);
    juce::Component::SafePointer<Prompt> prompt (raw);
    prompt->sendReports();
    ASSERT_TRUE (server.waitForStall (20000));
    parent.reset(); // the prompt goes with it, its curl killed and its worker joined
    EXPECT_EQ (prompt.getComponent(), nullptr);
    zibrotest::pumpPending();
    EXPECT_TRUE (log.existsAsFile()) << "an upload cut short is offered again";
}

TEST_F (CrashReporterTest, Screenshot)
{
    setUploadAddress();
    struct Editor : juce::Component
    {
        void paint (juce::Graphics& g) override
        {
            g.fillAll (juce::Colour (0xff3a4a6a));
            g.setColour (juce::Colours::white);
            g.drawText ("editor below", getLocalBounds().removeFromTop (40), juce::Justification::centred);
        }
    } below;
    below.setSize (900, 500);
    writeLog ("1", logText ("0.5.2"), 1);
    writeLog ("2", logText ("0.5.2"), 2);
    CrashReporter::checkAndPrompt (&below, false);
    Prompt* prompt = nullptr;
    for (auto* child : below.getChildren())
        prompt = dynamic_cast<Prompt*> (child);
    ASSERT_NE (prompt, nullptr);
    const auto image = below.createComponentSnapshot (below.getLocalBounds(), true, 1.0f);
    zibrotest::savePng (image, juce::File (ZIBRO_REPORTER_RENDER_DIR).getChildFile ("crash_prompt.png"));
    EXPECT_EQ (prompt->getCardBounds(), juce::Rectangle<int> (190, 135, 520, 230));
    EXPECT_EQ (prompt->dismissButton.getRight(), 190 + 520 - 24);
    EXPECT_EQ (image.getPixelAt (450, 250), juce::Colour (0xff20232d));
    prompt->close();
}
} // namespace
