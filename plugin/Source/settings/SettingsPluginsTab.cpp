// The Plugins tab: the hosting mode, the scan folders (default ones switched
// on and off, the user's own added and removed), a rescan with its progress
// and the list of found plug-ins. The scan runs on the scanner's thread; the
// tab only starts it and never waits on it: a scan already running is asked
// to stop and the tab's starts when it has ended. Its callbacks reach the
// menu through a weak reference, so a menu gone mid-scan is left alone.
// Message thread.

#include "settings/SettingsMenuComponent.h"
#include "settings/SettingsPluginList.h"

#include "hosting/VST3PluginScanner.h"
#include "processor/PluginHosting.h"
#include "processor/ProcessorFacets.h"
#include "processor/UserSettings.h"
#include "theme/ColorPalette.h"
#include "ui/UiFont.h"

namespace
{
// Lays the tab out as fixed-height rows whose count follows the scanner's folders, so most
// positions derive from one running offset, p, the end of the folder rows. The layout, the
// painting and the content height each work p out for themselves and must agree. Folder edits go
// to the scanner first, are saved to its cache, and then the row components are rebuilt from it. A
// rescan runs from startRescan() through scanProgressed() to scanFinished(), with the scanning
// flag guarding against a second start and switching the progress bar on.
constexpr int defaultPathsTop = 112, pathRow = 24, pluginRow = 24;
} // namespace

// ---------------------------------------------------------------------------
// The list of found plug-ins
// ---------------------------------------------------------------------------

SettingsMenuComponent::VST3PluginListModel::~VST3PluginListModel() = default;

// The exact comparison in the middle keeps makers that differ only in case in separate blocks.
// With "ACME" owning B and "acme" owning A and C, the order is B, A, C; without that step it would
// be A, B, C, with the two makers mixed. The sort is stable, so plug-ins equal in all three tests
// keep the scanner's order.
void SettingsMenuComponent::VST3PluginListModel::sortForDisplay (juce::Array<juce::PluginDescription>& list)
{
    std::stable_sort (list.begin(), list.end(), [] (const juce::PluginDescription& a, const juce::PluginDescription& b) {
        if (const int c = a.manufacturerName.compareIgnoreCase (b.manufacturerName); c != 0)
            return c < 0;
        if (const int c = a.manufacturerName.compare (b.manufacturerName); c != 0)
            return c < 0;
        return a.name.compareIgnoreCase (b.name) < 0;
    });
}

void SettingsMenuComponent::VST3PluginListModel::refreshFromScanner (const VST3PluginScanner& scanner)
{
    plugins = scanner.getKnownTypes(); // a copy taken under the scanner's lock
    sortForDisplay (plugins);
}

void SettingsMenuComponent::VST3PluginListModel::paintListBoxItem (int row, juce::Graphics& g, int w, int h, bool)
{
    // A list box may ask for rows beyond the last one to fill its visible area, so the row is
    // checked before the array is read.
    if (row < 0 || row >= plugins.size())
        return;
    const auto& plugin = plugins.getReference (row);
    if (row % 2 == 0)
    {
        g.setColour (ColorPalette::glassBorder.withAlpha (0.08f));
        g.fillRect (0, 0, w, h);
    }
    // Name and maker take two fifths of the width each, and the kind gets what is left, including
    // the rounding. A width of 404 gives 161, 161 and 82.
    const int c = (2 * w) / 5;
    g.setFont (ui::font (10.0f));
    g.setColour (ColorPalette::textPrimary);
    g.drawText (plugin.name, 2, 0, c, h, juce::Justification::centredLeft, true);
    g.setColour (ColorPalette::textTertiary);
    g.drawText (plugin.manufacturerName, c, 0, c, h, juce::Justification::centredLeft, true);
    g.setColour (plugin.isInstrument ? ColorPalette::accentBlue.withAlpha (0.7f) : ColorPalette::textDim);
    g.drawText (plugin.isInstrument ? "Instrument" : "Effect", 2 * c, 0, w - 2 * c, h,
                juce::Justification::centredLeft, true);
}

// ---------------------------------------------------------------------------
// Building and showing
// ---------------------------------------------------------------------------

