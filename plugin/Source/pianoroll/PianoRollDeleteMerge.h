#pragma once

// What the roll's merge, join and tiny-note commands decide, apart from the
// roll: which notes go and what the surviving note becomes.

#include "model/Note.h"
#include "model/PitchBendPoint.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

class NoteEdit;
class NotesAndLinks;

namespace pianoroll
{
// Notes shorter than this are tiny; a note of exactly this length stays.
constexpr float tinyNoteLength = 0.0625f;

// The ids of the tiny notes, in list order.
std::vector<int> tinyNoteIds (const std::vector<Sonvale::Note>& notes);

// The non-empty lyrics of notes already in start order, one space apart.
juce::String joinedLyrics (const std::vector<Sonvale::Note>& notesByStart);

enum class CombineKind
{
    merge, // one pitch and one track: the earliest note stretched over the span
    join   // one track: the earliest note gliding through the others' pitches
};

// The earliest note of a merge or join as it will stand, and the notes that go.
struct CombinedNote
{
    int survivorId = -1;
    int trackId = 0;
    float lengthBeats = 0.0f;
    juce::String lyrics;
    bool replacesBend = false; // a join writes its glide curve
    std::vector<Sonvale::PitchBendPoint> bendPoints;
    std::vector<int> removedIds; // in start order
};

// Notes in any order; none when fewer than two or they do not qualify (a
// merge over other pitches or tracks, a join over other tracks). Equal
// starts keep the order given.
std::optional<CombinedNote> planCombinedNote (std::vector<Sonvale::Note> notes, CombineKind kind);

// Writes the survivor in place under the note lock, then marks the change so
// that playback, which may have caught the deletions already, sees it too.
// False when the survivor is no longer stored.
bool writeCombinedNote (NoteEdit& edit, const CombinedNote& combined);
// The same into the undo step the caller took.
bool writeCombinedNote (NotesAndLinks& notes, const CombinedNote& combined);
} // namespace pianoroll
