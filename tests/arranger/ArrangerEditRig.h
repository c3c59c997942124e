/*
 * Gives the arranger editing tests a view on a processor with two clips, input that reaches that
 * view directly, and lookups into the result. Tests act through `mouse`, `key` or the view, then
 * read clips, lanes and undo depth from the processor, while `selectedTracks` collects the view's
 * track callbacks.
 */
#pragma once

// What the arranger editing tests share.

#include "ArrangerRig.h"
#include "SynthesizedMouse.h"

#include "model/Clip.h"
#include "processor/ClipEditing.h"
#include "processor/Transport.h"
#include "video/MediaClipOperations.h"

#include "support/NoteBuilders.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace arrangeredittest
{
using namespace arrangertest;

// Two lanes of 48 px at 54 px a beat; clip 1 on lane 0 at beats 2..6, clip 2
// on lane 1 at 8..10. Snapping is adaptive: half a beat.
struct EditRig : ArrangerRig
{
    SynthesizedMouse mouse { *view };
    std::vector<int> selectedTracks;

    EditRig() : ArrangerRig (2)
    {
        addClip (0, 1, 2.0f, 4.0f).name = "Lead";
        addClip (1, 2, 8.0f, 2.0f).name = "Bass";
        view->setSize (3000, 200);
        view->onTrackSelected = [this] (int id) { selectedTracks.push_back (id); };
    }
    static int x (float beat) { return (int) std::round (beat * 54.0f); }
    int trackId (int lane) { return tracks()[(size_t) lane].id; }
    std::size_t undoSteps() const { return arrangertest::undoDepth (*p); }
    // Points at the stored clip itself, so ask again by id after an edit that may add, remove or
    // move clips; null means no track holds it.
    const Sonvale::Clip* clip (int id)
    {
        for (auto& t : tracks())
            for (auto& c : t.clips)
                if (c.id == id)
                    return &c;
        return nullptr;
    }
    int laneOf (int clipId)
    {
        for (size_t i = 0; i < tracks().size(); ++i)
            for (auto& c : tracks()[i].clips)
                if (c.id == clipId)
                    return (int) i;
        return -1;
    }
    int clipCount()
    {
        int n = 0;
        for (auto& t : tracks())
            n += (int) t.clips.size();
        return n;
    }
    // Calls the view's handler directly, so no keyboard focus is needed; the result tells whether
    // the view used the key.
    bool key (int code, int mods = 0) { return view->keyPressed (juce::KeyPress (code, juce::ModifierKeys (mods), 0)); }
};

// --- selection ---
} // namespace arrangeredittest
