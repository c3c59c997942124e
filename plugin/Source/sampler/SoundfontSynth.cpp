#include "sampler/SoundfontSynth.h"

#include "safeio/UntrustedFile.h"
#include "sampler/sf2/Sf2Parser.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <filesystem>

std::atomic<bool> SoundfontSynth::g_noteOnDebugLogging { false };

namespace
{
bool isSfzPath (const std::string& path)
{
    if (path.size() <= 3)
        return false;
    std::string tail = path.substr (path.size() - 4);
    for (auto& c : tail)
        c = (char) std::tolower ((unsigned char) c);
    return tail == ".sfz";
}

bool readWholeFile (const std::string& path, std::vector<std::uint8_t>& bytes)
{
    // Only a regular file of at most 4 GiB (the RIFF limit) is read.
    juce::String error;
    const auto stream = zibro::safeio::openUntrustedFile (
        juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (path.c_str())), error);
    if (stream == nullptr)
        return false;
    const auto size = stream->getTotalLength();
    if (size < 0 || (std::uint64_t) size > 0xFFFFFFFFull + 8)
        return false;
    bytes.resize ((std::size_t) size);
    for (std::size_t done = 0; done < bytes.size();)
    {
        const auto piece = (int) std::min<std::size_t> (bytes.size() - done, 1 << 30);
        const auto got = stream->read (bytes.data() + done, piece);
        if (got <= 0)
            return false;
        done += (std::size_t) got;
    }
    return true;
}
} // namespace

SoundfontSynth::SoundfontSynth (std::unique_ptr<SfzEngine> sfzEngine) : sfizz (std::move (sfzEngine))
{
    for (int i = 0; i < kNumVoiceSlots; ++i)
    {
        voices[(std::size_t) i].channel = i % 16;
        // Room for any bank name a note may start with (see startNote), so
        // taking a name never allocates on the audio thread.
        voices[(std::size_t) i].bankName.reserve (kMaxVoiceBankName);
    }
    for (auto& c : midiControllers)
        c.fill (-1);
    sfzScratch.assign (2 * kScratchFrames, 0.0f);
    voiceScratch.assign (2 * kScratchFrames, 0.0f);
    mixScratch.assign (2 * kScratchFrames, 0.0f);
    liveView = std::make_unique<LiveView>();
    // The copies take names into this room, so filling the view never allocates.
    for (auto& v : liveView->slots)
        v.bankName.reserve (kMaxVoiceBankName);
    fillLiveViewLocked();
}

SoundfontSynth::~SoundfontSynth()
{
    unloadAllSoundfonts();
}

const std::string& SoundfontSynth::resolve (const std::string& name) const noexcept
{
    return name.empty() ? currentBankName : name;
}

SoundfontSynth::Sf2Bank* SoundfontSynth::findBank (const std::string& name) noexcept
{
    const auto it = sf2Banks.find (resolve (name));
    return it != sf2Banks.end() && it->second.player != nullptr ? &it->second : nullptr;
}

const SoundfontSynth::Sf2Bank* SoundfontSynth::findBank (const std::string& name) const noexcept
{
    const auto it = sf2Banks.find (resolve (name));
    return it != sf2Banks.end() && it->second.player != nullptr ? &it->second : nullptr;
}

std::string SoundfontSynth::bankNameFromPath (const std::string& path)
{
    const auto sep = path.find_last_of ("/\\");
    const std::string file = sep == std::string::npos ? path : path.substr (sep + 1);
    const auto dot = file.find_last_of ('.');
    // A leading dot is part of the name, not an extension.
    if (dot == std::string::npos || dot == 0)
        return file;
    return file.substr (0, dot);
}

// Loader thread, no lock: read and parse the whole bank, repairing wrong chunk
// sizes in memory when the file as stored yields nothing.
std::unique_ptr<sf2::Player> SoundfontSynth::loadSf2Bank (const std::string& path) const
{
    auto player = sf2::Player::loadFile (path);
    if (player != nullptr && player->presetCount() > 0)
        return player;
    player.reset();
    std::vector<std::uint8_t> bytes;
    if (! readWholeFile (path, bytes) || ! sf2::repairChunkSizes (bytes))
        return nullptr;
    player = sf2::Player::loadMemory (bytes.data(), bytes.size());
    if (player != nullptr && player->presetCount() > 0)
        return player;
    return nullptr;
}

void SoundfontSynth::configureBank (sf2::Player& player) const noexcept
{
    const int rate = (int) sampleRate;
    player.setOutput (sf2::OutputMode::stereoInterleaved, rate < 1 ? 44100 : rate, 0.0f);
}

