#pragma once

// The settings window's content: a column of ten tab buttons and, right of
// it, the controls of the selected tab. Every control of every tab is a
// member, made once and hidden; a tab change hides them all and shows the
// new tab's, then the menu sizes itself to that tab's content at the width
// its host gave it. Controls write their setting at once (no apply step);
// syncFromProcessor brings them back in step when the window opens or the
// editor changed a shown setting elsewhere.
//
// The frame is SettingsMenuComponent.cpp; each tab's controls live in a file
// of their own (SettingsHarmonyTab.cpp, and its interval settings in
// SettingsIntervals.cpp; SettingsMidiAudioTabs.cpp; SettingsSystemTab.cpp
// with SettingsSystemActions.cpp and SettingsBridgeSection.cpp;
// SettingsKeysTab.cpp around ShortcutSettingsComponent, SettingsPluginsTab.cpp,
// SettingsScriptsTab.cpp, SettingsThemeTab.cpp, SettingsAboutTab.cpp,
// SettingsGraphicsTab.cpp). Controls are placed in menu coordinates; what the
// menu paints for a tab is drawn in content coordinates, shifted right by
// the 80-pixel tab column.
//
// Threads: message thread. Lifecycle: the editor owns one menu for its whole
// life; each opening of the window wraps it in a new overlay, which leaves
// the menu, its tab and its controls as they were when it goes.

#include "scripting/LuaScriptEngine.h"
#include "model/IntervalSets.h"
#include "presets/ui/PresetBrowserComponent.h"
#include "settings/ShortcutSettingsComponent.h"
#include "store/SoundfontDownloader.h"
#include "theme/ThemeManager.h"
#include "tuningpresets/TuningPresetManager.h"
#include "tuningpresets/ui/TuningPresetBrowserComponent.h"
#include "ui/DraggableFields.h"
#include "ui/KnobTooltip.h"
#include "updates/UpdateDownloadComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class ProcessorFacets;
namespace juce
{
class AudioDeviceManager;
}

class SettingsMenuComponent : public juce::Component
{
public:
    explicit SettingsMenuComponent (ProcessorFacets& p);
    ~SettingsMenuComponent() override;

    ProcessorFacets& processor;

    // --- callbacks: each is called only when bound ---
    std::function<void()> onSnapDivisionChanged, onTimeSigChanged, onBpmChanged;
    std::function<void()> onMaxHarmonicsChanged;  // the count field committed
    std::function<void (bool)> onOpenGLChanged;   // after "useOpenGL" was written
    std::function<void()> onImportMidi, onImportAudioToMidi, onSaveExportMenu;
    std::function<void()> onContentResized;       // the menu changed its own size (the overlay binds it)
    std::function<void()> onCircleOfFifthsRingsChanged;
    std::function<void()> onIntervalSettingsChanged;
    std::function<void()> onTuningPresetLoaded;
    std::function<void()> onBackupRestored;
    std::function<void (float)> onUIScaleChanged;
    std::function<void (bool)> onLivePreviewChanged; // a theme slider drag starts (true) or ends (the overlay binds it)
    std::function<void (int)> onNoteLabelModeChanged; // 1 note name, 2 interval name, 3 Roman numeral
    std::function<void()> onGraphicsSettingsChanged;
    // How the menu tells the user an outcome: an asynchronous message box
    // unless replaced (tests replace it).
    std::function<void (const juce::String& title, const juce::String& message)> showMessage;

    // --- the frame (SettingsMenuComponent.cpp) ---
    static constexpr int numTabs = 10;
    enum Tab
    {
        harmonyTab = 0,
        midiTab,
        audioTab,
        systemTab,
        keysTab,
        pluginsTab,
        scriptsTab,
        themeTab,
        aboutTab,
        graphicsTab
    };
    static constexpr int tabColumnWidth = 80, contentX = 88, minimumHeight = 264;
    int currentTab = harmonyTab;
    std::array<juce::TextButton, numTabs> tabButtons;

    // Selects a tab as its button's click does: its controls shown, the menu re-laid out and resized.
    void selectTab (int index);
    // Hides every control of every tab, then shows the current tab's.
    void showCurrentTabControls();
    void layoutControls();
    int getTabContentHeight (int tab) const;
    // Lays out, takes the height max(264, content + 36), tells the host, repaints.
    void resizeForChips();
    void paintSectionHeader (juce::Graphics& g, const juce::String& title, int y) const;
    // Captions again from the current translation; painted texts follow at the next paint.
    void refreshTranslatedStrings();
    void syncFromProcessor();

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override;

    static void styleActionButton (juce::TextButton& button);
    static void styleComboBox (juce::ComboBox& combo);
    static void styleTextEditor (juce::TextEditor& editor);
    static void styleToggle (juce::ToggleButton& toggle);
    static void styleStandaloneAudioSelectorTree (juce::Component& component);

