#pragma once

// SoundfontSynth: the processor's one sample-instrument front end.
//
// It holds named banks, each a SoundFont 2/SF3 file played by our sf2::Player
// or an SFZ instrument played by the owned SfzEngine, and 256 voice slots
// through which callers start, bend and stop notes. Every SoundFont note owns
// a private channel of its bank (as many channels as the bank has voices), so
// its pitch, volume, envelope and controllers act on that note alone;
// controllers sent by MIDI channel reach the notes of that channel.
//
// Threads: one juce::SpinLock guards banks, slots and engine state. The audio
// thread renders, starts and stops notes, tags slots and runs the release
// bookkeeping; the message thread (or a loader thread) loads banks and asks
// for presets. Loading parses a SoundFont bank or an SFZ instrument outside
// the lock and only swaps the finished object in under it. The audio side
// never waits even for that swap: every audio-thread member only
// tries the lock and, when it is busy, renders silence, skips a start or a
// controller, or queues a release (applied by the next audio call that gets
// the lock), so no block waits for a file read.
// The lock is not re-entrant: nothing that holds it calls a locking member.
// The bank queries (names, engine types, presets, defaults, the current bank)
// take a names lock instead, which the audio side never touches: the
// sound-font library's loader thread and the message thread ask them while
// notes start, and a start must not fail for a query. Whoever changes the
// bank table holds the names lock first, then the spin lock.
// The settings (setPreset, setSampleRate, setOutputMode) never take the spin
// lock either: they are left for the audio side, which applies them, in the
// order given, at the start of its next call (or a load applies them).
// The live slot views (getVoiceState, getEnvelopeDebug) from another thread
// are copied out by the audio side at the end of its next render; only when
// no render has come for a while (audio stopped), or when asked on the thread
// that renders, does the query read the slots under the lock itself.
//
// Lifecycle: created with the processor, lives as long as it; the destructor
// unloads everything.

#include "sampler/SfzEngine.h"
#include "sampler/sf2/Sf2Player.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

enum class SynthEngineType : std::int32_t
{
    Sf2 = 0,
    Sfz = 1
};

class SoundfontSynth
{
public:
    static constexpr int kNumVoiceSlots = 256;
    static constexpr int kChannelsPerBank = sf2::Player::kChannelCount;
    using ChannelMask = sf2::Player::ChannelMask;
    static constexpr int kVoicePool = 512;
    // Renders run in pieces of at most this many frames, so scratch never grows.
    static constexpr int kScratchFrames = 2048;
    // Every voice slot has room for a bank name this long (the longest file
    // name); a note of a bank registered under a longer name does not start.
    static constexpr std::size_t kMaxVoiceBankName = 255;

    struct VoiceState
    {
        bool active = false;
        bool releasing = false;
        std::string bankName;
        SynthEngineType engine = SynthEngineType::Sf2;
        std::int32_t presetIndex = 0;
        std::int32_t midiNote = 60;
        std::int32_t channel = 0;
        std::int32_t trackId = 0;
        float cents = 0.0f;
        float pitch = 60.0f;
        float velocity = 0.5f;
        float gain = 1.0f;
        std::int32_t fadeInSamplesRemaining = 0;
        std::int32_t fadeInTotalSamples = 0;
        std::int32_t startOffsetSamples = 0;
        float reqAttack = -1.0f, reqDecay = -1.0f, reqSustain = -1.0f, reqRelease = -1.0f;
        // The key an SFZ note started on (its pitch rounded): its release and
        // retuning name it, whatever the pitch has moved to since.
        std::int32_t sfzKey = 60;
        // Start order of the first player voice of this note: older voices left
        // on the channel are not moved by the note's start offset and fade.
        std::uint32_t firstVoiceOrder = 0;

        bool inUse() const noexcept { return active || releasing; }
    };

    struct PresetInfo
    {
        std::int32_t index = 0;
        std::int32_t bank = 0;
        std::int32_t program = 0;
        std::string name;
    };

