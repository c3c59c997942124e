// The toolbar's note transform, harmony, video and trim buttons and their
// menus.

#include "editor/PluginEditor.h"
#include "editor/EditorProjectState.h"
#include "editor/EditorToolbarIcons.h"

#include "arranger/ArrangerViewComponent.h"
#include "pianoroll/PianoRollComponent.h"
#include "processor/EditorLink.h"
#include "processor/ProcessorFacets.h"
#include "processor/ProgramServices.h"
#include "theme/ColorPalette.h"

namespace
{
namespace icons = editortoolbar::icons;
} // namespace

// ---------------------------------------------------------------------------
// Note transforms, harmony, video and trim buttons
// ---------------------------------------------------------------------------

void SonvaleEditor::installTransformButtons()
{
    // Works in two passes: the table dresses and adds the buttons, then the handlers are attached.
    // Adding makes each button visible whatever the selection, and updateToolbarVisibility decides
    // what shows from then on. A new button needs a table entry, a handler and a rule in both
    // branches of that method.
    const auto& shortcuts = processor.getProgramServices().getShortcutManager();
    // The button is held by reference because the entry must act on the editor's own member; the
    // icon is a value owned by the entry.
    struct HintedButton
    {
        IconButton& button;
        juce::Path icon;
        const char* title;
        const char* description;
        const char* actionId;
        bool filled;
    };
    // The order here sets the child order, with later entries in front. The wording is the piano
    // roll's; updateToolbarVisibility swaps in clip wording for some of the buttons in the
    // arranger.
    const HintedButton buttons[] = {
        { quantizeButton, ToolbarIcons::quantize(), "Quantize", "Snap notes to grid", "quantize", false },
        { swingButton, ToolbarIcons::swing(), "Swing", "Bake global groove onto selected notes", "", false },
        { legatoButton, icons::squaresArc(), "Legato", "Extend notes to fill gaps", "legato", false },
        { doubleLengthButton, icons::crossTwo(), "Double Length", "Double selected note lengths", "double_length", false },
        { halveLengthButton, icons::divideTwo(), "Halve Length", "Halve selected note lengths", "halve_length", false },
        { reverseButton, icons::arrowLeft(), "Reverse", "Reverse note order", "reverse", false },
        { arpeggioButton, icons::staircase(), "Arpeggio", "Spread chord into arpeggiated pattern", "arpeggio", false },
        { strumButton, icons::strumCurve(), "Strum", "Stagger chord note starts like a strum", "strum", false },
        { humanizeButton, icons::jagged(), "Humanize", "Add random timing and velocity variation", "humanize", false },
        { generativeButton, icons::star4 (8, 8, 7), "Generative", "Generate new notes from selection", "generative", true },
        { consolidateButton, icons::arrowsTogether(), "Consolidate", "Merge overlapping notes into one", "consolidate", false },
        { joinNotesButton, icons::glideJoin(), "Join", "Join notes into one with pitch bend glides", "join_notes", false },
        { splitNotesButton, icons::barArrowsOut(), "Split", "Split notes into smaller divisions", "split_notes", false },
        { voicingSpreadButton, icons::offsetBars(), "Voicing Spread", "Redistribute notes across octaves with target interval",
          "voicing_spread", false },
        { moreTransformsButton, icons::threeDots(), "More Transforms",
          "Ratchet, Flam, Ghost, Groove, Riff Machine, Articulation Humanizer, Euclidean", "", false },
        { aiToolsButton, icons::sparkles(), "AI Tools",
          "Continue, accompany, harmonize, or finish your piece with the AI model", "", false },
        { linkButton, icons::chainLinks(), "Link", "Link selected note to hovered note", "auto_link", false },
        { autoTuneButton, icons::tuningFork(), "Auto-Tune", "Auto-link and tune selected notes", "auto_tune", false },
        { perfectHarmonyButton, icons::diamondCircles(), "Perfect Harmony",
          "Build selected notes into a low-Tenney harmonic link graph", "perfect_harmony", false },
        { rootPathTuneButton, icons::rootPath(), "Root Path Tune", "Open live root-path tuning dialog", "", false },
        { chainMastersButton, icons::threeOvals(), "Chain Masters", "Chain master notes together", "chain_masters", false },
        { chainRetuneButton, icons::retuneArcs(), "Retune", "Retune chain from master ratios", "chain_retune", false },
        { detectBeatsButton, ToolbarIcons::metronome(), "Detect Beats", "Detect beats in selected video clips", "", false },
        { stretchToBpmButton, ToolbarIcons::vpeTime(), "Stretch to BPM",
          "Toggle stretching selected video clips to the project BPM", "", false },
        { beatMarkersButton, ToolbarIcons::swing(), "Beat Markers",
          "Edit beat markers / tap tempo for the selected video clip", "", false },
        { videoTransitionButton, icons::transitionRects(), "Transition",
          "Edit the leading-edge transition of the selected video clip", "", false },
        { speedRampButton, icons::speedRamp(), "Speed Ramp", "Edit the speed ramp curve of the selected video clip", "", false },
        { moreVideoActionsButton, icons::threeDots(), "More Video Actions",
          "Snap markers to grid, copy / paste video attributes", "", false },
        { rippleTrimButton, icons::rippleTrim(), "Ripple Trim",
          "Edge trims shift all later clips on the track, preserving gaps", "", false },
        { rollEditButton, icons::rollEdit(), "Roll Edit",
          "Drag an edge abutting a neighbour to move the edit point; total span stays constant", "", false },
        { slipButton, icons::slipIcon(), "Slip", "Drag a clip body to offset its source material without moving the clip", "",
          false },
        { slideButton, icons::slideIcon(), "Slide", "Drag a clip body to move it while abutting neighbours' edges follow", "",
          false },
    };
    for (const auto& b : buttons)
    {
        setupHintedIconButton (b.button, b.icon, formatToolbarHint (b.title, b.description, b.actionId, shortcuts),
                               b.filled);
        addAndMakeVisible (b.button);
        // Compares addresses, since the entry refers to the button itself. The three separators
        // join the child order right after the AI button.
        if (&b.button == &aiToolsButton)
            for (int i : { 0, 5, 6 })
                addAndMakeVisible (toolbarSeparators[(size_t) i]);
    }

    // These go through applyToolbarTransformById, whose ids are unrelated to the dialog indices
    // below: 0 is Quantize here and Arpeggio there.
    const std::pair<IconButton*, int> immediate[] = { { &quantizeButton, 0 },     { &swingButton, 7 },
                                                      { &legatoButton, 4 },       { &doubleLengthButton, 1 },
                                                      { &halveLengthButton, 2 }, { &reverseButton, 3 } };
    // The init-capture copies the number, because C++17 does not allow a lambda to capture a
    // structured binding by name.
    for (auto [button, id] : immediate)
        button->onClick = [this, id = id] { applyToolbarTransformById (id); };

    // Indices 0 to 6 open transform dialogs; the More Transforms menu continues the same numbering
    // at 7.
    const std::pair<IconButton*, int> dialogs[] = { { &arpeggioButton, 0 },    { &strumButton, 1 },
                                                    { &humanizeButton, 2 },    { &generativeButton, 3 },
                                                    { &consolidateButton, 4 }, { &splitNotesButton, 5 },
                                                    { &voicingSpreadButton, 6 } };
    for (auto [button, index] : dialogs)
        button->onClick = [this, button = button, index = index] {
            // Only Arpeggio, Strum and Voicing Spread take the per-chord option. Shift-clicking
            // Strum passes 1 and true; shift-clicking Humanize passes 2 and false. The button is
            // captured so that its modifiers are read at the click.
            const bool perChordCapable = index == 0 || index == 1 || index == 6;
            openToolbarTransformDialogById (index, perChordCapable && button->lastClickModifiers.isShiftDown());
            syncTransformDialogHighlights();
        };
    joinNotesButton.onClick = [this] { pianoRoll.joinSelectedNotes(); };
    moreTransformsButton.onClick = [this] { showMoreTransformsMenu(); };
    aiToolsButton.onClick = [this] { showAiMenu(); };

    linkButton.onClick = [this] { pianoRoll.autoLinkSelectedNotes(); };
    chainRetuneButton.onClick = [this] { pianoRoll.autoLinkSelectedNotes(); };
    chainMastersButton.onClick = [this] { pianoRoll.chainMastersSelectedNotes(); };
    autoTuneButton.onClick = [this] { runAutoTune(); };
    perfectHarmonyButton.onClick = [this] {
        pianoRoll.openPerfectHarmonyDialog();
        syncTransformDialogHighlights();
    };
    rootPathTuneButton.onClick = [this] {
        pianoRoll.openRootPathTuneDialog();
        syncTransformDialogHighlights();
    };

    detectBeatsButton.onClick = [this] {
        arrangerView.videoDetectBeatsOnSelection();
        updateToolbarVisibility();
    };
    stretchToBpmButton.onClick = [this] {
        // Off when any selected clip stretches, else on.
        arrangerView.videoSetStretchModeOnSelection (arrangerView.selectedVideoClipStretched() ? 0 : 1);
        // The button's light follows the clips and not the click: this refresh reads
        // selectedVideoClipStretched again and sets the toggle from it.
        updateToolbarVisibility();
    };
    beatMarkersButton.onClick = [this] { arrangerView.showVideoBeatMarkerDialog(); };
    videoTransitionButton.onClick = [this] { arrangerView.showVideoTransitionDialog(); };
    speedRampButton.onClick = [this] { arrangerView.showSpeedRampDialog(); };
    moreVideoActionsButton.onClick = [this] { showMoreVideoActionsMenu(); };

    // The same mode numbers light the buttons in updateToolbarVisibility, so a change here must be
    // made there too.
    const std::pair<IconButton*, int> trims[] = {
        { &rippleTrimButton, 1 }, { &rollEditButton, 2 }, { &slipButton, 3 }, { &slideButton, 4 }
    };
    for (auto [button, mode] : trims)
        button->onClick = [this, mode = mode] { setArrangerTrimMode (mode); };
}

