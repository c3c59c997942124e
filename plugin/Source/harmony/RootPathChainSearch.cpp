// Chain search: the first-order search over frames and the bounded-state
// search over zone spans, then decoding the cheapest chain into a root per
// frame and the frequencies of the root segments.

#include "harmony/RootPathTunerShared.h"

#include <cstring>
#include <map>
#include <set>
#include <unordered_set>

namespace Sonvale::harmony::rootpath
{
namespace
{
// Mixes one field into a running hash. The shifted copies of h make the result depend on the order
// in which the fields are folded in.
void fold (size_t& h, uint64_t field) noexcept { h ^= (size_t) (field + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2)); }
} // namespace

// A longer look-back tells more chains apart, so the limit grows with the radius, up to four
// times: 64 states at radius 3 give 192, at radius 10 they give 256. The product is formed in long
// long so that a large setting cannot overflow before the clamp to 8..512.
int RootPathTuner::maxStates() const noexcept
{
    const int K = clampValue (opt.antiDriftAdjacentZoneRadius, 1, 100);
    const long long v = (long long) opt.maxChainStatesPerFrame * (long long) std::min (K, 4);
    return (int) clampValue (v, 8LL, 512LL);
}

// Must run before decode, which reads the costs and links left here. A zone search returns true
// even when no chain reaches the last frame; decode finds that out from the empty last layer.
bool RootPathTuner::search()
{
    frameRootIds.assign (frameList.size(), -1);
    return opt.linkRootChain ? zoneSearch() : firstOrderSearch();
}

// Dynamic programming over frames: cost[f][j] is the cheapest path found that ends on candidate j
// of frame f, and back[f][j] is the candidate of frame f - 1 it came through. The roots are then
// read backwards from the cheapest end.
bool RootPathTuner::firstOrderSearch()
{
    const size_t F = frameList.size();
    std::vector<std::vector<double>> cost (F);
    std::vector<std::vector<int>> back (F);
    const int K = clampValue (opt.antiDriftAdjacentZoneRadius, 1, 100);
    for (size_t f = 0; f < F; ++f)
    {
        const auto& cands = frameList[f].candidateRoots;
        cost[f].assign (cands.size(), inf);
        back[f].assign (cands.size(), -1);
        for (size_t j = 0; j < cands.size(); ++j)
        {
            const int c = cands[j];
            const double local = contextRootCost ((int) f, c);
            if (f == 0)
            {
                cost[0][j] = local;
                continue;
            }
            const auto& prev = frameList[f - 1].candidateRoots;
            for (size_t i = 0; i < prev.size(); ++i)
            {
                // A candidate that no path reached cannot be extended.
                if (! std::isfinite (cost[f - 1][i]))
                    continue;
                const int p = prev[i];
                const float fp = infos[(size_t) p].frequencyHz, fc = infos[(size_t) c].frequencyHz;
                // Geometric mean of the two decision weights, so weights 4 and 1 scale the drift
                // by 2. The floor keeps the root defined for zero or negative weights.
                const double beta = std::sqrt (std::max (frameList[f - 1].decisionWeight, 0.0001)
                                               * std::max (frameList[f].decisionWeight, 0.0001));
                double trans = transitionCost ((int) f, p, fp, c);
                trans += rootChangeDriftCost ((int) f - 1, p, fp, (int) f, c, fc) * beta;
                if (opt.antiDriftAdjacentZoneRadius > 1)
                {
                    int pos = (int) i;
                    // Follows the back links of predecessor i, so older roots are those of the one
                    // path stored for it, not of all paths into it. For f = 5 and K = 3 frame 4 is
                    // charged above and frames 3 and 2 are added here.
                    for (int g = (int) f - 2; g >= 0 && g >= (int) f - K; --g)
                    {
                        pos = back[(size_t) g + 1][(size_t) pos];
                        if (pos < 0 || pos >= (int) frameList[(size_t) g].candidateRoots.size())
                            break;
                        const int a = frameList[(size_t) g].candidateRoots[(size_t) pos];
                        trans += rootChangeDriftCost (g, a, infos[(size_t) a].frequencyHz, (int) f, c, fc) * beta;
                    }
                }
                const double total = cost[f - 1][i] + local + trans;
                // The strict comparison keeps the first of equally cheap predecessors. A candidate
                // without a finite total keeps cost inf and back link -1.
                if (total < cost[f][j])
                {
                    cost[f][j] = total;
                    back[f][j] = (int) i;
                }
            }
        }
    }
    // Stored before the early returns, so the costs can be read even when no path is found.
    bestPathCost = cost;
    if (F == 0)
        return false;
    int best = -1;
    for (size_t j = 0; j < cost[F - 1].size(); ++j)
        if (std::isfinite (cost[F - 1][j]) && (best < 0 || cost[F - 1][j] < cost[F - 1][(size_t) best]))
            best = (int) j;
    if (best < 0)
        return false;
    bestTotalCost = cost[F - 1][(size_t) best];
    int pos = best;
    // pos always refers to frame f. At frame 0 the link read is -1, but the loop ends before it is
    // used.
    for (int f = (int) F - 1; f >= 0; --f)
    {
        if (pos < 0 || pos >= (int) frameList[(size_t) f].candidateRoots.size())
            return false;
        frameRootIds[(size_t) f] = infos[(size_t) frameList[(size_t) f].candidateRoots[(size_t) pos]].noteId;
        pos = back[(size_t) f][(size_t) pos];
    }
    return true;
}

