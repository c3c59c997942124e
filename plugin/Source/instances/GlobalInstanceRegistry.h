#pragma once

// Process-wide registry of the processor instances: their numbers, labels,
// colours and master flag, and the broadcast of settings shared between
// instances. It also holds the tuning the instances share (one shared tuning
// table and each instance's snapshot of the notes it sounds), the MIDI routes
// between instances, the cross-instance edit records and the one DAW bridge.
// Instances are known by identity only: the pointers are compared, never
// followed.
//
// Threads: any thread; the message-thread operations take the registry's
// mutex and call no listener under it. Notices and broadcasts are posted to
// the message thread. The audio thread's calls never wait and never
// allocate: the try- forms (fixed tables, snapshot storage reserved when an
// instance registers), the master and tuning-valid flags (atomics) and the
// route calls (an immutable route table read lock-free, rings of fixed size).

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class BitwigBridge;
class UndoCoordinator;
namespace Sonvale
{
struct Note;
}

// Told on the message thread, asynchronously, in the order posted. The
// instance of instanceRemoved may be gone already: compare it, never follow it.
class InstanceRegistryListener
{
public:
    virtual ~InstanceRegistryListener() = default;
    virtual void instanceAdded (const void* instance) = 0;
    virtual void instanceRemoved (const void* instance) = 0;
    virtual void instanceInfoChanged (const void* instance) = 0;
};

class SettingsListener
{
public:
    virtual ~SettingsListener() = default;
    virtual void onSettingChanged (juce::String key, juce::var value) = 0;
};

// 128 note frequencies in Hz, a name and a valid flag; fixed size so the
// audio thread can fill and store one without allocating.
struct SharedTuningTable
{
    static constexpr size_t maxNameLength = 127;
    std::array<double, 128> frequencies {};
    std::array<char, maxNameLength + 1> name {};
    bool valid = false;

    std::string getName() const { return std::string (name.data()); }
    void setName (const char* text) noexcept;
    static SharedTuningTable twelveTet() noexcept; // A4 = 440 Hz, unnamed, not valid
};

// The notes one instance sounds: (MIDI note, frequency in Hz) and a time in seconds.
struct NoteSnapshot
{
    static constexpr size_t reservedNotes = 256;
    std::vector<std::pair<int, float>> notes;
    double timeSeconds = 0.0;
};

// A route's ring: 256 slots, at most 255 messages (one slot stays free).
// One producer (the source's audio thread) stores writeIndex, one consumer
// (the target's) stores readIndex; a full ring drops the new message.
struct MidiRouteBuffer
{
    static constexpr int slotCount = 256;
    struct Slot
    {
        juce::MidiMessage message;
        int sampleOffset = 0;
    };
    std::array<Slot, slotCount> slots;
    std::atomic<int> writeIndex { 0 };
    std::atomic<int> readIndex { 0 };

    // Producer. False when full. A short message is copied without allocating.
    bool push (const juce::MidiMessage& message, int sampleOffset) noexcept;
    // Consumer. Adds every message present, in order, at its source offset
    // (allocation-free while `out` has room reserved).
    void drainInto (juce::MidiBuffer& out) noexcept;
};

struct MidiRoute
{
    const void* source = nullptr;
    const void* target = nullptr;
    bool enabled = true;
    std::shared_ptr<MidiRouteBuffer> buffer;
};

class GlobalInstanceRegistry
{
public:
    struct InstanceInfo
    {
        const void* instance = nullptr;
        int number = -1; // registration order, from 0, never reused in the process
        juce::String label; // "Track " and number + 1 until the instance names itself
        juce::Colour colour { 0xFF808080 };
        bool zoda = false;
        bool isMaster = false;
        NoteSnapshot noteSnapshot; // filled in the copies getInstances hands out
    };

