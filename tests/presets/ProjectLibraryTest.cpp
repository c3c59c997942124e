// The start-up sweep of the program's save folders: what interrupted saves
// left goes, a save still being written and the saved files stay.

#include "presets/ProjectLibrary.h"

#include "support/ScopedTempHome.h"
#include "userdata/ZibroPaths.h"

#include <filesystem>
#include <gtest/gtest.h>

#include <unistd.h>

namespace
{
juce::File leaveDebris (const juce::File& folder, const juce::String& target, juce::int64 pid)
{
    EXPECT_TRUE (folder.createDirectory().wasOk());
    const auto f = folder.getChildFile ("." + target + ".zibro-tmp-" + juce::String (pid) + "-00000000000000ff");
    EXPECT_TRUE (f.replaceWithText ("partial"));
    return f;
}
} // namespace

TEST (ProjectLibrary, StartUpSweepRemovesInterruptedSavesAndKeepsLiveOnes)
{
    zibrotest::ScopedTempHome home;
    const auto projects = ZibroPaths::getProjectsDirectory();
    const auto song = projects.getChildFile ("Song");
    const auto idea = projects.getChildFile ("Drafts").getChildFile ("Idea");
    constexpr juce::int64 gone = 999999999;

    const juce::File dead[] = {
        leaveDebris (song, "v2.zibro", gone),
        leaveDebris (song, "meta.json", gone),
        leaveDebris (idea, "v1.zibro", gone),
        leaveDebris (ZibroPaths::getExportsDirectory(), "mix.wav", gone),
        leaveDebris (ZibroPaths::getMidiDirectory(), "song.mid", gone),
    };
    const auto live = leaveDebris (song, "v3.zibro", ::getpid());
    const auto saved = song.getChildFile ("v1.zibro");
    ASSERT_TRUE (saved.replaceWithText ("project"));

    EXPECT_EQ (ProjectLibrary::removeInterruptedSaves(), (int) std::size (dead));
    for (const auto& f : dead)
        EXPECT_FALSE (f.exists()) << f.getFullPathName();
    EXPECT_TRUE (live.exists());
    EXPECT_TRUE (saved.exists());
}

namespace
{
juce::var metaOf (const ProjectLibrary::ProjectInfo& p) { return juce::JSON::parse (ProjectLibrary::metaFile (p)); }
} // namespace

