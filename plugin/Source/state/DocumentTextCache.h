#pragma once

// The written text of every "Note" and "Link" element of the last state
// document, in pieces, with the notes and links it was written from. A
// document written again through the same cache takes the text of each note
// or link equal to one it has (bit for bit: equal values write equal text)
// and writes only the others, so an undo step of one edit writes that edit,
// not the project. The document is byte for byte the one the element tree
// would give.
//
// The note text comes in one piece per run of the cache's copy of the notes:
// a run whose block the last copy held too keeps its piece, untouched and
// shared with every document that holds it, so with what the caller knows of
// the notes since an earlier copy (the note store's change record) a write
// looks only at the runs that may have changed. Other notes are looked for
// at their own place, at the place of the one before it (shifted by what was
// added or removed in front) and then by id (a map kept along with the
// blocks, so it costs the runs that changed); notes that are not found are
// written afresh. Links are cut into pieces of their own, taken whole where
// they compare equal (links are small plain records) and otherwise looked
// for link by link as notes are, by id only among the few around. The links
// are held in runs too, one piece per run: a run equal to one of the last
// copy (found where it was or moved by links that came or went before it)
// keeps its piece and its block, so a write compares the links but copies
// only the runs that changed.
//
// Message thread (or whichever one thread serializes through it), under the
// session's state lock. Memory: the pieces of the last document (shared with
// the documents made from it), and the copy of the notes, which shares the
// runs of the earlier copy it was given.

#include "model/Clip.h"
#include "model/HarmonicLink.h"
#include "model/Note.h"
#include "model/NoteSplice.h"
#include "state/DocumentElements.h"
#include "state/DocumentPieces.h"
#include "state/StateSaveContext.h"
#include "state/StateSession.h"
#include "state/UndoHistory.h"
#include "state/UndoSnapshot.h"
#include "state/UndoRecordRuns.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

namespace zibro::state
{
// What a writer knows of the links it writes: an earlier copy of them that
// they equal in its first `sameFront` links and its last `sameBack` (the
// list may have grown or shrunk between).
struct LinksSinceCopy
{
    const UndoRecordRuns<Sonvale::HarmonicLink>* copy = nullptr; // null: nothing known (every run is compared)
    std::size_t sameFront = 0;
    std::size_t sameBack = 0;
};

// What a writer knows of the notes it writes: an earlier copy of them, and
// where they may differ from it. Without a splice, positions agree up to the
// shorter list. And what it knows of the links.
struct NotesSinceCopy
{
    const UndoNoteRuns* copy = nullptr; // null: nothing known (the cache compares with its own last copy)
    UndoNoteRuns::ChangedRange changed; // positions in the notes now; empty: anywhere
    bool hasSplice = false;
    Sonvale::NoteSplice splice; // notes that came or went since the copy (its positions)
    LinksSinceCopy links;
};

class DocumentTextCache
{
public:
    using Pieces = std::vector<DocumentPieces::SharedPiece>;

    // Appends the pieces of the "Note" elements of `notes` to `out`; returns
    // their bytes.
    std::size_t writeNotes (Sonvale::NoteListView notes, const NotesSinceCopy& known, Pieces& out);
    // Appends the "Note" elements of `notes` to `out`. `shareWith`, when not
    // null, is a copy of notes whose runs the cache's own copy may share.
    void writeNotes (Sonvale::NoteListView notes, const UndoNoteRuns* shareWith, juce::OutputStream& out);
    // Appends the pieces of the "Link" elements of `links` to `out`; returns
    // their bytes.
    std::size_t writeLinks (const std::vector<Sonvale::HarmonicLink>& links, const LinksSinceCopy& known, Pieces& out);
    std::size_t writeLinks (const std::vector<Sonvale::HarmonicLink>& links, Pieces& out) { return writeLinks (links, {}, out); }
    void writeLinks (const std::vector<Sonvale::HarmonicLink>& links, juce::OutputStream& out);

    // The text of one "Clip" element, in pieces none of them empty: `head`,
    // then the piece of its "ClipNote" elements and `tail` (both null when
    // it has none: `head` is then the whole element). The pieces of a clip
    // taken unwritten are those of the last document.
    struct ClipText
    {
        const DocumentPieces::SharedPiece& head;
        const DocumentPieces::SharedPiece& notes;
        const DocumentPieces::SharedPiece& tail;
    };
    // The text of a clip's element. A clip equal in every field but its
    // notes to the clip of its id in the last document, with notes of the
    // same revision (equal revisions are equal notes), takes that clip's
    // text unwritten; another clip whose notes are those of a clip of the
    // last document takes their piece. Notes of a new revision take the
    // text of each note equal to one of the clip of their id in the last
    // document, so a one-note edit writes one note. Valid until the next call.
    ClipText clipText (const Sonvale::Clip& clip, WriteContext& w);
    // A "Track" element's start tag less its closing ">" or "/>". A track
    // without a hosted instrument (whose state the session holds) equal in
    // every field but its clips to the track of its id in the last document
    // takes that tag unwritten. Valid until the next call.
    const juce::MemoryBlock& trackHead (const Sonvale::Track& track, std::size_t position, WriteContext& w);
    // Ends a document: the clips' and tracks' text it did not take is let go.
    void endClips();
    // Of the last document ended: how many clips and clip notes were written afresh.
    std::size_t clipsWritten() const noexcept { return lastClipsWritten; }
    std::size_t trackHeadsWritten() const noexcept { return lastTrackHeadsWritten; }
    std::size_t clipNotesWritten() const noexcept { return lastClipNotesWritten; }