bool SoundfontSynth::loadSoundfont (const std::string& name, const std::string& path)
{
    if (isSfzPath (path))
    {
        // Read and parsed outside the lock; only the finished instrument is
        // swapped in under it, so the audio side is kept out for a swap.
        auto prepared = sfizz != nullptr ? sfizz->prepareSfzFile (name, path) : nullptr;
        const bool ok = prepared != nullptr;
        std::unique_ptr<SfzEngine::PreparedInstrument> replaced;
        std::unique_ptr<sf2::Player> old;
        {
            const std::lock_guard<std::mutex> names (namesLock);
            const juce::SpinLock::ScopedLockType sl (lock);
            applyPendingSettingsLocked();
            if (auto it = sf2Banks.find (name); it != sf2Banks.end())
            {
                old = std::move (it->second.player);
                sf2Banks.erase (it);
            }
            if (! ok)
            {
                // A failed load leaves nothing under the name.
                if (sfizz != nullptr)
                    sfizz->unloadSfzFile (name);
                engineTypes.erase (name);
            }
            else
            {
                replaced = sfizz->installSfzFile (std::move (prepared));
                engineTypes[name] = SynthEngineType::Sfz;
                if (currentBankName.empty())
                    currentBankName = name;
            }
            noteLoadedChange();
        }
        return ok; // `replaced` and `old` are freed here, outside the lock
    }

    auto player = loadSf2Bank (path);
    if (player != nullptr)
        player->setMaxVoices (kVoicePool);

    std::unique_ptr<sf2::Player> old;
    {
        const std::lock_guard<std::mutex> names (namesLock);
        const juce::SpinLock::ScopedLockType sl (lock);
        applyPendingSettingsLocked();
        if (auto it = sf2Banks.find (name); it != sf2Banks.end())
        {
            old = std::move (it->second.player);
            sf2Banks.erase (it);
        }
        if (auto it = engineTypes.find (name); it != engineTypes.end())
        {
            if (it->second == SynthEngineType::Sfz && sfizz != nullptr)
                sfizz->unloadSfzFile (name);
            engineTypes.erase (it);
        }
        noteLoadedChange();
        if (player == nullptr)
            return false;
        configureBank (*player);
        Sf2Bank bank;
        bank.player = std::move (player);
        sf2Banks.emplace (name, std::move (bank));
        engineTypes[name] = SynthEngineType::Sf2;
        if (currentBankName.empty())
            currentBankName = name;
        noteLoadedChange();
    }
    return true;  // `old` is freed here, outside the lock
}

bool SoundfontSynth::loadSoundfont (const std::string& path)
{
    const std::string name = bankNameFromPath (path);
    if (! loadSoundfont (name, path))
        return false;
    const std::lock_guard<std::mutex> names (namesLock);
    const juce::SpinLock::ScopedLockType sl (lock);
    currentBankName = name;
    return true;
}

void SoundfontSynth::unloadSoundfont (const std::string& name)
{
    std::unique_ptr<sf2::Player> old;
    const std::lock_guard<std::mutex> names (namesLock);
    const juce::SpinLock::ScopedLockType sl (lock);
    applyPendingSettingsLocked();
    for (auto& v : voices)
        if (v.bankName == name)
            v.active = v.releasing = false;
    if (auto it = engineTypes.find (name); it != engineTypes.end())
    {
        if (it->second == SynthEngineType::Sfz)
        {
            if (sfizz != nullptr)
                sfizz->unloadSfzFile (name);
        }
        engineTypes.erase (it);
    }
    if (auto it = sf2Banks.find (name); it != sf2Banks.end())
    {
        old = std::move (it->second.player);
        sf2Banks.erase (it);
    }
    if (currentBankName == name)
        currentBankName = engineTypes.empty() ? std::string() : engineTypes.begin()->first;
    noteLoadedChange();
}

void SoundfontSynth::unloadAllSoundfonts()
{
    std::map<std::string, Sf2Bank> old;
    const std::lock_guard<std::mutex> names (namesLock);
    const juce::SpinLock::ScopedLockType sl (lock);
    applyPendingSettingsLocked();
    for (auto& v : voices)
        v.active = v.releasing = false;
    old.swap (sf2Banks);
    if (sfizz != nullptr)
        sfizz->unloadAll();
    engineTypes.clear();
    currentBankName.clear();
    noteLoadedChange();
}

