// The report writer called in this process (no handler installed): what it
// writes, that it allocates nothing, and the crash folder's listing,
// archiving and pruning.
#include "preferences/CrashHandler.h"
#include "preferences/CrashReportWriter.h"

#include "CrashReportExpectations.h"
#include "support/AllocationCounter.h"
#include "support/ScopedTempHome.h"

#include <filesystem>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace
{
// Sends this process's standard error into a file while alive.
class CapturedStderr
{
public:
    explicit CapturedStderr (std::filesystem::path file) : path (std::move (file))
    {
        // Flush on both sides of the switch, so buffered text lands on the side it was written
        // for.
        std::fflush (stderr);
        // The duplicate keeps the original standard error open while descriptor 2 points at the
        // file, and a value of 0 or more marks the capture as running.
        saved = ::dup (STDERR_FILENO);
        const int fd = ::open (path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2 (fd, STDERR_FILENO);
        ::close (fd);
    }
    ~CapturedStderr() { restore(); }
    // Ends the capture before reading, so later failure messages go to the real standard error
    // again. A second call only reads the file again.
    std::string text()
    {
        restore();
        return crashtest::readFile (path);
    }

private:
    // Runs once per capture: text() and the destructor both come here, and the -1 left in `saved`
    // turns the second call into a no-op, so a descriptor number reused in the meantime is not
    // closed.
    void restore()
    {
        if (saved < 0)
            return;
        std::fflush (stderr);
        ::dup2 (saved, STDERR_FILENO);
        ::close (saved);
        saved = -1;
    }
    std::filesystem::path path;
    int saved = -1;
};

// The format and the standalone flag are static state that outlives a test. The first test's last
// pass (500 lines) leaves the flag true, while the huge-log test expects "Plugin/hosted" and so
// relies on this reset.
struct FormatRestorer
{
    ~FormatRestorer()
    {
        CrashHandler::setPluginFormat ("Unknown");
        CrashHandler::sIsStandalone.store (false);
    }
};

// With no entry this returns an empty path after the failed count, and expectReport then stops at
// its size check. Hidden entries count too, so a leftover temporary file would also fail here.
std::filesystem::path onlyCrashFile()
{
    const auto entries = crashtest::crashFolderEntries();
    EXPECT_EQ (entries.size(), 1u);
    return entries.empty() ? std::filesystem::path() : entries.front();
}
} // namespace

TEST (CrashReportWriter, WritesTheWholeReportWithoutAllocatingForEachLogLength)
{
    const FormatRestorer restorer;
    // None, empty, short, exactly at the limit, long.
    for (const int logLines : { -1, 0, 10, 49, 50, 500 })
    {
        SCOPED_TRACE (logLines);
        // A new home for each pass keeps the folder down to one report, which onlyCrashFile()
        // requires.
        zibrotest::ScopedTempHome home;
        CrashHandler::prepareReportWriter();
        // Both modes get covered: 0, 10, 50 and 500 run as standalone, 49 and -1 as hosted (-1 % 2
        // is -1, not 0).
        CrashHandler::sIsStandalone.store (logLines % 2 == 0);
        CrashHandler::setPluginFormat ("Bitwig Studio");
        crashtest::writeDebugLog (logLines);

        bool written = false;
        std::uint64_t allocations = 0;
        // Built before the counter starts, so its own path handling is not counted.
        CapturedStderr err (home.root() / "stderr.txt");
        {
            // The counted scope holds just the signal name lookup and the write. The results are
            // carried out of it because the checks below allocate strings themselves.
            zibrotest::ScopedAllocationCounter counter;
            written = CrashHandler::writeCrashReport (CrashHandler::signalName (SIGSEGV), "_signal");
            allocations = counter.allocations();
        }
        const auto printed = err.text();
        ASSERT_TRUE (written);
        EXPECT_EQ (allocations, 0u);

        const auto file = onlyCrashFile();
        crashtest::expectReport (file, { "SIGSEGV (Segmentation fault)", "_signal", "Bitwig Studio",
                                         logLines % 2 == 0 ? "Standalone" : "Plugin/hosted",
                                         crashtest::expectedLogSection (logLines) });
        // Compared as a whole, so any other output during the write fails too. The three escaped
        // bytes are a dash in UTF-8.
        EXPECT_EQ (printed, "\n[Zibro] CRASH \xe2\x80\x94 report written to: " + file.string() + "\n");
    }
}

TEST (CrashReportWriter, ReadsOnlyTheEndOfAHugeLogAndSplitsEveryKindOfLineEnd)
{
    zibrotest::ScopedTempHome home;
    CrashHandler::prepareReportWriter();
    {
        // Far more than the writer reads, then 60 lines with mixed ends.
        std::ofstream out (ZibroPaths::getDebugLogFile().getFullPathName().toStdString(), std::ios::binary);
        // 2000 lines of 1001 bytes put about 2 MB in front of the tail.
        const std::string filler (1000, 'x');
        for (int i = 0; i < 2000; ++i)
            out << filler << "\n";
        const char* ends[] = { "\n", "\r\n", "\r" };
        for (int i = 1; i <= 60; ++i)
            out << "tail " << i << ends[i % 3];
    }
    CapturedStderr err (home.root() / "stderr.txt");
    ASSERT_TRUE (CrashHandler::writeCrashReport ("r", "_signal"));
    (void) err.text();

    std::vector<std::string> section;
    for (int i = 12; i <= 60; ++i)
        section.push_back ("tail " + std::to_string (i));
    section.emplace_back();
    crashtest::expectReport (onlyCrashFile(), { "r", "_signal", CrashHandler::getPluginFormat(), "Plugin/hosted", section });
}

TEST (CrashReportWriter, FormatIsCutTo31BytesAndSignalsHaveTheirReasons)
{
    const FormatRestorer restorer;
    CrashHandler::setPluginFormat ("A digital audio workstation with a long name");
    EXPECT_STREQ (CrashHandler::getPluginFormat(), "A digital audio workstation wit");
    // Never half a character: the euro sign would straddle byte 31.
    CrashHandler::setPluginFormat ("123456789012345678901234567890\xe2\x82\xac");
    // The 30 digits leave one byte of room and the euro sign needs three, so it is dropped whole
    // and the result is 30 bytes long.
    EXPECT_STREQ (CrashHandler::getPluginFormat(), "123456789012345678901234567890");

    // SIGTERM stands for a signal without a text of its own, which gets the fallback.
    const std::pair<int, const char*> names[] = {
        { SIGSEGV, "SIGSEGV (Segmentation fault)" }, { SIGABRT, "SIGABRT (Abort)" },
        { SIGFPE, "SIGFPE (Floating-point exception)" }, { SIGBUS, "SIGBUS (Bus error)" },
        { SIGILL, "SIGILL (Illegal instruction)" }, { SIGTERM, "Unknown signal" },
    };
    for (const auto& [sig, name] : names)
        EXPECT_STREQ (CrashHandler::signalName (sig), name);
}

TEST (CrashReportFiles, ListsUnsubmittedLogsNewestFirstAndArchivingRemovesThem)
{
    zibrotest::ScopedTempHome home;
    EXPECT_TRUE (CrashHandler::getUnsubmittedCrashReports().isEmpty());
    EXPECT_FALSE (CrashHandler::hasUnsubmittedCrashReports());

    const auto dir = CrashHandler::getCrashDirectory();
    const auto base = juce::Time::getCurrentTime() - juce::RelativeTime::days (1);
    auto make = [&] (const juce::String& name, int minutes) {
        auto f = dir.getChildFile (name);
        EXPECT_TRUE (f.replaceWithText ("x"));
        // Set after the content, since writing the file would move its time to now.
        EXPECT_TRUE (f.setLastModificationTime (base + juce::RelativeTime::minutes (minutes)));
        return f;
    };
    // The times disagree with the dates in the names: by time the order is 01-02, 01-03, 01-01, by
    // name it would be 01-03, 01-02, 01-01. This shows which one sorts the list.
    make ("crash_2025-01-01_000000_signal.log", 10);
    make ("crash_2025-01-02_000000_terminate.log", 30);
    make ("crash_2025-01-03_000000_signal.log", 20);
    // This file and notes.log are newer than the three logs, so either would head the list if the
    // extension or the prefix were not checked. The folder below has a matching name but is not a
    // file.
    make ("crash_2025-01-04_000000_signal.submitted", 40);
    make ("notes.log", 50);
    dir.getChildFile ("crash_folder.log").createDirectory();

    // Asks for the listing anew on each call, so it shows the effect of the archiving in between.
    auto names = [] {
        juce::StringArray out;
        for (const auto& f : CrashHandler::getUnsubmittedCrashReports())
            out.add (f.getFileName());
        return out.joinIntoString (",");
    };
    EXPECT_EQ (names(), "crash_2025-01-02_000000_terminate.log,crash_2025-01-03_000000_signal.log,"
                        "crash_2025-01-01_000000_signal.log");
    EXPECT_TRUE (CrashHandler::hasUnsubmittedCrashReports());

    CrashHandler::archiveCrashReport (dir.getChildFile ("crash_2025-01-02_000000_terminate.log"));
    EXPECT_TRUE (dir.getChildFile ("crash_2025-01-02_000000_terminate.submitted").existsAsFile());
    EXPECT_FALSE (dir.getChildFile ("crash_2025-01-02_000000_terminate.log").exists());
    EXPECT_EQ (names(), "crash_2025-01-03_000000_signal.log,crash_2025-01-01_000000_signal.log");

    CrashHandler::archiveCrashReport (dir.getChildFile ("crash_2025-01-03_000000_signal.log"));
    CrashHandler::archiveCrashReport (dir.getChildFile ("crash_2025-01-01_000000_signal.log"));
    EXPECT_EQ (names(), "");
    EXPECT_FALSE (CrashHandler::hasUnsubmittedCrashReports());
    CrashHandler::archiveCrashReport (dir.getChildFile ("crash_gone.log")); // a failed move is ignored
}

TEST (CrashReportFiles, PruningKeepsTheNewestFiftyOfLogsAndSubmittedTogether)
{
    zibrotest::ScopedTempHome home;
    CrashHandler::pruneOldReports (50); // no folder yet: nothing happens

    const auto dir = CrashHandler::getCrashDirectory();
    const auto base = juce::Time::getCurrentTime() - juce::RelativeTime::days (2);
    // Names in an order unrelated to age: age decides.
    for (int i = 0; i < 60; ++i)
    {
        // 37 and 60 share no factor, so each age comes up once: i = 1 gives 37, i = 2 gives 14.
        const int age = (i * 37) % 60; // a permutation of 0..59
        // 20 files end in .submitted and 40 in .log. A limit of 50 applied to each kind separately
        // would delete nothing, so the count below proves they are pooled. The age goes into the
        // name to be read back after pruning.
        const auto f = dir.getChildFile ("crash_" + juce::String (i).paddedLeft ('0', 2) + "_age" + juce::String (age)
                                         + (i % 3 == 0 ? ".submitted" : ".log"));
        ASSERT_TRUE (f.replaceWithText ("x"));
        ASSERT_TRUE (f.setLastModificationTime (base - juce::RelativeTime::minutes (age)));
    }
    const auto other = dir.getChildFile ("keep-me.txt");
    ASSERT_TRUE (other.replaceWithText ("not a crash file"));

    CrashHandler::pruneOldReports (50);

    int left = 0;
    for (const auto& f : dir.findChildFiles (juce::File::findFiles, false, "crash_*"))
    {
        ++left;
        const int age = f.getFileNameWithoutExtension().fromLastOccurrenceOf ("_age", false, false).getIntValue();
        EXPECT_LT (age, 50) << f.getFileName();
    }
    // The ages are distinct, so 50 files all younger than 50 are exactly ages 0 to 49. The age
    // check alone would also pass if too many were deleted.
    EXPECT_EQ (left, 50);
    EXPECT_TRUE (other.existsAsFile());
}

// The handler's local time is worked out without the C library's zone lock;
// it must agree with localtime_r for the year ahead, across daylight saving
// changes and half-hour zones, and with gmtime_r over centuries in UTC.
TEST (CrashReportWriter, LocalTimeWithoutTheZoneLockMatchesTheCLibrary)
{
    zibrotest::ScopedTempHome home;
    const char* saved = std::getenv ("TZ");
    // Copied because the setenv calls below may invalidate the pointer from getenv. Afterwards
    // `saved` only tells whether TZ was set at all.
    const std::string savedZone = saved != nullptr ? saved : "";

    // Compares the date and time of day only; weekday, day of year and the daylight saving flag
    // are left out.
    const auto same = [] (const std::tm& a, const std::tm& b)
    {
        return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday && a.tm_hour == b.tm_hour
               && a.tm_min == b.tm_min && a.tm_sec == b.tm_sec;
    };

    for (const char* zone : { "UTC", "America/New_York", "Europe/Berlin", "Asia/Kolkata", "Australia/Lord_Howe",
                              "Pacific/Chatham" })
    {
        SCOPED_TRACE (zone);
        ::setenv ("TZ", zone, 1);
        ::tzset();
        // Must follow tzset, so that the writer is prepared under the zone being tested, and is
        // repeated for each zone.
        CrashHandler::prepareReportWriter();
        const std::time_t start = ::time (nullptr);
        // Every 37 minutes for 360 days: each change is met within minutes.
        for (std::time_t t = start; t < start + 360 * 86400; t += 37 * 60 + 13)
        {
            std::tm expected {};
            ::localtime_r (&t, &expected);
            const auto got = crash::detail::localCivilTime (t);
            ASSERT_TRUE (same (got, expected)) << "at " << t;
        }
    }

    ::setenv ("TZ", "UTC", 1);
    ::tzset();
    CrashHandler::prepareReportWriter();
    // 1901 to 2200: leap days, century years, times before 1970.
    for (std::time_t t = -2145916800; t < 7258118400; t += 86400 * 29 + 3607)
    {
        std::tm expected {};
        ::gmtime_r (&t, &expected);
        // In UTC no offset applies, so this checks the calendar arithmetic alone. Before 1970 the
        // division into days must round down: -1 is 23:59:59 on 31 December 1969. The step of 29
        // days, 1 hour and 7 seconds shifts the time of day as well.
        ASSERT_TRUE (same (crash::detail::localCivilTime (t), expected)) << "at " << t;
    }

    if (saved != nullptr)
        ::setenv ("TZ", savedZone.c_str(), 1);
    else
        ::unsetenv ("TZ");
    ::tzset();
}
