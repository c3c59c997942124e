// The debug-log tail and the project-library self-test through a real
// client: which lines the tail keeps (a table on the reader itself, then the
// command on the per-user log, on the temporary folder's log and with
// neither), an answer while the message thread is blocked, and the library
// run on a fresh library, on an existing project and on a name the library
// refuses. The server has no session: neither command needs one, and a
// processor would write to the log under test.

#include "TcpClient.h"

#include "commands/CommandServer.h"
#include "commands/DiagnosticsCommandParts.h"
#include "presets/ProjectLibrary.h"
#include "support/ScopedTempHome.h"
#include "userdata/ZibroPaths.h"

#include <filesystem>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace
{
using namespace commandstest;

// Gives each test a started server, a fresh home and a temporary folder of its own. TMPDIR is
// redirected in the constructor and the server starts later in SetUp(), so requests are handled
// with the new value in place. The destructor body restores the variable before the members go,
// the server first and the home last.
class Diagnostics : public ::testing::Test
{
protected:
    Diagnostics()
    {
        // The value is copied into a string, since setenv() may invalidate the pointer getenv()
        // returned.
        if (const char* old = std::getenv ("TMPDIR"))
            savedTmp = old;
        ::setenv ("TMPDIR", tmp.path().c_str(), 1);
    }
    ~Diagnostics() override
    {
        // Keeps a variable that was unset apart from one that was empty: the first is removed
        // again, the second gets its empty text back.
        if (savedTmp)
            ::setenv ("TMPDIR", savedTmp->c_str(), 1);
        else
            ::unsetenv ("TMPDIR");
    }
    // A fatal failure here keeps the test body from running against a server that did not start.
    void SetUp() override { ASSERT_TRUE (server.start (0)); }

    // Sends one request line over a real connection and returns its result. The params text is
    // spliced in unquoted, so it must be valid JSON. A reply without a result fails the test but
    // does not stop it, and the caller gets a void value.
    juce::var call (const juce::String& method, const juce::String& params = "{}")
    {
        const auto line = "{\"method\":\"" + method + "\",\"id\":1,\"params\":" + params + "}\n";
        const auto reply = juce::JSON::parse (juce::String (roundTrip (server.getPort(), line.toStdString())));
        EXPECT_TRUE (reply.hasProperty ("result")) << method;
        return reply["result"];
    }
    // Turns an array of lines into one text such as "l3|l4|l5", so that order and count are
    // checked in one comparison. The value must be an array, because the pointer from getArray()
    // is dereferenced directly.
    static juce::String joined (const juce::var& array)
    {
        juce::StringArray out;
        for (const auto& v : *array.getArray())
            out.add (v.toString());
        return out.joinIntoString ("|");
    }

    zibrotest::ScopedTempHome home;
    zibrotest::ScopedTempDir tmp;
    std::optional<std::string> savedTmp;
    CommandServer server { "ZibroCommandServer", 0, nullptr };
};

// The line count selects a window at the end of the file, and empty lines use up places in it
// before they are dropped. For the first row the last five lines are c, empty, d, empty, e, which
// leaves c, d and e. The newline that ends the file does not open another line.
TEST (DebugLogTail, KeepsTheNonEmptyLinesOfTheWindow)
{
    zibrotest::ScopedTempDir dir;
    const auto file = juce::File (dir.path().string()).getChildFile ("log");
    // Long enough to show that one very long line is returned whole and that lines before it are
    // still found.
    const std::string longLine (200000, 'x');
    struct Case
    {
        std::string content;
        int lines;
        juce::StringArray expected;
    } cases[] = {
        { "a\nb\nc\n\nd\n\ne\n", 5, { "c", "d", "e" } },
        { "a\nb\nc\n\nd\n\ne\n", 50, { "a", "b", "c", "d", "e" } },
        { "a\nb\n", 0, {} },
        { "a\nb\n", -3, {} },
        { "a\nb", 1, { "b" } },
        { "a\r\nb\r\n", 5, { "a", "b" } },
        { "\n\n\n", 2, {} },
        { "", 5, {} },
        { "first\n" + longLine + "\nz\n", 2, { juce::String (longLine), "z" } },
        { "first\n" + longLine + "\nz\n", 3, { "first", juce::String (longLine), "z" } },
        { "ok\ncut \xe2\x86", 1, { "cut ??" } },
    };
    for (const auto& c : cases)
    {
        // Written as raw bytes so that the carriage returns and the cut UTF-8 sequence reach the
        // reader unchanged; each of its two stray bytes comes back as a question mark.
        ASSERT_TRUE (file.replaceWithData (c.content.data(), c.content.size()));
        EXPECT_EQ (zibro::commands::tailLines (file, c.lines), c.expected) << c.content.substr (0, 40) << " / " << c.lines;
    }
    // A file that does not exist reads as no lines, like an empty one.
    EXPECT_TRUE (zibro::commands::tailLines (file.getSiblingFile ("none"), 5).isEmpty());
}

// The order of the steps matters: each log is created only after the case without it has been
// checked.
TEST_F (Diagnostics, TheLogIsThePerUserOneThenTheTemporaryFoldersThenNone)
{
    // The quotes belong to the result text itself, so they stay after the reply has been parsed.
    EXPECT_EQ (call ("get_debug_log").toString(), "\"no debug log found\"");
    const auto temporary = juce::File (tmp.path().string()).getChildFile ("zibro_debug.log");
    ASSERT_TRUE (temporary.replaceWithText ("old one\nold two\n"));
    EXPECT_EQ (joined (call ("get_debug_log")), "old one|old two");
    // The temporary log is still there, so these replies also show that the per-user log wins.
    ASSERT_TRUE (ZibroPaths::getDebugLogFile().replaceWithText ("l1\nl2\nl3\n\nl4\n\nl5\n"));
    // Five lines back from the end are l3, empty, l4, empty, l5, so three remain.
    EXPECT_EQ (joined (call ("get_debug_log", "{\"lines\":5}")), "l3|l4|l5");
    EXPECT_EQ (joined (call ("get_debug_log")), "l1|l2|l3|l4|l5");
    // A log that exists but yields no lines gives an empty array, not the text for a missing log.
    const auto none = call ("get_debug_log", "{\"lines\":0}");
    ASSERT_TRUE (none.isArray());
    EXPECT_EQ (none.size(), 0);
}

// A handler that had to run on the message thread could not answer here, since that thread is the
// one waiting for the reply.
TEST_F (Diagnostics, TheLogAnswersWhileTheMessageThreadIsBlocked)
{
    ASSERT_TRUE (ZibroPaths::getDebugLogFile().replaceWithText ("still here\n"));
    // This thread is the message thread and does not pump while it waits.
    const auto reply = Exchange (server.getPort(), "{\"method\":\"get_debug_log\",\"id\":3,\"params\":{}}\n").waitForReply();
    EXPECT_EQ (juce::JSON::parse (juce::String (reply))["result"][0].toString(), "still here") << reply;
}

TEST_F (Diagnostics, LibraryRunCreatesVersionsListsAndDeletesAProject)
{
    const auto r = call ("test_project_library");
    // Fatal, because the checks below index all four steps; the whole reply is printed to show
    // where a shorter run ended.
    ASSERT_EQ (r["steps"].size(), 4) << juce::JSON::toString (r);
    // Refers into the array held by r, which has to stay alive for the rest of the test.
    const auto& steps = *r["steps"].getArray();
    const juce::StringArray names { "createProject", "writeNewVersion", "listProjects", "deleteProject" };
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (steps[i]["step"].toString(), names[i]);
        // The cast turns a missing flag into 0, so an absent property fails like a false one.
        EXPECT_EQ ((int) steps[i]["success"], 1) << names[i];
    }
    const auto folder = juce::File (steps[0]["folder"].toString());
    // The call passed no parameters, so "Songs" and "TestSong" are the command's own defaults.
    EXPECT_EQ (folder, ZibroPaths::getProjectsDirectory().getChildFile ("Songs").getChildFile ("TestSong"));
    for (const char* flag : { "v1Exists", "metaExists", "rendersExists" })
        EXPECT_EQ ((int) steps[0][flag], 1) << flag;
    EXPECT_EQ ((int) steps[1]["newVersion"], 2);
    EXPECT_EQ ((int) steps[1]["v2Exists"], 1);
    EXPECT_EQ ((int) steps[1]["v1Unchanged"], 1);
    EXPECT_EQ ((int) steps[1]["metaCurrentVersion"], 2);
    // The creation time is kept: not after the time of the second write.
    const auto createdAt = juce::Time::fromISO8601 (steps[1]["createdAt"].toString());
    const auto modifiedAt = juce::Time::fromISO8601 (steps[1]["modifiedAt"].toString());
    // A time that cannot be parsed comes back as 0, which would otherwise slip through the
    // comparison below.
    EXPECT_GT (createdAt.toMilliseconds(), 0);
    EXPECT_LE (createdAt, modifiedAt);
    // The flag is 1 only when the two times differ. If both writes get the same timestamp, 0 is
    // the expected answer.
    EXPECT_EQ ((int) steps[1]["createdAtPreserved"], createdAt != modifiedAt ? 1 : 0);
    EXPECT_EQ ((int) steps[2]["projectFound"], 1);
    EXPECT_EQ ((int) steps[2]["currentVersion"], 2);
    // The home is fresh, so the project made by this run is the only one listed.
    EXPECT_EQ ((int) steps[2]["totalProjects"], 1);
    EXPECT_EQ ((int) steps[3]["folderGone"], 1);
    EXPECT_FALSE (folder.exists());
    EXPECT_EQ ((int) r["passed"], 1);
}

