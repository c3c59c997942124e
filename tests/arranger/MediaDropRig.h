/*
 * Gives the drop tests an arranger with a fixed scale, a temporary folder for media files and a
 * record of the view's callbacks. A test turns beats and lanes into pixels with the rig's helpers
 * and passes them to the view's drag methods. It then checks tracks, undo depth and the view's
 * drag state.
 */
#pragma once

// What the media drop tests share.

#include "ArrangerRig.h"

#include "model/Clip.h"

#include <gtest/gtest.h>

namespace mediadroptest
{
using namespace arrangertest;

// A folder of its own, removed at the end.
struct Folder
{
    juce::File dir = freshTempFolder ("zibro-drops");
    ~Folder() { dir.deleteRecursively(); }

    // A mono 44.1 kHz WAV of the given length (written in MediaDropRig.cpp).
    juce::File wav (const juce::String& name, double seconds);
    juce::File text (const juce::String& name, const juce::String& content = "x")
    {
        auto file = dir.getChildFile (name);
        file.replaceWithText (content);
        return file;
    }
};

struct DropRig : ArrangerRig
{
    Folder folder;
    int viewChanges = 0;
    std::vector<int> selectedTracks;

    explicit DropRig (int trackCount = 3) : ArrangerRig (trackCount)
    {
        timeline.pixelsPerBeat = 50.0f;
        view->snapDivision = 1; // whole beats
        view->setSize (2000, 600);
        view->onViewChanged = [this] { ++viewChanges; };
        view->onTrackSelected = [this] (int id) { selectedTracks.push_back (id); };
    }
    int trackId (int lane) { return tracks()[(size_t) lane].id; }
    std::size_t undoSteps() const { return arrangertest::undoDepth (*p); }
    int audioClipCount()
    {
        int n = 0;
        for (const auto& t : tracks())
            for (const auto& c : t.clips)
                n += c.kind == Sonvale::Clip::kindAudio ? 1 : 0;
        return n;
    }
    int laneY (int lane) const { return lane * 48 + 20; } // lanes are 48 px high
    // The row just below the last lane: with 2 tracks y is 116, past their 96 px.
    int newLaneY() { return (int) tracks().size() * 48 + 20; }
    // Must agree with pixelsPerBeat above: beat 3.4 gives pixel 170, which snaps to beat 3.
    static int x (float beat) { return (int) (beat * 50.0f); }
    // True only when the drag, drop target and preview fields are all back at their idle values.
    bool atRest() const
    {
        return ! view->mediaDragActive && ! view->mediaDropValid && ! view->mediaDropOnNewTrackLane
               && view->mediaDropBeat == -1.0f && view->mediaDropTrackId == -1 && view->mediaDragPath.isEmpty()
               && view->previewClipId == -1 && view->previewTrackId == -1 && view->previewPath.isEmpty();
    }
};
} // namespace mediadroptest
