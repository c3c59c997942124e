// The Harmony tab, the tab the menu opens on: the preset browser, the file
// row, the interval settings (SettingsIntervals.cpp), then which groups the
// piano roll's chord menu offers, how automatic linking links, and the
// circle of fifths' options. Those last settings are the project's: each
// change marks the state dirty, so the host and the autosave learn of it.
// Message thread.

#include "settings/SettingsMenuComponent.h"

#include "harmony/IntervalSettings.h"
#include "processor/DirtyMarks.h"
#include "processor/HarmonyTools.h"
#include "processor/NotesAndLinks.h"
#include "processor/ProcessorFacets.h"
#include "processor/ProjectSession.h"
#include "state/SettingsTypes.h"
#include "theme/ColorPalette.h"
#include "ui/UiFont.h"

namespace
{
// Edits the project's context-menu settings in place: menuSettings returns a reference into the
// session, and the toggles write through it, mark the state dirty and then run a follow-up where
// one is given. syncHarmonySections carries values the other way. Showing, layout, content height
// and painting branch alike on is12TETEffective and on whether the ratio source mode is 0, so a
// change to one branch belongs in the other three. showHarmonyTab has to run before the others,
// because it rebuilds the chips whose heights contextMenuTop adds up.
zibro::state::ContextMenuSettings& menuSettings (ProcessorFacets& p)
{
    return p.getProjectSession().getContextMenuSettings();
}
} // namespace

void SettingsMenuComponent::buildHarmonyTab()
{
    presetBrowser.onPresetLoaded = [this] { syncFromProcessor(); };
    addChildComponent (presetBrowser);

    const std::pair<juce::TextButton*, const char*> fileButtons[] = {
        { &importButton, "Import" }, { &audioToMidiButton, "Audio to MIDI" }, { &exportButton, "Export" }
    };
    for (const auto& [button, caption] : fileButtons)
    {
        button->setButtonText (TRANS (caption));
        styleActionButton (*button);
        addChildComponent (button);
    }
    // The file actions are the owner's; with no callback set the click does nothing.
    importButton.onClick = [this] {
        if (onImportMidi)
            onImportMidi();
    };
    audioToMidiButton.onClick = [this] {
        if (onImportAudioToMidi)
            onImportAudioToMidi();
    };
    exportButton.onClick = [this] {
        if (onSaveExportMenu)
            onSaveExportMenu();
    };

    buildIntervalSettings();

    using Flag = bool zibro::state::ContextMenuSettings::*;
    // flag picks the bool that a toggle stands for, so one handler body serves the whole group.
    // after is an optional follow-up; {} passes an empty function.
    const auto makeToggle = [this] (juce::ToggleButton& toggle, const char* caption, Flag flag,
                                    std::function<void()> after) {
        toggle.setButtonText (TRANS (caption));
        toggle.setToggleState (menuSettings (processor).*flag, juce::dontSendNotification);
        styleToggle (toggle);
        // toggle is a member component and can be held by reference; flag and after belong to this
        // build call and are copied. The settings are looked up anew on each click, so no
        // reference into the session is kept.
        toggle.onClick = [this, &toggle, flag, after] {
            menuSettings (processor).*flag = toggle.getToggleState();
            processor.getDirtyMarks().markStateDirty();
            if (after)
                after();
        };
        addChildComponent (toggle);
    };
    using S = zibro::state::ContextMenuSettings;
    makeToggle (contextIntervalsToggle, "Intervals", &S::intervals, {});
    makeToggle (contextChordsFromRootToggle, "Chords (From Root)", &S::chordsFromRoot, {});
    makeToggle (contextChordsStackedToggle, "Chords (Stacked)", &S::chordsStacked, {});
    makeToggle (contextHarmonicSeriesToggle, "Harmonic Series", &S::harmonicSeries, {});
    makeToggle (contextConsecutiveToggle, "Consecutive", &S::consecutive, {});
    // Link creation reads the notes area's copy; a restored project sets both.
    makeToggle (autoRootMastersToggle, "Auto-root masters", &S::autoRootMasters,
                [this] { processor.getNotesAndLinks().autoRootMasters = autoRootMastersToggle.getToggleState(); });
    // Copied into both ring toggles. The callback is tested on the click, so the owner can set it
    // after the tab is built.
    const auto ringsChanged = [this] {
        if (onCircleOfFifthsRingsChanged)
            onCircleOfFifthsRingsChanged();
    };
    makeToggle (minorRingToggle, "Minor Ring", &S::circleShowMiddleRing, ringsChanged);
    makeToggle (dimRingToggle, "Dim Ring", &S::circleShowInnerRing, ringsChanged);

    // Combo items keep the language they were made in.
    for (auto* combo : { &linkModeCombo, &circleOfFifthsModeCombo })
    {
        combo->addItem ("From Root", 1);
        combo->addItem ("Stacked", 2);
    }
    // Ids are autoTuneGroupMode plus 1, since 0 means no selection: "Same Start" has id 2 and is
    // stored as mode 1.
    chordGroupCombo.addItem ("Overlapping", 1);
    chordGroupCombo.addItem ("Same Start", 2);
    chordGroupCombo.addItem ("Root Path", 3);
    for (auto* combo : { &linkModeCombo, &chordGroupCombo, &circleOfFifthsModeCombo })
    {
        styleComboBox (*combo);
        addChildComponent (combo);
    }
    linkModeCombo.onChange = [this] {
        // Id 2 is "Stacked", which the session calls chained.
        processor.getProjectSession().setLinkModeChained (linkModeCombo.getSelectedId() == 2);
        processor.getDirtyMarks().markStateDirty();
    };
    chordGroupCombo.onChange = [this] {
        processor.getProjectSession().setAutoTuneMode (chordGroupCombo.getSelectedId() - 1);
        processor.getDirtyMarks().markStateDirty();
    };
    circleOfFifthsModeCombo.onChange = [this] {
        menuSettings (processor).circleStacked = circleOfFifthsModeCombo.getSelectedId() == 2;
        processor.getDirtyMarks().markStateDirty();
    };
    syncHarmonySections();
}

