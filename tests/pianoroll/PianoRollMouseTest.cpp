// Mouse press, drag and release on a real processor: the right press and its
// menus, time-selection edges, eraser and draw-bend presses, the middle-button
// view drag, the link-line release; the pointer press (resize handles, loop
// seams, quick repeat, linking, the chord cursor, phonemes, fades); the drag
// routing with its small drags; screenshots of a box, a link line and a
// stretched selection.

#include "ChordMenuRig.h"
#include "RollFacetCalls.h"
#include "RollGestureRig.h"

#include "arranger/BeatRulerComponent.h"
#include "model/Track.h"
#include "playback/preview/PreviewServices.h"
#include "pianoroll/LoopCrossfadeModifier.h"
#include "pianoroll/LoopEndModifier.h"
#include "pianoroll/SampleLoopCrossfadeModifier.h"
#include "pianoroll/SampleSlideModifier.h"
#include "pianoroll/NoteFadeModifier.h"
#include "pianoroll/NoteMoveModifier.h"
#include "pianoroll/NoteResizeModifier.h"
#include "pianoroll/VelocityModifier.h"
#include "playback/preview/PreviewServices.h"
#include "processor/NotePreviews.h"
#include "processor/VocalTracks.h"
#include "vocal/VocalCurveStores.h"

#include <numeric>

namespace
{
using rolltest::HeldKeys;
using rolltest::RollRig;
using rolltest::undoCount;

constexpr int left = juce::ModifierKeys::leftButtonModifier;
constexpr int right = juce::ModifierKeys::rightButtonModifier;
constexpr int middle = juce::ModifierKeys::middleButtonModifier;
constexpr int shift = juce::ModifierKeys::shiftModifier;
constexpr int ctrl = juce::ModifierKeys::ctrlModifier;
constexpr int alt = juce::ModifierKeys::altModifier;

juce::MouseEvent eventAt (PianoRollComponent& roll, int x, int y, int flags)
{
    return rolltest::eventAt (roll, { x, y }, flags);
}

// Press, drags and release with the keys held for the hit tests too.
struct Mouse
{
    PianoRollComponent& roll;
    void down (int x, int y, int flags = left)
    {
        const HeldKeys keys (flags);
        roll.mouseDown (eventAt (roll, x, y, flags));
    }
    void drag (int x, int y, int flags = left)
    {
        const HeldKeys keys (flags);
        roll.mouseDrag (eventAt (roll, x, y, flags));
    }
    void up (int x, int y, int flags = 0)
    {
        const HeldKeys keys (flags);
        roll.mouseUp (eventAt (roll, x, y, flags));
    }
    void click (int x, int y, int flags = left)
    {
        down (x, y, flags);
        up (x, y, flags & ~(left | right | middle));
    }
};

// The move or resize gesture the press installed, as "NoteMoveModifier <id> <master harmonic>"
// or "NoteResizeModifier <id> start|end"; empty for anything else.
juce::String noteGesture (const PianoRollComponent& roll)
{
    if (const auto* move = dynamic_cast<const PianoRollComponent::NoteMoveModifier*> (roll.activeDragModifier.get()))
        return "NoteMoveModifier " + juce::String (move->noteId) + " "
               + juce::String (roll.linkRatioDragStartMasterHarmonic);
    if (const auto* resize = dynamic_cast<const PianoRollComponent::NoteResizeModifier*> (roll.activeDragModifier.get()))
        return "NoteResizeModifier " + juce::String (resize->noteId) + (resize->fromStart ? " start" : " end");
    return {};
}

int rowY (const PianoRollComponent& roll, int midi) { return roll.midiNoteToY (midi) + (int) roll.noteHeight / 2; }

void makeVocal (RollRig& r, int trackIndex = 0)
{
    r.p->getTrackSettings().getTracksForEdit()[(size_t) trackIndex].synthType = Sonvale::SynthType::DiffSinger;
}

template <typename Write>
void edit (RollRig& r, int id, Write&& write)
{
    {
        const auto held = r.notes().lockNotes();
        write (*r.notes().findNoteForEdit (id));
    }
    r.notes().markNoteLinkDataChanged (true);
}

bool hasLink (RollRig& r, int slave, int master)
{
    for (const auto& l : r.notes().getLinks())
        if (l.slaveNoteId == slave && l.masterNoteId == master)
            return true;
    return false;
}
} // namespace

// --- press and release ---

