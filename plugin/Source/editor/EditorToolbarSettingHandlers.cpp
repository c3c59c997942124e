// The value logic the toolbar's settings controls share with the settings
// window: snap division, groove, time signature, maximum harmonics, the EDO
// and tuning lists, the ratio-source button, the bottom bar's groups and the
// audio-record row's helpers. Message thread.

#include "editor/PluginEditor.h"
#include "editor/EditorEditSteps.h"
#include "editor/EditorProjectState.h"
#include "editor/EditorNoteEdits.h"

#include "arranger/ArrangerViewComponent.h"
#include "arranger/BeatRulerComponent.h"
#include "arranger/ClipLaneComponent.h"
#include "editing/GrooveRegroove.h"
#include "editor/EditorTracksAndTimeline.h"
#include "harmony/IntervalSettings.h"
#include "model/SwingGrid.h"
#include "pianoroll/PianoRollComponent.h"
#include "playback/preview/PreviewServices.h"
#include "processor/EditorLink.h"
#include "processor/HarmonyTools.h"
#include "processor/ProcessorFacets.h"
#include "settings/SettingsMenuComponent.h"
#include "theme/ColorPalette.h"

#include <cmath>

// Takes a value from a toolbar or settings control, brings it into range, then hands it to the
// processor and to the views that hold their own copy of it. Controls are written back without
// change notifications, so a handler does not set itself off again. The snap and harmonics
// handlers read the settings window's control, so a toolbar edit has to be written there before
// they are called. Several handlers end by raising the view refresh flags, and some also record
// the value in refreshCache. The remaining methods work the other way and rebuild a button or list
// from the processor's current state.
void SonvaleEditor::syncBottomBarGroupButtons()
{
    const auto on = [this] (BottomBarGroup g) { return isGroupOpen (g); };
    snapGroupButton.setToggleState (on (BottomBarGroup::snap), juce::dontSendNotification);
    tempoGroupButton.setToggleState (on (BottomBarGroup::tempo), juce::dontSendNotification);
    tuningGroupButton.setToggleState (on (BottomBarGroup::tuning), juce::dontSendNotification);
    // Also lit while the metronome is enabled, so a running metronome shows even with its group
    // closed. The record button below does the same for MIDI input recording.
    metronomeGroupButton.setToggleState (on (BottomBarGroup::metronome)
                                             || EditorTimeline (processor).getMetronomeSettings().enabled.load(),
                                         juce::dontSendNotification);
    viewGroupButton.setToggleState (on (BottomBarGroup::view), juce::dontSendNotification);
    recordMidiButton.setToggleState (on (BottomBarGroup::midiRecord) || EditorTimeline (processor).isRecordingMidiInput(),
                                     juce::dontSendNotification);
    audioRecordGroupButton.setToggleState (on (BottomBarGroup::audioRecord), juce::dontSendNotification);
}

