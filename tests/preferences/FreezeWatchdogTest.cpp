// The freeze watchdog on an injected millisecond counter: the test plays the
// message thread (heartbeats every 50 ms, held back while it is blocked) and
// the watcher (a pass every 25 ms), so nothing depends on how fast this
// machine is. Captures run real programs: small scripts standing in for
// eu-stack, and eu-stack itself.
#include "preferences/FreezeWatchdog.h"

#include "log/DebugLog.h"
#include "support/ScopedTempHome.h"
#include "userdata/ZibroPaths.h"

#include <filesystem>
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
const std::string pid = std::to_string (::getpid());

// A home of its own, a fresh debug log, and stand-ins for eu-stack.
struct WatchdogHome
{
    WatchdogHome()
    {
        debuglog::resetProcessStateForTesting();
        fakeStack = writeScript ("fake-eu-stack", "#!/bin/sh\necho \"fake stacks $1 $2\"\n");
        hangingStack = writeScript ("hanging-eu-stack", "#!/bin/sh\necho started\nsleep 600\necho done\n");
    }
    ~WatchdogHome() { debuglog::resetProcessStateForTesting(); }

    juce::String writeScript (const std::string& name, const std::string& text) const
    {
        const auto path = home.root() / name;
        std::ofstream (path) << text;
        ::chmod (path.c_str(), 0755);
        return path.string();
    }

    // The watchdog's lines, without the time stamp in front.
    std::vector<std::string> watchdogLines() const
    {
        std::vector<std::string> lines;
        std::istringstream in (debuglog::writtenTextForTesting().toStdString());
        for (std::string line; std::getline (in, line);)
        {
            if (! line.empty() && line.back() == '\r')
                line.pop_back();
            if (const auto at = line.find ("[WATCHDOG] "); at != std::string::npos && line.find ("started", at) == std::string::npos)
                lines.push_back (line.substr (at));
        }
        return lines;
    }

    std::vector<juce::File> dumps() const
    {
        auto found = ZibroPaths::getLogsDirectory().findChildFiles (juce::File::findFiles, false, "zibro_freeze_*.txt");
        found.sort();
        return { found.begin(), found.end() };
    }

    zibrotest::ScopedTempHome home;
    juce::String fakeStack;
    juce::String hangingStack;
};

// The message thread and the watcher on one simulated clock.
struct Timeline
{
    std::uint32_t now = 0;
    std::uint32_t nextBeat = 0;
    int stamps = 0;

    FreezeWatchdog::Options options (const juce::String& program)
    {
        FreezeWatchdog::Options o;
        o.millisecondCounter = [this] { return now; };
        o.captureStamp = [this] { return "20260101-0000" + juce::String (++stamps).paddedLeft ('0', 2); };
        o.stackProgram = program;
        o.start = false;
        return o;
    }

    // Runs `length` ms from now; the watcher passes when now % 25 == phase.
    // Heartbeats are due every 50 ms; one due while blocked comes when the
    // block ends.
    void run (FreezeWatchdog& w, std::uint32_t length, std::uint32_t phase)
    {
        for (std::uint32_t end = now + length; now != end; ++now)
            tick (w, phase);
    }
    void block (FreezeWatchdog& w, std::uint32_t length, std::uint32_t phase, const char* region)
    {
        std::optional<FreezeWatchdog::ScopedRegion> named;
        if (region != nullptr)
            named.emplace (region);
        for (std::uint32_t end = now + length; now != end; ++now)
            if (now % 25 == phase)
                w.checkOnce();
    }

private:
    void tick (FreezeWatchdog& w, std::uint32_t phase)
    {
        if (static_cast<std::int32_t> (now - nextBeat) >= 0)
        {
            w.heartbeat();
            nextBeat = now + 50;
        }
        if (now % 25 == phase)
            w.checkOnce();
    }
};

struct Stall
{
    unsigned age = 0;
    std::string region;
    unsigned recoveredAfter = 0;
    std::string recoveredRegion;
};

// "<prefix><digits><rest>": the number, and what follows it; nullopt when
// the line does not start so.
std::optional<std::pair<unsigned, std::string>> numberAfter (const std::string& line, const std::string& prefix)
{
    if (line.rfind (prefix, 0) != 0)
        return std::nullopt;
    std::size_t end = prefix.size();
    while (end < line.size() && std::isdigit ((unsigned char) line[end]))
        ++end;
    if (end == prefix.size())
        return std::nullopt;
    return std::make_pair ((unsigned) std::stoul (line.substr (prefix.size(), end - prefix.size())), line.substr (end));
}

