// The toolbar's edit-tool row, the reference audio controls and the category
// colour bar of every icon button.

#include "editor/PluginEditor.h"
#include "editor/EditorToolbarIcons.h"

#include "arranger/ArrangerViewComponent.h"
#include "arranger/ClipLaneComponent.h"
#include "lanes/MidiCCLanePanel.h"
#include "pianoroll/PianoRollComponent.h"
#include "processor/EditorLink.h"
#include "processor/ProcessorFacets.h"
#include "processor/ProgramServices.h"
#include "theme/ColorPalette.h"

namespace
{
namespace toolIcons = editortoolbar::toolIcons;
} // namespace

// ---------------------------------------------------------------------------
// Edit tools, the reference audio controls and the group colours
// ---------------------------------------------------------------------------

void SonvaleEditor::installToolButtons()
{
    // The hint texts below are formatted once, when this function runs, and nothing in this
    // function rebuilds them afterwards.
    const auto& shortcuts = processor.getProgramServices().getShortcutManager();
    // One row of the two tool tables. The button is held by reference, so a row configures the
    // editor's own member. The number in `tool` is cast to PianoRollComponent::Tool by selectTool
    // or selectPitchTool, so it has to equal that enum's value.
    struct ToolButton
    {
        IconButton& button;
        juce::Path icon;
        const char* label;
        const char* description;
        const char* actionId;
        int tool;
    };
    // Nothing converts these numbers by name, so they must stay in step with
    // PianoRollComponent::Tool: a wrong one would select another tool and light another button.
    // Draw Bend is 17 because 7 to 9 and 11 to 16 belong to the pitch and vocal tools below.
    const ToolButton tools[] = {
        { pointerToolButton, toolIcons::pointer(), "Pointer", "Select, move, resize notes", "tool_pointer", 1 },
        { timeSelectToolButton, ToolbarIcons::timeSelection(), "Time Select", "Select time ranges", "tool_timesel", 2 },
        { penToolButton, toolIcons::pen(), "Pen", "Draw/create notes", "tool_pen", 3 },
        { eraserToolButton, toolIcons::eraser(), "Eraser", "Delete notes on click", "tool_eraser", 4 },
        { knifeToolButton, toolIcons::knife(), "Knife", "Split notes", "tool_knife", 5 },
        { pitchBendToolButton, toolIcons::pitchBend(), "Pitch Bend", "Add/edit per-note bend points", "tool_pitchbend", 6 },
        { drawBendToolButton, toolIcons::drawBend(), "Draw Bend",
          "Freehand-draw pitch bends over notes; drag on empty space to draw a new note's bend (Ctrl = no interval snap)",
          "tool_drawbend", 17 },
    };
    for (const auto& t : tools)
    {
        setupHintedIconButton (t.button, t.icon, formatToolbarHint (t.label, t.description, t.actionId, shortcuts), false);
        // The tool number is copied into the handler. The table is a local array, so a captured
        // reference to `t` would dangle once this function returns, before a click can come.
        t.button.onClick = [this, tool = t.tool] { selectTool (tool); };
        addAndMakeVisible (t.button);
    }
    // addChildComponent attaches these two buttons without making them visible, so they stay
    // hidden until setVisible is called on them.
    addChildComponent (noteLoopModeButton);
    addChildComponent (vibratoToolButton);
    vibratoToolButton.onClick = [this] { selectTool (PianoRollComponent::Vibrato); };

    // These rows share the struct and loop body of the table above but go to selectPitchTool,
    // which leaves the tools of the clip lane and the arranger as they are.
    const ToolButton pitchTools[] = {
        { drawPitchToolButton, toolIcons::drawPitch(), "Draw Pitch", "Draw F0 pitch curve on notes", "tool_drawpitch", 7 },
        { erasePitchToolButton, toolIcons::erasePitch(), "Erase Pitch", "Erase user pitch edits", "tool_erasepitch", 8 },
        { freezePitchToolButton, toolIcons::freezePitch(), "Freeze Pitch", "Lock pitch curve sections from re-inference",
          "tool_freezepitch", 9 },
    };
    for (const auto& t : pitchTools)
    {
        setupHintedIconButton (t.button, t.icon, formatToolbarHint (t.label, t.description, t.actionId, shortcuts), false);
        t.button.onClick = [this, tool = t.tool] { selectPitchTool (tool); };
        addAndMakeVisible (t.button);
    }
    setupHintedIconButton (fillLyricsButton, toolIcons::fillLyrics(),
                           formatToolbarHint ("Fill Lyrics", "Assign lyrics to selected notes", "fill_lyrics", shortcuts),
                           false);
    fillLyricsButton.onClick = [this] {
        pianoRoll.openFillLyricsDialog();
        // Run straight after the dialog call so the button follows at once. The helper asks
        // isFillLyricsDialogOpen() and does not assume that the dialog opened.
        syncTransformDialogHighlights();
    };
    addAndMakeVisible (fillLyricsButton);

    // UTF-8 bytes, read through CharPointer_UTF8 below.
    const std::tuple<IconButton*, juce::Path, const char*, int> vocalTools[] = {
        { &vpeFormantButton, toolIcons::vpeFormant(),
          "Formant Shift \xe2\x80\x94 drag vertically on note to shift formant envelope", 11 },
        { &vpeAmplitudeButton, toolIcons::vpeAmplitude(),
          "Amplitude \xe2\x80\x94 drag to paint gain envelope, double-click to mute blob", 12 },
        { &vpeTimeButton, ToolbarIcons::vpeTime(), "Time Stretch \xe2\x80\x94 drag blob edge to stretch/compress", 13 },
        { &vpeSplitButton, toolIcons::vpeSplit(), "Split \xe2\x80\x94 click on note to split at cursor position", 14 },
        { &vpeHealButton, toolIcons::vpeHeal(), "Heal \xe2\x80\x94 click to merge with adjacent note", 15 },
        { &vpeTransitionButton, toolIcons::vpeTransition(),
          "Transition \xe2\x80\x94 drag blob boundary diamond to adjust pitch transition", 16 },
    };
    for (const auto& [button, icon, hover, tool] : vocalTools)
    {
        // These hover texts bypass formatToolbarHint, as the vocal tools carry no action id. The
        // UTF-8 wrapper matters because each text holds a three-byte dash, and juce::String's
        // plain char constructor expects ASCII.
        setupHintedIconButton (*button, icon, TRANS (juce::CharPointer_UTF8 (hover)), false);
        // `tool` is a structured binding, which C++17 does not let a lambda capture by name alone.
        // The init-capture copies it into an ordinary int that also outlives the local table.
        button->onClick = [this, tool = tool] { selectPitchTool (tool); };
        addAndMakeVisible (button);
    }

    auto& link = processor.getProgramServices().getEditorLink();
    setupHintedIconButton (referenceWaveformButton, toolIcons::referenceWaveform(),
                           formatToolbarHint ("Reference Waveform", "Toggle reference audio waveform display", "",
                                              shortcuts),
                           false);
    referenceWaveformButton.setToggleState (true, juce::dontSendNotification);
    // The handler keeps a reference to the link, so the same EditorLink has to stay alive for as
    // long as the button can be clicked. The new state comes from the link's flag and not from the
    // button: a stored true becomes false, and the roll and the button then follow it.
    referenceWaveformButton.onClick = [this, &link] {
        const bool on = ! link.referenceWaveformShown.load();
        link.referenceWaveformShown.store (on);
        pianoRoll.showReferenceWaveform = on;
        referenceWaveformButton.setToggleState (on, juce::dontSendNotification);
        pianoRoll.repaint();
        if (auxPianoRollShown)
            auxPianoRoll.repaint();
    };
    addAndMakeVisible (referenceWaveformButton);

    referenceVolumeSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    referenceVolumeSlider.setRange (0.0, 1.0, 0.01);
    // A skew above 1 gives the upper part of the range more of the track. JUCE places a value at
    // its proportion raised to the skew, so 0.5 sits at 0.5 to the power 1.7032, about 31 percent
    // of the way along.
    referenceVolumeSlider.setSkewFactor (1.7032);
    referenceVolumeSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    // A double-click returns to 0.5, the same value set at the end of this block, so the two
    // numbers belong together.
    referenceVolumeSlider.setDoubleClickReturnValue (true, 0.5);
    referenceVolumeSlider.formatter = KnobFormatters::decibels();
    referenceVolumeSlider.setColour (juce::Slider::trackColourId, ColorPalette::surfaceActive);
    referenceVolumeSlider.setColour (juce::Slider::backgroundColourId, ColorPalette::surfaceButton);
    referenceVolumeSlider.setColour (juce::Slider::thumbColourId, ColorPalette::textPrimary);
    referenceVolumeSlider.setTooltip (TRANS ("Reference audio volume"));
    // The value is limited to 0..1 again before it is narrowed to float, so the link's volume
    // stays in that range even if setRange above is widened.
    referenceVolumeSlider.onValueChange = [this, &link] {
        link.referenceVolume.store ((float) juce::jlimit (0.0, 1.0, referenceVolumeSlider.getValue()));
    };
    // Asynchronous on purpose: every new editor writes 0.5, also when the slider already shows it.
    referenceVolumeSlider.setValue (0.5, juce::sendNotificationAsync);
    addAndMakeVisible (referenceVolumeSlider);

    // The table behind this call also names buttons outside this row, such as swingButton and
    // linkButton, so this one call colours them too.
    applyGroupColours();
}

