/*
 * Fills the registry maps from the cache file or from a folder scan, and publishes either by
 * swapping the maps under the registry mutex and bumping the generation. A cache load makes the
 * registry usable at once; the warm-up thread then compares the folder times, scans when they
 * differ, and preloads the recent SFZ presets. The scan, the cache write and the default-font load
 * work on copies, so the mutex is not held by these steps while they run. loadAllSoundfonts also
 * claims the warm-up, which rescanAllSoundfonts has to release before it can start another.
 */
#include "sampler/registry/SoundfontRegistry.h"

#include "log/DebugLog.h"
#include "safeio/UntrustedText.h"
#include "userdata/ZibroPaths.h"

#include <juce_events/juce_events.h>

#include <chrono>
#include <cstdio>
#include <cstring>

using namespace soundfontlib;

namespace
{
juce::String yesNo (bool b) { return b ? "yes" : "no"; }

double msSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
}

juce::String oneDecimal (double ms) { return juce::String (ms, 1); }

} // namespace

// ---- configuration ----------------------------------------------------------

juce::File SoundfontRegistry::userSoundfontsDirectory()
{
    auto dir = ZibroPaths::getDataDirectory().getChildFile ("Soundfonts");
    dir.createDirectory();
    return dir;
}

juce::File SoundfontRegistry::downloadsDirectory()
{
    auto dir = ZibroPaths::getDataDirectory().getChildFile ("Downloads");
    dir.createDirectory();
    return dir;
}

std::vector<juce::File> SoundfontRegistry::baseSearchFolders()
{
    // The order counts: scans walk the folders in this order, and getSoundfontsDirectory returns
    // the first one that exists.
    const auto exeDir = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
    return { exeDir.getChildFile ("Soundfonts"), exeDir.getParentDirectory().getChildFile ("Resources/Soundfonts"),
             juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".zoda/Soundfonts"),
             userSoundfontsDirectory() };
}

std::vector<std::pair<std::string, juce::File>> SoundfontRegistry::debianSystemBanks()
{
    // Where Debian's fluid-soundfont-gm and musescore-general-soundfont install their banks.
    return { { "FluidR3_GM", juce::File ("/usr/share/sounds/sf2/FluidR3_GM.sf2") },
             { "MuseScore_General", juce::File ("/usr/share/sounds/sf3/MuseScore_General.sf3") } };
}

SoundfontRegistry::Config SoundfontRegistry::defaultConfig()
{
    Config c;
    // Evaluated anew at every call, so a download folder created after start-up is picked up by
    // the next scan.
    c.searchFolders = [] {
        auto folders = baseSearchFolders();
        const auto downloads = downloadsDirectory();
        for (const char* sub : { "SF2", "SFZ" })
            if (downloads.getChildFile (sub).isDirectory())
                folders.push_back (downloads.getChildFile (sub));
        return folders;
    };
    c.cacheFile = ZibroPaths::getCacheDirectory().getChildFile (kRegistryCacheFileName);
    c.minuetFallback = juce::File ("/usr/share/minuet/soundfonts/GeneralUser-v1.47.sf2");
    c.systemBanks = debianSystemBanks();
    c.startupLog = [] (const juce::String& line) { appendStartupLog (line); };
    c.stdoutLine = [] (const juce::String& line) {
        std::fputs ((line + "\n").toRawUTF8(), stdout);
        // Flushed per line, so the text appears at once even when standard output is a buffered
        // pipe.
        std::fflush (stdout);
    };
    c.postToMessageThread = [] (std::function<void()> f) { juce::MessageManager::callAsync (std::move (f)); };
    return c;
}

// ---- lifecycle ----------------------------------------------------------------

SoundfontRegistry::SoundfontRegistry (SoundfontSynth& e, Config c)
    : engine (e), config (std::move (c)), slots (std::make_unique<std::array<NoteSlot, kNoteSlots>>())
{
    // Reserved here because the audio thread later fills this string and must not allocate; names
    // up to kMaxNameBytes then fit without growing it.
    for (auto& slot : *slots)
        slot.out.reserve (kMaxNameBytes);
    // Started last, once the slots it shares with the audio thread exist and are reserved.
    loaderThread = std::thread ([this] { loaderLoop(); });
}

