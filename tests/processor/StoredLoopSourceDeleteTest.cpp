// Deleting a stored note-loop source takes its repeats with it, erased in
// place through the note store: the notes left are those before in their
// order, each found by its id where it stands, no link names a note that
// went, the render snapshot sounds what a full solve gives, and undo and redo
// give back the notes and links of each step exactly.

#include "processor/NotesAndLinks.h"
#include "harmony/LinkStore.h"
#include "editing/NoteStore.h"
#include "processor/RenderCopies.h"
#include "processor/UndoSteps.h"
#include "EditingFixture.h"
#include "model/HarmonicLink.h"
#include "model/Note.h"

#include <algorithm>
#include <set>

using editingtest::EditingFixture;

namespace
{
// The notes and links at one moment. Both vectors are copies, so later deletes and undos can be
// compared with them.
struct Step
{
    std::vector<Sonvale::Note> notes;
    std::vector<Sonvale::HarmonicLink> links;
};

class StoredLoopSourceDelete : public EditingFixture
{
protected:
    // The ids SetUp hands out. a, b and c lie inside the looped range and become sources; before
    // and after stand outside it.
    int a = 0, b = 0, c = 0, before = 0, after = 0;

    // Builds a chain in which b takes its pitch from a, and c from b, then loops beats 0 to 2 over
    // it. The links are made before the loop, so that the loop has links to repeat. The link from
    // after to before has both ends outside the loop, so deleting a source must leave it alone.
    void SetUp() override
    {
        before = note (50, 6.0f);
        a = note (60, 0.0f);
        b = note (64, 1.0f);
        c = note (67, 1.5f, 0.25f);
        link (b, a, 5, 4);
        link (c, b, 6, 5);
        const int loop = p.getNotesAndLinks().createNoteLoop (0.0f, 2.0f, 127.0f, 0.0f, 0);
        ASSERT_GE (loop, 1);
        p.getNotesAndLinks().setLoopRepetitions (loop, 3);
        // Made once the repeats exist, so this note is stored behind them and shows whether
        // erasing from the middle keeps the order of what follows.
        after = note (72, 20.0f);
        link (after, before, 3, 2);
    }

    Step now() const { return { p.getNotesAndLinks().getNotes(), p.getNotesAndLinks().getLinkStore().links() }; }

    // Compares notes and links position by position, so a changed order fails as well as a changed
    // value. The size checks return early, before an index could run past the shorter list.
    void expectSame (const Step& got, const Step& want, const std::string& what)
    {
        ASSERT_EQ (got.notes.size(), want.notes.size()) << what;
        for (std::size_t i = 0; i < want.notes.size(); ++i)
        {
            EXPECT_EQ (got.notes[i].id, want.notes[i].id) << what << " note " << i;
            EXPECT_EQ (got.notes[i].startBeat, want.notes[i].startBeat) << what << " note " << i;
            EXPECT_EQ (got.notes[i].loopIteration, want.notes[i].loopIteration) << what << " note " << i;
        }
        ASSERT_EQ (got.links.size(), want.links.size()) << what;
        for (std::size_t i = 0; i < want.links.size(); ++i)
        {
            EXPECT_EQ (got.links[i].slaveNoteId, want.links[i].slaveNoteId) << what << " link " << i;
            EXPECT_EQ (got.links[i].masterNoteId, want.links[i].masterNoteId) << what << " link " << i;
        }
    }

    // The index finds every note where it stands, and the snapshot sounds the full solve.
    void expectInStep (const std::string& what)
    {
        // Compares addresses, not just ids: an index left stale by an erase would give a
        // neighbouring note or none at all.
        const auto& notes = p.getNotesAndLinks().getNoteStore().notes();
        for (std::size_t i = 0; i < notes.size(); ++i)
            ASSERT_EQ (p.getNotesAndLinks().getNoteStore().findNoteById (notes[i].id), &notes[i]) << what << " note " << i;
        std::set<int> ids;
        for (const auto& n : notes)
            ids.insert (n.id);
        for (const auto& l : p.getNotesAndLinks().getLinkStore().links())
            EXPECT_TRUE (ids.count (l.slaveNoteId) != 0 && ids.count (l.masterNoteId) != 0) << what << " link " << l.id;
        // The refresh has to come first, because the loop below reads frequencies from the render
        // copies and expects them to equal the solved ones exactly.
        ASSERT_TRUE (p.getRenderCopies().refreshRenderSnapshot()) << what;
        for (const auto& n : notes)
            EXPECT_EQ (p.getRenderCopies().getActualNoteFrequencySafe (n.id), p.getNotesAndLinks().getActualNoteFrequency (n.id)) << what << " note " << n.id;
    }
};
} // namespace