    // The piece of the "APVTS" element; null when the session knows no mark
    // of its parameter tree. While the mark is the one taken after the last
    // write, that write's piece is taken unwritten.
    DocumentPieces::SharedPiece parameterTreePiece (WriteContext& w);
    // Whether the last parameterTreePiece took the last piece.
    bool parameterTreeReused() const noexcept { return lastParameterTreeReused; }

    // Of the last write: how many notes and links were written afresh, and
    // how many were looked at (compared or written) rather than taken in a
    // piece known equal.
    std::size_t notesWritten() const noexcept { return lastNotesWritten; }
    std::size_t linksWritten() const noexcept { return lastLinksWritten; }
    std::size_t notesLookedAt() const noexcept { return lastNotesLookedAt; }

    void clear();

private:
    UndoNoteRuns notes;
    Pieces notePieces;                  // one per run of `notes`
    std::vector<std::size_t> noteStarts; // first position of each run of `notes`
    std::vector<std::size_t> noteBytes;  // of each piece (read without touching the piece)
    std::unordered_map<std::int32_t, const Sonvale::Note*> noteById; // into the blocks of `notes`
    UndoRecordRuns<Sonvale::HarmonicLink> links;
    Pieces linkPieces; // one per run of `links`
    std::vector<std::size_t> linkStarts;
    std::vector<std::size_t> linkBytes;
    StateSession::ParameterTreeMark parameterMark; // after the write of parameterPiece
    DocumentPieces::SharedPiece parameterPiece;      // null: no mark known
    bool lastParameterTreeReused = false;
    struct ClipEntry
    {
        Sonvale::Clip fields; // the clip, its notes left out
        std::uint64_t notesRevision = 0;
        std::size_t noteCount = 0;
        DocumentPieces::SharedPiece head, tail;
        DocumentPieces::SharedPiece notes; // each note's end noted
        Sonvale::ClipNotes notesWritten;   // what `notes` was written from (shares their block)
    };
    // `before`: the clip of the id in the last document, whose notes' text
    // is taken for each note equal to one of them.
    const DocumentPieces::SharedPiece& clipNotesPiece (const Sonvale::ClipNotes& notes, const ClipEntry* before);
    // Of the last document and of the one being written, in one entry each:
    // a document's end keeps what it used and lets go of the rest, with no
    // map made anew.
    template <typename Held>
    struct LastAndNow
    {
        Held last, now;
    };
    std::unordered_map<std::int32_t, LastAndNow<std::shared_ptr<const ClipEntry>>> clips; // by clip id
    std::shared_ptr<const ClipEntry> lastClip;                                           // of the last call
    std::unordered_map<std::uint64_t, LastAndNow<DocumentPieces::SharedPiece>> clipNotePieces; // by revision
    struct TrackEntry
    {
        Sonvale::Track fields { 0 }; // the track, its clips left out
        juce::MemoryBlock head;
    };
    std::unordered_map<std::int32_t, std::shared_ptr<const TrackEntry>> trackHeads, trackHeadsNow; // by track id
    std::shared_ptr<const TrackEntry> lastTrack;
    std::size_t clipsWrittenNow = 0, clipNotesWrittenNow = 0, trackHeadsWrittenNow = 0;
    std::size_t lastClipsWritten = 0, lastClipNotesWritten = 0, lastTrackHeadsWritten = 0;
    std::size_t lastNotesWritten = 0;
    std::size_t lastLinksWritten = 0;
    std::size_t lastNotesLookedAt = 0;
};
} // namespace zibro::state

namespace StateSerializer
{
// What a writer is told of the notes and links; called once, under the
// state lock, after the save's start wrote whatever it writes into the notes.
using NotesKnown = std::function<zibro::state::NotesSinceCopy()>;

// serialize, with the same bytes, taking the text of the notes and links
// from `cache` where they are those of the last document written through it.
// The document shares its note and link pieces with the cache.
void serializeReusing (zibro::state::StateSession& session, zibro::state::DocumentPieces& out, StateSaveContext context,
                       bool includeUndoHistory, zibro::state::DocumentTextCache& cache, const NotesKnown& known);
// The same, joined into one block. `shareWith`: see DocumentTextCache::writeNotes.
void serializeReusing (zibro::state::StateSession& session, juce::MemoryBlock& out, StateSaveContext context,
                       bool includeUndoHistory, zibro::state::DocumentTextCache& cache, const UndoNoteRuns* shareWith);
} // namespace StateSerializer
