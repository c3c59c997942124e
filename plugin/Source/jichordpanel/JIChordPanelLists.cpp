// The panel's content lists: settings normalised from the fields, generated
// chord lists cached by their settings, the tonality filter, completions of
// the selected notes (also with notes left out), grouping under headers, and
// the song view of the project's linked notes.

#include "jichordpanel/JIChordPanelComponent.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numeric>
#include <tuple>
#include <unordered_set>

namespace
{
// Turns the panel's settings, selected tones and project notes into the rows held in items.
// rebuildSolutions chooses between the shape, song and normal paths; the normal one reads the
// fields, forms a CacheKey, copies the cached list, filters it by tonality, then either groups it
// or matches it against the selected tones. Rows that come from a match refer to suggestions by
// index, so items and suggestions must be rebuilt together. Layout and repaint follow once the
// rows are in place.
constexpr int64_t int64Max = std::numeric_limits<int64_t>::max();

// O of a chord read as num_i / den_i (U: the terms exchanged): the chord's
// largest integer term over the gcd of its terms.
int64_t harmonicHeight (const std::vector<JIChord::Ratio>& ratios, bool utonal)
{
    // int64Max stands for "no usable height" throughout. It compares above any real height, so
    // applyTonality treats such a reading as the more complex one.
    if (ratios.empty())
        return int64Max;
    constexpr int64_t bound = int64_t { 1 } << 40;
    int64_t l = 1;
    for (const auto& r : ratios)
    {
        const int64_t d = utonal ? r.numerator : r.denominator;
        if (d < 1)
            return int64Max;
        // Builds the least common multiple, dividing before multiplying to keep intermediates
        // small. For 1/1, 5/4, 3/2 it is 4, the terms are 4, 5, 6 and the height is 6. Read as
        // utonal the multiple is 15, the terms are 15, 12, 10 and the height is 15.
        l = l / std::gcd (l, d) * d;
        if (l > bound)
            return int64Max;
    }
    int64_t top = 0, g = 0;
    for (const auto& r : ratios)
    {
        const int64_t d = utonal ? r.numerator : r.denominator;
        const int64_t n = utonal ? r.denominator : r.numerator;
        int64_t v = 0;
        if (__builtin_mul_overflow (l / d, n, &v))
            return int64Max;
        top = std::max (top, v);
        g = std::gcd (g, v);
    }
    return g > 0 ? top / g : int64Max;
}

// Identity used to drop repeats between the full match and the passes with notes left out. The
// root is rounded to a tenth of a cent, so 440 Hz gives 0 and 441 Hz gives 39. Since
// droppedMidiNotes is part of the key, that field must be filled before the key is taken.
std::string suggestionKey (const JIChord::Suggestion& s)
{
    std::string key = s.solution.ratioText();
    key += "@";
    const double f = s.rootFrequency;
    key += std::to_string (f > 0.0 && std::isfinite (f) ? (long long) std::llround (12000.0 * std::log2 (f / 440.0)) : 0LL);
    key += "@";
    for (const int t : s.toneForRatio)
        key += std::to_string (t) + ",";
    for (const int m : s.droppedMidiNotes)
        key += "r" + std::to_string (m) + ",";
    return key;
}

// A coarser identity than suggestionKey, used for the final selection. The root is rounded to the
// nearest MIDI note and dropped and added tones enter as counts alone, so two suggestions
// differing just in which note is dropped can collapse into one.
std::string displayKey (const JIChord::Suggestion& s)
{
    const double f = s.rootFrequency;
    int midi = 0;
    if (f > 0.0 && std::isfinite (f))
        midi = (int) std::clamp (std::llround (12.0 * std::log2 (f / 440.0) + 69.0), 0LL, 127LL);
    return std::to_string (midi) + "@" + s.solution.ratioText() + "@-" + std::to_string (s.droppedNoteIds.size()) + "@+"
           + std::to_string (s.addedRatioIndices.size());
}

void sortByComplexityThenText (std::vector<JIChord::Solution>& list)
{
    std::stable_sort (list.begin(), list.end(), [] (const JIChord::Solution& a, const JIChord::Solution& b) {
        // Averages within 1e-6 count as equal, so floating-point noise does not decide the order
        // and the ratio text does.
        if (std::abs (a.avgComplexity - b.avgComplexity) > 1e-6)
            return a.avgComplexity < b.avgComplexity;
        return a.ratioText() < b.ratioText();
    });
}

juce::String numberText (double v)
{
    return v == std::floor (v) ? juce::String ((long long) v) : juce::String (v);
}

int largestPrimeOfChord (const JIChord::Solution& s)
{
    // The floor of 3 means a chord made of nothing but octaves is still labelled as 3-limit.
    int best = 3;
    for (const auto& r : s.ratios)
        best = std::max (best, JIChordPanelComponent::highestPrimeOfRatio (r));
    return best;
}
} // namespace