    // The desktop program's device pages: the selectors are made on the
    // manager (none without one) and the mute toggle follows muteInput when
    // shown. Replaces the selectors of an earlier call.
    void setStandaloneDevices (juce::AudioDeviceManager* deviceManager, juce::Value* muteInput, bool showMute,
                               int inputChannels, int outputChannels, bool showMidiOutput);
    std::unique_ptr<juce::Component> audioDeviceSelector, midiDeviceSelector;
    bool hasStandaloneDevices = false, showMuteInput = false;
    juce::ToggleButton muteInputToggle;

    // --- the Harmony tab's rows and sections (SettingsHarmonyTab.cpp) ---
    PresetBrowserComponent presetBrowser;
    juce::TextButton importButton, audioToMidiButton, exportButton;
    juce::ToggleButton contextIntervalsToggle, contextChordsFromRootToggle, contextChordsStackedToggle,
        contextHarmonicSeriesToggle, contextConsecutiveToggle;
    DraggableComboBox linkModeCombo, chordGroupCombo;
    juce::ToggleButton autoRootMastersToggle;
    DraggableComboBox circleOfFifthsModeCombo;
    juce::ToggleButton minorRingToggle, dimRingToggle;

    // --- the interval settings (SettingsIntervals.cpp) ---
    struct IntervalChip
    {
        juce::Rectangle<int> bounds; // content coordinates, y from the top of its chip area
        juce::String label;          // the ratio as stored: a custom 6/4 shows 6:4
        int index = 0;               // in the list the chips were built from
    };
    struct IntervalStatRow
    {
        juce::Rectangle<int> bounds; // content coordinates, y from the top of the statistics area
        juce::String pitchClass, ratio, tenneyHeight, avgTenney;
    };

    juce::ToggleButton twelveTetToggle;
    DraggableComboBox ratioSourceCombo; // id = ratio source mode + 1
    DraggableNumberField maxHarmonicsField, tenneySpacingField, windowStartField;
    DraggableComboBox windowDirectionCombo; // id = direction + 1
    TuningPresetManager tuningPresetManager;
    TuningPresetBrowserComponent tuningBrowser { tuningPresetManager };
    juce::TextEditor intervalField, subIntervalField;
    juce::TextButton intervalClearButton, subIntervalClearButton;
    juce::ToggleButton autoSubIntervalsToggle, naturalIntervalsToggle, customSubIntervalsToggle;

    std::vector<IntervalChip> intervalChips, subIntervalChips;
    std::vector<IntervalStatRow> intervalStatRows;
    int chipAreaHeight = 0, statsAreaHeight = 0, subChipAreaHeight = 0;
    int lastChipLayoutWidth = 0;

    void rebuildChipList();
    void rebuildSubChipList();
    void rebuildIntervalStats (const std::vector<Sonvale::IntervalRatio>& list);
    void paintIntervalStats (juce::Graphics& g, int y) const;
    // Mode 0's list: harmonics 1..count in the octave, each once, by pitch.
    static std::vector<Sonvale::IntervalRatio> getHarmonicSeriesDisplayIntervals (int count);
    // "G+2", "E-14", "C": the nearest 12-TET name and the cents off it.
    static juce::String formatPitchClass (double cents);
    // Makes a chosen tuning preset the custom interval lists.
    void applyTuningPreset (const TuningPresetManager::TuningData& preset);
    // The content y where the interval settings end and "Context Menu" starts.
    int contextMenuTop() const;

    // --- the MIDI and Audio tabs (SettingsMidiAudioTabs.cpp) ---
    // The toolbar mirrors the snap, tempo and metre fields; the tempo here
    // shows its whole number, the toolbar's one decimal.
    DraggableNumberField tempoField;
    juce::TextEditor timeSigField;
    DraggableComboBox snapCombo; // 1 to 5: 1/4 to 1/64, 6: "Smart"
    juce::TextButton learnButton;
    juce::ToggleButton syncToDawToggle, mtsEspMasterToggle, muteMidiOutToggle, activeChannelsToggle;
    DraggableComboBox tuningOutputCombo; // id = tuning output mode + 1
    DraggableNumberField pitchBendRangeField;
    juce::Label feedbackLabel;
    // What the pitch-bend field does on Return, focus loss or a drag: clamped to 1..96, stored, shown.
    void commitPitchBendRange (double typed);
    // "Learn" until a controller is learnt, "..." while learning, then "CC <n>".
    juce::String learnCaption() const;

    // --- the Graphics tab and the Display section's GPU and scale controls (SettingsGraphicsTab.cpp) ---
    static constexpr int numGraphicsToggles = 7;
    std::array<juce::ToggleButton, numGraphicsToggles> graphicsToggles;
    static const char* const graphicsToggleCaptions[numGraphicsToggles];
    juce::ToggleButton openGLToggle;
    DraggableComboBox uiScaleCombo; // ids 1..8: 75% to 250%
    // The combo's id for a scale factor: 2 ("100%") for any factor off the list.
    static int uiScaleIdFor (float scale);

