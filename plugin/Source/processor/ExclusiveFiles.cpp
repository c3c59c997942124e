/*
 * Moves finished files into place with single system calls and flushes file data to disk,
 * reporting failure through return values. Both move steps use a rename or hard link, so temporary
 * and target must be on the same file system.
 */
#include "processor/ExclusiveFiles.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace zibro::processorfiles
{
bool replaceWith (const juce::File& temporary, const juce::File& target)
{
    return ::rename (temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0;
}

bool moveIntoPlaceIfAbsent (const juce::File& temporary, const juce::File& target, bool* taken)
{
    if (taken != nullptr)
        *taken = false;
    const auto from = temporary.getFullPathName().toRawUTF8();
    const auto to = target.getFullPathName().toRawUTF8();
    if (::renameat2 (AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return true;
    if (errno == EEXIST)
    {
        if (taken != nullptr)
            *taken = true;
        return false;
    }
    // File systems without the no-replace rename: a hard link fails the same
    // way on an existing name.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // The link gives the data its second name, and only after that is the temporary name removed,
    // so the file has a name throughout.
    if (::link (from, to) != 0)
    {
        if (taken != nullptr)
            *taken = errno == EEXIST;
        return false;
    }
    ::unlink (from);
    return true;
}

bool syncToDisk (const juce::File& file)
{
    // O_NOFOLLOW makes the open fail when the last path component is a symbolic link.
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync (fd) == 0;
    ::close (fd);
    return ok;
}
} // namespace zibro::processorfiles