// Resolves each pointer to member in the table against this editor. The table's numbers are ARGB,
// so their leading ff makes the colours opaque.
void SonvaleEditor::applyGroupColours()
{
    for (const auto& [colour, buttons] : toolbarGroupColours())
        for (auto member : buttons)
            (this->*member).setGroupColour (juce::Colour (colour));
}

// The table holds pointers to members and not to buttons, so one copy serves every editor
// instance. The static local is built on the first call and lives until the program ends, which
// keeps the returned reference valid.
const std::vector<std::pair<juce::uint32, std::vector<IconButton SonvaleEditor::*>>>& SonvaleEditor::toolbarGroupColours()
{
    using E = SonvaleEditor;
    // A button belongs in one row: listed twice, it would be given both colours in turn, the later
    // row's last.
    static const std::vector<std::pair<juce::uint32, std::vector<IconButton E::*>>> table = {
        { 0xff3fb6b0u, { &E::musicalTypingButton, &E::stepInputButton, &E::circleOfFifthsButton, &E::scoreViewButton,
                         &E::chordPanelButton, &E::jiChordButton } },
        { 0xffd39a3eu, { &E::pointerToolButton, &E::timeSelectToolButton, &E::penToolButton, &E::eraserToolButton,
                         &E::knifeToolButton, &E::pitchBendToolButton, &E::drawBendToolButton, &E::vpeFormantButton,
                         &E::vpeAmplitudeButton, &E::vpeTimeButton, &E::vpeSplitButton, &E::vpeHealButton,
                         &E::vpeTransitionButton } },
        { 0xff5fbf6au, { &E::arpeggioButton, &E::strumButton, &E::humanizeButton, &E::generativeButton,
                         &E::joinNotesButton, &E::consolidateButton, &E::splitNotesButton, &E::voicingSpreadButton,
                         &E::moreTransformsButton } },
        { 0xff9b7fe0u, { &E::aiToolsButton } },
        { 0xffc76aa6u, { &E::detectBeatsButton, &E::stretchToBpmButton, &E::beatMarkersButton, &E::videoTransitionButton,
                         &E::speedRampButton, &E::moreVideoActionsButton, &E::rippleTrimButton, &E::rollEditButton,
                         &E::slipButton, &E::slideButton } },
        { 0xff5b8dd9u, { &E::swingButton, &E::quantizeButton, &E::legatoButton, &E::doubleLengthButton,
                         &E::halveLengthButton, &E::reverseButton } },
        { 0xff8a8f99u, { &E::referenceWaveformButton } },
        { 0xffa9c249u, { &E::drawPitchToolButton, &E::erasePitchToolButton, &E::freezePitchToolButton,
                         &E::fillLyricsButton } },
        { 0xff9b78d4u, { &E::linkButton, &E::autoTuneButton, &E::perfectHarmonyButton, &E::rootPathTuneButton,
                         &E::chainMastersButton, &E::chainRetuneButton } },
    };
    return table;
}

