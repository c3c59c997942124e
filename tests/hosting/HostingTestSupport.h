#pragma once

// Helpers shared by the sandbox tests: the stand-in worker, message pumping
// and a look at this process's objects in /dev/shm.

#include <juce_events/juce_events.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <dirent.h>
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
    std::ifstream stat ("/proc/" + std::to_string (pid) + "/stat");
    std::string text ((std::istreambuf_iterator<char> (stat)), std::istreambuf_iterator<char>());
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

// A scratch file path for the worker's once= switch, removed afterwards.
struct ScopedMarker
{
    juce::File file = juce::File::createTempFile (".marker");
    ~ScopedMarker() { file.deleteFile(); }
    juce::String path() const { return file.getFullPathName(); }
};
} // namespace hostingtest