// The bank queries take only the names lock: the sound-font library's loader
// and the message thread ask them while notes start, and holding the audio
// lock for them would make a note start or a block render fail its try and go
// silent. The bank table, the current bank name and the engine types change
// only under both locks; a bank's preset data never changes once loaded.
bool SoundfontSynth::isSoundfontLoaded (const std::string& name) const
{
    const std::lock_guard<std::mutex> names (namesLock);
    return engineTypes.count (name) != 0;
}

SynthEngineType SoundfontSynth::getEngineType (const std::string& name) const
{
    const std::lock_guard<std::mutex> held (namesLock);
    const auto it = engineTypes.find (name);
    return it != engineTypes.end() ? it->second : SynthEngineType::Sf2;
}

std::vector<std::string> SoundfontSynth::getLoadedSoundfontNames() const
{
    const std::lock_guard<std::mutex> held (namesLock);
    std::vector<std::string> names;
    names.reserve (engineTypes.size());
    for (const auto& e : engineTypes)
        names.push_back (e.first);
    return names;
}

sf2::Player* SoundfontSynth::getSoundfont (const std::string& name) const
{
    const std::lock_guard<std::mutex> names (namesLock);
    const Sf2Bank* bank = findBank (name);
    return bank != nullptr ? bank->player.get() : nullptr;
}

std::string SoundfontSynth::getCurrentBankName() const
{
    const std::lock_guard<std::mutex> names (namesLock);
    return currentBankName;
}

// The settings are asked for from the message thread while notes play
// (a track's instrument being prepared sets the rate again): taking the audio
// lock for them would make a start fail its try. They wait for the audio
// side's next call instead; a later rate overrides an earlier output mode, as
// configuring a bank sets it to stereo.
void SoundfontSynth::setPreset (int index)
{
    currentPreset.store (index, std::memory_order_release);
}

void SoundfontSynth::setSampleRate (float rate)
{
    const std::uint64_t wanted = kRatePending | std::bit_cast<std::uint32_t> (rate);
    pendingSettings.store (wanted, std::memory_order_release);
}

void SoundfontSynth::setOutputMode (bool stereo)
{
    const std::uint64_t mode = std::uint64_t { stereo ? 1u : 2u } << kModeShift;
    auto now = pendingSettings.load (std::memory_order_relaxed);
    while (! pendingSettings.compare_exchange_weak (now, (now & (kRatePending | 0xFFFFFFFFull)) | mode,
                                                    std::memory_order_acq_rel, std::memory_order_relaxed))
    {
    }
}

// Lock held.
void SoundfontSynth::applyPendingSettingsLocked() noexcept
{
    if (pendingSettings.load (std::memory_order_relaxed) == 0)
        return;
    const auto settings = pendingSettings.exchange (0, std::memory_order_acq_rel);
    if ((settings & kRatePending) != 0)
    {
        const float rate = std::bit_cast<float> ((std::uint32_t) (settings & 0xFFFFFFFFull));
        sampleRate = rate;
        for (auto& b : sf2Banks)
            configureBank (*b.second.player);
        if (sfizz != nullptr)
            sfizz->setSampleRate (rate);
    }
    const auto mode = (settings >> kModeShift) & 3u;
    if (mode != 0)
    {
        const int rate = (int) sampleRate;
        for (auto& b : sf2Banks)
            b.second.player->setOutput (mode == 1 ? sf2::OutputMode::stereoInterleaved : sf2::OutputMode::mono,
                                        rate < 1 ? 44100 : rate, 0.0f);
    }
}

void SoundfontSynth::setVoiceTrackId (int voice, int trackId) noexcept
{
    if (voice < 0 || voice >= kNumVoiceSlots)
        return;
    const juce::SpinLock::ScopedTryLockType sl (lock);
    if (! sl.isLocked())
        return; // a bank is loading: the slot keeps its tag for this block
    applyPendingReleasesLocked();
    VoiceState& v = voices[(std::size_t) voice];
    v.trackId = trackId;
    if (v.inUse() && v.engine == SynthEngineType::Sf2 && v.channel >= 0 && v.channel < kChannelsPerBank)
        if (Sf2Bank* b = findBank (v.bankName))
            b->channelTrack[(std::size_t) v.channel] = trackId;
}

SoundfontSynth::ChannelMask SoundfontSynth::ownedChannels (const std::string& bankName) const noexcept
{
    ChannelMask mask;
    for (const auto& v : voices)
        if (v.inUse() && v.engine == SynthEngineType::Sf2 && v.channel >= 0 && v.channel < kChannelsPerBank
            && v.bankName == bankName)
            mask.set ((std::size_t) v.channel);
    return mask;
}

