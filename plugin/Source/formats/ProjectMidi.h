#pragma once

// The project's own Standard MIDI file exchange, as pure functions over bytes:
// the export (plain, or MPE with one member channel and pitch-wheel value per
// note when any note is tuned away from equal temperament) and the import
// plan (tracks per channel that plays, programs, banks, names, tempo and
// signatures, notes). The processor applies the plan to its model.

#include "model/Note.h"
#include "model/TempoMap.h"
#include "model/TimeSignatureMap.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstddef>
#include <functional>
#include <vector>

namespace Sonvale::formats
{
// One note of the MPE form.
struct MpeEvent
{
    double startTick = 0.0;
    double endTick = 0.0;
    int midiNote = 60;
    int velocity = 100;
    int channel = 0; // member channel 2..16 once assigned
    double cents = 0.0;
};

// Sorts the events stably by start and gives each the lowest member channel
// that is free at its start, or, when all fifteen are busy, the one whose
// note ends first. Returns which channels (index 1..16) were used.
std::array<bool, 17> assignMemberChannels (std::vector<MpeEvent>& events);

// Pitch-wheel value for a deviation with a 2-semitone bend range, 0..16383.
int pitchWheelForCents (double cents) noexcept;

struct ProjectMidiInput
{
    const std::vector<Note>* timelineNotes = nullptr;
    // Sounding frequency of a note id; 0 or below, or empty: equal temperament.
    std::function<double (int)> frequencyOf;
    // The project's tempo (ramps linear in beats between points, two points
    // at one beat a step). Empty: the tempo lane below is used.
    TempoMap::Points tempoMap;
    // Points of the tempo automation lane (beat, normalised value); empty:
    // one 120 bpm event.
    std::vector<std::pair<double, double>> tempoLane;
    std::vector<TimeSignatureMarker> timeSignatures;
};

// The file bytes (type 1, one track, 480 ticks per quarter note).
juce::MemoryBlock writeProjectMidi (const ProjectMidiInput& input, bool* usedMpe = nullptr);

struct MidiImportPlan
{
    struct Channel
    {
        bool hasNotes = false;
        bool programSeen = false;
        int program = 0;
        int bank = -1; // last bank select; -1 none
        bool nameSeen = false;
        juce::String name;
        int trackPosition = -1; // position of the channel's new track
    };
    std::array<Channel, 17> channels; // index 1..16
    std::vector<int> channelsWithNotes; // ascending
    struct TempoPoint
    {
        double beat, bpm;
    };
    // The tempo map's points, sorted by beat: each tempo change of the file
    // a step (the tempo before it and the new one at its beat), 120 bpm
    // until the first; empty when the file has no tempo event.
    std::vector<TempoPoint> tempo;
    std::vector<TimeSignatureMarker> timeSignatures;
    struct PlannedNote
    {
        int midiNote;
        double startBeat, lengthBeats;
        int velocity;
        int channel; // 1..16
    };
    std::vector<PlannedNote> notes;
    // Events the import leaves out, counted for its report.
    int pitchBends = 0;       // pitch-wheel events
    int mixControllers = 0;   // channel volume, pan and expression (7, 10, 11)
    int otherControllers = 0; // every other controller but bank select, and channel pressure

    // Bank for a channel's track: the recorded value, 128 on channel 10
    // whatever was recorded, 0 for a program change without bank select,
    // -1 when the track keeps its own.
    int bankFor (int channel) const noexcept;
    // The tempo lane's normalised value of a tempo.
    static double laneValueForBpm (double bpm) noexcept;
};

// False when the bytes are not a MIDI file.
bool readProjectMidi (const void* data, std::size_t size, MidiImportPlan& plan);

// What an import of the file made of it: the tracks and notes it brought,
// then every row of the MIDI carriage table (ExchangeCarriage.h) that does
// not travel unchanged, "approximated: " or "dropped: " with the row's name
// and how, and the count of the file's events it left out.
juce::String midiImportReport (const MidiImportPlan& plan, const juce::String& fileName);
} // namespace Sonvale::formats
