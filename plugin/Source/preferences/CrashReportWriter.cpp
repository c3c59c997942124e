// The report writer. Everything after prepareReportWriter runs in signal or
// terminate context: fixed buffers, no allocation, no JUCE, no stdio; only
// system calls and backtrace, whose unwinder library is loaded at
// preparation. Local time comes from offsets worked out at preparation:
// localtime_r takes the time-zone lock, and a crash inside tzset would
// leave it held.
#include "preferences/CrashHandler.h"
#include "preferences/CrashReportWriter.h"
#include "preferences/ZibroVersion.h"

#include "userdata/ZibroPaths.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>

#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{
constexpr std::size_t pathBytes = 4096;
constexpr int maxFrames = 64;
constexpr std::size_t stackBytes = 4096;
constexpr std::size_t stackStopAfter = 3800;
constexpr int logTailLines = 50;
constexpr const char* lineEnd = "\r\n";

// Prepared once, read by the handlers.
char stateDirPath[pathBytes];
char crashDirPath[pathBytes];
char debugLogPath[pathBytes];
char executablePath[pathBytes];

// Work space of the one report being written (see writerThread).
char finalPath[pathBytes];
char tempPath[pathBytes];
char stackText[stackBytes];
char symbolLine[1024];
char discard[512];
char outBuffer[8192];
// The debug log is read from its end, at most this much: its last 50 lines
// fit many times over, and a huge log costs no more than a small one.
char logTail[256 * 1024];

// The thread writing a report, 0 when none: one report at a time, and a
// fault inside the writer cannot wait on itself.
std::atomic<pid_t> writerThread { 0 };

// The zone's offset from UTC, and the times it changes over the next year
// (daylight saving), found at preparation.
struct ZoneChange
{
    std::time_t from;
    long offset;
};
constexpr int maxZoneChanges = 8;
ZoneChange zoneChanges[maxZoneChanges];
int zoneChangeCount = 0;
long zoneOffset = 0;

pid_t currentThreadId() noexcept { return static_cast<pid_t> (::syscall (SYS_gettid)); }

bool copyText (char* dest, std::size_t capacity, const char* text) noexcept
{
    const auto length = std::strlen (text);
    if (length >= capacity)
    {
        dest[0] = '\0';
        return false;
    }
    std::memcpy (dest, text, length + 1);
    return true;
}

// A text built in a fixed buffer; what does not fit is dropped.
struct FixedText
{
    char* data;
    std::size_t capacity;
    std::size_t length = 0;

    void add (const char* text, std::size_t n) noexcept
    {
        const auto room = capacity - 1 - length;
        if (n > room)
            n = room;
        std::memcpy (data + length, text, n);
        length += n;
        data[length] = '\0';
    }
    void add (const char* text) noexcept { add (text, std::strlen (text)); }
    void addNumber (unsigned value, int digits) noexcept
    {
        char reversed[12];
        int count = 0;
        do
        {
            reversed[count++] = static_cast<char> ('0' + value % 10);
            value /= 10;
        } while (value != 0 && count < 12);
        while (count < digits && count < 12)
            reversed[count++] = '0';
        char ordered[12];
        for (int i = 0; i < count; ++i)
            ordered[i] = reversed[count - 1 - i];
        add (ordered, static_cast<std::size_t> (count));
    }
};

