#pragma once

// The process's resident memory in MiB, from /proc/self/statm (0 where it
// cannot be read).

#include <cstdio>

#include <unistd.h>

namespace zibrobench
{
inline double residentMiB()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen ("/proc/self/statm", "r"))
    {
        if (std::fscanf (f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose (f);
    }
    return (double) resident * (double) sysconf (_SC_PAGESIZE) / (1024.0 * 1024.0);
}
} // namespace zibrobench
