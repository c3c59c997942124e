// Undo and redo of edits, the id index across them and transform snapshots,
// against a real processor.

#include "processor/ProcessorFacets.h"
#include "processor/BlockRenderContext.h"
#include "processor/NotesAndLinks.h"
#include "harmony/LinkStore.h"
#include "processor/TrackSettings.h"
#include "processor/Transport.h"
#include "processor/TransformStateSnapshot.h"
#include "processor/UndoSteps.h"
#include "processor/ProjectSession.h"

#include "editing/ScopedNoteLock.h"
#include "state/StatePacking.h"
#include "state/processor/SessionText.h"
#include "support/HostParameters.h"
#include "support/ProjectBuilders.h"
#include "support/ScopedTempHome.h"
#include "editing/NoteStore.h"
#include "model/HarmonicLink.h"
#include "model/Note.h"
#include "model/Track.h"
#include "state/UndoHistory.h"
#include "state/UndoSnapshot.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <random>

namespace
{
// The flavour shared by the tests below, which compare the processor either as session text or as
// copied notes and links, and check the id index apart from both.
ProcessorFlavour plugin() { return ProcessorFlavour::pluginIn ("/usr/bin/some-host"); }

using zibrotest::sessionText;

// Every id the store handed out is found where a rebuilt index finds it, or nowhere.
::testing::AssertionResult indexMatchesARebuild (const ProcessorFacets& p)
{
    // The notes are copied into a second store whose index is built from nothing, and both stores
    // are then asked for the same ids. The second store gets a generation counter of its own, so
    // the check leaves the processor's store as it was.
    const auto& store = p.getNotesAndLinks().getNoteStore();
    std::atomic<std::uint64_t> otherGeneration { 0 };
    Sonvale::editing::NoteStore rebuilt (otherGeneration);
    rebuilt.editAllNotes ([&store] (std::vector<Sonvale::Note>& notes) { notes = store.notes().toVector(); });
    rebuilt.rebuildNoteIdIndex();
    // The range starts at 0 and includes the next id to be given out, so ids of deleted notes and
    // one not yet used are asked for as well. Those must be missing from both stores.
    for (int id = 0; id <= store.peekNextNoteId(); ++id)
    {
        const auto* mine = store.findNoteById (id);
        const auto* theirs = rebuilt.findNoteById (id);
        // The pointers lead into two different stores and cannot be compared directly, so a note
        // found in both is compared by its position in the list.
        if ((mine == nullptr) != (theirs == nullptr)
            || (mine != nullptr && store.notes().positionOf (mine) != rebuilt.notes().positionOf (theirs)))
            return ::testing::AssertionFailure() << "id " << id;
    }
    // Lookups could still agree while one store regards its index as out of date, so that state
    // has to match too.
    if (store.indexInStep() != rebuilt.indexInStep())
        return ::testing::AssertionFailure() << "index in step";
    return ::testing::AssertionSuccess();
}

// Ids in list order, so a comparison also catches notes that came back in a different order.
std::vector<int> noteIds (const ProcessorFacets& p)
{
    std::vector<int> ids;
    for (const auto& n : p.getNotesAndLinks().getNotes())
        ids.push_back (n.id);
    return ids;
}
} // namespace

