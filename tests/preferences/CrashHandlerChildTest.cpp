// The installed handlers in real crashing children: a fork of this test per
// cause, with its own temporary home, that installs the handler the way the
// processor does and then dies. The parent reads the report, the child's
// standard error and how the child ended.
#include "preferences/CrashHandler.h"

#include "CrashReportExpectations.h"
#include "support/ScopedTempHome.h"

#include <filesystem>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <stdexcept>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
constexpr int fatalSignals[] = { SIGSEGV, SIGABRT, SIGFPE, SIGBUS, SIGILL };
// Unlike the 99 a child exits with when it outlives its crash, so a parent that reads 42 knows
// ownSegvHandler ended the child.
constexpr int ownHandlerExitCode = 42;

// The faults themselves, out of the sanitizers' sight: they would report
// and exit instead of letting the fault happen.
__attribute__ ((noinline, no_sanitize ("address", "undefined"))) void writeThroughNull()
{
    // Volatile keeps the compiler from seeing a constant null, which it could drop or turn into a
    // different trap than SIGSEGV.
    volatile std::uintptr_t address = 0;
    *reinterpret_cast<volatile int*> (address) = 1;
}

__attribute__ ((noinline, no_sanitize ("address", "undefined"))) int divideByZero()
{
    // Volatile operands force a real division at run time; with plain constants the compiler could
    // fold or remove it and no SIGFPE would be raised.
    volatile int zero = 0;
    volatile int one = 1;
    volatile int result = one / zero;
    return result;
}

__attribute__ ((noinline, no_sanitize ("address", "undefined"))) int readPastTheEndOfAMappedFile()
{
    // A writable array, since mkstemp replaces the X's in place.
    char path[] = "/tmp/zibro-crash-bus-XXXXXX";
    const int fd = ::mkstemp (path);
    ::unlink (path);
    // Mapping 4096 bytes of an empty file succeeds; only touching the page fails, with SIGBUS
    // rather than SIGSEGV because the address itself is mapped.
    auto* page = static_cast<volatile char*> (::mmap (nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0));
    return page[0]; // the file is empty: no page behind the mapping
}

__attribute__ ((noinline)) void throwBoom() { throw std::runtime_error ("boom"); }
__attribute__ ((noinline)) void throwInt() { throw 42; }

std::string repeated (const std::string& text, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}
// 613 bytes, with a line break near the start, so a report has to both flatten and cut it. The
// expected reason spends 41 bytes on its prefix and 13 on "first second ", which leaves room for
// 100 two-byte characters: 254 bytes. One more would end at 256, past the limit of 255.
const std::string longMessage = "first\nsecond " + repeated ("\xc3\xa9", 300); // é: two bytes
__attribute__ ((noinline)) void throwLong() { throw std::runtime_error (longMessage); }
// An exception leaving here reaches no handler anywhere (not gtest's either).
__attribute__ ((noinline)) void callWithoutCatching (void (*f)()) noexcept { f(); }

// Uses just write and _exit, both of which POSIX allows in a signal handler. Leaving by _exit
// makes the parent see a normal exit with a known code instead of a death by SIGSEGV.
void ownSegvHandler (int)
{
    constexpr char text[] = "own handler ran\n";
    (void) ::write (STDERR_FILENO, text, sizeof (text) - 1);
    ::_exit (ownHandlerExitCode);
}

void installOwnSegvHandler()
{
    struct sigaction own {};
    own.sa_handler = &ownSegvHandler;
    sigemptyset (&own.sa_mask);
    ::sigaction (SIGSEGV, &own, nullptr);
}

// Writes straight to the descriptor: the child ends by a signal or _exit, and text left in a stdio
// buffer would be lost.
void say (const std::string& text) { (void) ::write (STDERR_FILENO, text.data(), text.size()); }