// Reads STALL, exit and recovery lines in the order they must come.
std::vector<Stall> parseStalls (const std::vector<std::string>& lines, const std::vector<juce::File>& dumps, int expectedStatus)
{
    std::vector<Stall> stalls;
    std::size_t i = 0;
    while (i < lines.size())
    {
        const auto stall = numberAfter (lines[i], "[WATCHDOG] STALL DETECTED ageMs=");
        EXPECT_TRUE (stall.has_value()) << lines[i];
        if (! stall)
            break;
        Stall s;
        s.age = stall->first;
        const auto& rest = stall->second; // " region=<region> pid=<pid>"
        const auto pidAt = rest.rfind (" pid=");
        EXPECT_EQ (rest.rfind (" region=", 0), 0u) << lines[i];
        EXPECT_NE (pidAt, std::string::npos) << lines[i];
        if (pidAt != std::string::npos && pidAt >= 8)
        {
            s.region = rest.substr (8, pidAt - 8);
            EXPECT_EQ (rest.substr (pidAt + 5), pid);
        }
        ++i;
        EXPECT_LT (i, lines.size());
        if (i < lines.size() && stalls.size() < dumps.size())
        {
            EXPECT_EQ (lines[i], "[WATCHDOG] eu-stack exit=" + std::to_string (expectedStatus) + " -> "
                                     + dumps[stalls.size()].getFullPathName().toStdString());
        }
        ++i;
        const auto recovered = i < lines.size() ? numberAfter (lines[i], "[WATCHDOG] stall recovered after ") : std::nullopt;
        if (recovered)
        {
            s.recoveredAfter = recovered->first;
            EXPECT_EQ (recovered->second.rfind ("ms region=", 0), 0u) << lines[i];
            s.recoveredRegion = recovered->second.substr (std::min<std::size_t> (10, recovered->second.size()));
            ++i;
        }
        stalls.push_back (s);
    }
    return stalls;
}
} // namespace

TEST (FreezeWatchdog, ShortBlocksPassAndLongOnesGiveOneCaptureAndOneRecovery)
{
    struct Case
    {
        std::uint32_t clockStart; // where the counter starts (one case crosses its wrap)
        std::uint32_t blockAfterBeat; // the block starts this long after a heartbeat
        std::uint32_t phase;
        std::uint32_t length;
        const char* region;
    };
    std::vector<Case> cases;
    for (std::uint32_t after : { 0u, 13u, 25u, 49u })
        for (std::uint32_t phase : { 0u, 11u, 24u })
        {
            cases.push_back ({ 0, after, phase, 80, "editor.timerCallback" });
            cases.push_back ({ 0, after, phase, 400, after % 2 == 0 ? "editor.timerCallback" : nullptr });
        }
    cases.push_back ({ 0u - 1220u, 20, 5, 400, "processor.timerCallback" }); // the block spans the wrap

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "start " << c.clockStart << " after " << c.blockAfterBeat << " phase "
                                         << c.phase << " length " << c.length);
        WatchdogHome home;
        Timeline t;
        t.now = t.nextBeat = c.clockStart;
        {
            FreezeWatchdog w (t.options (home.fakeStack));
            t.run (w, 1000 + c.blockAfterBeat, c.phase % 25);
            t.block (w, c.length, c.phase % 25, c.region);
            t.run (w, 500, c.phase % 25);
        }
        const auto dumps = home.dumps();
        const auto stalls = parseStalls (home.watchdogLines(), dumps, 0);
        if (c.length == 80)
        {
            EXPECT_TRUE (home.watchdogLines().empty());
            EXPECT_TRUE (dumps.empty());
            continue;
        }
        ASSERT_EQ (stalls.size(), 1u);
        ASSERT_EQ (dumps.size(), 1u);
        const std::string region = c.region != nullptr ? c.region : "idle";
        EXPECT_GT (stalls[0].age, 150u);
        EXPECT_LE (stalls[0].age, 175u); // found by the first pass after the threshold
        EXPECT_EQ (stalls[0].region, region);
        EXPECT_GE (stalls[0].recoveredAfter, 400u);
        EXPECT_LE (stalls[0].recoveredAfter, 450u);
        EXPECT_EQ (stalls[0].recoveredRegion, region);
        EXPECT_EQ (dumps[0].getFileName(), "zibro_freeze_20260101-000001.txt");
        EXPECT_EQ (dumps[0].loadFileAsString().toStdString(), "fake stacks -p " + pid + "\n");
    }
}

