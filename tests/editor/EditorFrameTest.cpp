// The main editor's frame: its size and limits in both flavours, what it
// leaves behind when it goes, what a second editor repeats, and the toolbar
// buttons' tooltips.

#include "EditorRig.h"

#include "editor/EditorProjectState.h"

#include "arranger/ClipLaneComponent.h"
#include "graph/PatchEditorWindow.h"
#include "processor/EditorLink.h"
#include "processor/MainEditorMaker.h"
#include "processor/ProgramServices.h"
#include "processor/ProjectSession.h"
#include "processor/TrackInstruments.h"
#include "settings/ShortcutManager.h"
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
    EXPECT_FALSE (editor->clipLane.isVisible());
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
    EXPECT_EQ (rig.p->getTrackInstruments().getSampleCatalogStartCount(), 1);
    EXPECT_EQ (countSplashes (*first), 1);
    closeEditor (*rig.p, first);

    auto second = openEditor (*rig.p);
    EXPECT_EQ (rig.p->getTrackInstruments().getSampleCatalogStartCount(), 1);
    EXPECT_EQ (countSplashes (*second), 0);
    EXPECT_TRUE (rig.p->getProgramServices().getEditorLink().hasEditorCallbacks());
    EXPECT_EQ (second->getWidth(), 1400);
    closeEditor (*rig.p, second);
}

TEST (EditorMaker, CreateEditorOpensTheMainEditorOnceInstalled)
{
    EDITOR_NEEDS_DISPLAY();
    ProcessorRig rig (true);
    const auto previous = getMainEditorMaker();
    setMainEditorMaker (nullptr);
    {
        std::unique_ptr<juce::AudioProcessorEditor> generic (rig.p->getAudioProcessor().createEditorIfNeeded());
        EXPECT_NE (dynamic_cast<juce::GenericAudioProcessorEditor*> (generic.get()), nullptr);
        rig.p->getAudioProcessor().editorBeingDeleted (generic.get());
    }
    SonvaleEditor::installAsMainEditor();
    {
        std::unique_ptr<juce::AudioProcessorEditor> main (rig.p->getAudioProcessor().createEditorIfNeeded());
        EXPECT_NE (dynamic_cast<SonvaleEditor*> (main.get()), nullptr);
        EXPECT_NE (dynamic_cast<StandaloneEditorHooks*> (main.get()), nullptr);
        rig.p->getAudioProcessor().editorBeingDeleted (main.get());
    }
    setMainEditorMaker (previous);
}