// A setting that changes the generated list must take part in this comparison. If one were left
// out, cachedList would return a list made for another value of it. Equality is derived from this
// order, so the two cannot disagree.
bool JIChordPanelComponent::CacheKey::operator< (const CacheKey& o) const
{
    return std::tie (limit, voices, complexityTenths, spanCents, oddLimit, buildMode, reach, primesText, count)
           < std::tie (o.limit, o.voices, o.complexityTenths, o.spanCents, o.oddLimit, o.buildMode, o.reach, o.primesText, o.count);
}

bool JIChordPanelComponent::CacheKey::operator== (const CacheKey& o) const
{
    return ! (*this < o) && ! (o < *this);
}

int64_t JIChordPanelComponent::otonalHeight (const JIChord::Solution& s)
{
    return harmonicHeight (s.ratios, false);
}

int64_t JIChordPanelComponent::utonalHeight (const JIChord::Solution& s)
{
    return harmonicHeight (s.ratios, true);
}

// Divides the ratios by the first one after sorting, so the chord keeps its intervals but starts
// at 1/1. For example 5/4, 3/2, 2/1 becomes 1/1, 6/5, 8/5. An empty chord is returned unchanged,
// since there is no front element to divide by.
JIChord::Solution JIChordPanelComponent::rootChordAtUnison (const JIChord::Solution& chord)
{
    if (chord.ratios.empty())
        return chord;
    auto sorted = chord.ratios;
    std::sort (sorted.begin(), sorted.end());
    const auto low = sorted.front();
    std::vector<JIChord::Ratio> rooted;
    rooted.reserve (sorted.size());
    for (const auto& r : sorted)
        rooted.push_back (JIChord::reduceRatio ((long) ((int64_t) r.numerator * low.denominator),
                                                (long) ((int64_t) r.denominator * low.numerator)));
    return JIChord::makeSolution (rooted);
}

std::vector<JIChord::Solution> JIChordPanelComponent::generateAllVoiceSolutions (int limit, double complexity, double span, bool oddLimit)
{
    const auto ratios = JIChord::generateRatios (limit, complexity, 384, oddLimit);
    std::vector<JIChord::Solution> all;
    for (int v = 2; v <= 8; ++v)
    {
        auto part = JIChord::solutionsFromRatios (ratios, v, complexity, span, 96);
        all.insert (all.end(), std::make_move_iterator (part.begin()), std::make_move_iterator (part.end()));
    }
    // Sorting has to come before the cut. The parts were appended by voice count, so cutting first
    // would favour small chords instead of the 256 least complex ones across the sizes.
    sortByComplexityThenText (all);
    if (all.size() > 256)
        all.resize (256);
    return all;
}

std::vector<JIChord::Solution> JIChordPanelComponent::generateAllVoiceSolutionsFromPrimes (const std::vector<int>& palette, int reach,
                                                                                           double span)
{
    const auto ratios = JIChord::generateRatiosFromPrimes (palette, reach, 512);
    std::vector<JIChord::Solution> all;
    for (int v = 2; v <= 8; ++v)
    {
        auto part = JIChord::solutionsFromRatios (ratios, v, 60.0, span, 96);
        all.insert (all.end(), std::make_move_iterator (part.begin()), std::make_move_iterator (part.end()));
    }
    sortByComplexityThenText (all);
    if (all.size() > 256)
        all.resize (256);
    return all;
}

