// Eraser sweeps and small boxes, vocal pitch drags, and shots of a box, a link line and a stretched
// selection.

#include "RollFacetCalls.h"
#include "RollMouseRig.h"

#include "arranger/BeatRulerComponent.h"
#include "pianoroll/VelocityModifier.h"
#include "processor/NotePreviews.h"

#include <numeric>

using namespace mousetest;
using rolltest::undoCount;

// Two rules about which gesture owns a drag: the eraser needs the left button held, and under the
// chord cursor a box must reach 5 px before it may change the selection. The second half relies on
// the two notes that the first half leaves selected.
TEST (PianoRollMouse, EraserWithoutTheButtonAndSmallBoxesAndBoxSweeps)
{
    RollRig r;
    auto& roll = *r.roll;
    Mouse m { roll };
    const auto a = zibrotest::addStoredNote (*r.p, 60, 1.0f, 1.0f);
    const auto b = zibrotest::addStoredNote (*r.p, 62, 3.0f, 1.0f);

    // A box running while the eraser is chosen, dragged without the left button.
    m.down (20, roll.midiNoteToY (63));
    ASSERT_TRUE (roll.isBoxSelecting);
    roll.currentTool = PianoRollComponent::Eraser;
    // The last argument, 0, means that no button is held. At 54 px a beat the box runs from x 20
    // to 226, about beats 0.4 to 4.2, so it takes in both notes, and note a must still exist
    // although the eraser passed over it.
    m.drag (54 * 4 + 10, roll.midiNoteToY (59), 0);
    EXPECT_EQ (roll.selectedNoteIds, (std::set<int> { a.id, b.id })) << "falls through to the box";
    EXPECT_NE (r.notes().findNoteById (a.id), nullptr);
    m.up (54 * 4 + 10, roll.midiNoteToY (59));
    roll.currentTool = PianoRollComponent::Pointer;

    // With the chord cursor a box under 5 px keeps the selection.
    rolltest::tunedOutputOf (*r.p).setChordCursorEnabled (true);
    roll.lastPointerPressTime = {};
    // x 600 is past beat 11, well after both notes, so a box opened here catches nothing and
    // empties the selection once it takes effect.
    m.down (600, 600);
    // Four pixels on both axes make 5.7 px along the diagonal, so this step also shows that the
    // axes are measured one by one and not as a straight-line distance.
    m.drag (604, 596);
    EXPECT_EQ (roll.selectedNoteIds.size(), 2u) << "4 px both ways";
    m.drag (605, 600);
    EXPECT_TRUE (roll.selectedNoteIds.empty()) << "5 px: the box takes over";
    m.up (605, 600);
}

// The state of a running drag is written straight into the roll, and the recorded pitch curve
// calls show what the handlers made of it. The calls carry seconds: at 54 px a beat, x 108 is beat
// 2, which is 1.0000 s.
TEST (PianoRollMouse, VocalPitchDragsAndTheirReleases)
{
    RollRig r;
    auto& roll = *r.roll;
    Mouse m { roll };
    auto& calls = rolltest::pitchCurveCalls (*r.p);
    rolltest::transportOf (*r.p).setPreviewBpm (120.0); // 0.5 s a beat
    // Gives an empty string when nothing was recorded, so a missing call fails the comparison
    // instead of reading the back of an empty vector.
    const auto last = [&] { return calls.empty() ? juce::String() : calls.back(); };

    // One point follows the mouse from the press: 27 px up is one semitone above MIDI 69.
    roll.isShiftingVocalPitch = true;
    roll.vocalPitchShiftAnchorY = 500.0f;
    roll.vocalPitchShiftStartMidi = 69.0f;
    m.drag (108, 473);
    EXPECT_EQ (last(), "setUserF0AtTime 1.0000 466.1638 0.0312");
    // A range moves by the movement since the previous event.
    roll.vocalPitchShiftRange = true;
    roll.vocalPitchShiftRangeStart = 1.0f;
    roll.vocalPitchShiftRangeEnd = 3.0f;
    // The single-point drag left the anchor at 500, so the movement is 500 - 446 = 54 px, two rows
    // and therefore 2 semitones. The anchor must then become 446, or the next event would apply
    // the same distance again. Beats 1 to 3 are 0.5 to 1.5 s.
    m.drag (108, 446);
    EXPECT_EQ (last(), "shiftPitchRange 0.5000 1.5000 2.0000 11");
    EXPECT_EQ (roll.vocalPitchShiftAnchorY, 446.0f);
    m.up (108, 446);
    EXPECT_FALSE (roll.isShiftingVocalPitch || roll.vocalPitchShiftRange);

    // Drawing, smoothing and erasing the touched range.
    roll.currentTool = PianoRollComponent::DrawPitch;
    roll.isDrawingVocalPitch = true;
    roll.vocalPitchLastBeat = 1.0f;
    // The top edge of row 69, (127 - 69) * 27 = 1566 px, reads as exactly 440 Hz.
    const int a4 = (int) ((127.0f - 69.0f) * roll.noteHeight);
    // The stroke runs from vocalPitchLastBeat to the mouse, widened by 0.03125 s at both ends:
    // beats 1 to 2 are 0.5 to 1.0 s, giving 0.46875 to 1.03125. The drag also moves the last beat
    // on, so the next two strokes begin at beats 2 and 3.
    m.drag (108, a4);
    EXPECT_EQ (last(), "drawUserPitch 0.4688 1.0312 440.0000");
    roll.vocalPitchDrawMode = 3;
    m.drag (162, a4);
    EXPECT_EQ (last(), "smoothPitch 0.9688 1.5312");
    // Draw mode 3 is still set, so this shows that erasing wins over smoothing. An erased stretch
    // is written as 0 Hz.
    roll.vocalPitchErasing = true;
    m.drag (216, a4);
    EXPECT_EQ (last(), "drawUserPitch 1.4688 2.0312 0.0000");

    // A straight line and a sine act at the release.
    for (const auto& [mode, want] : { std::pair { 1, juce::String ("drawLinearPitch 0.5000 1.0000 220.0000 440.0000") },
                                      { 2, juce::String ("drawSinePitch 0.5000 1.0000 330.0000 110.0000 0.1250") } })
    {
        calls.clear();
        roll.isDrawingVocalPitch = true;
        roll.vocalPitchDrawMode = mode;
        roll.vocalPitchShapeStartBeat = 2.0f;
        roll.vocalPitchShapeStartHz = 220.0f;
        // The press was at beat 2 and the release is at beat 1, so the times have to be sorted,
        // 0.5 before 1.0 s. The sine swings around the middle of 220 and 440 Hz, 330, by half
        // their distance, 110.
        m.up (54, a4);
        ASSERT_EQ (calls.size(), 2u);
        EXPECT_EQ (calls[0], want);
        EXPECT_EQ (calls[1], "notifyEditComplete 0");
        EXPECT_FALSE (roll.isDrawingVocalPitch);
        EXPECT_EQ (roll.vocalPitchDrawMode, 0);
    }

    calls.clear();
    roll.isShiftingVocalPitch = true;
    roll.vocalPitchShiftRange = false;
    // Pitch comes from pixels divided by the row height, so a height of zero must lead to no call
    // at all.
    roll.noteHeight = 0.0f;
    m.drag (10, 10);
    EXPECT_TRUE (calls.empty()) << "no row height: no pitch";
    roll.noteHeight = 27.0f;
    m.up (10, 10);
}

