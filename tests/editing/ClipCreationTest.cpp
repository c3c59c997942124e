// Clips the timeline views make through the clip editing area: appended in
// one undo step under fresh clip and note ids, refused whole; the drawn
// clip's span; a left-edge drag trimmed step by step from its first copy.

#include "processor/ClipEditing.h"
#include "processor/NotesAndLinks.h"
#include "editing/NoteStore.h"
#include "model/Track.h"
#include "NotesFixture.h"

#include "support/ProjectInvariants.h"
#include "model/Clip.h"

#include <set>

namespace
{
// Looks clips up by id across the tracks. The pointer from findClip points into a track's clip
// vector, so look the clip up again after an edit that may add or remove clips.
class ClipCreation : public editingtest::NotesFixture
{
protected:
    int trackId (int index) { return tracks()[(size_t) index].id; }
    const Sonvale::Clip* findClip (int clipId)
    {
        for (const auto& t : tracks())
            for (const auto& c : t.clips)
                if (c.id == clipId)
                    return &c;
        return nullptr;
    }
    void expectSound() { EXPECT_PROJECT_SOUND (p.getNotesAndLinks().getNotes(), tracks(), p.getNotesAndLinks().getLinks()); }
};

TEST_F (ClipCreation, CopiesTakeIdsAfterTheHighestAndFreshNoteIdsInOneStep)
{
    std::vector<int> noteIds;
    clip (0, 41, 2.0f, 4.0f, 1, 0.0f, { 60, 64 }, &noteIds);
    {
        auto held = p.getNotesAndLinks().lockNotes();
        // Runs from the second note to the first, so the later checks can tell a remapped link
        // from one rebuilt in note order.
        tracksForEdit()[0].clips.back().crossLinks.push_back ({ noteIds[1], noteIds[0], 3, 2, 0 });
    }
    // A plain copy still carries clip id 41 and the original's note ids; addClips has to replace
    // them all.
    auto a = *findClip (41);
    a.startBeat = 6.0f;
    Sonvale::Clip b;
    b.trackId = trackId (1);
    b.startBeat = 1.0f;
    b.lengthBeats = 2.0f;
    const auto generation = p.getNotesAndLinks().getNoteLinkGeneration();

    // The stale 7 shows that a call with nothing to add still empties the id list.
    std::vector<int> ids { 7 };
    EXPECT_FALSE (p.getClipEditing().addClips ({}, "Nothing", &ids));
    EXPECT_TRUE (ids.empty());
    // The orphan stands second, after a valid clip, so adding clips one by one until a failure
    // would leave the first behind.
    auto orphan = b;
    orphan.trackId = 999;
    EXPECT_FALSE (p.getClipEditing().addClips ({ a, orphan }, "Refused", &ids));
    EXPECT_EQ (tracks()[0].clips.size(), 1u) << "a refusal adds none of the list";
    EXPECT_EQ (undoDepth(), 0u);

    ASSERT_TRUE (p.getClipEditing().addClips ({ a, b }, "Copies", &ids));
    // The highest id in use is 41, so the two clips get 42 and 43 in list order.
    EXPECT_EQ (ids, (std::vector<int> { 42, 43 }));
    EXPECT_EQ (undoDepth(), 1u);
    EXPECT_GT (p.getNotesAndLinks().getNoteLinkGeneration(), generation);
    const auto* copy = findClip (42);
    ASSERT_NE (copy, nullptr);
    EXPECT_FLOAT_EQ (copy->startBeat, 6.0f);
    ASSERT_EQ (copy->notes.size(), 2u);
    std::set<int> seen;
    for (const auto& t : tracks())
        for (const auto& c : t.clips)
            for (const auto& n : c.notes)
                EXPECT_TRUE (seen.insert (n.id).second) << "note id " << n.id << " twice";
    ASSERT_EQ (copy->crossLinks.size(), 1u);
    EXPECT_EQ (copy->crossLinks[0].prevNoteId, copy->notes[1].id) << "the loop pattern follows its notes";
    EXPECT_EQ (copy->crossLinks[0].nextNoteId, copy->notes[0].id);
    EXPECT_EQ (findClip (43)->trackId, trackId (1));
    expectSound();
}

TEST_F (ClipCreation, ADrawnClipsSpanChangesWithoutAnUndoStep)
{
    clip (0, 1, 2.0f, 1.0f, 3, 0.0f, {});
    EXPECT_FALSE (p.getClipEditing().setDrawnClipSpan (trackId (0), 9, 0.0f, 1.0f));
    EXPECT_FALSE (p.getClipEditing().setDrawnClipSpan (999, 1, 0.0f, 1.0f));
    // The start of -2 is clamped to 0 while the length stays the full 3.5, not cut to the 1.5
    // beats after zero. The loop count of 3 falls to 1.
    ASSERT_TRUE (p.getClipEditing().setDrawnClipSpan (trackId (0), 1, -2.0f, 3.5f));
    EXPECT_FLOAT_EQ (findClip (1)->startBeat, 0.0f);
    EXPECT_FLOAT_EQ (findClip (1)->lengthBeats, 3.5f);
    EXPECT_EQ (findClip (1)->loopCount, 1);
    EXPECT_EQ (undoDepth(), 0u);
}

TEST_F (ClipCreation, ALeftEdgeDragTrimsEachStepFromWhereTheClipBegan)
{
    clip (0, 1, 0.0f, 8.0f, 1, 0.0f, { 60 });
    auto& c = tracksForEdit()[0].clips.back();
    {
        auto held = p.getNotesAndLinks().lockNotes();
        auto& edit = c.notes.edit();
        edit[0].startBeat = 1.0f;
        edit[0].lengthBeats = 1.0f;
    }
    // Taken before the first trim, since the clip's own notes lose whatever a step cuts away.
    const auto copies = c.notes.toVector();
    const auto events = c.ccAutomation;
    // The right edge stays at beat 8 in each step. Starts of 5.0 and 7.9 lie past the note at
    // beats 1 to 2 and drop it; going back to 0.5 must restore it from the copies, now 1.0 - 0.5 =
    // 0.5 into the clip.
    for (float start : { 5.0f, 7.9f, 0.5f })
        ASSERT_TRUE (p.getClipEditing().trimClipEdges (trackId (0), 1, start, 8.0f - start, &copies, &events, true, 0.0f));
    const auto* trimmed = findClip (1);
    ASSERT_EQ (trimmed->notes.size(), 1u) << "the note cut away by the earlier steps is back";
    EXPECT_FLOAT_EQ (trimmed->notes[0].startBeat, 0.5f);
    expectSound();
}
} // namespace
