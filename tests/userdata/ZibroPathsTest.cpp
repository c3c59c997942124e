/*
 * Checks where the program keeps its files, each test working in a temporary home of its own. A
 * table pairs the accessors with their expected places and with whether the call creates the
 * folder. The later tests cover import names and copies, project ids that try to leave their
 * folder, and the expansion of "~". The source of random digits is shared by the whole program, so
 * the test that replaces it must put it back.
 */
#include "userdata/ZibroPaths.h"

#include "support/ScopedTempHome.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace
{
juce::File homeOf (const zibrotest::ScopedTempHome& h) { return juce::File (h.home().string()); }

struct Layout
{
    const char* name;
    juce::File (*accessor)();
    const char* relative; // below <home>
    // True when the call creates the folder it returns. False for files, where only the parent
    // folder is created.
    bool ensured;
};

const Layout kLayout[] = {
    { "config", &ZibroPaths::getConfigDirectory, ".config/Zibro", true },
    { "data", &ZibroPaths::getDataDirectory, ".local/share/Zibro", true },
    { "cache", &ZibroPaths::getCacheDirectory, ".cache/Zibro", true },
    { "state", &ZibroPaths::getStateDirectory, ".local/state/Zibro", true },
    { "prefs", &ZibroPaths::getUserPreferencesFile, ".config/Zibro/user_preferences.xml", false },
    { "projects", &ZibroPaths::getProjectsDirectory, ".local/share/Zibro/Projects", true },
    { "samples", &ZibroPaths::getSamplesDirectory, ".local/share/Zibro/Samples", true },
    { "catalog", &ZibroPaths::getSampleCatalogFile, ".local/share/Zibro/sample-index.json", false },
    { "soundfonts", &ZibroPaths::getSoundfontsDirectory, ".local/share/Zibro/Soundfonts", true },
    { "downloads", &ZibroPaths::getDownloadsDirectory, ".local/share/Zibro/Downloads", true },
    { "presets", &ZibroPaths::getPresetsDirectory, ".local/share/Zibro/Presets", true },
    { "tunings", &ZibroPaths::getTuningPresetsDirectory, ".local/share/Zibro/Tunings", true },
    { "midi", &ZibroPaths::getMidiDirectory, ".local/share/Zibro/MIDI", true },
    { "audio", &ZibroPaths::getAudioImportDirectory, ".local/share/Zibro/Audio", true },
    { "exports", &ZibroPaths::getExportsDirectory, ".local/share/Zibro/Exports", true },
    { "diffsinger", &ZibroPaths::getDiffSingerDirectory, ".local/share/Zibro/DiffSinger", true },
    { "utau", &ZibroPaths::getUtauVoicesDirectory, ".local/share/Zibro/UTAU/voices", true },
    { "musicai", &ZibroPaths::getMusicAiDirectory, ".local/share/Zibro/MusicAI", true },
    { "themes", &ZibroPaths::getThemesDirectory, ".local/share/Zibro/Themes", true },
    { "scripts", &ZibroPaths::getScriptsDirectory, ".local/share/Zibro/Scripts", true },
    { "logs", &ZibroPaths::getLogsDirectory, ".local/state/Zibro/logs", true },
    { "recovery", &ZibroPaths::getRecoveryDirectory, ".local/state/Zibro/Recovery", true },
    { "crashes", &ZibroPaths::getCrashesDirectory, ".local/state/Zibro/crashes", true },
    { "debuglog", &ZibroPaths::getDebugLogFile, ".local/state/Zibro/logs/zibro_debug.log", false },
    { "dsrenders", &ZibroPaths::getDiffSingerRenderTempDirectory, ".cache/Zibro/diffsinger-renders", true },
    { "utautemp", &ZibroPaths::getUtauResamplerTempDirectory, ".cache/Zibro/utau-resampler", true },
};

TEST (ZibroPaths, LayoutBelowHomeIgnoringXdg)
{
    for (const auto& row : kLayout)
    {
        // A new home for each row, so a folder made by an earlier accessor cannot make this one
        // pass.
        zibrotest::ScopedTempHome tempHome;
        // Moved XDG folders must change nothing.
        setenv ("XDG_CONFIG_HOME", "/nonexistent/xdg-config", 1);
        setenv ("XDG_DATA_HOME", "/nonexistent/xdg-data", 1);

        // Built from the temporary home and not from the environment, so an accessor that followed
        // the XDG variables would give another path and fail.
        const auto expected = homeOf (tempHome).getChildFile (row.relative);
        const auto got = row.accessor();
        EXPECT_EQ (got.getFullPathName(), expected.getFullPathName()) << row.name;
        if (row.ensured)
            EXPECT_TRUE (got.isDirectory()) << row.name;
        else
        {
            EXPECT_FALSE (got.exists()) << row.name << ": a file accessor creates no file";
            EXPECT_TRUE (got.getParentDirectory().isDirectory()) << row.name;
        }
    }
}

TEST (ZibroPaths, FreshHomeGetsOnlyWhatWasAskedFor)
{
    zibrotest::ScopedTempHome tempHome;
    const auto h = homeOf (tempHome);
    (void) ZibroPaths::getCrashesDirectory();
    EXPECT_TRUE (h.getChildFile (".local/state/Zibro/crashes").isDirectory());
    // Asking for a state folder must not create the data folder beside it.
    EXPECT_FALSE (h.getChildFile (".local/share/Zibro").exists());

    (void) ZibroPaths::getUserPreferencesFile();
    EXPECT_TRUE (h.getChildFile (".config/Zibro").isDirectory());
    EXPECT_FALSE (h.getChildFile (".config/Zibro/user_preferences.xml").exists());

    // This one only builds a path and creates nothing, unlike the folder accessors.
    EXPECT_EQ (ZibroPaths::getHomeChild ("x").getFullPathName(), h.getChildFile ("x").getFullPathName());
    EXPECT_FALSE (h.getChildFile ("x").exists());

    EXPECT_EQ (ZibroPaths::getFreezeStackDumpFile ("2026").getFileName(), juce::String ("zibro_freeze_2026.txt"));
}

TEST (ZibroPaths, UniqueImportPath)
{
    zibrotest::ScopedTempHome tempHome;
    const auto folder = ZibroPaths::getProjectImportedSamplesDir ("p1");
    EXPECT_EQ (folder.getFullPathName(),
               homeOf (tempHome).getChildFile (".local/share/Zibro/ProjectAssets/p1/ImportedSamples").getFullPathName());
    EXPECT_TRUE (folder.isDirectory());

    const auto path = ZibroPaths::makeUniqueImportPath ("p1", juce::File ("/tmp/kick.wav"));
    EXPECT_EQ (path.getParentDirectory(), folder);
    const auto name = path.getFileName();
    // The digits in the pattern only give the length: six characters between "kick_" and the
    // extension.
    ASSERT_EQ (name.length(), juce::String ("kick_123456.wav").length()) << name;
    EXPECT_TRUE (name.startsWith ("kick_"));
    EXPECT_TRUE (name.endsWith (".wav"));
    // "kick_" takes positions 0 to 4, so the six hex digits are at 5 to 10.
    EXPECT_TRUE (name.substring (5, 11).containsOnly ("0123456789abcdef")) << name;
    // Only a free name is returned; creating the file is left to the caller.
    EXPECT_FALSE (path.exists());

    const auto noExt = ZibroPaths::makeUniqueImportPath ("p1", juce::File ("/tmp/README"));
    EXPECT_TRUE (noExt.getFileName().startsWith ("README_"));
    // "README_" is 7 characters and the suffix 6, so 13 leaves no room for a trailing dot when the
    // source has no extension.
    EXPECT_EQ (noExt.getFileName().length(), 13);
}

TEST (ZibroPaths, UniqueImportPathFallsBackToMillisecondsAfter100Collisions)
{
    zibrotest::ScopedTempHome tempHome;
    ZibroPaths::setSuffixDigitSourceForTesting ([] { return 10; }); // always "aaaaaa"
    const auto folder = ZibroPaths::getProjectImportedSamplesDir ("p1");
    // Takes the one name the fixed digits can give, so each attempt collides and the fallback has
    // to be used.
    ASSERT_TRUE (folder.getChildFile ("kick_aaaaaa.wav").create().wasOk());

    const auto before = juce::Time::currentTimeMillis();
    const auto path = ZibroPaths::makeUniqueImportPath ("p1", juce::File ("/x/kick.wav"));
    // Goes back to the normal source right after the call; otherwise later tests would keep
    // getting "aaaaaa".
    ZibroPaths::setSuffixDigitSourceForTesting (nullptr);

    const auto ms = path.getFileNameWithoutExtension().fromFirstOccurrenceOf ("kick_", false, false).getLargeIntValue();
    // A suffix of "aaaaaa" would read as 0 here, so this also shows that the time was used.
    EXPECT_GE (ms, before);
    EXPECT_EQ (path.getFileExtension(), juce::String (".wav"));
}

TEST (ZibroPaths, ProjectIdCannotLeaveTheAssetsFolder)
{
    zibrotest::ScopedTempHome tempHome;
    const auto assets = homeOf (tempHome).getChildFile (".local/share/Zibro/ProjectAssets");
    // Climbing ids, one with a slash, and two that would name the assets folder itself.
    for (auto id : { "../../evil", "..", "a/b", "", "." })
    {
        const auto dir = ZibroPaths::getProjectImportedSamplesDir (id);
        EXPECT_TRUE (dir.isAChildOf (assets)) << id << " -> " << dir.getFullPathName();
        // The result must be exactly two levels below the assets folder, the id and then
        // ImportedSamples. A slash kept from "a/b" would make it three, and an empty id only one.
        EXPECT_EQ (dir.getParentDirectory().getParentDirectory(), assets) << id;
    }
}

TEST (ZibroPaths, CopyToImportsFolder)
{
    zibrotest::ScopedTempHome tempHome;
    zibrotest::ScopedTempDir src;
    const juce::File source (juce::String ((src.path() / "take.wav").string()));
    ASSERT_TRUE (source.replaceWithText ("RIFF"));

    const auto copied = ZibroPaths::copyToImportsFolder ("p2", source.getFullPathName());
    EXPECT_NE (copied, source.getFullPathName());
    EXPECT_EQ (juce::File (copied).loadFileAsString(), juce::String ("RIFF"));
    EXPECT_EQ (juce::File (copied).getParentDirectory(), ZibroPaths::getProjectImportedSamplesDir ("p2"));

    const juce::String missing = (src.path() / "missing.wav").string();
    // When the copy fails, the given path comes back unchanged, so the caller still has the
    // original location.
    EXPECT_EQ (ZibroPaths::copyToImportsFolder ("p2", missing), missing);
    // Only the first copy is there; the failed one left no empty file behind.
    EXPECT_EQ (ZibroPaths::getProjectImportedSamplesDir ("p2").getNumberOfChildFiles (juce::File::findFiles), 1);
}

TEST (ZibroPaths, ExpandCustomPath)
{
    zibrotest::ScopedTempHome tempHome;
    const auto h = homeOf (tempHome);
    const auto data = h.getChildFile (".local/share/Zibro");
    struct Case { const char* in; juce::File out; };
    // The old "~/.zibro" folder maps to the data folder, with either kind of slash after it, and
    // has to be recognised before the plain "~", which would give a .zibro folder in the home.
    // Paths without "~" stay as they are.
    const Case cases[] = {
        { "~/.zibro/Soundfonts/x", data.getChildFile ("Soundfonts/x") },
        { "~/.zibro\\Soundfonts", data.getChildFile ("Soundfonts") },
        { "~/.zibro", data },
        { "~/Music", h.getChildFile ("Music") },
        { "~", h },
        { "/opt/sf", juce::File ("/opt/sf") },
    };
    for (const auto& c : cases)
        EXPECT_EQ (ZibroPaths::expandCustomPath (c.in).getFullPathName(), c.out.getFullPathName()) << c.in;
}
} // namespace
