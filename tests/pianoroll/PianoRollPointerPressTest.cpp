// The pointer press on a real processor: resize handles, loop seams, quick
// repeat, linking, the chord cursor, phoneme boundaries, fades, sample notes,
// duplicate arming, the loop box and vibrato handles.

#include "RollFacetCalls.h"
#include "RollMouseRig.h"

#include "pianoroll/LoopCrossfadeModifier.h"
#include "pianoroll/LoopEndModifier.h"
#include "pianoroll/NoteFadeModifier.h"
#include "pianoroll/NoteMoveModifier.h"
#include "pianoroll/NoteResizeModifier.h"
#include "pianoroll/SampleLoopCrossfadeModifier.h"
#include "pianoroll/SampleSlideModifier.h"
#include "pianoroll/VelocityModifier.h"
#include "playback/preview/PreviewServices.h"

using namespace mousetest;
using rolltest::undoCount;

namespace
{
// The move or resize gesture the press installed, as "NoteMoveModifier <id> <master harmonic>"
// or "NoteResizeModifier <id> start|end"; empty for anything else.
juce::String noteGesture (const PianoRollComponent& roll)
{
    // The release drops the modifier, so the pointer can be null here; dynamic_cast on null gives
    // null and both tests fall through to the empty string. The harmonic is read from the roll,
    // not from the modifier, so a move is described from two objects that the press has to set
    // together.
    if (const auto* move = dynamic_cast<const PianoRollComponent::NoteMoveModifier*> (roll.activeDragModifier.get()))
        return "NoteMoveModifier " + juce::String (move->noteId) + " "
               + juce::String (roll.linkRatioDragStartMasterHarmonic);
    if (const auto* resize = dynamic_cast<const PianoRollComponent::NoteResizeModifier*> (roll.activeDragModifier.get()))
        return "NoteResizeModifier " + juce::String (resize->noteId) + (resize->fromStart ? " start" : " end");
    return {};
}
} // namespace

// Walks a press across a 40 px note to find where each gesture begins. The start handle takes
// offsets 2 to 10 and the end handle 30 to 38. The outermost pixel on each side and the middle
// move the note instead, so abutting notes keep a grab point that does not resize.
TEST (PianoRollMouse, PointerHandlesByNoteWidth)
{
    RollRig r;
    auto& roll = *r.roll;
    roll.pixelsPerBeat = 40.0f; // a one-beat note is 40 px wide
    Mouse m { roll };
    const auto note = zibrotest::addStoredNote (*r.p, 60, 2.0f, 1.0f);
    // Beat 2 at 40 px a beat puts the note's left edge at 80 and its right edge at 120. This
    // literal must change together with pixelsPerBeat or the stored start beat.
    const int x0 = 80, y = rowY (roll, 60);
    const juce::String id (note.id);
    const juce::String move = "NoteMoveModifier " + id + " 1", start = "NoteResizeModifier " + id + " start",
                       end = "NoteResizeModifier " + id + " end";
    const std::pair<int, juce::String> cases[] = { { 1, move },  { 2, start }, { 10, start }, { 11, move },
                                                   { 29, move }, { 30, end },  { 38, end },   { 39, move } };
    for (const auto& [dx, want] : cases)
    {
        roll.calls.clear();
        // The cases press within a few pixels of each other in quick succession. A default time
        // lies at the epoch, which keeps a press from being taken as a quick repeat of the case
        // before it.
        roll.lastPointerPressTime = {};
        m.down (x0 + dx, y);
        EXPECT_EQ (noteGesture (roll), want) << "x = noteX + " << dx;
        m.up (x0 + dx, y);
    }
    // Narrow notes get thinner handles so that a middle part is left to move them by. The four
    // expectations fit (width - 16) / 2 rounded down: 20 gives 2, 26 gives 5, 31 gives 7 and 32
    // gives 8. The 40 px note above still shows 8 px handles, so the growth stops there.
    for (const auto& [width, handle] : { std::pair { 20, 2 }, { 26, 5 }, { 31, 7 }, { 32, 8 } })
    {
        Sonvale::Note n;
        n.startBeat = 0.0f;
        // The width is turned back into beats at the current zoom, so 20 px becomes 0.5 beat. The
        // note is never stored; the handle geometry is worked out from the note passed in.
        n.lengthBeats = (float) width / roll.pixelsPerBeat;
        EXPECT_EQ (roll.noteHandlesFor (n).handleWidth, handle) << width << " px";
    }
}