// The steps of the spans that start at one frame: a row per candidate, an
// entry per distinct (root, tuned frequency) of the layer before it.
struct RootPathTuner::SpanStep
{
    // A rejected step is stored as invalid rather than left unknown, so spans that end later do
    // not work it out again.
    enum : uint8_t { unknown, invalid, valid };
    uint8_t status = unknown;
    float frequency = 0.0f;
    // trans is the cost of crossing the boundary and stays fixed once the step is made; zoneCost
    // is a running sum that sumSpanCost extends as the span grows.
    double trans = 0.0, zoneCost = 0.0;
    int zoneEnd = -1; // last frame summed into zoneCost
    int64_t frequencyKey = 0;
};

// A table lives while spans starting at its frame are still searched.
struct RootPathTuner::SpanStepTable
{
    // Pitch pairs of the boundary before the frame, by position in the
    // sounding lists of the frame before (u) and of the frame (v).
    struct Pair
    {
        int v, u;
        // Read only for repeated pairs, where it fades with the gap; the other lists store 0.
        double weight;
    };
    // -1 matches no start frame, so the first request fills the table.
    int frame = -1;
    size_t slots = 0;
    // Maps each state of the layer before the frame to its slot; states with the same root and the
    // same frequency share one, and so share their steps.
    std::vector<int> slotOfState;
    std::vector<std::pair<int, size_t>> rows;
    std::vector<SpanStep> steps;
    std::vector<Pair> common, held, unison, repeated;
    // Tuned frequencies of the notes sounding before the boundary under
    // each slot's root, and of those after it under the step's root;
    // NaN until first asked for, so the first calls come in the order
    // the drift terms make them.
    size_t beforeCount = 0;
    std::vector<float> tunedBefore, tunedAfter;

    // Returns an offset, not a pointer, because adding a row may move the steps in memory. A
    // reference into steps must therefore be taken after this call. New entries start as unknown.
    size_t rowOf (int n)
    {
        for (const auto& [note, offset] : rows)
            if (note == n)
                return offset;
        rows.push_back ({ n, steps.size() });
        steps.resize (steps.size() + slots);
        return rows.back().second;
    }
};

// The bounds of one zone search and the step tables of the start frames it
// still searches.
struct RootPathTuner::ZoneSearchRun
{
    int K = 1;       // look-back in zones
    int spanMax = 1; // frames a span may hold
    int limit = 8;   // states kept per layer
    double maxSpanBeats = 0.0;
    // Holds one table per start frame still in reach, placed by start frame modulo spanMax.
    std::vector<SpanStepTable> tables;
    // Scratch map of stepTableFor, emptied for each new table.
    FlatMemo<PairKey, int> slotByRootAndFrequency;
};

namespace
{
// Equal costs are settled by root index and then by frequency, so that ties do not fall out by the
// order in which states were added.
bool cheaperState (const ChainState& a, const ChainState& b)
{
    if (a.pathCost != b.pathCost)
        return a.pathCost < b.pathCost;
    if (a.rootIndex != b.rootIndex)
        return a.rootIndex < b.rootIndex;
    return a.rootFrequencyHz < b.rootFrequencyHz;
}

// The state of a span [s, i] rooted on n at Fp that follows state k of the
// layer before s.
ChainState chainedState (const ChainState& P, int k, int n, float Fp, int s, double pathCost, int K)
{
    ChainState st;
    st.rootIndex = n;
    st.rootFrequencyHz = Fp;
    st.pathCost = pathCost;
    st.zoneStartFrame = (size_t) s;
    // Together with the state index this is the link decode follows back. It holds only because
    // layer s - 1 is already pruned and is not reordered afterwards.
    st.previousFrame = s - 1;
    st.previousState = k;
    // With a look-back of one zone the signature is the state's
    // own root and frequency, which the empty list stands for.
    if (K > 1)
    {
        // Newest root first, cut at K entries: with K = 3 a predecessor list A, B, C becomes n, A,
        // B.
        st.recentRoots.reserve ((size_t) K);
        st.recentRoots.push_back ({ n, frequencyKey (Fp) });
        for (const auto& rr : P.recentRoots)
        {
            if ((int) st.recentRoots.size() >= K)
                break;
            st.recentRoots.push_back (rr);
        }
    }
    return st;
}

// Keeps the first (cheapest) state of each signature: the recent roots with
// a look-back of more than one zone, else the root and its frequency.
void keepDistinctSignatures (std::vector<ChainState>& layer, int K)
{
    // Relies on the layer being sorted by cost: the first state of a signature is its cheapest,
    // and the survivors stay in sorted order.
    std::vector<ChainState> unique;
    unique.reserve (layer.size());
    if (K > 1)
    {
        // Later drift costs depend on all K recent roots. Merging chains that share only the last
        // root could drop one that turns out cheaper further on.
        std::set<std::vector<std::pair<int, int64_t>>> seen;
        for (auto& st : layer)
        {
            auto signature = st.recentRoots.empty()
                                 ? std::vector<std::pair<int, int64_t>> { { st.rootIndex, frequencyKey (st.rootFrequencyHz) } }
                                 : st.recentRoots;
            if (seen.insert (std::move (signature)).second)
                unique.push_back (std::move (st));
        }
    }
    else
    {
        struct SignatureHash
        {
            size_t operator() (const std::pair<int, int64_t>& v) const noexcept
            {
                size_t h = (size_t) (int64_t) v.first;
                fold (h, (uint64_t) v.second);
                return h;
            }
        };
        std::unordered_set<std::pair<int, int64_t>, SignatureHash> seen;
        seen.reserve (layer.size() * 2);
        for (auto& st : layer)
            if (seen.insert ({ st.rootIndex, frequencyKey (st.rootFrequencyHz) }).second)
                unique.push_back (std::move (st));
    }
    layer.swap (unique);
}

// Keeps `limit` states of a sorted layer: the cheapest of each root first,
// then the cheapest of the rest.
void keepCheapestStates (std::vector<ChainState>& layer, int limit)
{
    // The first pass takes one state per root, so many tunings of one cheap root cannot crowd out
    // the others. For sorted roots A A B A C and a limit of 4 it takes A, B and C, and the second
    // pass adds the second A.
    std::vector<char> taken (layer.size(), 0);
    std::set<int> roots;
    int count = 0;
    for (size_t k = 0; k < layer.size() && count < limit; ++k)
        if (roots.insert (layer[k].rootIndex).second)
        {
            taken[k] = 1;
            ++count;
        }
    for (size_t k = 0; k < layer.size() && count < limit; ++k)
        if (! taken[k])
        {
            taken[k] = 1;
            ++count;
        }
    std::vector<ChainState> kept;
    kept.reserve ((size_t) limit);
    for (size_t k = 0; k < layer.size(); ++k)
        if (taken[k])
            kept.push_back (std::move (layer[k]));
    std::sort (kept.begin(), kept.end(), cheaperState);
    layer.swap (kept);
}

// The order of steps matters: sorting lets the duplicate filter keep the cheapest state, and
// filtering before the limit keeps duplicates from using up places. The layer comes out with its
// cheapest state in front, which decode relies on.
void pruneLayer (std::vector<ChainState>& layer, int K, int limit)
{
    std::sort (layer.begin(), layer.end(), cheaperState);
    // Written as a negated comparison so that a NaN frequency is dropped along with zero and
    // negative ones.
    layer.erase (std::remove_if (layer.begin(), layer.end(),
                                 [] (const ChainState& st) {
                                     return ! std::isfinite (st.pathCost) || st.rootIndex < 0 || ! (st.rootFrequencyHz > 0.0f);
                                 }),
                 layer.end());
    keepDistinctSignatures (layer, K);
    if ((int) layer.size() > limit)
        keepCheapestStates (layer, limit);
    for (auto& st : layer)
        if ((int) st.recentRoots.size() > K)
            st.recentRoots.resize ((size_t) K);
}
} // namespace

