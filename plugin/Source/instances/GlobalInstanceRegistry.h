#pragma once

// Process-wide registry of the processor instances: their numbers, labels and
// colours, and the broadcast of settings shared between instances.
//
// Threads: any thread; every operation takes the registry's mutex. A listener
// is called with the mutex released.
// It also holds the tuning the instances share: one shared tuning table and
// each instance's snapshot of the notes it sounds. The try- forms are for the
// audio thread: they never wait and never allocate (tables are fixed size,
// snapshot storage is reserved when an instance registers).

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <array>
#include <optional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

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

class GlobalInstanceRegistry
{
public:
    struct InstanceInfo
    {
        const void* instance = nullptr;
        int number = -1; // registration order, from 0
        juce::String label;
        juce::Colour colour;
        bool zoda = false;
    };

    static void registerInstance (const void* instance);
    static void unregisterInstance (const void* instance);
    // The registry's number of this instance, -1 when unknown.
    static int findInstance (const void* instance);
    static bool updateInstanceInfo (const void* instance, const juce::String& label, juce::Colour colour, bool zoda);
    static InstanceInfo getInstanceInfo (const void* instance);
    static int getNumInstances();

    // The master instance is the earliest registered one still present. Lock-free.
    static bool isMasterInstance (const void* instance) noexcept;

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
    static void removeSettingsListener (SettingsListener* listener);
    // Sends key/value to every listener except the sender.
    static void broadcastSetting (SettingsListener* sender, const juce::String& key, const juce::var& value);
};
