// The System tab: the settings of the program as a whole. Language, the
// Display section (the GPU and scale controls are the Graphics file's), the
// bridge section (SettingsBridgeSection.cpp), recovery, crash reporting with
// the diagnostics report and the factory reset (SettingsSystemActions.cpp),
// the default instrument and effect set, the sample browser's default folder
// and the UTAU resampler. Message thread.

#include "settings/SettingsMenuComponent.h"

#include "effectbrowser/BrowserContainer.h"
#include "effectbrowser/EffectSets.h"
#include "presets/FileBrowser.h"
#include "processor/ProcessorFacets.h"
#include "processor/ProjectSession.h"
#include "processor/TrackInstruments.h"
#include "processor/TunedOutput.h"
#include "processor/UserSettings.h"
#include "processor/VocalTracks.h"
#include "sampler/registry/SoundfontRegistry.h"
#include "theme/ColorPalette.h"
#include "translations/Translations.h"
#include "ui/UiFont.h"
#include "userdata/ZibroPaths.h"

#include <set>
#include <unistd.h>

namespace
{
// First item of the default instrument list, with id 1. The onChange handler recognises it by that
// id, not by this text, so it has to stay first.
constexpr const char* fmSynthItem = "Torvo-6 FM Synth";

// Draws a label 20 pixels high, the height of the combo boxes and text rows it stands beside.
void paintFieldLabel (juce::Graphics& g, const juce::String& text, int x, int y, int w)
{
    g.setColour (ColorPalette::textTertiary);
    g.setFont (ui::font (11.0f));
    g.drawText (text, x, y, w, 20, juce::Justification::centredLeft, true);
}
} // namespace

