// Diverging one loop pass of a clip, and editing clip notes through scratch notes.

#include "processor/ClipEditing.h"
#include "processor/NotesAndLinks.h"
#include "model/Track.h"
#include "NotesFixture.h"

#include "support/ProjectInvariants.h"
#include "model/Clip.h"
#include "model/ClipLoopPasses.h"

#include <map>

namespace
{
class ClipDivergence : public editingtest::NotesFixture
{
protected:
    int track0() { return tracks()[0].id; }
    const std::vector<Sonvale::Clip>& clips() { return tracks()[0].clips; }
    const Sonvale::Clip* clipById (int id)
    {
        for (const auto& c : clips())
            if (c.id == id)
                return &c;
        return nullptr;
    }
    int passesOf (const Sonvale::Clip& c) { return (int) Sonvale::getClipLoopPasses (c).size(); }
    void expectSound() { EXPECT_PROJECT_SOUND (p.getNotesAndLinks().getNotes(), tracks(), p.getNotesAndLinks().getLinks()); }
    // A 4-beat loop window repeated `passes` times; notes at 0 and 2.
    void loopingClip (int passes, std::vector<int>* ids = nullptr)
    {
        clip (0, 1, 0.0f, 4.0f * (float) passes, passes, 4.0f, { 60, 64 }, ids);
        auto held = p.getNotesAndLinks().lockNotes();
        tracksForEdit()[0].clips.back().notes.edit()[1].startBeat = 2.0f;
    }
    int scratchCount()
    {
        int n = 0;
        for (const auto& note : p.getNotesAndLinks().getNotes())
            n += note.clipProjectionScratch ? 1 : 0;
        return n;
    }
};
} // namespace

TEST_F (ClipDivergence, PassIndexChoosesWhichClipsRemain)
{
    struct Case
    {
        int passes, index;
        std::vector<int> resultPasses; // the one-pass clip first, then earlier passes, then later ones
        float divergedStart;
    };
    for (const auto& c : { Case { 4, 0, { 1, 3 }, 0.0f }, Case { 4, 3, { 1, 3 }, 12.0f }, Case { 3, 10, { 1, 2 }, 8.0f },
                           Case { 3, -5, { 1, 2 }, 0.0f }, Case { 4, 1, { 1, 1, 2 }, 4.0f } })
    {
        {
            auto held = p.getNotesAndLinks().lockNotes();
            tracksForEdit()[0].clips.clear();
        }
        loopingClip (c.passes);
        int out = 0;
        ASSERT_TRUE (p.getClipEditing().divergeMidiClipLoopInstance (track0(), 1, c.index, {}, &out)) << c.index;
        ASSERT_EQ (clips().size(), c.resultPasses.size()) << c.index;
        EXPECT_EQ (clips()[0].id, out);
        EXPECT_EQ (clips()[0].startBeat, c.divergedStart) << c.index;
        for (std::size_t i = 0; i < clips().size(); ++i)
            EXPECT_EQ (passesOf (clips()[i]), c.resultPasses[i]) << c.index << " clip " << i;
        expectSound();
    }
    clip (0, 50, 0.0f, 0.0f, 2, 1.0f, { 60 });
    EXPECT_FALSE (p.getClipEditing().divergeMidiClipLoopInstance (track0(), 50, 0, {}, nullptr)); // no length
}

TEST_F (ClipDivergence, LinksFollowTheNotesIntoEveryResultingClip)
{
    std::vector<int> ids;
    loopingClip (3, &ids);
    const int root = note (48, 20.0f);
    // Every pass's copy of the first clip note is tuned from the free note.
    link (ids[0], root, 3, 2);
    // A link between the second note's copies in passes 1 and 2 (they end up apart).
    link (Sonvale::projectedClipNoteId (1, ids[1], 2), Sonvale::projectedClipNoteId (1, ids[1], 1), 2, 1);
    link (ids[1], root, 5, 4);
    // Once mapped this names the same ends as the first link: only the first is kept.
    link (Sonvale::projectedClipNoteId (1, ids[0], 1), root, 7, 4);

    ASSERT_TRUE (p.getClipEditing().divergeMidiClipLoopInstance (track0(), 1, 1, {}, nullptr));
    ASSERT_EQ (clips().size(), 3u);
    std::map<int, int> slavesOfRoot;
    for (const auto& l : p.getNotesAndLinks().getLinks())
    {
        EXPECT_EQ (l.masterNoteId, root) << "the cross-pass link must be gone";
        ++slavesOfRoot[l.slaveNoteId];
    }
    // One link per resulting clip for each of the two clip notes, to that clip's own note.
    EXPECT_EQ (slavesOfRoot.size(), 6u);
    for (const auto& c : clips())
        for (const auto& cn : c.notes)
        {
            EXPECT_NE (cn.id, ids[0]);
            EXPECT_NE (cn.id, ids[1]);
            EXPECT_EQ (slavesOfRoot.count (cn.id), 1u) << cn.id;
        }
    expectSound();
}

