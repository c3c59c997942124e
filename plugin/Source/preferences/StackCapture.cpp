#include "preferences/StackCapture.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef PR_SET_PTRACER
#define PR_SET_PTRACER 0x59616d61
#endif

namespace
{
std::mutex captureMutex;

void writeText (int fd, const char* text) noexcept
{
    auto n = std::strlen (text);
    while (n > 0)
    {
        const auto written = ::write (fd, text, n);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        text += written;
        n -= static_cast<std::size_t> (written);
    }
}

// The child between fork and exec: only async-signal-safe calls.
[[noreturn]] void runChild (int dumpFd, int gateRead, int gateWrite, char* const* argv) noexcept
{
    ::setpgid (0, 0); // its own group, so a time-out ends whatever it started
    sigset_t none;
    sigemptyset (&none);
    ::sigprocmask (SIG_SETMASK, &none, nullptr);
    ::dup2 (dumpFd, STDOUT_FILENO);
    ::dup2 (dumpFd, STDERR_FILENO);
    ::close (gateWrite);
    char go = 0;
    while (::read (gateRead, &go, 1) < 0 && errno == EINTR)
    {
    }
    ::execvp (argv[0], argv);
    // What a shell would say and give: 127 for a program not found.
    const bool missing = errno == ENOENT;
    writeText (STDERR_FILENO, argv[0]);
    writeText (STDERR_FILENO, missing ? ": not found\n" : ": cannot run\n");
    ::_exit (missing ? 127 : 126);
}

void killGroup (pid_t child) noexcept
{
    ::kill (-child, SIGKILL);
    ::kill (child, SIGKILL);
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

    int gate[2];
    if (::pipe2 (gate, O_CLOEXEC) != 0)
    {
        ::close (dumpFd);
        return outcome;
    }
    const pid_t child = ::fork();
    if (child == 0)
        runChild (dumpFd, gate[0], gate[1], argv.data());
    ::close (dumpFd);
    ::close (gate[0]);
    if (child < 0)
    {
        ::close (gate[1]);
        return outcome;
    }
    ::setpgid (child, child);

    // Where only ancestors may trace, the grant names this one child; it
    // fails harmlessly where the system has no such rule.
    ::prctl (PR_SET_PTRACER, static_cast<unsigned long> (child), 0, 0, 0);
    writeText (gate[1], "g");
    ::close (gate[1]);

    const auto started = juce::Time::getMillisecondCounter();
    int status = -1;
    for (;;)
    {
        const auto done = ::waitpid (child, &status, WNOHANG);
        if (done == child)
            break;
        if (done < 0 && errno != EINTR)
        {
            status = -1;
            break;
        }
        const bool timedOut = juce::Time::getMillisecondCounter() - started >= static_cast<juce::uint32> (request.timeoutMs);
        const bool stop = shouldStop();
        if (timedOut || stop)
        {
            killGroup (child);
            while (::waitpid (child, &status, 0) < 0 && errno == EINTR)
            {
            }
            outcome.timedOut = timedOut;
            outcome.stopped = ! timedOut;
            // A tracer killed half way through attaching can leave the stop
            // it sent pending on one of our threads; a continue discards it.
            ::kill (::getpid(), SIGCONT);
            break;
        }
        pause (10);
    }
    ::prctl (PR_SET_PTRACER, 0UL, 0, 0, 0);
    outcome.status = status;
    return outcome;
}
} // namespace stackcapture