// Each saveUndoState comes before its group of edits, so sessions[i] is the text after i groups
// and sessions[0] is the untouched project. Undoing entry i must give sessions[i], and redoing it
// sessions[i + 1].
TEST (UndoProcessor, UndoThenRedoGivesTheSameSessionBack)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (plugin());
    auto& p = *owned;
    std::vector<juce::String> sessions;

    sessions.push_back (sessionText (p));
    p.getUndoSteps().saveUndoState();
    const auto a = zibrotest::addStoredNote (p, 60, 0.0f);
    sessions.push_back (sessionText (p));
    p.getUndoSteps().saveUndoState();
    const auto b = zibrotest::addStoredNote (p, 67, 1.0f);
    zibrotest::addLink (p, b.id, a.id, 3, 2);
    sessions.push_back (sessionText (p));
    p.getUndoSteps().saveUndoState();
    const int track = p.getTrackSettings().addTrack (false);
    ASSERT_GE (track, 0);
    // Swing, track volume and the master volume parameter share one step with the added track, so
    // a single undo has to take all four back.
    p.getTransport().setGridSwingAmount (0.4f);
    p.getTrackSettings().setTrackVolume (track, 0.25f);
    zibrotest::setNormalisedParameter (p, "masterVolume", 0.3f);
    sessions.push_back (sessionText (p));
    const auto tracksAfter = p.getTrackSettings().getTracks().size();

    // Three captures were made, so a count of three also shows that addTrack (false), the setters
    // and the note and link helpers saved no steps of their own.
    ASSERT_EQ (p.getUndoSteps().getUndoHistories().undoStack().size(), 3u);
    for (int i = 2; i >= 0; --i)
    {
        p.getUndoSteps().undo();
        EXPECT_EQ (sessionText (p), sessions[(size_t) i]) << "after undo to " << i;
    }
    // The third group added one track and its undo takes it away again; the reported number of
    // tracks has to follow the list.
    EXPECT_EQ (p.getTrackSettings().getTracks().size(), tracksAfter - 1);
    EXPECT_EQ (p.getTrackSettings().getNumTracks(), (int) p.getTrackSettings().getTracks().size());
    p.getUndoSteps().undo(); // empty stack: nothing
    EXPECT_EQ (sessionText (p), sessions[0]);

    for (int i = 1; i <= 3; ++i)
    {
        p.getUndoSteps().redo();
        EXPECT_EQ (sessionText (p), sessions[(size_t) i]) << "after redo to " << i;
    }
    EXPECT_EQ (p.getTrackSettings().getTracks().size(), tracksAfter);
    // The arrays behind these two lengths must have grown again along with the track list, which
    // the session text alone would not show.
    EXPECT_EQ (p.getTrackSettings().getTrackArrayLength (1), tracksAfter);
    EXPECT_EQ (p.getTrackSettings().getTrackArrayLength (3), tracksAfter);
    // The value the renderer works from has to follow the redo as well, not just the stored
    // parameter. The margin allows for float rounding on the way.
    EXPECT_NEAR (p.getRenderContext().getMasterVolumeTarget(), 0.3f, 1e-6f);

    // a new edit after an undo empties the redo stack
    p.getUndoSteps().undo();
    p.getUndoSteps().saveUndoState();
    EXPECT_TRUE (p.getUndoSteps().getUndoHistories().redoStack().empty());
}

