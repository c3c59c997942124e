// The undo history's memory bound: the bytes it counts are those its entries
// hold once (blocks shared between neighbours count once), the oldest entries
// go first when a save takes it past the bound, and the entry just taken
// stays whatever its size. The note runs' index shares its pages between
// captures one edit apart.

#include "state/UndoHistory.h"
#include "state/UndoSnapshot.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
// Notes in the captured fields, each capture sharing what the one before holds.
class SharingModel final : public UndoModel
{
public:
    std::vector<Sonvale::Note> notes;
    int edits = 0;

    void lockState() override {}
    void unlockState() override {}
    StateSnapshot captureState() override
    {
        StateSnapshot s;
        s.notes = notes;
        s.nextNoteId = edits;
        return s;
    }
    StateSnapshot captureStateLike (const StateSnapshot& similar) override
    {
        StateSnapshot s;
        s.notes.capture (notes, &similar.notes);
        s.nextNoteId = edits;
        return s;
    }
    void restoreState (const StateSnapshot& s) override
    {
        s.notes.restoreInto (notes);
        edits = s.nextNoteId;
    }
    void serializeSession (zibro::state::DocumentPieces&) override {}
    void deserializeSession (const zibro::state::DocumentPieces&) override {}
    bool pauseAudio() override { return true; }
    void resumeAudio() override {}
    void restored (bool) override {}
};

std::vector<Sonvale::Note> someNotes (int count)
{
    std::vector<Sonvale::Note> notes ((std::size_t) count);
    for (int i = 0; i < count; ++i)
    {
        notes[(std::size_t) i].id = i + 1;
        notes[(std::size_t) i].midiNote = 40 + i % 40;
    }
    return notes;
}

// The bytes of the stack worked out afresh: all of the oldest entry, then
// each entry's beside the one before it.
std::size_t bytesAfresh (const std::deque<StateSnapshot>& stack)
{
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < stack.size(); ++i)
        bytes += undoEntryBytes (stack[i], i == 0 ? nullptr : &stack[i - 1]);
    return bytes;
}
} // namespace

TEST (UndoMemoryLimit, TheOldestEntriesGoFirstAndTheNewestStays)
{
    SharingModel model;
    model.notes = someNotes (20000);
    UndoHistory h;
    h.save (model, false, false);
    const auto whole = h.undoBytes();
    ASSERT_GT (whole, model.notes.size() * sizeof (Sonvale::Note));

    // One-note edits: each entry holds little beside the one before, so the
    // bound leaves room for some of them over the whole first copy.
    std::mt19937 rng (3);
    for (int i = 0; i < 20; ++i)
    {
        model.notes[rng() % model.notes.size()].velocity = 1 + (int) (rng() % 126);
        ++model.edits;
        h.save (model, false, false);
    }
    ASSERT_EQ (h.undoStack().size(), 21u);
    const auto step = h.newestUndoEntryBytes();
    ASSERT_LT (step, whole / 20);
    EXPECT_EQ (h.undoBytes(), bytesAfresh (h.undoStack()));

    h.setMemoryLimit (whole + 5 * step + step / 2);
    for (int i = 0; i < 10; ++i)
    {
        model.notes[rng() % model.notes.size()].velocity = 1 + (int) (rng() % 126);
        ++model.edits;
        h.save (model, false, false);
        EXPECT_LE (h.undoBytes(), h.getMemoryLimit()) << "save " << i;
        // What the history counts after the drops is what its entries hold.
        EXPECT_EQ (h.undoBytes(), bytesAfresh (h.undoStack())) << "save " << i;
    }
    // The newest entries stayed, in order, up to the one just taken.
    const auto& kept = h.undoStack();
    ASSERT_GE (kept.size(), 2u);
    ASSERT_LT (kept.size(), 21u);
    for (std::size_t i = 0; i < kept.size(); ++i)
        EXPECT_EQ (kept[i].nextNoteId, model.edits - (int) (kept.size() - 1 - i));

    // Each kept step still undoes to the notes it was taken of.
    const auto depth = kept.size();
    for (std::size_t i = 0; i < depth; ++i)
        ASSERT_TRUE (h.undo (model, false));
    EXPECT_EQ (model.edits, 30 - (int) depth + 1);

    // A bound below one entry keeps the entry just taken, and only it.
    UndoHistory tight;
    tight.setMemoryLimit (1);
    for (int i = 0; i < 3; ++i)
    {
        ++model.edits;
        tight.save (model, false, false);
        ASSERT_EQ (tight.undoStack().size(), 1u);
        EXPECT_EQ (tight.undoStack().back().nextNoteId, model.edits);
    }
}

