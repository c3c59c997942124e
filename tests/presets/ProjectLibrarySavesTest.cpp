// The library's saves when the disk refuses them and when the saving process
// dies: each failure carries its message and leaves the files as they were;
// a process killed at any moment leaves meta.json and every version file
// whole, old or new, never missing or half written.

#include "presets/ProjectLibrary.h"

#include "safeio/AtomicFile.h"
#include "support/KilledChild.h"
#include "support/ScopedTempHome.h"
#include "userdata/ZibroPaths.h"

#include <filesystem>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace
{
using Info = ProjectLibrary::ProjectInfo;

juce::String textOfSize (int lines)
{
    juce::String text;
    for (int i = 0; i < lines; ++i)
        text << "line " << i << " with some padding to make the file larger\n";
    return text + "end " + juce::String (lines) + "\n";
}

// A version text as textOfSize wrote it: its line count matches its last line.
bool isWhole (const juce::String& text)
{
    juce::StringArray lines;
    lines.addLines (text);
    lines.removeEmptyStrings();
    return ! lines.isEmpty() && lines[lines.size() - 1].startsWith ("end ")
           && lines[lines.size() - 1].fromFirstOccurrenceOf ("end ", false, false).getIntValue() + 1 == lines.size();
}

int temporariesBelow (const juce::File& folder)
{
    return folder.findChildFiles (juce::File::findFiles, true, "*zibro-tmp*").size();
}

struct Snapshot
{
    juce::String meta, current;
    explicit Snapshot (const Info& p)
        : meta (ProjectLibrary::metaFile (p).loadFileAsString()),
          current (ProjectLibrary::currentVersionFile (p).loadFileAsString())
    {
    }
    bool operator== (const Snapshot& other) const { return meta == other.meta && current == other.current; }
};

// The saves' failure messages through the writer's seams: every step of every save.
struct ScopedFaults
{
    ScopedFaults (bool failWrites, bool failRenames)
    {
        if (failWrites)
            zibro::safeio::detail::setWriteFaultForTesting ([] (std::size_t, std::size_t) { return false; });
        if (failRenames)
            zibro::safeio::detail::setReplaceFaultForTesting ([] (const juce::File&) { return false; });
    }
    ~ScopedFaults()
    {
        zibro::safeio::detail::setWriteFaultForTesting (nullptr);
        zibro::safeio::detail::setReplaceFaultForTesting (nullptr);
    }
};
} // namespace

TEST (ProjectLibrarySaves, EachRefusedStepGivesItsMessageAndKeepsTheFiles)
{
    zibrotest::ScopedTempHome home;
    Info p;
    ASSERT_TRUE (ProjectLibrary::createProject ("Song", "Songs", "version one\n", p).wasOk());
    const Snapshot before (p);
    const auto root = ProjectLibrary::getProjectsRoot();

    struct Case
    {
        const char* what;
        std::function<juce::Result()> save;
        const char* onWrite;
        const char* onRename;
    };
    int version = 0;
    Info made;
    const Case cases[] = {
        { "createProject", [&] { return ProjectLibrary::createProject ("New", "Songs", "x", made); },
          "Failed to write v1.zibro", "Failed to finalize v1.zibro save" },
        { "saveOverCurrent", [&] { return ProjectLibrary::saveOverCurrent (p, "version two\n"); },
          "Failed to write temporary file", "Failed to finalize save" },
        { "writeNewVersion", [&] { return ProjectLibrary::writeNewVersion (p, "version two\n", version); },
          "Failed to write version file", "Failed to finalize version file save" },
        { "writeMeta", [&] { return ProjectLibrary::writeMeta (p); }, "Failed to write temporary meta.json",
          "Failed to finalize meta.json save" },
    };
    for (const auto& c : cases)
        for (const bool rename : { false, true })
        {
            SCOPED_TRACE (std::string (c.what) + (rename ? " rename" : " write"));
            juce::Result result = juce::Result::ok();
            {
                ScopedFaults faults (! rename, rename);
                result = c.save();
            }
            EXPECT_EQ (result.getErrorMessage(), rename ? c.onRename : c.onWrite);
            EXPECT_TRUE (Snapshot (p) == before);
            EXPECT_FALSE (ProjectLibrary::versionFile (p, 2).exists());
            EXPECT_FALSE (root.getChildFile ("Songs").getChildFile ("New").exists()) << "a failed create leaves no folder";
            EXPECT_TRUE (made.name.isEmpty());
            EXPECT_EQ (temporariesBelow (root), 0);
        }
    EXPECT_EQ (version, 2) << "the number is given before anything is written";
}

