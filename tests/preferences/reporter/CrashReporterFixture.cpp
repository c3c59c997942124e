/*
 * Gives each crash-report test an empty crash folder, no upload address and a local server that
 * answers "ok". Tests write logs with chosen ages, call setUploadAddress when uploads should reach
 * the server, and look for the prompt among the editor's children. The address is process-wide
 * state, so it is cleared both before and after a test.
 */
#include "CrashReporterFixture.h"

#include "preferences/CrashHandler.h"
#include "preferences/ServerAddresses.h"

#include <regex>

CrashReporterTest::CrashReporterTest()
    : server ([this] (const zibrotest::HttpRequest&)
              {
                  // `stall` is read at each request, so a test may set it after the fixture has
                  // been built.
                  zibrotest::HttpResponse r;
                  r.body = "ok";
                  r.stallAfterBody = stall;
                  r.announceLength = ! stall; // curl then waits for the end that never comes
                  return r;
              },
              false),
      temporaryFolder ("TMPDIR", [this] {
          // This needs `fakes` already constructed, so `fakes` has to stay declared before
          // `temporaryFolder` in the class.
          const auto folder = fakes.folder().getChildFile ("tmp");
          folder.createDirectory();
          return std::optional<std::string> (folder.getFullPathName().toStdString());
      }())
{
}

CrashReporterTest::~CrashReporterTest() = default;

void CrashReporterTest::SetUp()
{
    zibro::ServerAddresses::set ({});
    CrashHandler::getCrashDirectory().deleteRecursively();
    CrashHandler::ensureCrashDir();
    ASSERT_TRUE (server.ok());
    editor.setSize (900, 500);
}

void CrashReporterTest::TearDown() { zibro::ServerAddresses::set ({}); }

void CrashReporterTest::setUploadAddress()
{
    zibro::ServerAddresses addresses;
    addresses.crashReport = server.url ("/download-zibro/crash-report");
    zibro::ServerAddresses::set (addresses);
}

juce::File CrashReporterTest::writeLog (const juce::String& stamp, const juce::String& text, int age)
{
    const auto file = CrashHandler::getCrashDirectory().getChildFile ("crash_" + stamp + "_SIGSEGV.log");
    file.replaceWithText (text, false, false, nullptr);
    // Times are set whole hours apart, so the order of the logs does not depend on how quickly
    // they were written.
    file.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (age));
    return file;
}

juce::String CrashReporterTest::logText (const juce::String& version)
{
    return "Zibro crash report\nVersion: " + version + "\nOS: Linux 6.1\nFormat: Standalone\n\nStack:\n#0 main\n";
}

Prompt* CrashReporterTest::findPrompt()
{
    for (auto* child : editor.getChildren())
        if (auto* prompt = dynamic_cast<Prompt*> (child))
            return prompt;
    return nullptr;
}

bool CrashReporterTest::isSubmissionTime (const std::string& text)
{
    static const std::regex timeForm (R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(Z|[+-]\d\d:\d\d))");
    return std::regex_match (text, timeForm);
}