TEST (PianoRollMouse, RightClickOpensTheChordMenuOrTheBounceMenu)
{
    RollRig r (2);
    makeVocal (r, 1);
    auto& roll = *r.roll; // 54 px a beat, 27 px a row
    Mouse m { roll };
    const auto note = zibrotest::addStoredNote (*r.p, 60, 1.0f, 1.0f);
    const auto other = zibrotest::addStoredNote (*r.p, 62, 3.0f, 1.0f);
    const int vocalTrack = r.p->getTrackSettings().getTracks()[1].id;
    const auto sung = zibrotest::addStoredNote (*r.p, 64, 5.0f, 1.0f, vocalTrack);

    // The chord menu's browser of chords from the root, with the pitch, beat and note it was opened for.
    const auto fromRootBrowser = [&roll] () -> const PianoRollComponent::ChordDropdownComponent* {
        if (roll.contextRootDropdown == nullptr)
            return nullptr;
        auto& root = *roll.contextRootDropdown;
        root.mouseMove (rolltest::popupEvent (root, root.rowBounds (1).getCentre()));
        return roll.chordDropdown.get();
    };
    m.click (54 * 8 + 3, rowY (roll, 50), right);
    auto* browser = fromRootBrowser();
    ASSERT_NE (browser, nullptr);
    EXPECT_EQ (browser->rootMidiNote, 50) << "empty space: the row";
    EXPECT_FLOAT_EQ (browser->startBeat, 8.0f) << "the snapped beat";
    EXPECT_EQ (browser->anchorNoteId, -1);

    roll.destroyContextPopups();
    r.clock.ms += 300; // past the menu's quiet period
    roll.selectOnlyTimelineNote (other.id);
    m.click (54 + 20, rowY (roll, 60), right | shift);
    browser = fromRootBrowser();
    ASSERT_NE (browser, nullptr);
    EXPECT_EQ (browser->rootMidiNote, 60);
    EXPECT_FLOAT_EQ (browser->startBeat, 1.0f);
    EXPECT_EQ (browser->anchorNoteId, note.id);
    EXPECT_EQ (roll.selectedNoteIds, std::set<int> { other.id }) << "Shift leaves the selection";
    roll.destroyContextPopups();
    r.clock.ms += 300;
    m.click (54 + 20, rowY (roll, 60), right);
    EXPECT_EQ (roll.selectedNoteIds, std::set<int> { note.id });
    ASSERT_FALSE (r.log.empty());
    const auto rightClick = std::find_if (r.log.rbegin(), r.log.rend(),
                                          [] (const auto& l) { return l.startsWith ("[RIGHT CLICK]"); });
    ASSERT_NE (rightClick, r.log.rend());
    EXPECT_TRUE (rightClick->startsWith ("[RIGHT CLICK] noteId=" + juce::String (note.id) + " midiNote=60"));

    roll.multiTrackMode = true;
    roll.setSelectedTrackIds ({ vocalTrack });
    roll.destroyContextPopups();
    roll.calls.clear();
    r.log.clear();
    r.clock.ms += 300;
    juce::StringArray shownMenu;
    roll.onShowMenu = [&] (juce::PopupMenu& menu, const juce::PopupMenu::Options&, std::function<void (int)>) {
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            shownMenu.add (it.getItem().text);
    };
    m.click (54 * 5 + 20, rowY (roll, 64), right);
    EXPECT_EQ (shownMenu.joinIntoString ("|"), "Bounce to Audio||Cancel") << "the bounce menu";
    EXPECT_FALSE (roll.hasOpenContextDropdowns());
    EXPECT_EQ (r.log.size(), 1u) << "the log line is written for the bounce menu too";
}

TEST (PianoRollMouse, TimeSelectionEdgesAndAClickThatClearsTheRuler)
{
    RollRig r;
    auto& roll = *r.roll;
    roll.setCurrentTool (PianoRollComponent::TimeSelect);
    BeatRulerComponent ruler;
    roll.setBeatRuler (&ruler);
    Mouse m { roll };
    const auto inside = zibrotest::addStoredNote (*r.p, 60, 3.0f, 1.0f);
    zibrotest::addStoredNote (*r.p, 60, 8.0f, 1.0f);

    struct Case
    {
        const char* what;
        float start, end;
        int x;
        bool stretches, fromRight;
    };
    const Case cases[] = {
        { "6 px right of the start grabs it", 2.0f, 6.0f, 108 + 6, true, false },
        { "6 px left of the end grabs it", 2.0f, 6.0f, 324 - 6, true, true },
        { "7 px from the start: a new selection", 2.0f, 6.0f, 108 - 7, false, false },
        { "both edges near: the end wins", 2.0f, 2.15f, 112, true, true },
    };
    for (const auto& c : cases)
    {
        ruler.timeSelectionStart = c.start;
        ruler.timeSelectionEnd = c.end;
        const auto steps = undoCount (*r.p);
        m.down (c.x, 100);
        EXPECT_EQ (roll.isStretchingSelection, c.stretches) << c.what;
        EXPECT_EQ (roll.isTimeSelecting, ! c.stretches) << c.what;
        if (c.stretches)
        {
            EXPECT_EQ (roll.stretchFromRightEdge, c.fromRight) << c.what;
            EXPECT_EQ (roll.stretchAnchorBeat, c.fromRight ? c.start : c.end) << c.what;
            EXPECT_EQ (undoCount (*r.p), steps + 1) << c.what;
            if (c.end > 3.0f)
            {
                ASSERT_EQ (roll.stretchOriginals.size(), 1u) << "only the notes overlapping the selection";
                EXPECT_EQ (roll.stretchOriginals[0].id, inside.id);
            }
        }
        m.up (c.x, 100);
        EXPECT_FALSE (roll.isStretchingSelection || roll.isTimeSelecting);
    }
    ruler.timeSelectionStart = 2.0f;
    ruler.timeSelectionEnd = 6.0f;
    m.click (500, 100);
    EXPECT_FALSE (ruler.hasTimeSelection()) << "a click without drag clears the ruler";
    EXPECT_EQ (ruler.getTimeSelectionStart(), -1.0f);
}

