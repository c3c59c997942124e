#pragma once

// The roll's edits and undo steps: what its gestures, commands and
// transforms ask of the notes area and the processor's undo area, defined in one file so that an edit of the
// area's header recompiles that file rather than every roll source.
// Message thread.

#include "processor/NoteEdit.h"

#include <juce_core/juce_core.h>

#include <cstddef>

class ProcessorFacets;
struct TransformStateSnapshot;

class PianoRollUndo
{
public:
    explicit PianoRollUndo (ProcessorFacets& p) noexcept : processor (p) {}

    // The edit begun in the notes area: its one undo step taken now, kept
    // when the edit commits (or goes); cancel returns to it.
    [[nodiscard]] NoteEdit beginEdit (const juce::String& label,
                                      NoteEdit::Cancelling cancelling = NoteEdit::Cancelling::fromUndoEntry);
    // A transform session's preview: the writes of an edit that takes no
    // undo step (the session's snapshot stands for it; its apply takes the
    // step), marked changed at its commit; it cannot be cancelled.
    [[nodiscard]] NoteEdit beginPreviewEdit();
    TransformStateSnapshot captureTransformState() const;
    // A transform session's preview put back (no undo step).
    void returnToSnapshot (const TransformStateSnapshot& snapshot);
    void undo();
    void redo();
    std::size_t undoStackSize() const;

private:
    ProcessorFacets& processor;
};