// Both names fail in the first step, so the reply holds that single step with the library's own
// error text, and the later steps are absent.
TEST_F (Diagnostics, LibraryRunStopsAtTheFirstStepWithTheLibrarysMessage)
{
    ProjectLibrary::ProjectInfo existing;
    // Made directly through the library in the default category "Songs", so that the first case
    // collides with it.
    ASSERT_TRUE (ProjectLibrary::createProject ("Mine", "Songs", "my song", existing).wasOk());
    struct Case
    {
        const char* params;
        const char* error;
    } cases[] = {
        { "{\"name\":\"Mine\"}", "Project already exists: Mine" },
        { "{\"name\":\" /:? \"}", "Invalid project name" },
    };
    for (const auto& c : cases)
    {
        const auto r = call ("test_project_library", c.params);
        ASSERT_EQ (r["steps"].size(), 1) << c.params;
        const auto step = r["steps"][0];
        EXPECT_EQ (step["step"].toString(), "createProject");
        EXPECT_EQ ((int) step["success"], 0);
        EXPECT_EQ (step["error"].toString(), c.error);
        EXPECT_EQ ((int) r["passed"], 0);
    }
    // The refused run must neither overwrite nor delete the project that was already there, nor
    // add a version to it.
    EXPECT_EQ (existing.folder.getChildFile ("v1.zibro").loadFileAsString(), "my song");
    EXPECT_FALSE (existing.folder.getChildFile ("v2.zibro").exists());
}
} // namespace
