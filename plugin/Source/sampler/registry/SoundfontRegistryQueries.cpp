// Preset queries, lazy loading, SFZ preset resolution, and the loader thread
// that serves note starts. Queries try the registry lock and answer empty
// while another thread holds it.

#include "sampler/registry/SoundfontRegistry.h"
#include "safeio/UntrustedText.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cstring>

using namespace soundfontlib;

namespace
{
// Names come from bank files and file names: checked UTF-8 only.
juce::String text (const std::string& s) { return zibro::safeio::stringFromUntrustedUtf8 (s); }

// Builds the engine's bank name for one member file. With trackId 3 the name ends in "|t3", so the
// same file on two tracks becomes two separate banks; a negative trackId adds nothing and gives
// the shared name.
std::string memberBank (const std::string& memberPath, int trackId)
{
    auto bank = SoundfontSynth::bankNameFromPath (memberPath);
    if (trackId >= 0)
        bank += "|t" + std::to_string (trackId);
    return bank;
}

std::string memberStem (const std::string& path) { return juce::File (text (path)).getFileNameWithoutExtension().toStdString(); }

using TryLock = std::unique_lock<std::recursive_mutex>;
} // namespace

juce::StringArray SoundfontRegistry::getAvailableSoundfonts() const
{
    juce::StringArray names;
    const TryLock lock (registryMutex, std::try_to_lock);
    if (! lock.owns_lock())
        return names;
    for (const auto& [name, path] : maps.entries)
        names.add (text (name));
    // The map's own order separates upper and lower case; this sort ignores case for display.
    names.sort (true);
    return names;
}

juce::StringArray SoundfontRegistry::getLoadedSoundfontNames() const
{
    juce::StringArray names;
    const TryLock lock (registryMutex, std::try_to_lock);
    if (! lock.owns_lock())
        return names;
    for (const auto& name : engine.getLoadedSoundfontNames())
        names.add (text (name));
    return names;
}

bool SoundfontRegistry::isSfzLibraryEntry (const juce::String& name) const
{
    const TryLock lock (registryMutex, std::try_to_lock);
    // False can also mean that the registry was busy, so it is no proof that the name is a sound
    // font.
    return lock.owns_lock() && maps.libraryMembers.count (name.toStdString()) != 0;
}

// Answers from the cheapest source first: library members, cached preset infos, cached names. Only
// a name with none of these is loaded, on the calling thread and under the registry lock. A result
// of 0 may just mean that the lock was taken.
int SoundfontRegistry::getSoundfontPresetCount (const juce::String& nameText)
{
    const TryLock lock (registryMutex, std::try_to_lock);
    if (! lock.owns_lock())
        return 0;
    const auto name = nameText.toStdString();
    if (const auto it = maps.libraryMembers.find (name); it != maps.libraryMembers.end())
        return (int) it->second.size();
    if (const auto it = maps.presetInfos.find (name); it != maps.presetInfos.end())
        return (int) it->second.size();
    if (const auto it = maps.presetNames.find (name); it != maps.presetNames.end())
        return (int) it->second.size();
    ensureLoadedLocked (name);
    return engine.getPresetCount (name);
}

juce::String SoundfontRegistry::getSoundfontPresetName (const juce::String& nameText, int index, bool loadIfNeeded)
{
    const TryLock lock (registryMutex, std::try_to_lock);
    if (! lock.owns_lock())
        return {};
    const auto name = nameText.toStdString();
    // Shared range check for the three cached lists: an index outside the list gives an empty
    // string instead of reading past its end.
    auto pick = [index] (const auto& list, auto get) -> juce::String {
        return index >= 0 && index < (int) list.size() ? text (get (list[(size_t) index])) : juce::String();
    };
    if (const auto it = maps.libraryMembers.find (name); it != maps.libraryMembers.end())
        return pick (it->second, [] (const std::string& p) { return memberStem (p); });
    if (const auto it = maps.presetInfos.find (name); it != maps.presetInfos.end())
        return pick (it->second, [] (const SoundfontSynth::PresetInfo& p) { return p.name; });
    if (const auto it = maps.presetNames.find (name); it != maps.presetNames.end())
        return pick (it->second, [] (const std::string& n) { return n; });
    // With loadIfNeeded false the call stays cheap: a bank that is not in memory gives an empty
    // name rather than a file load.
    if (loadIfNeeded)
        ensureLoadedLocked (name);
    else if (name.empty() || ! engine.isSoundfontLoaded (name))
        return {};
    return text (engine.getPresetName (name, index));
}