SoundfontRegistry::~SoundfontRegistry()
{
    // Set before the joins: a running scan polls this flag through options.cancel, so the warm-up
    // join below does not have to wait for a full scan.
    stopping.store (true);
    alive->store (false);
    reapWarmups (true);
    // Released after stopping is set and before the join, so that a loader waiting on the
    // semaphore wakes up and can see the flag.
    loaderWake.release();
    if (loaderThread.joinable())
        loaderThread.join();
}

void SoundfontRegistry::logStartup (const juce::String& line) const
{
    if (config.startupLog)
        config.startupLog (line);
}

void SoundfontRegistry::say (const juce::String& line) const
{
    if (config.stdoutLine)
        config.stdoutLine (line);
}

void SoundfontRegistry::loadCache()
{
    // Counts attempts, not successes. After a failed read the registry stays as it was, and if it
    // was not ready the next loadAllSoundfonts scans.
    ++cacheLoads;
    loadSoundfontRegistryCache();
}

int SoundfontRegistry::getNumBanks() const
{
    const std::lock_guard<std::recursive_mutex> guard (registryMutex);
    // Counts the entries of every kind, so an SFZ library adds one however many members it has.
    return (int) maps.entries.size();
}

bool SoundfontRegistry::isReady() const
{
    const std::lock_guard<std::recursive_mutex> guard (registryMutex);
    return registryReady;
}

bool SoundfontRegistry::isFromCache() const
{
    const std::lock_guard<std::recursive_mutex> guard (registryMutex);
    return registryFromCache;
}

juce::File SoundfontRegistry::getSoundfontsDirectory() const
{
    const auto base = baseSearchFolders();
    for (const auto& dir : base)
        if (dir.isDirectory())
            return dir;
    // Reached only when none of the base folders exists, so the returned path may name a folder
    // that is not there.
    return base.empty() ? juce::File() : base.front();
}

// ---- scan ---------------------------------------------------------------------

