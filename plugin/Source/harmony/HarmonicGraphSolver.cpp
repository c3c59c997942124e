#include "harmony/HarmonicGraphSolver.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace Sonvale::harmony
{
namespace
{
constexpr double ln2 = 0.6931471805599453;
constexpr double ln440 = 6.0867747269123065;
constexpr float simultaneousBeats = 0.0001f;

struct Edge
{
    uint32_t neighbour; // dense index
    double logRatio;    // ln(f(neighbour) / f(this))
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

float twelveTetFrequency (int32_t midiNote) noexcept
{
    const auto semitones = static_cast<float> (static_cast<int64_t> (midiNote) - 69);
    return 440.0f * std::pow (2.0f, semitones / 12.0f);
}

FrequencyMap solveHarmonicGraphFrequencies (const std::vector<Note>& notes,
                                            const std::vector<HarmonicLink>& links)
{
    if (notes.empty())
        return {};

    // Dense index per distinct id; the later duplicate is the note read.
    // The result reuses this table's layout, so it is filled without hashing.
    IdHashMap<int32_t, uint32_t> indexById;
    indexById.reserve (notes.size());
    std::vector<SolverNote> byIndex;
    byIndex.reserve (notes.size());
    std::vector<uint32_t> denseOfNote; // per entry of `notes`
    denseOfNote.reserve (notes.size());
    for (const auto& note : notes)
    {
        const auto [slot, inserted] = indexById.try_emplace (note.id, static_cast<uint32_t> (byIndex.size()));
        if (inserted)
            byIndex.push_back (SolverNote::of (note));
        else
            byIndex[slot->second] = SolverNote::of (note);
        denseOfNote.push_back (slot->second);
    }
    constexpr uint32_t none = UINT32_MAX;
    // Ids come from a counter, so they mostly fill a compact range: a table
    // indexed by id there reads link ends without probing the hash table,
    // whose slots are scattered over a large project's whole table.
    // Read from the packed copies: the notes themselves are 500 bytes apart.
    int64_t lowestId = byIndex.front().id, highestId = byIndex.front().id;
    for (const auto& n : byIndex)
    {
        lowestId = std::min<int64_t> (lowestId, n.id);
        highestId = std::max<int64_t> (highestId, n.id);
    }
    std::vector<uint32_t> denseById;
    if (const auto span = static_cast<uint64_t> (highestId - lowestId) + 1; span <= 4 * static_cast<uint64_t> (byIndex.size()) + 4096)
    {
        denseById.assign (static_cast<size_t> (span), none);
        for (size_t d = 0; d < byIndex.size(); ++d)
            denseById[static_cast<size_t> (byIndex[d].id - lowestId)] = static_cast<uint32_t> (d);
    }
    const auto denseOf = [&] (int32_t id) {
        if (! denseById.empty())
            return id < lowestId || id > highestId ? none : denseById[static_cast<size_t> (id - lowestId)];
        const auto it = indexById.find (id);
        return it != indexById.end() ? it->second : none;
    };
    // Links mostly repeat a few ratios: the logarithm of each is worked out once.
    struct RatioLog
    {
        int32_t slaveHarmonic = 0, masterHarmonic = 0, octaves = 0;
        double value = 0.0;
    };
    std::array<RatioLog, 64> ratioLogs {};
    const auto logRatioOf = [&ratioLogs] (const HarmonicLink& link) {
        auto& cached = ratioLogs[(static_cast<uint32_t> (link.slaveHarmonic) * 31u + static_cast<uint32_t> (link.masterHarmonic) * 7u
                                  + static_cast<uint32_t> (link.octaveTranspose))
                                 % ratioLogs.size()];
        if (cached.slaveHarmonic != link.slaveHarmonic || cached.masterHarmonic != link.masterHarmonic
            || cached.octaves != link.octaveTranspose)
            cached = { link.slaveHarmonic, link.masterHarmonic, link.octaveTranspose,
                       std::log (static_cast<double> (link.slaveHarmonic) / static_cast<double> (link.masterHarmonic))
                           + static_cast<double> (link.octaveTranspose) * ln2 };
        return cached.value;
    };
    const auto count = byIndex.size();

    // Adjacency in compressed rows; each row keeps link order.
    struct UsableLink
    {
        uint32_t master, slave;
        double logRatio;
    };
    std::vector<UsableLink> usable;
    usable.reserve (links.size());
    std::vector<uint32_t> rowStart (count + 1, 0);
    std::vector<uint8_t> isSlave (count, 0);
    for (const auto& link : links)
    {
        if (link.slaveHarmonic <= 0 || link.masterHarmonic <= 0)
            continue;
        const auto slave = denseOf (link.slaveNoteId);
        const auto master = denseOf (link.masterNoteId);
        if (slave == none || master == none)
            continue;
        const double r = logRatioOf (link);
        usable.push_back ({ master, slave, r });
        ++rowStart[master + 1];
        ++rowStart[slave + 1];
        isSlave[slave] = 1;
    }
    for (size_t i = 0; i < count; ++i)
        rowStart[i + 1] += rowStart[i];
    std::vector<Edge> edges (usable.size() * 2);
    {
        std::vector<uint32_t> cursor (rowStart.begin(), rowStart.end() - 1);
        for (const auto& u : usable)
        {
            edges[cursor[u.master]++] = { u.slave, u.logRatio };
            edges[cursor[u.slave]++] = { u.master, -u.logRatio };
        }
    }

    std::vector<double> logFrequency (count, 0.0);
    std::vector<uint8_t> solved (count, 0);
    std::vector<uint32_t> component, stack;
    component.reserve (count);
    stack.reserve (count);
    std::vector<float> hzOf (count, 0.0f);

    for (const auto start : denseOfNote)
    {
        if (solved[start])
            continue;

        component.clear();
        stack.clear();
        solved[start] = 1;
        logFrequency[start] = 0.0;
        stack.push_back (start);
        while (! stack.empty())
        {
            const auto current = stack.back();
            stack.pop_back();
            component.push_back (current);
            for (auto e = rowStart[current]; e < rowStart[current + 1]; ++e)
            {
                const auto& edge = edges[e];
                if (solved[edge.neighbour])
                    continue;
                solved[edge.neighbour] = 1;
                logFrequency[edge.neighbour] = logFrequency[current] + edge.logRatio;
                stack.push_back (edge.neighbour);
            }
        }

        // Anchor: best non-slave member; in a closed cycle, best of all.
        const auto pickAnchor = [&] (bool nonSlavesOnly) -> int64_t {
            int64_t best = -1;
            for (const auto member : component)
            {
                if (nonSlavesOnly && isSlave[member])
                    continue;
                if (best < 0 || isBetterAnchor (byIndex[member], byIndex[static_cast<size_t> (best)]))
                    best = member;
            }
            return best;
        };
        auto anchor = pickAnchor (true);
        if (anchor < 0)
            anchor = pickAnchor (false);
        const auto& anchorNote = byIndex[static_cast<size_t> (anchor)];

        double anchorHz = twelveTetFrequency (anchorNote.midiNote);
        if (anchorNote.centsOffset != 0.0f)
            anchorHz *= std::pow (2.0, static_cast<double> (anchorNote.centsOffset) / 1200.0);
        const double offset = (anchorHz > 0.0 && std::isfinite (anchorHz))
                                  ? std::log (anchorHz) - logFrequency[static_cast<size_t> (anchor)]
                                  : ln440;

        for (const auto member : component)
        {
            // A chain past float range is clamped to it, never silently put
            // back on its key's equal-tempered pitch.
            const double logHz = offset + logFrequency[member];
            auto hz = static_cast<float> (std::exp (logHz));
            if (logHz > std::log (static_cast<double> (std::numeric_limits<float>::max())))
                hz = std::numeric_limits<float>::max();
            else if (logHz < std::log (static_cast<double> (std::numeric_limits<float>::min())))
                hz = std::numeric_limits<float>::min();
            else if (! (hz > 0.0f) || ! std::isfinite (hz))
                hz = twelveTetFrequency (byIndex[member].midiNote);
            hzOf[member] = hz;
        }
    }
    // Every distinct id is reached by the walk above.
    return indexById.mapValues<float> ([&hzOf] (uint32_t dense) { return hzOf[dense]; });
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
