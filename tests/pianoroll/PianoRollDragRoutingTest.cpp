// The drag routing on a real processor: an open popup eating drags,
// auto-pan, phoneme-boundary drags, stretched time selections and link-ratio
// drags, the eraser and box sweeps, vocal pitch drags; screenshots of a box,
// a link line and a stretched selection.

#include "RollFacetCalls.h"
#include "RollMouseRig.h"

#include "arranger/BeatRulerComponent.h"
#include "pianoroll/VelocityModifier.h"
#include "processor/NotePreviews.h"

#include <numeric>

using namespace mousetest;
using rolltest::undoCount;

// Mouse events are sent to a real roll, or its drag state is set by hand where finding the exact
// spot to press is not the point. Each drag event must go to the one gesture in progress: box,
// installed modifier, phoneme boundary, stretch or link ratio. Results are read from the notes,
// the ruler, the transport and the preview queue, and the rig's clock controls the timing.
TEST (PianoRollMouse, AnOpenPopupEatsDragsAndEndsTheGesture)
{
    RollRig r;
    auto& roll = *r.roll;
    Mouse m { roll };
    m.down (100, 100);
    ASSERT_TRUE (roll.isBoxSelecting);
    // The flag is set directly, as if a popup had opened in the middle of the box drag. The next
    // drag event must drop the box, not just pause it.
    roll.contextMenuOpen = true;
    m.drag (300, 300);
    EXPECT_FALSE (roll.isBoxSelecting);
    EXPECT_EQ (roll.selectionBox.getWidth(), 0);
    roll.contextMenuOpen = false;
    // The closing time is set by hand to the current clock, which makes the limit exact: a press
    // 119 ms later is ignored and one at 120 ms counts.
    roll.contextMenuClosedMs = r.clock.counter;
    r.clock.counter += 119;
    m.down (100, 100);
    EXPECT_FALSE (roll.isBoxSelecting) << "119 ms after the popup closed";
    r.clock.counter += 1;
    // The ignored press was only 1 ms ago. Clearing its time leaves the popup delay as the only
    // thing that can decide about the next one.
    roll.lastPointerPressTime = {};
    m.down (100, 100);
    EXPECT_TRUE (roll.isBoxSelecting);
    m.up (100, 100);
}

TEST (PianoRollMouse, AutoPanStartsOnceAndAVelocityDragStopsIt)
{
    RollRig r;
    auto& roll = *r.roll;
    juce::Viewport viewport;
    // The viewport does not take ownership, because the rig owns the roll. It is detached again at
    // the end for the same reason.
    viewport.setViewedComponent (&roll, false);
    viewport.setBounds (0, 0, 800, 600);
    roll.installDragModifier (std::make_unique<rolltest::FakeDrag> (roll, 0));
    Mouse m { roll };
    // The view is 800 px wide, so x 795 is 5 px from its right edge, close enough to start
    // panning.
    m.drag (795, 300);
    EXPECT_TRUE (roll.autoPanActive);
    EXPECT_TRUE (roll.isTimerRunning());
    const double firstTick = roll.autoPanLastTickMs;
    // The clock moves on, so a drag that restarted the panning would store a different tick.
    r.clock.ms += 50.0;
    m.drag (796, 300);
    EXPECT_EQ (roll.autoPanLastTickMs, firstTick) << "later drags leave the tick alone";

    const auto note = zibrotest::addStoredNote (*r.p, 60, 1.0f, 1.0f);
    // Replaces the fake drag with one that does not pan at the edges. The pointer stays near the
    // edge, so only the change of gesture can stop the timer.
    roll.installDragModifier (std::make_unique<PianoRollComponent::VelocityModifier> (roll, note.id, 300, 100));
    m.drag (796, 280);
    EXPECT_FALSE (roll.autoPanActive);
    EXPECT_FALSE (roll.isTimerRunning());
    roll.cancelActiveDragModifier();
    viewport.setViewedComponent (nullptr, false);
}

