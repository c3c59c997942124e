/*
 * Replaces files by filling a temporary in the target's folder, syncing it and renaming it over
 * the target. The byte, memory block and text writers all end in writeStreamAtomically, which
 * hands a buffered stream to a producer and asks it for its first failure afterwards. Making a
 * temporary also triggers the clean-up of that folder's leftovers, once per run, judged by the pid
 * in their names. The fault hooks and the set of cleaned folders are shared by the whole process.
 */
#include "safeio/AtomicFile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <random>
#include <set>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace zibro::safeio
{
namespace
{
// Both hooks are atomic because writers on other threads may load them at any moment; null means
// no fault.
std::atomic<detail::WriteFault> writeFault { nullptr };
std::atomic<detail::ReplaceFault> replaceFault { nullptr };

constexpr const char* tempMarker = ".zibro-tmp-";

juce::String systemError (const char* what, int err)
{
    return juce::String (what) + ": " + juce::String (std::strerror (err));
}

// One generator per thread, so no lock is needed. The token is 16 hex digits, padded with zeros on
// the left.
juce::String randomToken()
{
    thread_local std::mt19937_64 rng { std::random_device {}() ^ (std::uint64_t) ::getpid() };
    return juce::String::toHexString ((juce::int64) rng()).paddedLeft ('0', 16);
}

bool fail (juce::String* error, const juce::String& why)
{
    if (error != nullptr)
        *error = why;
    return false;
}

// When this process's code was loaded: a temporary bearing this process's pid
// but older than that was left by an earlier process that had the same pid.
// A little slack for file systems that keep coarse times.
const std::time_t runStarted = std::time (nullptr) - 2;

// Folders whose stale temporaries were removed during this run.
std::mutex cleanedMutex;
std::set<juce::String> cleanedFolders;

void removeStaleOnce (const juce::File& folder)
{
    {
        const std::lock_guard<std::mutex> lock (cleanedMutex);
        // The insert tells whether the folder is new to this run. The lock is released before the
        // scan, so a slow folder does not hold up writers elsewhere.
        if (! cleanedFolders.insert (folder.getFullPathName()).second)
            return;
    }
    removeStaleTemporaries (folder);
}

// Opens folder/.<name>.zibro-tmp-<pid>-<token><suffix> for writing, created
// exclusively; -1 (errno set) when no fresh name could be made.
int openTemporary (const juce::File& folder, const juce::String& name, const juce::String& suffix, juce::File& temp)
{
    removeStaleOnce (folder);
    int fd = -1;
    // Only a name that is already taken is worth another try; other errors return at once with
    // errno as open left it.
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt)
    {
        temp = folder.getChildFile ("." + name + tempMarker + juce::String (::getpid()) + "-" + randomToken() + suffix);
        // O_EXCL and O_NOFOLLOW: never write through a name someone planted.
        fd = ::open (temp.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0 && errno != EEXIST)
            return -1;
    }
    if (fd < 0)
        errno = EEXIST;
    return fd;
}

// Syncs the folder so the rename itself survives a power cut.
void syncFolder (const juce::File& folder)
{
    // The outcome is not reported: the rename has already happened by then.
    const int fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

    if (fd >= 0)
    {
        ::fsync (fd);
        ::close (fd);
    }
}
} // namespace

// Both marks are needed: ".song.zibro-tmp-12-ab" matches, "song.zibro-tmp-12-ab" does not.
bool isAtomicTemporaryName (const juce::String& fileName)
{
    return fileName.startsWithChar ('.') && fileName.contains (tempMarker);
}

namespace
{
// The temporary's bytes as a stream: every write goes to the file in pieces
// of up to a mebibyte, the first failure kept and every later write refused.
class TemporaryStream final : public juce::OutputStream
{
public:
    // Reserving the full size up front means the appends in write do not reallocate.
    explicit TemporaryStream (int fdToUse) : fd (fdToUse) { buffer.reserve (bufferBytes); }

    bool write (const void* data, std::size_t size) override
    {
        if (failure.isNotEmpty())
            return false;
        const auto* bytes = static_cast<const char*> (data);
        // With 1000000 bytes buffered, another 100000 would pass the limit of 1048576, so the
        // buffer is drained first and the new bytes go straight to the file, which keeps them in
        // order.
        if (buffer.size() + size <= bufferBytes)
        {
            buffer.insert (buffer.end(), bytes, bytes + size);
            position += (juce::int64) size;
            return true;
        }
        if (! drain() || ! writeOut (bytes, size))
            return false;
        position += (juce::int64) size;
        return true;
    }

