// Follow mode's zoom and scroll: one note toward fifty-pixel rows, a wide
// range toward the fit, a sharp note half a row up, the scroll steps, and
// the arranger moving from two pixels.

#include "EditorWiringRig.h"

#include "arranger/ArrangerViewComponent.h"
#include "arranger/BeatRulerComponent.h"
#include "processor/NotesAndLinks.h"
#include "score/PianoKeyboardComponent.h"

#include <cmath>

namespace
{
using namespace editortest;

// Drives the editor's follow step by hand and checks the row height or scroll position that comes
// out. FollowRig gives the roll's viewport a fixed size and turns on multi-track editing;
// setRowHeight sets the starting zoom, and step runs one follow step at a beat and returns the new
// row height. The tests check a single step or repeat it until the values settle. The last one
// uses the plain WiringRig, because it follows the arranger instead of the roll.
struct FollowRig : WiringRig
{
    FollowRig()
    {
        e().pianoRollViewport.setBounds (100, 100, 800, 420);
        rollFields (e().pianoRoll).multiTrackEdit = true;
    }
    float step (double beat = 0.0)
    {
        // Both flags start false on each call, so nothing a step may leave in them reaches the
        // next one.
        bool a = false, b = false;
        e().applyYoutubeModeFollowFor (e().pianoRollViewport, e().pianoRoll, e().pianoKeyboard, a, b, beat);
        return rollFields (e().pianoRoll).noteHeight;
    }
    int y() { return e().pianoRollViewport.getViewPositionY(); }
    void setRowHeight (float h)
    {
        // The content is resized after the height is written, because the viewport limits its
        // scroll position to the content's size.
        rollFields (e().pianoRoll).noteHeight = h;
        e().resizeRollToContent (e().pianoRoll);
    }
};

TEST (EditorKeyboard, FollowZoomsOneNoteTowardFiftyPixelRowsByAtMostAThirdAndALittle)
{
    EDITOR_NEEDS_DISPLAY();
    // One note is padded to 13 rows, 650 px at 50 px a row, which is under 0.72 * (1100 - 78) =
    // 736. In the rig's own 420 px viewport the same limit would come near 19 px.
    FollowRig r;
    // Tall enough that the padded note stays under 0.72 of the room up to 50 px rows.
    r.e().pianoRollViewport.setBounds (100, 0, 800, 1100);
    addNote (r.p(), 60, 0.0f, 1.0f, 100, 0);
    r.setRowHeight (27.0f);
    EXPECT_NEAR (r.step(), 27.35f, 1.0e-4f);
    // The first step adds 0.35 px, and at that pace the 23 px from 27 to 50 take about 66 steps,
    // so 200 leave room to settle.
    float h = 0.0f;
    for (int i = 0; i < 200; ++i)
        h = r.step();
    EXPECT_FLOAT_EQ (h, 50.0f);
    EXPECT_FLOAT_EQ (r.e().pianoKeyboard.noteHeight, 50.0f);
    EXPECT_EQ (r.e().pianoKeyboard.viewY, r.y());
}

TEST (EditorKeyboard, FollowZoomsAWideRangeTowardTheFitButNeverBelowTwelve)
{
    EDITOR_NEEDS_DISPLAY();
    FollowRig r;
    // Pitches 20 to 110 cover 91 rows, 1092 px even at 12 px a row, so the whole range cannot fit
    // the 420 px viewport and the lower limit decides the result.
    addNote (r.p(), 20, 0.0f, 1.0f, 100, 0);
    addNote (r.p(), 110, 0.5f, 1.0f, 100, 0);
    addNote (r.p(), 60, 500.0f, 1.0f, 100, 0); // out of the beat window: ignored
    r.setRowHeight (27.0f);
    EXPECT_NEAR (r.step(), 26.55f, 1.0e-4f);
    float h = 0.0f;
    for (int i = 0; i < 200; ++i)
        h = r.step();
    EXPECT_FLOAT_EQ (h, 12.0f);
}

TEST (EditorKeyboard, FollowPlacesANoteFiftyCentsSharpHalfARowUp)
{
    EDITOR_NEEDS_DISPLAY();
    // The same start twice, once with the note 50 cents sharp; the only
    // difference in the scroll target is half a row.
    const auto settle = [] (bool sharp) {
        FollowRig r;
        auto& notes = r.p().getNotesAndLinks();
        const int id = addNote (r.p(), 60, 0.0f, 1.0f, 100, 0);
        if (sharp)
            notes.setTimelineNotePitchForLinkMutation (id, 60, 50.0f);
        r.setRowHeight (50.0f);
        // Both runs start from the top, so their end positions differ only through the note's
        // pitch.
        r.e().pianoRollViewport.setViewPosition (0, 0);
        for (int i = 0; i < 400; ++i)
            r.step();
        return std::pair { r.y(), rollFields (r.e().pianoRoll).noteHeight };
    };
    const auto [plain, rowH] = settle (false);
    const auto [sharp, sharpRowH] = settle (true);
    // Scroll positions are comparable only at the same zoom, hence the assertion before the
    // difference.
    ASSERT_FLOAT_EQ (rowH, sharpRowH);
    // Higher pitches have a smaller y, so the sharp note gives the smaller position. The tolerance
    // covers the rounding of both positions to whole pixels.
    EXPECT_NEAR (plain - sharp, rowH / 2.0f, 1.5f);
}

TEST (EditorKeyboard, FollowScrollStepsAreFastMediumOrNone)
{
    EDITOR_NEEDS_DISPLAY();
    FollowRig r;
    addNote (r.p(), 60, 0.0f, 1.0f, 100, 0); // row 67
    const int h = r.e().pianoRollViewport.getViewHeight();
    const double room = h - 78.0;
    const float rowH = (float) (0.9 * room / 13.0); // a large padded span: the zoom stays
    r.setRowHeight (rowH);
    // The padded span runs from row 61 to the lower edge of row 73, and the target centres it. For
    // a view height of 420, room is 342, rowH about 23.68 and the target 1389.
    const double target = std::round ((61.0 + 74.0) * rowH / 2.0 - (h - 2) / 2.0);
    struct Case
    {
        const char* what;
        double offset; // start y - target
        double gain;
        int cap;
    };
    // The centred span leaves 0.05 of the room free on each side: 0.04 keeps it inside, 0.05 plus
    // three rows pushes out half of the six padding rows, and half the room plus two rows pushes
    // out the note itself.
    for (const auto& c : { Case { "notes far below the band: fast", -1000.0, 0.18, 42 },
                           Case { "notes just outside: fast", -(0.5 * room + 2.0 * rowH), 0.18, 42 },
                           Case { "only the padding outside: medium", -(0.05 * room + 3.0 * rowH), 0.08, 18 },
                           Case { "all inside: none", -(0.04 * room), 0.0, 0 } })
    {
        const int start = (int) juce::jmax (0.0, target + c.offset);
        r.e().pianoRollViewport.setViewPosition (0, start);
        ASSERT_EQ (r.y(), start) << c.what;
        r.step();
        // Measured from the truncated start, as the step sees it. With a view height of 420 the
        // distances are 1000, 219, 89 and 14, giving 180 cut to 42, then 39, 7 and 0.
        const double d = target - start;
        const int expected = c.cap == 0 ? 0 : juce::jlimit (-c.cap, c.cap, (int) std::round (d * c.gain));
        EXPECT_FLOAT_EQ (rollFields (r.e().pianoRoll).noteHeight, rowH) << c.what;
        EXPECT_EQ (r.y() - start, expected) << c.what;
    }
}

TEST (EditorKeyboard, FollowMovesTheArrangerFromTwoPixels)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    e.setArrangerViewVisible (true);
    e.sharedTimeline.beatWidth = 20.0f;
    // Wide enough that the end of the content does not stop the scroll near 1000.
    e.arrangerView.setSize (20000, e.arrangerView.getHeight());
    const int half = e.arrangerViewport.getViewWidth() / 2;
    e.arrangerViewport.setViewPosition (1000, 0);
    // At 20 px a beat this puts the playhead one pixel right of the view's centre; the next call
    // makes it two.
    e.applyYoutubeModeFollow ((1000.0 + half + 1) / 20.0);
    EXPECT_EQ (e.arrangerViewport.getViewPositionX(), 1000) << "1 px is ignored";
    e.applyYoutubeModeFollow ((1000.0 + half + 2) / 20.0);
    EXPECT_EQ (e.arrangerViewport.getViewPositionX(), 1002);
    EXPECT_EQ (e.sharedTimeline.scrollX, 1002);
    EXPECT_EQ (e.beatRuler.scrollX, 1002);
}
} // namespace