TEST (PianoRollMouse, PhonemeBoundaryDrag)
{
    RollRig r;
    makeVocal (r);
    auto& roll = *r.roll;
    // At 100 px per beat, notes of 2 and 3 beats are 200 and 300 px wide.
    roll.pixelsPerBeat = 100.0f;
    Mouse m { roll };
    const auto two = zibrotest::addStoredNote (*r.p, 60, 1.0f, 2.0f);   // 200 px
    const auto three = zibrotest::addStoredNote (*r.p, 62, 4.0f, 3.0f); // 300 px
    edit (r, two.id, [] (Sonvale::Note& n) { n.editDetails().phonemes = "k a"; });
    edit (r, three.id, [] (Sonvale::Note& n) { n.editDetails().phonemes = "s a n"; });
    const auto durations = [&] (int id) {
        // The durations are copied out, so values taken before a drag can be compared with those
        // after it.
        const auto& d = r.notes().findNoteById (id)->details().phonemeDurations;
        return std::vector<float> (d.begin(), d.end());
    };
    const auto sum = [] (const std::vector<float>& d) { return std::accumulate (d.begin(), d.end(), 0.0f); };
    // Sets the state that a press on a boundary would leave. Boundary n lies between phoneme n - 1
    // and phoneme n, counted from 0.
    const auto start = [&] (int id, int boundary) {
        roll.isDraggingPhonemeBoundary = true;
        roll.phonemeDragNoteId = id;
        roll.phonemeDragBoundaryIndex = boundary;
    };

    start (two.id, 1);
    // Far left of the note, which starts at beat 1. Durations are shares of the note and add up to
    // 1, so each phoneme keeps at least 0.02.
    m.drag (0, 0);
    auto d = durations (two.id);
    ASSERT_EQ (d.size(), 2u);
    EXPECT_NEAR (d[0], 0.02f, 1e-5f) << "stops at 0.02";
    EXPECT_NEAR (sum (d), 1.0f, 1e-5f);
    m.drag (2000, 0);
    d = durations (two.id);
    EXPECT_NEAR (d[0], 0.98f, 1e-5f) << "stops at 0.98";
    EXPECT_NEAR (sum (d), 1.0f, 1e-5f);

    // The boundary between the second and third phoneme is limited by the one before it and not by
    // the note's start, so the middle phoneme shrinks to 0.02 instead of being passed over.
    start (three.id, 2);
    m.drag (roll.beatToX (4.0f), 0); // far left of the note
    d = durations (three.id);
    ASSERT_EQ (d.size(), 3u);
    EXPECT_NEAR (d[1], 0.02f, 1e-5f) << "0.02 short of the neighbour's start";
    EXPECT_NEAR (sum (d), 1.0f, 1e-5f);

    // Zoomed so far out mid-drag that the note is 4 px wide: durations kept, no NaN.
    const auto kept = durations (three.id);
    // 4/3 px per beat over 3 beats gives the 4 px.
    roll.pixelsPerBeat = 4.0f / 3.0f;
    m.drag (10, 0);
    d = durations (three.id);
    for (size_t i = 0; i < d.size(); ++i)
    {
        EXPECT_FALSE (std::isnan (d[i]));
        EXPECT_FLOAT_EQ (d[i], kept[i]);
    }
    m.up (10, 0);
    EXPECT_FALSE (roll.isDraggingPhonemeBoundary);
}