// Works from the key and palette, without reading any field, so a list depends on nothing the
// cache cannot see. The palette must be the one written into primesText. Without build mode the
// palette, reach and count are not used.
std::vector<JIChord::Solution> JIChordPanelComponent::generateListForKey (const CacheKey& key, const std::vector<int>& palette)
{
    const double complexity = key.complexityTenths / 10.0;
    const double span = key.spanCents;
    const bool odd = key.oddLimit != 0;
    std::vector<JIChord::Solution> list;
    if (key.buildMode == 0)
    {
        if (key.voices == 0)
            list = generateAllVoiceSolutions (key.limit, complexity, span, odd);
        else
            list = JIChord::solutionsFromRatios (JIChord::generateRatios (key.limit, complexity, 384, odd), key.voices, complexity, span, 96);
        return list;
    }
    // Zero voices means sizes 2 to 8 together. That path is already capped at 256, so a count of
    // 400 has an effect only when a voice number is set, where the count is also passed on as the
    // requested maximum.
    if (key.voices == 0)
        list = generateAllVoiceSolutionsFromPrimes (palette, key.reach, span);
    else
        list = JIChord::solutionsFromRatios (JIChord::generateRatiosFromPrimes (palette, key.reach, 512), key.voices, 60.0, span,
                                             std::max (key.count, 96));
    if ((int) list.size() > key.count)
        list.resize ((size_t) key.count);
    return list;
}

// Returns a reference into the cache, which a later call may evict. Callers that keep or edit the
// list need their own copy. generateList, when set, replaces the built-in generator.
const std::vector<JIChord::Solution>& JIChordPanelComponent::cachedList (const CacheKey& key, const std::vector<int>& primesUsed)
{
    if (auto found = solutionCache.find (key); found != solutionCache.end())
        return found->second;
    auto inserted = solutionCache.emplace (key, generateList ? generateList (key, primesUsed) : generateListForKey (key, primesUsed)).first;
    if ((int) solutionCache.size() > maxCachedLists)
    {
        // The entry removed is the first in the container's order, not the oldest. The new entry
        // is stepped over because its reference is about to be returned; this needs maxCachedLists
        // to be at least 1.
        auto victim = solutionCache.begin();
        if (victim == inserted)
            ++victim;
        solutionCache.erase (victim);
    }
    return inserted->second;
}

void JIChordPanelComponent::applyTonality (std::vector<JIChord::Solution>& list) const
{
    if (tonalityFilter != 1 && tonalityFilter != 2)
        return;
    std::erase_if (list, [this] (const JIChord::Solution& s) {
        const int64_t o = otonalHeight (s), u = utonalHeight (s);
        // Filter 1 removes chords whose utonal height is lower, filter 2 those whose otonal height
        // is lower. A tie survives both. The major triad 1/1, 5/4, 3/2 has heights 6 and 15, so 1
        // keeps it and 2 removes it.
        return tonalityFilter == 1 ? u < o : o < u;
    });
}

