#include "lattice/LatticeGeometry.h"

#include "jichord/HejiAccidental.h"
#include "jichord/PrimeLattice.h"
#include "model/ProjectedHarmonicGraph.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <unordered_set>

namespace zibro::latticeview
{
namespace
{
bool multiplyChecked (int64_t& value, int64_t by) noexcept
{
    int64_t out = 0;
    if (__builtin_mul_overflow (value, by, &out))
        return false;
    value = out;
    return true;
}

// 2^o as a factor, when it fits.
bool powerOfTwo (int o, int64_t& out) noexcept
{
    if (o < 0 || o > 62)
        return false;
    out = int64_t { 1 } << o;
    return true;
}

// num/den (reduced) times a/b, reduced, in checked arithmetic: the factors are
// cancelled against each other first, so only a result that itself needs more
// than 64 bits fails.
bool multiplyRatio (int64_t& num, int64_t& den, int64_t a, int64_t b) noexcept
{
    if (a <= 0 || b <= 0)
        return false;
    const auto g = std::gcd (a, b);
    a /= g;
    b /= g;
    const auto g1 = std::gcd (a, den);
    a /= g1;
    den /= g1;
    const auto g2 = std::gcd (b, num);
    b /= g2;
    num /= g2;
    return multiplyChecked (num, a) && multiplyChecked (den, b);
}
} // namespace

ChainRatio walkChain (int32_t noteId, const LinkBySlave& linkBySlave)
{
    ChainRatio r;
    int64_t num = 1, den = 1;
    bool fits = true;
    int32_t current = noteId;
    std::unordered_set<int32_t> visited;
    for (;;)
    {
        if (! visited.insert (current).second)
            break; // a cycle
        const auto it = linkBySlave.find (current);
        if (it == linkBySlave.end())
            break;
        const auto& link = it->second;
        if (fits)
        {
            int64_t octave = 1;
            const int o = link.octaveTranspose;
            fits = powerOfTwo (o >= 0 ? o : -o, octave)
                   && multiplyRatio (num, den, int64_t { link.slaveHarmonic } * (o > 0 ? octave : 1),
                                     int64_t { link.masterHarmonic } * (o < 0 ? octave : 1));
        }
        current = link.masterNoteId;
    }
    r.rootId = current;
    if (fits)
    {
        r.num = num;
        r.den = den;
    }
    r.overflowed = ! fits;
    return r;
}

int rootFifths (int pitchClass) noexcept
{
    const int c = ((pitchClass % 12) + 12) % 12;
    const int v = (7 * c) % 12;
    return v < 7 ? v : v - 12;
}

int64_t largestPrimeFactor (int64_t n) noexcept
{
    constexpr int64_t cap = 100000;
    if (n < 0)
        n = n == INT64_MIN ? INT64_MAX : -n;
    while (n > 1 && n % 2 == 0)
        n /= 2;
    if (n <= 1)
        return 1;
    int64_t largest = 1;
    for (int64_t d = 3; d <= cap && d * d <= n; d += 2)
        while (n % d == 0)
        {
            largest = d;
            n /= d;
        }
    if (n > 1)
        largest = std::max (largest, n);
    return std::min (largest, cap);
}

int64_t largestPrimeFactorOfProduct (int64_t a, int64_t b) noexcept
{
    return std::max (largestPrimeFactor (a), largestPrimeFactor (b));
}

std::pair<int64_t, int64_t> foldIntoOctave (int64_t num, int64_t den) noexcept
{
    if (num <= 0 || den <= 0)
        return { 1, 1 };
    while (num % 2 == 0)
        num /= 2;
    while (den % 2 == 0)
        den /= 2;
    __int128 n = num, d = den;
    while (n < d)
        n *= 2;
    while (n >= 2 * d)
        d *= 2;
    // Both odd parts stay; the doublings leave one side odd, so gcd is that of the odd parts.
    const auto g = std::gcd (num, den);
    n /= g;
    d /= g;
    return { static_cast<int64_t> (n), static_cast<int64_t> (d) };
}

EdoSteps edoStepsFor (int division) noexcept
{
    EdoSteps s;
    s.division = std::max (2, division);
    s.fifth = static_cast<int> (std::round (s.division * std::log2 (1.5)));
    s.third = static_cast<int> (std::round (s.division * std::log2 (1.25)));
    return s;
}

std::pair<int, int> edoGridCoordinates (const EdoSteps& steps, int stepClass) noexcept
{
    const int n = steps.division;
    std::pair<int, int> best { 0, 0 };
    int bestNorm = -1;
    for (int a = -n; a <= n; ++a)
        for (int b = -n; b <= n; ++b)
        {
            const int m = (((a * steps.fifth + b * steps.third) % n) + n) % n;
            if (m != stepClass)
                continue;
            const int norm = a * a + b * b;
            if (bestNorm < 0 || norm < bestNorm)
            {
                bestNorm = norm;
                best = { a, b };
            }
        }
    return best;
}

std::vector<Sonvale::HarmonicLink> workingLinks (const std::vector<Sonvale::Note>& timelineNotes,
                                                 const std::vector<Sonvale::HarmonicLink>& links)
{
    const bool anyClipNote = std::any_of (timelineNotes.begin(), timelineNotes.end(),
                                          [] (const Sonvale::Note& n) { return n.fromClipId >= 0; });
    if (! anyClipNote)
        return links;
    const auto graph = Sonvale::buildProjectedHarmonicGraph (timelineNotes, links);
    std::unordered_map<int32_t, int32_t> timelineIdByGraphId;
    for (const auto& [timelineId, graphId] : graph.graphIdByTimelineId)
        timelineIdByGraphId[graphId] = timelineId;
    auto back = [&] (int32_t id) {
        const auto it = timelineIdByGraphId.find (id);
        return it == timelineIdByGraphId.end() ? id : it->second;
    };
    std::vector<Sonvale::HarmonicLink> out = graph.links;
    for (auto& link : out)
    {
        link.slaveNoteId = back (link.slaveNoteId);
        link.masterNoteId = back (link.masterNoteId);
    }
    return out;
}

LinkBySlave linksBySlave (const std::vector<Sonvale::HarmonicLink>& links)
{
    LinkBySlave out;
    out.reserve (links.size());
    for (const auto& link : links)
        out[link.slaveNoteId] = link;
    return out;
}

juce::Point<float> Axes::of (int prime) const noexcept
{
    switch (prime)
    {
        case 3: return axis[0];
        case 5: return axis[1];
        case 7: return axis[2];
        case 11: return axis[3];
        case 13: return axis[4];
        default: return {};
    }
}

Axes axesOf (bool weighted, float pixelScale) noexcept
{
    const auto projection = weighted ? zibro::lattice::weightedProjection() : zibro::lattice::standardProjection();
    Axes a;
    for (size_t i = 0; i < 5; ++i)
        a.axis[i] = { projection.axes[i].x * pixelScale, projection.axes[i].y * pixelScale };
    return a;
}

int edoStepClassOf (const Sonvale::Note& note, int divisionPrime) noexcept
{
    const int step = note.edoStep != Sonvale::edoStepUnset
                         ? note.edoStep
                         : static_cast<int> (std::round ((note.midiNote - 69) * divisionPrime / 12.0));
    return ((step % divisionPrime) + divisionPrime) % divisionPrime;
}

namespace
{
struct Exponents
{
    int e[5] {}; // 3, 5, 7, 11, 13
};

void addCommaCounts (Exponents& x, const std::vector<zibro::heji::CommaApplication>& commas)
{
    for (const auto& c : commas)
        switch (c.prime)
        {
            case 5: x.e[1] += c.count; break;
            case 7: x.e[2] += c.count; break;
            case 11: x.e[3] += c.count; break;
            case 13: x.e[4] += c.count; break;
            default: break; // 17..31 have no axis
        }
}
} // namespace

Placement placeNotes (const PlacementInput& in, EdoLayoutCache& cache)
{
    Placement out;
    if (in.notes == nullptr)
        return out;
    out.placed.reserve (in.notes->size());
    const bool lattice = in.division == 12;
    const auto steps = edoStepsFor (in.division);
    auto& gridCache = cache[steps.division];

    for (const auto& note : *in.notes)
    {
        if (note.muted)
            continue;
        PlacedNode node;
        node.noteId = note.id;
        node.trackId = note.trackId;
        node.selected = in.selectedIds.count (note.id) != 0;
        node.sounding = in.playheadBeat >= 0.0 && in.playheadBeat >= note.startBeat
                        && in.playheadBeat < (double) note.startBeat + note.lengthBeats;
        if (lattice)
        {
            const auto chain = walkChain (note.id, *in.linkBySlave);
            int rootClass = 0;
            if (const auto it = in.notesById->find (chain.rootId); it != in.notesById->end())
                rootClass = ((it->second->midiNote % 12) + 12) % 12;
            Exponents x;
            x.e[0] = rootFifths (rootClass);
            if (chain.num != chain.den)
            {
                const auto d = zibro::heji::deriveFromRatio (chain.num, chain.den);
                x.e[0] += d.threes;
                addCommaCounts (x, d.commas);
                node.hasRatio = true;
            }
            else if (std::abs (note.centsOffset) > 3.0f)
            {
                addCommaCounts (x, zibro::heji::deriveFromCents (note.centsOffset).commas);
            }
            node.num = chain.num;
            node.den = chain.den;
            juce::Point<float> sum;
            for (int i = 0; i < 5; ++i)
                sum += in.axes.axis[i] * (float) x.e[i];
            node.position = in.origin + sum;
            node.planePosition = in.origin + in.axes.axis[0] * (float) x.e[0] + in.axes.axis[1] * (float) x.e[1];
            node.highPrime = x.e[4] != 0 ? 13 : x.e[3] != 0 ? 11 : x.e[2] != 0 ? 7 : 0;
        }
        else
        {
            const int k = edoStepClassOf (note, steps.division);
            auto found = gridCache.find (k);
            if (found == gridCache.end())
                found = gridCache.emplace (k, edoGridCoordinates (steps, k)).first;
            const auto [a, b] = found->second;
            node.position = node.planePosition = in.origin + in.axes.axis[0] * (float) a + in.axes.axis[1] * (float) b;
            node.num = k;
            node.den = steps.division;
            node.isEdo = true;
        }
        if (note.isRoot && ! out.rootPosition)
            out.rootPosition = node.position;
        out.positionById[note.id] = node.position;
        out.placed.push_back (node);
    }
    return out;
}

SheetGeometry computeSheets (const std::vector<PlacedNode>& placed, const Axes& axes)
{
    SheetGeometry out;
    if (placed.empty())
        return out;
    float minX = placed.front().planePosition.x, maxX = minX;
    float minY = placed.front().planePosition.y, maxY = minY;
    bool has[14] {};
    for (const auto& n : placed)
    {
        minX = std::min (minX, n.planePosition.x);
        maxX = std::max (maxX, n.planePosition.x);
        minY = std::min (minY, n.planePosition.y);
        maxY = std::max (maxY, n.planePosition.y);
        if (n.highPrime > 0 && n.highPrime < 14)
            has[n.highPrime] = true;
    }
    if (! has[7] && ! has[11] && ! has[13])
        return out;
    const float w = maxX - minX < 40.0f ? 84.0f : maxX - minX + 44.0f;
    const float h = maxY - minY < 40.0f ? 84.0f : maxY - minY + 44.0f;
    const juce::Point<float> corner { minX - 22.0f, minY - 22.0f };
    for (int p : { 7, 11, 13 })
        if (has[p])
        {
            const auto at = corner + axes.of (p);
            out.sheets.push_back ({ p, { at.x, at.y, w, h } });
        }
    for (const auto& n : placed)
        if (n.highPrime != 0)
            out.dropLines.push_back ({ n.highPrime, n.planePosition, n.position });
    return out;
}

std::vector<DriftLine> computeCommaDrift (const std::vector<PlacedNode>& placed, const NotesById& notesById,
                                          const FrequencyOf& frequencyOf)
{
    struct Entry
    {
        size_t node;
        float cents;
    };
    std::vector<Entry> groups[12];
    for (size_t i = 0; i < placed.size(); ++i)
    {
        const auto it = notesById.find (placed[i].noteId);
        if (it == notesById.end())
            continue;
        const float f = frequencyOf (placed[i].noteId);
        if (! (f > 0.0f))
            continue;
        float c = 1200.0f * std::log2 (f);
        c -= 1200.0f * std::floor (c / 1200.0f);
        groups[((it->second->midiNote % 12) + 12) % 12].push_back ({ i, c });
    }
    std::vector<DriftLine> out;
    for (int pc = 0; pc < 12; ++pc)
    {
        const auto& g = groups[pc];
        if (g.size() < 2)
            continue;
        size_t lo = 0, hi = 0;
        for (size_t i = 1; i < g.size(); ++i)
        {
            if (g[i].cents < g[lo].cents)
                lo = i;
            if (g[i].cents > g[hi].cents)
                hi = i;
        }
        if (lo == hi)
            continue;
        double spread = (double) g[hi].cents - (double) g[lo].cents;
        if (spread > 600.0)
            spread = 1200.0 - spread;
        if (spread < 5.0)
            continue;
        out.push_back ({ placed[g[lo].node].position, placed[g[hi].node].position, spread, pc });
    }
    return out;
}

PumpGeometry computeCommaPump (const std::vector<PlacedNode>& placed, const NotesById& notesById,
                               const FrequencyOf& frequencyOf)
{
    PumpGeometry out;
    constexpr double eps = 1e-4;
    struct Counted
    {
        size_t node;
        double start, end, drift;
    };
    std::vector<double> onsets;
    std::vector<Counted> counted;
    for (size_t i = 0; i < placed.size(); ++i)
    {
        const auto it = notesById.find (placed[i].noteId);
        if (it == notesById.end())
            continue;
        const auto& note = *it->second;
        onsets.push_back (note.startBeat);
        const float f = frequencyOf (placed[i].noteId);
        if (f > 0.0f)
            counted.push_back ({ i, note.startBeat, (double) note.startBeat + note.lengthBeats,
                                 1200.0 * std::log2 ((double) f) - 100.0 * note.midiNote });
    }
    std::sort (onsets.begin(), onsets.end());
    std::vector<double> kept;
    for (double t : onsets)
        if (kept.empty() || t - kept.back() >= eps)
            kept.push_back (t);
    if (kept.size() < 2)
        return out;

    // Counted notes by start, so each onset looks only at notes begun by then.
    std::sort (counted.begin(), counted.end(), [] (const Counted& a, const Counted& b) { return a.start < b.start; });
    for (double t : kept)
    {
        juce::Point<double> sum;
        double drift = 0.0;
        int n = 0;
        for (const auto& c : counted)
        {
            if (t + eps < c.start)
                break;
            if (t < c.end - eps)
            {
                sum += placed[c.node].position.toDouble();
                drift += c.drift;
                ++n;
            }
        }
        if (n > 0)
            out.segs.push_back ({ (sum / (double) n).toFloat(), drift / n });
    }
    if (out.segs.size() < 2)
    {
        out.segs.clear();
        return out;
    }
    for (size_t i = 0; i + 1 < out.segs.size(); ++i)
    {
        const auto a = out.segs[i].centre, b = out.segs[i + 1].centre;
        const float length = a.getDistanceFrom (b);
        if (length <= 0.0f)
            continue;
        const auto start = a + (b - a) / length * std::min (6.0f, length);
        const float remaining = start.getDistanceFrom (b);
        const auto end = remaining > 0.0f ? b + (start - b) / remaining * std::min (9.0f, remaining) : b;
        if (start.getDistanceFrom (end) > 2.0f)
            out.arrows.push_back ({ start, end });
    }
    const double diff = out.segs.back().driftCents - out.segs.front().driftCents;
    if (std::abs (diff) > 2.0)
        out.pumpCents = diff;
    return out;
}
} // namespace zibro::latticeview
