/*
 * Starts child programs in two ways. ExternalProgram captures output: start spawns the child, read
 * or readAll drains the pipe, and waitForExit reaps it, after which the exit code is known.
 * spawnDetached forks twice and keeps no handle. The token's group list ties a run to its
 * canceller: start adds the child's pid and reap takes it out, both under token.lock, so cancel
 * signals the groups still listed.
 */
#include "ExternalProgram.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace zibro
{
void ProgramCancel::cancel()
{
    const std::lock_guard<std::mutex> guard (lock);
    cancelled = true;
    // The negative number addresses the whole process group, so a reader blocked on the pipe sees
    // its end once the group's writers are gone. Nothing is reaped here; that stays with the
    // thread that uses the ExternalProgram.
    for (auto group : groups)
        ::kill (-group, SIGKILL);
}

bool ProgramCancel::isCancelled() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return cancelled;
}

juce::File findProgramOnPath (const juce::String& name)
{
    if (name.isEmpty())
        return {};
    if (name.containsChar ('/'))
        return ::access (name.toRawUTF8(), X_OK) == 0 ? juce::File (name) : juce::File();

    const auto path = juce::String (std::getenv ("PATH") != nullptr ? std::getenv ("PATH") : "");
    for (const auto& dir : juce::StringArray::fromTokens (path, ":", ""))
    {
        // Relative and empty entries are passed over: with PATH "/usr/bin:.:" just /usr/bin is
        // searched, so the working directory is not looked at through the list.
        if (! juce::File::isAbsolutePath (dir))
            continue;
        const auto candidate = juce::File (dir).getChildFile (name);
        if (candidate.existsAsFile() && ::access (candidate.getFullPathName().toRawUTF8(), X_OK) == 0)
            return candidate;
    }
    return {};
}

namespace
{
struct ArgV
{
    explicit ArgV (const juce::File& program, const juce::StringArray& args)
    {
        storage.push_back (program.getFullPathName().toStdString());
        for (int i = 1; i < args.size(); ++i)
            storage.push_back (args[i].toStdString());
        // Pointers are taken once storage is complete, because a later push_back could move the
        // strings and leave them dangling. The ArgV must stay alive until the spawn or exec has
        // used them.
        for (auto& s : storage)
            pointers.push_back (s.data());
        pointers.push_back (nullptr);
    }
    std::vector<std::string> storage;
    std::vector<char*> pointers;
};
} // namespace

// A given token is held by reference and may be locked again by the destructor, through kill and
// reap, so it must outlive this object.
ExternalProgram::ExternalProgram (ProgramCancel* cancelToken)
    : token (cancelToken != nullptr ? *cancelToken : ownToken)
{
}

ExternalProgram::~ExternalProgram()
{
    if (pid > 0)
    {
        kill();
        waitForExit (-1);
    }
    if (outputFd >= 0)
        ::close (outputFd);
}