// Runs once to fill, style and wire the controls. They are added hidden, and showSystemTab reveals
// them. Selections are set with dontSendNotification throughout, so building the tab doesn't write
// settings back or reload the language.
void SettingsMenuComponent::buildSystemTab()
{
    languageCombo.addItem ("Auto (System)", 1);
    // Ids run in the order of getAvailableLanguages, offset by 2: the language at index 2 gets id
    // 4, and chooseLanguage subtracts 2 to find it again. The selection loop below counts the same
    // way.
    int id = 2;
    for (const auto& language : Translations::getAvailableLanguages())
        languageCombo.addItem (language.nativeName + " (" + language.englishName + ")", id++);
    styleComboBox (languageCombo);
    languageCombo.setColour (juce::ComboBox::textColourId, ColorPalette::textSecondary);
    const auto code = processor.getUserSettings().getUserPreferences().getLanguageCode();
    // Selected first as the fallback, so a saved code that matches no available language shows as
    // Auto.
    languageCombo.setSelectedId (1, juce::dontSendNotification);
    id = 2;
    for (const auto& language : Translations::getAvailableLanguages())
    {
        if (code != "auto" && code == language.code)
            languageCombo.setSelectedId (id, juce::dontSendNotification);
        ++id;
    }
    languageCombo.onChange = [this] { chooseLanguage (languageCombo.getSelectedId()); };

    noteLabelCombo.addItem ("Note name (12-TET)", 1);
    noteLabelCombo.addItem ("Interval name", 2);
    noteLabelCombo.addItem ("Roman numeral", 3);
    noteLabelCombo.setSelectedId (1, juce::dontSendNotification);
    styleComboBox (noteLabelCombo);
    noteLabelCombo.onChange = [this] {
        // The selected id is 0 when nothing is selected. Otherwise the id itself, 1 to 3, is
        // passed on as the mode.
        if (onNoteLabelModeChanged && noteLabelCombo.getSelectedId() > 0)
            onNoteLabelModeChanged (noteLabelCombo.getSelectedId());
    };

    internalSynthToggle.setButtonText (TRANS ("Internal Synth"));
    internalSynthToggle.onClick = [this] {
        processor.getTunedOutput().setUseInternalSynth (internalSynthToggle.getToggleState());
    };
    crashReportsToggle.setButtonText (TRANS ("Send crash reports automatically"));
    crashReportsToggle.onClick = [this] {
        processor.getUserSettings().getUserPreferences().setCrashReportingEnabled (crashReportsToggle.getToggleState());
    };
    for (auto* t : { &internalSynthToggle, &crashReportsToggle })
        styleToggle (*t);

    restoreBackupButton.setButtonText (TRANS ("Restore from backup..."));
    restoreBackupButton.onClick = [this] { showRestoreDialog(); };
    showDiagnosticsButton.setButtonText (TRANS ("Show Diagnostics"));
    showDiagnosticsButton.onClick = [this] { showDiagnosticsDialog(); };
    openLogsFolderButton.setButtonText (TRANS ("Open Folder"));
    openLogsFolderButton.onClick = [] { openInFileManager (ZibroPaths::getStateDirectory()); };
    factoryResetButton.setButtonText (TRANS ("Factory Reset..."));
    factoryResetButton.onClick = [this] {
        juce::Component::SafePointer<SettingsMenuComponent> menu (this);
        juce::AlertWindow::showOkCancelBox (
            juce::MessageBoxIconType::WarningIcon, TRANS ("Factory Reset"),
            TRANS ("Reset all user settings, favorites, recent projects, theme, language, default instruments, and the "
                   "current project state? This cannot be undone."),
            TRANS ("Factory Reset"), TRANS ("Cancel"), nullptr, juce::ModalCallbackFunction::create ([menu] (int result) {
                // OK gives a nonzero result, Cancel gives 0. The box returns at once and answers
                // later, when the menu may be gone.
                if (menu != nullptr && result != 0)
                    menu->factoryReset();
            }));
    };
    for (auto* b : { &restoreBackupButton, &showDiagnosticsButton, &openLogsFolderButton, &factoryResetButton,
                     &sampleFolderBrowseButton, &resamplerBrowseButton })
        styleActionButton (*b);
    // Set after the shared styling, so that the red of the destructive action is what remains.
    factoryResetButton.setColour (juce::TextButton::buttonColourId, ColorPalette::accentRed.withAlpha (0.18f));
    factoryResetButton.setColour (juce::TextButton::textColourOffId, ColorPalette::accentRed.brighter (0.25f));

    defaultInstrumentCombo.onChange = [this] {
        const int chosen = defaultInstrumentCombo.getSelectedId();
        if (chosen <= 0)
            return;
        // "Torvo-6 FM Synth" is no sound font: it clears the name, so preset-only choices keep playing a bank.
        auto& registry = processor.getTrackInstruments().getSoundfontRegistry();
        // The item's text is the key: rebuildDefaultInstrumentCombo lists the registry's names
        // unchanged, so getText gives back a name the registry knows. Decorating those items would
        // break this.
        registry.setDefaultSoundfontName (chosen == 1 ? juce::String() : defaultInstrumentCombo.getText());
    };
    styleComboBox (defaultInstrumentCombo);

    // Filled before the handler is attached. The current tier is selected at the end of this
    // method, by syncSystemTab.
    fillEffectSetCombo();
    styleComboBox (effectSetCombo);
    effectSetCombo.onChange = [this] {
        // Item ids are the tier plus one, as syncSystemTab and showSystemTab assume in the other
        // direction: "Advanced" has id 2 and sets tier 1.
        if (effectSetCombo.getSelectedId() > 0)
            processor.getProjectSession().setEffectTier (juce::jlimit (0, 3, effectSetCombo.getSelectedId() - 1));
    };

    for (auto* label : { &sampleFolderLabel, &resamplerLabel })
    {
        label->setFont (ui::font (10.0f));
        label->setColour (juce::Label::textColourId, ColorPalette::textTertiary);
    }
    sampleFolderBrowseButton.setButtonText (TRANS ("Browse..."));
    sampleFolderBrowseButton.onClick = [this] {
        const auto& current = processor.getProjectSession().getSampleBrowserDefaultPath();
        // Starts in the folder already chosen, or in the browser's own default when the setting is
        // empty.
        const auto start = current.isNotEmpty() ? juce::File (current) : FileBrowser::getDefaultDirectory();
        juce::Component::SafePointer<SettingsMenuComponent> menu (this);
        chooseFile ("Select Default Sample Browser Folder", start, true, [menu] (const juce::File& folder) {
            if (menu != nullptr)
                menu->setSampleFolder (folder);
        });
    };
    sampleFolderResetButton.setButtonText ("x");
    sampleFolderResetButton.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    sampleFolderResetButton.setColour (juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);
    sampleFolderResetButton.setColour (juce::TextButton::textColourOffId, ColorPalette::textDim);
    sampleFolderResetButton.setTooltip (TRANS ("Reset to default (Zibro Downloads)"));
    sampleFolderResetButton.onClick = [this] { clearSampleFolder(); };

    resamplerBrowseButton.setButtonText (TRANS ("Browse..."));
    resamplerBrowseButton.onClick = [this] {
        juce::Component::SafePointer<SettingsMenuComponent> menu (this);
        chooseFile ("Select UTAU Resampler Binary", juce::File (processor.getVocalTracks().getUtauResamplerPath()), false,
                    [menu] (const juce::File& program) {
                        // The path is tried first and the message appears only on refusal. A
                        // cancelled chooser never gets here, since chooseFile drops empty results.
                        if (menu != nullptr && ! menu->setResamplerPath (program) && menu->showMessage)
                            menu->showMessage ("UTAU", TRANS ("The resampler must be an executable program file."));
                    });
    };

    // Held as a function in a member and looked up when a Browse button is clicked, so it may be
    // assigned after the handlers that use it.
    chooseFile = [this] (const juce::String& title, const juce::File& start, bool folders,
                         std::function<void (const juce::File&)> chosen) {
        // A FileChooser has to outlive its asynchronous dialog, so it is kept in a member. Opening
        // another one replaces and deletes the former.
        systemChooser = std::make_unique<juce::FileChooser> (title, start, folders ? juce::String() : juce::String ("*"),
                                                             true);
        const int flags = juce::FileBrowserComponent::openMode
                          | (folders ? juce::FileBrowserComponent::canSelectDirectories
                                     : juce::FileBrowserComponent::canSelectFiles);
        juce::Component::SafePointer<SettingsMenuComponent> menu (this);
        systemChooser->launchAsync (flags, [menu, chosen = std::move (chosen)] (const juce::FileChooser& chooser) {
            // Cancelling gives an empty File, and then the chosen function isn't called and the
            // setting stays as it is.
            if (menu != nullptr && chooser.getResult() != juce::File())
                chosen (chooser.getResult());
        });
    };

    // The OpenGL toggle, the scale combo and the bridge controls are shown and placed with this
    // tab but are not added here.
    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &languageCombo, &noteLabelCombo, &internalSynthToggle, &restoreBackupButton, &crashReportsToggle,
             &showDiagnosticsButton, &openLogsFolderButton, &factoryResetButton, &defaultInstrumentCombo,
             &effectSetCombo, &sampleFolderLabel, &sampleFolderBrowseButton, &sampleFolderResetButton, &resamplerLabel,
             &resamplerBrowseButton })
        addChildComponent (c);
    // The bridge controls are built before the sync, because syncSystemTab ends by syncing them
    // too.
    buildBridgeSection();
    syncSystemTab();
}