    // --- the System tab (SettingsSystemTab.cpp; recovery, diagnostics and
    // the factory reset in SettingsSystemActions.cpp; the bridge section in
    // SettingsBridgeSection.cpp) ---
    DraggableComboBox languageCombo, noteLabelCombo, defaultInstrumentCombo, effectSetCombo;
    juce::ToggleButton internalSynthToggle, crashReportsToggle;
    juce::TextButton restoreBackupButton, showDiagnosticsButton, openLogsFolderButton, factoryResetButton;
    juce::Label sampleFolderLabel, resamplerLabel;
    juce::TextButton sampleFolderBrowseButton, sampleFolderResetButton, resamplerBrowseButton;
    // Opens a file or folder chooser and hands a non-empty choice on; an
    // asynchronous native chooser unless replaced (tests replace it).
    std::function<void (const juce::String& title, const juce::File& start, bool folders,
                        std::function<void (const juce::File&)> chosen)>
        chooseFile;
    // Opens a folder in the desktop's file manager (xdg-open with an argument list).
    static bool openInFileManager (const juce::File& folder);
    // What the language combo does for an id (1: the system's language).
    void chooseLanguage (int id);
    void rebuildDefaultInstrumentCombo();
    // "Basic (N effects)" and so on, N counted over the built-in effects.
    void fillEffectSetCombo();
    void setSampleFolder (const juce::File& folder);
    void clearSampleFolder();
    // Only an existing executable file becomes the resampler; false otherwise.
    bool setResamplerPath (const juce::File& program);
    void refreshSystemLabels();
    // Restores one recovery snapshot; on failure says so and calls nothing.
    bool restoreSnapshot (const juce::File& snapshot);
    void showRestoreDialog();
    // The diagnostics report of the state folder.
    static juce::String diagnosticsReport();
    // The report to the clipboard and to the logs folder; false when the file could not be written.
    static bool copyDiagnosticsReport (const juce::String& report);
    void showDiagnosticsDialog();
    // Every user setting back to its default, a new project, the views refreshed.
    void factoryReset();

    // The bridge section.
    juce::ToggleButton bridgeConnectToggle, bridgeSyncModeToggle;
    juce::TextEditor bridgeReceivePortField, bridgeSendPortField;
    juce::TextButton bridgeSendButton, bridgeImportButton, bridgeSendTuningButton;
    // A port field's number when it is a usable port (1024..65535), else the fallback.
    static int bridgePortFrom (const juce::String& text, int fallback);
    void bridgeConnectClicked();
    void syncBridgeSection();

    // --- the Theme tab (SettingsThemeTab.cpp) ---
    std::vector<ThemeInfo> themePresets;
    DraggableComboBox themePresetCombo; // id = list position + 1
    std::array<TooltipSlider, 6> themeSliders;
    juce::TextButton saveThemeButton;
    void refreshThemePresetList();
    void chooseThemePreset();
    // Saves the current parameters under that name as a theme file and makes it current; false when it could not be written.
    bool saveThemeAs (const juce::String& typedName);
    // "My Theme/Dark:1" -> "My_Theme_Dark_1.json".
    static juce::String themeFileName (const juce::String& name);

    // The content downloads of the store's pages.
    SoundfontDownloader soundfontDownloader;

    // --- the Keys tab (SettingsKeysTab.cpp) ---
    std::unique_ptr<ShortcutSettingsComponent> shortcutSettings;

    // --- the Plugins tab (SettingsPluginsTab.cpp) ---
    class VST3PluginListModel; // SettingsPluginList.h
    juce::ComboBox hostingModeCombo; // id = hosting mode + 1
    std::vector<std::unique_ptr<juce::ToggleButton>> defaultPathToggles;
    std::vector<std::unique_ptr<juce::Label>> customPathLabels;
    std::vector<std::unique_ptr<juce::TextButton>> customPathRemoveButtons;
    juce::TextButton addPathButton, rescanButton;
    juce::Label scanStatusLabel;
    juce::ListBox pluginListBox;
    std::unique_ptr<VST3PluginListModel> pluginListModel;
    bool scanning = false;
    float scanProgress = 0.0f;
    void rebuildVST3PathLists();
    void rebuildVST3PluginList();
    // What "Rescan" does; ignored while a rescan of the tab runs.
    void startRescan();
    // A rescan's progress (0 to 1) and end, as the scanner delivers them.
    void scanProgressed (float progress);
    void scanFinished();
    // What the folder chooser of "Add Path..." does with its choice.
    void addCustomScanFolder (const juce::File& folder);
    int pluginListHeight() const;

