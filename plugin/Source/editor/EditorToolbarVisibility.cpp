// Which toolbar buttons show, and with which hover texts, for the view, the
// selection, the selected track's instrument and the tuning; the context row
// under it; and the bottom bar's group switch. Message thread.

#include "editor/PluginEditor.h"

#include "arranger/ArrangerViewComponent.h"
#include "chordpanel/ChordPanelComponent.h"
#include "chordpanel/CircleOfFifthsComponent.h"
#include "editor/EditorNoteReads.h"
#include "editor/EditorTracksAndTimeline.h"
#include "harmony/IntervalSettings.h"
#include "lanes/MidiCCLanePanel.h"
#include "pianoroll/PianoRollComponent.h"
#include "processor/EditorLink.h"
#include "processor/HarmonyTools.h"
#include "processor/MediaPlayback.h"
#include "processor/ProcessorFacets.h"
#include "processor/ProgramServices.h"
#include "analysis/ReferenceAudioTrack.h"

#include <array>

namespace
{
// Recomputes the toolbar from the current state instead of patching single buttons.
// updateToolbarVisibility takes either the arranger or the piano roll branch, then lays out the
// right part and hands over to updateContextToolbar. Both branches write the same set of buttons
// and separators, so a component added to one must be added to the other, or it keeps its state
// from the last view. The helpers here write only on a change, so an update with nothing new sets
// no visibility or hover text. The bottom bar's group switch is separate and keeps its state in
// bottomBarGroup.
void showIf (juce::Component& c, bool shown)
{
    if (c.isVisible() != shown)
        c.setVisible (shown);
}

void showAll (std::initializer_list<juce::Component*> items, bool shown)
{
    for (auto* c : items)
        showIf (*c, shown);
}

void setHover (juce::SettableTooltipClient& c, const juce::String& text)
{
    if (c.getTooltip() != text)
        c.setTooltip (text);
}
} // namespace

// The first track with the selected id decides. A selected id that matches no track gives false,
// as does an empty track list.
bool SonvaleEditor::selectedTrackSings() const
{
    const auto tracks = EditorTracks (processor);
    for (const auto& t : tracks.getTracks())
        if (t.id == tracks.getSelectedTrackId())
            return t.synthType == Sonvale::SynthType::DiffSinger || t.synthType == Sonvale::SynthType::Utau;
    return false;
}

