// The settings menu's frame: the tab column, the hide-and-show step, the
// relayout and resize, the backgrounds and section headers, captions again
// after a language change, the controls' styles and the desktop program's
// device pages. The tabs' own controls are in the Settings*.cpp files.
// Message thread.

#include "settings/SettingsMenuComponent.h"
#include "settings/SettingsPluginList.h"

#include "processor/ProcessorFacets.h"
#include "processor/ProgramServices.h"
#include "theme/ColorPalette.h"
#include "ui/UiFont.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{
// A tab's position here is also its index in tabButtons and the number kept in currentTab, so the
// order has to agree with the tab constants used in the switches below. The strings stay
// untranslated because they are the lookup keys for TRANS. Too few entries would still compile and
// leave null pointers at the end.
constexpr const char* tabCaptions[SettingsMenuComponent::numTabs] = {
    "Harmony", "MIDI", "Audio", "System", "Keys", "Plugins", "Scripts", "Theme", "About", "Graphics",
};
// The radio group number has to differ from that of any other group among this component's direct
// children, since JUCE switches off every sibling button that shares the number.
constexpr int tabButtonHeight = 26, tabRadioGroup = 1002;
} // namespace

// Builds the controls of all the tabs once; a later tab change only alters visibility, bounds and
// height. buildKeysTab has to come before any height query, keys layout or caption refresh,
// because those use shortcutSettings without a null check. The processor is held by reference and
// must outlive this component.
SettingsMenuComponent::SettingsMenuComponent (ProcessorFacets& p)
    : processor (p), presetBrowser (p.getProgramServices().getPresetManager())
{
    // The message box is asynchronous: the call returns at once, and code after it runs before the
    // user has closed the box. As the handler is assigned to a member, another one can take its
    // place.
    showMessage = [] (const juce::String& title, const juce::String& message) {
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::InfoIcon, title, message);
    };
    makeTabButtons();
    buildHarmonyTab();
    buildKeysTab();
    buildPluginsTab();
    buildScriptsTab();
    buildAboutTab();
    buildMidiAudioTabs();
    buildGraphicsControls();
    buildThemeTab();
    buildSystemTab();

    // Only lights the button. Without a notification selectTab does not run, so the controls get
    // their visibility and bounds from the first resized().
    tabButtons[harmonyTab].setToggleState (true, juce::dontSendNotification);
}

// The device manager given to setStandaloneDevices is not owned here. It must still exist when
// this destructor runs, because each selector removes itself from the manager's listeners as it is
// deleted.
SettingsMenuComponent::~SettingsMenuComponent()
{
    // The selectors listen to the program's device manager: they go before anything else.
    audioDeviceSelector.reset();
    midiDeviceSelector.reset();
}

void SettingsMenuComponent::makeTabButtons()
{
    for (int i = 0; i < numTabs; ++i)
    {
        auto& b = tabButtons[(size_t) i];
        b.setButtonText (TRANS (tabCaptions[i]));
        b.setRadioGroupId (tabRadioGroup);
        // Together with the radio group, a click turns this button on and its siblings off before
        // onClick runs.
        b.setClickingTogglesState (true);
        b.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
        b.setColour (juce::TextButton::buttonOnColourId, ColorPalette::accentBlue.withAlpha (0.14f));
        b.setColour (juce::TextButton::textColourOffId, ColorPalette::textMuted);
        b.setColour (juce::TextButton::textColourOnId, ColorPalette::textBrightest);
        // JUCE's stock look draws a text button's outline in the combo box outline colour, so this
        // is the setting that removes the border.
        b.setColour (juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);
        // The index is captured by value, since the loop variable is gone by the time a click
        // arrives.
        b.onClick = [this, i] { selectTab (i); };
        addAndMakeVisible (b);
    }
}

