// The undo history against a small fake session: bounds, serialized blocks,
// entry identity, and a long random run checked against a shadow history,
// also with entries sharing their unchanged note runs; and the note runs
// themselves against plain copies.

#include "state/NoteCodec.h"
#include "state/UndoHistory.h"
#include "state/UndoSnapshot.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>

namespace
{
// Notes and counters travel in the captured fields; "chain" only in the
// serialized block, like the effect chains an entry made by the
// serialized-only save is there for.
class FakeUndoModel final : public UndoModel
{
public:
    std::vector<Sonvale::Note> notes;
    int nextNoteId = 1;
    int chain = 0;
    bool locked = false;
    // Broken calling rules are counted here, not asserted at the call, and the tests expect 0 at
    // the end. What counts: locking twice, capturing without the lock, restoring fields without
    // lock and pause, and serializing or deserializing under the lock.
    int lockViolations = 0;
    // Pauses minus resumes. It must come back to 0 after a run, or the history left the audio
    // parked.
    int pauses = 0;
    bool refusePause = false;
    int restores = 0;
    bool share = false; // captures share unchanged note runs and restores write what differs

    // The lock is not recursive: a second call while it is held counts as a violation, so history
    // code must not lock again on a path that already holds it.
    void lockState() override
    {
        if (locked)
            ++lockViolations;
        locked = true;
    }
    void unlockState() override { locked = false; }
    // Needs the lock held. The chain is left out on purpose, so an entry that has to bring the
    // chain back must carry the serialized text.
    StateSnapshot captureState() override
    {
        if (! locked)
            ++lockViolations;
        StateSnapshot s;
        s.notes = notes;
        s.nextNoteId = nextNoteId;
        return s;
    }
    StateSnapshot captureStateLike (const StateSnapshot& similar) override
    {
        if (! share)
            return captureState();
        // The plain capture checks the lock and fills the counter; its notes are then captured
        // again against the similar snapshot, so that unchanged runs can be shared with it.
        auto s = captureState();
        s.notes.capture (notes, &similar.notes);
        return s;
    }
    // Needs both the lock and a successful pause. The chain keeps its present value, because the
    // snapshot fields do not hold it.
    void restoreState (const StateSnapshot& s) override
    {
        if (! locked || pauses == 0)
            ++lockViolations;
        if (share)
            s.notes.restoreInto (notes);
        else
            notes = s.notes;
        nextNoteId = s.nextNoteId;
    }
    // Unlike the field capture, this must run with the lock released.
    void serializeSession (zibro::state::DocumentPieces& out) override
    {
        if (locked)
            ++lockViolations;
        const auto text = text_();
        out = zibro::state::DocumentPieces (juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()));
    }
    // Must run unlocked but with audio paused, the opposite lock rule to restoreState. It replaces
    // notes, counter and chain together.
    void deserializeSession (const zibro::state::DocumentPieces& document) override
    {
        const auto block = document.joined();
        if (locked || pauses == 0)
            ++lockViolations;
        const auto parts = juce::StringArray::fromTokens (block.toString(), " ", "");
        nextNoteId = parts[0].getIntValue();
        chain = parts[1].getIntValue();
        notes.clear();
        // Tokens 0 and 1 are the counter and the chain, and id and pitch pairs start at 2. Testing
        // i + 1 keeps a last id without its pitch from being read as a note.
        for (int i = 2; i + 1 < parts.size(); i += 2)
        {
            Sonvale::Note n;
            n.id = parts[i].getIntValue();
            n.midiNote = parts[i + 1].getIntValue();
            notes.push_back (n);
        }
    }
    // A refusal leaves the count alone, so a caller that gets false must not resume, or the
    // balance would go negative.
    bool pauseAudio() override
    {
        if (refusePause)
            return false;
        ++pauses;
        return true;
    }
    void resumeAudio() override { --pauses; }
    void restored (bool) override { ++restores; }

