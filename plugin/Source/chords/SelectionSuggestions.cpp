/*
 * Suggests chords for selected notes, first for all of them and then for what remains when some
 * are left out. groupTones merges notes that differ only by octaves, and suggestForGroups searches
 * on one tone per group. It then walks the subsets of dropped groups as bit masks, with MatchTable
 * ruling out rows and roots that cannot hold the kept groups before the costlier search runs.
 * Exact readings lead the result, followed by near matches ordered by the number of dropped groups
 * and then by sortNearMatches.
 */
#include "chords/SelectionSuggestions.h"

#include "chords/OctaveFold.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>

namespace Sonvale::chords::SelectionSuggestions
{
using ChordSuggestion::Suggestion;

float equalTemperedFrequency (int midiNote)
{
    return 440.0f * std::pow (2.0f, (float) (midiNote - 69) / 12.0f);
}

// The pitch within the octave in steps of 25 cents, 0 to 47, measured from the frequency
// equalTemperedFrequency gives for note 0. The frequency must be above 0 and finite, which
// groupTones sees to. 440 Hz lies 900 cents up and gives bin 36.
int centsBin (float frequency)
{
    double c = std::fmod (1200.0 * std::log2 ((double) frequency / 8.175798416137695), 1200.0);
    if (c < 0.0)
        c += 1200.0;
    const auto bin = (int) std::lround (c / 25.0);
    // Bins are centred on their step, so 1190 cents rounds to 48, which is bin 0 again.
    return bin > 47 ? 0 : bin;
}

// Notes share a group when both their MIDI pitch class and their tuning bin agree: 48 and 60 in
// equal temperament merge, while a 60 retuned by 50 cents stays apart. Groups come in order of
// first appearance, and noteIds and midiNotes run parallel.
std::vector<ToneGroup> groupTones (const std::vector<SelectedNote>& notes)
{
    std::vector<ToneGroup> groups;
    for (const auto& note : notes)
    {
        float f = note.frequency;
        // A note without a usable frequency is taken at its equal-tempered pitch.
        if (! (f > 0.0f) || ! std::isfinite (f))
            f = equalTemperedFrequency (note.midiNote);
        const int pitchClass = ((note.midiNote % 12) + 12) % 12;
        const int bin = centsBin (f);
        auto group = std::find_if (groups.begin(), groups.end(), [&] (const ToneGroup& g) {
            return g.pitchClass == pitchClass && g.centsBin == bin;
        });
        if (group == groups.end())
        {
            groups.push_back ({ pitchClass, bin, note.midiNote, f, {}, {} });
            // push_back may move the storage, so the iterator is taken anew.
            group = groups.end() - 1;
        }
        group->noteIds.push_back (note.id);
        group->midiNotes.push_back (note.midiNote);
        // The lowest note stands for the group, with its MIDI note and frequency changed together.
        // On equal MIDI notes the first one stays.
        if (note.midiNote < group->lowestMidi)
        {
            group->lowestMidi = note.midiNote;
            group->lowestFrequency = f;
        }
    }
    return groups;
}

bool nearMatchBefore (const Suggestion& a, const Suggestion& b)
{
    const float sa = ChordSuggestion::score (a), sb = ChordSuggestion::score (b);
    if (sa != sb)
        return sa < sb;
    if (a.rootMidi != b.rootMidi)
        return a.rootMidi < b.rootMidi;
    if (a.chordTemplate.name != b.chordTemplate.name)
        return a.chordTemplate.name < b.chordTemplate.name;
    return a.droppedMidiNotes < b.droppedMidiNotes;
}

// Sorts by the same criteria as nearMatchBefore, with the scores computed beforehand. A change to
// either comparison has to be made in both for the orders to agree.
void sortNearMatches (std::vector<Suggestion>& list)
{
    // The scores once, the records moved once.
    std::vector<float> scores (list.size());
    std::vector<std::size_t> order (list.size());
    for (std::size_t i = 0; i < list.size(); ++i)
    {
        scores[i] = ChordSuggestion::score (list[i]);
        order[i] = i;
    }
    std::sort (order.begin(), order.end(), [&] (std::size_t x, std::size_t y) {
        if (scores[x] != scores[y])
            return scores[x] < scores[y];
        const auto& a = list[x];
        const auto& b = list[y];
        if (a.rootMidi != b.rootMidi)
            return a.rootMidi < b.rootMidi;
        if (a.chordTemplate.name != b.chordTemplate.name)
            return a.chordTemplate.name < b.chordTemplate.name;
        return a.droppedMidiNotes < b.droppedMidiNotes;
    });
    std::vector<Suggestion> sorted;
    sorted.reserve (list.size());
    // Each index occurs once in order, so no record is moved from twice.
    for (const auto i : order)
        sorted.push_back (std::move (list[i]));
    list = std::move (sorted);
}

namespace
{
// For every row and root class, the groups that could sound in that chord
// (a bit per group), so a set of kept groups outside it is never tried. The
// margin keeps this a superset of what the single-precision match accepts.
struct MatchTable
{
    std::vector<std::array<std::uint32_t, 12>> groupsFitting;