TEST (PianoRollMouse, EraserAndDrawBendPresses)
{
    RollRig r;
    auto& roll = *r.roll;
    Mouse m { roll };
    const auto note = zibrotest::addStoredNote (*r.p, 60, 1.0f, 1.0f);
    roll.setCurrentTool (PianoRollComponent::Eraser);
    auto steps = undoCount (*r.p);
    m.click (400, rowY (roll, 40));
    EXPECT_EQ (undoCount (*r.p), steps) << "nothing erased, no snapshot";
    m.click (54 + 10, rowY (roll, 60));
    EXPECT_EQ (r.notes().findNoteById (note.id), nullptr);
    EXPECT_EQ (undoCount (*r.p), steps + 1);

    roll.setCurrentTool (PianoRollComponent::DrawBend);
    roll.setSnapDivision (4); // quarter-beat grid
    steps = undoCount (*r.p);
    m.down (54 * 4 + 3, rowY (roll, 65));
    ASSERT_NE (roll.bendStrokeCreatedNoteId, -1);
    const int created = roll.bendStrokeCreatedNoteId;
    const auto* n = r.notes().findNoteById (created);
    ASSERT_NE (n, nullptr);
    EXPECT_EQ (n->midiNote, 65);
    EXPECT_EQ (n->velocity, 100);
    EXPECT_GE (n->lengthBeats, 1.0f / 16.0f);
    EXPECT_EQ (roll.selectedNoteIds, std::set<int> { created });
    EXPECT_EQ (undoCount (*r.p), steps + 1);
    edit (r, created, [] (Sonvale::Note& s) { s.lengthBeats = 0.325f; }); // 1.3 grid steps
    m.up (54 * 5, rowY (roll, 65));
    EXPECT_FLOAT_EQ (r.notes().findNoteById (created)->lengthBeats, 0.5f) << "rounded up to two grid steps";
    EXPECT_TRUE (r.notes().findNoteById (created)->pitchBendPoints.empty()) << "a one-point stroke fits nothing";
    EXPECT_FALSE (roll.isDrawingBendStroke);
}

TEST (PianoRollMouse, EraserSweepsAndClipInstancesTakeOneUndoStepEach)
{
    RollRig r;
    auto& roll = *r.roll;
    Mouse m { roll };
    roll.setCurrentTool (PianoRollComponent::Eraser);
    const auto a = zibrotest::addStoredNote (*r.p, 60, 1.0f, 1.0f);
    const auto b = zibrotest::addStoredNote (*r.p, 60, 3.0f, 1.0f);

    auto steps = undoCount (*r.p);
    m.down (10, rowY (roll, 60));
    m.drag (54 + 20, rowY (roll, 60));
    m.drag (54 * 2 + 20, rowY (roll, 60));
    m.drag (54 * 3 + 20, rowY (roll, 60));
    m.up (54 * 3 + 20, rowY (roll, 60));
    EXPECT_EQ (r.notes().findNoteById (a.id), nullptr);
    EXPECT_EQ (r.notes().findNoteById (b.id), nullptr);
    EXPECT_EQ (undoCount (*r.p), steps + 1) << "a sweep from empty space: one step for both";

    std::vector<int> ids;
    rolltest::addLoopingClip (*r.p, 0, 7, 8.0f, 2.0f, 2, { 62 }, &ids);
    const auto pass = rolltest::instance (*r.p, 7, ids[0], 1);
    ASSERT_TRUE (pass.has_value());
    steps = undoCount (*r.p);
    m.click (rolltest::centreOf (roll, *pass).x, rolltest::centreOf (roll, *pass).y);
    EXPECT_FALSE (rolltest::instance (*r.p, 7, ids[0], 1).has_value()) << "the pressed instance is gone";
    EXPECT_EQ (undoCount (*r.p), steps + 1) << "a pressed clip instance: one step";
}

TEST (PianoRollMouse, MiddlePressPansOrZoomsFromThePitchStrip)
{
    RollRig r;
    auto& roll = *r.roll;
    Mouse m { roll };
    m.down (30, 500, middle);
    EXPECT_TRUE (roll.isViewDragging);
    EXPECT_TRUE (roll.viewDragZooms) << "inside the 60 px strip";
    m.up (30, 500);
    EXPECT_FALSE (roll.isViewDragging || roll.viewDragZooms);
    EXPECT_EQ (roll.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));
    m.down (60, 500, middle);
    EXPECT_FALSE (roll.viewDragZooms) << "x 60 is past the strip";
    m.up (60, 500);

    // In a viewport: a zoom drag stays within 8..80 px rows.
    juce::Viewport viewport;
    viewport.setViewedComponent (&roll, false);
    viewport.setBounds (0, 0, 800, 600);
    viewport.setViewPosition (0, 1000);
    for (const int dx : { -1000, 1000 })
    {
        const int stripY = viewport.getViewPositionY() + 300;
        m.down (10, stripY, middle);
        ASSERT_TRUE (roll.viewDragZooms);
        m.drag (10 + dx, stripY, middle);
        EXPECT_GE (roll.noteHeight, 8.0f);
        EXPECT_LE (roll.noteHeight, 80.0f);
        EXPECT_EQ (roll.noteHeight, dx < 0 ? 8.0f : 80.0f);
        m.up (10 + dx, stripY);
    }
    // Elsewhere a pan: the content follows the mouse.
    viewport.setViewPosition (200, 100);
    const auto before = viewport.getViewPosition();
    m.down (400, 300, middle);
    ASSERT_FALSE (roll.viewDragZooms);
    m.drag (350, 280, middle);
    EXPECT_EQ (viewport.getViewPosition(), before + juce::Point<int> (50, 20));
    m.up (350, 280);
    viewport.setViewedComponent (nullptr, false);
}

