#pragma once

// The internal voice table: 256 slots through which every note played on the
// built-in instruments (sample player, per-track FM and virtual-analog
// engines) starts, retunes, re-strikes, holds under the sustain pedal and
// stops. A slot's index is also its sample-player voice index.
//
// Threads: every operation runs under the table's spin lock, held across the
// engine calls made for the slot; callers are the audio thread (emitters,
// render) and, for the release and clear operations, the message thread.
// The caller does the track lookup and builds the request before calling, so
// nothing under the lock allocates except what an engine itself does.
//
// The audio thread never waits for the lock: it tries it once at its block
// start and, when it gets it, holds it to the block end, so the calls it
// makes inside the block take no lock (other threads wait for the table for
// at most a block). Its other threads only hold the lock for one short call,
// so a block that finds it busy tries again at each of its calls; a call that
// still finds it busy is kept, in order, and made as soon as the block holds
// the table (at the latest at the next block start). Reads made for a render
// (access) sit that block out instead.
// Lifecycle: fixed capacity, never reallocated; freeAll at preparation.

#include "playback/output/NotSentCount.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

namespace zibro::output
{
struct InternalSynthVoice
{
    bool active = false;
    float frequencyHz = 440.0f;
    double phase = 0.0;
    float targetGain = 0.3f;
    float envelope = 0.0f;
    int32_t noteId = -1;
    int32_t midiNote = 60;
    int32_t trackId = -1;
    bool released = false;
    bool isFm = false;
    bool isSoundFont = false;
    bool isVa = false;
    int32_t fmEngineIndex = -1;
    int32_t vaEngineIndex = -1;
    bool sustained = false;
    int32_t startOffset = 0;
};

enum class VoiceEngineKind
{
    samplePlayer,
    fm,
    virtualAnalog,
};

// Everything a start needs, gathered before the lock.
struct VoiceStartRequest
{
    int noteId = -1;
    float frequencyHz = 440.0f;
    int trackId = -1;    // effective track id
    int trackIndex = -1; // its position in the track list
    VoiceEngineKind kind = VoiceEngineKind::samplePlayer;
    int velocity = 100;
    int pan = 64;
    int expression = 127;
    const std::string* bankName = nullptr; // null or empty: the sample player's current bank
    int preset = 0;
    float attack = -1.0f, decay = -1.0f, sustain = -1.0f, release = -1.0f;
    float audibleGain = 1.0f;
    int midiChannel0 = 0;
    int startOffset = 0;
};

// The engines behind the slots. Called with the table's lock held.
class VoiceEngines
{
public:
    virtual ~VoiceEngines() = default;

    virtual bool sampleLoaded() noexcept = 0;
    virtual bool sampleNoteOn (int slot, const VoiceStartRequest& request, int key, float velocity, float cents) noexcept = 0;
    virtual void sampleNoteOff (int slot) noexcept = 0;
    virtual void sampleSetPitch (int slot, float cents) noexcept = 0;
    virtual void sampleSetTrackId (int slot, int trackId) noexcept = 0;
    virtual void sampleVoiceCC (int slot, int controller, int value) noexcept = 0;

    virtual bool fmExists (int trackIndex) noexcept = 0;
    virtual bool fmReady (int trackIndex) noexcept = 0; // exists and initialised
    virtual void fmNoteOn (int trackIndex, int key, int velocity) noexcept = 0;
    virtual void fmNoteOff (int trackIndex, int key) noexcept = 0;
    virtual void fmSetPitchBend (int trackIndex, int key, float cents) noexcept = 0;
    virtual void fmSetController (int trackIndex, int controller, int value) noexcept = 0;

    virtual bool vaExists (int trackIndex) noexcept = 0;
    virtual bool vaReady (int trackIndex) noexcept = 0;
    virtual void vaNoteOn (int trackIndex, int key, int velocity, double hz, int startOffset) noexcept = 0;
    virtual void vaNoteOff (int trackIndex, int key) noexcept = 0;
    // The active voice holding `key` glides to (or jumps to, when not gliding) hz.
    virtual void vaRetune (int trackIndex, int key, double hz) noexcept = 0;

    // Track position of an id, -1 when none.
    virtual int trackIndexForId (int trackId) noexcept = 0;
};

class InternalVoiceTable
{
public:
    static constexpr int numSlots = 256;
    static constexpr int maxTracks = 256;

    // Start, retune (same id sounding) or re-strike (same id releasing).
    // A full table drops the note (counted); nothing is stolen.
    void start (const VoiceStartRequest& request, VoiceEngines& engines) noexcept;
    // Any thread: notes dropped because every slot was taken.
    std::uint64_t notSent() const noexcept { return refused.get(); }
    // Note-off of the first active slot with the id; held while the slot's
    // track has its sustain pedal down.
    void stop (int noteId, VoiceEngines& engines) noexcept;
    // Pedal up: releases the held slots of the track.
    void releaseSustained (int trackId, VoiceEngines& engines) noexcept;
    // Releases every sounding slot of the track (its rendered singing arrived).
    void releaseTrackVoices (int trackId, VoiceEngines& engines) noexcept;
    // Releases every active slot and lifts every pedal (transport stop, panic).
    void releaseAll (VoiceEngines& engines) noexcept;
    // Frees every slot (preparation) or the slots of one track (track removal).
    void freeAll() noexcept;
    void freeTrack (int trackId) noexcept;
    // A continuation carries the voices of one note id to another.
    void renameNote (int fromId, int toId) noexcept;
    // CC 11 of a fading note: the first sounding slot of the id.
    void setFadeLevel (int noteId, int value, VoiceEngines& engines) noexcept;

