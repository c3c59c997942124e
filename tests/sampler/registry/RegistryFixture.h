#pragma once

// Folder trees of sound fonts for the library tests: SF2 files that hold only
// preset headers (enough for the scan), playable banks, SFZ files (never
// opened by the scan) and a registry wired to a temporary cache file, a
// captured log and a hand-run message queue.

#include "sampler/registry/SoundfontRegistry.h"
#include "sampler/sf2/Sf2Fixture.h"
#include "support/ScopedTempHome.h"

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace registrytest
{
namespace fs = std::filesystem;

inline void makeParent (const fs::path& p) { fs::create_directories (p.parent_path()); }

// A SoundFont with `presets` preset headers and no instrument data.
inline void writeStubSf2 (const fs::path& path, int presets)
{
    using namespace sf2test::detail;
    std::vector<std::uint8_t> phdr, pdta, body, file;
    for (int i = 0; i <= presets; ++i) // the last record is the terminator
    {
        const std::string name = i < presets ? "Preset " + std::to_string (i) : "EOP";
        for (std::size_t c = 0; c < 20; ++c)
            phdr.push_back (c < name.size() ? (std::uint8_t) name[c] : 0);
        put16 (phdr, (std::uint32_t) (i % 128));
        put16 (phdr, (std::uint32_t) (i / 128));
        phdr.resize (phdr.size() + 14, 0);
    }
    chunk (pdta, "phdr", phdr);
    putTag (body, "sfbk");
    chunk (body, "LIST", list ("pdta", pdta));
    chunk (file, "RIFF", body);
    makeParent (path);
    sf2test::writeFile (path.string(), file);
}

inline void writePlayableSf2 (const fs::path& path)
{
    makeParent (path);
    sf2test::writeFile (path.string(), sf2test::build (sf2test::standardBank()));
}

inline void writeSfz (const fs::path& path)
{
    makeParent (path);
    std::ofstream (path) << "<region> sample=missing.wav\n";
}

inline juce::File jf (const fs::path& p) { return juce::File (juce::String (p.string())); }

// Sets a folder's own time into the past, so that adding a file changes it
// even within the same millisecond.
inline void ageFolder (const fs::path& p)
{
    jf (p).setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::days (30));
}

struct Harness
{
    zibrotest::ScopedTempDir dir;
    fs::path root = dir.path();
    std::vector<fs::path> folders { root / "base", root / "Downloads" / "SF2", root / "Downloads" / "SFZ" };
    fs::path cache = root / "cache" / "soundfont_registry_cache.xml";

    std::mutex logMutex;
    std::vector<std::string> log, out;
    std::vector<std::function<void()>> posted;

    Harness()
    {
        for (auto& f : folders)
            fs::create_directories (f);
    }

    SoundfontRegistry::Config config()
    {
        SoundfontRegistry::Config c;
        c.searchFolders = [this] {
            std::vector<juce::File> files;
            for (auto& f : folders)
                files.push_back (jf (f));
            return files;
        };
        c.cacheFile = jf (cache);
        c.minuetFallback = jf (root / "no-minuet.sf2");
        c.startupLog = [this] (const juce::String& s) {
            const std::lock_guard<std::mutex> g (logMutex);
            log.push_back (s.toStdString());
        };
        c.stdoutLine = [this] (const juce::String& s) {
            const std::lock_guard<std::mutex> g (logMutex);
            out.push_back (s.toStdString());
        };
        c.postToMessageThread = [this] (std::function<void()> f) {
            const std::lock_guard<std::mutex> g (logMutex);
            posted.push_back (std::move (f));
        };
        return c;
    }

    bool logged (const std::string& line)
    {
        const std::lock_guard<std::mutex> g (logMutex);
        return std::find (log.begin(), log.end(), line) != log.end();
    }

    int loggedStartingWith (const std::string& prefix)
    {
        const std::lock_guard<std::mutex> g (logMutex);
        return (int) std::count_if (log.begin(), log.end(), [&] (const std::string& l) { return l.rfind (prefix, 0) == 0; });
    }

    int runPosted()
    {
        std::vector<std::function<void()>> now;
        {
            const std::lock_guard<std::mutex> g (logMutex);
            now.swap (posted);
        }
        for (auto& f : now)
            f();
        return (int) now.size();
    }

    std::vector<juce::File> folderFiles()
    {
        std::vector<juce::File> files;
        for (auto& f : folders)
            files.push_back (jf (f));
        return files;
    }
};
} // namespace registrytest