TEST (PianoRollMouse, ReleaseOfAGestureApprovesItAndOffersTheNotesToLoops)
{
    RollRig r;
    auto& roll = *r.roll;
    // A loop over the notes' places made before them: they join it only when offered.
    const int loop = r.notes().createNoteLoop (0.0f, 4.0f, 64.0f, 60.0f, 0);
    const auto a = zibrotest::addStoredNote (*r.p, 60, 1.0f, 1.0f);
    const auto b = zibrotest::addStoredNote (*r.p, 62, 3.0f, 1.0f);
    ASSERT_LT (r.notes().findNoteById (a.id)->loopId, 0);
    struct StillMove : rolltest::FakeDrag
    {
        bool stayed;
        bool* approved;
        StillMove (PianoRollComponent& roll, bool s, bool* done) : FakeDrag (roll, 0), stayed (s), approved (done) {}
        bool noteStayedAtPress (int) const override { return stayed; }
        void approve() override { *approved = true; }
    };
    for (const bool stayed : { true, false })
    {
        roll.selectedNoteIds = { b.id, a.id };
        roll.clickSelectNoteId = a.id;
        roll.calls.clear();
        const int commits = roll.projectionCommitChecks;
        bool approved = false;
        roll.installDragModifier (std::make_unique<StillMove> (roll, stayed, &approved));
        Mouse { roll }.up (10, 10);
        EXPECT_TRUE (approved);
        EXPECT_EQ (roll.activeDragModifier, nullptr);
        EXPECT_EQ (roll.clickSelectNoteId, -1);
        const std::set<int> selected = stayed ? std::set<int> { a.id } : std::set<int> { a.id, b.id };
        EXPECT_EQ (roll.selectedNoteIds, selected)
            << "a plain click on a note of a larger selection selects only it";
        EXPECT_EQ (roll.projectionCommitChecks, commits + 1);
        for (const int id : roll.selectedNoteIds)
            EXPECT_EQ (r.notes().findNoteById (id)->loopId, loop) << "the selected notes are offered to the loops";
    }
}

TEST (PianoRollMouse, LinkLineReleases)
{
    RollRig r;
    auto& roll = *r.roll;
    Mouse m { roll };
    const auto source = zibrotest::addStoredNote (*r.p, 60, 0.0f, 1.0f);
    const auto target = zibrotest::addStoredNote (*r.p, 67, 2.0f, 1.0f);
    const auto third = zibrotest::addStoredNote (*r.p, 55, 4.0f, 1.0f);
    // Where a note is now (a link may have moved its slave).
    const auto at = [&] (const Sonvale::Note& n) { return rolltest::centreOf (roll, *r.notes().findTimelineNoteById (n.id)); };
    const auto line = [&] (const Sonvale::Note& from, juce::Point<int> to, int flags = 0)
    {
        m.down (at (from).x, at (from).y, left | shift | ctrl);
        EXPECT_TRUE (roll.isDraggingLinkLine);
        m.drag (to.x, to.y, left | shift | ctrl);
        EXPECT_EQ (roll.linkLineEnd, to.toFloat());
        m.up (to.x, to.y, flags);
        EXPECT_FALSE (roll.isDraggingLinkLine);
        EXPECT_TRUE (roll.selectedNoteIds.empty());
    };

    auto steps = undoCount (*r.p);
    line (source, { 700, 900 });
    line (source, at (source));
    EXPECT_TRUE (r.notes().getLinks().empty());
    EXPECT_EQ (undoCount (*r.p), steps) << "on nothing or on the source: no edit, no step";

    line (source, at (target));
    EXPECT_TRUE (hasLink (r, target.id, source.id)) << "the note under the pointer becomes the slave";
    steps = undoCount (*r.p);
    line (source, at (target));
    EXPECT_EQ (r.notes().getLinks().size(), 1u);
    EXPECT_EQ (undoCount (*r.p), steps + 1) << "an existing slave: no change but an undo step";

    line (target, at (source));
    EXPECT_TRUE (r.notes().getLinks().empty()) << "a reverse link is removed";

    zibrotest::addLink (*r.p, target.id, third.id, 2, 1); // an octave: the target stays on its row
    line (source, at (target), alt);
    EXPECT_TRUE (hasLink (r, target.id, source.id));
    EXPECT_TRUE (hasLink (r, target.id, third.id)) << "with Alt the other master stays";
    for (const auto& l : r.notes().getLinks())
        if (l.masterNoteId == source.id)
            r.notes().deleteLinkById (l.id);
    line (source, at (target));
    EXPECT_TRUE (hasLink (r, target.id, source.id));
    EXPECT_FALSE (hasLink (r, target.id, third.id)) << "without Alt the slave keeps one master";
}

