// The link graph snap on its own, the resize edges through the mouse handlers
// on a real processor, the edge auto-pan carrying moved notes and Escape
// after a live synced clip-note move.

#include "NoteDragsTestRig.h"

#include "editing/NoteStore.h"
#include "harmony/IntervalSettings.h"
#include "model/Track.h"
#include "pianoroll/NoteMoveModifier.h"
#include "pianoroll/NoteResizeModifier.h"
#include "processor/HarmonyTools.h"
#include "processor/UndoSteps.h"
#include "support/HostParameters.h"

#include <cmath>
#include <map>

using namespace notedragstest;

// --- the link graph snap ---

namespace
{
using Anchor = PianoRollComponent::GraphSnapAnchor;
double hz (double midi) { return 440.0 * std::pow (2.0, (midi - 69.0) / 12.0); }
} // namespace

TEST (PianoRollGraphSnap, ApplicableFromTwoToElevenMastersAndTheC4E4Chord)
{
    const auto ratios = PianoRollComponent::generatedGraphSnapRatios (6.0);
    std::vector<Anchor> anchors { { 1, true, 10, 60, hz (60) } };
    EXPECT_FALSE (PianoRollComponent::snapToLinkGraph (anchors, 67.0f, ratios).applicable) << "one master";
    std::vector<Anchor> twelve;
    for (int i = 0; i < 12; ++i)
        twelve.push_back ({ i, true, 100 + i, 48 + i, hz (48 + i) });
    EXPECT_FALSE (PianoRollComponent::snapToLinkGraph (twelve, 67.0f, ratios).applicable) << "twelve masters";

    anchors.push_back ({ 2, true, 11, 64, hz (64) });
    const auto result = PianoRollComponent::snapToLinkGraph (anchors, 66.8f, ratios);
    ASSERT_TRUE (result.applicable && result.found);
    EXPECT_EQ (result.midiNote, 67);
    ASSERT_EQ (result.linkMatches.size(), 2u);
    EXPECT_EQ (result.linkMatches[0].first, 1);
    EXPECT_EQ (std::make_pair (result.linkMatches[0].second.numerator, result.linkMatches[0].second.denominator),
               std::make_pair (3, 2));
    EXPECT_EQ (std::make_pair (result.linkMatches[1].second.numerator, result.linkMatches[1].second.denominator),
               std::make_pair (6, 5));
}

