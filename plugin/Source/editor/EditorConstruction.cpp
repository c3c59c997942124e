// The editor's construction, in the order its members and views depend on
// each other, and its teardown: what it installed in longer-living objects
// goes first, then its owned windows, then its members.

#include "editor/PluginEditor.h"
#include "editor/EditorProjectState.h"
#include "editor/EditorViewMakers.h"
#include "editor/MasterOutputStrip.h"
#include "effectbrowser/EffectBrowser.h"
#include "instrumentbrowser/InstrumentBrowser.h"

#include "log/DebugLog.h"
#include "playback/output/IncomingMidi.h"
#include "presets/DraggableFileButton.h"
#include "processor/EditorLink.h"
#include "processor/MainEditorMaker.h"
#include "processor/MediaPlayback.h"
#include "processor/ProcessorFacets.h"
#include "processor/ProgramServices.h"
#include "settings/ShortcutManager.h"
#include "shell/ZibroSplash.h"
#include "theme/ColorPalette.h"
#include "theme/ThemeManager.h"

namespace
{
// Ownership goes to the caller along with the raw pointer.
juce::AudioProcessorEditor* makeMainEditor (ProcessorFacets& processor) { return new SonvaleEditor (processor); }
} // namespace

// Registering a plain function lets the processor's side create the editor without knowing its
// class.
void SonvaleEditor::installAsMainEditor() { setMainEditorMaker (&makeMainEditor); }

