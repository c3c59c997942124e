// The capture runs under a small supervisor process (a fork of this one):
//
//   this process ── supervisor ── eu-stack -p <pid>
//
// Killing a tracer while it is attached leaves the stop signal it used on
// our threads, and the whole process would stop the moment it is gone,
// including the thread that could undo it. So the kill is done by the
// supervisor, which is not one of our threads: it kills eu-stack, reaps it,
// and then sends us a continue, which discards such a stop or ends one
// already in effect. It hands eu-stack's wait status back over a pipe.
//
// The grant to trace us names the supervisor; the kernel's rule covers its
// descendants, so eu-stack may attach and nobody else gains anything.
#include "preferences/StackCapture.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef PR_SET_PTRACER
#define PR_SET_PTRACER 0x59616d61
#endif

namespace
{
// How long a supervisor may take to end eu-stack once asked.
constexpr juce::uint32 supervisorGraceMs = 2000;

std::mutex captureMutex;

void writeBytes (int fd, const void* data, std::size_t n) noexcept
{
    auto* p = static_cast<const char*> (data);
    while (n > 0)
    {
        const auto written = ::write (fd, p, n);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        p += written;
        n -= static_cast<std::size_t> (written);
    }
}

void writeText (int fd, const char* text) noexcept { writeBytes (fd, text, std::strlen (text)); }

// eu-stack itself, between fork and exec: only async-signal-safe calls.
[[noreturn]] void runStackProgram (int dumpFd, char* const* argv) noexcept
{
    ::setpgid (0, 0); // its own group: a kill ends whatever it started too
    ::dup2 (dumpFd, STDOUT_FILENO);
    ::dup2 (dumpFd, STDERR_FILENO);
    ::execvp (argv[0], argv);
    // What a shell would say and give: 127 for a program not found.
    const bool missing = errno == ENOENT;
    writeText (STDERR_FILENO, argv[0]);
    writeText (STDERR_FILENO, missing ? ": not found\n" : ": cannot run\n");
    ::_exit (missing ? 127 : 126);
}

// The supervisor, a fork of this process: only async-signal-safe calls.
// Any byte on `control`, or its end, means: kill eu-stack now.
[[noreturn]] void supervise (int dumpFd, int gate, int control, int result, char* const* argv, pid_t traced) noexcept
{
    ::setpgid (0, 0);
    sigset_t none;
    sigemptyset (&none);
    ::sigprocmask (SIG_SETMASK, &none, nullptr);
    char go = 0;
    while (::read (gate, &go, 1) < 0 && errno == EINTR)
    {
    }

    const pid_t stack = ::fork();
    if (stack == 0)
        runStackProgram (dumpFd, argv);
    ::close (dumpFd);
    int status = -1;
    if (stack > 0)
    {
        ::setpgid (stack, stack);
        for (;;)
        {
            if (::waitpid (stack, &status, WNOHANG) == stack)
                break;
            pollfd ask { control, POLLIN, 0 };
            if (::poll (&ask, 1, 10) > 0)
            {
                ::kill (-stack, SIGKILL);
                ::kill (stack, SIGKILL);
                while (::waitpid (stack, &status, 0) < 0 && errno == EINTR)
                {
                }
                ::kill (traced, SIGCONT);
                break;
            }
        }
    }
    writeBytes (result, &status, sizeof (status));
    ::_exit (0);
}
} // namespace

namespace stackcapture
{
Outcome run (const Request& request)
{
    Outcome outcome;
    const auto shouldStop = [&request] { return request.shouldStop && request.shouldStop(); };
    const auto pause = [&request] (int ms) {
        if (request.pause)
            request.pause (ms);
    };

    std::unique_lock<std::mutex> serial (captureMutex, std::defer_lock);
    while (! serial.try_lock())
    {
        if (shouldStop())
        {
            outcome.stopped = true;
            return outcome;
        }
        pause (10);
    }

    const auto dumpPath = request.dump.getFullPathName().toStdString();
    const int dumpFd = ::open (dumpPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (dumpFd < 0)
    {
        outcome.status = 512;
        return outcome;
    }

    std::string program = request.program.toStdString();
    std::string option = "-p";
    std::string pid = std::to_string (request.pid);
    std::vector<char*> argv { program.data(), option.data(), pid.data(), nullptr };

    int gate[2] = { -1, -1 };
    int control[2] = { -1, -1 };
    int result[2] = { -1, -1 };
    const bool piped = ::pipe2 (gate, O_CLOEXEC) == 0 && ::pipe2 (control, O_CLOEXEC) == 0
                       && ::pipe2 (result, O_CLOEXEC) == 0 && ::fcntl (result[0], F_SETFL, O_NONBLOCK) == 0;
    const pid_t supervisor = piped ? ::fork() : -1;
    if (supervisor == 0)
        supervise (dumpFd, gate[0], control[0], result[1], argv.data(), static_cast<pid_t> (request.pid));
    for (int fd : { dumpFd, gate[0], control[0], result[1] })
        if (fd >= 0)
            ::close (fd);
    if (supervisor < 0)
    {
        for (int fd : { gate[1], control[1], result[0] })
            if (fd >= 0)
                ::close (fd);
        return outcome;
    }
    ::setpgid (supervisor, supervisor);

    // Where only ancestors may trace, this names the supervisor (and so
    // eu-stack, its child); it fails harmlessly where there is no such rule.
    ::prctl (PR_SET_PTRACER, static_cast<unsigned long> (supervisor), 0, 0, 0);
    writeText (gate[1], "g");
    ::close (gate[1]);

    const auto started = juce::Time::getMillisecondCounter();
    juce::uint32 killAskedAt = 0;
    bool killAsked = false;
    int status = -1;
    std::size_t got = 0;
    for (;;)
    {
        const auto n = ::read (result[0], reinterpret_cast<char*> (&status) + got, sizeof (status) - got);
        if (n > 0 && (got += static_cast<std::size_t> (n)) == sizeof (status))
            break;
        if (n == 0)
        {
            status = -1; // the supervisor ended without a word
            break;
        }
        const auto now = juce::Time::getMillisecondCounter();
        if (! killAsked)
        {
            outcome.timedOut = now - started >= static_cast<juce::uint32> (request.timeoutMs);
            outcome.stopped = ! outcome.timedOut && shouldStop();
            if (outcome.timedOut || outcome.stopped)
            {
                writeText (control[1], "k");
                killAsked = true;
                killAskedAt = now;
            }
        }
        else if (now - killAskedAt >= supervisorGraceMs)
        {
            ::kill (-supervisor, SIGKILL);
            status = -1;
            break;
        }
        pause (10);
    }
    ::close (control[1]);
    ::close (result[0]);
    int supervisorStatus = 0;
    while (::waitpid (supervisor, &supervisorStatus, 0) < 0 && errno == EINTR)
    {
    }
    ::prctl (PR_SET_PTRACER, 0UL, 0, 0, 0);
    outcome.status = status;
    return outcome;
}
} // namespace stackcapture