TEST (PianoRollGraphSnap, RatioMatchesTiesMissesAndTheRatioSets)
{
    // Tenney decides between two exact ratios: 3/2 beats 5/3 for an exact 3/2.
    const auto m = PianoRollComponent::findBestRatioMatch (200.0, 300.0, { { 5, 3 }, { 3, 2 }, { 15, 10 } });
    ASSERT_TRUE (m);
    EXPECT_EQ (std::make_pair (m->first.numerator, m->first.denominator), std::make_pair (3, 2));
    EXPECT_EQ (m->first.octaveShift, 0);
    // Below the master the ratio turns over; 25 cents away is no match at all.
    const auto below = PianoRollComponent::findBestRatioMatch (300.0, 200.0, { { 3, 2 } });
    ASSERT_TRUE (below);
    EXPECT_EQ (std::make_pair (below->first.numerator, below->first.denominator), std::make_pair (2, 3));
    EXPECT_FALSE (PianoRollComponent::findBestRatioMatch (200.0, 300.0 * std::pow (2.0, 26.0 / 1200.0), { { 3, 2 } }));

    // A candidate that misses one master by more than 25 cents never wins, however near.
    const std::vector<Anchor> anchors { { 1, true, 10, 60, hz (60) }, { 2, true, 11, 61, hz (61) } };
    const auto far = PianoRollComponent::snapToLinkGraph (anchors, 67.0f, { { 3, 2 } });
    EXPECT_TRUE (far.applicable);
    EXPECT_FALSE (far.found) << "3/2 over C4 and over C#4 lie a semitone apart";

    // Masters an octave apart (and 0.05 cent off it) give the same candidates once, nearest first.
    const std::vector<Anchor> c3 { { 1, true, 10, 48, hz (48) } };
    const std::vector<Anchor> both { { 1, true, 10, 48, hz (48) }, { 2, true, 11, 60, hz (60) * std::pow (2.0, 0.05 / 1200.0) } };
    const auto single = PianoRollComponent::graphSnapCandidates (c3, hz (67), { { 3, 2 }, { 1, 1 } });
    const auto merged = PianoRollComponent::graphSnapCandidates (both, hz (67), { { 3, 2 }, { 1, 1 } });
    EXPECT_EQ (merged.size(), single.size());
    for (size_t i = 1; i < merged.size(); ++i)
        EXPECT_LE (std::abs (merged[i - 1].cents), std::abs (merged[i].cents));
    for (size_t i = 0; i < merged.size(); ++i)
        for (size_t j = i + 1; j < merged.size(); ++j)
            EXPECT_GE (std::abs (merged[i].cents - merged[j].cents), 0.1);
    EXPECT_NEAR (merged.front().cents, 1200.0 * std::log2 (hz (48) * 1.5 * 2.0 / hz (67)), 1e-6) << "G4 first";

    // Two masters an octave apart: the result still picks the octave's fifth.
    const std::vector<Anchor> octave { { 1, true, 10, 48, hz (48) }, { 2, true, 11, 60, hz (60) } };
    const auto fifth = PianoRollComponent::snapToLinkGraph (octave, 67.2f, { { 3, 2 }, { 1, 1 } });
    ASSERT_TRUE (fifth.found);
    EXPECT_EQ (fifth.midiNote, 67);

    // Ceiling keys: 4.04 and 4.0 share one set; 1 reads as 2, 20 as 14; at most 48 sets.
    const auto before = PianoRollComponent::graphSnapRatioCacheSize();
    const auto a = PianoRollComponent::generatedGraphSnapRatios (4.04);
    const auto b = PianoRollComponent::generatedGraphSnapRatios (4.0);
    EXPECT_EQ (a, b);
    EXPECT_EQ (PianoRollComponent::generatedGraphSnapRatios (1.0), PianoRollComponent::generatedGraphSnapRatios (2.0));
    EXPECT_EQ (PianoRollComponent::generatedGraphSnapRatios (20.0), PianoRollComponent::generatedGraphSnapRatios (14.0));
    EXPECT_EQ (a, JIChord::generateRatios (5, 4.04, 768, false));
    EXPECT_LE (PianoRollComponent::graphSnapRatioCacheSize(), before + 3);
    for (int tenth = 20; tenth <= 140; ++tenth)
        PianoRollComponent::generatedGraphSnapRatios (tenth / 10.0);
    EXPECT_EQ (PianoRollComponent::graphSnapRatioCacheSize(), 48u);
}

TEST (PianoRollGraphSnap, TheActiveIntervalsComeIntoTheOctave)
{
    RollRig r;
    auto& settings = r.p->getHarmonyTools().getIntervalSettings();
    ASSERT_TRUE (settings.getUseIntervalSnapping());
    settings.setCustomIntervals ({ { 3, 1 }, { 0, 5 }, { 3, 2 }, { 5, 4 } });
    const auto ratios = r.roll->collectGraphSnapRatios (*r.p);
    const std::vector<JIChord::Ratio> want { { 3, 2 }, { 1, 1 }, { 5, 4 } };
    EXPECT_EQ (ratios, want) << "3/1 -> 3/2, 0/5 -> 1/1, the repeated 3/2 once";
}

// --- the resize ---

namespace
{
juce::Point<int> edgeOf (RollRig& r, int id, bool start)
{
    const auto n = stored (r, id);
    const auto h = r.roll->noteHandlesFor (n);
    return { start ? h.barLeft + 1 : h.barRight - 1, r.roll->midiNoteToY (n.midiNote) + (int) r.roll->noteHeight / 2 };
}
int xOf (float beat) { return (int) std::lround (beat * 54.0f); }
} // namespace

