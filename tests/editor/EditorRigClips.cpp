// The clip rig, compiled once: the arranger's clip tests need not parse the
// clip editing area or the track settings for it.

#include "EditorClipRig.h"

#include "arranger/ArrangerViewComponent.h"
#include "model/Clip.h"
#include "model/Track.h"
#include "processor/ClipEditing.h"
#include "processor/TrackSettings.h"

#include <gtest/gtest.h>

namespace editortest
{
static_assert (Sonvale::Clip::kindMidi == 0, "addClip's default kind is MIDI");

ClipRig::ClipRig() { e().setArrangerViewVisible (true); }

int ClipRig::addClip (int trackId, float start, float length, int loops, int kind)
{
    Sonvale::Clip c;
    c.trackId = trackId;
    c.kind = kind;
    c.startBeat = start;
    c.lengthBeats = length;
    c.loopCount = loops;
    std::vector<int> ids;
    EXPECT_TRUE (p().getClipEditing().addClips ({ c }, "Test Clip", &ids));
    return ids.empty() ? -1 : ids.front();
}

const Sonvale::Clip& ClipRig::clip (int trackId, int clipId)
{
    for (const auto& t : tracks().getTracks())
        if (t.id == trackId)
            for (const auto& c : t.clips)
                if (c.id == clipId)
                    return c;
    static const Sonvale::Clip none;
    ADD_FAILURE() << "no clip " << clipId;
    return none;
}

void ClipRig::select (std::vector<ClipRef> refs) { e().arrangerView.selection = std::move (refs); }
} // namespace editortest
