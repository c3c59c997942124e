#pragma once

// Small builders shared by the clip and projection tests.

#include "model/Clip.h"

namespace cliptest
{
inline Sonvale::ClipNote clipNote (int id, float start, float length, int midi = 60)
{
    Sonvale::ClipNote n;
    n.id = id;
    n.startBeat = start;
    n.lengthBeats = length;
    n.midiNote = midi;
    return n;
}
} // namespace cliptest
