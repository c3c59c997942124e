// Undo and redo: the undo history's calls of the processor (taking,
// undoing, redoing and discarding entries), the capture suspension, the
// transform sessions' snapshots of the note-level model and the undo of an
// edit another instance made. Message thread.

#include "processor/ProcessorUndoModel.h"

#include "editing/ProjectNotes.h"
#include "editing/ScopedNoteLock.h"
#include "instances/UndoCoordinator.h"
#include "log/DebugLog.h"
#include "model/Note.h"
#include "processor/DirtyMarks.h"
#include "processor/ProcessorFacets.h"
#include "processor/TrackParameterMirrors.h"
#include "processor/TransformStateSnapshot.h"
#include "processor/UndoSteps.h"
#include "processor/UserSettings.h"
#include "state/UndoHistory.h"
#include "state/UndoSnapshot.h"

#include <memory>
#include <vector>

namespace
{
// Notes and the notes inside clips must equal the path exactly. The serialized block is searched
// last, as it has to be turned into text first.
bool snapshotNamesFile (const StateSnapshot& s, const juce::String& path)
{
    for (const auto& n : s.notes)
        if (n.details().samplePath == path)
            return true;
    for (std::size_t t = 0; t < s.tracks.size(); ++t)
        for (std::size_t c = 0; c < s.tracks.clipCount (t); ++c)
            for (const auto& cn : s.tracks.clip (t, c).notes)
                if (cn.details().samplePath == path)
                    return true;
    // A session restored from its block alone may name the file only there.
    return s.serializedState.getSize() > 0 && s.serializedState.toString().contains (path);
}
} // namespace

// The history and the note reference are initialised from held, so held must be declared before
// them in the class.
UndoSteps::UndoSteps (ProcessorFacets& processor, Sonvale::editing::ProjectNotes& notes)
    : owner (processor), model (notes), held (std::make_unique<Held>()), undoHistory (held->undoHistory),
      undoNoteReference (held->undoNoteReference)
{
}

// Defined here because Held must be a complete type where its unique_ptr is destroyed.
UndoSteps::~UndoSteps() = default;

// Returns the serial of the new entry, or 0 while capture is suspended; then nothing is marked or
// told to the host either.
std::uint64_t UndoSteps::saveUndoState (const juce::String& label)
{
    if (undoHistory.suppressed())
        return 0;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    // The capture reads the track fields, so they take the mirrors' current values first.
    owner.getTrackParameterMirrors().syncTrackFieldsFromMirrors();
    followMemoryLimit();
    ProcessorUndoModel undoModel (owner);
    const auto serial = undoHistory.save (undoModel, owner.isStandalone(), false, label);
    // Several saves before the message loop runs lead to one callback, which frees everything
    // dropped so far.
    if (undoHistory.hasDropped())
        held->triggerAsyncUpdate();
    entryTaken (serial);
    const auto totalMs = juce::Time::getMillisecondCounterHiRes() - start;
    if (totalMs > 50.0)
        appendDebugLog ("[PERF] saveUndoState slow ms=" + juce::String (totalMs, 1) + " notes="
                        + juce::String ((int) model.noteStore.notes().size()) + " links=" + juce::String ((int) model.linkStore.links().size())
                        + " undo=" + juce::String ((int) undoHistory.undoStack().size()));
    return serial;
}

void UndoSteps::followMemoryLimit()
{
    // Megabytes to bytes: 256 becomes 268435456. The cast comes before the shift, so 4096 does not
    // overflow an int where size_t has 64 bits.
    undoHistory.setMemoryLimit ((std::size_t) owner.getUserSettings().getUserPreferences().getUndoMemoryLimitMB() << 20);
}

void UndoSteps::holdWholeSessionForNextEdit()
{
    if (undoHistory.suppressed())
        return;
    // An edit since the caller's step (the mark moved) keeps that step as it
    // is: the edit takes one of its own.
    const auto& undos = undoHistory.undoStack();
    auto serial = lastTakenSerial;
    // The newest entry is reused only if no edit followed it and it is still on top. If serial 7
    // was taken last but has been undone, the top is another entry and a new step is saved. The
    // empty test must come before back().
    if (owner.getDirtyMarks().getSessionEditMark() != editMarkAtLastTaken || undos.empty() || undos.back().serial != serial)
        serial = saveUndoState();
    // Needed again for the case where no new step was saved above.
    owner.getTrackParameterMirrors().syncTrackFieldsFromMirrors();
    ProcessorUndoModel undoModel (owner);
    undoHistory.holdSessionInNewest (undoModel, serial);
}

