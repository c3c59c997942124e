// The note clipboard: its pure steps (CC capture over a span, the CC paste
// against Lane::setPoint one point at a time, the track a pasted note lands
// on), then copy and paste on a real processor with the beat ruler's time
// selection: offsets and span, the links among the copied notes, CC lanes
// per track id, track positions, overlaps, undo, and a render thread reading
// the notes and lanes while a paste writes them.

#include "RollEditRig.h"
#include "RollFacetCalls.h"
#include "RollGestureRig.h"
#include "RollRenderCalls.h"

#include "arranger/BeatRulerComponent.h"
#include "model/MidiCCAutomation.h"
#include "processor/Recording.h"
#include "processor/UndoSteps.h"

#include <random>

namespace
{
using rolltest::RollRig;
using rolltest::setLane;
using rolltest::pointsOf;
using rolltest::undoCount;
using Point = MidiCC::AutomationPoint;
using Key = PianoRollComponent::ClipboardCCKey;

MidiCC::Lane laneOf (int cc, std::vector<Point> points)
{
    MidiCC::Lane lane;
    lane.cc = cc;
    lane.points = std::move (points);
    return lane;
}

void expectPoints (const std::vector<Point>& got, const std::vector<Point>& want, const char* what)
{
    ASSERT_EQ (got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); ++i)
    {
        EXPECT_NEAR (got[i].beat, want[i].beat, 1e-5) << what << " point " << i;
        EXPECT_NEAR (got[i].value, want[i].value, 1e-5) << what << " point " << i;
    }
}

bool hasLane (ProcessorFacets& p, int trackId, int cc)
{
    auto& automation = p.getRecording().getCCAutomation (trackId);
    const juce::SpinLock::ScopedLockType held (automation.lock);
    return std::any_of (automation.lanes.begin(), automation.lanes.end(),
                        [cc] (const MidiCC::Lane& lane) { return lane.cc == cc; });
}

std::vector<Sonvale::Note> notesById (RollRig& r, const std::set<int>& ids)
{
    std::vector<Sonvale::Note> found;
    for (const auto& n : r.notes().getNotes())
        if (ids.count (n.id) != 0)
            found.push_back (n);
    std::sort (found.begin(), found.end(), [] (const auto& a, const auto& b) { return a.startBeat < b.startBeat; });
    return found;
}

// A rig with the beat ruler above the roll.
struct ClipboardRig : RollRig
{
    BeatRulerComponent ruler { *p };
    int rulerCallbacks = 0;
    explicit ClipboardRig (int tracks = 1) : RollRig (tracks)
    {
        roll->setBeatRuler (&ruler);
        ruler.onRulerChanged = [this] { ++rulerCallbacks; };
    }
    ~ClipboardRig() { roll->setBeatRuler (nullptr); }
    void timeSelection (float s, float e)
    {
        ruler.selectionStartBeat = s;
        ruler.selectionEndBeat = e;
    }
    std::vector<int> trackIds()
    {
        std::vector<int> ids;
        for (const auto& t : p->getTrackSettings().getTracks())
            ids.push_back (t.id);
        return ids;
    }
};
} // namespace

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