// Stores, per frame and candidate, what the context adds to the weighted plain cost: a context
// cost of 5, a weight of 2 and a plain cost of 1.5 leave 2. It must follow setUpCosts, which
// clears these entries; with a context radius of 0 they stay empty.
void RootPathTuner::setUpContextCostDeltas()
{
    const size_t F = frameList.size();
    contextCostDelta.assign (F, {});
    if (opt.contextRadius > 0)
        for (size_t f = 0; f < F; ++f)
            for (int c : frameList[f].candidateRoots)
                contextCostDelta[f][c] = contextRootCost ((int) f, c)
                                         - frameList[f].decisionWeight * plainRootCost ((int) f, c);
}

// The drift terms of a one-zone look-back walk these pairs; the same
// selection as commonToneShifts and rootChangeDriftCost, made once.
void RootPathTuner::prepareBoundaryPairs (SpanStepTable& t, int s) const
{
    t.common.clear();
    t.held.clear();
    t.unison.clear();
    t.repeated.clear();
    // Reads the frame before the boundary, so s must be at least 1.
    const auto& A = frameList[(size_t) s - 1];
    const auto& B = frameList[(size_t) s];
    t.beforeCount = A.soundingNotes.size();
    t.tunedAfter.resize (B.soundingNotes.size());
    const float Eb = B.startBeat;
    const double maxGap = opt.repeatedPitchContinuityMaxGapBeats;
    for (size_t vp = 0; vp < B.soundingNotes.size(); ++vp)
    {
        const auto& nv = infos[(size_t) B.soundingNotes[vp]];
        if (! nv.eligible())
            continue;
        // The break pairs each note after the boundary with only the first eligible note of equal
        // pitch before it.
        for (size_t up = 0; up < A.soundingNotes.size(); ++up)
        {
            const auto& nu = infos[(size_t) A.soundingNotes[up]];
            if (nu.eligible() && nu.midiNote == nv.midiNote)
            {
                t.common.push_back ({ (int) vp, (int) up, 0.0 });
                break;
            }
        }
        // Held pairs match by note id: the same note sounding on both sides, which would be heard
        // to shift if it were retuned.
        for (size_t up = 0; up < A.soundingNotes.size(); ++up)
        {
            const auto& nu = infos[(size_t) A.soundingNotes[up]];
            if (nu.eligible() && nu.noteId == nv.noteId)
            {
                t.held.push_back ({ (int) vp, (int) up, 0.0 });
                break;
            }
        }
        // The last two kinds of pair concern only notes that begin at the boundary, within a small
        // tolerance for float beats.
        if (std::abs (nv.analysisStartBeat - Eb) > 0.0001f)
            continue;
        // A different note of equal pitch that began before the boundary and sounds on past it.
        // There is no break here, so one onset can form several pairs.
        for (size_t up = 0; up < A.soundingNotes.size(); ++up)
        {
            const auto& nu = infos[(size_t) A.soundingNotes[up]];
            if (! nu.eligible() || nu.noteId == nv.noteId || nu.midiNote != nv.midiNote
                || ! (nu.analysisStartBeat < Eb - 0.0001f) || ! (nu.analysisEndBeat > Eb + 0.0001f))
                continue;
            t.unison.push_back ({ (int) vp, (int) up, 0.0 });
        }
        // Also keeps the division by maxGap below from meeting zero.
        if (! (maxGap > 0.0))
            continue;
        for (size_t up = 0; up < A.soundingNotes.size(); ++up)
        {
            const auto& nu = infos[(size_t) A.soundingNotes[up]];
            if (! nu.eligible() || nu.noteId == nv.noteId || nu.midiNote != nv.midiNote)
                continue;
            // Gap from the end of the earlier note to the new onset. A tiny negative gap from
            // rounding is let through and counts as none.
            const double g = (double) nv.analysisStartBeat - (double) nu.analysisEndBeat;
            if (g < -0.0001 || g > maxGap)
                continue;
            const double ratio = g / maxGap;
            // Fades linearly with the gap: with a largest gap of 2 beats, a gap of 0.5 weighs 0.75
            // and a gap of 2 weighs 0.
            t.repeated.push_back ({ (int) vp, (int) up, ratio < 0.0 ? 1.0 : (ratio > 1.0 ? 0.0 : 1.0 - ratio) });
        }
    }
}