// The one path for changing tabs, from a click or from code. Controls are shown before they are
// laid out because a show step can change what the layout reads: showKeysTab rebuilds the rows,
// and layoutKeysTab then uses totalHeight.
void SettingsMenuComponent::selectTab (int index)
{
    // An index out of range goes to the nearest end: -1 selects tab 0, and with ten tabs 12
    // selects tab 9.
    currentTab = juce::jlimit (0, numTabs - 1, index);
    for (int i = 0; i < numTabs; ++i)
        tabButtons[(size_t) i].setToggleState (i == currentTab, juce::dontSendNotification);
    // The buttons were set without notification, so their onClick does not lead back into
    // selectTab.
    showCurrentTabControls();
    resizeForChips();
}

// ---------------------------------------------------------------------------
// Showing, layout and size
// ---------------------------------------------------------------------------

void SettingsMenuComponent::hideEveryTabControl()
{
    // Works on whatever children exist instead of a list of names, so a newly added control is
    // hidden without being registered. In return, each tab's show function has to make visible
    // everything it needs, on every call.
    for (auto* child : getChildren())
    {
        // Tab buttons are recognised by address, not by type, because the tabs hold text buttons
        // of their own that do have to be hidden.
        const bool isTabButton = std::any_of (tabButtons.begin(), tabButtons.end(),
                                              [child] (const juce::TextButton& b) { return child == &b; });
        if (! isTabButton)
            child->setVisible (false);
    }
}

// Starts from everything hidden, so a show function never has to know the controls of the other
// tabs. It runs on each resize and sync as well as on tab changes, so the show functions must bear
// being called repeatedly for the same tab.
void SettingsMenuComponent::showCurrentTabControls()
{
    hideEveryTabControl();
    switch (currentTab)
    {
        case harmonyTab: showHarmonyTab(); break;
        case midiTab: showMidiTab(); break;
        case audioTab: showAudioTab(); break;
        case systemTab: showSystemTab(); break;
        case themeTab: showThemeTab(); break;
        case graphicsTab: showGraphicsTab(); break;
        case keysTab: showKeysTab(); break;
        case pluginsTab: showPluginsTab(); break;
        case scriptsTab: showScriptsTab(); break;
        case aboutTab: showAboutTab(); break;
        default: break;
    }
}

// Places the tab column and the current tab only. Controls of other tabs keep their old bounds
// until their tab is selected, so a change that affects a hidden tab needs no layout at that
// moment.
void SettingsMenuComponent::layoutControls()
{
    // Buttons are stacked without gaps: index 3 starts at y = 3 * 26 = 78 and ends at 104.
    for (int i = 0; i < numTabs; ++i)
        tabButtons[(size_t) i].setBounds (0, tabButtonHeight * i, tabColumnWidth, tabButtonHeight);
    switch (currentTab)
    {
        case harmonyTab: layoutHarmonyTab(); break;
        case midiTab: layoutMidiTab(); break;
        case audioTab: layoutAudioTab(); break;
        case systemTab: layoutSystemTab(); break;
        case themeTab: layoutThemeTab(); break;
        case graphicsTab: layoutGraphicsTab(); break;
        case keysTab: layoutKeysTab(); break;
        case pluginsTab: layoutPluginsTab(); break;
        case scriptsTab: layoutScriptsTab(); break;
        case aboutTab: layoutAboutTab(); break;
        default: break;
    }
}

// Gives the height a tab needs before the common margin that resizeForChips adds. A new tab needs
// a case here as well as in the show, layout and paint switches; without one it gets only the
// minimum height.
int SettingsMenuComponent::getTabContentHeight (int tab) const
{
    switch (tab)
    {
        case harmonyTab: return harmonyContentHeight();
        case midiTab: return midiContentHeight();
        case audioTab: return audioContentHeight();
        case systemTab: return systemContentHeight;
        case themeTab: return themeContentHeight;
        case graphicsTab: return graphicsContentHeight;
        // Has to stay at or above the editor height set in layoutKeysTab, which is totalHeight +
        // 32. With totalHeight 400 the editor is 432 high, this returns 436, and resizeForChips
        // asks for 472.
        case keysTab: return shortcutSettings->totalHeight + 36;
        case pluginsTab: return pluginsContentHeight();
        case scriptsTab: return scriptsContentHeight();
        case aboutTab: return aboutContentHeight;
        default: return 0; // the other tabs hold nothing yet
    }
}