void SoundfontRegistry::loadAllSoundfonts (bool loadDefault, bool force)
{
    // After a real scan a later startSoundfontWarmupAsync finds the claim taken and returns, as
    // there is nothing left to confirm.
    warmupClaimed.store (true);
    const auto start = std::chrono::steady_clock::now();
    // Taken before the lock, because it reads the disk and queries give up while the mutex is
    // held.
    const auto snapshot = snapshotFolderTimes (config.searchFolders());

    bool unchanged = false, ready = false, fromCache = false;
    {
        const std::lock_guard<std::recursive_mutex> guard (registryMutex);
        // Without the empty check, a registry that has never been filled would equal the snapshot
        // of a machine with no search folder, and would count as unchanged.
        unchanged = ! maps.dirMtimes.empty() && maps.dirMtimes == snapshot;
        ready = registryReady;
        fromCache = registryFromCache;
    }

    bool skip = false;
    // For a cached registry the folder times decide, whatever force says. The warm-up passes
    // force=true in that case, so equal times end here and a differing time leads to a scan.
    if (unchanged && fromCache)
    {
        logStartup ("soundfont registry fast path: directories unchanged (Phase 2)");
        ++fastPathHits;
        skip = true;
    }
    else
    {
        // A registry that is already ready is scanned again only on force; one that is not ready
        // is scanned either way.
        skip = ! force && ready;
    }

    bool scanned = false;
    if (skip)
    {
        logStartup ("soundfont registry using cached data (fast path)");
        logStartup ("soundfont registry scan skipped; registry already ready");
    }
    else
    {
        logStartup ("soundfont registry scan required (force=" + yesNo (force) + ", ready=" + yesNo (ready) + ")");
        // Only tried, never waited for: a second caller returns at once, without loading a default
        // font and without a notification, and leaves publishing to the scan that runs.
        std::unique_lock<std::mutex> scanLock (scanMutex, std::try_to_lock);
        if (! scanLock.owns_lock())
        {
            logStartup ("soundfont registry scan skipped; scan already running");
            return;
        }
        ++scans;
        logStartup (juce::String ("soundfont registry scan begin") + (force ? " force=yes" : ""));
        // The scan gets its own copy of the preset cache, so it can compare files for as long as
        // it needs while queries keep reading the current maps.
        Sf2PresetCache previous;
        {
            const std::lock_guard<std::recursive_mutex> guard (registryMutex);
            previous = maps.sf2Cache;
        }
        ScanOptions options;
        options.minuetFallback = config.minuetFallback;
        options.systemBanks = config.systemBanks;
        options.stdoutLine = config.stdoutLine;
        options.cancel = &stopping;
        auto result = scanSoundfontLibrary (config.searchFolders(), previous, options);
        // A cancelled scan holds only part of the library. Publishing or saving it would make the
        // missing fonts look removed.
        if (result.cancelled || stopping.load())
            return; // the registry is shutting down: nothing is published

        const int found = (int) result.maps.entries.size();
        const int libraries = (int) result.maps.libraryMembers.size();
        int recent = 0;
        {
            const std::lock_guard<std::recursive_mutex> guard (registryMutex);
            // The maps, both flags and the generation change under one lock, so a reader holding
            // the mutex never sees the new maps with the old state.
            maps = std::move (result.maps);
            registryReady = true;
            registryFromCache = false;
            recent = (int) recentSfzPresets.size();
            generation.fetch_add (1);
        }
        // Called after the lock above has ended. The mutex is recursive, so calling it inside
        // would work but would keep the registry locked during the file write.
        saveSoundfontRegistryCache();
        logStartup ("soundfont registry scan indexed found=" + juce::String (found) + " sfzLibraries="
                    + juce::String (libraries) + " sf2CacheHits=" + juce::String (result.sf2CacheHits)
                    + " sf2Parsed=" + juce::String (result.sf2Parsed) + " recent=" + juce::String (recent)
                    + " elapsed=" + oneDecimal (msSince (start)) + "ms");
        scanned = true;
    }

    // Only the entries are copied, as loadDefaultFont reads nothing else; the engine can then load
    // a large bank without the mutex being held.
    RegistryMaps copy;
    int entries = 0, libraries = 0;
    {
        const std::lock_guard<std::recursive_mutex> guard (registryMutex);
        copy.entries = maps.entries;
        entries = (int) maps.entries.size();
        libraries = (int) maps.libraryMembers.size();
    }
    if (loadDefault && ! engine.isLoaded())
    {
        loadDefaultFont (copy);
        // Stored for skipped runs too, and it includes the time of the default-font load, so a
        // fast-path run leaves a small value here.
        lastScanMs.store ((std::int64_t) msSince (start));
        logStartup ("soundfont registry scan end found=" + juce::String (entries) + " sfzLibraries="
                    + juce::String (libraries) + " elapsed=" + oneDecimal (msSince (start)) + "ms");
    }
    else
    {
        lastScanMs.store ((std::int64_t) msSince (start));
        logStartup ("soundfont registry scan end found=" + juce::String (entries) + " sfzLibraries="
                    + juce::String (libraries) + " loadedDefault=" + yesNo (loadDefault && engine.isLoaded())
                    + " elapsed=" + oneDecimal (msSince (start)) + "ms");
    }
    // A skipped run published nothing, so listeners are told only after a scan.
    if (scanned)
        notifySoundfontRegistryChanged();
}

// Tries the user's chosen font, then three well-known banks in fixed order, then the first entry
// by name. With no choice and the entries "Alpha" and "FluidR3_GM", "GeneralUser-GS" is not found
// and "FluidR3_GM" is loaded, although "Alpha" sorts first. A candidate that is missing or fails
// to load just passes the turn to the next one.
void SoundfontRegistry::loadDefaultFont (const RegistryMaps& copy)
{
    std::vector<std::string> candidates;
    if (const auto chosen = getDefaultSoundfontName().toStdString(); ! chosen.empty())
        candidates.push_back (chosen);
    for (const char* name : { "GeneralUser-GS", "FluidR3_GM", "MuseScore_General" })
        candidates.emplace_back (name);

    auto tryLoad = [&] (const std::string& name, const std::string& path) {
        if (! engine.loadSoundfont (name, path))
            return false;
        say ("[Zibro] Loaded '" + zibro::safeio::stringFromUntrustedUtf8 (name) + "': "
             + juce::String (engine.getPresetCount (name)) + " presets");
        return true;
    };
    for (const auto& name : candidates)
        if (const auto it = copy.entries.find (name); it != copy.entries.end() && tryLoad (name, it->second))
            return;
    if (! copy.entries.empty())
        tryLoad (copy.entries.begin()->first, copy.entries.begin()->second);
}

