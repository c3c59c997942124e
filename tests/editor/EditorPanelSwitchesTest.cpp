// The switches of the chord and JI chord windows, the lattice window and the
// score view: first places, clamping into a smaller editor, the chord cursor
// following the panels, the window closes, the whole JI chord switch, and a
// note clicked in a view becoming the roll's selection.

#include "EditorWiringRig.h"

#include "chordpanel/ChordPanelComponent.h"
#include "jichordpanel/JIChordPanelComponent.h"
#include "lattice/LatticeFloatingPanel.h"
#include "lattice/LatticeView.h"
#include "processor/NotesAndLinks.h"
#include "processor/TunedOutput.h"
#include "support/NoteBuilders.h"
#include "ui/FloatingPanel.h"

namespace
{
using namespace editortest;
using R = juce::Rectangle<int>;

// The lattice window's saved place is static and outlives an editor, so it is cleared at both ends
// of a test. Clearing it after the base has made the editor is early enough, since the window is
// made at its first show.
struct SwitchRig : WiringRig
{
    SwitchRig()
    {
        LatticeFloatingPanel::savedBounds = {};
        // The first places expected below are worked out from this size.
        e().setSize (1200, 900);
    }
    ~SwitchRig() { LatticeFloatingPanel::savedBounds = {}; }
    TunedOutput& cursor() { return p().getTunedOutput(); }
};

TEST (EditorPanelSwitches, WindowsTakeTheirFirstPlaceThenStayOrAreClampedIn)
{
    EDITOR_NEEDS_DISPLAY();
    struct Case
    {
        const char* what;
        std::function<void (SonvaleEditor&, bool)> show;
        // The window is looked up by a function because its pointer is null until the first show.
        std::function<juce::Component* (SonvaleEditor&)> window;
        R first;
    };
    // The first places are centred in the 1200 x 900 editor: for the JI chords (1200 - 540) / 2 =
    // 330 and (900 - 600) / 2 = 150, for the lattice (1200 - 640) / 2 = 280 and (900 - 440) / 2 =
    // 230.
    const std::vector<Case> cases {
        { "JI chords", [] (SonvaleEditor& e, bool on) { e.setJIChordWindowShown (on); },
          [] (SonvaleEditor& e) -> juce::Component* { return e.jiChordWindow.get(); }, R (330, 150, 540, 600) },
        { "chords", [] (SonvaleEditor& e, bool on) { e.setChordWindowShown (on); },
          [] (SonvaleEditor& e) -> juce::Component* { return e.chordWindow.get(); }, R (400, 190, 400, 520) },
        { "lattice", [] (SonvaleEditor& e, bool on) { e.setLatticeVisible (on); },
          [] (SonvaleEditor& e) -> juce::Component* { return e.latticePanel.get(); }, R (280, 230, 640, 440) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A new rig for each window, so that none of them inherits the shrunken editor or a place
        // from the case before.
        SwitchRig r;
        auto& e = r.e();
        c.show (e, false);
        EXPECT_EQ (c.window (e), nullptr) << "hiding before the first show makes nothing";
        c.show (e, true);
        auto* w = c.window (e);
        ASSERT_NE (w, nullptr);
        EXPECT_TRUE (w->isVisible());
        EXPECT_EQ (w->getParentComponent(), &e);
        EXPECT_EQ (w->getBounds(), c.first);
        if (std::string (c.what) == "lattice")
            continue; // its place is the lattice window's own (saved on release)
        // This place fits the editor, with its right edge at 1150 of 1200 and its bottom at 800 of
        // 900, so showing it again has no reason to move it.
        w->setBounds (700, 300, 450, 500); // moved by the user
        c.show (e, true);
        EXPECT_EQ (w->getBounds(), R (700, 300, 450, 500)) << "a shown window stays where it is";
        c.show (e, false);
        EXPECT_FALSE (w->isVisible());
        EXPECT_EQ (c.window (e), w) << "hidden, kept";
        // The editor shrinks while the window is hidden, and the next show brings it in: x = 900 -
        // 450 = 450, y = 700 - 500 = 200.
        e.setSize (900, 700);
        c.show (e, true);
        EXPECT_EQ (w->getBounds(), R (450, 200, 450, 500)) << "clamped into the smaller editor";
        c.show (e, false);
        // Now 300 - 450 and 250 - 500 are both negative, so the limit at 0 decides and the top
        // left corner stays reachable.
        e.setSize (300, 250);
        c.show (e, true);
        EXPECT_EQ (w->getPosition(), juce::Point<int> (0, 0)) << "larger than the editor: at 0";
    }
}

TEST (EditorPanelSwitches, ClosingTheChordWindowsFollowsTheCursorAndTheToggles)
{
    EDITOR_NEEDS_DISPLAY();
    SwitchRig r;
    auto& e = r.e();
    e.chordPanelButton.triggerClick();
    // triggerClick() posts its click as a message, so the loop has to run before the effect can be
    // checked.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    ASSERT_TRUE (e.chordPanelVisible);
    ASSERT_NE (e.chordWindow, nullptr);
    EXPECT_TRUE (r.cursor().isChordCursorEnabled());
    // A set position tells a cursor that is left alone (still 4.0) from one that is switched off
    // (-1.0).
    r.cursor().setChordCursorPosition (4.0);

    // The circle still shows: the cursor stays.
    e.circleOfFifthsShown = true;
    // The window's close callback is called directly, as its close button would do.
    e.chordWindow->onClose();
    EXPECT_FALSE (e.chordPanelVisible);
    EXPECT_FALSE (e.chordWindow->isVisible());
    EXPECT_FALSE (e.chordPanelButton.getToggleState());
    EXPECT_TRUE (r.cursor().isChordCursorEnabled());
    EXPECT_EQ (r.cursor().getChordCursorPosition(), 4.0);

    // Nothing shown: off and unset.
    e.circleOfFifthsShown = false;
    // The first close cleared this flag; it is set again by hand together with the window, so that
    // the second close starts from an open panel.
    e.chordPanelVisible = true;
    e.setChordWindowShown (true);
    e.chordWindow->onClose();
    EXPECT_FALSE (r.cursor().isChordCursorEnabled());
    EXPECT_EQ (r.cursor().getChordCursorPosition(), -1.0);

    // The JI chord window's close also empties its tones.
    e.setJIChordPanelVisible (true, false, -1);
    EXPECT_TRUE (r.cursor().isChordCursorEnabled());
    EXPECT_TRUE (e.jiChordButton.getToggleState());
    // Tones are planted and the reference bar is shown, so that the close has something to empty
    // and hide.
    e.jiChordPanel.selectedTones = { { 1, 60, 261.6, false } };
    e.jiChordPanel.referenceBar.setVisible (true);
    e.jiChordWindow->onClose();
    EXPECT_FALSE (e.jiChordPanelVisible);
    EXPECT_FALSE (e.jiChordWindow->isVisible());
    EXPECT_FALSE (e.jiChordButton.getToggleState());
    EXPECT_TRUE (e.jiChordPanel.selectedTones.empty());
    EXPECT_FALSE (e.jiChordPanel.referenceBar.isVisible());
    EXPECT_FALSE (r.cursor().isChordCursorEnabled());
}

TEST (EditorPanelSwitches, TheWholeJIChordSwitchSetsTheViewAndTakesTheSelection)
{
    EDITOR_NEEDS_DISPLAY();
    SwitchRig r;
    auto& e = r.e();
    auto& panel = e.jiChordPanel;
    const int c = zibrotest::addStoredNote (r.p(), 60, 0.0f).id;
    // Selected before the panel is shown, because the show itself has to pick the selection up.
    rollFields (e.pianoRoll).selectedNoteIds = { c };
    // The second argument chooses the map view and the third the shape; an index of 0 or more
    // makes that shape active.
    e.setJIChordPanelVisible (true, true, 2);
    EXPECT_TRUE (e.jiChordPanelVisible);
    EXPECT_TRUE (e.jiChordWindow->isVisible());
    EXPECT_TRUE (panel.mapView);
    EXPECT_TRUE (panel.shapeActive);
    EXPECT_EQ (panel.shapeIndex, 2);
    // The size is asserted first, since the next line reads element 0.
    ASSERT_EQ (panel.selectedTones.size(), 1u) << "the selection is taken at once";
    EXPECT_EQ (panel.selectedTones[0].noteId, c);

    // Below -1 the third argument chooses a song view instead of a shape: -2 gives mode 1 and -3
    // gives mode 2. The stored note provides the ratios.
    e.setJIChordPanelVisible (true, false, -2);
    EXPECT_EQ (panel.songViewMode, 1);
    EXPECT_FALSE (panel.projectNoteRatios.empty());
    e.setJIChordPanelVisible (true, false, -3);
    EXPECT_EQ (panel.songViewMode, 2);

    e.setJIChordPanelVisible (false, false, -1);
    EXPECT_FALSE (e.jiChordPanelVisible);
    EXPECT_FALSE (e.jiChordWindow->isVisible());
    EXPECT_FALSE (e.jiChordButton.getToggleState());
    // The tones go although the note is still selected in the roll.
    EXPECT_TRUE (panel.selectedTones.empty());
}

TEST (EditorPanelSwitches, ANoteClickedInAViewBecomesTheSelectionAndSetsTheVelocity)
{
    EDITOR_NEEDS_DISPLAY();
    SwitchRig r;
    auto& e = r.e();
    auto roll = rollFields (e.pianoRoll);
    int a = 0, b = 0;
    // The pointers let the loop write both ids back. The pitches come out as 60 + 3 = 63 and 60 +
    // 11 = 71, and b, stored second, has the higher id, which the last case below relies on.
    for (auto [id, velocity] : { std::pair { &a, 30 }, std::pair { &b, 110 } })
    {
        auto n = zibrotest::addStoredNote (r.p(), 60 + velocity / 10, 0.0f);
        *id = n.id;
        // The note is edited through the pointer with the notes locked; the lock ends with each
        // turn, before the next note is added.
        const auto lock = r.p().getNotesAndLinks().lockNotes();
        r.p().getNotesAndLinks().findNoteForEdit (n.id)->velocity = velocity;
    }
    int changes = 0;
    roll.onSelectionChanged = [&] { ++changes; };
    e.setLatticeVisible (true);
    auto& view = static_cast<LatticeFloatingPanel&> (*e.latticePanel).getView();
    ASSERT_TRUE (view.onNoteClicked);
    roll.selectedNoteIds = { a };
    // The view asks the roll for its selection through this provider and sees the set assigned
    // just above.
    EXPECT_EQ (view.selectionProvider(), (std::set<int> { a }));

    struct Case
    {
        int clicked;
        bool additive;
        int anchorBefore;
        std::set<int> selection;
        int velocity;
    };
    // Each case starts from the selection the one before it left: {a}, {b}, {a, b}, {a}. Their
    // order therefore matters, while the anchor is set anew for every click.
    const std::vector<Case> cases {
        { b, false, -1, { b }, 110 },     // replaced; the only note sets the velocity
        { a, true, b, { a, b }, 110 },    // added; the anchor still selected wins
        { a, false, b, { a }, 30 },       // the anchor left the selection: the note chosen
        { b, true, 99999, { a, b }, 110 } // an anchor that is gone: the highest id
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.clicked);
        roll.velocityAnchorNoteId = c.anchorBefore;
        view.onNoteClicked (c.clicked, c.additive);
        EXPECT_EQ (roll.selectedNoteIds, c.selection);
        EXPECT_EQ (roll.velocityAnchorValue, c.velocity);
    }
    // One notification for each click, neither missing nor doubled.
    EXPECT_EQ (changes, (int) cases.size());

    // Hiding keeps the window; the toggle follows.
    e.setLatticeVisible (false);
    EXPECT_FALSE (e.latticePanel->isVisible());
    EXPECT_FALSE (e.latticeButton.getToggleState());
}

TEST (EditorPanelSwitches, TheScoreSwitchKeepsItsFlagAndButton)
{
    EDITOR_NEEDS_DISPLAY();
    SwitchRig r;
    auto& e = r.e();
    // On comes before off, so the second turn checks a real change and not the state the editor
    // started in.
    for (const bool on : { true, false })
    {
        e.setScoreNotationVisible (on);
        EXPECT_EQ (e.scoreNotationVisible, on);
        EXPECT_EQ (e.scoreViewButton.getToggleState(), on);
    }
}
} // namespace