// Fits the component's height to the current tab and tells whoever hosts it. It is needed after
// anything that changes the content height, not just after chip changes.
void SettingsMenuComponent::resizeForChips()
{
    // Done explicitly because setSize calls resized() only when the size really changes; two tabs
    // of equal height would otherwise leave the new tab without a layout.
    layoutControls();
    // The width is passed back unchanged, so the resized() this may set off skips the chip rebuild
    // once that width has been recorded. A content height of 300 gives 336, unless minimumHeight
    // is larger.
    setSize (getWidth(), juce::jmax (minimumHeight, getTabContentHeight (currentTab) + 36));
    // A set callback replaces the default of asking the parent to lay itself out again. The
    // parent's own size has not changed, so its resized() has to be called directly.
    if (onContentResized)
        onContentResized();
    else if (auto* parent = getParentComponent())
        parent->resized();
    // Backgrounds and headers differ between tabs even when the size stays the same, and then no
    // resize would trigger the painting.
    repaint();
}

void SettingsMenuComponent::resized()
{
    // Chip rows depend on the width alone, so the height changes made by resizeForChips do not
    // rebuild them.
    if (getWidth() != lastChipLayoutWidth)
    {
        // Recorded before the rebuilds, so a resized() reached from inside them finds the width
        // already handled and does not start them again.
        lastChipLayoutWidth = getWidth();
        rebuildChipList();
        rebuildSubChipList();
    }
    showCurrentTabControls();
    layoutControls();
}

// ---------------------------------------------------------------------------
// Painting
// ---------------------------------------------------------------------------

void SettingsMenuComponent::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    // The first panel covers the whole component and the column is then darkened over it; the
    // content area gets a second panel on top, which is why the two halves differ in tone.
    ColorPalette::paintGlassPanel (g, getLocalBounds().toFloat(), 0.0f);
    g.setColour (ColorPalette::bgDeep.withAlpha (0.4f));
    g.fillRect (0, 0, tabColumnWidth, h);
    g.setColour (ColorPalette::glassBorder);
    g.drawLine ((float) tabColumnWidth, 0.0f, (float) tabColumnWidth, (float) h, 1.0f);
    ColorPalette::paintGlassPanel (g, juce::Rectangle<int> (tabColumnWidth, 0, w - tabColumnWidth, h).toFloat(), 0.0f);

    // Moves the origin to the content's left edge for the tab painters, so their x = 8 is
    // tabColumnWidth + 8 in component coordinates. Child bounds are not shifted by this: the
    // layout functions must add tabColumnWidth themselves.
    juce::Graphics::ScopedSaveState saved (g);
    g.addTransform (juce::AffineTransform::translation ((float) tabColumnWidth, 0.0f));
    switch (currentTab)
    {
        case harmonyTab: paintHarmonyTab (g); break;
        case midiTab: paintMidiTab (g); break;
        case audioTab: paintAudioTab (g); break;
        case systemTab: paintSystemTab (g); break;
        case themeTab: paintThemeTab (g); break;
        case graphicsTab: paintGraphicsTab (g); break;
        case keysTab: break; // the keys editor paints itself
        case pluginsTab: paintPluginsTab (g); break;
        case scriptsTab: paintScriptsTab (g); break;
        case aboutTab: paintAboutTab (g, 0); break;
        default: break;
    }
}