    // Serves both as the serialized form and as the value the tests compare sessions by. With
    // counter 3, chain 0 and notes 1 at pitch 60 and 2 at pitch 64 it gives "3 0 1 60 2 64". A new
    // field has to be added here and in deserializeSession, or the comparisons will not see it.
    juce::String text_() const
    {
        juce::String t;
        t << nextNoteId << " " << chain;
        for (const auto& n : notes)
            t << " " << n.id << " " << n.midiNote;
        return t;
    }
    // With notes present, erasing, repitching and adding come up about a third of the time each:
    // 1/3, then half of the remaining 2/3, then the rest. An empty list always gets a new note,
    // since the size test comes before the modulo. Ids are not reused after an erase.
    void editNotes (std::mt19937& rng)
    {
        if (! notes.empty() && rng() % 3 == 0)
            notes.erase (notes.begin() + (std::ptrdiff_t) (rng() % notes.size()));
        else if (! notes.empty() && rng() % 2 == 0)
            notes[rng() % notes.size()].midiNote = (int) (rng() % 128);
        else
        {
            Sonvale::Note n;
            n.id = nextNoteId++;
            n.midiNote = (int) (rng() % 128);
            notes.push_back (n);
        }
    }
};

// Counts ordinary entries that still hold a serialized block although they are older than the
// newest maxSerializedEntries. The newest entry is at the back, so these are the low indices.
std::size_t blocksBeyondNewest (const std::deque<StateSnapshot>& stack)
{
    std::size_t n = 0;
    // The limit is added to i instead of subtracted from the size, because an unsigned subtraction
    // would wrap on a short stack. With a limit of 20 and 50 entries, indices 0 to 29 are looked
    // at.
    for (std::size_t i = 0; i + UndoHistory::maxSerializedEntries < stack.size(); ++i)
        if (! stack[i].serializedOnly && stack[i].serializedState.getSize() > 0)
            ++n;
    return n;
}

// What must hold after every operation, whichever one it was. A failed ASSERT leaves only this
// function, so the caller has to ask for the failure itself.
void checkStacks (const UndoHistory& h, bool standalone)
{
    // The bound covers both stacks together, since undo and redo move entries from one to the
    // other.
    ASSERT_LE (h.undoStack().size() + h.redoStack().size(), UndoHistory::maxEntries);
    for (const auto* stack : { &h.undoStack(), &h.redoStack() })
    {
        ASSERT_EQ (blocksBeyondNewest (*stack), 0u);
        for (const auto& e : *stack)
        {
            // A serialized-only entry needs its block at any age, as it has nothing else to
            // restore from. Ordinary entries carry none in the plug-in flavour.
            if (e.serializedOnly)
                ASSERT_GT (e.serializedState.getSize(), 0u);
            else if (! standalone)
            {
                ASSERT_EQ (e.serializedState.getSize(), 0u);
            }
        }
    }
}

