/*
 * Walks a folder tree through one recursive routine and copies a tree by giving that walk a
 * visitor that makes folders and streams files. The root's canonical path is worked out once,
 * before the walk, and each link met later is judged against it. Files are created by the same
 * exclusive-create writer that callers can use on their own. A false from the visitor or a limit
 * unwinds every level of the recursion.
 */
#include "safeio/UntrustedFolder.h"

#include "safeio/UntrustedFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zibro::safeio
{
namespace fs = std::filesystem;

namespace
{
juce::String systemError() { return juce::String (std::strerror (errno)); }

// Loops because write may take fewer bytes than it was given. On false, errno still describes the
// failed write, so callers build their message from it at once.
bool writeAll (int fd, const char* data, std::size_t n)
{
    while (n > 0)
    {
        const auto put = ::write (fd, data, n);
        // A signal arrived before anything was written: the same bytes are tried again.
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        data += put;
        n -= (std::size_t) put;
    }
    return true;
}

// Whether path lies strictly inside the folder whose canonical path is root.
bool liesInside (const fs::path& canonicalRoot, const fs::path& path)
{
    std::error_code error;
    // Resolves every link in the path, so both sides of the comparison below are real locations
    // and a plain text prefix is enough.
    const auto resolved = fs::canonical (path, error);
    if (error)
        return false;
    const auto rootText = canonicalRoot.native();
    const auto& text = resolved.native();
    // The separator test keeps siblings out: with root "/tmp/a", the path "/tmp/ab/x" shares the
    // prefix but has 'b' where '/' must be. A root of "/" already ends in its separator.
    return text.size() > rootText.size() + 1 && text.compare (0, rootText.size(), rootText) == 0
           && (rootText == "/" || text[rootText.size()] == '/');
}

struct Walk
{
    fs::path canonicalRoot;
    bool recursive = false;
    const std::function<WalkStep (const juce::File&, bool, int)>& visit;
    const FolderWalkLimits& limits;
    // Shared by all levels of the recursion, so the limit holds for the whole tree and not for
    // each folder.
    int entries = 0;

    // False: stop the whole walk (the visitor said so, or a limit was met).
    bool folder (const juce::File& dir, int depth)
    {
        std::error_code error;
        // The listing is finished before any visit, so what a visitor adds to this folder does not
        // change the loop.
        std::vector<std::string> names;
        for (fs::directory_iterator it (fs::path (dir.getFullPathName().toStdString()), error), end; ! error && it != end;
             it.increment (error))
            names.push_back (it->path().filename().string());
        std::sort (names.begin(), names.end());
        for (const auto& name : names)
        {
            // Counted before the type is known, so skipped links and devices use up the limit too.
            if (++entries > limits.maxEntries)
                return false;
            const auto child = dir.getChildFile (juce::String::fromUTF8 (name.c_str()));
            const fs::path path (child.getFullPathName().toStdString());
            // Does not follow links; a plain status would report a link to a folder as a folder,
            // and the walk would enter it.
            const auto status = fs::symlink_status (path, error);
            if (error)
                continue;
            bool isFolder = false;
            if (fs::is_symlink (status))
            {
                // Only a link to a regular file of the tree itself counts, as that file.
                const auto target = fs::status (path, error);
                if (error || ! fs::is_regular_file (target) || ! liesInside (canonicalRoot, path))
                    continue;
            }
            else if (fs::is_directory (status))
                isFolder = true;
            else if (! fs::is_regular_file (status))
                continue; // devices, FIFOs, sockets
            const auto step = visit (child, isFolder, depth);
            if (step == WalkStep::stop)
                return false;
            // A folder at maxDepth is still visited; the walk ends only when it would be entered,
            // even if it is empty.
            if (isFolder && recursive && step == WalkStep::next)
            {
                if (depth >= limits.maxDepth)
                    return false;
                if (! folder (child, depth + 1))
                    return false;
            }
        }
        return true;
    }
};
} // namespace

bool walkFolderTree (const juce::File& root, bool recursive,
                     const std::function<WalkStep (const juce::File& entry, bool isFolder, int depth)>& visit,
                     const FolderWalkLimits& limits)
{
    std::error_code error;
    const auto canonicalRoot = fs::canonical (fs::path (root.getFullPathName().toStdString()), error);
    if (error || ! fs::is_directory (canonicalRoot, error))
        return false;
    Walk walk { canonicalRoot, recursive, visit, limits };
    return walk.folder (root, 1);
}

bool writeNewFileFromStream (juce::InputStream& in, const juce::File& target, std::int64_t maxBytes, juce::String& error)
{
    const auto path = target.getFullPathName();
    const int fd = ::open (path.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
    {
        error = "cannot create " + path + " (" + systemError() + ")";
        return false;
    }
    std::vector<char> buffer (1 << 16);
    std::int64_t total = 0;
    bool ok = true;
    for (;;)
    {
        const int got = in.read (buffer.data(), (int) buffer.size());
        if (got <= 0)
            break;
        total += got;
        // Checked before writing, so the target never holds more than maxBytes. With a limit of
        // 100000 and full 65536-byte reads, the second makes 131072 and fails with only the first
        // on disk.
        if (total > maxBytes)
        {
            error = path + " would hold more than " + juce::String (maxBytes) + " bytes";
            ok = false;
            break;
        }
        if (! writeAll (fd, buffer.data(), (std::size_t) got))
        {
            error = "cannot write " + path + " (" + systemError() + ")";
            ok = false;
            break;
        }
    }
    // Close may report a write error that was delayed until now. It runs in every case, but an
    // earlier error keeps its message.
    if (::close (fd) != 0 && ok)
    {
        error = "cannot write " + path + " (" + systemError() + ")";
        ok = false;
    }
    // Reached only after the exclusive create succeeded, so the file removed is this call's own
    // and never one that was there before.
    if (! ok)
        ::unlink (path.toRawUTF8());
    return ok;
}

bool copyFolderTree (const juce::File& source, const juce::File& target, juce::String& error, const FolderWalkLimits& limits)
{
    if (::mkdir (target.getFullPathName().toRawUTF8(), 0777) != 0)
    {
        error = "cannot create " + target.getFullPathName() + " (" + systemError() + ")";
        return false;
    }
    // Length of the source path and its separator: for "/tmp/kit" this is 9, which turns
    // "/tmp/kit/a/b.wav" into "a/b.wav".
    const auto prefix = source.getFullPathName().length() + 1;
    bool failed = false;
    const bool whole = walkFolderTree (
        source, true,
        [&] (const juce::File& entry, bool isFolder, int) {
            const auto copy = target.getChildFile (entry.getFullPathName().substring (prefix));
            if (isFolder)
            {
                // The parent's copy already exists, since the walk visits a folder before its
                // contents.
                if (::mkdir (copy.getFullPathName().toRawUTF8(), 0777) != 0)
                {
                    error = "cannot create " + copy.getFullPathName() + " (" + systemError() + ")";
                    failed = true;
                    return WalkStep::stop;
                }
                return WalkStep::next;
            }
            auto in = openUntrustedFile (entry, error);
            if (in == nullptr || ! writeNewFileFromStream (*in, copy, std::numeric_limits<std::int64_t>::max(), error))
            {
                error = entry.getFullPathName() + ": " + error;
                failed = true;
                return WalkStep::stop;
            }
            return WalkStep::next;
        },
        limits);
    // When failed is set, the visitor has already written the more exact reason, which must not be
    // replaced.
    if (! failed && ! whole)
        error = source.getFullPathName() + " holds more than " + juce::String (limits.maxEntries)
                + " entries or is nested deeper than " + juce::String (limits.maxDepth) + " folders";
    return whole && ! failed;
}
} // namespace zibro::safeio