// Remembers nothing between calls: it reads the view flag, the selections, the track and the
// tuning afresh, so a caller only has to run it after changing one of them.
void SonvaleEditor::updateToolbarVisibility()
{
    // Separators, each on the right of its group: [6] the tools, [0] the dialog
    // transforms, [7] video and trim, [5] the quick transforms, [4] the
    // reference waveform, [3] the vocal pitch tools, [2] the harmony tools.
    auto& sep = toolbarSeparators;
    const auto& shortcuts = processor.getProgramServices().getShortcutManager();
    const auto hint = [&shortcuts] (const char* title, const char* description, const char* actionId) {
        return formatToolbarHint (title, description, actionId, shortcuts);
    };
    struct Hover
    {
        IconButton& button;
        const char* title;
        const char* description;
        const char* actionId;
    };
    const auto applyHovers = [&] (std::initializer_list<Hover> hovers) {
        for (const auto& h : hovers)
            setHover (h.button, hint (h.title, h.description, h.actionId));
    };

    // The arranger branch hides harmony and vocalPitch whole, while the roll branch shows their
    // members by separate rules. A button added to either group therefore also needs a rule in the
    // roll branch.
    const std::initializer_list<juce::Component*> tools { &pointerToolButton, &timeSelectToolButton, &penToolButton,
                                                          &eraserToolButton, &knifeToolButton };
    const std::initializer_list<juce::Component*> videoAndTrim {
        &detectBeatsButton, &stretchToBpmButton, &beatMarkersButton, &videoTransitionButton, &speedRampButton,
        &moreVideoActionsButton, &rippleTrimButton, &rollEditButton, &slipButton, &slideButton
    };
    const std::initializer_list<juce::Component*> harmony { &linkButton, &autoTuneButton, &perfectHarmonyButton,
                                                            &rootPathTuneButton, &chainMastersButton, &chainRetuneButton };
    const std::initializer_list<juce::Component*> vocalPitch { &drawPitchToolButton, &erasePitchToolButton,
                                                               &freezePitchToolButton, &fillLyricsButton };
    const std::initializer_list<juce::Component*> vocalResynth { &vpeFormantButton, &vpeAmplitudeButton, &vpeTimeButton,
                                                                 &vpeSplitButton, &vpeHealButton, &vpeTransitionButton };
    const bool twelveTet = processor.getHarmonyTools().getIntervalSettings().is12TETEffective();

    if (arrangerViewShown)
    {
        showAll ({ &stepInputButton, &circleOfFifthsButton, &chordPanelButton, &jiChordButton, &latticeButton,
                   &pitchBendToolButton, &drawBendToolButton, &swingButton, &legatoButton, &arpeggioButton, &strumButton,
                   &humanizeButton, &generativeButton, &joinNotesButton, &voicingSpreadButton, &moreTransformsButton,
                   &aiToolsButton, &referenceWaveformButton, &referenceVolumeSlider, &sep[2], &sep[3], &sep[4] },
                 false);
        showAll (harmony, false);
        showAll (vocalPitch, false);
        showAll (vocalResynth, false);
        showAll (tools, true);
        showIf (sep[6], true);
        applyHovers ({ { pointerToolButton, "Pointer", "Select, move, trim, and loop clips", "tool_pointer" },
                       { timeSelectToolButton, "Time Select", "Select timeline ranges", "tool_timesel" },
                       { penToolButton, "Pen", "Create MIDI clips", "tool_pen" },
                       { eraserToolButton, "Eraser", "Delete clips", "tool_eraser" },
                       { knifeToolButton, "Knife", "Split MIDI clips or cut freeform MIDI into clips", "tool_knife" } });

        const auto selected = arrangerView.selection.size();
        // A panel counts only while it is visible, so a selection left in a hidden lane panel does
        // not bring up the editing buttons.
        const bool automationClip = (ccLanePanel.isVisible() && ccLanePanel.hasSelectedAutomationClip())
                                    || (auxCcLanePanel.isVisible() && auxCcLanePanel.hasSelectedAutomationClip());
        const bool anything = selected > 0 || automationClip;
        showAll ({ &quantizeButton, &doubleLengthButton, &halveLengthButton }, anything);
        // Reversing clips changes their places in time, which takes two, while an automation
        // clip's curve can be reversed alone. With one clip selected and no automation clip,
        // quantize shows and reverse does not.
        showIf (reverseButton, selected >= 2 || automationClip);
        // When clips and an automation clip are selected together, the automation wording wins.
        // The same four buttons are listed in both cases, so no text from the other case stays
        // behind.
        if (automationClip)
            applyHovers ({ { quantizeButton, "Quantize", "Snap selected automation clip start to grid", "quantize" },
                           { doubleLengthButton, "Double Length", "Double selected automation clip length", "double_length" },
                           { halveLengthButton, "Halve Length", "Halve selected automation clip length", "halve_length" },
                           { reverseButton, "Reverse", "Reverse selected automation clip curve", "reverse" } });
        else
            applyHovers ({ { quantizeButton, "Quantize", "Snap selected clip starts to grid", "quantize" },
                           { doubleLengthButton, "Double Length", "Double selected clip lengths", "double_length" },
                           { halveLengthButton, "Halve Length", "Halve selected clip lengths", "halve_length" },
                           { reverseButton, "Reverse", "Reverse selected clip positions in time", "reverse" } });

        const bool consolidate = canConsolidateSelectedArrangerClips();
        const bool split = canSplitSelectedArrangerClips();
        showIf (consolidateButton, consolidate);
        showIf (splitNotesButton, split);
        applyHovers ({ { consolidateButton, "Consolidate", "Merge selected MIDI clips", "consolidate" },
                       { splitNotesButton, "Split", "Split selected MIDI clips at the playhead", "split_notes" } });
        // Needs a selected clip too, so it stays hidden when only an automation clip is selected.
        showIf (sep[0], selected > 0 && (consolidate || split));
        showIf (sep[5], anything);

        const bool video = ! arrangerView.getSelectedVideoClips().empty();
        showAll (videoAndTrim, video);
        showIf (sep[7], video);
        if (video)
        {
            // dontSendNotification matters: a notifying change would run onClick, and this
            // button's handler switches the stretch mode and calls this method again.
            stretchToBpmButton.setToggleState (arrangerView.selectedVideoClipStretched(), juce::dontSendNotification);
            // The numbers are the trim modes that installTransformButtons gives to the same
            // buttons, and the two tables must agree. With trimMode at 3 only Slip lights up; a
            // value outside 1 to 4 lights none.
            const std::array<std::pair<IconButton*, int>, 4> trims { { { &rippleTrimButton, 1 },
                                                                       { &rollEditButton, 2 },
                                                                       { &slipButton, 3 },
                                                                       { &slideButton, 4 } } };
            for (auto [button, mode] : trims)
                button->setToggleState (arrangerView.trimMode == mode, juce::dontSendNotification);
        }
    }
    else
    {
        const auto n = pianoRoll.selectedNoteIds.size();
        showAll ({ &stepInputButton, &chordPanelButton }, true);
        showAll ({ &circleOfFifthsButton, &jiChordButton, &latticeButton }, ! twelveTet);
        // The lattice's button has just been hidden for 12-tone equal temperament, so an open
        // lattice is closed with it.
        if (twelveTet && latticeVisible)
            setLatticeVisible (false);

        showAll (tools, true);
        showAll ({ &pitchBendToolButton, &drawBendToolButton }, true);
        showIf (sep[6], true);
        applyHovers ({ { pointerToolButton, "Pointer", "Select, move, resize notes", "tool_pointer" },
                       { timeSelectToolButton, "Time Select", "Select time ranges", "tool_timesel" },
                       { penToolButton, "Pen", "Draw/create notes", "tool_pen" },
                       { eraserToolButton, "Eraser", "Delete notes on click", "tool_eraser" },
                       { knifeToolButton, "Knife", "Split notes", "tool_knife" } });

        // One selected note is enough for these, and the separators follow them. The next group
        // waits for two: with n at 1, quantize and split show but strum and join do not.
        showAll ({ &quantizeButton, &swingButton, &legatoButton, &doubleLengthButton, &halveLengthButton, &reverseButton,
                   &humanizeButton, &generativeButton, &consolidateButton, &splitNotesButton, &moreTransformsButton,
                   &sep[0], &sep[5] },
                 n >= 1);
        showAll ({ &arpeggioButton, &strumButton, &joinNotesButton, &voicingSpreadButton }, n >= 2);
        // The arranger branch gives these buttons clip wording, so they are reworded for notes
        // here. A button reworded in one branch needs its text in the other as well.
        applyHovers ({ { quantizeButton, "Quantize", "Snap notes to grid", "quantize" },
                       { doubleLengthButton, "Double Length", "Double selected note lengths", "double_length" },
                       { halveLengthButton, "Halve Length", "Halve selected note lengths", "halve_length" },
                       { reverseButton, "Reverse", "Reverse note order", "reverse" },
                       { consolidateButton, "Consolidate", "Merge overlapping notes into one", "consolidate" },
                       { splitNotesButton, "Split", "Split notes into smaller divisions", "split_notes" } });
        showIf (aiToolsButton, processor.getProgramServices().hasCommandServer());

        // With one note selected outside 12-tone equal temperament, auto-tune and root path show,
        // the link and chain buttons stay hidden, and perfect harmony shows only if the roll
        // reports a scope that holds two. Auto-tune shows without a count because runAutoTune
        // checks the number itself.
        showAll ({ &autoTuneButton, &rootPathTuneButton, &sep[2] }, ! twelveTet);
        showAll ({ &linkButton, &chainMastersButton, &chainRetuneButton }, ! twelveTet && n >= 2);
        showIf (perfectHarmonyButton, ! twelveTet && (n >= 2 || pianoRoll.perfectHarmonyScopeHoldsTwo()));

        const bool sings = selectedTrackSings();
        showAll ({ &drawPitchToolButton, &erasePitchToolButton, &freezePitchToolButton, &sep[3] }, sings);
        showIf (fillLyricsButton, sings && n >= 1);

        bool resynthesised = false;
        EditorNotes notes (processor);
        // One selected note with sampleMode 2 is enough, hence the early exit. The null check
        // comes before details() is called, so a selected id that finds no note is skipped.
        for (int id : pianoRoll.selectedNoteIds)
            if (const auto* note = notes.findNoteById (id); note != nullptr && note->details().sampleMode == 2)
            {
                resynthesised = true;
                break;
            }
        showAll (vocalResynth, resynthesised);

        const bool reference = processor.getMediaPlayback().getReferenceTrack().isLoaded();
        showAll ({ &referenceWaveformButton, &referenceVolumeSlider, &sep[4] }, reference);

        showAll (videoAndTrim, false);
        showIf (sep[7], false);
    }

    // Comes after the branches have settled what is visible, so that both calls work from the
    // final state.
    layoutToolbarRight();
    updateContextToolbar();
}

