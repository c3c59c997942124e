// The value logic the toolbar's settings controls share with the settings
// window: snap division, groove, time signature, maximum harmonics, the EDO
// and tuning lists, the ratio-source button, the bottom bar's groups and the
// audio-record row's helpers. Message thread.

#include "editor/PluginEditor.h"

#include "harmony/IntervalSettings.h"
#include "processor/EditorLink.h"
#include "processor/HarmonyTools.h"
#include "processor/NotePreviews.h"
#include "processor/ProcessorFacets.h"
#include "processor/ProgramServices.h"
#include "processor/ProjectSession.h"
#include "processor/Recording.h"
#include "processor/Transport.h"
#include "processor/UndoSteps.h"
#include "theme/ColorPalette.h"

#include <cmath>

void SonvaleEditor::syncBottomBarGroupButtons()
{
    const auto on = [this] (BottomBarGroup g) { return isGroupOpen (g); };
    snapGroupButton.setToggleState (on (BottomBarGroup::snap), juce::dontSendNotification);
    tempoGroupButton.setToggleState (on (BottomBarGroup::tempo), juce::dontSendNotification);
    tuningGroupButton.setToggleState (on (BottomBarGroup::tuning), juce::dontSendNotification);
    metronomeGroupButton.setToggleState (on (BottomBarGroup::metronome)
                                             || processor.getTransport().getMetronomeSettings().enabled.load(),
                                         juce::dontSendNotification);
    viewGroupButton.setToggleState (on (BottomBarGroup::view), juce::dontSendNotification);
    recordMidiButton.setToggleState (on (BottomBarGroup::midiRecord) || processor.getNotePreviews().isRecordingMidiInput(),
                                     juce::dontSendNotification);
    audioRecordGroupButton.setToggleState (on (BottomBarGroup::audioRecord), juce::dontSendNotification);
}

void SonvaleEditor::applyGlobalGrooveSettings (bool enabled, float amount, int rate)
{
    amount = juce::jlimit (-1.0f, 1.0f, amount);
    if (rate != 1 && rate != 2 && rate != 4 && rate != 8 && rate != 16 && rate != 32)
        rate = 4;
    auto& t = processor.getTransport();
    if (enabled == t.isGridSwingEnabled() && amount == t.getGridSwingAmount() && rate == t.getGridSwingDivision())
        return;
    processor.getUndoSteps().saveUndoState ("Groove");
    t.setGridSwingEnabled (enabled);
    t.setGridSwingAmount (amount);
    t.setGridSwingDivision (rate);
    pianoRoll.setGridSwingSettings (enabled, amount, rate);
    arrangerView.setGridSwingSettings (enabled, amount, rate);
    grooveButton.setToggleState (enabled, juce::dontSendNotification);
    raiseAllViewRefreshFlags();
}

void SonvaleEditor::applyToolbarSwingAmount()
{
    auto& t = processor.getTransport();
    const auto text = swingField.getText().removeCharacters ("%").trim();
    float amount = t.getGridSwingAmount();
    if (text.isNotEmpty() && text != "-")
    {
        amount = juce::jlimit (-1.0f, 1.0f, (float) text.getDoubleValue() / 100.0f);
        applyGlobalGrooveSettings (t.isGridSwingEnabled(), amount, t.getGridSwingDivision());
    }
    swingField.setText (juce::String (juce::roundToInt (100.0f * amount)) + "%", juce::dontSendNotification);
}

void SonvaleEditor::applyToolbarTimeSig()
{
    auto& t = processor.getTransport();
    const auto text = timeSigField.getText().trim();
    const int n = text.upToFirstOccurrenceOf ("/", false, false).getIntValue();
    const int d = text.containsChar ('/') ? text.fromFirstOccurrenceOf ("/", false, false).getIntValue() : 4;
    const bool valid = n >= 1 && n <= 32 && (d == 1 || d == 2 || d == 4 || d == 8 || d == 16 || d == 32);
    if (valid)
    {
        pianoRoll.setBeatsPerBar (n);
        pianoRoll.beatDenominator = d;
        t.setBaseTimeSignature (n, d);
        timeSigField.setColour (juce::TextEditor::outlineColourId, ColorPalette::surfaceButton);
    }
    else
    {
        timeSigField.setColour (juce::TextEditor::outlineColourId, ColorPalette::accentRed);
    }
    const auto shown = juce::String (t.getBeatsPerBar()) + "/" + juce::String (t.getBeatDenominator());
    timeSigField.setText (shown, juce::dontSendNotification);
    if (valid)
        settingsMenu.timeSigField.setText (shown, juce::dontSendNotification);
    timeSigField.repaint();
    raiseAllViewRefreshFlags();
}

void SonvaleEditor::onSnapDivisionChanged()
{
    const int id = settingsMenu.snapCombo.getSelectedId();
    static constexpr int steps[] = { 1, 2, 4, 8, 16 };
    const int division = id >= 1 && id <= 5 ? steps[id - 1] : 0;
    if (pianoRoll.snapDivision != division)
        pianoRoll.setSnapDivision (division);
    arrangerView.snapDivision = division;
    clipLane.snapDivision = division;
    snapCombo.setSelectedId (id, juce::dontSendNotification);
    raiseAllViewRefreshFlags();
}