// --- screenshots ---

TEST (PianoRollMouse, ShotsOfABoxALinkLineAndAStretchedSelection)
{
    RollRig r;
    auto& roll = *r.roll;
    BeatRulerComponent ruler;
    roll.setBeatRuler (&ruler);
    Mouse m { roll };
    const int notesAt[][2] = { { 60, 1 }, { 64, 2 }, { 67, 3 }, { 72, 5 }, { 62, 7 } };
    std::vector<Sonvale::Note> notes;
    for (const auto& n : notesAt)
        notes.push_back (zibrotest::addStoredNote (*r.p, n[0], (float) n[1], 1.5f));
    const juce::Rectangle<int> area (0, roll.midiNoteToY (76), 540, 400);

    m.down (30, roll.midiNoteToY (75));
    // The box spans beats 0.56 to 4 and the rows from 75 down to 60, so it holds the notes at
    // beats 1, 2 and 3 and misses those at 5 and 7.
    m.drag (54 * 4, roll.midiNoteToY (59));
    r.paint (area);
    EXPECT_EQ (r.count (PianoRollComponent::PaintLayer::selectionBox), 1);
    EXPECT_EQ (roll.selectedNoteIds.size(), 3u);
    zibrotest::savePng (r.lastImage, rolltest::shotsFolder().getChildFile ("mouse-box.png"));
    m.up (54 * 4, roll.midiNoteToY (59));

    const auto from = rolltest::centreOf (roll, notes[0]);
    const auto to = rolltest::centreOf (roll, notes[3]);
    m.down (from.x, from.y, left | shift | ctrl);
    // Half a row is 13.5 px, so 30 px above the centre the pointer is off the target note and the
    // line is painted with a free end.
    m.drag (to.x, to.y - 30, left | shift | ctrl);
    r.paint (area);
    EXPECT_EQ (r.count (PianoRollComponent::PaintLayer::linkLine), 1);
    zibrotest::savePng (r.lastImage, rolltest::shotsFolder().getChildFile ("mouse-link-line.png"));
    m.up (to.x, to.y - 30);

    roll.setCurrentTool (PianoRollComponent::TimeSelect);
    ruler.timeSelectionStart = 1.0f;
    ruler.timeSelectionEnd = 5.0f;
    // The press lands on the selection's right edge at beat 5, in row 76, where no note lies.
    m.down (roll.beatToX (5.0f), area.getY() + 10);
    m.drag (roll.beatToX (8.0f), area.getY() + 10);
    r.paint (area);
    EXPECT_EQ (r.count (PianoRollComponent::PaintLayer::timeSelection), 1);
    // The span grows from 4 to 7 beats around its fixed start, so the note at beat 2 moves to 1 +
    // 1 * 7 / 4 = 2.75. This is read before the release: the drag itself already moves the notes.
    EXPECT_NEAR (r.notes().findNoteById (notes[1].id)->startBeat, 1.0f + 1.0f * 7.0f / 4.0f, 1e-4f);
    zibrotest::savePng (r.lastImage, rolltest::shotsFolder().getChildFile ("mouse-stretched-selection.png"));
    m.up (roll.beatToX (8.0f), area.getY() + 10);
}
