/*
 * Builds paths by appending fixed names to the home directory and creates the folders on the way,
 * so merely asking for a folder can change the disk. Nothing is cached: each call looks again, and
 * a folder deleted while the program runs comes back at the next request. Imported samples take
 * the longest path, from a project id made into a folder name, through a free file name, to the
 * copy. The only shared state is the replaceable digit source, guarded by a mutex.
 */
#include "userdata/ZibroPaths.h"

#include <mutex>

namespace
{
juce::File home()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

juce::File ensuredRoot (std::initializer_list<const char*> parts)
{
    // Appends one level per part: ".local", "share", "Zibro" gives <home>/.local/share/Zibro.
    auto dir = home();
    for (auto* part : parts)
        dir = dir.getChildFile (part);
    return ZibroPaths::ensureDirectory (dir);
}

juce::File ensuredChild (const juce::File& parent, const char* name)
{
    return ZibroPaths::ensureDirectory (parent.getChildFile (name));
}

// A project id becomes one folder name: it must not be able to reach outside
// the ProjectAssets folder (ids arrive with project files from elsewhere).
juce::String safeFolderName (const juce::String& id)
{
    juce::String out;
    for (auto c : id)
    {
        // Separators are replaced, so "../x" becomes ".._x", one plain name.
        const bool ok = juce::CharacterFunctions::isLetterOrDigit (c) || c == '-' || c == '_' || c == '.';
        out += ok ? juce::String::charToString (c) : juce::String ("_");
    }
    // "." and ".." pass the character test but would name the assets folder itself or its parent,
    // and an empty id would add no level at all. The prefix turns them into "_.", "_.." and "_".
    if (out.isEmpty() || out.containsOnly ("."))
        out = "_" + out;
    return out;
}

// Guards suffixSourceOverride, which one thread may replace while another is choosing an import
// name.
std::mutex suffixSourceMutex;
std::function<int()> suffixSourceOverride;
} // namespace

juce::File ZibroPaths::ensureDirectory (const juce::File& dir)
{
    // The result of the creation is dropped and dir is returned either way, so a returned folder
    // is not proof that it exists.
    if (! dir.isDirectory())
        (void) dir.createDirectory();
    return dir;
}

// Only builds the path; unlike the folder accessors below it creates nothing.
juce::File ZibroPaths::getHomeChild (const juce::String& name) { return home().getChildFile (name); }

juce::File ZibroPaths::getConfigDirectory() { return ensuredRoot ({ ".config", "Zibro" }); }
juce::File ZibroPaths::getDataDirectory() { return ensuredRoot ({ ".local", "share", "Zibro" }); }
juce::File ZibroPaths::getCacheDirectory() { return ensuredRoot ({ ".cache", "Zibro" }); }
juce::File ZibroPaths::getStateDirectory() { return ensuredRoot ({ ".local", "state", "Zibro" }); }

juce::File ZibroPaths::getUserPreferencesFile() { return getConfigDirectory().getChildFile ("user_preferences.xml"); }
juce::File ZibroPaths::getProjectsDirectory() { return ensuredChild (getDataDirectory(), "Projects"); }
juce::File ZibroPaths::getSamplesDirectory() { return ensuredChild (getDataDirectory(), "Samples"); }
juce::File ZibroPaths::getSampleCatalogFile() { return getDataDirectory().getChildFile ("sample-index.json"); }
juce::File ZibroPaths::getSoundfontsDirectory() { return ensuredChild (getDataDirectory(), "Soundfonts"); }
juce::File ZibroPaths::getDownloadsDirectory() { return ensuredChild (getDataDirectory(), "Downloads"); }
juce::File ZibroPaths::getPresetsDirectory() { return ensuredChild (getDataDirectory(), "Presets"); }
juce::File ZibroPaths::getTuningPresetsDirectory() { return ensuredChild (getDataDirectory(), "Tunings"); }
juce::File ZibroPaths::getMidiDirectory() { return ensuredChild (getDataDirectory(), "MIDI"); }
juce::File ZibroPaths::getAudioImportDirectory() { return ensuredChild (getDataDirectory(), "Audio"); }
juce::File ZibroPaths::getExportsDirectory() { return ensuredChild (getDataDirectory(), "Exports"); }
juce::File ZibroPaths::getDiffSingerDirectory() { return ensuredChild (getDataDirectory(), "DiffSinger"); }
juce::File ZibroPaths::getUtauVoicesDirectory() { return ensuredChild (ensuredChild (getDataDirectory(), "UTAU"), "voices"); }
juce::File ZibroPaths::getMusicAiDirectory() { return ensuredChild (getDataDirectory(), "MusicAI"); }
juce::File ZibroPaths::getThemesDirectory() { return ensuredChild (getDataDirectory(), "Themes"); }
juce::File ZibroPaths::getScriptsDirectory() { return ensuredChild (getDataDirectory(), "Scripts"); }
juce::File ZibroPaths::getLogsDirectory() { return ensuredChild (getStateDirectory(), "logs"); }
juce::File ZibroPaths::getRecoveryDirectory() { return ensuredChild (getStateDirectory(), "Recovery"); }
juce::File ZibroPaths::getCrashesDirectory() { return ensuredChild (getStateDirectory(), "crashes"); }
juce::File ZibroPaths::getDebugLogFile() { return getLogsDirectory().getChildFile ("zibro_debug.log"); }