// The processor's once-per-process step, with one of the variables already set.
void installLikeTheProcessor (bool standalone)
{
    ::setenv ("WEBKIT_DISABLE_COMPOSITING_MODE", "0", 1);
    ::unsetenv ("WEBKIT_DISABLE_DMABUF_RENDERER");
    const bool first = crash::installCrashHandlerOnce (standalone);
    // The opposite flag makes a second installation visible: if it took effect, the report would
    // name the wrong kind of host.
    const bool second = crash::installCrashHandlerOnce (! standalone);
    // Reads "once=10 webkit=10" when only the first call installs, the unset variable has become 1
    // and the one preset to 0 has kept its value.
    say (std::string ("once=") + (first ? "1" : "0") + (second ? "1" : "0") + " webkit="
         + std::getenv ("WEBKIT_DISABLE_DMABUF_RENDERER") + std::getenv ("WEBKIT_DISABLE_COMPOSITING_MODE") + "\n");
}

// status is the raw word from waitpid, to be read through WIFEXITED, WIFSIGNALED and their
// companions.
struct ChildEnd
{
    int status = 0;
    std::string stderrText;
};

// Forks; the child sends its standard error to a file, starts with the
// default actions of a fresh program (the sanitizers install their own),
// makes no core file, runs setUp and then crash.
ChildEnd runChild (const std::filesystem::path& scratch, const std::function<void()>& setUp, const std::function<void()>& crash)
{
    const auto errPath = scratch / "child-stderr.txt";
    // Output still buffered here would be copied into the child by the fork and could then appear
    // twice.
    std::fflush (nullptr);
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        const int fd = ::open (errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2 (fd, STDERR_FILENO);
        const rlimit noCore { 0, 0 };
        ::setrlimit (RLIMIT_CORE, &noCore);
        // Has to come before setUp, which may install a handler of its own that the crash handler
        // must find as the previous one. With the default action in that place, the child dies by
        // the signal itself.
        for (int sig : fatalSignals)
            ::signal (sig, SIG_DFL);
        setUp();
        crash();
        // Reached only if crash returns; exit code 99 then fails the parent's checks on how the
        // child ended.
        say ("survived\n");
        ::_exit (99);
    }
    ChildEnd end;
    EXPECT_GT (pid, 0);
    // Retries when a signal interrupts the wait. The test on pid matters after a failed fork, as
    // waitpid (-1) would wait for any child.
    while (pid > 0 && ::waitpid (pid, &end.status, 0) < 0 && errno == EINTR)
    {
    }
    // Read after the wait, when the child can write no more.
    end.stderrText = crashtest::readFile (errPath);
    return end;
}

std::string noticeFor (const std::filesystem::path& report)
{
    return "\n[Zibro] CRASH \xe2\x80\x94 report written to: " + report.string() + "\n";
}

// signal is what the parent expects from WTERMSIG; the terminate causes carry SIGABRT too, and
// differ from a plain abort by reason and kind.
struct Cause
{
    const char* name;
    std::function<void()> crash;
    std::string reason;
    const char* kind;
    int signal;
};
} // namespace

