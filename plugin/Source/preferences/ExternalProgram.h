#pragma once

// Runs the helper programs of the crash upload, the update check and the
// installer download (curl, the clipboard helpers, xdg-open, the terminals)
// with argument lists, never through a shell's parsing of outside text.
//
// A run lives in a process group of its own, so that killing it also ends
// whatever it started. ProgramCancel lets the owner of a worker thread kill
// the programs that worker runs, so the worker's blocking reads end at once
// and the thread can be joined.
//
// Threads: an ExternalProgram is used by one thread; ProgramCancel::cancel
// may be called from any thread.

#include <juce_core/juce_core.h>

#include <mutex>
#include <sys/types.h>
#include <vector>

namespace zibro
{
class ProgramCancel
{
public:
    // Kills every running program started with this token; later starts fail.
    void cancel();
    bool isCancelled() const;

private:
    friend class ExternalProgram;
    mutable std::mutex lock;
    bool cancelled = false;
    std::vector<pid_t> groups;
};

// The file `name` names on the search path (or `name` itself when it holds a
// slash); a non-existent file when there is none that may be executed.
juce::File findProgramOnPath (const juce::String& name);

class ExternalProgram
{
public:
    explicit ExternalProgram (ProgramCancel* cancelToken = nullptr);
    ~ExternalProgram(); // kills and reaps a child still running
    ExternalProgram (const ExternalProgram&) = delete;
    ExternalProgram& operator= (const ExternalProgram&) = delete;

    // args[0] is looked up on the search path. Standard output and standard
    // error go into one pipe; standard input reads nothing. False when the
    // program is not found, cannot be started, or the token was cancelled.
    bool start (const juce::StringArray& args);

    // Blocking read of the output: bytes read, 0 at its end, -1 on error.
    int read (char* buffer, int maxBytes);
    // Everything the program writes until it closes its output.
    juce::MemoryBlock readAll();

    // Waits for the program to end; false when it still runs after timeoutMs.
    bool waitForExit (int timeoutMs);
    // The exit code once waitForExit returned true; -1 for a killed program.
    int getExitCode() const noexcept { return exitCode; }
    void kill();

private:
    void reap();

    ProgramCancel ownToken;
    ProgramCancel& token;
    pid_t pid = 0;
    int outputFd = -1;
    int exitCode = -1;
};

// Starts a program that is not waited for (a browser, a terminal, the file
// manager) and leaves no zombie behind. True when the program was started.
bool spawnDetached (const juce::StringArray& args);
} // namespace zibro
