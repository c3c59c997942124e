// Note edits with the undo history around them: an unbounce keeps what a
// snapshot still names, a deleted clip note comes back with its links.

#include "processor/NotesAndLinks.h"
#include "editing/NoteStore.h"
#include "processor/TrackSettings.h"
#include "processor/UndoSteps.h"
#include "state/UndoHistory.h"
#include "state/UndoSnapshot.h"
#include "processor/ProcessorFacets.h"
#include "EditingFixture.h"

#include "harmony/LinkStore.h"
#include "model/HarmonicLink.h"
#include "model/Note.h"

#include <algorithm>
#include <atomic>

using editingtest::EditingFixture;

using NoteEditingUndo = EditingFixture;

TEST_F (NoteEditingUndo, UnbounceDeletesOnlyUnreferencedFilesOfTheBounceFolder)
{
    const auto bounceDir = NotesAndLinks::getBounceDirectory();
    ASSERT_TRUE (bounceDir.createDirectory());
    const auto own = bounceDir.getChildFile ("take.wav");
    const auto outside = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("mine.wav");
    ASSERT_TRUE (own.replaceWithText ("x"));
    ASSERT_TRUE (outside.replaceWithText ("x"));
    const auto escape = bounceDir.getFullPathName() + "/../../../../mine.wav"; // resolves outside the folder

    const auto bounced = [&] (const juce::String& path) {
        const int id = note (60, 0.0f);
        auto held = p.getNotesAndLinks().lockNotes();
        auto* n = p.getNotesAndLinks().getNoteStore().findNoteForEdit (id);
        n->bounced = true;
        n->editDetails().samplePath = path;
        n->editDetails().samplePlaybackRate = 2.0f;
        n->editDetails().sampleReferencePitch = 60;
        return id;
    };

    const int plain = note (60, 0.0f);
    EXPECT_FALSE (p.getNotesAndLinks().unbounceNote (plain));
    EXPECT_FALSE (p.getNotesAndLinks().unbounceNote (12345));
    EXPECT_TRUE (p.getUndoSteps().getUndoHistories().undoStack().empty()); // refusals take no snapshot

    // A snapshot still names the file: undo must be able to bring it back.
    const int kept = bounced (own.getFullPathName());
    EXPECT_TRUE (p.getNotesAndLinks().unbounceNote (kept));
    EXPECT_EQ (p.getUndoSteps().getUndoHistories().undoStack().size(), 1u);
    EXPECT_TRUE (own.existsAsFile());
    EXPECT_FALSE (stored (kept)->bounced);
    EXPECT_TRUE (stored (kept)->details().samplePath.isEmpty());
    EXPECT_EQ (stored (kept)->details().samplePlaybackRate, 1.0f);
    EXPECT_EQ (stored (kept)->details().sampleReferencePitch, -1);

    p.getUndoSteps().suspendUndoCapture();
    const int outsideNote = bounced (outside.getFullPathName());
    EXPECT_TRUE (p.getNotesAndLinks().unbounceNote (outsideNote));
    EXPECT_TRUE (outside.existsAsFile());
    const int escaping = bounced (escape);
    EXPECT_TRUE (p.getNotesAndLinks().unbounceNote (escaping));
    EXPECT_TRUE (outside.existsAsFile());
    const int relative = bounced ("take.wav");
    EXPECT_TRUE (p.getNotesAndLinks().unbounceNote (relative));
    EXPECT_TRUE (own.existsAsFile());

    // Once no snapshot names the file, it goes with the last note using it.
    p.getUndoSteps().getUndoHistoriesForEdit().clear();
    const int sharedA = bounced (own.getFullPathName());
    const int sharedB = bounced (own.getFullPathName());
    EXPECT_TRUE (p.getNotesAndLinks().unbounceNote (sharedA));
    EXPECT_TRUE (own.existsAsFile()); // another note still plays it
    EXPECT_TRUE (p.getNotesAndLinks().unbounceNote (sharedB));
    EXPECT_FALSE (own.existsAsFile());
}

// Deleting a clip note drops its links through the link indexes: the links
// left and their indexes must be those of a plain filter and a rebuild, and
// undo and redo must bring back the document before and after, whichever
// clip note goes and whether loaded links share an id.
struct ClipNoteDeletion
{
    int clipNote;    // which of the clip's notes is deleted
    bool sharedIds;  // two of the links carry one id
};

class DeletingAClipNote : public EditingFixture, public ::testing::WithParamInterface<ClipNoteDeletion>
{
};