TEST (CrashHandlerChild, EachCauseWritesOneReportAndDiesByItsSignal)
{
    const Cause causes[] = {
        { "uncaught std exception", [] { callWithoutCatching (&throwBoom); },
          "std::terminate() \xe2\x80\x94 uncaught exception: boom", "_terminate", SIGABRT },
        // One line, cut to 255 bytes between two characters.
        { "long message", [] { callWithoutCatching (&throwLong); },
          "std::terminate() \xe2\x80\x94 uncaught exception: first second " + repeated ("\xc3\xa9", 100), "_terminate", SIGABRT },
        { "uncaught non-std exception", [] { callWithoutCatching (&throwInt); },
          "std::terminate() \xe2\x80\x94 uncaught non-std::exception", "_terminate", SIGABRT },
        { "terminate", [] { std::terminate(); }, "std::terminate() called", "_terminate", SIGABRT },
        { "null write", [] { writeThroughNull(); }, "SIGSEGV (Segmentation fault)", "_signal", SIGSEGV },
        { "abort", [] { std::abort(); }, "SIGABRT (Abort)", "_signal", SIGABRT },
        { "divide by zero", [] { (void) divideByZero(); }, "SIGFPE (Floating-point exception)", "_signal", SIGFPE },
        { "bus error", [] { (void) readPastTheEndOfAMappedFile(); }, "SIGBUS (Bus error)", "_signal", SIGBUS },
        { "illegal instruction", [] { __builtin_trap(); }, "SIGILL (Illegal instruction)", "_signal", SIGILL },
    };
    const int logLengths[] = { -1, 10, 500 };
    int index = 0;
    for (const auto& cause : causes)
    {
        SCOPED_TRACE (cause.name);
        // Cycles of three and two meet in all six combinations within the first six causes. The
        // null write, index 4, runs with 10 log lines as standalone.
        const int logLines = logLengths[index % 3];
        const bool standalone = index % 2 == 0;
        ++index;

        // A fresh home for each cause, made before the fork so that the child inherits it; reports
        // of earlier causes would upset the count of one.
        zibrotest::ScopedTempHome home;
        crashtest::writeDebugLog (logLines);
        const auto end = runChild (home.root(), [standalone] { installLikeTheProcessor (standalone); }, cause.crash);

        EXPECT_TRUE (WIFSIGNALED (end.status)) << "status " << end.status << "\n" << end.stderrText;
        if (WIFSIGNALED (end.status))
        {
            EXPECT_EQ (WTERMSIG (end.status), cause.signal);
        }
        // rfind from position 0 matches only at the very start, so nothing may be printed before
        // the installation line.
        EXPECT_EQ (end.stderrText.rfind ("once=10 webkit=10\n", 0), 0u) << end.stderrText;

        // One report, nothing else left in the folder (a terminate's SIGABRT adds none).
        const auto entries = crashtest::crashFolderEntries();
        // Must stop the test on failure, because front() on an empty list is undefined.
        ASSERT_EQ (entries.size(), 1u);
        crashtest::expectReport (entries.front(), { cause.reason, cause.kind, standalone ? "Standalone" : "Unknown",
                                                    standalone ? "Standalone" : "Plugin/hosted",
                                                    crashtest::expectedLogSection (logLines) });
        EXPECT_NE (end.stderrText.find (noticeFor (entries.front())), std::string::npos) << end.stderrText;
    }
}

TEST (CrashHandlerChild, AHandlerInstalledBeforeRunsAfterTheReport)
{
    zibrotest::ScopedTempHome home;
    const auto end = runChild (
        home.root(),
        [] {
            // Own handler first: the crash handler can only pass the signal on to what it found
            // when it was installed.
            installOwnSegvHandler();
            installLikeTheProcessor (false);
        },
        [] { writeThroughNull(); });

    // The fault ends in an ordinary exit here, since ownSegvHandler calls _exit before the default
    // action can kill the child.
    ASSERT_TRUE (WIFEXITED (end.status)) << "status " << end.status;
    EXPECT_EQ (WEXITSTATUS (end.status), ownHandlerExitCode);
    const auto entries = crashtest::crashFolderEntries();
    ASSERT_EQ (entries.size(), 1u);
    crashtest::expectReport (entries.front(), { "SIGSEGV (Segmentation fault)", "_signal", "Unknown", "Plugin/hosted",
                                                crashtest::expectedLogSection (-1) });
    // The report's notice comes first, then the handler that was there before.
    const auto notice = end.stderrText.find (noticeFor (entries.front()));
    ASSERT_NE (notice, std::string::npos) << end.stderrText;
    EXPECT_GT (end.stderrText.find ("own handler ran\n"), notice) << end.stderrText;
}

TEST (CrashHandlerChild, UnloadingPutsThePreviousHandlersBack)
{
    zibrotest::ScopedTempHome home;
    const auto end = runChild (
        home.root(),
        [] {
            installOwnSegvHandler();
            const auto before = std::get_terminate();
            CrashHandler::install (false);
            // Checked between install and restore; without it, an install that never replaced the
            // terminate handler would also count as restored.
            const bool replaced = std::get_terminate() == &CrashHandler::terminateHandler;
            CrashHandler::restorePreviousHandlers();
            say (std::string ("terminate ") + (replaced && std::get_terminate() == before ? "restored" : "wrong") + "\n");
        },
        [] { writeThroughNull(); });

    ASSERT_TRUE (WIFEXITED (end.status)) << "status " << end.status;
    EXPECT_EQ (WEXITSTATUS (end.status), ownHandlerExitCode);
    // Compared whole, so a crash notice anywhere in the output fails the test: after the restore,
    // the fault reaches the own handler alone.
    EXPECT_EQ (end.stderrText, "terminate restored\nown handler ran\n");
    EXPECT_TRUE (crashtest::crashFolderEntries().empty());
}
