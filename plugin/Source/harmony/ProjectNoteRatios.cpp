/*
 * Divides two chain ratios that share an end note. The links are first put into timeline ids and
 * indexed by slave, so each walk from slave to master is a series of lookups. One walk from the
 * root is made up front and reused for the other notes, each of which gets its own walk. Both
 * results are measured against the note where their chain stops, and that common reference cancels
 * out in the division.
 */
#include "harmony/ProjectNoteRatios.h"

#include "model/ProjectedHarmonicGraph.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <numeric>
#include <set>

namespace Sonvale::harmony
{
namespace
{
// When ok is false the pair may hold a wrapped or half-updated product, so ok has to be read
// before the ratio is used.
struct Walk
{
    int64_t numerator = 1, denominator = 1;
    int32_t top = 0;
    bool ok = true;
};

// Expects v positive and bits not negative. The limit is shifted down instead of v up, so the test
// itself cannot overflow: 3 passes with 61 bits (limit 3) but not with 62 (limit 1). On false v is
// unchanged.
bool shiftLeft (int64_t& v, int64_t bits) noexcept
{
    if (bits >= 63 || v > (INT64_MAX >> bits))
        return false;
    v <<= bits;
    return true;
}

// The ratio of a note to the last note its chain of masters reaches.
Walk walkFrom (int32_t start, const std::map<int32_t, const HarmonicLink*>& bySlave)
{
    Walk w;
    std::set<int32_t> visited;
    int32_t id = start;
    for (;;)
    {
        // Links that form a loop end here, at the first note met twice, which becomes top.
        if (! visited.insert (id).second)
            break;
        const auto it = bySlave.find (id);
        if (it == bySlave.end())
            break;
        const auto& l = *it->second;
        // The octave shift is widened before it is negated, as the lowest int32_t has no positive
        // counterpart.
        if (l.slaveHarmonic <= 0 || l.masterHarmonic <= 0
            || __builtin_mul_overflow (w.numerator, (int64_t) l.slaveHarmonic, &w.numerator)
            || __builtin_mul_overflow (w.denominator, (int64_t) l.masterHarmonic, &w.denominator)
            || (l.octaveTranspose > 0 && ! shiftLeft (w.numerator, l.octaveTranspose))
            || (l.octaveTranspose < 0 && ! shiftLeft (w.denominator, -(int64_t) l.octaveTranspose)))
        {
            w.ok = false;
            break;
        }
        // Both sides are positive here, so the gcd is at least 1. Reducing at each link leaves
        // room for long chains: 3/2 then 4/3 gives 12/6, kept as 2/1.
        const auto g = std::gcd (w.numerator, w.denominator);
        w.numerator /= g;
        w.denominator /= g;
        id = l.masterNoteId;
    }
    w.top = id;
    return w;
}
} // namespace

std::vector<JIChord::ProjectNoteRatio> computeProjectNoteRatios (const std::vector<Note>& timeline,
                                                                 const std::vector<HarmonicLink>& storedLinks)
{
    std::vector<JIChord::ProjectNoteRatio> out;
    if (timeline.empty())
        return out;

    std::vector<HarmonicLink> links = storedLinks;
    // The graph numbers notes its own way, so its links are translated back to timeline ids; an id
    // without a timeline counterpart stays as it is.
    if (std::any_of (timeline.begin(), timeline.end(), [] (const Note& n) { return n.fromClipId >= 0; }))
    {
        const auto graph = buildProjectedHarmonicGraph (timeline, links);
        std::map<int32_t, int32_t> timelineIdByGraphId;
        for (const auto& [timelineId, graphId] : graph.graphIdByTimelineId)
            timelineIdByGraphId[graphId] = timelineId;
        auto back = [&] (int32_t id) {
            const auto it = timelineIdByGraphId.find (id);
            return it == timelineIdByGraphId.end() ? id : it->second;
        };
        links = graph.links;
        for (auto& l : links)
        {
            l.slaveNoteId = back (l.slaveNoteId);
            l.masterNoteId = back (l.masterNoteId);
        }
    }

    // A slave of several links follows the last of them.
    std::map<int32_t, const HarmonicLink*> bySlave;
    // The map points into links, which must not change until the last walk is done.
    for (const auto& l : links)
        bySlave[l.slaveNoteId] = &l;

    // The first flagged note wins; without one, the lowest pitch, the earlier on a tie. The
    // timeline is not empty, so a root is found.
    const Note* root = nullptr;
    for (const auto& n : timeline)
        if (n.isRoot)
        {
            root = &n;
            break;
        }
    if (root == nullptr)
        for (const auto& n : timeline)
            if (root == nullptr || n.midiNote < root->midiNote)
                root = &n;

    const auto rootWalk = walkFrom (root->id, bySlave);

    out.reserve (timeline.size());
    for (const auto& n : timeline)
    {
        JIChord::ProjectNoteRatio r;
        r.noteId = n.id;
        r.midiNote = n.midiNote;
        r.isRoot = n.isRoot;
        const auto w = walkFrom (n.id, bySlave);
        const bool unison = w.numerator == 1 && w.denominator == 1;
        const bool related = w.ok && rootWalk.ok && w.top == rootWalk.top && (! unison || n.id == root->id);
        if (n.id == root->id)
        {
            r.valid = true; // its own ratio is 1/1 whatever its chain holds
        }
        else if (related)
        {
            // Note over root, cross-multiplied: a note at 5/4 and a root at 3/2 of the same top
            // give 10/12, so 5/6.
            int64_t num = 0, den = 0;
            if (! __builtin_mul_overflow (rootWalk.denominator, w.numerator, &num)
                && ! __builtin_mul_overflow (w.denominator, rootWalk.numerator, &den))
            {
                const auto reduced = JIChord::reduceRatio ((long) num, (long) den);
                r.numerator = reduced.numerator;
                r.denominator = reduced.denominator;
                r.valid = reduced.numerator > 0;
            }
        }
        out.push_back (r);
    }
    return out;
}
} // namespace Sonvale::harmony