// Saves the choice, loads the translation and refreshes the visible text. Id 1 stores "auto" and
// not the detected code, so the preference keeps following the system; the detected code is only
// what gets loaded now. With three languages, ids 2 to 4 are valid; other ids, such as 0 for no
// selection, return before anything is saved or loaded.
void SettingsMenuComponent::chooseLanguage (int id)
{
    const auto& languages = Translations::getAvailableLanguages();
    auto& prefs = processor.getUserSettings().getUserPreferences();
    juce::String code;
    if (id == 1)
    {
        prefs.setLanguage ("auto");
        code = Translations::detectSystemLanguage();
    }
    else if (id >= 2 && id - 2 < (int) languages.size())
    {
        code = languages[(size_t) (id - 2)].code;
        prefs.setLanguage (code);
    }
    else
        return;
    Translations::loadLanguage (code);
    // Needs the new language loaded. Button texts were translated when they were set and have to
    // be set again, while headers and field labels are translated as they are painted and need
    // just the repaint.
    refreshTranslatedStrings();
    if (auto* parent = getParentComponent())
        parent->repaint();
    repaint();
}

// Fills the three sets with the number of effects in each. It can be called again at any time: the
// selection is carried over and no notification is sent, so refilling never changes the session's
// tier.
void SettingsMenuComponent::fillEffectSetCombo()
{
    const auto library = EffectBrowser::BrowserContainer::registryLibrary();
    static const EffectBrowser::Collections noCollections;
    // An empty collection map stands in when the library has none, so isEffectInTier still gets a
    // valid reference.
    const auto& collections = library.namesByCollection != nullptr ? *library.namesByCollection : noCollections;
    // A set, because an effect listed under two categories must count once. Without any categories
    // it stays empty and each item reads "(0 effects)".
    std::set<std::string> names;
    if (library.fxByCategory != nullptr)
        for (const auto& [category, effects] : *library.fxByCategory)
            names.insert (effects.begin(), effects.end());
    const auto count = [&] (int set) {
        int n = 0;
        for (const auto& name : names)
            n += EffectBrowser::isEffectInTier (set, name, collections) ? 1 : 0;
        return juce::String (n);
    };
    // Read before clear, which drops the selection. On the first fill it is 0 and nothing is
    // selected here.
    const int selected = effectSetCombo.getSelectedId();
    effectSetCombo.clear (juce::dontSendNotification);
    effectSetCombo.addItem ("Basic (" + count (EffectBrowser::basicSet) + " effects)", 1);
    effectSetCombo.addItem ("Advanced (" + count (EffectBrowser::advancedSet) + " effects)", 2);
    effectSetCombo.addItem ("Full (" + count (EffectBrowser::fullSet) + " effects)", 3);
    if (selected > 0)
        effectSetCombo.setSelectedId (selected, juce::dontSendNotification);
}

