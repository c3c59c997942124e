// The editor's construction, in the order its members and views depend on
// each other, and its teardown: what it installed in longer-living objects
// goes first, then its owned windows, then its members.

#include "editor/PluginEditor.h"
#include "editor/EditorProjectState.h"
#include "editor/MasterOutputStrip.h"

#include "arranger/ArrangerViewComponent.h"
#include "arranger/BeatRulerComponent.h"
#include "arranger/ClipLaneComponent.h"
#include "chordpanel/ChordPanelComponent.h"
#include "devicechain/DevicePanel.h"
#include "graph/PatchEditorWindow.h"
#include "jichordpanel/JIChordPanelComponent.h"
#include "lanes/AutomationPanelComponent.h"
#include "lanes/MidiCCLanePanel.h"
#include "log/DebugLog.h"
#include "pianoroll/PianoRollComponent.h"
#include "playback/output/IncomingMidi.h"
#include "presets/ProjectBrowserComponent.h"
#include "processor/EditorLink.h"
#include "processor/MainEditorMaker.h"
#include "processor/ProcessorFacets.h"
#include "processor/ProgramServices.h"
#include "samplelib/MediaBrowserPanel.h"
#include "score/PianoKeyboardComponent.h"
#include "settings/SettingsMenuComponent.h"
#include "settings/SettingsOverlayComponent.h"
#include "settings/ShortcutManager.h"
#include "shell/ZibroSplash.h"
#include "sidebar/TrackSidebarComponent.h"
#include "store/StoreOverlayComponent.h"
#include "synth/SynthEditorOverlay.h"
#include "theme/ColorPalette.h"
#include "theme/ThemeManager.h"
#include "tutorial/TutorialOverlay.h"
#include "video/VideoViews.h"
#include "vocaledit/ExpressionLaneComponent.h"

namespace
{
juce::AudioProcessorEditor* makeMainEditor (ProcessorFacets& processor) { return new SonvaleEditor (processor); }

// Makes a view, hands it to its owner and returns it for the reference member beside the owner.
template <typename View, typename... Args>
View& makeView (std::unique_ptr<juce::Component>& owner, Args&&... args)
{
    auto view = std::make_unique<View> (std::forward<Args> (args)...);
    auto& made = *view;
    owner = std::move (view);
    return made;
}

void setUpViewport (juce::Viewport& viewport, bool horizontal, int thickness)
{
    viewport.setScrollBarsShown (true, horizontal);
    viewport.setScrollBarThickness (thickness);
}
} // namespace

void SonvaleEditor::installAsMainEditor() { setMainEditorMaker (&makeMainEditor); }

void SonvaleEditor::setupIconButton (IconButton& button, const juce::Path& icon, const juce::String& tooltip,
                                     const juce::String& actionId, const ShortcutManager& shortcuts)
{
    button.setIcon (icon, 1.6f);
    auto tip = tooltip;
    if (actionId.isNotEmpty())
        if (const auto* binding = shortcuts.findBinding (actionId))
            if (const auto& key = binding->effective(); key.isSet())
                tip << " (" << ShortcutManager::keyPressToString (key) << ")";
    button.setTooltip (tip);
    button.setColour (juce::TextButton::buttonColourId, ColorPalette::surfaceButton);
    button.setColour (juce::TextButton::textColourOffId, ColorPalette::textSecondary);
    button.setColour (juce::TextButton::textColourOnId, juce::Colours::white);
    button.setColour (juce::TextButton::buttonOnColourId, ColorPalette::surfaceActive);
}

