/*
 * Computes which notes to link, and at which ratio, from plain lists of ids, times and
 * frequencies. The list functions sort their own copies and return steps that name a slave and a
 * master with their frequencies, which is what chooseLinkRatio needs to pick a ratio for each
 * step. No state survives a call, and sorts by pitch or root start are stable, so equal notes give
 * repeatable results.
 */
#include "pianoroll/HarmonicLinkSteps.h"

#include "model/ToleranceSort.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace pianoroll::linksteps
{
namespace
{
constexpr int lowestOctave = -6, highestOctave = 6;

// round(log2(x)) for the octave search, kept in int range (a huge or tiny x gives no usable octave anyway).
int nearestOctave (float ratio) noexcept
{
    const float l = std::log2 (ratio);
    // A ratio of zero or infinity has no finite logarithm. The value returned lies far below
    // lowestOctave, and halving the minimum keeps the caller's k - 1 from overflowing.
    if (! std::isfinite (l))
        return std::numeric_limits<int>::min() / 2;
    return (int) std::round (std::clamp (l, -64.0f, 64.0f));
}

// NaN is rejected too, because its comparison with zero is false.
bool usable (float hz) noexcept { return hz > 0.0f && std::isfinite (hz); }
} // namespace

float twelveTetHz (int midiNote) noexcept { return 440.0f * std::pow (2.0f, (float) (midiNote - 69) / 12.0f); }

// Octave shifts serve only to measure the fit and are not part of the result: with snapping on,
// 660 Hz over 220 Hz matches 3/2 one octave up and returns 3/2, not 3/1.
Sonvale::IntervalRatio chooseLinkRatio (const Sonvale::harmony::RatioSearchSettings& s, float slaveHz, float masterHz)
{
    Sonvale::IntervalRatio best;
    if (! usable (slaveHz) || ! usable (masterHz))
        return best;
    float bestError = std::numeric_limits<float>::infinity();

    if (s.useIntervalSnapping)
    {
        // For a slave below its master the sub-interval list is used as written if it has entries;
        // otherwise the active list is turned upside down, 3/2 becoming 2/3.
        const bool below = s.useAutoSubIntervals && masterHz > slaveHz;
        const bool fromSubList = below && ! s.subIntervals.empty();
        const auto& list = fromSubList ? s.subIntervals : s.activeIntervals;
        const bool inverted = below && ! fromSubList;
        for (const auto& r : list)
        {
            const int n = inverted ? r.den : r.num;
            const int d = inverted ? r.num : r.den;
            if (n <= 0 || d <= 0)
                continue; // not a pitch ratio
            const float c = (float) n * masterHz / (float) d;
            if (! usable (c))
                continue;
            // The octave is rounded on a logarithmic scale but the error is in hertz, so the
            // neighbours must be tried as well. If the slave is at 1.45 times c, k is 1, yet
            // octave 0 misses by 0.45 c and octave 1 by 0.55 c.
            const int k = nearestOctave (slaveHz / c);
            for (int octave = k - 1; octave <= k + 1; ++octave)
            {
                if (octave < lowestOctave || octave > highestOctave)
                    continue;
                const float error = std::abs (c * std::pow (2.0f, (float) octave) - slaveHz);
                // Strictly less, so the earlier list entry wins a tie.
                if (error < bestError)
                {
                    bestError = error;
                    best = { n, d };
                }
            }
        }
        return best;
    }

    // At least the fundamental is tried. Harmonics an octave apart fit equally well and the strict
    // comparison below keeps the lower one: 880 Hz over 440 Hz gives 1/1, not 2/1.
    const int harmonics = std::clamp (s.maxHarmonics, 1, 128);
    for (int b = 1; b <= harmonics; ++b)
    {
        const float c = (float) b * masterHz;
        const int k = nearestOctave (slaveHz / c);
        for (int octave = k - 1; octave <= k + 1; ++octave)
        {
            if (octave < lowestOctave || octave > highestOctave)
                continue;
            const float error = std::abs (1200.0f * std::log2 (c * std::pow (2.0f, (float) octave) / slaveHz));
            if (error < bestError)
            {
                bestError = error;
                best = { b, 1 };
            }
        }
    }
    return best;
}

// For 300, 200 and 400 Hz, 300 links to 200, and 400 links to 300 when chained or to 200
// otherwise. Fewer than two notes give no steps.
std::vector<LinkStep> autoLinkSteps (std::vector<PitchedNote> notes, bool chained)
{
    std::stable_sort (notes.begin(), notes.end(), [] (const auto& a, const auto& b) { return a.hz < b.hz; });
    std::vector<LinkStep> steps;
    for (size_t j = 1; j < notes.size(); ++j)
    {
        const auto& master = chained ? notes[j - 1] : notes.front();
        steps.push_back ({ notes[j].id, master.id, notes[j].hz, master.hz });
    }
    return steps;
}

std::vector<LinkStep> chainRootSteps (std::vector<TimedNote> roots)
{
    std::stable_sort (roots.begin(), roots.end(), [] (const auto& a, const auto& b) { return a.startBeat < b.startBeat; });
    std::vector<LinkStep> steps;
    for (size_t j = 1; j < roots.size(); ++j)
        steps.push_back ({ roots[j].id, roots[j - 1].id, roots[j].hz, roots[j - 1].hz });
    return steps;
}

int nearestMasterStandIn (const std::vector<MasterCandidate>& candidates, int masterMidiNote, float masterStartBeat)
{
    int best = -1;
    float bestScore = std::numeric_limits<float>::infinity();
    for (const auto& c : candidates)
    {
        // The penalty makes key outweigh time: the same key 3 beats away scores 3 and beats
        // another key on the very beat, which scores 1000.
        const float score = std::abs (c.startBeat - masterStartBeat) + (c.midiNote != masterMidiNote ? 1000.0f : 0.0f);
        if (score < bestScore)
        {
            bestScore = score;
            best = c.id;
        }
    }
    return best;
}

std::vector<Migration> crossingMigrations (const std::vector<Sonvale::HarmonicLink>& links,
                                           const std::set<int>& selected, int masterId)
{
    std::vector<Migration> out;
    for (const auto& l : links)
    {
        if (l.slaveNoteId == masterId || l.masterNoteId == masterId)
            continue;
        // Links wholly inside or wholly outside the selection are dropped. An outside note with
        // several crossing links is reported once for each, so the result can hold duplicates.
        const bool slaveIn = selected.count (l.slaveNoteId) != 0, masterIn = selected.count (l.masterNoteId) != 0;
        if (slaveIn == masterIn)
            continue;
        out.push_back (slaveIn ? Migration { l.masterNoteId, false } : Migration { l.slaveNoteId, true });
    }
    return out;
}

std::optional<int> untangledSlaveKey (int masterMidiNote, int slaveHarmonic, int masterHarmonic) noexcept
{
    if (slaveHarmonic <= 0 || masterHarmonic <= 0)
        return std::nullopt;
    // Key 60 at 3/2 gives about 392.4 Hz, or key 67.02, which rounds to 67.
    const float hz = twelveTetHz (masterMidiNote) * (float) slaveHarmonic / (float) masterHarmonic;
    const float key = 69.0f + 12.0f * std::log2 (hz / 440.0f);
    if (! std::isfinite (key))
        return std::nullopt;
    return (int) std::round (std::clamp (key, 0.0f, 127.0f));
}

float transposedPlaybackRate (float rate, int fromKey, int toKey) noexcept
{
    return rate * std::pow (2.0f, (float) (toKey - fromKey) / 12.0f);
}

// Works in three passes: cut the notes into chords, link inside chords of two or more while
// collecting their roots, then attach the lone notes to those roots. The last pass needs the
// complete root list.
AutoTunePlan planAutoTune (std::vector<TuneNote> notes, ChordGrouping grouping, bool chained,
                           const std::function<float (float)>& gridAt)
{
    constexpr float sameStartTolerance = 0.001f;
    // Within the tolerance by key: a comparator on it would not be a strict weak ordering.
    Sonvale::sortByStartWithinTolerance (
        notes, [] (const TuneNote& n) { return n.startBeat; }, [] (const TuneNote& n) { return n.midiNote; },
        sameStartTolerance);

    // Later in that order never starts more than the tolerance before earlier,
    // so a chord's scan stops at the first start past its reach. Notes already
    // in a chord are skipped through `nextFree` (path-halving), so each
    // anchor costs the notes in its reach, not those before.
    const size_t count = notes.size();
    // An entry that points to itself is free; a taken one points onwards. The extra entry at count
    // is never taken, so every search ends there at the latest.
    std::vector<size_t> nextFree (count + 1);
    std::iota (nextFree.begin(), nextFree.end(), size_t { 0 });
    const auto findFree = [&nextFree] (size_t i) {
        while (nextFree[i] != i)
        {
            nextFree[i] = nextFree[nextFree[i]];
            i = nextFree[i];
        }
        return i;
    };
    const auto take = [&nextFree] (size_t i) { nextFree[i] = i + 1; };

    std::vector<std::vector<TuneNote>> chords;
    for (size_t a = findFree (0); a < count; a = findFree (a))
    {
        const auto anchor = notes[a];
        take (a);
        std::vector<TuneNote> chord { anchor };
        // The grid is asked once per chord, at its anchor, and not at all for overlapping. With a
        // step of 0.25 and an anchor at beat 4, a note at 4.1 joins and one at 4.125 does not.
        const float halfStep = grouping == ChordGrouping::sameStart ? 0.5f * gridAt (anchor.startBeat) : 0.0f;
        const float reach = grouping == ChordGrouping::sameStart ? anchor.startBeat + halfStep : anchor.endBeat;
        for (size_t j = findFree (a); j < count; j = findFree (j + 1))
        {
            const auto& n = notes[j];
            // The tolerance keeps the scan from ending too soon, since notes sorted by key may be
            // slightly out of time order. With a reach of 1.0, a note at 1.0005 must not hide a
            // following one at 0.9999.
            if (n.startBeat - sameStartTolerance >= reach)
                break;
            // Only the anchor is compared: with an anchor from 0 to 4, notes at 1 to 2 and 3 to
            // 3.5 both join without touching each other. A note starting exactly at the anchor's
            // end stays out.
            const bool joins = grouping == ChordGrouping::sameStart
                                   ? std::abs (n.startBeat - anchor.startBeat) < halfStep
                                   : n.endBeat > anchor.startBeat && anchor.endBeat > n.startBeat;
            if (joins)
            {
                chord.push_back (n);
                take (j);
            }
        }
        chords.push_back (std::move (chord));
    }

    AutoTunePlan plan;
    plan.chords = (int) chords.size();
    std::vector<TimedNote> roots;
    for (auto& chord : chords)
    {
        std::stable_sort (chord.begin(), chord.end(), [] (const auto& x, const auto& y) { return x.hz < y.hz; });
        if (chord.size() < 2)
            continue;
        // After the sort by frequency the front is the lowest note; its start is the root's start,
        // even if another member began earlier.
        roots.push_back ({ chord.front().id, chord.front().startBeat, chord.front().hz });
        for (size_t k = 1; k < chord.size(); ++k)
        {
            const auto& master = chained ? chord[k - 1] : chord.front();
            plan.links.push_back ({ chord[k].id, master.id, chord[k].hz, master.hz });
        }
    }

    std::stable_sort (roots.begin(), roots.end(), [] (const auto& x, const auto& y) { return x.startBeat < y.startBeat; });
    // Without a chord of two or more notes there is no root, and the lone notes stay unlinked.
    if (roots.empty())
        return plan;
    const auto startLess = [] (const TimedNote& r, float beat) { return r.startBeat < beat; };
    for (const auto& chord : chords)
    {
        if (chord.size() != 1)
            continue;
        const auto& lone = chord.front();
        // The latest start at or before the note (the first of equal ones), else the earliest after it.
        const auto after = std::upper_bound (roots.begin(), roots.end(), lone.startBeat,
                                             [] (float beat, const TimedNote& r) { return beat < r.startBeat; });
        // With roots at 0, 4, 4 and 8, a lone note at 5 gets the first of the two at 4; one before
        // all the roots keeps this front one.
        const TimedNote* root = &roots.front();
        if (after != roots.begin())
            root = &*std::lower_bound (roots.begin(), after, std::prev (after)->startBeat, startLess);
        plan.links.push_back ({ lone.id, root->id, lone.hz, root->hz });
    }
    return plan;
}
} // namespace pianoroll::linksteps