void JIChordPanelComponent::rebuildSolutions()
{
    ++rebuildCount;

    // Shape mode wins over song view, and both skip the settings fields, the cache and
    // finishRebuild. They therefore have to do their own layout and repaint here.
    if (shapeActive)
    {
        buildShapeItems();
        layoutContent();
        content.repaint();
        return;
    }
    if (songViewMode != 0)
    {
        buildSongItems();
        layoutContent();
        content.repaint();
        return;
    }

    // Settings, normalised and written back.
    int limit = chordLimit == 99 ? (oddLimitMode ? 15 : 11) : chordLimit;
    if (limit < 1)
        limit = 5;

    int voices = 0;
    {
        const auto text = voicesField.getText().trim();
        const int v = text.getIntValue();
        // Zero voices stands for "All" in the key. Empty text, anything starting with "a", and
        // numbers below 2 end up there, while 20 is clamped to 12. The text is written back
        // without notification so the change does not trigger another rebuild.
        if (text.isEmpty() || text.startsWithIgnoreCase ("a") || v < 2)
            voicesField.setText ("All", juce::dontSendNotification);
        else
        {
            voices = std::clamp (v, 2, 12);
            voicesField.setText (juce::String (voices), juce::dontSendNotification);
        }
    }

    const double complexityRaw = std::clamp (complexityField.getText().getDoubleValue(), 2.0, 14.0);
    // Complexity is held in whole tenths so that the field, the cache key and the generator agree.
    // 7.25 becomes 73 and is shown as 7.3. Text that does not parse reads as 0 and is clamped up
    // to 2.0.
    const int complexityTenths = (int) std::lround (complexityRaw * 10.0);
    complexityField.setText (juce::String (complexityTenths / 10.0, 1), juce::dontSendNotification);

    const double span = std::clamp (spanField.getText().getDoubleValue(), 100.0, 3600.0);
    spanField.setText (juce::String (std::lround (span)), juce::dontSendNotification);

    double tolerance = tolField.getText().getDoubleValue();
    // Zero, negative or unreadable input selects the default of 25 cents, while small positive
    // input is raised to 5. The clamp alone would have turned an empty field into 5.
    tolerance = tolerance <= 0.0 ? 25.0 : std::clamp (tolerance, 5.0, 50.0);
    tolField.setText (numberText (tolerance), juce::dontSendNotification);

    std::vector<int> palette;
    int reach = 1, count = 0;
    if (buildMode)
    {
        palette.assign (selectedPrimes.begin(), selectedPrimes.end());
        reach = std::clamp (reachField.getText().getIntValue(), 1, 6);
        reachField.setText (juce::String (reach), juce::dontSendNotification);
        count = topNField.getText().getIntValue();
        count = count <= 0 ? 40 : std::clamp (count, 5, 400);
        topNField.setText (juce::String (count), juce::dontSendNotification);
    }

    items.clear();

    CacheKey key;
    // Limit and complexity are zeroed in build mode, and reach and count are fixed outside it.
    // Changing a setting the current mode does not use then still finds the same cache entry.
    key.limit = buildMode ? 0 : limit;
    key.voices = voices;
    key.complexityTenths = buildMode ? 0 : complexityTenths;
    key.spanCents = (int32_t) std::lround (span);
    key.oddLimit = oddLimitMode ? 1 : 0;
    key.buildMode = buildMode ? 1 : 0;
    key.reach = buildMode ? reach : 1;
    key.count = buildMode ? count : 0;
    for (const int p : palette)
        key.primesText += juce::String (p) + ".";

    // This must be a copy. applyTonality erases from it, and doing that on the cached list would
    // lose those chords for other filter settings.
    auto list = cachedList (key, palette);
    applyTonality (list);

    suggestions.clear();
    if (selectedTones.empty())
        appendGroupedSolutions (list);
    else
        buildCompletions (list, tolerance);

    finishRebuild();
}

