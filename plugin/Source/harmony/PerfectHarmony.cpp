/*
 * Turns a time-sorted table of notes into a ranked list of just-ratio candidates, then makes links
 * from it through a LinkHost in five passes of widening reach. A caller sorts the table, clamps
 * the options, scans, runs the passes and fills the statistics, in that order, because the loops
 * stop early on the sort order. The passes share one PassState, whose attempt() is the single
 * place where a link is made and booked. Two union-find structures track which notes hang
 * together: one serves the first two passes, the other the last.
 */
#include "harmony/PerfectHarmony.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numeric>
#include <set>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace Sonvale::harmony::perfect
{
namespace
{
constexpr double infinity = std::numeric_limits<double>::infinity();

// Values closer than 1e-9 share a key (almost always), and keys order strictly.
int64_t quantised (double v) noexcept
{
    // Infinities take the end keys. NaN fails v > 0, so it lands on the lowest key and sorts
    // first.
    if (! std::isfinite (v))
        return v > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    const double scaled = std::round (v * 1e9);
    // Casting a double outside the int64_t range is undefined, so values are cut off just short of
    // its limit of about 9.22e18.
    if (scaled >= 9.2e18)
        return std::numeric_limits<int64_t>::max();
    if (scaled <= -9.2e18)
        return std::numeric_limits<int64_t>::min();
    return (int64_t) scaled;
}

// Strict ordering for std::sort. Scores of 50.0 and 50.0000000001 give the same key, so the
// residual decides, then the ids. Ending on both ids makes the order of distinct pairs repeatable
// although std::sort is not stable.
bool rankedBefore (const Candidate& a, const Candidate& b) noexcept
{
    return std::make_tuple (quantised (a.score), quantised (a.residualCents), a.masterId, a.slaveId)
           < std::make_tuple (quantised (b.score), quantised (b.residualCents), b.masterId, b.slaveId);
}

// Equal-tempered frequency of a key: 69 gives 440 Hz and 81 gives 880 Hz.
double twelveTet (int key) noexcept { return 440.0 * std::pow (2.0, (key - 69) / 12.0); }

// Disjoint sets over table positions. Two positions are connected exactly when find() returns the
// same root for both.
struct UnionFind
{
    std::vector<size_t> parent;
    explicit UnionFind (size_t n) : parent (n) { std::iota (parent.begin(), parent.end(), size_t { 0 }); }
    size_t find (size_t x) noexcept
    {
        while (parent[x] != x)
        {
            // Points each visited node at its grandparent, which shortens the chain for later
            // calls. This write is why find() cannot be const.
            parent[x] = parent[parent[x]];
            x = parent[x];
        }
        return x;
    }
    // The slave's set goes under the master's.
    void join (size_t slave, size_t master) noexcept
    {
        const auto s = find (slave), m = find (master);
        if (s != m)
            parent[s] = m;
    }
};

// Notes that start close together. The positions are indexes into the sorted table, not note ids.
struct Zone
{
    std::vector<size_t> positions;
    double start = 0.0, end = 0.0;
};

// Needs the table sorted by start. The window is measured from the zone's first start and not from
// the previous note: with a window of 0.125, starts 0, 0.1 and 0.2 give the zones {0, 0.1} and
// {0.2}.
std::vector<Zone> formZones (const std::vector<NoteInfo>& table, double window)
{
    std::vector<Zone> zones;
    for (size_t i = 0; i < table.size(); ++i)
    {
        const auto& n = table[i];
        if (zones.empty() || (double) n.start - zones.back().start > window)
            zones.push_back ({ {}, (double) n.start, (double) n.end });
        auto& z = zones.back();
        z.positions.push_back (i);
        // An early long note can outlast the later ones, so the end is the latest seen, not the
        // last note's.
        z.end = std::max (z.end, (double) n.end);
    }
    return zones;
}

// Distance between two keys with octaves and direction removed, from 0 to 6: keys 60 and 67 are 7
// apart and give 5, keys 60 and 72 give 0.
int intervalClass (int a, int b) noexcept
{
    int c = std::abs (a - b) % 12;
    return c > 6 ? 12 - c : c;
}

// What the passes share during one run. The first five members are references, so the state must
// not outlive the arguments of runLinkPasses.
struct PassState
{
    const std::vector<NoteInfo>& table;
    const std::vector<JIChord::Ratio>& ratios;
    const PerfectHarmonyOptions& options;
    LinkHost& host;
    PerfectHarmonyResult& result;

    // Note id to its index in the table, the index the union-finds work on.
    std::unordered_map<int, size_t> position;
    // Masters gained per slave id, counting links made in this run.
    std::unordered_map<int, int> parents;
    std::set<std::pair<int, int>> linked; // (master, slave)
    std::vector<Candidate> applied;

    int parentCount (int id) const
    {
        const auto it = parents.find (id);
        return it == parents.end() ? 0 : it->second;
    }
    bool isLinked (const Candidate& c) const { return linked.count ({ c.masterId, c.slaveId }) != 0; }

    // The cycle test comes before createLink, and the books change after both succeed, so parents,
    // linked and applied stay in step with each other. A refusal by createLink counts as
    // rejectedCycle too. Callers that keep a union-find must join the two notes themselves when
    // this returns true.
    bool attempt (const Candidate& c)
    {
        if (host.wouldCreateCycle (c.slaveId, c.masterId)
            || ! host.createLink (c.slaveId, c.masterId, c.slaveHarmonic, c.masterHarmonic))
        {
            ++result.rejectedCycle;
            return false;
        }
        ++result.linksCreated;
        ++parents[c.slaveId];
        linked.insert ({ c.masterId, c.slaveId });
        applied.push_back (c);
        return true;
    }

    // Cents between the slave's present pitch and the pitch this link would give it. With a master
    // at 440 Hz and harmonics 3 to 2 the target is 660 Hz; for stored key 64 (329.63 Hz) it folds
    // down an octave to 330 Hz, so a slave sounding at 329.63 Hz disagrees by about 1.96 cents.
    double disagreement (const Candidate& c)
    {
        const double slaveHz = host.presentFrequency (c.slaveId);
        const double masterHz = host.presentFrequency (c.masterId);
        const auto key = host.storedNoteKey (c.slaveId);
        // Written as a negated comparison so that NaN fails as well as zero and negative values.
        // Infinity here means that the disagreement cannot be measured.
        if (! (masterHz > 0.0) || ! key)
            return infinity;
        double target = masterHz * c.slaveHarmonic / c.masterHarmonic;
        // Moves the target by whole octaves to the one nearest the slave's stored key, since the
        // ratios leave the octave open.
        target *= std::pow (2.0, std::round (std::log2 (twelveTet (*key) / target)));
        if (! (slaveHz > 0.0) || ! (target > 0.0))
            return infinity;
        return std::abs (1200.0 * std::log2 (slaveHz / target));
    }

    // Measures, records the largest finite disagreement, and says whether it is within the limit.
    bool agrees (const Candidate& c, double limit)
    {
        const double d = disagreement (c);
        // Infinity is kept out of the reported maximum. A rejected link still counts: 40 cents
        // against a limit of 6 is turned down, yet raises the maximum to 40.
        if (std::isfinite (d))
            result.parentPathDisagreementMax = std::max (result.parentPathDisagreementMax, d);
        if (! (d <= limit))
        {
            ++result.rejectedContradiction;
            return false;
        }
        return true;
    }
};

// slaveWithoutParent is a snapshot from when the pairs are gathered. It sets the order and is not
// refreshed as links are made.
struct CommonTonePair
{
    Candidate candidate;
    double distance = 0.0;
    bool slaveWithoutParent = false;
};
} // namespace

PerfectHarmonyOptions clampOptions (const PerfectHarmonyOptions& o) noexcept
{
    // std::max (NaN, lo) would return NaN, so NaN is tested first and becomes the lower bound.
    // Infinity passes through unchanged.
    auto atLeast = [] (double v, double lo) { return std::isnan (v) ? lo : std::max (v, lo); };
    PerfectHarmonyOptions c = o;
    c.primeLimit = std::clamp (o.primeLimit, 3, 11);
    c.tenneyCeiling = atLeast (o.tenneyCeiling, 1.0);
    c.maxResidualCents = atLeast (o.maxResidualCents, 0.0);
    c.maxScanDistanceBeats = atLeast (o.maxScanDistanceBeats, 0.0);
    c.nearOverlapBeats = atLeast (o.nearOverlapBeats, 0.0);
    c.maxParentsPerNote = std::clamp (o.maxParentsPerNote, 1, 12);
    c.redundantParentAgreementCents = atLeast (o.redundantParentAgreementCents, 0.0);
    c.temporalZoneMaxGapBeats = atLeast (o.temporalZoneMaxGapBeats, 0.0);
    c.maxTemporalLinksPerZoneBoundary = std::max (o.maxTemporalLinksPerZoneBoundary, 0);
    c.commonToneReachBeats = atLeast (o.commonToneReachBeats, 0.0);
    return c;
}

std::vector<JIChord::Ratio> ratioList (const PerfectHarmonyOptions& clamped)
{
    return JIChord::generateRatios (clamped.primeLimit, clamped.tenneyCeiling, ratioListSize, false);
}

// Tries each ratio with the best octave shift and keeps the cheapest. For q = 1.25992 and limits
// of 18 cents and 9, 5/4 has T = 4.32 and a residual of 13.69, a cost of 22.33; 1/1 is 400 cents
// off, and 81/64 fails the ceiling with T = 12.34.
std::optional<RatioFit> fitRatio (double q, const std::vector<JIChord::Ratio>& ratios, double maxResidualCents,
                                  double tenneyCeiling) noexcept
{
    // The logarithms below need a positive, finite quotient.
    if (! (q > 0.0) || ! std::isfinite (q))
        return std::nullopt;
    std::optional<RatioFit> best;
    double bestCost = infinity;
    for (const auto& r : ratios)
    {
        if (r.numerator <= 0 || r.denominator <= 0)
            continue;
        const double value = (double) r.numerator / r.denominator;
        // The whole number of octaves that brings the ratio closest to q: for q = 3 and 3/2, k is
        // 1 and the residual 0. The shift is not returned, so the caller gets plain 3/2.
        const double k = std::round (std::log2 (q / value));
        const double residual = std::abs (1200.0 * std::log2 (q / (value * std::exp2 (k))));
        const double t = std::log2 ((double) r.numerator * (double) r.denominator);
        // The slack keeps a ratio that lies exactly on the ceiling from being lost to rounding,
        // such as a product of 512 against a ceiling of 9.
        if (! (residual <= maxResidualCents) || t > tenneyCeiling + 1e-9)
            continue;
        const double cost = 2.0 * t + residual;
        if (cost < bestCost)
        {
            bestCost = cost;
            best = RatioFit { r.numerator, r.denominator, t, residual };
        }
    }
    return best;
}

std::optional<Candidate> fitPair (const NoteInfo& a, const NoteInfo& b, const std::vector<JIChord::Ratio>& ratios,
                                  double maxResidualCents, double tenneyCeiling) noexcept
{
    if (! (a.frequency > 0.0) || ! (b.frequency > 0.0))
        return std::nullopt;
    // The larger frequency is divided by the smaller, so fitRatio sees a quotient of at least 1.
    // If a master at 440 Hz and a slave at 330 Hz fit 4/3, the slave gets harmonic 3 and the
    // master 4, and 440 * 3 / 4 = 330.
    const bool slaveAbove = a.frequency <= b.frequency;
    const auto fit = fitRatio (slaveAbove ? b.frequency / a.frequency : a.frequency / b.frequency, ratios,
                               maxResidualCents, tenneyCeiling);
    if (! fit)
        return std::nullopt;
    Candidate c;
    c.masterId = a.id;
    c.slaveId = b.id;
    c.slaveHarmonic = slaveAbove ? fit->numerator : fit->denominator;
    c.masterHarmonic = slaveAbove ? fit->denominator : fit->numerator;
    c.tenney = fit->tenney;
    c.residualCents = fit->residualCents;
    // Measured from the master's end to the slave's start, 0 when they overlap. It does not enter
    // the score here; scoreAcrossGap replaces both values for zone links.
    c.distanceBeats = std::max (0.0, (double) b.start - (double) a.end);
    c.score = 10.0 * fit->tenney + fit->residualCents;
    return c;
}

// formZones and the early breaks in the pair loops rely on this order. The id settles notes with
// equal times.
void sortNoteTable (std::vector<NoteInfo>& table)
{
    std::sort (table.begin(), table.end(), [] (const NoteInfo& a, const NoteInfo& b) {
        return std::make_tuple (a.start, a.end, a.id) < std::make_tuple (b.start, b.end, b.id);
    });
}

void rankCandidates (std::vector<Candidate>& candidates)
{
    std::sort (candidates.begin(), candidates.end(), rankedBefore);
}

std::vector<Candidate> scanCandidates (const std::vector<NoteInfo>& table, const std::vector<JIChord::Ratio>& ratios,
                                       const PerfectHarmonyOptions& o, PerfectHarmonyResult& result,
                                       std::string* capLogLine)
{
    std::vector<Candidate> candidates;
    if (ratios.empty())
        return candidates;
    // w is the slack for near-simultaneous notes, s the extra scan distance and l the furthest
    // distance accepted.
    const double w = o.nearOverlapBeats, s = o.maxScanDistanceBeats, l = w + s;
    bool capped = false;
    for (size_t i = 0; i < table.size() && ! capped; ++i)
    {
        const auto& a = table[i];
        const double startA = a.start, endA = a.end;
        for (size_t j = i + 1; j < table.size(); ++j)
        {
            const auto& b = table[j];
            const double startB = b.start, endB = b.end;
            const double gap = startB - endA;
            // Starts never decrease along the table, so once b is past both bounds every later
            // note is too, and the inner loop can end.
            if (gap > l && startB - startA > w)
                break;

            double distance = 0.0;
            // There are two measures of distance. With s above 0 it is the silence between the
            // notes, so 0–1 and 1–2 are 0 apart. With s at 0, notes that don't overlap are
            // compared by their starts: the same pair is 1 apart and rejected at w = 0.125, while
            // 0–0.05 and 0.1–0.5 are 0.1 apart and pass.
            if (s > 0.0)
            {
                if (startA < endB && startB < endA)
                    distance = 0.0;
                else
                    distance = startB >= endA ? gap : startA - endB;
            }
            else if (std::min (endA, endB) - std::max (startA, startB) <= 0.0)
            {
                distance = std::abs (startA - startB);
                if (distance > w)
                {
                    ++result.rejectedDistance;
                    continue;
                }
            }
            if (! std::isfinite (distance) || distance > l)
            {
                ++result.rejectedDistance;
                continue;
            }

            // The higher note is the slave. When b is less than 1e-9 above a, or equal to it, the
            // later start decides and then the larger id, so a unison gets a definite direction.
            const NoteInfo* slave = b.frequency > a.frequency ? &b : &a;
            if (b.frequency >= a.frequency && b.frequency - a.frequency < 1e-9)
                slave = (startB > startA || (startB == startA && b.id > a.id)) ? &b : &a;
            const NoteInfo* master = slave == &b ? &a : &b;

            std::optional<RatioFit> fit;
            // Without two positive frequencies no fit is tried, and the pair counts as
            // rejectedResidual below.
            if (master->frequency > 0.0 && slave->frequency > 0.0)
                fit = fitRatio (slave->frequency / master->frequency, ratios, o.maxResidualCents, o.tenneyCeiling);
            if (! fit)
            {
                ++result.rejectedResidual;
                continue;
            }
            // Lower scores link first. A pure 3/2 half a beat away scores 25.85 + 0 + 2 = 27.85,
            // ahead of a touching 5/4 that is 13.69 cents off, at 56.91.
            candidates.push_back ({ master->id, slave->id, fit->numerator, fit->denominator, fit->tenney,
                                    fit->residualCents, distance,
                                    10.0 * fit->tenney + fit->residualCents + 4.0 * distance });
            // The cap ends both loops before ranking, so the candidates kept are those met first
            // in table order, not the best scored.
            if (candidates.size() >= candidateCap)
            {
                if (capLogLine != nullptr)
                    *capLogLine = "[PERFECT HARMONY] Candidate scan capped at " + std::to_string (candidateCap)
                                  + " edges for " + std::to_string (result.notesConsidered) + " selected notes";
                capped = true;
                break;
            }
        }
    }
    result.candidateEdges = (int) candidates.size();
    rankCandidates (candidates);
    return candidates;
}

namespace
{
// Pass 1: a spanning forest, one master per note.
void linkSpanningForest (PassState& st, const std::vector<Candidate>& ranked, UnionFind& spanning)
{
    // Greedy: the best-ranked candidate goes first, and one that is skipped or refused is not
    // tried again in this pass.
    for (const auto& c : ranked)
    {
        const auto m = st.position.find (c.masterId), s = st.position.find (c.slaveId);
        if (m == st.position.end() || s == st.position.end() || st.parentCount (c.slaveId) > 0)
            continue;
        // A slave without a parent that already shares a tree with the master is that tree's root,
        // so the link would close a loop. Skipping it here spares the host the question and keeps
        // it out of rejectedCycle.
        if (spanning.find (m->second) == spanning.find (s->second))
            continue;
        if (st.attempt (c))
            spanning.join (s->second, m->second);
    }
}

// Repeated pitches an octave multiple apart within the reach that fit 1/1:
// slaves without a parent first, then the nearest.
std::vector<CommonTonePair> commonTonePairs (const PassState& st)
{
    const auto& table = st.table;
    const auto& o = st.options;
    const double reach = o.commonToneReachBeats;
    std::vector<CommonTonePair> pairs;
    for (size_t i = 0; i < table.size(); ++i)
    {
        const auto& a = table[i];
        for (size_t j = i + 1; j < table.size(); ++j)
        {
            const auto& b = table[j];
            // The gap from a's end grows with b's start, so no later b can come back within reach.
            if ((double) b.start - (double) a.end > reach)
                break;
            if ((a.midiNote - b.midiNote) % 12 != 0)
                continue;
            double distance = 0.0;
            if (! (a.start < b.end && b.start < a.end))
                distance = b.start >= a.end ? (double) b.start - a.end : (double) a.start - b.end;
            if (! std::isfinite (distance) || distance > reach)
                continue;
            // The earlier note is the master here, whereas the scan makes the higher note the
            // slave.
            const bool aFirst = a.start < b.start || (a.start == b.start && a.id < b.id);
            const auto& master = aFirst ? a : b;
            const auto& slave = aFirst ? b : a;
            // The fit uses the table's frequencies, not the present ones. Notes at 440 and 880 Hz
            // fit 1/1 because the octave is left aside.
            const auto fit = fitPair (master, slave, st.ratios, o.maxResidualCents, o.tenneyCeiling);
            if (! fit || fit->slaveHarmonic != 1 || fit->masterHarmonic != 1)
                continue;
            pairs.push_back ({ *fit, distance, st.parentCount (slave.id) == 0 });
        }
        // Checked once per outer note, so the list may run past the cap by one note's pairs.
        if (pairs.size() > candidateCap - 1)
            break;
    }
    std::sort (pairs.begin(), pairs.end(), [] (const CommonTonePair& x, const CommonTonePair& y) {
        // The flag is negated because false sorts before true, which puts slaves without a parent
        // first.
        return std::make_tuple (! x.slaveWithoutParent, quantised (x.distance), x.candidate.masterId, x.candidate.slaveId)
               < std::make_tuple (! y.slaveWithoutParent, quantised (y.distance), y.candidate.masterId, y.candidate.slaveId);
    });
    return pairs;
}

// Pass 2: repeated pitches an octave multiple apart, tied by 1/1.
void linkCommonTones (PassState& st, UnionFind& spanning, int parentLimit)
{
    for (const auto& p : commonTonePairs (st))
    {
        const auto& c = p.candidate;
        const auto m = st.position.find (c.masterId), s = st.position.find (c.slaveId);
        if (m == st.position.end() || s == st.position.end())
            continue;
        // Common tones join groups that are still separate; a repeated pitch already connected
        // through other notes gets no extra link.
        if (spanning.find (m->second) == spanning.find (s->second) || st.parentCount (c.slaveId) >= parentLimit || st.isLinked (c))
            continue;
        if (st.attempt (c))
        {
            spanning.join (s->second, m->second);
            ++st.result.commonToneLinks;
        }
    }
}

// A candidate across the gap between two zones, scored by its interval
// class and the gap over `base`.
void scoreAcrossGap (Candidate& fit, const NoteInfo& p, const NoteInfo& q, double gap, double base)
{
    // Replaces the score rather than adding to it, so the caller passes in what must be kept as
    // base. Keys 60 and 67 across half a beat with a base of 25.85 score 2.5 + 3 + 25.85 = 31.35.
    fit.distanceBeats = gap;
    fit.score = 0.5 * intervalClass (p.midiNote, q.midiNote) + 6.0 * gap + base;
}

// The best few candidates from a zone's notes to the next zone's, ranked.
std::vector<Candidate> boundaryCandidates (const PassState& st, const Zone& za, const Zone& zb, double gap, int parentLimit)
{
    const auto& o = st.options;
    std::vector<Candidate> boundary;
    for (auto pi : za.positions)
        for (auto qi : zb.positions)
        {
            const auto& p = st.table[pi];
            const auto& q = st.table[qi];
            if (p.id == q.id || st.parentCount (q.id) >= parentLimit || st.linked.count ({ p.id, q.id }) != 0)
                continue;
            // The note of the earlier zone is the master, so bridges run forward in time.
            auto fit = fitPair (p, q, st.ratios, o.maxResidualCents, o.tenneyCeiling);
            if (! fit)
                continue;
            scoreAcrossGap (*fit, p, q, gap, fit->score);
            boundary.push_back (*fit);
        }
    rankCandidates (boundary);
    // The whole ranked list is returned; zoneBridges takes the first few.
    return boundary;
}

// Bridge candidates at each zone boundary, gathered before pass 3.
std::vector<Candidate> zoneBridges (const PassState& st, int parentLimit)
{
    const auto& o = st.options;
    std::vector<Candidate> bridges;
    const auto zones = formZones (st.table, o.nearOverlapBeats);
    // At most four links per boundary, whatever the option says. The cast needs a value that is
    // not negative; runLinkPasses calls this when the option is above 0.
    const size_t perBoundary = (size_t) std::min (o.maxTemporalLinksPerZoneBoundary, 4);
    for (size_t z = 0; z + 1 < zones.size(); ++z)
    {
        const auto& za = zones[z];
        const auto& zb = zones[z + 1];
        // A sustained note can make a zone end after the next one starts, which counts as no gap.
        const double gap = std::max (0.0, zb.start - za.end);
        if (gap > o.temporalZoneMaxGapBeats)
            continue;
        const auto boundary = boundaryCandidates (st, za, zb, gap, parentLimit);
        for (size_t b = 0; b < boundary.size() && b < perBoundary; ++b)
            bridges.push_back (boundary[b]);
    }
    return bridges;
}

// Pass 3: extra masters that agree with the pitch the slave already has.
void linkAgreeingMasters (PassState& st, const std::vector<Candidate>& ranked, int parentLimit)
{
    for (const auto& c : ranked)
    {
        // These tests come before agrees(), which updates the rejection count and the largest
        // disagreement.
        if (st.parentCount (c.slaveId) >= parentLimit || st.isLinked (c))
            continue;
        if (st.agrees (c, st.options.redundantParentAgreementCents))
            st.attempt (c);
    }
}

// Pass 4: the zone bridges.
void linkZoneBridges (PassState& st, const std::vector<Candidate>& bridges, int parentLimit)
{
    for (const auto& c : bridges)
    {
        // Tested again because the bridges were chosen before pass 3, which may since have filled
        // the slave's parents or made this very link.
        if (st.parentCount (c.slaveId) >= parentLimit || st.isLinked (c))
            continue;
        // A slave with no parent from this run has no linked pitch to contradict, so its bridge
        // may retune it.
        if (st.parentCount (c.slaveId) > 0 && ! st.agrees (c, st.options.redundantParentAgreementCents))
            continue;
        if (st.attempt (c))
            ++st.result.temporalBridgeLinks;
    }
}

// The notes joined by the links made so far, each set knowing whether it
// holds a note of an earlier zone (kept on set roots).
class ZoneReach
{
public:
    // Rebuilt from the applied links because passes 3 and 4 do not update the spanning union-find.
    // Every applied id must be in the table, as at() throws otherwise.
    explicit ZoneReach (const PassState& st) : connected (st.table.size()), reachedEarlier (st.table.size(), 0)
    {
        for (const auto& c : st.applied)
            connected.join (st.position.at (c.slaveId), st.position.at (c.masterId));
    }
    bool joined (size_t a, size_t b) noexcept { return connected.find (a) == connected.find (b); }
    void join (size_t slave, size_t master) noexcept
    {
        const auto s = connected.find (slave), m = connected.find (master);
        if (s == m)
            return;
        // Both marks are read before the sets merge. The merged set keeps the master's root, so a
        // mark held on the slave's root would otherwise be lost.
        const char mark = reachedEarlier[s] | reachedEarlier[m];
        connected.join (slave, master);
        reachedEarlier[connected.find (master)] = mark;
    }
    void markReached (const Zone& z) noexcept
    {
        for (auto p : z.positions)
            reachedEarlier[connected.find (p)] = 1;
    }
    bool reachesEarlier (const Zone& z) noexcept
    {
        return std::any_of (z.positions.begin(), z.positions.end(), [&] (size_t p) { return reachedEarlier[connected.find (p)] != 0; });
    }

private:
    UnionFind connected;
    std::vector<char> reachedEarlier;
};

// Links that would join zone k to the earlier zones within the gap limit,
// ranked; those beyond the residual limit (up to an octave) rank after.
std::vector<Candidate> repairCandidates (const PassState& st, const std::vector<Zone>& zones, size_t k, ZoneReach& reach)
{
    const auto& o = st.options;
    const auto& zk = zones[k];
    std::vector<Candidate> repairs;
    // Walks back from zone k - 1 to zone 0; testing before the decrement keeps the unsigned index
    // from wrapping.
    for (size_t j = k; j-- > 0;)
    {
        const double gap = std::max (0.0, zk.start - zones[j].end);
        // The walk ends at the first zone beyond the gap limit, and no zone before it is looked
        // at.
        if (gap > o.temporalZoneMaxGapBeats)
            break;
        for (auto pi : zones[j].positions)
            for (auto qi : zk.positions)
            {
                if (reach.joined (pi, qi))
                    continue;
                const auto& p = st.table[pi];
                const auto& q = st.table[qi];
                auto fit = fitPair (p, q, st.ratios, o.maxResidualCents, o.tenneyCeiling);
                // The added 1000 puts loose fits last: with the default options a fit within the
                // limit scores at most 90 + 18 + 3 + 12 = 123.
                double base = 0.0;
                if (fit)
                    base = fit->score;
                else if ((fit = fitPair (p, q, st.ratios, 1200.0, o.tenneyCeiling)))
                    base = 1000.0 + fit->score;
                else
                    continue;
                scoreAcrossGap (*fit, p, q, gap, base);
                repairs.push_back (*fit);
            }
    }
    rankCandidates (repairs);
    return repairs;
}

// The first repair that can be made, made; false when none can.
bool linkFirstRepair (PassState& st, const std::vector<Candidate>& repairs, ZoneReach& reach, double repairLimit)
{
    for (const auto& c : repairs)
    {
        if (st.isLinked (c))
            continue;
        // A slave that already has a parent must agree within the repair limit, which is looser
        // than the bridges' limit or equal to it.
        if (st.parentCount (c.slaveId) > 0 && ! st.agrees (c, repairLimit))
            continue;
        if (! st.attempt (c))
            continue;
        // Keeps the sets current, so that later zones see this connection.
        reach.join (st.position.at (c.slaveId), st.position.at (c.masterId));
        ++st.result.temporalBridgeLinks;
        return true;
    }
    return false;
}

// Pass 5: connect every zone still standing apart from the earlier ones.
void connectStrayZones (PassState& st)
{
    const auto zones = formZones (st.table, st.options.nearOverlapBeats);
    ZoneReach reach (st);
    if (! zones.empty())
        reach.markReached (zones[0]);
    // Repairs tolerate at least 24 cents: the default agreement of 6 becomes 24, while 30 stays
    // 30.
    const double repairLimit = std::max (24.0, st.options.redundantParentAgreementCents);
    for (size_t k = 1; k < zones.size(); ++k)
    {
        const auto& zk = zones[k];
        // The && order means that candidates are built for stray zones and not for those already
        // connected.
        if (! reach.reachesEarlier (zk) && ! linkFirstRepair (st, repairCandidates (st, zones, k, reach), reach, repairLimit))
        {
            char line[160];
            std::snprintf (line, sizeof line,
                           "[PERFECT HARMONY] Could not connect temporal zone at beat %.3f with the current "
                           "limit/residual filters",
                           zk.start);
            st.host.log (line);
        }
        // Done even when the repair failed, so a later zone counts as connected once it reaches
        // any earlier zone, including a stray one.
        reach.markReached (zk);
    }
}
} // namespace

// Expects the sorted table that the candidates were scanned from, since zones, breaks and
// positions all depend on it.
std::vector<Candidate> runLinkPasses (const std::vector<NoteInfo>& table, const std::vector<Candidate>& ranked,
                                      const std::vector<JIChord::Ratio>& ratios, const PerfectHarmonyOptions& o,
                                      LinkHost& host, PerfectHarmonyResult& result)
{
    PassState st { table, ratios, o, host, result, {}, {}, {}, {} };
    for (size_t i = 0; i < table.size(); ++i)
        st.position[table[i].id] = i;
    // Shared by passes 1 and 2, so common tones see which notes the forest has already joined.
    UnionFind spanning (table.size());
    const int parentLimit = std::clamp (o.maxParentsPerNote, 1, 12);

    linkSpanningForest (st, ranked, spanning);
    if (o.linkCommonTones)
        linkCommonTones (st, spanning, parentLimit);
    const bool bridging = o.connectTemporalZones && o.maxTemporalLinksPerZoneBoundary > 0;
    // Chosen from the parent counts after passes 1 and 2, before the extra masters of pass 3 use
    // up places.
    const auto bridges = bridging ? zoneBridges (st, parentLimit) : std::vector<Candidate> {};
    linkAgreeingMasters (st, ranked, parentLimit);
    linkZoneBridges (st, bridges, parentLimit);
    if (bridging)
        connectStrayZones (st);
    // A member of a local object is not moved on return by itself; std::move avoids copying the
    // list.
    return std::move (st.applied);
}

void fillStatistics (const std::vector<Candidate>& applied, PerfectHarmonyResult& result)
{
    // With no links the means would divide by zero, so they keep their present values and every
    // note counts as unlinked.
    if (applied.empty())
    {
        result.unlinkedNotes = result.notesConsidered;
        return;
    }
    double tenneySum = 0.0, residualSum = 0.0;
    std::unordered_set<int> touched;
    for (const auto& c : applied)
    {
        tenneySum += c.tenney;
        residualSum += c.residualCents;
        // The maxima build on what the result already holds, so it should come in fresh for each
        // run.
        result.worstTenney = std::max (result.worstTenney, c.tenney);
        result.worstResidualCents = std::max (result.worstResidualCents, c.residualCents);
        touched.insert (c.masterId);
        touched.insert (c.slaveId);
    }
    result.meanTenney = tenneySum / (double) applied.size();
    result.meanResidualCents = residualSum / (double) applied.size();
    // A note counts as linked whether it is master or slave: 10 notes with 7 distinct ids among
    // the links leave 3.
    result.unlinkedNotes = std::max (0, result.notesConsidered - (int) touched.size());
}

std::string summaryLine (const PerfectHarmonyResult& r)
{
    char line[400];
    // snprintf cuts the text to the buffer and ends it with a null, so a very long value shortens
    // the line and cannot overrun it.
    std::snprintf (line, sizeof line,
                   "[PERFECT HARMONY] notes=%d candidates=%d links=%d temporalBridges=%d meanTenney=%.3f "
                   "worstTenney=%.3f meanResidual=%.2f worstResidual=%.2f unlinked=%d",
                   r.notesConsidered, r.candidateEdges, r.linksCreated, r.temporalBridgeLinks, r.meanTenney,
                   r.worstTenney, r.meanResidualCents, r.worstResidualCents, r.unlinkedNotes);
    return line;
}
} // namespace Sonvale::harmony::perfect