    // A failure here is not lost: it stays in the stream and finish returns it.
    void flush() override { (void) drain(); }
    juce::int64 getPosition() override { return position; }
    // The stream only appends, so a producer cannot go back to patch earlier bytes.
    bool setPosition (juce::int64) override { return false; }

    // Empty when every byte reached the file.
    juce::String finish()
    {
        (void) drain();
        return failure;
    }

private:
    static constexpr std::size_t bufferBytes = std::size_t (1) << 20;

    bool drain()
    {
        if (failure.isNotEmpty())
            return false;
        const bool ok = writeOut (buffer.data(), buffer.size());
        buffer.clear();
        return ok;
    }

    bool writeOut (const char* bytes, std::size_t size)
    {
        std::size_t done = 0;
        while (done < size)
        {
            // 2.5 MiB goes out as pieces of 1, 1 and 0.5 MiB, and the fault hook is asked before
            // each.
            const std::size_t chunk = std::min<std::size_t> (size - done, bufferBytes);
            if (auto* f = writeFault.load())
                if (! f (written, chunk))
                {
                    failure = juce::String (std::strerror (ENOSPC));
                    return false;
                }
            const auto n = ::write (fd, bytes + done, chunk);
            if (n < 0)
            {
                // A signal interrupted the call before anything was written, so the same piece is
                // tried again.
                if (errno == EINTR)
                    continue;
                failure = juce::String (std::strerror (errno));
                return false;
            }
            // Without this check a write that keeps returning zero would loop forever.
            if (n == 0)
            {
                failure = "the write made no progress";
                return false;
            }
            // A short write is no error; the loop carries on from the first byte not yet taken.
            done += (std::size_t) n;
            written += (std::size_t) n;
        }
        return true;
    }

    int fd;
    std::vector<char> buffer;
    // Counts bytes accepted from the producer, including those still buffered, while written below
    // counts bytes the file took.
    juce::int64 position = 0;
    std::size_t written = 0;
    // Once set it is not cleared, so it names the first cause.
    juce::String failure;
};
} // namespace

