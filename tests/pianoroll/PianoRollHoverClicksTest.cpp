// Double clicks and the wheel: zoom around the mouse and the vibrato tools' edits.

#include "HoverTestRig.h"

using namespace hovertest;

namespace
{
// A G linked at 3/2 to a C, and the middle of the link line between them.
struct LinkedFifth
{
    Sonvale::Note master, slave;
    int link = -1;
    juce::Point<int> onLine;
};

LinkedFifth addLinkedFifth (RollRig& r, float masterBeat, float slaveBeat)
{
    LinkedFifth f;
    f.master = zibrotest::addStoredNote (*r.p, 60, masterBeat, 1.0f);
    f.slave = zibrotest::addStoredNote (*r.p, 67, slaveBeat, 1.0f);
    f.link = zibrotest::addLink (*r.p, f.slave.id, f.master.id, 3, 2);
    const auto a = rolltest::centreOf (*r.roll, f.master), b = rolltest::centreOf (*r.roll, f.slave);
    f.onLine = { (a.x + b.x) / 2, (a.y + b.y) / 2 };
    return f;
}
} // namespace

TEST (PianoRollHover, DoubleClicks)
{
    RollRig r;
    makeVocal (r);
    auto& roll = *r.roll;
    const auto [master, slave, link, onLine] = addLinkedFifth (r, 0.0f, 4.0f);

    // The vibrato of a selected sung note: its last vibratoLength percent resets the shape.
    edit (r, slave.id, [] (Sonvale::Note& n) {
        n.editDetails().vibrato.length = 50.0f;
        n.editDetails().vibrato.depth = 80.0f;
        n.editDetails().vibrato.period = 300.0f;
        n.editDetails().vibrato.shift = 10.0f;
    });
    roll.selectedNoteIds = { slave.id };
    const int sx = roll.beatToX (4.0f), y = roll.midiNoteToY (67) + 13;
    doubleClickAt (roll, { sx + 20, y });
    EXPECT_FLOAT_EQ (stored (r, slave.id).details().vibrato.depth, 80.0f) << "before the vibrato's span";
    doubleClickAt (roll, { sx + 40, y });
    const auto v = stored (r, slave.id).details().vibrato;
    EXPECT_FLOAT_EQ (v.depth, 25.0f);
    EXPECT_FLOAT_EQ (v.period, 175.0f);
    EXPECT_FLOAT_EQ (v.shift, 0.0f);
    EXPECT_FLOAT_EQ (v.length, 50.0f) << "its length stays";
    roll.cancelRatioEdit();
    roll.selectedNoteIds.clear();

    roll.setCurrentTool (PianoRollComponent::PitchBend);
    doubleClickAt (roll, onLine);
    EXPECT_EQ (roll.ratioEditor, nullptr) << "the bend tool: nothing";

    roll.setCurrentTool (PianoRollComponent::Pointer);
    doubleClickAt (roll, onLine);
    ASSERT_NE (roll.ratioEditor, nullptr);
    EXPECT_EQ (roll.ratioEditLinkId, link);
    EXPECT_EQ (roll.ratioEditor->getText(), "3/2");
    roll.cancelRatioEdit();
    {
        const auto held = r.notes().lockNotes();
        auto& l = rolltest::linkForEditAt (r.notes(), 0);
        l.slaveHarmonic = 3;
        l.masterHarmonic = 1;
    }
    r.notes().markNoteLinkDataChanged (true);
    roll.invalidateRelationshipCache();
    doubleClickAt (roll, onLine);
    ASSERT_NE (roll.ratioEditor, nullptr);
    EXPECT_EQ (roll.ratioEditor->getText(), "3") << "a master harmonic of 1 shows the slave's alone";
    roll.cancelRatioEdit();

    // Empty space: the chord cursor clears the selection, without it the selection stays.
    for (const bool chordCursor : { true, false })
    {
        rolltest::tunedOutputOf (*r.p).setChordCursorEnabled (chordCursor);
        roll.selectedNoteIds = { master.id };
        doubleClickAt (roll, { 1500, 200 });
        EXPECT_EQ (roll.selectedNoteIds.empty(), chordCursor);
    }
    rolltest::tunedOutputOf (*r.p).setChordCursorEnabled (false);

}

