#pragma once

// The registry cache file "soundfont_registry_cache.xml": the registry of the
// last scan with its SF2 preset cache, search-folder times and recent SFZ
// presets, so that a start offers the library before any folder is scanned.
// Only this program reads it; everything read is still checked (size, nesting,
// UTF-8) because it lives in the user's folder.
//
// Format, version 2 (CR LF line ends):
//   <SoundfontRegistryCache version="2">
//     <Soundfont name path type="sf2|sfzLibrary"> <Preset index bank program name/>* | <SfzPreset path mtime/>*
//     <Sf2File path size mtime> <Preset .../>*
//     <Directory path mtime/>
//     <RecentSfz> <Entry name index/>* </RecentSfz>   (only when the list is not empty)
//
// Threads: any thread but the audio thread; no shared state.

#include "sampler/registry/SoundfontLibraryScan.h"

#include <juce_core/juce_core.h>

#include <string>
#include <utility>
#include <vector>

namespace soundfontlib
{
inline constexpr int kRegistryCacheVersion = 2;
inline constexpr const char* kRegistryCacheFileName = "soundfont_registry_cache.xml";

using RecentSfzList = std::vector<std::pair<std::string, int>>;

juce::String registryCacheText (const RegistryMaps& maps, const RecentSfzList& recent);
bool writeRegistryCache (const juce::File& file, const RegistryMaps& maps, const RecentSfzList& recent,
                         juce::String* error = nullptr);

struct CacheReadResult
{
    enum class Status
    {
        installed,   // a registry was read
        missing,     // no file: a first start, nothing wrong
        unusable,    // unreadable, not parseable, or a foreign root element
        wrongVersion,
        noEntries    // well formed but without a single sound font: nothing to install, the file is kept
    };
    Status status = Status::unusable;
    int version = 0;
    RegistryMaps maps;
    RecentSfzList recent;
    std::vector<std::string> staleLibraries; // dropped from the member data, by name
};

// Reads and checks the file (library members are checked against the disk).
// Deleting an unusable file is the caller's choice.
CacheReadResult readRegistryCache (const juce::File& file);
} // namespace soundfontlib
