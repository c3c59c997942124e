/*
 * Adds generated notes to an edit: harmonics above each source note, an evenly spread pulse
 * pattern, or a random line. The two rhythm functions measure the group's time span, fit as many
 * grid steps into it as were asked for and have room, and place notes at those steps. All three
 * put the id of each note they manage to add into the caller's selection, which is not cleared
 * first, and none of them removes a note.
 */
#include "transforms/GenerativeFill.h"

#include "model/Note.h"
#include "processor/NoteEdit.h"
#include "processor/NotesAndLinks.h"
#include "harmony/LinkStore.h"
#include "editing/NoteStore.h"
#include "transforms/RandomDraws.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <random>

namespace NoteTransforms
{
namespace
{
struct Span
{
    float start = 0.0f;
    int wholeSteps = 0; // grid steps that fit in the span; 0 when none or not finite
};

// Runs from the earliest start to the latest end, whatever the order of the notes. Notes covering
// beats 4 to 6 with a step of 0.25 give 8 steps; a remainder too short for a step is dropped. An
// empty group gives 0.
Span spanOf (const std::vector<Sonvale::Note>& group, float step)
{
    Span span;
    float end = 0.0f;
    for (std::size_t i = 0; i < group.size(); ++i)
    {
        const auto& note = group[i];
        span.start = i == 0 ? note.startBeat : std::min (span.start, note.startBeat);
        end = i == 0 ? note.startBeat + note.lengthBeats : std::max (end, note.startBeat + note.lengthBeats);
    }
    const double quotient = ((double) end - (double) span.start) / (double) step;
    // Written so that a NaN span or step makes no step.
    if (quotient >= 1.0)
        span.wholeSteps = quotient >= (double) INT_MAX ? INT_MAX : (int) std::floor (quotient);
    return span;
}

// Multiplied from j each time and not summed up, so rounding does not build up along the grid.
float gridTime (int j, float step, float start) { return (float) ((double) j * (double) step) + start; }
} // namespace

// Spreads the pulses as evenly as possible by repeatedly joining the sequences at the back onto
// those at the front. For 8 steps and 3 pulses: 1 1 1 0 0 0 0 0 becomes 10 10 10 0 0, then 100 100
// 10, read out as 10010010.
std::vector<bool> generatorPattern (int steps, int pulses)
{
    if (steps < 1)
        return {};
    if (pulses >= steps)
        return std::vector<bool> ((std::size_t) steps, true);
    if (pulses < 1)
        return std::vector<bool> ((std::size_t) steps, false);
    std::vector<std::vector<bool>> sequences;
    for (int i = 0; i < steps; ++i)
        sequences.push_back ({ i < pulses });
    for (;;)
    {
        // At most two kinds of sequence exist at a time, with the front kind first, so a counts
        // the heads and b the rest. Fewer than two left over cannot be spread further, which ends
        // the loop.
        const auto a = (std::size_t) std::count (sequences.begin(), sequences.end(), sequences.front());
        const auto b = sequences.size() - a;
        if (b < 2)
            break;
        const auto m = std::min (a, b);
        for (std::size_t i = 0; i < m; ++i)
        {
            // m is at most half the size, so the joined tails never overlap the heads they extend.
            const auto& tail = sequences[sequences.size() - 1 - i];
            sequences[i].insert (sequences[i].end(), tail.begin(), tail.end());
        }
        sequences.resize (sequences.size() - m);
    }
    std::vector<bool> pattern;
    for (const auto& s : sequences)
        pattern.insert (pattern.end(), s.begin(), s.end());
    return pattern;
}

void harmonicFill (NoteEdit& edit, const std::vector<Sonvale::Note>& group, int maxHarmonic, float falloff,
                   float noteLength, std::set<int>& selection, const LogLine& log)
{
    const auto say = [&log] (const juce::String& line) {
        if (log)
            log ("[HARMONIC FILL] " + line);
    };
    say ("starting: " + juce::String ((int) group.size()) + " source notes, maxHarmonic=" + juce::String (maxHarmonic));
    auto& notes = edit.notes();
    for (const auto& source : group)
    {
        const int root = notes.addNoteWithParams (source.midiNote, source.startBeat, source.lengthBeats, source.velocity,
                                                  source.trackId);
        // Without a root there is nothing to link to, so the harmonics of this source are skipped
        // as well.
        if (root < 0)
            continue;
        selection.insert (root);
        say ("re-created source id=" + juce::String (root) + " midi=" + juce::String (source.midiNote) + " beat="
             + juce::String (source.startBeat, 2) + " len=" + juce::String (source.lengthBeats, 2)
             + " track=" + juce::String (source.trackId));
        const float f0 = 440.0f * std::pow (2.0f, (float) (source.midiNote - 69) / 12.0f);
        for (int n = 2; n <= maxHarmonic; ++n)
        {
            // The nearest semitone to n times the root's frequency. From note 60, harmonics 2, 3,
            // 4 and 5 land on 72, 79, 84 and 88.
            const int m = (int) std::round (12.0f * std::log2 ((float) n * f0 / 440.0f) + 69.0f);
            if (m > 127)
                continue;
            // A maximum of 2 is handled apart because the divisor would be 0. Otherwise the level
            // falls in a straight line from harmonic 2: with a maximum of 6 and falloff 0.5,
            // harmonic 4 gets 1 - 2 * 0.5 / 4 = 0.75, so velocity 100 becomes 75.
            const float factor = maxHarmonic == 2
                                     ? 1.0f
                                     : std::max (0.1f, 1.0f - (float) (n - 2) * falloff / (float) (maxHarmonic - 2));
            const float length = noteLength > 0.0f ? noteLength : source.lengthBeats;
            const int velocity = std::max (1, (int) ((float) source.velocity * factor));
            const int harmonic = notes.addNoteWithParams (m, source.startBeat, length, velocity, source.trackId);
            if (harmonic < 0)
                continue;
            selection.insert (harmonic);
            say ("harmonic " + juce::String (n) + " id=" + juce::String (harmonic) + " midi=" + juce::String (m)
                 + " beat=" + juce::String (source.startBeat, 2) + " len=" + juce::String (length, 2));
            // The link stores the ratio n to 1, not the rounded semitone distance.
            notes.createLinkWithRatio (harmonic, root, n, 1, true, true);
        }
    }
    std::size_t noteCount = 0, linkCount = 0;
    {
        auto writes = edit.write();
        noteCount = writes.store().notes().size();
        linkCount = writes.links().links().size();
    }
    say ("done, total notes=" + juce::String ((int) noteCount) + " links=" + juce::String ((int) linkCount));
}

void euclideanRhythm (NoteEdit& edit, const std::vector<Sonvale::Note>& group, const GridRhythm& grid,
                      std::set<int>& selection)
{
    if (group.empty())
        return;
    const auto span = spanOf (group, grid.step);
    const int used = std::min (grid.steps, span.wholeSteps);
    if (used < 1)
        return;
    auto pattern = generatorPattern (used, std::min (grid.pulses, used));
    // Turns the pattern to the left: 10010010 with rotation 2 becomes 01001010. A rotation outside
    // 1 to used - 1 is ignored, not wrapped.
    if (grid.rotation > 0 && grid.rotation < used)
        std::rotate (pattern.begin(), pattern.begin() + grid.rotation, pattern.end());

    // Pulses walk the pitches from low to high and start over: three notes and five pulses give
    // low, middle, high, low, middle. Only a pulse moves k on. The track comes from the unsorted
    // group's first note.
    auto sorted = group;
    std::stable_sort (sorted.begin(), sorted.end(),
                      [] (const Sonvale::Note& a, const Sonvale::Note& b) { return a.midiNote < b.midiNote; });
    const int trackId = group.front().trackId;
    const float length = grid.step * grid.gate;
    std::size_t k = 0;
    for (int j = 0; j < used; ++j)
    {
        if (! pattern[(std::size_t) j])
            continue;
        const auto& source = sorted[k++ % sorted.size()];
        const int id = edit.notes().addNoteWithParams (source.midiNote, gridTime (j, grid.step, span.start), length,
                                                       source.velocity, trackId);
        if (id >= 0)
            selection.insert (id);
    }
}

void stochasticLine (NoteEdit& edit, const std::vector<Sonvale::Note>& group, const GridRhythm& grid,
                     double probability, int lowVelocity, int highVelocity, std::uint32_t seed,
                     std::set<int>& selection)
{
    if (group.empty())
        return;
    const auto span = spanOf (group, grid.step);
    const int count = std::min (grid.steps, span.wholeSteps);
    if (count <= 0)
        return;
    // Swapped before clamping, and clamping keeps the order, because the distribution below
    // requires low <= high. A range of 200 to 0 becomes 1 to 127.
    if (lowVelocity > highVelocity)
        std::swap (lowVelocity, highVelocity);
    lowVelocity = std::clamp (lowVelocity, 1, 127);
    highVelocity = std::clamp (highVelocity, 1, 127);

    std::mt19937 engine (seed);
    std::uniform_int_distribution<int> pitchIndex (0, (int) group.size() - 1);
    std::uniform_int_distribution<int> velocity (lowVelocity, highVelocity);
    const int trackId = group.front().trackId;
    const float length = grid.step * grid.gate;
    for (int j = 0; j < count; ++j)
    {
        // The probability is in percent: a draw of 0.3 counts as 30, so 40 sounds and 25 rests.
        // The negated test makes a NaN probability rest too. A rest skips the pitch and velocity
        // draws, so a changed probability also shifts what later steps draw from the same seed.
        if (! (probability > 100.0 * unitDraw (engine)))
            continue;
        const int pitch = group[(std::size_t) pitchIndex (engine)].midiNote;
        const int v = velocity (engine);
        const int id = edit.notes().addNoteWithParams (pitch, gridTime (j, grid.step, span.start), length, v, trackId);
        if (id >= 0)
            selection.insert (id);
    }
}
} // namespace NoteTransforms