// The order carries the guarantee: produce, drain, sync, close, rename, then sync the folder. The
// target's content is not touched before the rename.
bool writeStreamAtomically (const juce::File& target, const std::function<bool (juce::OutputStream&)>& produce,
                            juce::String* error, AtomicWriteStep* failedStep)
{
    if (error != nullptr)
        error->clear();
    // Set in advance so that the early returns need not set it; only a failed rename or success
    // changes it.
    if (failedStep != nullptr)
        *failedStep = AtomicWriteStep::temporary;

    if (target.getFullPathName().isEmpty() || target.isDirectory())
        return fail (error, "Cannot write \"" + target.getFullPathName() + "\": not a file path");

    const auto folder = target.getParentDirectory();

    if (! folder.isDirectory())
    {
        const auto created = folder.createDirectory();

        if (created.failed())
            return fail (error, "Cannot create folder \"" + folder.getFullPathName() + "\": " + created.getErrorMessage());
    }

    juce::File temp;
    // The temporary must share the target's folder, because rename cannot cross file systems.
    const int fd = openTemporary (folder, target.getFileName(), {}, temp);

    if (fd < 0)
        return fail (error, systemError (("Cannot create a temporary file in \"" + folder.getFullPathName()
                                          + "\"").toRawUTF8(),
                                         errno));

    // Keep the mode of the file being replaced.
    struct stat st {};
    // With no file there yet, the temporary keeps 0644 less the umask.
    if (::stat (target.getFullPathName().toRawUTF8(), &st) == 0)
        ::fchmod (fd, st.st_mode & 07777);

    // Closes the descriptor, so it may only be used before the close further down.
    const auto abandon = [&] (const juce::String& why)
    {
        ::close (fd);
        ::unlink (temp.getFullPathName().toRawUTF8());
        return fail (error, "Cannot write \"" + target.getFullPathName() + "\": " + why);
    };

    {
        TemporaryStream stream (fd);
        bool produced = false;
        try
        {
            produced = produce (stream);
        }
        catch (const std::bad_alloc&)
        {
            return abandon ("out of memory");
        }
        // Asked before looking at produced, so a disk error is reported rather than the vaguer
        // message about content.
        const auto why = stream.finish();
        if (why.isNotEmpty())
            return abandon (why);
        if (! produced)
            return abandon ("the content could not be made");
    }

    // Without the sync, a power cut after the rename could leave the target's name on incomplete
    // data.
    if (::fsync (fd) != 0)
        return abandon (systemError ("sync failed", errno));

    if (::close (fd) != 0)
    {
        // Saved first because unlink can change errno. The descriptor must not be closed a second
        // time, so abandon is not used here.
        const int err = errno;
        ::unlink (temp.getFullPathName().toRawUTF8());
        return fail (error, "Cannot write \"" + target.getFullPathName() + "\": " + systemError ("close failed", err));
    }

    const auto refuse = replaceFault.load();
    const bool refused = refuse != nullptr && ! refuse (target);
    // A refusal by the hook skips the rename and is reported as EIO.
    if (refused || ::rename (temp.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
    {
        const int err = refused ? EIO : errno;
        ::unlink (temp.getFullPathName().toRawUTF8());
        if (failedStep != nullptr)
            *failedStep = AtomicWriteStep::replace;
        return fail (error, "Cannot replace \"" + target.getFullPathName() + "\": " + juce::String (std::strerror (err)));
    }

    syncFolder (folder);
    if (failedStep != nullptr)
        *failedStep = AtomicWriteStep::none;
    return true;
}

bool writeFileAtomically (const juce::File& target, const void* data, std::size_t size, juce::String* error,
                          AtomicWriteStep* failedStep)
{
    // An empty write skips the stream, so data may be null when size is 0; the target then becomes
    // an empty file. Capturing the pointer is enough because the producer runs before this call
    // returns.
    return writeStreamAtomically (
        target, [data, size] (juce::OutputStream& out) { return size == 0 || out.write (data, size); }, error, failedStep);
}

bool writeFileAtomically (const juce::File& target, const juce::MemoryBlock& data, juce::String* error)
{
    return writeFileAtomically (target, data.getData(), data.getSize(), error);
}

bool writeTextAtomically (const juce::File& target, const juce::String& text, juce::String* error,
                          AtomicWriteStep* failedStep)
{
    // The byte count leaves out the terminating zero, so none lands in the file.
    return writeFileAtomically (target, text.toRawUTF8(), text.getNumBytesAsUTF8(), error, failedStep);
}

juce::File createTemporaryBeside (const juce::File& target, const juce::String& suffix)
{
    // Unlike the writers above, this does not create a missing folder.
    const auto folder = target.getParentDirectory();
    if (target.getFileName().isEmpty() || ! folder.isDirectory())
        return {};
    juce::File temp;
    const int fd = openTemporary (folder, target.getFileName(), suffix, temp);
    if (fd < 0)
        return {};
    ::close (fd);
    // Only the descriptor is closed; the empty file stays and keeps the name taken.
    return temp;
}

int removeStaleTemporaries (const juce::File& folder, juce::RelativeTime maxAge)
{
    int removed = 0;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
    {
        const auto file = entry.getFile();
        const auto name = file.getFileName();

        if (! isAtomicTemporaryName (name))
            continue;

        // ".<name>.zibro-tmp-<pid>-<token>": a writer still alive keeps its file
        // unless the file is older than any write takes; this pid's file from
        // before this run is an earlier process's.
        const auto pid = name.fromLastOccurrenceOf (tempMarker, false, false).upToFirstOccurrenceOf ("-", false, false)
                             .getLargeIntValue();
        struct stat st {};
        // lstat looks at a link itself, not at what it points to.
        if (::lstat (file.getFullPathName().toRawUTF8(), &st) != 0)
            continue;
        const bool ours = pid == (juce::int64) ::getpid();
        // Signal 0 only tests whether the process exists, and EPERM means it does but belongs to
        // someone else. The range check comes first because kill gives zero and negative pids a
        // wider meaning, and larger values would not fit a 32-bit pid_t.
        const bool writerAlive = pid > 0 && pid < (1LL << 31) && (::kill ((pid_t) pid, 0) == 0 || errno == EPERM)
                                 && ! (ours && st.st_mtime < runStarted);
        const bool old = juce::Time::getCurrentTime() - file.getLastModificationTime() > maxAge;

        // Age overrides a live writer, since its pid may have been reused. Files that could not be
        // deleted are not counted.
        if ((! writerAlive || old) && file.deleteFile())
            ++removed;
    }

    return removed;
}

// Depth 1 covers folder and its direct subfolders. Symbolic links are not followed, so the walk
// cannot circle back or leave the tree through one.
int removeStaleTemporariesBelow (const juce::File& folder, int depth)
{
    if (! folder.isDirectory())
        return 0;
    int removed = removeStaleTemporaries (folder);
    if (depth > 0)
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findDirectories))
            if (! entry.getFile().isSymbolicLink())
                removed += removeStaleTemporariesBelow (entry.getFile(), depth - 1);
    return removed;
}

namespace detail
{
// The hook stays in force for all later writes in the process until null is stored.
void setWriteFaultForTesting (WriteFault fault) noexcept
{
    writeFault.store (fault);
}

void setReplaceFaultForTesting (ReplaceFault fault) noexcept
{
    replaceFault.store (fault);
}
} // namespace detail
} // namespace zibro::safeio
