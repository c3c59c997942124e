// The report of a run: the statistics of the chosen path, the preview
// zones, the per-frame analysis and the final log line.

#include "harmony/RootPathTunerShared.h"

namespace Sonvale::harmony::rootpath
{
// Interpolates linearly between the two nearest ranks. For five values and p = 0.95 the position
// is 3.8, so the result is 0.2 * sorted[3] + 0.8 * sorted[4]. The values must be in ascending
// order and not empty, since size() - 1 would wrap; writeTo checks and sorts before it calls.
double RootPathTuner::percentile (const std::vector<double>& sorted, double p)
{
    const double pos = (double) (sorted.size() - 1) * p;
    const auto lo = (size_t) std::floor (pos), hi = (size_t) std::ceil (pos);
    if (lo == hi)
        return sorted[lo];
    return sorted[lo] * (1.0 - (pos - (double) lo)) + sorted[hi] * (pos - (double) lo);
}

namespace
{
double meanOf (double sum, int count) { return count > 0 ? sum / count : 0.0; }

// A running sum and maximum with the count of values.
struct SumMax
{
    double sum = 0.0, max = 0.0;
    int count = 0;

    // The two arguments may differ: a frame can add its mean to the sum and its own largest value
    // to the maximum. The maximum starts at 0 and so never reports less than that.
    void add (double toSum, double toMax)
    {
        sum += toSum;
        max = std::max (max, toMax);
        ++count;
    }
    void writeTo (double& mean, double& largest) const
    {
        mean = meanOf (sum, count);
        largest = max;
    }
};
} // namespace

// The sums, counts and maxima of the statistics, gathered frame by frame in
// frame order.
struct RootPathTuner::PathStatistics
{
    SumMax drift, fit, distance, cost, harmonicReward, onsetReward;
    // Weighted by the decision weight of the frame, beside the plain mean kept in drift.
    double driftWeighted = 0, driftWeights = 0;
    // Heights are averaged over notes, but coverage over frames, so each has its own count.
    double heightSum = 0, coverageSum = 0;
    int explainedCount = 0, coverageCount = 0;
    // The largest Tenney height of each frame that has at least one explained note; sorted by
    // writeTo for the percentile.
    std::vector<double> frameMaxima;
    int virtualFrames = 0, realFrames = 0, fragments = 0;
    int zoneTotal = 0;
    // Beats of the zone still open; closeZone moves them into the total.
    double zoneLengthTotal = 0, runningZone = 0;
    // Shift and energy per boundary with a root before it; steps per common tone.
    SumMax shift, energy, step;
    double boundarySum = 0, boundaryMax = 0, stepSquares = 0;
    // Sums for the weighted mean and root mean square of the steps, with wSum as their common
    // divisor.
    double wStep = 0, wStepSquares = 0, wSum = 0;
    int over15 = 0, over30 = 0, over50 = 0;
    std::vector<double> steps;

