#pragma once

// Shared helpers of the sidecar tests: the child program's path, a manager
// configuration for one of its modes, a listener that records notifications,
// pumping the message thread (the test thread is it) and reading the debug log.

#include "sidecar/SidecarProcessManager.h"
#include "support/ScopedTempHome.h"
#include "log/DebugLog.h"
#include "userdata/ZibroPaths.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <dirent.h>

namespace sidecartest
{
inline juce::File childProgram()
{
    return juce::File (ZIBRO_SIDECAR_TEST_CHILD);
}

// No health check and no restart unless a test asks for them.
inline SidecarProcessManager::Config childConfig (const juce::StringArray& arguments)
{
    SidecarProcessManager::Config config;
    config.executable = childProgram();
    config.arguments = arguments;
    config.healthCheckIntervalMs = 0;
    config.maxRestartAttempts = 0;
    return config;
}

inline void pump (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

// Pumps the message thread until the condition holds; generous limits, since
// the suite runs in parallel under sanitizers.
inline bool waitFor (const std::function<bool()>& condition, int timeoutMs = 20000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    while (! condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        pump (5);
    }
    return true;
}

// Where the current test's part of the debug log starts (set as each test
// starts), so a repeated or earlier test's lines never satisfy a check.
inline std::atomic<int>& logStartForTest()
{
    static std::atomic<int> start { 0 };
    return start;
}

inline juce::String debugLogText()
{
    return debuglog::writtenTextForTesting().substring (logStartForTest().load());
}

inline bool logContains (const juce::String& text)
{
    return debugLogText().contains (text);
}

inline bool waitForLog (const juce::String& text, int timeoutMs = 20000)
{
    return waitFor ([&text] { return logContains (text); }, timeoutMs);
}

inline std::set<int> openDescriptors (const std::string& procFdDir)
{
    std::set<int> fds;
    if (DIR* dir = opendir (procFdDir.c_str()))
    {
        const int own = dirfd (dir);
        while (const dirent* entry = readdir (dir))
        {
            if (entry->d_name[0] == '.')
                continue;
            const int fd = std::atoi (entry->d_name);
            if (! (procFdDir == "/proc/self/fd" && fd == own))
                fds.insert (fd);
        }
        closedir (dir);
    }
    return fds;
}

// True once the process ignores the signal (read from /proc/<pid>/status).
inline bool processIgnoresSignal (int pid, int signalNumber)
{
    std::ifstream status ("/proc/" + std::to_string (pid) + "/status");
    std::string line;
    while (std::getline (status, line))
        if (line.rfind ("SigIgn:", 0) == 0)
            return ((std::stoull (line.substr (7), nullptr, 16) >> (signalNumber - 1)) & 1u) != 0;
    return false;
}

// Records notifications in the order they arrive (on the message thread).
class RecordingListener : public SidecarProcessManager::Listener
{
public:
    void sidecarStarted() override { add ("started"); }
    void sidecarStopped (int exitCode) override { add ("stopped " + std::to_string (exitCode)); }
    void sidecarCrashed (const juce::String& reason) override { add ("crashed " + reason.toStdString()); }
    void sidecarHealthCheckFailed() override { add ("health"); }
    void sidecarRestarting (int attempt) override { add ("restarting " + std::to_string (attempt)); }

    std::vector<std::string> events() const
    {
        std::lock_guard<std::mutex> lock (mutex);
        return recorded;
    }

    std::size_t count (const std::string& event) const
    {
        const auto all = events();
        return static_cast<std::size_t> (std::count (all.begin(), all.end(), event));
    }

    bool waitForEvent (const std::string& event, std::size_t times = 1, int timeoutMs = 20000) const
    {
        return waitFor ([&] { return count (event) >= times; }, timeoutMs);
    }

private:
    void add (std::string event)
    {
        EXPECT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
        std::lock_guard<std::mutex> lock (mutex);
        recorded.push_back (std::move (event));
    }

    mutable std::mutex mutex;
    std::vector<std::string> recorded;
};
} // namespace sidecartest
