#include "safeio/AtomicFile.h"

#include "support/ScopedTempHome.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace zibro::safeio;

namespace
{
juce::File folderOf (const zibrotest::ScopedTempDir& dir)
{
    return juce::File (juce::String (dir.path().string()));
}

int countTemporaries (const juce::File& folder)
{
    int n = 0;
    for (const auto& e : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
        n += isAtomicTemporaryName (e.getFile().getFileName()) ? 1 : 0;
    return n;
}

std::size_t failAfter = 0;
bool failPastLimit (std::size_t bytesSoFar, std::size_t chunk) { return bytesSoFar + chunk <= failAfter; }
} // namespace

TEST (AtomicFile, ReplacesContentAndKeepsMode)
{
    zibrotest::ScopedTempDir dir;
    const auto target = folderOf (dir).getChildFile ("sub folder/prefs.json");

    juce::String error;
    ASSERT_TRUE (writeTextAtomically (target, "{\"a\": 1}", &error)) << error;
    EXPECT_EQ (target.loadFileAsString(), "{\"a\": 1}");

    ::chmod (target.getFullPathName().toRawUTF8(), 0600);
    ASSERT_TRUE (writeTextAtomically (target, "second", &error)) << error;
    EXPECT_EQ (target.loadFileAsString(), "second");

    struct stat st {};
    ASSERT_EQ (::stat (target.getFullPathName().toRawUTF8(), &st), 0);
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
    failAfter = std::size_t (1) << 20;
    detail::setWriteFaultForTesting (failPastLimit);
    juce::String error;
    const bool ok = writeTextAtomically (target, big, &error);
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
    const auto unrelated = folder.getChildFile (".hidden");
    ASSERT_TRUE (dead.replaceWithText ("partial"));
    ASSERT_TRUE (mine.replaceWithText ("in progress"));
    ASSERT_TRUE (unrelated.replaceWithText ("keep"));

    EXPECT_EQ (removeStaleTemporaries (folder), 1);
    EXPECT_FALSE (dead.exists());
    EXPECT_TRUE (mine.exists());
    EXPECT_TRUE (unrelated.exists());
}
