// The sound-font library scan over a large library: 2,000 SF2 files that hold
// only preset headers and 5,000 SFZ files, spread as users keep them (sound
// fonts in a search folder, folder libraries, downloaded packs). The first
// scan reads every SF2 header; the second answers them from the preset cache
// of the first. Also: the registry's start from its cache file, and the
// warm-up's check that finds the folders unchanged.

#include "sampler/registry/SoundfontRegistry.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

// Low byte first, since RIFF numbers are little-endian: 300 is written as 0x2c, 0x01. Bits above
// the sixteenth are dropped.
void put16 (std::vector<char>& o, unsigned v)
{
    o.push_back ((char) (v & 0xff));
    o.push_back ((char) ((v >> 8) & 0xff));
}

void put32 (std::vector<char>& o, std::uint32_t v)
{
    put16 (o, v & 0xffff);
    put16 (o, v >> 16);
}

// Appends a four-byte tag, the size and the body; `tag` must hold at least four characters. The
// size counts the body alone, not the eight bytes before it. No pad byte is written, so bodies
// must have an even length, as those built here do.
void chunk (std::vector<char>& o, const char* tag, const std::vector<char>& body)
{
    o.insert (o.end(), tag, tag + 4);
    put32 (o, (std::uint32_t) body.size());
    o.insert (o.end(), body.begin(), body.end());
}

// Builds the file from the inside out, because each chunk's size must be known before it is
// written: phdr, then the pdta LIST, then the RIFF form. The loop runs to `presets` inclusive: SF2
// ends the preset headers with a terminal record, so 3 presets take 4 records.
void writeStub (const fs::path& path, int presets)
{
    std::vector<char> phdr, pdta, body, file;
    for (int i = 0; i <= presets; ++i)
    {
        const std::string name = "Preset " + std::to_string (i);
        // The name field has a fixed width of 20 bytes, filled up with zeros.
        for (std::size_t c = 0; c < 20; ++c)
            phdr.push_back (c < name.size() ? name[c] : 0);
        put16 (phdr, (unsigned) i);
        put16 (phdr, 0);
        // The 14 zero bytes complete the 38-byte record: 20 for the name, 2 for the preset number,
        // 2 for the bank, 14 for the rest.
        phdr.resize (phdr.size() + 14, 0);
    }
    chunk (pdta, "phdr", phdr);
    std::vector<char> list { 'p', 'd', 't', 'a' };
    list.insert (list.end(), pdta.begin(), pdta.end());
    body = { 's', 'f', 'b', 'k' };
    chunk (body, "LIST", list);
    chunk (file, "RIFF", body);
    fs::create_directories (path.parent_path());
    std::ofstream (path, std::ios::binary).write (file.data(), (std::streamsize) file.size());
}

void writeSfz (const fs::path& path)
{
    fs::create_directories (path.parent_path());
    std::ofstream (path) << "<region> sample=a.wav\n";
}

struct Library
{
    // The process id keeps runs at the same time out of each other's folders.
    fs::path root = fs::temp_directory_path() / ("zibro-sfbench-" + std::to_string (::getpid()));
    std::vector<juce::File> folders;

    Library()
    {
        const auto base = root / "base", sf2 = root / "Downloads" / "SF2", sfz = root / "Downloads" / "SFZ";
        for (int i = 0; i < 1000; ++i)
            writeStub (base / ("Bank " + std::to_string (i) + ".sf2"), 1 + i % 20);
        // Ten files to a pack folder: i = 237 becomes pack23/kit237.sf2 with 1 + 237 % 14 = 14
        // presets.
        for (int i = 0; i < 1000; ++i)
            writeStub (sf2 / ("pack" + std::to_string (i / 10)) / ("kit" + std::to_string (i) + ".sf2"), 1 + i % 14);
        // Fifty libraries of 80 files, a third of them under "Programs": i = 81 lands in "Library
        // 1/Programs".
        for (int i = 0; i < 4000; ++i)
            writeSfz (base / ("Library " + std::to_string (i / 80)) / ((i % 3 == 0) ? "Programs" : "Extra")
                      / ("preset " + std::to_string (i) + ".sfz"));
        for (int i = 0; i < 1000; ++i)
            writeSfz (sfz / ((i % 2) ? "karoryfer-pack" + std::to_string (i % 5) : "misc" + std::to_string (i % 9))
                      / ("d" + std::to_string (i) + ".sfz"));
        for (const auto& f : { base, sf2, sfz })
            folders.push_back (juce::File (juce::String (f.string())));
    }

    ~Library()
    {
        // The error_code overload reports failure without throwing, which would end the process
        // from a destructor.
        std::error_code ec;
        fs::remove_all (root, ec);
    }
};

Library& library()
{
    // Built on the first call and shared by the benchmarks, which call it before their timed
    // loops, so writing the files is not measured.
    static Library lib;
    return lib;
}

void firstScan (benchmark::State& state)
{
    auto& lib = library();
    soundfontlib::ScanResult result;
    for (auto _ : state)
    {
        result = soundfontlib::scanSoundfontLibrary (lib.folders, {}, {});
        benchmark::DoNotOptimize (result.maps.entries.size());
    }
    state.counters["entries"] = (double) result.maps.entries.size();
    state.counters["libraries"] = (double) result.maps.libraryMembers.size();
    state.counters["sf2Parsed"] = result.sf2Parsed;
}

void secondScan (benchmark::State& state)
{
    auto& lib = library();
    const auto first = soundfontlib::scanSoundfontLibrary (lib.folders, {}, {});
    soundfontlib::ScanResult result;
    for (auto _ : state)
    {
        // Each pass gets the cache of `first`, not of the pass before, so all passes do the same
        // work.
        result = soundfontlib::scanSoundfontLibrary (lib.folders, first.maps.sf2Cache, {});
        benchmark::DoNotOptimize (result.maps.entries.size());
    }
    state.counters["sf2CacheHits"] = result.sf2CacheHits;
    state.counters["sf2Parsed"] = result.sf2Parsed;
}

SoundfontRegistry::Config benchConfig (const juce::File& cache)
{
    SoundfontRegistry::Config c;
    auto folders = library().folders;
    c.searchFolders = [folders] { return folders; };
    c.cacheFile = cache;
    return c;
}

// A start from the cache file, then the warm-up's confirmation (folders unchanged).
void startFromCache (benchmark::State& state)
{
    // Beside the scanned folders, not inside them, so writing it leaves them unchanged; it goes
    // away with the root.
    const auto cache = juce::File (juce::String ((library().root / "cache.xml").string()));
    {
        SoundfontSynth engine;
        SoundfontRegistry registry (engine, benchConfig (cache));
        registry.loadAllSoundfonts (false, false);
    }
    for (auto _ : state)
    {
        // A new registry each pass, so the check below expects exactly one hit.
        SoundfontSynth engine;
        SoundfontRegistry registry (engine, benchConfig (cache));
        registry.loadCache();
        registry.loadAllSoundfonts (false, true);
        if (registry.getSoundfontRegistryMetrics().fastPathHits != 1)
            state.SkipWithError ("the cached registry was not confirmed");
    }
    state.counters["cacheBytes"] = (double) cache.getSize();
}
} // namespace

BENCHMARK (firstScan)->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK (secondScan)->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK (startFromCache)->Unit (benchmark::kMillisecond)->Iterations (3);
