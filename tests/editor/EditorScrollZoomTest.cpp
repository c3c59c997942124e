// Where the views open and what they span: the roll centred on the notes or
// middle C, the lane grid in adaptive snap, and the arranger's ruler.

#include "EditorWiringRig.h"

#include "arranger/BeatRulerComponent.h"
#include "model/Clip.h"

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
        EXPECT_EQ (e.pianoRollViewport.getViewPositionY(), juce::jmin (wanted, rollComponent (e.pianoRoll).getHeight() - e.pianoRollViewport.getViewHeight()));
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
    const auto ids = r.trackIds (2);
    Sonvale::Clip clip;
    clip.id = 1;
    clip.startBeat = 260.0f;
    clip.lengthBeats = 40.0f;
    clipsOf (r.p(), ids[1]).push_back (clip);
    e.setArrangerViewVisible (true);
    e.timerCallback();
    EXPECT_GE (e.beatRuler.totalBeats, 364);
    EXPECT_TRUE (e.sharedTimeline.arrangerVisible);
    e.setArrangerViewVisible (false);
    e.timerCallback();
    EXPECT_EQ (e.beatRuler.totalBeats, rollFields (e.pianoRoll).totalBeats);

}
} // namespace