// The tables form a ring. The spans ending at one frame start in at most spanMax consecutive
// frames, so their tables never collide: with spanMax 4, frame 9 uses starts 6 to 9, and start 10
// then takes over the table of start 6, which is out of reach.
RootPathTuner::SpanStepTable& RootPathTuner::stepTableFor (ZoneSearchRun& run, int s)
{
    auto& t = run.tables[(size_t) s % (size_t) run.spanMax];
    if (t.frame == s)
        return t;
    t.frame = s;
    t.rows.clear();
    t.steps.clear();
    // Layer s - 1 must be final here, since slots are assigned by state position.
    const auto& prev = chainLayers[(size_t) s - 1];
    t.slotOfState.resize (prev.size());
    t.slots = 0;
    run.slotByRootAndFrequency.clear();
    if (run.K == 1)
        prepareBoundaryPairs (t, s);
    for (size_t k = 0; k < prev.size(); ++k)
    {
        uint32_t bitsOfFrequency = 0;
        // Compares the exact bits of the frequency, not its rounded key, so a shared step gives
        // each state precisely the result it would get alone.
        std::memcpy (&bitsOfFrequency, &prev[k].rootFrequencyHz, sizeof bitsOfFrequency);
        const PairKey key { prev[k].rootIndex, bitsOfFrequency };
        if (const auto* slot = run.slotByRootAndFrequency.find (key))
            t.slotOfState[k] = *slot;
        else
        {
            t.slotOfState[k] = (int) t.slots++;
            run.slotByRootAndFrequency.insert (key, t.slotOfState[k]);
        }
    }
    // Comes after the loop, which counts the slots, and after prepareBoundaryPairs, which sets
    // beforeCount. With a longer look-back beforeCount is 0 and nothing is allocated.
    t.tunedBefore.assign (t.slots * t.beforeCount, std::numeric_limits<float>::quiet_NaN());
    return t;
}

// A limit of 0 or less means no limit. A single frame passes whatever its length, so each frame
// can be covered by at least a span of its own.
bool RootPathTuner::spanWithinBeats (int s, int i, double maxSpanBeats) const
{
    if (! (maxSpanBeats > 0.0) || s == i)
        return true;
    double span = (double) frameList[(size_t) i].startBeat + std::max (frameList[(size_t) i].durationBeats, window)
                  - (double) frameList[(size_t) s].startBeat;
    if (span < 0.0)
        span = 0.0;
    return ! (span > maxSpanBeats);
}

// Collects the candidates of all frames of the span, so a root offered by any one of them can
// serve the whole span. Notes with the same frequency key are reduced to the preferred one.
std::map<int64_t, int> RootPathTuner::spanRoots (int s, int i) const
{
    std::map<int64_t, int> kept;
    for (int f = s; f <= i; ++f)
        for (int n : frameList[(size_t) f].candidateRoots)
        {
            auto [it, fresh] = kept.emplace (frequencyKey (infos[(size_t) n].frequencyHz), n);
            if (! fresh && preferredRoot (infos[(size_t) n], infos[(size_t) it->second]))
                it->second = n;
        }
    return kept;
}

// Starts a chain at frame 0: the root keeps its own frequency, as there is no earlier root to tune
// it against, and no transition is charged.
ChainState RootPathTuner::firstSpanState (int n, int i, int K)
{
    const auto& N = infos[(size_t) n];
    ChainState st;
    st.rootIndex = n;
    st.rootFrequencyHz = N.frequencyHz;
    double c = 0.0;
    for (int f = 0; f <= i; ++f)
        c += chainRootCost (f, n, N.frequencyHz);
    st.pathCost = c;
    st.zoneStartFrame = 0;
    if (K > 1)
        st.recentRoots = { { n, frequencyKey (N.frequencyHz) } };
    return st;
}