    // Needs at most 32 groups, since each takes one bit of a 32-bit mask; suggestForGroups builds
    // it only for 2 to 31.
    MatchTable (const std::vector<ChordSuggestion::PreparedTemplate>& rows, const std::vector<ToneGroup>& groups,
                float tolerance)
        : groupsFitting (rows.size())
    {
        const double reach = (double) tolerance + 0.5;
        for (std::size_t r = 0; r < rows.size(); ++r)
            for (int p = 0; p < 12; ++p)
            {
                // The root's octave is of no account, as the ratio is folded next.
                const double root = 440.0 * std::pow (2.0, (double) (p - 69) / 12.0);
                std::uint32_t fit = 0;
                for (std::size_t i = 0; i < groups.size(); ++i)
                {
                    const auto folded = foldIntoOctave ((double) groups[i].lowestFrequency / root);
                    if (! folded)
                        continue;
                    const double c = 1200.0 * std::log2 (*folded);
                    for (const float t : rows[r].cents)
                    {
                        double d = std::abs (c - (double) t);
                        d = std::min (d, 1200.0 - d);
                        if (d <= reach)
                        {
                            fit |= 1u << i;
                            // One template tone within reach is enough for the group's bit.
                            break;
                        }
                    }
                }
                groupsFitting[r][(std::size_t) p] = fit;
            }
    }

    // Per row, the root classes whose fitting groups hold every kept group.
    void allowedRoots (std::uint32_t kept, std::vector<std::uint16_t>& allowed) const
    {
        for (std::size_t r = 0; r < groupsFitting.size(); ++r)
        {
            std::uint16_t bits = 0;
            for (std::size_t p = 0; p < 12; ++p)
                if ((groupsFitting[r][p] & kept) == kept)
                    bits |= (std::uint16_t) (1u << p);
            allowed[r] = bits;
        }
    }
};
} // namespace

// Leaves exactCount as the length of the leading part of the list in which nothing was dropped;
// the near matches come after it.
Suggestions suggestForGroups (const std::vector<ToneGroup>& groups, float tolerance)
{
    Suggestions result;
    if (groups.empty())
        return result;
    const auto rows = ChordSuggestion::prepareTemplates (getChordTemplates());
    std::vector<float> frequencies;
    std::vector<int> midiNotes;
    for (const auto& g : groups)
    {
        frequencies.push_back (g.lowestFrequency);
        midiNotes.push_back (g.lowestMidi);
    }
    result.list = ChordSuggestion::suggestChords (rows, frequencies, midiNotes, tolerance);
    result.exactCount = result.list.size();
    const auto n = groups.size();
    // A single group leaves nothing to keep once dropped, and the masks below need n bits with
    // room for the shift that builds full.
    if (n < 2 || n > 31)
        return result;

    // Each mask's duplicate key carries its own dropped ids, so no reading of
    // one mask can repeat one of another: suggestChords' own key suffices.
    const MatchTable table (rows, groups, tolerance);
    // Indexed by the number of dropped groups, 1 to n - 1; entry 0 stays empty.
    std::vector<std::vector<Suggestion>> byDropped (n);
    std::vector<std::uint16_t> allowed (rows.size());
    const std::uint32_t full = (1u << n) - 1u;
    // A set bit means a dropped group. Three groups give full = 7 and masks 1 to 6, so at least
    // one group is dropped and at least one kept.
    for (std::uint32_t mask = 1; mask < full; ++mask)
    {
        const std::uint32_t kept = full & ~mask;
        table.allowedRoots (kept, allowed);
        // There are 2^n - 2 masks, so those that no row and root can satisfy are skipped before
        // any lists are built.
        if (std::all_of (allowed.begin(), allowed.end(), [] (std::uint16_t a) { return a == 0; }))
            continue;
        frequencies.clear();
        midiNotes.clear();
        std::vector<int> droppedIds, droppedMidi;
        for (std::size_t i = 0; i < n; ++i)
            if ((mask & (1u << i)) != 0)
            {
                droppedIds.insert (droppedIds.end(), groups[i].noteIds.begin(), groups[i].noteIds.end());
                // One entry per group, so score charges 40 for a dropped group however many notes
                // it holds.
                droppedMidi.push_back (groups[i].lowestMidi);
            }
            else
            {
                frequencies.push_back (groups[i].lowestFrequency);
                midiNotes.push_back (groups[i].lowestMidi);
            }
        auto found = ChordSuggestion::suggestChords (rows, frequencies, midiNotes, tolerance, allowed);
        auto& list = byDropped[(std::size_t) std::popcount (mask)];
        for (auto& s : found)
        {
            s.droppedNoteIds = droppedIds;
            s.droppedMidiNotes = droppedMidi;
            list.push_back (std::move (s));
        }
    }
    // Fewer dropped groups come first whatever the scores; the sort ranks only within one count.
    for (auto& list : byDropped)
    {
        sortNearMatches (list);
        std::move (list.begin(), list.end(), std::back_inserter (result.list));
    }
    return result;
}
} // namespace Sonvale::chords::SelectionSuggestions
