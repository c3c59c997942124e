// The build stage of the render snapshot builder: the snapshot made from
// what the take stage took, reported against the last one, and the kept
// state carried for the next take.

#include "harmony/RenderSnapshotBuilderKept.h"
#include "harmony/PatchedFreeNoteLinks.h"
#include "harmony/SnapshotChanges.h"
#include "harmony/KeptTreeSolve.h"

#include "harmony/FullSnapshotBuild.h"
#include "harmony/HarmonicGraphSolver.h"
#include "harmony/LinkStore.h"
#include "harmony/ReachAlongLinks.h"
#include "harmony/RenderSnapshotBuilderShared.h"
#include "model/ParallelChunks.h"
#include "model/TimelineProjection.h"
#include "model/ToleranceSort.h"

#include <algorithm>
#include <new>
#include <bit>
#include <cmath>
#include <exception>
#include <optional>
#include <span>
#include <utility>

namespace Sonvale::harmony
{
using namespace snapshotbuilder;

std::unique_ptr<FrequencySnapshot> RenderSnapshotBuilder::build (uint64_t generation)
{
    const auto builtBefore = std::exchange (builtAt, UINT64_MAX);
    // Until this build is known to change nothing a solve reads.
    const auto sameBefore = std::exchange (sameSolveCount, 0);
    bool sameSolve = true;
    const ProjectedNotes* editedFrom = nullptr;
    const ProjectedNotes* editedNotes = nullptr;
    if (editsFirst.valid)
    {
        // The edits in place on the kept notes, then the removal on what they left.
        auto removal = std::move (taken);
        taken = std::move (editsFirst);
        editsFirst = {};
        const auto edited = buildOnePath (generation);
        sameSolve = sameSolveLast;
        taken = std::move (removal);
        if (edited == nullptr || kept == nullptr)
        {
            // The removal was taken against the kept state the edits could not bring along.
            reset();
            throw std::bad_alloc();
        }
        // The edits kept every length: the removal takes notes out of those before them.
        editedFrom = lengthsAsInLast;
        editedNotes = edited->projected.get();
    }
    auto s = buildOnePath (generation);
    sameSolve = sameSolve && sameSolveLast;
    if (editedNotes != nullptr && lengthsLessRemovedOfLast != nullptr)
        lengthsLessRemovedOfLast = lengthsLessRemovedOfLast == editedNotes ? editedFrom : nullptr;
    if (editedNotes != nullptr && lengthsAsInLast != nullptr)
        lengthsAsInLast = lengthsAsInLast == editedNotes ? editedFrom : nullptr;
    if (s != nullptr)
    {
        builtAt = generation;
        // Carried on from the build before, when this one changed nothing a solve reads.
        if (sameSolve && sameBefore != 0 && builtBefore != UINT64_MAX && sameSolveBuilds[sameBefore - 1] == builtBefore)
        {
            sameSolveCount = sameBefore;
            if (sameSolveCount == sameSolveBuilds.size())
                std::rotate (sameSolveBuilds.begin(), sameSolveBuilds.begin() + 1, sameSolveBuilds.end());
            else
                ++sameSolveCount;
        }
        else
            sameSolveCount = 1;
        sameSolveBuilds[sameSolveCount - 1] = generation;
    }
    if (s != nullptr)
        s->freeNotesAlone = kept != nullptr && kept->clipInstances == 0 && ! kept->freeNotesNameClips;
    if (s != nullptr && reporting)
        reportAgainstLast (*s);
    return s;
}

void RenderSnapshotBuilder::reportChanges (bool on)
{
    reporting = on;
    changesLast = {};
    reportBase = {};
}

void RenderSnapshotBuilder::reportAgainstLast (const FrequencySnapshot& s)
{
    changesLast = changesBetween (reportBase.projected != nullptr
                                      ? SnapshotParts { &reportBase.projected->notes.records(), &reportBase.frequencies,
                                                        reportBase.links.view() }
                                      : SnapshotParts {},
                                  partsOf (s));
    reportBase.projected = s.projected;
    reportBase.frequencies = s.frequencies;
    reportBase.links = s.links;
}

namespace
{
// The stages of a build (buildOnePath), apart from the path it takes.
// Kept, Taken and the link run are the builder's own types, taken as they come.

// Which path the take chose, as the kept link ends and rows see it.
struct PathOfTake
{
    bool freeNotes = false; // free notes drawn or erased, nothing else
    bool moves = false;     // notes or clips moved
    bool inPlace = false;   // notes edited in place, links edited
    template <typename Taken>
    static PathOfTake of (const Taken& t) noexcept
    {
        return { t.reuse && t.freeNotesChanged && ! t.moved && ! t.clipsChanged, t.reuse && ! t.clipsChanged && t.moved,
                 t.reuse && ! t.clipsChanged && ! t.moved && ! t.freeNotesChanged };
    }
};

// Collect: the kept link ends brought to today's positions, and the link
// rows let go, where the path reads them so. Every path but the free notes'
// and the moves' reads the ends as they are now; the rows made for them
// before the moves held go with it. A move reads them through the moves
// while the rows stand for them, until the moves have grown. An edit in
// place keeps every position: the rows hold while its links' ends are the
// kept ones (told by notesToSolve, checked after the build); with moves held
// it reads ends and rows through them, or applies them. Free notes drawn or
// erased keep them: their moves are held beside the link ends, which the
// rows are read by.
template <typename Kept>
void bringLinkEndsToPath (Kept& k, PathOfTake path)
{
    if (! path.freeNotes && ! ((path.moves || path.inPlace) && ! k.linkRows.rowStart.empty() && ! k.linkEndMoves.grown())
        && ! k.linkEndMoves.identity())
    {
        k.linkEndMoves.applyTo (k.linkEnds);
        k.linkRows = {};
    }
    if (! path.moves && ! path.inPlace && ! path.freeNotes)
        k.linkRows = {}; // positions or links change: made again when a move needs them
}

// Publish: once built, the kept state stands for the notes and links of the
// take (a throw leaves it unknown or reset).
template <typename KeptPointer>
struct StampOnBuild
{
    KeptPointer& kept;
    uint64_t stamp;
    uint64_t linksStamp;
    bool linksAsKept; // the kept links stay, and what is known of them
    bool largestKnown; // else the largest id the links taken name, when known
    int64_t largest;
    int exceptions = std::uncaught_exceptions();
    ~StampOnBuild()
    {
        if (kept == nullptr)
            return;
        const bool built = std::uncaught_exceptions() == exceptions;
        kept->notesStamp = built ? stamp : 0;
        kept->linksStamp = built ? linksStamp : 0;
        if (built && ! linksAsKept && largestKnown)
        {
            kept->largestLinked = largest;
            kept->largestLinkedKnown = true;
        }
        else if (! (built && linksAsKept))
            kept->largestLinkedKnown = false;
    }
};

// Carry, after links made, erased or rejoined on the kept notes: the rows
// take the edit in while the stretch of links it touched stays short (a move
// reads those links by their ends); else they are made again when a move
// needs them. endsAsKept: every link's ends are the kept ones; run: where
// the links changed, as the solve found it.
template <typename Kept, typename LinkRun>
void carryLinkRowsOverLinkEdit (Kept& k, const LinkRun& run, bool endsAsKept, size_t notes)
{
    auto& rows = k.linkRows;
    constexpr size_t linksReadByEnds = 32;
    if (! endsAsKept
        && ! (run.valid && k.linkEndMoves.identity() && rows.rowStart.size() == notes + 1 && rows.linkCount == run.before
              && k.linkEnds.size() == run.after && rows.changes.then (run.prefix, run.suffix, run.before, run.after, linksReadByEnds)))
        rows = {};
    else if (! endsAsKept)
        rows.linkCount = static_cast<uint32_t> (run.after);
}
} // namespace

std::unique_ptr<FrequencySnapshot> RenderSnapshotBuilder::buildOnePath (uint64_t generation)
{
    if (! taken.valid)
        return nullptr;
    movedSolved = movedCarried = movedPlaced = 0;
    onTreeSumsLast = false;
    sameSolveLast = false;
    const auto path = PathOfTake::of (taken);
    // Only a build of links and notes edited in place follows the sums.
    treeSumsOfBuild = std::exchange (treeSumsStand, false);
    linksPatchedLast = false;
    linksTakenAsGraphLast = false;
    linksReadByRowsLast = false;
    linksHeldLast = false;
    lengthsAsInLast = nullptr;
    lengthsLessRemovedOfLast = nullptr;
    lengthsRemovedLast.clear();
    lengthsAddedLast.clear();
    if (kept != nullptr)
        bringLinkEndsToPath (*kept, path);
    if (kept != nullptr && ! path.freeNotes)
        writeHeldIdShifts();
    struct Release
    {
        Taken& t;
        ~Release() { t = {}; }
    } release { taken };
    StampOnBuild<std::unique_ptr<Kept>> stamped { kept, taken.notesStamp, taken.linksStamp, taken.linksAsKept, taken.largestLinkedNowKnown,
                                                  taken.largestLinkedNow };
    if (taken.reuse && kept != nullptr && taken.clipsChanged)
    {
        try
        {
            return buildClipChanges (taken, generation);
        }
        catch (...)
        {
            kept.reset(); // it may be half brought along
            throw;
        }
    }
    if (taken.reuse && kept != nullptr && (taken.moved || taken.freeNotesChanged))
    {
        try
        {
            if (taken.moved)
                return buildMoved (taken, generation);
            auto s = buildFreeNoteChanges (taken, generation);
            // The rows stand for the link ends while the edit's move is held
            // beside them, or an undo of the held erasures took its links in;
            // ends applied, made anew or dropped leave them behind.
            if (kept->linkEndMoves.identity() && ! linksHeldLast)
                kept->linkRows = {};
            return s;
        }
        catch (...)
        {
            kept.reset(); // it may be half brought along
            throw;
        }
    }
    if (taken.reuse && kept != nullptr)
    {
        endsAsKeptLast = false;
        linkRunLast = {};
        std::unique_ptr<FrequencySnapshot> s;
        try
        {
            s = buildOnKept (taken, generation);
        }
        catch (...)
        {
            // The held link ends and rows may have taken the new links in.
            if (linksHeldLast)
                kept.reset();
            throw;
        }
        // Taken in with the moves held, the rows stand as they are.
        if (kept != nullptr && ! linksHeldLast)
            carryLinkRowsOverLinkEdit (*kept, linkRunLast, endsAsKeptLast, s->notes.size());
        return s;
    }
    // A throw below leaves nothing half kept. The last build's state is
    // freed on another thread, beside this build.
    releaseBeside (std::move (kept));
    return buildFull (taken, generation);
}

void RenderSnapshotBuilder::reset() noexcept
{
    releaseBeside (std::move (kept)); // large: freed on another thread
    taken = {};
    treeSumsStand = false;
    sameSolveCount = 0;
}
} // namespace Sonvale::harmony
