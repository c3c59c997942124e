/*
 * Starts real child processes through ChildProcess and checks their exit codes, descriptors,
 * environment, memory limit, bounded pipe traffic and cleanup against what the kernel reports. The
 * tests choose the child's behaviour through its first argument, fill in SpawnOptions, call start
 * and then talk to the child over its stdin and stdout. To end a child that waits on its input, a
 * test closes stdin first and then polls for the exit code, since end of file is what makes that
 * child leave. Several checks read /proc, so the suite depends on Linux.
 */
#include "sidecar/ChildProcess.h"

#include "SidecarTestSupport.h"
#include "support/ProcessLimits.h"

#include <filesystem>
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace zibro::sidecar;

namespace
{
// Leaves the other SpawnOptions fields at their defaults, so a test that needs an environment or a
// limit sets it on the returned value before start.
SpawnOptions childOptions (std::vector<std::string> arguments)
{
    SpawnOptions options;
    options.executable = ZIBRO_SIDECAR_TEST_CHILD;
    options.arguments = std::move (arguments);
    return options;
}

// Polls tryReap every 10 ms for at most 2000 rounds, about 20 seconds. A child still running after
// that is recorded as a non-fatal failure and exitCode is returned anyway, so the caller's own
// comparison still runs.
int waitForExitCode (ChildProcess& child)
{
    for (int i = 0; i < 2000 && ! child.tryReap(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    EXPECT_TRUE (child.hasExited());
    return child.exitCode();
}

// Collects chunks until a line feed turns up. The 20 second limit applies to one read call, not to
// the whole line. On a time-out, end of file or failure it returns what has arrived so far,
// possibly nothing. Bytes after the line feed stay in the result, so callers must have a single
// reply outstanding.
std::string readLine (ChildProcess& child)
{
    std::string text;
    char buffer[256];
    while (text.find ('\n') == std::string::npos)
    {
        std::size_t got = 0;
        const auto status = child.read (buffer, sizeof (buffer), got, 20000);
        if (status != ReadStatus::data)
            break;
        text.append (buffer, got);
    }
    return text;
}
} // namespace

TEST (SidecarChildProcess, ExitCodesFollowOneRule)
{
    struct Case
    {
        std::vector<std::string> arguments;
        int expected;
    };
    // Both signal rows expect -1: the signal number is not kept, so SIGKILL and SIGSEGV look the
    // same to the caller.
    const Case cases[] = {
        { { "exit", "0" }, 0 },
        { { "exit", "42" }, 42 },
        { { "signal", "9" }, -1 },
        { { "signal", "11" }, -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments[0] + " " + c.arguments[1]);
        ChildProcess child;
        std::string error;
        ASSERT_TRUE (child.start (childOptions (c.arguments), error)) << error;
        EXPECT_EQ (waitForExitCode (child), c.expected);
    }

    // A file that exists but cannot be executed: the child reports 127.
    const zibrotest::ScopedTempDir dir;
    const auto notProgram = dir.path() / "not-a-program";
    juce::File (notProgram.string()).replaceWithText ("plain text");
    SpawnOptions options;
    options.executable = notProgram.string();
    ChildProcess child;
    std::string error;
    // start succeeds even here, because the failed exec happens in the child and shows up only as
    // its exit code.
    ASSERT_TRUE (child.start (options, error)) << error;
    EXPECT_EQ (waitForExitCode (child), 127);
}

TEST (SidecarChildProcess, ChildGetsOnlyItsThreeStandardDescriptors)
{
    // A descriptor the host opened without close-on-exec must not leak either.
    const int stray = ::open ("/dev/null", O_RDONLY);
    ASSERT_GE (stray, 0);

    ChildProcess child;
    std::string error;
    ASSERT_TRUE (child.start (childOptions ({ "silent" }), error)) << error;
    std::set<int> childFds;
    // Until exec has run, the listing can still show descriptors copied from the parent. The loop
    // allows about 2 seconds for the set to shrink to three; if it never does, the comparison
    // below prints the last set seen.
    for (int i = 0; i < 200 && childFds.size() != 3; ++i)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (10)); // until exec has closed the rest
        childFds = sidecartest::openDescriptors ("/proc/" + std::to_string (child.processId()) + "/fd");
    }
    EXPECT_EQ (childFds, (std::set<int> { 0, 1, 2 }));