// Expects the shifted origin that paint sets up. Draws the title in capitals, then a thin line
// that fades out towards the right edge.
void SettingsMenuComponent::paintSectionHeader (juce::Graphics& g, const juce::String& title, int y) const
{
    const auto text = title.toUpperCase();
    const auto font = ui::font (9.0f, true);
    // Measured on the capitals and in the font that is drawn, then rounded up, so that the text
    // box is not a fraction too narrow and the title is not shortened with dots.
    const int tw = (int) std::ceil (font.getStringWidthFloat (text));
    g.setColour (ColorPalette::textMuted);
    g.setFont (font);
    g.drawText (text, juce::Rectangle<int> (8, y + 4, tw + 6, 16), juce::Justification::centredLeft, true);
    const int end = getWidth() - contentX;
    // The line starts where the text box ends: for a text 60 wide the box spans 8 to 74, and 60 +
    // 14 is 74. On a panel too narrow for that, the width would be zero or negative, so no line is
    // drawn.
    if (end > tw + 14)
    {
        g.setGradientFill (juce::ColourGradient (ColorPalette::glassBorder, (float) (tw + 14), 0.0f,
                                                 juce::Colours::transparentBlack, (float) end, 0.0f, false));
        // One pixel high at y + 12, the middle of the text box, which spans y + 4 to y + 20.
        g.fillRect (tw + 14, y + 12, end - (tw + 14), 1);
    }
}

// ---------------------------------------------------------------------------
// Translations and the processor's settings
// ---------------------------------------------------------------------------

void SettingsMenuComponent::refreshTranslatedStrings()
{
    // Translates from the original keys, not from the buttons' present text, which is already in
    // the previous language.
    for (int i = 0; i < numTabs; ++i)
        tabButtons[(size_t) i].setButtonText (TRANS (tabCaptions[i]));
    // Pairs each button with its translation key. A button with a fixed caption has to be listed
    // here, or be handled below, to follow a language change. The table reads shortcutSettings, so
    // buildKeysTab must have run.
    const std::pair<juce::Button*, const char*> captions[] = {
        { &twelveTetToggle, "12-TET Only (no links)" },
        { &autoSubIntervalsToggle, "Sub-intervals below" },
        { &naturalIntervalsToggle, "Natural intervals only" },
        { &customSubIntervalsToggle, "Custom sub-intervals" },
        { &intervalClearButton, "Clear All" },
        { &subIntervalClearButton, "Clear All" },
        { &importButton, "Import" },
        { &audioToMidiButton, "Audio to MIDI" },
        { &exportButton, "Export" },
        { &contextIntervalsToggle, "Intervals" },
        { &contextChordsFromRootToggle, "Chords (From Root)" },
        { &contextChordsStackedToggle, "Chords (Stacked)" },
        { &contextHarmonicSeriesToggle, "Harmonic Series" },
        { &contextConsecutiveToggle, "Consecutive" },
        { &autoRootMastersToggle, "Auto-root masters" },
        { &minorRingToggle, "Minor Ring" },
        { &dimRingToggle, "Dim Ring" },
        { &muteInputToggle, "Mute audio input" },
        { &syncToDawToggle, "Sync to DAW" },
        { &mtsEspMasterToggle, "MTS-ESP Master" },
        { &muteMidiOutToggle, "Mute MIDI Out" },
        { &activeChannelsToggle, "Show Only Active Channels" },
        { &openGLToggle, "GPU Acceleration" },
        { &internalSynthToggle, "Internal Synth" },
        { &restoreBackupButton, "Restore from backup..." },
        { &crashReportsToggle, "Send crash reports automatically" },
        { &showDiagnosticsButton, "Show Diagnostics" },
        { &openLogsFolderButton, "Open Folder" },
        { &factoryResetButton, "Factory Reset..." },
        { &sampleFolderBrowseButton, "Browse..." },
        { &resamplerBrowseButton, "Browse..." },
        { &bridgeConnectToggle, "Connect" },
        { &bridgeSendButton, "Send (WIP)" },
        { &bridgeImportButton, "Import (WIP)" },
        { &bridgeSyncModeToggle, "Sync Mode (experimental)" },
        { &bridgeSendTuningButton, "Send Tuning (WIP)" },
        { &saveThemeButton, "Save Theme..." },
        { &refreshScriptsButton, "Refresh" },
        { &openScriptsFolderButton, "Open Folder" },
        { &addPathButton, "Add Path..." },
        { &rescanButton, "Rescan" },
        { &websiteButton, "Website" },
        { &shortcutSettings->resetAllButton, "Reset All" },
    };
    for (const auto& [button, caption] : captions)
        button->setButtonText (TRANS (caption));
    // The toggles and graphicsToggleCaptions are matched by index, so the captions need at least
    // as many entries, in the same order.
    for (size_t i = 0; i < graphicsToggles.size(); ++i)
        graphicsToggles[i].setButtonText (TRANS (graphicsToggleCaptions[i]));
    learnButton.setButtonText (learnCaption());
    mtsEspMasterToggle.setTooltip (TRANS ("Publish Zibro's current tuned notes to MTS-ESP-compatible plugins."));
    feedbackLabel.setText (TRANS ("Feedback loop protection"), juce::dontSendNotification);
    // Combo box items hold their own copy of the text, so the list is filled again.
    fillHostingModeCombo();
    sampleFolderResetButton.setTooltip (TRANS ("Reset to default (Zibro Downloads)"));
    // Text drawn in paint belongs to no control and changes only with the next painting.
    repaint();
}

