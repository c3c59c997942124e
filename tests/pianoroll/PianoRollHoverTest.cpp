// Hover cursors, double clicks and the wheel through the roll's own
// handlers on a real processor: cursors by tool and held keys with their
// pixel limits, the phoneme boundary kept and cleared, the vibrato and
// phoneme resets, the ratio field of a link, the chord cursor's clearing
// click, zoom steps and their limits and anchoring, and the wheel's vibrato
// edits of the vibrato and pitch-bend tools.

#include "HoverTestRig.h"

using namespace hovertest;

// The cases run one after another on the same roll with nothing reset between them, so their order
// matters: the two checks after the loop read the mouse position left by the last one.
TEST (PianoRollHover, CursorsByToolAndHeldKeys)
{
    RollRig r;
    auto& roll = *r.roll;
    roll.pixelsPerBeat = 40.0f; // a one-beat note is 40 px wide: 8 px handles, 10 px fades
    const auto note = zibrotest::addStoredNote (*r.p, 60, 2.0f, 1.0f);
    const int top = roll.midiNoteToY (60);
    // The body is inset 2 px at both ends, so at 40 px a beat it runs from bl to br = bl + 36. The
    // point bl + 18 is its middle, outside the 8 px handle and the 10 px fade at either end.
    const int bl = roll.beatToX (2.0f) + 2, br = roll.beatToX (2.0f) + 40 - 2;
    const juce::Point<int> body (bl + 18, top + 20), empty (600, top + 20);

    struct Case
    {
        const char* what;
        PianoRollComponent::Tool tool;
        juce::Point<int> at;
        int keys;
        Cursor want;
    };
    // The roll's own cursors are taken from its members because a JUCE cursor made from an image
    // equals only copies of itself; a second one built from the same picture would not match. The
    // limits come in pairs one pixel apart, the last that hits and the first that misses: 8 and 9
    // px for a handle, 10 and 11 px for a fade, 12 and 13 px down for the top zone.
    const Case cases[] = {
        { "eraser", PianoRollComponent::Eraser, body, 0, roll.eraserCursor },
        { "knife", PianoRollComponent::Knife, body, 0, roll.knifeCursor },
        { "draw bend", PianoRollComponent::DrawBend, body, 0, Cursor (Cursor::CrosshairCursor) },
        { "vibrato, no note at work", PianoRollComponent::Vibrato, body, 0, roll.vibratoCursor },
        { "pitch bend on empty space", PianoRollComponent::PitchBend, empty, 0, roll.pitchBendCursor },
        { "pitch bend on a note", PianoRollComponent::PitchBend, body, 0, Cursor (Cursor::CrosshairCursor) },
        { "pen on empty space", PianoRollComponent::Pen, empty, 0, roll.penCursor },
        { "pen on a body", PianoRollComponent::Pen, body, 0, Cursor (Cursor::DraggingHandCursor) },
        { "pen on a handle", PianoRollComponent::Pen, { bl + 8, top + 20 }, 0, Cursor (Cursor::LeftRightResizeCursor) },
        { "pointer on empty space", PianoRollComponent::Pointer, empty, 0, Cursor (Cursor::NormalCursor) },
        { "pointer on a body", PianoRollComponent::Pointer, body, 0, Cursor (Cursor::DraggingHandCursor) },
        { "left handle, 8 px", PianoRollComponent::Pointer, { bl + 8, top + 20 }, 0, Cursor (Cursor::LeftRightResizeCursor) },
        { "9 px in", PianoRollComponent::Pointer, { bl + 9, top + 20 }, 0, Cursor (Cursor::DraggingHandCursor) },
        { "right handle", PianoRollComponent::Pointer, { br - 8, top + 20 }, 0, Cursor (Cursor::LeftRightResizeCursor) },
        { "Ctrl", PianoRollComponent::Pointer, body, ctrl, roll.plusBadgeCursor },
        { "Alt", PianoRollComponent::Pointer, body, alt, Cursor (Cursor::UpDownResizeCursor) },
        { "fade in, 10 px, top zone", PianoRollComponent::Pointer, { bl + 10, top + 12 }, ctrl | alt, roll.fadeInCursor },
        { "11 px", PianoRollComponent::Pointer, { bl + 11, top + 12 }, ctrl | alt, Cursor (Cursor::NormalCursor) },
        { "below the top zone", PianoRollComponent::Pointer, { bl + 5, top + 13 }, ctrl | alt, Cursor (Cursor::NormalCursor) },
        { "fade out", PianoRollComponent::Pointer, { br - 10, top + 3 }, ctrl | alt, roll.fadeOutCursor },
    };
    for (const auto& c : cases)
    {
        roll.setCurrentTool (c.tool);
        EXPECT_TRUE (hoverAt (roll, c.at, c.keys) == c.want) << c.what;
    }
    EXPECT_TRUE (roll.mouseInside);
    EXPECT_EQ (roll.lastMousePosition, (juce::Point<int> (br - 10, top + 3)));
    juce::ignoreUnused (note);
}

