// The four rows of small controls that float over the active view instead of
// taking room of their own: the right-hand toolbar and the context row at the
// top, the bottom icon row and, above it, the sub-row of the open group.
// The top rows place only what the visibility routines left visible and run
// past the view's left edge rather than drop anything; the sub-row decides
// its controls' visibility itself.

#include "editor/PluginEditor.h"
#include "editor/EditorViewSettings.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "arranger/ArrangerViewComponent.h"
#include "editor/EditorTracksAndTimeline.h"
#include "harmony/IntervalSettings.h"
#include "pianoroll/PianoRollComponent.h"
#include "playback/preview/PreviewServices.h"
#include "processor/EditorLink.h"
#include "processor/HarmonyTools.h"
#include "processor/ProcessorFacets.h"
#include "processor/ProgramServices.h"
#include "score/PianoKeyboardComponent.h"
#include "video/VideoSidecar.h"

// Tries the three kinds of control it can measure and returns 0 for anything else. The sub-row
// takes the larger of this and its own width, so a 0 leaves a plain button at the width asked for.
int SonvaleEditor::widthToShowWhole (juce::Component& c)
{
    // A combo's longest item beside its arrow, a field's or label's text with
    // its margins: the width at which none of them is cut.
    auto& look = c.getLookAndFeel();
    // Rounds up, because a plain cast would drop the fraction and could cut the last character:
    // 51.2 becomes 52.
    const auto textWidth = [] (const juce::Font& font, const juce::String& text) {
        return (int) std::ceil (font.getStringWidthFloat (text));
    };
    if (auto* combo = dynamic_cast<juce::ComboBox*> (&c))
    {
        // The text sits in a label of the combo's own, in the combo's font
        // (which follows its height), 30 px short of its width for the arrow.
        const auto font = look.getComboBoxFont (*combo);
        // The starting 10 counts only when the combo has no label among its children; otherwise
        // the label's own margins replace it.
        int border = 10;
        for (auto* part : combo->getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (part))
                border = label->getBorderSize().getLeftAndRight();
        // The shown text is measured beside the items, since a combo can show text that is not in
        // its list, such as its prompt when nothing is selected.
        int widest = textWidth (font, combo->getText());
        for (int i = 0; i < combo->getNumItems(); ++i)
            widest = juce::jmax (widest, textWidth (font, combo->getItemText (i)));
        // Covers the 30 px for the arrow with 3 to spare: a widest text of 52 and margins of 10
        // give 95.
        return widest + border + 33;
    }
    if (auto* field = dynamic_cast<juce::TextEditor*> (&c))
        return textWidth (field->getFont(), field->getText()) + field->getLeftIndent() + 10;
    if (auto* label = dynamic_cast<juce::Label*> (&c))
        return textWidth (look.getLabelFont (*label), label->getText()) + label->getBorderSize().getLeftAndRight() + 2;
    return 0;
}

