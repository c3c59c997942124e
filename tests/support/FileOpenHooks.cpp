// The file-open calls of the test binary: each notes the call on an armed
// thread and forwards to the C library's definition.

#include "support/FileOpenCounter.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace
{
// All three are per thread, so files opened by other threads do not disturb a count.
thread_local bool armed = false;
thread_local std::uint64_t counted = 0;
// A fixed buffer, so noting a path allocates nothing. At most 511 characters are copied and the
// last byte stays zero, so a longer path is cut but still terminated.
thread_local char lastOpened[512] = {};

void note (const char* path) noexcept
{
    if (! armed)
        return;
    ++counted;
    std::strncpy (lastOpened, path != nullptr ? path : "", sizeof (lastOpened) - 1);
}

// RTLD_NEXT looks past this binary's own definition; finding that one instead would make the hook
// call itself.
template <typename Function>
Function next (const char* name) noexcept
{
    return reinterpret_cast<Function> (::dlsym (RTLD_NEXT, name));
}

mode_t modeOf (int flags, va_list args) noexcept
{
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t> (va_arg (args, int)) : 0;
}
} // namespace

// open and open64, openat and openat64: the same body each, `lead` the
// arguments before the path (none, or the folder).
#define ZIBRO_COUNTED_OPEN(name, lead, leadNames)                                                    \
    int name (lead const char* path, int flags, ...)                                                 \
    {                                                                                                \
        va_list args;                                                                                \
        va_start (args, flags);                                                                      \
        const auto mode = modeOf (flags, args);                                                      \
        va_end (args);                                                                               \
        note (path);                                                                                 \
        static const auto real = next<int (*) (lead const char*, int, ...)> (#name);                 \
        return real (leadNames path, flags, mode);                                                   \
    }

// The comma is part of the macro, as a bare comma in the argument list would split the argument in
// two.
#define ZIBRO_FOLDER_ARG int folder,
#define ZIBRO_FOLDER_NAME folder,

extern "C"
{
ZIBRO_COUNTED_OPEN (open, , )
ZIBRO_COUNTED_OPEN (open64, , )
ZIBRO_COUNTED_OPEN (openat, ZIBRO_FOLDER_ARG, ZIBRO_FOLDER_NAME)
ZIBRO_COUNTED_OPEN (openat64, ZIBRO_FOLDER_ARG, ZIBRO_FOLDER_NAME)

int creat (const char* path, mode_t mode)
{
    // Noted before the call is forwarded, so an open that fails counts as well.
    note (path);
    static const auto real = next<int (*) (const char*, mode_t)> ("creat");
    return real (path, mode);
}

FILE* fopen (const char* path, const char* mode)
{
    note (path);
    static const auto real = next<FILE* (*) (const char*, const char*)> ("fopen");
    return real (path, mode);
}

FILE* fopen64 (const char* path, const char* mode)
{
    note (path);
    static const auto real = next<FILE* (*) (const char*, const char*)> ("fopen64");
    return real (path, mode);
}
}

namespace zibrotest
{
// The count is not reset; each counter remembers where it began. If an outer one starts at 5 and
// an inner one at 7, two more opens give 2 for the inner and 4 for the outer. Restoring `armed` at
// the end keeps the outer one counting. Use a counter on the thread that made it.
ScopedFileOpenCounter::ScopedFileOpenCounter() noexcept : previous (counted), wasArmed (armed) { armed = true; }

ScopedFileOpenCounter::~ScopedFileOpenCounter() noexcept { armed = wasArmed; }

std::uint64_t ScopedFileOpenCounter::opens() const noexcept { return counted - previous; }

// Not cleared by a new counter: while opens() is 0, this can still be a path from an earlier one.
std::string ScopedFileOpenCounter::lastPath() const { return lastOpened; }

bool ScopedFileOpenCounter::countingWorks()
{
    ScopedFileOpenCounter counter;
    if (auto* file = std::fopen ("/dev/null", "r"))
        std::fclose (file);
    const int fd = ::open ("/dev/null", O_RDONLY);
    if (fd >= 0)
        ::close (fd);
    // One open through fopen and one through open. Without the hooks the count stays 0. An outer
    // counter on this thread sees these two opens as well.
    return counter.opens() == 2;
}
} // namespace zibrotest
