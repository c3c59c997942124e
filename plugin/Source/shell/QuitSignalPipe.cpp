/*
 * Carries SIGINT and SIGTERM out of the handler into ordinary code through a non-blocking pipe.
 * install() opens the pipe and publishes its write end before it sets the handlers, onQuitSignal()
 * writes one byte per signal, and drain() empties the read end. The published descriptor and the
 * two saved actions belong to the process, not to an object, so a second installed instance would
 * overwrite the first one's.
 */
#include "shell/QuitSignalPipe.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace ZibroShell
{
namespace
{
std::atomic<int> signalWriteFd { -1 };
struct sigaction previousInt {}, previousTerm {};

void onQuitSignal (int signalNumber)
{
    // write may change errno while the interrupted code is about to read it, so the value is put
    // back below.
    const int saved = errno;
    const int fd = signalWriteFd.load (std::memory_order_relaxed);
    if (fd >= 0)
    {
        const unsigned char byte = (unsigned char) signalNumber;
        [[maybe_unused]] auto written = ::write (fd, &byte, 1); // a full pipe already holds a quit request
    }
    errno = saved;
}
} // namespace

QuitSignalPipe::~QuitSignalPipe()
{
    uninstall();
}

bool QuitSignalPipe::install()
{
    if (isInstalled())
        return true;
    int fds[2];
    if (::pipe2 (fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    readEnd = fds[0];
    writeEnd = fds[1];
    signalWriteFd.store (writeEnd);

    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (sigaction (SIGINT, &action, &previousInt) != 0)
    {
        uninstall();
        return false;
    }
    if (sigaction (SIGTERM, &action, &previousTerm) != 0)
    {
        // handlersSet is still false here, so uninstall() would only close the pipe; SIGINT has to
        // be restored by hand.
        sigaction (SIGINT, &previousInt, nullptr);
        uninstall();
        return false;
    }
    handlersSet = true;
    return true;
}

void QuitSignalPipe::uninstall()
{
    if (handlersSet)
    {
        sigaction (SIGINT, &previousInt, nullptr);
        sigaction (SIGTERM, &previousTerm, nullptr);
        handlersSet = false;
    }
    // Cleared before the close, so a handler that starts later cannot write to a descriptor number
    // already reused elsewhere.
    signalWriteFd.store (-1);
    if (writeEnd >= 0)
        ::close (writeEnd);
    if (readEnd >= 0)
        ::close (readEnd);
    readEnd = writeEnd = -1;
}

std::vector<int> QuitSignalPipe::drain()
{
    std::vector<int> received;
    if (readEnd < 0)
        return received;
    unsigned char buffer[64];
    for (;;)
    {
        const auto n = ::read (readEnd, buffer, sizeof (buffer));
        if (n > 0)
        {
            received.insert (received.end(), buffer, buffer + n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break; // EAGAIN: empty
    }
    return received;
}
} // namespace ZibroShell