void SettingsMenuComponent::fillHostingModeCombo()
{
    // Clearing the box drops its selection, so the id is read first and put back afterwards. An id
    // of 0 means nothing was selected yet, and the first entry is taken then. Nothing is notified,
    // so refilling does not run onChange and write the preferences.
    const int selected = hostingModeCombo.getSelectedId() > 0 ? hostingModeCombo.getSelectedId() : 1;
    hostingModeCombo.clear (juce::dontSendNotification);
    hostingModeCombo.addItem (TRANS ("In Zibro"), 1);
    hostingModeCombo.addItem (TRANS ("Separate process (crash protection)"), 2);
    hostingModeCombo.setSelectedId (selected, juce::dontSendNotification);
}

void SettingsMenuComponent::buildPluginsTab()
{
    fillHostingModeCombo();
    styleComboBox (hostingModeCombo);
    hostingModeCombo.onChange = [this] {
        const int id = hostingModeCombo.getSelectedId();
        // Combo box ids start at 1 because 0 stands for no selection, so each id is the enum value
        // plus one: id 2 stores value 1, and showPluginsTab() adds the one back.
        if (id < 1)
            return;
        // setPluginHostingMode saves the preferences file.
        processor.getUserSettings().getUserPreferences().setPluginHostingMode (
            static_cast<UserPreferences::PluginHostingMode> (id - 1));
    };

    addPathButton.setButtonText (TRANS ("Add Path..."));
    rescanButton.setButtonText (TRANS ("Rescan"));
    styleActionButton (addPathButton);
    styleActionButton (rescanButton);
    addPathButton.onClick = [this] {
        // The chooser is kept in a member because it must stay alive while its dialog is open; a
        // local one would be destroyed as soon as this handler returned.
        scanFolderChooser = std::make_unique<juce::FileChooser> (TRANS ("Select Plugin Scan Directory"), juce::File(),
                                                                 juce::String(), true);
        juce::Component::SafePointer<SettingsMenuComponent> self (this);
        scanFolderChooser->launchAsync (juce::FileBrowserComponent::openMode
                                            | juce::FileBrowserComponent::canSelectDirectories,
                                        [self] (const juce::FileChooser& chooser) {
                                            if (self != nullptr)
                                                self->addCustomScanFolder (chooser.getResult());
                                        });
    };
    rescanButton.onClick = [this] { startRescan(); };

    scanStatusLabel.setColour (juce::Label::textColourId, ColorPalette::textTertiary);
    scanStatusLabel.setFont (ui::font (11.0f));
    // Showing, measuring, laying out and painting the tab all use this model without a null check,
    // so the tab must be built before any of them runs. The list box holds a plain pointer to it.
    pluginListModel = std::make_unique<VST3PluginListModel>();
    pluginListBox.setName ("VST3Plugins");
    pluginListBox.setModel (pluginListModel.get());
    pluginListBox.setRowHeight (pluginRow);
    pluginListBox.setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    pluginListBox.setColour (juce::ListBox::outlineColourId, juce::Colours::transparentBlack);

    // The controls are added hidden, and showPluginsTab() makes them visible.
    for (juce::Component* c : { static_cast<juce::Component*> (&hostingModeCombo),
                                static_cast<juce::Component*> (&addPathButton),
                                static_cast<juce::Component*> (&rescanButton),
                                static_cast<juce::Component*> (&scanStatusLabel),
                                static_cast<juce::Component*> (&pluginListBox) })
        addChildComponent (c);
}

