#pragma once

// The clip set-up the roll's shots make, defined in RollClipCalls.cpp so that
// a shot file does not parse the editing fixtures and the stores behind them.

#include <vector>

class NotesAndLinks;
namespace Sonvale
{
struct Track;
}

namespace rolltest
{
// editingtest::addMidiClip: a MIDI clip on the track, one clip note per key.
void addMidiClip (NotesAndLinks& notes, Sonvale::Track& track, int clipId, float start, float length, int loopCount,
                  float loopLength, std::vector<int> keys, std::vector<int>* ids);
} // namespace rolltest