// Random edits through each way of writing a stored note, every one after an
// undo capture, with undos, redos and new edits after undos between: each
// capture must hold the notes as they were, and each step must give back the
// notes and links of its state. A writer the note store does not record
// leaves a stale run in the next capture. Notes come and go in the middle
// often (a note erased or put in there moves every later note), alone and
// several in one step.
TEST (UndoProcessor, RandomEditsUndoAndRedoGiveEveryStateBack)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (plugin());
    auto& p = *owned;
    std::mt19937 rng (2026);
    // A long list lets single edits land far from both ends, where a step touches a small part of
    // the notes and leaves the rest alone.
    for (int i = 0; i < 1500; ++i)
        zibrotest::addStoredNote (p, 48 + i % 24, 0.25f * (float) i);

    struct State
    {
        std::vector<Sonvale::Note> notes;
        std::vector<Sonvale::HarmonicLink> links;
    };
    // Copies the whole lists, so later edits to the processor cannot reach a saved state.
    const auto now = [&p] { return State { p.getNotesAndLinks().getNotes(), p.getNotesAndLinks().getLinkStore().links() }; };
    // The first argument is generic because it is sometimes a vector and sometimes the note list
    // of an undo entry, which need just size() and indexing in common.
    const auto sameNotes = [] (const auto& a, const std::vector<Sonvale::Note>& b) {
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < b.size(); ++i)
            if (! sameUndoNote (a[i], b[i]))
                return false;
        return true;
    };
    const auto same = [&] (const State& a, const State& b) {
        return sameNotes (a.notes, b.notes) && a.links.size() == b.links.size()
               && (a.links.empty() || std::memcmp (a.links.data(), b.links.data(), a.links.size() * sizeof (a.links[0])) == 0);
    };
    const auto anyId = [&p, &rng] { return p.getNotesAndLinks().getNoteStore().notes()[rng() % p.getNotesAndLinks().getNoteStore().notes().size()].id; };
    const auto anyPosition = [&p, &rng] { return (std::size_t) (rng() % p.getNotesAndLinks().getNoteStore().notes().size()); };
    // Picks from the middle half: with 1500 notes the position is 375 plus 0 to 749. The list
    // needs at least two notes, or the remainder would be taken by zero.
    const auto middleId = [&p, &rng] {
        const auto& notes = p.getNotesAndLinks().getNoteStore().notes();
        return notes[notes.size() / 4 + rng() % (notes.size() / 2)].id;
    };

    std::deque<State> undos, redos;
    std::size_t mostLinks = 0;
    for (int op = 0; op < 600; ++op)
    {
        // Sampled at the start of each step, so the peak counts even if later deletes or undos
        // take the links away.
        mostLinks = std::max (mostLinks, p.getNotesAndLinks().getLinkStore().links().size());
        SCOPED_TRACE ("op " + std::to_string (op));
        // Kinds 2 to 5 and 14 write notes directly in the first switch, while 6 to 10, 12, 13 and
        // 15 go through the processor's calls in the second. Kind 11, and 0 or 1 with an empty
        // stack, save a step that changes no note.
        const int kind = (int) (rng() % 16);
        if (kind == 0 && ! undos.empty())
        {
            redos.push_back (now());
            p.getUndoSteps().undo();
            // The shadow state is popped after the checks because it is the expected value. The
            // state being left was pushed onto redos before the undo, since afterwards it could no
            // longer be read.
            ASSERT_TRUE (same (now(), undos.back())) << "undo";
            ASSERT_TRUE (indexMatchesARebuild (p)) << "undo";
            undos.pop_back();
            continue;
        }
        if (kind == 1 && ! redos.empty())
        {
            undos.push_back (now());
            p.getUndoSteps().redo();
            ASSERT_TRUE (same (now(), redos.back())) << "redo";
            ASSERT_TRUE (indexMatchesARebuild (p)) << "redo";
            redos.pop_back();
            continue;
        }
        undos.push_back (now());
        if (undos.size() > UndoHistory::maxEntries)
            undos.pop_front();
        redos.clear();
        // A note taken for editing before the capture and written after it.
        Sonvale::Note* early = nullptr;
        if (kind == 2)
        {
            const auto held = p.getNotesAndLinks().lockNotes();
            early = p.getNotesAndLinks().findNoteForEdit (anyId());
        }
        p.getUndoSteps().saveUndoState();
        // Checked before the edit runs, so a stale capture is reported at the step that made it
        // and not many undos later.
        ASSERT_TRUE (sameNotes (p.getUndoSteps().getUndoHistories().undoStack().back().notes, undos.back().notes)) << "capture";
        {
            // Direct writes to stored notes are made with the note lock held. The scope ends
            // before the second switch, whose calls run without this lock.
            const auto held = p.getNotesAndLinks().lockNotes();
            auto& store = p.getNotesAndLinks().getNoteStore();
            switch (kind)
            {
                // Written through the pointer taken earlier; a fresh lookup here would defeat the
                // purpose of this kind.
                case 2: early->lengthBeats += 0.5f; break;
                case 3: p.getNotesAndLinks().findNoteForEdit (anyId())->startBeat += 1.0f; break;
                case 4: store.noteForEdit (anyPosition()).velocity = (int) (rng() % 127); break;
                case 5: store.notesForEdit()[anyPosition()].editDetails().lyrics = juce::String ((int) rng()); break;
                case 14:
                {
                    // A copy of a note put into the middle through the whole list.
                    auto copy = store.notes()[anyPosition()];
                    // The copy still carries the id of its source, so it needs a new one or two
                    // notes would answer to the same id.
                    copy.id = store.allocateNoteId();
                    auto& all = store.notesForEdit();
                    // The place lies in the middle third: with 1500 notes it is 500 plus 0 to 499.
                    // All later notes move up by one, so the index has to be rebuilt before ids
                    // are looked up again.
                    all.insert (all.begin() + (std::ptrdiff_t) (all.size() / 3 + rng() % (all.size() / 3)), copy);
                    store.rebuildNoteIdIndex();
                    break;
                }
                default: break;
            }
        }
        switch (kind)
        {
            case 6: p.getNotesAndLinks().addNoteWithParams (40 + (int) (rng() % 40), 0.5f * (float) (rng() % 400), 1.0f, 90, 0); break;
            case 7: p.getNotesAndLinks().deleteNoteById (anyId()); break;
            case 12: p.getNotesAndLinks().deleteNoteById (middleId()); break;
            case 13:
                // A new id is drawn for each delete, from the list as it then stands, so a note
                // just deleted is not picked again. The three deletes share one undo step.
                for (int d = 0; d < 3; ++d)
                    p.getNotesAndLinks().deleteNoteById (middleId());
                break;
            case 15:
                // One note goes and one comes within a single step, so the list can end at its old
                // length. A capture or restore that judged change by the count would miss this.
                p.getNotesAndLinks().deleteNoteById (middleId());
                p.getNotesAndLinks().addNoteWithParams (40 + (int) (rng() % 40), 0.5f * (float) (rng() % 400), 1.0f, 90, 0);
                break;
            case 8:
            case 9: p.getNotesAndLinks().createLinkWithRatio (anyId(), anyId(), 3, 2, true, true); break;
            case 10:
                if (! p.getNotesAndLinks().getLinkStore().links().empty())
                    p.getNotesAndLinks().deleteLinkById (p.getNotesAndLinks().getLinkStore().links()[rng() % p.getNotesAndLinks().getLinkStore().links().size()].id);
                break;
            // Also reached by the kinds that wrote notes in the first switch, so the processor is
            // told of direct edits once the lock is released.
            default: p.getNotesAndLinks().markNoteLinkDataChanged (true); break;
        }
    }
    EXPECT_GT (mostLinks, 3u) << "the links and their cascades went untested";
    // Compares notes and links at each step down to the oldest state the history kept, then the
    // loop below walks the same states forward.
    while (! undos.empty())
    {
        redos.push_back (now());
        p.getUndoSteps().undo();
        ASSERT_TRUE (same (now(), undos.back())) << "undo to the start, " << undos.size() << " left";
        undos.pop_back();
    }
    while (! redos.empty())
    {
        p.getUndoSteps().redo();
        ASSERT_TRUE (same (now(), redos.back())) << "redo to the end, " << redos.size() << " left";
        redos.pop_back();
    }
}

