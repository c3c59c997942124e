#pragma once

// A processor in a temporary home with a given number of tracks, the shared
// timeline state and an arranger on them, optionally inside its viewport.

#include "arranger/ArrangerViewComponent.h"
#include "arranger/SharedTimelineState.h"
#include "model/Track.h"
#include "processor/ProcessorFacets.h"
#include "processor/TrackSettings.h"

#include "support/MessagePump.h"
#include "support/ScopedTempHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace arrangertest
{
// In ArrangerRig.cpp, so that a test need not see the undo history, the
// snapshots or the tuned output to read them.
std::size_t undoDepth (ProcessorFacets& p);
void undo (ProcessorFacets& p);
// The video sidecar's helper program, and whether the helper runs.
void setVideoHelperProgram (ProcessorFacets& p, const juce::File& program);
bool videoHelperRunning (ProcessorFacets& p);
void setChordCursorEnabled (ProcessorFacets& p, bool on);
double chordCursorPosition (ProcessorFacets& p);
// Switches the chord cursor on at this beat, storing both as they stand.
void placeChordCursor (ProcessorFacets& p, double beat);

struct ProcessorHome
{
    zibrotest::ScopedTempHome home;
    std::unique_ptr<ProcessorFacets> p = createProcessor (ProcessorFlavour::pluginIn ("/usr/bin/some-host"));
    ~ProcessorHome()
    {
        p.reset();
        zibrotest::pumpPending();
    }
};

struct ArrangerRig : ProcessorHome
{
    SharedTimelineState timeline;
    ArrangerViewport viewport;
    std::unique_ptr<ArrangerViewComponent> view;

    explicit ArrangerRig (int trackCount = 2)
    {
        p->getTrackSettings().initializeTracks (trackCount);
        view = std::make_unique<ArrangerViewComponent> (*p, timeline);
    }
    ~ArrangerRig()
    {
        viewport.setViewedComponent (nullptr, false);
        view.reset();
    }

    std::vector<Sonvale::Track>& tracks() { return p->getTrackSettings().getTracksForEdit(); }

    // Inside a viewport of the given size, scrolled to x.
    void inViewport (int width, int height)
    {
        viewport.setScrollBarsShown (true, true, true, true);
        viewport.setScrollBarThickness (12);
        viewport.setViewedComponent (view.get(), false);
        viewport.setBounds (0, 0, width, height);
        view->updateContentSize();
    }

    Sonvale::Clip& addClip (int lane, int clipId, float start, float length, int kind = Sonvale::Clip::kindMidi)
    {
        auto& track = tracks()[(size_t) lane];
        Sonvale::Clip clip;
        clip.id = clipId;
        clip.trackId = track.id;
        clip.kind = kind;
        clip.startBeat = start;
        clip.lengthBeats = length;
        track.clips.push_back (clip);
        return track.clips.back();
    }
};
// Writes a picture to $ZIBRO_ARRANGER_SHOTS (default: arranger-shots in the working folder).
// A new folder under the temporary directory that no other test process can
// have picked: the drop tests run side by side and each removes its own.
inline juce::File freshTempFolder (const char* prefix)
{
    auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                       .getChildFile (juce::String (prefix) + "-XXXXXX")
                       .getFullPathName()
                       .toStdString();
    if (::mkdtemp (pattern.data()) == nullptr)
        ADD_FAILURE() << "no temporary folder: " << pattern;
    return juce::File (pattern);
}

inline void saveArrangerShot (const juce::Image& image, const juce::String& name)
{
    const char* env = std::getenv ("ZIBRO_ARRANGER_SHOTS");
    auto folder = env != nullptr ? juce::File (env) : juce::File::getCurrentWorkingDirectory().getChildFile ("arranger-shots");
    folder.createDirectory();
    auto file = folder.getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    EXPECT_TRUE (out.openedOk());
    juce::PNGImageFormat().writeImageToStream (image, out);
}

// A component's picture, saved as above.
inline juce::Image shootArranger (juce::Component& c, const juce::String& name)
{
    auto image = c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
    saveArrangerShot (image, name);
    return image;
}
} // namespace arrangertest
