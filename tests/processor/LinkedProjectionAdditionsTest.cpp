// The linked clip-note commit with notes added beside the scratch notes (the
// knife's right part of a cut instance): each goes into the clip at its place
// in the pass its start lies in, so every pass plays it, its links follow it
// to its instance in that pass, and the free note is gone. A note outside
// every pass stays free.

#include "processor/ClipEditing.h"
#include "processor/NotesAndLinks.h"
#include "harmony/LinkStore.h"
#include "editing/NoteStore.h"
#include "model/ClipNote.h"
#include "model/TimelineProjection.h"
#include "EditingFixture.h"

#include <algorithm>

namespace
{
using editingtest::EditingFixture;

class LinkedProjectionAdditions : public EditingFixture
{
protected:
    std::vector<int> ids;
    int trackId = 0;

    void SetUp() override
    {
        clip (0, 1, 0.0f, 12.0f, 3, 4.0f, { 60 }, &ids); // three passes of four beats
        trackId = tracks()[0].id;
    }

    std::vector<std::pair<float, int>> instancesOf (int key)
    {
        std::vector<std::pair<float, int>> found;
        for (const auto& n : p.getNotesAndLinks().getTimelineNotes())
            if (n.midiNote == key)
                found.emplace_back (n.startBeat, n.fromClipId);
        std::sort (found.begin(), found.end());
        return found;
    }
};
} // namespace

TEST_F (LinkedProjectionAdditions, AnAddedNoteJoinsTheClipFromItsPassAndItsLinksFollowIt)
{
    auto& notes = p.getNotesAndLinks();
    int scratch = -1;
    ASSERT_TRUE (p.getClipEditing().createLinkedMidiClipNoteEditableProjection (trackId, 1, ids[0], 2, &scratch, true, false));
    const int added = note (64, 9.5f, 1.0f, trackId); // pass 2 (beats 8..12), 1.5 beats in
    const int outside = note (65, 20.0f, 1.0f, trackId);
    const int master = note (48, 0.0f, 1.0f, trackId);
    link (added, master, 5, 2);

    ASSERT_TRUE (p.getClipEditing().commitLinkedMidiClipNoteEditableProjections (
        { { scratch, trackId, 1, ids[0], 2 } }, { { added, trackId, 1 }, { outside, trackId, 1 } }));

    EXPECT_EQ (instancesOf (64), (std::vector<std::pair<float, int>> { { 1.5f, 1 }, { 5.5f, 1 }, { 9.5f, 1 } }));
    EXPECT_EQ (instancesOf (65), (std::vector<std::pair<float, int>> { { 20.0f, -1 } }));
    EXPECT_EQ (notes.findNoteById (added), nullptr);
    EXPECT_EQ (notes.findNoteById (scratch), nullptr);
    const auto* kept = linkBetween (Sonvale::projectedClipNoteId (1, added, 2), master);
    ASSERT_NE (kept, nullptr) << "the link follows the note to its instance in pass 2";
    EXPECT_EQ (kept->slaveHarmonic, 5);
    EXPECT_EQ (kept->masterHarmonic, 2);
    EXPECT_EQ (notes.getLinks().size(), 1u);
}
