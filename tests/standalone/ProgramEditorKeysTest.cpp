// Keys in the main window as the program builds it: a key the focused roll
// leaves unhandled is offered to the roll once, not again by the editor or
// by the window's key listener.

#include "ProgramEditorRig.h"
#include "StandaloneFilterWindow.h"

#include "editor/PluginEditor.h"
#include "pianoroll/PianoRollComponent.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

namespace
{
class ProgramEditor : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI gui;
};

TEST_F (ProgramEditor, AKeyTheRollLeavesIsDeliveredToItOnce)
{
    if (! zibrotest::haveDisplay())
        GTEST_SKIP() << "no display";
    zibrotest::ProgramWindow w;
    auto& roll = w.editor().pianoRoll;
    if (! w.focusWindow())
        GTEST_SKIP() << "the display gave the window no focus";
    roll.grabKeyboardFocus();
    ASSERT_TRUE (roll.hasKeyboardFocus (false));
    int seen = 0;
    roll.debugLog = [&] (const juce::String& line) { seen += line.startsWith ("[KEY] pianoRoll keyPressed") ? 1 : 0; };
    auto* peer = w.window().getPeer();
    ASSERT_NE (peer, nullptr);
    // F19 is bound to nothing: every handler passes it on.
    peer->handleKeyPress (juce::KeyPress (juce::KeyPress::F19Key));
    EXPECT_EQ (seen, 1);
    // From a component of the window outside the editor the key still reaches the roll, once.
    seen = 0;
    w.window().grabKeyboardFocus();
    if (w.window().hasKeyboardFocus (false))
    {
        peer->handleKeyPress (juce::KeyPress (juce::KeyPress::F19Key));
        EXPECT_EQ (seen, 1);
    }
    roll.debugLog = nullptr;
}
} // namespace
