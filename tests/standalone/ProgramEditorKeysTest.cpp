// Keys in the main window as the program builds it: a key the focused roll
// leaves unhandled is offered to the roll once, not again by the editor or
// by the window's key listener; the keys the program binds itself (no test
// binding any) select, copy, paste, delete and undo in the roll, and the
// editor's one-key actions (play, links, ghost notes) reach their actions.

#include "ProgramEditorRig.h"
#include "StandaloneFilterWindow.h"

#include "editor/PluginEditor.h"
#include "pianoroll/PianoRollComponent.h"
#include "processor/NotesAndLinks.h"
#include "processor/ProcessorFacets.h"
#include "processor/TrackSettings.h"
#include "processor/Transport.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace
{
// The program's window, its roll holding the keyboard focus.
class ProgramEditor : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI gui;
    std::unique_ptr<zibrotest::ProgramWindow> w;
    PianoRollComponent* roll = nullptr;
    juce::ComponentPeer* peer = nullptr;

    void SetUp() override
    {
        if (! zibrotest::haveDisplay())
            GTEST_SKIP() << "no display";
        w = std::make_unique<zibrotest::ProgramWindow>();
        roll = &w->editor().pianoRoll;
        if (! w->focusWindow())
            GTEST_SKIP() << "the display gave the window no focus";
        roll->grabKeyboardFocus();
        ASSERT_TRUE (roll->hasKeyboardFocus (false));
        peer = w->window().getPeer();
        ASSERT_NE (peer, nullptr);
    }
    void TearDown() override
    {
        if (roll != nullptr)
            roll->debugLog = nullptr;
        w.reset();
    }
};

TEST_F (ProgramEditor, AKeyTheRollLeavesIsDeliveredToItOnce)
{
    int seen = 0;
    roll->debugLog = [&] (const juce::String& line) { seen += line.startsWith ("[KEY] pianoRoll keyPressed") ? 1 : 0; };
    // F19 is bound to nothing: every handler passes it on.
    peer->handleKeyPress (juce::KeyPress (juce::KeyPress::F19Key));
    EXPECT_EQ (seen, 1);
    // From a component of the window outside the editor the key still reaches the roll, once.
    seen = 0;
    w->window().grabKeyboardFocus();
    if (w->window().hasKeyboardFocus (false))
    {
        peer->handleKeyPress (juce::KeyPress (juce::KeyPress::F19Key));
        EXPECT_EQ (seen, 1);
    }
}

TEST_F (ProgramEditor, TheProgramsOwnKeysSelectCopyPasteDeleteAndUndo)
{
    auto& notes = w->processor().getNotesAndLinks();
    const int track = w->processor().getTrackSettings().getSelectedTrackId();
    notes.addNoteWithParams (60, 1.0f, 1.0f, 100, track);
    notes.addNoteWithParams (64, 2.0f, 1.0f, 100, track);
    const auto count = [&] {
        int n = 0;
        for (int id = 0; id < 256; ++id)
            n += notes.findNoteById (id) != nullptr ? 1 : 0;
        return n;
    };
    ASSERT_EQ (count(), 2);
    const auto press = [&] (int code, int modifiers) {
        peer->handleKeyPress (juce::KeyPress (code, juce::ModifierKeys (modifiers), 0));
        zibrotest::pumpPending();
    };
    const int ctrl = juce::ModifierKeys::ctrlModifier;
    press ('A', ctrl);
    EXPECT_EQ (roll->selectedNoteIds.size(), 2u) << "Ctrl+A";
    press ('C', ctrl);
    press ('V', ctrl);
    EXPECT_EQ (count(), 4) << "Ctrl+C, Ctrl+V";
    press (juce::KeyPress::deleteKey, 0);
    EXPECT_EQ (count(), 2) << "Delete takes the pasted, selected notes";
    press ('Z', ctrl);
    EXPECT_EQ (count(), 4) << "Ctrl+Z";
}

// The editor's own one-key actions, pressed in the program's window with the
// roll focused: each reaches its action with no binding made by the test.
TEST_F (ProgramEditor, TheEditorsOneKeyActionsReachThemFromTheWindow)
{
    auto& transport = w->processor().getTransport();
    struct Case
    {
        const char* name;
        int key;
        std::function<bool()> state;
    };
    const Case cases[] = {
        { "Space plays", ' ', [&] { return transport.isPreviewPlaying(); } },
        { "K shows the links", 'K', [&] { return roll->showLinks; } },
        { "G shows the ghost notes", 'G', [&] { return roll->showGhostNotes; } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const bool before = c.state();
        peer->handleKeyPress (juce::KeyPress (c.key));
        zibrotest::pumpPending();
        EXPECT_NE (c.state(), before);
        // Space latches until let go.
        w->editor().keyStateChanged (false, &w->editor());
        peer->handleKeyPress (juce::KeyPress (c.key));
        zibrotest::pumpPending();
        EXPECT_EQ (c.state(), before);
        w->editor().keyStateChanged (false, &w->editor());
    }
}
} // namespace
