// The main editor's frame on a processor of either flavour: its default and
// stored size, its limits, the size in the saved state, and the order of
// its teardown. The processor after teardown is beside it.

#include "EditorFrameFixture.h"

#include "editor/EditorProjectState.h"

#include "graph/PatchEditorWindow.h"
#include "store/StoreOverlayComponent.h"
#include "video/VideoViews.h"

namespace
{
using namespace editortest;

// Runs each EditorFrame test twice, with true for the program and false for the plug-in. The size
// tests follow one path: an editor is opened, resized and closed, and EditorProjectState, a second
// editor or a second processor then shows what was kept. The teardown test instead fills the
// editor with six secondary windows and listens to their deletion. In each test closeEditor comes
// before the processor's end.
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

        // Resizing is what stores the size; the test makes no separate call to save it.
        editor->setSize (1000, 700);
        closeEditor (*rig.p, editor);
    }
    // Read through a new EditorProjectState after the editor is gone, so the value must come from
    // the processor.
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
    // Width is held to 800..4000 and height to 500..2800, each on its own: 799 x 2801 becomes 800
    // x 2800. Each case ends at another size than the one before, so a resize that did nothing
    // would show.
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
        // This call goes through the editor's constrainer, whereas a plain setSize would skip the
        // limits.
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
    // Declared outside the block so that the saved bytes outlive the first processor and its
    // editor.
    juce::MemoryBlock state;
    {
        ProcessorRig rig (standalone());
        auto editor = openEditor (*rig.p);
        // Neither the default size nor a limit, so the second processor can only have it from the
        // state.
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
    // Static, so it outlives the store window that is built on it.
    static SoundfontDownloader downloads;
    editor->storeWindow = std::make_unique<StoreDetachedWebView> (downloads); // declared before the views
    // The editor keeps ownership. These pointers are good only until closeEditor; after that just
    // their number is used.
    const std::vector<juce::Component*> windows { editor->undockedPianoRollWindow.get(),
                                                  editor->undockedArrangerWindow.get(),
                                                  editor->videoPlayerWindow.get(),
                                                  editor->videoEditorWindow.get(),
                                                  editor->sessionGraphWindow.get(),
                                                  editor->storeWindow.get() };

    // Each window, as it goes, checks that the views it would show are still there.
    struct Watch : juce::ComponentListener
    {
        // A SafePointer turns null when its component is deleted, so three non-null pointers mean
        // that the views still exist at that moment.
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
    // Components hold their listeners as raw pointers, so the editor has to be closed while watch
    // is still in scope.
    for (auto* window : windows)
        window->addComponentListener (&watch);

    closeEditor (*rig.p, editor);
    // Counting the deletions first proves that all six windows really went; the second count then
    // shows that each of them went before the views.
    EXPECT_EQ (watch.deleted, (int) windows.size());
    EXPECT_EQ (watch.deletedWithViewsAlive, (int) windows.size());
}
} // namespace
