// The cost of moving from one root to the next between frames: common-tone
// shifts, held-note retunes, unisons and repeated pitches across the
// boundary, and the root-change penalties.

#include "harmony/RootPathTunerShared.h"

namespace Sonvale::harmony::rootpath
{
// Prices the step from root p in one frame to root n in a later one. transitionCost covers the
// change of root itself, eased by boundary strength, while rootChangeDriftCost covers how far
// sounding pitches move because of it. The drift side first asks framesSharePitch, whose answer is
// remembered per frame pair, and returns 0 when no eligible notes share a pitch. Its later terms
// are remembered by frames, roots and rounded frequencies, but not by options, so the options must
// not change during a run.
bool RootPathTuner::framesSharePitch (int a, int b)
{
    const FramePairKey key { a, b };
    if (const auto* hit = sharedPitchByFramePair.find (key))
        return *hit;
    bool shared = false;
    for (int v : frameList[(size_t) b].soundingNotes)
        for (int u : frameList[(size_t) a].soundingNotes)
            shared = shared
                     || (infos[(size_t) v].eligible() && infos[(size_t) u].eligible()
                         && infos[(size_t) u].midiNote == infos[(size_t) v].midiNote);
    sharedPitchByFramePair.insert (key, shared);
    return shared;
}

// Gives one unsigned shift in cents for each partnered pair that can be tuned on both sides, and
// an empty list for bad indices or frames without a shared pitch. A note tuned to 660 Hz under the
// old root and 663 Hz under the new one yields about 7.9.
std::vector<double> RootPathTuner::commonToneShifts (int a, int p, float fa, int b, int n, float fb)
{
    std::vector<double> shifts;
    if (a < 0 || b < 0 || a >= (int) frameList.size() || b >= (int) frameList.size() || p < 0 || n < 0
        || p >= (int) infos.size() || n >= (int) infos.size() || ! framesSharePitch (a, b))
        return shifts;
    const auto& A = frameList[(size_t) a];
    const auto& B = frameList[(size_t) b];
    const int pm = infos[(size_t) p].midiNote, nm = infos[(size_t) n].midiNote;
    forEachPartner (infos, A.soundingNotes, B.soundingNotes, true, samePitch, [&] (const NoteInfo& nu, const NoteInfo& nv) {
        const float t1 = matchNoteToRoot (fa, nu.frequencyHz, pm, nu.midiNote).frequency;
        const float t2 = matchNoteToRoot (fb, nv.frequencyHz, nm, nv.midiNote).frequency;
        if (t1 > 0.0f && t2 > 0.0f)
            shifts.push_back (std::abs (1200.0 * std::log2 ((double) t2 / (double) t1)));
    });
    return shifts;
}

// Sums up to four terms, each switched on by its own option weights. The notes of frame a are
// tuned to root p at fa, those of frame b to root n at fb.
double RootPathTuner::rootChangeDriftCost (int a, int p, float fa, int b, int n, float fb)
{
    if (a < 0 || b < 0 || a >= (int) frameList.size() || b >= (int) frameList.size() || p < 0 || n < 0
        || p >= (int) infos.size() || n >= (int) infos.size())
        return 0.0;
    // Frames with no pitch in common give 0 whatever the roots.
    if (! framesSharePitch (a, b))
        return 0.0;
    const ShiftKey key { (size_t) a, (size_t) b, p, n, frequencyKey (fa), frequencyKey (fb) };
    // A frequency without a valid key is computed each time, since all such frequencies share one
    // key.
    const bool memo = key.fromKey != invalidFrequencyKey && key.toKey != invalidFrequencyKey;
    // The same key serves three terms, so each needs a map of its own.
    const auto memoised = [&] (FlatMemo<ShiftKey, double>& map, auto compute) {
        if (memo)
            if (const auto* hit = map.find (key))
                return *hit;
        const double v = compute();
        if (memo)
            map.insert (key, v);
        return v;
    };
    const auto& A = frameList[(size_t) a];
    const auto& B = frameList[(size_t) b];
    const int pm = infos[(size_t) p].midiNote, nm = infos[(size_t) n].midiNote;
    // Reports false when either side has no positive tuning, and the callers then leave the pair
    // out instead of counting it as a shift of 0.
    const auto shift = [&] (const NoteInfo& u, const NoteInfo& v, double& s) {
        const float t1 = matchNoteToRoot (fa, u.frequencyHz, pm, u.midiNote).frequency;
        const float t2 = matchNoteToRoot (fb, v.frequencyHz, nm, v.midiNote).frequency;
        if (! (t1 > 0.0f) || ! (t2 > 0.0f))
            return false;
        s = std::abs (1200.0 * std::log2 ((double) t2 / (double) t1));
        return true;
    };

    double total = 0.0;
    if (opt.commonToneShiftWeight > 0.0 || opt.commonToneShiftOutlierWeight > 0.0)
        total += memoised (commonToneMap, [&] {
            double sum = 0.0;
            // Summed and not averaged, so each further common tone that moves raises the cost.
            for (double s : commonToneShifts (a, p, fa, b, n, fb))
                sum += opt.commonToneShiftWeight * s
                       + outlier (s, opt.commonToneShiftOutlierThresholdCents, opt.commonToneShiftOutlierWeight);
            return sum;
        });
    // Follows the same note across both frames. This term goes straight into the total without a
    // memo.
    if (opt.heldNoteRetuneWeight > 0.0 || opt.heldNoteRetuneOutlierWeight > 0.0)
        forEachPartner (infos, A.soundingNotes, B.soundingNotes, true, sameNote, [&] (const NoteInfo& nu, const NoteInfo& nv) {
            double s = 0.0;
            if (shift (nu, nv, s))
                total += opt.heldNoteRetuneWeight * s
                         + outlier (s, opt.heldNoteRetuneOutlierThresholdCents, opt.heldNoteRetuneOutlierWeight);
        });
    const float Eb = B.startBeat;
    // Another note on the pitch of a note v that starts at the boundary.
    const auto repeatsAtOnset = [Eb] (const NoteInfo& u, const NoteInfo& v) {
        // The start is compared with a small tolerance, because beats are floats.
        return ! (std::abs (v.analysisStartBeat - Eb) > 0.0001f) && u.noteId != v.noteId && u.midiNote == v.midiNote;
    };
    if (opt.samePitchUnisonWeight > 0.0 || opt.samePitchUnisonOutlierWeight > 0.0)
        total += memoised (unisonMap, [&] {
            double sum = 0.0;
            int pairs = 0;
            forEachPartner (infos, A.soundingNotes, B.soundingNotes, false, repeatsAtOnset, [&] (const NoteInfo& nu, const NoteInfo& nv) {
                double s = 0.0;
                // The earlier note must sound across the boundary, so that both notes are heard at
                // once. The tuning comes last in the test, so pairs ruled out by time need no
                // match.
                if (! (nu.analysisStartBeat < Eb - 0.0001f) || ! (nu.analysisEndBeat > Eb + 0.0001f) || ! shift (nu, nv, s))
                    return;
                sum += opt.samePitchUnisonWeight * s
                       + outlier (s, opt.samePitchUnisonOutlierThresholdCents, opt.samePitchUnisonOutlierWeight);
                ++pairs;
            });
            return pairs > 0 ? sum / pairs : 0.0;
        });
    // The maximum gap is a divisor below and must be positive.
    if ((opt.repeatedPitchContinuityWeight > 0.0 || opt.repeatedPitchContinuityOutlierWeight > 0.0)
        && opt.repeatedPitchContinuityMaxGapBeats > 0.0)
        total += memoised (repeatedMap, [&] {
            const double maxGap = opt.repeatedPitchContinuityMaxGapBeats;
            double sum = 0.0;
            int pairs = 0;
            forEachPartner (infos, A.soundingNotes, B.soundingNotes, false, repeatsAtOnset, [&] (const NoteInfo& nu, const NoteInfo& nv) {
                const double g = (double) nv.analysisStartBeat - (double) nu.analysisEndBeat;
                double s = 0.0;
                // A tiny overlap is accepted as a gap of zero, to allow for rounding.
                if (g < -0.0001 || g > maxGap || ! shift (nu, nv, s))
                    return;
                const double ratio = g / maxGap;
                // The cost fades linearly with the silence between the notes: with a maximum gap
                // of 2 beats, a gap of 0.5 keeps 0.75 of it.
                const double f = ratio < 0.0 ? 1.0 : (ratio > 1.0 ? 0.0 : 1.0 - ratio);
                sum += (opt.repeatedPitchContinuityWeight * s
                        + outlier (s, opt.repeatedPitchContinuityOutlierThresholdCents, opt.repeatedPitchContinuityOutlierWeight))
                       * f;
                // A faded pair still counts as a whole one, so long gaps pull the mean down.
                ++pairs;
            });
            return pairs > 0 ? sum / pairs : 0.0;
        });
    return total;
}

double RootPathTuner::transitionCost (int t, int p, float fp, int n) { return transitionCost (t, p, fp, n, nullptr); }

// The caller can hand over a match it already has; it must be the match of note n to root p at fp.
double RootPathTuner::transitionCost (int t, int p, float fp, int n, const Sonvale::HarmonicMatch* matchToNext)
{
    const bool valid = t >= 1 && t < (int) frameList.size();
    double beta = 1.0;
    if (t >= 0 && t < (int) frameList.size())
    {
        const double w1 = t >= 1 ? frameList[(size_t) t - 1].decisionWeight : 0.0001;
        // Scales the cost by the geometric mean of both frames' decision weights, so weights 4 and
        // 1 give 2. The floor keeps a frame of weight 0 from making the change free.
        beta = std::sqrt (std::max (w1, 0.0001) * std::max (frameList[(size_t) t].decisionWeight, 0.0001));
    }
    const double b = (t >= 0 && t < (int) boundaryStrength.size()) ? boundaryStrength[(size_t) t] : 0.0;
    // A strong boundary makes a change cheaper: strength 0.5 with ease weight 0.6 leaves 0.7 of
    // the cost. The clamp stops it from turning into a gain.
    const double e = clampValue (1.0 - b * opt.boundaryTransitionEaseWeight, 0.0, 1.0);
    const auto& P = infos[(size_t) p];
    const auto& N = infos[(size_t) n];
    // Keeping the root is charged only by boundary strength. With strength 0.8, soft penalty 0.1,
    // and strong penalty 0.5 from a threshold of 0.7, v is 0.08 + 0.4 = 0.48. No strength means no
    // cost.
    if (P.noteId == N.noteId)
    {
        double v = b * opt.sameRootBoundarySoftPenalty;
        if (b >= opt.sameRootBoundaryStrongThreshold)
            v += b * opt.sameRootBoundaryStrongPenalty;
        return v * opt.rootChangePenalty * beta;
    }
    const auto m = matchToNext != nullptr ? *matchToNext : matchNoteToRoot (fp, N.frequencyHz, P.midiNote, N.midiNote);
    const double d = rootMatchCost (m);
    double cost = (d * opt.transitionWeight + opt.rootChangePenalty) * beta * e;
    const bool inRange = t >= 0 && t < (int) frameList.size();
    const bool shortFrame = inRange && frameList[(size_t) t].durationBeats <= opt.shortFrameBeatThreshold;
    // This penalty is eased by the boundary but not scaled by the decision weights.
    if (shortFrame)
        cost += e * opt.shortFrameRootPenalty;
    if (N.isVirtualRoot)
    {
        double v = opt.virtualRootStartPenalty;
        if (inRange)
        {
            if (shortFrame)
                v += opt.shortFrameVirtualRootStartPenalty;
            const double eps = opt.weakBeatRootChangeEpsilonBeats;
            // A negative epsilon switches the weak-beat penalty off. So does one of 0.5 or more,
            // because no beat position lies further than 0.5 from a whole beat.
            if (eps >= 0.0)
            {
                const double epsClamped = std::min (eps, 0.5);
                const double x = frameList[(size_t) t].startBeat;
                double f = x - std::floor (x);
                if (f < 0.0)
                    f += 1.0;
                // Measures to the nearest whole beat on either side: a start at 3.75 gives 0.25.
                const double distance = std::min (f, 1.0 - f);
                if (distance > epsClamped)
                    v += opt.weakBeatVirtualRootStartPenalty;
            }
        }
        // Negative option values cannot turn a virtual root into a discount.
        cost += std::max (v, 0.0) * beta * e;
    }
    (void) valid;
    return cost;
}
} // namespace Sonvale::harmony::rootpath