juce::String SoundfontRegistry::getSoundfontPresetName (int index) const
{
    const TryLock lock (registryMutex, std::try_to_lock);
    return lock.owns_lock() ? text (engine.getPresetName (index)) : juce::String();
}

juce::String SoundfontRegistry::getSoundfontPresetBankName (const juce::String& nameText, int bank, int program) const
{
    const TryLock lock (registryMutex, std::try_to_lock);
    if (! lock.owns_lock())
        return {};
    const auto name = nameText.toStdString();
    // The first preset with this bank and program wins. When the cached infos hold no match, the
    // engine is asked, without loading anything here.
    if (const auto it = maps.presetInfos.find (name); it != maps.presetInfos.end())
        for (const auto& p : it->second)
            if (p.bank == bank && p.program == program)
                return text (p.name);
    return text (engine.getPresetBankName (name, bank, program));
}

std::vector<SoundfontSynth::PresetInfo> SoundfontRegistry::getSoundfontPresetInfos (const juce::String& nameText)
{
    const TryLock lock (registryMutex, std::try_to_lock);
    if (! lock.owns_lock())
        return {};
    const auto name = nameText.toStdString();
    // A library has no preset table of its own, so one is made up from its members: position as
    // number, file name without extension as name. Three members give positions 0, 1 and 2, and no
    // member has to be loaded.
    if (const auto it = maps.libraryMembers.find (name); it != maps.libraryMembers.end())
    {
        std::vector<SoundfontSynth::PresetInfo> infos;
        for (std::size_t i = 0; i < it->second.size(); ++i)
            infos.push_back ({ (std::int32_t) i, 0, (std::int32_t) i, memberStem (it->second[i]) });
        return infos;
    }
    if (const auto it = maps.presetInfos.find (name); it != maps.presetInfos.end())
        return it->second;
    // Unlike the count query this one does not load: a sound font neither cached nor in memory
    // gives an empty list.
    if (! name.empty() && engine.isSoundfontLoaded (name))
        return engine.getAllPresets (name);
    return {};
}

juce::String SoundfontRegistry::getSfzPresetCategory (const juce::String& nameText, int index)
{
    const TryLock lock (registryMutex, std::try_to_lock);
    if (! lock.owns_lock())
        return {};
    const auto name = nameText.toStdString();
    const auto members = maps.libraryMembers.find (name);
    const auto entry = maps.entries.find (name);
    if (members == maps.libraryMembers.end() || index < 0 || index >= (int) members->second.size()
        || entry == maps.entries.end())
        return {};
    const juce::File member (text (members->second[(size_t) index]));
    const auto rel = member.getRelativePathFrom (juce::File (text (entry->second)));
    // The member lies outside the library's folder, so a relative path would be meaningless as a
    // category; the name of its own folder is used.
    if (rel.startsWith (".."))
        return member.getParentDirectory().getFileName();
    const int cut = rel.lastIndexOfChar ('/');
    if (cut <= 0)
        return {};
    // A trailing Programs folder says nothing about the sound and is cut off.
    // "Keys/Grand/Programs/Soft.sfz" first becomes "Keys/Grand/Programs", then loses its last 9
    // characters, "/Programs", and gives "Keys/Grand". A bare "Programs" gives no category.
    auto dir = rel.substring (0, cut);
    if (dir.endsWithIgnoreCase ("/Programs"))
        dir = dir.dropLastCharacters (9);
    return dir.equalsIgnoreCase ("Programs") ? juce::String() : dir;
}