void SettingsMenuComponent::syncFromProcessor()
{
    syncIntervalSettings();
    syncHarmonySections();
    syncAboutTab();
    syncMidiTab();
    syncDisplayControls();
    syncSystemTab();
    // Rebuilt without the width check in resized(), because the processor's settings can differ
    // while the width is the same.
    rebuildChipList();
    rebuildSubChipList();
    // Comes last, so that anything the steps above left visible is hidden again unless it belongs
    // to the current tab.
    showCurrentTabControls();
}

// ---------------------------------------------------------------------------
// Styles
// ---------------------------------------------------------------------------

void SettingsMenuComponent::styleActionButton (juce::TextButton& button)
{
    button.setColour (juce::TextButton::buttonColourId, ColorPalette::glassBorder);
    button.setColour (juce::TextButton::buttonOnColourId, ColorPalette::accentBlue.withAlpha (0.18f));
    button.setColour (juce::TextButton::textColourOffId, ColorPalette::textTertiary);
    // Sets the button's border, as in makeTabButtons; the identifier is the combo box's, but text
    // buttons use it too.
    button.setColour (juce::ComboBox::outlineColourId, ColorPalette::glassBorder);
}

void SettingsMenuComponent::styleComboBox (juce::ComboBox& combo)
{
    combo.setColour (juce::ComboBox::backgroundColourId, ColorPalette::surfaceInput.darker (0.15f));
    combo.setColour (juce::ComboBox::textColourId, ColorPalette::textPrimary);
    combo.setColour (juce::ComboBox::outlineColourId, ColorPalette::glassBorder);
    combo.setColour (juce::ComboBox::arrowColourId, ColorPalette::textTertiary);
    combo.setColour (juce::ComboBox::focusedOutlineColourId, ColorPalette::accentBlue.withAlpha (0.4f));
}

void SettingsMenuComponent::styleTextEditor (juce::TextEditor& editor)
{
    // In a JUCE text editor the font and text colour apply to text inserted afterwards, so the
    // style belongs before the first setText.
    editor.setFont (ui::font (12.0f));
    editor.setJustification (juce::Justification::centred);
    editor.setColour (juce::TextEditor::backgroundColourId, ColorPalette::surfaceInput.darker (0.15f));
    editor.setColour (juce::TextEditor::textColourId, ColorPalette::textPrimary);
    editor.setColour (juce::TextEditor::outlineColourId, ColorPalette::glassBorder);
    editor.setColour (juce::TextEditor::focusedOutlineColourId, ColorPalette::accentBlue.withAlpha (0.4f));
    editor.setColour (juce::TextEditor::highlightColourId, ColorPalette::accentBlue.withAlpha (0.22f));
}