// Runs random operations on the history and repeats each on two stacks of session texts. The
// shadow holds the text from before each step, so a correct undo must reproduce its back element.
void runRandomHistory (bool standalone, unsigned seed, bool share = false, int ops = 10000)
{
    std::mt19937 rng (seed);
    FakeUndoModel model;
    model.share = share;
    // Two full runs and ten notes more, so that an edit to one note leaves other runs to share.
    if (share) // several runs of notes, most of them untouched by one edit
        for (int i = 0; i < 2 * (int) UndoNoteRuns::runLength + 10; ++i)
        {
            model.notes.emplace_back();
            model.notes.back().id = model.nextNoteId++;
        }
    UndoHistory h;
    std::deque<juce::String> shadowUndo, shadowRedo;
    int serializedOnlyRestores = 0;
    std::size_t deepest = 0;

    // In the first 500 operations, and every other 500 after, the roll is even: 45% edits, 25%
    // undo, 20% redo, 7% cancelled drags, 3% discards past the end. In the phases between, half
    // the rolls are forced into 40 to 64, which lifts undo to 62.5%.
    for (int op = 0; op < ops; ++op)
    {
        // Phases that favour edits alternate with phases that favour stepping back.
        const auto roll = (op / 500) % 2 == 0 ? rng() % 100 : (rng() % 2 == 0 ? 40 + rng() % 25 : rng() % 100);
        const auto before = model.text_();
        if (roll < 40 || roll >= 95) // an edit; some need the serialized-only form
        {
            const bool serializedOnly = roll >= 95;
            ASSERT_NE (h.save (model, standalone, serializedOnly), 0u);
            shadowUndo.push_back (before);
            // The save has emptied the redo side, so the whole bound is available to the undo
            // stack and its oldest entry is the one to go.
            if (shadowUndo.size() > UndoHistory::maxEntries)
                shadowUndo.pop_front();
            shadowRedo.clear();
            // The edit has to match the kind of entry: a chain change after an ordinary save could
            // not be undone from the captured fields.
            if (serializedOnly)
                ++model.chain;
            else
                model.editNotes (rng);
        }
        else if (roll < 65)
        {
            const bool expectStep = ! shadowUndo.empty();
            // Read before the undo, which takes this entry off the stack.
            const bool fromBlock = expectStep && h.undoStack().back().serializedOnly;
            // On an empty stack undo must report false, and the session is then expected to stay
            // as it was.
            ASSERT_EQ (h.undo (model, standalone), expectStep);
            if (expectStep)
            {
                serializedOnlyRestores += fromBlock ? 1 : 0;
                const auto undone = shadowUndo.back();
                ASSERT_EQ (model.text_(), undone) << "op " << op;
                shadowUndo.pop_back();
                // The redo side receives the session as it was before the undo, not the one just
                // restored.
                shadowRedo.push_back (before);
                if (rng() % 4 == 0) // undo then redo at once gives the same session back
                {
                    ASSERT_TRUE (h.redo (model, standalone));
                    ASSERT_EQ (model.text_(), before) << "op " << op;
                    shadowRedo.pop_back();
                    shadowUndo.push_back (undone);
                }
            }
        }
        else if (roll < 85)
        {
            const bool expectStep = ! shadowRedo.empty();
            ASSERT_EQ (h.redo (model, standalone), expectStep);
            if (expectStep)
            {
                ASSERT_EQ (model.text_(), shadowRedo.back()) << "op " << op;
                shadowRedo.pop_back();
                shadowUndo.push_back (before);
            }
        }
        else if (roll < 92) // a drag cancelled with Escape
        {
            // The drag is played as save, edit, put the notes back by hand, then drop the entry by
            // its serial.
            const auto sizeBefore = h.undoStack().size();
            const auto redoBefore = h.redoStack().size();
            const auto serial = h.save (model, standalone, false);
            const auto saved = model;
            model.editNotes (rng);
            model.notes = saved.notes;
            model.nextNoteId = saved.nextNoteId;
            ASSERT_TRUE (h.discardSerial (model, serial));
            // The serial was used up by the first call, so a second discard must find nothing.
            ASSERT_FALSE (h.discardSerial (model, serial));
            // From 10 entries the save makes 11 and the discard leaves 10. From the maximum of 50
            // the save pushes out the oldest, so 49 remain. The expected size ignores the redo
            // entries, so they must be cleared before the bound is applied.
            ASSERT_EQ (h.undoStack().size(), std::min (sizeBefore + 1, UndoHistory::maxEntries) - 1);
            // The save cleared the redo stack, and discarding the entry does not bring it back.
            ASSERT_EQ (h.redoStack().size(), 0u);
            (void) redoBefore;
            // the entry that the bound pushed out is gone from the shadow too
            if (sizeBefore == UndoHistory::maxEntries)
                shadowUndo.pop_front();
            shadowRedo.clear();
        }
        else // an index past the end changes nothing
        {
            const auto size = h.undoStack().size();
            // The offset is 0, 1 or 2, so the index equal to the size is tried as well.
            h.discardAt (model, size + (rng() % 3));
            ASSERT_EQ (h.undoStack().size(), size);
        }
        ASSERT_EQ (h.undoStack().size(), shadowUndo.size());
        ASSERT_EQ (h.redoStack().size(), shadowRedo.size());
        checkStacks (h, standalone);
        deepest = std::max (deepest, h.undoStack().size());
        // Fatal failures inside checkStacks return only from there; without this test the loop
        // would go on and report thousands of follow-up errors.
        if (::testing::Test::HasFatalFailure())
            return;
    }
    EXPECT_EQ (model.lockViolations, 0);
    EXPECT_EQ (model.pauses, 0);
    // This and the depth check below guard the test itself: a changed seed or roll table that no
    // longer reaches these paths fails instead of passing emptily.
    EXPECT_GT (serializedOnlyRestores, 0);
    EXPECT_EQ (deepest, UndoHistory::maxEntries); // the bound was reached
}
} // namespace

TEST (UndoHistoryProperty, RandomEditsUndoRedoAndDiscardsInBothFlavours)
{
    for (const bool standalone : { false, true })
    {
        SCOPED_TRACE (standalone ? "standalone" : "plug-in");
        // Fixed seeds make a failure repeatable, and the op number in the message tells how far
        // the run got.
        runRandomHistory (standalone, standalone ? 1234u : 98765u);
    }
}