juce::String SoundfontRegistry::getNameForFile (const juce::File& file) const
{
    const TryLock lock (registryMutex, std::try_to_lock);
    if (! lock.owns_lock())
        return {};
    const auto path = file.getFullPathName().toStdString();
    // Paths are compared as exact text, so a file matches only when spelled as the registry stored
    // it. Entries are searched before library members.
    for (const auto& [name, entryPath] : maps.entries)
        if (entryPath == path)
            return text (name);
    // A member file answers with the name of its library, not with its own preset name.
    for (const auto& [library, members] : maps.libraryMembers)
        if (std::find (members.begin(), members.end(), path) != members.end())
            return text (library);
    return {};
}

juce::String SoundfontRegistry::getSoundfontPath (const juce::String& name) const
{
    const TryLock lock (registryMutex, std::try_to_lock);
    if (! lock.owns_lock())
        return {};
    const auto it = maps.entries.find (name.toStdString());
    return it == maps.entries.end() ? juce::String() : text (it->second);
}

bool SoundfontRegistry::ensureSoundfontLoaded (const juce::String& name)
{
    const TryLock lock (registryMutex, std::try_to_lock);
    // False means either that the load failed or that the registry was busy. A load runs on the
    // calling thread, and other queries answer empty until it ends.
    return lock.owns_lock() && ensureLoadedLocked (name.toStdString());
}

// Registry lock held (the load runs under it, as the queries that call it expect).
bool SoundfontRegistry::ensureLoadedLocked (const std::string& name)
{
    if (maps.libraryMembers.count (name) != 0)
        return true; // a library loads member by member
    if (! name.empty() && engine.isSoundfontLoaded (name))
        return true;
    const auto it = maps.entries.find (name);
    if (it == maps.entries.end())
        return false;
    say ("[Zibro] Lazy-loading soundfont: " + text (name));
    // A failure is not recorded here, so the next query for this name tries the file again.
    if (! engine.loadSoundfont (name, it->second))
        return false;
    say ("[Zibro] Loaded '" + text (name) + "': " + juce::String (engine.getPresetCount (name)) + " presets");
    return true;
}

bool SoundfontRegistry::loadSoundfont (const juce::String& path)
{
    const TryLock lock (registryMutex, std::try_to_lock);
    if (! lock.owns_lock() || ! engine.loadSoundfont (path.toStdString()))
        return false;
    // Reached only after a successful load, so a failed one keeps the previous selection.
    // nameMutex is taken inside the registry lock; code needing both must keep that order.
    const std::lock_guard<std::mutex> names (nameMutex);
    currentSoundfontPath = path;
    currentPresetIndex = 0;
    return true;
}

juce::String SoundfontRegistry::getCurrentSoundfontName() const
{
    // Needs only nameMutex, so the name stays readable while a load holds the registry lock.
    const std::lock_guard<std::mutex> names (nameMutex);
    return currentSoundfontPath.isEmpty() ? juce::String ("None")
                                          : juce::File (currentSoundfontPath).getFileNameWithoutExtension();
}

juce::String SoundfontRegistry::getDefaultSoundfontName() const
{
    const std::lock_guard<std::mutex> names (nameMutex);
    return text (defaultBankName);
}

void SoundfontRegistry::setDefaultSoundfontName (const juce::String& name)
{
    const std::lock_guard<std::mutex> names (nameMutex);
    defaultBankName = name.toStdString();
}

RecentSfzList SoundfontRegistry::getRecentSfzPresets() const
{
    // Waits for the lock instead of trying it, so an empty list really means that there are no
    // recent presets. The wait can last as long as a sound font load that runs under the lock.
    const std::lock_guard<std::recursive_mutex> guard (registryMutex);
    return recentSfzPresets;
}

juce::String SoundfontRegistry::resolveSfzPreset (const juce::String& name, int presetIndex, int trackId)
{
    const TryLock lock (registryMutex, std::try_to_lock);
    // A busy registry returns the name unchanged, so a caller can get a library name back instead
    // of a member's bank.
    if (! lock.owns_lock())
        return name;
    bool isLibrary = false, queued = false;
    return resolveLocked (name.toStdString(), presetIndex, trackId, isLibrary, queued);
}