TEST (FreezeWatchdog, TwoStallsGiveTwoDumps)
{
    WatchdogHome home;
    Timeline t;
    {
        FreezeWatchdog w (t.options (home.fakeStack));
        t.run (w, 1000, 3);
        t.block (w, 400, 3, nullptr);
        t.run (w, 1000, 3);
        t.block (w, 900, 3, "editor.timerCallback");
        t.run (w, 200, 3);
    }
    const auto dumps = home.dumps();
    ASSERT_EQ (dumps.size(), 2u);
    EXPECT_EQ (dumps[0].getFileName(), "zibro_freeze_20260101-000001.txt");
    EXPECT_EQ (dumps[1].getFileName(), "zibro_freeze_20260101-000002.txt");
    const auto stalls = parseStalls (home.watchdogLines(), dumps, 0);
    ASSERT_EQ (stalls.size(), 2u);
    EXPECT_EQ (stalls[0].region, "idle");
    EXPECT_EQ (stalls[1].region, "editor.timerCallback");
    EXPECT_GE (stalls[1].recoveredAfter, 900u); // a long stall still captures once
    EXPECT_EQ (home.watchdogLines().size(), 6u);
}

TEST (FreezeWatchdog, WithoutEuStackTheDumpSaysNotFoundAndTheStatusIs32512)
{
    WatchdogHome home;
    const char* savedPath = std::getenv ("PATH");
    const std::string path = savedPath != nullptr ? savedPath : "";
    const auto empty = home.home.root() / "empty-bin";
    std::filesystem::create_directories (empty);
    ::setenv ("PATH", empty.c_str(), 1);
    Timeline t;
    int status = 0;
    {
        FreezeWatchdog w (t.options ("eu-stack"));
        status = w.captureStacks (200, "idle");
    }
    ::setenv ("PATH", path.c_str(), 1);

    EXPECT_EQ (status, 32512);
    const auto dumps = home.dumps();
    ASSERT_EQ (dumps.size(), 1u);
    EXPECT_EQ (dumps[0].loadFileAsString().toStdString(), "eu-stack: not found\n");
    EXPECT_EQ (parseStalls (home.watchdogLines(), dumps, 32512).size(), 1u);
}

TEST (FreezeWatchdog, AHangingCaptureIsKilledAtTheTimeOutAndKeepsItsDump)
{
    WatchdogHome home;
    Timeline t;
    auto options = t.options (home.hangingStack);
    options.captureTimeoutMs = 300;
    int status = 0;
    {
        FreezeWatchdog w (options);
        status = w.captureStacks (200, "idle");
    }
    EXPECT_EQ (status, SIGKILL); // the raw wait status of a program killed by it
    const auto dumps = home.dumps();
    ASSERT_EQ (dumps.size(), 1u);
    const auto lines = home.watchdogLines();
    ASSERT_EQ (lines.size(), 3u);
    EXPECT_EQ (lines[1], "[WATCHDOG] eu-stack timed out after 300ms, killed");
    EXPECT_EQ (lines[2], "[WATCHDOG] eu-stack exit=9 -> " + dumps[0].getFullPathName().toStdString());
}

TEST (FreezeWatchdog, TheRealEuStackDumpsOurThreadsOrSaysWhyNot)
{
    WatchdogHome home;
    Timeline t;
    int status = 0;
    {
        FreezeWatchdog w (t.options ("eu-stack"));
        status = w.captureStacks (200, "idle");
    }
    if (status == 32512)
        GTEST_SKIP() << "eu-stack is not installed (scripts/bootstrap.sh installs elfutils)";
    const auto dumps = home.dumps();
    ASSERT_EQ (dumps.size(), 1u);
    const auto text = dumps[0].loadFileAsString().toStdString();
    if (status == 0 || text.find ("TID " + pid + ":") != std::string::npos)
    {
        EXPECT_NE (text.find ("PID " + pid), std::string::npos) << text;
        EXPECT_NE (text.find ("TID " + pid + ":"), std::string::npos) << text;
        EXPECT_NE (text.find ("#0 "), std::string::npos) << text;
    }
    else
    {
        // A container that forbids tracing: eu-stack's refusal is the dump.
        const bool refused = text.find ("Operation not permitted") != std::string::npos
                             || text.find ("Permission denied") != std::string::npos || text.find ("ptrace") != std::string::npos;
        EXPECT_NE (text.find ("eu-stack: "), std::string::npos) << text;
        EXPECT_TRUE (refused) << "status " << status << ": " << text;
    }
    EXPECT_EQ (parseStalls (home.watchdogLines(), dumps, status).size(), 1u);
}

