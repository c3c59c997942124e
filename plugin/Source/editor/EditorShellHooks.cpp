// What the desktop program hands to the editor: its action handler and its
// audio device, kept for the project buttons and the settings window; and
// the project browser's card, which its project commands open.

#include "editor/PluginEditor.h"

#include "editor/ProjectBrowserOverlay.h"
#include "presets/ProjectLibrary.h"
#include "processor/FileExchange.h"
#include "processor/ProcessorFacets.h"
#include "processor/ProjectSession.h"
#include "processor/UserSettings.h"
#include "settings/SettingsMenuComponent.h"

void SonvaleEditor::setStandaloneActionHandler (std::function<void (int)> handler)
{
    standaloneActionHandler = std::move (handler);
    settingsMenu.repaint();
}

void SonvaleEditor::setStandaloneAudioDeviceSettings (juce::AudioDeviceManager* deviceManager, juce::Value* muteInput,
                                                      bool offerMuteOption, int maxInputChannels,
                                                      int maxOutputChannels, bool showMidiOutputSelector)
{
    standaloneDeviceManager = deviceManager;
    standaloneMuteInput = muteInput;
    standaloneOfferMuteOption = offerMuteOption;
    standaloneMaxInputChannels = juce::jmax (0, maxInputChannels);
    standaloneMaxOutputChannels = maxOutputChannels;
    standaloneShowMidiOutputSelector = showMidiOutputSelector;
    refreshAudioInputDeviceCombo();
    settingsMenu.setStandaloneDevices (deviceManager, muteInput, offerMuteOption, maxInputChannels, maxOutputChannels,
                                       showMidiOutputSelector);
    if (isGroupOpen (BottomBarGroup::audioRecord))
        layoutBottomBarSubRow();
}

void SonvaleEditor::showProjectBrowser (juce::Component* anchor)
{
    if (projectBrowser != nullptr)
    {
        projectBrowser.reset();
        return;
    }
    projectBrowser = std::make_unique<ProjectBrowserOverlayComponent> (processor);
    auto& overlay = *projectBrowser;
    // Deleting the card from its own close button is safe: nothing of it runs after the call.
    overlay.onClose = [this] { projectBrowser.reset(); };
    overlay.onOpenProject = [this] (const juce::File& file) { openFileFromProjectBrowser (file); };
    overlay.onImport = [this] { onImportMidi(); };
    auto& parent = anchor != nullptr ? *anchor : static_cast<juce::Component&> (*this);
    parent.addAndMakeVisible (overlay);
    overlay.setBounds (parent.getLocalBounds());
    overlay.toFront (true);
}

void SonvaleEditor::showSaveAsNewProject (juce::Component* anchor)
{
    if (projectBrowser == nullptr)
        showProjectBrowser (anchor);
    if (projectBrowser != nullptr)
        projectBrowser->getBrowser().showSaveAsNewPrompt();
}

void SonvaleEditor::openFileFromProjectBrowser (const juce::File& file)
{
    auto& exchange = processor.getFileExchange();
    const auto extension = file.getFileExtension().toLowerCase();
    bool opened = false;
    if (extension == ".zibro")
        opened = exchange.importFromZibroFile (file);
    else if (extension == ".dawproject")
        opened = exchange.importFromDawProjectFile (file);
    else if (extension == ".ji")
        opened = exchange.importFromJiFile (file);
    else if (extension == ".mid" || extension == ".midi")
    {
        // The sound-font choice comes first; without one the card stays open.
        juce::Component::SafePointer<SonvaleEditor> safe (this);
        importMidiWithInstrumentDialog (file, [safe, file] (bool imported) {
            if (auto* editor = safe.getComponent(); editor != nullptr && imported)
                editor->finishProjectBrowserOpen (file);
        });
        return;
    }
    else
        opened = exchange.importFromMidiFile (file, {});
    if (! opened)
        return; // the card stays open
    finishProjectBrowserOpen (file);
}

void SonvaleEditor::finishProjectBrowserOpen (const juce::File& file)
{
    const auto extension = file.getFileExtension().toLowerCase();
    auto& preferences = processor.getUserSettings().getUserPreferences();
    preferences.setDialogProjectsLastDir (file.getParentDirectory()); // saves
    if (extension == ".zibro")
        preferences.touchRecentProject (file);
    // A version file of a library project makes it current, so Save writes
    // the opened file; anything else leaves no current project, so Save never
    // writes the opened content over the project open before.
    auto& session = processor.getProjectSession();
    const auto project = ProjectLibrary::isInsideLibrary (file) ? ProjectLibrary::projectForFile (file) : std::nullopt;
    if (project && extension == ".zibro")
    {
        session.setCurrentProject (*project, file);
        session.clearProjectModified();
    }
    else
        session.clearCurrentProject();
    refreshAfterSuccessfulImport();
    projectBrowser.reset();
}
