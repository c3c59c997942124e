// The main editor's maker, the toolbar buttons' tooltips and hint hovers, the
// GUI scale, and the chord length step the editor keeps in the processor.

#include "EditorRig.h"

#include "processor/EditorLink.h"
#include "processor/MainEditorMaker.h"
#include "settings/ShortcutManager.h"

namespace
{
using namespace editortest;

TEST (EditorMaker, CreateEditorOpensTheMainEditorOnceInstalled)
{
    EDITOR_NEEDS_DISPLAY();
    ProcessorRig rig (true);
    // The maker is shared by the whole program, so the previous one is kept and put back at the
    // end; otherwise later tests would open whatever editor this one left installed.
    const auto previous = getMainEditorMaker();
    // With no maker installed, the processor falls back to JUCE's generic editor.
    setMainEditorMaker (nullptr);
    {
        std::unique_ptr<juce::AudioProcessorEditor> generic (rig.p->getAudioProcessor().createEditorIfNeeded());
        EXPECT_NE (dynamic_cast<juce::GenericAudioProcessorEditor*> (generic.get()), nullptr);
        // JUCE expects the processor to be told before its editor is deleted. It also hands out
        // the active editor again while it has one, so without this the next call could not make a
        // new one.
        rig.p->getAudioProcessor().editorBeingDeleted (generic.get());
    }
    SonvaleEditor::installAsMainEditor();
    {
        std::unique_ptr<juce::AudioProcessorEditor> main (rig.p->getAudioProcessor().createEditorIfNeeded());
        EXPECT_NE (dynamic_cast<SonvaleEditor*> (main.get()), nullptr);
        // The standalone's hooks are reached by a cast from the plain editor type, so the main
        // editor must implement them as well.
        EXPECT_NE (dynamic_cast<StandaloneEditorHooks*> (main.get()), nullptr);
        rig.p->getAudioProcessor().editorBeingDeleted (main.get());
    }
    setMainEditorMaker (previous);
}

TEST (EditorButtons, TooltipCarriesTheCustomKeyElseTheDefaultElseNothing)
{
    ShortcutManager shortcuts;
    // A key is its code, its modifiers and its text character. A binding holds two of them, the
    // default first and the custom one second, and an empty key leaves its place unset.
    const ShortcutManager::Key ctrlS { 'S', juce::ModifierKeys::ctrlModifier, 's' };
    const ShortcutManager::Key f5 { juce::KeyPress::F5Key, 0, 0 };
    shortcuts.setBinding ("both", { ctrlS, f5 });
    shortcuts.setBinding ("defaultOnly", { ctrlS, {} });
    shortcuts.setBinding ("customOnly", { {}, f5 });
    shortcuts.setBinding ("neither", { {}, {} });
    const auto ctrlSText = ShortcutManager::keyPressToString (ctrlS);
    const auto f5Text = ShortcutManager::keyPressToString (f5);
    // Were these texts empty, the expected tooltips would hold empty brackets and the comparisons
    // would prove little, so the test stops here first.
    ASSERT_TRUE (ctrlSText.isNotEmpty());
    ASSERT_TRUE (f5Text.isNotEmpty());

    struct Case
    {
        const char* actionId;
        juce::String expected;
    };
    const Case cases[] = {
        { "both", "Save (" + f5Text + ")" },          // the custom key wins
        { "customOnly", "Save (" + f5Text + ")" },
        { "defaultOnly", "Save (" + ctrlSText + ")" },
        { "neither", "Save" },                       // a binding with no key
        { "unbound", "Save" },                       // no binding at all
        { "", "Save" },                              // no action
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.actionId);
        IconButton button;
        // Called on the class with a button of its own, so neither an editor nor a display is
        // needed.
        SonvaleEditor::setupIconButton (button, ToolbarIcons::gear(), "Save", c.actionId, shortcuts);
        EXPECT_EQ (button.getTooltip(), c.expected);
        EXPECT_FALSE (button.icon.isEmpty());
        EXPECT_FLOAT_EQ (button.strokeWidth, 1.6f);
        EXPECT_EQ (button.findColour (juce::TextButton::textColourOnId), juce::Colours::white);
    }
}
} // namespace

