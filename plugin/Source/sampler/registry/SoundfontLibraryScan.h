#pragma once

// The sound-font library scan: walks the search folders, names every sound
// font, single SFZ instrument and SFZ library, and gathers downloaded content
// into the fixed groups. It reads only SF2/SF3 preset headers (through the
// preset cache, so unchanged files are not opened) and never opens an SFZ file.
// Pure: no shared state, any thread but the audio thread.

#include "sampler/Sf2PresetCache.h"
#include "sampler/SoundfontSynth.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace soundfontlib
{
inline constexpr const char* kMiscSF2 = "Zibro Misc SF2";
inline constexpr const char* kMiscSFZ = "Zibro Misc SFZ";
inline constexpr const char* kKaroryfer = "Karoryfer";
inline constexpr const char* kVCSL = "VCSL";

// Names are compared by this key: "-" and "_" become spaces, lower case, trimmed.
std::string nameKey (const std::string& name);

// The published registry. Ordered maps, so that "the first entry" and every
// listing are the same from run to run.
struct RegistryMaps
{
    std::map<std::string, std::string> entries;                        // name -> file or folder
    std::map<std::string, std::vector<std::string>> libraryMembers;    // library -> member files, preset order
    std::map<std::string, std::vector<std::int64_t>> memberMtimes;     // parallel to libraryMembers
    std::map<std::string, std::int64_t> dirMtimes;                     // search folder -> its own mtime
    std::map<std::string, std::vector<std::string>> presetNames;       // SF2/SF3 entry -> preset names
    std::map<std::string, std::vector<SoundfontSynth::PresetInfo>> presetInfos;
    Sf2PresetCache sf2Cache;
};

// The first key of the map whose name key equals that of name; empty when none.
template <typename Map>
std::string findByKey (const Map& map, const std::string& name)
{
    const auto key = nameKey (name);
    for (const auto& [k, v] : map)
        if (nameKey (k) == key)
            return k;
    return {};
}

std::vector<std::string> presetNamesFromInfo (const std::vector<SoundfontSynth::PresetInfo>& infos);

struct ScanOptions
{
    // Used only when the scan finds nothing at all.
    juce::File minuetFallback { "/usr/share/minuet/soundfonts/GeneralUser-v1.47.sf2" };
    // Banks installed by system packages, registered under their name when no
    // search folder holds an entry of that name (the default-font candidates).
    std::vector<std::pair<std::string, juce::File>> systemBanks;
    // Lines for standard output ("[Zibro] ..."); may be empty.
    std::function<void (const juce::String&)> stdoutLine;
    // Polled between files: a true value abandons the scan (the result is then incomplete).
    const std::atomic<bool>* cancel = nullptr;
};

struct ScanResult
{
    RegistryMaps maps;
    int sf2CacheHits = 0;
    int sf2Parsed = 0;
    int foldersFound = 0;
    bool cancelled = false;
};

// The folder snapshot: each existing folder's full path -> its own mtime (ms).
std::map<std::string, std::int64_t> snapshotFolderTimes (const std::vector<juce::File>& folders);

// Scans the folders in order. A folder whose full path contains "Downloads"
// is a downloads folder (grouped content).
ScanResult scanSoundfontLibrary (const std::vector<juce::File>& folders, const Sf2PresetCache& previousCache,
                                 const ScanOptions& options);
} // namespace soundfontlib
