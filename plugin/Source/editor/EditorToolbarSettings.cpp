// The toolbar's settings controls (tuning, snap, groove, tempo, metre) and the
// bottom bar's group buttons: how each is set up from the processor (without
// change notifications, so building the editor changes no setting) and what
// a change does. The recording, metronome, beat-tap and follow-playhead
// controls are in EditorRecordingControls.cpp; the shared value logic lives
// in the setting handlers.

#include "editor/PluginEditor.h"
#include "editor/EditorProjectState.h"
#include "editor/EditorNoteEdits.h"

#include "editor/EditorTracksAndTimeline.h"
#include "harmony/IntervalSettings.h"
#include "pianoroll/PianoRollComponent.h"
#include "playback/preview/PreviewServices.h"
#include "processor/EditorLink.h"
#include "processor/HarmonyTools.h"
#include "processor/ProcessorFacets.h"
#include "processor/ProgramServices.h"
#include "processor/TunedOutput.h"
#include "settings/SettingsMenuComponent.h"
#include "theme/ColorPalette.h"

#include <algorithm>
#include <cmath>

namespace
{
using P = juce::Path;

void styleTextField (juce::TextEditor& f)
{
    f.setColour (juce::TextEditor::backgroundColourId, ColorPalette::surfaceButton);
    f.setColour (juce::TextEditor::textColourId, ColorPalette::textSecondary);
    f.setColour (juce::TextEditor::outlineColourId, ColorPalette::surfaceButton);
    f.setColour (juce::TextEditor::focusedOutlineColourId, ColorPalette::focusOutline);
    f.setColour (juce::TextEditor::highlightColourId, ColorPalette::surfaceActive);
    f.setJustification (juce::Justification::centred);
}

void styleCombo (juce::ComboBox& c)
{
    c.setColour (juce::ComboBox::backgroundColourId, ColorPalette::surfaceButton);
    c.setColour (juce::ComboBox::outlineColourId, ColorPalette::surfaceButton);
    c.setColour (juce::ComboBox::textColourId, ColorPalette::textSecondary);
    c.setColour (juce::ComboBox::arrowColourId, ColorPalette::textSecondary);
    c.setColour (juce::ComboBox::focusedOutlineColourId, ColorPalette::focusOutline);
}

// The off and on text colours differ, so the toggle state shows in the label as well as in the
// background.
void styleCycleButton (juce::TextButton& b)
{
    b.setColour (juce::TextButton::buttonColourId, ColorPalette::surfaceButton);
    b.setColour (juce::TextButton::buttonOnColourId, ColorPalette::surfaceActive);
    b.setColour (juce::TextButton::textColourOffId, ColorPalette::textMuted);
    b.setColour (juce::TextButton::textColourOnId, ColorPalette::textSecondary);
}

// Red marks an entry that was changed to fit its range. The next commit that passes false takes
// the mark away again.
void setOutline (juce::TextEditor& f, bool corrected)
{
    f.setColour (juce::TextEditor::outlineColourId, corrected ? ColorPalette::accentRed : ColorPalette::surfaceButton);
    f.repaint();
}

namespace icons
{
// Drawn in a 16-unit square like the other icons here: a circle from 1 to 15 with both hands
// starting at its centre, 8, 8.
P clock()
{
    P p;
    p.addEllipse (1, 1, 14, 14);
    p.startNewSubPath (8, 8);
    p.lineTo (8, 3.5f);
    p.startNewSubPath (8, 8);
    p.lineTo (11.5f, 8);
    return p;
}
// The control points at y 2 and 14 pull the lids only halfway, to y 5 and 11, so the pupil from
// 5.5 to 10.5 fits between them.
P eye()
{
    P p;
    p.startNewSubPath (1, 8);
    p.quadraticTo (8, 2, 15, 8);
    p.quadraticTo (8, 14, 1, 8);
    p.closeSubPath();
    p.addEllipse (6, 5.5f, 4, 5);
    return p;
}
// The corner radius of 3.5 is half the height of 7, which makes the ends fully round. The two
// links overlap by 3 units, from x 6.5 to 9.5.
P linkPair()
{
    P p;
    p.addRoundedRectangle (0.5f, 4.5f, 9, 7, 3.5f);
    p.addRoundedRectangle (6.5f, 4.5f, 9, 7, 3.5f);
    return p;
}
} // namespace icons
} // namespace

