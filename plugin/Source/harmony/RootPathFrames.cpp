// Frames and zones: the harmonic frames cut at the notes' analysis onsets
// and ends, the notes each frame owns, the optional merge of weak
// boundaries, and the boundary strengths that part the frames into zones.

#include "harmony/RootPathTunerShared.h"

#include <numeric>

namespace Sonvale::harmony::rootpath
{
// A frame shorter than window is treated as window long, so a note can still overlap a very short
// frame. An overlap of E or less at either edge counts as none. For a frame at 4.0 lasting 1.0,
// with window no longer than that, a note from 4.25 to 6.0 gives 5.0 - 4.25 = 0.75.
double RootPathTuner::overlapWithFrame (const Frame& f, float a, float b) const noexcept
{
    const float s = f.startBeat;
    const float end = s + std::max (window, f.durationBeats);
    if (s >= b - E || a + E >= end)
        return 0.0;
    return std::max (0.0f, std::min (end, b) - std::max (s, a));
}

// Returns an index into frameList, or -1 when no rule finds a frame. The rules run in order of
// priority and the first hit wins. The searches need frameStarts to be ascending and to match
// frameList index for index, which is why refreshFrames rebuilds it and the durations before
// asking for owners.
int RootPathTuner::ownerFrameOf (float a, float b) const
{
    const int count = (int) frameList.size();
    if (count == 0)
        return -1;
    // 1. At the onset.
    {
        int best = -1;
        float bestDistance = 0.0f;
        auto it = std::lower_bound (frameStarts.begin(), frameStarts.end(), a - E);
        for (int k = (int) (it - frameStarts.begin()); k < count && frameStarts[(size_t) k] <= a + E; ++k)
        {
            if (overlapWithFrame (frameList[(size_t) k], a, b) <= E)
                continue;
            const float d = std::abs (frameStarts[(size_t) k] - a);
            // A later frame must be nearer by more than E to win, so near ties stay with the
            // earlier frame.
            if (best < 0 || d < bestDistance - E)
            {
                best = k;
                bestDistance = d;
            }
        }
        if (best >= 0)
            return best;
    }
    // 2. Best overlap near the onset.
    {
        int best = -1;
        double bestOverlap = 0.0;
        auto it = std::lower_bound (frameStarts.begin(), frameStarts.end(), a - E);
        for (int k = (int) (it - frameStarts.begin()); k < count; ++k)
        {
            const float s = frameStarts[(size_t) k];
            // Starts ascend, so the search can stop at the first frame that begins too long after
            // the onset or too close to the note's end.
            if (s > a + window + E || s >= b - E)
                break;
            const double o = overlapWithFrame (frameList[(size_t) k], a, b);
            if (o > bestOverlap + E)
            {
                best = k;
                bestOverlap = o;
            }
        }
        if (best >= 0)
            return best;
    }
    // 3. The frame in force at the onset.
    auto it = std::upper_bound (frameStarts.begin(), frameStarts.end(), a + E);
    const int k = it == frameStarts.begin() ? 0 : (int) (it - frameStarts.begin()) - 1;
    // The start must lie within window of the onset, so a note that enters deep inside a long
    // frame gets no owner, even though it sounds there.
    if (std::abs (frameStarts[(size_t) k] - a) <= window + E && overlapWithFrame (frameList[(size_t) k], a, b) > E)
        return k;
    return -1;
}

// Derives durations, owners, masks and weights from the frames' startBeat and soundingNotes
// together with infos. Those two fields are input and are left untouched. It has to run after
// frameList changes, because ownerFrameByNoteId holds frame indices and frameStarts and the weight
// sums describe the whole list.
void RootPathTuner::refreshFrames()
{
    float m = 0.0f;
    bool any = false;
    for (const auto& n : infos)
    {
        m = any ? std::max (m, n.analysisEndBeat) : n.analysisEndBeat;
        any = true;
    }
    for (size_t k = 0; k < frameList.size(); ++k)
    {
        auto& f = frameList[k];
        // A frame lasts until the next one starts, even if fewer than two notes sound for part of
        // that time. The last frame runs to the latest analysis end.
        if (k + 1 < frameList.size())
        {
            const float d = frameList[k + 1].startBeat - f.startBeat;
            f.durationBeats = d > 0.0f ? d : 0.0f;
        }
        else
            f.durationBeats = std::max (0.0f, m - f.startBeat);
    }
    frameStarts.clear();
    frameStarts.reserve (frameList.size());
    for (const auto& f : frameList)
        frameStarts.push_back (f.startBeat);

    ownerFrameByNoteId.clear();
    for (auto& f : frameList)
    {
        f.soundingPitchClassMask = f.onsetPitchClassMask = f.ownedPitchClassMask = f.ownedOnsetPitchClassMask = 0;
        f.soundingPitchClassCount = f.onsetPitchClassCount = f.ownedPitchClassCount = f.ownedOnsetPitchClassCount = 0;
        // A frame that ends up owning no notes keeps velocityNorm at 1, so velocity does not lower
        // its weight.
        f.velocityNorm = f.durationWeight = f.decisionWeight = 1.0;
        f.onsetNotes.clear();
        f.ownedNotes.clear();
        f.ownedOnsetNotes.clear();
    }
    for (size_t i = 0; i < infos.size(); ++i)
    {
        const auto& n = infos[i];
        // Notes that are not eligible get no owner, but they can still be in soundingNotes and so
        // count in the sounding masks.
        if (! n.eligible())
            continue;
        const int owner = ownerFrameOf (n.analysisStartBeat, n.analysisEndBeat);
        if (owner >= 0)
        {
            frameList[(size_t) owner].ownedNotes.push_back ((int) i);
            ownerFrameByNoteId[n.noteId] = owner;
        }
    }
    // The floors keep the division and the power finite, and hi is never below lo, so the clamps
    // have a valid range.
    const double r = std::max (opt.frameDurationWeightReferenceBeats, 1e-4);
    const double p = std::max (opt.frameDurationWeightPower, 0.0);
    const double lo = std::max (opt.frameDecisionWeightFloor, 1e-4);
    const double hi = std::max (opt.frameDecisionWeightCeiling, lo);
    const double w = clampValue (opt.frameVelocityWeight, 0.0, 1.0);
    decisionWeightSum = 0.0;
    decisionWeightMax = 0.0;
    // The pitch classes of `notes`, and the notes with their pitch classes
    // that start at the frame's start.
    const auto gather = [this] (const Frame& f, const std::vector<int>& notes, uint16_t& mask, uint16_t& onsetMask,
                                std::vector<int>& onsetNotes) {
        for (int i : notes)
        {
            const auto& n = infos[(size_t) i];
            const uint16_t bit = (uint16_t) (1u << pitchClass (n.midiNote));
            mask |= bit;
            if (std::abs (n.analysisStartBeat - f.startBeat) <= E)
            {
                onsetMask |= bit;
                onsetNotes.push_back (i);
            }
        }
    };
    for (auto& f : frameList)
    {
        gather (f, f.soundingNotes, f.soundingPitchClassMask, f.onsetPitchClassMask, f.onsetNotes);
        gather (f, f.ownedNotes, f.ownedPitchClassMask, f.ownedOnsetPitchClassMask, f.ownedOnsetNotes);
        double velocitySum = 0.0;
        for (int i : f.ownedNotes)
            velocitySum += clampValue (infos[(size_t) i].velocity, 1, 127);
        if (! f.ownedNotes.empty())
            f.velocityNorm = velocitySum / ((double) f.ownedNotes.size() * 127.0);
        const double base = std::pow (std::max ((double) f.durationBeats / r, 1e-4), p);
        f.durationWeight = clampValue (base, lo, hi);
        // Velocity can only lower the weight. With base 1.0, w 0.5 and velocityNorm 0.6 the result
        // is 1 - 0.5 * 0.4 = 0.8. Clamping comes last, so a quiet frame still keeps at least lo.
        f.decisionWeight = clampValue (base * (1.0 - w * (1.0 - clampValue (f.velocityNorm, 0.0, 1.0))), lo, hi);
        decisionWeightSum += f.decisionWeight;
        decisionWeightMax = std::max (decisionWeightMax, f.decisionWeight);
        f.soundingPitchClassCount = bits (f.soundingPitchClassMask);
        f.onsetPitchClassCount = bits (f.onsetPitchClassMask);
        f.ownedPitchClassCount = bits (f.ownedPitchClassMask);
        f.ownedOnsetPitchClassCount = bits (f.ownedOnsetPitchClassMask);
    }
}

// Drops frames that own fewer than two notes. Durations, frameStarts and owner indices are stale
// afterwards, so callers run refreshFrames next.
void RootPathTuner::pruneFrames()
{
    frameList.erase (std::remove_if (frameList.begin(), frameList.end(),
                                     [] (const Frame& f) { return f.ownedNotes.size() < 2; }),
                     frameList.end());
}

// Returns false when no frame is left. For notes at 0 to 2 and 1 to 3 the boundaries are 0, 1, 2
// and 3, but two notes sound only at 1, so one frame starts there and refreshFrames gives it a
// duration of 3 - 1 = 2.
bool RootPathTuner::buildFrames()
{
    std::vector<float> values;
    values.reserve (infos.size() * 2);
    for (const auto& n : infos)
    {
        values.push_back (n.analysisStartBeat);
        values.push_back (n.analysisEndBeat);
    }
    std::sort (values.begin(), values.end());
    std::vector<float> boundaries;
    boundaries.reserve (values.size());
    for (float v : values)
        if (boundaries.empty() || v > boundaries.back() + E)
            boundaries.push_back (v);

    // Sounding notes by a sweep over starts: a note sounds at t when its
    // analysis start <= t + E < its analysis end.
    std::vector<int> byStart (infos.size());
    std::iota (byStart.begin(), byStart.end(), 0);
    std::sort (byStart.begin(), byStart.end(), [this] (int a, int b) {
        return infos[(size_t) a].analysisStartBeat < infos[(size_t) b].analysisStartBeat;
    });
    frameList.clear();
    frameList.reserve (boundaries.size());
    std::vector<int> active;
    size_t next = 0;
    for (float t : boundaries)
    {
        while (next < byStart.size() && infos[(size_t) byStart[next]].analysisStartBeat <= t + E)
            active.push_back (byStart[next++]);
        // Ended notes leave after the new ones enter, so a note that stops at t does not count as
        // sounding with one that starts at t.
        active.erase (std::remove_if (active.begin(), active.end(),
                                      [&] (int i) { return ! (t + E < infos[(size_t) i].analysisEndBeat); }),
                      active.end());
        if (active.size() >= 2)
        {
            Frame f;
            f.startBeat = t;
            f.soundingNotes = active;
            // The sweep adds notes in start order; sorting puts them back in infos order,
            // independent of how equal starts were sorted.
            std::sort (f.soundingNotes.begin(), f.soundingNotes.end());
            frameList.push_back (std::move (f));
        }
    }
    res.harmonicFrames = (int) frameList.size();
    if (frameList.empty())
        return false;

    // Removing a frame lengthens the one before it and frees the notes it owned, so ownership can
    // shift. Owners are therefore worked out again and pruned a second time, and the refresh after
    // the loop brings the indices in line with the final list.
    for (int pass = 0; pass < 2; ++pass)
    {
        refreshFrames();
        pruneFrames();
        res.harmonicFrames = (int) frameList.size();
        if (frameList.empty())
            return false;
    }
    refreshFrames();
    if (opt.enableBoundaryMergeRefinement && frameList.size() > 1)
        boundaryMerge();
    res.harmonicFrames = (int) frameList.size();
    res.frameDecisionWeightMean = frameList.empty() ? 0.0 : decisionWeightSum / (double) frameList.size();
    res.frameDecisionWeightMax = decisionWeightMax;
    if (frameList.empty())
        return false;
    computeBoundaryStrengthAndZones();
    return true;
}

// Needs the masks from a completed refreshFrames. Entry 0 of boundaryStrength stays 0 because no
// frame precedes it. Without virtual roots there are no zones; without zone scoping all frames
// share zone 0.
void RootPathTuner::computeBoundaryStrengthAndZones()
{
    const size_t n = frameList.size();
    // One minus shared over combined pitch classes. C E G against C F A shares 1 of 5, giving 0.8;
    // two empty masks give 0.
    const auto distance = [] (uint16_t x, uint16_t y) {
        const int u = bits ((uint16_t) (x | y));
        return u == 0 ? 0.0 : 1.0 - (double) bits ((uint16_t) (x & y)) / (double) u;
    };
    boundaryStrength.assign (n, 0.0);
    for (size_t k = 1; k < n; ++k)
    {
        const auto& prev = frameList[k - 1];
        const auto& f = frameList[k];
        double value = distance (prev.soundingPitchClassMask, f.soundingPitchClassMask);
        // New onsets can make a boundary stronger than the change of sounding notes alone. If B
        // joins a held C E G, the sounding distance is 1 - 3/4 = 0.25, but the onset distance is
        // 1, so a weight of 0.6 raises the value to 0.6.
        if (f.onsetPitchClassCount > 0)
            value = std::max (value, clampValue (opt.boundaryOnsetWeight * distance (prev.soundingPitchClassMask,
                                                                                     f.onsetPitchClassMask),
                                                 0.0, 1.0));
        boundaryStrength[k] = value;
    }
    zoneOfFrame.assign (n, 0);
    zones = 0;
    if (opt.synthesizeVirtualRoots && n > 0)
    {
        zones = 1;
        if (opt.scopeVirtualRootsToHarmonicZones)
        {
            const double t = clampValue (opt.virtualRootZoneBoundaryThreshold, 0.0, 1.0);
            for (size_t k = 1; k < n; ++k)
            {
                // The mask test keeps a restruck chord in its zone. Striking C again under a held
                // C E G has an onset distance of 1 - 1/3, which could pass the threshold although
                // the harmony is unchanged.
                if (frameList[k].soundingPitchClassMask != frameList[k - 1].soundingPitchClassMask
                    && boundaryStrength[k] >= t)
                    ++zones;
                zoneOfFrame[k] = zones - 1;
            }
        }
    }
}

// ---------------------------------------------------------------- boundary merge

bool RootPathTuner::boundaryRootFit (const Frame& f, int& midi, float& hz, double& cost) const
{
    midi = -1;
    hz = 0.0f;
    cost = inf;
    if (f.ownedNotes.size() < 2)
        return false;
    // Tries the twelve equal-tempered roots of one octave and keeps the cheapest; on equal cost
    // the lower root stays.
    for (int m = 24; m <= 35; ++m)
    {
        const float R = equalTempered (m);
        double sum = 0.0, weights = 0.0;
        for (int i : f.ownedNotes)
        {
            const auto& n = infos[(size_t) i];
            double c = 0.0;
            const auto match = matchBoundary (R, n.frequencyHz, m, n.midiNote, c);
            // Notes without a usable match are left out of the mean rather than penalised.
            if (! positiveFinite (match.frequency))
                continue;
            const double w = clampValue ((double) n.velocity / 127.0, 0.05, 1.0);
            // Cost grows with mistuning and with ratio complexity. A 3/2 match that is 2 cents off
            // costs 0.04 + 1.585 + 1 = 2.625, weighted by velocity.
            sum += w * (0.02 * std::abs ((double) match.cents) + std::log2 ((double) match.numerator)
                        + std::log2 ((double) match.denominator));
            weights += w;
        }
        if (weights <= 0.0)
            continue;
        const double c = sum / weights;
        if (c < cost)
        {
            cost = c;
            midi = m;
            hz = R;
        }
    }
    return midi >= 0 && std::isfinite (cost);
}

// Sums, in cents, how far the pitches common to both frames would move between the tunings implied
// by the two roots. A tone matched at 440 Hz in one and 442 Hz in the other adds about 7.9. Pairs
// lacking a match on either side add nothing.
double RootPathTuner::boundaryCommonToneDrift (const Frame& a, int ma, float ha, const Frame& b, int mb, float hb) const
{
    if (! (ha > 0.0f) || ! (hb > 0.0f))
        return 0.0;
    double drift = 0.0;
    forEachPartner (infos, b.soundingNotes, a.soundingNotes, false, samePitch, [&] (const NoteInfo& ni, const NoteInfo& nj) {
        double c = 0.0;
        const float ta = matchBoundary (ha, nj.frequencyHz, ma, nj.midiNote, c).frequency;
        const float tb = matchBoundary (hb, ni.frequencyHz, mb, ni.midiNote, c).frequency;
        if (ta > 0.0f && tb > 0.0f)
            drift += std::abs (1200.0 * std::log2 ((double) tb / (double) ta));
    });
    return drift;
}

// Walks the frames once from left to right and replaces a pair by its union when keeping the
// boundary gains too little. frameList stays unmerged until the walk ends, so the pairs are judged
// against the original frames.
void RootPathTuner::boundaryMerge()
{
    const double g = std::max (opt.minimumBoundaryGain, 0.0);
    const double dw = std::max (opt.boundaryMergeDriftWeight, 0.0);
    const double D = std::max (opt.maxBoundaryMergeDriftCents, 0.0);
    const double S = std::max (opt.maxBoundaryMergeSpanBeats, 0.0);
    // At least 2, because a merged frame must own two notes to be accepted.
    const size_t K = (size_t) std::max (opt.maxBoundaryMergeOwnedNotes, 2);

    std::vector<Frame> merged;
    merged.reserve (frameList.size());
    bool anyMerge = false;
    size_t i = 0;
    while (i < frameList.size())
    {
        if (i + 1 == frameList.size())
        {
            merged.push_back (frameList[i]);
            break;
        }
        const Frame A = frameList[i];
        const Frame B = frameList[i + 1];
        Frame M;
        M.startBeat = A.startBeat;
        M.soundingNotes = A.soundingNotes;
        for (int n : B.soundingNotes)
            if (std::find (A.soundingNotes.begin(), A.soundingNotes.end(), n) == A.soundingNotes.end())
                M.soundingNotes.push_back (n);
        const float e = B.startBeat + std::max (window, B.durationBeats);
        M.durationBeats = std::max (0.0f, e - A.startBeat);
        // Measured here from the end of B, since the refresh below resets the duration of M, as
        // sole frame, to the latest note end.
        const double span = (double) e - (double) A.startBeat;
        ++res.boundaryMergeCandidates;

        {
            // refreshFrames works on the member list, so M is put there alone to get its owned
            // notes. The second refresh restores the owners, starts and weight sums of the real
            // frames, which the same call had overwritten.
            std::vector<Frame> real;
            real.swap (frameList);
            frameList.push_back (M);
            refreshFrames();
            M = frameList.front();
            frameList.swap (real);
            refreshFrames();
        }

        bool merge = span <= S && M.ownedNotes.size() >= 2 && M.ownedNotes.size() <= K;
        int ma = -1, mb = -1, mm = -1;
        float ha = 0, hb = 0, hm = 0;
        double ca = inf, cb = inf, cm = inf;
        if (merge)
            merge = boundaryRootFit (A, ma, ha, ca) && boundaryRootFit (B, mb, hb, cb) && boundaryRootFit (M, mm, hm, cm);
        if (merge)
        {
            const double drift = boundaryCommonToneDrift (A, ma, ha, B, mb, hb);
            const double wa = std::max ((double) A.durationBeats, 1e-4), wb = std::max ((double) B.durationBeats, 1e-4);
            // The boundary goes when its gain is below g. With costs 2 over 1 beat and 4 over 3
            // beats the mean is 3.5; drift 5 at weight 0.02 adds 0.1. A merged cost of 3.6 then
            // gives a gain of 0, so any g above 0 merges. Drift counts against keeping the frames
            // apart, yet more than D rules the merge out.
            merge = drift <= D && g > cm - ((ca * wa + cb * wb) / (wa + wb) + dw * drift);
        }
        if (merge)
        {
            merged.push_back (std::move (M));
            ++res.boundaryMergesApplied;
            anyMerge = true;
            // Both frames are used up, so a merged frame is not joined to the next one.
            i += 2;
        }
        else
        {
            merged.push_back (A);
            i += 1;
        }
    }
    // The last refresh in the loop already left the state matching the unchanged frameList.
    if (! anyMerge)
        return;
    frameList = std::move (merged);
    refreshFrames();
    pruneFrames();
    refreshFrames();
}

// Notes without an owner, such as ineligible ones, fall back to the frame that spans their onset.
// A note that starts before the first frame goes to frame 0. Otherwise the last frame begun must
// be within window and overlap the note, or the result is -1. Relies on the state left by
// refreshFrames.
int RootPathTuner::frameOfNote (const NoteInfo& n) const
{
    if (const auto it = ownerFrameByNoteId.find (n.noteId); it != ownerFrameByNoteId.end())
        return it->second;
    const int F = (int) frameList.size();
    for (int k = 0; k < F; ++k)
    {
        const auto& fr = frameList[(size_t) k];
        if (fr.startBeat <= n.analysisStartBeat + E && n.analysisStartBeat < fr.startBeat + fr.durationBeats - E)
            return k;
        if (fr.startBeat > n.analysisStartBeat + E)
            break; // starts only grow
    }
    if (F > 0 && frameList.front().startBeat - E > n.analysisStartBeat)
        return 0;
    if (frameStarts.empty())
        return -1;
    const auto it = std::upper_bound (frameStarts.begin(), frameStarts.end(), n.analysisStartBeat + E);
    const int b = it == frameStarts.begin() ? 0 : (int) (it - frameStarts.begin()) - 1;
    if (b < 0 || b >= F)
        return -1;
    const auto& fr = frameList[(size_t) b];
    if (std::abs (fr.startBeat - n.analysisStartBeat) <= E + window
        && overlapWithFrame (fr, n.analysisStartBeat, n.analysisEndBeat) > E)
        return b;
    return -1;
}
} // namespace Sonvale::harmony::rootpath
