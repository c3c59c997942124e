#pragma once

// Runs a program and returns what it wrote on its standard output, or nothing
// when it could not start or ran past the time given (then it is killed).
// Started with posix_spawn, which allocates nothing in the child: a forked
// child of a process whose other threads allocate can hang in the
// sanitizers' allocator (juce::ChildProcess builds its argument list after
// the fork).

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace zibrotest
{
inline std::optional<std::string> runProgram (const std::vector<std::string>& args, int timeoutMs = 30000)
{
    if (args.empty())
        return std::nullopt;
    int out[2];
    if (::pipe2 (out, O_CLOEXEC) != 0)
        return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, out[1], STDOUT_FILENO);
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back (const_cast<char*> (a.c_str()));
    argv.push_back (nullptr);
    pid_t pid = -1;
    const int started = ::posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);
    ::close (out[1]);
    if (started != 0)
    {
        ::close (out[0]);
        return std::nullopt;
    }
    std::string text;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    bool timedOut = false;
    for (;;)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (end - std::chrono::steady_clock::now()).count();
        if (left <= 0)
        {
            timedOut = true;
            break;
        }
        pollfd p { out[0], POLLIN, 0 };
        if (::poll (&p, 1, (int) std::min<long long> (left, 1000)) <= 0)
            continue;
        char buffer[4096];
        const auto n = ::read (out[0], buffer, sizeof (buffer));
        if (n > 0)
            text.append (buffer, (size_t) n);
        else if (n == 0)
            break; // the program closed its output
    }
    ::close (out[0]);
    if (timedOut)
        ::kill (pid, SIGKILL);
    int status = 0;
    while (::waitpid (pid, &status, 0) < 0 && errno == EINTR)
    {
    }
    if (timedOut)
        return std::nullopt;
    return text;
}
} // namespace zibrotest
