// The floating lattice panel: closing by Escape, its size limit and staying
// inside its parent; and the editor showing, hiding and reopening it, a later
// editor opening it at the last saved bounds. The editor cases skip without a
// display (run them under xvfb-run).

#include "lattice/LatticeFloatingPanel.h"

#include "editor/EditorRig.h"
#include "support/MessagePump.h"
#include "support/ScopedTempHome.h"

namespace
{
// Both points are in the component's own coordinates. The press position is passed separately so
// that a drag event can report how far it has come from its start.
juce::MouseEvent mouse (juce::Component& c, juce::Point<float> at, juce::Point<float> down)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at,
                             juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, now, down, now, 1, true);
}

// Member order matters: the temporary home comes first so that the processor is created inside it,
// and the processor exists before the panel that is built on it.
struct PanelRig
{
    zibrotest::ScopedTempHome home;
    std::unique_ptr<ProcessorFacets> owner = createProcessor (ProcessorFlavour::standaloneProgram());
    juce::Component parent;
    std::unique_ptr<LatticeFloatingPanel> panel = std::make_unique<LatticeFloatingPanel> (*owner);
    int closes = 0;

    // A 400 x 300 panel in an 800 x 600 parent can have its top left corner anywhere from (0, 0)
    // to (400, 300).
    PanelRig()
    {
        parent.setSize (800, 600);
        parent.addAndMakeVisible (*panel);
        panel->setBounds (100, 100, 400, 300);
        panel->onClose = [this] { ++closes; };
    }
    // The panel refers to the processor and goes first. Messages still queued are then delivered
    // while the temporary home exists, since members are destroyed only after this body.
    ~PanelRig()
    {
        panel.reset();
        owner.reset();
        zibrotest::pumpPending();
    }
};
} // namespace

TEST (LatticePanel, EscapeClosesAndOtherKeysPass)
{
    PanelRig rig;
    EXPECT_TRUE (rig.panel->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (rig.closes, 1);
    // Returning false leaves the key to other handlers.
    EXPECT_FALSE (rig.panel->keyPressed (juce::KeyPress ('a', {}, 'a')));
    rig.panel->onClose = nullptr;
    EXPECT_TRUE (rig.panel->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey))) << "handled without a callback";
    rig.panel->getCloseButton().triggerClick();
}

// The title bar takes 26 pixels, which leaves 300 - 26 = 274 for the view. The close button keeps
// 3 pixels from the top and from the right edge: 377 + 20 + 3 = 400.
TEST (LatticePanel, LayoutAndItsSizeLimit)
{
    PanelRig rig;
    EXPECT_EQ (rig.panel->getView().getBounds(), juce::Rectangle<int> (0, 26, 400, 274));
    EXPECT_EQ (rig.panel->getCloseButton().getBounds(), juce::Rectangle<int> (377, 3, 20, 20));
    juce::Rectangle<int> wanted (100, 100, 100, 50);
    // The flags say that the bottom and right edges are being stretched, as when pulling the lower
    // right corner. The request of 100 x 50 is raised to the minimum.
    rig.panel->getConstrainer().setBoundsForComponent (rig.panel.get(), wanted, false, false, true, true);
    EXPECT_EQ (rig.panel->getWidth(), 340);
    EXPECT_EQ (rig.panel->getHeight(), 260);
}

TEST (LatticePanel, DraggingStopsAtTheParentsEdgesAndSavesTheBounds)
{
    PanelRig rig;
    auto& panel = *rig.panel;
    // A point inside the 26 pixel title bar, where a drag moves the panel.
    const juce::Point<float> grip { 50, 10 };
    panel.mouseDown (mouse (panel, grip, grip));
    // Both drags go far beyond the parent, so the result is the clamp alone: first the top left
    // corner, then 800 - 400 and 600 - 300.
    panel.mouseDrag (mouse (panel, grip + juce::Point<float> (-500, -500), grip));
    EXPECT_EQ (panel.getPosition(), juce::Point<int> (0, 0));
    panel.mouseDrag (mouse (panel, grip + juce::Point<float> (2000, 2000), grip));
    EXPECT_EQ (panel.getBounds(), juce::Rectangle<int> (400, 300, 400, 300));
    panel.mouseUp (mouse (panel, grip, grip));
    EXPECT_EQ (LatticeFloatingPanel::savedBounds, panel.getBounds());
    // savedBounds is static and outlives the panel; left set, it would decide the placement in
    // later tests of the same process.
    LatticeFloatingPanel::savedBounds = {};
}