void SonvaleEditor::updateContextToolbar()
{
    const bool circle = circleOfFifthsShown;
    showAll ({ &circleLayoutButton, &circleRomanButton, &circleStackedButton }, circle);
    if (circle)
    {
        circleLayoutButton.setToggleState (circleOfFifths.layoutMode == 1, juce::dontSendNotification);
        circleRomanButton.setToggleState (circleOfFifths.romanNumerals, juce::dontSendNotification);
        circleStackedButton.setToggleState (processor.getProgramServices().getEditorLink().stackedLinkMode,
                                            juce::dontSendNotification);
    }

    // The roll keeps no last-clicked note of its own: a selected note stands for it.
    const bool harmonics = processor.getRawParameterValue ("twelvetETOnly", 0.0f) <= 0.5f
                           && ! pianoRoll.selectedNoteIds.empty();
    // The 0.5 threshold reads a float parameter as a switch: 0.0 lets the buttons show and 1.0
    // hides them. Without a selected note they stay hidden.
    showAll ({ &harmonicUpButton, &harmonicDownButton }, harmonics);

    const bool pitch = selectedTrackSings() && ! pianoRoll.selectedNoteIds.empty();
    showAll ({ &loadRenderedPitchButton, &bakePitchButton }, pitch);

    if (isGroupOpen (BottomBarGroup::view))
        layoutBottomBarSubRow();
    // The left separator shows with any of the three groups, the right one only with the pitch
    // pair. With harmonics alone, the left shows and the right does not.
    showIf (contextSeparatorLeft, circle || harmonics || pitch);
    showIf (contextSeparatorRight, pitch);
    layoutContextToolbar();
}

// Keeps at most one group open. Asking for the open group closes it, and asking for another
// replaces it: with 2 open, 2 gives none and 4 gives 4. The new value is stored before the calls
// below, which take no group argument.
void SonvaleEditor::toggleBottomBarGroup (int group)
{
    bottomBarGroup = bottomBarGroup == group ? (int) BottomBarGroup::none : group;
    syncBottomBarGroupButtons();
    layoutBottomBarSubRow();
    repaint();
}

// Unlike the toggle, naming the group that is already open changes nothing, because the comparison
// at the end skips the call that would close it.
void SonvaleEditor::setBottomBarGroupByName (const juce::String& name)
{
    // Position plus one is the group number, so the order carries meaning: "tuning" is at index 2
    // and gives 3. The match is exact and case-sensitive.
    static const std::array<const char*, 5> names { "snap", "tempo", "tuning", "metronome", "view" };
    int group = 0;
    for (int i = 0; i < (int) names.size(); ++i)
        if (name == names[(size_t) i])
            group = i + 1;
    // Any other name (0) toggles the open group closed.
    if (group != bottomBarGroup)
        toggleBottomBarGroup (group);
}