void SoundfontRegistry::rescanAllSoundfonts (bool clearRecent)
{
    logStartup ("soundfont rescan requested (clearRecent=" + yesNo (clearRecent) + ")");
    if (config.cacheFile.existsAsFile())
        config.cacheFile.deleteFile();
    // Cleared before the scan, because the scan saves the cache file and would otherwise write the
    // old recent list back.
    if (clearRecent)
    {
        const std::lock_guard<std::recursive_mutex> guard (registryMutex);
        recentSfzPresets.clear();
        recentSfzDirty.store (true);
    }
    recentPreloads.store (0);
    asyncResolves.store (0);
    loadAllSoundfonts (true, true);
    // loadAllSoundfonts has just set the claim. Without this reset, the start below would return
    // at once for a freshly scanned registry.
    warmupClaimed.store (false);
    startSoundfontWarmupAsync();
}

// ---- cache file -----------------------------------------------------------------

void SoundfontRegistry::saveSoundfontRegistryCache() const
{
    // Copied under the lock and written after it, so a slow disk does not block the queries.
    RegistryMaps copy;
    RecentSfzList recent;
    {
        const std::lock_guard<std::recursive_mutex> guard (registryMutex);
        copy.entries = maps.entries;
        copy.libraryMembers = maps.libraryMembers;
        copy.memberMtimes = maps.memberMtimes;
        copy.dirMtimes = maps.dirMtimes;
        copy.presetInfos = maps.presetInfos;
        copy.sf2Cache = maps.sf2Cache;
        recent = recentSfzPresets;
    }
    juce::String error;
    if (! writeRegistryCache (config.cacheFile, copy, recent, &error))
        logStartup ("soundfont cache not written: " + error); // the registry in memory is unaffected
}

bool SoundfontRegistry::loadSoundfontRegistryCache()
{
    auto read = readRegistryCache (config.cacheFile);
    using Status = CacheReadResult::Status;
    if (read.status == Status::missing)
    {
        logStartup ("soundfont cache not found; will scan");
        return false;
    }
    if (read.status == Status::unusable)
    {
        // Deleted so that the next start does not fail on the same file again.
        config.cacheFile.deleteFile();
        logStartup ("soundfont cache corrupt or wrong version; deleted, will rescan");
        return false;
    }
    if (read.status == Status::wrongVersion)
    {
        logStartup ("soundfont cache schema version " + juce::String (read.version) + " != "
                    + juce::String (kRegistryCacheVersion) + "; deleted, will rescan");
        config.cacheFile.deleteFile();
        return false;
    }
    // Handled before the noEntries check, so dropped libraries are logged and counted even when
    // nothing usable remains.
    for (const auto& lib : read.staleLibraries)
    {
        logStartup ("soundfont cache: dropping stale SFZ library " + zibro::safeio::stringFromUntrustedUtf8 (lib));
        ++staleDrops;
    }
    if (read.status == Status::noEntries)
        return false;

    int entries = 0;
    {
        const std::lock_guard<std::recursive_mutex> guard (registryMutex);
        maps = std::move (read.maps);
        recentSfzPresets = std::move (read.recent);
        // Ready makes the cached content usable right away, while the from-cache flag makes the
        // next loadAllSoundfonts still check it against the folder times.
        registryReady = true;
        registryFromCache = true;
        entries = (int) maps.entries.size();
        generation.fetch_add (1);
    }
    logStartup ("soundfont registry cache loaded entries=" + juce::String (entries));
    return true;
}

// ---- warm-up and notifications ------------------------------------------------------

void SoundfontRegistry::startSoundfontWarmupAsync()
{
    // A cached registry starts a warm-up even when the claim is taken, since its content is
    // unconfirmed. Otherwise only the first caller gets through, and the atomic exchange picks
    // that one.
    const bool fromCache = isFromCache();
    const bool claimedBefore = warmupClaimed.exchange (true);
    if (! fromCache && claimedBefore)
        return;
    logStartup ("soundfont warmup queued");
    // Must come before the lock below: reapWarmups takes the same mutex, which is not recursive.
    reapWarmups (false);
    const std::lock_guard<std::mutex> guard (warmupMutex);
    // Shared by the thread and the list, so the flag stays valid while the Warmup record is moved
    // around.
    auto done = std::make_shared<std::atomic<bool>> (false);
    warmups.push_back ({ std::thread ([this, done] {
                             if (! stopping.load())
                                 warmupBody();
                             done->store (true);
                         }),
                         done });
}

