/*
 * Checks file saves that either replace the target completely or leave the old content untouched.
 * Text and streamed saves are run normally and with a simulated full disk, and the folder is then
 * searched for leftover temporaries. Other tests plant leftovers whose names carry a writer's pid
 * and check which ones a sweep removes, both when it is called directly and when it happens as
 * part of the next save. The write fault is process-wide state, so a test that sets it clears it
 * again before checking results.
 */
#include "safeio/AtomicFile.h"

#include "support/ScopedTempHome.h"

#include <filesystem>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <iterator>
#include <vector>

using namespace zibro::safeio;

namespace
{
juce::File folderOf (const zibrotest::ScopedTempDir& dir)
{
    return juce::File (juce::String (dir.path().string()));
}

// Looks at this folder only, not below it. Temporaries start with a dot, and findFiles without the
// flag for ignoring hidden files lists those as well.
int countTemporaries (const juce::File& folder)
{
    int n = 0;
    for (const auto& e : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
        n += isAtomicTemporaryName (e.getFile().getFileName()) ? 1 : 0;
    return n;
}

// The limit sits at namespace scope because the fault function receives only the two sizes. Set it
// before installing the function.
std::size_t failAfter = 0;
// True lets the chunk through, false makes the write fail. With a limit of 1048576, a chunk of
// 1000 after 1048000 bytes would reach 1049000 and is refused.
bool failPastLimit (std::size_t bytesSoFar, std::size_t chunk) { return bytesSoFar + chunk <= failAfter; }
} // namespace

TEST (AtomicFile, ReplacesContentAndKeepsMode)
{
    zibrotest::ScopedTempDir dir;
    // The subfolder does not exist yet, so the first save has to create it.
    const auto target = folderOf (dir).getChildFile ("sub folder/prefs.json");

    juce::String error;
    ASSERT_TRUE (writeTextAtomically (target, "{\"a\": 1}", &error)) << error;
    EXPECT_EQ (target.loadFileAsString(), "{\"a\": 1}");

    ::chmod (target.getFullPathName().toRawUTF8(), 0600);
    // The second save replaces a file whose mode is now 0600. A new file put in its place would
    // not have that mode by itself, so the save must carry it over.
    ASSERT_TRUE (writeTextAtomically (target, "second", &error)) << error;
    EXPECT_EQ (target.loadFileAsString(), "second");

    struct stat st {};
    ASSERT_EQ (::stat (target.getFullPathName().toRawUTF8(), &st), 0);
    // The mask drops the file type bits and leaves the permissions.
    EXPECT_EQ (st.st_mode & 0777, 0600u);
    EXPECT_EQ (countTemporaries (target.getParentDirectory()), 0);
}

TEST (AtomicFile, FullDiskKeepsTheOldFile)
{
    zibrotest::ScopedTempDir dir;
    const auto target = folderOf (dir).getChildFile ("project.xml");
    ASSERT_TRUE (writeTextAtomically (target, "old complete document"));

    // A large write that runs out of space part way through.
    const juce::String big = juce::String::repeatedString ("x", 3 << 20);
    // The text is 3 MiB and the limit 1 MiB, so the failure comes after part of it may already be
    // written.
    failAfter = std::size_t (1) << 20;
    detail::setWriteFaultForTesting (failPastLimit);
    juce::String error;
    const bool ok = writeTextAtomically (target, big, &error);
    // Cleared before the checks, because the fault would otherwise also hit later writes in this
    // process.
    detail::setWriteFaultForTesting (nullptr);

    EXPECT_FALSE (ok);
    EXPECT_TRUE (error.contains ("project.xml")) << error;
    EXPECT_EQ (target.loadFileAsString(), "old complete document");
    EXPECT_EQ (countTemporaries (target.getParentDirectory()), 0);
}

TEST (AtomicFile, RefusesUnwritablePlacesAndCleansStaleTemporaries)
{
    zibrotest::ScopedTempDir dir;
    const auto folder = folderOf (dir);

    juce::String error;
    EXPECT_FALSE (writeTextAtomically (folder, "x", &error)); // a folder, not a file
    EXPECT_FALSE (error.isEmpty());

    // A temporary of a writer that no longer exists, and one of this process.
    const auto dead = folder.getChildFile (".prefs.json.zibro-tmp-999999999-00ff");
    const auto mine = folder.getChildFile (".prefs.json.zibro-tmp-" + juce::String (::getpid()) + "-00aa");
    // A leading dot alone does not make a file a temporary.
    const auto unrelated = folder.getChildFile (".hidden");
    ASSERT_TRUE (dead.replaceWithText ("partial"));
    ASSERT_TRUE (mine.replaceWithText ("in progress"));
    ASSERT_TRUE (unrelated.replaceWithText ("keep"));

    // Only the file of the dead writer counts. The one with this process's pid may be a save still
    // in progress.
    EXPECT_EQ (removeStaleTemporaries (folder), 1);
    EXPECT_FALSE (dead.exists());
    EXPECT_TRUE (mine.exists());
    EXPECT_TRUE (unrelated.exists());
}

namespace
{
// A leftover as an interrupted save leaves it: the pattern, a writer's pid.
juce::File leaveDebris (const juce::File& folder, const juce::String& target, juce::int64 pid, juce::RelativeTime age = juce::RelativeTime())
{
    // The name is a dot, the target's name, the marker, the writer's pid and a hex part. The sweep
    // reads the pid back from it, so a change to the pattern has to be made here too.
    const auto f = folder.getChildFile ("." + target + ".zibro-tmp-" + juce::String (pid) + "-0123456789abcdef");
    EXPECT_TRUE (f.replaceWithText ("partial"));
    if (age.inSeconds() > 0)
    {
        EXPECT_TRUE (f.setLastModificationTime (juce::Time::getCurrentTime() - age));
    }
    return f;
}
} // namespace

TEST (AtomicFile, StaleTemporariesGoByWriterAndAgeAndLiveOnesStay)
{
    zibrotest::ScopedTempDir dir;
    const auto folder = folderOf (dir);
    const juce::int64 self = ::getpid();
    const juce::int64 parent = ::getppid(); // alive for as long as this test runs
    // A missing writer or pid 0 means removal even when the file is fresh. A live pid protects a
    // file only for a while: this process's own is dropped at ten minutes, as older than the run,
    // and another writer's at two hours.
    const struct
    {
        const char* what;
        juce::int64 pid;
        juce::RelativeTime age;
        bool removed;
    } cases[] = {
        { "writer gone", 999999999, juce::RelativeTime(), true },
        { "no pid", 0, juce::RelativeTime(), true },
        { "this process, written now", self, juce::RelativeTime(), false },
        { "this pid, but before this run (a reused pid)", self, juce::RelativeTime::minutes (10), true },
        { "another live writer", parent, juce::RelativeTime(), false },
        { "another live writer, older than any write takes", parent, juce::RelativeTime::hours (2), true },
    };
    std::vector<juce::File> files;
    // The index in the name keeps the files apart. Two cases share this process's pid and two the
    // parent's, and would otherwise land on the same path.
    for (std::size_t i = 0; i < std::size (cases); ++i)
        files.push_back (leaveDebris (folder, "song" + juce::String ((int) i) + ".mid", cases[i].pid, cases[i].age));
    const auto saved = folder.getChildFile ("song.mid");
    ASSERT_TRUE (saved.replaceWithText ("kept"));

    int expected = 0;
    for (const auto& c : cases)
        expected += c.removed ? 1 : 0;
    // Four of the six cases are marked removed. song.mid lacks the temporary pattern, so it must
    // be neither counted nor deleted.
    EXPECT_EQ (removeStaleTemporaries (folder), expected);
    for (std::size_t i = 0; i < std::size (cases); ++i)
        EXPECT_EQ (files[i].exists(), ! cases[i].removed) << cases[i].what;
    EXPECT_TRUE (saved.exists());
}

TEST (AtomicFile, NextSaveIntoAFolderRemovesItsDebris)
{
    // No sweep is called in this test. Both ways of starting a save must clear the dead writer's
    // file on their own and spare the live one.
    for (const bool exportStyle : { false, true })
    {
        SCOPED_TRACE (exportStyle ? "a temporary made beside an export" : "an atomic save");
        zibrotest::ScopedTempDir dir;
        const auto folder = folderOf (dir);
        const auto dead = leaveDebris (folder, "take.wav", 999999999);
        const auto live = leaveDebris (folder, "take.wav", ::getpid());

        const auto target = folder.getChildFile ("take.wav");
        if (exportStyle)
        {
            // The temporary is created empty in the target's own folder, where a later rename
            // stays within one file system. The caller owns it, so the test deletes it.
            const auto temp = createTemporaryBeside (target);
            ASSERT_TRUE (temp.existsAsFile());
            EXPECT_EQ (temp.getSize(), 0);
            EXPECT_EQ (temp.getParentDirectory(), folder);
            EXPECT_TRUE (isAtomicTemporaryName (temp.getFileName())) << temp.getFileName();
            EXPECT_TRUE (temp.getFileName().startsWith (".take.wav.zibro-tmp-" + juce::String (::getpid()) + "-"));
            EXPECT_TRUE (temp.deleteFile());
        }
        else
            ASSERT_TRUE (writeTextAtomically (target, "whole"));
        EXPECT_FALSE (dead.exists());
        EXPECT_TRUE (live.exists());
    }
}

TEST (AtomicFile, TemporaryBesideKeepsTheSuffixAndRefusesAMissingFolder)
{
    zibrotest::ScopedTempDir dir;
    const auto folder = folderOf (dir);
    const auto temp = createTemporaryBeside (folder.getChildFile ("mix.wav"), ".wav");
    EXPECT_TRUE (temp.hasFileExtension ("wav")) << temp.getFileName();
    EXPECT_TRUE (isAtomicTemporaryName (temp.getFileName()));
    // A missing folder gives an empty File and is not created, unlike in writeTextAtomically,
    // which makes the parent folder itself.
    EXPECT_EQ (createTemporaryBeside (folder.getChildFile ("no such folder/mix.wav")), juce::File());
}

TEST (AtomicFile, SweepBelowReachesTheGivenDepthOnly)
{
    zibrotest::ScopedTempDir dir;
    const auto root = folderOf (dir);
    const auto one = root.getChildFile ("project");
    const auto two = one.getChildFile ("inner");
    ASSERT_TRUE (two.createDirectory().wasOk());
    const auto atRoot = leaveDebris (root, "a.zibro", 999999999);
    const auto atOne = leaveDebris (one, "v1.zibro", 999999999);
    const auto atTwo = leaveDebris (two, "v1.zibro", 999999999);
    // Depth 1 covers the root and its direct subfolders: a.zibro and project/v1.zibro go, while
    // project/inner/v1.zibro lies one level too deep.
    EXPECT_EQ (removeStaleTemporariesBelow (root, 1), 2);
    EXPECT_FALSE (atRoot.exists());
    EXPECT_FALSE (atOne.exists());
    EXPECT_TRUE (atTwo.exists());
}

// A streamed write: many small writes reach the file in order; a producer
// that fails, or a disk that fills part way, leaves the old file whole and
// no temporary behind.
TEST (AtomicFile, StreamedWriteKeepsOrderAndFailsWhole)
{
    zibrotest::ScopedTempDir dir;
    const auto target = folderOf (dir).getChildFile ("recovery.xml");
    ASSERT_TRUE (writeTextAtomically (target, "old complete document"));

    // The same producer fills the file and the in-memory copy it is compared with, so a lost or
    // swapped block shows up as a difference. It stops at the first failed write and reports that
    // by returning false.
    const auto produce = [] (juce::OutputStream& out) {
        for (int i = 0; i < 400000; ++i) // about 3 MB, past the stream's buffer
            if (! out.writeText ("line " + juce::String (i) + "\n", false, false, nullptr))
                return false;
        return true;
    };
    juce::String expected;
    {
        juce::MemoryOutputStream text;
        (void) produce (text);
        expected = text.toUTF8();
    }
    juce::String error;
    ASSERT_TRUE (writeStreamAtomically (target, produce, &error)) << error;
    EXPECT_EQ (target.loadFileAsString(), expected);

    // Puts the old text back, since the successful save above replaced it and the failure checks
    // below compare against it.
    ASSERT_TRUE (writeTextAtomically (target, "old complete document"));
    // The text is written, but the producer still returns false, so its result alone must be
    // enough to abandon the save. The error differs from the one for a failed write.
    EXPECT_FALSE (writeStreamAtomically (target, [] (juce::OutputStream& out) { return out.writeText ("half", false, false, nullptr) && false; }, &error));
    EXPECT_TRUE (error.contains ("could not be made")) << error;
    EXPECT_EQ (target.loadFileAsString(), "old complete document");

    // The producer's output is well past this limit, so the write breaks off part way.
    failAfter = std::size_t (1) << 20;
    detail::setWriteFaultForTesting (failPastLimit);
    const bool ok = writeStreamAtomically (target, produce, &error);
    detail::setWriteFaultForTesting (nullptr);
    EXPECT_FALSE (ok);
    EXPECT_TRUE (error.contains ("recovery.xml")) << error;
    EXPECT_EQ (target.loadFileAsString(), "old complete document");
    // One check covers every save in this test, as they all used the same folder.
    EXPECT_EQ (countTemporaries (target.getParentDirectory()), 0);
}