// Throws away the folder rows and makes new ones from the scanner's current state. The new
// components are hidden and have no bounds, so the caller has to show them and lay them out
// afterwards. Because the old buttons are deleted here, this must not run directly from a click on
// one of them.
void SettingsMenuComponent::rebuildVST3PathLists()
{
    for (auto& c : defaultPathToggles)
        removeChildComponent (c.get());
    for (auto& c : customPathLabels)
        removeChildComponent (c.get());
    for (auto& c : customPathRemoveButtons)
        removeChildComponent (c.get());
    defaultPathToggles.clear();
    customPathLabels.clear();
    customPathRemoveButtons.clear();

    auto& scanner = processor.getPluginHosting().getVST3Scanner();
    for (const auto& path : VST3PluginScanner::getDefaultScanPaths())
    {
        // The button's text is the path itself, and toggleDefaultPath() finds the toggle again by
        // comparing that text.
        auto toggle = std::make_unique<juce::ToggleButton> (path);
        toggle->setColour (juce::ToggleButton::textColourId, ColorPalette::textTertiary);
        toggle->setColour (juce::ToggleButton::tickColourId, ColorPalette::accentBlue);
        // The scanner stores the folders that are switched off, so a path missing from that list
        // shows as ticked.
        toggle->setToggleState (! scanner.getDisabledDefaultPaths().contains (path), juce::dontSendNotification);
        toggle->onClick = [this, path] { toggleDefaultPath (path); };
        addChildComponent (*toggle);
        defaultPathToggles.push_back (std::move (toggle));
    }
    for (const auto& path : scanner.getCustomScanPaths())
    {
        auto label = std::make_unique<juce::Label> (juce::String(), path);
        label->setColour (juce::Label::textColourId, ColorPalette::textTertiary);
        label->setFont (ui::font (10.0f));
        auto remove = std::make_unique<juce::TextButton> ("x");
        styleActionButton (*remove);
        // The path is captured by value, since the list being looped over is gone by the time of a
        // click.
        remove->onClick = [this, path] {
            auto& s = processor.getPluginHosting().getVST3Scanner();
            s.removeCustomScanPath (path);
            processor.getPluginHosting().saveVST3ScanCache();
            // The rebuild deletes this button and the click handler running
            // now: it comes after the click.
            juce::Component::SafePointer<SettingsMenuComponent> self (this);
            juce::MessageManager::callAsync ([self] {
                if (self == nullptr)
                    return;
                self->rebuildVST3PathLists();
                self->showCurrentTabControls();
                self->resizeForChips();
            });
        };
        addChildComponent (*label);
        addChildComponent (*remove);
        // The labels and the remove buttons are matched by index in layoutPluginsTab(), so both
        // arrays must grow together and in the same order.
        customPathLabels.push_back (std::move (label));
        customPathRemoveButtons.push_back (std::move (remove));
    }
}

void SettingsMenuComponent::rebuildVST3PluginList()
{
    pluginListModel->refreshFromScanner (processor.getPluginHosting().getVST3Scanner());
    // The list box has to read the row count again after the model has changed. The repaint covers
    // a refresh that brings other plug-ins but the same number of rows.
    pluginListBox.updateContent();
    pluginListBox.repaint();
}

void SettingsMenuComponent::setIdleScanStatus()
{
    const int count = processor.getPluginHosting().getVST3Scanner().getKnownTypes().size();
    scanStatusLabel.setText (count == 0 ? juce::String ("Not scanned") : "Found " + juce::String (count) + " plugins",
                             juce::dontSendNotification);
}

void SettingsMenuComponent::showPluginsTab()
{
    // The folder rows are replaced first, so the loops below make the new components visible and
    // not ones about to be deleted.
    rebuildVST3PathLists();
    rebuildVST3PluginList();
    const int mode = (int) processor.getUserSettings().getUserPreferences().getPluginHostingMode();
    // Set silently, because a notification would save the same mode again each time the tab is
    // shown.
    hostingModeCombo.setSelectedId (mode + 1, juce::dontSendNotification);
    for (juce::Component* c : { static_cast<juce::Component*> (&hostingModeCombo),
                                static_cast<juce::Component*> (&addPathButton),
                                static_cast<juce::Component*> (&rescanButton),
                                static_cast<juce::Component*> (&scanStatusLabel) })
        c->setVisible (true);
    for (auto& c : defaultPathToggles)
        c->setVisible (true);
    for (auto& c : customPathLabels)
        c->setVisible (true);
    for (auto& c : customPathRemoveButtons)
        c->setVisible (true);
    // An empty list box is hidden, which leaves its place to the hint that paintPluginsTab() draws
    // there.
    pluginListBox.setVisible (pluginListModel->getNumRows() > 0);
    // While a scan runs, the label belongs to the progress text, which the idle text would
    // overwrite.
    if (! scanning)
        setIdleScanStatus();
}

// ---------------------------------------------------------------------------
// Layout and painting
// ---------------------------------------------------------------------------

