// A build's change report names notes by who they are (a free note's id, a
// clip note's clip, source and pass) and links by id: a clip note whose
// graph id moved because a free note came or went is renamed, never removed
// and added again.

#include "RenderSnapshotBuilderFixture.h"
#include "harmony/SnapshotChanges.h"
#include "model/IdentityFollowing.h"
#include "model/RenderNoteIdentity.h"

#include <gtest/gtest.h>

namespace
{
using namespace buildertest;

RenderNoteIdentity whoIs (const FrequencySnapshot& s, int32_t id)
{
    const auto it = s.noteIndex.find (id);
    return it != s.noteIndex.end() ? RenderNoteIdentity::of (s.notes[it->second]) : RenderNoteIdentity {};
}

size_t clipNotesOf (const FrequencySnapshot& s)
{
    size_t n = 0;
    for (const auto& r : s.notes)
        n += RenderNoteIdentity::of (r).movable() ? 1 : 0;
    return n;
}

struct Reporting
{
    RandomProject project { 11, false };
    Project& p = project.p;
    RenderSnapshotBuilder builder;
    std::unique_ptr<FrequencySnapshot> last;
    uint64_t generation = 1;

    Reporting() { builder.reportChanges (true); }

    // Builds, and the previous snapshot comes back for comparing.
    std::unique_ptr<FrequencySnapshot> next()
    {
        builder.take (p.freeNotes, p.tracks, p.links);
        auto s = builder.build (++generation);
        EXPECT_NE (s, nullptr);
        std::swap (s, last);
        return s;
    }
};

TEST (SnapshotChanges, BuildsReportNotesByWhoTheyAreAndLinksById)
{
    Reporting r;
    r.next();
    const auto& c = r.builder.lastChanges();
    EXPECT_EQ (c.added.size(), r.last->notes.size()) << "the first report adds every note";
    EXPECT_TRUE (c.removed.empty() && c.changed.empty() && c.renamed.empty());
    EXPECT_EQ (c.linksAdded.size(), r.last->links.size());
    ASSERT_GT (clipNotesOf (*r.last), 0u);

    r.next();
    EXPECT_TRUE (r.builder.lastChanges().empty()) << "nothing changed";

    // A free note above every id, linked to nothing and far away: it is added,
    // and every clip note's graph id moves while it stays the same note.
    Note far;
    far.id = 1000000;
    far.midiNote = 61;
    far.startBeat = 9000.0f;
    r.p.freeNotes.push_back (far);
    {
        const auto before = r.next();
        const auto& added = r.builder.lastChanges();
        EXPECT_EQ (added.added, std::vector<int32_t> { far.id });
        EXPECT_TRUE (added.removed.empty());
        EXPECT_TRUE (added.changed.empty());
        EXPECT_TRUE (added.linksAdded.empty() && added.linksRemoved.empty() && added.linksChanged.empty())
            << "a link to a renamed clip note is the same link";
        EXPECT_EQ (added.renamed.size(), clipNotesOf (*r.last));
        for (const auto& [was, now] : added.renamed)
        {
            ASSERT_TRUE (whoIs (*before, was).movable());
            EXPECT_EQ (whoIs (*before, was), whoIs (*r.last, now)) << was << " -> " << now;
            EXPECT_NE (was, now);
        }
    }

    // Its pitch: that note alone changed.
    r.p.freeNotes.back().midiNote = 63;
    r.next();
    EXPECT_EQ (r.builder.lastChanges().changed, std::vector<int32_t> { far.id });
    EXPECT_TRUE (r.builder.lastChanges().added.empty() && r.builder.lastChanges().renamed.empty());

    // A ratio: that link changed, and the notes it retunes.
    auto& link = r.p.links.front();
    link.slaveHarmonic = link.slaveHarmonic == 5 ? 7 : 5;
    link.masterHarmonic = 4;
    r.next();
    EXPECT_EQ (r.builder.lastChanges().linksChanged, std::vector<int32_t> { link.id });
    EXPECT_TRUE (r.builder.lastChanges().added.empty() && r.builder.lastChanges().removed.empty());

    // Gone again: removed, and the clip notes take their ids back.
    r.p.freeNotes.pop_back();
    {
        const auto before = r.next();
        const auto& gone = r.builder.lastChanges();
        EXPECT_EQ (gone.removed, std::vector<int32_t> { far.id });
        EXPECT_TRUE (gone.added.empty());
        EXPECT_EQ (gone.renamed.size(), clipNotesOf (*r.last));
        for (const auto& [was, now] : gone.renamed)
            EXPECT_EQ (whoIs (*before, was), whoIs (*r.last, now));
    }
}

// Every kind of edit the builder takes partly: the report is what a
// comparison of the two whole snapshots by who each note is gives.
TEST (SnapshotChanges, ReportsOfPartialBuildsAreThoseOfWholeBuilds)
{
    Reporting r;
    r.next();
    for (int k = 0; k < 300; ++k)
    {
        const auto wholeBefore = wholeBuild (r.p, 1);
        r.project.edit();
        r.next();
        const auto want = changesBetween (*wholeBefore, *wholeBuild (r.p, 1));
        const auto& got = r.builder.lastChanges();
        ASSERT_EQ (got.added, want.added) << "edit " << k;
        ASSERT_EQ (got.removed, want.removed) << "edit " << k;
        ASSERT_EQ (got.changed, want.changed) << "edit " << k;
        ASSERT_EQ (got.renamed, want.renamed) << "edit " << k;
        ASSERT_EQ (got.linksAdded, want.linksAdded) << "edit " << k;
        ASSERT_EQ (got.linksRemoved, want.linksRemoved) << "edit " << k;
        ASSERT_EQ (got.linksChanged, want.linksChanged) << "edit " << k;
    }
}

TEST (SnapshotChanges, FindByIdentityFollowsAClipNoteAcrossARename)
{
    Reporting r;
    r.next();
    const auto before = std::move (r.last);
    RenderNoteIdentity held;
    int32_t heldId = 0;
    for (const auto& rec : before->notes)
        if (RenderNoteIdentity::of (rec).movable())
        {
            held = RenderNoteIdentity::of (rec);
            heldId = rec.id;
            break;
        }
    ASSERT_TRUE (held.movable());
    Note far;
    far.id = 2000000;
    far.startBeat = 9000.0f;
    r.p.freeNotes.push_back (far);
    r.next();
    const auto& now = *r.last;
    const auto found = findByIdentity (now.notes.view(), now.noteIndex, now.noteGroups, held);
    ASSERT_TRUE (found);
    EXPECT_NE (found->id, heldId) << "the graph id moved";
    EXPECT_EQ (RenderNoteIdentity::of (*found), held);
    r.p.tracks.clear(); // every clip gone
    r.next();
    EXPECT_FALSE (findByIdentity (r.last->notes.view(), r.last->noteIndex, r.last->noteGroups, held));
}
} // namespace