TEST (EditorButtons, TooltipCarriesTheCustomKeyElseTheDefaultElseNothing)
{
    ShortcutManager shortcuts;
    const ShortcutManager::Key ctrlS { 'S', juce::ModifierKeys::ctrlModifier, 's' };
    const ShortcutManager::Key f5 { juce::KeyPress::F5Key, 0, 0 };
    shortcuts.setBinding ("both", { ctrlS, f5 });
    shortcuts.setBinding ("defaultOnly", { ctrlS, {} });
    shortcuts.setBinding ("customOnly", { {}, f5 });
    shortcuts.setBinding ("neither", { {}, {} });
    const auto ctrlSText = ShortcutManager::keyPressToString (ctrlS);
    const auto f5Text = ShortcutManager::keyPressToString (f5);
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
TEST (EditorButtons, ToolbarHintCarriesTheKeyTheSameWay)
{
    ShortcutManager shortcuts;
    const ShortcutManager::Key ctrlS { 'S', juce::ModifierKeys::ctrlModifier, 's' };
    const ShortcutManager::Key f5 { juce::KeyPress::F5Key, 0, 0 };
    shortcuts.setBinding ("both", { ctrlS, f5 });
    shortcuts.setBinding ("defaultOnly", { ctrlS, {} });
    const auto key = [] (const ShortcutManager::Key& k) { return " (" + ShortcutManager::keyPressToString (k) + ")"; };
    EXPECT_EQ (SonvaleEditor::formatToolbarHint ("Save", "Saves", "both", shortcuts), "Save: Saves" + key (f5));
    EXPECT_EQ (SonvaleEditor::formatToolbarHint ("Save", "Saves", "defaultOnly", shortcuts), "Save: Saves" + key (ctrlS));
    EXPECT_EQ (SonvaleEditor::formatToolbarHint ("Save", "Saves", "unbound", shortcuts), "Save: Saves");
    EXPECT_EQ (SonvaleEditor::formatToolbarHint ("Save", "Saves", "", shortcuts), "Save: Saves");
}

TEST (EditorViews, GuiScaleArrangerAndHintHovers)
{
    EDITOR_NEEDS_DISPLAY();
    ProcessorRig rig (true);
    auto editor = openEditor (*rig.p);

    for (auto [asked, kept] : { std::pair { 2.0f, 2.0f }, { 0.1f, 0.75f }, { 9.0f, 3.0f }, { std::nanf (""), 1.0f },
                                { 1.0f, 1.0f } })
    {
        SCOPED_TRACE (asked);
        editor->setGuiScale (asked);
        EXPECT_FLOAT_EQ (editor->getGuiScale(), kept);
        EXPECT_FLOAT_EQ (editor->lookAndFeel.scale, kept);
        EXPECT_FLOAT_EQ (editor->getTransform().mat00, kept);
    }

    EXPECT_TRUE (editor->regions.arranger.isEmpty());
    editor->setArrangerViewVisible (true);
    EXPECT_FALSE (editor->regions.arranger.isEmpty());
    EXPECT_TRUE (editor->arrangerViewport.isVisible());
    editor->setArrangerViewVisible (false);
    EXPECT_FALSE (editor->arrangerViewport.isVisible());

    // The pointer over a toolbar button shows its tooltip; leaving brings back the override.
    // Every toolbar button with a tooltip has one hover: the rows' buttons, the aux
    // toggle and the circle-of-fifths options among them.
    std::size_t withTooltip = 0;
    for (auto* child : editor->getChildren())
        if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getTooltip().isNotEmpty())
            ++withTooltip;
    EXPECT_GE (withTooltip, 15u);
    EXPECT_EQ (editor->hintHovers.size(), withTooltip);
    ASSERT_FALSE (editor->hintHovers.empty());
    editor->setHintOverride ("Override", { { "K", "text" } });
    auto& button = editor->settingsButton;
    const auto now = juce::Time::getCurrentTime();
    const juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 1.0f, 0.0f, 0.0f, 0.0f,
                              0.0f, &button, &button, now, {}, now, 0, false);
    juce::StringArray tooltips;
    for (auto* child : editor->getChildren())
        if (auto* b = dynamic_cast<juce::Button*> (child))
            tooltips.addIfNotAlreadyThere (b->getTooltip());
    editor->hintHovers.front()->mouseEnter (e);
    EXPECT_FALSE (editor->hintBar.text.isEmpty());
    EXPECT_TRUE (tooltips.contains (editor->hintBar.text)) << editor->hintBar.text;
    EXPECT_TRUE (editor->hintBar.segments.empty());
    editor->hintHovers.front()->mouseExit (e);
    EXPECT_EQ (editor->hintBar.text, "Override");
    ASSERT_EQ (editor->hintBar.segments.size(), 1u);
    editor->clearHintOverride();
    EXPECT_TRUE (editor->hintBar.text.isEmpty());
    closeEditor (*rig.p, editor);
}
} // namespace

namespace
{
TEST (EditorSettingsInProcessor, ChordLengthStepHalvesAndDoublesWithinItsLimits)
{
    EditorLink link;
    EXPECT_FLOAT_EQ (link.chordInsertLengthBeats, 1.0f);
    const std::pair<int, float> steps[] = { { -1, 0.5f }, { -1, 0.25f }, { -1, 0.25f }, { 0, 0.25f }, { 1, 0.5f },
                                            { 1, 1.0f },  { 1, 2.0f },   { 1, 4.0f },   { 1, 8.0f }, { 1, 16.0f },
                                            { 1, 16.0f } };
    for (auto [direction, expected] : steps)
        EXPECT_FLOAT_EQ (link.stepChordInsertLength (direction), expected) << direction;
    link.chordInsertLengthBeats = 3.0f; // a length from elsewhere still stops at the limits
    EXPECT_FLOAT_EQ (link.stepChordInsertLength (1), 6.0f);
    EXPECT_FLOAT_EQ (link.stepChordInsertLength (1), 12.0f);
    EXPECT_FLOAT_EQ (link.stepChordInsertLength (1), 16.0f);
}
} // namespace
