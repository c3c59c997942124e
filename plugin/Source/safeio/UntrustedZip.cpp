/*
 * Unpacks a zip archive in stages, and writes nothing until the checks on the whole archive have
 * passed. The raw end records are scanned before the zip reader gets the stream, because that
 * reader loads the directory as soon as it is built; then the entry count and the summed sizes are
 * held against the limits. Only then does a loop take the entries one by one: the name is split
 * into checked components, the parent folders are made, and the data is written to a path built
 * from those components. A bad name skips one entry, while a failed folder or write ends the run.
 */
#include "safeio/UntrustedFile.h"
#include "safeio/UntrustedZip.h"

#include "safeio/UntrustedFolder.h"
#include "safeio/UntrustedText.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace zibro::safeio
{
namespace
{
std::uint32_t le32 (const unsigned char* p) noexcept
{
    // Each byte is widened to unsigned before its shift, since a byte of 0x80 or more shifted by
    // 24 as an int would run into the sign bit. The bytes 50 4b 05 06 give 0x06054b50.
    return (std::uint32_t) p[0] | ((std::uint32_t) p[1] << 8) | ((std::uint32_t) p[2] << 16) | ((std::uint32_t) p[3] << 24);
}

// JUCE's reader takes an end record within the last megabyte (its last
// one, as it scans) and loads everything from the directory offset it names
// to the end of the file; without one it loads the whole file. So every end
// record there must name a directory near the end, and there must be one.
bool directoryFitsNearEnd (juce::InputStream& in, const ZipLimits& limits, juce::String& error)
{
    const auto length = in.getTotalLength();
    // An end record is at least 22 bytes long, so this window still holds the whole fixed part of
    // one that starts a full megabyte before the end. The cap also keeps the value within int.
    const auto tail = (int) std::min<juce::int64> (length, 1048576 + 22);
    std::vector<unsigned char> bytes ((std::size_t) tail);
    if (tail < 22 || ! in.setPosition (length - tail) || in.read (bytes.data(), tail) != tail)
    {
        error = "the file is no zip archive";
        return false;
    }
    bool found = false;
    // The scan goes on after a match, because any record left unchecked could be the one the
    // reader uses. The bound keeps the four bytes of le32 inside the buffer.
    for (int k = 0; k + 4 <= tail; ++k)
    {
        if (le32 (&bytes[(std::size_t) k]) != 0x06054b50)
            continue;
        // The offset is read from bytes 16 to 19 of the record, so a signature too close to the
        // end must be refused first. With a tail of 100 bytes, k = 78 still fits and k = 79 does
        // not.
        if (k + 22 > tail)
        {
            error = "the archive's end record is cut off";
            return false;
        }
        found = true;
        const juce::int64 offset = le32 (&bytes[(std::size_t) k + 16]);
        // Counting from four bytes earlier gives the larger of the two sizes. With the default
        // limit of 67108864, a file of 70000000 bytes and an offset of 1000000 gives 69000004 and
        // is refused.
        const auto start = offset >= 4 ? offset - 4 : offset;
        if (start < length && length - start > limits.maxDirectoryBytes)
        {
            error = "the archive's directory is larger than " + juce::String (limits.maxDirectoryBytes) + " bytes";
            return false;
        }
    }
    if (! found)
        error = "the file is no zip archive";
    return found;
}

// The entry's path below the target as its components; empty with the reason
// when it must not be unpacked.
juce::StringArray safeComponents (const juce::String& name, juce::String& why)
{
    if (! isValidUtf8 (std::string_view (name.toRawUTF8(), name.getNumBytesAsUTF8())))
    {
        why = "the name is not UTF-8";
        return {};
    }
    // Backslashes become separators before any test, so a name such as a\..\..\b is split and its
    // ".." is seen.
    const auto path = name.replaceCharacter ('\\', '/');
    if (path.startsWithChar ('/'))
    {
        why = "an absolute name";
        return {};
    }
    juce::StringArray parts;
    for (const auto& part : juce::StringArray::fromTokens (path, "/", ""))
    {
        // One ".." refuses the entry even where the path would stay inside, as in a/../b; nothing
        // is resolved.
        if (part == "..")
        {
            why = "the name leaves the folder";
            return {};
        }
        // Empty and "." tokens are dropped, so drums//./kick.wav gives drums and kick.wav. A name
        // like "./" gives no parts and no reason.
        if (part.isNotEmpty() && part != ".")
            parts.add (part);
    }
    return parts;
}

// Makes the folders along parts (each a real folder, never a link); false
// when one cannot be made or something else is in the way.
bool makeFolders (juce::File folder, const juce::StringArray& parts, int count, juce::String& error)
{
    for (int i = 0; i < count; ++i)
    {
        folder = folder.getChildFile (parts[i]);
        struct stat st {};
        const auto path = folder.getFullPathName();
        // lstat looks at the link itself; stat would follow it and take a link to a folder for a
        // real one.
        if (::lstat (path.toRawUTF8(), &st) == 0)
        {
            if (S_ISDIR (st.st_mode))
                continue;
            error = path + " is in the way of a folder";
            return false;
        }
        if (::mkdir (path.toRawUTF8(), 0777) != 0)
        {
            error = "cannot create " + path;
            return false;
        }
    }
    return true;
}
} // namespace

ZipUnpack unpackUntrustedZip (const juce::File& archive, const juce::File& target, const ZipLimits& limits)
{
    ZipUnpack result;
    if (! target.isDirectory())
    {
        result.error = "no folder to unpack into";
        return result;
    }
    auto in = openUntrustedFile (archive, result.error);
    if (in == nullptr || ! directoryFitsNearEnd (*in, limits, result.error))
        return result;
    // The zip reader takes over the stream and deletes it, so in is null from here on.
    juce::ZipFile zip (in.release(), true);
    const int count = zip.getNumEntries();
    if (count <= 0 || count > limits.maxEntries)
    {
        result.error = count <= 0 ? juce::String ("the archive holds no entries")
                                  : "the archive holds more than " + juce::String (limits.maxEntries) + " entries";
        return result;
    }
    std::int64_t claimed = 0;
    // The sum is taken before the first write, so 17 entries claiming 1 GiB each fail the default
    // 16 GiB limit with the target still untouched.
    for (int i = 0; i < count; ++i)
        if (const auto* entry = zip.getEntry (i))
            claimed += entry->uncompressedSize;
    if (claimed > limits.maxTotalBytes)
    {
        result.error = "the archive unpacks to more than " + juce::String (limits.maxTotalBytes) + " bytes";
        return result;
    }

    for (int i = 0; i < count; ++i)
    {
        const auto* entry = zip.getEntry (i);
        if (entry == nullptr)
            continue;
        juce::String why;
        const auto parts = safeComponents (entry->filename, why);
        if (entry->isSymbolicLink)
            why = "a symbolic link";
        if (why.isNotEmpty())
        {
            result.skipped.add (entry->filename + ": " + why);
            continue;
        }
        if (parts.isEmpty())
            continue;
        // The original name is asked, because splitting it has already dropped the trailing
        // separator. For a file the last part is left out of the folders to make: a/b/kick.wav
        // makes a and b.
        const bool isFolder = entry->filename.endsWithChar ('/') || entry->filename.endsWithChar ('\\');
        if (! makeFolders (target, parts, isFolder ? parts.size() : parts.size() - 1, result.error))
            return result;
        if (isFolder)
            continue;

        juce::File file = target;
        for (const auto& part : parts)
            file = file.getChildFile (part);
        const auto path = file.getFullPathName();
        struct stat st {};
        if (::lstat (path.toRawUTF8(), &st) == 0)
        {
            // A later entry of the same name replaces the file, never a folder.
            if (! S_ISREG (st.st_mode) || ::unlink (path.toRawUTF8()) != 0)
            {
                result.skipped.add (entry->filename + ": something else of that name was unpacked");
                continue;
            }
        }
        // A null stream leaves no error text, so the block below supplies one before adding its
        // prefix.
        std::unique_ptr<juce::InputStream> data (zip.createStreamForEntry (i));
        if (data == nullptr || ! writeNewFileFromStream (*data, file, entry->uncompressedSize, result.error))
        {
            if (result.error.isEmpty())
                result.error = entry->filename + " cannot be read";
            result.error = "the archive is damaged: " + result.error;
            return result;
        }
        // The size on disk is compared with the claim, because data that ends early can be written
        // without an error.
        if (file.getSize() != entry->uncompressedSize)
        {
            result.error = "the archive is damaged: " + entry->filename + " is shorter than its directory says";
            return result;
        }
        ++result.filesWritten;
    }
    // Skipped entries do not count against success: an archive of nothing but links ends ok with
    // filesWritten at 0.
    result.ok = true;
    return result;
}
} // namespace zibro::safeio