    // Sustain pedal by track index; written by the audio thread only.
    void setSustainHeld (int trackIndex, bool held) noexcept;
    bool isSustainHeld (int trackIndex) const noexcept;
    void clearSustain() noexcept { sustainHeld.fill (false); }

    // The block's hold (see above): the thread that runs the block, at its
    // start and end. Blocks may nest on one thread; the outer one holds.
    void beginBlock (VoiceEngines& engines) noexcept;
    void endBlock() noexcept;

    // fn (*this) under the table; false, fn not run, when the block's thread
    // finds the table busy.
    template <typename Fn>
    bool access (Fn&& fn) noexcept
    {
        const Guard guard (*this);
        if (guard.busy())
            return false;
        fn (*this);
        return true;
    }
    // access, giving up rather than waiting on any thread.
    template <typename Fn>
    bool tryAccess (Fn&& fn) noexcept
    {
        const Guard guard (*this, false);
        if (guard.busy())
            return false;
        fn (*this);
        return true;
    }
    // A call that must not be lost (a note-off, a panic) made under the
    // table: at once, or kept while the block's thread finds it busy.
    struct CallArgs
    {
        int a = 0, b = 0, c = 0;
        double d = 0.0, e = 0.0;
    };
    using Call = void (*) (void* context, const CallArgs& args) noexcept;
    void callOrKeep (Call call, void* context, const CallArgs& args) noexcept;

    // For checks; hold lock() while touching slots.
    juce::SpinLock& lock() noexcept { return tableLock; }
    std::array<InternalSynthVoice, numSlots>& slots() noexcept { return voices; }
    const std::array<InternalSynthVoice, numSlots>& slots() const noexcept { return voices; }
    int activeCount() const noexcept;

    // Calls kept from blocks that found the table busy and not yet made.
    int keptCount() const noexcept { return numKept; }

private:
    enum class Entry
    {
        held,   // the block's hold: no lock taken
        locked, // taken for this call
        busy,   // the block's thread (or a caller that only tries) found it busy
    };
    Entry enter (bool wait) noexcept;
    void leave (Entry entry) noexcept;
    class Guard
    {
    public:
        explicit Guard (InternalVoiceTable& t, bool wait = true) noexcept : table (t), entry (t.enter (wait)) {}
        ~Guard() { table.leave (entry); }
        bool busy() const noexcept { return entry == Entry::busy; }
        Guard (const Guard&) = delete;
        Guard& operator= (const Guard&) = delete;

    private:
        InternalVoiceTable& table;
        Entry entry;
    };

    struct Kept
    {
        enum class Kind : std::uint8_t { start, stop, releaseSustained, releaseTrack, releaseAll, freeAll, freeTrack, rename, fade, call };
        Kind kind = Kind::call;
        VoiceStartRequest request;
        int a = 0, b = 0;
        Call call = nullptr;
        void* context = nullptr;
        CallArgs args;
    };
    // Runs held() with the table held; a block's thread that finds it busy
    // keeps the call (kind, a, b) for its next hold instead.
    template <typename Held>
    void heldOrKept (Kept::Kind kind, int a, int b, Held&& held) noexcept
    {
        const Guard guard (*this);
        if (! guard.busy())
        {
            held();
            return;
        }
        Kept k;
        k.kind = kind;
        k.a = a;
        k.b = b;
        keep (k);
    }
    static constexpr int keptCapacity = 512;
    // Kept calls beyond the room are dropped (a start as a full table drops
    // it); a block's worth of calls fits many times over.
    void keep (const Kept& k) noexcept;
    void makeKept() noexcept;
    void holdFor (juce::Thread::ThreadID self) noexcept;

    void startHeld (const VoiceStartRequest& request, VoiceEngines& engines) noexcept;
    void stopHeld (int noteId, VoiceEngines& engines) noexcept;
    void releaseSustainedHeld (int trackId, VoiceEngines& engines) noexcept;
    void releaseTrackVoicesHeld (int trackId, VoiceEngines& engines) noexcept;
    void releaseAllHeld (VoiceEngines& engines) noexcept;
    void freeAllHeld() noexcept;
    void freeTrackHeld (int trackId) noexcept;
    void renameNoteHeld (int fromId, int toId) noexcept;
    void setFadeLevelHeld (int noteId, int value, VoiceEngines& engines) noexcept;

    void startEngineVoice (int slot, const VoiceStartRequest& r, bool restrike, VoiceEngines& engines) noexcept;
    void releaseSlot (int slot, VoiceEngines& engines) noexcept;

    mutable juce::SpinLock tableLock;
    // The thread whose block runs, and the one holding the table for it.
    std::atomic<juce::Thread::ThreadID> blockThread { nullptr };
    std::atomic<juce::Thread::ThreadID> holder { nullptr };
    int blockDepth = 0; // the block's thread only
    VoiceEngines* blockEngines = nullptr;
    // The block's thread only.
    std::array<Kept, keptCapacity> kept {};
    int numKept = 0;
    std::array<InternalSynthVoice, numSlots> voices {};
    std::array<bool, maxTracks> sustainHeld {};
    NotSentCount refused;
};
} // namespace zibro::output
