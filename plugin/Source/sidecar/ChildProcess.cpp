/*
 * Starts child processes with optional pipes, exchanges data with them under time limits, and
 * makes sure they are ended and reaped. spawnChild() prepares everything before the fork, and
 * execInChild() then only rearranges descriptors and limits before it executes the program. The
 * free functions work on bare descriptors and process ids. ChildProcess wraps them as the single
 * owner of one child, and its reaped flag keeps an id from being signalled or waited for again
 * after the system may have reused it.
 */
#include "sidecar/ChildProcess.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace zibro::sidecar
{
namespace
{
// Everything execve needs, built before the fork: in the child of a threaded process an allocation
// could hang on a heap lock that another thread held. argv and envp borrow from the two string
// vectors, which must stay unchanged until the exec.
struct PreparedExec
{
    std::vector<std::string> argStorage;
    std::vector<std::string> envStorage;
    std::vector<char*> argv;
    std::vector<char*> envp;
};

// Filled in place: the pointer vectors point into the strings, and moving a
// short string would move its characters.
void prepareExec (const SpawnOptions& options, PreparedExec& p)
{
    p.argStorage.reserve (options.arguments.size() + 1);
    p.argStorage.push_back (options.executable);
    for (const auto& a : options.arguments)
        p.argStorage.push_back (a);

    auto overridden = [&options] (std::string_view entry)
    {
        const auto eq = entry.find ('=');
        // "PATH=/usr/bin" yields "PATH"; an entry without "=" is compared whole. Leaving out
        // overridden entries keeps a name from appearing twice.
        const auto name = entry.substr (0, eq);
        return std::any_of (options.environment.begin(), options.environment.end(),
                            [name] (const auto& kv) { return kv.first == name; });
    };
    for (char** e = environ; e != nullptr && *e != nullptr; ++e)
        if (! overridden (*e))
            p.envStorage.emplace_back (*e);
    for (const auto& [key, value] : options.environment)
        if (! key.empty() && key.find ('=') == std::string::npos)
            p.envStorage.push_back (key + "=" + value);

    // Pointers are taken only after the last string is in place, since a growing vector would move
    // them. Both arrays need the closing null that execve looks for.
    for (auto& s : p.argStorage)
        p.argv.push_back (s.data());
    p.argv.push_back (nullptr);
    for (auto& s : p.envStorage)
        p.envp.push_back (s.data());
    p.envp.push_back (nullptr);
}

// The upper end for the child's fallback closing loop, worked out before the fork. The cap of
// 1048576 keeps that loop finite in practice when the limit is huge.
int highestDescriptorBound() noexcept
{
    rlimit rl {};
    if (getrlimit (RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY)
        return static_cast<int> (std::min<rlim_t> (rl.rlim_cur, 1 << 20));
    return 65536;
}

// Runs in the forked child: async-signal-safe calls only, never returns.
[[noreturn]] void execInChild (const PreparedExec& p, int stdinRead, int stdoutWrite, int nullFd, StderrMode stderrMode,
                               int descriptorBound, std::uint64_t addressSpaceLimit) noexcept
{
    sigset_t none;
    sigemptyset (&none);
    sigprocmask (SIG_SETMASK, &none, nullptr); // the forking thread may have had signals blocked

    // Lift kept descriptors above 2 first, so one dup2 cannot overwrite another.
    auto lift = [] (int fd) { return (fd >= 0 && fd < 3) ? fcntl (fd, F_DUPFD_CLOEXEC, 3) : fd; };
    // Lifting matters for a single descriptor too: if the pipe already sits on 0, dup2 (0, 0)
    // changes nothing, close-on-exec stays set and the exec would close the child's input.
    stdinRead = lift (stdinRead);
    stdoutWrite = lift (stdoutWrite);
    nullFd = lift (nullFd);

    if (stdinRead >= 0 && dup2 (stdinRead, 0) < 0)
        _exit (127);
    if (stdoutWrite >= 0 && dup2 (stdoutWrite, 1) < 0)
        _exit (127);
    // Has to follow the stdout redirection, because it copies whatever descriptor 1 is at this
    // point.
    if (stderrMode == StderrMode::toStdout && dup2 (1, 2) < 0)
        _exit (127);
    if (stderrMode == StderrMode::discard && nullFd >= 0 && dup2 (nullFd, 2) < 0)
        _exit (127);

    // Closes descriptors that were opened elsewhere without close-on-exec. It comes after the dup2
    // calls, whose sources lie at 3 or above; the loop steps in when the call fails.
    if (close_range (3, ~0U, 0) != 0)
        for (int fd = 3; fd < descriptorBound; ++fd)
            close (fd);

    if (addressSpaceLimit > 0)
    {
        rlimit limit {};
        if (getrlimit (RLIMIT_AS, &limit) == 0)
        {
            const auto wanted = (rlim_t) addressSpaceLimit;
            // A request above the hard limit is reduced to it: 8 GiB wanted under a hard limit of
            // 4 GiB gives 4. The hard limit is then lowered as well, so an unprivileged program
            // cannot raise its bound again.
            limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min (wanted, limit.rlim_max);
            limit.rlim_max = limit.rlim_cur;
            if (setrlimit (RLIMIT_AS, &limit) != 0)
                _exit (127); // never run unbounded when a bound was asked for
        }
    }

    // Returns only on failure. It does not search PATH, so the executable must be given as a path.
    // _exit skips the exit handlers and stream buffers copied from the forking process.
    execve (p.argv[0], p.argv.data(), p.envp.data());
    _exit (127);
}

bool setNonBlocking (int fd) noexcept
{
    const int flags = fcntl (fd, F_GETFL);
    return flags >= 0 && fcntl (fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

void sleepMs (int ms) noexcept
{
    std::this_thread::sleep_for (std::chrono::milliseconds (ms));
}

// A child that survives SIGKILL for 200 ms (stuck in the kernel) is waited
// for by a detached thread that holds nothing but its id.
void reapInBackground (pid_t pid) noexcept
{
    // Creating a thread can throw, and an exception leaving this noexcept function would end the
    // whole process.
    try
    {
        std::thread ([pid]
                     {
                         int status = 0;
                         while (waitpid (pid, &status, 0) < 0 && errno == EINTR)
                         {
                         }
                     })
            .detach();
    }
    catch (...)
    {
    }
}

// Blocks SIGPIPE on this thread for one write sequence; a SIGPIPE that the
// write raised is taken off the pending set before the mask is restored, so
// it is never delivered. One that was already pending is left alone.
class ScopedSigpipeBlock
{
public:
    ScopedSigpipeBlock() noexcept
    {
        sigemptyset (&pipeOnly);
        sigaddset (&pipeOnly, SIGPIPE);
        sigset_t pending;
        sigemptyset (&pending);
        // Noted before the write, as afterwards an older pending SIGPIPE could not be told from a
        // new one.
        if (sigpending (&pending) == 0)
            wasPending = sigismember (&pending, SIGPIPE) == 1;
        pthread_sigmask (SIG_BLOCK, &pipeOnly, &previous);
    }

    ~ScopedSigpipeBlock()
    {
        if (raised && ! wasPending)
        {
            // The zero timeout takes the signal if it is there and does not wait if it is not.
            const timespec zero { 0, 0 };
            while (sigtimedwait (&pipeOnly, nullptr, &zero) < 0 && errno == EINTR)
            {
            }
        }
        pthread_sigmask (SIG_SETMASK, &previous, nullptr);
    }

    void noteBrokenPipe() noexcept { raised = true; }

private:
    sigset_t pipeOnly {};
    sigset_t previous {};
    bool wasPending = false;
    bool raised = false;
};
} // namespace

void closeDescriptor (int& fd) noexcept
{
    if (fd >= 0)
        ::close (fd);
    // Resetting to -1 makes a second call harmless; otherwise it could close an unrelated file
    // that got the same number.
    fd = -1;
}

// True means that the fork worked, not that the program runs: a failed exec shows up later as exit
// code 127. On failure every descriptor opened here is closed again and out stays empty.
bool spawnChild (const SpawnOptions& options, SpawnedChild& out, std::string& error)
{
    out = {};
    PreparedExec prepared;
    prepareExec (options, prepared);
    const int descriptorBound = highestDescriptorBound();

    int inPipe[2] = { -1, -1 };
    int outPipe[2] = { -1, -1 };
    int nullFd = -1;
    auto closeAll = [&]
    {
        closeDescriptor (inPipe[0]);
        closeDescriptor (inPipe[1]);
        closeDescriptor (outPipe[0]);
        closeDescriptor (outPipe[1]);
        closeDescriptor (nullFd);
    };

    // Close-on-exec from the moment of creation keeps the pipe out of programs that other threads
    // launch at the same time.
    if (options.pipeStdin && pipe2 (inPipe, O_CLOEXEC) != 0)
    {
        error = "Failed to create stdin pipe";
        closeAll();
        return false;
    }
    if (options.pipeStdout && pipe2 (outPipe, O_CLOEXEC) != 0)
    {
        error = "Failed to create stdout pipe";
        closeAll();
        return false;
    }
    if (options.stderrMode == StderrMode::discard)
        nullFd = ::open ("/dev/null", O_WRONLY | O_CLOEXEC);

    const pid_t pid = fork();
    if (pid < 0)
    {
        error = "Failed to fork";
        closeAll();
        return false;
    }
    if (pid == 0)
        execInChild (prepared, inPipe[0], outPipe[1], nullFd, options.stderrMode, descriptorBound,
                     addressSpaceLimitApplies ? options.addressSpaceLimitBytes : 0);

    // The parent must give up the child's ends. If it kept the write end of stdout, its reads
    // would never see the end of the file.
    closeDescriptor (inPipe[0]);
    closeDescriptor (outPipe[1]);
    closeDescriptor (nullFd);
    // Affects the parent's end only; the child's end of a pipe has its own flags and still blocks.
    if (inPipe[1] >= 0 && options.stdinNonBlocking)
        setNonBlocking (inPipe[1]);
    if (outPipe[0] >= 0 && options.stdoutNonBlocking)
        setNonBlocking (outPipe[0]);

    out.pid = pid;
    out.stdinFd = inPipe[1];
    out.stdoutFd = outPipe[0];
    return true;
}

// True means there is nothing left to wait for, not that the child ended well. The code is -1 for
// a child ended by a signal, a failed wait or an invalid id.
bool tryReapChild (pid_t pid, int& exitCode) noexcept
{
    // For waitpid, 0 and negative ids stand for groups of children, so they must not reach it.
    if (pid <= 0)
    {
        exitCode = -1;
        return true;
    }
    for (;;)
    {
        int status = 0;
        const pid_t r = waitpid (pid, &status, WNOHANG);
        if (r == 0)
            return false;
        if (r < 0)
        {
            if (errno == EINTR)
                continue;
            exitCode = -1;
            return true;
        }
        exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
        return true;
    }
}

int terminateChild (pid_t pid, int graceMs) noexcept
{
    if (pid <= 0)
        return -1;
    int code = -1;
    // A child that has already ended keeps its real exit code. Until it is reaped its id cannot be
    // reused, so the signal below reaches the right process.
    if (tryReapChild (pid, code))
        return code;
    ::kill (pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (std::max (0, graceMs));
    // Polls every 50 ms: a grace of 120 ms is checked at about 50, 100 and 150 ms before the kill.
    // A grace of 0 goes from SIGTERM straight to SIGKILL.
    while (std::chrono::steady_clock::now() < deadline)
    {
        sleepMs (50);
        if (tryReapChild (pid, code))
            return code;
    }
    return killChild (pid);
}

// The thread takes over reaping, so the caller must not wait for or signal this id afterwards.
void terminateChildInBackground (pid_t pid, int graceMs) noexcept
{
    if (pid <= 0)
        return;
    try
    {
        std::thread ([pid, graceMs] { terminateChild (pid, graceMs); }).detach();
    }
    catch (...)
    {
        terminateChild (pid, graceMs); // no thread to be had: here, then
    }
}

// Blocks for about 200 ms at most. A child that this signal ends also returns -1; another value
// means that it exited by itself first.
int killChild (pid_t pid) noexcept
{
    if (pid <= 0)
        return -1;
    int code = -1;
    ::kill (pid, SIGKILL);
    for (int i = 0; i < 20; ++i)
    {
        if (tryReapChild (pid, code))
            return code;
        sleepMs (10);
    }
    if (tryReapChild (pid, code))
        return code;
    reapInBackground (pid);
    return -1;
}

// The descriptor must be non-blocking, since the deadline and the cancel check are reached only
// when a write reports a full pipe. written is kept up to date on every outcome, and a size of 0
// completes at once.
WriteStatus writeAllBounded (int fd, const char* data, std::size_t size, std::size_t& written,
                             std::chrono::steady_clock::time_point deadline,
                             const std::function<bool()>& shouldCancel)
{
    written = 0;
    if (fd < 0)
        return WriteStatus::failed;

    ScopedSigpipeBlock sigpipeBlock;
    while (written < size)
    {
        const ssize_t n = ::write (fd, data + written, size - written);
        if (n > 0)
        {
            written += static_cast<std::size_t> (n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EPIPE)
        {
            sigpipeBlock.noteBrokenPipe();
            return WriteStatus::failed;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return WriteStatus::failed;

        // The pipe is full: wait for room in slices so a cancel is seen soon.
        for (;;)
        {
            if (shouldCancel && shouldCancel())
                return WriteStatus::cancelled;
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline)
                return WriteStatus::timedOut;
            // The added millisecond makes up for the rounding down; with 0.4 ms left, poll would
            // otherwise get 0 and the loop would spin.
            const auto leftMs = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - now).count() + 1;
            pollfd p { fd, POLLOUT, 0 };
            const int r = ::poll (&p, 1, static_cast<int> (std::min<long long> (leftMs, 100)));
            if (r > 0)
                break; // writable, or an error the next write reports
            if (r < 0 && errno != EINTR)
                return WriteStatus::failed;
        }
    }
    return WriteStatus::complete;
}

// Reads before it looks at the clock, so a timeout of 0 is one attempt. The timeout holds only on
// a non-blocking descriptor, and capacity must be above 0 because a zero-length read looks like
// the end of the file.
ReadStatus readSome (int fd, char* buffer, std::size_t capacity, std::size_t& got, int timeoutMs) noexcept
{
    got = 0;
    if (fd < 0)
        return ReadStatus::failed;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (std::max (0, timeoutMs));
    for (;;)
    {
        const ssize_t n = ::read (fd, buffer, capacity);
        if (n > 0)
        {
            got = static_cast<std::size_t> (n);
            return ReadStatus::data;
        }
        if (n == 0)
            return ReadStatus::endOfFile;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return ReadStatus::failed;

        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return ReadStatus::timedOut;
        const auto leftMs = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - now).count() + 1;
        pollfd p { fd, POLLIN, 0 };
        const int r = ::poll (&p, 1, static_cast<int> (std::min<long long> (leftMs, 1 << 30)));
        if (r < 0 && errno != EINTR)
            return ReadStatus::failed;
        // Only an invalid descriptor stops here. A hang-up goes back to read(), which first
        // returns the data still in the pipe and then the end of the file.
        if (r > 0 && (p.revents & POLLNVAL) != 0)
            return ReadStatus::failed;
    }
}

//==============================================================================
ChildProcess::~ChildProcess()
{
    release();
}

// Takes the descriptors and the id out of other, so just one object closes and kills them.
ChildProcess::ChildProcess (ChildProcess&& other) noexcept
    : child (std::exchange (other.child, SpawnedChild {})),
      reaped (other.reaped),
      lastExitCode (other.lastExitCode)
{
}

ChildProcess& ChildProcess::operator= (ChildProcess&& other) noexcept
{
    // Without this test a self-assignment would kill its own child in release().
    if (this != &other)
    {
        release();
        child = std::exchange (other.child, SpawnedChild {});
        reaped = other.reaped;
        lastExitCode = other.lastExitCode;
    }
    return *this;
}

// Ends a running child with SIGKILL and no grace, which can block briefly; callers wanting a
// gentle end use terminate() first. The reaped test keeps the signal from a process that has since
// received the id.
void ChildProcess::release() noexcept
{
    closeDescriptor (child.stdinFd);
    closeDescriptor (child.stdoutFd);
    if (child.pid > 0 && ! reaped)
        lastExitCode = killChild (child.pid);
    child.pid = -1;
    reaped = false;
}

bool ChildProcess::start (const SpawnOptions& options, std::string& error)
{
    // A child from an earlier start() is killed before the new one is spawned.
    release();
    lastExitCode = -1;
    return spawnChild (options, child, error);
}

WriteStatus ChildProcess::write (std::string_view bytes, std::chrono::steady_clock::time_point deadline)
{
    std::size_t written = 0;
    // The number of bytes written is dropped, so after a timeout or failure the caller cannot tell
    // how much went out.
    return writeAllBounded (child.stdinFd, bytes.data(), bytes.size(), written, deadline);
}

ReadStatus ChildProcess::read (char* buffer, std::size_t capacity, std::size_t& got, int timeoutMs) noexcept
{
    return readSome (child.stdoutFd, buffer, capacity, got, timeoutMs);
}

bool ChildProcess::tryReap() noexcept
{
    if (reaped)
        return true;
    // With no child started the answer is false, unlike tryReapChild(), which returns true for an
    // invalid id.
    if (child.pid <= 0)
        return false;
    if (! tryReapChild (child.pid, lastExitCode))
        return false;
    reaped = true;
    return true;
}

int ChildProcess::terminate (int graceMs) noexcept
{
    if (child.pid > 0 && ! reaped)
    {
        lastExitCode = terminateChild (child.pid, graceMs);
        // Set even when the code is -1, because a detached thread may by then be doing the
        // waiting. Later calls just return the stored code.
        reaped = true;
    }
    return lastExitCode;
}

int ChildProcess::kill() noexcept
{
    if (child.pid > 0 && ! reaped)
    {
        lastExitCode = killChild (child.pid);
        reaped = true;
    }
    return lastExitCode;
}
} // namespace zibro::sidecar