void SoundfontRegistry::warmupBody()
{
    juce::Thread::setCurrentThreadName ("Zibro Soundfont Warmup");
    logStartup ("soundfont warmup thread begin");
    // Force is true only for a cached registry, so changed folders are rescanned although the
    // registry is ready. The default font is not loaded from here.
    loadAllSoundfonts (false, isFromCache());
    if (stopping.load())
        return;

    // Collected under the lock and resolved without it. Entries whose library is gone or whose
    // index no longer fits are left out: with three members, indices 0 to 2 pass.
    RecentSfzList wanted;
    {
        const std::lock_guard<std::recursive_mutex> guard (registryMutex);
        for (const auto& [name, index] : recentSfzPresets)
            if (const auto it = maps.libraryMembers.find (name);
                it != maps.libraryMembers.end() && index >= 0 && index < (int) it->second.size())
                wanted.emplace_back (name, index);
    }
    for (const auto& [name, index] : wanted)
        resolveSfzPreset (zibro::safeio::stringFromUntrustedUtf8 (name), index, -1);
    for (const auto& [name, index] : wanted)
    {
        if (stopping.load())
            return;
        resolveSfzPreset (zibro::safeio::stringFromUntrustedUtf8 (name), index, -1);
        ++recentPreloads;
    }
    if (! wanted.empty())
        logStartup ("preloaded " + juce::String ((int) wanted.size()) + " recent SFZ preset(s)");
    // The flag is cleared before the save, so a change made during the write marks the list dirty
    // again instead of being lost.
    if (recentSfzDirty.exchange (false))
        saveSoundfontRegistryCache();
    const auto m = getSoundfontRegistryMetrics();
    logStartup ("soundfont registry metrics: scans=" + juce::String (m.scans) + " fastPathHits="
                + juce::String (m.fastPathHits) + " staleDrops=" + juce::String (m.staleDrops) + " recentPreloads="
                + juce::String (m.recentPreloads) + " asyncResolves=" + juce::String (m.asyncResolves)
                + " lastScanMs=" + juce::String ((juce::int64) m.lastScanMs));
    logStartup ("soundfont warmup thread end");
}

// With all=false it collects only warm-ups that have set done; with all=true it blocks until the
// running ones end, so it must not be called that way from a warm-up thread, which would join
// itself.
void SoundfontRegistry::reapWarmups (bool all)
{
    std::vector<Warmup> finished;
    {
        const std::lock_guard<std::mutex> guard (warmupMutex);
        for (auto it = warmups.begin(); it != warmups.end();)
        {
            if (all || it->done->load())
            {
                finished.push_back (std::move (*it));
                it = warmups.erase (it);
            }
            else
            {
                ++it;
            }
        }
    }
    // Joined outside the lock, so a long wait does not hold up a caller that needs warmupMutex.
    for (auto& w : finished)
        if (w.thread.joinable())
            w.thread.join();
}

void SoundfontRegistry::waitForWarmup() { reapWarmups (true); }

void SoundfontRegistry::setSoundfontRegistryChangedCallback (std::function<void()> callback)
{
    // Declared outside the locked scope so that the old callback is destroyed after the mutex is
    // released; destructors of its captures may then call back in here without a deadlock.
    std::function<void()> old;
    {
        const std::lock_guard<std::mutex> guard (callbackMutex);
        old = std::exchange (changedCallback, std::move (callback));
    }
}

void SoundfontRegistry::notifySoundfontRegistryChanged()
{
    // The copy posted is the callback set at this moment; replacing it later does not recall one
    // already queued. Without a callback or a poster nothing happens.
    std::function<void()> copy;
    {
        const std::lock_guard<std::mutex> guard (callbackMutex);
        copy = changedCallback;
    }
    if (copy && config.postToMessageThread)
        config.postToMessageThread (std::move (copy));
}

SoundfontRegistryMetrics SoundfontRegistry::getSoundfontRegistryMetrics() const noexcept
{
    // The counters are read one by one, so during a running scan the values need not belong to the
    // same moment.
    return { scans.load(), fastPathHits.load(), staleDrops.load(), recentPreloads.load(), asyncResolves.load(),
             lastScanMs.load() };
}