TEST (PianoRollMouse, ReleaseEndsTheFirstOfSeveralGestures)
{
    RollRig r;
    auto& roll = *r.roll;
    roll.isDraggingPhonemeBoundary = true;
    roll.phonemeDragNoteId = 5;
    roll.isTimeSelecting = true;
    roll.isBoxSelecting = true;
    Mouse { roll }.up (10, 10);
    EXPECT_FALSE (roll.isDraggingPhonemeBoundary);
    EXPECT_EQ (roll.phonemeDragNoteId, -1);
    EXPECT_TRUE (roll.isTimeSelecting) << "only the first gesture ends";
    EXPECT_TRUE (roll.isBoxSelecting);
}

// --- the pointer press ---

TEST (PianoRollMouse, PointerHandlesByNoteWidth)
{
    RollRig r;
    auto& roll = *r.roll;
    roll.pixelsPerBeat = 40.0f; // a one-beat note is 40 px wide
    Mouse m { roll };
    const auto note = zibrotest::addStoredNote (*r.p, 60, 2.0f, 1.0f);
    const int x0 = 80, y = rowY (roll, 60);
    const juce::String id (note.id);
    const juce::String move = "NoteMoveModifier " + id + " 1", start = "NoteResizeModifier " + id + " start",
                       end = "NoteResizeModifier " + id + " end";
    const std::pair<int, juce::String> cases[] = { { 1, move },  { 2, start }, { 10, start }, { 11, move },
                                                   { 29, move }, { 30, end },  { 38, end },   { 39, move } };
    for (const auto& [dx, want] : cases)
    {
        roll.calls.clear();
        roll.lastPointerPressTime = {};
        m.down (x0 + dx, y);
        EXPECT_EQ (noteGesture (roll), want) << "x = noteX + " << dx;
        m.up (x0 + dx, y);
    }
    for (const auto& [width, handle] : { std::pair { 20, 2 }, { 26, 5 }, { 31, 7 }, { 32, 8 } })
    {
        Sonvale::Note n;
        n.startBeat = 0.0f;
        n.lengthBeats = (float) width / roll.pixelsPerBeat;
        EXPECT_EQ (roll.noteHandlesFor (n).handleWidth, handle) << width << " px";
    }
}