// A double click as the display delivers it: press, release, press (the
// second click), the double click, release. On a ratio label or its link
// line the presses make no note and no seek; only the ratio field opens.
TEST (PianoRollHover, ADoubleClickOnARatioOpensItsFieldAndChangesNothingElse)
{
    RollRig r;
    auto& roll = *r.roll;
    const auto [master, slave, link, onLine] = addLinkedFifth (r, 9.0f, 11.0f);
    const auto before = r.notes().getNotes();
    const double start = rolltest::transportOf (*r.p).getPreviewStartBeat();
    const auto undoSteps = rolltest::undoCount (*r.p);

    roll.mouseDown (rolltest::eventAt (roll, onLine, juce::ModifierKeys::leftButtonModifier, 1));
    roll.mouseUp (rolltest::eventAt (roll, onLine, 0, 1));
    roll.mouseDown (rolltest::eventAt (roll, onLine, juce::ModifierKeys::leftButtonModifier, 2));
    roll.mouseDoubleClick (rolltest::eventAt (roll, onLine, juce::ModifierKeys::leftButtonModifier, 2));
    roll.mouseUp (rolltest::eventAt (roll, onLine, 0, 2));
    ASSERT_NE (roll.ratioEditor, nullptr);
    EXPECT_EQ (roll.ratioEditLinkId, link);
    roll.cancelRatioEdit(); // Escape
    EXPECT_EQ (r.notes().getNotes().size(), before.size()) << "no note made under the label";
    EXPECT_EQ (rolltest::transportOf (*r.p).getPreviewStartBeat(), start) << "the playhead stays";
    EXPECT_EQ (rolltest::undoCount (*r.p), undoSteps);

    // Empty space far from the link still seeks and makes its quick-repeat note.
    const juce::Point<int> empty (roll.beatToX (2.0f), roll.midiNoteToY (48) + 5);
    roll.mouseDown (rolltest::eventAt (roll, empty, juce::ModifierKeys::leftButtonModifier, 1));
    roll.mouseUp (rolltest::eventAt (roll, empty, 0, 1));
    EXPECT_NE (rolltest::transportOf (*r.p).getPreviewStartBeat(), start);
}

TEST (PianoRollHover, WheelZoomsAroundTheMouseWithinItsLimits)
{
    RollRig r;
    auto& roll = *r.roll;
    struct Case
    {
        int keys;
        bool vertical;
    };
    for (const auto c : { Case { 0, false }, Case { shift, true }, Case { ctrl | shift, false } })
    {
        roll.pixelsPerBeat = 54.0f;
        roll.noteHeight = 20.0f;
        int zooms = 0;
        roll.onZoomChanged = [&] { ++zooms; };
        wheelAt (roll, { 300, 300 }, 0.2f, c.keys);
        EXPECT_FLOAT_EQ (roll.pixelsPerBeat, c.vertical ? 54.0f : 54.0f * 1.1f) << c.keys;
        EXPECT_FLOAT_EQ (roll.noteHeight, c.vertical ? 22.0f : 20.0f) << c.keys;
        EXPECT_EQ (zooms, 1);
    }
    roll.onZoomChanged = nullptr;

    // In a viewport the beat under the mouse stays under it, also at the limit.
    juce::Viewport viewport;
    viewport.setSize (800, 600);
    viewport.setViewedComponent (&roll, false);
    SharedTimelineState shared;
    roll.setSharedTimelineState (&shared);
    for (const float start : { 100.0f, 200.0f })
    {
        roll.pixelsPerBeat = start;
        roll.updateSize();
        viewport.setViewPosition (2000, 0);
        const int mouseX = 2300;
        const float beat = (float) mouseX / start;
        wheelAt (roll, { mouseX, 300 }, 0.4f);
        const float want = std::min (200.0f, start * 1.2f);
        EXPECT_FLOAT_EQ (roll.pixelsPerBeat, want) << start;
        EXPECT_EQ (viewport.getViewPositionX(), std::max (0, (int) (beat * want - 300.0f))) << start;
        EXPECT_FLOAT_EQ (shared.pixelsPerBeat, want);
        EXPECT_EQ (shared.scrollX, viewport.getViewPositionX());
    }
    roll.setSharedTimelineState (nullptr);

    // The middle button held: nothing.
    const float before = roll.pixelsPerBeat;
    wheelAt (roll, { 300, 300 }, -0.4f, juce::ModifierKeys::middleButtonModifier);
    EXPECT_FLOAT_EQ (roll.pixelsPerBeat, before);
    viewport.setViewedComponent (nullptr, false);
}