// Adds up four drift costs over the prepared pairs. The callback writes the shift in cents to its
// second argument and returns false for a pair without usable frequencies, which is then left out
// of both sum and count.
template <typename Shift>
double RootPathTuner::boundaryDriftTerms (const SpanStepTable& table, Shift&& shift) const
{
    double total = 0.0, v = 0.0;
    if (opt.commonToneShiftWeight > 0.0 || opt.commonToneShiftOutlierWeight > 0.0)
    {
        double sum = 0.0;
        for (const auto& q : table.common)
            if (shift (q, v))
                sum += opt.commonToneShiftWeight * v
                       + outlier (v, opt.commonToneShiftOutlierThresholdCents, opt.commonToneShiftOutlierWeight);
        total += sum;
    }
    if (opt.heldNoteRetuneWeight > 0.0 || opt.heldNoteRetuneOutlierWeight > 0.0)
        for (const auto& q : table.held)
            if (shift (q, v))
                total += opt.heldNoteRetuneWeight * v
                         + outlier (v, opt.heldNoteRetuneOutlierThresholdCents, opt.heldNoteRetuneOutlierWeight);
    // Averaged rather than summed, so several unisons at one boundary do not multiply the cost:
    // pair costs of 2, 4 and 6 add 4, not 12.
    if (opt.samePitchUnisonWeight > 0.0 || opt.samePitchUnisonOutlierWeight > 0.0)
    {
        double sum = 0.0;
        int pairs = 0;
        for (const auto& q : table.unison)
            if (shift (q, v))
            {
                sum += opt.samePitchUnisonWeight * v
                       + outlier (v, opt.samePitchUnisonOutlierThresholdCents, opt.samePitchUnisonOutlierWeight);
                ++pairs;
            }
        total += pairs > 0 ? sum / pairs : 0.0;
    }
    if ((opt.repeatedPitchContinuityWeight > 0.0 || opt.repeatedPitchContinuityOutlierWeight > 0.0)
        && opt.repeatedPitchContinuityMaxGapBeats > 0.0)
    {
        // Divided by the number of pairs, not by their weights, so long gaps do lower the cost:
        // two pairs of cost 4 with weights 1 and 0.5 give (4 + 2) / 2 = 3.
        double sum = 0.0;
        int pairs = 0;
        for (const auto& q : table.repeated)
            if (shift (q, v))
            {
                sum += (opt.repeatedPitchContinuityWeight * v
                        + outlier (v, opt.repeatedPitchContinuityOutlierThresholdCents,
                                   opt.repeatedPitchContinuityOutlierWeight))
                       * q.weight;
                ++pairs;
            }
        total += pairs > 0 ? sum / pairs : 0.0;
    }
    return total;
}

// Makes one step for a one-zone look-back: tunes n against the predecessor's root, rejects it if
// the boundary drifts too far, and otherwise stores the frequency and the boundary cost.
void RootPathTuner::boundaryStep (SpanStepTable& table, int slot, SpanStep& step, const ChainState& P, int n, int s, double beta)
{
    const auto& N = infos[(size_t) n];
    const auto& PN = infos[(size_t) P.rootIndex];
    // The same note on both sides keeps the tuned frequency it already has, so a continued root
    // does not move at the boundary.
    const bool sameNote = PN.noteId == N.noteId;
    const int64_t keyOfP = frequencyKey (P.rootFrequencyHz);
    Sonvale::HarmonicMatch toN {};
    if (! sameNote)
        toN = matchWithKeys (P.rootFrequencyHz, keyOfP, N.frequencyHz, keyOfNote (n), PN.midiNote, N.midiNote);
    const float Fp = sameNote ? P.rootFrequencyHz : toN.frequency;
    const int64_t keyOfFp = frequencyKey (Fp);
    bool ok = positiveFinite (Fp);
    // Every step of this look-back is its own boundary drift key (a layer
    // holds one state per root and frequency key), so the drift memos would
    // never answer: the terms walk the boundary pairs.
    const auto& A = frameList[(size_t) s - 1];
    const auto& B = frameList[(size_t) s];
    // These tunings depend on the new root's frequency and must be reset for every step. Those in
    // tunedBefore depend only on the slot, so they carry over to other candidates.
    std::fill (table.tunedAfter.begin(), table.tunedAfter.end(), std::numeric_limits<float>::quiet_NaN());
    // Gives the size of the shift of one pair in cents, whichever way it goes: 440 Hz before and
    // 445 Hz after is about 19.6 cents. Tunings are worked out on first use and then reused by the
    // limit test and the cost terms.
    const auto shift = [&] (const SpanStepTable::Pair& q, double& out) {
        float& t1 = table.tunedBefore[(size_t) slot * table.beforeCount + (size_t) q.u];
        if (std::isnan (t1))
        {
            const int u = A.soundingNotes[(size_t) q.u];
            t1 = matchWithKeys (P.rootFrequencyHz, keyOfP, infos[(size_t) u].frequencyHz, keyOfNote (u), PN.midiNote,
                                infos[(size_t) u].midiNote)
                     .frequency;
        }
        float& t2 = table.tunedAfter[(size_t) q.v];
        if (std::isnan (t2))
        {
            const int v = B.soundingNotes[(size_t) q.v];
            t2 = matchWithKeys (Fp, keyOfFp, infos[(size_t) v].frequencyHz, keyOfNote (v), N.midiNote, infos[(size_t) v].midiNote)
                     .frequency;
        }
        if (! (t1 > 0.0f) || ! (t2 > 0.0f))
            return false;
        out = std::abs (1200.0 * std::log2 ((double) t2 / (double) t1));
        return true;
    };
    // A hard limit, unlike the weighted costs: a single common tone that moves further rejects the
    // step. A boundary without common tones passes, and a limit of 0 or less turns the test off.
    if (ok && opt.maxHarmonicZoneBoundaryDriftCents > 0.0)
    {
        double largest = 0.0, v = 0.0;
        for (const auto& q : table.common)
            if (shift (q, v))
                largest = std::max (largest, v);
        ok = largest <= opt.maxHarmonicZoneBoundaryDriftCents;
    }
    // Set before the early return, so that a rejected step does not stay unknown.
    step.status = SpanStep::invalid;
    if (! ok)
        return;
    const double tc = transitionCost (s, P.rootIndex, P.rootFrequencyHz, n, sameNote ? nullptr : &toN);
    const double total = boundaryDriftTerms (table, shift);
    step.status = SpanStep::valid;
    step.frequency = Fp;
    step.frequencyKey = keyOfFp;
    // Beta scales only the drift; the transition cost is added in full.
    step.trans = tc + total * beta;
}