// A loop seam lying under a note competes with the note's own Ctrl+Alt drag. The seam wins up to
// and including 8 px, and from 9 px the velocity drag gets the press.
TEST (PianoRollMouse, PointerCtrlAltNearALoopSeamStartsTheLoopCrossfade)
{
    RollRig r;
    auto& roll = *r.roll;
    Mouse m { roll };
    const auto note = zibrotest::addStoredNote (*r.p, 60, 0.0f, 4.0f);
    // The loop covers beats 0 to 2 and rows 62 down to 58, so the note on row 60 runs through it
    // and on past its end to beat 4. Both presses therefore land on the note and on a row inside
    // the loop.
    const int loop = r.notes().createNoteLoop (0.0f, 2.0f, 62.0f, 58.0f, note.trackId);
    {
        // The loop is changed through a pointer into the shared store, so the lock must be held
        // while it is used. The braces release it before the press, which goes through the
        // processor's note store itself.
        const auto held = r.notes().lockNotes();
        r.notes().findLoopById (loop)->repetitions = 1;
    }
    const int seam = roll.beatToX (2.0f);
    m.down (seam + 8, rowY (roll, 60), left | ctrl | alt);
    EXPECT_NE (dynamic_cast<PianoRollComponent::LoopCrossfadeModifier*> (roll.activeDragModifier.get()), nullptr)
        << "8 px from the seam, over a note";
    m.up (seam + 8, rowY (roll, 60));
    m.down (seam + 9, rowY (roll, 60), left | ctrl | alt);
    EXPECT_EQ (dynamic_cast<PianoRollComponent::LoopCrossfadeModifier*> (roll.activeDragModifier.get()), nullptr);
    EXPECT_NE (dynamic_cast<PianoRollComponent::VelocityModifier*> (roll.activeDragModifier.get()), nullptr)
        << "9 px away: the note's own Ctrl+Alt gesture";
    m.up (seam + 9, rowY (roll, 60));
}

// Quick repeat needs both a recent press and a nearby one. With a press 300 ms old, 4 px away
// still creates a note, while 5 px away falls back to a box selection.
TEST (PianoRollMouse, PointerQuickRepeatOnEmptySpaceCreatesANote)
{
    RollRig r;
    auto& roll = *r.roll;
    Mouse m { roll };
    for (const auto& [distance, creates] : { std::pair { 4, true }, { 5, false } })
    {
        roll.calls.clear();
        // The earlier press is faked by writing its time and place, which avoids sleeping in the
        // test. Both are written again in each pass, so the distance is measured from x = 300 and
        // not from where the last pass pressed.
        roll.lastPointerPressTime = juce::Time::getCurrentTime() - juce::RelativeTime::milliseconds (300);
        roll.lastPointerPressPos = { 300, 400 };
        m.down (300 + distance, 400);
        EXPECT_EQ (roll.noteCreateDragActive, creates) << distance << " px";
        EXPECT_EQ (roll.isBoxSelecting, ! creates) << distance << " px";
        m.up (300 + distance, 400);
        r.notes().clearAllNotes(); // the made note would take the next press
    }
    roll.lastPointerPressTime = juce::Time::getCurrentTime() - juce::RelativeTime::milliseconds (500);
    roll.lastPointerPressPos = { 300, 400 };
    m.down (300, 400);
    EXPECT_TRUE (roll.isBoxSelecting) << "401 ms later";
    m.up (300, 400);
}