TEST (PianoRollNoteResize, TheStartSnapsAndStopsAtTheShortestLength)
{
    RollRig r;
    auto& roll = *r.roll;
    roll.setSnapDivision (4);
    Mouse m { roll };
    const auto note = zibrotest::addStoredNote (*r.p, 60, 4.0f, 2.0f);
    const auto undo = undoCount (*r.p);
    const auto at = edgeOf (r, note.id, true);
    m.down (at);
    ASSERT_NE (dynamic_cast<PianoRollComponent::NoteResizeModifier*> (roll.activeDragModifier.get()), nullptr);
    m.drag ({ xOf (5.1f), at.y });
    EXPECT_FLOAT_EQ (stored (r, note.id).startBeat, 5.0f);
    EXPECT_FLOAT_EQ (stored (r, note.id).lengthBeats, 1.0f);
    m.drag ({ xOf (5.75f), at.y });
    m.drag ({ xOf (5.95f), at.y });
    EXPECT_FLOAT_EQ (stored (r, note.id).lengthBeats, 0.25f) << "the grid step is the shortest length";
    EXPECT_FLOAT_EQ (stored (r, note.id).startBeat, 5.75f);

    // Escape puts it back and leaves no step.
    roll.cancelActiveDragModifier();
    EXPECT_FLOAT_EQ (stored (r, note.id).startBeat, 4.0f);
    EXPECT_FLOAT_EQ (stored (r, note.id).lengthBeats, 2.0f);
    EXPECT_EQ (undoCount (*r.p), undo);

    // With a grid finer than 1/16 the floor is 1/16 beat.
    roll.setSnapDivision (32);
    const auto end = edgeOf (r, note.id, false);
    m.down (end);
    m.drag ({ xOf (1.0f), end.y });
    EXPECT_FLOAT_EQ (stored (r, note.id).lengthBeats, 0.0625f);
    m.up ({ xOf (1.0f), end.y });
    EXPECT_FLOAT_EQ (r.notes().getNoteStore().lastNoteLength, 0.0625f) << "new notes take the last length";
}

TEST (PianoRollNoteResize, ThreeSelectedGrowTogetherOrEndTogether)
{
    RollRig r;
    auto& roll = *r.roll;
    roll.setSnapDivision (4);
    Mouse m { roll };
    const auto a = zibrotest::addStoredNote (*r.p, 60, 0.0f, 1.0f);
    const auto b = zibrotest::addStoredNote (*r.p, 62, 1.0f, 2.0f);
    const auto c = zibrotest::addStoredNote (*r.p, 64, 5.0f, 0.5f);
    select (r, { a.id, b.id, c.id });
    const auto at = edgeOf (r, a.id, false);
    m.down (at);
    m.drag ({ xOf (2.0f), at.y });
    EXPECT_FLOAT_EQ (stored (r, a.id).lengthBeats, 2.0f);
    EXPECT_FLOAT_EQ (stored (r, b.id).lengthBeats, 3.0f);
    EXPECT_FLOAT_EQ (stored (r, c.id).lengthBeats, 1.5f);
    m.drag ({ xOf (4.0f), at.y }, left | shift);
    EXPECT_FLOAT_EQ (roll.resizeCommonEndBeat, 5.25f) << "no note ends before its start + the shortest length";
    for (const int id : { a.id, b.id, c.id })
        EXPECT_FLOAT_EQ (stored (r, id).startBeat + stored (r, id).lengthBeats, 5.25f) << id;
    m.up ({ xOf (4.0f), at.y }, shift);
    EXPECT_FLOAT_EQ (roll.resizeCommonEndBeat, -1.0f);
}