TEST (UndoHistoryProperty, RandomEditsWithSharedNoteRuns)
{
    // 1500 operations make three phases: editing, stepping back, editing.
    runRandomHistory (false, 555u, true, 1500);
}

TEST (UndoHistory, BoundsAndSerializedBlocks)
{
    FakeUndoModel model;
    UndoHistory h;
    // Save i stores counter i + 1, which marks the entries apart. One save more than the bound
    // drops the entry with counter 1, so the front holds 2 and the serialized-only save 5 moves to
    // index 4.
    for (int i = 0; i < 51; ++i)
    {
        h.save (model, true, i == 5, "Edit");
        model.nextNoteId++;
    }
    ASSERT_EQ (h.undoStack().size(), 50u);
    EXPECT_EQ (h.undoStack().front().nextNoteId, 2); // the first entry was dropped
    std::size_t withBlock = 0;
    for (std::size_t i = 0; i < 50; ++i)
    {
        const auto& e = h.undoStack()[i];
        withBlock += e.serializedState.getSize() > 0 ? 1 : 0;
        // With 50 entries the newest 20 are indices 30 to 49; index 4 lies outside them and keeps
        // its block only for being serialized-only.
        if (i >= 30)
        {
            EXPECT_GT (e.serializedState.getSize(), 0u) << i;
        }
    }
    EXPECT_EQ (withBlock, 21u);                        // the newest 20 and the serialized-only one
    EXPECT_TRUE (h.undoStack()[4].serializedOnly);     // made fifth-from-first, kept its block
    EXPECT_GT (h.undoStack()[4].serializedState.getSize(), 0u);

    UndoHistory plugin;
    plugin.save (model, false, false);
    EXPECT_EQ (plugin.undoStack().back().serializedState.getSize(), 0u);
}

TEST (UndoHistory, SuppressionRefusedPauseAndIndexDiscard)
{
    FakeUndoModel model;
    UndoHistory h;
    h.save (model, false, false);
    // Makes the undone step differ from the restored session, so the redo entry holds 7 while the
    // model is back at 1.
    model.nextNoteId = 7;
    ASSERT_TRUE (h.undo (model, false));
    ASSERT_EQ (h.redoStack().size(), 1u);

    h.suppression().store (1);
    // A suppressed save returns 0, the value that stands for no entry, in both forms.
    EXPECT_EQ (h.save (model, true, false), 0u);
    EXPECT_EQ (h.save (model, true, true), 0u);
    EXPECT_EQ (h.undoStack().size(), 0u);
    EXPECT_EQ (h.redoStack().size(), 1u); // not even the redo stack changes
    h.suppression().store (0);

    model.refusePause = true; // the audio thread did not park: nothing moves
    const auto session = model.text_();
    // A refused pause must be noticed before the entry leaves its stack or the session is touched;
    // a later redo can then still use it.
    EXPECT_FALSE (h.redo (model, false));
    EXPECT_EQ (h.redoStack().size(), 1u);
    EXPECT_EQ (model.text_(), session);
    model.refusePause = false;

    h.clear();
    const auto a = h.save (model, false, false);
    const auto b = h.save (model, false, false);
    h.discardAt (model, 2); // equal to the size: nothing
    EXPECT_EQ (h.undoStack().size(), 2u);
    h.discardAt (model, 1);
    ASSERT_EQ (h.undoStack().size(), 1u);
    EXPECT_EQ (h.undoStack().back().serial, a);
    // The entry with this serial went with the discard by index, so looking it up must fail
    // without taking the remaining one.
    EXPECT_FALSE (h.discardSerial (model, b));
    EXPECT_EQ (model.lockViolations, 0);
}

TEST (UndoHistory, SerializedOnlyEntryRestoresFromItsBlockBothWays)
{
    FakeUndoModel model;
    UndoHistory h;
    const auto serial = h.save (model, false, true);
    // Changed after the save, so the entry's block says 0 and the live session 3. The captured
    // fields are no help here, as they lack the chain.
    model.chain = 3;
    ASSERT_TRUE (h.undo (model, false));
    EXPECT_EQ (model.chain, 0);
    ASSERT_EQ (h.redoStack().size(), 1u);
    // The entry made for the way back must have the same form, or redo could not return the chain
    // to 3. It also keeps the serial of the step.
    EXPECT_TRUE (h.redoStack().back().serializedOnly);
    EXPECT_EQ (h.redoStack().back().serial, serial);
    ASSERT_TRUE (h.redo (model, false));
    EXPECT_EQ (model.chain, 3);

    // an empty block restores nothing but the entry still moves
    UndoHistory empty;
    empty.save (model, false, false);
    EXPECT_TRUE (empty.undo (model, false));
}

