#include "harmony/HarmonicGraphSolver.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>

namespace Sonvale::harmony
{
namespace
{
constexpr double ln2 = 0.6931471805599453;
constexpr double ln440 = 6.0867747269123065;
constexpr float simultaneousBeats = 0.0001f;
constexpr uint32_t none = UINT32_MAX;

// Eight bytes, so a large graph's rows stay in cache during the walk.
struct Edge
{
    uint32_t neighbour; // dense index
    uint32_t ratio;     // index of ln(f(neighbour) / f(this)) in the ratio table
};

// The fields of a note the solver reads, packed: the walk visits notes in
// link order, and touching whole notes there costs a cache miss each.
struct SolverNote
{
    int32_t id;
    int32_t midiNote;
    float startBeat;
    float centsOffset;
    bool isRoot;

    static SolverNote of (const Note& n) noexcept { return { n.id, n.midiNote, n.startBeat, n.centsOffset, n.isRoot }; }
};

// ln of the anchor's stored pitch minus its log-frequency from the walk's
// start: added to a member's log-frequency it gives that member's ln Hz.
double anchorOffset (const SolverNote& anchor, double anchorLogFrequency) noexcept
{
    double anchorHz = twelveTetFrequency (anchor.midiNote);
    if (anchor.centsOffset != 0.0f)
        anchorHz *= std::pow (2.0, static_cast<double> (anchor.centsOffset) / 1200.0);
    return (anchorHz > 0.0 && std::isfinite (anchorHz)) ? std::log (anchorHz) - anchorLogFrequency : ln440;
}

float hzOfLog (double logHz, const SolverNote& member) noexcept
{
    // A chain past float range is clamped to it, never silently put
    // back on its key's equal-tempered pitch. The range is checked before
    // exp, whose overflow path (errno) is slow.
    if (logHz > std::log (static_cast<double> (std::numeric_limits<float>::max())))
        return std::numeric_limits<float>::max();
    if (logHz < std::log (static_cast<double> (std::numeric_limits<float>::min())))
        return std::numeric_limits<float>::min();
    const auto hz = static_cast<float> (std::exp (logHz));
    return hz > 0.0f && std::isfinite (hz) ? hz : twelveTetFrequency (member.midiNote);
}

// Where a group's log-frequencies are summed from: the earliest start, then
// the lower key, the lower cents, the root; only notes alike in all of these
// are taken in list order (callers compare dense indexes then). Ids play no part, so a file that numbers the notes
// afresh sums every group along the same edges to the same bits.
bool startsSumBefore (const SolverNote& candidate, const SolverNote& best) noexcept
{
    // A later start first: most notes of a list by start are one.
    if (candidate.startBeat > best.startBeat)
        return false;
    if (candidate.startBeat < best.startBeat)
        return true;
    if (candidate.midiNote != best.midiNote)
        return candidate.midiNote < best.midiNote;
    if (candidate.centsOffset > best.centsOffset)
        return false;
    if (candidate.centsOffset < best.centsOffset)
        return true;
    return candidate.isRoot && ! best.isRoot;
}

// Anchor order: earlier start, then the root, then the lower id.
bool isBetterAnchor (const SolverNote& candidate, const SolverNote& best) noexcept
{
    if (std::abs (candidate.startBeat - best.startBeat) > simultaneousBeats)
        return candidate.startBeat < best.startBeat;
    if (candidate.isRoot != best.isRoot)
        return candidate.isRoot;
    return candidate.id < best.id;
}
} // namespace

double linkRatioLog (const HarmonicLink& link) noexcept
{
    return std::log (static_cast<double> (link.slaveHarmonic) / static_cast<double> (link.masterHarmonic))
           + static_cast<double> (link.octaveTranspose) * ln2;
}

float frequencyOfLogSum (double logHz, int32_t midiNote) noexcept
{
    return hzOfLog (logHz, SolverNote { 0, midiNote, 0.0f, 0.0f, false });
}

double rootLogOffset (int32_t midiNote, float centsOffset, double rootLog) noexcept
{
    return anchorOffset (SolverNote { 0, midiNote, 0.0f, centsOffset, false }, rootLog);
}

bool sumsStartBefore (float startA, int32_t keyA, float centsA, bool rootA, float startB, int32_t keyB, float centsB,
                      bool rootB) noexcept
{
    return startsSumBefore (SolverNote { 0, keyA, startA, centsA, rootA }, SolverNote { 0, keyB, startB, centsB, rootB });
}

namespace
{
float twelveTetFrequencyWorkedOut (int32_t midiNote) noexcept
{
    const auto semitones = static_cast<float> (static_cast<int64_t> (midiNote) - 69);
    return 440.0f * std::pow (2.0f, semitones / 12.0f);
}
} // namespace

// The MIDI keys' answers are read from a table made by the same sum, so a
// per-note query costs no power.
float twelveTetFrequency (int32_t midiNote) noexcept
{
    static const auto keys = [] {
        std::array<float, 128> made {};
        for (int32_t k = 0; k < 128; ++k)
            made[(size_t) k] = twelveTetFrequencyWorkedOut (k);
        return made;
    }();
    return midiNote >= 0 && midiNote < 128 ? keys[(size_t) midiNote] : twelveTetFrequencyWorkedOut (midiNote);
}

namespace
{
// The links the solve can use (positive harmonics, both ends known), in link
// order, with their dense ends; `visit` returns false to stop. False when stopped.
template <typename DenseOf, typename Visit>
bool forEachUsableLink (const std::vector<HarmonicLink>& links, const DenseOf& denseOf, Visit&& visit)
{
    for (const auto& link : links)
    {
        if (link.slaveHarmonic <= 0 || link.masterHarmonic <= 0)
            continue;
        const auto slave = denseOf (link.slaveNoteId);
        const auto master = denseOf (link.masterNoteId);
        if (slave != none && master != none && ! visit (link, slave, master))
            return false;
    }
    return true;
}

template <typename DenseOf, typename RatioIndexOf>
bool solveAsForest (const std::vector<HarmonicLink>& links, const DenseOf& denseOf, RatioIndexOf& ratioIndexOf,
                    const std::vector<double>& ratioValues, const std::vector<SolverNote>& byIndex, std::vector<float>& hzOf,
                    ForestSums* sums)
{
    const auto count = static_cast<uint32_t> (byIndex.size());
    // A note's master and the ratio to it side by side: the passes below
    // read both at once, in an order that jumps around a large project.
    struct Up
    {
        uint32_t master = none;
        uint32_t ratio = 0;
    };
    std::vector<Up> upOf (count);
    size_t usable = 0;
    const bool oneMasterEach = forEachUsableLink (links, denseOf, [&] (const HarmonicLink& link, uint32_t slave, uint32_t master) {
        if (upOf[slave].master != none)
            return false; // a second master
        upOf[slave] = { master, ratioIndexOf (link) };
        ++usable;
        return true;
    });
    if (! oneMasterEach)
        return false;

    // Each note's root, found by following masters (a loop gives up), and
    // each group's start, where the walk would start it.
    constexpr uint32_t pending = none - 1;
    // Only roots' entries of startOf and offsetOf are used: left unfilled.
    std::vector<uint32_t> rootOf (count, none), roots, chain;
    const std::unique_ptr<uint32_t[]> startOf (new uint32_t[count]);
    for (uint32_t v = 0; v < count; ++v)
    {
        if (rootOf[v] == none)
        {
            chain.clear();
            auto u = v;
            while (rootOf[u] == none && upOf[u].master != none)
            {
                rootOf[u] = pending;
                chain.push_back (u);
                u = upOf[u].master;
            }
            if (rootOf[u] == pending)
                return false; // a loop
            if (rootOf[u] == none)
            {
                rootOf[u] = u;
                startOf[u] = none;
                roots.push_back (u);
            }
            for (const auto c : chain)
                rootOf[c] = rootOf[u];
        }
        auto& start = startOf[rootOf[v]];
        if (start == none || startsSumBefore (byIndex[v], byIndex[start]))
            start = v;
    }

    // Log-frequencies from each group's start, summed along the same edges
    // in the same direction as the walk: up from the start to the root, then
    // down from masters.
    // Every entry is written before it is read (have[] says which are).
    const std::unique_ptr<double[]> logOf (new double[count]);
    std::vector<uint8_t> have (count, 0);
    for (const auto r : roots)
    {
        auto u = startOf[r];
        logOf[u] = 0.0;
        have[u] = 1;
        while (u != r)
        {
            const auto m = upOf[u].master;
            logOf[m] = logOf[u] + ratioValues[upOf[u].ratio ^ 1u];
            have[m] = 1;
            u = m;
        }
    }
    for (uint32_t v = 0; v < count; ++v)
    {
        if (have[v])
            continue;
        chain.clear();
        for (auto u = v; ! have[u]; u = upOf[u].master)
            chain.push_back (u);
        for (auto k = chain.size(); k-- > 0;)
        {
            const auto c = chain[k];
            logOf[c] = logOf[upOf[c].master] + ratioValues[upOf[c].ratio];
            have[c] = 1;
        }
    }

    // The root is its group's only non-slave, so it is the anchor.
    const std::unique_ptr<double[]> offsetOf (new double[count]);
    for (const auto r : roots)
        offsetOf[r] = anchorOffset (byIndex[r], logOf[r]);
    for (uint32_t v = 0; v < count; ++v)
        hzOf[v] = hzOfLog (offsetOf[rootOf[v]] + logOf[v], byIndex[v]);
    // Kept only when every link is a tree edge: a cascade walks the others too.
    if (sums != nullptr && usable == links.size())
    {
        sums->ids.resize (count);
        sums->masterOf.resize (count);
        sums->ratioLogOf.resize (count);
        sums->onStartPath.assign (count, 0);
        for (uint32_t v = 0; v < count; ++v)
        {
            sums->ids[v] = byIndex[v].id;
            sums->masterOf[v] = upOf[v].master;
            sums->ratioLogOf[v] = upOf[v].master != none ? ratioValues[upOf[v].ratio] : 0.0;
        }
        sums->logOf.assign (logOf.get(), logOf.get() + count);
        sums->rootOf = rootOf;
        sums->startOf.assign (startOf.get(), startOf.get() + count);
        sums->offsetOf.assign (offsetOf.get(), offsetOf.get() + count);
        for (const auto r : roots)
            for (auto u = startOf[r];; u = upOf[u].master)
            {
                sums->onStartPath[u] = 1;
                if (u == r)
                    break;
            }
    }
    return true;
}

template <typename DenseOf, typename RatioIndexOf>
void solveByWalk (const std::vector<HarmonicLink>& links, const DenseOf& denseOf, RatioIndexOf& ratioIndexOf,
                  const std::vector<double>& ratioValues, const std::vector<SolverNote>& byIndex,
                  const std::vector<uint32_t>& denseOfNote, std::vector<float>& hzOf)
{
    const auto count = byIndex.size();

    // Adjacency in compressed rows; each row keeps link order.
    struct UsableLink
    {
        uint32_t master, slave;
        uint32_t ratio; // master -> slave; the other direction is ratio ^ 1
    };
    std::vector<UsableLink> usable;
    usable.reserve (links.size());
    // rowEnd[i + 1] counts row i's edges, then (summed) marks its end; the
    // rows are filled backwards from there, which leaves it at row i's start,
    // so one array serves as both ends.
    std::vector<uint32_t> rowEnd (count + 2, 0);
    std::vector<uint8_t> isSlave (count, 0);
    forEachUsableLink (links, denseOf, [&] (const HarmonicLink& link, uint32_t slave, uint32_t master) {
        const auto r = ratioIndexOf (link);
        usable.push_back ({ master, slave, r });
        ++rowEnd[master + 1];
        ++rowEnd[slave + 1];
        isSlave[slave] = 1;
        return true;
    });
    for (size_t i = 0; i < count; ++i)
        rowEnd[i + 1] += rowEnd[i];
    rowEnd[count + 1] = rowEnd[count];
    // Every slot is written below: no zeroing.
    const std::unique_ptr<Edge[]> edges (new Edge[usable.size() * 2]);
    // Last link first, and within a link the slave's edge first (the
    // reverse of reading order), so each row ends up in link order.
    for (auto u = usable.rbegin(); u != usable.rend(); ++u)
    {
        edges[--rowEnd[u->slave + 1]] = { u->master, u->ratio ^ 1u };
        edges[--rowEnd[u->master + 1]] = { u->slave, u->ratio };
    }
    const uint32_t* const rowAt = rowEnd.data() + 1; // row i is rowAt[i] .. rowAt[i + 1]

    // A member and its log-frequency relative to the walk's start.
    struct Reached
    {
        uint32_t dense;
        double logFrequency;
    };
    // On the stack a member also carries where its row lies, read when it
    // was pushed: the walk's next note is mostly the one just pushed, and
    // looking its row up only then would add a dependent cache miss to every
    // step on a graph whose links jump across a large project.
    struct Pending
    {
        uint32_t dense, rowBegin, rowEnd;
        double logFrequency;
    };
    std::vector<uint8_t> solved (count, 0);
    const auto reach = [&solved] (uint32_t v) {
        const bool fresh = solved[v] == 0;
        solved[v] = 1;
        return fresh;
    };
    // Each note is pushed once and leaves once.
    const std::unique_ptr<Pending[]> stack (new Pending[count]);
    const std::unique_ptr<Reached[]> component (new Reached[count]);
    // Members lie scattered over the packed notes; the loops over a
    // component fetch them a few members ahead.
    constexpr size_t memberPrefetch = 8;

    // Walks one group from `from`; returns its member count.
    const auto walk = [&] (uint32_t from) {
        size_t members = 0, top = 0;
        stack[top++] = { from, rowAt[from], rowAt[from + 1], 0.0 };
        while (top > 0)
        {
            const auto current = stack[--top];
            component[members++] = { current.dense, current.logFrequency };
            // When this note adds nothing new, the next ones come off the
            // stack, pushed long ago; their rows are fetched now.
            if (top >= 2)
            {
                __builtin_prefetch (edges.get() + stack[top - 1].rowBegin);
                __builtin_prefetch (edges.get() + stack[top - 2].rowBegin);
            }
            for (auto e = current.rowBegin; e < current.rowEnd; ++e)
            {
                const auto edge = edges[e];
                if (! reach (edge.neighbour))
                    continue;
                const auto rowBegin = rowAt[edge.neighbour];
                __builtin_prefetch (edges.get() + rowBegin); // may be one past the end
                stack[top++] = { edge.neighbour, rowBegin, rowAt[edge.neighbour + 1], current.logFrequency + ratioValues[edge.ratio] };
            }
        }
        return members;
    };

    for (const auto first : denseOfNote)
    {
        if (! reach (first))
            continue;

        // The group is found from its first note in list order and walked
        // again from its start when that is another note (rare: lists come
        // by start). Anchor: best non-slave member; in a closed cycle, best
        // of all. They are weighed in one pass, in the order members left
        // the stack (a second pass after a second walk).
        size_t members = walk (first);
        size_t bestFree = SIZE_MAX, bestAny = SIZE_MAX;
        auto start = first;
        for (bool findStart = true;; findStart = false)
        {
            bestFree = bestAny = SIZE_MAX;
            auto bestStart = start;
            for (size_t k = 0; k < members; ++k)
            {
                if (k + memberPrefetch < members)
                    __builtin_prefetch (&byIndex[component[k + memberPrefetch].dense]);
                const auto member = component[k].dense;
                const auto& note = byIndex[member];
                if (findStart
                    && (startsSumBefore (note, byIndex[bestStart])
                        || (member < bestStart && ! startsSumBefore (byIndex[bestStart], note))))
                    bestStart = member;
                if (bestAny == SIZE_MAX || isBetterAnchor (note, byIndex[component[bestAny].dense]))
                    bestAny = k;
                if (! isSlave[member] && (bestFree == SIZE_MAX || isBetterAnchor (note, byIndex[component[bestFree].dense])))
                    bestFree = k;
            }
            if (bestStart == start)
                break;
            for (size_t k = 0; k < members; ++k)
                solved[component[k].dense] = 0;
            start = bestStart;
            reach (start);
            members = walk (start);
        }
        const auto& anchor = component[bestFree != SIZE_MAX ? bestFree : bestAny];
        const double offset = anchorOffset (byIndex[anchor.dense], anchor.logFrequency);
        for (size_t k = 0; k < members; ++k)
            hzOf[component[k].dense] = hzOfLog (offset + component[k].logFrequency, byIndex[component[k].dense]);
    }
}
} // namespace

FrequencyMap solveHarmonicGraphFrequencies (const std::vector<Note>& notes,
                                            const std::vector<HarmonicLink>& links, ForestSums* sums)
{
    if (sums != nullptr)
        *sums = {};
    if (notes.empty())
        return {};

    // Dense index per distinct id, in order of first appearance; the later
    // duplicate is the note read. The packed copies are read first in one
    // pass: the notes themselves are 500 bytes apart.
    std::vector<SolverNote> byIndex;
    byIndex.reserve (notes.size());
    int64_t lowestId = notes.front().id, highestId = notes.front().id;
    constexpr size_t prefetchAhead = 16;
    for (size_t i = 0; i < notes.size(); ++i)
    {
        // The fields read lie in each note's first 64 bytes (one or two lines).
        if (i + prefetchAhead < notes.size())
        {
            const auto* ahead = reinterpret_cast<const char*> (&notes[i + prefetchAhead]);
            __builtin_prefetch (ahead);
            __builtin_prefetch (ahead + 63);
        }
        byIndex.push_back (SolverNote::of (notes[i]));
        lowestId = std::min<int64_t> (lowestId, byIndex.back().id);
        highestId = std::max<int64_t> (highestId, byIndex.back().id);
    }
    std::vector<uint32_t> denseOfNote (notes.size()); // per entry of `notes`
    // Ids come from a counter, so they mostly fill a compact range: a table
    // indexed by id there reads link ends without probing a hash table whose
    // slots are scattered over a large project's whole table, and the result
    // keeps the same layout.
    const auto span = static_cast<uint64_t> (highestId - lowestId) + 1;
    const bool compact = span <= 4 * static_cast<uint64_t> (notes.size()) + 4096;
    std::vector<uint32_t> denseById;
    IdHashMap<int32_t, uint32_t> indexById;
    {
        // Distinct notes move down in place: a note's dense index is never
        // past its position.
        uint32_t distinct = 0;
        const auto place = [&] (size_t i, uint32_t& dense) {
            if (dense == none)
                dense = distinct++;
            byIndex[dense] = byIndex[i];
            denseOfNote[i] = dense;
        };
        if (compact)
        {
            denseById.assign (static_cast<size_t> (span), none);
            for (size_t i = 0; i < byIndex.size(); ++i)
                place (i, denseById[static_cast<size_t> (byIndex[i].id - lowestId)]);
        }
        else
        {
            indexById.reserve (notes.size());
            for (size_t i = 0; i < byIndex.size(); ++i)
                place (i, indexById.try_emplace (byIndex[i].id, none).first->second);
        }
        byIndex.resize (distinct);
    }
    const auto denseOf = [&] (int32_t id) {
        if (! denseById.empty())
            return id < lowestId || id > highestId ? none : denseById[static_cast<size_t> (id - lowestId)];
        const auto it = indexById.find (id);
        return it != indexById.end() ? it->second : none;
    };
    // Links mostly repeat a few ratios: the logarithm of each is worked out
    // once and kept in a table as the pair (+ln r, -ln r), one per direction.
    struct RatioLog
    {
        int32_t slaveHarmonic = 0, masterHarmonic = 0, octaves = 0;
        uint32_t index = 0;
    };
    std::array<RatioLog, 64> ratioLogs {};
    std::vector<double> ratioValues;
    const auto ratioIndexOf = [&ratioLogs, &ratioValues] (const HarmonicLink& link) {
        auto& cached = ratioLogs[(static_cast<uint32_t> (link.slaveHarmonic) * 31u + static_cast<uint32_t> (link.masterHarmonic) * 7u
                                  + static_cast<uint32_t> (link.octaveTranspose))
                                 % ratioLogs.size()];
        if (cached.slaveHarmonic != link.slaveHarmonic || cached.masterHarmonic != link.masterHarmonic
            || cached.octaves != link.octaveTranspose)
        {
            const double value = linkRatioLog (link);
            cached = { link.slaveHarmonic, link.masterHarmonic, link.octaveTranspose, static_cast<uint32_t> (ratioValues.size()) };
            ratioValues.push_back (value);
            ratioValues.push_back (-value);
        }
        return cached.index;
    };
    const auto count = byIndex.size();
    std::vector<float> hzOf (count, 0.0f);

    if (! solveAsForest (links, denseOf, ratioIndexOf, ratioValues, byIndex, hzOf, sums))
        solveByWalk (links, denseOf, ratioIndexOf, ratioValues, byIndex, denseOfNote, hzOf);

    // Every distinct id is reached above.
    if (! compact)
        return FrequencyMap (indexById.mapValues<float> ([&hzOf] (uint32_t dense) { return hzOf[dense]; }));
    FrequencyMap result;
    result.useDenseRange (static_cast<int32_t> (lowestId), static_cast<size_t> (span));
    for (size_t offset = 0; offset < denseById.size(); ++offset)
        if (const auto dense = denseById[offset]; dense != none)
            result.try_emplace (static_cast<int32_t> (lowestId + static_cast<int64_t> (offset)), hzOf[dense]);
    return result;
}

std::pair<int32_t, float> frequencyToMidiAndCents (float hz) noexcept
{
    const float m = 12.0f * std::log2 (hz / 440.0f) + 69.0f;
    if (std::isnan (m))
        return { 69, 0.0f };
    if (std::isinf (m))
        return { m > 0.0f ? 127 : 0, 0.0f };
    const float r = std::round (m);
    const float cents = (m - r) * 100.0f;
    return { static_cast<int32_t> (std::clamp (r, 0.0f, 127.0f)), cents };
}
} // namespace Sonvale::harmony