void JIChordPanelComponent::buildCompletions (const std::vector<JIChord::Solution>& list, double tolerance)
{
    const int n = (int) selectedTones.size();
    // The anchor is the index of the tone passed on as the pinned one: the first marked as root
    // or, failing that, the lowest in frequency. It stays -1 when pinRoot is off, and later tests
    // read that as "nothing pinned".
    int anchor = -1;
    if (pinRoot && n > 0)
    {
        for (int i = 0; i < n && anchor < 0; ++i)
            if (selectedTones[(size_t) i].isRoot)
                anchor = i;
        if (anchor < 0)
        {
            anchor = 0;
            for (int i = 1; i < n; ++i)
                if (selectedTones[(size_t) i].frequency < selectedTones[(size_t) anchor].frequency)
                    anchor = i;
        }
    }

    suggestions = JIChord::suggestCompletions (list, selectedTones, tolerance, 96, false, matchOctaves, anchor);
    std::unordered_set<std::string> keys;
    for (const auto& s : suggestions)
        keys.insert (suggestionKey (s));

    // Leaving a note out needs at least two. The upper bound keeps the number of subsets
    // manageable, 65534 at 16 notes, and fits the tone masks comfortably in 32 bits.
    if (n >= 2 && n <= 16)
    {
        // Every pass with k kept tones needs a chord of at least k tones (and,
        // pinned, one that starts at 1/1) on which every pair of kept tones
        // can sit on two different ratios within the tolerance each. Chords
        // that cannot are left out of the pass before any work, keeping list
        // order, so the results are those of the full list.
        struct Candidate
        {
            const JIChord::Solution* chord;
            std::vector<uint32_t> fits; // per tone: the tones it can sit beside
        };
        std::vector<double> pitch ((size_t) n);
        for (int i = 0; i < n; ++i)
            pitch[(size_t) i] = 1200.0 * std::log2 (selectedTones[(size_t) i].frequency);
        // Two tones may each be off by the tolerance in opposite directions, so the interval
        // between them may be off by twice as much: 50 cents for a tolerance of 25. The small
        // extra absorbs rounding at the boundary.
        const double pairTolerance = 2.0 * tolerance + 1e-6;
        std::vector<Candidate> candidates;
        std::vector<double> ratioPitch;
        for (const auto& s : list)
        {
            const int m = (int) s.ratios.size();
            if (m < 1 || (anchor >= 0 && ! (s.ratios[0] == JIChord::Ratio { 1, 1 })))
                continue;
            ratioPitch.resize ((size_t) m);
            for (int k = 0; k < m; ++k)
                ratioPitch[(size_t) k] = JIChord::ratioCents (s.ratios[(size_t) k]);
            Candidate c { &s, std::vector<uint32_t> ((size_t) n, 0u) };
            for (int a = 0; a < n; ++a)
                for (int b = a + 1; b < n; ++b)
                {
                    const double x = pitch[(size_t) a] - pitch[(size_t) b];
                    // A frequency of zero gives an infinite pitch. Such a pair gets no bits, so
                    // with the prefilter on, passes that keep both tones find no chord.
                    if (! std::isfinite (x))
                        continue;
                    bool fits = false;
                    for (int k = 0; k < m && ! fits; ++k)
                        for (int l = 0; l < m && ! fits; ++l)
                        {
                            if (k == l)
                                continue;
                            double d = x - (ratioPitch[(size_t) k] - ratioPitch[(size_t) l]);
                            // Unless octaves must match, the error is folded to the nearest
                            // octave. A difference of 1190 cents becomes -10 and fits, where
                            // unfolded it would fail.
                            if (! matchOctaves)
                                d -= 1200.0 * std::round (d / 1200.0);
                            fits = std::abs (d) <= pairTolerance;
                        }
                    if (fits)
                    {
                        c.fits[(size_t) a] |= 1u << b;
                        c.fits[(size_t) b] |= 1u << a;
                    }
                }
            candidates.push_back (std::move (c));
        }

        std::vector<JIChord::Solution> passList;
        std::vector<JIChord::SelectedTone> kept;
        std::vector<int> droppedIds, droppedMidi;
        const uint32_t full = (1u << n) - 1u;
        // A set bit means the tone is left out. Starting at 1 skips the full selection, already
        // matched above, and stopping before full keeps at least one tone. With three tones the
        // masks run from 1 to 6, and mask 2 keeps tones 0 and 2.
        for (uint32_t mask = 1; mask < full; ++mask)
        {
            if (anchor >= 0 && (mask & (1u << anchor)) != 0)
                continue;
            const uint32_t keptMask = full & ~mask;
            const int keptCount = std::popcount (keptMask);
            passList.clear();
            for (const auto& c : candidates)
            {
                if ((int) c.chord->ratios.size() < keptCount)
                    continue;
                bool fits = true;
                for (uint32_t rest = keptMask; rest != 0 && fits && subsetPrefilter; rest &= rest - 1)
                {
                    const int a = std::countr_zero (rest);
                    // The tone's row plus its own bit must cover the kept tones. If 0, 1 and 3 are
                    // kept (1011) and tone 0 fits just tone 1, the result is 0011 and the chord is
                    // rejected. Passing is necessary but not sufficient, so suggestCompletions
                    // still decides.
                    fits = ((c.fits[(size_t) a] | (1u << a)) & keptMask) == keptMask;
                }
                if (fits)
                    passList.push_back (*c.chord);
            }
            if (passList.empty())
                continue;
            kept.clear();
            droppedIds.clear();
            droppedMidi.clear();
            int reducedAnchor = anchor;
            for (int i = 0; i < n; ++i)
            {
                const auto& tone = selectedTones[(size_t) i];
                if ((mask & (1u << i)) != 0)
                {
                    droppedIds.push_back (tone.noteId);
                    droppedMidi.push_back (tone.midiNote);
                    // kept is a compacted list, so the anchor moves down by one for each dropped
                    // tone before it. Anchor 2 with tone 0 dropped becomes 1. The anchor itself is
                    // not dropped, so the index stays valid.
                    if (anchor >= 0 && i < anchor)
                        --reducedAnchor;
                }
                else
                {
                    kept.push_back (tone);
                }
            }
            for (auto& s : JIChord::suggestCompletions (passList, kept, tolerance, 12, true, matchOctaves, reducedAnchor))
            {
                s.droppedNoteIds = droppedIds;
                s.droppedMidiNotes = droppedMidi;
                if (keys.insert (suggestionKey (s)).second)
                    suggestions.push_back (std::move (s));
            }
        }
    }

    // Lower is better. With one added tone, one dropped and 8 cents of error, voice leading scores
    // 30 + 8 + 60 = 98. Otherwise average complexity 5, maximum 7, error 8 and one added tone
    // score 50 + 7 + 2 + 3 = 62.
    auto score = [this] (const JIChord::Suggestion& s) {
        const double added = (double) s.addedRatioIndices.size();
        const double dropped = (double) s.droppedNoteIds.size();
        if (sortByVoiceLeading)
            return 30.0 * added + s.totalErrorCents + 60.0 * dropped;
        return 10.0 * s.solution.avgComplexity + s.solution.maxComplexity + 0.25 * s.totalErrorCents + 3.0 * added + 12.0 * dropped;
    };
    std::vector<std::pair<double, JIChord::Suggestion>> scored;
    scored.reserve (suggestions.size());
    for (auto& s : suggestions)
        scored.emplace_back (score (s), std::move (s));
    std::stable_sort (scored.begin(), scored.end(), [] (const auto& a, const auto& b) {
        const bool ad = ! a.second.droppedNoteIds.empty(), bd = ! b.second.droppedNoteIds.empty();
        // Suggestions that keep the whole selection come before those that drop notes, whatever
        // their scores. The later comparisons settle near-equal scores by fewer dropped notes,
        // fewer added tones and then text.
        if (ad != bd)
            return bd;
        if (std::abs (a.first - b.first) > 1e-9)
            return a.first < b.first;
        if (a.second.droppedNoteIds.size() != b.second.droppedNoteIds.size())
            return a.second.droppedNoteIds.size() < b.second.droppedNoteIds.size();
        if (a.second.addedRatioIndices.size() != b.second.addedRatioIndices.size())
            return a.second.addedRatioIndices.size() < b.second.addedRatioIndices.size();
        return a.second.solution.ratioText() < b.second.solution.ratioText();
    });
    if (scored.size() > 384)
        scored.resize (384);

    suggestions.clear();
    std::unordered_set<std::string> shown;
    for (auto& entry : scored)
    {
        if (suggestions.size() >= 96)
            break;
        // The list is sorted, so the first entry with a given display key is the best ranked and
        // later ones are discarded. Working from up to 384 entries leaves spares to fill the 96
        // places when many collapse.
        if (shown.insert (displayKey (entry.second)).second)
            suggestions.push_back (std::move (entry.second));
    }

    std::vector<int> complete;
    // The ordered map puts the sections in rising order of dropped notes, with indices inside each
    // still in score order. suggestions must not be reordered from here on, since the rows store
    // positions in it.
    std::map<size_t, std::vector<int>> byDropped;
    for (int i = 0; i < (int) suggestions.size(); ++i)
    {
        const auto dropped = suggestions[(size_t) i].droppedNoteIds.size();
        if (dropped == 0)
            complete.push_back (i);
        else
            byDropped[dropped].push_back (i);
    }
    appendGroupedSuggestions (complete);
    for (const auto& [dropped, indices] : byDropped)
    {
        Item header;
        header.isHeader = true;
        header.label = "Remove " + juce::String ((int) dropped) + (dropped == 1 ? " note (" : " notes (") + juce::String ((int) indices.size()) + ")";
        items.push_back (std::move (header));
        for (const int i : indices)
        {
            Item row;
            row.solution = suggestions[(size_t) i].solution;
            row.suggestionIndex = i;
            items.push_back (std::move (row));
        }
    }
}

