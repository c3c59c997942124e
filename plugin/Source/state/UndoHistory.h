#pragma once

// The undo and redo history: two bounded stacks of session snapshots, and the
// moves between them. The history never sees the processor: it captures,
// restores and serializes through UndoModel, which the processor implements
// (and tests fake).
//
// Threads: message thread only, except suppression(), an atomic any thread
// may raise. Bounds: at most 50 entries in all; only the newest 20 of each
// stack keep a serialized copy of the session, except entries that can only
// be restored from it.

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>

struct StateSnapshot; // state/UndoSnapshot.h

namespace zibro::state
{
class DocumentPieces;
}

// What the history needs of the session it keeps.
class UndoModel
{
public:
    virtual ~UndoModel() = default;

    // The state lock (non-reentrant).
    virtual void lockState() = 0;
    virtual void unlockState() = 0;
    // Lock held. The captured fields only; serializedState stays empty.
    virtual StateSnapshot captureState() = 0;
    // captureState, sharing what has not changed with `similar`, an entry
    // of the same history (the default shares nothing).
    virtual StateSnapshot captureStateLike (const StateSnapshot& similar);
    // Lock held, audio paused. Puts the model back from the captured fields.
    virtual void restoreState (const StateSnapshot& snapshot) = 0;
    // Lock not held: both take it themselves. Duplicate context, no history.
    virtual void serializeSession (zibro::state::DocumentPieces& out) = 0;
    virtual void deserializeSession (const zibro::state::DocumentPieces& document) = 0;
    // Parks the audio thread before a restore swaps tracks or engine arrays
    // (lock not held). False when it could not be parked: nothing is restored.
    virtual bool pauseAudio() = 0;
    virtual void resumeAudio() = 0;
    // After any restore, lock released: generations, host display, listeners.
    virtual void restored (bool fromSerializedBlock) = 0;
};

class UndoHistory
{
public:
    UndoHistory();
    ~UndoHistory();

    static constexpr std::size_t maxEntries = 50;
    static constexpr std::size_t maxSerializedEntries = 20;
    static constexpr std::size_t defaultMemoryLimitBytes = std::size_t { 256 } << 20;

    // The most bytes the undo stack holds (blocks entries share count once):
    // a save drops the oldest entries above it, never the one it takes.
    void setMemoryLimit (std::size_t bytes) noexcept { memoryLimit = bytes; }
    std::size_t getMemoryLimit() const noexcept { return memoryLimit; }
    // The bytes the undo stack holds (a running total, kept as entries come
    // and go), and those of its newest entry beside the one before (0 when
    // empty). Message thread.
    std::size_t undoBytes() const noexcept { return undoTotal; }
    std::size_t newestUndoEntryBytes();

    // standalone: entries also carry the serialized session (and undo and
    // redo serialize the current one). serializedOnly: the entry is restored
    // from its block alone, and it is made in every flavour.
    // Returns the serial of the new entry, 0 when capture is suppressed.
    std::uint64_t save (UndoModel& model, bool standalone, bool serializedOnly, const juce::String& label = {});

    // One step back / forward. False when the stack was empty or the audio
    // thread could not be parked (then both stacks are as they were).
    bool undo (UndoModel& model, bool standalone);
    bool redo (UndoModel& model, bool standalone);

    // Makes the newest undo entry, when its serial is this one, an entry
    // restored from the serialized session as it is now and then from its
    // captured fields (the entry must have been taken of this very state).
    // False when the newest entry is another.
    bool holdSessionInNewest (UndoModel& model, std::uint64_t serial);

    // A cancelled edit: puts the session back as the undo entry with this
    // serial holds it and removes the entry, leaving the redo stack alone
    // (an edit taken after it keeps its entry, not its changes). False
    // (nothing changed) when no undo entry has the serial, or the audio
    // thread could not be parked.
    bool revert (UndoModel& model, std::uint64_t serial);

    // Removes the undo entry at index (0 the oldest); nothing when out of range.
    void discardAt (UndoModel& model, std::size_t index);
    // Removes the undo entry with this serial; false when it is no longer there.
    bool discardSerial (UndoModel& model, std::uint64_t serial);

    // The entries (state/UndoSnapshot.h has their fields), and their counts.
    const std::deque<StateSnapshot>& undoStack() const noexcept;
    const std::deque<StateSnapshot>& redoStack() const noexcept;
    std::size_t undoCount() const noexcept;
    std::size_t redoCount() const noexcept;
    bool empty() const noexcept;
    void clear();

    // Entries a save dropped (past the bounds, or the redo stack it
    // cleared) are kept until releaseDropped() frees them, so the save does
    // not pay for freeing them; past maxDroppedEntries the next save frees
    // them itself. Message thread.
    static constexpr std::size_t maxDroppedEntries = 64;
    bool hasDropped() const noexcept;
    void releaseDropped() noexcept;

    // While above 0 no entry is made (not even the redo stack changes).
    std::atomic<int>& suppression() noexcept { return suppressionCount; }
    bool suppressed() const noexcept { return suppressionCount.load() > 0; }

    // Keeps only the newest maxSerializedEntries blocks, sparing serializedOnly entries.
    static void trimSerialized (std::deque<StateSnapshot>& stack);

private:
    bool step (UndoModel& model, bool standalone, std::deque<StateSnapshot>& from, std::deque<StateSnapshot>& to);
    // The bytes of entry i of the undo stack beside entry i - 1, and all of entry 0's.
    std::size_t ownBytesAt (std::size_t i);
    std::size_t oldestBytes();
    // Takes the oldest undo entry out, carrying what is known of its bytes to the next.
    StateSnapshot dropOldest();
    // Brings entry i's part of the running total up to its bytes now.
    void recount (std::size_t i);
    void pushUndo (StateSnapshot&& entry);
    StateSnapshot popUndo();
    // Takes the undo entry at index out, recounting the one after it.
    StateSnapshot eraseUndoAt (std::size_t index);
    // trimSerialized on the undo stack, recounting the entries it changed.
    void trimUndoSerialized();

    std::size_t memoryLimit = defaultMemoryLimitBytes;
    // The two stacks and the dropped entries, behind a pointer so the
    // history's users need no entry fields.
    struct Stacks;
    std::unique_ptr<Stacks> stacks;
    std::atomic<int> suppressionCount { 0 };
    std::uint64_t lastSerial = 0;
    // The sum of each undo entry's countedBytes.
    std::size_t undoTotal = 0;
};