TEST (UndoMemoryLimit, OneNoteEditsShareAllButOnePageOfTheIndex)
{
    SharingModel model;
    model.notes = someNotes (100000);
    UndoHistory h;
    h.save (model, false, false);
    const auto pages = h.undoStack().back().notes.indexPageCount();
    ASSERT_GT (pages, 10u);
    struct Case
    {
        const char* name;
        std::size_t at;
    };
    for (const auto& c : { Case { "first note", 0 }, Case { "middle note", 50000 }, Case { "last note", 99999 } })
    {
        model.notes[c.at].lengthBeats += 0.5f;
        h.save (model, false, false);
        const auto& stack = h.undoStack();
        const auto& taken = stack.back().notes;
        EXPECT_EQ (taken.indexPagesSharedWith (stack[stack.size() - 2].notes) + 1, taken.indexPageCount()) << c.name;
        EXPECT_LT (h.newestUndoEntryBytes(), 64u * 1024u) << c.name;
        EXPECT_TRUE (sameUndoNote (taken[c.at], model.notes[c.at])) << c.name;
    }
}

namespace
{
// SharingModel whose serialized session is a block of its own each time, so
// standalone entries hold one and lose it past the newest that keep theirs.
class SerializingModel final : public UndoModel
{
public:
    SharingModel fields;
    void lockState() override {}
    void unlockState() override {}
    StateSnapshot captureState() override { return fields.captureState(); }
    StateSnapshot captureStateLike (const StateSnapshot& similar) override { return fields.captureStateLike (similar); }
    void restoreState (const StateSnapshot& s) override { fields.restoreState (s); }
    void serializeSession (zibro::state::DocumentPieces& out) override
    {
        const juce::String text = "session " + juce::String (fields.edits) + juce::String::repeatedString ("x", 2000);
        out = zibro::state::DocumentPieces (juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()));
    }
    void deserializeSession (const zibro::state::DocumentPieces&) override {}
    bool pauseAudio() override { return true; }
    void resumeAudio() override {}
    void restored (bool) override {}
};
} // namespace

// The running total of the undo stack's bytes is what a count afresh finds
// after every kind of step: saves past the entry and the memory bound, undo
// and redo moving entries between the stacks, a redo stack a save clears,
// discards, an entry made to hold the session, the serialized blocks older
// entries lose, and a clear.
TEST (UndoMemoryLimit, TheRunningTotalIsARecountAfterEveryStep)
{
    SerializingModel model;
    model.fields.notes = someNotes (3000);
    UndoHistory h;
    h.save (model, false, false);
    const auto whole = h.undoBytes();
    ASSERT_EQ (whole, bytesAfresh (h.undoStack()));
    std::mt19937 rng (11);
    const std::size_t limits[] = { 0, whole + whole / 4, 2 * whole, 1 };
    std::size_t saves = 0, drops = 0;
    for (int i = 0; i < 3000; ++i)
    {
        if (i % 500 == 0)
            h.setMemoryLimit (limits[(std::size_t) (i / 500) % std::size (limits)]);
        const auto kind = rng() % 16;
        std::string what;
        if (kind < 7)
        {
            // One note, a run of them, or notes added at the end.
            auto& notes = model.fields.notes;
            if (kind == 5)
                for (std::size_t k = rng() % notes.size(), n = 0; k < notes.size() && n < 300; ++k, ++n)
                    notes[k].velocity = 1 + (int) (rng() % 126);
            else if (kind == 6)
                notes.resize (notes.size() + 1 + rng() % 80);
            else
                notes[rng() % notes.size()].velocity = 1 + (int) (rng() % 126);
            ++model.fields.edits;
            const auto before = h.undoCount();
            const bool standalone = rng() % 3 == 0;
            h.save (model, standalone, rng() % 11 == 0);
            ++saves;
            drops += before + 1 - h.undoCount();
            what = "save";
            EXPECT_EQ (h.redoCount(), 0u);
            if (h.getMemoryLimit() > 0 && h.undoCount() > 1)
            {
                EXPECT_LE (h.undoBytes(), h.getMemoryLimit()) << i;
            }
            EXPECT_LE (h.undoCount(), UndoHistory::maxEntries);
        }
        else if (kind < 10)
        {
            h.undo (model, rng() % 2 == 0);
            what = "undo";
        }
        else if (kind < 13)
        {
            h.redo (model, rng() % 2 == 0);
            what = "redo";
        }
        else if (kind == 13)
        {
            if (h.undoCount() > 0)
                h.discardAt (model, rng() % h.undoCount());
            what = "discard";
        }
        else if (kind == 14)
        {
            if (h.undoCount() > 0)
                h.holdSessionInNewest (model, h.undoStack().back().serial);
            what = "hold";
        }
        else
        {
            if (rng() % 20 == 0)
                h.clear();
            what = "clear";
        }
        ASSERT_EQ (h.undoBytes(), bytesAfresh (h.undoStack())) << what << " at step " << i;
        if (h.undoCount() > 0)
        {
            EXPECT_EQ (h.newestUndoEntryBytes(),
                       undoEntryBytes (h.undoStack().back(), h.undoCount() > 1 ? &h.undoStack()[h.undoCount() - 2] : nullptr));
        }
    }
    // Every kind of step came up, drops past both bounds among them.
    EXPECT_GT (saves, 1000u);
    EXPECT_GT (drops, 50u);
}
