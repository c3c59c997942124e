// The start-up sweep of the program's save folders: what interrupted saves
// left goes, a save still being written and the saved files stay.

#include "presets/ProjectLibrary.h"

#include "support/ScopedTempHome.h"
#include "userdata/ZibroPaths.h"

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