// Clicks do not flip the button's state. A group button is lit by syncBottomBarGroupButtons, from
// which groups are open, and the auto-link button by its own click handler.
void SonvaleEditor::setupGroupButton (IconButton& b, const juce::Path& icon, const juce::String& hover)
{
    b.setIcon (icon, 1.6f);
    b.setTooltip (hover);
    b.setColour (juce::TextButton::buttonColourId, ColorPalette::surfaceButton);
    b.setColour (juce::TextButton::textColourOffId, ColorPalette::textSecondary);
    b.setClickingTogglesState (false);
}

// ---------------------------------------------------------------------------
// Tuning, snap, groove, tempo and metre
// ---------------------------------------------------------------------------

void SonvaleEditor::refreshSettingsWindow()
{
    settingsMenu.showCurrentTabControls();
    settingsMenu.layoutControls();
    settingsMenu.rebuildSubChipList();
    // Laid out again because the chip list has just been rebuilt. The height read below then
    // belongs to the finished layout.
    settingsMenu.layoutControls();
    // The height is the content plus 36, but at least 264: content of 200 gives 264, content of
    // 300 gives 336.
    settingsMenu.setSize (settingsMenu.getWidth(),
                          juce::jmax (264, settingsMenu.getTabContentHeight (settingsMenu.currentTab) + 36));
    // The owner's callback handles the new size if one is set. Otherwise the parent is laid out
    // again directly.
    if (settingsMenu.onContentResized)
        settingsMenu.onContentResized();
    else if (auto* parent = settingsMenu.getParentComponent())
        parent->resized();
    settingsMenu.repaint();
}

// Moves through the four ratio source modes and wraps at both ends. The settings window is synced
// from the processor before it is rebuilt, so the rebuilt tab shows the new mode.
void SonvaleEditor::stepRatioSource (int delta)
{
    auto& intervals = processor.getHarmonyTools().getIntervalSettings();
    // Adding 4 keeps the remainder from going negative: from mode 0 a step of -1 gives 3, and from
    // mode 3 a step of 1 gives 0.
    intervals.setRatioSourceMode ((intervals.getRatioSourceMode() + 4 + delta) % 4);
    settingsMenu.syncFromProcessor();
    updateToolbarRatioSourceButton();
    tuningGroupButton.setVisible (processor.getRawParameterValue ("twelvetETOnly", 0.0f) <= 0.5f);
    // The sub-row needs a new layout only while the tuning group is the one on show.
    if (isGroupOpen (BottomBarGroup::tuning))
        layoutBottomBarSubRow();
    resized();
    refreshSettingsWindow();
    refreshToolbarTunings();
}

// Shared by Return, focus loss and dragging. Typing 200 commits 128, and an empty field reads as 0
// and commits 1. The outline turns red only if the caller asks for the mark and the number had to
// change.
void SonvaleEditor::commitMaxHarmonics (int typed, bool markCorrection)
{
    const int n = juce::jlimit (1, 128, typed);
    setOutline (maxHarmonicsField, markCorrection && n != typed);
    maxHarmonicsField.setText (juce::String (n), juce::dontSendNotification);
    // Must come before onMaxHarmonicsChanged, which reads its number from this field.
    settingsMenu.maxHarmonicsField.setText (juce::String (n), juce::dontSendNotification);
    onMaxHarmonicsChanged();
}

// Limits the tempo to 20 to 999 BPM, shows it with one decimal in the toolbar and gives the
// clamped value to the processor. An empty field reads as 0 and becomes 20.
void SonvaleEditor::commitTempo (double typed, bool markCorrection)
{
    const double t = juce::jlimit (20.0, 999.0, typed);
    // The small tolerance keeps a rounding difference between doubles from being marked as a
    // correction.
    setOutline (tempoField, markCorrection && std::abs (typed - t) > 0.001);
    tempoField.setText (juce::String (t, 1), juce::dontSendNotification);
    // The settings field holds three digits: its whole number.
    settingsMenu.tempoField.setText (juce::String (juce::roundToInt (t)), juce::dontSendNotification);
    EditorTimeline (processor).setPreviewBpm (t);
}