// Places controls from the right edge leftwards, so the first name in each list ends up furthest
// right. Hidden controls take no space. The bottom of the last row is kept in toolbarRowsBottom,
// which layoutContextToolbar() reads, so this has to run before it.
void SonvaleEditor::layoutToolbarRight()
{
    const auto& V = (arrangerViewShown && ! auxPianoRollShown) ? static_cast<juce::Component&> (arrangerViewport)
                                                               : static_cast<juce::Component&> (pianoRollViewport);
    const int sb = pianoRollViewport.getScrollBarThickness();
    int y = V.getY() + 2;
    const int right = V.getRight() - sb - 4, left = V.getX() + 4;
    int cursor = right;
    // A row that would pass the view's left edge goes on in a row below, so
    // on a narrow window no button lies over the track column.
    const auto room = [&] (int width) {
        // The second test keeps a row from being left empty: a control too wide for the view is
        // placed anyway instead of wrapping again. With left at 100 and the cursor at 120, a 26 px
        // button would start at 94, so it moves down 28 px, the 24 of a row and a gap of 4.
        if (cursor - width < left && cursor < right)
        {
            y += 28;
            cursor = right;
        }
    };

    const auto button = [&] (juce::Component& c) {
        if (! c.isVisible())
            return;
        room (26);
        c.setBounds (cursor - 26, y, 26, 24);
        // 26 px of button and a 2 px gap. From a right edge of 1000 the button covers 974 to 1000
        // and the cursor goes to 972; a separator next covers 965 to 970 and leaves it at 963.
        cursor -= 28;
    };
    const auto separator = [&] (int index) {
        auto& s = toolbarSeparators[(size_t) index];
        if (! s.isVisible())
            return;
        room (7);
        s.setBounds (cursor - 7, y, 5, 24);
        cursor -= 9;
    };
    const auto group = [&] (std::initializer_list<juce::Component*> items) {
        for (auto* c : items)
            button (*c);
    };

    group ({ &musicalTypingButton, &stepInputButton, &circleOfFifthsButton, &scoreViewButton, &latticeButton,
             &chordPanelButton, &jiChordButton });
    separator (6);
    group ({ &vpeTransitionButton, &vpeHealButton, &vpeSplitButton, &vpeTimeButton, &vpeAmplitudeButton,
             &vpeFormantButton, &drawBendToolButton, &pitchBendToolButton, &knifeToolButton, &eraserToolButton,
             &penToolButton, &timeSelectToolButton, &pointerToolButton });
    separator (0);
    group ({ &aiToolsButton, &moreTransformsButton, &voicingSpreadButton, &splitNotesButton, &consolidateButton,
             &joinNotesButton, &generativeButton, &humanizeButton, &strumButton, &arpeggioButton });
    separator (7);
    group ({ &slideButton, &slipButton, &rollEditButton, &rippleTrimButton, &moreVideoActionsButton, &speedRampButton,
             &videoTransitionButton, &beatMarkersButton, &stretchToBpmButton, &detectBeatsButton });
    separator (5);
    group ({ &reverseButton, &doubleLengthButton, &halveLengthButton, &legatoButton, &quantizeButton, &swingButton });
    separator (4);
    if (referenceVolumeSlider.isVisible())
    {
        referenceVolumeSlider.setBounds (cursor - 60, y, 60, 24);
        cursor -= 62;
    }
    button (referenceWaveformButton);
    separator (3);
    group ({ &fillLyricsButton, &freezePitchToolButton, &erasePitchToolButton, &drawPitchToolButton });
    separator (2);
    group ({ &chainRetuneButton, &chainMastersButton, &rootPathTuneButton, &perfectHarmonyButton, &autoTuneButton,
             &linkButton });
    // y is still the top of the last row used, after any wrapping, and 24 is the height of a row.
    toolbarRowsBottom = y + 24;
}

void SonvaleEditor::layoutContextToolbar()
{
    const auto& V = (arrangerViewShown && ! auxPianoRollShown) ? static_cast<juce::Component&> (arrangerViewport)
                                                               : static_cast<juce::Component&> (pianoRollViewport);
    const int sb = pianoRollViewport.getScrollBarThickness();
    // Under the toolbar's last row.
    const int y = juce::jmax (V.getY() + 30, toolbarRowsBottom + 4);
    int cursor = V.getRight() - sb;
    if (circleLayoutButton.isVisible())
    {
        circleLayoutButton.setBounds (cursor - 30, y, 26, 24);
        cursor -= 32;
    }
    else
    {
        // The other branch leaves a 4 px margin inside its 30, so without that button the margin
        // is taken here. With the edge at 1000, the rightmost button covers 970 to 996 either way.
        cursor -= 4;
    }
    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &circleRomanButton, &circleStackedButton, &contextSeparatorLeft, &harmonicUpButton, &harmonicDownButton,
             &loadRenderedPitchButton, &bakePitchButton, &contextSeparatorRight })
    {
        if (! c->isVisible())
            continue;
        const bool isSeparator = c == &contextSeparatorLeft || c == &contextSeparatorRight;
        if (isSeparator)
            c->setBounds (cursor - 7, y, 5, 24);
        else
            c->setBounds (cursor - 26, y, 26, 24);
        // The right-hand separator is last in the list, so nothing after it needs the cursor
        // moved.
        if (c != &contextSeparatorRight)
            cursor -= isSeparator ? 9 : 28;
    }
}

