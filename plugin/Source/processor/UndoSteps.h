#pragma once

// Undo and redo of the session: the bounded history of entries taken
// before edits, their restore, and the transform sessions' snapshots.
// Message thread.

#include "model/HarmonicLink.h"
#include "state/UndoRecordRuns.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class ProcessorFacets;
namespace Sonvale::editing
{
struct ProjectNotes;
}
class UndoHistory;
class UndoNoteRuns;
struct StateSnapshot;
struct TransformStateSnapshot; // processor/TransformStateSnapshot.h

class UndoSteps
{
    ProcessorFacets& owner;
    Sonvale::editing::ProjectNotes& model;

public:
    explicit UndoSteps (ProcessorFacets& processor, Sonvale::editing::ProjectNotes& notes);
    ~UndoSteps();
    UndoSteps (const UndoSteps&) = delete;
    UndoSteps& operator= (const UndoSteps&) = delete;

    // --- undo and redo (ProcessorUndoSeam.cpp, ProcessorUndoCapture.cpp, ProcessorUndoRestore.cpp); message thread ---
    using StateSnapshot = ::StateSnapshot;
    // One undo entry of the session, taken before an edit; bounded history,
    // clears redo; nothing while capture is suspended. Takes the note lock
    // itself: never call it while holding the lock. Returns the entry's
    // serial (0 when suspended), which discardUndoStep takes.
    std::uint64_t saveUndoState (const juce::String& label = {});
    // As saveUndoState, and records that `source` (another instance) made the edit.
    std::uint64_t saveUndoStateBy (ProcessorFacets* source);
    // An entry restored from the serialized session alone (effect chains,
    // hosted plug-ins, graph nodes, video canvas, imports).
    std::uint64_t saveUndoStateSerialized();
    // Before an edit the captured fields cannot undo (a track removal takes
    // its engines, chain and hosted plug-ins with it): the step the caller
    // took just before, with nothing edited since, is restored from the whole
    // session instead; without such a step one is taken now. Nothing while
    // capture is suspended.
    void holdWholeSessionForNextEdit();
    // Frees the entries the last saves dropped (the message loop does it
    // after each save; a caller with no message loop calls it when idle).
    void releaseDroppedEntries();
    void undo() { undoInternal(); }
    void redo() { redoInternal(); }
    void undoInternal();
    void redoInternal();
    // Undoes in the instance that `source` edited last; false when there is none.
    static bool undoCrossInstanceEdit (ProcessorFacets* source);
    // A cancelled gesture: removes the undo entry at index (0 the oldest), or
    // by its serial. Out of range / gone: nothing.
    void discardUndoState (std::size_t index);
    bool discardUndoStep (std::uint64_t serial);
    // A cancelled edit: the session put back as the undo entry of this
    // serial holds it, and the entry removed (the redo stack stays). False,
    // nothing changed, when no undo entry has it or the audio thread could
    // not be parked.
    bool revertUndoStep (std::uint64_t serial);
    void suspendUndoCapture() noexcept;
    void resumeUndoCapture() noexcept;
    // True when an undo or redo snapshot still names the file.
    bool undoHistoryRefersTo (const juce::String& path) const;
    UndoHistory& getUndoHistoriesForEdit() noexcept;
    const UndoHistory& getUndoHistories() const noexcept { return undoHistory; }
    // How many steps undo and redo can go, for a reader that needs no entry
    // fields (UndoStepsDepth.cpp).
    std::size_t undoDepth() const noexcept;
    std::size_t redoDepth() const noexcept;
    // Called after every undo or redo restore (the editor refreshes its windows).
    std::function<void()> onStateRestored;

    // Transform sessions: the note-level model taken when a transform opens
    // and put back before each preview, on cancel and before the apply.
    // Neither touches the undo history or pauses the audio thread. Callers
    // include processor/TransformStateSnapshot.h.
    using TransformStateSnapshot = ::TransformStateSnapshot;
    TransformStateSnapshot captureTransformState() const;
    void restoreTransformState (const TransformStateSnapshot& snapshot);

private:
    friend class SonvaleProcessor;
    friend class ProcessorUndoModel; // captures and restores against the references below
    // The history's memory bound, as the user's preferences set it.
    void followMemoryLimit();
    // After an entry was taken: the host, the modified mark, autosave and host undo hear of it.
    void entryTaken (std::uint64_t serial);
    // The newest entry this processor took, and the session's edit mark just after.
    std::uint64_t lastTakenSerial = 0;
    std::uint64_t editMarkAtLastTaken = 0;
    // Held apart so that this header stays light; the references name them.
    struct Held;
    const std::unique_ptr<Held> held;
    UndoHistory& undoHistory;
    UndoNoteRuns& undoNoteReference; // the stored notes at the note store's last markUnchanged
    // The links at the link store's last markLinksUnchanged (an undo capture or restore).
    UndoRecordRuns<Sonvale::HarmonicLink> undoLinkReference;
};
