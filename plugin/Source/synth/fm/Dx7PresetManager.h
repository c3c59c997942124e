#pragma once

// The list of FM voices the user can choose: the built-in voices (the init
// voice) followed by the loaded cartridges, addressed by one global index
// (built-in voices first). Lives as long as the processor; lists only grow.
//
// Threads: one mutex guards both lists. The member functions below take it
// themselves; callers that need several steps under one lock (copying a voice
// into a track's engine, appending during the folder scan) lock mutex() and
// use the *Locked functions. Never called on the audio thread.

#include "synth/fm/Dx7Sysex.h"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

class Dx7PresetManager
{
public:
    struct PresetEntry
    {
        std::string bank; // "Built-in" or the cartridge name
        int index = 0;    // position within the bank
        std::string name;
    };

    // Appends the init voice to the built-in voices.
    void createInit();

    // One entry per voice, in global index order.
    std::vector<PresetEntry> getAllPresets() const;
    // "Built-in" first, then every cartridge's name in load order (a name
    // loaded twice is listed twice).
    std::vector<std::string> getBankNames() const;

    // Appends a cartridge that has at least one patch and answers the global
    // index of its first voice, found under the same lock; -1 without patches.
    int addCartridge (Dx7Sysex::Dx7Cartridge cartridge);

    // The voice at a global index, if there is one.
    std::optional<Dx7Sysex::Dx7Patch> getPatch (int globalIndex) const;
    int totalPresets() const;
    // The voice's display name at a global index; empty outside the lists.
    std::string getPatchName (int globalIndex) const;

    std::mutex& mutex() const noexcept { return lock; }
    int addCartridgeLocked (Dx7Sysex::Dx7Cartridge cartridge);
    const Dx7Sysex::Dx7Patch* getPatchLocked (int globalIndex) const noexcept;
    int totalPresetsLocked() const noexcept;
    const std::vector<Dx7Sysex::Dx7Patch>& builtInsLocked() const noexcept { return builtIns; }
    const std::vector<Dx7Sysex::Dx7Cartridge>& cartridgesLocked() const noexcept { return cartridges; }

    // The init voice: operator 1 alone at level 99, algorithm 1, "INIT VOICE".
    static Dx7Sysex::Dx7Patch makeInitVoice();

private:
    mutable std::mutex lock;
    std::vector<Dx7Sysex::Dx7Patch> builtIns;
    std::vector<Dx7Sysex::Dx7Cartridge> cartridges;
};
