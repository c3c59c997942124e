#pragma once

// Paths that are no regular files, for the tests of readers that must refuse
// them: a FIFO nobody writes to (opening it blocks), /dev/zero (it reads
// without end), a folder and links to them; and two ways to see that a read
// returns. Header-only.

#include <juce_core/juce_core.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zibrotest
{
struct SpecialFiles
{
    // In a new temporary folder; removed with it.
    SpecialFiles()
    {
        folder = juce::File::createTempFile ("special-files");
        folder.createDirectory();
        fifo = folder.getChildFile ("fifo.mid");
        ::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600);
        fifoLink = folder.getChildFile ("fifo-link.mid");
        fifo.createSymbolicLink (fifoLink, true);
        zeroLink = folder.getChildFile ("zero.mid");
        devZero.createSymbolicLink (zeroLink, true);
        subfolder = folder.getChildFile ("folder.mid");
        subfolder.createDirectory();
    }
    ~SpecialFiles() { folder.deleteRecursively(); }
    SpecialFiles (const SpecialFiles&) = delete;
    SpecialFiles& operator= (const SpecialFiles&) = delete;

    // Every path here that a reader must refuse, with a label, the file
    // named as `name` (its extension is what many readers look at).
    std::vector<std::pair<const char*, juce::File>> refused (const juce::String& name = "fifo.mid") const
    {
        const auto fifoNamed = folder.getChildFile ("named-" + name);
        if (! fifoNamed.exists())
            fifo.createSymbolicLink (fifoNamed, true);
        return { { "FIFO", fifo }, { "link to a FIFO", fifoLink }, { "FIFO by that name", fifoNamed },
                 { "/dev/zero", devZero }, { "link to /dev/zero", zeroLink }, { "folder", subfolder } };
    }

    juce::File folder, fifo, fifoLink, devZero { "/dev/zero" }, zeroLink, subfolder;
};

enum class ChildRead
{
    refused,  // returned false
    accepted, // returned true
    stuck     // still reading (or blocked) after the time, or crashed
};

// Runs read in a forked child that an alarm ends after `seconds` and whose
// memory is bounded (outside sanitizer builds, which need their own), so a
// reader that blocks or reads without end fails its test instead of hanging
// it or filling the machine's memory. Only for readers that take no lock
// another thread of this process may hold.
inline ChildRead readInChild (const std::function<bool()>& read, unsigned seconds = 3)
{
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        ::alarm (seconds);
#ifndef ZIBRO_SANITIZED
        const rlimit memory { rlim_t (1) << 30, rlim_t (1) << 30 };
        ::setrlimit (RLIMIT_AS, &memory);
#endif
        ::_exit (read() ? 0 : 1);
    }
    int status = 0;
    if (pid < 0 || ::waitpid (pid, &status, 0) != pid || ! WIFEXITED (status))
        return ChildRead::stuck;
    return WEXITSTATUS (status) == 0 ? ChildRead::accepted : ChildRead::refused;
}

// Runs read on a thread of this process, for readers that live among other
// threads (a processor). When it has not returned after `seconds`, a writer
// opens the FIFO and closes it, so a read blocked in opening the FIFO ends:
// the read's result when it returned in time, nothing when it needed the writer.
inline std::optional<bool> returnsBeforeAWriterCame (const juce::File& fifo, const std::function<bool()>& read,
                                                     int seconds = 3)
{
    auto done = std::async (std::launch::async, read);
    if (done.wait_for (std::chrono::seconds (seconds)) == std::future_status::ready)
        return done.get();
    const int writer = ::open (fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0)
        ::close (writer);
    done.wait();
    return std::nullopt;
}
} // namespace zibrotest