// Runs left to right in 28 px steps along the bottom of the active view, just above the scroll
// bar. Toggle states are read afresh from the processor and the editor on each call, and set
// without notification so that showing a state does not set off the buttons' listeners.
void SonvaleEditor::layoutBottomIconRow()
{
    auto& viewport = activeViewport();
    const auto V = viewport.getBounds();
    const int sb = pianoRollViewport.getScrollBarThickness();
    const int y = V.getBottom() - sb - 26;
    int x = V.getX() + 4;
    const auto place = [&] (juce::Component& c) {
        c.setBounds (x, y, 26, 24);
        x += 28;
    };

    place (snapGroupButton);
    place (tempoGroupButton);
    const bool tuningOn = ! processor.getHarmonyTools().getIntervalSettings().is12TETEffective();
    // Hidden under effective 12-TET, and then not placed either, so the buttons after it close up.
    tuningGroupButton.setVisible (tuningOn);
    if (tuningOn)
        place (tuningGroupButton);
    if (processor.isStandalone())
    {
        // Lit while its group is open or the metronome is running, so an enabled metronome still
        // shows once the group is closed. The MIDI record button below follows the same pattern.
        metronomeGroupButton.setToggleState (isGroupOpen (BottomBarGroup::metronome)
                                                 || EditorTimeline (processor).getMetronomeSettings().enabled.load(),
                                             juce::dontSendNotification);
        place (metronomeGroupButton);
    }
    place (viewGroupButton);
    autoLinkButton.setToggleState (pianoRoll.autoLink, juce::dontSendNotification);
    place (autoLinkButton);
    recordMidiButton.setToggleState (isGroupOpen (BottomBarGroup::midiRecord)
                                         || EditorTimeline (processor).isRecordingMidiInput(),
                                     juce::dontSendNotification);
    place (recordMidiButton);
    audioRecordGroupButton.setToggleState (isGroupOpen (BottomBarGroup::audioRecord), juce::dontSendNotification);
    place (audioRecordGroupButton);
    tapMarkersButton.setToggleState (processor.getProgramServices().getEditorLink().tapMarkerMode.load(),
                                     juce::dontSendNotification);
    place (tapMarkersButton);
    followPlayheadButton.setVisible (true);
    followPlayheadButton.setToggleState (followPlayheadMode, juce::dontSendNotification);
    place (followPlayheadButton);
    place (helpButton);
}

