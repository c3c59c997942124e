#pragma once

// Raises this process's soft limit of open descriptors to at least `wanted`
// (as far as the hard limit allows), for tests that open many connections
// to a server in the same process. Header-only.

#include <sys/resource.h>

namespace zibrotest
{
inline void ensureOpenFileLimit (rlim_t wanted)
{
    rlimit files {};
    if (::getrlimit (RLIMIT_NOFILE, &files) != 0 || files.rlim_cur >= wanted)
        return;
    files.rlim_cur = files.rlim_max == RLIM_INFINITY ? wanted : (wanted < files.rlim_max ? wanted : files.rlim_max);
    ::setrlimit (RLIMIT_NOFILE, &files);
}
} // namespace zibrotest
