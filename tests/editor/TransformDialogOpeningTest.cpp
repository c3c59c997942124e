// The editor's transform buttons over the real piano roll: a dialog opens
// over the editor, 12 pixels in from its right edge and 36 below its top;
// its close hands the keyboard focus back to the roll; with Shift the strum
// button opens the per-chord overlay when the selection holds a chord, and
// the ordinary dialog when it does not; the arranger cancels the overlay.

#include "EditorWiringRig.h"

#include "pianoroll/PerChordTransform.h"
#include "pianoroll/TransformDialogs.h"

#include "support/MessagePump.h"

#include <iostream>
#include <utility>

namespace
{
using namespace editortest;

// A chord of two notes at beat 0 on the track, selected in the main roll.
std::pair<int, int> selectTwoNoteChord (WiringRig& r, int track)
{
    const int a = addNote (r.p(), 60, 0.0f, 1.0f, 100, track);
    const int b = addNote (r.p(), 64, 0.0f, 1.0f, 100, track);
    rollFields (r.e().pianoRoll).selectedNoteIds = { a, b };
    return { a, b };
}

TEST (TransformDialogOpening, AToolbarDialogFloatsOverTheEditorAndItsCloseRefocusesTheRoll)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    auto& roll = e.pianoRoll;
    const int track = r.trackIds (1)[0];
    selectTwoNoteChord (r, track);
    const int lone = addNote (r.p(), 67, 4.0f, 1.0f, 100, track);

    e.humanizeButton.lastClickModifiers = 0;
    e.humanizeButton.onClick();
    ASSERT_NE (transformDialogOf (roll), nullptr);
    auto& d = *transformDialogOf (roll);
    EXPECT_EQ (d.getTitle(), "Humanize");
    EXPECT_EQ (d.getParentComponent(), &e);
    EXPECT_EQ (d.getBounds(), juce::Rectangle<int> (e.getWidth() - d.getDialogWidth() - 12, 36, d.getDialogWidth(),
                                                    d.getDialogHeight()));
    e.resized();
    // Kept on top after a re-layout: only always-on-top children lie above it.
    for (int i = e.getIndexOfChildComponent (&d) + 1; i < e.getNumChildComponents(); ++i)
        EXPECT_TRUE (e.getChildComponent (i)->isAlwaysOnTop()) << e.getChildComponent (i)->getName();

    if (auto* peer = e.getPeer())
        peer->grabFocus();
    zibrotest::pumpUntil ([&] { return e.getPeer() != nullptr && e.getPeer()->isFocused(); }, 2000);
    d.cancel();
    EXPECT_EQ (transformDialogOf (roll), nullptr);
    EXPECT_EQ (rollFields (roll).transformDialogType, -1);
    zibrotest::pumpUntil ([&] { return rollComponent (roll).hasKeyboardFocus (false); }, 2000);
    if (e.getPeer() != nullptr && e.getPeer()->isFocused())
        EXPECT_TRUE (rollComponent (roll).hasKeyboardFocus (false));
    else
        std::cout << "[ NOTE ] the display gave the window no focus: the refocus is not checked\n";

    // Shift and a chord: the overlay; Shift and no chord: the dialog.
    e.strumButton.lastClickModifiers = juce::ModifierKeys::shiftModifier;
    e.strumButton.onClick();
    ASSERT_NE (perChordTransformOf (roll), nullptr);
    EXPECT_EQ (transformDialogOf (roll), nullptr);
    perChordTransformOf (roll)->cancel();
    rollFields (roll).selectedNoteIds = { lone };
    e.strumButton.onClick();
    EXPECT_EQ (perChordTransformOf (roll), nullptr);
    ASSERT_NE (transformDialogOf (roll), nullptr);
    EXPECT_EQ (transformDialogOf (roll)->getTitle(), "Strum");
    transformDialogOf (roll)->cancel();
}

TEST (TransformDialogOpening, SwitchingToTheArrangerCancelsThePerChordOverlay)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    auto& roll = e.pianoRoll;
    const auto [a, b] = selectTwoNoteChord (r, r.trackIds (1)[0]);
    const int children = rollComponent (roll).getNumChildComponents();
    e.strumButton.lastClickModifiers = juce::ModifierKeys::shiftModifier;
    e.strumButton.onClick();
    ASSERT_NE (perChordTransformOf (roll), nullptr);
    ASSERT_GT (rollComponent (roll).getNumChildComponents(), children);

    e.setArrangerViewVisible (true);
    EXPECT_EQ (perChordTransformOf (roll), nullptr);
    EXPECT_EQ (rollComponent (roll).getNumChildComponents(), children) << "the panels and the bar left the roll";
    EXPECT_EQ ((std::set<int> { a, b }), rollFields (roll).selectedNoteIds);
    zibrotest::pumpPending();
    e.setArrangerViewVisible (false);
}
} // namespace