// Makes `t` the main roll's tool, mirrors it to the clip lane and the arranger, then refreshes the
// buttons. The order matters at both ends: a vibrato edit is committed while currentTool is still
// Vibrato, and syncToolButtons reads the tools written here.
void SonvaleEditor::selectTool (int t)
{
    using R = PianoRollComponent;
    if (pianoRoll.currentTool == R::Vibrato)
    {
        // Choosing Vibrato again keeps the edit in progress: the early return skips the commit and
        // leaves the clip lane and the arranger untouched.
        if (t == R::Vibrato)
        {
            pianoRoll.setMouseCursor (pianoRoll.vibratoCursor);
            pianoRoll.repaint();
            syncToolButtons();
            return;
        }
        if (pianoRoll.vibratoNoteId >= 0)
            pianoRoll.commitVibrato();
    }
    pianoRoll.currentTool = (R::Tool) t;
    // The pitch tools have cases here too, so a caller that passes one to selectTool still gets
    // its cursor. A tool without a case keeps the cursor the roll already had.
    switch (t)
    {
        case R::Pointer: pianoRoll.setMouseCursor (juce::MouseCursor::NormalCursor); break;
        case R::TimeSelect: pianoRoll.setMouseCursor (juce::MouseCursor::IBeamCursor); break;
        case R::Pen: pianoRoll.setMouseCursor (pianoRoll.penCursor); break;
        case R::Eraser:
        case R::ErasePitch: pianoRoll.setMouseCursor (pianoRoll.eraserCursor); break;
        case R::Knife: pianoRoll.setMouseCursor (pianoRoll.knifeCursor); break;
        case R::PitchBend: pianoRoll.setMouseCursor (pianoRoll.pitchBendCursor); break;
        case R::DrawPitch:
        case R::DrawBend: pianoRoll.setMouseCursor (juce::MouseCursor::CrosshairCursor); break;
        case R::FreezePitch: pianoRoll.setMouseCursor (juce::MouseCursor::PointingHandCursor); break;
        case R::Vibrato: pianoRoll.setMouseCursor (pianoRoll.vibratoCursor); break;
        default: break;
    }
    pianoRoll.repaint();

    // The clip lane and the arranger know the four shared tools; the piano roll's others leave the arranger's.
    if (t >= R::TimeSelect && t <= R::Knife)
    {
        // The roll counts its tools from 1 with Pointer first, the other two views from 0. Time
        // Select 2 becomes 1, Pen 3 becomes 2, Eraser 4 becomes 3 and Knife 5 becomes 4.
        const int shared = t - 1;
        if (clipLane.tool != shared)
        {
            clipLane.tool = shared;
            clipLane.setMouseCursor (shared == 1   ? juce::MouseCursor (juce::MouseCursor::IBeamCursor)
                                     : shared == 2 ? clipLane.pencilCursor
                                     : shared == 3 ? clipLane.eraserCursor
                                                   : clipLane.knifeCursor);
        }
        // Checked apart from the clip lane because the two can differ: the branch below may reset
        // the clip lane and leave the arranger's tool standing.
        if (arrangerView.tool != shared)
        {
            arrangerView.tool = shared;
            arrangerView.setMouseCursor (shared == 1   ? juce::MouseCursor (juce::MouseCursor::IBeamCursor)
                                         : shared == 2 ? arrangerView.pencilCursor
                                         : shared == 3 ? arrangerView.eraserCursor
                                                       : arrangerView.knifeCursor);
        }
        arrangerView.repaint();
    }
    else
    {
        if (clipLane.tool != 0)
        {
            clipLane.tool = 0;
            clipLane.setMouseCursor (juce::MouseCursor::NormalCursor);
        }
        // With the Pen active the arranger holds 2. Choosing Pitch Bend (6) resets the clip lane
        // but leaves that 2; choosing Pointer (1) sets the arranger to 0 as well.
        if (t == R::Pointer && arrangerView.tool != 0)
        {
            arrangerView.tool = 0;
            arrangerView.setMouseCursor (juce::MouseCursor::NormalCursor);
            arrangerView.repaint();
        }
    }
    syncToolButtons();
}