// The same Shift+Ctrl press has two outcomes, chosen by the selection. Two other selected notes
// are linked to the pressed note at once; with a single other note selected, the press starts a
// link line from the pressed note.
TEST (PianoRollMouse, PointerShiftCtrlLinksTheSelectionOrStartsALinkLine)
{
    RollRig r;
    auto& roll = *r.roll;
    Mouse m { roll };
    const auto master = zibrotest::addStoredNote (*r.p, 60, 0.0f, 1.0f);
    const auto a = zibrotest::addStoredNote (*r.p, 64, 2.0f, 1.0f);
    const auto b = zibrotest::addStoredNote (*r.p, 67, 4.0f, 1.0f);
    const auto at = rolltest::centreOf (roll, master);
    roll.selectedNoteIds = { a.id, b.id };
    ASSERT_EQ (roll.selectedNoteIds.size(), 2u);
    const auto steps = undoCount (*r.p);
    m.down (at.x, at.y, left | shift | ctrl);
    EXPECT_TRUE (hasLink (r, a.id, master.id));
    EXPECT_TRUE (hasLink (r, b.id, master.id));
    EXPECT_TRUE (roll.selectedNoteIds.empty());
    EXPECT_FALSE (roll.isDraggingLinkLine);
    // Two links are made but one undo step is recorded, so a single undo takes back the whole
    // press.
    EXPECT_EQ (undoCount (*r.p), steps + 1);
    m.up (at.x, at.y);

    roll.selectOnlyTimelineNote (a.id);
    m.down (at.x, at.y, left | shift | ctrl);
    EXPECT_TRUE (roll.isDraggingLinkLine) << "with one other note selected";
    EXPECT_EQ (roll.linkLineSourceNoteId, master.id);
    // Starting the line replaces the selection: the note selected before is dropped and the line's
    // source is selected in its place.
    EXPECT_EQ (roll.selectedNoteIds, std::set<int> { master.id });
    m.up (at.x, at.y);
}

TEST (PianoRollMouse, PointerClickWithTheChordCursorKeepsTheSelection)
{
    RollRig r;
    auto& roll = *r.roll;
    Mouse m { roll };
    const auto note = zibrotest::addStoredNote (*r.p, 60, 0.0f, 1.0f);
    roll.selectOnlyTimelineNote (note.id);
    rolltest::tunedOutputOf (*r.p).setChordCursorEnabled (true);
    // The press lands 2 px past beat 6, at 326 / 54 = 6.04 beats, yet the cursor is expected at
    // exactly 6.0, so the position is snapped.
    m.click (54 * 6 + 2, 400);
    EXPECT_EQ (roll.selectedNoteIds, std::set<int> { note.id });
    EXPECT_DOUBLE_EQ (rolltest::tunedOutputOf (*r.p).getChordCursorPosition(), 6.0);

    // Without it the click clears and sets the play start, which the DAW bridge is told.
    struct Bridge : Sonvale::preview::TransportBridge
    {
        // Positions are kept in order and play and stop are ignored. Comparing the whole vector
        // below also catches a position that is sent twice.
        std::vector<double> positions;
        void sendTransportPlay() override {}
        void sendTransportStop() override {}
        void sendTransportPosition (double beats) override { positions.push_back (beats); }
    } bridge;
    rolltest::transportOf (*r.p).setTransportBridge (&bridge);
    rolltest::tunedOutputOf (*r.p).setChordCursorEnabled (false);
    roll.lastPointerPressTime = {};
    m.click (54 * 3, 400);
    EXPECT_TRUE (roll.selectedNoteIds.empty()) << "without the chord cursor a click clears";
    EXPECT_DOUBLE_EQ (rolltest::transportOf (*r.p).getPreviewStartBeat(), 3.0);
    EXPECT_EQ (bridge.positions, std::vector<double> { 3.0 });
    // The bridge is declared after the rig and so is destroyed before it. Detaching it here keeps
    // the transport from holding a pointer to a dead object while the rig is torn down.
    rolltest::transportOf (*r.p).setTransportBridge (nullptr);
}

