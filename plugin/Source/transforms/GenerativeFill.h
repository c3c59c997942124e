#pragma once

// New material made from one group of notes (copies of notes the caller has
// already removed), inside the edit that runs it: the harmonic series above
// each note, tied to it by n/1 links; a Euclidean rhythm on a note-value grid
// over the group's span, its pulses playing the group's pitches from the
// lowest up; a seeded random line on such a grid. Notes and links are made
// through the notes area's operations; every created id joins `selection`.
// Grids whose span or settings are not finite make nothing. Message thread.

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <set>
#include <vector>

class NoteEdit;
namespace Sonvale
{
struct Note;
}

namespace NoteTransforms
{
using LogLine = std::function<void (const juce::String&)>;

// Each source again (pitch, start, length, velocity, track only), then its
// harmonics 2 … maxHarmonic that stay at or below MIDI 127, each a slave of
// the re-created note at n/1, velocity scaled down to 1 - falloff at the top
// (never below 0.1; unscaled when maxHarmonic is 2). noteLength <= 0 keeps
// each source's length. Logs its "[HARMONIC FILL]" lines through `log`.
void harmonicFill (NoteEdit& edit, const std::vector<Sonvale::Note>& group, int maxHarmonic, float falloff,
                   float noteLength, std::set<int>& selection, const LogLine& log);

struct GridRhythm
{
    int steps = 16;
    int pulses = 5;   // Euclidean only
    int rotation = 0; // Euclidean only: to the left, used when 0 < rotation < steps used
    float step = 1.0f; // beats
    float gate = 0.8f; // fraction of a step each note sounds
};

// At most `steps` steps of `step` beats fit in the group's span; the pulses
// play the group's pitches sorted upwards in turn, with their velocities, on
// the track of the group's first note.
void euclideanRhythm (NoteEdit& edit, const std::vector<Sonvale::Note>& group, const GridRhythm& grid,
                      std::set<int>& selection);

// Each step of the grid gets a note with `probability` percent (0 … 100):
// a pitch drawn from the group's (repeats weigh more), a velocity from
// lowVelocity … highVelocity (swapped when reversed). Every group starts
// from `seed`.
void stochasticLine (NoteEdit& edit, const std::vector<Sonvale::Note>& group, const GridRhythm& grid,
                     double probability, int lowVelocity, int highVelocity, std::uint32_t seed,
                     std::set<int>& selection);

// The pattern the generator lays out: `steps` flags, `pulses` of them set as
// evenly as possible (Bjorklund's pairing of sequences); empty for steps < 1.
std::vector<bool> generatorPattern (int steps, int pulses);
} // namespace NoteTransforms