    // --- the Scripts tab (SettingsScriptsTab.cpp) ---
    std::vector<LuaScriptEngine::ScriptInfo> scriptEntries;
    std::vector<std::unique_ptr<juce::TextButton>> scriptRunButtons;
    juce::TextButton refreshScriptsButton, openScriptsFolderButton;
    void refreshScriptList();
    void runScript (const juce::String& path);
    // The message box's text for a run's outcome.
    static juce::String scriptOutcomeMessage (bool success, const juce::String& output, const juce::String& error);

    // --- the About tab (SettingsAboutTab.cpp) ---
    juce::TextButton websiteButton;
    UpdateDownloadComponent updatePanel;
    // "X11 (--x11)", "Wayland (env override)", "Wayland", "X11" or "unknown".
    static juce::String windowBackendText (const juce::StringArray& arguments,
                                           const std::function<juce::String (const char*)>& environment);
    // "Version 0.5.2 | Build <date> <time>", and " | <hash>" for a known hash.
    static juce::String versionLine (const juce::String& version, const juce::String& build, const juce::String& hash);
    struct LibraryCredit
    {
        const char* name;
        const char* licence;
        const char* note; // empty: no second line
    };
    static const std::vector<LibraryCredit>& libraryCredits();

private:
    void makeTabButtons();
    void hideEveryTabControl();

    void buildMidiAudioTabs();
    void showMidiTab();
    void showAudioTab();
    void layoutMidiTab();
    void layoutAudioTab();
    void paintMidiTab (juce::Graphics& g) const;
    void paintAudioTab (juce::Graphics& g) const;
    void syncMidiTab();
    int midiContentHeight() const;
    int audioContentHeight() const;
    int midiSelectorHeight() const;
    int audioSelectorHeight() const;

    void buildSystemTab();
    void showSystemTab();
    void layoutSystemTab();
    void paintSystemTab (juce::Graphics& g) const;
    void syncSystemTab();
    static constexpr int systemContentHeight = 596;
    void buildBridgeSection();
    void layoutBridgeSection();
    void paintBridgeSection (juce::Graphics& g) const;
    std::unique_ptr<juce::FileChooser> systemChooser;

    void buildGraphicsControls();
    void showGraphicsTab();
    void layoutGraphicsTab();
    void paintGraphicsTab (juce::Graphics& g) const;
    void syncDisplayControls();
    static constexpr int graphicsContentHeight = 276;

    void buildThemeTab();
    void showThemeTab();
    void layoutThemeTab();
    void paintThemeTab (juce::Graphics& g) const;
    void setThemeSlidersFromTheme();
    void themeSliderMoved (int index);
    void repaintTopLevel();
    static constexpr int themeContentHeight = 340;

    void buildKeysTab();
    void showKeysTab();
    void layoutKeysTab();

    void buildPluginsTab();
    void showPluginsTab();
    void layoutPluginsTab();
    void paintPluginsTab (juce::Graphics& g) const;
    int pluginsContentHeight() const;
    void toggleDefaultPath (const juce::String& path);
    void setIdleScanStatus();
    std::unique_ptr<juce::FileChooser> scanFolderChooser;

    void buildScriptsTab();
    void showScriptsTab();
    void layoutScriptsTab();
    void paintScriptsTab (juce::Graphics& g) const;
    int scriptsContentHeight() const;
    void openScriptsFolder();
    // A paint of the empty list asks for one rescan after it, not in it.
    mutable bool scriptRescanPosted = false;

    void buildAboutTab();
    void showAboutTab();
    void layoutAboutTab();
    void paintAboutTab (juce::Graphics& g, int top) const;
    void syncAboutTab();
    void fillHostingModeCombo();
    static constexpr int aboutContentHeight = 424;

    // The Harmony tab (SettingsHarmonyTab.cpp).
    void buildHarmonyTab();
    void showHarmonyTab();
    void layoutHarmonyTab();
    void paintHarmonyTab (juce::Graphics& g) const;
    void syncHarmonySections();
    int harmonyContentHeight() const;

    // The interval settings (SettingsIntervals.cpp).
    void buildIntervalSettings();
    void showIntervalSettings();
    void layoutIntervalSettings();
    void paintIntervalSettings (juce::Graphics& g) const;
    void syncIntervalSettings();
    void relayoutIntervals();
    void commitInterval (juce::TextEditor& field, bool sub);
    void clearIntervals (bool sub);
    // After an edit of the custom list (or the sub-interval list): marked, chips rebuilt, resized.
    void listEdited (bool sub, bool changed);
    bool removeClickedChip (const juce::MouseEvent& e);
    int chipAreaTop() const;
    int subChipAreaTop() const;
    void paintChips (juce::Graphics& g, const std::vector<IntervalChip>& chips, int top, bool sub) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsMenuComponent)
};