TEST (PianoRollMouse, PointerCtrlAltNearALoopSeamStartsTheLoopCrossfade)
{
    RollRig r;
    auto& roll = *r.roll;
    Mouse m { roll };
    const auto note = zibrotest::addStoredNote (*r.p, 60, 0.0f, 4.0f);
    const int loop = r.notes().createNoteLoop (0.0f, 2.0f, 62.0f, 58.0f, note.trackId);
    {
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

TEST (PianoRollMouse, PointerQuickRepeatOnEmptySpaceCreatesANote)
{
    RollRig r;
    auto& roll = *r.roll;
    Mouse m { roll };
    for (const auto& [distance, creates] : { std::pair { 4, true }, { 5, false } })
    {
        roll.calls.clear();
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
    EXPECT_EQ (undoCount (*r.p), steps + 1);
    m.up (at.x, at.y);

    roll.selectOnlyTimelineNote (a.id);
    m.down (at.x, at.y, left | shift | ctrl);
    EXPECT_TRUE (roll.isDraggingLinkLine) << "with one other note selected";
    EXPECT_EQ (roll.linkLineSourceNoteId, master.id);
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
    m.click (54 * 6 + 2, 400);
    EXPECT_EQ (roll.selectedNoteIds, std::set<int> { note.id });
    EXPECT_DOUBLE_EQ (rolltest::tunedOutputOf (*r.p).getChordCursorPosition(), 6.0);

    // Without it the click clears and sets the play start, which the DAW bridge is told.
    struct Bridge : Sonvale::preview::TransportBridge
    {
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
    rolltest::transportOf (*r.p).setTransportBridge (nullptr);
}

TEST (PianoRollMouse, PointerPhonemeBoundariesFromEightyPixelsABeat)
{
    RollRig r;
    makeVocal (r);
    auto& roll = *r.roll;
    Mouse m { roll };
    const auto note = zibrotest::addStoredNote (*r.p, 60, 1.0f, 2.0f);
    edit (r, note.id, [] (Sonvale::Note& n) { n.editDetails().phonemes = "k a"; });
    for (const auto& [ppb, drags] : { std::pair { 79.0f, false }, { 80.0f, true } })
    {
        roll.pixelsPerBeat = ppb;
        roll.clearSelection();
        roll.calls.clear();
        roll.lastPointerPressTime = {};
        // The boundary between the halves: left + 2 + 0.5 x (w - 4).
        const int w = (int) (2.0f * ppb);
        const int x = roll.beatToX (1.0f) + 2 + (w - 4) / 2;
        m.down (x, rowY (roll, 60));
        EXPECT_EQ (roll.isDraggingPhonemeBoundary, drags) << ppb;
        EXPECT_EQ (roll.phonemeDragBoundaryIndex, drags ? 1 : -1) << ppb;
        m.up (x, rowY (roll, 60));
    }
}

TEST (PianoRollMouse, PointerFadeHandlesNeedCtrlAltAndTheUpperZone)
{
    for (const auto& [rowHeight, zone] : { std::pair { 20.0f, 10 }, { 13.0f, 6 } })
    {
        RollRig r;
        auto& roll = *r.roll;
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
        m.down (x, top + 1, left | alt);
        EXPECT_NE (dynamic_cast<PianoRollComponent::VelocityModifier*> (roll.activeDragModifier.get()), nullptr)
            << "Alt alone: a velocity drag";
        m.up (x, top + 1);
        juce::ignoreUnused (note);
    }
}

TEST (PianoRollMouse, PointerSampleNotePresses)
{
    RollRig r;
    auto& roll = *r.roll; // a two-beat note is 108 px: 8 px handles
    Mouse m { roll };
    const auto note = zibrotest::addStoredNote (*r.p, 60, 1.0f, 2.0f);
    edit (r, note.id, [] (Sonvale::Note& n) { n.editDetails().samplePath = "/no/such/sample.wav"; });
    const int x0 = 54, y = rowY (roll, 60), lower = roll.midiNoteToY (60) + 20;
    const juce::String id (note.id);
    const auto type = [&] { return roll.activeDragModifier != nullptr ? roll.activeDragModifier->getType() : -1; };

    m.down (x0 + 4, y, left | shift);
    EXPECT_EQ (noteGesture (roll), "NoteResizeModifier " + id + " start");
    EXPECT_TRUE (roll.resizeStretchesSample) << "Shift in a handle stretches the sample";
    m.up (x0 + 4, y);
    roll.resizeStretchesSample = false;

    m.down (x0 + 104, y, left | ctrl);
    EXPECT_EQ (noteGesture (roll), "NoteResizeModifier " + id + " end");
    EXPECT_TRUE (r.notes().findNoteById (note.id)->sampleLoop);
    EXPECT_FLOAT_EQ (r.notes().findNoteById (note.id)->details().sampleLoopLengthBeats, 2.0f) << "no sample loaded: the note's length";
    m.up (x0 + 104, y);

    edit (r, note.id, [] (Sonvale::Note& n) { n.editDetails().sampleLoopLengthBeats = 0.5f; });
    m.down (81 + 3, y);
    EXPECT_NE (dynamic_cast<PianoRollComponent::LoopEndModifier*> (roll.activeDragModifier.get()), nullptr)
        << "within 6 px of the loop end";
    m.up (81 + 3, y);

    m.down (108 + 5, lower, left | ctrl | alt);
    EXPECT_NE (dynamic_cast<PianoRollComponent::SampleLoopCrossfadeModifier*> (roll.activeDragModifier.get()), nullptr)
        << "within 10 px of the second loop boundary";
    m.up (108 + 5, lower);
    m.down (94, lower, left | ctrl | alt); // 13 and 14 px from the boundaries at 81 and 108
    EXPECT_NE (dynamic_cast<PianoRollComponent::SampleSlideModifier*> (roll.activeDragModifier.get()), nullptr);
    EXPECT_TRUE (roll.sampleSlideActive);
    m.up (94, lower);
    EXPECT_EQ (type(), -1) << "the release approved and dropped the gesture";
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
    m.down (109, top + 21);
    EXPECT_FLOAT_EQ (r.notes().findNoteById (note.id)->details().vibrato.length, 0.0f) << "the switch turns it off";
    m.up (109, top + 21);
    // Off, the switch stands at the note's end, past the resize handle.
    roll.lastPointerPressTime = {};
    m.down (161, top + 21);
    EXPECT_FLOAT_EQ (r.notes().findNoteById (note.id)->details().vibrato.length, 75.0f) << "and on at 75";
    m.up (161, top + 21);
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
    const auto steps = undoCount (*r.p);
    m.down (54 * 6, roll.midiNoteToY (72), left | shift);
    EXPECT_TRUE (roll.isCreatingLoop);
    EXPECT_EQ (undoCount (*r.p), steps + 1);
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

// --- drag routing ---

TEST (PianoRollMouse, AnOpenPopupEatsDragsAndEndsTheGesture)
{
    RollRig r;
    auto& roll = *r.roll;
    Mouse m { roll };
    m.down (100, 100);
    ASSERT_TRUE (roll.isBoxSelecting);
    roll.contextMenuOpen = true;
    m.drag (300, 300);
    EXPECT_FALSE (roll.isBoxSelecting);
    EXPECT_EQ (roll.selectionBox.getWidth(), 0);
    roll.contextMenuOpen = false;
    roll.contextMenuClosedMs = r.clock.counter;
    r.clock.counter += 119;
    m.down (100, 100);
    EXPECT_FALSE (roll.isBoxSelecting) << "119 ms after the popup closed";
    r.clock.counter += 1;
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
    viewport.setViewedComponent (&roll, false);
    viewport.setBounds (0, 0, 800, 600);
    roll.installDragModifier (std::make_unique<rolltest::FakeDrag> (roll, 0));
    Mouse m { roll };
    m.drag (795, 300);
    EXPECT_TRUE (roll.autoPanActive);
    EXPECT_TRUE (roll.isTimerRunning());
    const double firstTick = roll.autoPanLastTickMs;
    r.clock.ms += 50.0;
    m.drag (796, 300);
    EXPECT_EQ (roll.autoPanLastTickMs, firstTick) << "later drags leave the tick alone";

    const auto note = zibrotest::addStoredNote (*r.p, 60, 1.0f, 1.0f);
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
    roll.pixelsPerBeat = 100.0f;
    Mouse m { roll };
    const auto two = zibrotest::addStoredNote (*r.p, 60, 1.0f, 2.0f);   // 200 px
    const auto three = zibrotest::addStoredNote (*r.p, 62, 4.0f, 3.0f); // 300 px
    edit (r, two.id, [] (Sonvale::Note& n) { n.editDetails().phonemes = "k a"; });
    edit (r, three.id, [] (Sonvale::Note& n) { n.editDetails().phonemes = "s a n"; });
    const auto durations = [&] (int id) {
        const auto& d = r.notes().findNoteById (id)->details().phonemeDurations;
        return std::vector<float> (d.begin(), d.end());
    };
    const auto sum = [] (const std::vector<float>& d) { return std::accumulate (d.begin(), d.end(), 0.0f); };
    const auto start = [&] (int id, int boundary) {
        roll.isDraggingPhonemeBoundary = true;
        roll.phonemeDragNoteId = id;
        roll.phonemeDragBoundaryIndex = boundary;
    };

    start (two.id, 1);
    m.drag (0, 0);
    auto d = durations (two.id);
    ASSERT_EQ (d.size(), 2u);
    EXPECT_NEAR (d[0], 0.02f, 1e-5f) << "stops at 0.02";
    EXPECT_NEAR (sum (d), 1.0f, 1e-5f);
    m.drag (2000, 0);
    d = durations (two.id);
    EXPECT_NEAR (d[0], 0.98f, 1e-5f) << "stops at 0.98";
    EXPECT_NEAR (sum (d), 1.0f, 1e-5f);

    start (three.id, 2);
    m.drag (roll.beatToX (4.0f), 0); // far left of the note
    d = durations (three.id);
    ASSERT_EQ (d.size(), 3u);
    EXPECT_NEAR (d[1], 0.02f, 1e-5f) << "0.02 short of the neighbour's start";
    EXPECT_NEAR (sum (d), 1.0f, 1e-5f);

    // Zoomed so far out mid-drag that the note is 4 px wide: durations kept, no NaN.
    const auto kept = durations (three.id);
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
    m.down (roll.beatToX (6.0f), 100);
    ASSERT_TRUE (roll.isStretchingSelection);
    m.drag (0, 100); // far left of the anchor at 2
    const float scale = 0.01f / 4.0f;
    EXPECT_NEAR (r.notes().findNoteById (a.id)->startBeat, 2.0f, 1e-5f);
    EXPECT_NEAR (r.notes().findNoteById (b.id)->startBeat, 2.0f + 2.0f * scale, 1e-5f);
    EXPECT_FLOAT_EQ (r.notes().findNoteById (a.id)->lengthBeats, 0.01f) << "at least 0.01 beats";
    EXPECT_FLOAT_EQ (r.notes().findNoteById (b.id)->lengthBeats, 0.01f);
    EXPECT_NEAR (ruler.getTimeSelectionEnd(), 2.01f, 1e-5f);
    m.up (0, 100);
    EXPECT_EQ (rolltest::transportOf (*r.p).getTimeSelectionStretchCount(), stretchesBefore + 1);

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
        return std::pair { 0, 0 };
    };
    startRatio (false, 3, 2);
    r.p->getNotePreviews().stopAllPreviews();
    const auto previews = rolltest::pendingPreviews (*r.p);
    m.drag (0, 500 - 19);
    EXPECT_EQ (harmonics(), (std::pair { 3, 2 })) << "19 px: nothing";
    EXPECT_EQ (rolltest::pendingPreviews (*r.p), previews);
    m.drag (0, 500 - 20);
    EXPECT_EQ (harmonics(), (std::pair { 4, 2 })) << "20 px up: 4/2, not reduced";
    EXPECT_EQ (rolltest::pendingPreviews (*r.p), previews + 2) << "both notes previewed once";
    EXPECT_EQ (r.notes().findTimelineNoteById (slave.id)->midiNote, 60) << "an octave above the master";
    m.drag (0, 500 - 35);
    EXPECT_EQ (rolltest::pendingPreviews (*r.p), previews + 2) << "within the same step: no preview";
    m.up (0, 465);
    EXPECT_FALSE (roll.isDraggingLinkRatio);

    startRatio (true, 4, 1);
    m.drag (0, 500 + 200);
    EXPECT_EQ (harmonics().second, 1) << "a master harmonic of 1 goes no lower";
    m.up (0, 700);
    startRatio (true, 4, 32767);
    m.drag (0, 500 - 200);
    EXPECT_EQ (harmonics().second, 32767);
    m.up (0, 300);
}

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
    m.drag (54 * 4 + 10, roll.midiNoteToY (59), 0);
    EXPECT_EQ (roll.selectedNoteIds, (std::set<int> { a.id, b.id })) << "falls through to the box";
    EXPECT_NE (r.notes().findNoteById (a.id), nullptr);
    m.up (54 * 4 + 10, roll.midiNoteToY (59));
    roll.currentTool = PianoRollComponent::Pointer;

    // With the chord cursor a box under 5 px keeps the selection.
    rolltest::tunedOutputOf (*r.p).setChordCursorEnabled (true);
    roll.lastPointerPressTime = {};
    m.down (600, 600);
    m.drag (604, 596);
    EXPECT_EQ (roll.selectedNoteIds.size(), 2u) << "4 px both ways";
    m.drag (605, 600);
    EXPECT_TRUE (roll.selectedNoteIds.empty()) << "5 px: the box takes over";
    m.up (605, 600);
}

TEST (PianoRollMouse, VocalPitchDragsAndTheirReleases)
{
    RollRig r;
    auto& roll = *r.roll;
    Mouse m { roll };
    auto& store = r.p->getVocalTracks().getPitchCurveStore();
    rolltest::transportOf (*r.p).setPreviewBpm (120.0); // 0.5 s a beat
    const auto last = [&] { return store.calls.empty() ? juce::String() : store.calls.back(); };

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
    m.drag (108, 446);
    EXPECT_EQ (last(), "shiftPitchRange 0.5000 1.5000 2.0000 11");
    EXPECT_EQ (roll.vocalPitchShiftAnchorY, 446.0f);
    m.up (108, 446);
    EXPECT_FALSE (roll.isShiftingVocalPitch || roll.vocalPitchShiftRange);

    // Drawing, smoothing and erasing the touched range.
    roll.currentTool = PianoRollComponent::DrawPitch;
    roll.isDrawingVocalPitch = true;
    roll.vocalPitchLastBeat = 1.0f;
    const int a4 = (int) ((127.0f - 69.0f) * roll.noteHeight);
    m.drag (108, a4);
    EXPECT_EQ (last(), "drawUserPitch 0.4688 1.0312 440.0000");
    roll.vocalPitchDrawMode = 3;
    m.drag (162, a4);
    EXPECT_EQ (last(), "smoothPitch 0.9688 1.5312");
    roll.vocalPitchErasing = true;
    m.drag (216, a4);
    EXPECT_EQ (last(), "drawUserPitch 1.4688 2.0312 0.0000");

    // A straight line and a sine act at the release.
    for (const auto& [mode, want] : { std::pair { 1, juce::String ("drawLinearPitch 0.5000 1.0000 220.0000 440.0000") },
                                      { 2, juce::String ("drawSinePitch 0.5000 1.0000 330.0000 110.0000 0.1250") } })
    {
        store.calls.clear();
        roll.isDrawingVocalPitch = true;
        roll.vocalPitchDrawMode = mode;
        roll.vocalPitchShapeStartBeat = 2.0f;
        roll.vocalPitchShapeStartHz = 220.0f;
        m.up (54, a4);
        ASSERT_EQ (store.calls.size(), 2u);
        EXPECT_EQ (store.calls[0], want);
        EXPECT_EQ (store.calls[1], "notifyEditComplete 0");
        EXPECT_FALSE (roll.isDrawingVocalPitch);
        EXPECT_EQ (roll.vocalPitchDrawMode, 0);
    }

    store.calls.clear();
    roll.isShiftingVocalPitch = true;
    roll.vocalPitchShiftRange = false;
    roll.noteHeight = 0.0f;
    m.drag (10, 10);
    EXPECT_TRUE (store.calls.empty()) << "no row height: no pitch";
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
    m.drag (54 * 4, roll.midiNoteToY (59));
    r.paint (area);
    EXPECT_EQ (r.count (PianoRollComponent::PaintLayer::selectionBox), 1);
    EXPECT_EQ (roll.selectedNoteIds.size(), 3u);
    zibrotest::savePng (r.lastImage, rolltest::shotsFolder().getChildFile ("mouse-box.png"));
    m.up (54 * 4, roll.midiNoteToY (59));

    const auto from = rolltest::centreOf (roll, notes[0]);
    const auto to = rolltest::centreOf (roll, notes[3]);
    m.down (from.x, from.y, left | shift | ctrl);
    m.drag (to.x, to.y - 30, left | shift | ctrl);
    r.paint (area);
    EXPECT_EQ (r.count (PianoRollComponent::PaintLayer::linkLine), 1);
    zibrotest::savePng (r.lastImage, rolltest::shotsFolder().getChildFile ("mouse-link-line.png"));
    m.up (to.x, to.y - 30);

    roll.setCurrentTool (PianoRollComponent::TimeSelect);
    ruler.timeSelectionStart = 1.0f;
    ruler.timeSelectionEnd = 5.0f;
    m.down (roll.beatToX (5.0f), area.getY() + 10);
    m.drag (roll.beatToX (8.0f), area.getY() + 10);
    r.paint (area);
    EXPECT_EQ (r.count (PianoRollComponent::PaintLayer::timeSelection), 1);
    EXPECT_NEAR (r.notes().findNoteById (notes[1].id)->startBeat, 1.0f + 1.0f * 7.0f / 4.0f, 1e-4f);
    zibrotest::savePng (r.lastImage, rolltest::shotsFolder().getChildFile ("mouse-stretched-selection.png"));
    m.up (roll.beatToX (8.0f), area.getY() + 10);
}
