#pragma once

// Starting and supervising child programs from a threaded process.
//
// After fork only async-signal-safe calls are allowed (another thread may hold
// the allocator's or the environment's lock), so everything the child needs
// (argument vector, environment block) is built before fork and the child only
// moves descriptors, closes every descriptor above 2 and calls execve. Pipes are
// created close-on-exec, so a child started concurrently by another thread never
// inherits our ends either.
//
// Exit codes follow one rule everywhere: the exit status when the child exited,
// -1 when a signal ended it, 127 when the program could not be executed.
//
// Writes to a child never raise SIGPIPE in this process and never change its
// signal dispositions: the writing thread blocks SIGPIPE for the duration of
// the write and consumes a SIGPIPE that the write itself made pending.
//
// Threads: the free functions may be called from any thread; a ChildProcess
// object is used by one thread at a time.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace zibro::sidecar
{
enum class StderrMode
{
    inherit,  // the child writes to this process's standard error
    discard,  // /dev/null
    toStdout  // merged into the stdout pipe (or into inherited stdout)
};

// Address and thread sanitizers reserve terabytes of address space when a
// program starts, so a child built with them cannot run under an
// address-space limit: such builds start children without one.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool addressSpaceLimitApplies = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
inline constexpr bool addressSpaceLimitApplies = false;
#else
inline constexpr bool addressSpaceLimitApplies = true;
#endif
#else
inline constexpr bool addressSpaceLimitApplies = true;
#endif

struct SpawnOptions
{
    std::string executable; // run by path; PATH is not searched
    std::vector<std::string> arguments; // after the program path, in order
    std::vector<std::pair<std::string, std::string>> environment; // set in the child, overwriting
    bool pipeStdin = true;  // otherwise the child inherits standard input
    bool pipeStdout = true; // otherwise the child inherits standard output
    bool stdoutNonBlocking = true; // the parent's read end
    bool stdinNonBlocking = true;  // the parent's write end (bounded writes need it)
    StderrMode stderrMode = StderrMode::inherit;
    // Above 0: the child's address-space limit (RLIMIT_AS, soft and hard, at
    // most the hard limit this process has), set between fork and exec so
    // a child that allocates without bound fails its allocations instead of
    // taking the machine down. Ignored unless addressSpaceLimitApplies.
    std::uint64_t addressSpaceLimitBytes = 0;
};

struct SpawnedChild
{
    pid_t pid = -1;
    int stdinFd = -1;  // parent's write end, close-on-exec
    int stdoutFd = -1; // parent's read end, close-on-exec
};

// Starts the program. On failure returns false with a short reason in error
// ("Failed to create stdin pipe", "Failed to create stdout pipe", "Failed to
// fork") and every descriptor opened for the attempt closed. A program that
// exists but cannot be executed still starts: its child exits with 127.
bool spawnChild (const SpawnOptions& options, SpawnedChild& out, std::string& error);

// Non-blocking reap. True once the child is gone, with its exit code; a
// waitpid error (for example the child was already reaped elsewhere) counts
// as gone with code -1.
bool tryReapChild (pid_t pid, int& exitCode) noexcept;

// SIGTERM, polls every 50 ms up to graceMs, then SIGKILL and up to 200 ms
// more. A child that is still not reaped then is handed to a detached thread
// that waits for it, so no zombie stays behind. Returns the exit code, or -1.
int terminateChild (pid_t pid, int graceMs) noexcept;

// SIGKILL and reap (waiting at most 200 ms, then as terminateChild).
int killChild (pid_t pid) noexcept;

// terminateChild on a detached thread that holds nothing but the id: returns
// at once, for a caller that may not wait out the grace.
void terminateChildInBackground (pid_t pid, int graceMs) noexcept;

void closeDescriptor (int& fd) noexcept;

enum class WriteStatus
{
    complete,
    timedOut,  // the deadline passed with bytes still unwritten
    cancelled, // shouldCancel returned true
    failed     // the reader is gone (EPIPE) or another write error
};

// Writes size bytes to fd, waiting with poll while the pipe is full, until
// everything is written, the deadline passes or shouldCancel (checked at
// least every 100 ms while waiting) says stop. written reports how much went
// out, so a caller can keep the rest. Never raises SIGPIPE.
WriteStatus writeAllBounded (int fd, const char* data, std::size_t size, std::size_t& written,
                             std::chrono::steady_clock::time_point deadline,
                             const std::function<bool()>& shouldCancel = {});

enum class ReadStatus
{
    data,
    timedOut,
    endOfFile,
    failed
};

// Waits up to timeoutMs for fd to become readable and reads what is there.
// EINTR and EAGAIN are retried, never reported as end of file.
ReadStatus readSome (int fd, char* buffer, std::size_t capacity, std::size_t& got, int timeoutMs) noexcept;

// A child owned by one object: its pipes are closed and the child is killed
// and reaped when the object goes (unless it was reaped before). For one-shot
// helpers such as a scanner run: start, read with poll, kill at a deadline.
class ChildProcess
{
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess (const ChildProcess&) = delete;
    ChildProcess& operator= (const ChildProcess&) = delete;
    ChildProcess (ChildProcess&& other) noexcept;
    ChildProcess& operator= (ChildProcess&& other) noexcept;

    bool start (const SpawnOptions& options, std::string& error);

    pid_t processId() const noexcept { return child.pid; }
    int stdinFd() const noexcept { return child.stdinFd; }
    int stdoutFd() const noexcept { return child.stdoutFd; }
    bool isStarted() const noexcept { return child.pid > 0; }

    void closeStdin() noexcept { closeDescriptor (child.stdinFd); }
    void closeStdout() noexcept { closeDescriptor (child.stdoutFd); }

    WriteStatus write (std::string_view bytes, std::chrono::steady_clock::time_point deadline);
    ReadStatus read (char* buffer, std::size_t capacity, std::size_t& got, int timeoutMs) noexcept;

    // True once reaped, with the exit code (kept for exitCode()).
    bool tryReap() noexcept;
    bool hasExited() const noexcept { return reaped; }
    int exitCode() const noexcept { return lastExitCode; }

    // Each returns the exit code; nothing happens for a child already reaped.
    int terminate (int graceMs) noexcept;
    int kill() noexcept;

private:
    void release() noexcept;

    SpawnedChild child;
    bool reaped = false;
    int lastExitCode = -1;
};
} // namespace zibro::sidecar
