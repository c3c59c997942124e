// The move requests commands build.

#include "editing/NoteMove.h"

#include <cmath>

namespace Sonvale::editing
{
float offsetReaching (float from, float to)
{
    float offset = to - from;
    // A single-precision sum may land a step beside the target: the offset moves until it does not.
    for (int i = 0; i < 4 && from + offset != to; ++i)
        offset = std::nextafter (offset, from + offset < to ? std::numeric_limits<float>::infinity()
                                                            : -std::numeric_limits<float>::infinity());
    // After four nudges the loop gives up, so a target that no offset reaches exactly still gets a
    // nearby one.
    return offset;
}

NoteMove moveOfOneNote (int noteId, const NoteMovePress& press, std::optional<int> key, std::optional<float> startBeat,
                        int stepsPerOctave)
{
    NoteMove move;
    move.noteIds = { noteId };
    move.grabbedNoteId = noteId;
    move.press = press;
    const auto at = press.find (noteId);
    // Without a press position there is nothing to measure from, so the request names the note but
    // keeps its zero offsets.
    if (at == press.end())
        return move;
    const auto& from = at->second;
    if (startBeat)
        move.timeDelta = offsetReaching (from.startBeat, *startBeat);
    move.movesPitch = key.has_value();
    move.soundingPitch = from.midiNote;
    if (key)
    {
        move.rows = *key - from.midiNote;
        move.semitones = (float) move.rows;
        // Rows are semitones, twelve to the octave: 7 rows under 19 steps give 7 * 19 / 12 =
        // 11.08, rounded to 11 steps.
        move.edoSteps = std::lround ((float) move.rows * (float) stepsPerOctave / 12.0f);
        // Asking for the key the note already had at the press gives zero rows.
        move.inLockZone = move.rows == 0;
    }
    return move;
}
} // namespace Sonvale::editing