    struct EnvelopeDebugInfo
    {
        std::int32_t voiceId = 0;
        std::int32_t trackId = 0;
        std::int32_t midiNote = 0;
        std::int32_t channel = 0;
        bool active = false;
        bool releasing = false;
        std::string engine;
        float reqAttack = -1.0f, reqDecay = -1.0f, reqSustain = -1.0f, reqRelease = -1.0f;
        bool haveApplied = false;
        float appAttack = -1.0f, appDecay = -1.0f, appSustain = -1.0f, appRelease = -1.0f;
        std::string segment;
        float level = 0.0f;
        std::int32_t fadeInSamplesRemaining = 0;
        std::int32_t fadeInTotalSamples = 0;
    };

    // Without an SFZ engine, .sfz banks fail to load.
    explicit SoundfontSynth (std::unique_ptr<SfzEngine> sfzEngine = nullptr);
    ~SoundfontSynth();
    SoundfontSynth (const SoundfontSynth&) = delete;
    SoundfontSynth& operator= (const SoundfontSynth&) = delete;

    // ---- bank registry (loading: message or loader thread) -------------------
    bool loadSoundfont (const std::string& name, const std::string& path);
    bool loadSoundfont (const std::string& path);
    void unloadSoundfont (const std::string& name);
    void unloadAllSoundfonts();

    // Any thread, lock-free: whether any bank is loaded.
    bool isLoaded() const noexcept { return anyBankLoaded.load (std::memory_order_acquire); }
    // Registry queries: any thread but the audio thread (names lock only).
    bool isSoundfontLoaded (const std::string& name) const;
    SynthEngineType getEngineType (const std::string& name) const;
    std::vector<std::string> getLoadedSoundfontNames() const;
    // The SoundFont bank of the resolved name, or null (SFZ or not loaded). The
    // pointer stays valid until that bank is unloaded or replaced.
    sf2::Player* getSoundfont (const std::string& name) const;
    std::string getCurrentBankName() const;

    void setPreset (int index);
    // The preset setPreset chose last (0 before any).
    int getCurrentPreset() const noexcept { return currentPreset.load (std::memory_order_acquire); }
    void setSampleRate (float rate);
    void setOutputMode (bool stereo);
    SfzEngine* getSfzEngine() noexcept { return sfizz.get(); }

    // ---- voice-slot bookkeeping (audio thread) -------------------------------
    void setVoiceTrackId (int voice, int trackId) noexcept;
    bool hasActiveVoicesForTrack (int trackId) const noexcept;
    std::set<int> getActiveTrackIds() const;
    // Allocation-free form: writes up to `capacity` ids in ascending order,
    // returns how many there are.
    int collectActiveTrackIds (int* out, int capacity) const noexcept;
    void cleanupReleasingVoices() noexcept;

    static void setNoteOnDebugLogging (bool enabled) noexcept;
    static bool isNoteOnDebugLogging() noexcept;

    // ---- rendering (audio thread) -------------------------------------------
    void render (float* out, int frames, int channels) noexcept;
    void renderStereoInterleaved (float* out, int frames) noexcept { render (out, frames, 2); }
    bool renderTrackStereoInterleaved (int trackId, float* out, int frames) noexcept;

    // ---- voice control (audio thread and message thread) ---------------------
    bool noteOn (int voice, const std::string& bankName, int preset, int midiNote, float velocity, float cents,
                 float attack, float decay, float sustain, float release, float gain, int midiChannel,
                 int startOffset) noexcept;
    bool noteOn (int voice, const std::string& bankName, int preset, int midiNote, float velocity, float cents,
                 int midiChannel, int startOffset) noexcept;
    bool noteOn (int voice, int midiNote, float velocity, float cents) noexcept;
    void noteOff (int voice) noexcept;
    void noteOffQuick (int voice) noexcept;
    void allNotesOff() noexcept;
    void allNotesOffQuick() noexcept;
    // Every voice of every bank ends at once, no fade and no tail: the owner
    // starts rendering afresh (never while a block renders).
    void silenceAll() noexcept;
    void sendMidiCC (int channel, int controller, int value) noexcept;
    void sendVoiceCC (int voice, int controller, int value) noexcept;
    void setVoicePitch (int voice, float cents) noexcept;
    void setChannelADSR (const std::string& bankName, int channel, float attack, float decay, float sustain,
                         float release) noexcept;
    void setChannelVolume (const std::string& bankName, int channel, float volume) noexcept;

