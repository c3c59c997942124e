#pragma once

// Helpers shared by the sandbox tests: the stand-in worker, message pumping
// and a look at this process's objects in /dev/shm.

#include "support/ScopedTempHome.h"

#include <juce_events/juce_events.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace hostingtest
{
inline juce::File fakeWorker() { return juce::File (ZIBRO_FAKE_PLUGIN_HOST); }

// Runs the message loop until the predicate holds or the time is up.
inline bool pumpUntil (const std::function<bool()>& predicate, int timeoutMs = 20000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    while (! predicate())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    return true;
}

// The state letter of /proc/<pid>/stat ('T' stopped, 'Z' ended but not
// reaped); '?' once the process is gone.
inline char processState (int pid)
{
    // Plain reads: a process reaped between open and read fails the read
    // (ESRCH), which the stream library would throw.
    std::string text;
    const int fd = ::open (("/proc/" + std::to_string (pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0)
    {
        char chunk[512];
        for (ssize_t got; (got = ::read (fd, chunk, sizeof chunk)) > 0;)
            text.append (chunk, (std::size_t) got);
        ::close (fd);
    }
    const auto close = text.rfind (')');
    return close != std::string::npos && close + 2 < text.size() ? text[close + 2] : '?';
}

// Names in /dev/shm created by this process (regions and semaphores).
inline std::vector<std::string> ownShmObjects()
{
    std::vector<std::string> found;
    const std::string mine = "zib_ph_" + std::to_string (::getpid()) + "_";
    if (DIR* dir = ::opendir ("/dev/shm"))
    {
        while (const dirent* entry = ::readdir (dir))
        {
            const std::string name = entry->d_name;
            if (name.find (mine) != std::string::npos)
                found.push_back (name);
        }
        ::closedir (dir);
    }
    return found;
}

// The fake worker's request log, in a folder of the test's own: a worker still
// being reaped after the test cannot bring the file back once the folder is gone.
struct RequestLog
{
    zibrotest::ScopedTempDir folder;
    const juce::File file { juce::String (folder.path().c_str()) + "/requests.log" };
};

// A scratch file path for the worker's once= switch, removed afterwards.
struct ScopedMarker
{
    juce::File file = juce::File::createTempFile (".marker");
    ~ScopedMarker() { file.deleteFile(); }
    juce::String path() const { return file.getFullPathName(); }
};
} // namespace hostingtest