juce::File ZibroPaths::getFreezeStackDumpFile (const juce::String& stamp)
{
    return getLogsDirectory().getChildFile ("zibro_freeze_" + stamp + ".txt");
}

juce::File ZibroPaths::getDiffSingerRenderTempDirectory() { return ensuredChild (getCacheDirectory(), "diffsinger-renders"); }
juce::File ZibroPaths::getUtauResamplerTempDirectory() { return ensuredChild (getCacheDirectory(), "utau-resampler"); }

// Same file name as getDebugLogFile, but in the system's temporary directory, and no folder is
// created for it.
juce::File ZibroPaths::getLegacyTempDebugLogFile()
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("zibro_debug.log");
}

juce::File ZibroPaths::getProjectImportedSamplesDir (const juce::String& projectId)
{
    // The id is cleaned before it is joined to the path, so the result stays below ProjectAssets.
    auto assets = ensuredChild (getDataDirectory(), "ProjectAssets");
    auto project = ensureDirectory (assets.getChildFile (safeFolderName (projectId)));
    return ensuredChild (project, "ImportedSamples");
}

juce::File ZibroPaths::makeUniqueImportPath (const juce::String& projectId, const juce::File& source)
{
    const auto folder = getProjectImportedSamplesDir (projectId);
    const auto stem = source.getFileNameWithoutExtension();
    const auto extension = source.getFileExtension();

    std::function<int()> digitSource;
    {
        // The function is copied under the lock and called after its release, so a slow source
        // does not block other threads, and one that calls the setter does not deadlock.
        std::lock_guard<std::mutex> lock (suffixSourceMutex);
        digitSource = suffixSourceOverride;
    }
    juce::Random random; // freshly seeded per call
    // Captures random by reference, which holds because digitSource does not outlive this call.
    if (! digitSource)
        digitSource = [&random] { return random.nextInt (16); };

    for (int attempt = 0; attempt < 100; ++attempt)
    {
        juce::String suffix;
        // The mask reduces whatever the source returns to one hex digit, so 18 counts as 2. The
        // digits 10, 3, 15, 0, 7, 12 turn kick.wav into kick_a3f07c.wav; there are 16777216 such
        // suffixes.
        for (int i = 0; i < 6; ++i)
            suffix += juce::String::toHexString (digitSource() & 15);

        auto candidate = folder.getChildFile (stem + "_" + suffix + extension);
        if (! candidate.exists())
            return candidate;
    }

    // Reached when all 100 candidates exist, for example with a source that keeps returning the
    // same digit for a name already taken.
    return folder.getChildFile (stem + "_" + juce::String (juce::Time::currentTimeMillis()) + extension);
}

juce::String ZibroPaths::copyToImportsFolder (const juce::String& projectId, const juce::String& sourcePath)
{
    // juce::File expects an absolute path, so a relative one is resolved against the working
    // directory first.
    const juce::File source (juce::File::isAbsolutePath (sourcePath) ? juce::File (sourcePath)
                                                                      : juce::File::getCurrentWorkingDirectory().getChildFile (sourcePath));
    // False for a folder as well, so only regular files are copied. On failure the caller gets its
    // text back as given, not the resolved path.
    if (! source.existsAsFile())
        return sourcePath;

    const auto destination = makeUniqueImportPath (projectId, source);
    if (! source.copyFileTo (destination))
        return sourcePath;
    return destination.getFullPathName();
}

juce::File ZibroPaths::expandCustomPath (const juce::String& path)
{
    // Must come before the general "~" case, which would lead to a .zibro folder in the home
    // directory. The prefix is 9 characters long, so "~/.zibro/Samples/a.wav" becomes
    // Samples/a.wav below the data folder.
    if (path.startsWith ("~/.zibro/") || path.startsWith ("~/.zibro\\"))
        return getDataDirectory().getChildFile (path.substring (9));
    if (path == "~/.zibro")
        return getDataDirectory();
    if (path.startsWith ("~"))
    {
        // The leading separator is removed because getChildFile treats "/Music" as an absolute
        // path and would ignore the home directory. "~/Music" gives <home>/Music, and "~" alone
        // gives the home directory.
        auto rest = path.substring (1);
        if (rest.startsWith ("/") || rest.startsWith ("\\"))
            rest = rest.substring (1);
        return rest.isEmpty() ? home() : home().getChildFile (rest);
    }
    // Relative catalogue paths resolve against the data folder, where content lives.
    if (! juce::File::isAbsolutePath (path))
        return getDataDirectory().getChildFile (path);
    return juce::File (path);
}

void ZibroPaths::setSuffixDigitSourceForTesting (std::function<int()> source)
{
    std::lock_guard<std::mutex> lock (suffixSourceMutex);
    // An empty function counts as no override, so makeUniqueImportPath then uses its own random
    // digits.
    suffixSourceOverride = std::move (source);
}