    // ---- preset queries (message thread) -------------------------------------
    int getPresetCount (const std::string& name) const;
    std::string getPresetName (const std::string& name, int index) const;
    std::string getPresetName (int index) const;
    std::string getPresetBankName (const std::string& name, int bank, int program) const;
    bool getPresetBankProgram (const std::string& name, int index, int& bank, int& program) const;
    std::vector<PresetInfo> getAllPresets (const std::string& name) const;
    // The preset a track's choice plays: with a bank number (0 or more), the
    // position of that bank's preset `preset` in the SoundFont's list when it
    // has one; otherwise `preset` itself, a position. Any thread, the audio
    // thread too: it only tries the lock, and while a load holds it answers
    // `preset`, as the note start then fails anyway.
    int presetForChoice (const std::string& name, int bankNumber, int preset) const noexcept;
    bool getSf2Defaults (const std::string& name, int presetIndex, float& attack, float& decay, float& sustain,
                         float& release) const;
    std::vector<EnvelopeDebugInfo> getEnvelopeDebug() const;

    // Read-only slot view for tests and diagnostics (see the threads note above).
    VoiceState getVoiceState (int voice) const;

    // Shared envelope arithmetic.
    static float resolveDefaultAttack (float requested, float instrumentDefault) noexcept;
    static float compensateSf2Decay (float decay, float sustain) noexcept;
    static float decompensateSf2Decay (float decay, float sustainLevel) noexcept;
    static bool getSf2DefaultsFromLoadedPreset (const sf2::Player* bank, int presetIndex, int midiNote, float& attack,
                                                float& decay, float& sustain, float& release) noexcept;
    static const char* segmentName (int segment) noexcept;
    // File name without folder and extension.
    static std::string bankNameFromPath (const std::string& path);

private:
    struct Sf2Bank
    {
        std::unique_ptr<sf2::Player> player;
        // Track of the last slot that held each channel: voices left on a
        // channel no slot owns (released notes whose slot moved on, quick
        // stops) keep rendering, and ending, with that track.
        std::array<int, kChannelsPerBank> channelTrack {};
        // MIDI channel + 1 of the last note on each channel (0: none), so
        // controllers sent by MIDI channel reach its notes, held or releasing.
        std::array<std::uint8_t, kChannelsPerBank> channelMidi {};
        // Channels are handed out lowest first: none at or above this has
        // ever held a note, so scans stop here.
        int channelsUsed = 0;
    };
    // The controllers last sent on each MIDI channel (-1: never), given to
    // every note that starts there: a change made while nothing sounded
    // still reaches the next note.
    static constexpr int kMidiChannels = 16;
    std::array<std::array<std::int8_t, 128>, kMidiChannels> midiControllers;
    static bool isHeldController (int controller) noexcept;
    void takeMidiControllers (sf2::Player& player, int ch, int midiChannel) const noexcept;

    const std::string& resolve (const std::string& name) const noexcept;
    Sf2Bank* findBank (const std::string& name) noexcept;
    const Sf2Bank* findBank (const std::string& name) const noexcept;
    std::unique_ptr<sf2::Player> loadSf2Bank (const std::string& path) const;
    void configureBank (sf2::Player& player) const noexcept;
    int findFreeChannel (const std::string& bankName, Sf2Bank& bank) noexcept;
    ChannelMask ownedChannels (const std::string& bankName) const noexcept;
    void cleanupReleasingVoicesLocked() noexcept;
    // Releases that met a busy lock: 1 release, 2 quick stop, per slot.
    void deferRelease (int voice, std::uint8_t kind) noexcept;
    void applyPendingReleasesLocked() noexcept;
    void quickOffLocked (VoiceState& slot) noexcept;
    void allNotesOffLocked() noexcept;
    void allNotesOffQuickLocked() noexcept;
    void noteLoadedChange() noexcept { anyBankLoaded.store (! engineTypes.empty(), std::memory_order_release); }
    void releaseSlotLocked (VoiceState& slot) noexcept;
    int findLiveVoice (const sf2::Player& player, int channel) const noexcept;
    bool startNote (int voice, const std::string& bankName, int preset, int midiNote, float velocity, float cents,
                    float attack, float decay, float sustain, float release, float gain, int midiChannel,
                    int startOffset, bool full) noexcept;
    // What a note start asks for; `full` carries the track's envelope and gain.
    struct NoteStart
    {
        int voice, preset, midiNote;
        float velocity, cents, attack, decay, sustain, release, gain;
        int midiChannel, startOffset;
        bool full;
    };
    static void claimSlotLocked (VoiceState& slot, const std::string& name, SynthEngineType engine, int preset,
                                 int channel, float pitch, int startOffset, const NoteStart& n) noexcept;
    bool startSfzNoteLocked (VoiceState& slot, const std::string& name, const NoteStart& n, char* line,
                             std::size_t lineSize) noexcept;
    bool startSf2NoteLocked (VoiceState& slot, const std::string& name, const NoteStart& n, char* line,
                             std::size_t lineSize) noexcept;
    static void applySf2TrackSound (sf2::Player& player, int ch, const std::string& name, int preset,
                                    const NoteStart& n, float& effA, float& compDecay) noexcept;
    using SlotFlags = std::array<bool, kNumVoiceSlots>;
    using SlotFrames = std::array<int, kNumVoiceSlots>;
    using ChannelSlots = std::array<int, kChannelsPerBank>;
    ChannelMask trackChannelsLocked (const std::string& name, const Sf2Bank& bank, int trackId, int frames,
                                       ChannelSlots& recorded, SlotFlags& recordedSlots,
                                       SlotFrames& renderedFrames) const noexcept;
    void renderTrackVoicesLocked (sf2::Player& player, const ChannelMask& marked, const ChannelSlots& recorded, float* out,
                                  int frames) noexcept;
    void renderTrackSfzLocked (int trackId, float* out, int frames) noexcept;
    void describeSf2NoteOn (const sf2::Player& player, int ch, const std::string& name, const NoteStart& n, float effA,
                            float compDecay, int fadeInSamples, char* line, std::size_t lineSize) const noexcept;