juce::PopupMenu SonvaleEditor::buildMoreTransformsMenu() const
{
    juce::PopupMenu menu;
    // Without a selected note the items stay listed but disabled.
    const bool enabled = ! pianoRoll.selectedNoteIds.empty();
    const char* const names[] = { "Ratchet...", "Flam...", "Ghost Notes...", "Groove...", "Riff Machine...",
                                  "Articulation Humanizer...", "Euclidean..." };
    // Ids run from 7 (Ratchet) to 13 (Euclidean). The count 7 must match the names array, and the
    // range test in showMoreTransformsMenu must follow the ids.
    for (int i = 0; i < 7; ++i)
        menu.addItem (7 + i, TRANS (names[i]), enabled);
    return menu;
}

void SonvaleEditor::showMoreTransformsMenu()
{
    // Returns at once, and the choice arrives later. The editor may be deleted while the menu is
    // open; the SafePointer is then null, where a captured this would dangle.
    buildMoreTransformsMenu().showMenuAsync (
        juce::PopupMenu::Options().withTargetComponent (&moreTransformsButton),
        [safe = juce::Component::SafePointer<SonvaleEditor> (this)] (int result) {
            // Dismissing the menu gives 0, which the range test drops. A valid id is passed on
            // unchanged as the dialog number, and false means this menu does not ask for the
            // per-chord option.
            if (safe != nullptr && result >= 7 && result <= 13)
                safe->openToolbarTransformDialogById (result, false);
        });
}