    // A second registration changes nothing. The first instance registered
    // (when none is) is master; instanceAdded is posted.
    static void registerInstance (const void* instance);
    // Drops its edit records and routes; a master's place goes to the oldest
    // remaining instance; instanceRemoved is posted. Unknown: nothing.
    static void unregisterInstance (const void* instance);
    // The registry's number of this instance, -1 when unknown.
    static int findInstance (const void* instance);
    // True when the instance is known; instanceInfoChanged is posted only
    // when a value changed.
    static bool updateInstanceInfo (const void* instance, const juce::String& label, juce::Colour colour, bool zoda);
    static InstanceInfo getInstanceInfo (const void* instance);
    static std::vector<InstanceInfo> getInstances();
    static int getNumInstances();
    // Null outside 0..count-1.
    static const void* getInstanceAt (int index);

    // Lock-free.
    static bool isMasterInstance (const void* instance) noexcept;
    static const void* getMasterInstance() noexcept;
    // Only this instance is master; an unknown one leaves no master.
    static void setMasterInstance (const void* instance);
    // The oldest instance becomes master (others keep their flags).
    static void promoteNextMaster();

    static void addListener (InstanceRegistryListener* listener);
    // Off the message thread it waits for a delivery to this listener in
    // progress, so the listener may be destroyed when it returns.
    static void removeListener (InstanceRegistryListener* listener);
    static void notifyInstanceAdded (const void* instance);
    static void notifyInstanceRemoved (const void* instance);
    static void notifyInstanceInfoChanged (const void* instance);

    static std::vector<NoteSnapshot> getNoteSnapshots();
    static void updateNoteSnapshot (const void* instance, const NoteSnapshot& snapshot);
    // Audio thread: false (nothing stored) when the registry is busy or the
    // instance is unknown; copies into reserved storage, beyond it drops notes.
    static bool tryUpdateNoteSnapshot (const void* instance, const NoteSnapshot& snapshot) noexcept;

    static SharedTuningTable getSharedTuning();
    static bool hasSharedTuning();
    static void setSharedTuning (const SharedTuningTable& table);
    // Audio thread: false when the registry is busy.
    static bool trySetSharedTuning (const SharedTuningTable& table) noexcept;
    // Audio thread: nothing when the registry is busy.
    static std::optional<bool> tryHasSharedTuning() noexcept;

    static void addSettingsListener (SettingsListener* listener);
    // As removeListener, it waits for a delivery in progress off the message thread.
    static void removeSettingsListener (SettingsListener* listener);
    // Posts key/value to every listener but the sender still registered when
    // it is delivered on the message thread.
    static void broadcastSetting (SettingsListener* sender, const juce::String& key, const juce::var& value);

    // --- MIDI routes (message thread changes them; the audio threads move MIDI) ---
    // Nothing for a null or identical pair or one that exists already.
    static void addMidiRoute (const void* source, const void* target);
    static void removeMidiRoute (const void* source, const void* target);
    static void removeAllMidiRoutes (const void* instance);
    static std::vector<MidiRoute> getMidiRoutes();
    // Audio thread: lock-free, allocation-free.
    static bool hasIncomingRoutes (const void* instance) noexcept;
    static bool hasOutgoingRoutes (const void* instance) noexcept;
    static void pushRoutedMidi (const void* source, const juce::MidiMessage& message, int sampleOffset) noexcept;
    // Adds each route's messages in route order with their source offsets.
    static void getRoutedMidi (const void* target, juce::MidiBuffer& out) noexcept;

    // The cross-instance edit records.
    static UndoCoordinator& getUndoCoordinator();

    // --- the DAW bridge, one per process, shared by the instances holding it ---
    using BridgeNoteCallback = std::function<void (std::vector<Sonvale::Note>)>;
    // The first holder creates and connects it (a failed connect leaves none:
    // false); later holders share it, their ports ignored. A holder's second
    // call only replaces its callback. True when the bridge is connected.
    static bool acquireSharedBridge (const void* instance, BridgeNoteCallback onNotes, int receivePort, int sendPort);
    // The last holder's release destroys it; a non-holder's does nothing.
    static void releaseSharedBridge (const void* instance);
    // Message thread; valid until the holders release it.
    static BitwigBridge* getSharedBridge();
    static bool isSharedBridgeConnected();
    static int getSharedBridgeHolderCount();
};