// Boundaries can be dragged from 80 pixels a beat, inclusive. At 79 the same spot on the note
// starts no boundary drag and the index stays at -1.
TEST (PianoRollMouse, PointerPhonemeBoundariesFromEightyPixelsABeat)
{
    RollRig r;
    makeVocal (r);
    auto& roll = *r.roll;
    Mouse m { roll };
    const auto note = zibrotest::addStoredNote (*r.p, 60, 1.0f, 2.0f);
    // Two phonemes give one inner boundary, reported as index 1. No timings are set, so it sits
    // halfway.
    edit (r, note.id, [] (Sonvale::Note& n) { n.editDetails().phonemes = "k a"; });
    for (const auto& [ppb, drags] : { std::pair { 79.0f, false }, { 80.0f, true } })
    {
        roll.pixelsPerBeat = ppb;
        roll.clearSelection();
        roll.calls.clear();
        roll.lastPointerPressTime = {};
        // The boundary between the halves: left + 2 + 0.5 x (w - 4).
        const int w = (int) (2.0f * ppb);
        // At 80 px a beat the note starts at 80 and is 160 wide, so x = 80 + 2 + 78 = 160. At 79
        // it is 79 + 2 + 77 = 158.
        const int x = roll.beatToX (1.0f) + 2 + (w - 4) / 2;
        m.down (x, rowY (roll, 60));
        EXPECT_EQ (roll.isDraggingPhonemeBoundary, drags) << ppb;
        EXPECT_EQ (roll.phonemeDragBoundaryIndex, drags ? 1 : -1) << ppb;
        m.up (x, rowY (roll, 60));
    }
}

// The fade zone is the upper half of the row, rounded down: 10 px of a 20 px row and 6 px of a 13
// px row. Each height is tried on the zone's last pixel and on the first one below it.
TEST (PianoRollMouse, PointerFadeHandlesNeedCtrlAltAndTheUpperZone)
{
    for (const auto& [rowHeight, zone] : { std::pair { 20.0f, 10 }, { 13.0f, 6 } })
    {
        // A new rig for each height means that nothing the first round's drags changed can carry
        // over into the second.
        RollRig r;
        auto& roll = *r.roll;
        // The height has to be set before the row's top is asked for, since midiNoteToY depends on
        // it.
        roll.noteHeight = rowHeight;
        Mouse m { roll };
        const auto note = zibrotest::addStoredNote (*r.p, 60, 1.0f, 2.0f);
        const int top = roll.midiNoteToY (60), x = roll.beatToX (1.0f) + 4;
        m.down (x, top + zone - 1, left | ctrl | alt);
        auto* fade = dynamic_cast<PianoRollComponent::NoteFadeModifier*> (roll.activeDragModifier.get());
        EXPECT_NE (fade, nullptr) << rowHeight << " px rows, " << zone - 1 << " px down";
        m.up (x, top + zone - 1);
        m.down (x, top + zone, left | ctrl | alt);
        EXPECT_NE (dynamic_cast<PianoRollComponent::VelocityModifier*> (roll.activeDragModifier.get()), nullptr)
            << "below the zone: a velocity drag";
        m.up (x, top + zone);
        // This press is inside the zone, 1 px below the top, so the missing Ctrl is what makes it
        // a velocity drag.
        m.down (x, top + 1, left | alt);
        EXPECT_NE (dynamic_cast<PianoRollComponent::VelocityModifier*> (roll.activeDragModifier.get()), nullptr)
            << "Alt alone: a velocity drag";
        m.up (x, top + 1);
        juce::ignoreUnused (note);
    }
}

