#pragma once

// The sound-font library of a processor: the registry of installed sound
// fonts, single SFZ instruments and SFZ libraries (filled from the cache file
// at construction, confirmed or rebuilt by a folder scan), the warm-up that
// checks it in the background, the preset queries, lazy loading into the
// sample-instrument engine, and the SFZ preset resolution that gives every
// track its own instance of a library member.
//
// Threads:
//  - One recursive mutex guards the registry; it is held only to copy, look up
//    or swap (and, as the queries promise, while a lazy load of a sound font
//    runs). Queries try it and answer empty when it is busy.
//  - Scans run on the calling thread, one at a time (a second caller returns).
//  - The warm-up runs on its own thread "Zibro Soundfont Warmup".
//  - One loader thread "Zibro Soundfont Loader" loads SFZ library members in
//    the background and answers note starts.
//  - Audio thread: only noteStartBank. It never waits, never allocates and
//    never loads: it posts a request to the loader thread and plays nothing
//    for a library preset until the loader has its bank ready.
//
// Lifecycle: owned by the processor, destroyed before the engine it loads
// into; the destructor stops a running scan, then joins the warm-up and the
// loader thread, so no thread outlives the registry.

#include "sampler/registry/SoundfontLibraryScan.h"
#include "sampler/registry/SoundfontRegistryCache.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstring>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <semaphore>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

struct SoundfontRegistryMetrics
{
    int scans = 0;
    int fastPathHits = 0;
    int staleDrops = 0;
    int recentPreloads = 0;
    int asyncResolves = 0;
    std::int64_t lastScanMs = 0;
};

class SoundfontRegistry
{
public:
    struct Config
    {
        // The search folders in order (the base folders, then the download folders that exist).
        std::function<std::vector<juce::File>()> searchFolders;
        juce::File cacheFile;
        juce::File minuetFallback;
        // Default-font candidates that system packages install, found when no search folder has them.
        std::vector<std::pair<std::string, juce::File>> systemBanks;
        std::function<void (const juce::String&)> startupLog;
        std::function<void (const juce::String&)> stdoutLine;
        // Runs a function on the message thread later.
        std::function<void (std::function<void()>)> postToMessageThread;
    };

    // The application's folders, start-up log, standard output and message thread.
    static Config defaultConfig();
    // The four base search folders (the data folder's one is created).
    static std::vector<juce::File> baseSearchFolders();
    static juce::File userSoundfontsDirectory();
    static juce::File downloadsDirectory();
    static std::vector<std::pair<std::string, juce::File>> debianSystemBanks();

    explicit SoundfontRegistry (SoundfontSynth& engine, Config config = defaultConfig());
    ~SoundfontRegistry();
    SoundfontRegistry (const SoundfontRegistry&) = delete;
    SoundfontRegistry& operator= (const SoundfontRegistry&) = delete;

    // ---- construction (processor constructor) --------------------------------
    // Reads the cache file (an unusable one is deleted and the next scan rebuilds it).
    void loadCache();
    int getCacheLoads() const noexcept { return cacheLoads.load(); }
    int getNumBanks() const;
    std::recursive_mutex& mutex() noexcept { return registryMutex; }

    // ---- search folders --------------------------------------------------------
    std::vector<juce::File> getAllSoundfontSearchPaths() const { return config.searchFolders(); }
    juce::File getSoundfontsDirectory() const;

    // ---- scan (any thread but the audio thread) --------------------------------
    void loadAllSoundfonts (bool loadDefault, bool force);
    void rescanAllSoundfonts (bool clearRecent);
    bool isReady() const;
    bool isFromCache() const;

    // ---- cache file ----------------------------------------------------------
    void saveSoundfontRegistryCache() const;
    bool loadSoundfontRegistryCache();

    // ---- warm-up and notifications (message thread) ----------------------------
    void startSoundfontWarmupAsync();
    // Waits until no warm-up runs (tests and shutdown paths).
    void waitForWarmup();
    void setSoundfontRegistryChangedCallback (std::function<void()> callback);
    void notifySoundfontRegistryChanged();
    SoundfontRegistryMetrics getSoundfontRegistryMetrics() const noexcept;
    // The recent list changed since the cache file was written.
    bool isRecentListDirty() const noexcept { return recentSfzDirty.load(); }

    // ---- queries (any thread but the audio thread; empty while busy) ------------
    juce::StringArray getAvailableSoundfonts() const;
    juce::StringArray getLoadedSoundfontNames() const;
    bool isSfzLibraryEntry (const juce::String& name) const;
    int getSoundfontPresetCount (const juce::String& name);
    juce::String getSoundfontPresetName (const juce::String& name, int index, bool loadIfNeeded);
    juce::String getSoundfontPresetName (int index) const;
    juce::String getSoundfontPresetBankName (const juce::String& name, int bank, int program) const;
    std::vector<SoundfontSynth::PresetInfo> getSoundfontPresetInfos (const juce::String& name);
    juce::String getSfzPresetCategory (const juce::String& name, int index);
    juce::String getSoundfontPath (const juce::String& name) const;
    // The name of the entry that is this file, else of the library that has
    // it as a member; empty for none (paths compared as written).
    juce::String getNameForFile (const juce::File& file) const;
    bool ensureSoundfontLoaded (const juce::String& name);
    bool loadSoundfont (const juce::String& path);
    // The engine bank to play for a choice; a library member loads in the
    // background (on the loader thread) and the same bank name comes back
    // until then. Any thread but the audio thread.
    juce::String resolveSfzPreset (const juce::String& name, int presetIndex, int trackId);
    soundfontlib::RecentSfzList getRecentSfzPresets() const;
    juce::String getCurrentSoundfontName() const;
    juce::String getDefaultSoundfontName() const;
    void setDefaultSoundfontName (const juce::String& name);