void SonvaleEditor::onMaxHarmonicsChanged()
{
    const int n = juce::jlimit (1, 128, settingsMenu.maxHarmonicsField.getText().getIntValue());
    settingsMenu.maxHarmonicsField.setText (juce::String (n), juce::dontSendNotification);
    processor.getHarmonyTools().getIntervalSettings().setMaxHarmonics (n);
    settingsMenu.layoutControls();
}

void SonvaleEditor::updateToolbarRatioSourceButton()
{
    const int mode = processor.getHarmonyTools().getIntervalSettings().getRatioSourceMode();
    static const char* const names[] = { "Series", "Preset", "Tenney", "Window" };
    ratioSourceButton.setButtonText (TRANS (names[juce::jlimit (0, 3, mode)]));
    ratioSourceButton.setToggleState (mode != 0, juce::dontSendNotification);
}

void SonvaleEditor::updateToolbarForMode()
{
    updateToolbarRatioSourceButton();
    tuningGroupButton.setVisible (processor.getRawParameterValue ("twelvetETOnly", 0.0f) <= 0.5f);
    if (isGroupOpen (BottomBarGroup::tuning))
        layoutBottomBarSubRow();
    // Before the first size the layout would waste the first scroll on an empty window.
    if (! getLocalBounds().isEmpty())
        resized();
}

void SonvaleEditor::refreshToolbarTunings()
{
    tuningPresetCombo.clear (juce::dontSendNotification);
    int id = 1;
    for (const auto& name : TuningPresetManager::getFactoryNames())
        tuningPresetCombo.addItem (name, id++);
    const auto users = tuningPresets.getUserPresets();
    if (! users.isEmpty())
    {
        tuningPresetCombo.addSeparator();
        for (const auto& file : users)
            tuningPresetCombo.addItem (file.getFileNameWithoutExtension(), id++);
    }
    const auto& current = processor.getProjectSession().getTuningPresetName();
    for (int i = 0; i < tuningPresetCombo.getNumItems(); ++i)
        if (tuningPresetCombo.getItemText (i) == current)
        {
            tuningPresetCombo.setSelectedItemIndex (i, juce::dontSendNotification);
            break;
        }
}

void SonvaleEditor::updateToolbarEdoCombo()
{
    const int current = processor.getHarmonyTools().getIntervalSettings().getEdoStepsPerOctave();
    edoCombo.clear (juce::dontSendNotification);
    edoCombo.addItem ("12-TET", 12);
    bool listed = current == 12;
    for (int n : { 5, 7, 17, 19, 22, 24, 31, 41, 53, 72 })
    {
        edoCombo.addItem (TRANS ("%N%-EDO").replace ("%N%", juce::String (n)), n);
        listed = listed || n == current;
    }
    if (! listed && current > 1)
        edoCombo.addItem (TRANS ("%N%-EDO").replace ("%N%", juce::String (current)), current);
    edoCombo.addSeparator();
    edoCombo.addItem (TRANS ("Custom\xe2\x80\xa6"), 1000);
    edoCombo.setSelectedId (current, juce::dontSendNotification);
}

void SonvaleEditor::refreshAudioInputDeviceCombo()
{
    inputDeviceCombo.clear (juce::dontSendNotification);
    inputDeviceNames.clear();
    inputDeviceCombo.addItem (TRANS ("No input"), 1);
    juce::String currentInput;
    if (standaloneDeviceManager != nullptr)
    {
        if (auto* type = standaloneDeviceManager->getCurrentDeviceTypeObject())
            inputDeviceNames = type->getDeviceNames (true);
        currentInput = standaloneDeviceManager->getAudioDeviceSetup().inputDeviceName;
    }
    for (int i = 0; i < inputDeviceNames.size(); ++i)
        inputDeviceCombo.addItem (inputDeviceNames[i], i + 2);
    const int index = inputDeviceNames.indexOf (currentInput);
    inputDeviceCombo.setSelectedId (currentInput.isEmpty() || index < 0 ? 1 : index + 2, juce::dontSendNotification);
    inputDeviceCombo.setEnabled (processor.isStandalone() && standaloneDeviceManager != nullptr);
}

void SonvaleEditor::updateAudioRecordModeButton()
{
    const bool toNotes = processor.getProgramServices().getEditorLink().recordToNotes.load();
    recordTargetButton.setButtonText (toNotes ? TRANS ("To Notes") : TRANS ("To Clip"));
    recordTargetButton.setToggleState (toNotes, juce::dontSendNotification);
}

void SonvaleEditor::showAudioRecordError (const juce::String& text)
{
    audioRecordErrorText = text;
    audioRecordErrorUntilMs = clockMs() + 4000.0;
    bottomBarGroup = (int) BottomBarGroup::audioRecord;
    syncBottomBarGroupButtons();
    layoutBottomBarSubRow();
    juce::Timer::callAfterDelay (4000, [safe = juce::Component::SafePointer<SonvaleEditor> (this)] {
        if (safe != nullptr)
            safe->updateAudioRecordUi();
    });
    repaint();
}

// Starting and stopping an input take belongs to the audio-recording
// controls still to come; the request is recorded.
void SonvaleEditor::toggleAudioInputRecording() { windowRequests.push_back ("toggleAudioInputRecording"); }

void SonvaleEditor::showTutorialPicker() { windowRequests.push_back ("tutorialPicker"); }
