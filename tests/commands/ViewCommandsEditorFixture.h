/*
 * Puts a real editor window on the served session's processor before a test and takes it down
 * afterwards. SetUp saves the main editor maker before installing its own, and TearDown hands the
 * saved one back, so the change does not leak into the next test. GoogleTest runs TearDown even
 * when SetUp skipped or failed an assertion, so the editor may still be null there.
 */
#pragma once

// The view command tests' served session with the real main editor open on
// its processor (needs a display: xvfb-run).

#include "ViewCommandsFixture.h"

#include "editor/PluginEditor.h"
#include "processor/MainEditorMaker.h"
#include "support/MessagePump.h"
#include "support/XServerErrors.h"

#include <cstdlib>

namespace commandstest
{
inline bool haveDisplay()
{
    return std::getenv ("DISPLAY") != nullptr && juce::Desktop::getInstance().getDisplays().displays.size() > 0;
}

class WithEditor : public ViewCommands
{
protected:
    void SetUp() override
    {
        if (! haveDisplay())
            GTEST_SKIP() << "needs an X display (xvfb-run)";
        ViewCommands::SetUp();
        prepareXServerForWindows();
        previousMaker = getMainEditorMaker();
        SonvaleEditor::installAsMainEditor();
        editor = dynamic_cast<SonvaleEditor*> (processor->getAudioProcessor().createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        editor->addToDesktop (juce::ComponentPeer::windowIsResizable);
        editor->setVisible (true);
        zibrotest::pumpPending();
    }
    void TearDown() override
    {
        if (editor != nullptr)
        {
            // JUCE's processor keeps a pointer to its active editor, so it has to be told before
            // the delete.
            processor->getAudioProcessor().editorBeingDeleted (editor);
            delete editor;
            zibrotest::pumpPending();
        }
        setMainEditorMaker (previousMaker);
        ViewCommands::TearDown();
    }
    int firstTrackId() const { return firstTrackIdOf (*processor); }

    SonvaleEditor* editor = nullptr;
    MainEditorMaker previousMaker = nullptr;
};
} // namespace commandstest
