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

#include <memory>

namespace arrangertest
{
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
} // namespace arrangertest