TEST_F (StoredLoopSourceDelete, RepeatsGoWithTheirSourceThroughUndoAndRedo)
{
    // Three sources with three repeats each already make twelve notes. SetUp links only three
    // pairs by hand, so more than four links means that repeats are linked too.
    ASSERT_GT (p.getNotesAndLinks().getNotes().size(), 10u); // the sources' repeats are stored notes
    ASSERT_GT (p.getNotesAndLinks().getLinkStore().links().size(), 4u); // and their links stored links
    ASSERT_TRUE (p.getRenderCopies().refreshRenderSnapshot());
    const struct
    {
        const char* what;
        std::vector<int> deletes;
    } cases[] {
        { "a master source, then its slave source", { a, b } },
        { "a source in the middle of a chain, then a plain note", { b, before } },
        { "the last source, then the first", { c, a } },
    };
    // Every case begins from this state, so each one has to undo all its deletes before the next
    // runs.
    const auto start = now();
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.what);
        std::vector<Step> steps { now() };
        for (const int id : k.deletes)
        {
            // Matches the deleted note and its repeats. A repeat names its source and has an
            // iteration above 0.
            const auto gone = [&] (const Sonvale::Note& n) { return n.id == id || (n.sourceNoteId == id && n.loopIteration > 0); };
            auto want = steps.back().notes;
            // The count includes the deleted note itself, hence the minus one: a source matches
            // four times, which leaves three repeats.
            const auto repeats = std::count_if (want.begin(), want.end(), gone) - 1;
            EXPECT_TRUE (id == before || repeats == 3) << "note " << id;
            want.erase (std::remove_if (want.begin(), want.end(), gone), want.end());

            // Saved before each delete, so one undo takes back exactly one delete.
            p.getUndoSteps().saveUndoState ("Delete");
            p.getNotesAndLinks().deleteNoteById (id);
            steps.push_back (now());
            ASSERT_EQ (steps.back().notes.size(), want.size()) << "delete " << id;
            for (std::size_t i = 0; i < want.size(); ++i)
                EXPECT_EQ (steps.back().notes[i].id, want[i].id) << "delete " << id << " note " << i;
            // Every link between notes that stay stays, in its order.
            std::set<int> kept;
            for (const auto& n : want)
                kept.insert (n.id);
            std::vector<int> wantLinks, gotLinks;
            // The new state is already pushed, so the links from before this delete are at size
            // minus 2.
            for (const auto& l : steps[steps.size() - 2].links)
                if (kept.count (l.slaveNoteId) != 0 && kept.count (l.masterNoteId) != 0)
                    wantLinks.push_back (l.id);
            // Only links with an expected id are collected, which compares their presence and
            // order. The ends of all links are checked by expectInStep.
            for (const auto& l : steps.back().links)
                if (std::find (wantLinks.begin(), wantLinks.end(), l.id) != wantLinks.end())
                    gotLinks.push_back (l.id);
            EXPECT_EQ (gotLinks, wantLinks) << "delete " << id;
            expectInStep ("delete " + std::to_string (id));
        }
        // With two deletes there are three steps, so i runs 2, 1 and expects steps 1 and then 0.
        // Stopping above 0 also keeps the unsigned i - 1 from wrapping.
        for (auto i = steps.size() - 1; i > 0; --i)
        {
            p.getUndoSteps().undo();
            expectSame (now(), steps[i - 1], "undone to " + std::to_string (i - 1));
            expectInStep ("undone to " + std::to_string (i - 1));
        }
        for (std::size_t i = 1; i < steps.size(); ++i)
        {
            p.getUndoSteps().redo();
            expectSame (now(), steps[i], "redone to " + std::to_string (i));
            expectInStep ("redone to " + std::to_string (i));
        }
        for (std::size_t i = 1; i < steps.size(); ++i)
            p.getUndoSteps().undo();
        expectSame (now(), start, "all undone");
    }
}
