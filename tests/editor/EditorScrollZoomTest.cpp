// The timeline views scrolling and zooming together: where the roll opens,
// the lane grid's adaptive division, the ruler's span in the arranger, and a
// scroll-bar move that reaches the aux roll and both lane panels in the same
// event.

#include "EditorWiringRig.h"
#include "arranger/BeatRulerComponent.h"
#include "lanes/MidiCCLanePanel.h"
#include "pianoroll/PianoRollComponent.h"

#include "model/Track.h"

namespace
{
using namespace editortest;

TEST (EditorScrollZoom, TheRollOpensCentredOnTheNotesOrOnMiddleC)
{
    EDITOR_NEEDS_DISPLAY();
    struct Case
    {
        const char* name;
        std::vector<int> notes;
        int row;
    };
    const Case cases[] = {
        { "no notes: middle C", {}, 67 },
        { "48 to 72: their middle, 60", { 48, 72, 55 }, 67 },
        { "a high pair", { 84, 97 }, 127 - 90 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        WiringRig r;
        auto& e = r.e();
        const int track = r.trackIds (1)[0];
        for (int n : c.notes)
            addNote (r.p(), n, 0.0f, 1.0f, 100, track);
        e.scrollToInitialPosition();
        const int wanted = juce::jmax (0, (int) (rollFields (e.pianoRoll).noteHeight * (float) c.row) - e.pianoRollViewport.getHeight() / 2);
        EXPECT_EQ (e.pianoRollViewport.getViewPositionY(), juce::jmin (wanted, e.pianoRoll.getHeight() - e.pianoRollViewport.getViewHeight()));
        EXPECT_EQ (e.pianoRollViewport.getViewPositionX(), 0);
    }
}

TEST (EditorScrollZoom, LaneGridDivisionInAdaptiveSnap)
{
    struct Case
    {
        float ppb;
        int denominator, division;
    };
    const Case cases[] = {
        { 54.0f, 4, 2 },  // 27 px a half beat; 13.5 px a quarter is too narrow
        { 200.0f, 4, 8 }, // 25 px an eighth
        { 200.0f, 8, 4 }, // 6/8: the unit is 4 x ppb / 8
        { 54.0f, 8, 1 },
        { 10.0f, 4, 1 },
        { 200.0f, 2, 16 },
        { 200.0f, 32, 1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (SonvaleEditor::adaptiveLaneDivision (c.ppb, c.denominator), c.division) << c.ppb << " ppb, /" << c.denominator;
}

TEST (EditorScrollZoom, TheArrangerRulerSpansTheLastClip)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    r.trackIds (2);
    Sonvale::Clip clip;
    clip.id = 1;
    clip.startBeat = 260.0f;
    clip.lengthBeats = 40.0f;
    tracksForEdit (r.p())[1].clips.push_back (clip);
    e.setArrangerViewVisible (true);
    e.timerCallback();
    EXPECT_GE (e.beatRuler.totalBeats, 364);
    EXPECT_TRUE (e.sharedTimeline.arrangerVisible);
    e.setArrangerViewVisible (false);
    e.timerCallback();
    EXPECT_EQ (e.beatRuler.totalBeats, rollFields (e.pianoRoll).totalBeats);

}

TEST (EditorScrollZoom, AScrollBarMoveReachesTheAuxRollAndBothLanePanelsAtOnce)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    moveTrackToAux (r.p(), r.trackIds (2)[1]);
    setAuxRollCollapsed (r.p(), false);
    e.timerCallback();
    ASSERT_TRUE (e.auxPianoRollShown);
    e.ccLanePanel.setVisible (true);
    e.auxCcLanePanel.setVisible (true);
    rollFields (e.pianoRoll).snapDivision = 0;
    const auto counter = e.sharedTimeline.changeCounter;
    // No tick in between: the listener does it all.
    e.pianoRollViewport.setViewPosition (640, e.pianoRollViewport.getViewPositionY());
    EXPECT_EQ (e.sharedTimeline.scrollX, 640);
    EXPECT_GT (e.sharedTimeline.changeCounter, counter);
    EXPECT_EQ (e.beatRuler.scrollX, 640);
    EXPECT_EQ (e.auxPianoRollViewport.getViewPositionX(), 640);
    EXPECT_EQ (e.ccLanePanel.scrollX, 640);
    EXPECT_EQ (e.auxCcLanePanel.scrollX, 640);
    EXPECT_EQ (e.ccLanePanel.snapDivision, e.pianoRoll.getEffectiveSnapDivisionForDenominator (e.pianoRoll.getBeatDenominator()));

    // And back from the aux roll's bar: the main roll follows.
    e.auxPianoRollViewport.setViewPosition (120, e.auxPianoRollViewport.getViewPositionY());
    EXPECT_EQ (e.sharedTimeline.scrollX, 120);
    EXPECT_EQ (e.pianoRollViewport.getViewPositionX(), 120);
    EXPECT_EQ (e.ccLanePanel.scrollX, 120);

    // The tick keeps the panels where they are: nothing to repaint.
    e.timerCallback();
    EXPECT_EQ (e.ccLanePanel.scrollX, 120);
    EXPECT_EQ (e.auxCcLanePanel.scrollX, 120);
}
} // namespace