int SettingsMenuComponent::pluginListHeight() const
{
    // An empty list still keeps one row's height for the hint. Three plug-ins give 72 pixels, and
    // from ten on the height stays at 240 and the list scrolls.
    const int k = pluginListModel->getNumRows();
    return k <= 1 ? pluginRow : juce::jmin (k, 10) * pluginRow;
}

int SettingsMenuComponent::pluginsContentHeight() const
{
    // Down to the list's bottom (P + 112 + L), so the list and the text that
    // stands in for an empty one lie inside the menu.
    const int d = (int) defaultPathToggles.size(), n = (int) customPathLabels.size();
    // The first two terms are the offset p of layoutPluginsTab(). With two default folders, one
    // custom folder and three plug-ins, this is 132 + 72 + 112 + 72 = 388.
    return 132 + pathRow * (n + d) + 112 + pluginListHeight();
}

void SettingsMenuComponent::layoutPluginsTab()
{
    const int w = getWidth(), c = w - 96;
    hostingModeCombo.setBounds (contentX, 20, c, 20);
    int y = defaultPathsTop;
    for (auto& toggle : defaultPathToggles)
    {
        toggle->setBounds (contentX, y, c, 22);
        y += pathRow;
    }
    // Both branches end at 132 + 24 * (default + custom rows), the closed form used for painting
    // and for the content height. Two default folders alone give 112 + 48 + 20 = 180. With one
    // custom folder it is 160 + 22 + 24 - 2 = 204. A change to either branch has to be carried
    // over to those two methods.
    if (customPathLabels.empty())
        y += 20;
    else
    {
        y += 22;
        for (size_t i = 0; i < customPathLabels.size(); ++i)
        {
            // The label starts one pixel higher and is two taller than its button, so the two
            // share a centre line.
            customPathLabels[i]->setBounds (contentX, y - 1, w - 122, 22);
            customPathRemoveButtons[i]->setBounds (w - 30, y, 22, 20);
            y += pathRow;
        }
        y -= 2;
    }
    const int p = y;
    addPathButton.setBounds (contentX, p + 2, 90, 20);
    rescanButton.setBounds (contentX, p + 46, 60, 20);
    scanStatusLabel.setBounds (contentX, p + 68, c, 24);
    pluginListBox.setBounds (contentX, p + 112, c, pluginListHeight());
}

void SettingsMenuComponent::paintPluginsTab (juce::Graphics& g) const
{
    const int w = getWidth();
    const int d = (int) defaultPathToggles.size(), n = (int) customPathLabels.size();
    // Must equal the p that layoutPluginsTab() reaches, or the painted headers drift away from the
    // controls under them.
    const int p = 132 + pathRow * (d + n);
    paintSectionHeader (g, TRANS ("Plugin Hosting"), 0);
    g.setColour (ColorPalette::textDim);
    g.setFont (ui::font (10.0f));
    g.drawFittedText (TRANS ("Run plugins in a separate process so a crash can't take Zibro down. Applies to plugins "
                             "loaded after this is changed."),
                      8, 44, w - 96, 48, juce::Justification::topLeft, 2);
    paintSectionHeader (g, TRANS ("Default Paths"), 92);
    paintSectionHeader (g, TRANS ("Custom Paths"), defaultPathsTop + pathRow * d);
    paintSectionHeader (g, TRANS ("Scan"), p + 24);
    if (scanning)
    {
        // The bar lies beside the Rescan button, in the gap between the Scan header and the status
        // label. At a width of 472 the track is 306 pixels wide, so a progress of 0.25 fills 76.5
        // of them; the limit keeps the fill inside the track.
        const auto track = juce::Rectangle<float> (78.0f, (float) (p + 48), (float) (w - 166), 16.0f);
        g.setColour (ColorPalette::surfaceInput.darker (0.15f));
        g.fillRoundedRectangle (track, 3.0f);
        g.setColour (ColorPalette::accentBlue.withAlpha (0.6f));
        g.fillRoundedRectangle (track.withWidth (track.getWidth() * juce::jlimit (0.0f, 1.0f, scanProgress)), 3.0f);
    }
    paintSectionHeader (g, TRANS ("Found Plugins"), p + 92);
    if (pluginListModel->getNumRows() == 0)
    {
        g.setColour (ColorPalette::textDim);
        g.setFont (ui::font (10.0f));
        g.drawText (TRANS ("No plugins found. Click Rescan to search."), 8, p + 112, w - 96, 24,
                    juce::Justification::centredLeft, true);
    }
}

