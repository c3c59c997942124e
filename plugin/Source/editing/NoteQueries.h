#pragma once

// Read-only queries over stored notes and tracks for the views: id lookups in
// clips and the projected timeline, per-channel summaries and the arranger's
// extent. Pure functions; callers pass copies or hold the note lock.

#include <optional>
#include <set>
#include <vector>

#include "model/ClipNote.h"
#include "model/Note.h"
#include "model/NoteListView.h"
#include "model/Track.h"

namespace Sonvale::editing
{

// The track whose id is trackId, else the first track; null with no tracks.
const Track* trackForNoteLookup (const std::vector<Track>& tracks, int trackId) noexcept;

// First note with that id in the MIDI clips, tracks and clips in order.
ClipNote* findClipNoteById (std::vector<Track>& tracks, int id) noexcept;
const ClipNote* findClipNoteById (const std::vector<Track>& tracks, int id) noexcept;

// Builds the projection afresh (not from a cache): stored notes, clip notes
// and their later-pass copies by negative id.
std::optional<Note> findTimelineNoteById (NoteListView notes, const std::vector<Track>& tracks, int id);

std::vector<Note> notesForChannel (NoteListView notes, const std::vector<Track>& tracks, int channel);
std::set<int> channelsWithNotes (NoteListView notes, const std::vector<Track>& tracks);

// Whether a stored note or a MIDI clip's note names a sample: the only
// notes the projected timeline takes sample paths from.
bool anyNoteNamesASample (NoteListView notes, const std::vector<Track>& tracks) noexcept;

// Largest end of stored notes and clips, rounded up to a beat, plus 64; at least 256.
int arrangerContentBeats (NoteListView notes, const std::vector<Track>& tracks);

// Outputs zeroed first; false for an unknown track, for no notes, or when
// maxEnd is not past minStart (the outputs keep their values then).
bool trackFreeformMidiBounds (NoteListView notes, const std::vector<Track>& tracks, int trackId,
                              float& minStart, float& maxEnd, int& count);

} // namespace Sonvale::editing
