#pragma once

// Receivers for every tuned output route, written from the message formats
// alone (not from the encoders): each turns what leaves a route into the
// notes a receiver hears sounding and their frequencies, so a test compares
// those with the solver. Every decoder keeps its state across blocks; feed it
// each block's output in order.
//
// - MIDI streams (MPE member channels, MTS single-note and bulk dumps, a
//   tuning queue beside plain note-ons, MTS-ESP read through a client).
// - ZODA note events with ids and tuning expressions.
// - The internal voice table (its sounding slots and their frequencies).

#include "playback/output/InternalVoices.h"
#include "playback/output/TuningQueue.h"
#include "zoda/ZodaEvents.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace routedecode
{
struct SoundingNote
{
    int channel = 0; // 1..16 (ZODA: 0..15 as sent)
    int key = 0;
    int id = -1; // ZODA note id or voice note id; -1 on MIDI routes
    double hz = 0.0;
};

double equalTemperedHz (double key) noexcept;
double centsBetween (double hz, double reference) noexcept;

// A MIDI receiver. How it hears pitch:
//   memberBend: key + the channel's wheel over the channel's bend range (set
//               by the pitch-bend-sensitivity RPN, else the default range);
//   mtsTable:   the key's entry in a tuning table that MTS single-note
//               changes (F0 7F .. 08 02) and bulk dumps (F0 7E .. 08 01)
//               write; 7F 7F 7F leaves an entry unchanged;
//   lookup:     a function of (key, zero-based channel), e.g. an MTS-ESP client;
//   expressions: the key moved by the semitones of the tuning record queued
//               for the note's channel and key (see feedTuning).
class MidiRouteDecoder
{
public:
    enum class Pitch
    {
        memberBend,
        mtsTable,
        lookup,
        expressions,
    };

    explicit MidiRouteDecoder (Pitch how, int defaultBendRange = 48);
    void setLookup (std::function<double (int key, int channel0)> f) { lookup = std::move (f); }

    void feed (const juce::MidiBuffer& block);
    void feedMessage (const std::uint8_t* data, int size);
    // The tuning records a block queued (note starts and updates), taken
    // after the MIDI of the same block. A start record names its note by
    // channel and key (the newest there without one) and gives it its
    // expression id; an update names its note by that id.
    void feedTuning (const zibro::output::NoteExpressionEvent* records, int count);

    std::vector<SoundingNote> sounding() const;
    // Note-ons that arrived on a channel and key already sounding.
    int doubledNoteOns() const noexcept { return doubled; }
    // Bends or retunes that reached a channel or key while a note sounded
    // there (with memberBend / mtsTable): a sounding note's pitch was moved.
    int retunesUnderSoundingNotes() const noexcept { return retunesUnder; }
    double tableHz (int key) const noexcept { return table[(size_t) (key & 127)]; }
    int bendRange (int channel) const noexcept { return range[(size_t) ((channel - 1) & 15)]; }

private:
    struct Voice
    {
        int channel, key;
        double semitones;      // expressions only
        int expressionId = -1; // expressions only: the id its start record gave it
    };
    double hzOf (const Voice& v) const;
    bool keySounds (int key) const noexcept;

    Pitch how;
    std::function<double (int, int)> lookup;
    std::vector<Voice> voices;
    std::array<int, 16> wheel {};
    std::array<int, 16> range {};
    std::array<int, 16> rpnMsb {}, rpnLsb {};
    std::array<double, 128> table {};
    std::map<std::pair<int, int>, double> pendingTuning; // (channel, key) -> semitones of the next note-on
    int doubled = 0;
    int retunesUnder = 0;
};

// A ZODA host: note-ons and note-offs by id (-1: any note on that channel
// and key), tuning expressions by note id (else channel and key).
class ZodaDecoder
{
public:
    ZodaDecoder();
    const zoda_output_events* events() const noexcept { return &list; }
    std::vector<SoundingNote> sounding() const;
    int endsOfUnknownIds() const noexcept { return unknownEnds; }

private:
    static bool push (const zoda_output_events* list, const zoda_event_header* e);
    struct Note
    {
        int id, channel, key;
        double semitones;
    };
    std::vector<Note> notes;
    int unknownEnds = 0;
    zoda_output_events list;
};

// The internal voice table's sounding (not released) slots.
std::vector<SoundingNote> soundingVoices (zibro::output::InternalVoiceTable& table);
} // namespace routedecode
