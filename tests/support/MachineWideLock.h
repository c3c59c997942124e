#pragma once

// Holds an advisory lock on a file in the temporary folder for one scope, so
// test programs run in parallel take turns at a resource the whole machine
// shares (a fixed shared-memory name, a fixed file path).

#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <unistd.h>

namespace zibrotest
{
class MachineWideLock
{
public:
    explicit MachineWideLock (const std::string& name)
        : fd (::open (("/tmp/zibro-test-" + name + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600))
    {
        if (fd >= 0)
            while (::flock (fd, LOCK_EX) != 0)
            {
            }
    }
    ~MachineWideLock()
    {
        if (fd >= 0)
            ::close (fd); // releases the lock
    }
    MachineWideLock (const MachineWideLock&) = delete;
    MachineWideLock& operator= (const MachineWideLock&) = delete;

private:
    int fd;
};
} // namespace zibrotest
