#include "editing/NoteChangeMarks.h"

#include <algorithm>
#include <atomic>
#include <utility>

namespace Sonvale::editing
{
namespace
{
// One counter for every store: a stamp names one taking of one store.
std::atomic<std::uint64_t> nextStamp { 1 };
// Above this many marked runs to move, a splice moves them in one pass over the runs.
constexpr std::size_t manyMovingRuns = 32;
// Pitch writes kept through this many splices of a period, each moving them
// all along; more (notes erased one by one after a retune) drop them.
constexpr std::size_t mostPitchSplices = 8;
} // namespace

void NoteChangeMarks::keepPitch (std::size_t position, std::int32_t key, float cents) noexcept
{
    // A note written more than twice over, on average: no list worth keeping.
    if (position > UINT32_MAX || pitches.size() >= 2 * std::max<std::size_t> (position + 1, runMarks.size() * runLength) + 1024)
    {
        dropPitches();
        return;
    }
    try
    {
        pitches.push_back ({ static_cast<std::uint32_t> (position), key, cents });
    }
    catch (...) // no room to list it: its run counts as written by any means
    {
        dropPitches();
    }
}

void NoteChangeMarks::markPitches (const std::vector<NoteChangeHint::PitchWrite>& writes)
{
    // keepPitch's test for each write in turn, the list grown by one a write
    // until it drops; the run marks as markPitch makes them.
    bool keep = pitchesKept;
    const auto before = pitches.size();
    for (std::size_t i = 0; i < writes.size(); ++i)
    {
        const std::size_t position = writes[i].at;
        if (keep && before + i >= 2 * std::max<std::size_t> (position + 1, runMarks.size() * runLength) + 1024)
            keep = false;
        if (const auto k = position / runLength; k < runMarks.size() && (runMarks[k] & pitchBit) != 0 && ! writtenNow.known)
            continue;
        markAnew (position, pitchBit);
    }
    if (! pitchesKept)
        return;
    if (! keep)
    {
        dropPitches();
        return;
    }
    try
    {
        pitches.insert (pitches.end(), writes.begin(), writes.end());
    }
    catch (...) // no room to list them: their runs count as written by any means
    {
        dropPitches();
    }
}

void NoteChangeMarks::dropPitches() noexcept
{
    pitchesKept = false;
    pitches.clear();
}

void NoteChangeMarks::markAnew (std::size_t position, std::uint8_t bit)
{
    const auto k = position / runLength;
    if (k >= runMarks.size())
        runMarks.resize (k + 1, 0);
    if (runMarks[k] == 0)
        markedRuns.push_back (static_cast<std::uint32_t> (k));
    runMarks[k] |= bit;
    auto& listed = bit == 1 ? positionsNow : writtenNow;
    if (listed.known && (listed.at.size() >= mostPositions || position > UINT32_MAX))
    {
        listed.known = false;
        listed.at.clear();
    }
    if (listed.known)
        listed.at.push_back (static_cast<std::uint32_t> (position));
}

void moveRunMarks (std::vector<std::uint8_t>& runMarks, std::vector<std::uint32_t>& markedRuns, const NoteSplice& next,
                   std::size_t runLength, std::size_t countAfter)
{
    const auto end = next.at + next.removed;
    const auto movedLo = [&next, end] (std::size_t p) {
        return p < next.at ? p : (p >= end && p > next.at ? p - next.removed + next.inserted : next.at);
    };
    const auto movedHi = [&next, end] (std::size_t p) {
        return p <= next.at ? p : (p >= end ? p - next.removed + next.inserted : next.at + next.inserted);
    };
    // Runs that end by the splice's first position stay as they are.
    const auto firstMoved = next.at / runLength;
    std::size_t moving = 0;
    for (const auto k : markedRuns)
        moving += k >= firstMoved ? 1 : 0;
    if (moving > manyMovingRuns)
    {
        // Many (marks spread along with each splice while no reader takes
        // them): one ascending pass over the runs from there, without a
        // list of where each landed.
        // Nothing lands at or past countAfter.
        const auto landing = (countAfter + runLength - 1) / runLength;
        std::vector<std::uint8_t> moved (landing - firstMoved, 0);
        // Runs wholly after the splice move by d = q runs and r positions:
        // each lands on run k + q, and on the one after it too when r > 0.
        auto wholeAfter = std::max (firstMoved, (end + runLength - 1) / runLength);
        if (wholeAfter * runLength <= next.at)
            ++wholeAfter;
        const auto d = static_cast<std::ptrdiff_t> (next.inserted) - static_cast<std::ptrdiff_t> (next.removed);
        const auto length = static_cast<std::ptrdiff_t> (runLength);
        const auto q = d >= 0 ? d / length : -((-d + length - 1) / length);
        const bool straddles = d - q * length != 0;
        for (auto k = wholeAfter; k < runMarks.size(); ++k)
        {
            const auto bits = runMarks[k];
            if (bits == 0)
                continue;
            runMarks[k] = 0;
            const auto j = static_cast<std::size_t> (static_cast<std::ptrdiff_t> (k) + q);
            if (j < landing)
                moved[j - firstMoved] |= bits;
            if (straddles && j + 1 < landing)
                moved[j + 1 - firstMoved] |= bits;
        }
        for (auto k = firstMoved; k < std::min (wholeAfter, runMarks.size()); ++k)
        {
            const auto bits = runMarks[k];
            if (bits == 0)
                continue;
            runMarks[k] = 0;
            const auto lo = movedLo (k * runLength);
            const auto hi = std::min (movedHi ((k + 1) * runLength), countAfter);
            for (auto j = lo / runLength; j * runLength < hi; ++j)
                moved[j - firstMoved] |= bits;
        }
        std::size_t kept = 0;
        for (const auto k : markedRuns)
            if (k < firstMoved)
                markedRuns[kept++] = k;
        markedRuns.resize (kept);
        if (runMarks.size() < firstMoved + moved.size())
            runMarks.resize (firstMoved + moved.size(), 0);
        for (std::size_t i = 0; i < moved.size(); ++i)
            if (moved[i] != 0)
            {
                runMarks[firstMoved + i] = moved[i];
                markedRuns.push_back (static_cast<std::uint32_t> (firstMoved + i));
            }
        return;
    }
    std::vector<std::pair<std::uint32_t, std::uint8_t>> landed;
    std::size_t kept = 0;
    for (const auto k : markedRuns)
    {
        if ((k + 1) * runLength <= next.at)
        {
            markedRuns[kept++] = k;
            continue;
        }
        const auto lo = movedLo (k * runLength);
        const auto hi = std::min (movedHi ((k + 1) * runLength), countAfter);
        for (auto j = lo / runLength; j * runLength < hi; ++j)
            landed.emplace_back (static_cast<std::uint32_t> (j), runMarks[k]);
        runMarks[k] = 0;
    }
    markedRuns.resize (kept);
    for (const auto& [j, bits] : landed)
    {
        if (j >= runMarks.size())
            runMarks.resize (j + 1, 0);
        if (runMarks[j] == 0)
            markedRuns.push_back (j);
        runMarks[j] |= bits;
    }
}

void NoteChangeMarks::splice (const NoteSplice& next, std::size_t countAfter)
{
    moveRunMarks (runMarks, markedRuns, next, runLength, countAfter);
    spliced = spliced.then (next);
    // A marked note the splice took out is gone (what came in its place lies
    // in the splice); one after it moves along.
    const auto end = next.at + next.removed;
    if (! pitches.empty())
    {
        if (++pitchSplices > mostPitchSplices)
            dropPitches();
        std::size_t kept = 0;
        for (const auto& w : pitches)
            if (w.at < next.at)
                pitches[kept++] = w;
            else if (w.at >= end)
                pitches[kept++] = { static_cast<std::uint32_t> (w.at - next.removed + next.inserted), w.key, w.cents };
        pitches.resize (kept);
    }
    for (auto* marked : { &positionsNow, &positionsBefore, &writtenNow })
    {
        std::size_t kept = 0;
        for (const auto p : marked->at)
            if (p < next.at)
                marked->at[kept++] = p;
            else if (p >= end)
                marked->at[kept++] = static_cast<std::uint32_t> (p - next.removed + next.inserted);
        marked->at.resize (kept);
    }
}

void NoteChangeMarks::everything (bool handedOut) noexcept
{
    everyNote = true;
    wholeListOut = wholeListOut || handedOut;
}

NoteChangeHint NoteChangeMarks::take()
{
    NoteChangeHint hint;
    hint.runs = markedRuns; // the only steps that may throw: nothing changed yet
    std::sort (hint.runs.begin(), hint.runs.end());
    hint.positionsExact = positionsNow.known && positionsBefore.known && writtenNow.known;
    if (hint.positionsExact)
    {
        hint.positions.reserve (positionsNow.at.size() + positionsBefore.at.size() + writtenNow.at.size());
        hint.positions = positionsNow.at;
        hint.positions.insert (hint.positions.end(), positionsBefore.at.begin(), positionsBefore.at.end());
        hint.positions.insert (hint.positions.end(), writtenNow.at.begin(), writtenNow.at.end());
        std::sort (hint.positions.begin(), hint.positions.end());
        hint.positions.erase (std::unique (hint.positions.begin(), hint.positions.end()), hint.positions.end());
    }
    if (! everyNote && ! hint.positionsExact && pitchesKept && ! pitches.empty())
    {
        try
        {
            takePitches (hint);
        }
        catch (...) // the hint tells none: its runs name them
        {
            hint.pitchesKnown = false;
            hint.pitches.clear();
            hint.otherRuns.clear();
        }
    }
    hint.from = stamp;
    hint.to = nextStamp.fetch_add (1, std::memory_order_relaxed);
    hint.everyNote = everyNote;
    hint.splice = spliced;

    stamp = hint.to;
    everyNote = wholeListOut;
    wholeListOut = false;
    spliced = {};
    std::size_t kept = 0;
    for (const auto k : markedRuns)
    {
        runMarks[k] = (runMarks[k] & 1) != 0 ? 2 : 0;
        if (runMarks[k] != 0)
            markedRuns[kept++] = k;
    }
    markedRuns.resize (kept);
    positionsBefore = std::move (positionsNow);
    positionsNow = {};
    writtenNow = {};
    pitches.clear();
    pitchesKept = true;
    pitchSplices = 0;
    return hint;
}

void NoteChangeMarks::takePitches (NoteChangeHint& hint)
{
    constexpr std::uint8_t otherBits = 1 | 2 | 4;
    for (const auto k : hint.runs)
        if ((runMarks[k] & otherBits) != 0)
            hint.otherRuns.push_back (k);
    // A cascade writes in the order of its tree's notes, mostly the store's:
    // each note's last write stands.
    const auto byPosition = [] (const NoteChangeHint::PitchWrite& a, const NoteChangeHint::PitchWrite& b) { return a.at < b.at; };
    if (! std::is_sorted (pitches.begin(), pitches.end(), byPosition))
        std::stable_sort (pitches.begin(), pitches.end(), byPosition);
    // Those in a run written by other means, or among the splice's new
    // notes, are read as any other note there.
    const auto newBegin = spliced.any() ? spliced.at : NoteSplice::none;
    const auto newEnd = spliced.any() ? spliced.at + spliced.inserted : NoteSplice::none;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < pitches.size(); ++i)
    {
        const auto& w = pitches[i];
        if (i + 1 < pitches.size() && pitches[i + 1].at == w.at)
            continue;
        if ((runMarks[w.at / runLength] & otherBits) != 0 || (w.at >= newBegin && w.at < newEnd))
            continue;
        pitches[kept++] = w;
    }
    pitches.resize (kept);
    hint.pitches = std::move (pitches);
    pitches = {};
    hint.pitchesKnown = true;
}
} // namespace Sonvale::editing