SonvaleEditor::SonvaleEditor (ProcessorFacets& p)
    : juce::AudioProcessorEditor (p.getAudioProcessor()),
      processor (p),
      settingsMenu (makeView<SettingsMenuComponent> (settingsMenuOwner, p)),
      trackSidebar (makeView<TrackSidebarComponent> (trackSidebarOwner, p)),
      pianoKeyboard (makeView<PianoKeyboardComponent> (pianoKeyboardOwner, p)),
      beatRuler (makeView<BeatRulerComponent> (beatRulerOwner)),
      pianoRoll (makeView<PianoRollComponent> (pianoRollOwner, p)),
      arrangerViewport (makeView<ArrangerViewport> (arrangerViewportOwner)),
      arrangerView (makeView<ArrangerViewComponent> (arrangerViewOwner, p, sharedTimeline)),
      clipLane (makeView<ClipLaneComponent> (clipLaneOwner, p, sharedTimeline)),
      circleOfFifths (makeView<CircleOfFifthsComponent> (circleOfFifthsOwner)),
      chordPanel (makeView<ChordPanelComponent> (chordPanelOwner)),
      jiChordPanel (makeView<JIChordPanelComponent> (jiChordPanelOwner)),
      auxTrackSidebar (makeView<TrackSidebarComponent> (auxTrackSidebarOwner, p)),
      auxPianoKeyboard (makeView<PianoKeyboardComponent> (auxPianoKeyboardOwner, p)),
      auxPianoRoll (makeView<PianoRollComponent> (auxPianoRollOwner, p)),
      stepInputPanel (makeView<StepInputPanel> (stepInputPanelOwner)),
      musicalTyping (makeView<MusicalTypingComponent> (musicalTypingOwner, p)),
      expressionLane (makeView<ExpressionLaneComponent> (expressionLaneOwner, p)),
      expressionLanePanel (makeView<ExpressionLanePanel> (expressionLanePanelOwner, p)),
      automationPanel (makeView<AutomationPanelComponent> (automationPanelOwner, p)),
      ccLanePanel (makeView<MidiCCLanePanel> (ccLanePanelOwner, p, false)),
      auxAutomationPanel (makeView<AutomationPanelComponent> (auxAutomationPanelOwner, p)),
      auxCcLanePanel (makeView<MidiCCLanePanel> (auxCcLanePanelOwner, p, true)),
      devicePanel (makeView<DevicePanel> (devicePanelOwner, p))
{
    appendStartupLog ("editor constructor begin");
    setOpaque (true);
    startSampleCatalogWarmUp();

    lookAndFeel.setColourScheme (juce::LookAndFeel_V4::getDarkColourScheme());
    lookAndFeel.menuHost = this;
    setLookAndFeel (&lookAndFeel);
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);

    trackSidebarViewport.setViewedComponent (&trackSidebar, false);
    setUpViewport (trackSidebarViewport, false, 8);
    addAndMakeVisible (trackSidebarViewport);
    addChildComponent (pianoKeyboard);

    for (auto* roll : { &pianoRoll, &auxPianoRoll })
    {
        roll->sharedTimeline = &sharedTimeline;
        roll->pixelsPerBeat = sharedTimeline.beatWidth;
    }

    addChildComponent (arrangerViewport);
    arrangerViewport.setViewedComponent (&arrangerView, false);
    arrangerViewport.setScrollBarsShown (true, true, true, true);
    arrangerViewport.setScrollBarThickness (12);
    arrangerViewport.setSingleStepSizes (20, 20);
    clipLane.setOpaque (true);
    clipLane.setWantsKeyboardFocus (true);
    addChildComponent (clipLane);

    addChildComponent (expressionLane);
    expressionLane.setSize (400, ExpressionLaneComponent::laneHeight);
    addChildComponent (expressionLanePanel);
    addChildComponent (automationPanel);
    addAndMakeVisible (ccLanePanel);
    ccLanePanel.selectedNotesSource = &pianoRoll.selectedNoteIds;
    auxCcLanePanel.selectedNotesSource = &auxPianoRoll.selectedNoteIds;
    addChildComponent (auxAutomationPanel);
    addChildComponent (auxCcLanePanel);
    addChildComponent (devicePanel);

    installProcessorCallbacks();
    installSidebarCallbacks();
    installRollCallbacks();
    installTimelineCallbacks();
    trackSidebar.rowScale = auxTrackSidebar.rowScale = (float) sidebarWidth / 180.0f;
    arrangerView.laneHeight = arrangerLaneHeightFor (trackSidebar.rowScale);

    beatRuler.setProcessor (&processor);
    beatRuler.setWantsKeyboardFocus (true);
    beatRuler.beatWidth = sharedTimeline.beatWidth;
    addAndMakeVisible (beatRuler);
    pianoRoll.updateSize();
    pianoRollViewport.setViewedComponent (&pianoRoll, false);
    setUpViewport (pianoRollViewport, true, 12);
    addAndMakeVisible (pianoRollViewport);

    auxTrackSidebarViewport.setViewedComponent (&auxTrackSidebar, false);
    setUpViewport (auxTrackSidebarViewport, false, 8);
    addChildComponent (auxTrackSidebarViewport);
    auxDropZone.setInterceptsMouseClicks (true, false);
    addChildComponent (auxDropZone);
    addChildComponent (auxPianoKeyboard);
    auxPianoRoll.showAuxTracks = true;
    auxPianoRoll.useLocalTrackSelection = true;
    auxPianoRoll.updateSize();
    auxPianoRollViewport.setViewedComponent (&auxPianoRoll, false);
    setUpViewport (auxPianoRollViewport, true, 12);
    addChildComponent (auxPianoRollViewport);
    addChildComponent (auxToggleButton);
    addAndMakeVisible (hintBar);

    installViewAndPanelButtons();
    installTransformButtons();
    installToolButtons();
    installSettingsControls();
    installRecordingControls();

    if (processor.isStandalone())
    {
        masterOutputStrip = std::make_unique<MasterOutputStrip> (processor);
        masterOutputStrip->onClick = [this] { syncMainTrackSelection (-1, true); };
        addAndMakeVisible (*masterOutputStrip);
    }
    processor.getProgramServices().getEditorLink().changes.addChangeListener (this);

    // Every top-level window takes the new colours (the previous callback is replaced).
    ThemeManager::getInstance().onThemeChanged = [] {
        for (int i = juce::Desktop::getInstance().getNumComponents(); --i >= 0;)
            if (auto* c = juce::Desktop::getInstance().getComponent (i))
                c->sendLookAndFeelChange();
    };
    installSettingsMenuCallbacks();
    updateInstrumentButtonText();
    addAndMakeVisible (instrumentButton);
    copyTimeSignatureAndGroove();

    // The first layout writes the side browser back: what was stored is read before it.
    browserPanelWidth = EditorProjectState (processor).getBrowserPanelWidth();
    storedBrowserPanelOpen = EditorProjectState (processor).isBrowserPanelOpen();
    auxSplitFraction = EditorProjectState (processor).getAuxSplitFraction();
    syncViewOptionsFromProcessor();
    updateMultiTrackEditBtnText();
    syncAuxVisibility();

    // A stored size from outside the limits (an older document) opens at the nearest allowed one.
    setSize (juce::jlimit (minWidth, maxWidth, EditorProjectState (processor).getEditorWidth()),
             juce::jlimit (minHeight, maxHeight, EditorProjectState (processor).getEditorHeight()));
    resizeConstrainer.setSizeLimits (minWidth, minHeight, maxWidth, maxHeight);
    setConstrainer (&resizeConstrainer);
    setResizable (true, true);
    setWantsKeyboardFocus (true);

    startTimerHz (30);
    addScrollBarListeners();
    pianoRoll.setBeatRuler (&beatRuler);
    auxPianoRoll.setBeatRuler (&beatRuler);

    installRulerCallbacks();
    installChordPanelCallbacks();
    finishConstruction();
}

