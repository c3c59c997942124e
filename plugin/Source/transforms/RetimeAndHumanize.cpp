/*
 * Rewrites starts, lengths and velocities of stored notes, either by laying them on a Euclidean
 * pulse grid or by adding seeded random offsets. Both functions reach the notes through one write
 * guard kept for the whole call. The retime first copies what it needs, then sorts and writes, so
 * its order rests on the old starts. The humanizer draws as it walks, so the order of its draws is
 * part of its result.
 */
#include "transforms/RetimeAndHumanize.h"

#include "editing/TransformGrouping.h"
#include "model/Note.h"
#include "processor/NoteEdit.h"
#include "transforms/RandomDraws.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace NoteTransforms
{
void euclideanRetime (NoteEdit& edit, const std::set<int>& noteIds, int steps, int pulses, int rotation)
{
    struct Placed
    {
        int id = 0, midiNote = 60;
        float start = 0.0f;
    };
    auto writes = edit.write();
    std::vector<Placed> order;
    float start = 0.0f, end = 0.0f;
    for (const int id : noteIds)
        if (const auto* note = writes.find (id))
        {
            // The first note found sets both ends, so the initial zeros never count as a start or
            // an end.
            start = order.empty() ? note->startBeat : std::min (start, note->startBeat);
            end = order.empty() ? note->startBeat + note->lengthBeats : std::max (end, note->startBeat + note->lengthBeats);
            order.push_back ({ id, note->midiNote, note->startBeat });
        }
    const float span = end - start;
    // Written so that a NaN span changes nothing.
    if (order.empty() || ! (span > 0.0f) || ! std::isfinite (span))
        return;
    // The steps are clamped first because they are the upper bound for the pulses.
    steps = std::clamp (steps, 1, 64);
    pulses = std::clamp (pulses, 0, steps);
    const auto positions = TransformGrouping::euclideanPulseIndices (steps, pulses, rotation);
    // An empty list has to stop here, as the loop below takes a remainder by its size.
    if (positions.empty())
        return;
    const double stepLength = (double) span / (double) steps;
    std::stable_sort (order.begin(), order.end(), [] (const Placed& a, const Placed& b) {
        return a.start != b.start ? a.start < b.start : a.midiNote < b.midiNote;
    });
    // With a span of 4 beats in 8 steps and pulses at 0, 3 and 6, notes go to 0, 1.5 and 3 beats
    // after the old start; a fourth note wraps back to 0.
    for (std::size_t i = 0; i < order.size(); ++i)
        if (auto* note = writes.note (order[i].id))
            note->startBeat = (float) ((double) positions[i % positions.size()] * stepLength + (double) start);
}

void humanizeNotes (NoteEdit& edit, const std::set<int>& noteIds, const HumanizeAmounts& amounts, std::uint32_t seed)
{
    std::mt19937 engine (seed);
    // The absolute values keep the bounds in order when the amount is negative.
    std::uniform_int_distribution<int> velocityChange (-std::abs (amounts.velocity), std::abs (amounts.velocity));
    auto writes = edit.write();
    for (const int id : noteIds)
    {
        auto* note = writes.note (id);
        if (note == nullptr)
            continue;
        if (! amounts.preserveRhythm)
        {
            // Kept rhythm skips this draw, so the same seed then gives other velocities and
            // lengths. With timing 0.1, a draw of 0.75 moves the start by 0.05 beat.
            const double r = unitDraw (engine);
            note->startBeat = std::max (0.0f, (float) ((2.0 * amounts.timing) * r - amounts.timing + (double) note->startBeat));
        }
        note->velocity = std::clamp (note->velocity + velocityChange (engine), 1, 127);
        // A fraction of 0.2 and a draw of 0.25 give a factor of 0.9, so a 2-beat note becomes 1.8
        // beats.
        const double factor = (2.0 * amounts.lengthFraction) * unitDraw (engine) - amounts.lengthFraction + 1.0;
        note->lengthBeats = std::max (0.01f, (float) (factor * (double) note->lengthBeats));
    }
}
} // namespace NoteTransforms