    // Our ends are close-on-exec.
    EXPECT_NE (fcntl (child.stdinFd(), F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_NE (fcntl (child.stdoutFd(), F_GETFD) & FD_CLOEXEC, 0);
    child.closeStdin();
    EXPECT_EQ (waitForExitCode (child), 0);
    ::close (stray);
}

TEST (SidecarChildProcess, EnvironmentIsOverriddenAndArgumentsPassed)
{
    auto options = childOptions ({ "serve" });
    // One name is new and the other normally exists in the parent already, so both adding and
    // replacing a variable are covered.
    options.environment = { { "ZIBRO_SIDECAR_TEST_VALUE", "from the parent" }, { "HOME", "/nowhere" } };
    ChildProcess child;
    std::string error;
    ASSERT_TRUE (child.start (options, error)) << error;

    // A single deadline covers both writes, so the second gets whatever is left of the 20 seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);
    ASSERT_EQ (child.write ("{\"id\": 1, \"method\": \"getenv\", \"params\": \"ZIBRO_SIDECAR_TEST_VALUE\"}\n", deadline),
               WriteStatus::complete);
    EXPECT_EQ (readLine (child), "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":\"from the parent\"}\n");
    ASSERT_EQ (child.write ("{\"id\": 2, \"method\": \"getenv\", \"params\": \"HOME\"}\n", deadline), WriteStatus::complete);
    EXPECT_EQ (readLine (child), "{\"jsonrpc\":\"2.0\",\"id\":2,\"result\":\"/nowhere\"}\n");
    child.closeStdin();
    EXPECT_EQ (waitForExitCode (child), 0);
}

using zibrotest::addressSpaceLimitOf;

TEST (SidecarChildProcess, AddressSpaceLimitReachesTheChildOnly)
{
    rlimit own {};
    ASSERT_EQ (getrlimit (RLIMIT_AS, &own), 0);
    // Written as text in the form addressSpaceLimitOf returns, so the two can be compared
    // directly.
    const std::string inherited = own.rlim_cur == RLIM_INFINITY ? "unlimited" : std::to_string (own.rlim_cur);
    struct Case
    {
        // Zero means no limit is requested, and the child then keeps the one it inherits.
        std::uint64_t limit;
        std::string expected;
    };
    // The second row asks for 1 GiB, 1073741824 bytes. A lower hard limit wins: with a hard limit
    // of 536870912 the child is expected to report 536870912. Where the platform does not apply
    // the limit, the inherited value is expected.
    const Case cases[] = {
        { 0, inherited },
        { std::uint64_t (1) << 30, ! addressSpaceLimitApplies ? inherited
                                   : own.rlim_max == RLIM_INFINITY || own.rlim_max >= (rlim_t (1) << 30)
                                       ? std::to_string (std::uint64_t (1) << 30)
                                       : std::to_string (own.rlim_max) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.limit);
        auto options = childOptions ({ "silent" });
        options.addressSpaceLimitBytes = c.limit;
        ChildProcess child;
        std::string error;
        ASSERT_TRUE (child.start (options, error)) << error;
        // Read after exec: the path in /proc/<pid>/exe changes to the child program.
        for (int i = 0; i < 200 && juce::File ("/proc/" + juce::String (child.processId()) + "/exe").getLinkedTarget()
                                           != juce::File (ZIBRO_SIDECAR_TEST_CHILD); ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        EXPECT_EQ (addressSpaceLimitOf (child.processId()), c.expected);
        child.closeStdin();
        EXPECT_EQ (waitForExitCode (child), 0);
    }
    rlimit after {};
    ASSERT_EQ (getrlimit (RLIMIT_AS, &after), 0);
    EXPECT_EQ (after.rlim_cur, own.rlim_cur) << "the parent keeps its own limit";
}

TEST (SidecarChildProcess, WritingToAGoneChildFailsWithoutSigpipe)
{
    // The default disposition is in place here: a raised SIGPIPE would end the test binary.
    struct sigaction current {};
    // A null new action makes sigaction only report the current one.
    ASSERT_EQ (sigaction (SIGPIPE, nullptr, &current), 0);
    ASSERT_EQ (current.sa_handler, SIG_DFL);

    ChildProcess child;
    std::string error;
    ASSERT_TRUE (child.start (childOptions ({ "exit", "0" }), error)) << error;
    // Reaping the child first guarantees that the read end of its stdin is closed, so the write
    // below cannot slip into a pipe that is still open.
    EXPECT_EQ (waitForExitCode (child), 0);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (5);
    EXPECT_EQ (child.write ("{\"id\":1}\n", deadline), WriteStatus::failed);

    // A write that blocks SIGPIPE must also consume the signal it provokes. One left pending would
    // show up here, and would be delivered as soon as the mask allowed it.
    sigset_t pendingSignals;
    sigpending (&pendingSignals);
    EXPECT_EQ (sigismember (&pendingSignals, SIGPIPE), 0);
    sigset_t mask;
    pthread_sigmask (SIG_SETMASK, nullptr, &mask);
    EXPECT_EQ (sigismember (&mask, SIGPIPE), 0) << "the thread's mask is restored";
}

TEST (SidecarChildProcess, WriteToAChildThatStopsReadingIsBounded)
{
    ChildProcess child;
    std::string error;
    ASSERT_TRUE (child.start (childOptions ({ "no-read" }), error)) << error;

    const std::string chunk (1 << 20, 'x'); // far more than a pipe holds
    std::size_t written = 0;
    // Calls the free function rather than child.write because it also reports how many bytes went
    // out before the deadline.
    const auto status = writeAllBounded (child.stdinFd(), chunk.data(), chunk.size(), written,
                                         std::chrono::steady_clock::now() + std::chrono::milliseconds (200));
    EXPECT_EQ (status, WriteStatus::timedOut);
    // The pipe accepts some bytes before it fills, so a time-out comes with a partial count: above
    // zero, below 1048576.
    EXPECT_GT (written, 0u);
    EXPECT_LT (written, chunk.size());

    // The predicate asks to stop from the start while the deadline is 30 seconds away, so the
    // cancelled status can come only from the predicate.
    bool stop = true;
    EXPECT_EQ (writeAllBounded (child.stdinFd(), chunk.data(), chunk.size(), written,
                                std::chrono::steady_clock::now() + std::chrono::seconds (30), [&stop] { return stop; }),
               WriteStatus::cancelled);

    EXPECT_EQ (child.terminate (3000), -1); // SIGTERM ends it
}

TEST (SidecarChildProcess, ReadTimesOutThenSeesEndOfFile)
{
    ChildProcess child;
    std::string error;
    ASSERT_TRUE (child.start (childOptions ({ "silent" }), error)) << error;
    char buffer[16];
    std::size_t got = 0;
    EXPECT_EQ (child.read (buffer, sizeof (buffer), got, 50), ReadStatus::timedOut);
    // Closing stdin makes the child exit, which closes its stdout; the next read then sees end of
    // file instead of another time-out.
    child.closeStdin();
    EXPECT_EQ (child.read (buffer, sizeof (buffer), got, 20000), ReadStatus::endOfFile);
    EXPECT_EQ (waitForExitCode (child), 0);
}

TEST (SidecarChildProcess, DestructorKillsAndReapsARunningChild)
{
    // Kept outside the inner scope because the process has to be looked up after its ChildProcess
    // object is gone.
    pid_t pid = -1;
    {
        ChildProcess child;
        std::string error;
        ASSERT_TRUE (child.start (childOptions ({ "stubborn" }), error)) << error;
        pid = child.processId();
    }
    int status = 0;
    // A child still running would give 0 and an unreaped one its pid. Only a child that has
    // already been collected gives -1 with ECHILD.
    EXPECT_EQ (waitpid (pid, &status, WNOHANG), -1) << "already reaped";
    EXPECT_EQ (errno, ECHILD);
}