TEST_F (ClipDivergence, DissolvingAPassGivesStoredNotesAndUniqueIds)
{
    std::vector<int> ids;
    loopingClip (3, &ids);
    {
        auto held = p.getNotesAndLinks().lockNotes();
        tracksForEdit()[0].clips.back().ccAutomation.push_back ({ 7, 1.0f, 64 });
    }
    const int root = note (48, 20.0f);
    link (Sonvale::projectedClipNoteId (1, ids[0], 1), root, 3, 2);

    clip (0, 9, 40.0f, 4.0f, 1, 0.0f, { 60 });
    EXPECT_FALSE (p.getClipEditing().divergeAndDissolveClipRepeat (track0(), 9, 0, nullptr)); // loop count 1

    std::vector<int> made;
    ASSERT_TRUE (p.getClipEditing().divergeAndDissolveClipRepeat (track0(), 1, 1, &made));
    ASSERT_EQ (made.size(), 2u);
    const auto* first = p.getNotesAndLinks().findNoteById (made[0]);
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first->startBeat, 4.0f);
    EXPECT_FALSE (first->clipProjectionScratch);
    EXPECT_EQ (first->fromClipId, -1);
    // The link to the pass's copy now names the stored note made from it.
    const auto links = p.getNotesAndLinks().getLinks();
    ASSERT_EQ (links.size(), 1u);
    EXPECT_EQ (links[0].slaveNoteId, made[0]);

    const auto& lanes = ccAutomation (track0()).lanes;
    ASSERT_EQ (lanes.size(), 1u);
    EXPECT_EQ (lanes[0].cc, 7);
    ASSERT_EQ (lanes[0].points.size(), 2u);
    EXPECT_EQ (lanes[0].points[0].beat, 0.0f);
    EXPECT_EQ (lanes[0].points[0].value, 1.0f);
    EXPECT_EQ (lanes[0].points[1].beat, 5.0f);
    EXPECT_FLOAT_EQ (lanes[0].points[1].value, 64.0f / 127.0f);
    expectSound(); // the earlier and later clips no longer share note ids
}

TEST_F (ClipDivergence, EditingTheWholeClipKeepsItsIdsAndADiscardPutsThemBack)
{
    std::vector<int> ids;
    loopingClip (2, &ids);
    const int root = note (48, 20.0f);
    link (ids[0], root, 3, 2);

    std::vector<int> scratch;
    int out = 0;
    std::map<int, int> idMap;
    EXPECT_FALSE (p.getClipEditing().divergeMidiClipLoopInstanceToEditableProjection (track0(), 77, 0, &scratch, &out, &idMap));
    ASSERT_TRUE (p.getClipEditing().divergeMidiClipLoopInstanceToEditableProjection (track0(), 1, 0, &scratch, &out, &idMap));
    EXPECT_EQ (out, 1);
    EXPECT_EQ (scratch, ids);
    EXPECT_EQ (idMap, (std::map<int, int> { { ids[0], ids[0] }, { ids[1], ids[1] } }));
    EXPECT_TRUE (clipById (1)->notes.empty());
    EXPECT_EQ (scratchCount(), 2);
    expectSound(); // the link still names a note: the scratch note

    // Something else discards the scratch notes: the clip gets them back.
    p.getClipEditing().discardEditableClipProjectionScratchNotes();
    EXPECT_EQ (scratchCount(), 0);
    ASSERT_EQ (clipById (1)->notes.size(), 2u);
    EXPECT_EQ (clipById (1)->notes[0].id, ids[0]);
    expectSound();

    const auto generation = p.getNotesAndLinks().getNoteLinkGeneration();
    p.getClipEditing().discardEditableClipProjectionScratchNotes();
    EXPECT_EQ (p.getNotesAndLinks().getNoteLinkGeneration(), generation);
}