// Empty saved bounds mean the default: 640 x 440 centred in 1000 x 800 starts at (180, 180). Saved
// bounds keep their size and are only shifted inside, so x 900 becomes 1000 - 500 = 500 and y -40
// becomes 0.
TEST (LatticePanel, PlacementUsesSavedBoundsClampedOrTheCentredDefault)
{
    LatticeFloatingPanel::savedBounds = {};
    EXPECT_EQ (LatticeFloatingPanel::placementIn ({ 0, 0, 1000, 800 }), juce::Rectangle<int> (180, 180, 640, 440));
    LatticeFloatingPanel::savedBounds = { 900, -40, 500, 400 };
    EXPECT_EQ (LatticeFloatingPanel::placementIn ({ 0, 0, 1000, 800 }), juce::Rectangle<int> (500, 0, 500, 400));
    LatticeFloatingPanel::savedBounds = {};
}

TEST (LatticePanelInEditor, EscapeHidesAndUnchecksReopeningShowsTheSamePanel)
{
    EDITOR_NEEDS_DISPLAY();
    LatticeFloatingPanel::savedBounds = {};
    editortest::ProcessorRig rig (true);
    auto editor = editortest::openEditor (*rig.p);
    editor->setLatticeVisible (true);
    ASSERT_NE (editor->latticePanel, nullptr);
    auto* panel = dynamic_cast<LatticeFloatingPanel*> (editor->latticePanel.get());
    ASSERT_NE (panel, nullptr);
    EXPECT_TRUE (panel->isVisible());
    EXPECT_TRUE (editor->latticeButton.getToggleState());
    EXPECT_EQ (panel->getBounds(), juce::Rectangle<int> (640, 440).withCentre (editor->getLocalBounds().getCentre()));

    // Away from the centre, so that reopening can show that the hidden panel kept its place and
    // was not laid out again.
    panel->setTopLeftPosition (30, 40);
    EXPECT_TRUE (panel->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (panel->isVisible());
    EXPECT_FALSE (editor->latticeButton.getToggleState());
    EXPECT_FALSE (editor->latticeVisible);

    editor->setLatticeVisible (true);
    EXPECT_EQ (editor->latticePanel.get(), panel);
    EXPECT_TRUE (panel->isVisible());
    EXPECT_EQ (panel->getPosition(), juce::Point<int> (30, 40));

    // Selecting through the view reaches the piano roll.
    panel->getView().onNoteClicked (7, false);
    // The second argument adds to the selection instead of replacing it, so both ids remain.
    panel->getView().onNoteClicked (9, true);
    EXPECT_EQ (editortest::rollSelection (*editor), (std::set<int> { 7, 9 }));
    EXPECT_EQ (panel->getView().selectionProvider(), (std::set<int> { 7, 9 }));
    editortest::closeEditor (*rig.p, editor);
}

TEST (LatticePanelInEditor, ALaterEditorOpensItAtTheSavedBoundsClamped)
{
    EDITOR_NEEDS_DISPLAY();
    editortest::ProcessorRig rig (true);
    auto editor = editortest::openEditor (*rig.p);
    // Only 100 of the 500 pixels would fit to the right of this x, so the panel is expected to be
    // shifted left to the editor's width minus 500.
    LatticeFloatingPanel::savedBounds = { editor->getWidth() - 100, 50, 500, 400 };
    editor->setLatticeVisible (true);
    EXPECT_EQ (editor->latticePanel->getBounds(), juce::Rectangle<int> (editor->getWidth() - 500, 50, 500, 400));
    editortest::closeEditor (*rig.p, editor);
    LatticeFloatingPanel::savedBounds = {};
}