namespace
{
// Every kind of field a note has, changed one at a time.
void changeField (Sonvale::Note& n, int which, std::mt19937& rng)
{
    // Multiples of a quarter up to 249.75 are exact in a float, so rounding cannot blur the
    // comparisons.
    const auto f = (float) (rng() % 1000) * 0.25f;
    switch (which)
    {
        case 0: n.midiNote = (int) (rng() % 128); break;
        case 1: n.startBeat = f; break;
        // Flips between 0.0 and -0.0, which are equal under == but differ in their sign bit. A
        // comparison by value would take the note as unchanged and lose the edit.
        case 2: n.centsOffset = n.centsOffset == 0.0f && std::signbit (n.centsOffset) ? 0.0f : -0.0f; break;
        // NaN is unequal even to itself, so a comparison by value would see a difference between
        // identical notes.
        case 3: n.editDetails().vibrato.depth = std::numeric_limits<float>::quiet_NaN(); break;
        case 4: n.isRoot = ! n.isRoot; break;
        case 5: n.editDetails().sampleOffsetSec = (double) f; break;
        case 6: n.editDetails().lyrics = "la" + juce::String ((int) (rng() % 9)); break;
        // Switches between set and empty, so that a string going back to empty is covered too.
        case 7: n.editDetails().samplePath = n.details().samplePath.isEmpty() ? "/tmp/x.wav" : juce::String(); break;
        case 8: n.pitchBendPoints.push_back ({ f, 1.0f, 0.0f, 0.0f }); break;
        case 9: n.editDetails().blobGainEnvelopes.push_back ({ { f, 0.5f } }); break;
        case 10: n.editDetails().warpMarkers.push_back ({ f, f }); break;
        default: n.editDetails().phonemeDurations.push_back (f); break;
    }
}

// The same note, every float compared by its bits: a plain reading of the
// fields the changes above touch, next to the saved form of the rest.
bool sameByHand (const Sonvale::Note& a, const Sonvale::Note& b)
{
    // Comparing bit patterns tells 0.0 from -0.0 and lets a NaN match the same NaN.
    const auto bits = [] (float x) { return std::bit_cast<std::uint32_t> (x); };
    juce::XmlElement xa ("N"), xb ("N");
    StateSerializer::Detail::writeNoteXml (xa, a);
    StateSerializer::Detail::writeNoteXml (xb, b);
    // The XML comparison does not ignore attribute order, which is fine as one function writes
    // both. The lists are compared here by length.
    return xa.isEquivalentTo (&xb, false) && bits (a.centsOffset) == bits (b.centsOffset)
           && bits (a.details().vibrato.depth) == bits (b.details().vibrato.depth) && a.details().sampleOffsetSec == b.details().sampleOffsetSec
           && a.pitchBendPoints.size() == b.pitchBendPoints.size() && a.details().blobGainEnvelopes.size() == b.details().blobGainEnvelopes.size()
           && a.details().warpMarkers.size() == b.details().warpMarkers.size() && a.details().phonemeDurations.size() == b.details().phonemeDurations.size();
}
} // namespace

