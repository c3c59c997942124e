#pragma once

// The written text of every "Note" and "Link" element of the last state
// document, with the notes and links it was written from. A document written
// again through the same cache takes the text of each note or link equal to
// one it has (bit for bit: equal values write equal text) and writes only the
// others, so an undo step of one edit writes that edit, not the project. The
// document is byte for byte the one the element tree would give.
//
// A note is looked for at its own place, at the place of the one before it
// (shifted by what was added or removed in front) and then by its id; notes
// that are not found are written afresh.
//
// Message thread (or whichever one thread serializes through it), under the
// session's state lock. Memory: the text of the notes and links, and their
// copy, which shares the runs of notes an undo entry holds when given one.

#include "model/HarmonicLink.h"
#include "model/Note.h"
#include "state/StateSaveContext.h"
#include "state/StateSession.h"
#include "state/UndoHistory.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace zibro::state
{
class DocumentTextCache
{
public:
    // Appends the "Note" elements of `notes` to `out`. `shareWith`, when not
    // null, is a copy of notes whose runs the cache's own copy may share.
    void writeNotes (const std::vector<Sonvale::Note>& notes, const UndoNoteRuns* shareWith, juce::OutputStream& out);
    // Appends the "Link" elements of `links` to `out`.
    void writeLinks (const std::vector<Sonvale::HarmonicLink>& links, juce::OutputStream& out);

    // Of the last write: how many notes and links were written afresh.
    std::size_t notesWritten() const noexcept { return lastNotesWritten; }
    std::size_t linksWritten() const noexcept { return lastLinksWritten; }
    // Bytes of the last document, a size hint for the next one.
    std::size_t lastDocumentBytes = 0;

    void clear();

private:
    UndoNoteRuns notes;
    juce::MemoryBlock noteText;
    std::vector<std::size_t> noteEnds; // end of each note's text in noteText
    std::vector<Sonvale::HarmonicLink> links;
    juce::MemoryBlock linkText;
    std::vector<std::size_t> linkEnds;
    std::size_t lastNotesWritten = 0;
    std::size_t lastLinksWritten = 0;
};
} // namespace zibro::state

namespace StateSerializer
{
// serialize, with the same bytes, taking the text of the notes and links
// from `cache` where they are those of the last document written through it.
// `shareWith`: see DocumentTextCache::writeNotes.
void serializeReusing (zibro::state::StateSession& session, juce::MemoryBlock& out, StateSaveContext context,
                       bool includeUndoHistory, zibro::state::DocumentTextCache& cache, const UndoNoteRuns* shareWith);
} // namespace StateSerializer
