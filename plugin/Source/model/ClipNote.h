#pragma once

// Sonvale::ClipNote: a note stored inside a MIDI clip. It carries the fields
// of Sonvale::Note with the same names, types, defaults and order (one list,
// model/NoteFields.h), minus the timeline-only ones (track, swing base,
// projection marks); its startBeat counts from the clip's start. Clip notes
// are never played or solved directly: the timeline projection turns them
// into Notes.
//
// Plain value record: copies are deep but share the details block
// (copy-on-write, NoteDetails.h); moves leave the source's lists empty. No lock of its own; the owner of the clip guards it.

#include "model/Note.h"
#include "model/NoteFields.h"

namespace Sonvale
{
struct ClipNote
{
    using VibratoParams = NoteVibratoParams;
    using PitchOverride = PitchOverridePoint;
    using WarpMarker = Sonvale::WarpMarker;

    // The fields shared with Note, in Note's order (no padding holes but
    // where a timeline-only field would be).
    SONVALE_NOTE_FIELDS (SONVALE_DECLARE_NOTE_FIELD, SONVALE_DECLARE_NOTE_FIELD, SONVALE_SKIP_NOTE_FIELD,
                         SONVALE_SKIP_NOTE_FIELD)
    // The list's DETAIL fields, out of line and shared between copies (and
    // with the timeline notes made from this one).
    SharedNoteDetails sharedDetails;

    // As Note's: read any thread; write (allocates) before copying.
    const NoteDetails& details() const noexcept { return sharedDetails.get(); }
    NoteDetails& editDetails() { return sharedDetails.edit(); }
};

// The fields a clip note and its timeline note hold the same (the CARRIED
// ones of the list, and the DETAIL ones, whose block is shared), copied from
// one to the other; the rest of `to` is left as it is. Either direction, and
// between two notes of one kind.
template <typename From, typename To>
inline void copyCarriedNoteFields (const From& from, To& to)
{
#define SONVALE_COPY_NOTE_FIELD(type, name, ...) to.name = from.name;
    SONVALE_NOTE_FIELDS (SONVALE_SKIP_NOTE_FIELD, SONVALE_COPY_NOTE_FIELD, SONVALE_SKIP_NOTE_FIELD,
                         SONVALE_SKIP_NOTE_FIELD)
#undef SONVALE_COPY_NOTE_FIELD
    to.sharedDetails = from.sharedDetails;
}
} // namespace Sonvale
