// The main editor's overlays fill its window, and floating panels come back
// inside it.

#include "EditorLayoutRig.h"

#include "chordpanel/ChordPanelComponent.h"
#include "ui/FloatingPanel.h"
#include "jichordpanel/JIChordPanelComponent.h"
#include "editor/ProjectBrowserOverlay.h"
#include "settings/SettingsMenuComponent.h"
#include "settings/SettingsOverlayComponent.h"
#include "tutorial/TutorialOverlay.h"
#include "video/VideoViews.h"

namespace
{
using namespace editortest;
using R = juce::Rectangle<int>;

// Everything is placed first and the window sized afterwards, so a single layout pass has to
// stretch the overlays, pull the floating panels inside and settle the order from back to front.
TEST (EditorLayout, OverlaysFillTheWindowAndFloatingPanelsComeBackInside)
{
    EDITOR_NEEDS_DISPLAY();
    LayoutRig r (true);
    auto& e = *r.editor;
    e.tutorialOverlay = std::make_unique<TutorialOverlay>();
    e.dockedVideoEditor = std::make_unique<VideoEditorContent>();
    e.settingsOverlay = std::make_unique<SettingsOverlayComponent> (e.settingsMenu);
    e.projectBrowser = std::make_unique<ProjectBrowserOverlayComponent> (r.p()); // not in the editor: left alone
    const std::initializer_list<juce::Component*> overlays { e.dockedVideoEditor.get(), e.tutorialOverlay.get(),
                                                             e.settingsOverlay.get() };
    for (auto* c : overlays)
        e.addAndMakeVisible (*c);
    // Odd bounds that no layout rule would produce, so any change by the layout would show.
    e.projectBrowser->setBounds (1, 2, 3, 4);
    e.latticePanel = std::make_unique<juce::Component>();
    e.addAndMakeVisible (*e.latticePanel);
    e.latticePanel->setBounds (100, 100, 300, 200);
    e.setChordWindowShown (true);
    e.chordWindow->setBounds (1300, 850, 300, 200);
    e.setJIChordWindowShown (true);
    e.jiChordWindow->setBounds (-50, 600, 1200, 200); // wider than the window
    r.size (1000, 700);

    for (auto* c : overlays)
        EXPECT_EQ (c->getBounds(), e.getLocalBounds());
    EXPECT_EQ (e.projectBrowser->getBounds(), R (1, 2, 3, 4));
    // The tutorial comes last, so it is the frontmost child (below the always-on-top splash).
    juce::Component* front = nullptr;
    // JUCE keeps children from back to front, so the last one that is not always on top is the
    // frontmost of the ordinary ones.
    for (auto* child : e.getChildren())
        if (! child->isAlwaysOnTop())
            front = child;
    EXPECT_EQ (front, e.tutorialOverlay.get());
    EXPECT_GT (e.getIndexOfChildComponent (e.dockedVideoEditor.get()), e.getIndexOfChildComponent (&e.pianoRollViewport));

    // Already inside the window, as its right edge is 400 and its bottom 300, so it is not moved.
    EXPECT_EQ (e.latticePanel->getBounds(), R (100, 100, 300, 200));
    // Pulled back by its own size: 1000 - 300 = 700 across and 700 - 200 = 500 down.
    EXPECT_EQ (e.chordWindow->getBounds(), R (700, 500, 300, 200));
    // It cannot fit across, so it keeps its width and starts at 0, with its left edge in reach;
    // down, 700 - 200 = 500.
    EXPECT_EQ (e.jiChordWindow->getBounds(), R (0, 500, 1200, 200));
    // Raising the active dialog is the last call the roll recorded, so it comes after the overlays
    // are in place.
    EXPECT_EQ (rollFields (e.pianoRoll).calls.back(), "bringActiveDialogToFront");

    // Removing a child does not delete it: the editor's own pointers still hold these components.
    for (auto* c : overlays)
        e.removeChildComponent (c);
    e.removeChildComponent (e.latticePanel.get());
}

// The first showing centres the window in the editor's current size, so the size is set
// beforehand: (1000 - 400) / 2 = 300 and (700 - 520) / 2 = 90.
TEST (EditorLayout, TheChordWindowShownFirstTakesItsPlaceInTheMiddle)
{
    EDITOR_NEEDS_DISPLAY();
    LayoutRig r (true);
    auto& e = *r.editor;
    r.size (1000, 700);
    e.setChordWindowShown (true);
    EXPECT_EQ (e.chordWindow->getBounds(), R (300, 90, 400, 520));
    e.chordWindow->setBounds (10, 20, 300, 260); // moved: it stays
    // The new width makes the layout run again. The moved window still fits, so it must not be
    // centred a second time.
    r.size (1010, 700);
    EXPECT_EQ (e.chordWindow->getBounds(), R (10, 20, 300, 260));
}
} // namespace