namespace
{
void expectSameLinks (const std::vector<Sonvale::HarmonicLink>& a, const std::vector<Sonvale::HarmonicLink>& b)
{
    ASSERT_EQ (a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i)
    {
        EXPECT_EQ (a[i].id, b[i].id) << i;
        EXPECT_EQ (a[i].slaveNoteId, b[i].slaveNoteId) << i;
        EXPECT_EQ (a[i].masterNoteId, b[i].masterNoteId) << i;
        EXPECT_EQ (a[i].slaveHarmonic, b[i].slaveHarmonic) << i;
        EXPECT_EQ (a[i].masterHarmonic, b[i].masterHarmonic) << i;
    }
}

std::vector<int> clipNoteIds (const ProcessorFacets& p)
{
    std::vector<int> ids;
    for (const auto& cn : p.getTrackSettings().getTracks()[0].clips[0].notes)
        ids.push_back (cn.id);
    return ids;
}
} // namespace

TEST_P (DeletingAClipNote, DropsItsLinksAsAFilterAndARebuildWould)
{
    std::vector<int> ids;
    clip (0, 1, 0.0f, 4.0f, 1, 0.0f, { 60, 64, 67 }, &ids);
    const int a = note (72, 0.0f), b = note (55, 1.0f), c = note (62, 2.0f), d = note (69, 3.0f);
    link (c, d, 3, 2);
    link (a, ids[0], 2, 1);
    const int shared = link (ids[0], b, 3, 2);
    link (ids[1], a, 5, 4);
    link (ids[0], ids[0], 1, 1); // loaded data: a link from the note to itself
    link (d, ids[2], 4, 3);
    {
        const auto held = p.getNotesAndLinks().lockNotes();
        auto l = Sonvale::harmony::blankLink();
        l.id = GetParam().sharedIds ? shared : p.getNotesAndLinks().getLinkStore().allocateLinkId();
        l.slaveNoteId = b;
        l.masterNoteId = c;
        l.slaveHarmonic = 6;
        l.masterHarmonic = 5;
        p.getNotesAndLinks().getLinkStore().appendLink (l);
    }
    link (ids[1], ids[0], 7, 4);
    p.getNotesAndLinks().markNoteLinkDataChanged (true);

    const int gone = ids[(std::size_t) GetParam().clipNote];
    const std::vector<Sonvale::HarmonicLink> linksBefore = p.getNotesAndLinks().getLinkStore().links();
    const auto clipBefore = clipNoteIds (p);
    std::vector<Sonvale::HarmonicLink> expected;
    for (const auto& l : linksBefore)
        if (l.slaveNoteId != gone && l.masterNoteId != gone)
            expected.push_back (l);

    p.getUndoSteps().saveUndoState ("Delete Note");
    p.getNotesAndLinks().deleteNoteById (gone);
    expectSameLinks (p.getNotesAndLinks().getLinkStore().links(), expected);
    auto clipAfter = clipBefore;
    clipAfter.erase (std::find (clipAfter.begin(), clipAfter.end(), gone));
    EXPECT_EQ (clipNoteIds (p), clipAfter);

    Sonvale::harmony::LinkStore rebuilt;
    for (const auto& l : expected)
        rebuilt.appendLink (l);
    std::atomic<std::uint64_t> generation { 0 };
    rebuilt.rebuildLinkIdIndex (generation);
    EXPECT_EQ (p.getNotesAndLinks().getLinkStore().linkIdToIndex(), rebuilt.linkIdToIndex());
    EXPECT_EQ (p.getNotesAndLinks().getLinkStore().slaveLinkIndex(), rebuilt.slaveLinkIndex());
    EXPECT_EQ (p.getNotesAndLinks().getLinkStore().masterLinkIndex(), rebuilt.masterLinkIndex());

    p.getUndoSteps().undo();
    expectSameLinks (p.getNotesAndLinks().getLinkStore().links(), linksBefore);
    EXPECT_EQ (clipNoteIds (p), clipBefore);
    p.getUndoSteps().redo();
    expectSameLinks (p.getNotesAndLinks().getLinkStore().links(), expected);
    EXPECT_EQ (clipNoteIds (p), clipAfter);
}

INSTANTIATE_TEST_SUITE_P (NoteEditing, DeletingAClipNote,
                          ::testing::Values (ClipNoteDeletion { 0, false }, ClipNoteDeletion { 0, true }, ClipNoteDeletion { 1, false },
                                             ClipNoteDeletion { 1, true }, ClipNoteDeletion { 2, false }));