// ---------------------------------------------------------------------------
// Folders, hosting mode, rescan
// ---------------------------------------------------------------------------

void SettingsMenuComponent::toggleDefaultPath (const juce::String& path)
{
    auto& scanner = processor.getPluginHosting().getVST3Scanner();
    // Being in the disabled list now means the click switches the folder on, so this has to be
    // read before the scanner is changed. The tick is then set from the same value, which keeps it
    // in step with the scanner whatever state the click left the button in.
    const bool enable = scanner.getDisabledDefaultPaths().contains (path);
    scanner.setDefaultPathEnabled (path, enable);
    processor.getPluginHosting().saveVST3ScanCache();
    for (auto& toggle : defaultPathToggles)
        if (toggle->getButtonText() == path)
            toggle->setToggleState (enable, juce::dontSendNotification);
}

void SettingsMenuComponent::addCustomScanFolder (const juce::File& folder)
{
    if (folder == juce::File() || ! folder.isDirectory())
        return; // cancelled, or a folder that does not exist
    auto& scanner = processor.getPluginHosting().getVST3Scanner();
    scanner.addCustomScanPath (folder.getFullPathName());
    processor.getPluginHosting().saveVST3ScanCache();
    // The rebuild can happen at once here, as the call comes from the folder dialog and not from
    // one of the rows it deletes. Showing and resizing follow because the new row starts hidden
    // and moves everything below it down.
    rebuildVST3PathLists();
    showCurrentTabControls();
    resizeForChips();
}

void SettingsMenuComponent::startRescan()
{
    if (scanning)
        return;
    // The state is set before the scanner is called, so a callback that came at once would not be
    // overwritten afterwards. In this tab scanFinished() alone clears the flag and enables the
    // button again, so every start has to end in that callback.
    scanning = true;
    scanProgress = 0.0f;
    rescanButton.setEnabled (false);
    scanStatusLabel.setText ("Scanning...", juce::dontSendNotification);
    repaint();
    juce::Component::SafePointer<SettingsMenuComponent> self (this);
    processor.getPluginHosting().getVST3Scanner().startScanAfterCurrent (
        true,
        [self] (float progress) {
            if (self != nullptr)
                self->scanProgressed (progress);
        },
        [self] {
            if (self != nullptr)
                self->scanFinished();
        });
}

void SettingsMenuComponent::scanProgressed (float progress)
{
    scanProgress = progress;
    // The cast cuts the fraction off, so 0.426 reads as 42%.
    scanStatusLabel.setText ("Scanning... " + juce::String ((int) (progress * 100.0f)) + "%",
                             juce::dontSendNotification);
    // The bar is painted by the menu itself and is no component of its own, so the menu has to be
    // repainted for it to move.
    repaint();
}

void SettingsMenuComponent::scanFinished()
{
    // Cleared before the repaint at the end, so the progress bar disappears with it.
    scanning = false;
    scanProgress = 0.0f;
    rescanButton.setEnabled (true);
    auto& hosting = processor.getPluginHosting();
    const auto& scanner = hosting.getVST3Scanner();
    // A missing helper replaces the count in the label, but the cache is still saved and the list
    // still refreshed.
    scanStatusLabel.setText (scanner.wasHelperMissingLastScan()
                                 ? juce::String (juce::CharPointer_UTF8 ("Scanner helper missing \xe2\x80\x94 reinstall Zibro"))
                                 : "Found " + juce::String (scanner.getKnownTypes().size()) + " plugins",
                             juce::dontSendNotification);
    hosting.saveVST3ScanCache();
    // The model is refreshed before its row count decides the list's visibility and height below.
    rebuildVST3PluginList();
    // Found plug-ins show at once: the list's size and visibility follow them.
    if (currentTab == pluginsTab)
    {
        // On another tab the list box is left as it is, since making it visible would put it over
        // that tab's controls. showPluginsTab() settles its visibility when the user comes back.
        pluginListBox.setVisible (pluginListModel->getNumRows() > 0);
        resizeForChips();
    }
    repaint();
}