// Lists the FM synth as id 1 and the registry's sound fonts from id 2. With fonts A, B and C and B
// as the default, the ids are 2, 3 and 4 and id 3 is selected. An empty default, or one the
// registry no longer lists, shows as the FM synth; the stored name isn't touched, since no
// notification is sent.
void SettingsMenuComponent::rebuildDefaultInstrumentCombo()
{
    auto& registry = processor.getTrackInstruments().getSoundfontRegistry();
    const auto current = registry.getDefaultSoundfontName();
    defaultInstrumentCombo.clear (juce::dontSendNotification);
    defaultInstrumentCombo.addItem (fmSynthItem, 1);
    int id = 2, selected = 1;
    for (const auto& name : registry.getAvailableSoundfonts())
    {
        if (name == current)
            selected = id;
        defaultInstrumentCombo.addItem (name, id++);
    }
    defaultInstrumentCombo.setSelectedId (selected, juce::dontSendNotification);
}

// The folder is kept in two places, the project session and the FileBrowser's default, and
// clearSampleFolder empties the same two. They have to change together. Anything that isn't an
// existing folder is ignored and the former setting stays.
void SettingsMenuComponent::setSampleFolder (const juce::File& folder)
{
    if (folder == juce::File() || ! folder.isDirectory())
        return;
    processor.getProjectSession().setSampleBrowserDefaultPath (folder.getFullPathName());
    FileBrowser::setUserDefaultDirectory (folder);
    refreshSystemLabels();
}

void SettingsMenuComponent::clearSampleFolder()
{
    processor.getProjectSession().setSampleBrowserDefaultPath ({});
    FileBrowser::setUserDefaultDirectory ({});
    refreshSystemLabels();
}

bool SettingsMenuComponent::setResamplerPath (const juce::File& program)
{
    // The renderer runs this program: only an existing executable file, never a folder or a script text.
    if (! program.existsAsFile() || ::access (program.getFullPathName().toRawUTF8(), X_OK) != 0)
        return false;
    processor.getVocalTracks().setUtauResamplerPath (program.getFullPathName());
    refreshSystemLabels();
    return true;
}

// Shows just the last part of each path, so "/data/Samples/Drums" reads "Drums", with a
// placeholder when nothing is set.
void SettingsMenuComponent::refreshSystemLabels()
{
    const auto& folder = processor.getProjectSession().getSampleBrowserDefaultPath();
    sampleFolderLabel.setText (folder.isNotEmpty() ? juce::File (folder).getFileName() : juce::String ("(default)"),
                               juce::dontSendNotification);
    // This can run while another tab is showing, so the reset button needs the tab test as well as
    // a folder to reset.
    sampleFolderResetButton.setVisible (currentTab == systemTab && folder.isNotEmpty());
    const auto resampler = processor.getVocalTracks().getUtauResamplerPath();
    resamplerLabel.setText (resampler.isNotEmpty() ? juce::File (resampler).getFileName() : juce::String ("(none)"),
                            juce::dontSendNotification);
}

// Copies the processor's state into the controls without notifications, so that reading a value
// doesn't write it back.
void SettingsMenuComponent::syncSystemTab()
{
    // The parameter is a float; values above 0.5 count as on.
    internalSynthToggle.setToggleState (processor.getRawParameterValue ("useInternalSynth", 0.0f) > 0.5f,
                                        juce::dontSendNotification);
    crashReportsToggle.setToggleState (processor.getUserSettings().getUserPreferences().getCrashReportingEnabled(),
                                       juce::dontSendNotification);
    effectSetCombo.setSelectedId (processor.getProjectSession().getEffectTier() + 1, juce::dontSendNotification);
    syncBridgeSection();
}

