// The System tab's actions behind dialogs: restoring a recovery snapshot,
// the diagnostics report and the factory reset. The dialogs are modal and
// asynchronous; each holds the menu through a safe pointer, so a menu gone
// meanwhile is never called. Message thread.

#include "settings/SettingsMenuComponent.h"

#include "preferences/ExternalProgram.h"
#include "preferences/ZibroVersion.h"
#include "processor/ProcessorFacets.h"
#include "processor/ProjectSession.h"
#include "processor/TrackInstruments.h"
#include "processor/UserSettings.h"
#include "settings/DiagnosticsReport.h"
#include "theme/ColorPalette.h"
#include "userdata/ZibroPaths.h"

// Creates the folder if needed, since xdg-open can't show a missing one. The result tells whether
// the program could be started, not whether a window appeared. Uses no menu state, so the dialog
// callbacks can call it after the menu has gone.
bool SettingsMenuComponent::openInFileManager (const juce::File& folder)
{
    folder.createDirectory();
    return zibro::spawnDetached ({ "xdg-open", folder.getFullPathName() });
}

// ---------------------------------------------------------------------------
// Recovery
// ---------------------------------------------------------------------------

bool SettingsMenuComponent::restoreSnapshot (const juce::File& snapshot)
{
    // A failed load leaves onBackupRestored uncalled, so the owner is told only of a project that
    // really changed. Both callbacks are optional and are tested before use.
    if (! processor.getProjectSession().loadRecoverySnapshot (snapshot))
    {
        if (showMessage)
            showMessage ("Recovery", "The snapshot could not be restored.");
        return false;
    }
    if (onBackupRestored)
        onBackupRestored();
    return true;
}

void SettingsMenuComponent::showRestoreDialog()
{
    const auto snapshots = processor.getProjectSession().getAvailableRecoverySnapshots();
    // Ends here when there is nothing to choose, so the dialog below has at least one item and can
    // preselect the first.
    if (snapshots.empty())
    {
        if (showMessage)
            showMessage ("Recovery", "No recovery snapshots found.");
        return;
    }
    auto* window = new juce::AlertWindow ("Restore from backup", "Select a snapshot to restore:",
                                          juce::MessageBoxIconType::NoIcon);
    auto* combo = new juce::ComboBox ("snapshot");
    combo->setSize (300, 24);
    juce::Array<juce::File> files;
    for (size_t i = 0; i < snapshots.size(); ++i)
    {
        const auto& s = snapshots[i];
        // ComboBox keeps id 0 for "nothing selected", so ids start at 1. Items and files are
        // filled in the same order: the third snapshot has id 3, item index 2 and files[2].
        combo->addItem (s.saveTime.toString (true, true, false, true) + " (" + juce::String (s.noteCount) + " notes, "
                            + juce::String (s.linkCount) + " links)",
                        (int) i + 1);
        files.add (s.file);
    }
    combo->setSelectedId (1, juce::dontSendNotification);
    window->addCustomComponent (combo);
    window->addButton ("Restore", 1);
    window->addButton ("Cancel", 0);
    // The dialog is a window of its own and doesn't inherit the transform of the menu's top-level
    // component, so it is copied over to give both the same scale.
    if (auto* top = getTopLevelComponent())
        window->setTransform (top->getTransform());
    juce::Component::SafePointer<SettingsMenuComponent> menu (this);
    window->enterModalState (true, juce::ModalCallbackFunction::create ([menu, combo, files, window] (int result) {
                                 // Read before anything is taken apart, while the combo is still
                                 // in place.
                                 const int index = combo->getSelectedItemIndex();
                                 // AlertWindow doesn't own its custom components, so the callback
                                 // takes the combo over and deletes it at its end, whichever
                                 // button was pressed. It is removed from the window first, so the
                                 // window isn't left with a pointer to a deleted child. The window
                                 // itself is deleted by JUCE after the callback, as the last
                                 // argument of enterModalState asks.
                                 std::unique_ptr<juce::ComboBox> owned (combo);
                                 window->removeCustomComponent (0);
                                 // Cancel gives 0 and ends here, as does a menu that was closed
                                 // while the dialog was open.
                                 if (menu != nullptr && result == 1 && index >= 0 && index < files.size())
                                     menu->restoreSnapshot (files[index]);
                             }),
                             true);
}