// Selects a pitch or vocal tool on the main roll. As in selectTool, a pending vibrato edit is
// committed before currentTool changes; unlike there, the clip lane and the arranger are not
// touched.
void SonvaleEditor::selectPitchTool (int t)
{
    using R = PianoRollComponent;
    if (pianoRoll.currentTool == R::Vibrato && pianoRoll.vibratoNoteId >= 0)
        pianoRoll.commitVibrato();
    pianoRoll.currentTool = (R::Tool) t;
    if (t == R::DrawPitch)
        pianoRoll.setMouseCursor (juce::MouseCursor::CrosshairCursor);
    else if (t == R::ErasePitch)
        pianoRoll.setMouseCursor (pianoRoll.eraserCursor);
    else if (t == R::FreezePitch)
        pianoRoll.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    pianoRoll.repaint();
    syncToolButtons();
}

// Derives the lit buttons and the lane panels' tools from what the views hold, so call it after a
// tool or view change. The toggles are set with dontSendNotification because a notification would
// run the buttons' click handlers and lead back here through selectTool.
void SonvaleEditor::syncToolButtons()
{
    using R = PianoRollComponent;
    // The first five entries must stay in the order Pointer, Time Select, Pen, Eraser, Knife: the
    // arranger branch matches them by position and ignores the enum value.
    const std::pair<IconButton*, int> buttons[] = {
        { &pointerToolButton, R::Pointer },        { &timeSelectToolButton, R::TimeSelect },
        { &penToolButton, R::Pen },                { &eraserToolButton, R::Eraser },
        { &knifeToolButton, R::Knife },            { &pitchBendToolButton, R::PitchBend },
        { &drawBendToolButton, R::DrawBend },      { &vibratoToolButton, R::Vibrato },
        { &drawPitchToolButton, R::DrawPitch },    { &erasePitchToolButton, R::ErasePitch },
        { &freezePitchToolButton, R::FreezePitch }, { &vpeFormantButton, R::VpeFormant },
        { &vpeAmplitudeButton, R::VpeAmplitude },  { &vpeTimeButton, R::VpeTime },
        { &vpeSplitButton, R::VpeSplit },          { &vpeHealButton, R::VpeHeal },
        { &vpeTransitionButton, R::VpeTransition },
    };
    if (arrangerViewShown)
    {
        // The arranger's edit mode picks among the first five; the rest are off.
        const int mode = arrangerView.tool;
        int index = 0;
        // The position stands for the arranger's mode, so mode 3 lights the fourth entry, Eraser.
        // The range test keeps a mode of 5 from lighting Pitch Bend, which sits at index 5.
        for (const auto& entry : buttons)
            entry.first->setToggleState (index++ == mode && mode >= 0 && mode <= 4, juce::dontSendNotification);
    }
    else
    {
        for (auto [button, tool] : buttons)
            button->setToggleState (pianoRoll.currentTool == tool, juce::dontSendNotification);
    }

    // The lane panels edit with the tool of the view above them: the arranger's
    // edit mode, else the roll's Time Select, Pen, Eraser or Knife, else Pointer.
    const auto laneTool = [] (int rollTool) {
        // The same shift by one as in selectTool: Pen 3 becomes 2, while Pitch Bend 6 is outside
        // the range and gives Pointer. The cast relies on the panel's enum using the arranger's
        // numbers 1 to 4.
        return rollTool >= R::TimeSelect && rollTool <= R::Knife ? (MidiCCLanePanel::Tool) (rollTool - 1)
                                                                  : MidiCCLanePanel::Pointer;
    };
    const auto arrangerTool = [this] {
        const int m = arrangerView.tool;
        return m >= 1 && m <= 4 ? (MidiCCLanePanel::Tool) m : MidiCCLanePanel::Pointer;
    };
    // In the arranger view both panels get the same tool. Otherwise each follows its own roll, so
    // the two may differ.
    const std::pair<MidiCCLanePanel*, MidiCCLanePanel::Tool> panels[] = {
        { &ccLanePanel, arrangerViewShown ? arrangerTool() : laneTool (pianoRoll.currentTool) },
        { &auxCcLanePanel, arrangerViewShown ? arrangerTool() : laneTool (auxPianoRoll.currentTool) },
    };
    // Panels that already have the right tool are skipped, so repeated calls cost no repaint.
    for (auto [panel, tool] : panels)
        if (panel->currentTool != tool)
        {
            panel->setTool (tool);
            panel->repaint();
        }
}