// A real full disk: a small tmpfs mounted over the library root (needs the
// right to mount; skipped without). The rename over a target the file system
// will not let go (immutable) stands for the finalize step.
class ProjectLibraryFullDisk : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = ProjectLibrary::getProjectsRoot();
        if (::mount ("tmpfs", root.getFullPathName().toRawUTF8(), "tmpfs", 0, "size=64k") != 0)
            GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror (errno) << ")";
        mounted = true;
    }
    void TearDown() override
    {
        for (const auto& f : immutable)
            setImmutable (f, false);
        if (mounted)
            ::umount2 (root.getFullPathName().toRawUTF8(), MNT_DETACH);
    }
    void fill()
    {
        const int fd = ::open (filler().getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE (fd, 0);
        char chunk[512] = {};
        while (::write (fd, chunk, sizeof (chunk)) > 0) {}
        ::close (fd);
    }
    juce::File filler() const { return root.getChildFile (".filler"); }
    bool setImmutable (const juce::File& f, bool on)
    {
        const int fd = ::open (f.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        int flags = 0;
        bool ok = ::ioctl (fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ok && ::ioctl (fd, FS_IOC_SETFLAGS, &flags) == 0;
        ::close (fd);
        if (ok && on)
            immutable.add (f);
        return ok;
    }

    zibrotest::ScopedTempHome home;
    juce::File root;
    juce::Array<juce::File> immutable;
    bool mounted = false;
};

TEST_F (ProjectLibraryFullDisk, EveryWriteFailsWithItsMessageAndTheOldFilesStay)
{
    Info p;
    ASSERT_TRUE (ProjectLibrary::createProject ("Song", "Songs", "version one\n", p).wasOk());
    const Snapshot before (p);
    fill();
    const auto big = textOfSize (2000);

    EXPECT_EQ (ProjectLibrary::saveOverCurrent (p, big).getErrorMessage(), "Failed to write temporary file");
    int version = 0;
    EXPECT_EQ (ProjectLibrary::writeNewVersion (p, big, version).getErrorMessage(), "Failed to write version file");
    EXPECT_FALSE (ProjectLibrary::versionFile (p, 2).exists());
    Info made;
    EXPECT_EQ (ProjectLibrary::createProject ("New", "Songs", big, made).getErrorMessage(), "Failed to write v1.zibro");
    EXPECT_FALSE (root.getChildFile ("Songs").getChildFile ("New").exists());
    EXPECT_EQ (ProjectLibrary::writeMeta (p).getErrorMessage(), "Failed to write temporary meta.json");
    EXPECT_TRUE (Snapshot (p) == before);

    // The folder moves (no space needed); its meta.json cannot be rewritten and stays as it was.
    Info renamed;
    EXPECT_EQ (ProjectLibrary::renameProject (p, "Renamed", renamed).getErrorMessage(), "Failed to write temporary meta.json");
    auto moved = p;
    moved.folder = p.folder.getSiblingFile ("Renamed");
    EXPECT_TRUE (Snapshot (moved) == before);
    EXPECT_EQ (temporariesBelow (root), 0);

    // Space again; the targets the file system will not replace fail the last step.
    ASSERT_TRUE (filler().deleteFile());
    if (! setImmutable (ProjectLibrary::currentVersionFile (moved), true)
        || ! setImmutable (ProjectLibrary::metaFile (moved), true))
        GTEST_SKIP() << "this file system keeps no immutable flag";
    EXPECT_EQ (ProjectLibrary::saveOverCurrent (moved, "version two\n").getErrorMessage(), "Failed to finalize save");
    EXPECT_EQ (ProjectLibrary::writeMeta (moved).getErrorMessage(), "Failed to finalize meta.json save");
    EXPECT_TRUE (Snapshot (moved) == before);
    EXPECT_EQ (temporariesBelow (root), 0);
}

namespace
{
constexpr const char* folderVariable = "ZIBRO_LIBRARY_KILL_FOLDER";

// The child: saves over, adds versions, drops old ones and rewrites meta.json until killed.
TEST (ProjectLibraryKillChild, Run)
{
    const char* folderPath = std::getenv (folderVariable);
    if (folderPath == nullptr)
        GTEST_SKIP() << "run by ProjectLibraryKill as a child process";
    auto project = ProjectLibrary::readMeta (juce::File (folderPath));
    ASSERT_TRUE (project.has_value());
    auto& p = *project;
    for (int i = 0;; ++i)
    {
        const auto text = textOfSize (i % 2 == 0 ? 300 : 1500);
        switch (i % 4)
        {
            case 0:
                ProjectLibrary::saveOverCurrent (p, text);
                break;
            case 1:
                if (int n = 0; ProjectLibrary::writeNewVersion (p, text, n).wasOk())
                    p.currentVersion = n;
                break;
            case 2:
                if (const auto versions = ProjectLibrary::listVersions (p); versions.size() > 4)
                {
                    Info updated;
                    juce::File current;
                    if (ProjectLibrary::deleteVersion (p, versions.getFirst(), updated, current).wasOk())
                        p = updated;
                }
                break;
            default:
                ProjectLibrary::writeMeta (p);
                break;
        }
        if (i == 3)
            juce::File (folderPath).getSiblingFile ("ready").create();
    }
}
} // namespace

TEST (ProjectLibraryKill, MetaAndVersionsAreAlwaysWholeOldOrNew)
{
    zibrotest::ScopedTempHome home;
    std::mt19937 random (20261101);
    std::uniform_int_distribution<int> delayUs (0, 30000);
    for (int run = 0; run < 40; ++run)
    {
        SCOPED_TRACE ("run " + std::to_string (run));
        Info p;
        ASSERT_TRUE (ProjectLibrary::createProject ("Killed" + juce::String (run), "Songs", textOfSize (10), p).wasOk());
        const auto ready = p.folder.getSiblingFile ("ready");
        ready.deleteFile();
        const auto pid = zibrotest::startTestChild ("ProjectLibraryKillChild.Run",
                                                    { { folderVariable, p.folder.getFullPathName().toStdString() } });
        ASSERT_GT (pid, 0);
        ASSERT_TRUE (zibrotest::waitForChildFile (ready, pid)) << "child did not start";
        std::this_thread::sleep_for (std::chrono::microseconds (delayUs (random)));
        ASSERT_TRUE (zibrotest::killChild (pid));

        // meta.json is whole: a JSON object with every member.
        const auto meta = juce::JSON::parse (ProjectLibrary::metaFile (p).loadFileAsString());
        ASSERT_TRUE (meta.isObject());
        for (const char* key : { "name", "category", "currentVersion", "createdAt", "modifiedAt", "schemaVersion" })
            EXPECT_TRUE (meta.hasProperty (key)) << key;
        const auto read = ProjectLibrary::readMeta (p.folder);
        ASSERT_TRUE (read.has_value());
        EXPECT_TRUE (ProjectLibrary::currentVersionFile (*read).existsAsFile()) << read->currentVersion;
        const auto versions = ProjectLibrary::listVersions (*read);
        EXPECT_GE (versions.size(), 1);
        for (const auto& f : versions)
            EXPECT_TRUE (isWhole (f.loadFileAsString())) << f.getFileName();
        // What the killed writer left is swept at the next start.
        ProjectLibrary::removeInterruptedSaves();
        EXPECT_EQ (temporariesBelow (p.folder), 0);
    }
}
