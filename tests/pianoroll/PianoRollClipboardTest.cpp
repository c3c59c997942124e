// The note clipboard: its pure steps (CC capture over a span, the CC paste
// against Lane::setPoint one point at a time, the track a pasted note lands
// on), then copy and paste on a real processor with the beat ruler's time
// selection: offsets and span, the links among the copied notes, CC lanes
// per track id, track positions, overlaps, undo, and a render thread reading
// the notes and lanes while a paste writes them.

#include "ClipboardTestRig.h"

#include <random>

using namespace clipboardtest;

TEST (PianoRollClipboardSteps, CapturesBoundaryValuesAndThePointsInside)
{
    const auto sparse = laneOf (1, { { 1.0f, 0.2f }, { 5.0f, 0.8f } });
    const auto captured = PianoRollComponent::captureLanePoints (sparse, 2.0f, 4.0f);
    expectPoints (captured, { { 0.0f, sparse.getValueAtBeat (2.0f) }, { 2.0f, sparse.getValueAtBeat (4.0f) } },
                  "a lane with no point inside still yields its two boundary values");

    const auto dense = laneOf (7, { { 2.0f, 0.1f }, { 3.0f, 0.5f }, { 4.0005f, 0.9f }, { 6.0f, 0.3f } });
    expectPoints (PianoRollComponent::captureLanePoints (dense, 2.0f, 4.001f),
                  { { 0.0f, 0.1f }, { 0.0f, 0.1f }, { 1.0f, 0.5f }, { 2.0005f, 0.9f } },
                  "a point at the start is listed twice; none is added within 0.001 of the end");
    EXPECT_TRUE (PianoRollComponent::captureLanePoints (laneOf (3, {}), 0.0f, 4.0f).empty());
}

TEST (PianoRollClipboardSteps, PasteMatchesSetPointOneAfterAnotherAndKeepsBeatZero)
{
    const std::vector<Point> lane { { 0.0f, 0.4f }, { 2.0f, 0.1f }, { 3.0f, 0.2f }, { 5.0f, 0.3f }, { 6.0f, 0.9f } };
    expectPoints (PianoRollComponent::pasteLanePoints (lane, { { 0.0f, 0.7f }, { 1.0f, 1.5f }, { 3.0f, 0.6f } }, 2.0f,
                                                       3.0f),
                  { { 0.0f, 0.4f }, { 2.0f, 0.7f }, { 3.0f, 1.0f }, { 5.0f, 0.6f }, { 6.0f, 0.9f } },
                  "the window 2..5 emptied, values clamped");
    expectPoints (PianoRollComponent::pasteLanePoints (lane, { { 0.0f, 0.5f } }, 0.0f, 10.0f),
                  { { 0.0f, 0.5f } }, "a point below beat 0.001 stays and takes the value");

    // Random lanes and clipboards against the reference: remove, then setPoint per point.
    std::mt19937 random (7);
    std::uniform_real_distribution<float> beat (0.0f, 8.0f), value (-0.2f, 1.2f);
    for (int round = 0; round < 300; ++round)
    {
        MidiCC::Lane reference;
        for (int i = 0; i < 12; ++i)
            reference.setPoint (round % 3 == 0 ? std::round (beat (random) * 4.0f) / 4.0f : beat (random),
                                value (random));
        const auto before = reference.points;
        std::vector<Point> clip;
        for (int i = 0; i < 6; ++i)
            clip.push_back ({ round % 2 == 0 ? std::round (beat (random)) * 0.25f : beat (random) * 0.5f,
                              value (random) });
        if (round % 4 == 0)
            clip.push_back (clip.front());
        const float at = std::round (beat (random) * 2.0f) / 2.0f, length = 2.0f;
        reference.points.erase (std::remove_if (reference.points.begin(), reference.points.end(),
                                                [&] (const Point& p) {
                                                    return p.beat >= 0.001f && p.beat >= at && p.beat <= at + length;
                                                }),
                                reference.points.end());
        for (const auto& q : clip)
            reference.setPoint (at + q.beat, q.value);
        expectPoints (PianoRollComponent::pasteLanePoints (before, clip, at, length), reference.points, "random");
        if (testing::Test::HasFailure())
            break;
    }
}

TEST (PianoRollClipboardSteps, PastedTracksMoveByPositionWithinTheTracks)
{
    std::vector<int> sixteen, renumbered;
    for (int i = 0; i < 16; ++i)
    {
        sixteen.push_back (i);
        renumbered.push_back (21 + i);
    }
    struct Case
    {
        const std::vector<int>* tracks;
        int copied, offset, fallback, want;
    };
    for (const auto& c : { Case { &sixteen, 1, 2, 0, 3 },
                           Case { &sixteen, 14, 2, 0, 15 },
                           Case { &sixteen, 3, -5, 0, 0 },
                           Case { &renumbered, 22, 2, 21, 24 },
                           Case { &renumbered, 35, 2, 21, 36 },
                           Case { &renumbered, 5, 2, 23, 23 } })
        EXPECT_EQ (PianoRollComponent::pastedTrackId (*c.tracks, c.copied, c.offset, c.fallback), c.want)
            << "copied " << c.copied << " offset " << c.offset;
    EXPECT_EQ (PianoRollComponent::pastedTrackId ({}, 4, 2, 0), 4) << "without tracks the id stays";
}