bool writeAll (int fd, const char* data, std::size_t n) noexcept
{
    while (n > 0)
    {
        const auto written = ::write (fd, data, n);
        if (written < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        n -= static_cast<std::size_t> (written);
    }
    return true;
}

// Buffered output to the report file, CR LF line ends.
struct Output
{
    int fd;
    std::size_t used = 0;
    bool ok = true;

    void put (const char* text, std::size_t n) noexcept
    {
        while (n > 0)
        {
            if (used == sizeof (outBuffer))
                flush();
            auto chunk = sizeof (outBuffer) - used;
            if (chunk > n)
                chunk = n;
            std::memcpy (outBuffer + used, text, chunk);
            used += chunk;
            text += chunk;
            n -= chunk;
        }
    }
    void put (const char* text) noexcept { put (text, std::strlen (text)); }
    void line (const char* text) noexcept
    {
        put (text);
        put (lineEnd, 2);
    }
    void line (const char* label, const char* value) noexcept
    {
        put (label);
        line (value);
    }
    void flush() noexcept
    {
        if (used > 0 && ! writeAll (fd, outBuffer, used))
            ok = false;
        used = 0;
    }
};

long offsetAt (std::time_t t) noexcept
{
    long offset = zoneOffset;
    for (int i = 0; i < zoneChangeCount && zoneChanges[i].from <= t; ++i)
        offset = zoneChanges[i].offset;
    return offset;
}

// Days since 1970-01-01 to a civil date (proleptic Gregorian, eras of 400
// years), without the C library.
std::tm civilTime (std::time_t t) noexcept
{
    std::tm tm {};
    auto days = t / 86400;
    auto secs = t % 86400;
    if (secs < 0)
    {
        secs += 86400;
        --days;
    }
    tm.tm_hour = static_cast<int> (secs / 3600);
    tm.tm_min = static_cast<int> (secs / 60 % 60);
    tm.tm_sec = static_cast<int> (secs % 60);

    const auto z = days + 719468;
    const auto era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = z - era * 146097;
    const auto yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const auto doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const auto mp = (5 * doy + 2) / 153;
    const auto day = doy - (153 * mp + 2) / 5 + 1;
    const auto month = mp < 10 ? mp + 3 : mp - 9;
    const auto year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    tm.tm_year = static_cast<int> (year - 1900);
    tm.tm_mon = static_cast<int> (month - 1);
    tm.tm_mday = static_cast<int> (day);
    return tm;
}

long zoneOffsetOf (std::time_t t) noexcept
{
    std::tm local {};
    ::localtime_r (&t, &local);
    return local.tm_gmtoff;
}

void prepareZone() noexcept
{
    const std::time_t start = ::time (nullptr);
    zoneOffset = zoneOffsetOf (start);
    zoneChangeCount = 0;
    long previous = zoneOffset;
    std::time_t before = start;
    for (int day = 1; day <= 400 && zoneChangeCount < maxZoneChanges; ++day)
    {
        const std::time_t after = start + static_cast<std::time_t> (day) * 86400;
        const auto offset = zoneOffsetOf (after);
        if (offset != previous)
        {
            // The first second with the new offset.
            std::time_t lo = before, hi = after;
            while (hi - lo > 1)
            {
                const auto mid = lo + (hi - lo) / 2;
                (zoneOffsetOf (mid) == previous ? lo : hi) = mid;
            }
            zoneChanges[zoneChangeCount++] = { hi, offset };
            previous = offset;
        }
        before = after;
    }
}

void addDate (FixedText& t, const std::tm& tm) noexcept
{
    t.addNumber (static_cast<unsigned> (tm.tm_year + 1900), 4);
    t.add ("-");
    t.addNumber (static_cast<unsigned> (tm.tm_mon + 1), 2);
    t.add ("-");
    t.addNumber (static_cast<unsigned> (tm.tm_mday), 2);
}

// "%Y-%m-%d_%H%M%S" and "%Y-%m-%d %H:%M:%S".
void formatTimes (const std::tm& tm, char* stamp, char* timeLine) noexcept
{
    FixedText s { stamp, 64 };
    addDate (s, tm);
    s.add ("_");
    s.addNumber (static_cast<unsigned> (tm.tm_hour), 2);
    s.addNumber (static_cast<unsigned> (tm.tm_min), 2);
    s.addNumber (static_cast<unsigned> (tm.tm_sec), 2);

    FixedText t { timeLine, 64 };
    addDate (t, tm);
    t.add (" ");
    t.addNumber (static_cast<unsigned> (tm.tm_hour), 2);
    t.add (":");
    t.addNumber (static_cast<unsigned> (tm.tm_min), 2);
    t.add (":");
    t.addNumber (static_cast<unsigned> (tm.tm_sec), 2);
}

// One line per frame, "  " + the C library's text for it, into stackText;
// empty when no symbol texts could be had. backtrace_symbols_fd writes to a
// pipe (it allocates nothing, unlike backtrace_symbols) and each frame's text
// is read back before the next, so the pipe never fills.
std::size_t captureStack() noexcept
{
    void* frames[maxFrames];
    const int count = ::backtrace (frames, maxFrames);
    stackText[0] = '\0';
    if (count <= 0)
        return 0;
    int pipeEnds[2];
    if (::pipe2 (pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
        return 0;

    FixedText text { stackText, stackBytes };
    for (int i = 0; i < count; ++i)
    {
        ::backtrace_symbols_fd (frames + i, 1, pipeEnds[1]);
        const auto got = ::read (pipeEnds[0], symbolLine, sizeof (symbolLine) - 1);
        while (::read (pipeEnds[0], discard, sizeof (discard)) > 0)
        {
        }
        if (got <= 0)
            continue;
        auto n = static_cast<std::size_t> (got);
        while (n > 0 && (symbolLine[n - 1] == '\n' || symbolLine[n - 1] == '\r'))
            --n;
        // A line that does not fit is cut, but keeps its line end.
        const auto room = text.capacity - 1 - text.length;
        if (room < 2 + 2)
            break;
        text.add ("  ");
        text.add (symbolLine, n < room - 4 ? n : room - 4);
        text.add (lineEnd);
        if (text.length >= stackStopAfter)
            break;
    }
    ::close (pipeEnds[0]);
    ::close (pipeEnds[1]);
    return text.length;
}

bool isLineBreak (char c) noexcept { return c == '\n' || c == '\r'; }

// Advances past one line break (LF, CR LF or CR) at p.
const char* pastBreak (const char* p, const char* end) noexcept
{
    if (*p == '\r' && p + 1 < end && p[1] == '\n')
        return p + 2;
    return p + 1;
}

// The last 50 lines of the debug log, split at LF, CR LF or CR; a text that
// ends with a line break has an empty last line, which counts. False when
// there is no log or it is empty.
bool writeLogTail (Output& out) noexcept
{
    const int fd = ::open (debugLogPath, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info;
    if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode) || info.st_size <= 0)
    {
        ::close (fd);
        return false;
    }
    const auto size = static_cast<std::size_t> (info.st_size);
    const auto offset = size > sizeof (logTail) ? size - sizeof (logTail) : 0;
    std::size_t got = 0;
    while (got < sizeof (logTail))
    {
        const auto n = ::pread (fd, logTail + got, sizeof (logTail) - got, static_cast<off_t> (offset + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t> (n);
    }
    ::close (fd);
    if (got == 0)
        return false;

    const char* begin = logTail;
    const char* const end = logTail + got;
    if (offset > 0)
    {
        // The window starts inside a line: drop that part line.
        const char* p = begin;
        while (p < end && ! isLineBreak (*p))
            ++p;
        if (p < end)
            begin = pastBreak (p, end);
    }

    std::size_t breaks = 0;
    for (const char* p = begin; p < end;)
    {
        if (isLineBreak (*p))
        {
            ++breaks;
            p = pastBreak (p, end);
        }
        else
            ++p;
    }
    const auto lines = breaks + 1;
    const auto skip = lines > logTailLines ? lines - logTailLines : 0;

    std::size_t index = 0;
    const char* lineStart = begin;
    for (const char* p = begin; p < end;)
    {
        if (! isLineBreak (*p))
        {
            ++p;
            continue;
        }
        if (index >= skip)
        {
            out.put (lineStart, static_cast<std::size_t> (p - lineStart));
            out.put (lineEnd, 2);
        }
        ++index;
        p = pastBreak (p, end);
        lineStart = p;
    }
    out.put (lineStart, static_cast<std::size_t> (end - lineStart));
    out.put (lineEnd, 2);
    return true;
}

bool writeReport (const char* reason, const char* kind) noexcept
{
    if (crashDirPath[0] == '\0')
        return false;

    const std::time_t now = ::time (nullptr);
    const auto local = crash::detail::localCivilTime (now);
    char stamp[64];
    char timeLine[64];
    formatTimes (local, stamp, timeLine);

    ::mkdir (stateDirPath, 0755);
    ::mkdir (crashDirPath, 0755);
    FixedText finalName { finalPath, pathBytes };
    finalName.add (crashDirPath);
    finalName.add ("/crash_");
    finalName.add (stamp);
    finalName.add (kind);
    finalName.add (".log");
    // The temporary name matches neither crash_*.log nor crash_*, so a
    // report cut short is never offered or counted.
    FixedText tempName { tempPath, pathBytes };
    tempName.add (crashDirPath);
    tempName.add ("/.crash_");
    tempName.add (stamp);
    tempName.add (kind);
    tempName.add (".tmp");
    if (finalName.length + 1 >= pathBytes || tempName.length + 1 >= pathBytes)
        return false;

    // Before the file is opened: the trace shows the failing thread, and the
    // writer's own frames stay few.
    const auto stackLength = captureStack();

    const int fd = ::open (tempPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    Output out { fd };
    out.line ("=== Zibro Crash Report ===");
    out.line ("Time: ", timeLine);
    out.line ("Version: ", zibro::versionString);
    out.line ("Format: ", CrashHandler::sPluginFormat);
    out.line ("Mode: ", CrashHandler::sIsStandalone.load() ? "Standalone" : "Plugin/hosted");
    out.line ("Executable: ", executablePath);
    out.line ("OS: ", "Linux");
    out.line ("");
    out.line ("--- Crash Reason ---");
    out.line (reason);
    out.line ("");
    out.line ("--- Stack Trace ---");
    if (stackLength > 0)
        out.put (stackText, stackLength);
    else
        out.line ("(no stack trace available)");
    out.line ("");
    out.line ("--- Debug Log (last 50 lines) ---");
    if (! writeLogTail (out))
        out.line ("(no debug log found)");
    out.line ("");
    out.line ("=== End of Crash Report ===");
    out.flush();
    const bool closed = ::close (fd) == 0;

    if (! out.ok || ! closed || ::rename (tempPath, finalPath) != 0)
    {
        ::unlink (tempPath);
        return false;
    }

    constexpr const char* notice = "\n[Zibro] CRASH \xe2\x80\x94 report written to: "; // UTF-8 bytes
    (void) writeAll (STDERR_FILENO, notice, std::strlen (notice));
    (void) writeAll (STDERR_FILENO, finalPath, finalName.length);
    (void) writeAll (STDERR_FILENO, "\n", 1);
    return true;
}

// The file this code was loaded from: the plug-in library inside a host,
// else the program (whose loader name is argv[0], maybe relative).
void findExecutable() noexcept
{
    executablePath[0] = '\0';
    Dl_info info {};
    link_map* map = nullptr;
    if (::dladdr1 (reinterpret_cast<void*> (&findExecutable), &info, reinterpret_cast<void**> (&map), RTLD_DL_LINKMAP) != 0
        && map != nullptr && map->l_name != nullptr && map->l_name[0] != '\0')
    {
        if (::realpath (map->l_name, executablePath) == nullptr)
            (void) copyText (executablePath, pathBytes, map->l_name);
        return;
    }
    const auto n = ::readlink ("/proc/self/exe", executablePath, pathBytes - 1);
    executablePath[n > 0 ? n : 0] = '\0';
}
} // namespace

namespace crash::detail
{
void waitWhileAnotherThreadWrites() noexcept
{
    const auto self = currentThreadId();
    for (int i = 0; i < 5000; ++i)
    {
        const auto writer = writerThread.load();
        if (writer == 0 || writer == self)
            return;
        const timespec pause { 0, 1000000 };
        ::nanosleep (&pause, nullptr);
    }
}

std::tm localCivilTime (std::time_t t) noexcept
{
    auto tm = civilTime (t + offsetAt (t));
    tm.tm_gmtoff = offsetAt (t);
    return tm;
}
} // namespace crash::detail

void CrashHandler::prepareReportWriter()
{
    const auto state = ZibroPaths::getStateDirectory();
    const auto crashes = ZibroPaths::getCrashesDirectory();
    const auto log = ZibroPaths::getDebugLogFile();
    (void) copyText (stateDirPath, pathBytes, state.getFullPathName().toRawUTF8());
    (void) copyText (crashDirPath, pathBytes, crashes.getFullPathName().toRawUTF8());
    (void) copyText (debugLogPath, pathBytes, log.getFullPathName().toRawUTF8());
    findExecutable();

    // The first backtrace loads the unwinder library (that allocates).
    void* frame[1];
    (void) ::backtrace (frame, 1);
    prepareZone();
}

bool CrashHandler::writeCrashReport (const char* reason, const char* kind) noexcept
{
    pid_t expected = 0;
    if (! writerThread.compare_exchange_strong (expected, currentThreadId()))
        return false;
    const bool written = writeReport (reason != nullptr ? reason : "", kind != nullptr ? kind : "");
    writerThread.store (0);
    return written;
}