// Places the open group's controls from left to right, 26 px above the icon row, then hides the
// listed controls that were not placed. The placing comes first because which controls belong
// depends on the group and on settings read along the way.
void SonvaleEditor::layoutBottomBarSubRow()
{
    auto& viewport = activeViewport();
    const auto V = viewport.getBounds();
    const int sb = pianoRollViewport.getScrollBarThickness();
    const int y = V.getBottom() - sb - 52;
    int cursor = V.getX() + 4;

    // Index 1 is the one the right-hand toolbar leaves out, so the two layouts do not compete for
    // a separator.
    auto& separator = toolbarSeparators[1];
    // A control placed by one of the cases below must be listed here too, or it would stay on
    // screen after its group closes.
    juce::Component* const rowControls[] = {
        &ratioSourceButton, &tuningPresetCombo, &maxHarmonicsField, &tenneySpacingField, &tenneyCeilingField,
        &windowStartField, &windowTypeCombo, &edoCombo, &snapCombo, &grooveButton, &swingField, &swingRateCombo,
        &tempoField, &bpmLabel, &timeSigField, &separator, &metronomeButton, &metronomeVolumeSlider,
        &playCountInCombo, &arrangerViewButton, &undockPianoRollButton, &undockArrangerButton,
        &undockVideoEditorButton, &multiTrackEditButton, &showLinksButton, &showWaveformButton, &ghostNotesButton,
        &clipLaneButton, &noteLabelsButton, &noteColorsButton, &recordCountInCombo, &recordQuantizeButton,
        &overdubButton, &armButton, &recordTargetButton, &inputDeviceCombo, &audioRecordStatusLabel
    };
    // Controls of the open group stay shown, so laying the row out again on
    // every refresh tick repaints nothing that did not move.
    std::vector<juce::Component*> placed;
    const auto place = [&] (juce::Component& c, int width) {
        placed.push_back (&c);
        c.setVisible (true);
        // Measured at the row's height: a combo's font follows its height.
        c.setBounds (cursor, y, width, 24);
        // The given width is a minimum that only grows. If 80 was asked for and the text needs 95,
        // the control gets 95 and the next one starts 97 further on.
        width = juce::jmax (width, widthToShowWhole (c));
        c.setBounds (cursor, y, width, 24);
        cursor += width + 2;
    };
    const auto toggle = [&] (juce::Button& b, bool on) {
        b.setToggleState (on, juce::dontSendNotification);
        place (b, 26);
    };

    switch (bottomBarGroup)
    {
        case (int) BottomBarGroup::snap:
            place (snapCombo, 80);
            place (grooveButton, 62);
            place (swingField, 54);
            place (swingRateCombo, 64);
            break;
        case (int) BottomBarGroup::tempo:
            // In a host with syncToHost on, the tempo field and its label are left out and the
            // time signature moves up to the row's start.
            if (processor.isStandalone() || processor.getRawParameterValue ("syncToHost", 0.0f) <= 0.5f)
            {
                place (tempoField, 44);
                place (bpmLabel, 26);
            }
            place (timeSigField, 44);
            break;
        case (int) BottomBarGroup::tuning:
        {
            place (edoCombo, 96);
            place (ratioSourceButton, 64);
            // The mode decides which fields follow the two controls above. maxHarmonicsField
            // serves modes 0, 2 and 3; a mode outside 0 to 3 adds nothing.
            switch (processor.getHarmonyTools().getIntervalSettings().getRatioSourceMode())
            {
                case 1: place (tuningPresetCombo, 140); break;
                case 0:
                    place (maxHarmonicsField, 44);
                    cursor += 6;
                    // Set up by hand because place() would give it the full 24 px height. It has
                    // to be recorded in placed all the same, or the loop at the end would hide it
                    // again. At y + 3 and 18 high it is centred in the row.
                    placed.push_back (&separator);
                    separator.setVisible (true);
                    separator.setBounds (cursor, y + 3, 8, 18);
                    cursor += 14;
                    place (tenneyCeilingField, 44);
                    break;
                case 2:
                    place (maxHarmonicsField, 44);
                    place (tenneySpacingField, 44);
                    break;
                case 3:
                    place (maxHarmonicsField, 44);
                    place (windowStartField, 44);
                    place (windowTypeCombo, 82);
                    break;
                default: break;
            }
            break;
        }
        case (int) BottomBarGroup::metronome:
            place (metronomeVolumeSlider, 80);
            place (playCountInCombo, 80);
            break;
        case (int) BottomBarGroup::view:
        {
            const auto& view = editorViewSettings (processor);
            toggle (arrangerViewButton, arrangerViewShown);
            toggle (undockPianoRollButton, openPianoRollUndocked);
            toggle (undockArrangerButton, openArrangerUndocked);
            // The button appears only if the helper program is found as a file on disk. Its state
            // is the reverse of the stored preference, so it is lit when docking is not preferred.
            if (VideoSidecar::findHelperBinary().existsAsFile())
                toggle (undockVideoEditorButton, ! view.videoEditorPreferDocked);
            toggle (multiTrackEditButton, view.multiTrackEditMode);
            if (! processor.getHarmonyTools().getIntervalSettings().is12TETEffective())
                toggle (showLinksButton, pianoRoll.showLinks);
            toggle (showWaveformButton, pianoRoll.showWaveformOverlay);
            toggle (ghostNotesButton, pianoRoll.showGhostNotes);
            toggle (clipLaneButton, clipLaneShown);
            toggle (noteLabelsButton, pianoRoll.showNoteLabels);
            toggle (noteColorsButton, pianoRoll.noteColorMode != 0);
            break;
        }
        case (int) BottomBarGroup::midiRecord:
            place (recordCountInCombo, 90);
            place (recordQuantizeButton, 60);
            place (overdubButton, 60);
            break;
        case (int) BottomBarGroup::audioRecord:
            // These run before the placing because place() measures the text a control holds at
            // that moment; text changed afterwards would not be counted in the widths until the
            // next layout.
            refreshAudioInputDeviceCombo();
            updateAudioRecordUi();
            updateAudioRecordModeButton();
            place (armButton, 64);
            place (recordTargetButton, 72);
            // The device list needs the standalone app, a device manager and at least one input
            // channel; otherwise the controls after it move left.
            if (processor.isStandalone() && standaloneDeviceManager != nullptr && standaloneMaxInputChannels > 0)
                place (inputDeviceCombo, 190);
            place (recordCountInCombo, 90);
            place (recordQuantizeButton, 60);
            place (audioRecordStatusLabel, 230);
            break;
        default: break;
    }
    // Only what is left over gets hidden, which suits the controls two groups share, such as
    // recordCountInCombo. With no group open, placed is empty and the whole list is hidden.
    for (auto* c : rowControls)
        if (std::find (placed.begin(), placed.end(), c) == placed.end())
            c->setVisible (false);

    if (musicalTyping.isVisible())
    {
        const auto P = pianoRollViewport.getBounds();
        const int vsb = viewport.getScrollBarThickness();
        // Keeps the panel 4 px above the topmost bottom row: 26 clears the icon row, 52 the
        // sub-row as well. With the piano roll active, its bottom at 600 and a 10 px scroll bar,
        // the panel ends at 560 above icons at 564, or at 534 above a sub-row at 538.
        musicalTyping.setBounds (P.getX() + 10, P.getBottom() - vsb - 114 - (bottomBarGroup == 0 ? 26 : 52), 310, 110);
    }
}