// Gives a button its icon, colours and tooltip. The shortcut is looked up once, at this call, so a
// key bound later shows in the tooltip only after another call.
void SonvaleEditor::setupIconButton (IconButton& button, const juce::Path& icon, const juce::String& tooltip,
                                     const juce::String& actionId, const ShortcutManager& shortcuts)
{
    button.setIcon (icon, 1.6f);
    auto tip = tooltip;
    // The key is added when the action has an id, a binding and a set key: "Play" bound to a key
    // written as P becomes "Play (P)". If one of these is absent, the plain tooltip stays.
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

// Each maker receives the owner member of the view it returns, so an owner must be declared before
// its view. Members are initialised in the order of their declaration, whatever the order of this
// list. The arranger view and the clip lane are given the same sharedTimeline and so work on one
// timeline.
SonvaleEditor::SonvaleEditor (ProcessorFacets& p)
    : juce::AudioProcessorEditor (p.getAudioProcessor()),
      processor (p),
      settingsMenu (EditorViewMakers::makeSettingsMenu (settingsMenuOwner, p)),
      trackSidebar (EditorViewMakers::makeTrackSidebar (trackSidebarOwner, p)),
      pianoKeyboard (EditorViewMakers::makePianoKeyboard (pianoKeyboardOwner, p)),
      beatRuler (EditorViewMakers::makeBeatRuler (beatRulerOwner)),
      pianoRoll (EditorViewMakers::makePianoRoll (pianoRollOwner, p)),
      arrangerViewport (EditorViewMakers::makeArrangerViewport (arrangerViewportOwner)),
      arrangerView (EditorViewMakers::makeArrangerView (arrangerViewOwner, p, sharedTimeline)),
      clipLane (EditorViewMakers::makeClipLane (clipLaneOwner, p, sharedTimeline)),
      circleOfFifths (EditorViewMakers::makeCircleOfFifths (circleOfFifthsOwner)),
      chordPanel (EditorViewMakers::makeChordPanel (chordPanelOwner)),
      jiChordPanel (EditorViewMakers::makeJIChordPanel (jiChordPanelOwner)),
      auxTrackSidebar (EditorViewMakers::makeTrackSidebar (auxTrackSidebarOwner, p)),
      auxPianoKeyboard (EditorViewMakers::makePianoKeyboard (auxPianoKeyboardOwner, p)),
      auxPianoRoll (EditorViewMakers::makePianoRoll (auxPianoRollOwner, p)),
      auxDropZone (p),
      stepInputPanel (EditorViewMakers::makeStepInputPanel (stepInputPanelOwner)),
      musicalTyping (EditorViewMakers::makeMusicalTyping (musicalTypingOwner, p)),
      expressionLane (EditorViewMakers::makeExpressionLane (expressionLaneOwner, p)),
      expressionLanePanel (EditorViewMakers::makeExpressionLanePanel (expressionLanePanelOwner, p)),
      automationPanel (EditorViewMakers::makeAutomationPanel (automationPanelOwner, p)),
      ccLanePanel (EditorViewMakers::makeCcLanePanel (ccLanePanelOwner, p, false)),
      auxAutomationPanel (EditorViewMakers::makeAutomationPanel (auxAutomationPanelOwner, p)),
      auxCcLanePanel (EditorViewMakers::makeCcLanePanel (auxCcLanePanelOwner, p, true)),
      devicePanel (EditorViewMakers::makeDevicePanel (devicePanelOwner, p))
{
    appendStartupLog ("editor constructor begin");
    setOpaque (true);
    startSampleCatalogWarmUp();

    lookAndFeel.setColourScheme (juce::LookAndFeel_V4::getDarkColourScheme());
    lookAndFeel.menuHost = this;
    setLookAndFeel (&lookAndFeel);
    // The default look also reaches components outside this editor's hierarchy, such as separate
    // windows that set none of their own. The destructor has to take it back, as lookAndFeel is a
    // member of this editor.
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);

    // The views are set up before the callbacks and buttons that refer to them.
    setUpRollViews();
    setUpTimelineViews();
    setUpLaneViews();

    installProcessorCallbacks();
    installSidebarCallbacks();
    installRollCallbacks();
    installTimelineCallbacks();
    setUpBeatRuler();
    setUpRollViewports();

    installViewAndPanelButtons();
    installTransformButtons();
    installToolButtons();
    installSettingsControls();
    installRecordingControls();

    // Outside standalone mode the strip is not created and masterOutputStrip stays null, so code
    // that uses it has to check.
    if (processor.isStandalone())
    {
        masterOutputStrip = std::make_unique<MasterOutputStrip> (processor);
        masterOutputStrip->onClick = [this] { syncMainTrackSelection (-1, true); };
        addAndMakeVisible (*masterOutputStrip);
    }
    // The link lives with the processor, not with the editor, so the destructor must remove this
    // listener again.
    processor.getProgramServices().getEditorLink().changes.addChangeListener (this);

    // Every top-level window takes the new colours (the previous callback is replaced).
    ThemeManager::getInstance().onThemeChanged = [] {
        // Counting down keeps the remaining indices valid if a window disappears while its look is
        // being updated. With three windows the visits are 2, 1, 0. The lambda captures nothing
        // and so does not hold on to this editor.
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
    // The constrainer is attached after the first setSize, which is why the stored size is clamped
    // by hand above. Later resizes are held to the same four limits.
    resizeConstrainer.setSizeLimits (minWidth, minHeight, maxWidth, maxHeight);
    setConstrainer (&resizeConstrainer);
    setResizable (true, true);
    setWantsKeyboardFocus (true);

    // A tick comes about every 33 ms (1000 / 30). Timer callbacks run on the message thread, so
    // none can arrive before this constructor has returned.
    startTimerHz (30);
    addScrollBarListeners();
    attachRollsToBeatRuler();

    installRulerCallbacks();
    installChordPanelCallbacks();
    finishConstruction();
}

// Links from outside are cut in this body because the members are destroyed after it. A theme
// change, a link change or a key press arriving later would otherwise reach an editor that is
// gone.
SonvaleEditor::~SonvaleEditor()
{
    // The settings window may lie over a window that goes below.
    settingsOverlay.reset();
    // The undocked windows close while the roll and arranger views are still alive.
    closeUndockedPianoRoll();
    closeUndockedArranger();
    // The audio export dialog works on the processor: it goes (cancelling its
    // export) while the processor is certainly there. The popup and the
    // sample analysis go with it.
    delete exportAudioWindow.getComponent();
    quickFileDropdown.reset();
    stopSampleAnalysis();
    // The preview player pointer is static and shared by the file buttons. It is cleared only if
    // it still points to this processor's player, so one set from another processor is left in
    // place.
    if (DraggableFileButton::previewPlayer == &processor.getMediaPlayback().getFilePreviewPlayer())
        DraggableFileButton::previewPlayer = nullptr;
    // An open instrument browser lies over this editor and is owned by its own close.
    InstrumentBrowser::closeIfOpen (this);
    EffectBrowser::closeIfOpen (this);
    // The other windows go now too: the catalogue's is declared before the views it shows.
    sessionGraphWindow.reset();
    videoEditorWindow.reset();
    videoPlayerWindow.reset();
    storeWindow.reset();

    ThemeManager::getInstance().onThemeChanged = nullptr;
    processor.getProgramServices().getEditorLink().changes.removeChangeListener (this);
    clearProcessorCallbacks();

    // Both references to lookAndFeel must be dropped before that member is destroyed, and its
    // menuHost, which points back to this editor, is cleared with them.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    setLookAndFeel (nullptr);
    lookAndFeel.menuHost = nullptr;

    // Cancelled before the detach so that no queued update is left to act on the context
    // afterwards.
    openGLSyncUpdater.cancelPendingUpdate();
    openGLContext.detach();

    // The editor listens for keys on itself and on its top-level component. The host pointer reads
    // as null if that component has already been deleted.
    removeKeyListener (this);
    if (auto* host = keyListenerHost.getComponent())
        host->removeKeyListener (this);
    removeScrollBarListeners();
    stopTimer();
}

// Moves the key listener when the editor lands in another window: going from window A to window B
// removes it from A and adds it to B. At most one host is registered at a time.
void SonvaleEditor::parentHierarchyChanged()
{
    auto* top = getTopLevelComponent();
    // Without a parent the editor is its own top-level component. That counts as having no host,
    // so it is not registered with itself here.
    if (top == this)
        top = nullptr;
    // An unchanged host is left alone, which avoids removing and adding the same listener.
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
    // The flag is in the link and not in the editor, so reopening the editor on the same processor
    // does not show the splash again.
    if (link.splashShown)
        return;
    // Set before showing, so a nested call made during show returns at once.
    link.splashShown = true;
    ZibroSplash::show (*this, ZibroSplash::badgeForWrapper (processor.getAudioProcessor().wrapperType));
}

// Registers with both scroll bars of the main and the auxiliary roll, four in total.
// removeScrollBarListeners must cover the same set, and it runs in the destructor while the
// viewports still exist.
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