// A step made through the drift terms themselves: the path of a longer
// look-back, whose steps can share memo keys, and of the reference search.
void RootPathTuner::generalStep (SpanStep& step, const ChainState& P, int n, int s, double beta)
{
    const auto& PN = infos[(size_t) P.rootIndex];
    const auto& N = infos[(size_t) n];
    const float Fp = PN.noteId == N.noteId ? P.rootFrequencyHz
                                           : matchNoteToRoot (P.rootFrequencyHz, N.frequencyHz, PN.midiNote, N.midiNote).frequency;
    bool ok = positiveFinite (Fp);
    if (ok && opt.maxHarmonicZoneBoundaryDriftCents > 0.0)
    {
        const ShiftKey key2 { (size_t) s - 1, (size_t) s, P.rootIndex, n, frequencyKey (P.rootFrequencyHz), frequencyKey (Fp) };
        // Unusable frequencies all share the invalid key, so results for them are not stored, or
        // one would answer for another.
        const bool memo = key2.fromKey != invalidFrequencyKey && key2.toKey != invalidFrequencyKey;
        double largest = 0.0;
        if (const auto* hit = memo ? boundaryDriftMap.find (key2) : nullptr)
            largest = *hit;
        else
        {
            // Takes the largest common-tone shift; with no shifts it stays 0 and the step passes.
            for (double v : commonToneShifts (s - 1, P.rootIndex, P.rootFrequencyHz, s, n, Fp))
                largest = std::max (largest, v);
            if (memo)
                boundaryDriftMap.insert (key2, largest);
        }
        ok = largest <= opt.maxHarmonicZoneBoundaryDriftCents;
    }
    step.status = SpanStep::invalid;
    if (ok)
    {
        step.status = SpanStep::valid;
        step.frequency = Fp;
        step.frequencyKey = frequencyKey (Fp);
        step.trans = transitionCost (s, P.rootIndex, P.rootFrequencyHz, n)
                     + rootChangeDriftCost (s - 1, P.rootIndex, P.rootFrequencyHz, s, n, Fp) * beta;
    }
}

// `trans` with the drift against the roots of the zones before P's, up to
// K zones back.
double RootPathTuner::withLookBackDrift (double trans, const ChainState& P, int K, int s, int n, float Fp, double beta)
{
    if (opt.antiDriftAdjacentZoneRadius <= 1)
        return trans;
    const ChainState* cur = &P;
    // P itself is already charged in the step, so the walk starts at the second zone back. With K
    // = 3 and zones X, Y, P before the new one, it adds the drift against Y and then X.
    for (int r = 2; r <= K; ++r)
    {
        // The chain has no earlier zone, so fewer than K zones are charged.
        if (cur->previousFrame < 0 || cur->previousFrame >= (int) frameList.size())
            break;
        const auto& pl = chainLayers[(size_t) cur->previousFrame];
        if (cur->previousState < 0 || cur->previousState >= (int) pl.size())
            break;
        // Must be read before cur moves on: the earlier zone ends at this frame, and its drift is
        // measured from there.
        const int frameOfPred = cur->previousFrame;
        cur = &pl[(size_t) cur->previousState];
        trans += rootChangeDriftCost (frameOfPred, cur->rootIndex, cur->rootFrequencyHz, s, n, Fp) * beta;
    }
    return trans;
}

// The cost of the span [s, i] under the step's root, grown by one frame
// when the step last summed [s, i - 1]. The sum runs from s in frame order,
// as a fresh sum would.
void RootPathTuner::sumSpanCost (SpanStep& step, int n, float Fp, int s, int i)
{
    // Several states can share a step, and the first of them has already summed this span.
    if (step.zoneEnd == i && ! referenceSearch)
        return;
    if (step.zoneEnd == i - 1 && ! referenceSearch)
        step.zoneCost += chainRootCost (i, n, Fp, step.frequencyKey);
    else
    {
        // A root that first becomes a candidate inside the span has no sum to extend: for a span 3
        // to 5 and a root first offered by frame 5, frames 3, 4 and 5 are all summed here. The
        // initial zoneEnd of -1 leads here too, as spans handled this way start at frame 1 or
        // later.
        step.zoneCost = 0.0;
        for (int f = s; f <= i; ++f)
            step.zoneCost += referenceSearch ? chainRootCost (f, n, Fp) : chainRootCost (f, n, Fp, step.frequencyKey);
    }
    step.zoneEnd = i;
}