// Brings the processor, piano roll, arranger and beat ruler to one groove, and moves the stored
// notes when the groove really differs from what the piano roll shows. Out-of-range amounts are
// clamped and an unlisted rate becomes 4, so a rate of 3 is applied as 4.
void SonvaleEditor::applyGlobalGrooveSettings (bool enabled, float amount, int rate)
{
    amount = juce::jlimit (-1.0f, 1.0f, amount);
    if (rate != 1 && rate != 2 && rate != 4 && rate != 8 && rate != 16 && rate != 32)
        rate = 4;
    auto t = EditorTimeline (processor);
    // Amounts are floats, so they match within 0.0001. One whole percent in the swing field is
    // 0.01, well above that.
    const auto sameGroove = [] (bool e1, float a1, int d1, bool e2, float a2, int d2) {
        return e1 == e2 && std::abs (a1 - a2) <= 1.0e-4f && d1 == d2;
    };
    // The processor already has this groove: the views are brought in line and no edit step is
    // begun.
    if (sameGroove (enabled, amount, rate, t.isGridSwingEnabled(), t.getGridSwingAmount(), t.getGridSwingDivision()))
    {
        pianoRoll.setGridSwingSettings (enabled, amount, rate);
        arrangerView.setGridSwingSettings (enabled, amount, rate);
    }
    else
    {
        auto edit = EditorEditSteps (processor).beginEdit ("Groove");
        // The piano roll still holds the groove the notes were laid out on. If it already equals
        // the new one, moving the notes would apply the same shift twice.
        if (sameGroove (pianoRoll.getGridSwingEnabled(), pianoRoll.getGridSwingAmount(), pianoRoll.getGridSwingDivision(),
                        enabled, amount, rate))
        {
            pianoRoll.setGridSwingSettings (enabled, amount, rate);
        }
        else
        {
            // Length of one beat in quarter notes: 1.0 for a denominator of 4, 0.5 for 8. Divided
            // by a rate of 4 this gives grid steps of 0.25 and 0.125.
            const float beat = 4.0f / (float) juce::jmax (1, t.getBeatDenominator());
            // Has to be read before setGridSwingSettings below overwrites the old values. A
            // disabled groove counts as amount 0, a straight grid, so switching groove on or off
            // regrooves the notes too.
            const Sonvale::editing::GrooveGrid oldGrid {
                beat / (float) SwingGrid::sanitizeDivision (pianoRoll.getGridSwingDivision()),
                pianoRoll.getGridSwingEnabled() ? pianoRoll.getGridSwingAmount() : 0.0f
            };
            const Sonvale::editing::GrooveGrid newGrid { beat / (float) rate, enabled ? amount : 0.0f };
            const int moved = EditorNoteEdits::regrooveStoredNotes (processor, oldGrid, newGrid);
            pianoRoll.setGridSwingSettings (enabled, amount, rate);
            if (moved > 0)
            {
                // The grid image and the relationship cache were made for the old note positions,
                // so they are dropped before the repaint.
                pianoRoll.gridImage = {};
                pianoRoll.invalidateRelationshipCache();
                pianoRoll.repaint();
            }
        }
    }

    // Clip notes are not touched: they follow the groove through their clips.
    t.setGridSwingEnabled (enabled);
    t.setGridSwingAmount (amount);
    t.setGridSwingDivision (rate);
    arrangerView.setGridSwingSettings (enabled, amount, rate);
    // The ruler's fields are plain members, so the repaint has to be asked for here, and only when
    // one of them changes.
    if (beatRuler.swingEnabled != enabled || std::abs (beatRuler.swingAmount - amount) >= 1.0e-4f
        || beatRuler.swingDivision != rate)
    {
        beatRuler.swingEnabled = enabled;
        beatRuler.swingAmount = amount;
        beatRuler.swingDivision = rate;
        beatRuler.repaint();
    }
    // The next refresh tick finds nothing to repeat.
    refreshCache.grooveKnown = true;
    refreshCache.swingEnabled = enabled;
    refreshCache.swingAmount = amount;
    refreshCache.swingDivision = rate;
    grooveButton.setToggleState (enabled, juce::dontSendNotification);
    // Text being typed is left alone while the field has the focus. applyToolbarSwingAmount
    // rewrites the field itself after a commit.
    if (! swingField.hasKeyboardFocus (true))
        swingField.setText (juce::String (juce::roundToInt (amount * 100.0f)) + "%", juce::dontSendNotification);
    if (swingRateCombo.getSelectedId() != rate)
        swingRateCombo.setSelectedId (rate, juce::dontSendNotification);
    raiseAllViewRefreshFlags();
}

// Reads the field as a percentage and keeps the stored on/off state and rate: "35%" gives 0.35,
// and "-250" is clamped to -1.0 and shown as "-100%".
void SonvaleEditor::applyToolbarSwingAmount()
{
    auto t = EditorTimeline (processor);
    const auto text = swingField.getText().removeCharacters ("%").trim();
    float amount = t.getGridSwingAmount();
    // An empty field or a lone minus sign is an unfinished entry: nothing is applied and the
    // stored amount is shown again.
    if (text.isNotEmpty() && text != "-")
    {
        amount = juce::jlimit (-1.0f, 1.0f, (float) text.getDoubleValue() / 100.0f);
        applyGlobalGrooveSettings (t.isGridSwingEnabled(), amount, t.getGridSwingDivision());
        swingField.setColour (juce::TextEditor::outlineColourId, ColorPalette::surfaceButton);
    }
    swingField.setText (juce::String (juce::roundToInt (100.0f * amount)) + "%", juce::dontSendNotification);
}

