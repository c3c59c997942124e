#pragma once

// Holds a lock for one scope that every process on the machine sees, so test
// programs run in parallel take turns at a resource the whole machine shares
// (a fixed shared-memory name, a fixed file path). The lock is a name in the
// abstract socket namespace: binding it succeeds for one process at a time,
// the kernel drops it when its holder closes it or dies, and it leaves no
// file behind.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace zibrotest
{
class MachineWideLock
{
public:
    explicit MachineWideLock (const std::string& name)
        : fd (::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        if (fd < 0)
            return;
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const std::string text = "zibro-test-" + name + ".lock";
        const auto length = std::min (text.size(), sizeof (address.sun_path) - 1);
        std::memcpy (address.sun_path + 1, text.data(), length); // sun_path[0] == 0: abstract
        const auto size = (socklen_t) (offsetof (sockaddr_un, sun_path) + 1 + length);
        while (::bind (fd, (const sockaddr*) &address, size) != 0)
        {
            if (errno != EADDRINUSE)
                return; // no lock to be had: go on without one, as before
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    }
    ~MachineWideLock()
    {
        if (fd >= 0)
            ::close (fd); // releases the name
    }
    MachineWideLock (const MachineWideLock&) = delete;
    MachineWideLock& operator= (const MachineWideLock&) = delete;

private:
    int fd;
};
} // namespace zibrotest
