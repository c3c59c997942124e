/*
 * Cuts the notes into segments at the root-flagged notes, names each segment's tones through
 * ChordAnalysis and places the chords on the circle. This takes two passes: the first fills a list
 * of Segment records, the second turns them into entries, since every position is measured from
 * the first segment's root. Roots and notes are held as pointers into the caller's vector, so that
 * vector must not change during the call.
 */
#include "chords/ChordProgression.h"

#include "chords/ChordAnalyzer.h"
#include "chords/OctaveFold.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace Sonvale::chords
{
namespace
{
// 1200 x log2 (3/2), the just fifth in cents.
constexpr double fifthCents = 701.955;

bool sounds (float frequency) { return frequency > 0.0f && std::isfinite (frequency); }

// The word must be given in lower case, as only the text is lowered.
bool containsIgnoringCase (const std::string& text, const char* word)
{
    std::string lower (text);
    // The unsigned char parameter matters: std::tolower is undefined for a negative char.
    std::transform (lower.begin(), lower.end(), lower.begin(), [] (unsigned char c) { return (char) std::tolower (c); });
    return lower.find (word) != std::string::npos;
}

std::string trimmed (const std::string& text)
{
    const auto first = text.find_first_not_of (" \t\r\n");
    if (first == std::string::npos)
        return {};
    return text.substr (first, text.find_last_not_of (" \t\r\n") - first + 1);
}

// Tries 0 to 11 just fifths, each reduced to one octave, and takes the one nearest to the root's
// height above the reference. A root 500 cents up gives 11, as 11 x 701.955 reduces to 521.5.
// Equal distances keep the smaller count; a frequency without a pitch class gives 0.
int nearestFifths (float rootFrequency, float reference)
{
    if (! sounds (rootFrequency) || ! sounds (reference))
        return 0;
    const auto folded = foldIntoOctave ((double) rootFrequency / (double) reference);
    if (! folded)
        return 0;
    const double c = 1200.0 * std::log2 (*folded);
    int best = 0;
    double bestDistance = 1200.0;
    for (int j = 0; j < 12; ++j)
    {
        // Distance around the octave: 1190 cents against 0 is 10, not 1190.
        double d = std::abs (c - std::fmod (j * fifthCents, 1200.0));
        if (d > 600.0)
            d = 1200.0 - d;
        if (d < bestDistance)
        {
            bestDistance = d;
            best = j;
        }
    }
    return best;
}

struct Segment
{
    float rootFrequency;
    std::string rootName, quality;
    float start, end;
    int rootNoteId;
};
} // namespace

std::vector<CircleChordEntry> analyzeProgression (const std::vector<Sonvale::Note>& notes, float startBeat, float endBeat,
                                                  const std::function<float (int)>& frequencyOfNote,
                                                  const std::set<int>* selectedIds)
{
    std::vector<const Sonvale::Note*> roots;
    for (const auto& n : notes)
        if (n.isRoot && n.startBeat >= startBeat && n.startBeat < endBeat
            && (selectedIds == nullptr || selectedIds->count (n.id) != 0))
            roots.push_back (&n);
    if (roots.empty())
        return {};
    // Two roots on one beat keep their input order; the earlier one gets a segment of zero length
    // and is named from its own tone alone.
    std::stable_sort (roots.begin(), roots.end(), [] (const auto* a, const auto* b) { return a->startBeat < b->startBeat; });

    // Every note by start, once: a segment then reads only the notes it holds.
    // A start that is NaN lies in no segment, so it stays out of the order.
    std::vector<const Sonvale::Note*> byStart;
    byStart.reserve (notes.size());
    for (const auto& n : notes)
        if (! std::isnan (n.startBeat))
            byStart.push_back (&n);
    std::sort (byStart.begin(), byStart.end(), [] (const auto* a, const auto* b) { return a->startBeat < b->startBeat; });

    std::vector<Segment> segments;
    std::vector<float> tones;
    for (std::size_t r = 0; r < roots.size(); ++r)
    {
        const auto& root = *roots[r];
        const float f = frequencyOfNote (root.id);
        if (! sounds (f))
            continue;
        const float segmentEnd = r + 1 < roots.size() ? roots[r + 1]->startBeat : endBeat;
        tones.assign (1, f);
        // Starts at the first note on the root's beat; a note that began earlier and still rings
        // is not counted.
        auto it = std::lower_bound (byStart.begin(), byStart.end(), root.startBeat,
                                    [] (const auto* n, float beat) { return n->startBeat < beat; });
        for (; it != byStart.end() && (*it)->startBeat < segmentEnd; ++it)
            if ((*it)->id != root.id)
                if (const float tone = frequencyOfNote ((*it)->id); sounds (tone))
                    tones.push_back (tone);

        const auto chord = ChordAnalysis::analyzeChord (tones);
        const std::string name = chord.valid ? chord.name : std::string();
        const float chordRoot = chord.rootFrequency > 0.0f ? chord.rootFrequency : f;
        auto rootName = ChordAnalysis::frequencyToName (chordRoot);
        // "Cluster" is tested first because it begins with a C: on a C root it would otherwise be
        // cut to "luster". "C P5" gives "P5".
        auto quality = name != "Cluster" && name.rfind (rootName, 0) == 0 ? trimmed (name.substr (rootName.size())) : name;
        segments.push_back ({ chordRoot, std::move (rootName), std::move (quality), root.startBeat, segmentEnd, root.id });
    }

    std::vector<CircleChordEntry> entries;
    if (segments.empty())
        return entries;
    // The first root that sounds, so the first entry has 0 fifths.
    const float reference = segments.front().rootFrequency;
    for (auto& s : segments)
    {
        CircleChordEntry e;
        e.fifths = nearestFifths (s.rootFrequency, reference);
        // Read before the quality is moved into the entry below.
        e.isMinor = containsIgnoringCase (s.quality, "min") || containsIgnoringCase (s.quality, "dim");
        // With C as reference, A minor has 3 fifths and lands on (3 + 9) % 12 = 0, the place of C
        // major.
        e.position = e.isMinor ? (e.fifths + 9) % 12 : e.fifths;
        e.rootFrequency = s.rootFrequency;
        e.rootName = std::move (s.rootName);
        e.quality = std::move (s.quality);
        e.startBeat = s.start;
        e.endBeat = s.end;
        e.rootNoteId = s.rootNoteId;
        entries.push_back (std::move (e));
    }
    return entries;
}
} // namespace Sonvale::chords