void JIChordPanelComponent::finishRebuild()
{
    // Hover, inversion and pivot belong to the previous rows, and an old index could point at a
    // different chord or past the end.
    hoveredIndex = -1;
    inversion = 0;
    pivot = 0;
    layoutContent();
    content.repaint();
}

// ---- grouping ----------------------------------------------------------------

juce::String JIChordPanelComponent::groupLabelFor (const JIChord::Solution& s) const
{
    if (groupMode == 1)
    {
        if (buildMode)
            return juce::String (largestPrimeOfChord (s)) + "-limit";
        return getJIFlavor (s);
    }
    if (groupMode == 2)
        return juce::String ((int) s.ratios.size()) + " voices";

    const auto match = getTheoryMatch (s);
    if (! match.category.empty())
        return juce::String (match.category);
    // Reached when the theory lookup has no category for the chord. The "8. " prefix is part of
    // the grouping label and is removed by groupHeaderText for display.
    const auto flavour = JIChord::getJIFlavor (s);
    if (flavour == "septimal" || flavour == "11-limit" || flavour == "13-limit")
        return "8. Microtonal";
    return "Generated JI";
}

void JIChordPanelComponent::sortCategoryOrder (std::vector<juce::String>& labels, int groupMode)
{
    if (groupMode == 1)
    {
        // "septimal" carries no number, so it is ranked as 7, between "5-limit" and "11-limit".
        // Unrecognised flavours go last. Labels of equal rank keep their first-seen order, and
        // group modes other than 1 and 2 keep that order entirely.
        auto rank = [] (const juce::String& l) {
            if (l == "septimal")
                return 7;
            if (l.endsWith ("-limit"))
                return l.getIntValue();
            return 9999;
        };
        std::stable_sort (labels.begin(), labels.end(), [&rank] (const juce::String& a, const juce::String& b) { return rank (a) < rank (b); });
    }
    else if (groupMode == 2)
    {
        std::stable_sort (labels.begin(), labels.end(),
                          [] (const juce::String& a, const juce::String& b) { return a.getIntValue() < b.getIntValue(); });
    }
}

