#pragma once

// The pure steps of the roll's link commands and of auto-tune: choosing a
// link's ratio from two frequencies, the order in which notes are linked,
// cutting notes into chords by time, crossing links of a selection and the
// pitch an untangled slave moves to. No processor: the roll's commands
// gather the notes, call these and make the links through the processor.
// Single precision throughout, like the commands that call them.

#include "harmony/LinkRatios.h"
#include "model/HarmonicLink.h"
#include "model/IntervalSets.h"

#include <functional>
#include <optional>
#include <set>
#include <vector>

namespace pianoroll::linksteps
{
// 12-TET frequency of a MIDI note (A4 = 440 Hz).
float twelveTetHz (int midiNote) noexcept;

// The ratio slave / master that a link between two sounding notes gets:
// with snapping on, the active interval (or its sub-interval form when the
// master is higher) nearest in hertz over the octave search; with it off,
// the master's harmonic nearest in cents. 1/1 when nothing fits.
Sonvale::IntervalRatio chooseLinkRatio (const Sonvale::harmony::RatioSearchSettings& settings, float slaveHz,
                                        float masterHz);

// One link to make: slave and master note ids with the frequencies its ratio is chosen from.
struct LinkStep
{
    int slaveId = -1, masterId = -1;
    float slaveHz = 0.0f, masterHz = 0.0f;
    bool operator== (const LinkStep&) const = default;
};

struct PitchedNote
{
    int id = -1;
    float hz = 0.0f;
};

// Auto link: by frequency ascending (equal ones keep their order), each note
// from the second on to the lowest, or to the one below it when chained.
std::vector<LinkStep> autoLinkSteps (std::vector<PitchedNote> notes, bool chained);

struct TimedNote
{
    int id = -1;
    float startBeat = 0.0f;
    float hz = 0.0f;
};

// Chain masters: the roots by start (equal starts keep their order), each from the second on below the one before.
std::vector<LinkStep> chainRootSteps (std::vector<TimedNote> roots);

// A selected note that may stand in for a master that is not selected.
struct MasterCandidate
{
    int id = -1;
    int midiNote = 60;
    float startBeat = 0.0f;
};
// The candidate nearest in time, 1000 beats added for another MIDI note; the first on ties. -1 without candidates.
int nearestMasterStandIn (const std::vector<MasterCandidate>& candidates, int masterMidiNote, float masterStartBeat);

// A link that crosses the selection's border, seen from the note outside it.
struct Migration
{
    int outsideId = -1;
    bool outsideIsSlave = false;
    bool operator== (const Migration&) const = default;
};
// For every link (in list order) with exactly one end selected and neither end the master.
std::vector<Migration> crossingMigrations (const std::vector<Sonvale::HarmonicLink>& links,
                                           const std::set<int>& selected, int masterId);

// The MIDI note an untangled slave moves to: nearest the master's 12-TET key
// times the ratio, clamped to 0..127; none for harmonics that are not both above 0.
std::optional<int> untangledSlaveKey (int masterMidiNote, int slaveHarmonic, int masterHarmonic) noexcept;
// A bounced sample's playback rate after its note moved from one key to another.
float transposedPlaybackRate (float rate, int fromKey, int toKey) noexcept;

// --- auto-tune ---
enum class ChordGrouping
{
    overlapping = 0,
    sameStart = 1
};

struct TuneNote
{
    int id = -1;
    int midiNote = 60;
    float hz = 0.0f; // 12-TET of the MIDI note
    float startBeat = 0.0f;
    float endBeat = 0.0f;
};

struct AutoTunePlan
{
    std::vector<LinkStep> links; // chord members first, chord by chord, then the lone notes
    int chords = 0;              // one-note chords included
};

// Orders the notes by start (starts within 0.001 beat by key, lowest first),
// cuts them into chords against each chord's first note, links inside each
// chord from its lowest note (or stacked) and hangs each lone note on the
// root of the chord that sounds before it (else the first one after it).
// `gridAt` gives the grid step at a beat (used by sameStart only).
AutoTunePlan planAutoTune (std::vector<TuneNote> notes, ChordGrouping grouping, bool chained,
                           const std::function<float (float)>& gridAt);
} // namespace pianoroll::linksteps