TEST (PianoRollHover, WheelEditsTheVibratoToolsSegmentsAndBendPointVibratoWithClamps)
{
    RollRig r;
    auto& roll = *r.roll;
    const auto note = zibrotest::addStoredNote (*r.p, 60, 4.0f, 2.0f);
    roll.setCurrentTool (PianoRollComponent::Vibrato);
    roll.vibratoNoteId = note.id;
    roll.vibratoSegments = { {}, {} };
    roll.vibratoSplitPositions = { 0.5f };
    const float ppb = roll.pixelsPerBeat;
    const int y = roll.midiNoteToY (60) + 10;

    wheelAt (roll, { 10, y }, 1.0f); // left of the note: the first segment
    EXPECT_FLOAT_EQ (roll.vibratoSegments[0].depthCents, 40.0f);
    EXPECT_FLOAT_EQ (roll.pixelsPerBeat, ppb) << "the vibrato tool never zooms";
    wheelAt (roll, { 3000, y }, 20.0f); // right of it: the last
    EXPECT_FLOAT_EQ (roll.vibratoSegments[1].depthCents, 200.0f) << "clamped";
    wheelAt (roll, { 3000, y }, 20.0f, shift);
    EXPECT_FLOAT_EQ (roll.vibratoSegments[1].rateHz, 30.0f);
    wheelAt (roll, { 3000, y }, 0.5f, alt);
    EXPECT_TRUE (roll.vibratoSegments[1].triangle);
    wheelAt (roll, { 3000, y }, 100.0f, ctrl);
    EXPECT_FLOAT_EQ (roll.vibratoSegments[1].fadeIn, 2.0f) << "at most the note's length";

    // Hover over the cut (7 px) and over a segment.
    const int cut = (int) (4.0f * ppb) + (int) (0.5f * (float) (int) (2.0f * ppb));
    EXPECT_TRUE (hoverAt (roll, { cut + 7, y }) == Cursor (Cursor::LeftRightResizeCursor));
    EXPECT_EQ (roll.vibratoHoveredSplitIndex, 0);
    EXPECT_TRUE (hoverAt (roll, { cut + 8, y }) == Cursor (Cursor::UpDownResizeCursor));
    EXPECT_EQ (roll.vibratoHoveredSegmentIndex, 1);

    // A bend point with vibrato under the pitch-bend tool (the switch bakes the
    // vibrato tool's work first, so the point comes after it).
    roll.setCurrentTool (PianoRollComponent::PitchBend);
    edit (r, note.id, [] (Sonvale::Note& n) { n.pitchBendPoints.clear(); });
    edit (r, note.id, [] (Sonvale::Note& n) {
        Sonvale::PitchBendPoint p;
        p.pos = 0.5f;
        p.vibDepth = 190.0f;
        p.vibRate = 5.0f;
        n.pitchBendPoints.push_back (p);
    });
    roll.bendDragNoteId = note.id;
    roll.selectedBendPointIndex = 0;
    const auto point = [&] { return stored (r, note.id).pitchBendPoints[0]; };
    wheelAt (roll, { 10, y }, 1.0f);
    EXPECT_FLOAT_EQ (point().vibDepth, 200.0f);
    wheelAt (roll, { 10, y }, 100.0f, shift);
    EXPECT_FLOAT_EQ (point().vibRate, 30.0f);
    wheelAt (roll, { 10, y }, 100.0f, shift | alt);
    EXPECT_FLOAT_EQ (point().vibFade, 0.5f);
    wheelAt (roll, { 10, y }, 100.0f, shift | ctrl);
    EXPECT_FLOAT_EQ (point().vibFadeOut, 0.5f);
    wheelAt (roll, { 10, y }, 0.1f, alt);
    EXPECT_EQ (point().vibWave, 1);
    EXPECT_FLOAT_EQ (roll.pixelsPerBeat, ppb);
    edit (r, note.id, [] (Sonvale::Note& n) { n.pitchBendPoints[0].vibDepth = 0.0f; });
    wheelAt (roll, { 10, y }, 0.2f);
    EXPECT_FLOAT_EQ (roll.pixelsPerBeat, ppb * 1.1f) << "without vibrato the wheel zooms";
}