SonvaleEditor::~SonvaleEditor()
{
    closeUndockedPianoRoll();
    closeUndockedArranger();
    // The other windows go now too: the catalogue's is declared before the views it shows.
    sessionGraphWindow.reset();
    videoEditorWindow.reset();
    videoPlayerWindow.reset();
    storeWindow.reset();

    ThemeManager::getInstance().onThemeChanged = nullptr;
    processor.getProgramServices().getEditorLink().changes.removeChangeListener (this);
    clearProcessorCallbacks();

    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    setLookAndFeel (nullptr);
    lookAndFeel.menuHost = nullptr;

    openGLSyncUpdater.cancelPendingUpdate();
    openGLContext.detach();

    removeKeyListener (this);
    if (auto* host = keyListenerHost.getComponent())
        host->removeKeyListener (this);
    removeScrollBarListeners();
    stopTimer();
}

void SonvaleEditor::parentHierarchyChanged()
{
    auto* top = getTopLevelComponent();
    if (top == this)
        top = nullptr;
    if (top == keyListenerHost.getComponent())
        return;
    if (auto* old = keyListenerHost.getComponent())
        old->removeKeyListener (this);
    keyListenerHost = top;
    if (top != nullptr)
        top->addKeyListener (this);
}

void SonvaleEditor::showSplashOnce()
{
    auto& link = processor.getProgramServices().getEditorLink();
    if (link.splashShown)
        return;
    link.splashShown = true;
    ZibroSplash::show (*this, ZibroSplash::badgeForWrapper (processor.getAudioProcessor().wrapperType));
}

void SonvaleEditor::addScrollBarListeners()
{
    for (auto* viewport : { &pianoRollViewport, &auxPianoRollViewport })
    {
        viewport->getVerticalScrollBar().addListener (this);
        viewport->getHorizontalScrollBar().addListener (this);
    }
}

void SonvaleEditor::removeScrollBarListeners()
{
    for (auto* viewport : { &pianoRollViewport, &auxPianoRollViewport })
    {
        viewport->getVerticalScrollBar().removeListener (this);
        viewport->getHorizontalScrollBar().removeListener (this);
    }
}
