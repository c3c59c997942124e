#pragma once

// The one place where the per-user folder layout is written down.
//
// Four roots below the home directory (HOME only: the XDG variables are
// deliberately not consulted, so the files are always where the user guide
// says): <home>/.config/Zibro, <home>/.local/share/Zibro, <home>/.cache/Zibro
// and <home>/.local/state/Zibro. Folder accessors create the folder (and its
// parents) when missing; file accessors create only the folder that holds the
// file. Nothing here reports failure: a folder that cannot be created shows up
// as the caller's own write failure.
//
// Stateless; safe to call from any thread.

#include <juce_core/juce_core.h>

#include <functional>

class ZibroPaths
{
public:
    ZibroPaths() = delete;

    static juce::File ensureDirectory (const juce::File& dir);
    static juce::File getHomeChild (const juce::String& name);

    static juce::File getConfigDirectory();
    static juce::File getDataDirectory();
    static juce::File getCacheDirectory();
    static juce::File getStateDirectory();

    static juce::File getUserPreferencesFile();
    static juce::File getProjectsDirectory();
    static juce::File getSamplesDirectory();
    static juce::File getSampleCatalogFile();
    static juce::File getSoundfontsDirectory();
    static juce::File getDownloadsDirectory();
    static juce::File getPresetsDirectory();
    static juce::File getTuningPresetsDirectory();
    static juce::File getMidiDirectory();
    static juce::File getAudioImportDirectory();
    static juce::File getExportsDirectory();
    static juce::File getDiffSingerDirectory();
    static juce::File getUtauVoicesDirectory();
    static juce::File getMusicAiDirectory();
    static juce::File getThemesDirectory();
    static juce::File getScriptsDirectory();
    static juce::File getLogsDirectory();
    static juce::File getRecoveryDirectory();
    static juce::File getCrashesDirectory();
    static juce::File getDebugLogFile();
    static juce::File getFreezeStackDumpFile (const juce::String& stamp);
    static juce::File getDiffSingerRenderTempDirectory();
    static juce::File getUtauResamplerTempDirectory();
    static juce::File getLegacyTempDebugLogFile();
    static juce::File getProjectImportedSamplesDir (const juce::String& projectId);

    // A path in the project's imported-samples folder on which no file exists
    // yet: <stem>_<6 hex digits><ext>, or <stem>_<ms since 1970><ext> after 100
    // collisions. Creates no file.
    static juce::File makeUniqueImportPath (const juce::String& projectId, const juce::File& source);

    // Copies an existing file into the project's imported-samples folder and
    // returns the copy's full path; returns the source unchanged when the source
    // is missing or the copy fails.
    static juce::String copyToImportsFolder (const juce::String& projectId, const juce::String& sourcePath);

    // Turns a content-catalogue path ("~/.zibro/...", "~/...", or a plain path)
    // into a file.
    static juce::File expandCustomPath (const juce::String& path);

    // Test seam: the generator behind the random suffix of makeUniqueImportPath.
    // Returns 0..15 per call. Pass nullptr to restore the default.
    static void setSuffixDigitSourceForTesting (std::function<int()> source);
};