// Notes deleted from the middle, added, and copied into the middle, with
// chains of undos and redos between: after every step the notes, their order,
// the links and the id index equal the shadow history's.
TEST (UndoProcessor, UndoAndRedoChainsOfMiddleAddsAndDeletesKeepTheIdIndex)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (plugin());
    auto& p = *owned;
    std::mt19937 rng (77);
    // The loop below links notes i + 1 and i for i = 0, 3 and so on up to 1197, which makes 400
    // links. Deleting from the middle will therefore often hit a linked note.
    for (int i = 0; i < 1200; ++i)
        zibrotest::addStoredNote (p, 48 + i % 24, 0.25f * (float) i);
    for (int i = 0; i + 1 < 1200; i += 3)
        p.getNotesAndLinks().createLinkWithRatio (p.getNotesAndLinks().getNotes()[(std::size_t) i + 1].id, p.getNotesAndLinks().getNotes()[(std::size_t) i].id, 3, 2, false, true);

    struct State
    {
        std::vector<Sonvale::Note> notes;
        std::vector<Sonvale::HarmonicLink> links;
    };
    const auto now = [&p] { return State { p.getNotesAndLinks().getNotes(), p.getNotesAndLinks().getLinkStore().links() }; };
    // Both sizes are checked first, so the loop and memcmp stay within the two states. Links are
    // compared byte by byte, notes through sameUndoNote.
    const auto same = [] (const State& a, const State& b) {
        if (a.notes.size() != b.notes.size() || a.links.size() != b.links.size())
            return false;
        for (std::size_t i = 0; i < a.notes.size(); ++i)
            if (! sameUndoNote (a.notes[i], b.notes[i]))
                return false;
        return a.links.empty() || std::memcmp (a.links.data(), b.links.data(), a.links.size() * sizeof (a.links[0])) == 0;
    };
    const auto middleId = [&p, &rng] {
        const auto& notes = p.getNotesAndLinks().getNoteStore().notes();
        return notes[notes.size() / 4 + rng() % (notes.size() / 2)].id;
    };

    std::deque<State> undos, redos;
    for (int op = 0; op < 400; ++op)
    {
        SCOPED_TRACE ("op " + std::to_string (op));
        // Half of the draws ask for undo or redo. Kinds 0 and 1 redo if there is nothing to undo
        // but something to redo, and kinds 0 to 3 with no usable stack make the default edit.
        const int kind = (int) (rng() % 8);
        if (kind < 2 && ! undos.empty())
        {
            // A chain runs one to four steps and stops early when the stack is empty. Several
            // restores in a row make each one start from an index the previous restore left
            // behind.
            for (auto n = 1 + rng() % 4; n > 0 && ! undos.empty(); --n)
            {
                redos.push_back (now());
                p.getUndoSteps().undo();
                ASSERT_TRUE (same (now(), undos.back())) << "undo";
                ASSERT_TRUE (indexMatchesARebuild (p)) << "undo";
                undos.pop_back();
            }
            continue;
        }
        if (kind < 4 && ! redos.empty())
        {
            for (auto n = 1 + rng() % 4; n > 0 && ! redos.empty(); --n)
            {
                undos.push_back (now());
                p.getUndoSteps().redo();
                ASSERT_TRUE (same (now(), redos.back())) << "redo";
                ASSERT_TRUE (indexMatchesARebuild (p)) << "redo";
                redos.pop_back();
            }
            continue;
        }
        undos.push_back (now());
        if (undos.size() > UndoHistory::maxEntries)
            undos.pop_front();
        redos.clear();
        p.getUndoSteps().saveUndoState();
        switch (kind)
        {
            case 4:
            case 5: p.getNotesAndLinks().deleteNoteById (middleId()); break;
            case 6: p.getNotesAndLinks().addNoteWithParams (40 + (int) (rng() % 40), 0.5f * (float) (rng() % 400), 1.0f, 90, 0); break;
            default:
            {
                // A copy of a note put into the middle through the whole list.
                const auto held = p.getNotesAndLinks().lockNotes();
                auto& store = p.getNotesAndLinks().getNoteStore();
                auto copy = store.notes()[rng() % store.notes().size()];
                copy.id = store.allocateNoteId();
                auto& all = store.notesForEdit();
                all.insert (all.begin() + (std::ptrdiff_t) (all.size() / 3 + rng() % (all.size() / 3)), copy);
                store.rebuildNoteIdIndex();
                break;
            }
        }
        // The index is checked after edits as well as restores, which tells a fault of the edit
        // from one of the undo that follows it.
        ASSERT_TRUE (indexMatchesARebuild (p)) << "edit";
    }
}