    // A frame of `durationBeats` under its root; `zoneChanges` when its root
    // differs from the frame before it.
    void addFrame (bool virtualRoot, size_t ownedNotes, bool zoneChanges, float durationBeats)
    {
        if (virtualRoot)
            ++virtualFrames;
        else
            ++realFrames;
        // A frame with fewer than three owned notes counts as a fragment.
        if (ownedNotes < 3)
            ++fragments;
        // The old zone must be closed before this frame's beats are added, or they would count for
        // the wrong zone. Frames under roots A, A, B lasting 1, 1 and 3 beats give zones of 2 and
        // 3 beats.
        if (zoneChanges)
            closeZone();
        runningZone += durationBeats;
    }
    // addFrame closes a zone only when the next one begins, so the caller has to close the last
    // one itself.
    void closeZone()
    {
        ++zoneTotal;
        zoneLengthTotal += runningZone;
        runningZone = 0.0;
    }
    // The shift of one common tone across a boundary of weight w.
    void addStep (double s, double w)
    {
        step.add (s, s);
        stepSquares += s * s;
        wStep += w * s;
        wStepSquares += w * s * s;
        wSum += w;
        // Tones that stay put are left out here, so the percentiles describe only real movement,
        // while the means and the root mean square include the zeros.
        if (s > 1e-4)
            steps.push_back (s);
        // Each comparison adds 0 or 1. The counts are cumulative: a step of 35 cents raises both
        // over15 and over30.
        over15 += s > 15.0;
        over30 += s > 30.0;
        over50 += s > 50.0;
    }
    // Sorts the collected vectors in place, so it is meant to run last. Where there was nothing to
    // collect, the plain means become 0, but the percentiles, the largest Tenney height and the
    // rates are not written and keep what res held.
    void writeTo (RootPathTuneResult& res)
    {
        res.zoneCount = zoneTotal;
        res.averageZoneLengthBeats = meanOf (zoneLengthTotal, zoneTotal);
        drift.writeTo (res.internalIntervalDriftMean, res.internalIntervalDriftMax);
        res.weightedInternalIntervalDriftMean = driftWeights > 0.0 ? driftWeighted / driftWeights : 0.0;
        fit.writeTo (res.internalHarmonicFitMean, res.internalHarmonicFitMax);
        distance.writeTo (res.internalHarmonicDistanceMean, res.internalHarmonicDistanceMax);
        cost.writeTo (res.internalHarmonicCostMean, res.internalHarmonicCostMax);
        harmonicReward.writeTo (res.harmonicRootConsonanceRewardMean, res.harmonicRootConsonanceRewardMax);
        onsetReward.writeTo (res.onsetRootConsonanceRewardMean, res.onsetRootConsonanceRewardMax);
        res.rootExplanationTenneyMean = meanOf (heightSum, explainedCount);
        res.rootExplanationCoverageMean = meanOf (coverageSum, coverageCount);
        shift.writeTo (res.transitionDriftMean, res.transitionDriftMax);
        energy.writeTo (res.transitionBoundaryEnergyMean, res.transitionBoundaryEnergyMax);
        res.boundaryStrengthMean = meanOf (boundarySum, shift.count);
        res.boundaryStrengthMax = boundaryMax;
        step.writeTo (res.transitionStepDriftMean, res.transitionStepDriftMax);
        res.transitionStepDriftRms = step.count > 0 ? std::sqrt (stepSquares / step.count) : 0.0;
        res.weightedTransitionStepDriftMean = wSum > 0.0 ? wStep / wSum : 0.0;
        res.weightedTransitionStepDriftRms = wSum > 0.0 ? std::sqrt (wStepSquares / wSum) : 0.0;
        res.transitionStepsOver15Cents = over15;
        res.transitionStepsOver30Cents = over30;
        res.transitionStepsOver50Cents = over50;
        if (! frameMaxima.empty())
        {
            std::sort (frameMaxima.begin(), frameMaxima.end());
            res.rootExplanationTenneyMax = frameMaxima.back();
            res.rootExplanationTenneyMaxP95 = percentile (frameMaxima, 0.95);
        }
        if (! steps.empty())
        {
            std::sort (steps.begin(), steps.end());
            res.transitionStepDriftP95 = percentile (steps, 0.95);
            res.transitionStepDriftP99 = percentile (steps, 0.99);
        }
        // The rates divide by res.harmonicFrames, which must be set before the statistics are
        // written.
        if (res.harmonicFrames > 0)
        {
            res.virtualRootUsageRate = (double) virtualFrames / res.harmonicFrames;
            res.realRootReuseRate = (double) realFrames / res.harmonicFrames;
            res.fragmentRate = (double) fragments / res.harmonicFrames;
        }
    }
};

// The frequency of the root segment a frame lies in, else the root's own.
float RootPathTuner::segmentRootFrequency (size_t f, int ri) const
{
    // Both lookups are checked for range, so this also works while the segment vectors are empty
    // or shorter than the frame list. ri must be a valid index, as the fallback reads it directly.
    const int seg = f < frameSegmentIndex.size() ? frameSegmentIndex[f] : -1;
    if (seg >= 0 && seg < (int) segmentRootFrequencies.size() && segmentRootFrequencies[(size_t) seg] > 0.0)
        return (float) segmentRootFrequencies[(size_t) seg];
    return infos[(size_t) ri].frequencyHz;
}

// Interval drift, internal harmony and the consonance rewards of a frame
// under its root.
void RootPathTuner::addFrameFit (PathStatistics& st, size_t f, int ri, float R)
{
    const auto& fr = frameList[f];
    const auto& root = infos[(size_t) ri];
    const double d = internalIntervalDrift ((int) f, root.midiNote, R);
    // A drift of 0 in a frame with fewer than two owned notes is not counted, since it would only
    // pull the mean down.
    if (d > 0.0 || fr.ownedNotes.size() >= 2)
    {
        st.drift.add (d, d);
        st.driftWeighted += fr.decisionWeight * d;
        st.driftWeights += fr.decisionWeight;
    }
    const auto hs = internalHarmonicStats ((int) f, root.midiNote, R);
    if (hs.pairCount > 0)
    {
        st.fit.add (hs.fitMean, hs.fitMax);
        st.distance.add (hs.distanceMean, hs.distanceMax);
        // The sum receives the mean plus the weighted worst pair, but the maximum receives the
        // worst pair alone, so the reported mean can exceed the reported maximum.
        st.cost.add (hs.costMean + opt.internalHarmonicMaxWeight * hs.costMax, hs.costMax);
    }
    // The rewards are averaged only over frames with enough material: two owned notes here, two
    // pitch classes starting together below.
    if (fr.ownedNotes.size() >= 2)
    {
        const double h = harmonicRootConsonance ((int) f, ri, R);
        st.harmonicReward.add (h, h);
    }
    if (fr.ownedOnsetPitchClassCount >= 2)
    {
        const double o = onsetRootConsonance ((int) f, ri, R);
        st.onsetReward.add (o, o);
    }
}

// How far the root explains the frame's other owned notes: the Tenney
// heights of their matches and the share that has one.
void RootPathTuner::addRootExplanation (PathStatistics& st, const Frame& fr, int ri, float R)
{
    const auto& root = infos[(size_t) ri];
    int owned = 0, explained = 0;
    double largest = 0.0;
    for (int n : fr.ownedNotes)
    {
        // The root is skipped because it would match itself as 1/1 with height 0 and flatter both
        // the mean and the coverage.
        if (n < 0 || n >= (int) infos.size() || ! infos[(size_t) n].eligible() || n == ri)
            continue;
        ++owned;
        const auto& note = infos[(size_t) n];
        // Uses the tuned root frequency R, not the root's own. The call may add to the match
        // cache, which is why this method is not const.
        const auto m = matchNoteToRoot (R, note.frequencyHz, root.midiNote, note.midiNote);
        const double t = tenneyHeight (m.numerator, m.denominator);
        if (std::isfinite (t))
        {
            ++explained;
            st.heightSum += t;
            ++st.explainedCount;
            largest = std::max (largest, t);
        }
    }
    // A frame whose notes are all octaves of the root still adds its maximum of 0; a frame without
    // any explained note adds nothing.
    if (explained > 0)
        st.frameMaxima.push_back (largest);
    if (owned > 0)
    {
        // With two of three notes explained the frame adds 0.67. Every frame counts the same,
        // however many notes it owns.
        st.coverageSum += (double) explained / owned;
        ++st.coverageCount;
    }
}

// The boundary before frame f > 0: its strength and the common-tone shifts
// from the root before it to frame f's root.
void RootPathTuner::addBoundaryShifts (PathStatistics& st, size_t f, int ri, float R)
{
    st.boundarySum += boundaryStrength[f];
    st.boundaryMax = std::max (st.boundaryMax, boundaryStrength[f]);
    const int pi = indexOfNote (frameRootIds[f - 1]);
    if (pi < 0)
        return;
    // The earlier root is also taken at its segment's tuning, so the shifts compare the pitches
    // actually chosen on both sides.
    const float Rp = segmentRootFrequency (f - 1, pi);
    // The geometric mean of the two decision weights: 4 and 1 give 2. The floor keeps a frame of
    // weight 0 from wiping out the boundary; against a weight of 1 it still gives 0.01.
    const double w = std::sqrt (std::max (frameList[f - 1].decisionWeight, 1e-4) * std::max (frameList[f].decisionWeight, 1e-4));
    double total = 0.0, energy = 0.0;
    // Shifts of 3 and 4 cents give a total of 7 and an energy of 25, so one large jump costs more
    // energy than several small ones of the same total. A boundary without common tones adds 0 to
    // both but is still counted.
    for (double s : commonToneShifts ((int) f - 1, pi, Rp, (int) f, ri, R))
    {
        st.addStep (s, w);
        energy += s * s;
        total += s;
    }
    st.shift.add (total, total);
    st.energy.add (energy, energy);
}

// Walks the frames in order, since zones and boundaries depend on the frame before, and lets
// PathStatistics write the totals to res at the end. The roots and segment frequencies must be
// final by then, and buildAnalysis later copies these results out of res.
void RootPathTuner::computeStatistics()
{
    PathStatistics st;
    bool evaluatedBefore = false;
    // The root id of the last frame that was evaluated. evaluatedBefore keeps the first such frame
    // from closing a zone that never began.
    int p = std::numeric_limits<int>::min();
    for (size_t f = 0; f < frameList.size(); ++f)
    {
        const int r = frameRootIds[f];
        const int ri = indexOfNote (r);
        // A frame without a known root is skipped and leaves p alone, so the same root on both
        // sides of the gap continues one zone, without the beats of the gap.
        if (ri < 0)
            continue;
        const auto& fr = frameList[f];
        const float R = segmentRootFrequency (f, ri);
        addFrameFit (st, f, ri, R);
        addRootExplanation (st, fr, ri, R);
        st.addFrame (infos[(size_t) ri].isVirtualRoot, fr.ownedNotes.size(), r != p && evaluatedBefore, fr.durationBeats);
        // Frame 0 has no boundary before it, and f - 1 would wrap around.
        if (f > 0)
            addBoundaryShifts (st, f, ri, R);
        p = r;
        evaluatedBefore = true;
    }
    // Closes the zone that the last evaluated frame left open.
    if (evaluatedBefore)
        st.closeZone();
    st.writeTo (res);
}

// Joins neighbouring frames with the same root id into one zone each and lists the notes that
// belong to it. A run whose id leads to no known note gives no zone.
void RootPathTuner::buildPreviewZones()
{
    res.previewZones.clear();
    res.previewZones.reserve (rootSequence.size());
    if (infos.empty())
        return;
    const int F = (int) frameList.size();
    // The frame of each note is looked up once, not again for every zone. Virtual roots keep -1
    // and are skipped below.
    std::vector<int> frameOf (infos.size(), -1);
    for (size_t i = 0; i < infos.size(); ++i)
        if (! infos[i].isVirtualRoot)
            frameOf[i] = frameOfNote (infos[i]);
    int j = 0;
    const int count = (int) frameRootIds.size();
    while (j < count)
    {
        // e is one past the last frame of the run: for ids 5, 5, 7 the first run is j = 0, e = 2
        // and the second j = 2, e = 3.
        int e = j + 1;
        while (e < count && frameRootIds[(size_t) e] == frameRootIds[(size_t) j])
            ++e;
        const int id = frameRootIds[(size_t) j];
        const int ri = indexOfNote (id);
        // Limits the run to frames that exist, so that the last frame can be read if there are
        // more root ids than frames.
        const int eClamped = std::min (e, F);
        if (ri >= 0 && j < eClamped)
        {
            const auto& root = infos[(size_t) ri];
            RootPathTunePreviewZone z;
            z.startBeat = frameList[(size_t) j].startBeat;
            const auto& last = frameList[(size_t) eClamped - 1];
            // The last frame counts for at least a quarter beat, so a very short zone keeps a
            // visible length: a start at 7.0 with 0.1 beats ends at 7.25.
            z.endBeat = last.startBeat + std::max (0.25f, last.durationBeats);
            z.rootNoteId = root.noteId;
            z.rootMidiNote = root.midiNote;
            z.rootIsGenerated = root.isGeneratedAnchor;
            z.rootKind = root.kind;
            // The strength of the boundary that opens the zone; the first zone has none and gets
            // 0.
            z.boundaryStrength = j > 0 && j < (int) boundaryStrength.size() ? boundaryStrength[(size_t) j] : 0.0;
            // The root is listed even if it belongs to a frame outside the zone or is virtual. If
            // it also lies inside, the loop adds it again, and the sort with unique below removes
            // the duplicate.
            z.noteIds.push_back (root.noteId);
            for (size_t i = 0; i < infos.size(); ++i)
            {
                if (infos[i].isVirtualRoot || frameOf[i] < j || frameOf[i] >= e)
                    continue;
                z.noteIds.push_back (infos[i].noteId);
                // Only the first zone may be drawn forward, to take in notes that start before
                // frame 0; a later zone would overlap the one before it.
                if (j == 0)
                    z.startBeat = std::min (z.startBeat, infos[i].analysisStartBeat);
            }
            std::sort (z.noteIds.begin(), z.noteIds.end());
            z.noteIds.erase (std::unique (z.noteIds.begin(), z.noteIds.end()), z.noteIds.end());
            res.previewZones.push_back (std::move (z));
        }
        // Stands outside the condition so that a run without a zone is passed over too; otherwise
        // the loop would never end.
        j = e;
    }
}

// Describes each frame with its tunings and candidate roots, then each boundary, and finally
// copies the summary values from res. computeStatistics therefore has to run first. The costs and
// rewards of the candidates are computed again here, only pathCost comes from the stored table.
void RootPathTuner::buildAnalysis()
{
    auto* root = new juce::DynamicObject();
    juce::Array<juce::var> framesVar, boundariesVar;
    const auto ints = [] (const std::vector<int>& v) {
        juce::Array<juce::var> a;
        for (int x : v)
            a.add (x);
        return a;
    };
    for (size_t i = 0; i < frameList.size(); ++i)
    {
        const auto& fr = frameList[i];
        const int r = frameRootIds[i];
        const int ri = indexOfNote (r);
        const int seg = frameSegmentIndex.size() > i ? frameSegmentIndex[i] : -1;
        // The tuned root frequency of the frame's segment, or -1 if it has none. In that case
        // chosenRootTunedFreq is left out and the notes below report their own frequencies.
        const double Z = seg >= 0 && seg < (int) segmentRootFrequencies.size() ? segmentRootFrequencies[(size_t) seg] : -1.0;
        auto* o = objectWith ({ { "index", (int) i },
                                { "startBeat", (double) fr.startBeat },
                                { "durationBeats", (double) fr.durationBeats },
                                { "velocityNorm", fr.velocityNorm },
                                { "durationWeight", fr.durationWeight },
                                { "decisionWeight", fr.decisionWeight },
                                { "onsetPitchClassCount", fr.onsetPitchClassCount },
                                { "chosenRootId", r } });
        if (Z > 0.0)
            o->setProperty ("chosenRootTunedFreq", Z);
        std::vector<int> activeIds, activeMidi, ownedIds, ownedMidi;
        for (int n : fr.soundingNotes)
        {
            activeIds.push_back (infos[(size_t) n].noteId);
            activeMidi.push_back (infos[(size_t) n].midiNote);
        }
        for (int n : fr.ownedNotes)
        {
            ownedIds.push_back (infos[(size_t) n].noteId);
            ownedMidi.push_back (infos[(size_t) n].midiNote);
        }
        o->setProperty ("activeNoteIds", ints (activeIds));
        o->setProperty ("activeMidiNotes", ints (activeMidi));
        o->setProperty ("ownedNoteIds", ints (ownedIds));
        o->setProperty ("ownedMidiNotes", ints (ownedMidi));
        juce::Array<juce::var> tunings;
        for (int n : fr.soundingNotes)
        {
            const auto& note = infos[(size_t) n];
            // The note's own frequency stands unless the segment has a tuned root. Then the root
            // gets exactly that frequency, and the other notes get the one matched to it.
            double tuned = note.frequencyHz;
            if (Z > 0.0)
            {
                if (note.noteId == r)
                    tuned = Z;
                else if (ri >= 0)
                    tuned = matchNoteToRoot ((float) Z, note.frequencyHz, infos[(size_t) ri].midiNote, note.midiNote).frequency;
            }
            tunings.add (juce::var (objectWith ({ { "noteId", note.noteId }, { "midiNote", note.midiNote }, { "tunedFreq", tuned } })));
        }
        o->setProperty ("noteTunings", tunings);
        juce::Array<juce::var> cands;
        // Candidates are judged at their own frequency, not at the segment's tuning, so their
        // figures can differ from those of the chosen path. activeInFrame uses a binary search and
        // so relies on soundingNotes being in ascending order; ownedNotes is scanned and may have
        // any order.
        for (size_t j = 0; j < fr.candidateRoots.size(); ++j)
        {
            const int k = fr.candidateRoots[j];
            const auto& c = infos[(size_t) k];
            int explained = 0;
            double sum = 0.0, largest = 0.0;
            for (int n : fr.ownedNotes)
            {
                // As in addRootExplanation, the candidate does not count as explaining itself.
                if (n == k || ! infos[(size_t) n].eligible())
                    continue;
                const auto m = matchNoteToRoot (c.frequencyHz, infos[(size_t) n].frequencyHz, c.midiNote, infos[(size_t) n].midiNote);
                const double t = tenneyHeight (m.numerator, m.denominator);
                if (std::isfinite (t))
                {
                    ++explained;
                    sum += t;
                    largest = std::max (largest, t);
                }
            }
            // A missing or infinite path cost, as for a candidate that no path reached, is
            // reported as 1e12, so the value stays a finite number.
            const double path = (i < bestPathCost.size() && j < bestPathCost[i].size() && std::isfinite (bestPathCost[i][j]))
                                    ? bestPathCost[i][j]
                                    : 1e12;
            // The costs are asked for in property order (a braced list runs in order).
            cands.add (juce::var (objectWith (
                { { "noteId", c.noteId },
                  { "midiNote", c.midiNote },
                  { "isVirtual", c.isVirtualRoot },
                  { "generatedAnchor", c.isGeneratedAnchor },
                  { "rawLocalCost", plainRootCost ((int) i, k) },
                  { "localCost", contextRootCost ((int) i, k) },
                  { "harmonicRootConsonanceReward", harmonicRootConsonance ((int) i, k, c.frequencyHz) },
                  { "onsetRootConsonanceReward", onsetRootConsonance ((int) i, k, c.frequencyHz) },
                  { "triadRootEvidence", triadRootEvidence ((int) i, k) },
                  { "explanationIntervalCount", explained },
                  { "explanationTenneyMean", explained > 0 ? sum / explained : 0.0 },
                  { "explanationTenneyMax", largest },
                  { "pathCost", path },
                  { "activeInFrame", std::binary_search (fr.soundingNotes.begin(), fr.soundingNotes.end(), k) },
                  { "ownedInFrame", std::find (fr.ownedNotes.begin(), fr.ownedNotes.end(), k) != fr.ownedNotes.end() } })));
        }
        o->setProperty ("candidates", cands);
        o->setProperty ("boundaryStrength", i > 0 ? boundaryStrength[i] : 0.0);
        framesVar.add (juce::var (o));
        // One entry for each pair of neighbouring frames, so n frames give n - 1 boundaries,
        // whether or not the root changes there.
        if (i > 0)
        {
            boundariesVar.add (juce::var (objectWith ({ { "prevFrame", (int) i - 1 },
                                                        { "nextFrame", (int) i },
                                                        { "boundaryStrength", boundaryStrength[i] },
                                                        { "rootChanged", frameRootIds[i] != frameRootIds[i - 1] } })));
        }
    }
    root->setProperty ("frames", framesVar);
    root->setProperty ("boundaries", boundariesVar);
    // These names must match the property names that resultToVar writes. A name it does not know
    // yields an empty value, not an error, so a renamed field would go missing without notice.
    static constexpr const char* reported[] = {
        "totalCost", "rootChanges", "zoneCount", "averageZoneLengthBeats", "internalIntervalDriftMean",
        "internalIntervalDriftMax", "internalHarmonicFitMean", "internalHarmonicFitMax", "internalHarmonicDistanceMean",
        "internalHarmonicDistanceMax", "internalHarmonicCostMean", "internalHarmonicCostMax",
        "harmonicRootConsonanceRewardMean", "harmonicRootConsonanceRewardMax", "onsetRootConsonanceRewardMean",
        "onsetRootConsonanceRewardMax", "rootExplanationTenneyMean", "rootExplanationTenneyMaxP95",
        "rootExplanationTenneyMax", "rootExplanationCoverageMean", "transitionDriftMean", "transitionDriftMax",
        "transitionStepDriftMean", "transitionStepDriftRms", "transitionStepDriftP95", "transitionStepDriftP99",
        "transitionStepDriftMax", "transitionStepsOver15Cents", "transitionStepsOver30Cents",
        "transitionStepsOver50Cents", "transitionBoundaryEnergyMean", "transitionBoundaryEnergyMax",
        "virtualRootUsageRate", "realRootReuseRate", "fragmentRate", "boundaryStrengthMean", "boundaryStrengthMax",
        "boundaryMergeCandidates", "boundaryMergesApplied", "harmonicZoneSpans", "averageHarmonicZoneSpanFrames",
        "maxHarmonicZoneSpanFrames", "frameDecisionWeightMean", "frameDecisionWeightMax",
        "weightedInternalIntervalDriftMean", "weightedTransitionStepDriftMean", "weightedTransitionStepDriftRms",
        "externalRootFrames"
    };
    const auto all = resultToVar (res);
    for (const char* key : reported)
        root->setProperty (key, all.getProperty (key, {}));
    // The var takes a counted reference to the object, so from here on res.analysis keeps it alive
    // and nothing has to delete it.
    res.analysis = juce::var (root);
}

// Puts the figures of the run on one line of name=value pairs, with fractions cut to three
// decimals. It only reads res and the settings, so it has to come after the statistics; the
// elapsed time is taken at the moment of the call.
std::string RootPathTuner::finalLogLine (const juce::String& tuningName) const
{
    const auto d3 = [] (double v) { return fixed (v, 3); };
    std::string s = "[ROOT PATH TUNE] notes=" + std::to_string (res.notesConsidered)
                    + " drumsSkipped=" + std::to_string (res.drumNotesSkipped) + " frames=" + std::to_string (res.harmonicFrames)
                    + " roots=" + std::to_string (res.rootsChosen) + " rootLinks=" + std::to_string (res.rootLinksCreated)
                    + " noteLinks=" + std::to_string (res.noteLinksCreated) + " rootChanges=" + std::to_string (res.rootChanges)
                    + " zoneCount=" + std::to_string (res.zoneCount) + " internalHarmonicCost=" + d3 (res.internalHarmonicCostMean)
                    + " harmonicReward=" + d3 (res.harmonicRootConsonanceRewardMean)
                    + " onsetReward=" + d3 (res.onsetRootConsonanceRewardMean) + " stepRms=" + d3 (res.transitionStepDriftRms)
                    + " weightedStepRms=" + d3 (res.weightedTransitionStepDriftRms)
                    + " frameWeightMean=" + d3 (res.frameDecisionWeightMean) + " stepMax=" + d3 (res.transitionStepDriftMax)
                    + " stepsOver30=" + std::to_string (res.transitionStepsOver30Cents)
                    + " boundaryMean=" + d3 (res.boundaryStrengthMean)
                    + " externalRootFrames=" + std::to_string (res.externalRootFrames) + " rootDirection=forward"
                    + " matchMode=" + (iv.useIntervalSnapping ? "intervals" : "harmonics")
                    + " tuning=" + tuningName.toStdString() + " activeIntervals=" + std::to_string (iv.activeIntervals.size())
                    + " customSubIntervals=" + std::to_string (iv.subIntervals.size()) + " cost=" + d3 (bestTotalCost)
                    + " elapsedMs=" + std::to_string (elapsedMs());
    return s;
}
} // namespace Sonvale::harmony::rootpath