bool SoundfontSynth::hasActiveVoicesForTrack (int trackId) const noexcept
{
    int ids[kNumVoiceSlots + kChannelsPerBank];
    const int n = collectActiveTrackIds (ids, (int) std::size (ids));
    return std::binary_search (ids, ids + n, trackId);
}

int SoundfontSynth::collectActiveTrackIds (int* out, int capacity) const noexcept
{
    if (out == nullptr || capacity <= 0)
        return 0;
    int count = 0;
    auto add = [&] (int id) {
        int* end = out + count;
        int* at = std::lower_bound (out, end, id);
        if (at != end && *at == id)
            return;
        if (count >= capacity)
            return;
        std::move_backward (at, end, end + 1);
        *at = id;
        ++count;
    };
    const juce::SpinLock::ScopedTryLockType sl (lock);
    if (! sl.isLocked())
        return 0; // a bank is loading: nothing renders this block
    for (const auto& v : voices)
        if (v.inUse())
            add (v.trackId);
    // Tracks whose released notes still sound on channels no slot holds.
    for (const auto& [name, bank] : sf2Banks)
    {
        const ChannelMask orphans = bank.player->channelsWithVoices() & ~ownedChannels (name);
        for (int c = 0; c < bank.channelsUsed; ++c)
            if (orphans.test ((std::size_t) c))
                add (bank.channelTrack[(std::size_t) c]);
    }
    return count;
}

std::set<int> SoundfontSynth::getActiveTrackIds() const
{
    std::vector<int> ids ((std::size_t) kNumVoiceSlots + (std::size_t) kChannelsPerBank * 8);
    const int n = collectActiveTrackIds (ids.data(), (int) ids.size());
    return std::set<int> (ids.begin(), ids.begin() + n);
}

void SoundfontSynth::cleanupReleasingVoices() noexcept
{
    const juce::SpinLock::ScopedTryLockType sl (lock);
    if (! sl.isLocked())
        return;
    applyPendingReleasesLocked();
    cleanupReleasingVoicesLocked();
    endRenderLocked();
}

void SoundfontSynth::deferRelease (int voice, std::uint8_t kind) noexcept
{
    if (voice >= 0 && voice < kNumVoiceSlots)
    {
        auto& pending = pendingRelease[(std::size_t) voice];
        if (pending.load (std::memory_order_relaxed) < kind)
            pending.store (kind, std::memory_order_relaxed);
    }
    releasesPending.store (true, std::memory_order_release);
}

// Lock held. Releases queued while a load held the lock, in the order: the
// whole-instrument stops first (they were asked for no later than the rest).
void SoundfontSynth::applyPendingReleasesLocked() noexcept
{
    applyPendingSettingsLocked();
    if (! releasesPending.exchange (false, std::memory_order_acq_rel))
        return;
    const auto all = pendingAllRelease.exchange (0, std::memory_order_relaxed);
    if (all == 2)
        allNotesOffQuickLocked();
    else if (all == 1)
        allNotesOffLocked();
    for (int v = 0; v < kNumVoiceSlots; ++v)
    {
        const auto kind = pendingRelease[(std::size_t) v].exchange (0, std::memory_order_relaxed);
        if (kind == 0)
            continue;
        VoiceState& slot = voices[(std::size_t) v];
        if (kind == 2)
            quickOffLocked (slot);
        else if (slot.active)
            releaseSlotLocked (slot);
    }
}

void SoundfontSynth::cleanupReleasingVoicesLocked() noexcept
{
    struct Cached
    {
        const Sf2Bank* bank;
        ChannelMask mask;
    };
    std::array<Cached, 16> cache {};
    int cached = 0;
    auto channelMask = [&] (const Sf2Bank* bank) {
        for (int i = 0; i < cached; ++i)
            if (cache[(std::size_t) i].bank == bank)
                return cache[(std::size_t) i].mask;
        const ChannelMask mask = bank->player->channelsWithVoices();
        if (cached < (int) cache.size())
            cache[(std::size_t) cached++] = { bank, mask };
        return mask;
    };
    for (auto& v : voices)
    {
        if (! v.releasing)
            continue;
        if (v.engine == SynthEngineType::Sfz)
        {
            if (sfizz == nullptr || sfizz->getNumActiveVoices (v.bankName) == 0)
                v.releasing = false;
            continue;
        }
        const auto it = sf2Banks.find (v.bankName);
        if (it == sf2Banks.end() || it->second.player == nullptr || v.channel < 0 || v.channel >= kChannelsPerBank)
        {
            v.releasing = false;
            continue;
        }
        if (! channelMask (&it->second).test ((std::size_t) v.channel))
            v.releasing = false;
    }
}