// The presses build on each other and their order matters. The Ctrl press on the end handle
// switches the sample loop on, and the later loop end, crossfade and slide presses rely on it
// still being on.
TEST (PianoRollMouse, PointerSampleNotePresses)
{
    RollRig r;
    auto& roll = *r.roll; // a two-beat note is 108 px: 8 px handles
    Mouse m { roll };
    const auto note = zibrotest::addStoredNote (*r.p, 60, 1.0f, 2.0f);
    edit (r, note.id, [] (Sonvale::Note& n) { n.editDetails().samplePath = "/no/such/sample.wav"; });
    const int x0 = 54, y = rowY (roll, 60), lower = roll.midiNoteToY (60) + 20;
    const juce::String id (note.id);

    m.down (x0 + 4, y, left | shift);
    EXPECT_EQ (noteGesture (roll), "NoteResizeModifier " + id + " start");
    EXPECT_TRUE (roll.resizeStretchesSample) << "Shift in a handle stretches the sample";
    m.up (x0 + 4, y);
    // The flag set by the Shift press is cleared by hand so that the next resize starts without
    // stretching.
    roll.resizeStretchesSample = false;

    m.down (x0 + 104, y, left | ctrl);
    EXPECT_EQ (noteGesture (roll), "NoteResizeModifier " + id + " end");
    // The local note is a copy taken when it was stored, so the effect of a press has to be read
    // back from the store by id.
    EXPECT_TRUE (r.notes().findNoteById (note.id)->sampleLoop);
    EXPECT_FLOAT_EQ (r.notes().findNoteById (note.id)->details().sampleLoopLengthBeats, 2.0f) << "no sample loaded: the note's length";
    m.up (x0 + 104, y);

    // Half a beat is 27 px, so in a note running from 54 to 162 the loop boundaries fall at 81,
    // 108 and 135. The literal positions in the presses below come from these.
    edit (r, note.id, [] (Sonvale::Note& n) { n.editDetails().sampleLoopLengthBeats = 0.5f; });
    m.down (81 + 3, y);
    EXPECT_NE (dynamic_cast<PianoRollComponent::LoopEndModifier*> (roll.activeDragModifier.get()), nullptr)
        << "within 6 px of the loop end";
    m.up (81 + 3, y);

    m.down (108 + 5, lower, left | ctrl | alt);
    EXPECT_NE (dynamic_cast<PianoRollComponent::SampleLoopCrossfadeModifier*> (roll.activeDragModifier.get()), nullptr)
        << "within 10 px of the second loop boundary";
    m.up (108 + 5, lower);
    // Both distances are beyond the 10 px reach of the crossfade, so the press falls through to
    // sliding the sample.
    m.down (94, lower, left | ctrl | alt); // 13 and 14 px from the boundaries at 81 and 108
    EXPECT_NE (dynamic_cast<PianoRollComponent::SampleSlideModifier*> (roll.activeDragModifier.get()), nullptr);
    EXPECT_TRUE (roll.sampleSlideActive);
    m.up (94, lower);
    EXPECT_EQ (roll.activeDragModifier, nullptr) << "the release approved and dropped the gesture";
}

