// The toolbar's keys and step input: shortcut keys follow the binding, step
// input and the panels drive the chord cursor, and new project only in the
// program with one video editor close.

#include "EditorWiringRig.h"

#include "processor/EditorLink.h"
#include "processor/ProgramServices.h"
#include "processor/TunedOutput.h"
#include "score/PianoKeyboardComponent.h"
#include "settings/ShortcutManager.h"
#include "video/VideoViews.h"

namespace
{
using namespace editortest;

TEST (EditorToolbarButtons, ShortcutKeysFollowTheBindingAndAnUnboundIdSendsNothing)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& shortcuts = r.p().getProgramServices().getShortcutManager();
    ShortcutManager::Binding binding;
    binding.defaultKey = { 'H', juce::ModifierKeys::shiftModifier, 0 };
    binding.customKey = { 'J', juce::ModifierKeys::ctrlModifier, 0 };
    shortcuts.setBinding ("harmonic_up", binding);

    // The hover text is fixed when the editor is built: the next one shows the rebound key.
    closeEditor (r.p(), r.editor);
    r.editor = openEditor (r.p());
    auto& e = r.e();
    const auto key = ShortcutManager::keyPressToString (binding.customKey);
    EXPECT_EQ (e.harmonicUpButton.getTooltip(), "Master Harmonic +1 (" + key + ")");
    e.harmonicUpButton.onClick();
    EXPECT_EQ (e.lastKeySentToRoll, binding.customKey.toKeyPress());

    // Rebinding now changes the key sent at once.
    binding.customKey = { 'K', 0, 0 };
    shortcuts.setBinding ("harmonic_up", binding);
    e.harmonicUpButton.onClick();
    EXPECT_EQ (e.lastKeySentToRoll, binding.customKey.toKeyPress());

    shortcuts.setBinding ("bake_pitch", {});
    e.bakePitchButton.onClick();
    EXPECT_EQ (e.lastKeySentToRoll.getKeyCode(), 0);
    EXPECT_EQ (e.lastKeySentToRoll.getModifiers().getRawFlags(), 0);
}

TEST (EditorToolbarButtons, StepInputAndPanelsDriveTheChordCursor)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    auto& link = r.p().getProgramServices().getEditorLink();
    const auto cursor = [&] { return r.p().getTunedOutput().isChordCursorEnabled(); };

    e.stepInputButton.onClick();
    EXPECT_TRUE (link.stepInputActive.load());
    EXPECT_TRUE (cursor());
    EXPECT_TRUE (e.stepInputPanel.isVisible());
    const auto vp = e.pianoRollViewport.getBounds();
    EXPECT_EQ (e.stepInputPanel.getBounds(), juce::Rectangle<int> (vp.getRight() - 392, vp.getY() + 36, 380, 140));
    EXPECT_TRUE (e.stepInputButton.getToggleState());

    // The chord panel keeps the cursor on when step input goes off.
    e.chordPanelButton.onClick();
    e.stepInputButton.onClick();
    EXPECT_FALSE (link.stepInputActive.load());
    EXPECT_TRUE (cursor());
    EXPECT_FALSE (e.stepInputPanel.isVisible());

    // The panel switches do not look at step input: closing the chord panel turns it off.
    e.stepInputButton.onClick();
    e.chordPanelButton.onClick();
    EXPECT_FALSE (cursor());

    // The circle does look at step input.
    e.circleOfFifthsButton.onClick();
    EXPECT_TRUE (cursor());
    e.circleOfFifthsButton.onClick();
    EXPECT_TRUE (cursor());

    // The panel's own close switches step input off and unlights the button.
    e.stepInputPanel.onClose();
    EXPECT_FALSE (link.stepInputActive.load());
    EXPECT_FALSE (e.stepInputButton.getToggleState());
    EXPECT_FALSE (e.stepInputPanel.isVisible());
    EXPECT_FALSE (cursor());
}

TEST (EditorToolbarButtons, NewProjectOnlyInTheProgramAndOneVideoEditorClose)
{
    EDITOR_NEEDS_DISPLAY();
    for (bool standalone : { true, false })
    {
        SCOPED_TRACE (standalone ? "standalone" : "plug-in");
        WiringRig r (standalone);
        auto& e = r.e();
        std::vector<int> codes;
        if (standalone)
            e.setStandaloneActionHandler ([&] (int code) { codes.push_back (code); });
        e.newProjectButton.onClick();
        EXPECT_EQ (codes, standalone ? std::vector<int> { 4 } : std::vector<int> {});
    }

    WiringRig r;
    auto& e = r.e();
    e.videoEditorButton.onClick();
    EXPECT_EQ (countOf (e.windowRequests, "videoEditorWindow -1"), 1);
    e.dockedVideoEditor = std::make_unique<VideoEditorContent>();
    e.videoEditorButton.onClick();
    e.videoEditorButton.onClick();
    EXPECT_EQ (countOf (e.windowRequests, "closeVideoEditor"), 1);
    EXPECT_TRUE (e.videoEditorClosePending);
}
} // namespace