// Sends no notifications: the handlers would mark the project dirty although nobody edited it.
void SettingsMenuComponent::syncHarmonySections()
{
    const auto& s = menuSettings (processor);
    contextIntervalsToggle.setToggleState (s.intervals, juce::dontSendNotification);
    contextChordsFromRootToggle.setToggleState (s.chordsFromRoot, juce::dontSendNotification);
    contextChordsStackedToggle.setToggleState (s.chordsStacked, juce::dontSendNotification);
    contextHarmonicSeriesToggle.setToggleState (s.harmonicSeries, juce::dontSendNotification);
    contextConsecutiveToggle.setToggleState (s.consecutive, juce::dontSendNotification);
    linkModeCombo.setSelectedId (s.linkModeChained ? 2 : 1, juce::dontSendNotification);
    chordGroupCombo.setSelectedId (s.autoTuneGroupMode + 1, juce::dontSendNotification);
    autoRootMastersToggle.setToggleState (s.autoRootMasters, juce::dontSendNotification);
    circleOfFifthsModeCombo.setSelectedId (s.circleStacked ? 2 : 1, juce::dontSendNotification);
}

// Makes controls visible but hides none on the early return, so the tab's controls have to be
// hidden before this runs.
void SettingsMenuComponent::showHarmonyTab()
{
    presetBrowser.setVisible (true);
    presetBrowser.refreshPresetList();
    for (auto* b : { &importButton, &audioToMidiButton, &exportButton })
        b->setVisible (true);
    // Rebuilds the chips and their heights, on which the layout below them depends.
    showIntervalSettings();
    if (processor.getHarmonyTools().getIntervalSettings().is12TETEffective())
        return;
    // Mode 0 is the harmonic series: it offers two toggles for the chord menu, the other modes
    // three.
    const bool series = processor.getHarmonyTools().getIntervalSettings().getRatioSourceMode() == 0;
    contextHarmonicSeriesToggle.setVisible (series);
    contextConsecutiveToggle.setVisible (series);
    contextIntervalsToggle.setVisible (! series);
    contextChordsFromRootToggle.setVisible (! series);
    contextChordsStackedToggle.setVisible (! series);
    for (juce::Component* c : std::initializer_list<juce::Component*> { &linkModeCombo, &chordGroupCombo, &autoRootMastersToggle,
                                                                        &circleOfFifthsModeCombo, &minorRingToggle, &dimRingToggle })
        c->setVisible (true);
}