// Reveals the controls and rereads what may have changed while the tab was hidden, such as the
// sound fonts on offer. The sample folder's reset button is left out of the list on purpose:
// refreshSystemLabels shows it only when a folder is set.
void SettingsMenuComponent::showSystemTab()
{
    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &languageCombo, &openGLToggle, &uiScaleCombo, &noteLabelCombo, &internalSynthToggle, &restoreBackupButton,
             &crashReportsToggle, &showDiagnosticsButton, &openLogsFolderButton, &factoryResetButton,
             &defaultInstrumentCombo, &effectSetCombo, &sampleFolderLabel, &sampleFolderBrowseButton, &resamplerLabel,
             &resamplerBrowseButton, &bridgeConnectToggle, &bridgeReceivePortField, &bridgeSendPortField,
             &bridgeSendButton, &bridgeImportButton, &bridgeSyncModeToggle, &bridgeSendTuningButton })
        c->setVisible (true);
    crashReportsToggle.setToggleState (processor.getUserSettings().getUserPreferences().getCrashReportingEnabled(),
                                       juce::dontSendNotification);
    effectSetCombo.setSelectedId (processor.getProjectSession().getEffectTier() + 1, juce::dontSendNotification);
    rebuildDefaultInstrumentCombo();
    refreshSystemLabels();
}

// Places the controls at fixed heights that have to agree with the headers and labels in
// paintSystemTab; a row moved here must be moved there too.
void SettingsMenuComponent::layoutSystemTab()
{
    // c spans from 88 to 8 pixels short of the right edge; e and f split that span into two
    // buttons with a 4 pixel gap. For w = 500, c is 404, e is 200 and f is 292: the buttons cover
    // 88 to 288 and 292 to 492.
    const int w = getWidth(), c = w - 96, e = (w - 100) / 2, f = e + 92;
    languageCombo.setBounds (152, 22, w - 160, 20);
    openGLToggle.setBounds (88, 64, c, 22);
    uiScaleCombo.setBounds (148, 90, 80, 20);
    noteLabelCombo.setBounds (152, 114, w - 160, 20);
    internalSynthToggle.setBounds (88, 136, c, 22);
    // The rows in this method leave the space from 158 down to the Recovery header at 300 unused.
    layoutBridgeSection();
    restoreBackupButton.setBounds (88, 320, c, 22);
    crashReportsToggle.setBounds (88, 364, c, 22);
    showDiagnosticsButton.setBounds (88, 388, e, 22);
    openLogsFolderButton.setBounds (f, 388, e, 22);
    factoryResetButton.setBounds (88, 432, c, 22);
    defaultInstrumentCombo.setBounds (144, 478, w - 152, 20);
    effectSetCombo.setBounds (144, 502, w - 152, 20);
    // The label takes what the two buttons leave but never less than 20. For w = 500 it is 260
    // wide, 144 to 404, with Browse at 408 to 468 and the reset button at 470 to 488.
    const int m = juce::jmax (20, w - 240);
    sampleFolderLabel.setBounds (144, 546, m, 20);
    sampleFolderBrowseButton.setBounds (m + 148, 546, 60, 20);
    sampleFolderResetButton.setBounds (m + 210, 546, 18, 20);
    // There is no reset button in this row, so Browse ends where the reset button above does: for
    // w = 500 the label is 268 wide and Browse covers 428 to 488.
    const int m2 = juce::jmax (20, w - 232);
    resamplerLabel.setBounds (156, 590, m2, 20);
    resamplerBrowseButton.setBounds (m2 + 160, 590, 60, 20);
}

void SettingsMenuComponent::paintSystemTab (juce::Graphics& g) const
{
    // Each header stands 20 or 22 pixels above the first control of its section in
    // layoutSystemTab: Recovery at 300 with its button at 320, UTAU at 568 with its row at 590.
    const std::pair<const char*, int> headers[] = { { "Language", 0 },     { "Display", 44 },        { "Recovery", 300 },
                                                    { "Crash Reporting", 344 }, { "Factory Reset", 412 }, { "Sounds", 456 },
                                                    { "Browser", 524 },    { "UTAU", 568 } };
    for (const auto& [title, y] : headers)
        paintSectionHeader (g, TRANS (title), y);
    paintBridgeSection (g);
    // The y values repeat those of the controls beside them, such as 478 for the default
    // instrument and 546 for the sample folder.
    paintFieldLabel (g, TRANS ("Language:"), 8, 22, 62);
    paintFieldLabel (g, TRANS ("UI Scale:"), 8, 90, 58);
    paintFieldLabel (g, TRANS ("Note label:"), 8, 114, 62);
    paintFieldLabel (g, TRANS ("Default:"), 8, 478, 54);
    paintFieldLabel (g, TRANS ("Effects:"), 8, 502, 54);
    paintFieldLabel (g, TRANS ("Default:"), 8, 546, 54);
    paintFieldLabel (g, TRANS ("Resampler:"), 8, 590, 68);
}
