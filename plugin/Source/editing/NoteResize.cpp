// The resize requests commands build.

#include "editing/NoteResize.h"

namespace Sonvale::editing
{
NoteResize resizeOfOneNote (const Note& note, float lengthBeats)
{
    NoteResize resize;
    resize.grabbedNoteId = note.id;
    resize.noteIds = { note.id };
    resize.startAtPress = note.startBeat;
    resize.lengthAtPress = note.lengthBeats;
    resize.rateAtPress = note.details().samplePlaybackRate;
    resize.lengthsAtPress = { { note.id, note.lengthBeats } };
    resize.ratesAtPress = { { note.id, note.details().samplePlaybackRate } };
    // The edge is given both as a beat and as a length: a note at beat 4 asked to last 1.5 ends at
    // 5.5. Push and commonEnd stay off, so no other note is involved.
    resize.end = note.startBeat + lengthBeats;
    resize.snappedLength = lengthBeats;
    return resize;
}
} // namespace Sonvale::editing
