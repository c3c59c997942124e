/*
 * Turns dropped paths and text into files, judges by names and folder contents whether they can be
 * imported, and copies them into a folder under a name that is still free. Text is split into
 * lines by filePathsFromDroppedText, which passes each candidate to fileFromDroppedPath;
 * isSupportedDroppedFile tests a file by its extension and a folder by what lies near its top.
 * Folder questions go through walkFolderTree with a visitor that stops at the first match. The
 * copy functions return an empty File on failure and log the reason when the copying itself fails.
 */
#include "editor/EditorDropPaths.h"

#include "arranger/MediaDropPaths.h"
#include "log/DebugLog.h"
#include "safeio/UntrustedFile.h"
#include "safeio/UntrustedFolder.h"

#include <cstdint>
#include <filesystem>
#include <limits>
#include <system_error>

namespace EditorDrops
{
namespace
{
namespace fs = std::filesystem;
using zibro::safeio::WalkStep;

fs::path pathOf (const juce::File& file) { return fs::path (file.getFullPathName().toStdString()); }

// Whether the folder's own entries hold a file that passes the test.
template <typename Test>
bool holdsFile (const juce::File& folder, Test&& test)
{
    bool found = false;
    zibro::safeio::walkFolderTree (folder, false, [&] (const juce::File& entry, bool isFolder, int) {
        // Subfolders are passed over before the test, so a folder called "oto.ini" does not count
        // as a marker.
        if (isFolder || ! test (entry))
            return WalkStep::next;
        found = true;
        return WalkStep::stop;
    });
    return found;
}

// Marker names must match exactly, including case, unlike the extension tests: "Oto.ini" is not a
// marker.
bool isVoicebankMarkerName (const juce::String& name)
{
    return name == "oto.ini" || name == "desc.json" || name == "dsconfig.yaml";
}

// Narrower than the voicebank test: a folder holding just oto.ini is a voicebank but not a
// DiffSinger voice.
bool isDiffSingerMarkerName (const juce::String& name) { return name == "desc.json" || name == "dsconfig.yaml"; }

// The folder's own clue: a voicebank marker, a pack manifest, or a file of an imported kind.
bool hasOwnClue (const juce::File& folder)
{
    // MIDI, project, tuning and archive files are no clue, so a folder holding nothing but .mid
    // files is not recognised.
    return holdsFile (folder, [] (const juce::File& f) {
        const auto name = f.getFileName();
        return isVoicebankMarkerName (name) || name == "pack.json" || isAudioFile (f)
               || hasAnyExtension (f, { ".sf2", ".sf3", ".sfz", ".syx" });
    });
}

// Canonical path of inner lies in or is that of outer.
bool isSameOrInside (const juce::File& inner, const juce::File& outer)
{
    std::error_code error;
    // Resolves symbolic links and accepts a path whose last parts do not exist yet, so the
    // comparison is between real locations.
    const auto a = fs::weakly_canonical (pathOf (inner), error);
    if (error)
        return false;
    const auto b = fs::weakly_canonical (pathOf (outer), error);
    if (error)
        return false;
    const auto& at = a.native();
    const auto& bt = b.native();
    // The slash after the prefix matters: "/a/b/c" lies in "/a/b", but "/a/bc" does not, although
    // its first four characters agree.
    return at == bt || (at.size() > bt.size() && at.compare (0, bt.size(), bt) == 0 && at[bt.size()] == '/');
}
} // namespace

juce::File fileFromDroppedPath (juce::String path)
{
    const auto s = MediaDropPaths::normalise (path);
    // After normalising, the path must be absolute or start with a tilde, as juce::File expects a
    // full path. A relative "song.wav" gives an empty File.
    return s.startsWithChar ('/') || s.startsWithChar ('~') ? juce::File (s) : juce::File();
}

juce::StringArray filePathsFromDroppedText (juce::String text)
{
    juce::StringArray paths;
    for (auto line : juce::StringArray::fromLines (text))
    {
        // Quotes are removed before the tests below. Lines starting with # are comments in URI
        // lists, and "copy" or "cut" is the heading some file managers put above copied files.
        line = line.trim().unquoted();
        if (line.isEmpty() || line.startsWithChar ('#') || line.equalsIgnoreCase ("copy") || line.equalsIgnoreCase ("cut"))
            continue;
        // Only a bare ~ or ~/ is replaced by the user's home: with home "/home/u", "~/a.wav"
        // becomes "/home/u/a.wav". A form such as "~name/a.wav" is passed on as it stands.
        if (line.startsWithChar ('~') && (line.length() == 1 || line[1] == '/'))
            line = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName() + line.substring (1);
        // Other lines, such as web addresses or ordinary prose, are dropped silently.
        if (line.startsWithIgnoreCase ("file://") || line.startsWithChar ('/') || line.startsWithChar ('~'))
            if (const auto file = fileFromDroppedPath (line); file != juce::File())
                paths.add (file.getFullPathName());
    }
    paths.removeEmptyStrings();
    // Compares with case, so "A.wav" and "a.wav" both stay. A file listed once as a URI and once
    // as a path is the same text by now and is kept once.
    paths.removeDuplicates (false);
    return paths;
}

juce::String describeDroppedFiles (const juce::StringArray& paths)
{
    juce::StringArray names;
    for (const auto& p : paths)
        names.add (fileFromDroppedPath (p).getFileName());
    return names.joinIntoString (", ");
}

bool hasAnyExtension (const juce::File& file, std::initializer_list<const char*> extensions)
{
    // This is a suffix test on the whole name, so the extensions need their dot: "wav" would also
    // match a file called "mywav".
    const auto name = file.getFileName().toLowerCase();
    for (const auto* e : extensions)
        if (name.endsWithIgnoreCase (e))
            return true;
    return false;
}

bool isAudioFile (const juce::File& f) { return hasAnyExtension (f, { ".wav", ".mp3", ".flac", ".ogg", ".aiff", ".aif", ".mp4" }); }
bool isMidiFile (const juce::File& f) { return hasAnyExtension (f, { ".mid", ".midi" }); }
bool isProjectOrTuningFile (const juce::File& f)
{
    return hasAnyExtension (f, { ".zibro", ".dawproject", ".ji", ".scl", ".kbm", ".zibro-preset" });
}
bool isSampleInstrumentFile (const juce::File& f) { return hasAnyExtension (f, { ".sf2", ".sf3", ".sfz" }); }
bool isFmCartridgeFile (const juce::File& f) { return hasAnyExtension (f, { ".syx" }); }
bool isArchiveFile (const juce::File& f) { return hasAnyExtension (f, { ".zip" }); }

bool isSupportedDroppedFile (const juce::File& file)
{
    // Folders are sorted out first, because a folder named "loops.wav" would pass the extension
    // test.
    if (file.isDirectory())
        return directoryHasImmediateSupportedClue (file);
    return isAudioFile (file) || isMidiFile (file) || isProjectOrTuningFile (file) || isSampleInstrumentFile (file)
           || isFmCartridgeFile (file) || isArchiveFile (file);
}

bool isRegularFile (const juce::File& file)
{
    std::error_code error;
    // Links are followed. Folders, pipes and devices give false, and the error argument makes a
    // failed lookup false instead of an exception.
    return fs::is_regular_file (pathOf (file), error);
}

bool hasVoicebankMarker (const juce::File& folder)
{
    return holdsFile (folder, [] (const juce::File& f) { return isVoicebankMarkerName (f.getFileName()); });
}

bool directoryHasDirectFile (const juce::File& folder, std::initializer_list<const char*> extensions)
{
    return holdsFile (folder, [&extensions] (const juce::File& f) { return hasAnyExtension (f, extensions); });
}

// Looks two levels deep: from "pack", the file "pack/voice/oto.ini" is found but
// "pack/a/voice/oto.ini" is not.
bool directoryHasImmediateSupportedClue (const juce::File& folder)
{
    if (! folder.isDirectory())
        return false;
    if (hasOwnClue (folder))
        return true;
    bool found = false;
    zibro::safeio::walkFolderTree (folder, false, [&found] (const juce::File& entry, bool isFolder, int) {
        if (! isFolder || ! hasOwnClue (entry))
            return WalkStep::next;
        found = true;
        return WalkStep::stop;
    });
    return found;
}

bool directoryHasFile (const juce::File& folder, std::initializer_list<const char*> extensions)
{
    bool found = false;
    int examined = 0;
    zibro::safeio::walkFolderTree (folder, true, [&] (const juce::File& entry, bool isFolder, int) {
        if (isFolder)
            return WalkStep::next;
        found = hasAnyExtension (entry, extensions);
        // The match is tested before the count, so a hit on the last permitted file still counts.
        // Folders do not use up the limit, and false means no match among the files examined.
        return found || ++examined >= maxFilesSearched ? WalkStep::stop : WalkStep::next;
    });
    return found;
}

juce::File findDiffSingerVoiceFolder (const juce::File& folder)
{
    const auto holdsMarker = [] (const juce::File& f) {
        return holdsFile (f, [] (const juce::File& e) { return isDiffSingerMarkerName (e.getFileName()); });
    };
    if (! folder.isDirectory())
        return {};
    // The folder itself takes precedence over its subfolders; among those, the first one the walk
    // reaches is returned.
    if (holdsMarker (folder))
        return folder;
    juce::File voice;
    zibro::safeio::walkFolderTree (folder, true, [&] (const juce::File& entry, bool isFolder, int) {
        if (! isFolder || ! holdsMarker (entry))
            return WalkStep::next;
        voice = entry;
        return WalkStep::stop;
    });
    return voice;
}

juce::File copyFileToDirectoryUnique (const juce::File& file, const juce::File& folder)
{
    if (! isRegularFile (file) || ! folder.createDirectory())
        return {};
    std::error_code error;
    // The plain comparison settles the usual case, and equivalent also recognises the same folder
    // reached through a link. The file is then returned where it is, without a second copy.
    if (file.getParentDirectory() == folder || fs::equivalent (pathOf (file.getParentDirectory()), pathOf (folder), error))
        return file;
    auto target = folder.getChildFile (file.getFileName());
    // exists follows links and is false for a dangling one, so the link test keeps such a name
    // from being used. A taken "kick.wav" leads to a numbered name such as "kick2.wav".
    if (target.exists() || target.isSymbolicLink())
        target = folder.getNonexistentChildFile (file.getFileNameWithoutExtension(), file.getFileExtension(), false);
    juce::String why;
    auto in = zibro::safeio::openUntrustedFile (file, why);
    // The largest 64-bit value as limit means that no file is refused here for its size.
    if (in == nullptr || ! zibro::safeio::writeNewFileFromStream (*in, target, std::numeric_limits<std::int64_t>::max(), why))
    {
        appendDebugLog ("[DnD] Not copied: " + file.getFullPathName() + ": " + why);
        return {};
    }
    return target;
}

juce::File copyDirectoryToDirectoryUnique (const juce::File& source, const juce::File& parent)
{
    // Copying a folder into itself would make the copy part of its own source. The parent is
    // created before this check, so its real location can be compared.
    if (! source.isDirectory() || ! parent.createDirectory() || isSameOrInside (parent, source))
        return {};
    const auto target = parent.getNonexistentChildFile (source.getFileName(), {}, false);
    juce::String why;
    if (! zibro::safeio::copyFolderTree (source, target, why))
    {
        appendDebugLog ("[DnD] Not copied: " + source.getFullPathName() + ": " + why);
        // The target name was unused when it was chosen, so this removes the partial copy and not
        // an earlier folder.
        target.deleteRecursively();
        return {};
    }
    return target;
}
} // namespace EditorDrops