void SoundfontSynth::setNoteOnDebugLogging (bool enabled) noexcept
{
    g_noteOnDebugLogging.store (enabled);
}

bool SoundfontSynth::isNoteOnDebugLogging() noexcept
{
    return g_noteOnDebugLogging.load();
}

// Lock held: copies every slot and, for SoundFont notes, the envelope of the
// oldest live voice on the note's channel. Names fit the reserved room.
void SoundfontSynth::fillLiveViewLocked() const noexcept
{
    LiveView& view = *liveView;
    for (int s = 0; s < kNumVoiceSlots; ++s)
    {
        const VoiceState& v = voices[(std::size_t) s];
        view.slots[(std::size_t) s] = v;
        AppliedEnvelope applied;
        if (v.inUse() && v.engine == SynthEngineType::Sf2)
            if (const Sf2Bank* b = findBank (v.bankName))
            {
                const int live = findLiveVoice (*b->player, v.channel);
                if (live >= 0)
                {
                    const sf2::VoiceInfo info = b->player->voiceInfo (live);
                    applied.have = true;
                    applied.attack = info.attack;
                    applied.decay = info.decay;
                    applied.sustain = info.sustain;
                    applied.release = info.release;
                    applied.segment = (int) info.segment;
                    applied.level = info.level;
                }
            }
        view.applied[(std::size_t) s] = applied;
    }
}

void SoundfontSynth::endRenderLocked() noexcept
{
    renderThread.store (std::this_thread::get_id(), std::memory_order_relaxed);
    const auto asked = liveViewAsked.load (std::memory_order_acquire);
    if (asked != liveViewServed.load (std::memory_order_relaxed))
    {
        fillLiveViewLocked();
        liveViewServed.store (asked, std::memory_order_release);
    }
    renderCalls.fetch_add (1, std::memory_order_release);
}

// A reader on another thread waits for the audio side to copy the slots at the
// end of its next render, so the lock is never held against a note start while
// audio runs. With no render for this long audio is taken to be stopped and
// the slots are read under the lock; on the rendering thread itself nothing
// can run meanwhile, so they are read at once.
const SoundfontSynth::LiveView& SoundfontSynth::currentLiveView() const
{
    constexpr auto stopped = std::chrono::milliseconds (20);
    const auto ticket = liveViewAsked.fetch_add (1, std::memory_order_acq_rel) + 1;
    if (renderThread.load (std::memory_order_relaxed) != std::this_thread::get_id())
    {
        auto renders = renderCalls.load (std::memory_order_acquire);
        auto quietSince = std::chrono::steady_clock::now();
        while (liveViewServed.load (std::memory_order_acquire) < ticket)
        {
            std::this_thread::sleep_for (std::chrono::microseconds (50));
            const auto now = std::chrono::steady_clock::now();
            if (const auto r = renderCalls.load (std::memory_order_acquire); r != renders)
            {
                renders = r;
                quietSince = now;
            }
            else if (now - quietSince >= stopped)
                break;
        }
    }
    if (liveViewServed.load (std::memory_order_acquire) < ticket)
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        if (liveViewServed.load (std::memory_order_acquire) < ticket)
        {
            fillLiveViewLocked();
            liveViewServed.store (ticket, std::memory_order_release);
        }
    }
    return *liveView;
}

SoundfontSynth::VoiceState SoundfontSynth::getVoiceState (int voice) const
{
    if (voice < 0 || voice >= kNumVoiceSlots)
        return {};
    const std::lock_guard<std::mutex> reading (liveViewReaders);
    return currentLiveView().slots[(std::size_t) voice];
}

const char* SoundfontSynth::segmentName (int segment) noexcept
{
    static constexpr const char* names[] = { "NONE", "DELAY", "ATTACK", "HOLD", "DECAY", "SUSTAIN", "RELEASE", "DONE" };
    return segment >= 0 && segment < 8 ? names[segment] : "?";
}

int SoundfontSynth::findLiveVoice (const sf2::Player& player, int channel) const noexcept
{
    int best = -1;
    std::uint32_t bestOrder = 0;
    for (int i = 0; i < player.voiceCount(); ++i)
        if (player.voicePlaying (i) && player.voiceChannel (i) == channel)
        {
            const std::uint32_t order = player.voicePlayIndex (i);
            if (best < 0 || order < bestOrder)
            {
                best = i;
                bestOrder = order;
            }
        }
    return best;
}
