/*
 * Works out pitches, octave shifts and link ratios for inserting a chord, and reads a chord back
 * from notes. For an inversion, inversionAdjustments gives octave moves indexed by chord tone, and
 * stackedVoiceOrder combines them with each voice's own shift to sort the voices by frequency.
 * Link ratios are cross-multiplied in 64 bits and reduced before use. In the other direction,
 * customChordRootIndex picks the root and nearestSmallRatioVoice turns a ratio to it into a voice.
 */
#include "pianoroll/ChordInsertSteps.h"

#include "model/MidiPitch.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <set>

namespace Sonvale::pianoroll::chordsteps
{
std::optional<GridPlacement> placeFrequency (float hz) noexcept
{
    const float pitch = Sonvale::frequencyToMIDI (hz);
    if (! std::isfinite (pitch))
        return std::nullopt;
    GridPlacement placed;
    placed.fractionalPitch = pitch;
    // The cents are measured from the clamped key, so they can pass 50: pitch 60.4 gives key 60
    // and +40 cents, while pitch 130 gives key 127 and +300.
    placed.midiNote = (int) std::round (std::clamp (pitch, 0.0f, 127.0f));
    placed.centsOffset = (pitch - (float) placed.midiNote) * 100.0f;
    return placed;
}

float octaveFactor (int octaves) noexcept { return std::ldexp (1.0f, octaves); }

float voiceRatio (const ChordVoice& voice) noexcept
{
    return (float) voice.numerator / (float) voice.denominator * octaveFactor (voice.octave);
}

InversionAdjustments inversionAdjustments (const std::vector<ChordVoice>& voices, int inversion)
{
    InversionAdjustments result;
    result.tones = (int) voices.size() + 1;
    result.adjustments.assign ((size_t) result.tones, 0);
    // Zero leaves every adjustment at 0, and remainder and fullCycles at their defaults.
    if (inversion == 0)
        return result;

    struct NoteRatio
    {
        float ratio = 1.0f;
        int index = 0;
    };
    std::vector<NoteRatio> order;
    order.reserve ((size_t) result.tones);
    order.push_back ({ 1.0f, 0 });
    for (size_t i = 0; i < voices.size(); ++i)
        order.push_back ({ voiceRatio (voices[i]), (int) i + 1 });
    // The sort is stable and the root goes in first, so the root counts as lower than a voice of
    // equal ratio.
    std::stable_sort (order.begin(), order.end(),
                      [] (const NoteRatio& a, const NoteRatio& b) { return a.ratio < b.ratio; });

    const int64_t n = result.tones;
    // Division rounds down so that the remainder stays in 0..n-1. With three tones, inversion 4
    // gives one cycle and remainder 1, so the lowest tone moves 2 octaves and the others 1;
    // inversion -1 gives cycle -1 and remainder 2, so only the highest tone moves, down one. 64
    // bits keep cycles * n from overflowing near the lowest int.
    int64_t cycles = (int64_t) inversion / n;
    if ((int64_t) inversion % n != 0 && inversion < 0)
        --cycles; // towards minus infinity
    result.fullCycles = (int) cycles;
    result.remainder = (int) ((int64_t) inversion - cycles * n);
    // j is the rank by ratio, while order[j].index puts the result back in chord-tone order.
    for (size_t j = 0; j < order.size(); ++j)
        result.adjustments[(size_t) order[j].index] = (int) j < result.remainder ? result.fullCycles + 1
                                                                                 : result.fullCycles;
    return result;
}

juce::String inversionLogLine (int inversion, const InversionAdjustments& a)
{
    juce::StringArray values;
    for (const int v : a.adjustments)
        values.add (juce::String (v));
    return "[INVERSION ADJ] inversion=" + juce::String (inversion) + " numNotes=" + juce::String (a.tones)
           + " fullCycles=" + juce::String (a.fullCycles) + " remainder=" + juce::String (a.remainder) + " adj=["
           + values.joinIntoString (" ") + "]";
}

int effectiveOctave (const ChordVoice& voice, const std::vector<int>& adjustments, size_t voiceIndex) noexcept
{
    // Entry 0 belongs to the root, hence the + 1. Subtracting it keeps the root in place:
    // adjustments {1, 0, 0} put both voices an octave down instead of the root up. The list must
    // have an entry for the root and each voice, as inversionAdjustments makes it.
    return voice.octave + adjustments[voiceIndex + 1] - adjustments[0];
}

std::vector<StackedVoice> stackedVoiceOrder (const std::vector<ChordVoice>& voices, const std::vector<int>& adjustments,
                                             float rootTwelveTetHz)
{
    std::vector<StackedVoice> order;
    order.reserve (voices.size());
    for (size_t i = 0; i < voices.size(); ++i)
    {
        const int octave = effectiveOctave (voices[i], adjustments, i);
        const float hz = (float) voices[i].numerator / (float) voices[i].denominator * rootTwelveTetHz
                         * octaveFactor (octave);
        order.push_back ({ hz, (int) i, octave });
    }
    std::stable_sort (order.begin(), order.end(),
                      [] (const StackedVoice& a, const StackedVoice& b) { return a.placementHz < b.placementHz; });
    return order;
}

std::pair<int64_t, int64_t> reduceTerms (int64_t a, int64_t b) noexcept
{
    // The divisor is 0 only when both terms are. Signs stay with their terms: -4 and 6 become -2
    // and 3.
    const int64_t g = std::gcd (a < 0 ? -a : a, b < 0 ? -b : b);
    if (g == 0)
        return { a, b };
    return { a / g, b / g };
}

std::pair<int64_t, int64_t> stackedInterval (int previousSlave, int previousMaster, int slave, int master) noexcept
{
    // This is slave/master divided by the previous tone's ratio: from 5/4 to 3/2 it is (4 * 3) /
    // (5 * 2) = 12/10, reduced to 6/5.
    return reduceTerms ((int64_t) previousMaster * slave, (int64_t) previousSlave * master);
}

std::optional<std::pair<int, int>> justLinkTerms (const JIChord::Ratio& upper, const JIChord::Ratio& lower) noexcept
{
    const auto [num, den] = reduceTerms ((int64_t) upper.numerator * lower.denominator,
                                         (int64_t) upper.denominator * lower.numerator);
    // A link's harmonics stay below 32768; a term beyond that has no link to stand for it.
    constexpr int64_t limit = 32768;
    // The limit applies after reduction, so large terms that cancel can still make a link.
    if (num < 1 || den < 1 || num >= limit || den >= limit)
        return std::nullopt;
    return std::pair<int, int> { (int) num, (int) den };
}

size_t customChordRootIndex (const std::vector<MeasuredNote>& sorted, const std::vector<Sonvale::HarmonicLink>& links)
{
    for (size_t i = 0; i < sorted.size(); ++i)
        if (sorted[i].isRoot)
            return i;

    std::set<int> measured;
    for (const auto& n : sorted)
        measured.insert (n.noteId);
    std::set<int> mastersOfMeasured, slavesOfMeasured;
    // Links to notes outside the measured set, and links from a note to itself, have no say in the
    // choice.
    for (const auto& link : links)
        if (link.slaveNoteId != link.masterNoteId && measured.count (link.slaveNoteId) != 0
            && measured.count (link.masterNoteId) != 0)
        {
            mastersOfMeasured.insert (link.masterNoteId);
            slavesOfMeasured.insert (link.slaveNoteId);
        }
    for (size_t i = 0; i < sorted.size(); ++i)
        if (mastersOfMeasured.count (sorted[i].noteId) != 0 && slavesOfMeasured.count (sorted[i].noteId) == 0)
            return i;
    // Reached when no note qualifies, as with no links or links in a ring. An empty list also
    // gives 0, so the caller must not index with it unchecked.
    return 0;
}

namespace
{
// Folds a positive ratio into [1, 2); the octaves taken out.
int foldIntoOctave (double& ratio) noexcept
{
    // The ratio must be positive and finite, or one of the loops would not end. 5 becomes 1.25
    // with 2 octaves out, and 0.75 becomes 1.5 with -1.
    int octaves = 0;
    while (ratio >= 2.0)
    {
        ratio *= 0.5;
        ++octaves;
    }
    while (ratio < 1.0)
    {
        ratio *= 2.0;
        --octaves;
    }
    return octaves;
}
} // namespace

ChordVoice nearestSmallRatioVoice (double ratioToRoot)
{
    // Written as a negated test so that NaN is caught too, before folding; such input gives the
    // unison.
    if (! (ratioToRoot > 0.0) || ! std::isfinite (ratioToRoot))
        return { 1, 1, 0 };
    double c = ratioToRoot;
    const int d = foldIntoOctave (c);

    int bestSlave = 1, bestMaster = 1, bestOctaves = 0;
    double bestCost = std::numeric_limits<double>::infinity();
    for (int j = 1; j <= 64; ++j)
        for (int k = 1; k <= 64; ++k)
        {
            double folded = (double) k / (double) j;
            const int l = foldIntoOctave (folded);
            // The second term adds at most 0.0012 cents (64 * 64 is 2^12), enough to settle equal
            // ratios in favour of small terms without outweighing a real difference in pitch.
            const double cost = std::abs (1200.0 * std::log2 (c / folded)) + 0.0001 * std::log2 ((double) (j * k));
            if (cost < bestCost)
            {
                bestCost = cost;
                bestSlave = k;
                bestMaster = j;
                bestOctaves = l;
            }
        }
    const int g = std::gcd (bestSlave, bestMaster);
    // The winning ratio brings octaves of its own. For 6.0, c is 1.5 and d is 2; 3/1 wins, itself
    // folded by 1, so the voice is 3/1 with octave 1, and 3 * 2 = 6.
    return { bestSlave / g, bestMaster / g, d - bestOctaves };
}
} // namespace Sonvale::pianoroll::chordsteps