// Accepts "6/8", or a single number that is taken over 4, so "7" means 7/4 even when the metre was
// 7/8. Numerators run from 1 to 32 and denominators are powers of two up to 32.
void SonvaleEditor::applyToolbarTimeSig()
{
    const auto text = timeSigField.getText().trim();
    const int slash = text.indexOfChar ('/');
    int n = 0, d = 4;
    // A slash in first place also comes here: "/8" reads as 0 and is refused. With "6/" the
    // denominator reads as 0 and is refused as well.
    if (slash <= 0)
    {
        n = text.getIntValue();
    }
    else
    {
        n = text.substring (0, slash).getIntValue();
        d = text.substring (slash + 1).getIntValue();
    }
    const bool valid = n >= 1 && n <= 32 && (d == 1 || d == 2 || d == 4 || d == 8 || d == 16 || d == 32);
    if (valid)
    {
        pianoRoll.setBeatsPerBar (n);
        pianoRoll.setBeatDenominator (d);
        pianoRoll.repaint();
        beatRuler.timeSigNumerator = n;
        beatRuler.timeSigDenominator = d;
        beatRuler.repaint();
        EditorTimeline (processor).setBaseTimeSignature (n, d);
        const auto shown = juce::String (n) + "/" + juce::String (d);
        timeSigField.setText (shown, juce::dontSendNotification);
        settingsMenu.timeSigField.setText (shown, juce::dontSendNotification);
        timeSigField.setColour (juce::TextEditor::outlineColourId, ColorPalette::surfaceButton);
    }
    else
    {
        // The signature in force again, outlined red until the next valid entry.
        timeSigField.setText (juce::String (pianoRoll.getBeatsPerBar()) + "/" + juce::String (pianoRoll.getBeatDenominator()),
                              juce::dontSendNotification);
        timeSigField.setColour (juce::TextEditor::outlineColourId, ColorPalette::accentRed);
    }
    timeSigField.repaint();
    raiseAllViewRefreshFlags();
}

// Turns the settings combo's id into steps per quarter note and passes it to the views. Id 3,
// "1/16", gives 4. An id outside 1 to 5, such as 6 for "Smart", gives 0.
void SonvaleEditor::onSnapDivisionChanged()
{
    const int id = settingsMenu.snapCombo.getSelectedId();
    static constexpr int steps[] = { 1, 2, 4, 8, 16 };
    const int division = id >= 1 && id <= 5 ? steps[id - 1] : 0;
    pianoRoll.setSnapDivision (division);
    // The three views below keep the division in a plain field, so each is repainted here, and
    // only if its value changes.
    const auto give = [division] (juce::Component& view, int& snap) {
        if (snap == division)
            return;
        snap = division;
        view.repaint();
    };
    give (arrangerView, arrangerView.snapDivision);
    give (clipLane, clipLane.snapDivision);
    give (beatRuler, beatRuler.snapDivision);
    if (snapCombo.getSelectedId() != id)
        snapCombo.setSelectedId (id, juce::dontSendNotification);
    raiseAllViewRefreshFlags();
}

// Takes the count from the settings window's field, so commitMaxHarmonics fills that field first.
// Empty text reads as 0 and becomes 1.
void SonvaleEditor::onMaxHarmonicsChanged()
{
    const int n = juce::jlimit (1, 128, settingsMenu.maxHarmonicsField.getText().getIntValue());
    settingsMenu.maxHarmonicsField.setText (juce::String (n), juce::dontSendNotification);
    auto& intervals = processor.getHarmonyTools().getIntervalSettings();
    intervals.setMaxHarmonics (n);
    // The series, Tenney and window lists depend on the count: their tab is built again.
    if (const int mode = intervals.getRatioSourceMode(); mode == 0 || mode == 2 || mode == 3)
        refreshSettingsWindow();
}

