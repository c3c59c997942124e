// The timeline views on a plug-in processor in a temporary home:
//   - the arranger's whole paint pass at 1920 x 1080 over 500 MIDI clips of
//     40 notes each on 20 tracks (target: under 12 ms);
//   - repaintIfNeeded with nothing changed, 256 tracks (target: under 10 us);
//   - the beat ruler's paint with 200 time-signature markers (target: under 1 ms);
//   - one move drag step of 50 selected clips among 500 (target: under 1 ms,
//     paint excluded);
//   - one beat-marker drag step on a video clip of 500 markers (target: under
//     0.1 ms, paint excluded);
//   - snapping 10,000 shuffled markers to whole beats (target: under 5 ms);
//   - one ripple trim step by the right edge with 500 later clips following
//     on the track (target: under 2 ms, paint excluded).
// Run with a display (xvfb-run) like the program itself.

#include "arranger/ArrangerViewComponent.h"
#include "arranger/BeatRulerComponent.h"
#include "arranger/VideoBeatMarkers.h"
#include "model/Clip.h"
#include "model/Track.h"
#include "processor/ProcessorFacets.h"
#include "processor/TrackSettings.h"
#include "processor/Transport.h"
#include "support/TempHome.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>

namespace
{
using zibrobench::TempHome;

// Fills 20 tracks with clips, sets up one view and then paints it repeatedly into the same image.
// Model and view stay untouched during timing, so each iteration draws the same content.
void BM_ArrangerPaint500ClipsOf40Notes (benchmark::State& state)
{
    // Declared first so it is destroyed last: the view and the processor must be gone before JUCE
    // shuts down. The temporary home likewise outlives the processor.
    juce::ScopedJuceInitialiser_GUI gui;
    TempHome home;
    auto processor = createProcessor (ProcessorFlavour::pluginIn ("/usr/bin/some-host"));
    processor->getTrackSettings().initializeTracks (20);
    auto& tracks = processor->getTrackSettings().getTracksForEdit();
    int clipId = 0;
    for (int i = 0; i < 500; ++i)
    {
        auto& track = tracks[(size_t) (i % 20)];
        Sonvale::Clip clip;
        clip.id = ++clipId;
        clip.trackId = track.id;
        clip.name = "Clip " + juce::String (clip.id);
        // Clip i goes to track i % 20 and slot i / 20, so each track gets 25 clips. The last, i =
        // 499, lands on track 19 at 24 * 1.5 = beat 36. A length of 1.25 leaves a quarter-beat gap
        // before the next slot.
        clip.startBeat = (float) (i / 20) * 1.5f;
        clip.lengthBeats = 1.25f;
        clip.loopCount = i % 3 == 0 ? 2 : 1;
        auto& notes = clip.notes.edit();
        for (int n = 0; n < 40; ++n)
        {
            Sonvale::ClipNote note;
            // A stride of 100 exceeds the 40 notes of a clip, so ids never clash: clip 1 uses 100
            // to 139, clip 2 starts at 200.
            note.id = clipId * 100 + n;
            // The last note starts at 39 * 0.03 = 1.17 and ends at 1.22, still inside the
            // 1.25-beat clip.
            note.startBeat = (float) n * 0.03f;
            note.lengthBeats = 0.05f;
            // Steps of 7 modulo 24 visit each pitch from 48 to 71 once before repeating, which
            // spreads the notes over the clip's height.
            note.midiNote = 48 + (n * 7) % 24;
            notes.push_back (note);
        }
        track.clips.push_back (std::move (clip));
    }
    SharedTimelineState timeline;
    ArrangerViewComponent view (*processor, timeline);
    // 20 lanes of 54 pixels add up to 1080, the height of the view.
    view.baseLaneHeight = 54;
    view.showPlayhead = true;
    view.playheadBeat = 12.0;
    view.setSize (1920, 1080);
    juce::Image image (juce::Image::ARGB, 1920, 1080, true);
    for (auto _ : state)
    {
        // A fresh context per pass keeps clip regions, colours or transforms from one paint out of
        // the next.
        juce::Graphics g (image);
        view.paint (g);
        // Makes the compiler treat the pixels as read, so the drawing cannot be optimised away.
        benchmark::ClobberMemory();
    }
}

void BM_ArrangerRepaintIfNeededUnchanged256Tracks (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    TempHome home;
    auto processor = createProcessor (ProcessorFlavour::pluginIn ("/usr/bin/some-host"));
    processor->getTrackSettings().initializeTracks (256);
    SharedTimelineState timeline;
    ArrangerViewComponent view (*processor, timeline);
    // The first call may have initial state to pick up; making it here leaves the timed calls with
    // nothing new to find.
    view.repaintIfNeeded();
    for (auto _ : state)
        benchmark::DoNotOptimize (view.repaintIfNeeded());
}

void BM_RulerPaint200Markers (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    TempHome home;
    auto processor = createProcessor (ProcessorFlavour::pluginIn ("/usr/bin/some-host"));
    auto& transport = processor->getTransport();
    // Markers sit 3 beats apart, the last at beat 597, within the ruler's 700. Numerators cycle
    // through 3 to 7 while the denominator alternates: 3/4, 4/8, 5/4, 6/8, 7/4, then 3/8.
    for (int i = 0; i < 200; ++i)
        transport.addOrUpdateTimeSignatureMarker (i * 3.0, 3 + i % 5, i % 2 == 0 ? 4 : 8);
    transport.setLoopSection (true, 4.0, 12.0);
    BeatRulerComponent ruler (*processor);
    // At this scale the 1920-pixel image spans 96 beats, so most of the markers fall outside it.
    ruler.pixelsPerBeat = 20.0f;
    ruler.totalBeats = 700;
    ruler.showPlayhead = true;
    ruler.setSize (1920, 30);
    juce::Image image (juce::Image::ARGB, 1920, 30, true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        ruler.paint (g);
        benchmark::ClobberMemory();
    }
}
// Alternates the pointer between two beats so every step moves the clips.
void BM_ArrangerMoveStep50Of500Clips (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    TempHome home;
    auto processor = createProcessor (ProcessorFlavour::pluginIn ("/usr/bin/some-host"));
    processor->getTrackSettings().initializeTracks (20);
    auto& tracks = processor->getTrackSettings().getTracksForEdit();
    for (int i = 0; i < 500; ++i)
    {
        auto& track = tracks[(size_t) (i % 20)];
        Sonvale::Clip clip;
        // Ids count from 1, so clip k is in slot (k - 1) / 20 of its track; the selection below
        // relies on this.
        clip.id = i + 1;
        clip.trackId = track.id;
        clip.startBeat = 4.0f + (float) (i / 20) * 1.5f;
        clip.lengthBeats = 1.25f;
        auto& notes = clip.notes.edit();
        for (int n = 0; n < 40; ++n)
        {
            Sonvale::ClipNote note;
            note.id = (i + 1) * 100 + n;
            note.startBeat = (float) n * 0.03f;
            notes.push_back (note);
        }
        track.clips.push_back (std::move (clip));
    }
    SharedTimelineState timeline;
    ArrangerViewComponent view (*processor, timeline);
    view.setSize (4000, 20 * 48);
    // Selects ids 1, 11, 21 up to 491. Their tracks alternate between index 0 and 10, giving 25
    // selected clips on each.
    for (int i = 0; i < 50; ++i)
        view.addToSelection (tracks[(size_t) ((i * 10) % 20)].id, i * 10 + 1); // clip k lies on track (k - 1) % 20
    const auto* pressed = &tracks[0].clips[0];
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    // Each event names its own position as the press position, so its built-in drag distance is
    // zero. The view has to measure the move from what it stored in mouseDown.
    const auto event = [&] (float x, juce::ModifierKeys mods) {
        return juce::MouseEvent (source, { x, 20.0f }, mods, 0, 0, 0, 0, 0, &view, &view, now, { x, 20.0f }, now, 1, false);
    };
    const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    // Computed once before the press, because the pressed clip's startBeat changes as it is
    // dragged. The extra 20 pixels put the pointer inside the clip, off its left edge.
    const float x0 = pressed->startBeat * timeline.pixelsPerBeat + 20.0f;
    view.mouseDown (event (x0, left));
    const float before = tracks[10].clips[0].startBeat; // clip 11, another selected one
    view.mouseDrag (event (x0 + 108.0f, left));
    // Clip 11 starts at beat 4 and must land on 6; both are exact in a float, so plain comparison
    // works. An error set here makes the timed loop run zero times, and control still reaches
    // mouseUp.
    if (tracks[10].clips[0].startBeat != before + 2.0f)
        state.SkipWithError ("the selected clips did not move");
    // The trial drag left the clips two beats to the right, so the first timed step must go back
    // to x0 to be a real move.
    bool forward = false;
    for (auto _ : state)
    {
        view.mouseDrag (event (x0 + (forward ? 108.0f : 0.0f), left));
        forward = ! forward;
    }
    view.mouseUp (event (x0, juce::ModifierKeys()));
}

void BM_VideoMarkerDragStep500Markers (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    TempHome home;
    auto processor = createProcessor (ProcessorFlavour::pluginIn ("/usr/bin/some-host"));
    processor->getTrackSettings().initializeTracks (1);
    auto& track = processor->getTrackSettings().getTracksForEdit()[0];
    Sonvale::Clip clip;
    clip.id = 1;
    clip.trackId = track.id;
    clip.kind = Sonvale::Clip::kindVideo;
    clip.lengthBeats = 500.0f;
    clip.videoStretchMode = 1;
    // Marker i pairs i * 0.5 with beat i, so neighbours are exactly one beat apart; the grab
    // position and the expected limit below depend on that.
    for (int i = 0; i < 500; ++i)
        clip.videoMarkers.push_back ({ i * 0.5, (double) i });
    track.clips.push_back (std::move (clip));
    SharedTimelineState timeline;
    timeline.pixelsPerBeat = 20.0f;
    ArrangerViewComponent view (*processor, timeline);
    view.setSize (12000, 48);
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    const auto event = [&] (float x, juce::ModifierKeys mods) {
        return juce::MouseEvent (source, { x, 8.0f }, mods, 0, 0, 0, 0, 0, &view, &view, now, { x, 8.0f }, now, 1, false);
    };
    const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    // Marker 250 lies at beat 250, which is pixel 5000 at 20 pixels per beat.
    const float x0 = 250.0f * timeline.pixelsPerBeat;
    view.mouseDown (event (x0, left));
    if (view.dragMode != DragMode::videoMarker)
        state.SkipWithError ("the press did not grab the marker");
    // Each step crosses the marker's whole range, so every step writes it; the
    // first step's undo snapshot is taken before timing.
    view.mouseDrag (event (x0 - 30.0f, left));
    const auto& markers = track.clips[0].videoMarkers;
    // 30 pixels are 1.5 beats, which would put the marker at 248.5, past its neighbour at 249. The
    // expected 249.05 shows it stopped 0.05 beats short of that neighbour. The tolerance is there
    // because 249.05 has no exact double.
    if (std::abs (markers[250].b - 249.05) > 1.0e-9)
        state.SkipWithError ("the marker did not follow the drag");
    // The marker now rests at its left limit, so the first timed step goes right; starting left
    // would change nothing.
    bool forward = true;
    for (auto _ : state)
    {
        view.mouseDrag (event (x0 + (forward ? 30.0f : -30.0f), left));
        forward = ! forward;
    }
    view.mouseUp (event (x0, juce::ModifierKeys()));
}

void BM_VideoMarkerSnap10kMarkers (benchmark::State& state)
{
    std::vector<VideoBeatMarker> shuffled;
    for (int i = 0; i < 10000; ++i)
        shuffled.push_back ({ i * 0.5, i * 1.1 });
    // A fixed seed gives the same order on every run of one build, so timings stay comparable.
    std::shuffle (shuffled.begin(), shuffled.end(), std::mt19937 (7));
    std::vector<VideoBeatMarker> markers;
    for (auto _ : state)
    {
        // Snapping works in place, so every pass needs the unsnapped input back. The copy is part
        // of the measured time, but after the first pass it reuses the vector's storage.
        markers = shuffled;
        VideoBeatMarkers::snapToWholeBeats (markers, 3.25);
        benchmark::DoNotOptimize (markers.data());
    }
}
} // namespace