// ---------------------------------------------------------------------------
// Diagnostics
// ---------------------------------------------------------------------------

juce::String SettingsMenuComponent::diagnosticsReport()
{
    zibro::diagnostics::ReportPlaces places;
    places.generated = juce::Time::getCurrentTime();
    places.version = zibro::versionString;
    places.executable = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    places.logsFolder = ZibroPaths::getLogsDirectory();
    places.crashesFolder = ZibroPaths::getCrashesDirectory();
    return zibro::diagnostics::buildReport (places);
}

bool SettingsMenuComponent::copyDiagnosticsReport (const juce::String& report)
{
    // The clipboard comes first, so the text can be pasted even if the file can't be written. The
    // result speaks for the file alone.
    juce::SystemClipboard::copyTextToClipboard (report);
    return zibro::diagnostics::writeReportFile (ZibroPaths::getLogsDirectory(), report);
}

void SettingsMenuComponent::showDiagnosticsDialog()
{
    // Built once, when the dialog opens. The callback holds a copy, so the text that is copied is
    // the text that was shown, with the same time in it.
    const auto report = diagnosticsReport();
    auto* window = new juce::AlertWindow ("Diagnostics", TRANS ("Copy this report when reporting crashes or scan failures."),
                                          juce::MessageBoxIconType::NoIcon);
    auto* text = new juce::TextEditor ("report");
    text->setMultiLine (true, false);
    text->setReadOnly (true);
    text->setScrollbarsShown (true);
    text->setColour (juce::TextEditor::backgroundColourId, ColorPalette::surfaceChannel);
    text->setColour (juce::TextEditor::textColourId, ColorPalette::textPrimary);
    text->setText (report, false);
    const float scale = juce::Component::getApproximateScaleFactorForComponent (this);
    // AlertWindow places a custom component by the size it already has, so this comes before
    // addCustomComponent. At a scale of 1.5 the editor is 840 by 570 and the window 930 by 780.
    text->setSize (juce::roundToInt (560 * scale), juce::roundToInt (380 * scale));
    window->addCustomComponent (text);
    window->addButton (TRANS ("Copy Report"), 1);
    window->addButton (TRANS ("Open Logs"), 2);
    window->addButton (TRANS ("Close"), 0);
    window->setSize (juce::roundToInt (620 * scale), juce::roundToInt (520 * scale));
    if (auto* top = getTopLevelComponent())
        window->setTransform (top->getTransform());
    juce::Component::SafePointer<SettingsMenuComponent> menu (this);
    window->enterModalState (true, juce::ModalCallbackFunction::create ([menu, text, report, window] (int result) {
                                 // The same hand-over as in showRestoreDialog: the callback owns
                                 // the editor, and detaches it from the window before deleting it.
                                 std::unique_ptr<juce::TextEditor> owned (text);
                                 window->removeCustomComponent (0);
                                 // The copy is made before the menu is tested, so it happens even
                                 // if the menu has closed meanwhile; only the failure message
                                 // needs the menu.
                                 if (result == 1 && ! copyDiagnosticsReport (report) && menu != nullptr && menu->showMessage)
                                     menu->showMessage ("Diagnostics", TRANS ("The report could not be written."));
                                 else if (result == 2)
                                     openInFileManager (ZibroPaths::getStateDirectory());
                             }),
                             true);
}

// ---------------------------------------------------------------------------
// Factory reset
// ---------------------------------------------------------------------------

void SettingsMenuComponent::factoryReset()
{
    // Deletes user_preferences.xml and writes it anew with the defaults; a
    // reset leaves the track meters off (a first start shows them).
    auto& prefs = processor.getUserSettings().getUserPreferences();
    prefs.resetToFactoryDefaults();
    // Has to follow the reset, which would otherwise overwrite it with the default.
    prefs.setTrackMetersEnabled (false);
    processor.getProjectSession().startNewProject();
    // Runs after startNewProject so that it reaches the tracks of the new project.
    processor.getTrackInstruments().applyDefaultInstrumentToAllTracks();
    // The controls are read back only now that preferences, project and instruments have their new
    // values; showing and laying out the current tab build on that.
    syncFromProcessor();
    showCurrentTabControls();
    layoutControls();
    if (onGraphicsSettingsChanged)
        onGraphicsSettingsChanged();
    repaint();
}
