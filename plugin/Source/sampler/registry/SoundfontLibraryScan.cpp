/*
 * Builds the registry of instruments and multi-file libraries found in a list of search folders.
 * In each folder, one pass registers the sound fonts lying directly in it, then a second walks the
 * whole tree and routes files to single entries, folder libraries or download groups. Both write
 * into one Builder, which holds the maps, their name indexes and the preset look-ups, so the name
 * registered first keeps its entry. Once the folders are done, members are reordered and stripped
 * of repeats, system banks are added under names still free, and preset lists and file times are
 * derived from the finished maps.
 */
#include "sampler/registry/SoundfontLibraryScan.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace soundfontlib
{
namespace fs = std::filesystem;

// Two names count as the same when their keys match: "Grand_Piano " and "grand-piano" both give
// "grand piano". Inner runs are not collapsed, so "a - b" keeps three spaces. A name of only
// blanks, hyphens and underscores gives an empty key.
std::string nameKey (const std::string& name)
{
    std::string key;
    key.reserve (name.size());
    for (const char c : name)
        key.push_back (c == '-' || c == '_' ? ' ' : (char) std::tolower ((unsigned char) c));
    const auto first = key.find_first_not_of (" \t\r\n");
    if (first == std::string::npos)
        return {};
    const auto last = key.find_last_not_of (" \t\r\n");
    return key.substr (first, last - first + 1);
}

std::vector<std::string> presetNamesFromInfo (const std::vector<SoundfontSynth::PresetInfo>& infos)
{
    std::vector<std::string> names;
    names.reserve (infos.size());
    for (const auto& info : infos)
        names.push_back (info.name);
    return names;
}

// Uses the same path strings and millisecond times as dirMtimes in the scan result, so the two
// maps can be compared directly. Folders that do not exist get no key.
std::map<std::string, std::int64_t> snapshotFolderTimes (const std::vector<juce::File>& folders)
{
    std::map<std::string, std::int64_t> times;
    for (const auto& folder : folders)
        if (folder.isDirectory())
            times[folder.getFullPathName().toStdString()] = folder.getLastModificationTime().toMilliseconds();
    return times;
}

namespace
{
std::string lower (std::string s)
{
    for (auto& c : s)
        c = (char) std::tolower ((unsigned char) c);
    return s;
}

bool endsWith (const std::string& s, const std::string& suffix)
{
    return s.size() >= suffix.size() && s.compare (s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool startsWith (const std::string& s, const std::string& prefix) { return s.rfind (prefix, 0) == 0; }

bool hasArchiveSuffix (const std::string& name)
{
    const auto l = lower (name);
    for (const char* suffix : { ".tar", ".tar.xz", ".zip", ".gz", ".bz2", ".rar" })
        if (endsWith (l, suffix))
            return true;
    return false;
}

// Only the last dot counts, so "a.b.sf2" gives "a.b". A leading dot is not taken as the start of
// an extension, so ".sfz" stays whole instead of becoming an empty stem.
std::string stemOf (const std::string& fileName)
{
    const auto dot = fileName.rfind ('.');
    return dot == std::string::npos || dot == 0 ? fileName : fileName.substr (0, dot);
}

std::string extensionOf (const std::string& fileName)
{
    const auto dot = fileName.rfind ('.');
    return dot == std::string::npos ? std::string() : fileName.substr (dot);
}

std::string fileNameOf (const std::string& path)
{
    const auto slash = path.rfind ('/');
    return slash == std::string::npos ? path : path.substr (slash + 1);
}

// Mixed spellings such as ".Sf2" do not match.
bool isSoundfontName (const std::string& name) // the SF2 pass's four spellings
{
    return endsWith (name, ".sf2") || endsWith (name, ".sf3") || endsWith (name, ".SF2") || endsWith (name, ".SF3");
}

bool isLibraryCandidateName (const std::string& name)
{
    return isSoundfontName (name) || endsWith (name, ".sfz") || endsWith (name, ".SFZ");
}

// The slash test keeps siblings apart: "/a/bc" starts with "/a/b" but is not inside it.
bool isInsideOrSame (const std::string& path, const std::string& folder)
{
    return path == folder || (startsWith (path, folder) && path.size() > folder.size() && path[folder.size()] == '/');
}


// Names of the entries of one folder, sorted so that "the first met wins" is
// the same on every run. Hidden names are listed too.
struct Listing
{
    std::vector<std::string> files;
    std::vector<std::string> folders; // symbolic links to folders included
};

// A folder that cannot be opened gives an empty listing, and an error midway ends the loop with
// the names met so far. Entries that are neither a folder nor a regular file, dangling links among
// them, are left out.
Listing listFolder (const std::string& folder)
{
    Listing listing;
    std::error_code ec;
    for (fs::directory_iterator it (folder, ec), end; ! ec && it != end; it.increment (ec))
    {
        std::error_code typeError;
        const auto status = it->status (typeError); // follows links
        if (typeError)
            continue;
        auto name = fileNameOf (it->path().native());
        if (fs::is_directory (status))
            listing.folders.push_back (std::move (name));
        else if (fs::is_regular_file (status))
            listing.files.push_back (std::move (name));
    }
    std::sort (listing.files.begin(), listing.files.end());
    std::sort (listing.folders.begin(), listing.folders.end());
    return listing;
}

// Inode numbers are unique only within one device, so both are needed to recognise a folder again.
struct FolderId
{
    dev_t dev;
    ino_t ino;
    bool operator< (const FolderId& o) const noexcept { return dev != o.dev ? dev < o.dev : ino < o.ino; }
};

// stat resolves links, so a link and its target give the same id, which is what walkTree relies on
// to stop loops.
bool folderId (const std::string& path, FolderId& out)
{
    struct stat st {};
    if (::stat (path.c_str(), &st) != 0)
        return false;
    out = { st.st_dev, st.st_ino };
    return true;
}

// Recursive walk that follows links but enters no folder twice (a link back
// into the tree would otherwise loop).
void walkTree (const std::string& folder, std::set<FolderId>& visited, std::vector<std::string>& out,
               const std::atomic<bool>* cancel)
{
    // The id is recorded before descending, so a link back to a folder still being walked is
    // refused. A folder that cannot be examined is skipped as well.
    FolderId id {};
    if (! folderId (folder, id) || ! visited.insert (id).second)
        return;
    if (cancel != nullptr && cancel->load (std::memory_order_relaxed))
        return;
    // Files of a folder are listed before those of its subfolders, and both are sorted, so the
    // order in which paths reach the registry is repeatable. Hidden folders are entered too; the
    // caller filters names later.
    const auto listing = listFolder (folder);
    for (const auto& name : listing.files)
        if (isLibraryCandidateName (name))
            out.push_back (folder + "/" + name);
    for (const auto& name : listing.folders)
        walkTree (folder + "/" + name, visited, out, cancel);
}

// Empty parts are dropped, so "a//b.sfz" gives "a" and "b.sfz". The number of parts tells the scan
// whether a file lies directly in the search folder (one part) or below it.
std::vector<std::string> splitPath (const std::string& rel)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= rel.size())
    {
        const auto slash = rel.find ('/', start);
        const auto end = slash == std::string::npos ? rel.size() : slash;
        if (end > start)
            parts.push_back (rel.substr (start, end - start));
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    return parts;
}

bool equalsIgnoringCase (const std::string& a, const std::string& b) { return lower (a) == lower (b); }

// An SFZ file below a "Programs" folder is kept only when it lies directly in
// it: its own folder and up to five ancestors are searched, nearest first.
bool failsProgramsRule (const std::string& filePath)
{
    auto end = filePath.rfind ('/'); // end of the file's own folder
    // For "/lib/Programs/Soft/x.sfz", level 0 is "Soft" and level 1 is "Programs", so the file
    // fails; "/lib/Programs/x.sfz" matches at level 0 and passes. The full path is searched, so
    // folders above the search folder count too. Requiring end > 0 keeps end - 1 from wrapping
    // round.
    for (int level = 0; level < 6 && end != std::string::npos && end > 0; ++level)
    {
        const auto start = filePath.rfind ('/', end - 1);
        const auto from = start == std::string::npos ? 0 : start + 1;
        if (equalsIgnoringCase (filePath.substr (from, end - from), "Programs"))
            return level != 0;
        if (start == std::string::npos)
            break;
        end = start;
    }
    return false;
}

// The working registry with name-key indexes, so that "no name has this key"
// is one hash look-up instead of a walk over every entry.
class Builder
{
public:
    RegistryMaps maps;
    Sf2PresetCache newCache;
    // Held by reference, so the previous cache must outlive the Builder.
    const Sf2PresetCache& previous;
    int cacheHits = 0;
    int parsed = 0;

    explicit Builder (const Sf2PresetCache& prev) : previous (prev) {}

    bool registryHasKeyOf (const std::string& name) const { return entryKeys.count (nameKey (name)) != 0; }

    // A name whose key is already taken changes nothing, even if its spelling or path differs.
    // Callers count on this to call it again for each further member of a library.
    void registerIfNew (const std::string& name, const std::string& path)
    {
        if (entryKeys.emplace (nameKey (name), name).second)
            maps.entries[name] = path;
    }

    // Returns the spelling under which the library got its first member, or an empty string if
    // there is none. That spelling is the one to index libraryMembers with, since those maps
    // compare exact names, not keys.
    std::string existingLibrary (const std::string& name) const
    {
        const auto it = libraryKeys.find (nameKey (name));
        return it == libraryKeys.end() ? std::string() : it->second;
    }

    // Repeated stems are accepted here; the scan removes them once all folders are in.
    void addMember (const std::string& lib, const std::string& path)
    {
        libraryKeys.emplace (nameKey (lib), lib);
        maps.libraryMembers[lib].push_back (path);
        memberStems[lib].insert (lowerStemOf (path));
    }

    bool hasMemberStem (const std::string& lib, const std::string& lowerStem) const
    {
        const auto it = memberStems.find (lib);
        return it != memberStems.end() && it->second.count (lowerStem) != 0;
    }

    static std::string lowerStemOf (const std::string& path) { return lower (stemOf (fileNameOf (path))); }

    // Each path is looked up once per scan, even when the result was empty, which is why "looked"
    // is kept apart from the list. The returned reference survives later calls because growing an
    // unordered_map does not move its elements.
    const std::vector<SoundfontSynth::PresetInfo>& presetsOf (const std::string& path)
    {
        auto& slot = presetMemo[path];
        if (! slot.looked)
        {
            slot.presets = lookupSf2Presets (juce::File (path), newCache, previous, cacheHits, parsed);
            slot.looked = true;
        }
        return slot.presets;
    }

private:
    struct Memo
    {
        bool looked = false;
        std::vector<SoundfontSynth::PresetInfo> presets;
    };
    std::unordered_map<std::string, std::string> entryKeys;
    std::unordered_map<std::string, std::string> libraryKeys;
    std::unordered_map<std::string, Memo> presetMemo;
    std::unordered_map<std::string, std::unordered_set<std::string>> memberStems;
};

// These must be written as nameKey would produce them, in lower case with spaces, because
// isMiscKey compares whole keys.
const std::string kMiscSf2Key = "zibro misc sf2";
const std::string kMiscSfzKey = "zibro misc sfz";

bool isMiscKey (const std::string& key) { return key == kMiscSf2Key || key == kMiscSfzKey; }

bool isFixedGroup (const std::string& name)
{
    return name == kMiscSF2 || name == kMiscSFZ || name == kKaroryfer || name == kVCSL;
}

// Files a member under the library named after its top folder, reusing the spelling of an existing
// library. Libraries with a misc key skip the origin check, so they can collect members from
// several search folders.
void addToFolderLibrary (Builder& b, const std::string& name, const std::string& searchFolder, const std::string& path)
{
    const auto ex = b.existingLibrary (name);
    const auto lib = ex.empty() ? name : ex;
    if (! ex.empty() && ! isMiscKey (nameKey (lib)))
        if (const auto it = b.maps.entries.find (lib); it != b.maps.entries.end() && ! isInsideOrSame (it->second, searchFolder))
            return; // the library of this name came from an earlier search folder
    b.registerIfNew (lib, searchFolder + "/" + lib);
    b.addMember (lib, path);
}

void addToDownloadGroup (Builder& b, const std::vector<std::string>& relParts, const std::string& searchFolder,
                         const std::string& path, const std::string& stem, bool isSfz)
{
    // Chooses the group by top folder. An ordinary folder goes to a shared group by prefix or file
    // type: "VCSL-1.2" joins kVCSL. A misc folder spelled unlike the constants, say with
    // underscores, keeps its own name for SFZ files. In a properly spelled one,
    // "top/Harp/soft.sfz" has three parts and goes to "Harp"; other depths leave the group empty.
    const auto& top = relParts.front();
    const auto nt = nameKey (top);
    std::string group;
    if (! isMiscKey (nt))
    {
        if (startsWith (nt, "karoryfer"))
            group = kKaroryfer;
        else if (startsWith (nt, "vcsl"))
            group = kVCSL;
        else
            group = isSfz ? kMiscSFZ : kMiscSF2;
    }
    else if (! equalsIgnoringCase (top, kMiscSF2) && ! equalsIgnoringCase (top, kMiscSFZ))
    {
        group = isSfz ? top : std::string (kMiscSF2);
    }
    else if (isSfz && relParts.size() == 3)
    {
        group = stemOf (relParts[1]);
    }

    if (group.empty())
    {
        addToFolderLibrary (b, top, searchFolder, path);
        return;
    }
    // Here the registered path is the search folder itself, not a folder of the group's own.
    if (! isFixedGroup (group))
    {
        b.registerIfNew (group, searchFolder);
        b.addMember (group, path);
        return;
    }

    const auto ex = b.existingLibrary (group);
    const auto lib = ex.empty() ? group : ex;
    if (! isSfz && group == kMiscSF2)
    {
        const auto presetCount = b.presetsOf (path).size();
        // A stem already in the misc library is skipped before the size test, so a second copy
        // does not become an entry of its own.
        if (b.hasMemberStem (lib, lower (stem)))
            return;
        if (presetCount >= 11)
        {
            b.registerIfNew (stem, path); // a full bank is an instrument of its own
            return;
        }
    }
    // The origin check applies only when the top folder itself bears the group's name. Files sent
    // to the group from other folders are still added, even if an earlier search folder created
    // it.
    if (nameKey (group) == nt && ! ex.empty())
        if (const auto it = b.maps.entries.find (lib);
            it != b.maps.entries.end() && ! isInsideOrSame (it->second, searchFolder))
            return;
    b.registerIfNew (lib, searchFolder);
    b.addMember (lib, path);
}

std::string memberStemLower (const std::string& path) { return Builder::lowerStemOf (path); }

// Orders members by lower-case stem. The stable sort keeps equal stems in the order they were
// found, so the copy from the earlier search folder stays in front. Paths are moved out and back,
// which avoids computing the stem at each comparison.
void sortMembers (RegistryMaps& maps)
{
    std::vector<std::pair<std::string, std::string>> keyed;
    for (auto& [lib, list] : maps.libraryMembers)
    {
        keyed.clear();
        for (auto& path : list)
            keyed.emplace_back (memberStemLower (path), std::move (path));
        std::stable_sort (keyed.begin(), keyed.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });
        for (std::size_t i = 0; i < keyed.size(); ++i)
            list[i] = std::move (keyed[i].second);
    }
}

bool cancelled (const ScanOptions& options) { return options.cancel != nullptr && options.cancel->load (std::memory_order_relaxed); }

void say (const ScanOptions& options, const juce::String& line)
{
    if (options.stdoutLine)
        options.stdoutLine (line);
}
} // namespace

ScanResult scanSoundfontLibrary (const std::vector<juce::File>& folders, const Sf2PresetCache& previousCache,
                                 const ScanOptions& options)
{
    ScanResult result;
    Builder b (previousCache);

    for (const auto& folderFile : folders)
    {
        if (! folderFile.isDirectory())
            continue;
        ++result.foldersFound;
        const std::string folder = folderFile.getFullPathName().toStdString();
        b.maps.dirMtimes[folder] = folderFile.getLastModificationTime().toMilliseconds();
        say (options, "[Zibro] Scanning soundfonts in: " + folderFile.getFullPathName());
        // Matches anywhere in the path and is case-sensitive, so a subfolder of "Downloads" is
        // treated as a download folder too. It decides whether nested files are grouped by top
        // folder or by addToDownloadGroup.
        const bool isDownloads = folder.find ("Downloads") != std::string::npos;

        // Sound fonts directly in the folder.
        for (const auto& name : listFolder (folder).files)
        {
            if (cancelled (options))
                break;
            if (! isSoundfontName (name) || startsWith (name, ".") || hasArchiveSuffix (name))
                continue;
            const std::string path = folder + "/" + name;
            if (b.presetsOf (path).empty())
                continue;
            b.registerIfNew (stemOf (name), path);
        }

        // Single SFZ instruments, libraries and download groups, the whole tree.
        std::vector<std::string> files;
        // Starts afresh for each search folder, so a folder reachable from two of them is walked
        // twice.
        std::set<FolderId> visited;
        walkTree (folder, visited, files, options.cancel);
        for (const auto& path : files)
        {
            if (cancelled (options))
                break;
            const std::string name = fileNameOf (path);
            const bool isSfz = lower (extensionOf (name)) == ".sfz";
            const std::string stem = stemOf (name);
            // Walked paths begin with the search folder and a slash, hence the + 1.
            // "/sf/Harp/soft.sfz" under "/sf" gives "Harp" and "soft.sfz".
            const auto relParts = splitPath (path.substr (folder.size() + 1));
            const bool direct = relParts.size() <= 1;
            if (startsWith (name, "."))
                continue;
            if (isSfz && endsWith (stem, "_map"))
                continue;
            if (! direct && (hasArchiveSuffix (relParts.front()) || startsWith (relParts.front(), ".")))
                continue;
            if (isSfz && failsProgramsRule (path))
                continue;
            // Sound fonts that yield no presets are left out. For files the first pass has already
            // examined, this is answered from the memo.
            if (! isSfz && b.presetsOf (path).empty())
                continue;

            if (direct)
            {
                if (! isSfz)
                    continue; // the sound-font pass above placed it
                if (! isDownloads)
                {
                    b.registerIfNew (stem, path);
                }
                else
                {
                    const auto ex = b.existingLibrary (kMiscSFZ);
                    const auto lib = ex.empty() ? std::string (kMiscSFZ) : ex;
                    b.registerIfNew (lib, folder);
                    b.addMember (lib, path);
                }
            }
            else if (! isDownloads)
            {
                addToFolderLibrary (b, relParts.front(), folder, path);
            }
            else
            {
                addToDownloadGroup (b, relParts, folder, path, stem, isSfz);
            }
        }
        sortMembers (b.maps);
        // The inner loops only break on cancel, so this check turns a partial pass into a
        // cancelled result. Its maps stay empty, and a half-filled registry never reaches the
        // caller.
        if (cancelled (options))
        {
            result.cancelled = true;
            return result;
        }
    }

    // Members whose path names the library come first; a repeated stem is dropped.
    for (auto& [lib, list] : b.maps.libraryMembers)
    {
        const auto libLower = lower (lib);
        // The partition must run before the removal, since the first of equal stems is kept. For
        // library "Harp", "/x/misc/soft.sfz" and "/x/harp/soft.sfz" swap places and the misc copy
        // is dropped. The finished list is therefore sorted by stem within each half, not overall.
        std::stable_partition (list.begin(), list.end(),
                               [&] (const std::string& p) { return lower (p).find (libLower) != std::string::npos; });
        std::set<std::string> seen;
        list.erase (std::remove_if (list.begin(), list.end(),
                                    [&] (const std::string& p) { return ! seen.insert (memberStemLower (p)).second; }),
                    list.end());
    }

    if (result.foldersFound == 0)
        say (options, "[Zibro] Soundfonts directories not found; checked plugin/resources and user paths.");
    // The system's banks are looked up file by file; their folders are named as
    // well, so the lines before the count name every place a bank came from.
    std::set<juce::String> namedSystemFolders;
    const auto nameSystemFolder = [&] (const juce::File& bank) {
        const auto folderName = bank.getParentDirectory().getFullPathName();
        if (namedSystemFolders.insert (folderName).second)
            say (options, "[Zibro] Checking system soundfonts in: " + folderName);
    };
    // The fallback is used only when the search folders gave no entry at all. It goes in before
    // the system banks, so a bank whose name has the same key does not replace it.
    if (b.maps.entries.empty() && options.minuetFallback.existsAsFile())
    {
        nameSystemFolder (options.minuetFallback);
        b.registerIfNew ("GeneralUser", options.minuetFallback.getFullPathName().toStdString());
    }
    for (const auto& [name, file] : options.systemBanks)
    {
        if (! file.existsAsFile())
            continue;
        // The folder is reported even when the bank's name is already taken and the bank is not
        // added.
        nameSystemFolder (file);
        if (! b.registryHasKeyOf (name))
            b.registerIfNew (name, file.getFullPathName().toStdString());
    }
    say (options, "[Zibro] Found " + juce::String ((int) b.maps.entries.size()) + " soundfonts");

    // Entries for which the look-up finds no presets get no key in presetNames or presetInfos, so
    // readers must allow for a missing name.
    for (const auto& [name, path] : b.maps.entries)
    {
        const auto& presets = b.presetsOf (path);
        if (! presets.empty())
        {
            b.maps.presetNames[name] = presetNamesFromInfo (presets);
            b.maps.presetInfos[name] = presets;
        }
    }
    // memberMtimes runs parallel to libraryMembers, index for index, so it is filled only after
    // sorting and removal are finished.
    for (const auto& [lib, list] : b.maps.libraryMembers)
    {
        auto& times = b.maps.memberMtimes[lib];
        times.reserve (list.size());
        for (const auto& member : list)
            times.push_back (juce::File (member).getLastModificationTime().toMilliseconds());
    }

    // presetsOf passes newCache to each look-up, so the cache and its counters can be handed over
    // only after the loop above has made the last ones. The cache must enter the maps before the
    // maps are moved.
    b.maps.sf2Cache = std::move (b.newCache);
    result.sf2CacheHits = b.cacheHits;
    result.sf2Parsed = b.parsed;
    result.maps = std::move (b.maps);
    return result;
}
} // namespace soundfontlib
