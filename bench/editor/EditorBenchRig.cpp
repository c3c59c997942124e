/*
 * Builds an editor with its panels and overlays created and added as children, and later takes
 * those children out again. makeFullEditor first puts tracks on the processor, then constructs the
 * editor, fills in panel sizes and child components, and sets the editor's size last. The editor's
 * own unique_ptr members hold what is created here, so detachOverlays only breaks parent links and
 * deletes nothing.
 */
#include "EditorBenchRig.h"

#include "chordpanel/ChordPanelComponent.h"
#include "ui/FloatingPanel.h"
#include "devicechain/DevicePanel.h"
#include "editor/PluginEditor.h"
#include "lanes/MidiCCLanePanel.h"
#include "editor/ProjectBrowserOverlay.h"
#include "processor/ProcessorFacets.h"
#include "processor/TrackSettings.h"
#include "samplelib/MediaBrowserPanel.h"
#include "score/PianoKeyboardComponent.h"
#include "settings/SettingsMenuComponent.h"
#include "settings/SettingsOverlayComponent.h"
#include "store/StoreOverlayComponent.h"
#include "synth/SynthEditorOverlay.h"
#include "tutorial/TutorialOverlay.h"
#include "video/VideoViews.h"

std::unique_ptr<SonvaleEditor> makeFullEditor (ProcessorFacets& processor)
{
    auto& tracks = processor.getTrackSettings();
    for (int i = 0; i < 6; ++i)
        tracks.addTrack (false);
    // A seventh track goes to the aux side, beside the six added above, before the editor is
    // constructed, so its constructor already finds the tracks.
    tracks.moveTrackToAux (tracks.addTrack (false));
    auto editor = std::make_unique<SonvaleEditor> (processor);
    auto& e = *editor;
    e.automationPanelShown = true;
    e.ccLanePanel.desiredHeight = 80;
    e.auxCcLanePanel.desiredHeight = 60;
    e.devicePanel.panelHeight = 160;
    e.updateBanner.setVisible (true);
    e.mediaBrowserPanel = std::make_unique<MediaBrowserPanel>();
    e.mediaBrowserPanel->setSize (280, 100);
    // Static because the editor is returned: a plain local would end with this function while the
    // browser built from it lives on.
    static const SampleCatalog catalog;
    e.sampleBrowser = std::make_unique<SampleBrowserComponent> (catalog);
    e.videoBrowser = std::make_unique<VideoBrowserComponent>();
    e.mediaBrowserPanel->addAndMakeVisible (*e.sampleBrowser);
    e.mediaBrowserPanel->addAndMakeVisible (*e.videoBrowser);
    e.addAndMakeVisible (*e.mediaBrowserPanel);
    e.browserPanelVisible = true;
    e.latticePanel = std::make_unique<juce::Component>();
    e.scoreView = std::make_unique<juce::Component>();
    e.synthEditorOverlay = std::make_unique<SynthEditorOverlay>();
    e.settingsOverlay = std::make_unique<SettingsOverlayComponent> (e.settingsMenu);
    e.projectBrowser = std::make_unique<ProjectBrowserOverlayComponent> (processor);
    static SoundfontDownloader downloads;
    e.storeOverlay = std::make_unique<StoreOverlayComponent> (downloads);
    e.dockedVideoEditor = std::make_unique<VideoEditorContent>();
    e.tutorialOverlay = std::make_unique<TutorialOverlay>();
    e.tutorialPicker = std::make_unique<TutorialPickerOverlay>();
    // JUCE components start hidden and addChildComponent does not show them, unlike
    // addAndMakeVisible. The element type is spelled out because the pointers are to different
    // classes.
    for (juce::Component* overlay :
         std::initializer_list<juce::Component*> { e.latticePanel.get(), e.scoreView.get(), e.synthEditorOverlay.get(),
                                                   e.settingsOverlay.get(), e.projectBrowser.get(), e.storeOverlay.get(),
                                                   e.dockedVideoEditor.get(), e.tutorialOverlay.get(),
                                                   e.tutorialPicker.get() })
        e.addChildComponent (overlay);
    e.latticePanel->setBounds (1300, 800, 300, 300);
    e.latticePanel->setVisible (true);
    e.chordPanelVisible = true;
    e.setChordWindowShown (true);
    e.chordWindow->setBounds (100, 100, 400, 300);
    e.musicalTyping.setVisible (true);
    // JUCE calls resized() from setSize when the size changes, so this follows the panels and
    // flags that the layout is to take in.
    e.setSize (1400, 900);
    return editor;
}


void detachOverlays (SonvaleEditor& e)
{
    // The sample and video browsers are not listed: they are children of the media browser panel
    // and leave with it.
    for (juce::Component* c : std::initializer_list<juce::Component*> {
             e.mediaBrowserPanel.get(), e.latticePanel.get(), e.scoreView.get(), e.synthEditorOverlay.get(),
             e.settingsOverlay.get(), e.projectBrowser.get(), e.storeOverlay.get(), e.dockedVideoEditor.get(),
             e.tutorialOverlay.get(), e.tutorialPicker.get() })
        e.removeChildComponent (c);
}