void SettingsMenuComponent::styleToggle (juce::ToggleButton& toggle)
{
    toggle.setColour (juce::ToggleButton::textColourId, ColorPalette::textSecondary);
    toggle.setColour (juce::ToggleButton::tickColourId, ColorPalette::accentBlue);
}

// Styles one component, then its whole subtree. JUCE looks a colour up in the component itself and
// then in the look and feel, not in the parent by default, so setting the colours on the selector
// alone would not reach the controls inside it.
void SettingsMenuComponent::styleStandaloneAudioSelectorTree (juce::Component& c)
{
    // The platform's selector rebuilds its children when devices change: every layout of its tab runs this again.
    const auto input = ColorPalette::surfaceInput;
    c.setColour (juce::ComboBox::backgroundColourId, input.darker (0.15f));
    c.setColour (juce::ComboBox::textColourId, ColorPalette::textPrimary);
    c.setColour (juce::ComboBox::outlineColourId, ColorPalette::glassBorder.withAlpha (0.9f));
    c.setColour (juce::ComboBox::arrowColourId, ColorPalette::textTertiary);
    c.setColour (juce::ComboBox::focusedOutlineColourId, ColorPalette::accentBlue.withAlpha (0.45f));
    c.setColour (juce::Label::textColourId, ColorPalette::textTertiary);
    c.setColour (juce::TextButton::buttonColourId, input.darker (0.05f));
    c.setColour (juce::TextButton::buttonOnColourId, ColorPalette::accentBlue.withAlpha (0.2f));
    c.setColour (juce::TextButton::textColourOffId, ColorPalette::textPrimary);
    c.setColour (juce::TextButton::textColourOnId, ColorPalette::textPrimary);
    c.setColour (juce::ToggleButton::textColourId, ColorPalette::textSecondary);
    c.setColour (juce::ToggleButton::tickColourId, ColorPalette::accentBlue);
    c.setColour (juce::ListBox::backgroundColourId, input.darker (0.08f));
    c.setColour (juce::ListBox::outlineColourId, ColorPalette::glassBorder.withAlpha (0.75f));
    c.setColour (juce::ScrollBar::thumbColourId, ColorPalette::accentBlue.withAlpha (0.72f));
    c.setColour (juce::ScrollBar::trackColourId, ColorPalette::bgDeep.withAlpha (0.35f));

    if (auto* label = dynamic_cast<juce::Label*> (&c))
    {
        label->setFont (ui::font (11.0f));
        label->setColour (juce::Label::textColourId, ColorPalette::textTertiary);
        label->setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
        label->setColour (juce::Label::outlineColourId, juce::Colours::transparentBlack);
    }
    else if (auto* combo = dynamic_cast<juce::ComboBox*> (&c))
    {
        // The shared style runs after the general colours and replaces some of them: the focused
        // outline ends at 0.4 alpha, not 0.45. The lines after it set the values that are meant to
        // differ, such as the background at 0.18 instead of 0.15.
        styleComboBox (*combo);
        combo->setColour (juce::ComboBox::backgroundColourId, input.darker (0.18f));
        combo->setColour (juce::PopupMenu::backgroundColourId, ColorPalette::surfaceChannel);
        combo->setColour (juce::PopupMenu::textColourId, ColorPalette::textPrimary);
        combo->setColour (juce::PopupMenu::highlightedBackgroundColourId, ColorPalette::accentBlue.withAlpha (0.24f));
        combo->setColour (juce::PopupMenu::highlightedTextColourId, ColorPalette::textBrightest);
    }
    else if (auto* text = dynamic_cast<juce::TextButton*> (&c))
    {
        // Same order as for combo boxes: the shared style first, then the fill and text colour it
        // has just overwritten are set back to this page's values.
        styleActionButton (*text);
        text->setColour (juce::TextButton::buttonColourId, input.darker (0.05f));
        text->setColour (juce::TextButton::textColourOffId, ColorPalette::textPrimary);
    }
    else if (auto* toggle = dynamic_cast<juce::ToggleButton*> (&c))
        styleToggle (*toggle);
    else if (auto* list = dynamic_cast<juce::ListBox*> (&c))
    {
        list->setColour (juce::ListBox::backgroundColourId, input.darker (0.08f));
        list->setColour (juce::ListBox::outlineColourId, ColorPalette::glassBorder.withAlpha (0.75f));
    }
    else if (auto* viewport = dynamic_cast<juce::Viewport*> (&c))
    {
        // A list box scrolls through a viewport child of its own, so its scroll bars get their
        // thickness here too, by way of the recursion.
        viewport->setScrollBarThickness (7);
        for (auto* bar : { &viewport->getVerticalScrollBar(), &viewport->getHorizontalScrollBar() })
        {
            bar->setColour (juce::ScrollBar::thumbColourId, ColorPalette::accentBlue.withAlpha (0.72f));
            bar->setColour (juce::ScrollBar::trackColourId, ColorPalette::bgDeep.withAlpha (0.35f));
        }
    }

    // Children follow the component's own colours because a combo box creates its text label anew
    // when a colour changes; a label styled earlier would be thrown away.
    for (auto* child : c.getChildren())
        styleStandaloneAudioSelectorTree (*child);
}