// Covers two kinds of edge: the time selection's, read from an attached ruler, and a loop's, read
// from the stored notes.
TEST (PianoRollHover, TimeSelectionEdgesAndLoopRepetitionHandle)
{
    RollRig r;
    auto& roll = *r.roll;
    // Declared after the rig, so it is destroyed before the roll; the roll has to be detached from
    // it at the end of the test.
    BeatRulerComponent ruler;
    roll.setBeatRuler (&ruler);
    ruler.selectionStartBeat = 2.0f;
    ruler.selectionEndBeat = 6.0f;
    roll.setCurrentTool (PianoRollComponent::TimeSelect);
    // The selection's right edge in pixels. A hover up to 6 px past it resizes, and from 7 px the
    // tool's own I-beam is back.
    const int end = (int) (6.0f * roll.pixelsPerBeat);
    EXPECT_TRUE (hoverAt (roll, { end + 6, 300 }) == Cursor (Cursor::LeftRightResizeCursor)) << "6 px";
    EXPECT_TRUE (hoverAt (roll, { end + 7, 300 }) == Cursor (Cursor::IBeamCursor)) << "7 px";

    roll.setCurrentTool (PianoRollComponent::Pointer);
    const auto note = zibrotest::addStoredNote (*r.p, 60, 0.0f, 1.0f);
    // The loop covers beats 0 to 2 and rows 58 to 62, so the note at 60 lies inside it.
    const int loop = r.notes().createNoteLoop (0.0f, 2.0f, 62.0f, 58.0f, note.trackId);
    {
        // The lock covers just this write through the pointer into the store and is released
        // before the next hover.
        const auto held = r.notes().lockNotes();
        r.notes().findLoopById (loop)->repetitions = 1;
    }
    // The first pass ends at beat 2 and one repetition adds two more beats, so the handle sits at
    // 2 + 1 * 2 = 4. It answers at y = 3000 too, so its height does not depend on the loop's rows.
    const int rx = roll.beatToX (4.0f);
    EXPECT_TRUE (hoverAt (roll, { rx + 10, 3000 }, shift) == Cursor (Cursor::RightEdgeResizeCursor))
        << "10 px right of the last repetition, far below";
    EXPECT_FALSE (hoverAt (roll, { rx + 16, 3000 }, shift) == Cursor (Cursor::RightEdgeResizeCursor)) << "16 px";
    // The seam lies at beat 2, where the repetition starts. The note ends at beat 1, so no note
    // edge can claim this hover, and y has to be within the loop's rows.
    EXPECT_TRUE (hoverAt (roll, { roll.beatToX (2.0f) + 8, roll.midiNoteToY (60) }, ctrl | alt) == roll.loopSeamCursor)
        << "a repetition seam";
    // Must come before the ruler goes out of scope, or the roll would be left pointing at a
    // destroyed object.
    roll.setBeatRuler (nullptr);
}

// The loop tries both sides of the 80 px a beat threshold, and the checks after it go on from the
// highlight the 80 px pass leaves behind. The 80 px case therefore has to stay last.
TEST (PianoRollHover, PhonemeBoundariesFromEightyPixelsKeptOverAHandleClearedOnEmptySpace)
{
    RollRig r;
    makeVocal (r);
    auto& roll = *r.roll;
    const auto note = zibrotest::addStoredNote (*r.p, 60, 1.0f, 2.0f);
    edit (r, note.id, [] (Sonvale::Note& n) { n.editDetails().phonemes = "k a"; });
    const int y = roll.midiNoteToY (60) + 13;
    for (const auto& [ppb, hovers] : { std::pair { 79.0f, false }, { 80.0f, true } })
    {
        roll.pixelsPerBeat = ppb;
        roll.hoveredPhonemeNoteId = roll.hoveredPhonemeBoundaryIndex = -1;
        // Starts from no stored durations, where two phonemes meet in the middle of the note. The
        // 79 px pass ends with its durations still set, so without this they would carry over into
        // the next pass.
        edit (r, note.id, [] (Sonvale::Note& n) { n.editDetails().phonemeDurations.clear(); });
        const int w = (int) (2.0f * ppb);
        // The middle of the inset body: at 80 px a beat w is 160, so x is the note's start + 2 +
        // 156 / 2 = 80 px in.
        const int x = roll.beatToX (1.0f) + 2 + (w - 4) / 2;
        const auto cursor = hoverAt (roll, { x, y });
        EXPECT_EQ (roll.hoveredPhonemeNoteId, hovers ? note.id : -1) << ppb;
        // Index 1 is the boundary in front of the second phoneme, the only inner one of "k a"; -1
        // means none.
        EXPECT_EQ (roll.hoveredPhonemeBoundaryIndex, hovers ? 1 : -1) << ppb;
        EXPECT_TRUE (cursor == Cursor (hovers ? Cursor::LeftRightResizeCursor : Cursor::DraggingHandCursor)) << ppb;

        // A double click there resets the phoneme timing, only from 80 px a beat.
        edit (r, note.id, [] (Sonvale::Note& n) { n.editDetails().phonemeDurations = { 0.5f, 0.5f }; });
        roll.setCurrentTool (PianoRollComponent::Pointer);
        doubleClickAt (roll, { x, y });
        // The durations are gone exactly when the boundary could be hovered, so the hover and the
        // double click share one threshold.
        EXPECT_EQ (stored (r, note.id).details().phonemeDurations.empty(), hovers) << ppb;
    }
    // 4 px from the note's start is 2 px into the body, well inside the left handle and far from
    // the boundary. The highlight seen here is the one kept from the loop.
    hoverAt (roll, { roll.beatToX (1.0f) + 4, y });
    EXPECT_EQ (roll.hoveredPhonemeNoteId, note.id) << "over a handle the highlight stays";
    hoverAt (roll, { roll.beatToX (1.0f) + 4, y }, alt);
    EXPECT_EQ (roll.hoveredPhonemeNoteId, note.id) << "with a key held too";
    hoverAt (roll, { 1200, y });
    EXPECT_EQ (roll.hoveredPhonemeNoteId, -1) << "empty space clears it";
    EXPECT_EQ (roll.hoveredPhonemeBoundaryIndex, -1);
}