// Run while the editor is being built: styles each control, fills it from the processor, and
// attaches its handlers. The handlers outlive this method, so they capture the local helper
// lambdas by value and fetch the interval settings and timeline from the processor again.
void SonvaleEditor::installSettingsControls()
{
    auto& intervals = processor.getHarmonyTools().getIntervalSettings();
    // Copied into the handlers below, as this local is gone by the time they run.
    const auto raiseAll = [this] { raiseAllViewRefreshFlags(); };

    // --- tuning ---
    styleCycleButton (ratioSourceButton);
    ratioSourceButton.setClickingTogglesState (false);
    ratioSourceButton.setTooltip (TRANS ("Cycle ratio source mode"));
    ratioSourceButton.onClick = [this] { stepRatioSource (1); };
    // Only the sign of the drag counts, so one drag step moves one mode.
    ratioSourceButton.onDragStep = [this] (int direction) { stepRatioSource (direction > 0 ? 1 : -1); };

    styleCombo (tuningPresetCombo);
    tuningPresetCombo.setTooltip (TRANS ("Select tuning preset (active in Ratios mode)"));
    tuningPresetCombo.onChange = [this] { applyTuningPresetId (tuningPresetCombo.getSelectedId()); };

    // Sets up a field that can be typed in or dragged. The input restrictions limit the characters
    // and the length but not the value, so each commit has to apply the range again; lo and hi are
    // given to the field's own configuration.
    const auto numberField = [] (DraggableNumberField& f, const char* chars, int maxLength, double lo, double hi,
                                 double step, int decimals, const juce::String& suffix, double pixels,
                                 const juce::String& hover) {
        styleTextField (f);
        f.setInputRestrictions (maxLength, chars);
        f.configure (lo, hi, step, decimals, suffix);
        f.pixelsPerStep = pixels;
        f.dragEnabled = true;
        f.setTooltip (hover);
    };

    // Three digits allow up to 999, which is why commitMaxHarmonics still clamps to 128.
    numberField (maxHarmonicsField, "0123456789", 3, 1, 128, 1, 0, {}, 10, TRANS ("Max harmonics or generated ratio count"));
    maxHarmonicsField.setText (juce::String (intervals.getMaxHarmonics()), juce::dontSendNotification);
    // Return marks a corrected entry in red. Focus loss and dragging correct it without the mark.
    maxHarmonicsField.onReturnKey = [this] { commitMaxHarmonics (maxHarmonicsField.getText().getIntValue(), true); };
    maxHarmonicsField.onFocusLost = [this] { commitMaxHarmonics (maxHarmonicsField.getText().getIntValue(), false); };
    maxHarmonicsField.onDragCommit = [this] (double v) { commitMaxHarmonics ((int) std::lround (v), false); };

    numberField (tenneySpacingField, "0123456789", 3, 0, 200, 1, 0, {}, 8,
                 TRANS ("Minimum cents between Lowest Tenney intervals"));
    tenneySpacingField.setText (juce::String (juce::roundToInt (intervals.getLowestTenneyMinSpacingCents())),
                                juce::dontSendNotification);
    // Keeps the toolbar field, the settings field and the processor on the same whole number of
    // cents, from 0 to 200. The window is rebuilt last, after the processor has the new spacing.
    const auto commitSpacing = [this, raiseAll] (int typed) {
        const int c = juce::jlimit (0, 200, typed);
        tenneySpacingField.setText (juce::String (c), juce::dontSendNotification);
        settingsMenu.tenneySpacingField.setText (juce::String (c), juce::dontSendNotification);
        processor.getHarmonyTools().getIntervalSettings().setLowestTenneyMinSpacingCents ((float) c);
        refreshSettingsWindow();
        raiseAll();
    };
    tenneySpacingField.onReturnKey = [this, commitSpacing] { commitSpacing (tenneySpacingField.getText().getIntValue()); };
    // Leaving the field commits just as Return does, even if the text was not changed.
    tenneySpacingField.onFocusLost = tenneySpacingField.onReturnKey;
    tenneySpacingField.onDragCommit = [commitSpacing] (double v) { commitSpacing ((int) std::lround (v)); };

    // Four characters are enough for the highest value, "14.0".
    numberField (tenneyCeilingField, "0123456789.", 4, 2, 14, 0.1, 1, {}, 14,
                 TRANS ("Tenney ceiling for Perfect Harmony and graph-note snapping"));
    tenneyCeilingField.setText (juce::String (intervals.getHarmonicGraphTenneyCeiling(), 1), juce::dontSendNotification);
    // Text below the range, including an empty field that reads as 0, becomes 2.0.
    tenneyCeilingField.onReturnKey = [this, raiseAll] {
        const double x = juce::jlimit (2.0, 14.0, tenneyCeilingField.getText().getDoubleValue());
        tenneyCeilingField.setText (juce::String (x, 1), juce::dontSendNotification);
        processor.getHarmonyTools().getIntervalSettings().setHarmonicGraphTenneyCeiling ((float) x);
        raiseAll();
    };
    tenneyCeilingField.onFocusLost = tenneyCeilingField.onReturnKey;
    // Ignores the dragged value and commits the field's text, so the text must already show that
    // value when this is called.
    tenneyCeilingField.onDragCommit = [this] (double) { tenneyCeilingField.onReturnKey(); };

    numberField (windowStartField, "0123456789", 4, 1, 4096, 1, 0, {}, 8, TRANS ("Harmonic window start harmonic"));
    windowStartField.setText (juce::String (intervals.getHarmonicWindowStart()), juce::dontSendNotification);
    // Four digits allow 9999, which is cut to 4096. The processor is set first, because
    // syncFromProcessor copies the new start from it into the settings window before the rebuild.
    const auto commitWindowStart = [this, raiseAll] (int typed) {
        const int h = juce::jlimit (1, 4096, typed);
        windowStartField.setText (juce::String (h), juce::dontSendNotification);
        processor.getHarmonyTools().getIntervalSettings().setHarmonicWindowStart (h);
        settingsMenu.syncFromProcessor();
        refreshSettingsWindow();
        raiseAll();
    };
    windowStartField.onReturnKey = [this, commitWindowStart] { commitWindowStart (windowStartField.getText().getIntValue()); };
    windowStartField.onFocusLost = windowStartField.onReturnKey;
    windowStartField.onDragCommit = [commitWindowStart] (double v) { commitWindowStart ((int) std::lround (v)); };

    styleCombo (windowTypeCombo);
    // Item ids are the window direction plus 1, because a combo box reserves id 0 for no
    // selection. Direction 0 is "Otonal" with id 1, and the handler below subtracts the 1 again.
    windowTypeCombo.addItem (TRANS ("Otonal"), 1);
    windowTypeCombo.addItem (TRANS ("Utonal"), 2);
    windowTypeCombo.addItem (TRANS ("Both"), 3);
    windowTypeCombo.setSelectedId (intervals.getHarmonicWindowDirection() + 1, juce::dontSendNotification);
    windowTypeCombo.setTooltip (TRANS ("Harmonic window type"));
    windowTypeCombo.onChange = [this, raiseAll] {
        processor.getHarmonyTools().getIntervalSettings().setHarmonicWindowDirection (windowTypeCombo.getSelectedId() - 1);
        settingsMenu.syncFromProcessor();
        refreshSettingsWindow();
        raiseAll();
    };

    styleCombo (edoCombo);
    updateToolbarEdoCombo();
    edoCombo.setTooltip (TRANS (juce::String::fromUTF8 ("Tuning grid \xe2\x80\x94 equal divisions of the octave (EDO). "
                                                         "JI links and microtuning keep working on any grid.")));
    // The id is the number of steps. "Custom" only opens the dialog, and the combo goes on showing
    // that entry until the dialog's callback selects the real value again.
    edoCombo.onChange = [this] {
        const int id = edoCombo.getSelectedId();
        if (id == 1000)
        {
            showCustomEdoDialog();
            return;
        }
        if (id >= 2)
            applyEdoStepsPerOctave (id);
    };

    setupGroupButton (tuningGroupButton, ToolbarIcons::gear(), TRANS ("Tuning Settings"));
    tuningGroupButton.onClick = [this] { toggleBottomBarGroup ((int) BottomBarGroup::tuning); };

    // Added as hidden children: the controls belong to the tuning sub-row and have no place on
    // screen until their group is opened.
    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &ratioSourceButton, &tuningPresetCombo, &maxHarmonicsField, &tenneySpacingField, &tenneyCeilingField,
             &windowStartField, &windowTypeCombo, &edoCombo })
        addChildComponent (c);
    // The sub-row's own separator, between the Series fields.
    addChildComponent (toolbarSeparators[1]);
    // A child always, so leaving 12-TET shows it without a new editor.
    addChildComponent (tuningGroupButton);
    refreshToolbarTunings();
    // Runs while the editor may still have no size, a case in which this call skips the full
    // layout.
    updateToolbarForMode();

    // --- snap, groove, tempo and metre ---
    styleCombo (snapCombo);
    // The divisions take ids 1 to 5 in the order of the steps table in onSnapDivisionChanged.
    // "Smart" is listed first but has id 6, which that method turns into 0.
    int snapId = 1;
    snapCombo.addItem ("Smart", 6);
    for (const char* division : { "1/4", "1/8", "1/16", "1/32", "1/64" })
        snapCombo.addItem (division, snapId++);
    snapCombo.setSelectedId (6, juce::dontSendNotification);
    snapCombo.setTooltip (TRANS ("Grid snap division"));
    snapCombo.onChange = [this] {
        const int id = snapCombo.getSelectedId();
        if (id <= 0)
            return;
        // The settings combo has to change first, since onSnapDivisionChanged takes the id from
        // there and not from this combo.
        settingsMenu.snapCombo.setSelectedId (id, juce::dontSendNotification);
        onSnapDivisionChanged();
    };

    auto transport = EditorTimeline (processor);
    styleCycleButton (grooveButton);
    grooveButton.setButtonText (TRANS ("Groove"));
    // The button flips itself before onClick runs, so applyGroove reads the new state.
    grooveButton.setClickingTogglesState (true);
    grooveButton.setToggleState (transport.isGridSwingEnabled(), juce::dontSendNotification);
    grooveButton.setTooltip (TRANS ("Enable global groove"));
    // Changes only the on/off state; the amount and rate are passed back as the processor holds
    // them.
    const auto applyGroove = [this] {
        auto t = EditorTimeline (processor);
        applyGlobalGrooveSettings (grooveButton.getToggleState(), t.getGridSwingAmount(), t.getGridSwingDivision());
    };
    grooveButton.onClick = applyGroove;
    // A drag does not flip the button as a click does, so the state is reversed by hand before it
    // is applied. The direction makes no difference.
    grooveButton.onDragStep = [this, applyGroove] (int) {
        grooveButton.setToggleState (! grooveButton.getToggleState(), juce::dontSendNotification);
        applyGroove();
    };

    // Five characters hold the longest entry, "-100%".
    numberField (swingField, "-0123456789%", 5, -100, 100, 1, 0, "%", 10, TRANS ("Grid swing amount"));
    swingField.setText (juce::String (juce::roundToInt (100.0f * transport.getGridSwingAmount())) + "%",
                        juce::dontSendNotification);
    swingField.onReturnKey = [this] { applyToolbarSwingAmount(); };
    swingField.onFocusLost = swingField.onReturnKey;
    // Reads the field's text and not the dragged value, as the Tenney ceiling does.
    swingField.onDragCommit = [this] (double) { applyToolbarSwingAmount(); };

    styleCombo (swingRateCombo);
    // Item ids are the rate itself, in steps per quarter note: "1/16" is 4. The selection can
    // therefore be passed on without a table.
    swingRateCombo.addItem ("1/8", 2);
    swingRateCombo.addItem ("1/16", 4);
    swingRateCombo.addItem ("1/32", 8);
    swingRateCombo.addItem ("1/64", 16);
    {
        const int rate = transport.getGridSwingDivision();
        // The same rates that applyGlobalGrooveSettings accepts. An unknown one is shown as 4, the
        // value that method would fall back to.
        const bool known = rate == 1 || rate == 2 || rate == 4 || rate == 8 || rate == 16 || rate == 32;
        // A known rate without an item (1, 32) leaves the combo empty.
        swingRateCombo.setSelectedId (known ? rate : 4, juce::dontSendNotification);
    }
    swingRateCombo.setTooltip (TRANS ("Global groove swing rate"));
    swingRateCombo.onChange = [this] {
        auto t = EditorTimeline (processor);
        const int selected = swingRateCombo.getSelectedId();
        // With no item selected the id is 0, and the processor's present rate is kept.
        applyGlobalGrooveSettings (t.isGridSwingEnabled(), t.getGridSwingAmount(),
                                   selected > 0 ? selected : t.getGridSwingDivision());
    };

    numberField (tempoField, "0123456789.", 6, 20, 999, 1, 1, {}, 10, TRANS ("Preview tempo (BPM)"));
    tempoField.setText (juce::String ((double) transport.getPreviewBpm(), 1), juce::dontSendNotification);
    // As with the harmonics field, only Return marks a corrected tempo in red.
    tempoField.onReturnKey = [this] { commitTempo (tempoField.getText().getDoubleValue(), true); };
    tempoField.onFocusLost = [this] { commitTempo (tempoField.getText().getDoubleValue(), false); };
    tempoField.onDragCommit = [this] (double v) { commitTempo (v, false); };

    bpmLabel.setText ("BPM", juce::dontSendNotification);
    bpmLabel.setFont (juce::Font (9.0f));
    bpmLabel.setColour (juce::Label::textColourId, ColorPalette::textVeryDim);
    bpmLabel.setJustificationType (juce::Justification::centredLeft);

    styleTextField (timeSigField);
    // Five characters hold the longest valid entry, "32/32". Text that fits but makes no valid
    // metre is refused in applyToolbarTimeSig.
    timeSigField.setInputRestrictions (5, "0123456789/");
    timeSigField.setText (juce::String (transport.getBeatsPerBar()) + "/" + juce::String (transport.getBeatDenominator()),
                          juce::dontSendNotification);
    timeSigField.setTooltip (TRANS ("Time signature (beats per bar)"));
    timeSigField.onReturnKey = [this] { applyToolbarTimeSig(); };
    timeSigField.onFocusLost = timeSigField.onReturnKey;

    // Hidden until the snap or tempo group is opened, unlike the group buttons below, which are
    // visible from the start.
    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &snapCombo, &grooveButton, &swingField, &swingRateCombo, &tempoField, &bpmLabel, &timeSigField })
        addChildComponent (c);

    // --- the group buttons ---
    setupGroupButton (snapGroupButton, ToolbarIcons::quantize(), TRANS ("Snap Settings"));
    snapGroupButton.onClick = [this] { toggleBottomBarGroup ((int) BottomBarGroup::snap); };
    setupGroupButton (tempoGroupButton, icons::clock(), TRANS ("Tempo & Time Signature"));
    tempoGroupButton.onClick = [this] { toggleBottomBarGroup ((int) BottomBarGroup::tempo); };
    setupGroupButton (viewGroupButton, icons::eye(), TRANS ("View Options"));
    viewGroupButton.onClick = [this] { toggleBottomBarGroup ((int) BottomBarGroup::view); };
    setupGroupButton (autoLinkButton, icons::linkPair(), TRANS ("Auto-Link"));
    // The piano roll owns this setting and the button only mirrors it. The button does not toggle
    // by itself, so the handler flips the piano roll's flag and copies the result back.
    autoLinkButton.setToggleState (pianoRoll.autoLink, juce::dontSendNotification);
    autoLinkButton.onClick = [this] {
        pianoRoll.autoLink = ! pianoRoll.autoLink;
        autoLinkButton.setToggleState (pianoRoll.autoLink, juce::dontSendNotification);
    };
    for (auto* b : { &snapGroupButton, &tempoGroupButton, &viewGroupButton, &autoLinkButton })
        addAndMakeVisible (b);
}