juce::String JIChordPanelComponent::groupHeaderText (const juce::String& label, size_t size)
{
    juce::String text = label;
    const int dot = label.indexOfChar ('.');
    // Skips the dot and the space after it, so "8. Microtonal" with four entries becomes
    // "Microtonal (4)". A label without a dot is left whole.
    if (dot >= 0 && dot + 2 <= label.length())
        text = label.substring (dot + 2);
    return text + " (" + juce::String ((int) size) + ")";
}

void JIChordPanelComponent::appendGroupedSolutions (const std::vector<JIChord::Solution>& list)
{
    std::vector<juce::String> order;
    std::map<juce::String, std::vector<const JIChord::Solution*>> groups;
    for (const auto& s : list)
    {
        const auto label = groupLabelFor (s);
        auto& group = groups[label];
        // The map sorts by text, so first appearance is recorded separately. An empty group marks
        // a new label, which is why the test must come before the push.
        if (group.empty())
            order.push_back (label);
        group.push_back (&s);
    }
    sortCategoryOrder (order, groupMode);
    for (const auto& label : order)
    {
        const auto& group = groups[label];
        Item header;
        header.isHeader = true;
        header.label = groupHeaderText (label, group.size());
        items.push_back (std::move (header));
        for (const auto* s : group)
        {
            Item row;
            // The chord is moved to 1/1 after its group was chosen, so the label reflects the
            // ratios as generated.
            row.solution = truePositions ? *s : rootChordAtUnison (*s);
            items.push_back (std::move (row));
        }
    }
}

void JIChordPanelComponent::appendGroupedSuggestions (const std::vector<int>& indices)
{
    std::vector<juce::String> order;
    std::map<juce::String, std::vector<int>> groups;
    for (const int i : indices)
    {
        const auto label = groupLabelFor (suggestions[(size_t) i].solution);
        auto& group = groups[label];
        if (group.empty())
            order.push_back (label);
        group.push_back (i);
    }
    sortCategoryOrder (order, groupMode);
    for (const auto& label : order)
    {
        const auto& group = groups[label];
        Item header;
        header.isHeader = true;
        header.label = groupHeaderText (label, group.size());
        items.push_back (std::move (header));
        for (const int i : group)
        {
            Item row;
            row.solution = suggestions[(size_t) i].solution;
            row.suggestionIndex = i;
            items.push_back (std::move (row));
        }
    }
}

// ---- song view ---------------------------------------------------------------

