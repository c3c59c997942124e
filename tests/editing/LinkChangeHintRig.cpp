#include "LinkChangeHintRig.h"

#include "harmony/FullSnapshotBuild.h"

namespace linkhint
{
bool sameLink (const HarmonicLink& a, const HarmonicLink& b) { return std::memcmp (&a, &b, sizeof (HarmonicLink)) == 0; }

std::unique_ptr<harmony::FrequencySnapshot> wholeBuild (const LinkedProject& p, uint64_t generation)
{
    return harmony::buildFrequencySnapshot (
        buildProjectedHarmonicGraph (buildTimelineNotesWithClips (p.store.notes(), p.tracks), p.links.links()), generation);
}

void expectHintedBuildMatches (harmony::RenderSnapshotBuilder& hinted, harmony::RenderSnapshotBuilder& plain, LinkedProject& p,
                               uint64_t generation, bool* readLinkEdits)
{
    {
        // The store's indexes are a rebuild's: no entry names a link that is gone.
        harmony::LinkStore rebuilt;
        rebuilt.mutableLinks() = p.links.links();
        std::atomic<uint64_t> unused { 0 };
        rebuilt.rebuildLinkIdIndex (unused);
        ASSERT_EQ (p.links.slaveLinkIndex(), rebuilt.slaveLinkIndex());
        ASSERT_EQ (p.links.masterLinkIndex(), rebuilt.masterLinkIndex());
        ASSERT_EQ (p.links.linkIdToIndex(), rebuilt.linkIdToIndex());
    }
    auto hint = p.store.takeChangeHint();
    auto linkHint = p.links.takeLinkChangeHint();
    hinted.take (p.store.notes(), p.tracks, p.links, &hint, linkHint);
    plain.take (p.store.notes(), p.tracks, p.links.links());
    if (readLinkEdits != nullptr)
        *readLinkEdits = hinted.keptLinkRowsReadLinkEdits();
    const auto got = hinted.build (generation);
    const auto want = plain.build (generation);
    ASSERT_NE (got, nullptr);
    ASSERT_NE (want, nullptr);
    ASSERT_TRUE (hinted.keptLinkRowsHold());
    ASSERT_EQ (hinted.lastBuildReused(), plain.lastBuildReused());
    ASSERT_EQ (hinted.lastMovesSolved(), plain.lastMovesSolved());
    ASSERT_EQ (hinted.lastMovesCarried(), plain.lastMovesCarried());
    ASSERT_NO_FATAL_FAILURE (zibrotest::expectSameSnapshot (*got, *want, zibrotest::GroupOrder::any));
    ASSERT_NO_FATAL_FAILURE (zibrotest::expectSameSnapshot (*got, *wholeBuild (p, generation), zibrotest::GroupOrder::any));
}
} // namespace linkhint
