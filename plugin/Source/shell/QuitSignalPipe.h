#pragma once

// SIGINT and SIGTERM turned into a readable byte: the handlers only write the
// signal number into a pipe, and the message thread reads it and asks the
// application to quit the same way the desktop does, so a run stopped by a
// signal still stores its state. (JUCE's own SIGINT handler quits without that
// request, and it handles no SIGTERM at all.)
//
// Threads: install, uninstall and drain on the message thread; the handlers run
// on whichever thread the signal lands. Lifecycle: one per process; uninstall
// (or destruction) restores the previous handlers and closes the pipe.

#include <vector>

namespace ZibroShell
{
class QuitSignalPipe
{
public:
    QuitSignalPipe() = default;
    ~QuitSignalPipe();
    QuitSignalPipe (const QuitSignalPipe&) = delete;
    QuitSignalPipe& operator= (const QuitSignalPipe&) = delete;

    // False when the pipe or a handler could not be set up (nothing is left installed).
    bool install();
    void uninstall();
    bool isInstalled() const noexcept { return readEnd >= 0; }

    // The end to watch for readability; -1 when not installed.
    int readFd() const noexcept { return readEnd; }
    // The signal numbers received since the last drain, oldest first. Never blocks.
    std::vector<int> drain();

private:
    int readEnd = -1;
    int writeEnd = -1;
    bool handlersSet = false;
};
} // namespace ZibroShell
