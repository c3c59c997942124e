// The cost of a root in one frame: match costs, internal interval drift and
// harmony, unisons, consonance and triad rewards, chord template fit, and
// the memoised plain, context and chain costs built from them.

#include "harmony/RootPathTunerShared.h"

namespace Sonvale::harmony::rootpath
{
// Prices one root for one frame, where a lower value means a better root. rootFit matches the
// frame's owned notes to the root's frequency, turns the resulting tuning into penalties and
// subtracts rewards. plainRootCost calls it at the root's own frequency, contextRootCost blends
// the plain costs of nearby frames, and chainRootCost calls it at a frequency the caller supplies.
// The memo tables are keyed by frame and note positions and by rounded frequencies, so notes,
// frames and options must stay put while the entries are in use.
float RootPathTuner::tunedFrequency (int noteIndex, int rootMidi, float rootHz)
{
    const auto& n = infos[(size_t) noteIndex];
    const auto m = matchNoteToRoot (rootHz, n.frequencyHz, rootMidi, n.midiNote);
    return positiveFinite (m.frequency) ? m.frequency : n.frequencyHz;
}

// Walks each unordered pair of owned notes and hands fn the deviation in cents and the pair's
// weight. The deviation is the gap between the tuned interval and the just interval nearest to
// what was played: 700 tuned against 702 just gives 2. The weight is a geometric mean, so weights
// 4 and 1 give 2. Both vectors must line up with fr.ownedNotes, and fr must be an element of
// frameList, because its address yields the frame index.
template <typename Fn>
void RootPathTuner::forEachIntervalDeviation (const Frame& fr, const std::vector<float>& tuned, const std::vector<double>& w,
                                              Fn&& fn)
{
    const size_t count = fr.ownedNotes.size();
    // The just interval of a played pair is the frame's own: kept per frame,
    // filled where the first walk needs it.
    const size_t frame = (size_t) (&fr - frameList.data());
    // The per-frame table is used only if it has one slot per pair, for example 6 slots for 4
    // notes. Otherwise, and in a reference search, each interval is worked out afresh.
    double* played = ! referenceSearch && frame < frameList.size() && frame < playedIntervalCents.size()
                             && playedIntervalCents[frame].size() == count * (count - (count > 0 ? 1 : 0)) / 2
                         ? playedIntervalCents[frame].data()
                         : nullptr;
    size_t pair = 0;
    // The slot number advances in the loop header, so a pair skipped by continue still uses up its
    // slot and later pairs keep theirs.
    for (size_t j = 0; j < count; ++j)
        for (size_t k = j + 1; k < count; ++k, ++pair)
        {
            const auto& a = infos[(size_t) fr.ownedNotes[j]];
            const auto& b = infos[(size_t) fr.ownedNotes[k]];
            // Written as negated comparisons so that a NaN frequency or weight is skipped too.
            if (! (a.frequencyHz > 0.0f) || ! (b.frequencyHz > 0.0f) || ! (tuned[j] > 0.0f) || ! (tuned[k] > 0.0f)
                || ! (w[j] > 0.0) || ! (w[k] > 0.0))
                continue;
            double B;
            // NaN marks a slot that has not been filled yet.
            if (played != nullptr && ! std::isnan (played[pair]))
                B = played[pair];
            else
            {
                // The lower played note acts as the root of the match, so the interval does not
                // depend on the order of the notes in the frame.
                const bool aLower = a.frequencyHz <= b.frequencyHz;
                const auto& lower = aLower ? a : b;
                const auto& higher = aLower ? b : a;
                const float T = matchNoteToRoot (lower.frequencyHz, higher.frequencyHz, lower.midiNote, higher.midiNote).frequency;
                // Without a usable match the played interval itself becomes the target, so the
                // pair is then judged against how it was played.
                B = positiveFinite (T) ? 1200.0 * std::abs (std::log2 ((double) T / (double) lower.frequencyHz))
                                       : 1200.0 * std::abs (std::log2 ((double) higher.frequencyHz / (double) lower.frequencyHz));
                if (! std::isfinite (B))
                    B = 0.0;
                if (played != nullptr)
                    played[pair] = B;
            }
            double Dv = 1200.0 * std::abs (std::log2 ((double) tuned[k] / (double) tuned[j]));
            if (! std::isfinite (Dv))
                Dv = 0.0;
            fn (std::abs (Dv - B), std::sqrt (w[j] * w[k]));
        }
}

// The owned notes of a frame tuned to the root, and their weights.
void RootPathTuner::tuneOwnedNotes (size_t frame, int rootMidi, float F, std::vector<float>& tuned, std::vector<double>& w)
{
    const auto& fr = frameList[frame];
    const size_t count = fr.ownedNotes.size();
    // Position j in both vectors belongs to owned note j; the pair walks rely on this.
    tuned.resize (count);
    w.resize (count);
    for (size_t j = 0; j < count; ++j)
    {
        tuned[j] = tunedFrequency (fr.ownedNotes[j], rootMidi, F);
        w[j] = ownedWeight (frame, j);
    }
}

// Tunes the notes itself and then defers to intervalDriftOf. rootFit takes this route in a
// reference search and otherwise passes in the tuning it already has.
double RootPathTuner::internalIntervalDrift (int frame, int rootMidi, float F)
{
    if (frame < 0 || frame >= (int) frameList.size())
        return 0.0;
    const auto& fr = frameList[(size_t) frame];
    if (fr.ownedNotes.size() < 2)
        return 0.0;
    std::vector<float> tuned;
    std::vector<double> w;
    tuneOwnedNotes ((size_t) frame, rootMidi, F, tuned, w);
    return intervalDriftOf (fr, tuned, w);
}

// Blends the weighted mean deviation with the largest one. Deviations 2 and 6 with pair weights 1
// and 3 have mean 20 / 4 = 5 and maximum 6; with option weights 1 and 0.5 the result is 5 + 3 = 8.
// The maximum ignores the pair weights, so one bad pair between light notes still shows.
double RootPathTuner::intervalDriftOf (const Frame& fr, const std::vector<float>& tuned, const std::vector<double>& w)
{
    double sumXP = 0.0, sumP = 0.0, maxX = 0.0;
    bool any = false;
    forEachIntervalDeviation (fr, tuned, w, [&] (double X, double P) {
        sumXP += X * P;
        sumP += P;
        maxX = std::max (maxX, X);
        any = true;
    });
    // With no usable pair there is nothing to divide by, and the drift counts as zero.
    if (! any || sumP <= 0.0)
        return 0.0;
    return (sumXP / sumP) * opt.internalIntervalMeanWeight + maxX * opt.internalIntervalMaxWeight;
}

InternalHarmonicStats RootPathTuner::internalHarmonicStats (int frame, int rootMidi, float F)
{
    InternalHarmonicStats s;
    if (frame < 0 || frame >= (int) frameList.size())
        return s;
    const auto& fr = frameList[(size_t) frame];
    // Default stats come back when both weights are off, when no pair exists or when the root
    // frequency is not positive, which saves the match searches.
    if (! (opt.internalHarmonicFitWeight > 0.0 || opt.internalHarmonicDistanceWeight > 0.0) || fr.ownedNotes.size() < 2
        || ! (F > 0.0f))
        return s;
    const size_t count = fr.ownedNotes.size();
    std::vector<float> tuned;
    std::vector<double> w;
    tuneOwnedNotes ((size_t) frame, rootMidi, F, tuned, w);
    std::vector<int64_t> keys (count);
    for (size_t j = 0; j < count; ++j)
        keys[j] = frequencyKey (tuned[j]);
    return harmonicStatsOf (fr, tuned, w, keys);
}

// Matches each pair of tuned notes against each other, not against the root. keys[j] must be the
// frequencyKey of tuned[j], since the pair cache is looked up by those keys.
InternalHarmonicStats RootPathTuner::harmonicStatsOf (const Frame& fr, const std::vector<float>& tuned, const std::vector<double>& w,
                                                      const std::vector<int64_t>& keys)
{
    InternalHarmonicStats s;
    const size_t count = fr.ownedNotes.size();
    double sumL = 0, sumFit = 0, sumU = 0, sumCost = 0;
    for (size_t j = 0; j < count; ++j)
        for (size_t k = j + 1; k < count; ++k)
        {
            if (! (tuned[j] > 0.0f) || ! (tuned[k] > 0.0f))
                continue;
            if (w[j] <= 0.0 || w[k] <= 0.0)
                continue;
            const bool jLower = tuned[j] <= tuned[k];
            const float lo = jLower ? tuned[j] : tuned[k];
            const float hi = jLower ? tuned[k] : tuned[j];
            // The key runs from lower to higher like the search arguments, so a pair finds the
            // same entry whichever note comes first, in any frame and under any root.
            const PairKey key { jLower ? keys[j] : keys[k], jLower ? keys[k] : keys[j] };
            Sonvale::HarmonicMatch m;
            // Unusable frequencies all share one key, so caching them would mix up unrelated
            // pairs.
            const bool cached = key.a != invalidFrequencyKey && key.b != invalidFrequencyKey;
            if (const auto* hit = cached ? matchPairCache.find (key) : nullptr)
                m = *hit;
            else
            {
                m = searchMatch (lo, hi, false, nullptr);
                if (cached)
                    matchPairCache.insert (key, m);
            }
            if (! positiveFinite (m.frequency))
                continue;
            // A match without a positive ratio keeps this very large distance, which makes it lose
            // against one with a real ratio.
            double u = 100000.0;
            if (m.numerator >= 1 && m.denominator >= 1)
            {
                const double c = 1200.0 * std::log2 ((double) m.numerator / (double) m.denominator);
                // The distance adds how far the ratio lies from the nearest octave, as a share of
                // an octave, to the size of its terms. For 3/2 that is 498 / 1200 = 0.415 times
                // the unison weight, plus log2 3 + log2 2 = 2.585, so 3.0 at weight 1.
                const double r = std::fmod (c, 1200.0);
                u = std::min (1200.0 - std::abs (r), std::abs (r)) / 1200.0 * opt.harmonicDistanceUnisonWeight
                    + std::log2 ((double) m.numerator) + std::log2 ((double) m.denominator);
            }
            const double fit = std::abs ((double) m.cents);
            const double cost = opt.internalHarmonicFitWeight * fit + opt.internalHarmonicDistanceWeight * u;
            const double L = std::sqrt (w[j] * w[k]);
            ++s.pairCount;
            sumL += L;
            sumFit += L * fit;
            sumU += L * u;
            sumCost += L * cost;
            // The maxima are taken without the pair weight, unlike the means below.
            s.fitMax = std::max (s.fitMax, fit);
            s.distanceMax = std::max (s.distanceMax, u);
            s.costMax = std::max (s.costMax, cost);
        }
    if (s.pairCount > 0 && sumL > 0.0)
    {
        s.fitMean = sumFit / sumL;
        s.distanceMean = sumU / sumL;
        s.costMean = sumCost / sumL;
    }
    return s;
}

double RootPathTuner::consonanceScore (const NoteInfo& root, float F, const NoteInfo& n)
{
    return consonanceOf (matchNoteToRoot (F, n.frequencyHz, root.midiNote, n.midiNote));
}

// Scores a match from 0 to 1 as a height factor times a squared fit factor. With a tolerance of 20
// cents, a match 5 cents off has fit 0.75, which squares to 0.5625. A miss at or beyond the
// tolerance scores 0, as does a match without a valid ratio.
double RootPathTuner::consonanceOf (const Sonvale::HarmonicMatch& m) const
{
    if (! positiveFinite (m.frequency) || m.numerator <= 0 || m.denominator <= 0)
        return 0.0;
    double L = 1.0 - std::abs ((double) m.cents) / std::max (opt.harmonicRootConsonanceFitToleranceCents, 0.0001);
    if (L <= 0.0)
        return 0.0;
    L = std::min (L, 1.0);
    const double T = tenneyHeight (m.numerator, m.denominator);
    if (! std::isfinite (T))
        return 0.0;
    // A ratio at or above the worst height gets 0 here, and simpler ratios move towards 1.
    const double u = clampValue (1.0 - T / worstTenneyHeight, 0.0, 1.0);
    // The floor on the power keeps a height factor of 0 at 0, since pow (0, 0) would give 1.
    return std::pow (u, std::max (opt.harmonicRootConsonanceHeightPower, 0.01)) * L * L;
}

// The weighted mean consonance of the notes other than the root r; a note
// of weight 0 or less is left out.
template <typename WeightOf>
double RootPathTuner::weightedConsonance (const std::vector<int>& notes, int r, float F, int64_t keyOfF, WeightOf&& weightOf)
{
    double weights = 0.0, scores = 0.0;
    for (size_t j = 0; j < notes.size(); ++j)
    {
        const int n = notes[j];
        if (n == r)
            continue;
        // The callback gets both the list position and the note index, so it can read a table
        // aligned with the list or compute the weight from the note.
        const double w = weightOf (j, n);
        if (w <= 0.0)
            continue;
        weights += w;
        scores += w * consonanceOf (matchWithKeys (F, keyOfF, infos[(size_t) n].frequencyHz, keyOfNote (n), infos[(size_t) r].midiNote,
                                                   infos[(size_t) n].midiNote));
    }
    return weights > 0.0 ? scores / weights : 0.0;
}

double RootPathTuner::harmonicRootConsonance (int frame, int r, float F)
{
    return harmonicRootConsonance (frame, r, F, frequencyKey (F));
}

// Rewards a root that is consonant with the frame's evidence notes. The caller passes the key of F
// along so that it is not computed again for each note; it must be frequencyKey (F).
double RootPathTuner::harmonicRootConsonance (int frame, int r, float F, int64_t keyOfF)
{
    if (! (opt.harmonicRootConsonanceRewardWeight > 0.0) || r < 0 || r >= (int) infos.size())
        return 0.0;
    // A frame without an evidence list falls back to its owned notes.
    const bool inList = frame >= 0 && frame < (int) rootEvidenceNotes.size();
    if (frame < 0 || frame >= (int) frameList.size())
        return 0.0;
    const auto& list = inList ? rootEvidenceNotes[(size_t) frame] : frameList[(size_t) frame].ownedNotes;
    if (list.size() < 2 || ! (F > 0.0f))
        return 0.0;
    // The stored weights are read by list position, so they are used only when their number equals
    // the length of the list.
    const bool cachedWeights = inList && (size_t) frame < evidenceWeights.size()
                               && evidenceWeights[(size_t) frame].size() == list.size();
    return weightedConsonance (list, r, F, keyOfF, [&] (size_t j, int n) {
        // A weight of 0 makes weightedConsonance leave the note out of both sums.
        if (! infos[(size_t) n].eligible())
            return 0.0;
        return cachedWeights ? evidenceWeights[(size_t) frame][j] : evidenceWeight (frame, n);
    });
}

double RootPathTuner::onsetRootConsonance (int frame, int r, float F)
{
    return onsetRootConsonance (frame, r, F, frequencyKey (F));
}

double RootPathTuner::onsetRootConsonance (int frame, int r, float F, int64_t keyOfF)
{
    if (frame < 0 || frame >= (int) frameList.size() || r < 0 || r >= (int) infos.size())
        return 0.0;
    const auto& fr = frameList[(size_t) frame];
    // Notes that start together on one pitch class say nothing about harmony, so at least two
    // classes are required.
    if (! (opt.onsetRootConsonanceRewardWeight > 0.0) || fr.ownedOnsetPitchClassCount <= 1
        || fr.ownedOnsetNotes.size() < 2 || ! (F > 0.0f))
        return 0.0;
    return weightedConsonance (fr.ownedOnsetNotes, r, F, keyOfF, [&] (size_t j, int n) {
        return (size_t) frame < onsetWeights.size() && j < onsetWeights[(size_t) frame].size() ? onsetWeights[(size_t) frame][j]
                                                                                               : frameNoteWeight (fr, n);
    });
}

// Adds up the whole cost of root r at frequency F. The fit vectors are members reused between
// calls to save allocations, so a nested call would overwrite the values of the outer one. The
// result can be negative, because the rewards are subtracted at the end.
double RootPathTuner::rootFit (int frame, int r, float F)
{
    if (frame < 0 || frame >= (int) frameList.size() || r < 0 || r >= (int) infos.size())
        return 0.0;
    const auto& fr = frameList[(size_t) frame];
    const auto& root = infos[(size_t) r];
    const size_t count = fr.ownedNotes.size();
    const int64_t keyOfF = frequencyKey (F);
    double total = 0.0;
    // Matches against the root are made once each, in the order the terms
    // first ask for them.
    auto& matches = fitMatches;
    auto& have = fitHave;
    matches.resize (count);
    // The flags must be cleared on each call, because matches still holds values from earlier
    // calls.
    have.assign (count, 0);

    // 1. Root match cost.
    {
        double sum = 0.0, weights = 0.0;
        for (size_t j = 0; j < fr.ownedNotes.size(); ++j)
        {
            const int n = fr.ownedNotes[j];
            // The root is not charged for matching itself. Its flag stays 0, as does that of a
            // note without weight, so the pair terms below make those matches themselves.
            if (n == r)
                continue;
            const double w = ownedWeight ((size_t) frame, j);
            if (w <= 0.0)
                continue;
            const auto& note = infos[(size_t) n];
            matches[j] = matchWithKeys (F, keyOfF, note.frequencyHz, keyOfNote (n), root.midiNote, note.midiNote);
            have[j] = 1;
            sum += w * rootMatchCost (matches[j]);
            weights += w;
        }
        if (weights > 0.0)
            total += sum / weights;
    }
    // The terms in this block compare notes with each other and need at least two.
    if (count >= 2)
    {
        auto& tuned = fitTuned;
        auto& w = fitWeights;
        tuned.resize (count);
        w.resize (count);
        for (size_t j = 0; j < count; ++j)
        {
            const int n = fr.ownedNotes[j];
            const auto& note = infos[(size_t) n];
            const auto m = have[j] != 0 ? matches[j]
                                        : matchWithKeys (F, keyOfF, note.frequencyHz, keyOfNote (n), root.midiNote, note.midiNote);
            // A failed match leaves the note at its played frequency, as in tunedFrequency.
            tuned[j] = positiveFinite (m.frequency) ? m.frequency : note.frequencyHz;
            w[j] = ownedWeight ((size_t) frame, j);
        }
        // 2. Internal interval drift.
        if (opt.internalIntervalPreservationWeight > 0.0)
            total += opt.internalIntervalPreservationWeight
                     * (referenceSearch ? internalIntervalDrift (frame, root.midiNote, F) : intervalDriftOf (fr, tuned, w));
    // 3. Internal interval outliers.
        if (opt.internalIntervalOutlierWeight > 0.0 && opt.internalIntervalOutlierThresholdCents > 0.0)
        {
            // Only the excess over the threshold counts, and it is squared. With a threshold of
            // 10, deviations of 13 and 15 exceed it by 3 and 5; at equal weights the term is 25 +
            // (9 + 25) / 2 = 42 before the option weight.
            double maxE = 0.0, sumEP = 0.0, sumP = 0.0;
            bool any = false;
            forEachIntervalDeviation (fr, tuned, w, [&] (double X, double P) {
                const double Ev = X - opt.internalIntervalOutlierThresholdCents;
                // Pairs within the threshold stay out of sumP as well, so they do not dilute the
                // mean.
                if (Ev <= 0.0)
                    return;
                maxE = std::max (maxE, Ev);
                sumEP += Ev * Ev * P;
                sumP += P;
                any = true;
            });
            if (any && sumP > 0.0)
                total += (maxE * maxE + sumEP / sumP) * opt.internalIntervalOutlierWeight;
        }
        // 4. Same-pitch unisons.
        if (opt.samePitchUnisonWeight > 0.0 || opt.samePitchUnisonOutlierWeight > 0.0)
        {
            double sum = 0.0;
            int pairs = 0;
            for (size_t j = 0; j < count; ++j)
                for (size_t k = j + 1; k < count; ++k)
                {
                    const auto& a = infos[(size_t) fr.ownedNotes[j]];
                    const auto& b = infos[(size_t) fr.ownedNotes[k]];
                    if (a.midiNote != b.midiNote || ! (a.frequencyHz > 0.0f) || ! (b.frequencyHz > 0.0f)
                        || ! (tuned[j] > 0.0f) || ! (tuned[k] > 0.0f))
                        continue;
                    // The played detuning is subtracted with its sign, so two notes on one pitch
                    // that were 4 cents apart cost nothing if they stay 4 cents apart.
                    const double dev = std::abs (1200.0 * std::log2 ((double) tuned[k] / (double) tuned[j])
                                                 - 1200.0 * std::log2 ((double) b.frequencyHz / (double) a.frequencyHz));
                    // With weights 1 and 0.5 and a threshold of 5, a change of 8 cents costs 8 +
                    // 0.5 * 3 * 3 = 12.5.
                    double c = opt.samePitchUnisonWeight * dev;
                    if (opt.samePitchUnisonOutlierWeight > 0.0 && opt.samePitchUnisonOutlierThresholdCents > 0.0
                        && dev > opt.samePitchUnisonOutlierThresholdCents)
                        c += opt.samePitchUnisonOutlierWeight * (dev - opt.samePitchUnisonOutlierThresholdCents)
                             * (dev - opt.samePitchUnisonOutlierThresholdCents);
                    sum += c;
                    ++pairs;
                }
            if (pairs > 0)
                total += sum / pairs;
        }
        // 5. Internal harmonic cost.
        InternalHarmonicStats stats;
        if (referenceSearch)
            stats = internalHarmonicStats (frame, root.midiNote, F);
        else if ((opt.internalHarmonicFitWeight > 0.0 || opt.internalHarmonicDistanceWeight > 0.0) && F > 0.0f)
        {
            auto& keys = fitKeys;
            keys.resize (count);
            for (size_t j = 0; j < count; ++j)
                keys[j] = frequencyKey (tuned[j]);
            stats = harmonicStatsOf (fr, tuned, w, keys);
        }
        total += stats.costMean + opt.internalHarmonicMaxWeight * stats.costMax;
    }
    // 6 to 8. Rewards.
    total -= opt.harmonicRootConsonanceRewardWeight
             * (referenceSearch ? harmonicRootConsonance (frame, r, F) : harmonicRootConsonance (frame, r, F, keyOfF));
    total -= opt.onsetRootConsonanceRewardWeight
             * (referenceSearch ? onsetRootConsonance (frame, r, F) : onsetRootConsonance (frame, r, F, keyOfF));
    // This reward takes no frequency, so it depends on the frame and root but not on F.
    total -= opt.triadRootEvidenceRewardWeight * triadRootEvidence (frame, r);
    // 9. Chord template fit (already weighted; 100000 flat for a root at 0 Hz).
    total += chordTemplateFit (frame, F);
    return total;
}

// Costs root r at its own note frequency. An index outside the notes costs 0, and that result is
// cached too.
double RootPathTuner::plainRootCost (int frame, int r)
{
    const FrameRootKey key { (size_t) frame, r };
    if (const auto* hit = plainCostCache.find (key))
        return *hit;
    const double v = (r >= 0 && r < (int) infos.size()) ? rootFit (frame, r, infos[(size_t) r].frequencyHz) : 0.0;
    plainCostCache.insert (key, v);
    return v;
}

// Averages the plain costs of the frame and its neighbours, then scales by the frame's own
// decision weight. With weight 2 and cost 3 here, and one neighbour of weight 1, factor 0.5 and
// cost 6, the mean is (6 + 3) / 2.5 = 3.6 and the result 7.2.
double RootPathTuner::contextRootCost (int f, int r)
{
    const FrameRootKey key { (size_t) f, r };
    if (const auto* hit = contextCostCache.find (key))
        return *hit;
    if (f < 0 || f >= (int) frameList.size())
        return 0.0;
    const double wf = frameList[(size_t) f].decisionWeight;
    double h = wf * plainRootCost (f, r), o = wf;
    // Frames beyond the list add nothing, so a radius past it need not be walked.
    const int radius = std::min (std::max (opt.contextRadius, 0), (int) frameList.size());
    for (int j = 1; j <= radius; ++j)
    {
        for (const int g : { f - j, f + j })
        {
            if (g < 0 || g >= (int) frameList.size())
                continue;
            // The second factor applies to every distance beyond the first, however large the
            // radius.
            const double D = frameList[(size_t) g].decisionWeight
                             * (j == 1 ? opt.contextFirstNeighborWeight : opt.contextSecondNeighborWeight);
            h += plainRootCost (g, r) * D;
            o += D;
        }
    }
    // Frames that carry no weight have no mean to take.
    if (o <= 0.0)
        return 0.0;
    const double v = h / o * wf;
    contextCostCache.insert (key, v);
    return v;
}

double RootPathTuner::chainRootCost (int f, int r, float F) { return chainRootCost (f, r, F, frequencyKey (F)); }

// Costs a root at the frequency given, which may differ from that of its note. The frame must be a
// valid index, because a cache miss reads its weight directly.
double RootPathTuner::chainRootCost (int f, int r, float F, int64_t keyOfF)
{
    const FrameRootFrequencyKey key { (size_t) f, r, keyOfF };
    double v;
    if (const auto* hit = key.key != invalidFrequencyKey ? chainCostCache.find (key) : nullptr)
        v = *hit;
    else
    {
        // The cached value leaves out the context delta, so a changed delta takes effect without
        // clearing the cache.
        v = rootFit (f, r, F) * frameList[(size_t) f].decisionWeight;
        if (key.key != invalidFrequencyKey)
            chainCostCache.insert (key, v);
    }
    // The delta is looked up by root alone, so it is the same for every frequency of that root.
    if (opt.contextRadius > 0 && f >= 0 && f < (int) contextCostDelta.size())
        if (const auto d = contextCostDelta[(size_t) f].find (r); d != contextCostDelta[(size_t) f].end())
            v += d->second;
    return v;
}
} // namespace Sonvale::harmony::rootpath