TEST (FreezeWatchdog, ClosingEndsARunningCaptureAndTheWatcherEndsOnItsOwn)
{
    WatchdogHome home;
    FreezeWatchdog::Options options;
    options.stackProgram = home.hangingStack;
    options.captureTimeoutMs = 600000;
    {
        // Running for real: no message loop runs here, so no heartbeat comes
        // and the watcher finds the stall by itself.
        FreezeWatchdog w (options);
        const auto until = std::chrono::steady_clock::now() + std::chrono::minutes (1);
        while (home.dumps().empty() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        ASSERT_EQ (home.dumps().size(), 1u);
    }
    const auto lines = home.watchdogLines();
    ASSERT_EQ (lines.size(), 3u) << "the watcher was killed before it could log";
    EXPECT_EQ (lines[1], "[WATCHDOG] eu-stack stopped: the watchdog is closing");
    EXPECT_EQ (lines[2], "[WATCHDOG] eu-stack exit=9 -> " + home.dumps()[0].getFullPathName().toStdString());
}

TEST (FreezeWatchdog, KillingTheRealEuStackAtAnyMomentNeverLeavesUsStopped)
{
    // A tracer killed while attached leaves its stop signal behind; the
    // process would stop for good. A fork of this test runs captures cut
    // short at many moments (busy threads make the attach take a while);
    // the parent sees whether it stopped instead of hanging with it.
    WatchdogHome home;
    std::fflush (nullptr);
    const pid_t child = ::fork();
    if (child == 0)
    {
        std::atomic<bool> done { false };
        std::vector<std::thread> busy;
        for (int i = 0; i < 4; ++i)
            busy.emplace_back ([&done] {
                while (! done.load())
                    std::this_thread::yield();
            });
        // One whole capture tells how long one takes here; the cut ones
        // spread over that time.
        int exitCode = 0;
        std::uint32_t whole = 0;
        {
            Timeline t;
            FreezeWatchdog w (t.options ("eu-stack"));
            const auto start = juce::Time::getMillisecondCounter();
            if (w.captureStacks (200, "idle") == 32512)
                exitCode = 77;
            whole = juce::Time::getMillisecondCounter() - start;
        }
        for (std::uint32_t i = 0; i < 50 && exitCode == 0; ++i)
        {
            Timeline t;
            auto options = t.options ("eu-stack");
            options.captureTimeoutMs = (int) (whole * i / 40);
            FreezeWatchdog w (options);
            exitCode = w.captureStacks (200, "idle") == -1 ? 1 : 0;
        }
        done.store (true);
        for (auto& b : busy)
            b.join();
        ::_exit (exitCode);
    }
    ASSERT_GT (child, 0);
    // A tracer's attach stops the child for a moment, which the parent may
    // see; the fault is a stop that lasts. A stop is given 20 s to end.
    int status = 0;
    for (;;)
    {
        while (::waitpid (child, &status, WUNTRACED | WCONTINUED) < 0 && errno == EINTR)
        {
        }
        if (WIFCONTINUED (status))
            continue;
        if (! WIFSTOPPED (status))
            break;
        bool moved = false;
        for (int i = 0; i < 200 && ! moved; ++i)
        {
            int next = 0;
            const pid_t r = ::waitpid (child, &next, WUNTRACED | WCONTINUED | WNOHANG);
            if (r == child)
            {
                status = next;
                moved = ! WIFSTOPPED (next);
            }
            else
                std::this_thread::sleep_for (std::chrono::milliseconds (100));
        }
        if (! moved)
        {
            ::kill (child, SIGKILL);
            ::waitpid (child, &status, 0);
            FAIL() << "the process was left stopped";
        }
        if (! WIFCONTINUED (status))
            break;
    }
    ASSERT_TRUE (WIFEXITED (status)) << status;
    if (WEXITSTATUS (status) == 77)
        GTEST_SKIP() << "eu-stack is not installed";
    EXPECT_EQ (WEXITSTATUS (status), 0);
}