// Registry lock held.
juce::String SoundfontRegistry::resolveLocked (const std::string& name, int presetIndex, int trackId, bool& isLibrary,
                                               bool& loadQueued)
{
    // Maps a library preset to the bank of one member file and queues its load if needed. The
    // returned bank may not be loaded yet; loadQueued tells whether this call queued it. Any other
    // name, and a library without members, comes back unchanged.
    const auto members = maps.libraryMembers.find (name);
    isLibrary = members != maps.libraryMembers.end();
    if (! isLibrary || members->second.empty())
        return text (name);

    // Keeps the list ordered by last use, without duplicates and at most 6 long: choosing B from
    // A, B, C gives B, A, C. Negative indices are stored as 0, matching the fallback to the first
    // member below.
    const std::pair<std::string, int> entry { name, std::max (0, presetIndex) };
    const auto old = std::find (recentSfzPresets.begin(), recentSfzPresets.end(), entry);
    const bool wasListed = old != recentSfzPresets.end();
    if (wasListed)
        recentSfzPresets.erase (old);
    recentSfzPresets.insert (recentSfzPresets.begin(), entry);
    if (recentSfzPresets.size() > 6)
        recentSfzPresets.resize (6);
    // Only a new entry marks the list as changed; moving a listed one to the front does not.
    if (! wasListed)
        recentSfzDirty.store (true);

    const auto& list = members->second;
    const auto& memberPath = presetIndex >= 0 && presetIndex < (int) list.size() ? list[(size_t) presetIndex] : list.front();
    const auto bank = memberBank (memberPath, trackId);
    if (engine.isSoundfontLoaded (bank))
        return text (bank);
    {
        const std::lock_guard<std::mutex> pending (pendingMutex);
        // A load that finished since the check above left its bank loaded
        // and no longer pending: asking again would load it twice.
        if (engine.isSoundfontLoaded (bank) || ! pendingLoads.insert (bank).second)
            return text (bank); // loaded, or a load is already running
        // Queued under the same lock as the insertion into pendingLoads, so a bank marked pending
        // has its job in the queue or already running.
        loadJobs.push_back ({ bank, memberPath });
    }
    say ("[Zibro] Lazy-loading SFZ preset (async): " + text (bank));
    ++asyncResolves;
    loadQueued = true;
    // Counted before the wake-up, so the loader's next pass sees the new count and
    // waitForLoaderIdle can wait for it.
    ++loaderRequests;
    loaderWake.release();
    return text (bank);
}

// ---- loader thread -------------------------------------------------------------------

void SoundfontRegistry::loaderLoop()
{
    juce::Thread::setCurrentThreadName ("Zibro Soundfont Loader");
    for (;;)
    {
        loaderWake.acquire();
        if (stopping.load())
            break;
        // Read before any work. If the count is 4 here and a fifth request arrives during the
        // pass, only 4 is reported as answered; the fifth has its own wake-up and gets another
        // pass.
        const auto seen = loaderRequests.load();
        runLoadJobs();
        answerNoteSlots();
        // Picks up jobs that other threads queued while the note slots were being answered.
        runLoadJobs();
        {
            // The waiter tests its condition under this mutex. Storing without it could fall
            // between that test and the sleep, and the notification would be lost.
            const std::lock_guard<std::mutex> guard (idleMutex);
            loaderAnswered.store (std::max (loaderAnswered.load(), seen));
        }
        idleCondition.notify_all();
    }
    const std::lock_guard<std::mutex> guard (idleMutex);
    // The largest possible count satisfies every target, so nobody keeps waiting for a loader that
    // has ended.
    loaderAnswered.store (~std::uint64_t (0));
    idleCondition.notify_all();
}