TEST (PianoRollMouse, PointerDuplicateArmingLoopBoxAndVibratoHandles)
{
    RollRig r;
    makeVocal (r);
    auto& roll = *r.roll;
    Mouse m { roll };
    const auto note = zibrotest::addStoredNote (*r.p, 60, 1.0f, 2.0f);
    const auto centre = rolltest::centreOf (roll, note);

    // A Shift click toggles a selected note off; Ctrl or an unselected note keep it.
    struct Case
    {
        const char* what;
        bool selectedBefore;
        int keys;
        bool selectedAfter;
    };
    const Case cases[] = { { "Shift on a selected note", true, shift, false },
                           { "Shift on an unselected note", false, shift, true },
                           { "Ctrl on a selected note", true, ctrl, true } };
    for (const auto& c : cases)
    {
        if (c.selectedBefore)
            roll.selectOnlyTimelineNote (note.id);
        else
            roll.clearSelection();
        roll.lastPointerPressTime = {};
        // Shift and Ctrl both arm a duplicate drag on the press, but nothing moves before the
        // release, so it ends as a plain click. Ctrl alone asks for the incoming links to be
        // copied. The selection is read after the release, when the click has been settled.
        m.down (centre.x, centre.y, left | c.keys);
        EXPECT_TRUE (roll.duplicateDragPending) << c.what;
        EXPECT_EQ (roll.duplicateDragCopiesIncomingLinks, c.keys == ctrl) << c.what;
        m.up (centre.x, centre.y);
        EXPECT_FALSE (roll.duplicateDragPending);
        EXPECT_EQ (roll.selectedNoteIds.count (note.id) == 1, c.selectedAfter) << c.what;
    }

    // Vibrato marks on a selected sung note: the switch and the fade-in handle.
    roll.selectOnlyTimelineNote (note.id);
    edit (r, note.id, [] (Sonvale::Note& n) { n.editDetails().vibrato.length = 50.0f; });
    const int top = roll.midiNoteToY (60);
    roll.lastPointerPressTime = {};
    // The note spans 54 to 162, and a 50 % vibrato takes its last 54 px, starting at 108. The
    // switch is pressed 1 px past that start.
    m.down (109, top + 21);
    EXPECT_FLOAT_EQ (r.notes().findNoteById (note.id)->details().vibrato.length, 0.0f) << "the switch turns it off";
    m.up (109, top + 21);
    // Off, the switch stands at the note's end, past the resize handle.
    roll.lastPointerPressTime = {};
    m.down (161, top + 21);
    EXPECT_FLOAT_EQ (r.notes().findNoteById (note.id)->details().vibrato.length, 75.0f) << "and on at 75";
    m.up (161, top + 21);
    // The switch left the length at 75, which would start the vibrato at 81 and put the fade-in's
    // end near 101. Going back to 50 makes the position pressed next valid.
    edit (r, note.id, [] (Sonvale::Note& n) { n.editDetails().vibrato.length = 50.0f; });
    roll.lastPointerPressTime = {};
    m.down (121, top + 7); // fade-in end: 108 + 25 % of the 54 px vibrato, at the envelope's top
    EXPECT_TRUE (roll.isDraggingVibratoHandle);
    EXPECT_EQ (roll.vibratoHandleKind, 5);
    EXPECT_FLOAT_EQ (roll.vibratoHandleStartValue, 25.0f);
    m.up (121, top + 7);
    EXPECT_FALSE (roll.isDraggingVibratoHandle);
    EXPECT_EQ (roll.vibratoHandleNoteId, -1);

    // A Shift press on empty space starts a loop box; the release makes the loop when it spans a grid step.
    roll.lastPointerPressTime = {};
    // The count is taken after the vibrato presses, so that undo steps of theirs are not mixed
    // into the one expected here. That step is recorded on the press, before any loop exists.
    const auto steps = undoCount (*r.p);
    m.down (54 * 6, roll.midiNoteToY (72), left | shift);
    EXPECT_TRUE (roll.isCreatingLoop);
    EXPECT_EQ (undoCount (*r.p), steps + 1);
    // The drag is replaced by writing the box's far corner directly. Its end is in beats but its
    // bottom is in pixels, and the release turns that pixel row back into pitch 65 for the stored
    // loop.
    roll.loopCreateEnd = roll.loopCreateStart + 2.0f;
    roll.loopCreateBottomY = (float) roll.midiNoteToY (65);
    m.up (54 * 8, roll.midiNoteToY (65));
    EXPECT_FALSE (roll.isCreatingLoop);
    const auto loops = r.notes().getNoteLoops();
    ASSERT_EQ (loops.size(), 1u);
    EXPECT_EQ (roll.selectedLoopId, loops[0].id);
    EXPECT_FLOAT_EQ (loops[0].startBeat, 6.0f);
    EXPECT_FLOAT_EQ (loops[0].endBeat, 8.0f);
    EXPECT_FLOAT_EQ (loops[0].yTop, 72.0f);
    EXPECT_FLOAT_EQ (loops[0].yBottom, 65.0f);
}