// A gesture saves its step when it begins and takes it back by serial if cancelled, so the step
// below it must survive.
TEST (UndoProcessor, CancelledGestureDiscardsItsOwnStepOnly)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (plugin());
    auto& p = *owned;
    p.getUndoSteps().saveUndoState();
    zibrotest::addStoredNote (p, 60, 0.0f);
    const auto first = p.getUndoSteps().getUndoHistories().undoStack().back().serial;

    const auto serial = p.getUndoSteps().saveUndoState ("Move");
    ASSERT_NE (serial, 0u);
    EXPECT_TRUE (p.getUndoSteps().discardUndoStep (serial));
    ASSERT_EQ (p.getUndoSteps().getUndoHistories().undoStack().size(), 1u);
    EXPECT_EQ (p.getUndoSteps().getUndoHistories().undoStack().back().serial, first);
    // The serial is gone by now, so a second discard must report false and leave the earlier step
    // in place.
    EXPECT_FALSE (p.getUndoSteps().discardUndoStep (serial));

    p.getUndoSteps().discardUndoState (1); // equal to the size: nothing
    EXPECT_EQ (p.getUndoSteps().getUndoHistories().undoStack().size(), 1u);
}

TEST (UndoProcessor, TransformSnapshotRestoresNotesAndIdsAndLeavesTheStacks)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (plugin());
    auto& p = *owned;
    const auto a = zibrotest::addStoredNote (p, 60, 0.0f);
    const auto b = zibrotest::addStoredNote (p, 64, 1.0f);
    zibrotest::addLink (p, b.id, a.id, 5, 4);
    p.getUndoSteps().saveUndoState();
    const auto snapshot = p.getUndoSteps().captureTransformState();
    const auto session = sessionText (p);

    // The same snapshot is restored twice, because a preview can be redrawn many times from one
    // starting point and a restore must not use the snapshot up.
    for (int pass = 0; pass < 2; ++pass)
    {
        zibrotest::addStoredNote (p, 70, 3.0f); // a preview adds a note
        p.getUndoSteps().restoreTransformState (snapshot);
        EXPECT_EQ (sessionText (p), session) << pass;
        // The next id goes back too, so repeated previews do not use up ids and the second pass
        // hands out the same one as the first.
        EXPECT_EQ (p.getNotesAndLinks().getNoteStore().peekNextNoteId(), snapshot.nextNoteId);
        EXPECT_EQ (noteIds (p), (std::vector<int> { a.id, b.id }));
    }
    // The one entry is the step saved before the snapshot; neither the capture nor the two
    // restores may add to or empty the stacks.
    EXPECT_EQ (p.getUndoSteps().getUndoHistories().undoStack().size(), 1u);
    EXPECT_TRUE (p.getUndoSteps().getUndoHistories().redoStack().empty());
}