void SoundfontRegistry::runLoadJobs()
{
    for (;;)
    {
        LoadJob job;
        {
            // Held only to take one job. The load itself runs unlocked, so resolutions can queue
            // more work meanwhile.
            const std::lock_guard<std::mutex> pending (pendingMutex);
            if (loadJobs.empty() || stopping.load())
                return;
            job = std::move (loadJobs.front());
            loadJobs.pop_front();
        }
        engine.loadSoundfont (job.bank, job.path); // a failure leaves the bank unloaded; the next resolution retries
        {
            // Erased only after the load has ended. Earlier, a resolution could find the bank
            // neither loaded nor pending and queue it a second time.
            const std::lock_guard<std::mutex> pending (pendingMutex);
            pendingLoads.erase (job.bank);
        }
        if (config.postToMessageThread)
        {
            // The callback may run long after this point, so it captures copies and not this; the
            // shared flag is tested before anything is logged.
            auto token = alive;
            auto log = config.startupLog;
            config.postToMessageThread ([token, log, bank = job.bank] {
                if (token->load() && log)
                    log ("SFZ async load complete: " + text (bank));
            });
        }
    }
}

void SoundfontRegistry::answerNoteSlots()
{
    for (auto& slot : *slots)
    {
        std::string name;
        int preset = 0, trackId = 0;
        std::uint64_t sequence = 0;
        {
            const juce::SpinLock::ScopedLockType held (slot.lock);
            // Every slot is looked at on each pass, as a wake-up does not say which one asked.
            if (slot.state != NoteSlot::State::pending)
                continue;
            // The request is copied out so that the spin lock is free during the slow part; the
            // audio thread only tries that lock and would otherwise keep missing it.
            name.assign (slot.name, slot.nameLength);
            preset = slot.preset;
            trackId = slot.trackId;
            sequence = slot.sequence;
        }
        // Taken before resolving: if the generation moves on during the work, the answer carries
        // the old number and chooseNoteStartBank asks again instead of using it.
        const auto resolvedAt = generation.load();
        bool isLibrary = false, queued = false;
        std::string bank;
        {
            const std::lock_guard<std::recursive_mutex> guard (registryMutex);
            bank = resolveLocked (name, preset, trackId, isLibrary, queued).toStdString();
        }
        bool ok = false;
        if (isLibrary)
        {
            // resolveLocked only queues the load, so the queue is run here before asking whether
            // the bank is there. The registry lock is free by now, which keeps queries answering
            // during the load.
            runLoadJobs();
            ok = engine.isSoundfontLoaded (bank);
        }
        else
        {
            // A plain sound font loads under the registry lock, as ensureLoadedLocked requires.
            const std::lock_guard<std::recursive_mutex> guard (registryMutex);
            ok = ensureLoadedLocked (name);
        }
        const juce::SpinLock::ScopedLockType held (slot.lock);
        // The audio thread raises the sequence with each new request. Writing this answer anyway
        // would pair the old bank with the new name.
        if (slot.sequence != sequence)
            continue; // a newer request came in meanwhile
        // A bank name that does not fit the slot counts as failed. The copy below is cut to
        // kMaxNameBytes - 1 bytes, and a cut name is not played because only ready slots hand out
        // their bank.
        slot.state = ok && bank.size() < kMaxNameBytes ? NoteSlot::State::ready : NoteSlot::State::failed;
        slot.bankLength = std::min (bank.size(), kMaxNameBytes - 1);
        std::memcpy (slot.bank, bank.data(), slot.bankLength);
        slot.isLibrary = isLibrary;
        slot.answerGeneration = resolvedAt;
    }
}

void SoundfontRegistry::waitForLoaderIdle()
{
    // Waits only for requests made up to this point; later ones do not extend it. The caller must
    // not be the loader thread, nor hold the registry lock, which the loader needs to answer note
    // slots.
    const auto target = loaderRequests.load();
    std::unique_lock<std::mutex> guard (idleMutex);
    idleCondition.wait (guard, [&] { return loaderAnswered.load() >= target; });
}

// ---- audio thread ------------------------------------------------------------------------