namespace
{
// The content y of the "Linking" header: below two or three context-menu toggles.
int linkingTop (int contextTop, bool series) { return contextTop + (series ? 68 : 92); }
} // namespace

void SettingsMenuComponent::layoutHarmonyTab()
{
    const int w = getWidth(), row = w - 96;
    presetBrowser.setBounds (contentX, 4, row, 84);
    // Three buttons with 4 px gaps: at w = 404 e is 100, the second starts at 192, the third at
    // 296 and ends at 396, 8 px from the right edge.
    const int e = (w - 104) / 3;
    importButton.setBounds (contentX, 90, e, 20);
    audioToMidiButton.setBounds (e + 92, 90, e, 20);
    exportButton.setBounds (2 * e + 96, 90, e, 20);
    layoutIntervalSettings();
    if (processor.getHarmonyTools().getIntervalSettings().is12TETEffective())
        return;

    // With h = 300 the series toggles lie at 318 and 342 and linking starts at 368; the other
    // modes add a toggle at 366 and start linking at 392. Either way 4 px stay free below the last
    // toggle.
    const int h = contextMenuTop();
    const bool series = processor.getHarmonyTools().getIntervalSettings().getRatioSourceMode() == 0;
    if (series)
    {
        contextHarmonicSeriesToggle.setBounds (contentX, h + 18, row, 22);
        contextConsecutiveToggle.setBounds (contentX, h + 42, row, 22);
    }
    else
    {
        contextIntervalsToggle.setBounds (contentX, h + 18, row, 22);
        contextChordsFromRootToggle.setBounds (contentX, h + 42, row, 22);
        contextChordsStackedToggle.setBounds (contentX, h + 66, row, 22);
    }
    const int g = linkingTop (h, series);
    linkModeCombo.setBounds (162, g + 20, w - 170, 20);
    chordGroupCombo.setBounds (162, g + 44, w - 170, 20);
    autoRootMastersToggle.setBounds (contentX, g + 66, row, 22);
    // The "Circle of Fifths" header is painted at g + 92, 20 px above this combo.
    circleOfFifthsModeCombo.setBounds (162, g + 112, w - 170, 20);
    minorRingToggle.setBounds (contentX, g + 134, row, 22);
    dimRingToggle.setBounds (contentX, g + 158, row, 22);
}

int SettingsMenuComponent::harmonyContentHeight() const
{
    const auto& intervals = processor.getHarmonyTools().getIntervalSettings();
    // The 12-TET switch ends at 114 + 22 = 136, and 12 px follow.
    if (intervals.is12TETEffective())
        return 148;
    // 12 px below the last toggle of "Circle of Fifths".
    return linkingTop (contextMenuTop(), intervals.getRatioSourceMode() == 0) + 192;
}

void SettingsMenuComponent::paintHarmonyTab (juce::Graphics& g) const
{
    paintIntervalSettings (g);
    const auto& intervals = processor.getHarmonyTools().getIntervalSettings();
    if (intervals.is12TETEffective())
        return;
    const int h = contextMenuTop();
    // Has to match the top that layoutHarmonyTab uses, or labels and combos drift apart.
    const int top = linkingTop (h, intervals.getRatioSourceMode() == 0);
    paintSectionHeader (g, TRANS ("Context Menu"), h);
    paintSectionHeader (g, TRANS ("Linking"), top);
    paintSectionHeader (g, TRANS ("Circle of Fifths"), top + 92);
    g.setColour (ColorPalette::textTertiary);
    g.setFont (ui::font (11.0f));
    // Labels sit 2 px below the top of their combos. Their x leaves out the tab column, which
    // control positions include.
    g.drawText (TRANS ("Link Mode:"), 8, top + 22, 72, 20, juce::Justification::centredLeft, false);
    g.drawText (TRANS ("Chord Group:"), 8, top + 46, 72, 20, juce::Justification::centredLeft, false);
    g.drawText (TRANS ("Mode:"), 8, top + 114, 72, 20, juce::Justification::centredLeft, false);
}
