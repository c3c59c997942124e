#pragma once

// A stream over an open descriptor of a regular file, which it owns. Its
// length is fixed when it is made, so a file that grows or shrinks meanwhile
// never shows its readers more than that. For the guarded readers' own use.

#include <juce_core/juce_core.h>

#include <cerrno>
#include <cstddef>
#include <unistd.h>

namespace zibro::safeio
{
// Reads up to n bytes, retrying after signals; the count read, -1 on an error.
inline ssize_t readSome (int fd, void* dest, std::size_t n)
{
    for (;;)
    {
        const auto got = ::read (fd, dest, n);
        if (got >= 0 || errno != EINTR)
            return got;
    }
}

class FileDescriptorStream final : public juce::InputStream
{
public:
    FileDescriptorStream (int descriptor, juce::int64 bytes) : fd (descriptor), length (bytes) {}
    ~FileDescriptorStream() override { ::close (fd); }

    juce::int64 getTotalLength() override { return length; }
    bool isExhausted() override { return position >= length; }
    juce::int64 getPosition() override { return position; }

    bool setPosition (juce::int64 newPosition) override
    {
        newPosition = juce::jlimit ((juce::int64) 0, length, newPosition);
        if (::lseek (fd, (off_t) newPosition, SEEK_SET) < 0)
            return false;
        position = newPosition;
        return true;
    }

    int read (void* dest, int bytes) override
    {
        const auto wanted = (std::size_t) juce::jlimit ((juce::int64) 0, length - position, (juce::int64) bytes);
        std::size_t done = 0;
        while (done < wanted)
        {
            const auto got = readSome (fd, static_cast<char*> (dest) + done, wanted - done);
            if (got <= 0)
                break;
            done += (std::size_t) got;
        }
        position += (juce::int64) done;
        return (int) done;
    }

private:
    const int fd;
    const juce::int64 length;
    juce::int64 position = 0;
};
} // namespace zibro::safeio