// Same sequence as saveUndoState, but asks the history for the serialized form, without a label or
// timing.
std::uint64_t UndoSteps::saveUndoStateSerialized()
{
    if (undoHistory.suppressed())
        return 0;
    owner.getTrackParameterMirrors().syncTrackFieldsFromMirrors();
    followMemoryLimit();
    ProcessorUndoModel undoModel (owner);
    const auto serial = undoHistory.save (undoModel, owner.isStandalone(), true, {});
    if (undoHistory.hasDropped())
        held->triggerAsyncUpdate();
    entryTaken (serial);
    return serial;
}

void UndoSteps::releaseDroppedEntries()
{
    // The release happens right here, so the queued callback has nothing left to do.
    held->cancelPendingUpdate();
    undoHistory.releaseDropped();
}

void UndoSteps::undoInternal()
{
    // The mirrors go into the track fields first, so a state captured during the step holds the
    // current track values.
    owner.getTrackParameterMirrors().syncTrackFieldsFromMirrors();
    ProcessorUndoModel undoModel (owner);
    undoHistory.undo (undoModel, owner.isStandalone());
}

void UndoSteps::redoInternal()
{
    owner.getTrackParameterMirrors().syncTrackFieldsFromMirrors();
    ProcessorUndoModel undoModel (owner);
    undoHistory.redo (undoModel, owner.isStandalone());
}

void UndoSteps::discardUndoState (std::size_t index)
{
    ProcessorUndoModel undoModel (owner);
    undoHistory.discardAt (undoModel, index);
}

// A serial keeps naming the same entry when positions in the stack shift, which an index does not.
bool UndoSteps::discardUndoStep (std::uint64_t serial)
{
    ProcessorUndoModel undoModel (owner);
    return undoHistory.discardSerial (undoModel, serial);
}

bool UndoSteps::revertUndoStep (std::uint64_t serial)
{
    // Synced as for undo and redo, which the two discards above do not do.
    owner.getTrackParameterMirrors().syncTrackFieldsFromMirrors();
    ProcessorUndoModel undoModel (owner);
    return undoHistory.revert (undoModel, serial);
}

bool UndoSteps::undoHistoryRefersTo (const juce::String& path) const
{
    // An empty path would equal every empty samplePath and be contained in any text, so it is
    // answered before the search.
    if (path.isEmpty())
        return false;
    // Redo entries count too, since a redo can bring back a note that uses the file.
    for (const auto* stack : { &undoHistory.undoStack(), &undoHistory.redoStack() })
        for (const auto& s : *stack)
            if (snapshotNamesFile (s, path))
                return true;
    return false;
}
UndoSteps::TransformStateSnapshot UndoSteps::captureTransformState() const { return captureNotesModel (model); }

void UndoSteps::restoreTransformState (const TransformStateSnapshot& s)
{
    restoreNotesModel (model, s);
    // Marked after the model is written, so whoever reacts to the mark reads the restored notes
    // and links.
    owner.getDirtyMarks().markNoteLinkDataChanged();
}

// The entry goes into this instance's history; the coordinator records only which instance caused
// it. A null source or the owner itself is an ordinary edit and is not recorded.
std::uint64_t UndoSteps::saveUndoStateBy (ProcessorFacets* source)
{
    const auto serial = saveUndoState();
    if (source != nullptr && source != &owner)
        UndoCoordinator::getInstance().recordEdit (source, &owner);
    return serial;
}

bool UndoSteps::undoCrossInstanceEdit (ProcessorFacets* source)
{
    if (source == nullptr)
        return false;
    // The step is undone in the history of the edited instance, not in this one. False means there
    // was no recorded target or its undo stack was empty, and nothing changed.
    const auto record = UndoCoordinator::getInstance().getLastEditBySource (source);
    if (record.target == nullptr || record.target->getUndoSteps().undoHistory.undoStack().empty())
        return false;
    record.target->getUndoSteps().undoInternal();
    return true;
}

void UndoSteps::suspendUndoCapture() noexcept
{
    // A count, not a flag, so suspensions nest: two calls need two resumes before entries are
    // taken again.
    ++undoHistory.suppression();
}

void UndoSteps::resumeUndoCapture() noexcept
{
    auto& count = undoHistory.suppression();
    // Lowers the count by one but never below zero, so a resume without a suspend leaves 0 instead
    // of -1. A failed exchange reloads c, and the loop tests the fresh value again.
    for (int c = count.load(); c > 0 && ! count.compare_exchange_weak (c, c - 1);) {}
}

auto UndoSteps::getUndoHistoriesForEdit() noexcept -> UndoHistory&
{
    return undoHistory;
}

AreaPtr<UndoSteps> ProcessorFacets::makeUndoSteps (ProcessorFacets& facets, Sonvale::editing::ProjectNotes& notes)
{
    return AreaPtr<UndoSteps> (new UndoSteps (facets, notes));
}

// Deleted in this file, where UndoSteps is complete and its destructor is defined; null is allowed
// by delete.
void dropArea (UndoSteps* area) noexcept { delete area; }