TEST (PianoRollClipboard, CopiesTheTimeSelectionOrTheSelectionWithTheirInnerLinks)
{
    ClipboardRig r;
    auto& roll = *r.roll;
    const auto early = zibrotest::addStoredNote (*r.p, 60, 1.5f, 1.0f);
    zibrotest::addStoredNote (*r.p, 62, 4.0f, 1.0f);
    r.timeSelection (2.0f, 4.0f);
    roll.copyNotesToClipboard();
    ASSERT_EQ (roll.clipboardNotes.size(), 1u) << "a note starting at the end is not under the selection";
    EXPECT_EQ (roll.clipboardNotes[0].copiedNoteId, early.id);
    EXPECT_FLOAT_EQ (roll.clipboardNotes[0].offsetBeats, -0.5f);
    EXPECT_FLOAT_EQ (roll.clipboardNotes[0].note.lengthBeats, 1.0f) << "copied whole";
    EXPECT_FLOAT_EQ (roll.clipboardSpanBeats, 2.0f);

    ClipboardRig s;
    auto& roll2 = *s.roll;
    const auto master = zibrotest::addStoredNote (*s.p, 48, 0.0f, 1.0f);
    const auto a = zibrotest::addStoredNote (*s.p, 60, 8.0f, 1.0f);
    const auto b = zibrotest::addStoredNote (*s.p, 64, 9.0f, 1.0f);
    const auto c = zibrotest::addStoredNote (*s.p, 67, 10.0f, 1.0f);
    zibrotest::addLink (*s.p, b.id, a.id, 5, 4);
    zibrotest::addLink (*s.p, c.id, a.id, 3, 2, 1);
    zibrotest::addLink (*s.p, a.id, master.id, 2, 1);
    roll2.selectedNoteIds = { c.id, a.id, b.id };
    roll2.copyNotesToClipboard();
    ASSERT_EQ (roll2.clipboardNotes.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ (roll2.clipboardNotes[i].offsetBeats, (float) i);
    EXPECT_FLOAT_EQ (roll2.clipboardSpanBeats, 3.0f);
    ASSERT_EQ (roll2.clipboardLinks.size(), 2u) << "the link to the unselected master stays behind";
    EXPECT_EQ (roll2.clipboardLinks[1].slaveNoteId, c.id);
    EXPECT_EQ (roll2.clipboardLinks[1].slaveHarmonic, 3);
    EXPECT_EQ (roll2.clipboardLinks[1].masterHarmonic, 2);
    EXPECT_EQ (roll2.clipboardLinks[1].octaveTranspose, 1);

    // Nothing selected, no time selection: the clipboard empties.
    roll2.selectedNoteIds.clear();
    s.log.clear();
    roll2.copyNotesToClipboard();
    EXPECT_TRUE (roll2.clipboardNotes.empty() && roll2.clipboardLinks.empty() && roll2.clipboardCCAutomation.empty());
    EXPECT_EQ (roll2.clipboardSpanBeats, 0.0f);
    ASSERT_FALSE (s.log.empty());
    EXPECT_EQ (s.log.back(), "[COPY] Copied 0 notes + 0 links + 0 CC lanes to clipboard, length=0");

    // Selected ids that no longer stand copy nothing and leave a span of 0, not a negative one.
    roll2.selectedNoteIds = { 9999 };
    roll2.copyNotesToClipboard();
    EXPECT_EQ (roll2.clipboardSpanBeats, 0.0f);
}

TEST (PianoRollClipboard, CopiesTheCCLanesOfEveryTrackByItsId)
{
    ClipboardRig r (3);
    auto& roll = *r.roll;
    // Ids that no longer match positions: the first track removed.
    const int added = r.p->getTrackSettings().addTrack (false);
    ASSERT_GE (added, 0);
    r.p->getTrackSettings().removeTrack (0);
    const auto ids = r.trackIds();
    ASSERT_EQ (ids.size(), 3u);
    ASSERT_NE (ids[0], 0);
    setLane (*r.p, ids[0], 1, { { 1.0f, 0.2f }, { 5.0f, 0.8f } });
    setLane (*r.p, ids[2], 74, { { 3.0f, 0.6f } });
    zibrotest::addStoredNote (*r.p, 60, 2.0f, 1.0f, ids[0]);
    r.timeSelection (2.0f, 4.0f);
    roll.copyNotesToClipboard();
    ASSERT_EQ (roll.clipboardCCAutomation.size(), 2u);
    const auto lane = laneOf (1, { { 1.0f, 0.2f }, { 5.0f, 0.8f } });
    expectPoints (roll.clipboardCCAutomation.at (Key { ids[0], 1 }),
                  { { 0.0f, lane.getValueAtBeat (2.0f) }, { 2.0f, lane.getValueAtBeat (4.0f) } }, "CC 1");
    expectPoints (roll.clipboardCCAutomation.at (Key { ids[2], 74 }), { { 0.0f, 0.6f }, { 1.0f, 0.6f }, { 2.0f, 0.6f } },
                  "CC 74 of the last track, under its own id");
}

TEST (PianoRollClipboard, PastesAtTheSelectionStartAsOneUndoStepAndAgain)
{
    ClipboardRig r;
    auto& roll = *r.roll;
    const auto a = zibrotest::addStoredNote (*r.p, 60, 8.0f, 1.0f);
    const auto b = zibrotest::addStoredNote (*r.p, 64, 9.0f, 1.0f);
    zibrotest::addLink (*r.p, b.id, a.id, 5, 4);
    roll.selectedNoteIds = { a.id, b.id };
    roll.copyNotesToClipboard();
    const auto clipboardBefore = roll.clipboardNotes.size();

    // Nothing to paste: no undo step.
    const auto undoBefore = undoCount (*r.p);
    {
        ClipboardRig empty;
        empty.roll->pasteNotesFromClipboard();
        EXPECT_EQ (undoCount (*empty.p), 0u);
    }

    std::set<int> firstPaste;
    for (int press = 0; press < 2; ++press)
    {
        const auto before = r.notes().getNotes().size();
        r.timeSelection (20.0f + 10.0f * (float) press, 24.0f + 10.0f * (float) press);
        r.rulerCallbacks = 0;
        roll.pasteNotesFromClipboard();
        EXPECT_EQ (undoCount (*r.p), undoBefore + 1 + (size_t) press);
        EXPECT_EQ (r.notes().getNotes().size(), before + 2);
        const auto made = notesById (r, roll.selectedNoteIds);
        ASSERT_EQ (made.size(), 2u) << "the pasted notes are the selection";
        EXPECT_FLOAT_EQ (made[0].startBeat, 20.0f + 10.0f * (float) press);
        EXPECT_FLOAT_EQ (made[1].startBeat, 21.0f + 10.0f * (float) press);
        const auto* link = zibrotest::linkBetween (r.notes(), made[1].id, made[0].id);
        ASSERT_NE (link, nullptr) << "the link among them is made again";
        EXPECT_EQ (link->slaveHarmonic, 5);
        EXPECT_EQ (link->masterHarmonic, 4);
        EXPECT_FALSE (r.ruler.hasSelection());
        EXPECT_EQ (r.rulerCallbacks, 1);
        EXPECT_EQ (roll.clipboardNotes.size(), clipboardBefore) << "the clipboard stays";
        for (const int id : roll.selectedNoteIds)
            EXPECT_EQ (firstPaste.count (id), 0u) << "new ids each time";
        firstPaste = roll.selectedNoteIds;
    }

    // A link with an octave above its ratio: the pasted slave sounds as the copied one.
    {
        ClipboardRig o;
        const auto root = zibrotest::addStoredNote (*o.p, 60, 0.0f, 1.0f);
        const auto high = zibrotest::addStoredNote (*o.p, 79, 1.0f, 1.0f);
        zibrotest::addLink (*o.p, high.id, root.id, 3, 2, 1);
        o.roll->selectedNoteIds = { root.id, high.id };
        o.roll->copyNotesToClipboard();
        o.timeSelection (8.0f, 10.0f);
        o.roll->pasteNotesFromClipboard();
        const auto made = notesById (o, o.roll->selectedNoteIds);
        ASSERT_EQ (made.size(), 2u);
        EXPECT_NEAR (o.notes().getActualNoteFrequency (made[1].id), o.notes().getActualNoteFrequency (high.id), 0.01);
    }

    // Without a time selection: at the playhead snapped to the grid.
    roll.snapDivision = 1;
    rolltest::transportOf (*r.p).setPreviewPlayheadBeat (40.4);
    roll.pasteNotesFromClipboard();
    EXPECT_FLOAT_EQ (notesById (r, roll.selectedNoteIds).front().startBeat, 40.0f);

    const auto links = r.notes().getLinks().size();
    r.p->getUndoSteps().undo();
    EXPECT_EQ (r.notes().getNotes().size(), 6u);
    EXPECT_EQ (r.notes().getLinks().size(), links - 1);
}

TEST (PianoRollClipboard, PastedNotesMoveByTrackPositionsAndTheirCCStaysOnItsTrack)
{
    for (const bool renumbered : { false, true })
    {
        ClipboardRig r (16);
        auto& roll = *r.roll;
        auto& tracks = r.p->getTrackSettings();
        if (renumbered)
        {
            // Ids only grow: 21 more tracks, then the first 21 removed.
            for (int i = 0; i < 21; ++i)
                ASSERT_GE (tracks.addTrack (false), 0);
            for (int id = 0; id <= 20; ++id)
                tracks.removeTrack (id);
        }
        const auto ids = r.trackIds();
        ASSERT_EQ (ids.size(), 16u);
        ASSERT_EQ (ids.front(), renumbered ? 21 : 0);
        zibrotest::addStoredNote (*r.p, 60, 0.0f, 1.0f, ids[1]);
        zibrotest::addStoredNote (*r.p, 62, 1.0f, 1.0f, ids[14]);
        setLane (*r.p, ids[1], 11, { { 0.0f, 0.3f }, { 1.0f, 0.6f } });
        r.timeSelection (0.0f, 2.0f);
        roll.copyNotesToClipboard();
        setLane (*r.p, ids[1], 11, { { 0.0f, 0.3f } });

        roll.setLocalSelectedTrack (ids[3]);
        r.timeSelection (8.0f, 10.0f);
        roll.pasteNotesFromClipboard();
        const auto made = notesById (r, roll.selectedNoteIds);
        ASSERT_EQ (made.size(), 2u);
        EXPECT_EQ (made[0].trackId, ids[3]) << "track position 1 -> 3";
        EXPECT_EQ (made[1].trackId, ids[15]) << "position 14 -> 15, the last track";
        EXPECT_EQ (pointsOf (*r.p, ids[1], 11).size(), 4u) << "the CC goes back to the track it came from";
        EXPECT_FALSE (hasLane (*r.p, ids[3], 11));
    }
}

TEST (PianoRollClipboard, PasteTrimsOlderOverlapsNotThePastedNotesAndCreatesMissingLanes)
{
    ClipboardRig r;
    auto& roll = *r.roll;
    const auto first = zibrotest::addStoredNote (*r.p, 60, 0.0f, 2.0f);
    zibrotest::addStoredNote (*r.p, 60, 1.0f, 2.0f);
    zibrotest::addStoredNote (*r.p, 64, 2.0f, 1.0f);
    setLane (*r.p, 0, 7, { { 0.0f, 1.0f }, { 1.0f, 0.25f } });
    r.timeSelection (0.0f, 3.0f);
    roll.copyNotesToClipboard();
    ASSERT_EQ (roll.clipboardNotes.size(), 3u);
    {
        auto& automation = r.p->getRecording().getCCAutomation (0);
        const juce::SpinLock::ScopedLockType held (automation.lock);
        automation.lanes.clear();
    }
    const auto older = zibrotest::addStoredNote (*r.p, 60, 9.0f, 4.0f);
    const auto sameStart = zibrotest::addStoredNote (*r.p, 64, 12.0f, 1.0f);
    const auto otherKey = zibrotest::addStoredNote (*r.p, 65, 10.0f, 4.0f);
    r.timeSelection (10.0f, 12.0f);
    roll.pasteNotesFromClipboard();

    const auto made = notesById (r, roll.selectedNoteIds);
    ASSERT_EQ (made.size(), 3u);
    EXPECT_EQ (r.notes().findNoteById (sameStart.id), nullptr) << "an older note where a pasted one starts goes";
    EXPECT_FLOAT_EQ (r.notes().findNoteById (otherKey.id)->lengthBeats, 4.0f) << "another key is left alone";
    EXPECT_FLOAT_EQ (made[0].lengthBeats, 2.0f) << "the pasted notes do not trim one another";
    EXPECT_FLOAT_EQ (made[1].lengthBeats, 2.0f);
    const auto* trimmed = r.notes().findNoteById (older.id);
    ASSERT_NE (trimmed, nullptr);
    EXPECT_FLOAT_EQ (trimmed->lengthBeats, 1.0f) << "the older note overlapped at 10 is cut there";
    EXPECT_NE (r.notes().findNoteById (first.id), nullptr);

    const auto lane = pointsOf (*r.p, 0, 7);
    ASSERT_FALSE (lane.empty());
    EXPECT_EQ (lane.front().beat, 0.0f);
    EXPECT_EQ (lane.front().value, 1.0f) << "a new CC 7 lane starts at (0, 1.0)";
    EXPECT_NEAR (lane[1].beat, 10.0f, 1e-5);
    EXPECT_NEAR (lane[1].value, 1.0f, 1e-5);
    EXPECT_NEAR (lane[2].beat, 11.0f, 1e-5);
    EXPECT_NEAR (lane[2].value, 0.25f, 1e-5);

    r.p->getUndoSteps().undo();
    EXPECT_TRUE (pointsOf (*r.p, 0, 7).empty()) << "undo takes the pasted lane back";
    EXPECT_FLOAT_EQ (r.notes().findNoteById (older.id)->lengthBeats, 4.0f);
}

TEST (PianoRollClipboard, ARenderThreadReadsWhileAPasteWritesNotesLinksAndLanes)
{
    ClipboardRig r (2);
    auto& roll = *r.roll;
    for (int i = 0; i < 40; ++i)
    {
        const auto n = zibrotest::addStoredNote (*r.p, 48 + i % 24, (float) i * 0.25f, 0.5f, i % 2);
        if (i % 2 == 1)
            zibrotest::addLink (*r.p, n.id, n.id - 1, 3, 2);
    }
    std::vector<Point> dense;
    for (int i = 0; i < 2000; ++i)
        dense.push_back ({ (float) i * 0.005f, (float) (i % 100) / 100.0f });
    setLane (*r.p, 0, 1, dense);
    setLane (*r.p, 1, 74, dense);
    r.timeSelection (0.0f, 10.0f);
    roll.copyNotesToClipboard();
    ASSERT_EQ (roll.clipboardLinks.size(), 20u);

    rolltest::prepareToPlay (*r.p, 48000.0, 256);
    rolltest::transportOf (*r.p).startPreviewTransport (false);
    {
        rolltest::BackgroundRender renderer (*r.p);
        for (int round = 0; round < 4; ++round)
        {
            r.timeSelection (12.0f * (float) (round + 1), 12.0f * (float) (round + 1) + 10.0f);
            roll.pasteNotesFromClipboard();
            renderer.waitForBlocks (2);
        }
        EXPECT_GT (renderer.blocks(), 0);
    }
    rolltest::releaseResources (*r.p);
    EXPECT_EQ (r.notes().getNotes().size(), 200u);
    EXPECT_EQ (r.notes().getLinks().size(), 100u);
}