// Loads the preset behind a combo item and replaces the custom intervals with its contents. It
// returns without changing the tuning if nothing is selected, the file is gone, or the preset
// holds no intervals.
void SonvaleEditor::applyTuningPresetId (int id)
{
    if (id <= 0)
        return;
    TuningPresetManager::TuningData data;
    // Ids 1 to 25 are the factory presets, in the order of the factory names: id 1 is index 0.
    // This has to agree with the numbering in refreshToolbarTunings.
    if (id <= 25)
    {
        data = tuningPresets.loadFactory (TuningPresetManager::getFactoryNames()[id - 1]);
    }
    else
    {
        // The file listed under this item; one that went away between listing
        // and choosing is ignored rather than replaced by the next in the folder.
        const auto name = tuningPresetCombo.getItemText (tuningPresetCombo.indexOfItemId (id));
        const auto files = tuningPresets.getUserPresets();
        const auto* file = std::find_if (files.begin(), files.end(), [&name] (const juce::File& f) {
            return f.getFileNameWithoutExtension() == name;
        });
        if (file == files.end())
            return;
        data = tuningPresets.load (*file);
    }
    // Checked before the first setter, so a preset that gave no intervals leaves the present
    // tuning whole.
    if (data.intervals.empty())
        return;

    auto& intervals = processor.getHarmonyTools().getIntervalSettings();
    // Cleared first, because the loop adds the ratios one by one and would otherwise extend the
    // old set.
    intervals.setCustomIntervals ({});
    for (const auto& r : data.intervals)
        intervals.addCustomInterval (r.num, r.den);
    // The old sub-intervals go even if the preset brings none. In that case custom sub-intervals
    // are switched off below, so an empty list is not used.
    intervals.setCustomSubIntervals ({});
    if (! data.subIntervals.empty())
    {
        for (const auto& r : data.subIntervals)
            intervals.addCustomSubInterval (r.num, r.den);
        intervals.setUseAutoSubIntervals (true);
        intervals.setUseCustomSubIntervals (true);
    }
    else
    {
        intervals.setUseCustomSubIntervals (false);
    }
    // Read after the load, and stored so that refreshToolbarTunings can find the matching item by
    // this name.
    EditorProjectState (processor).setTuningPresetName (tuningPresets.currentName);
    settingsMenu.syncFromProcessor();
    // Only the selected notes are snapped to the new ratios; with no selection the notes are left
    // as they are.
    if (! pianoRoll.selectedNoteIds.empty())
        EditorNoteEdits::resnapLinkedNotes (processor, pianoRoll.selectedNoteIds);
    raiseAllViewRefreshFlags();
}

