// The beat-marker arithmetic on plain clips: the warp map by stretch mode,
// the hit test, drag ranges, warp-neutral insertion, whole-beat snapping,
// tempo scaling, right-edge headroom and the sync throttle across the wrap
// of the millisecond counter.

#include "arranger/VideoBeatMarkers.h"

#include "model/Clip.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
using Markers = std::vector<VideoBeatMarker>;
namespace vbm = VideoBeatMarkers;

Sonvale::Clip videoClip (int mode, Markers markers, float start = 0.0f)
{
    Sonvale::Clip clip;
    clip.kind = Sonvale::Clip::kindVideo;
    clip.startBeat = start;
    clip.lengthBeats = 4.0f;
    clip.videoStretchMode = mode;
    clip.videoMarkers = std::move (markers);
    return clip;
}

TEST (VideoBeatMarkers, WarpMapFollowsMarkersAndPlaysOneToOneOutsideThem)
{
    const Markers m { { 1.0, 1.0 }, { 2.0, 3.0 } }; // 1 s of media over 2 beats between them
    const double k = vbm::secondsPerBeat (120.0);
    struct Case
    {
        double beat, seconds;
    } cases[] = {
        { 0.0, 0.5 },  // before the first: 1:1 back from it
        { 1.0, 1.0 },  // on the first
        { 2.0, 1.5 },  // halfway between
        { 3.0, 2.0 },  // on the last
        { 5.0, 3.0 },  // after the last: 1:1 on from it
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (vbm::warpSeconds (m, k, c.beat), c.seconds) << "beat " << c.beat;
    EXPECT_DOUBLE_EQ (vbm::warpSeconds ({}, k, 3.0), 1.5);
    // Two markers on one beat: the span is empty, the earlier moment is taken.
    EXPECT_DOUBLE_EQ (vbm::warpSeconds ({ { 0.0, 0.0 }, { 1.0, 1.0 }, { 4.0, 1.0 } }, k, 1.0), 1.0);
}

TEST (VideoBeatMarkers, TheStretchModeChoosesTheMarkers)
{
    auto clip = videoClip (0, { { 0.0, 0.0 }, { 4.0, 1.0 } });
    EXPECT_DOUBLE_EQ (vbm::clipWarpSeconds (clip, false, 120.0, 1.0), 0.5) << "1:1 ignores the markers";
    clip.videoStretchMode = 1;
    EXPECT_DOUBLE_EQ (vbm::clipWarpSeconds (clip, false, 120.0, 1.0), 4.0);
    // Manual bpm: 10 s of source at 60 bpm spans 10 beats.
    clip.videoStretchMode = 2;
    clip.videoSourceDurationSec = 10.0f;
    clip.videoManualBpm = 60.0f;
    EXPECT_DOUBLE_EQ (vbm::clipWarpSeconds (clip, false, 120.0, 5.0), 5.0);
    clip.videoManualBpm = 0.0f; // no bpm at all: 1:1
    EXPECT_DOUBLE_EQ (vbm::clipWarpSeconds (clip, false, 120.0, 5.0), 2.5);
    // The audio fields are separate.
    clip.audioStretchMode = 1;
    clip.audioMarkers = { { 0.0, 0.0 }, { 3.0, 1.0 } };
    EXPECT_DOUBLE_EQ (vbm::clipWarpSeconds (clip, true, 120.0, 1.0), 3.0);
}

TEST (VideoBeatMarkers, DragRangeKeepsAGapToTheNeighbours)
{
    const Markers three { { 0.0, 1.0 }, { 1.0, 2.0 }, { 2.0, 3.0 } };
    const auto middle = vbm::dragRange (three, 1);
    EXPECT_DOUBLE_EQ (middle.first, 1.05);
    EXPECT_DOUBLE_EQ (middle.second, 2.95);
    const auto last = vbm::dragRange (three, 2);
    EXPECT_DOUBLE_EQ (last.first, 2.05);
    EXPECT_DOUBLE_EQ (last.second, 1.0e9);
    const auto single = vbm::dragRange ({ { 0.0, 2.0 } }, 0);
    EXPECT_DOUBLE_EQ (single.first, 0.0);
    EXPECT_DOUBLE_EQ (single.second, 1.0e9);
    // Neighbours closer than two gaps: the range collapses onto its lower end.
    const auto tight = vbm::dragRange ({ { 0.0, 1.0 }, { 0.1, 1.04 }, { 0.2, 1.08 } }, 1);
    EXPECT_DOUBLE_EQ (tight.second, tight.first);
}

TEST (VideoBeatMarkers, HitTestTakesTheNearestStrictlyWithinFivePixels)
{
    const Markers m { { 0.0, 1.0 }, { 1.0, 2.0 } }; // x = 100 + 50 b: 150 and 200
    struct Case
    {
        float x;
        int index;
    } cases[] = { { 150.0f, 0 }, { 154.0f, 0 }, { 155.0f, -1 }, { 145.5f, 0 }, { 196.0f, 1 }, { 175.0f, -1 } };
    for (const auto& c : cases)
        EXPECT_EQ (vbm::markerIndexNearX (m, 100.0f, 50.0f, c.x), c.index) << "x " << c.x;
    // Equal distances: the earlier marker wins.
    EXPECT_EQ (vbm::markerIndexNearX ({ { 0.0, 1.0 }, { 0.1, 1.08 } }, 0.0f, 50.0f, 52.0f), 0);
}

TEST (VideoBeatMarkers, InsertedMarkersLeaveThePlaybackUnchanged)
{
    auto oneToOne = videoClip (0, {});
    EXPECT_EQ (vbm::insertWarpNeutralMarker (oneToOne, oneToOne.videoMarkers, false, 120.0, 2.0), 0);
    EXPECT_DOUBLE_EQ (oneToOne.videoMarkers[0].s, 1.0);
    EXPECT_DOUBLE_EQ (oneToOne.videoMarkers[0].b, 2.0);

    auto warped = videoClip (1, { { 0.0, 0.0 }, { 2.0, 2.0 } });
    const auto before = warped;
    EXPECT_EQ (vbm::insertWarpNeutralMarker (warped, warped.videoMarkers, false, 120.0, 1.0), 1);
    EXPECT_DOUBLE_EQ (warped.videoMarkers[1].s, 1.0);
    EXPECT_DOUBLE_EQ (warped.videoMarkers[1].b, 1.0);
    for (double beat = -1.0; beat <= 4.0; beat += 0.25)
        EXPECT_NEAR (vbm::clipWarpSeconds (warped, false, 120.0, beat), vbm::clipWarpSeconds (before, false, 120.0, beat),
                     1.0e-12)
            << "beat " << beat;

    // An equal beat goes after the existing ones; a negative beat is raised to 0
    // and its seconds to 0.
    auto clip = videoClip (1, { { 0.5, 1.0 } });
    EXPECT_EQ (vbm::insertWarpNeutralMarker (clip, clip.videoMarkers, false, 120.0, 1.0), 1);
    EXPECT_EQ (vbm::insertWarpNeutralMarker (clip, clip.videoMarkers, false, 120.0, -3.0), 0);
    EXPECT_DOUBLE_EQ (clip.videoMarkers[0].b, 0.0);
    EXPECT_DOUBLE_EQ (clip.videoMarkers[0].s, 0.0);
}

TEST (VideoBeatMarkers, SnapPutsMarkersOnConsecutiveWholeBeats)
{
    struct Case
    {
        double start;
        Markers markers;
        std::vector<double> beats;
    } cases[] = {
        { 3.25, { { 0.2, 0.5 }, { 0.7, 0.9 }, { 1.1, 1.8 } }, { 0.75, 1.75, 2.75 } },
        // Sorted by seconds first; the earliest lands before the clip start: offset 0.
        { 3.6, { { 0.9, 1.0 }, { 0.1, -0.4 }, { 0.5, 0.2 } }, { 0.0, 1.0, 2.0 } },
    };
    for (auto& c : cases)
    {
        ASSERT_TRUE (vbm::snapToWholeBeats (c.markers, c.start));
        ASSERT_EQ (c.markers.size(), c.beats.size());
        for (size_t i = 0; i < c.beats.size(); ++i)
            EXPECT_DOUBLE_EQ (c.markers[i].b, c.beats[i]) << "start " << c.start << " marker " << i;
        for (size_t i = 1; i < c.markers.size(); ++i)
            EXPECT_LT (c.markers[i - 1].s, c.markers[i].s);
    }
    Markers one { { 0.3, 0.7 } };
    EXPECT_FALSE (vbm::snapToWholeBeats (one, 1.0));
    EXPECT_DOUBLE_EQ (one[0].b, 0.7);
}

TEST (VideoBeatMarkers, TempoScalingMultipliesBeatsAndBpm)
{
    Markers m { { 0.0, 0.0 }, { 1.0, 2.0 } };
    float bpm = 120.0f;
    ASSERT_TRUE (vbm::scaleTempo (m, bpm, 0.5));
    EXPECT_DOUBLE_EQ (m[1].s, 1.0);
    EXPECT_DOUBLE_EQ (m[1].b, 1.0);
    EXPECT_FLOAT_EQ (bpm, 60.0f);
    float none = 0.0f;
    EXPECT_TRUE (vbm::scaleTempo (m, none, 2.0));
    EXPECT_FLOAT_EQ (none, 0.0f) << "an unknown bpm stays unknown";
    Markers empty;
    EXPECT_FALSE (vbm::scaleTempo (empty, bpm, 2.0));
    EXPECT_FALSE (vbm::scaleTempo (m, bpm, 0.0));
    EXPECT_FALSE (vbm::scaleTempo (m, bpm, std::numeric_limits<double>::quiet_NaN()));
}

TEST (VideoBeatMarkers, RightEdgeHeadroom)
{
    auto clip = videoClip (0, {});
    clip.videoInPointSec = 2.0f;
    clip.videoSourceDurationSec = 10.0f;
    const auto [headroom, edge] = vbm::rightMediaHeadroomSec (clip, 120.0);
    EXPECT_DOUBLE_EQ (edge, 4.0);
    EXPECT_DOUBLE_EQ (headroom, 6.0);
    clip.videoSourceDurationSec = 3.0f;
    EXPECT_DOUBLE_EQ (vbm::rightMediaHeadroomSec (clip, 120.0).first, 0.0);
}

TEST (VideoBeatMarkers, SyncThrottleSurvivesTheCounterWrap)
{
    constexpr std::uint32_t top = 0xffffffffu;
    struct Case
    {
        std::uint32_t now, last;
        bool due;
    } cases[] = { { 1039, 1000, false }, { 1040, 1000, true }, { 8, top - 30, false }, { 9, top - 30, true },
                  { 500, top - 30, true } };
    for (const auto& c : cases)
        EXPECT_EQ (vbm::syncDue (c.now, c.last), c.due) << c.now << " after " << c.last;
}
} // namespace
