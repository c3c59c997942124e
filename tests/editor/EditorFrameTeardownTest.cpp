// The main editor's frame after teardown: the processor runs without
// reaching the editor, an open editor hears a replaced project, and a second
// editor repeats the construction (the suite is instantiated in
// EditorFrameTest.cpp).

#include "EditorFrameFixture.h"

#include "processor/EditorLink.h"
#include "processor/ProgramServices.h"
#include "processor/ProjectSession.h"
#include "shell/ZibroSplash.h"
#include "theme/ThemeManager.h"

#include "support/MessagePump.h"

namespace
{
using namespace editortest;

// Opens and closes editors on one living processor and checks what each side still knows of the
// other. The first test closes the editor and then exercises the processor, its editor link and
// the theme manager; the second replaces the project under an open editor; the third opens two
// editors in turn. Each editor is closed before its ProcessorRig goes out of scope.
TEST_P (EditorFrame, AfterTeardownTheProcessorRunsWithoutReachingTheEditor)
{
    ProcessorRig rig (standalone());
    auto& p = *rig.p;
    // The link belongs to the processor's services, so this reference stays valid after the editor
    // is gone.
    auto& link = p.getProgramServices().getEditorLink();
    {
        auto editor = openEditor (p);
        EXPECT_TRUE (link.hasEditorCallbacks());
        EXPECT_TRUE (ThemeManager::getInstance().onThemeChanged != nullptr);
        EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &editor->lookAndFeel);
        // An undocked window is open at closing time, so the teardown has that to take down as
        // well.
        editor->showUndockedPianoRoll();
        closeEditor (p, editor);
    }
    EXPECT_FALSE (link.hasEditorCallbacks());
    EXPECT_FALSE (ThemeManager::getInstance().onThemeChanged != nullptr);

    // Blocks, notifications, every hook's call site and the async updates
    // after them; under the address sanitizer any reach into the freed editor fails here.
    p.prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    for (int i = 0; i < 8; ++i)
    {
        buffer.clear();
        p.processBlock (buffer, midi);
    }
    link.changes.sendSynchronousChangeMessage();
    for (auto* hook : { &link.onSessionGraphChanged, &link.onProjectReplaced, &link.onAsyncUpdate,
                        &link.onStepInputNotes, &link.onRecordedNotes, &link.onAudioRecordStateChanged })
        EditorLink::call (*hook);
    EXPECT_FALSE (link.getSelectedNoteIds);
    EXPECT_FALSE (link.suggestionHoverHandler);
    EXPECT_FALSE (link.suggestionClickHandler);
    // Handing back the current parameters runs the setter without changing the theme for later
    // tests.
    ThemeManager::getInstance().setCurrentParams (ThemeManager::getInstance().getCurrentParams());
    p.getProjectSession().startNewProject();
    juce::MemoryBlock state;
    p.getStateInformation (state);
    p.setStateInformation (state.getData(), (int) state.getSize());
    // Updates posted by the calls above are delivered here, while the processor still exists.
    zibrotest::pumpPending();
    p.releaseResources();
}

TEST_P (EditorFrame, OpenEditorHearsAReplacedProject)
{
    ProcessorRig rig (standalone());
    auto editor = openEditor (*rig.p);
    // Written straight into the settings, which leaves the open editor unaware; the new project is
    // what makes it read the value again.
    rig.p->getProjectSession().getViewSettings().viewClipLaneVisible = false;
    rig.p->getProjectSession().startNewProject();
    EXPECT_FALSE (editor->clipLaneShown);
    EXPECT_FALSE (clipLaneComponent (*editor).isVisible());
    closeEditor (*rig.p, editor);
}

TEST_P (EditorFrame, ASecondEditorRepeatsTheConstructionButWarmsTheCatalogueAndShowsTheSplashOnce)
{
    ProcessorRig rig (standalone());
    auto countSplashes = [] (juce::Component& editor) {
        int n = 0;
        for (auto* child : editor.getChildren())
            n += dynamic_cast<ZibroSplash*> (child) != nullptr ? 1 : 0;
        return n;
    };
    auto first = openEditor (*rig.p);
    EXPECT_EQ (sampleCatalogStartCount (*rig.p), 1);
    EXPECT_EQ (countSplashes (*first), 1);
    closeEditor (*rig.p, first);

    auto second = openEditor (*rig.p);
    // The count is kept for the processor, so it is still 1 from the first editor; a second
    // warming would make it 2.
    EXPECT_EQ (sampleCatalogStartCount (*rig.p), 1);
    EXPECT_EQ (countSplashes (*second), 0);
    EXPECT_TRUE (rig.p->getProgramServices().getEditorLink().hasEditorCallbacks());
    // The first editor was closed without a resize, so the default width returns.
    EXPECT_EQ (second->getWidth(), 1400);
    closeEditor (*rig.p, second);
}
} // namespace