TEST (UndoNoteRuns, CapturesShareUntouchedRunsAndGiveEveryNoteBack)
{
    std::mt19937 rng (3);
    std::vector<Sonvale::Note> notes (2 * UndoNoteRuns::runLength + 30);
    for (std::size_t i = 0; i < notes.size(); ++i)
        notes[i].id = (int) i + 1;
    // Full copies kept in step with the captures: plain[k] is what captured[k] must give back.
    std::vector<std::vector<Sonvale::Note>> plain { notes };
    std::vector<UndoNoteRuns> captured (1);
    // The first capture has no earlier one to share runs with.
    captured[0].capture (notes, nullptr);

    for (int step = 0; step < 150; ++step)
    {
        const int which = step % 12;
        // Erases at steps 36, 73, 110 and 147 and appends at 40, 81 and 122. The other steps
        // change one field of one note, so two neighbouring captures of equal size differ in at
        // most one note.
        if (step % 37 == 36)
            notes.erase (notes.begin() + (std::ptrdiff_t) (rng() % notes.size()));
        else if (step % 41 == 40)
            notes.push_back (Sonvale::Note {});
        else
            changeField (notes[rng() % notes.size()], which, rng);
        UndoNoteRuns next;
        next.capture (notes, &captured.back());
        // Rounded up, so that a partly filled last run counts as one.
        const auto runs = (notes.size() + UndoNoteRuns::runLength - 1) / UndoNoteRuns::runLength;
        if (notes.size() == captured.back().size())
        {
            // One changed note lies in one run, so the others must be shared. It can be all of
            // them, when the random value equals the old one.
            EXPECT_GE (next.runsSharedWith (captured.back()), runs - 1) << "step " << step;
        }
        captured.push_back (std::move (next));
        plain.push_back (notes);
    }
    // Restored over the newest notes, oldest last: each written back exactly.
    auto live = notes;
    // The decrement sits in the condition, so the body sees the last index down to 0 and the
    // unsigned counter does not wrap inside it.
    for (std::size_t k = captured.size(); k-- > 0;)
    {
        SCOPED_TRACE (::testing::Message() << "capture " << k);
        // Live holds capture k + 1 at this point, so each restore starts from its neighbour and
        // has to write just what differs.
        const bool sameIds = captured[k].restoreInto (live);
        ASSERT_EQ (live.size(), plain[k].size());
        for (std::size_t i = 0; i < live.size(); ++i)
        {
            ASSERT_TRUE (sameByHand (live[i], plain[k][i])) << "note " << i;
            ASSERT_TRUE (sameByHand (captured[k][i], plain[k][i])) << "note " << i;
        }
        // Equal sizes mean that a field change lies between the two captures, and changeField
        // leaves ids alone, so the result must be true.
        if (k + 1 < captured.size() && plain[k].size() == plain[k + 1].size())
        {
            EXPECT_TRUE (sameIds);
        }
    }
}

// Notes with and without details: an entry keeps the details as they were
// when it was saved, though it shares their blocks with the live notes, and
// undo and redo give every note back exactly (plain notes without a block).
TEST (UndoHistory, NotesWithAndWithoutDetailsComeBackExactly)
{
    for (const bool share : { false, true })
    {
        SCOPED_TRACE (share ? "shared runs" : "whole copies");
        FakeUndoModel model;
        model.share = share;
        for (int i = 0; i < 2 * (int) UndoNoteRuns::runLength + 10; ++i)
        {
            Sonvale::Note n;
            n.id = model.nextNoteId++;
            // Notes 0, 3, 6 and so on get details and the rest stay plain, which the block checks
            // after undo rely on.
            if (i % 3 == 0)
            {
                n.editDetails().lyrics = "la" + juce::String (i);
                n.editDetails().vibrato.depth = (float) i;
                n.editDetails().warpMarkers = { { 0.5f, 1.0f } };
            }
            model.notes.push_back (n);
        }
        // This copy is made before the edits and is the reference for undo; the edits to the live
        // notes must not reach into it.
        const auto before = model.notes;
        UndoHistory h;
        ASSERT_NE (h.save (model, false, false), 0u);
        model.notes[0].editDetails().lyrics = "changed";        // a detail of a note with details
        model.notes[1].editDetails().samplePath = "/s.wav";     // a plain note gets details
        // Index 3 is a multiple of three, so this note did have details to lose.
        model.notes[3].sharedDetails.reset();                   // a note loses its details
        const auto after = model.notes;
        EXPECT_EQ (before[0].details().lyrics, "la0") << "the saved notes share no write";

        ASSERT_TRUE (h.undo (model, false));
        ASSERT_EQ (model.notes.size(), before.size());
        for (std::size_t i = 0; i < before.size(); ++i)
        {
            EXPECT_TRUE (sameUndoNote (model.notes[i], before[i])) << i;
            // Undo must take the block away from note 1 again and give note 3 its own back; a
            // plain note with an empty block would fail here.
            EXPECT_EQ (model.notes[i].sharedDetails.hasBlock(), i % 3 == 0) << i;
        }
        ASSERT_TRUE (h.redo (model, false));
        for (std::size_t i = 0; i < after.size(); ++i)
            EXPECT_TRUE (sameUndoNote (model.notes[i], after[i])) << i;
        EXPECT_EQ (model.notes[0].details().lyrics, "changed");
        EXPECT_EQ (model.notes[1].details().samplePath, "/s.wav");
        EXPECT_FALSE (model.notes[3].sharedDetails.hasBlock());
    }
}