namespace
{
// The tooltip spells the key as JUCE does; the custom key wins over the default.
TEST (EditorButtons, ToolbarHintCarriesJuceKeyText)
{
    ShortcutManager shortcuts;
    const ShortcutManager::Key ctrlS { 'S', juce::ModifierKeys::ctrlModifier, 's' };
    const ShortcutManager::Key f5 { juce::KeyPress::F5Key, 0, 0 };
    shortcuts.setBinding ("both", { ctrlS, f5 });
    shortcuts.setBinding ("defaultOnly", { ctrlS, {} });
    // Builds the expected ending from JUCE's own description of the key, not from
    // ShortcutManager's text function.
    const auto key = [] (const ShortcutManager::Key& k) { return " (" + k.toKeyPress().getTextDescription() + ")"; };
    // Pins the spelling once as a literal; the lines below then compare against the same helper.
    EXPECT_EQ (key (ctrlS), " (ctrl + S)");
    EXPECT_EQ (SonvaleEditor::formatToolbarHint ("Save", "Saves", "both", shortcuts), "Save: Saves" + key (f5));
    EXPECT_EQ (SonvaleEditor::formatToolbarHint ("Save", "Saves", "defaultOnly", shortcuts), "Save: Saves" + key (ctrlS));
    EXPECT_EQ (SonvaleEditor::formatToolbarHint ("Save", "Saves", "unbound", shortcuts), "Save: Saves");
    EXPECT_EQ (SonvaleEditor::formatToolbarHint ("Save", "Saves", "", shortcuts), "Save: Saves");
}

TEST (EditorViews, GuiScaleAndArranger)
{
    EDITOR_NEEDS_DISPLAY();
    ProcessorRig rig (true);
    auto editor = openEditor (*rig.p);

    // Each pair is the scale asked for and the one kept. The limits are 0.75 and 3, so 0.1 and 9
    // end on them. NaN needs its own care, since it compares false with both limits, and it
    // becomes 1. The last pair puts the scale back to 1 before the arranger is checked.
    for (auto [asked, kept] : { std::pair { 2.0f, 2.0f }, { 0.1f, 0.75f }, { 9.0f, 3.0f }, { std::nanf (""), 1.0f },
                                { 1.0f, 1.0f } })
    {
        SCOPED_TRACE (asked);
        editor->setGuiScale (asked);
        // The scale is held in three places, the editor, its look and feel and its transform, and
        // they must agree after every change, also when the value asked for was limited.
        EXPECT_FLOAT_EQ (editor->getGuiScale(), kept);
        EXPECT_FLOAT_EQ (editor->lookAndFeel.scale, kept);
        EXPECT_FLOAT_EQ (editor->getTransform().mat00, kept);
    }

    // The arranger has no area in the layout until it is first shown, so an empty region means it
    // is closed.
    EXPECT_TRUE (editor->regions.arranger.isEmpty());
    editor->setArrangerViewVisible (true);
    EXPECT_FALSE (editor->regions.arranger.isEmpty());
    EXPECT_TRUE (arrangerViewportComponent (*editor).isVisible());
    editor->setArrangerViewVisible (false);
    EXPECT_FALSE (arrangerViewportComponent (*editor).isVisible());

    closeEditor (*rig.p, editor);
}
} // namespace

namespace
{
TEST (EditorSettingsInProcessor, ChordLengthStepHalvesAndDoublesWithinItsLimits)
{
    // The step lives in the processor's link and not in the editor, so it is tested with neither a
    // window nor a processor.
    EditorLink link;
    EXPECT_FLOAT_EQ (link.chordInsertLengthBeats, 1.0f);
    // Every step starts from the length the one before it left. Down halves 1 to 0.5 and 0.25,
    // where a further step stays; direction 0 only returns the length; up doubles as far as 16 and
    // stays there.
    const std::pair<int, float> steps[] = { { -1, 0.5f }, { -1, 0.25f }, { -1, 0.25f }, { 0, 0.25f }, { 1, 0.5f },
                                            { 1, 1.0f },  { 1, 2.0f },   { 1, 4.0f },   { 1, 8.0f }, { 1, 16.0f },
                                            { 1, 16.0f } };
    for (auto [direction, expected] : steps)
        EXPECT_FLOAT_EQ (link.stepChordInsertLength (direction), expected) << direction;
    link.chordInsertLengthBeats = 3.0f; // a length from elsewhere still stops at the limits
    // From 3 the doubling gives 6 and 12, and the next would be 24, so it is held at 16. Lengths
    // therefore need not be powers of two on the way.
    EXPECT_FLOAT_EQ (link.stepChordInsertLength (1), 6.0f);
    EXPECT_FLOAT_EQ (link.stepChordInsertLength (1), 12.0f);
    EXPECT_FLOAT_EQ (link.stepChordInsertLength (1), 16.0f);
}
} // namespace