    std::map<std::string, Sf2Bank> sf2Banks;
    std::string currentBankName;
    std::unique_ptr<SfzEngine> sfizz;
    std::map<std::string, SynthEngineType> engineTypes;
    float sampleRate = 44100.0f;
    std::atomic<std::int32_t> currentPreset { 0 };
    float outputGain = 0.25f;
    mutable juce::SpinLock lock;
    std::atomic<bool> anyBankLoaded { false };
    std::array<std::atomic<std::uint8_t>, kNumVoiceSlots> pendingRelease {};
    std::atomic<std::uint8_t> pendingAllRelease { 0 };
    std::atomic<bool> releasesPending { false };
    std::array<VoiceState, kNumVoiceSlots> voices {};
    std::vector<float> sfzScratch;
    std::vector<float> voiceScratch;
    std::vector<float> mixScratch;

    static std::atomic<bool> g_noteOnDebugLogging;
    // Guards engineTypes beside `lock`: whoever changes it holds both (this
    // first), so the name queries read it under this alone and never keep
    // the audio side out.
    mutable std::mutex namesLock;

    // Settings left for the audio side: the rate's float bits, whether a rate
    // is waiting, and an output mode (1 stereo, 2 mono) to apply after it.
    static constexpr std::uint64_t kRatePending = std::uint64_t { 1 } << 32;
    static constexpr int kModeShift = 33;
    std::atomic<std::uint64_t> pendingSettings { 0 };
    void applyPendingSettingsLocked() noexcept;

    // What the live slot views show, copied under the lock.
    struct AppliedEnvelope
    {
        bool have = false;
        float attack = -1.0f, decay = -1.0f, sustain = -1.0f, release = -1.0f;
        int segment = 0;
        float level = 0.0f;
    };
    struct LiveView
    {
        std::array<VoiceState, kNumVoiceSlots> slots;
        std::array<AppliedEnvelope, kNumVoiceSlots> applied;
    };
    std::unique_ptr<LiveView> liveView;
    // One reader at a time asks for a copy: it raises `liveViewAsked`, the
    // audio side fills the view and sets `liveViewServed` to the same count.
    mutable std::mutex liveViewReaders;
    mutable std::atomic<std::uint64_t> liveViewAsked { 0 };
    mutable std::atomic<std::uint64_t> liveViewServed { 0 };
    std::atomic<std::uint64_t> renderCalls { 0 };
    std::atomic<std::thread::id> renderThread {};
    void fillLiveViewLocked() const noexcept;
    // Audio side, lock held, at the end of a render: serves a waiting reader.
    void endRenderLocked() noexcept;
    // Reader side, liveViewReaders held: returns once the view is current.
    const LiveView& currentLiveView() const;
};