TEST (PianoRollNoteResize, CtrlRipplesAndItsReleaseUndoesIt)
{
    RollRig r;
    auto& roll = *r.roll;
    roll.setSnapDivision (4);
    Mouse m { roll };
    const auto note = zibrotest::addStoredNote (*r.p, 60, 4.0f, 2.0f);
    const auto later = zibrotest::addStoredNote (*r.p, 67, 7.0f, 1.0f, 0);
    const auto earlier = zibrotest::addStoredNote (*r.p, 55, 1.0f, 1.0f, 0);
    const auto at = edgeOf (r, note.id, false);
    m.down (at);
    m.drag ({ xOf (7.0f), at.y }, left | ctrl);
    EXPECT_FLOAT_EQ (stored (r, note.id).lengthBeats, 3.0f);
    EXPECT_FLOAT_EQ (stored (r, later.id).startBeat, 8.0f) << "pushed by the length change";
    EXPECT_FLOAT_EQ (stored (r, earlier.id).startBeat, 1.0f);
    m.drag ({ xOf (7.0f), at.y });
    EXPECT_FLOAT_EQ (stored (r, later.id).startBeat, 7.0f) << "Ctrl let go: back";
    m.up ({ xOf (7.0f), at.y });
}

TEST (PianoRollNoteResize, ABouncedSampleFollowsItsLengthAndARepetitionResizesItsLoop)
{
    RollRig r;
    auto& roll = *r.roll;
    roll.setSnapDivision (4);
    Mouse m { roll };
    const auto note = zibrotest::addStoredNote (*r.p, 60, 4.0f, 2.0f);
    edit (r, note.id, [] (Sonvale::Note& n) {
        n.editDetails().samplePath = "/no/such/bounce.wav";
        n.bounced = true;
        n.editDetails().samplePlaybackRate = 1.5f;
    });
    const auto at = edgeOf (r, note.id, false);
    m.down (at);
    m.drag ({ xOf (5.0f), at.y });
    EXPECT_FLOAT_EQ (stored (r, note.id).lengthBeats, 1.0f);
    EXPECT_FLOAT_EQ (stored (r, note.id).details().samplePlaybackRate, 3.0f) << "half the length, twice the rate";
    m.up ({ xOf (5.0f), at.y });

    // A plain sample note keeps its rate, except in the Shift stretch gesture.
    const auto plain = zibrotest::addStoredNote (*r.p, 72, 10.0f, 2.0f);
    edit (r, plain.id, [] (Sonvale::Note& n) { n.editDetails().samplePath = "/no/such/take.wav"; });
    const auto plainEnd = edgeOf (r, plain.id, false);
    m.down (plainEnd);
    m.drag ({ xOf (11.0f), plainEnd.y });
    EXPECT_FLOAT_EQ (stored (r, plain.id).lengthBeats, 1.0f);
    EXPECT_FLOAT_EQ (stored (r, plain.id).details().samplePlaybackRate, 1.0f);
    m.up ({ xOf (11.0f), plainEnd.y });
    const auto stretchEnd = edgeOf (r, plain.id, false);
    m.down (stretchEnd, left | shift);
    ASSERT_TRUE (roll.resizeStretchesSample);
    m.drag ({ xOf (12.0f), stretchEnd.y }, left | shift);
    EXPECT_FLOAT_EQ (stored (r, plain.id).lengthBeats, 2.0f);
    EXPECT_NEAR (stored (r, plain.id).details().samplePlaybackRate, 0.5f, 1e-5f) << "stretched to twice the length";
    m.up ({ xOf (12.0f), stretchEnd.y }, shift);
    EXPECT_FALSE (roll.resizeStretchesSample);

    const auto source = zibrotest::addStoredNote (*r.p, 48, 20.0f, 1.0f);
    const int loop = r.notes().createNoteLoop (20.0f, 22.0f, 50.0f, 46.0f, source.trackId);
    r.notes().addNoteToLoop (source.id, loop);
    r.notes().setLoopRepetitions (loop, 3);
    // The repetitions by iteration: the release regenerates them under new ids.
    const auto repetitions = [&] {
        std::vector<Sonvale::Note> found;
        for (const auto& n : r.notes().getNotes())
            if (n.sourceNoteId == source.id && n.loopIteration > 0)
                found.push_back (n);
        std::sort (found.begin(), found.end(), [] (const auto& a, const auto& b) { return a.loopIteration < b.loopIteration; });
        return found;
    };
    auto reps = repetitions();
    ASSERT_GE (reps.size(), 2u);
    select (r, { reps[0].id });
    const auto end = edgeOf (r, reps[0].id, false);
    m.down (end);
    m.drag ({ xOf (reps[0].startBeat + 1.5f), end.y });
    m.up ({ xOf (reps[0].startBeat + 1.5f), end.y });
    EXPECT_FLOAT_EQ (stored (r, source.id).lengthBeats, 1.5f);
    reps = repetitions();
    ASSERT_EQ (reps.size(), 3u);
    for (const auto& rep : reps)
        EXPECT_FLOAT_EQ (rep.lengthBeats, 1.5f) << rep.loopIteration;

    // Escape restores the repetitions too.
    const auto again = edgeOf (r, reps[0].id, false);
    m.down (again);
    m.drag ({ xOf (reps[0].startBeat + 0.5f), again.y });
    ASSERT_FLOAT_EQ (stored (r, reps[1].id).lengthBeats, 0.5f);
    roll.cancelActiveDragModifier();
    EXPECT_FLOAT_EQ (stored (r, source.id).lengthBeats, 1.5f);
    for (const auto& rep : repetitions())
        EXPECT_FLOAT_EQ (rep.lengthBeats, 1.5f) << rep.loopIteration;
}

