/*
 * Finds chord readings for a set of tones by testing the chord rows on candidate roots, scoring
 * the fits and keeping the best of equivalent readings. Two of the suggestChords overloads only
 * prepare their table and pass it on; the search itself runs in the one over prepared rows. There
 * tryMatch assigns tones to template tones in cents, score ranks the fits, and the inversion key
 * together with the pitch classes removes repeats. Rows prepared once can serve many searches, as
 * the near matches in SelectionSuggestions do.
 */
#include "chords/ChordSuggestion.h"

#include "chords/OctaveFold.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <tuple>

namespace Sonvale::chords::ChordSuggestion
{
bool isScaleCategory (const std::string& category)
{
    // An empty category counts as a chord.
    return ! category.empty() && (category[0] == '0' || category[0] == '1');
}

// An exact triad scores 15 and an exact four-tone chord 20; one missing tone costs more than two
// dropped ones.
float score (const Suggestion& s)
{
    // The ids count only when the MIDI list is empty. The two can differ in length:
    // suggestForGroups stores one MIDI note per dropped group but the ids of all its notes.
    const auto dropped = ! s.droppedMidiNotes.empty() ? s.droppedMidiNotes.size() : s.droppedNoteIds.size();
    return 5.0f * (float) s.totalVoices + 100.0f * (float) s.missingNotes + 0.5f * s.totalError + 40.0f * (float) dropped;
}

std::vector<float> templateCents (const ChordTemplate& chordTemplate)
{
    std::vector<float> cents { 0.0f };
    for (const auto& v : chordTemplate.voices)
    {
        float ratio = (float) v.numerator / (float) v.denominator;
        for (int i = 0; i < v.octave; ++i)
            ratio *= 2.0f;
        for (int i = 0; i > v.octave; --i)
            ratio *= 0.5f;
        // Folding takes the octave out again: 9/8 with octave 1 is 2.25, folds to 1.125 and gives
        // 203.9 cents. A ratio without a pitch class becomes 0 cents, the root's place.
        cents.push_back (1200.0f * std::log2 (foldIntoOctave (ratio).value_or (1.0f)));
    }
    return cents;
}

// Gives each tone its nearest template tone within the tolerance and matches only if every tone
// found one. Several tones may share a template tone, and an empty tone list matches with no
// error. On failure the unmatched tones keep index -1 and totalError covers only the others.
MatchResult tryMatch (const std::vector<float>& tones, float rootFrequency, const std::vector<float>& cents, float tolerance)
{
    MatchResult result;
    result.toneVoiceIndex.assign (tones.size(), -1);
    std::vector<std::tuple<float, std::size_t, int>> candidates;
    for (std::size_t j = 0; j < tones.size(); ++j)
    {
        // A tone with no pitch class above the root (an infinite or zero root) matches nothing.
        const auto folded = foldIntoOctave (tones[j] / rootFrequency);
        if (! folded)
            continue;
        const float c = 1200.0f * std::log2 (*folded);
        for (std::size_t k = 0; k < cents.size(); ++k)
        {
            float d = std::abs (c - cents[k]);
            // Distance around the octave, so a tone 5 cents below the root is 5 away and not 1195.
            d = std::min (d, 1200.0f - d);
            if (d <= tolerance)
                candidates.emplace_back (d, j, (int) k);
        }
    }
    // With the nearest pairs first, the first pair met for a tone is its best; on equal distances
    // the stable sort keeps the lower template index.
    std::stable_sort (candidates.begin(), candidates.end(),
                      [] (const auto& a, const auto& b) { return std::get<0> (a) < std::get<0> (b); });
    std::size_t assigned = 0;
    for (const auto& [d, j, k] : candidates)
        if (result.toneVoiceIndex[j] < 0)
        {
            result.toneVoiceIndex[j] = k;
            result.totalError += d;
            ++assigned;
        }
    result.matched = assigned == tones.size();
    return result;
}

// Writes the steps between neighbouring tones around the octave, in tenths of a cent, starting
// from the rotation that compares smallest. Major has tones at 0, 386.3 and 702.0, so its steps
// are 3863, 3156 and 4980 and its key is "3156;4980;3863;". An inversion only rotates the steps,
// which leaves the key the same.
std::string inversionInvariantTemplateKey (const ChordTemplate& chordTemplate)
{
    auto cents = templateCents (chordTemplate);
    for (auto& c : cents)
        c = std::fmod (c, 1200.0f);
    std::sort (cents.begin(), cents.end());
    std::vector<float> distinct;
    // Doubled tones collapse into one, so a voice repeated in another octave does not change the
    // key.
    for (const float c : cents)
        if (distinct.empty() || c - distinct.back() > 0.01f)
            distinct.push_back (c);
    if (distinct.size() == 1)
        return "12000;";
    const auto m = distinct.size();
    std::vector<long> steps;
    for (std::size_t j = 1; j < m; ++j)
        steps.push_back (std::lround ((distinct[j] - distinct[j - 1]) * 10.0f));
    // The closing step, from the highest tone up to the lowest one an octave above.
    steps.push_back (std::lround ((1200.0f + distinct[0] - distinct[m - 1]) * 10.0f));
    auto best = steps;
    for (std::size_t r = 1; r < m; ++r)
    {
        std::vector<long> rotation (steps.begin() + (long) r, steps.end());
        rotation.insert (rotation.end(), steps.begin(), steps.begin() + (long) r);
        best = std::min (best, rotation);
    }
    std::string key;
    for (const long step : best)
        key += std::to_string (step) + ";";
    return key;
}

std::vector<Suggestion> suggestChords (const std::vector<float>& frequencies, const std::vector<int>& midiNotes, float tolerance)
{
    return suggestChords (getChordTemplates(), frequencies, midiNotes, tolerance);
}

std::vector<Suggestion> suggestChords (const std::vector<ChordTemplate>& table, const std::vector<float>& frequencies,
                                       const std::vector<int>& midiNotes, float tolerance)
{
    return suggestChords (prepareTemplates (table), frequencies, midiNotes, tolerance);
}

std::vector<PreparedTemplate> prepareTemplates (const std::vector<ChordTemplate>& table)
{
    std::vector<PreparedTemplate> rows;
    std::map<std::string, int> keyIndices;
    for (const auto& chordTemplate : table)
        if (! isScaleCategory (chordTemplate.category))
        {
            auto key = inversionInvariantTemplateKey (chordTemplate);
            // An existing key keeps its entry, so rows of one shape share a number; the map's size
            // before insertion numbers new keys from 0. Searches then compare integers instead of
            // strings.
            const int index = keyIndices.emplace (key, (int) keyIndices.size()).first->second;
            rows.push_back ({ chordTemplate, templateCents (chordTemplate), std::move (key), index });
        }
    return rows;
}

namespace
{
// The chord's distinct pitch classes, a bit each.
unsigned pitchClassBits (const PreparedTemplate& row, int rootMidi)
{
    // The second modulo keeps the class in 0..11 for negative notes.
    const int rootClass = ((rootMidi % 12) + 12) % 12;
    unsigned bits = 0;
    for (const float c : row.cents)
        bits |= 1u << ((rootClass + (int) std::lround (c / 100.0f)) % 12);
    return bits;
}
} // namespace

// A non-empty allowedRoots is indexed by row, so it must be as long as rows.
std::vector<Suggestion> suggestChords (const std::vector<PreparedTemplate>& rows, const std::vector<float>& frequencies,
                                       const std::vector<int>& midiNotes, float tolerance,
                                       const std::vector<std::uint16_t>& allowedRoots)
{
    std::vector<Suggestion> suggestions;
    std::vector<std::size_t> rowOf;
    if (frequencies.empty() || frequencies.size() != midiNotes.size())
        return suggestions;
    const bool filtered = ! allowedRoots.empty();
    const int lowest = *std::min_element (midiNotes.begin(), midiNotes.end());
    // The octave at or below the lowest tone; floor division keeps negative notes right.
    const int octaveBase = (int) std::floor ((double) lowest / 12.0) * 12;
    for (std::size_t r = 0; r < rows.size(); ++r)
    {
        const auto allowed = filtered ? allowedRoots[r] : std::uint16_t (0xfff);
        if (allowed == 0)
            continue;
        const auto& cents = rows[r].cents;
        // A root is tried only if some tone's MIDI note falls on a template tone rounded to
        // semitones: E (64) as a major third of 4 semitones proposes root class 0. The frequencies
        // then decide in tryMatch.
        std::uint16_t roots = 0;
        for (const int m : midiNotes)
            for (const float c : cents)
                roots |= (std::uint16_t) (1u << (((m - (int) std::lround (c / 100.0f)) % 12 + 12) % 12));
        roots &= allowed;
        for (int p = 0; p < 12; ++p)
        {
            if ((roots & (1u << p)) == 0)
                continue;
            // Places the root in the octave ending at the lowest tone: with lowest 64, class 0
            // gives 60, while class 7 gives 67 and moves down to 55.
            int rootMidi = p + octaveBase;
            if (rootMidi > lowest)
                rootMidi -= 12;
            const float rootFrequency = 440.0f * std::pow (2.0f, (float) (rootMidi - 69) / 12.0f);
            auto match = tryMatch (frequencies, rootFrequency, cents, tolerance);
            if (! match.matched)
                continue;
            Suggestion s; // its template is copied only if it is kept
            s.rootMidi = rootMidi;
            s.totalError = match.totalError;
            s.totalVoices = (int) cents.size();
            // Tones sharing a template tone cover it once, so doublings do not hide a missing
            // tone.
            const std::set<int> covered (match.toneVoiceIndex.begin(), match.toneVoiceIndex.end());
            s.missingNotes = (int) cents.size() - (int) covered.size();
            s.toneVoiceIndex = std::move (match.toneVoiceIndex);
            suggestions.push_back (std::move (s));
            rowOf.push_back (r);
        }
    }
    // Indices are sorted instead of the records, which also keeps rowOf aligned with suggestions.
    // Ties stay in row order, then by root class.
    std::vector<std::size_t> order (suggestions.size());
    std::vector<float> scores (suggestions.size());
    for (std::size_t i = 0; i < order.size(); ++i)
    {
        order[i] = i;
        scores[i] = score (suggestions[i]);
    }
    std::stable_sort (order.begin(), order.end(), [&] (std::size_t a, std::size_t b) { return scores[a] < scores[b]; });
    // One reading once: its shape (the inversion key) on its pitch classes.
    std::set<std::pair<int, unsigned>> seen;
    std::vector<Suggestion> kept;
    kept.reserve (order.size());
    for (const auto i : order)
    {
        const auto& row = rows[rowOf[i]];
        // Going best first, the lowest-scoring reading of a set survives. C Sus2 and G Sus4 both
        // hold C, D and G and share the key "2039;4980;4980;", so only one of them is kept.
        if (! seen.emplace (row.inversionKeyIndex, pitchClassBits (row, suggestions[i].rootMidi)).second)
            continue;
        kept.push_back (std::move (suggestions[i]));
        kept.back().chordTemplate = row.chordTemplate;
    }
    return kept;
}
} // namespace Sonvale::chords::ChordSuggestion
