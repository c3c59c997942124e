#pragma once

// Children for kill -9 tests: this test binary started again with one of its
// tests selected and the variables that make that test the writer, killed by
// the parent at a moment it picks. The child's test skips itself when the
// variables are missing, so a normal run passes over it. Header-only.

#include <juce_core/juce_core.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace zibrotest
{
// Runs `--gtest_filter=<test>` with the parent's environment less its GTEST_
// settings (no sharding or output files of the parent run) plus `variables`;
// output goes to /dev/null. -1 when it could not be started.
inline pid_t startTestChild (const std::string& test, const std::vector<std::pair<std::string, std::string>>& variables)
{
    char exe[4096] = {};
    const auto n = ::readlink ("/proc/self/exe", exe, sizeof (exe) - 1);
    if (n <= 0)
        return -1;
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
        if (std::string_view (*e).rfind ("GTEST_", 0) != 0)
            env.emplace_back (*e);
    for (const auto& [name, value] : variables)
        env.push_back (name + "=" + value);
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back (e.data());
    envp.push_back (nullptr);
    std::string filter = "--gtest_filter=" + test;
    std::vector<char*> argv { exe, filter.data(), nullptr };
    pid_t pid = -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);
    const int rc = ::posix_spawn (&pid, exe, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy (&actions);
    return rc == 0 ? pid : -1;
}

// Waits for the child to create `signal`: false when the child ended first
// or a minute passed (a loaded machine).
inline bool waitForChildFile (const juce::File& signal, pid_t pid)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes (1);
    while (std::chrono::steady_clock::now() < until)
    {
        if (signal.exists())
            return true;
        int status = 0;
        if (::waitpid (pid, &status, WNOHANG) == pid)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return false;
}

// SIGKILL and reap; true when the child died of the signal.
inline bool killChild (pid_t pid)
{
    ::kill (pid, SIGKILL);
    int status = 0;
    ::waitpid (pid, &status, 0);
    return WIFSIGNALED (status) && WTERMSIG (status) == SIGKILL;
}
} // namespace zibrotest