TEST_F (ClipDivergence, WritingBackOrdersByStartPitchAndIdAndNeverShortens)
{
    clip (0, 3, 0.0f, 4.0f, 1, 0.0f, {});
    const int a = note (60, 4.0f), b = note (62, 2.00005f), c = note (60, 2.0f), silent = note (65, 1.0f, 0.0f);
    const int longOne = note (67, 3.0f, 3.0f);
    EXPECT_FALSE (p.getClipEditing().commitEditableProjectionToMidiClip (track0(), 3, {}));
    ASSERT_TRUE (p.getClipEditing().commitEditableProjectionToMidiClip (track0(), 3, { a, b, c, silent, longOne }));
    const auto* clip3 = clipById (3);
    ASSERT_EQ (clip3->notes.size(), 4u);
    EXPECT_EQ (clip3->notes[0].id, c);
    EXPECT_EQ (clip3->notes[1].id, b);
    EXPECT_EQ (clip3->notes[2].id, longOne);
    EXPECT_EQ (clip3->notes[3].id, a);
    EXPECT_EQ (clip3->lengthBeats, 6.0f);
    EXPECT_EQ (p.getNotesAndLinks().findNoteById (silent), nullptr);
    // Notes that no longer exist leave the clip as it is.
    EXPECT_FALSE (p.getClipEditing().commitEditableProjectionToMidiClip (track0(), 3, { a }));
    EXPECT_EQ (clipById (3)->notes.size(), 4u);
    expectSound();
}

TEST_F (ClipDivergence, LinkedProjectionsSyncAndCommitRetargetLinks)
{
    std::vector<int> ids;
    loopingClip (3, &ids);
    int scratch = 0;
    // The second note (2..2.5) does not sound in a pass that does not exist.
    EXPECT_FALSE (p.getClipEditing().createLinkedMidiClipNoteEditableProjection (track0(), 1, ids[1], 5, &scratch, true, true));
    EXPECT_EQ (scratch, -1);

    int s2 = -1, s0 = -1;
    ASSERT_TRUE (p.getClipEditing().createLinkedMidiClipNoteEditableProjection (track0(), 1, ids[1], 2, &s2, true, true));
    ASSERT_TRUE (p.getClipEditing().createLinkedMidiClipNoteEditableProjection (track0(), 1, ids[0], 0, &s0, false, false));
    EXPECT_EQ (p.getNotesAndLinks().findNoteById (s2)->startBeat, 10.0f);
    EXPECT_EQ (scratchCount(), 2);
    const int free = note (50, 30.0f);
    link (s2, free, 3, 2);
    link (s0, free, 5, 4);

    const ClipEditing::LinkedClipProjectionEdit e2 { s2, track0(), 1, ids[1], 2 };
    const ClipEditing::LinkedClipProjectionEdit e0 { s0, track0(), 1, ids[0], 0 };
    {
        // Dragged to before the clip's start: the clip note goes to 0, its length kept.
        auto held = p.getNotesAndLinks().lockNotes();
        p.getNotesAndLinks().findNoteForEdit (s2)->startBeat = 7.0f; // pass 2 starts at 8
        p.getNotesAndLinks().findNoteForEdit (s2)->midiNote = 70;
    }
    EXPECT_TRUE (p.getClipEditing().syncLinkedMidiClipNoteEditableProjections ({ e2 }));
    EXPECT_EQ (clipById (1)->notes[1].startBeat, 0.0f);
    EXPECT_EQ (clipById (1)->notes[1].lengthBeats, 0.5f);
    EXPECT_EQ (clipById (1)->notes[1].midiNote, 70);
    {
        // At or beyond the clip's length nothing is written.
        auto held = p.getNotesAndLinks().lockNotes();
        p.getNotesAndLinks().findNoteForEdit (s2)->startBeat = 8.0f + 12.0f;
    }
    EXPECT_FALSE (p.getClipEditing().syncLinkedMidiClipNoteEditableProjections ({ e2 }));
    {
        auto held = p.getNotesAndLinks().lockNotes();
        p.getNotesAndLinks().findNoteForEdit (s2)->startBeat = 9.0f;
    }

    int other = -1;
    ASSERT_TRUE (p.getClipEditing().createLinkedMidiClipNoteEditableProjection (track0(), 1, ids[0], 1, &other, false, false));
    EXPECT_TRUE (p.getClipEditing().commitLinkedMidiClipNoteEditableProjections ({ e2, e0 }));
    EXPECT_EQ (scratchCount(), 0); // the listed ones and every other
    std::map<int, int> mastersBySlave;
    for (const auto& l : p.getNotesAndLinks().getLinks())
        mastersBySlave[l.slaveNoteId] = l.masterNoteId;
    EXPECT_EQ (mastersBySlave.count (Sonvale::projectedClipNoteId (1, ids[1], 2)), 1u);
    EXPECT_EQ (mastersBySlave.count (ids[0]), 1u);
    EXPECT_EQ (clipById (1)->notes[1].startBeat, 1.0f);
    expectSound();
}