bool ExternalProgram::start (const juce::StringArray& args)
{
    if (pid > 0 || args.isEmpty())
        return false;
    const auto program = findProgramOnPath (args[0]);
    if (! program.existsAsFile())
        return false;

    int fds[2];
    if (::pipe2 (fds, O_CLOEXEC) != 0)
        return false;

    ArgV argv (program, args);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
    // dup2 gives copies without close-on-exec, so the program keeps 1 and 2 while the pipe's
    // original ends close at exec.
    posix_spawn_file_actions_adddup2 (&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2 (&actions, fds[1], 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 asks for a new group whose id is the child's pid; that is why -pid works as the
    // target in kill and cancel.
    posix_spawnattr_setpgroup (&attributes, 0);

    int result = -1;
    {
        // Started under the token's lock, so a cancel either sees the group or
        // comes first and stops the start.
        const std::lock_guard<std::mutex> guard (token.lock);
        if (! token.cancelled)
        {
            result = ::posix_spawn (&pid, argv.pointers[0], &actions, &attributes, argv.pointers.data(), environ);
            if (result == 0)
                token.groups.push_back (pid);
            else
                pid = 0;
        }
    }
    posix_spawn_file_actions_destroy (&actions);
    posix_spawnattr_destroy (&attributes);
    ::close (fds[1]);
    // result is still -1 when a cancel came first. The parent's write end had to be closed above,
    // or reads would never reach the end of the output.
    if (result != 0)
    {
        ::close (fds[0]);
        return false;
    }
    outputFd = fds[0];
    return true;
}

int ExternalProgram::read (char* buffer, int maxBytes)
{
    if (outputFd < 0)
        return -1;
    for (;;)
    {
        const auto n = ::read (outputFd, buffer, (size_t) maxBytes);
        if (n < 0 && errno == EINTR)
            continue;
        return (int) n;
    }
}

// An error ends the loop just as the end of output does, and what was read so far is returned.
// Drain the output before waiting without a limit: a child that fills the pipe blocks until
// someone reads.
juce::MemoryBlock ExternalProgram::readAll()
{
    juce::MemoryBlock out;
    char buffer[8192];
    for (;;)
    {
        const auto n = read (buffer, (int) sizeof (buffer));
        if (n <= 0)
            break;
        out.append (buffer, (size_t) n);
    }
    return out;
}

void ExternalProgram::reap()
{
    // The child has ended but is not reaped yet (WNOWAIT), so its group id
    // cannot be reused while it leaves the token's list.
    {
        const std::lock_guard<std::mutex> guard (token.lock);
        auto& groups = token.groups;
        groups.erase (std::remove (groups.begin(), groups.end(), pid), groups.end());
    }
    int status = 0;
    while (::waitpid (pid, &status, 0) < 0 && errno == EINTR) {}
    // A program that exits with 22 gives 22; one ended by SIGKILL gives -1.
    exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    pid = 0;
}

// A negative timeout blocks in waitid, 0 looks once, and a positive one polls every 5 ms until the
// deadline. The answer is true at once when no child is held.
bool ExternalProgram::waitForExit (int timeoutMs)
{
    if (pid <= 0)
        return true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    for (;;)
    {
        siginfo_t info {};
        const int flags = WEXITED | WNOWAIT | (timeoutMs < 0 ? 0 : WNOHANG);
        const int result = ::waitid (P_PID, (id_t) pid, &info, flags);
        // With WNOHANG a child that still runs also gives result 0 but leaves si_pid at 0, so both
        // tests are needed.
        if (result == 0 && info.si_pid == pid)
        {
            reap();
            return true;
        }
        if (result != 0 && errno == ECHILD)
        {
            pid = 0;
            return true;
        }
        if (timeoutMs >= 0 && std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
}

void ExternalProgram::kill()
{
    const std::lock_guard<std::mutex> guard (token.lock);
    if (pid > 0)
        ::kill (-pid, SIGKILL);
}

bool spawnDetached (const juce::StringArray& args)
{
    if (args.isEmpty())
        return false;
    const auto program = findProgramOnPath (args[0]);
    if (! program.existsAsFile())
        return false;

    // The argument list and descriptors are prepared before the fork: in a process with several
    // threads the child may make just async-signal-safe calls until exec, which rules out
    // allocating memory.
    ArgV argv (program, args);
    int report[2];
    if (::pipe2 (report, O_CLOEXEC) != 0)
        return false;
    const int devNull = ::open ("/dev/null", O_RDWR | O_CLOEXEC);

    // The middle child ends at once, so the program is re-parented and never
    // stays a zombie of ours. A failed exec writes one byte into the pipe;
    // a successful one closes it.
    const pid_t middle = ::fork();
    if (middle == 0)
    {
        ::setsid();
        if (::fork() == 0)
        {
            if (devNull >= 0)
            {
                ::dup2 (devNull, 0);
                ::dup2 (devNull, 1);
                ::dup2 (devNull, 2);
            }
            ::execve (argv.pointers[0], argv.pointers.data(), environ);
            const char failed = 1;
            [[maybe_unused]] auto ignored = ::write (report[1], &failed, 1);
            ::_exit (127);
        }
        ::_exit (0);
    }
    ::close (report[1]);
    if (devNull >= 0)
        ::close (devNull);
    if (middle < 0)
    {
        ::close (report[0]);
        return false;
    }
    int status = 0;
    while (::waitpid (middle, &status, 0) < 0 && errno == EINTR) {}
    char byte = 0;
    ssize_t n;
    // Blocks until the last write end closes, as a successful exec does (n is 0, result true), or
    // the failure byte arrives (n is 1, result false).
    while ((n = ::read (report[0], &byte, 1)) < 0 && errno == EINTR) {}
    ::close (report[0]);
    return n == 0;
}
} // namespace zibro