TEST (ProjectLibrary, CreatedProjectHoldsItsFirstVersionMetaAndRenders)
{
    zibrotest::ScopedTempHome home;
    ProjectLibrary::ProjectInfo p;
    ASSERT_TRUE (ProjectLibrary::createProject ("My:Song?", "", "a\nb", p).wasOk());

    EXPECT_EQ (p.name, "MySong");
    EXPECT_EQ (p.category, "Uncategorized");
    EXPECT_EQ (p.folder, ZibroPaths::getProjectsDirectory().getChildFile ("Uncategorized").getChildFile ("MySong"));
    EXPECT_EQ (p.currentVersion, 1);
    EXPECT_EQ (p.folder.getChildFile ("v1.zibro").loadFileAsString(), "a\r\nb");
    EXPECT_TRUE (p.folder.getChildFile ("renders").isDirectory());
    EXPECT_EQ (p.folder.getChildFile ("renders").getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    EXPECT_EQ ((int) metaOf (p)["currentVersion"], 1);
    EXPECT_EQ (metaOf (p)["name"].toString(), "MySong");
}

TEST (ProjectLibrary, CreateRefusesNamesThatLeaveNothingAndExistingProjects)
{
    zibrotest::ScopedTempHome home;
    ProjectLibrary::ProjectInfo untouched;
    untouched.name = "kept";
    for (const char* name : { "", "  ", "/:*?", ".", "..", " .. " })
    {
        auto p = untouched;
        const auto r = ProjectLibrary::createProject (name, "Songs", "x", p);
        EXPECT_EQ (r.getErrorMessage(), "Invalid project name") << name;
        EXPECT_EQ (p.name, "kept") << name;
    }

    ProjectLibrary::ProjectInfo first;
    ASSERT_TRUE (ProjectLibrary::createProject ("Tune", "Songs", "first", first).wasOk());
    ProjectLibrary::ProjectInfo second;
    EXPECT_EQ (ProjectLibrary::createProject (" Tune ", "Songs", "second", second).getErrorMessage(),
               "Project already exists: Tune");
    EXPECT_EQ (first.folder.getChildFile ("v1.zibro").loadFileAsString(), "first");
    // A file of that name counts too; another category is free.
    ASSERT_TRUE (ZibroPaths::getProjectsDirectory().getChildFile ("Songs").getChildFile ("Loose").replaceWithText ("f"));
    EXPECT_FALSE (ProjectLibrary::createProject ("Loose", "Songs", "x", second).wasOk());
    EXPECT_TRUE (ProjectLibrary::createProject ("Tune", "Drafts", "x", second).wasOk());
}

TEST (ProjectLibrary, NewVersionKeepsTheFirstAndItsCreationTime)
{
    zibrotest::ScopedTempHome home;
    ProjectLibrary::ProjectInfo p;
    ASSERT_TRUE (ProjectLibrary::createProject ("Song", "Songs", "one", p).wasOk());
    const auto created = metaOf (p)["created"].toString();
    int version = 0;
    ASSERT_TRUE (ProjectLibrary::writeNewVersion (p, "two", version).wasOk());
    EXPECT_EQ (version, 2);
    EXPECT_EQ (p.folder.getChildFile ("v1.zibro").loadFileAsString(), "one");
    EXPECT_EQ (p.folder.getChildFile ("v2.zibro").loadFileAsString(), "two");
    EXPECT_EQ ((int) metaOf (p)["currentVersion"], 2);
    EXPECT_EQ (metaOf (p)["created"].toString(), created);
}

TEST (ProjectLibrary, ListingFindsProjectsByCategoryAndSkipsOtherFolders)
{
    zibrotest::ScopedTempHome home;
    ProjectLibrary::ProjectInfo a, b, c;
    ASSERT_TRUE (ProjectLibrary::createProject ("A", "Songs", "x", a).wasOk());
    ASSERT_TRUE (ProjectLibrary::createProject ("B", "Songs", "x", b).wasOk());
    ASSERT_TRUE (ProjectLibrary::createProject ("C", "Drafts", "x", c).wasOk());
    const auto songs = ZibroPaths::getProjectsDirectory().getChildFile ("Songs");
    ASSERT_TRUE (songs.getChildFile ("NoMeta").createDirectory().wasOk());
    ASSERT_TRUE (songs.getChildFile ("BadMeta").createDirectory().wasOk());
    ASSERT_TRUE (songs.getChildFile ("BadMeta").getChildFile ("meta.json").replaceWithText ("[1, 2]"));

    const auto names = [] (const std::vector<ProjectLibrary::ProjectInfo>& list)
    {
        juce::StringArray out;
        for (const auto& p : list)
            out.add (p.name);
        out.sort (false);
        return out.joinIntoString (",");
    };
    EXPECT_EQ (names (ProjectLibrary::listProjects ("Songs")), "A,B");
    EXPECT_EQ (names (ProjectLibrary::listProjects ("")), "A,B,C");
    for (const char* category : { "Missing", ".", "..", "Songs/A", "../Songs" })
        EXPECT_TRUE (ProjectLibrary::listProjects (category).empty()) << category;
}

TEST (ProjectLibrary, DeleteRemovesTheFolderButNotWhatALinkInsidePointsTo)
{
    zibrotest::ScopedTempHome home;
    zibrotest::ScopedTempDir outside;
    const auto keep = juce::File (outside.path().string()).getChildFile ("keep.txt");
    ASSERT_TRUE (keep.replaceWithText ("kept"));
    ProjectLibrary::ProjectInfo p;
    ASSERT_TRUE (ProjectLibrary::createProject ("Song", "Songs", "x", p).wasOk());
    ASSERT_TRUE (juce::File (outside.path().string()).createSymbolicLink (p.folder.getChildFile ("renders").getChildFile ("out"), false));

    EXPECT_TRUE (ProjectLibrary::deleteProject (p).wasOk());
    EXPECT_FALSE (p.folder.exists());
    EXPECT_TRUE (keep.existsAsFile());
    EXPECT_EQ (ProjectLibrary::deleteProject (p).getErrorMessage(), "Project folder does not exist");
}
