// The builder's making and unmaking, with the parts it holds in one
// allocation, and the calls for tests that read what it keeps.

#include "harmony/RenderSnapshotBuilderKept.h"
#include "harmony/KeptTreeSolve.h"
#include "harmony/PatchedFreeNoteLinks.h"
#include "harmony/SnapshotChanges.h"
#include "model/TimelineScratch.h"

#include <memory>

namespace Sonvale::harmony
{
// The builder's members are bound to these parts, so they live exactly as long as this one object.
struct RenderSnapshotBuilder::Held
{
    Taken taken;
    Taken editsFirst;
    KeptTreeSolve treeSums;
    SnapshotChanges changesLast;
    ReportBase reportBase;
    TimelineScratch scratch;
    Spare spare;
};

// held must be declared before the other members in the class: members are initialised in
// declaration order, and each of these reads through it.
RenderSnapshotBuilder::RenderSnapshotBuilder()
    : held (std::make_unique<Held>()),
      taken (held->taken),
      editsFirst (held->editsFirst),
      treeSums (held->treeSums),
      changesLast (held->changesLast),
      reportBase (held->reportBase),
      scratch (held->scratch),
      spare (held->spare)
{
}

// Defaulted here because unique_ptr can delete Held only where its type is complete.
RenderSnapshotBuilder::~RenderSnapshotBuilder() = default;

bool RenderSnapshotBuilder::Kept::storedIdsAscending() const
{
    if (storedLinks.empty())
        return true;
    // The weak pointer keeps no old list alive, and once that list is gone it locks to null, so a
    // new list at the same address isn't taken for it.
    if (storedAscendingOf.lock() != storedLinks.shared())
    {
        storedAscending = snapshotbuilder::idsAscending (storedLinks, 0, storedLinks.size());
        storedAscendingOf = storedLinks.shared();
    }
    return storedAscending;
}

const KeptTreeSolve* RenderSnapshotBuilder::treeSumsOf (uint64_t generation) const noexcept
{
    return treeSumsStand && builtAt == generation && treeSums.answersAt (1) ? &treeSums : nullptr;
}

bool RenderSnapshotBuilder::clipKeyShiftHeld() const noexcept { return kept != nullptr && kept->heldKeyShift != 0; }

// Compares the shared pointers, not the links: equal lists held twice give false.
bool RenderSnapshotBuilder::keptStoredLinksAreTheGraphs() const noexcept
{
    return kept != nullptr && kept->storedLinks.shared() == kept->links.shared();
}

bool RenderSnapshotBuilder::keptLinkRowsReadLinkEdits() const noexcept
{
    // An empty rowStart means the rows are still to be made.
    return kept != nullptr && ! kept->linkRows.rowStart.empty() && ! kept->linkRows.changes.identity();
}
} // namespace Sonvale::harmony