juce::PopupMenu SonvaleEditor::buildMoreVideoActionsMenu() const
{
    juce::PopupMenu menu;
    menu.addItem (1, "Snap Markers to Grid");
    menu.addItem (2, "Copy Video Attributes");
    // Pasting is disabled until attributes have been copied. The ids are the ones
    // applyMoreVideoAction branches on.
    menu.addItem (3, "Paste Video Attributes...", arrangerView.hasCopiedVideoAttributes());
    return menu;
}

// Acts on the selection as it is when the choice arrives, not as it was when the menu opened. A
// result of 0, from a dismissed menu, matches no branch. Snapping covers each selected clip, while
// pasting opens for the first one and needs at least one, since front() on an empty list is
// undefined.
void SonvaleEditor::applyMoreVideoAction (int result)
{
    // Declared with plain auto, so the loop runs over its own list even if snapping alters the
    // view's.
    const auto clips = arrangerView.getSelectedVideoClips();
    if (result == 1)
        for (const auto& clip : clips)
            arrangerView.snapVideoMarkersToGrid (clip.trackId, clip.clipId);
    else if (result == 2)
        arrangerView.copyVideoAttributesFromSelection();
    else if (result == 3 && ! clips.empty())
        arrangerView.showPasteAttributesDialog (clips.front().trackId, clips.front().clipId);
}

void SonvaleEditor::showMoreVideoActionsMenu()
{
    buildMoreVideoActionsMenu().showMenuAsync (
        juce::PopupMenu::Options().withTargetComponent (&moreVideoActionsButton),
        [safe = juce::Component::SafePointer<SonvaleEditor> (this)] (int result) {
            // No range test is needed here, because applyMoreVideoAction ignores ids it does not
            // know.
            if (safe != nullptr)
                safe->applyMoreVideoAction (result);
        });
}

void SonvaleEditor::runAutoTune()
{
    // Either kind of selection may supply the two: one note id with two timeline addresses goes
    // on, while one of each returns.
    if (pianoRoll.selectedNoteIds.size() < 2 && pianoRoll.selectedTimelineAddresses.size() < 2)
        return;
    // Comes before selectedNoteIds is read for tuning, so the ids passed on are those left after
    // the preparation. If it returns false, nothing is tuned or committed.
    if (! pianoRoll.prepareAddressSelectedClipRepeatsForSelectedNoteMutation ("Auto Tune"))
        return;
    pianoRoll.autoTuneNotes (pianoRoll.selectedNoteIds, EditorProjectState (processor).getAutoTuneMode());
    // Has to follow the tuning, so that the commit works on the tuned notes.
    pianoRoll.commitEditableClipProjectionIfNeeded();
}

