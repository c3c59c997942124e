/*
 * Each transform rewrites the given vector in place. Doubling, halving and reversing measure from
 * the earliest start, which they read once before any note moves. Doubling, halving and legato
 * change lengths through resize(), which keeps a sample's playback rate in step; the others move
 * starts only.
 */
#include "pianoroll/NoteTransformSteps.h"

#include "model/SwingGrid.h"

#include <algorithm>
#include <map>

namespace pianoroll::transforms
{
namespace
{
float earliestStart (const std::vector<Sonvale::Note>& notes)
{
    // An empty list gives 0; otherwise the search begins from a real start, not from 0, which
    // could lie before all the notes.
    float m = notes.empty() ? 0.0f : notes.front().startBeat;
    for (const auto& n : notes)
        m = std::min (m, n.startBeat);
    return m;
}

void resize (Sonvale::Note& n, float newLength)
{
    // The rate adjustment needs the old length, so it must run before the length is overwritten.
    n.adjustSampleRateForResize (n.lengthBeats, newLength);
    n.lengthBeats = newLength;
}
} // namespace

void quantize (std::vector<Sonvale::Note>& notes, const std::function<float (float)>& snap)
{
    for (auto& n : notes)
        n.startBeat = snap (n.startBeat);
}

void doubleLength (std::vector<Sonvale::Note>& notes)
{
    const float m = earliestStart (notes);
    for (auto& n : notes)
    {
        // The earliest note stays put: with m = 2, a start of 3 becomes (3 - 2) * 2 + 2 = 4.
        n.startBeat = (n.startBeat - m) * 2.0f + m;
        resize (n, n.lengthBeats * 2.0f);
    }
}

void halveLength (std::vector<Sonvale::Note>& notes)
{
    const float m = earliestStart (notes);
    for (auto& n : notes)
    {
        n.startBeat = (n.startBeat - m) * 0.5f + m;
        float length = n.lengthBeats * 0.5f;
        // The floor keeps repeated halving from reaching zero: 0.016 would give 0.008 and becomes
        // 0.01.
        if (length <= 0.01f)
            length = 0.01f;
        resize (n, length);
    }
}

void reverse (std::vector<Sonvale::Note>& notes)
{
    if (notes.empty())
        return;
    const float m = earliestStart (notes);
    float e = notes.front().startBeat + notes.front().lengthBeats;
    for (const auto& n : notes)
        e = std::max (e, n.startBeat + n.lengthBeats);
    // A note's old end decides its new start. With notes at 1 (length 1) and 2 (length 2), m = 1
    // and e = 4, so they land at 3 and 1.
    for (auto& n : notes)
        n.startBeat = m + e - (n.startBeat + n.lengthBeats);
}

void legato (std::vector<Sonvale::Note>& notes)
{
    // The pointers refer into the caller's vector, which must not grow or be reordered while the
    // groups are in use.
    std::map<int, std::vector<Sonvale::Note*>> byPitch;
    for (auto& n : notes)
        byPitch[n.midiNote].push_back (&n);
    for (auto& [pitch, group] : byPitch)
    {
        std::stable_sort (group.begin(), group.end(),
                          [] (const Sonvale::Note* a, const Sonvale::Note* b) { return a->startBeat < b->startBeat; });
        // The last note of each pitch has no successor and keeps its length.
        for (std::size_t i = 0; i + 1 < group.size(); ++i)
        {
            const float gap = group[i + 1]->startBeat - group[i]->startBeat;
            // Notes that start together have a gap of 0 and keep their length, not shrink to
            // nothing. A positive gap can also shorten: starts 0 and 1 cut a length of 2 to 1.
            if (gap > 0.0f)
                resize (*group[i], gap);
        }
    }
}

float swingStep (int division, int denominator) noexcept
{
    // A step of 0 tells swing() that there is no grid; it then only lifts negative starts to 0.
    if (denominator <= 0)
        return 0.0f;
    return (4.0f / (float) denominator) / (float) SwingGrid::sanitizeDivision (division);
}

void swing (std::vector<Sonvale::Note>& notes, float gridStep, float swingAmount)
{
    const float s = SwingGrid::isEnabled (swingAmount) ? swingAmount : 0.5f;
    for (auto& n : notes)
        n.startBeat = gridStep > 0.0f ? std::max (SwingGrid::nearestGridBeat (n.startBeat, gridStep, s), 0.0f)
                                      : std::max (n.startBeat, 0.0f);
}
} // namespace pianoroll::transforms