// Asks for a number of steps without blocking: the method returns at once and the answer is
// handled in the modal callback.
void SonvaleEditor::showCustomEdoDialog()
{
    // The text literal is split before "72" because those digits would otherwise be read as part
    // of the hex escape in front of them.
    auto* w = new juce::AlertWindow (TRANS ("Custom EDO"),
                                     TRANS (juce::String::fromUTF8 ("Equal divisions of the octave (2\xe2\x80\x93" "72):")),
                                     juce::MessageBoxIconType::QuestionIcon);
    const int current = juce::roundToInt (processor.getRawParameterValue ("edoStepsPerOctave", 12.0f));
    w->addTextEditor ("edo", juce::String (current), TRANS ("Steps:"));
    w->addButton (TRANS ("OK"), 1);
    w->addButton (TRANS ("Cancel"), 0);
    customEdoDialog = w;
    // The callback holds only a safe pointer: an editor closed meanwhile is not touched.
    w->enterModalState (true,
                        juce::ModalCallbackFunction::create (
                            [safe = juce::Component::SafePointer<SonvaleEditor> (this), w] (int result) {
                                auto* editor = safe.getComponent();
                                if (editor == nullptr)
                                    return;
                                // 1 is the id given to the OK button above; Cancel gives 0.
                                if (result == 1)
                                {
                                    const int n = w->getTextEditorContents ("edo").getIntValue();
                                    // Text without a number reads as 0 and is ignored, as is 1. A
                                    // number above 72 is cut, so 100 applies 72.
                                    if (n > 1)
                                        editor->applyEdoStepsPerOctave (juce::jmin (n, 72));
                                }
                                // Runs after Cancel too, because the combo still shows the custom
                                // entry. Cancelling in 19-EDO selects "19-EDO" again, and a new
                                // value outside the presets gets its own item.
                                editor->updateToolbarEdoCombo();
                            }),
                        true);
}
