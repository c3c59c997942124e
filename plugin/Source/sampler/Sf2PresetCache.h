#pragma once

// Quick SF2/SF3 preset listing for the sound-font library scan: reads only the
// RIFF chunk headers and the "phdr" records (sample data is skipped with
// seeks), and a lookup that reuses preset lists of files whose path, size and
// modification time are unchanged.
//
// Threads: the scan's thread; no shared state (the caches belong to the caller).

#include "sampler/SoundfontSynth.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct CachedSf2PresetInfo
{
    std::int64_t size = 0;
    std::int64_t mtime = 0;  // milliseconds since 1970
    std::vector<SoundfontSynth::PresetInfo> presets;
};

// Keyed by the file's full path.
using Sf2PresetCache = std::map<std::string, CachedSf2PresetInfo>;

namespace readSf2PresetInfoQuick_detail
{
struct PhdrEntry
{
    std::string name;
    std::uint16_t bank = 0;
    std::uint16_t preset = 0;
};
} // namespace readSf2PresetInfoQuick_detail

// Presets sorted by bank then preset number (stable), indexed from 0; empty
// when the file is not a readable SoundFont with preset headers.
std::vector<SoundfontSynth::PresetInfo> readSf2PresetInfoQuick (const juce::File& file);

// The preset list of one file, from `newCache`, else from `previousCache`
// (copied into newCache, counted in cacheHits), else read (stored when not
// empty, counted in parsed). Only ".sf2" / ".sf3" files (any case) are read.
std::vector<SoundfontSynth::PresetInfo> lookupSf2Presets (const juce::File& file, Sf2PresetCache& newCache,
                                                          const Sf2PresetCache& previousCache, int& cacheHits,
                                                          int& parsed);