// ---------------------------------------------------------------------------
// The desktop program's device pages
// ---------------------------------------------------------------------------

void SettingsMenuComponent::setStandaloneDevices (juce::AudioDeviceManager* deviceManager, juce::Value* muteInput,
                                                  bool showMute, int inputChannels, int outputChannels,
                                                  bool showMidiOutput)
{
    // May be called again with other devices. A null manager removes both selectors and leaves
    // hasStandaloneDevices false.
    hasStandaloneDevices = deviceManager != nullptr;
    // True only with a non-null muteInput, which is what allows the dereference further down.
    showMuteInput = muteInput != nullptr && showMute;
    // The old selectors go first, detaching themselves from their manager and from this component
    // before new ones are made.
    audioDeviceSelector.reset();
    midiDeviceSelector.reset();
    if (deviceManager != nullptr)
    {
        // The audio page turns both MIDI options off and shows channels as stereo pairs. Negative
        // channel counts are raised to 0, so -1 offers no channels.
        auto audio = std::make_unique<juce::AudioDeviceSelectorComponent> (
            *deviceManager, 0, juce::jmax (0, inputChannels), 0, juce::jmax (0, outputChannels), false, false, true,
            false);
        audio->setName ("Zibro Audio Device Selector");
        // The same JUCE class serves as the MIDI page: all channel limits are 0, MIDI inputs are
        // on, and the output choice follows showMidiOutput.
        auto midi = std::make_unique<juce::AudioDeviceSelectorComponent> (*deviceManager, 0, 0, 0, 0, true,
                                                                          showMidiOutput, true, false);
        midi->setName ("Zibro MIDI Device Selector");
        for (auto* selector : { audio.get(), midi.get() })
        {
            styleStandaloneAudioSelectorTree (*selector);
            // Added hidden, since only the tab's show step may reveal it. The component list does
            // not own the selector; the unique_ptr does, and moving that into the member leaves
            // the object's address unchanged.
            addChildComponent (selector);
        }
        audioDeviceSelector = std::move (audio);
        midiDeviceSelector = std::move (midi);
    }
    if (showMuteInput)
    {
        // Ties the toggle to the same underlying value in both directions: a click changes the
        // caller's value, and a change from outside moves the toggle, with no listener needed.
        muteInputToggle.getToggleStateValue().referTo (*muteInput);
        muteInputToggle.setButtonText (TRANS ("Mute audio input"));
        styleToggle (muteInputToggle);
    }
    // The new selectors are hidden and have no bounds yet, so a device tab that is already open
    // has to be shown and laid out again before its height is fitted.
    showCurrentTabControls();
    layoutControls();
    resizeForChips();
}