bool SoundfontRegistry::noteStartBank (int slotIndex, int trackId, const std::string& name, int preset,
                                       const std::string*& bank, int& presetOut, int bankNumber) noexcept
{
    const bool plays = chooseNoteStartBank (slotIndex, trackId, name, preset, bank, presetOut);
    // A library member plays its own single preset.
    if (plays && bankNumber >= 0 && presetOut == preset)
        presetOut = engine.presetForChoice (*bank, bankNumber, preset);
    return plays;
}

bool SoundfontRegistry::chooseNoteStartBank (int slotIndex, int trackId, const std::string& name, int preset,
                                             const std::string*& bank, int& presetOut) noexcept
{
    // Set first, so that every early return leaves usable outputs. bank points either to the
    // caller's string or into the slot, so it must be used before the next note start on the same
    // slot.
    bank = &name;
    presetOut = preset;
    if (name.empty() || name.size() >= kMaxNameBytes || slotIndex < 0 || slotIndex >= kNoteSlots)
        return true; // the engine's current bank, or a name no registry entry can have

    auto& slot = (*slots)[(size_t) slotIndex];
    int libraryName = -1; // 1 a library, 0 a sound font, -1 not known (the registry was busy)
    {
        // The audio thread must not wait. If the loader holds the slot, the request is not placed
        // and the decision falls to the checks at the end.
        const juce::SpinLock::ScopedTryLockType held (slot.lock);
        if (held.isLocked())
        {
            const bool same = slot.matches (name, preset, trackId);
            // An answer from an older generation is ignored even when name, preset and track
            // match, since the registry may have changed since.
            const bool current = slot.answerGeneration == generation.load (std::memory_order_acquire);
            if (same && current && slot.state == NoteSlot::State::ready)
            {
                slot.out.assign (slot.bank, slot.bankLength); // within the reserved capacity
                bank = &slot.out;
                // The library preset already chose the file, so its bank is played from preset 0.
                // For a sound font the preset number still selects inside the bank.
                presetOut = slot.isLibrary ? 0 : preset;
                return true;
            }
            // A failed library preset stays silent. A failed sound font is still tried under its
            // own name, and neither is asked for again while name, preset, track and generation
            // stay the same.
            if (same && current && slot.state == NoteSlot::State::failed)
                return ! slot.isLibrary;
            if (! (same && slot.state == NoteSlot::State::pending))
            {
                // Asked before the loader is woken: its answer would hold the registry lock.
                if (registryMutex.try_lock())
                {
                    libraryName = maps.libraryMembers.find (name) != maps.libraryMembers.end() ? 1 : 0;
                    registryMutex.unlock();
                }
                else if (slot.state != NoteSlot::State::pending && slot.nameLength == name.size()
                         && std::memcmp (slot.name, name.data(), name.size()) == 0)
                {
                    // Valid only because the slot is not pending: a pending slot already holds the
                    // new name while isLibrary is still from the answer before it.
                    libraryName = slot.isLibrary ? 1 : 0; // the last answer for this name, another preset
                }
                // Fits because names of kMaxNameBytes or more returned at the top.
                std::memcpy (slot.name, name.data(), name.size());
                slot.nameLength = name.size();
                slot.preset = preset;
                slot.trackId = trackId;
                // Tells a loader still working on the previous request that its answer is out of
                // date.
                ++slot.sequence;
                slot.state = NoteSlot::State::pending;
                loaderRequests.fetch_add (1, std::memory_order_relaxed);
                loaderWake.release();
            }
        }
    }

    // Until the loader answers: a library preset plays nothing; a sound font
    // plays when a bank of its name is loaded (the engine only tries its lock).
    if (libraryName >= 0)
        return libraryName == 0;
    // Reached when the slot was locked, the same request is still pending, or the registry was
    // busy above. If it is busy now too, the note goes to the engine under the given name.
    if (! registryMutex.try_lock())
        return true;
    const bool isLibrary = maps.libraryMembers.find (name) != maps.libraryMembers.end();
    registryMutex.unlock();
    return ! isLibrary;
}