// The states of the spans [s, i] rooted on n, one per state of the layer
// before s that admits the step.
void RootPathTuner::extendChains (ZoneSearchRun& run, std::vector<ChainState>& layer, int n, int s, int i)
{
    const auto& prevLayer = chainLayers[(size_t) s - 1];
    // Everything but the look-back over earlier zones depends only on the
    // start frame, the candidate and the predecessor's root and tuned
    // frequency, so one step serves every span that starts at s; the span's
    // own cost grows by one frame per end.
    auto& table = stepTableFor (run, s);
    const size_t row = table.rowOf (n);
    // Weighs only the two frames that meet at the boundary, not the whole spans on either side.
    const double beta = std::sqrt (std::max (frameList[(size_t) s - 1].decisionWeight, 0.0001)
                                   * std::max (frameList[(size_t) s].decisionWeight, 0.0001));
    for (size_t k = 0; k < prevLayer.size(); ++k)
    {
        const auto& P = prevLayer[k];
        auto& step = table.steps[row + (size_t) table.slotOfState[k]];
        // A step is made once per slot and candidate and then reused by later spans. The reference
        // search makes it anew each time, always by the general path.
        if (step.status == SpanStep::unknown && run.K == 1 && ! referenceSearch)
            boundaryStep (table, table.slotOfState[k], step, P, n, s, beta);
        else if (step.status == SpanStep::unknown || referenceSearch)
            generalStep (step, P, n, s, beta);
        if (step.status != SpanStep::valid)
            continue;
        const float Fp = step.frequency;
        // Worked out per state and not stored in the step, since states that share a slot can have
        // different earlier zones.
        const double trans = withLookBackDrift (step.trans, P, run.K, s, n, Fp, beta);
        sumSpanCost (step, n, Fp, s, i);
        layer.push_back (chainedState (P, (int) k, n, Fp, s, (P.pathCost + trans) + step.zoneCost, run.K));
    }
}

// Layer i holds the chains whose last span ends at frame i. A span [s, i] extends layer s - 1, so
// frames are handled in ascending order and each layer is pruned before a later one reads it.
bool RootPathTuner::zoneSearch()
{
    const size_t F = frameList.size();
    setUpContextCostDeltas();
    ZoneSearchRun run;
    run.limit = maxStates();
    if (logLine)
        logLine ("[ROOT PATH TUNE] chain setup elapsedMs=" + std::to_string (elapsedMs()));
    run.K = clampValue (opt.antiDriftAdjacentZoneRadius, 1, 100);
    // With span search off a span is one frame long; neighbouring frames can still share a root
    // through a continued chain.
    run.spanMax = opt.enableHarmonicZoneSpanSearch ? clampValue (opt.maxHarmonicZoneSpanFrames, 1, 32) : 1;
    run.maxSpanBeats = opt.enableHarmonicZoneSpanSearch ? std::max (opt.maxHarmonicZoneSpanBeats, 0.0) : 0.0;
    run.tables.resize ((size_t) run.spanMax);
    chainLayers.assign (F, {});
    for (size_t i = 0; i < F; ++i)
    {
        auto& layer = chainLayers[i];
        layer.reserve ((size_t) run.spanMax * frameList[i].candidateRoots.size());
        // Tries each start from the frame itself backwards: for frame 9 and spanMax 4 the starts
        // are 9, 8, 7 and 6.
        for (int s = (int) i; s >= std::max (0, (int) i - run.spanMax + 1); --s)
        {
            if (! spanWithinBeats (s, (int) i, run.maxSpanBeats))
                continue;
            for (const auto& [key, n] : spanRoots (s, (int) i))
            {
                if (s == 0)
                    layer.push_back (firstSpanState (n, (int) i, run.K));
                else
                    extendChains (run, layer, n, s, (int) i);
            }
        }
        pruneLayer (layer, run.K, run.limit);
        // Ends the whole search. The later layers stay empty, which makes decode return false.
        if (layer.empty())
            break;
    }
    return true;
}

// ---------------------------------------------------------------- decoding

void RootPathTuner::refreshRootSequence()
{
    rootSequence.clear();
    usedRoots.clear();
    for (int id : frameRootIds)
    {
        if (id < 0)
            continue;
        // Joins neighbouring frames with the same root into one entry: ids 5 5 7 7 5 give the
        // sequence 5 7 5 with two changes, while usedRoots holds only 5 and 7.
        if (rootSequence.empty() || rootSequence.back() != id)
            rootSequence.push_back (id);
        usedRoots.insert (id);
    }
    res.rootsChosen = (int) rootSequence.size();
    res.rootChanges = std::max (0, res.rootsChosen - 1);
}

