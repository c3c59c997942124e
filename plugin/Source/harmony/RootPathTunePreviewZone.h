#pragma once

// One zone of a root-path run as the roll previews it: the beats it spans,
// the root chosen for it and the notes tied to that root. Apart from the
// tuner so that a view can draw zones without parsing the tuner.

#include <vector>

namespace Sonvale::harmony::rootpath
{
struct RootPathTunePreviewZone
{
    float startBeat = 0.0f;
    float endBeat = 0.0f;
    int rootNoteId = -1;
    int rootMidiNote = 0;
    bool rootIsGenerated = false;
    int rootKind = 0;
    double boundaryStrength = 0.0;
    std::vector<int> noteIds;
};
} // namespace Sonvale::harmony::rootpath
