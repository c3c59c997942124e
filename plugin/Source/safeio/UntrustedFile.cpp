#include "safeio/UntrustedFile.h"

#include "safeio/FileDescriptorStream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zibro::safeio
{
namespace
{
juce::String notRegular (mode_t mode)
{
    return S_ISDIR (mode) ? "the path names a folder, not a file"
                          : "the path names a device, a pipe or a socket, not a regular file";
}

// A descriptor of the regular file at the path (links resolved), -1 with the
// reason. The path is looked at before it is opened, so no device or FIFO is
// ever opened, and the opened descriptor again, so nothing put in its place
// meanwhile is read. Opening never blocks (O_NONBLOCK; a regular file's reads
// ignore it).
int openRegularFile (const juce::File& file, juce::String& error, std::int64_t& length)
{
    const auto path = file.getFullPathName();
    if (path.isEmpty())
    {
        error = "no file was named";
        return -1;
    }
    struct stat before {};
    if (::stat (path.toRawUTF8(), &before) != 0)
    {
        error = errno == ENOENT || errno == ENOTDIR ? juce::String ("the file does not exist")
                                                    : "the file cannot be read (" + juce::String (std::strerror (errno)) + ")";
        return -1;
    }
    if (! S_ISREG (before.st_mode))
    {
        error = notRegular (before.st_mode);
        return -1;
    }
    const int fd = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
    {
        error = "the file cannot be opened (" + juce::String (std::strerror (errno)) + ")";
        return -1;
    }
    struct stat opened {};
    if (::fstat (fd, &opened) != 0 || ! S_ISREG (opened.st_mode))
    {
        error = notRegular (opened.st_mode);
        ::close (fd);
        return -1;
    }
    length = (std::int64_t) opened.st_size;
    return fd;
}

} // namespace

bool readUntrustedFile (const juce::File& file, std::int64_t maxBytes, juce::MemoryBlock& bytes, juce::String& error)
{
    bytes.reset();
    maxBytes = std::max<std::int64_t> (maxBytes, 0);
    std::int64_t length = 0;
    const int fd = openRegularFile (file, error, length);
    if (fd < 0)
        return false;
    const auto tooLarge = [&error, maxBytes] {
        error = "the file is larger than " + juce::String (maxBytes) + " bytes";
        return false;
    };
    if (length > maxBytes)
    {
        ::close (fd);
        return tooLarge();
    }
    // One byte past the limit tells a file that grew past it since.
    const auto cap = (std::size_t) maxBytes + 1;
    bytes.setSize (std::min ((std::size_t) length + 1, cap));
    std::size_t total = 0;
    bool failed = false;
    while (total < cap)
    {
        if (total == bytes.getSize())
            bytes.setSize (std::min (cap, total * 2));
        const auto got = readSome (fd, static_cast<char*> (bytes.getData()) + total, bytes.getSize() - total);
        if (got < 0)
            failed = true;
        if (got <= 0)
            break;
        total += (std::size_t) got;
    }
    ::close (fd);
    if (failed)
    {
        bytes.reset();
        error = "the file cannot be read";
        return false;
    }
    if ((std::int64_t) total > maxBytes)
    {
        bytes.reset();
        return tooLarge();
    }
    bytes.setSize (total);
    return true;
}

std::unique_ptr<juce::InputStream> openUntrustedFile (const juce::File& file, juce::String& error)
{
    std::int64_t length = 0;
    const int fd = openRegularFile (file, error, length);
    if (fd < 0)
        return nullptr;
    return std::make_unique<FileDescriptorStream> (fd, length);
}
} // namespace zibro::safeio