void JIChordPanelComponent::buildSongItems()
{
    items.clear();
    suggestions.clear();
    songRatios.clear();
    hoveredIndex = -1;
    noteHovered = false;
    inversion = 0;
    pivot = 0;

    std::set<int> selectedIds;
    if (songViewMode == 2)
        for (const auto& t : selectedTones)
            selectedIds.insert (t.noteId);

    // The fallback is 440 Hz lowered by nine semitones, about 261.63 Hz or MIDI note 60. The first
    // valid 1/1 note in the project replaces it, even if that note is outside the current
    // selection.
    double reference = 440.0 * std::pow (2.0, -0.75);
    for (const auto& n : projectNoteRatios)
        if (n.valid && n.numerator == 1 && n.denominator == 1)
        {
            reference = 440.0 * std::pow (2.0, (n.midiNote - 69) / 12.0);
            break;
        }

    songReferenceHz = reference;

    std::set<std::string> seen;
    std::vector<JIChord::SelectedTone> songTones;
    for (const auto& n : projectNoteRatios)
    {
        if (! n.valid || (songViewMode == 2 && selectedIds.count (n.noteId) == 0))
            continue;
        const auto r = JIChord::reduceRatio (n.numerator, n.denominator);
        if (r.numerator < 1)
            continue;
        // Reduction comes first so that 6/4 and 3/2 count as one ratio. The first note found with
        // a ratio supplies the id, MIDI note and root flag.
        if (! seen.insert (r.text()).second)
            continue;
        songRatios.push_back (r);
        songTones.push_back ({ n.noteId, n.midiNote, (double) r.numerator / r.denominator * reference, n.isRoot });
    }
    // From here songRatios no longer lines up by index with songTones, which keeps the project's
    // note order.
    std::sort (songRatios.begin(), songRatios.end());
    if (songRatios.size() < 2)
        return;

    std::set<std::string> keys;
    for (const int v : { 3, 4 })
        for (const auto& chord : JIChord::solutionsFromRatios (songRatios, v, 9.0, 1200.0, 96))
        {
            Item row;
            std::string key;
            if (truePositions)
            {
                row.solution = chord;
                for (const auto& r : chord.ratios)
                    key += r.text() + ";";
            }
            else
            {
                row.solution = rootChordAtUnison (chord);
                // Moved to 1/1, inversions of one chord share this key, and the first found stands
                // for them. With true positions, position matters, so the key spells out the
                // actual ratios.
                key = JIChord::inversionInvariantKey (row.solution);
            }
            if (keys.insert (key).second)
                items.push_back (std::move (row));
        }

    std::vector<JIChord::Solution> ideas;
    const auto ideaRatios = JIChord::generateRatios (7, 9.0, 384, false);
    for (const int v : { 3, 4 })
    {
        auto part = JIChord::solutionsFromRatios (ideaRatios, v, 9.0, 1200.0, 96);
        ideas.insert (ideas.end(), part.begin(), part.end());
    }
    for (auto& s : JIChord::suggestCompletions (ideas, songTones, 25.0, 96, false, false, -1))
    {
        // Keeps ideas that need exactly one further ratio beyond the song's tones, leaving out
        // those already complete and those needing more.
        if (s.addedRatioIndices.size() != 1 || s.solution.ratios.empty())
            continue;
        Item row;
        row.solution = s.solution;
        // The index is taken before the push, so it equals the position the suggestion is about to
        // occupy. The solution also has to be copied into the row before the suggestion is moved
        // away.
        row.suggestionIndex = (int32_t) suggestions.size();
        suggestions.push_back (std::move (s));
        items.push_back (std::move (row));
    }
}

// ---- naming and lattice helpers ----------------------------------------------

JIChordPanelComponent::TheoryMatch JIChordPanelComponent::getTheoryMatch (const JIChord::Solution& s)
{
    return JIChord::getTheoryMatch (s);
}

juce::String JIChordPanelComponent::getJIChordLabel (const JIChord::Solution& s)
{
    return juce::String (JIChord::getJIChordLabel (s));
}

juce::String JIChordPanelComponent::getJIFlavor (const JIChord::Solution& s)
{
    return juce::String (JIChord::getJIFlavor (s));
}

juce::String JIChordPanelComponent::ratioSetKey (const std::vector<JIChord::Ratio>& ratios)
{
    return juce::String (JIChord::ratioSetKey (ratios));
}

const std::map<std::string, std::string>& JIChordPanelComponent::getRegularChordCategoryMap()
{
    return JIChord::getRegularChordCategoryMap();
}

const std::map<std::string, std::string>& JIChordPanelComponent::getRegularChordNameMap()
{
    return JIChord::getRegularChordNameMap();
}

zibro::lattice::Monzo JIChordPanelComponent::monzoFromRatio (const JIChord::Ratio& r)
{
    return JIChord::monzoFromRatio (r);
}

juce::String JIChordPanelComponent::formatRatioMove (const JIChord::Ratio& r)
{
    return juce::String (JIChord::formatRatioMove (r));
}