// Turns the search result into one root id per frame, joins equal-pitched neighbours, and only
// then derives sequence, segment frequencies, statistics and preview zones, each from the joined
// roots. Returns false when some frame has no root.
bool RootPathTuner::decode()
{
    const size_t F = frameList.size();
    // The first-order search has already filled the frame roots and path costs, so only the linked
    // chain is read back here.
    if (opt.linkRootChain)
    {
        if (logLine)
            logLine ("[ROOT PATH TUNE] chain solved elapsedMs=" + std::to_string (elapsedMs()));
        bestPathCost.assign (F, {});
        for (size_t f = 0; f < F; ++f)
            bestPathCost[f].assign (frameList[f].candidateRoots.size(), inf);
        for (size_t f = 0; f < F; ++f)
            for (const auto& st : chainLayers[f])
            {
                const auto& cands = frameList[f].candidateRoots;
                const auto it = std::find (cands.begin(), cands.end(), st.rootIndex);
                // The root of a span may come from another of its frames and be missing from this
                // frame's candidates; such a state has no slot here.
                if (it != cands.end())
                {
                    auto& slot = bestPathCost[f][(size_t) (it - cands.begin())];
                    slot = std::min (slot, st.pathCost);
                }
            }
        if (F == 0 || chainLayers[F - 1].empty())
            return false;
        // pruneLayer leaves the cheapest state in front, so the walk back starts at position 0.
        bestTotalCost = chainLayers[F - 1].front().pathCost;
        int frame = (int) F - 1, pos = 0;
        double spanSum = 0.0;
        // Each state gives its root to all frames of its span, then links to the state whose span
        // ends just before it.
        while (true)
        {
            const auto& st = chainLayers[(size_t) frame][(size_t) pos];
            const int s = (int) std::min (st.zoneStartFrame, (size_t) frame);
            for (int g = s; g <= frame; ++g)
                frameRootIds[(size_t) g] = infos[(size_t) st.rootIndex].noteId;
            ++res.harmonicZoneSpans;
            spanSum += frame - s + 1;
            res.maxHarmonicZoneSpanFrames = std::max (res.maxHarmonicZoneSpanFrames, (double) (frame - s + 1));
            if (st.previousFrame < 0 || st.previousFrame >= (int) F || st.previousState < 0
                || st.previousState >= (int) chainLayers[(size_t) st.previousFrame].size())
                break;
            pos = st.previousState;
            frame = st.previousFrame;
        }
        res.averageHarmonicZoneSpanFrames = res.harmonicZoneSpans > 0 ? spanSum / res.harmonicZoneSpans : 0.0;
    }
    for (int id : frameRootIds)
        if (id < 0)
            return false;
    // Carry a real root over an equal-pitched repeat.
    {
        // The last root kept and its frequency; -1 until the first frame has set them.
        int p = -1;
        float q = 0.0f;
        for (auto& r : frameRootIds)
        {
            const auto fr = frequencyByNoteId.find (r);
            if (fr == frequencyByNoteId.end())
                continue;
            const int ri = indexOfNote (r), pi = indexOfNote (p);
            // The frequencies must be exactly equal. If notes 5 and 9 both have 220 Hz and follow
            // each other as roots, 9 is replaced by 5 and the two runs become one segment. Virtual
            // roots are not joined this way.
            if (p >= 0 && ri >= 0 && pi >= 0 && ! infos[(size_t) ri].isVirtualRoot && ! infos[(size_t) pi].isVirtualRoot
                && fr->second == q)
                r = p;
            else
            {
                p = r;
                q = fr->second;
            }
        }
    }
    // Has to follow the joining above and precede computeSegmentFrequencies, which makes one
    // segment per entry of the sequence.
    refreshRootSequence();
    res.totalCost = bestTotalCost;
    computeSegmentFrequencies();
    // Counts the frames whose root does not sound in them, as with a root taken from a
    // neighbouring frame.
    res.externalRootFrames = 0;
    for (size_t f = 0; f < F; ++f)
    {
        const int ri = indexOfNote (frameRootIds[f]);
        const auto& s = frameList[f].soundingNotes;
        if (ri < 0 || ! std::binary_search (s.begin(), s.end(), ri))
            ++res.externalRootFrames;
    }
    computeStatistics();
    buildPreviewZones();
    if (opt.includeAnalysis)
        buildAnalysis();
    return true;
}

// Numbers the segments by the same rule as refreshRootSequence, so a frame's segment index points
// into rootSequence. Both must change together.
void RootPathTuner::computeSegmentFrequencies()
{
    frameSegmentIndex.assign (frameList.size(), -1);
    // The smallest int cannot equal a root id accepted below, so the first root always opens
    // segment 0.
    int seg = -1, last = std::numeric_limits<int>::min();
    for (size_t f = 0; f < frameList.size(); ++f)
    {
        const int id = frameRootIds[f];
        if (id >= 0 && id != last)
        {
            ++seg;
            last = id;
        }
        // A frame without a root takes the segment before it, or 0 when there is none yet.
        frameSegmentIndex[f] = id >= 0 ? seg : std::max (seg, 0);
    }
    segmentRootFrequencies.assign (rootSequence.size(), 0.0);
    for (size_t z = 0; z < rootSequence.size(); ++z)
        if (const auto it = frequencyByNoteId.find (rootSequence[z]); it != frequencyByNoteId.end())
            segmentRootFrequencies[z] = it->second;
    // Tunes each root against the already tuned one before it, as the chain search does, so the
    // pass must run from left to right. The first segment keeps its own frequency.
    if (opt.linkRootChain && rootSequence.size() >= 2)
        for (size_t z = 1; z < rootSequence.size(); ++z)
        {
            const int ci = indexOfNote (rootSequence[z]), pi = indexOfNote (rootSequence[z - 1]);
            const auto it = frequencyByNoteId.find (rootSequence[z]);
            if (! (segmentRootFrequencies[z - 1] > 0.0) || it == frequencyByNoteId.end() || ci < 0 || pi < 0)
                continue;
            const auto m = matchNoteToRoot ((float) segmentRootFrequencies[z - 1], it->second, infos[(size_t) pi].midiNote,
                                            infos[(size_t) ci].midiNote);
            // When no usable match is found, the segment keeps the note's own frequency, and the
            // next one is tuned against that.
            if (positiveFinite (m.frequency))
                segmentRootFrequencies[z] = m.frequency;
        }
}
} // namespace Sonvale::harmony::rootpath
