#pragma once

// The level of each preset of a bank against the fluidsynth program's render
// of the same notes, and the balance between presets that follows from it.
// Shared by the oracle test and the fidelity benchmark.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace sf2test
{
struct MidiEvent
{
    double at; // seconds
    std::vector<std::uint8_t> bytes;
};

// Format 0, 480 ticks per quarter at 120 bpm: 960 ticks per second.
std::vector<std::uint8_t> midiFileOf (std::vector<MidiEvent> events);

// One channel of a 16-bit or float WAV file.
std::vector<float> readWavChannel (const std::string& path, unsigned channel);

bool haveFluidSynth();

struct PresetLevel
{
    int program;
    double ours, fluid; // dB of the note's energy
};

// One note per program (key 60, velocity 100) a second apart, rendered by
// both players at 44.1 kHz; each note's level over its first half second.
// Empty when fluidsynth or the bank fails. The files go into `dir`, which is
// also fluidsynth's HOME.
std::vector<PresetLevel> presetLevels (const std::string& bank, const std::vector<int>& programs,
                                       const std::filesystem::path& dir);

// The GM programs the balance is measured on: one or two of every family.
const std::vector<int>& balancePrograms();

struct Balance
{
    double offset = 0.0;      // median of ours - reference, dB
    double medianError = 0.0; // median distance of a preset from that offset, dB
    double maxError = 0.0;
    std::string table;        // program:difference, for a message
};

Balance balanceOf (const std::vector<PresetLevel>& levels);

double median (std::vector<double> v);
} // namespace sf2test