    // ---- audio thread ----------------------------------------------------------
    static constexpr int kNoteSlots = 256;
    static constexpr std::size_t kMaxNameBytes = 480;

    // The bank and preset a note start on the track in `slot` plays for the
    // track's choice (name, preset). False: nothing plays for this note (a
    // library preset whose bank is not ready yet); the loader thread has been
    // asked for it. A plain sound font plays at once when its bank is loaded
    // and is lazy-loaded by the loader thread otherwise. `bank` points at a
    // string owned by the slot, valid until the next call for that slot; each
    // slot is used by one thread at a time. Never waits or allocates. With a
    // bank number (0 or more) `preset` is a program of that bank, played as
    // the SoundFont's preset of that bank and program when it has one.
    bool noteStartBank (int slot, int trackId, const std::string& name, int preset, const std::string*& bank,
                        int& presetOut, int bankNumber = -1) noexcept;

    // Blocks until the loader thread has answered every request posted so far (tests).
    void waitForLoaderIdle();

private:
    bool chooseNoteStartBank (int slot, int trackId, const std::string& name, int preset, const std::string*& bank,
                              int& presetOut) noexcept;
    // One track's note-start answer. The audio thread writes the request and
    // reads the answer; the loader thread reads the request and writes the
    // answer. Both under the slot's spin lock, which the audio thread only tries.
    struct NoteSlot
    {
        enum class State : std::uint8_t
        {
            idle,
            pending,
            ready,
            failed
        };

        juce::SpinLock lock;
        char name[kMaxNameBytes] {};
        std::size_t nameLength = 0;
        int preset = 0;
        int trackId = 0;
        std::uint64_t sequence = 0; // bumped by every new request
        State state = State::idle;
        char bank[kMaxNameBytes] {};
        std::size_t bankLength = 0;
        bool isLibrary = false;
        std::uint64_t answerGeneration = 0;
        std::string out; // the audio side's copy of the bank, capacity reserved up front

        bool matches (const std::string& n, int p, int t) const noexcept
        {
            return nameLength == n.size() && std::memcmp (name, n.data(), nameLength) == 0 && preset == p && trackId == t;
        }
    };

    struct LoadJob
    {
        std::string bank;
        std::string path;
    };

    void logStartup (const juce::String& line) const;
    void say (const juce::String& line) const;
    juce::String resolveLocked (const std::string& name, int presetIndex, int trackId, bool& isLibrary,
                                bool& loadQueued);
    bool ensureLoadedLocked (const std::string& name);
    void loadDefaultFont (const soundfontlib::RegistryMaps& copy);
    void loaderLoop();
    void runLoadJobs();
    void answerNoteSlots();
    void warmupBody();
    void reapWarmups (bool all);

    SoundfontSynth& engine;
    Config config;

    mutable std::recursive_mutex registryMutex;
    soundfontlib::RegistryMaps maps;
    soundfontlib::RecentSfzList recentSfzPresets;
    bool registryReady = false;
    bool registryFromCache = false;
    mutable std::mutex nameMutex; // the two names below
    std::string defaultBankName;
    juce::String currentSoundfontPath;
    int currentPresetIndex = 0;
    std::atomic<std::uint64_t> generation { 1 }; // bumped by every publish

    std::mutex scanMutex;
    std::atomic<bool> warmupClaimed { false };
    std::atomic<bool> recentSfzDirty { false };
    std::atomic<bool> stopping { false };
    std::atomic<int> cacheLoads { 0 };

    std::atomic<int> scans { 0 }, fastPathHits { 0 }, staleDrops { 0 }, recentPreloads { 0 }, asyncResolves { 0 };
    std::atomic<std::int64_t> lastScanMs { 0 };

    std::mutex callbackMutex;
    std::function<void()> changedCallback;
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);

    // Background SFZ loads: bank names started and not finished.
    std::mutex pendingMutex;
    std::set<std::string> pendingLoads;
    std::deque<LoadJob> loadJobs;

    std::unique_ptr<std::array<NoteSlot, kNoteSlots>> slots;
    std::counting_semaphore<> loaderWake { 0 };
    std::atomic<std::uint64_t> loaderRequests { 0 }, loaderAnswered { 0 };
    std::mutex idleMutex;
    std::condition_variable idleCondition;
    std::thread loaderThread;

    std::mutex warmupMutex;
    struct Warmup
    {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::vector<Warmup> warmups;
};