TEST (PianoRollMouse, StretchTimeSelectionAndLinkRatioDrags)
{
    RollRig r;
    auto& roll = *r.roll;
    BeatRulerComponent ruler;
    roll.setBeatRuler (&ruler);
    roll.setCurrentTool (PianoRollComponent::TimeSelect);
    Mouse m { roll };
    const auto a = zibrotest::addStoredNote (*r.p, 60, 2.0f, 1.0f);
    const auto b = zibrotest::addStoredNote (*r.p, 62, 4.0f, 2.0f);
    ruler.timeSelectionStart = 2.0f;
    ruler.timeSelectionEnd = 6.0f;
    const auto stretchesBefore = rolltest::transportOf (*r.p).getTimeSelectionStretchCount();
    // Beat 6 is the end of the selection, so the press grabs that edge and the start at beat 2
    // becomes the anchor.
    m.down (roll.beatToX (6.0f), 100);
    ASSERT_TRUE (roll.isStretchingSelection);
    m.drag (0, 100); // far left of the anchor at 2
    // The selection shrinks from 4 beats to its minimum of 0.01, a scale of 0.0025. The second
    // note, 2 beats after the anchor, lands at 2.005. Scaled lengths would be 0.0025 and 0.005, so
    // both are raised to 0.01.
    const float scale = 0.01f / 4.0f;
    EXPECT_NEAR (r.notes().findNoteById (a.id)->startBeat, 2.0f, 1e-5f);
    EXPECT_NEAR (r.notes().findNoteById (b.id)->startBeat, 2.0f + 2.0f * scale, 1e-5f);
    EXPECT_FLOAT_EQ (r.notes().findNoteById (a.id)->lengthBeats, 0.01f) << "at least 0.01 beats";
    EXPECT_FLOAT_EQ (r.notes().findNoteById (b.id)->lengthBeats, 0.01f);
    EXPECT_NEAR (ruler.getTimeSelectionEnd(), 2.01f, 1e-5f);
    m.up (0, 100);
    // A whole stretch drag counts once, however far the mouse went.
    EXPECT_EQ (rolltest::transportOf (*r.p).getTimeSelectionStretchCount(), stretchesBefore + 1);

    // Clears the selection, so the next press starts a new one instead of grabbing an edge.
    ruler.timeSelectionStart = ruler.timeSelectionEnd = -1.0f;
    m.down (roll.beatToX (8.0f), 100);
    m.drag (roll.beatToX (3.0f), 100);
    EXPECT_FLOAT_EQ (ruler.getTimeSelectionStart(), 3.0f) << "start before end whichever way the mouse goes";
    EXPECT_FLOAT_EQ (ruler.getTimeSelectionEnd(), 8.0f);
    m.up (roll.beatToX (3.0f), 100);
    EXPECT_TRUE (ruler.hasTimeSelection());

    // Link ratio: 3/2, slave harmonic (left half) dragged.
    roll.setCurrentTool (PianoRollComponent::Pointer);
    const auto master = zibrotest::addStoredNote (*r.p, 48, 10.0f, 1.0f);
    const auto slave = zibrotest::addStoredNote (*r.p, 55, 12.0f, 1.0f);
    const int link = zibrotest::addLink (*r.p, slave.id, master.id, 3, 2);
    // Sets the state of a press on the link's label at y 500. The right half drags the master
    // harmonic and the left half the slave's.
    const auto startRatio = [&] (bool rightHalf, int slaveH, int masterH) {
        roll.isDraggingLinkRatio = true;
        roll.linkRatioDragLinkId = link;
        roll.linkRatioDragStartY = 500;
        roll.linkRatioDragStartSlaveHarmonic = slaveH;
        roll.linkRatioDragStartMasterHarmonic = masterH;
        roll.linkRatioDragSlaveStartMidi = 55;
        roll.linkHitOnRightHalf = rightHalf;
    };
    const auto harmonics = [&] {
        for (const auto& l : r.notes().getLinks())
            if (l.id == link)
                return std::pair { l.slaveHarmonic, l.masterHarmonic };
        // No ratio expected below is 0/0, so a lost link fails the comparison.
        return std::pair { 0, 0 };
    };
    startRatio (false, 3, 2);
    // Empties the queue first, so the counts below come from this drag alone.
    r.p->getNotePreviews().stopAllPreviews();
    const auto previews = rolltest::pendingPreviews (*r.p);
    m.drag (0, 500 - 19);
    EXPECT_EQ (harmonics(), (std::pair { 3, 2 })) << "19 px: nothing";
    EXPECT_EQ (rolltest::pendingPreviews (*r.p), previews);
    m.drag (0, 500 - 20);
    EXPECT_EQ (harmonics(), (std::pair { 4, 2 })) << "20 px up: 4/2, not reduced";
    EXPECT_EQ (rolltest::pendingPreviews (*r.p), previews + 2) << "both notes previewed once";
    // 4/2 is a ratio of 2, so the slave sits 12 semitones above the master: 48 + 12 = 60.
    EXPECT_EQ (r.notes().findTimelineNoteById (slave.id)->midiNote, 60) << "an octave above the master";
    // 35 px is still one whole step of 20, so the ratio stays and nothing sounds again.
    m.drag (0, 500 - 35);
    EXPECT_EQ (rolltest::pendingPreviews (*r.p), previews + 2) << "within the same step: no preview";
    m.up (0, 465);
    EXPECT_FALSE (roll.isDraggingLinkRatio);

    startRatio (true, 4, 1);
    // 200 px down is ten steps, all of them below the lowest harmonic of 1.
    m.drag (0, 500 + 200);
    EXPECT_EQ (harmonics().second, 1) << "a master harmonic of 1 goes no lower";
    m.up (0, 700);
    startRatio (true, 4, 32767);
    // Ten steps up from the highest harmonic must stay there and not wrap round.
    m.drag (0, 500 - 200);
    EXPECT_EQ (harmonics().second, 32767);
    m.up (0, 300);
}