// Lays clips end to end on one track, starts a ripple trim on the first and checks one tick before
// timing. The timed ticks then alternate between two positions within the same drag, which is
// finished after the loop.
void BM_RippleStep500Followers (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    TempHome home;
    auto processor = createProcessor (ProcessorFlavour::pluginIn ("/usr/bin/some-host"));
    processor->getTrackSettings().initializeTracks (2);
    auto& track = processor->getTrackSettings().getTracksForEdit()[0];
    // The bound is inclusive: 501 clips, the trimmed one plus 500 followers. Clip i covers beats
    // 2i to 2i + 2, so each touches the next.
    for (int i = 0; i <= 500; ++i)
    {
        Sonvale::Clip clip;
        clip.id = i + 1;
        clip.trackId = track.id;
        clip.startBeat = (float) i * 2.0f;
        clip.lengthBeats = 2.0f;
        auto& notes = clip.notes.edit();
        for (int n = 0; n < 8; ++n)
        {
            Sonvale::ClipNote note;
            note.id = (i + 1) * 100 + n;
            note.startBeat = (float) n * 0.25f;
            note.lengthBeats = 0.25f;
            notes.push_back (note);
        }
        track.clips.push_back (std::move (clip));
    }
    SharedTimelineState timeline;
    ArrangerViewComponent view (*processor, timeline);
    view.setSize (4000, 96);
    // The follower count is read only if the drag began, since || stops at the first failure.
    if (! view.beginTrimModeDrag (track.id, 1, ArrangerViewComponent::ripple, false)
        || view.trimDrag.rippleFollowers.size() != 500)
        state.SkipWithError ("the ripple did not set up with 500 followers");
    view.applyRippleTick (3.0f);
    // Moving the first clip's end from beat 2 to 3 pushes each follower by one beat, so the last
    // goes from 1000 to 1001.
    if (track.clips[500].startBeat != 1001.0f)
        state.SkipWithError ("the followers did not move");
    // The check left the edge at 3, so timing begins with 1.5; no tick repeats the position before
    // it.
    bool longer = false;
    for (auto _ : state)
    {
        view.applyRippleTick (longer ? 3.0f : 1.5f);
        longer = ! longer;
    }
    view.finishTrimDrag();
}

// Benchmarks run in the order they are registered here, and the unit affects only how times are
// reported.
BENCHMARK (BM_RippleStep500Followers)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_VideoMarkerDragStep500Markers)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_VideoMarkerSnap10kMarkers)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_ArrangerMoveStep50Of500Clips)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_ArrangerPaint500ClipsOf40Notes)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_ArrangerRepaintIfNeededUnchanged256Tracks)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_RulerPaint200Markers)->Unit (benchmark::kMicrosecond);