// The modes are 0 Series, 1 Preset, 2 Tenney and 3 Window. The button is lit for a mode other than
// Series.
void SonvaleEditor::updateToolbarRatioSourceButton()
{
    const int mode = processor.getHarmonyTools().getIntervalSettings().getRatioSourceMode();
    ratioSourceButton.setButtonText (TRANS (mode == 0 ? "Series" : mode == 2 ? "Tenney" : mode == 3 ? "Window" : "Preset"));
    ratioSourceButton.setToggleState (mode != 0, juce::dontSendNotification);
}

void SonvaleEditor::updateToolbarForMode()
{
    updateToolbarRatioSourceButton();
    // The tuning group is hidden while the 12-TET-only parameter is on, meaning above 0.5.
    tuningGroupButton.setVisible (processor.getRawParameterValue ("twelvetETOnly", 0.0f) <= 0.5f);
    if (isGroupOpen (BottomBarGroup::tuning))
        layoutBottomBarSubRow();
    // Before the first size the layout would waste the first scroll on an empty window.
    if (! getLocalBounds().isEmpty())
        resized();
}

// Ids run on from 1 through the factory names and then the user files, without a gap.
// applyTuningPresetId relies on this numbering and takes ids up to 25 as factory presets.
void SonvaleEditor::refreshToolbarTunings()
{
    tuningPresetCombo.clear (juce::dontSendNotification);
    const auto& factory = TuningPresetManager::getFactoryNames();
    int id = 1;
    for (const auto& name : factory)
        tuningPresetCombo.addItem (name, id++);
    const auto users = tuningPresets.getUserPresets();
    if (! users.isEmpty())
    {
        tuningPresetCombo.addSeparator();
        for (const auto& file : users)
            tuningPresetCombo.addItem (file.getFileNameWithoutExtension(), id++);
    }
    // A factory preset of that name first, else a user one.
    const auto current = EditorProjectState (processor).getTuningPresetName();
    // Separators are not counted as items, so the index matches the item text. If no name matches,
    // the combo stays without a selection.
    for (int i = 0; i < tuningPresetCombo.getNumItems(); ++i)
        if (tuningPresetCombo.getItemText (i) == current)
        {
            tuningPresetCombo.setSelectedItemIndex (i, juce::dontSendNotification);
            break;
        }
    refreshCache.tuningName = current;
}

// An item's id is its number of steps, so the selection can be applied as it is. 1000 is reserved
// for the custom entry.
void SonvaleEditor::updateToolbarEdoCombo()
{
    const int current = juce::roundToInt (processor.getRawParameterValue ("edoStepsPerOctave", 12.0f));
    refreshCache.edo = current;
    edoCombo.clear (juce::dontSendNotification);
    static constexpr int presets[] = { 5, 7, 12, 17, 19, 22, 24, 31, 41, 53, 72 };
    bool listed = false;
    for (int n : presets)
    {
        edoCombo.addItem (n == 12 ? TRANS ("12-TET") : TRANS ("%N%-EDO").replace ("%N%", juce::String (n)), n);
        listed = listed || n == current;
    }
    // A custom value gets its own item so that it can be selected: with 34 steps, "34-EDO" follows
    // "72-EDO".
    if (! listed && current > 1 && current != 1000)
        edoCombo.addItem (TRANS ("%N%-EDO").replace ("%N%", juce::String (current)), current);
    edoCombo.addSeparator();
    edoCombo.addItem (TRANS (juce::String::fromUTF8 ("Custom\xe2\x80\xa6")), 1000);
    edoCombo.setSelectedId (current, juce::dontSendNotification);
}

// Does not check the range: the combo passes ids from 2 up, and the custom dialog caps its number
// at 72.
void SonvaleEditor::applyEdoStepsPerOctave (int steps)
{
    processor.getHarmonyTools().getIntervalSettings().setEdoStepsPerOctave (steps);
    ++sharedTimeline.changeCounter;
    raiseAllViewRefreshFlags();
}

// Queues the request by name and does not open a window itself.
void SonvaleEditor::showTutorialPicker() { windowRequests.push_back ("tutorialPicker"); }
