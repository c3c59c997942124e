#pragma once

// The main editor with the arranger shown, and clips added the way the clip
// editing area adds them (its bodies are in EditorRigClips.cpp).

#include "EditorWiringRig.h"

#include <vector>

struct ClipRef;
namespace Sonvale
{
struct Clip;
}

namespace editortest
{
struct ClipRig : WiringRig
{
    ClipRig();

    // A clip on the track (MIDI unless a kind is given); its id.
    int addClip (int trackId, float start, float length, int loops = 1, int kind = 0);
    // The clip of this id on the track; a test failure when there is none.
    const Sonvale::Clip& clip (int trackId, int clipId);
    void select (std::vector<ClipRef> refs);
};
} // namespace editortest