TEST (PianoRollNoteMove, TheEdgeAutoPanCarriesTheNotes)
{
    RollRig r;
    auto& roll = *r.roll;
    roll.setSnapDivision (1);
    juce::Viewport viewport;
    viewport.setScrollBarsShown (false, false);
    viewport.setViewedComponent (&roll, false);
    viewport.setSize (600, 400);
    viewport.setViewPosition (1000, 1000);
    Mouse m { roll };
    const int row = roll.yToMidiNote (1200);
    const auto note = zibrotest::addStoredNote (*r.p, row, 1100.0f / 54.0f, 1.0f);
    const auto at = centre (r, note.id);
    m.down (at);
    const juce::Point<int> edge (1000 + 590, at.y);
    m.drag (edge);
    const float before = stored (r, note.id).startBeat;
    ASSERT_TRUE (roll.autoPanActive);
    for (int i = 0; i < 10; ++i)
    {
        r.clock.ms += 1000.0 / 60.0;
        roll.timerCallback();
    }
    EXPECT_GT (viewport.getViewPositionX(), 1000);
    EXPECT_GT (stored (r, note.id).startBeat, before) << "the notes follow the scroll";
    m.up (edge + juce::Point<int> (viewport.getViewPositionX() - 1000, 0));
    viewport.setViewedComponent (nullptr, false);
}

TEST (PianoRollNoteMove, EscapeAfterALiveSyncedClipNoteMoveRestoresTheClip)
{
    RollRig r;
    auto& roll = *r.roll;
    Mouse m { roll };
    std::vector<int> ids;
    rolltest::addLoopingClip (*r.p, 0, 7, 8.0f, 2.0f, 2, { 62 }, &ids);
    const auto pass = rolltest::instance (*r.p, 7, ids[0], 1);
    ASSERT_TRUE (pass);
    const auto undo = undoCount (*r.p);
    const auto at = rolltest::centreOf (roll, *pass);
    m.down (at);
    ASSERT_FALSE (roll.linkedProjectionEdits.empty()) << "the press stands the instance as a scratch note";
    m.drag (at + juce::Point<int> (0, -27));
    EXPECT_EQ (rolltest::instance (*r.p, 7, ids[0], 0)->midiNote, 63) << "the clip follows live";
    roll.cancelActiveDragModifier();
    for (int p = 0; p < 2; ++p)
        EXPECT_EQ (rolltest::instance (*r.p, 7, ids[0], p)->midiNote, 62) << "pass " << p;
    EXPECT_EQ (undoCount (*r.p), undo);
}
