// The main editor's frame: its size and limits in both flavours, what it
// leaves behind when it goes and what a second editor repeats.

#include "EditorRig.h"

#include "editor/EditorProjectState.h"

#include "graph/PatchEditorWindow.h"
#include "processor/ProgramServices.h"
#include "processor/ProjectSession.h"
#include "shell/ZibroSplash.h"
#include "store/StoreOverlayComponent.h"
#include "theme/ThemeManager.h"
#include "video/VideoViews.h"

#include "support/MessagePump.h"

namespace
{
using namespace editortest;

class EditorFrame : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override { EDITOR_NEEDS_DISPLAY(); }
    bool standalone() const { return GetParam(); }
};

INSTANTIATE_TEST_SUITE_P (Flavours, EditorFrame, ::testing::Bool(),
                          [] (const auto& info) { return info.param ? "Standalone" : "PlugIn"; });

TEST_P (EditorFrame, OpensAtTheDefaultSizeThenAtTheStoredOne)
{
    ProcessorRig rig (standalone());
    {
        auto editor = openEditor (*rig.p);
        EXPECT_EQ (editor->getWidth(), 1400);
        EXPECT_EQ (editor->getHeight(), 900);
        EXPECT_TRUE (editor->isResizable());
        EXPECT_EQ (editor->getConstrainer(), &editor->resizeConstrainer);
        // The strip exists in the program only; the track list starts at the top otherwise.
        EXPECT_EQ (editor->masterOutputStrip != nullptr, standalone());
        EXPECT_EQ (editor->regions.trackList.getY(), editor->regions.leftColumn.getY() + (standalone() ? 30 : 0));

        editor->setSize (1000, 700);
        closeEditor (*rig.p, editor);
    }
    EXPECT_EQ (EditorProjectState (*rig.p).getEditorWidth(), 1000);
    auto next = openEditor (*rig.p);
    EXPECT_EQ (next->getWidth(), 1000);
    EXPECT_EQ (next->getHeight(), 700);
    closeEditor (*rig.p, next);
}

TEST_P (EditorFrame, ResizesOnlyWithinTheLimitsAndStoresWhatItGot)
{
    ProcessorRig rig (standalone());
    auto editor = openEditor (*rig.p);
    struct Case
    {
        int w, h, expectW, expectH;
    };
    const Case cases[] = {
        { 1200, 800, 1200, 800 },   // inside
        { 100, 100, 800, 500 },     // below both minima
        { 9000, 9000, 4000, 2800 }, // above both maxima
        { 799, 2801, 800, 2800 },   // one pixel out each way
        { 4000, 500, 4000, 500 },   // the corners themselves
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.w) + " x " + juce::String (c.h));
        editor->setBoundsConstrained ({ 0, 0, c.w, c.h });
        EXPECT_EQ (editor->getWidth(), c.expectW);
        EXPECT_EQ (editor->getHeight(), c.expectH);
        EXPECT_EQ (EditorProjectState (*rig.p).getEditorWidth(), c.expectW);
        EXPECT_EQ (EditorProjectState (*rig.p).getEditorHeight(), c.expectH);
    }
    closeEditor (*rig.p, editor);
}

TEST_P (EditorFrame, TheStoredSizeTravelsWithTheSavedState)
{
    juce::MemoryBlock state;
    {
        ProcessorRig rig (standalone());
        auto editor = openEditor (*rig.p);
        editor->setSize (1234, 777);
        closeEditor (*rig.p, editor);
        rig.p->getStateInformation (state);
    }
    ProcessorRig other (standalone());
    other.p->setStateInformation (state.getData(), (int) state.getSize());
    auto editor = openEditor (*other.p);
    EXPECT_EQ (editor->getWidth(), 1234);
    EXPECT_EQ (editor->getHeight(), 777);
    closeEditor (*other.p, editor);
}

TEST_P (EditorFrame, ClosingDeletesTheSecondaryWindowsBeforeTheViews)
{
    ProcessorRig rig (standalone());
    auto editor = openEditor (*rig.p);
    editor->showUndockedPianoRoll();
    editor->showUndockedArranger();
    ASSERT_NE (editor->undockedPianoRollWindow, nullptr);
    ASSERT_NE (editor->undockedArrangerWindow, nullptr);
    editor->videoPlayerWindow = std::make_unique<juce::DocumentWindow> ("Video", juce::Colours::black, 0);
    editor->videoEditorWindow = std::make_unique<VideoEditorWindow>();
    editor->sessionGraphWindow = std::make_unique<Sonvale::grid::PatchEditorWindow>();
    editor->storeWindow = std::make_unique<StoreDetachedWebView>(); // declared before the views
    const std::vector<juce::Component*> windows { editor->undockedPianoRollWindow.get(),
                                                  editor->undockedArrangerWindow.get(),
                                                  editor->videoPlayerWindow.get(),
                                                  editor->videoEditorWindow.get(),
                                                  editor->sessionGraphWindow.get(),
                                                  editor->storeWindow.get() };

    // Each window, as it goes, checks that the views it would show are still there.
    struct Watch : juce::ComponentListener
    {
        juce::Component::SafePointer<juce::Component> roll, arranger, hintBar;
        int deletedWithViewsAlive = 0, deleted = 0;
        void componentBeingDeleted (juce::Component&) override
        {
            ++deleted;
            if (roll != nullptr && arranger != nullptr && hintBar != nullptr)
                ++deletedWithViewsAlive;
        }
    } watch;
    watch.roll = &rollComponent (editor->pianoRoll);
    watch.arranger = &arrangerComponent (*editor);
    watch.hintBar = &editor->hintBar;
    for (auto* window : windows)
        window->addComponentListener (&watch);

    closeEditor (*rig.p, editor);
    EXPECT_EQ (watch.deleted, (int) windows.size());
    EXPECT_EQ (watch.deletedWithViewsAlive, (int) windows.size());
}

TEST_P (EditorFrame, AfterTeardownTheProcessorRunsWithoutReachingTheEditor)
{
    ProcessorRig rig (standalone());
    auto& p = *rig.p;
    auto& link = p.getProgramServices().getEditorLink();
    {
        auto editor = openEditor (p);
        EXPECT_TRUE (link.hasEditorCallbacks());
        EXPECT_TRUE (ThemeManager::getInstance().onThemeChanged != nullptr);
        EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &editor->lookAndFeel);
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
    ThemeManager::getInstance().setCurrentParams (ThemeManager::getInstance().getCurrentParams());
    p.getProjectSession().startNewProject();
    juce::MemoryBlock state;
    p.getStateInformation (state);
    p.setStateInformation (state.getData(), (int) state.getSize());
    zibrotest::pumpPending();
    p.releaseResources();
}

TEST_P (EditorFrame, OpenEditorHearsAReplacedProject)
{
    ProcessorRig rig (standalone());
    auto editor = openEditor (*rig.p);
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
    EXPECT_EQ (sampleCatalogStartCount (*rig.p), 1);
    EXPECT_EQ (countSplashes (*second), 0);
    EXPECT_TRUE (rig.p->getProgramServices().getEditorLink().hasEditorCallbacks());
    EXPECT_EQ (second->getWidth(), 1400);
    closeEditor (*rig.p, second);
}

} // namespace
